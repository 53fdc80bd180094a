// The event pump, waking, the loss of the connection and the small hand-overs.
#include <dlfcn.h>
#include <poll.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#define VK_USE_PLATFORM_WAYLAND_KHR
#include <vulkan/vulkan.h>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void drain8(int fd) {
    std::uint64_t v;
    [[maybe_unused]] auto n = read(fd, &v, sizeof v);
}

}  // namespace

void connection_lost(State& s) {
    if (s.lost) return;
    s.lost = true;
    auto& l = wl::lib();
    int err = s.display ? l.wl_display_get_error(s.display) : 0;
    if (err == EPROTO) {
        const wl_interface* iface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t code = l.wl_display_get_protocol_error(s.display, &iface, &id);
        std::fprintf(stderr, "veska: the compositor dropped this window: protocol error %u on %s (object %u)\n", code,
                     iface && iface->name ? iface->name : "an unnamed interface", id);
    } else {
        std::fprintf(stderr,
                     "veska: the connection to the compositor was lost (errno %d). The window is gone; the app is "
                     "stopping.\n",
                     err);
    }
    push(s, Ev_Quit{.lost = true});
}

// Before a wait: true when a wake came while the loop was busy, which then must not wait.
// From here on a wake also writes the descriptor, which ends the wait.
bool wake_noted(State& s) {
    return s.wake_state.exchange(1, std::memory_order_acq_rel) == 2;
}

// After the wait: true when a wake came during it. Its write, if it made one after the
// wait ended, ends the next wait at once.
bool wake_during(State& s) {
    return s.wake_state.exchange(0, std::memory_order_acq_rel) == 2;
}

// How long a loop kept busy by wakes (mail posted while it works) may go without looking
// at its descriptors: input, frame callbacks, the bus and timers wait at most this.
constexpr std::int64_t look_every_ns = 1'000'000;

// Mail posted back to back lands a moment after the loop runs out of work. After a wake
// that came while it was busy, the loop looks at its wake word this long before it sleeps;
// a wake meanwhile is only noted, and costs neither a write nor a sleep. A wait that runs
// out of it sleeps as before, and the next wait does not look first.
constexpr std::int64_t spin_before_sleep_ns = 20'000;

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Returns once a wake is noted or the time has run out, with the clock's last reading; the
// caller notes the wake as before.
std::int64_t spin_for_wake(const State& s) {
    std::int64_t now = now_ns(), until = now + spin_before_sleep_ns;
    do {
        for (int i = 0; i < 64; ++i) {
            if (s.wake_state.load(std::memory_order_relaxed) == 2) return now;
            cpu_pause();
        }
        now = now_ns();
    } while (now < until);
    return now;
}

// Before a look: true when a wake came while the loop was busy and the descriptors were
// looked at less than `look_every_ns` ago, so the turn takes its mail without a system call.
// `now`: a reading of the clock a moment ago (a spin's), or 0 to read it here.
bool look_can_wait(State& s, std::int64_t now) {
    if (s.wake_state.load(std::memory_order_relaxed) != 2) return false;
    if (now == 0) now = now_ns();
    if (now - s.looked_ns < look_every_ns) return true;
    s.looked_ns = now;
    return false;
}

void wait_slot_change(State& s, int slot, int fd, std::uint32_t events) {
    State::Wait_Slot& w = s.wait_slots[slot];
    epoll_event e{};
    e.events = events;
    e.data.u32 = std::uint32_t(slot);
    if (w.fd == fd) {
        epoll_ctl(s.wait_fd, EPOLL_CTL_MOD, fd, &e);
    } else {
        // The old descriptor may be closed already, which took it out of the set.
        if (w.fd >= 0) epoll_ctl(s.wait_fd, EPOLL_CTL_DEL, w.fd, nullptr);
        if (fd >= 0 && epoll_ctl(s.wait_fd, EPOLL_CTL_ADD, fd, &e) != 0)
            debugf(s, "wait set: descriptor %d cannot be waited on (errno %d)", fd, errno);
    }
    w = {fd, events};
}

// Claims the display's reading, first dispatching what other threads read meanwhile: how
// many events that dispatched, or −1 when the connection is lost.
int claim_read(State& s) {
    auto& l = wl::lib();
    int dispatched = 0;
    while (l.wl_display_prepare_read(s.display) != 0) {
        int d = l.wl_display_dispatch_pending(s.display);
        if (d < 0) {
            connection_lost(s);
            return -1;
        }
        dispatched += d;
    }
    return dispatched;
}

