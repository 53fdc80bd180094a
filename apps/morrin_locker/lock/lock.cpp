/*
 * Holds an ext-session-lock on a Wayland connection and keeps a table of the outputs with the lock
 * surface of each. tql_init connects and binds the globals, tql_lock needs those globals to take
 * the lock, and from then on tql_pump runs the callbacks that keep the table current. The
 * callbacks write to the one Lock_State and raise its counters when an output or a size changes;
 * the caller compares the counters and reads the table through the getters. A slot whose output
 * has gone keeps its Wayland objects until tql_destroy_slot empties it.
 */
#include "apps/morrin_locker/lock/lock.hpp"

#include <poll.h>
#include <vulkan/vulkan_core.h>
// After the Vulkan core header: the Wayland surface extension builds on its types.
#include <vulkan/vulkan_wayland.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "ext-session-lock-v1-client-protocol.h"
#include "wl/glue.hpp"
#include "wl/wl.hpp"

namespace morrin_locker {

namespace {

// The guard makes a second call for the same slot do nothing, so tql_lock and on_global may both
// ask for one. No buffer may be committed before the first configure is acknowledged, so a slot
// can be drawn on only once `configured` is set.
void create_lock_surface_for(int i) {
    Lock_State& g = lock_state();
    Slot& s = g.out[std::size_t(i)];
    if (!s.present || s.lock_surface || !g.lock || !g.comp) return;
    s.base_surface = wl::tq_create_surface(g.comp);
    if (!s.base_surface) return;
    s.lock_surface = ext_session_lock_v1_get_lock_surface(g.lock, s.base_surface, s.output);
    // One listener serves all the slots, and its data pointer carries the slot's index as a
    // number. libwayland keeps the listener's address, not a copy, so it has to be static.
    static const ext_session_lock_surface_v1_listener listener{
        .configure = [](void* data, ext_session_lock_surface_v1* ls, std::uint32_t serial, std::uint32_t w,
                        std::uint32_t h) {
            Lock_State& st = lock_state();
            Slot& slot = st.out[std::size_t(reinterpret_cast<std::uintptr_t>(data))];
            // Raised even when the size is the same as before; the caller compares the sizes
            // itself.
            ++st.configure_gen;
            slot.width = std::int32_t(w);
            slot.height = std::int32_t(h);
            slot.configured = true;
            ext_session_lock_surface_v1_ack_configure(ls, serial);
        }};
    ext_session_lock_surface_v1_add_listener(s.lock_surface, &listener,
                                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
}

// Runs for the globals announced during tql_init and again for an output plugged in later. The
// compositor, the seat and the outputs are bound at the lower of the announced version and the
// highest one wanted here: an output announced at 3 gives min(3, 4) = 3. Binding above the
// announced version is a protocol error.
void on_global(std::uint32_t name, std::string_view iface, std::uint32_t version) {
    Lock_State& g = lock_state();
    if (iface == "wl_compositor") {
        g.comp = static_cast<wl_compositor*>(
            wl::tq_registry_bind(g.registry, name, wl::Kind::Compositor, std::min<std::uint32_t>(version, 4)));
    } else if (iface == "wl_shm") {
        g.shm = static_cast<wl_shm*>(wl::tq_registry_bind(g.registry, name, wl::Kind::Shm, 1));
    } else if (iface == "wl_seat") {
        // Below version 4 no repeat information comes: the lock screen has no key repeat.
        auto* seat = static_cast<wl_seat*>(
            wl::tq_registry_bind(g.registry, name, wl::Kind::Seat, std::min<std::uint32_t>(version, 3)));
        wl::glue().kb.repeat.rate = 0;
        if (seat) wl::tq_seat_init(seat);
    } else if (iface == "ext_session_lock_manager_v1") {
        g.lockmgr = static_cast<ext_session_lock_manager_v1*>(
            wl::tq_registry_bind(g.registry, name, wl::Kind::Session_Lock_Manager, 1));
    } else if (iface == "wl_output") {
        // The lowest slot that is empty: a slot whose output went is taken again only once
        // its objects are gone.
        for (int i = 0; i < max_slots; ++i) {
            Slot& s = g.out[std::size_t(i)];
            if (s.present || s.output || s.lock_surface) continue;
            s.output = static_cast<wl_output*>(
                wl::tq_registry_bind(g.registry, name, wl::Kind::Output, std::min<std::uint32_t>(version, 4)));
            // A bind that gives null leaves the slot free for the next output.
            s.present = s.output != nullptr;
            s.global_name = name;
            ++g.topology_gen;
            // An output that comes before the lock is granted gets its lock surface from tql_lock
            // instead.
            if (g.locked) create_lock_surface_for(i);
            return;
        }
    }
}

// Only marks the slot: its surface stays, since a window may still be using it, and
// tql_destroy_slot removes it later. Slots no longer present are passed over because they keep
// their old global_name.
void on_global_remove(std::uint32_t name) {
    Lock_State& g = lock_state();
    for (int i = 0; i < max_slots; ++i) {
        Slot& s = g.out[std::size_t(i)];
        if (!s.present || s.global_name != name) continue;
        s.present = false;
        ++g.topology_gen;
        // The focus goes to an output that is still there, until the compositor says which.
        if (g.focus_idx == i)
            for (int k = 0; k < max_slots; ++k)
                if (g.out[std::size_t(k)].present) {
                    g.focus_idx = k;
                    break;
                }
        return;
    }
}

// Waits a limited time, which wl_display_dispatch alone does not. Queued events are handled first,
// then requests are flushed so that the compositor can answer while poll waits. A timeout or a
// signal gives 0, a failed connection a negative number.
int dispatch_wait(int timeout_ms) {
    Lock_State& g = lock_state();
    if (wl_display_dispatch_pending(g.display) < 0) return -1;
    wl_display_flush(g.display);
    pollfd p{wl_display_get_fd(g.display), POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return wl_display_dispatch(g.display);
    return r < 0 && errno != EINTR ? -1 : 0;
}

}  // namespace

Lock_State& lock_state() {
    static Lock_State s;
    return s;
}

bool tql_init() {
    Lock_State& g = lock_state();
    g.display = wl_display_connect(nullptr);
    if (!g.display) return false;
    // The handlers have to be set before the roundtrips, because the globals arrive in the first
    // one.
    wl::Handlers& h = wl::glue().handlers;
    h.on_global = on_global;
    h.on_global_remove = on_global_remove;
    h.on_kb_enter = [](wl_surface* surface) {
        Lock_State& st = lock_state();
        for (int i = 0; i < max_slots; ++i)
            if (st.out[std::size_t(i)].present && st.out[std::size_t(i)].base_surface == surface) st.focus_idx = i;
    };
    h.on_key = [](std::uint32_t keysym, std::string_view text, bool pressed) {
        // A release carries empty text, so a key's text is passed on once, at its press. With no
        // handler set the key is dropped.
        if (auto& f = lock_state().on_key) f(keysym, pressed ? text : std::string_view(), pressed);
    };
    g.registry = wl::tq_get_registry(g.display);
    wl::tq_registry_add_listener(g.registry);
    wl_display_roundtrip(g.display);
    // The first roundtrip brings the globals, which on_global binds; the second lets the
    // compositor answer those binds.
    wl_display_roundtrip(g.display);
    bool any_output = false;
    for (const Slot& s : g.out) any_output |= s.present;
    return g.comp && g.lockmgr && any_output;
}

bool tql_lock() {
    Lock_State& g = lock_state();
    g.lock = ext_session_lock_manager_v1_lock(g.lockmgr);
    static const ext_session_lock_v1_listener listener{
        .locked = [](void*, ext_session_lock_v1*) { lock_state().locked = true; },
        .finished = [](void*, ext_session_lock_v1*) { lock_state().finished = true; }};
    ext_session_lock_v1_add_listener(g.lock, &listener, nullptr);
    auto start = std::chrono::steady_clock::now();
    while (!g.locked && !g.finished) {
        // The time left is worked out afresh on each pass, so unrelated events cannot stretch the
        // limit: after 4 s of them the next wait is 6,000 ms at most.
        auto left = 10'000 - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   start)
                                 .count();
        if (left <= 0 || dispatch_wait(int(left)) < 0) break;
    }
    if (g.finished || !g.locked) return false;
    for (int i = 0; i < max_slots; ++i) create_lock_surface_for(i);
    // Running out of rounds still returns true, because the lock is held. The caller must
    // therefore ask tql_configured before it draws on a slot.
    for (int round = 0; round < 200 && !g.finished; ++round) {
        bool waiting = false;
        for (const Slot& s : g.out) waiting |= s.present && !s.configured;
        if (!waiting) break;
        if (wl_display_roundtrip(g.display) < 0) break;
    }
    return !g.finished;
}

void tql_set_key_handler(Key_Handler on_key) {
    lock_state().on_key = std::move(on_key);
}

// This and the next four getters accept any number: a slot of 8 or more reads as absent, 0 or null
// instead of reaching past the table.
bool tql_present(unsigned slot) {
    return slot < max_slots && lock_state().out[slot].present;
}
bool tql_configured(unsigned slot) {
    return slot < max_slots && lock_state().out[slot].configured;
}
std::int32_t tql_width_at(unsigned slot) {
    return slot < max_slots ? lock_state().out[slot].width : 0;
}
std::int32_t tql_height_at(unsigned slot) {
    return slot < max_slots ? lock_state().out[slot].height : 0;
}
wl_surface* tql_surface_at(unsigned slot) {
    return slot < max_slots ? lock_state().out[slot].base_surface : nullptr;
}
int tql_focus_index() {
    return lock_state().focus_idx;
}
int tql_topology_gen() {
    return lock_state().topology_gen;
}
bool tql_finished() {
    return lock_state().finished;
}
wl_display* tql_display() {
    return lock_state().display;
}

int tql_pump(int timeout_ms) {
    auto r = wl::tq_pump(lock_state().display, timeout_ms);
    return r ? *r : -1;
}

void tql_unlock() {
    Lock_State& g = lock_state();
    if (!g.lock) return;
    ext_session_lock_v1_unlock_and_destroy(g.lock);
    g.lock = nullptr;
    // Waits until the compositor has handled the unlock. If the process ended with the request
    // unsent, the session would stay locked.
    wl_display_roundtrip(g.display);
}

void tql_destroy_slot(unsigned slot) {
    if (slot >= max_slots) return;
    Slot& s = lock_state().out[slot];
    // The lock surface is the role of the base surface and has to be destroyed before it. The
    // Vulkan surface made on the base surface must be gone by now too.
    if (s.lock_surface) ext_session_lock_surface_v1_destroy(s.lock_surface);
    if (s.base_surface) wl_surface_destroy(s.base_surface);
    if (s.output) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.output));
    // Clearing `output` and `lock_surface` is what lets on_global use the slot again.
    s = Slot{};
}

// Makes a Vulkan surface on the slot's wl_surface, which stays the slot's own. It returns false
// and leaves `out` as it was when the Vulkan call is not to be had, the slot has no surface or
// Vulkan reports an error.
bool create_surface(void* instance, void* user, std::uint64_t* out) {
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(wl::vk_get_instance_proc_addr());
    auto make = gipa ? reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(
                           gipa(static_cast<VkInstance>(instance), "vkCreateWaylandSurfaceKHR"))
                     : nullptr;
    wl_surface* surface = tql_surface_at(unsigned(reinterpret_cast<std::uintptr_t>(user)));
    if (!make || !surface) return false;
    VkWaylandSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
                                       .pNext = nullptr,
                                       .flags = 0,
                                       .display = lock_state().display,
                                       .surface = surface};
    VkSurfaceKHR s = VK_NULL_HANDLE;
    if (make(static_cast<VkInstance>(instance), &info, nullptr, &s) != VK_SUCCESS) return false;
    *out = reinterpret_cast<std::uint64_t>(s);
    return true;
}

}  // namespace morrin_locker
