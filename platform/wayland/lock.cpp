// The session lock (ext-session-lock-v1): one live lock per program, lock surfaces one
// per screen, and Ev_Lock when the session is locked, when every lock surface has shown
// a frame since, and when the compositor ends the lock. A lock withdrawn before the
// compositor answered is ended as soon as it does.
#include <algorithm>
#include <chrono>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

Lock_State& lock_of(void* data) {
    return *static_cast<Lock_State*>(data);
}

void lock_free(State& s, Lock_State* l) {
    std::erase(s.withdrawn_locks, l);
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(l);
}

// Sends the last request of a lock and frees it.
void lock_end(State& s, Lock_State* l) {
    if (l->locked) {
        wl::ext_session_lock_v1_unlock_and_destroy(l->lock);
        s.unlocked = true;
        debugf(s, "session unlocked (unlock_and_destroy)");
    } else {
        wl::ext_session_lock_v1_destroy(l->lock);
        debugf(s, "session lock dropped before it locked (destroy)");
    }
    flush(s);
    lock_free(s, l);
}

void on_locked(void* data, wl::Ext_Session_Lock_V1*) {
    Lock_State* l = &lock_of(data);
    State& s = *l->backend;
    l->locked = true;
    if (l->withdrawn) {
        lock_end(s, l);
        return;
    }
    debugf(s, "session locked");
    push(s, Ev_Lock{Lock_Event::Locked});
    // Only a frame presented after the lock took effect counts as shown.
    for (auto* r : s.surfaces) {
        if (!r || !r->lock_surface) continue;
        r->lock_shown = false;
        if (r->shown && !r->frame_pending) frame_arm(*r);
    }
}

void on_finished(void* data, wl::Ext_Session_Lock_V1*) {
    Lock_State* l = &lock_of(data);
    State& s = *l->backend;
    l->finished = true;
    if (l->withdrawn) {
        lock_end(s, l);
        return;
    }
    if (l->locked) {
        debugf(s, "session lock finished by the compositor after locking");
    } else {
        debugf(s, "session lock refused (finished before locked)");
        wl::ext_session_lock_v1_destroy(l->lock);
        flush(s);
        if (s.lock == l) s.lock = nullptr;
        lock_free(s, l);
    }
    push(s, Ev_Lock{Lock_Event::Finished});
}

const wl::Ext_Session_Lock_V1_Listener lock_listener{on_locked, on_finished};

void on_lock_configure(void* data, wl::Ext_Session_Lock_Surface_V1* ls, std::uint32_t serial, std::uint32_t w,
                       std::uint32_t h) {
    Surface_State& r = *static_cast<Surface_State*>(data);
    Vec2 size = configured_size(r, w, h);
    if (ack_now(r, serial, size)) wl::ext_session_lock_surface_v1_ack_configure(ls, serial);
    apply_geometry(r, size);
}

}  // namespace

const wl::Ext_Session_Lock_Surface_V1_Listener lock_surface_listener{on_lock_configure};

bool session_lock(Backend& b) {
    State& s = st(b);
    if (!s.lock_manager) {
        debugf(s, "session_lock: the compositor has no ext_session_lock_manager_v1");
        return false;
    }
    if (s.lock) {
        debugf(s, "session_lock: this app's lock is still live");
        return false;
    }
    auto* l = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Lock_State>();
    l->backend = &s;
    l->lock = wl::ext_session_lock_manager_v1_lock(s.lock_manager);
    wl::add_listener(l->lock, &lock_listener, l);
    s.lock = l;
    flush(s);
    debugf(s, "session lock asked for (ext_session_lock_v1 #%u)",
           wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(l->lock)));
    return true;
}

void session_unlock(Backend& b) {
    State& s = st(b);
    Lock_State* l = s.lock;
    if (!l) return;
    s.lock = nullptr;
    if (l->locked || l->finished) {
        lock_end(s, l);
        return;
    }
    l->withdrawn = true;
    s.withdrawn_locks.push_back(l);
    debugf(s, "session lock withdrawn before the compositor answered: ended when it does");
}

void lock_check_shown(State& s) {
    Lock_State* l = s.lock;
    if (!l || !l->locked || l->finished || l->shown) return;
    bool any = false;
    for (auto* r : s.surfaces) {
        if (!r || !r->lock_surface) continue;
        if (!r->lock_shown) return;
        any = true;
    }
    if (!any) return;
    l->shown = true;
    debugf(s, "every lock surface has shown a frame");
    push(s, Ev_Lock{Lock_Event::Shown});
}

void lock_shutdown_wait(State& s) {
    using namespace std::chrono;
    auto end = steady_clock::now() + seconds(3);
    while (!s.withdrawn_locks.empty() && !s.lost) {
        auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) break;
        pump_once(s, static_cast<std::int32_t>(std::max<long long>(1, left)));
    }
    if (!s.withdrawn_locks.empty())
        debugf(s, "shutdown: %zu withdrawn lock(s) still unanswered: they stay locked", s.withdrawn_locks.size());
    if (s.unlocked && !s.lost) wl::lib().wl_display_roundtrip(s.display);
}

void lock_release(State& s) {
    // Proxies left here go with the connection; the records are freed.
    if (s.lock) std::pmr::polymorphic_allocator<>(s.alloc).delete_object(s.lock);
    s.lock = nullptr;
    for (auto* l : s.withdrawn_locks) std::pmr::polymorphic_allocator<>(s.alloc).delete_object(l);
    s.withdrawn_locks.clear();
}

}  // namespace platform::wayland