bool pump_once(State& s, std::int32_t wait) {
    auto& l = wl::lib();
    if (s.lost) {
        bool early = wake_noted(s);
        if (early) wait = 0;
        pollfd p{s.wake_fd, POLLIN, 0};
        bool woken = poll(&p, 1, wait) > 0 && (p.revents & POLLIN);
        if (woken) drain8(s.wake_fd);
        return wake_during(s) || woken || early;
    }
    flush(s);

    // The descriptors keep their places from wait to wait; only a change costs a call. The
    // wake descriptor is edge-triggered: each write is one event, and its count is never read.
    wait_slot(s, Wait_Display, s.fd, EPOLLIN | (s.flush_pending ? std::uint32_t(EPOLLOUT) : 0u));
    wait_slot(s, Wait_Wake, s.wake_fd, EPOLLIN | EPOLLET);
    wait_slot(s, Wait_Repeat, s.repeat_timer, EPOLLIN);
    wait_slot(s, Wait_Bus, xdg::fd(s.services), EPOLLIN);
    wait_slot(s, Wait_Inotify, s.inotify.fd, EPOLLIN);
    wait_slot(s, Wait_Drop, s.drop_reading ? s.drop_fd : -1, EPOLLIN);
    for (int i = 0; i < int(std::size(s.watched)); ++i) wait_slot(s, Wait_Watched + i, s.watched[i], EPOLLIN);
    // A loop kept busy by wakes looks at its wake word before the descriptors: the next post
    // then lands during the look at the word instead of during a system call that finds
    // nothing, and is taken without one. What is ready meanwhile waits `spin_before_sleep_ns`
    // at most, and only right after a turn that mail kept busy.
    std::int64_t spun_at = 0;
    if (s.woken_busy && wait != 0 && dnd_wait(s, wait) != 0) spun_at = spin_for_wake(s);
    if (look_can_wait(s, spun_at)) {
        s.woken_busy = true;
        return wake_during(s);
    }
    // What is ready already is taken without waiting while a wake is only noted, so a post
    // that comes meanwhile costs no write; the loop sleeps only when that found nothing and
    // no wake came before it was ready to. A look that does not wait needs no claim on the
    // display's reading; one is made before reading it and before sleeping on it, and a
    // claim refused for events another thread queued dispatches those instead of sleeping.
    epoll_event ready[std::size(s.wait_slots)];
    int n = epoll_wait(s.wait_fd, ready, int(std::size(ready)), 0);
    bool early = false, claimed = false, slept = false;
    if (n == 0 && dnd_wait(s, wait) != 0) {
        early = wake_noted(s);
        if (!early) {
            int queued = claim_read(s);
            if (queued < 0) return false;
            claimed = true;
            if (queued > 0)
                flush(s);  // what their handlers asked for
            else {
                n = epoll_wait(s.wait_fd, ready, int(std::size(ready)), dnd_wait(s, wait));
                slept = true;
            }
        }
    }
    std::uint32_t revents[std::size(s.wait_slots)] = {};
    for (int i = 0; i < n; ++i)
        if (ready[i].data.u32 < std::size(revents)) revents[ready[i].data.u32] = ready[i].events;

    if (s.flush_pending && (revents[Wait_Display] & EPOLLOUT)) flush(s);
    if (revents[Wait_Display] & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
        // The events may have been read by another thread meanwhile: the read does not block.
        if (!claimed && claim_read(s) < 0) return false;
        if (l.wl_display_read_events(s.display) < 0) {
            connection_lost(s);
            return false;
        }
    } else if (claimed) {
        l.wl_display_cancel_read(s.display);
    }
    int dispatched = l.wl_display_dispatch_pending(s.display);
    if (dispatched < 0) {
        connection_lost(s);
        return false;
    }
    bool woken = revents[Wait_Wake] & EPOLLIN;
    if (revents[Wait_Repeat] & EPOLLIN) {
        std::uint64_t v;
        if (read(s.repeat_timer, &v, sizeof v) == sizeof v) key_repeat_fire(s);
    }
    if (revents[Wait_Bus] & (EPOLLIN | EPOLLERR | EPOLLHUP)) xdg::dispatch(s.services);
    if (revents[Wait_Inotify] & EPOLLIN) inotify_drain(s.inotify, s.pending, s.arena);
    for (int i = Wait_Watched; i < int(std::size(revents)); ++i)
        if (revents[i] & (EPOLLIN | EPOLLERR | EPOLLHUP)) woken = true;
    dnd_poll_done(s, short(revents[Wait_Drop]));
    // What the handlers of this wait's events asked for goes out now; a wait that found
    // nothing made no request since the flush before it.
    if (dispatched > 0 || n > 0) flush(s);
    bool wake = wake_during(s) || early;
    s.woken_busy = wake && !slept;
    return wake || woken;
}

std::span<const Event> pump(Backend& b, std::int32_t timeout_ms) {
    State& s = st(b);
    s.events_out.clear();
    if (s.pending.empty()) s.arena->release();
    frame_ticks(s);
    std::int64_t deadline = timeout_ms > 0 ? now_ns() + std::int64_t{timeout_ms} * 1'000'000 : 0;
    for (;;) {
        std::int32_t wait = timeout_ms;
        if (timeout_ms > 0) {
            std::int64_t left = deadline - now_ns();
            if (left <= 0)
                wait = 0;
            else {
                std::int64_t ms = left / 1'000'000;
                wait = static_cast<std::int32_t>(ms < 1 ? 1 : ms);
            }
        }
        xdg::dispatch_queued(s.services);
        // Once the connection is gone nothing more can come: return at once.
        if (!s.pending.empty() || s.lost) wait = 0;
        bool woken = pump_once(s, xdg::poll_wait(s.services, wait));
        xdg::poll(s.services);

        Caps caps = b.caps;
        caps.set(Cap::Backdrop_Blur, s.background_effect && s.blur_capable);
        if (caps != b.caps) {
            b.caps = caps;
            push(s, Ev_Caps{caps});
        }
        if (s.outputs_changed) {
            s.outputs_changed = false;
            push(s, Ev_Outputs{});
        }
        desktop_lists_report(s);
        if (woken || !s.pending.empty() || wait == 0 || s.lost) {
            s.events_out.swap(s.pending);
            s.pending.clear();
            return s.events_out;
        }
    }
}

void wake(Backend& b) {
    // A loop that is busy looks at the note before it waits: no write, no read.
    State& s = st(b);
    if (s.wake_state.exchange(2, std::memory_order_acq_rel) != 1) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(s.wake_fd, &one, sizeof one);
}

void watch_fd(Backend& b, std::int32_t fd, bool on) {
    State& s = st(b);
    for (int i = 0; i < int(std::size(s.watched)); ++i)
        if (s.watched[i] == fd && fd >= 0) {
            if (!on) {
                s.watched[i] = -1;
                wait_slot(s, Wait_Watched + i, -1, 0);  // before the caller closes it
            }
            return;
        }
    if (!on) return;
    for (int i = 0; i < int(std::size(s.watched)); ++i)
        if (s.watched[i] < 0) {
            s.watched[i] = fd;
            return;
        }
    debugf(s, "watch_fd: no room for fd %d", fd);
}

bool watch(Backend& b, std::string_view path, std::uint64_t token) {
    return inotify_watch(st(b).inotify, path, token);
}

void unwatch(Backend& b, std::uint64_t token) {
    inotify_unwatch(st(b).inotify, token);
}

bool open_url(Backend& b, std::string_view url, std::uint64_t token) {
    return xdg::open_url(st(b).services, url, token);
}

bool open_path(Backend& b, std::string_view path, bool reveal, std::uint64_t token) {
    return xdg::open_path(st(b).services, path, reveal, token);
}

Ev_Theme system_theme(Backend& b) {
    return xdg::system_theme(st(b).services);
}

// The parent is the focused window, else the first window, exported once for its handle.
bool file_dialog(Backend& b, const File_Dialog* d) {
    if (!d) return false;
    State& s = st(b);
    auto is_window = [](const Surface_State* r) { return r && r->xdg_toplevel; };
    Surface_State* parent = is_window(s.keyboard_focus) ? s.keyboard_focus : nullptr;
    for (std::size_t i = 0; !parent && i < s.surfaces.size(); ++i)
        if (is_window(s.surfaces[i])) parent = s.surfaces[i];
    std::string handle(parent ? export_window(s, *parent) : std::string_view());
    return xdg::file_dialog(s.services, *d, handle);
}

Locale locale(Backend& b) {
    return st(b).locale;
}

bool notify(Backend& b, const Notify_Desc* d) {
    return d && xdg::notify(st(b).services, *d);
}

void notify_close(Backend& b, std::uint64_t tag) {
    xdg::notify_close(st(b).services, tag);
}

bool tray_set(Backend& b, const Tray_Icon* icon) {
    return icon && xdg::tray_set(st(b).services, *icon);
}

void tray_remove(Backend& b, std::uint64_t tag) {
    xdg::tray_remove(st(b).services, tag);
}

std::span<const char* const> vk_instance_extensions(Backend&) {
    static const char* const names[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
    return names;
}

// vkCreateWaylandSurfaceKHR of the Vulkan loader the renderer opened.
Vk_Surface vk_create_surface(Backend& b, Surface id, void* instance) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !instance) return {};
    void* vk = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!vk) return {};
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(vk, "vkGetInstanceProcAddr"));
    auto create = gipa ? reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(
                             gipa(static_cast<VkInstance>(instance), "vkCreateWaylandSurfaceKHR"))
                       : nullptr;
    dlclose(vk);
    if (!create) return {};
    VkWaylandSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR;
    info.display = s.display;
    info.surface = reinterpret_cast<wl_surface*>(r->wl_surface);
    VkSurfaceKHR out = VK_NULL_HANDLE;
    VkResult res = create(static_cast<VkInstance>(instance), &info, nullptr, &out);
    if (res != VK_SUCCESS) {
        debugf(s, "vkCreateWaylandSurfaceKHR: %d", static_cast<int>(res));
        return {};
    }
    return {reinterpret_cast<std::uint64_t>(out), true};
}

}  // namespace platform::wayland
