// The event pump, waking, the dispatch of X events and the small hand-overs.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// A change of the root window means a new screen layout. For our own windows the position is
// stored silently, and a configure event goes out only for a new size or for the first report.
void configure_notify(State& s, const xcb_configure_notify_event_t& e) {
    if (s.screen && e.window == s.screen->root) {
        if (outputs_refresh(s)) {
            debugf(s, "the screen layout changed: %zu screen(s)", s.outputs.size());
            push(s, Ev_Outputs{});
        }
        return;
    }
    Window_State* w = window_of(s, e.window);
    if (!w || !w->alive) return;
    w->x = e.x;
    w->y = e.y;
    if (e.width != w->width || e.height != w->height || !w->configured) {
        w->width = e.width;
        w->height = e.height;
        w->configured = true;
        emit_configure(s, *w);
    }
}

// The incremental transfer code looks first, because such a transfer advances when the receiver
// deletes a property; true means the event was consumed.
void property_notify(State& s, const xcb_property_notify_event_t& e) {
    if (incr_property_deleted(s, e)) return;
    if (s.screen && e.window == s.screen->root) {
        if (e.atom != predefined::resource_manager) return;
        // A change of the resource manager property may carry a new session scale. Configured
        // windows are then told again, since their logical size depends on it although their pixel
        // size is the same.
        float next = session_scale(s);
        if (next == s.scale) return;
        debugf(s, "session scale %.2f -> %.2f", static_cast<double>(s.scale), static_cast<double>(next));
        s.scale = next;
        for (Window_State* w : s.surfaces)
            if (w && w->alive && w->configured) emit_configure(s, *w);
        return;
    }
    // The zero test keeps an atom that was not obtained from matching; client_message guards its
    // atoms likewise.
    if (e.atom != 0 && e.atom == s.atoms.net_wm_state) {
        Window_State* w = window_of(s, e.window);
        if (w && w->alive) wm_state_changed(s, *w);
    }
}

// Format 32 is required because the data is read as 32-bit words. A delete request only queues
// Ev_Close and leaves the window alive, so the application decides. What is not a window manager
// message goes to the incoming drop handler, and to the outgoing drag handler if that one
// declines.
void client_message(State& s, const xcb_client_message_event_t& e) {
    Window_State* w = window_of(s, e.window);
    if (!w || e.format != 32) return;
    if (e.type != 0 && e.type == s.atoms.wm_protocols) {
        if (w->alive && e.data.data32[0] != 0 && e.data.data32[0] == s.atoms.wm_delete_window)
            push(s, Ev_Close{w->id, Close_Reason::User});
        return;
    }
    if (!xdnd_message(s, e, w)) drag_out_message(s, e);
}

// Steps that run on every round of the pump before it decides to wait.
void serve(State& s) {
    auto& x = api();
    if (s.conn) {
        while (xcb_generic_event_t* ev = x.xcb_poll_for_event(s.conn)) {
            dispatch_event(s, ev);
            std::free(ev);
        }
        selection_wait_check(s);
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection, so
        // the error is asked for separately. `lost` limits this to one Ev_Quit per pump.
        if (x.xcb_connection_has_error(s.conn) && !s.lost) {
            s.lost = true;
            push(s, Ev_Quit{.lost = true});
        }
    }
    ime_dispatch(s);
    drag_timers(s);
    xdg::poll(s.xdg);
    inotify_drain(s.inotify, s.events, s.text_arena);
    frame_clock(s);
}

}  // namespace

void push(State& s, Event e) {
    s.events.push_back(std::move(e));
}

// The logical size is pixels divided by scale: 1920 x 1080 at 1.5 is reported as 1280 x 720.
// Clamping at 0 keeps a negative pixel size from wrapping to a huge unsigned one.
void emit_configure(State& s, Window_State& w) {
    float scale = effective_scale(s);
    push(s, Ev_Configure{.surface = w.id,
                         .size = {static_cast<float>(w.width) / scale, static_cast<float>(w.height) / scale},
                         .size_px = {static_cast<std::uint32_t>(std::max(w.width, 0)),
                                     static_cast<std::uint32_t>(std::max(w.height, 0))},
                         .scale = scale,
                         .maximized = w.maximized,
                         .fullscreen = w.fullscreen,
                         .activated = w.activated});
    debugf(s, "surface %u configure: %dx%d at %d,%d", static_cast<unsigned>(w.id), w.width, w.height, w.x, w.y);
}

// The mask removes the bit that marks events sent by other clients. Generic events carry their
// extension's opcode, and the nonzero checks skip extensions that were not found. The XInput size
// is 36 bytes plus 4 for each unit of `length`: a length of 2 gives 44.
void dispatch_event(State& s, const xcb_generic_event_t* ev) {
    if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) {
        handle(s, ev);
        return;
    }
    auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    if (s.present_opcode && g->extension == s.present_opcode) present_event(s, ev);
    // xcb puts the full sequence number after the first 32 bytes, before the rest.
    if (s.xi_opcode && g->extension == s.xi_opcode) xi2_event(s, ev, 36 + std::size_t{g->length} * 4);
}

// Press and release, enter and leave, and focus in and out share one struct layout per pair, hence
// the single casts. Protocol errors arrive with type 0 and end in the default case.
void handle(State& s, const xcb_generic_event_t* ev) {
    std::uint8_t type = ev->response_type & 0x7f;
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            on_key(s, *reinterpret_cast<const xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            on_button(s, *reinterpret_cast<const xcb_button_press_event_t*>(ev), type == XCB_BUTTON_PRESS);
            break;
        case XCB_MOTION_NOTIFY: {
            auto& e = *reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
            pointer_moved(s, e.event, e.event_x, e.event_y, e.root_x, e.root_y, e.time, mods_of(e.state));
            break;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            on_crossing(s, *reinterpret_cast<const xcb_enter_notify_event_t*>(ev), type == XCB_ENTER_NOTIFY);
            break;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            on_focus(s, *reinterpret_cast<const xcb_focus_in_event_t*>(ev), type == XCB_FOCUS_IN);
            break;
        case XCB_EXPOSE: {
            auto& e = *reinterpret_cast<const xcb_expose_event_t*>(ev);
            Window_State* w = window_of(s, e.window);
            // `count` is the number of expose events still to follow, so a series of damaged areas
            // leads to one redraw, after its last.
            if (w && w->alive && e.count == 0) w->redraw = true;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto& e = *reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
            Window_State* w = window_of(s, e.window);
            // Clearing `alive` before the event is queued makes the close reported once and lets
            // the other handlers ignore late events for this window.
            if (w && w->alive) {
                w->alive = false;
                push(s, Ev_Close{w->id, Close_Reason::Compositor});
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto& e = *reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
            // An unmapped window gets no frames, and its redraw request waits for the next map.
            if (Window_State* w = window_of(s, e.window)) w->mapped = false;
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto& e = *reinterpret_cast<const xcb_map_notify_event_t*>(ev);
            Window_State* w = window_of(s, e.window);
            if (w && w->alive) {
                w->mapped = true;
                // The state is read before the configure event is built, because that event
                // carries the maximized and fullscreen flags. Setting `configured` keeps a later
                // notification of the same size quiet.
                read_wm_state(s, *w);
                w->configured = true;
                emit_configure(s, *w);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY:
            configure_notify(s, *reinterpret_cast<const xcb_configure_notify_event_t*>(ev));
            break;
        case XCB_PROPERTY_NOTIFY:
            property_notify(s, *reinterpret_cast<const xcb_property_notify_event_t*>(ev));
            break;
        case XCB_CLIENT_MESSAGE:
            client_message(s, *reinterpret_cast<const xcb_client_message_event_t*>(ev));
            break;
        case XCB_SELECTION_NOTIFY:
            drop_data_arrived(s, *reinterpret_cast<const xcb_selection_notify_event_t*>(ev));
            break;
        case XCB_SELECTION_CLEAR:
            selection_clear(s, *reinterpret_cast<const xcb_selection_clear_event_t*>(ev));
            break;
        case XCB_SELECTION_REQUEST:
            selection_request(s, *reinterpret_cast<const xcb_selection_request_event_t*>(ev));
            break;
        default:
            break;
    }
}

// Runs rounds of serve until there are events, a wake or the end of the timeout, and hands out
// what was queued. A negative timeout waits without limit, 0 does a single round. The returned
// span is valid until the next pump, which clears and reuses its buffer.
std::span<const Event> pump(Backend& b, std::int32_t timeout_ms) {
    State& s = st(b);
    s.events_out.clear();
    // Queued events may refer to text in the arena, so it is released only when none are left over
    // from between two pumps.
    if (s.events.empty() && s.text_arena) s.text_arena->release();
    s.woken = false;
    s.lost = false;
    std::int64_t start = now_ms();
    for (;;) {
        serve(s);
        xdg::dispatch_queued(s.xdg);
        if (!s.events.empty() || s.woken) break;
        int wait = -1;
        if (timeout_ms == 0) break;
        if (timeout_ms > 0) {
            std::int64_t left = timeout_ms - (now_ms() - start);
            if (left <= 0) break;
            wait = static_cast<int>(left);
        }
        // The wait is the shortest of the limits. With a timeout of 100 ms, 30 ms gone and a frame
        // due in 12, it is 12; -1 from a source means it sets no limit.
        if (int frame = frame_wait_ms(s); frame >= 0 && (wait < 0 || frame < wait)) wait = frame;
        if (int drag = drag_wait_ms(s); drag >= 0 && (wait < 0 || drag < wait)) wait = drag;
        wait = xdg::poll_wait(s.xdg, wait);
        // A wake that came while the loop was busy ends the pump instead of the wait; from
        // here on a wake also writes the descriptor.
        if (s.wake_state.exchange(1, std::memory_order_acq_rel) == 2) {
            s.wake_state.store(0, std::memory_order_relaxed);
            s.woken = true;
            break;
        }
        // The first five slots are fixed and are read by index below, with the watched descriptors
        // from 5 on. A source without a descriptor still takes its slot as -1, which poll ignores;
        // a new fixed source must also move that 5.
        std::pmr::vector<pollfd> fds(s.allocator);
        fds.reserve(5 + s.extra_fds.size());
        fds.push_back({s.conn ? s.fd : -1, POLLIN, 0});
        fds.push_back({s.wake_fd, POLLIN, 0});
        fds.push_back({xdg::fd(s.xdg), POLLIN, 0});
        fds.push_back({s.inotify.fd, POLLIN, 0});
        fds.push_back({ime_fd(s), POLLIN, 0});
        for (int f : s.extra_fds) fds.push_back({f, POLLIN, 0});
        int n = poll(fds.data(), fds.size(), wait);
        // Woken during the wait: its write, if it made one after the wait ended, ends the
        // next wait at once.
        if (s.wake_state.exchange(0, std::memory_order_acq_rel) == 2) s.woken = true;
        if (n < 0) {
            // A signal is no reason to return: the loop serves again and recomputes the remaining
            // time.
            if (errno == EINTR) continue;
            break;
        }
        // The wait ran out. The next round fires the frame or drag timer that set it, or finds the
        // timeout used up.
        if (n == 0) continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            // Draining the descriptor keeps the next poll from returning at once.
            [[maybe_unused]] auto r = read(s.wake_fd, &v, sizeof v);
            s.woken = true;
        }
        if (fds[2].revents & (POLLIN | POLLERR | POLLHUP)) xdg::dispatch(s.xdg);
        if (fds[4].revents & (POLLIN | POLLERR | POLLHUP)) ime_dispatch(s);
        for (std::size_t i = 5; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) s.woken = true;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            serve(s);  // what arrived before the end still counts
            // serve may already have reported the loss, in which case `lost` prevents a second
            // Ev_Quit.
            if (!s.lost) push(s, Ev_Quit{.lost = true});
            s.lost = true;
            break;
        }
    }
    // Sends the requests that handlers left in xcb's buffer before control goes back to the
    // caller.
    flush(s);
    // After the swap, events pushed between pumps go into the other vector and do not disturb the
    // span.
    s.events_out.swap(s.events);
    s.events.clear();
    return s.events_out;
}

// wake_state is 0 while the loop is busy, 1 while it waits and 2 once a wake is noted. Only the
// wake that replaces a 1 writes the descriptor; a second one finds 2 and returns, so repeated
// wakes cost one write.
void wake(Backend& b) {
    // A loop that is busy looks at the note before it waits: no write, no read.
    State& s = st(b);
    if (s.wake_state.exchange(2, std::memory_order_acq_rel) != 1) return;
    int fd = s.wake_fd;
    if (fd < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(fd, &one, sizeof one);
}

// Adding a descriptor twice keeps one entry. Removal moves the last entry into the gap, so 7, 8, 9
// without 7 becomes 9, 8; the pump treats them alike, so order is free. Changes count from the
// next wait that is set up.
void watch_fd(Backend& b, std::int32_t fd, bool on) {
    State& s = st(b);
    if (fd < 0) return;
    auto it = std::find(s.extra_fds.begin(), s.extra_fds.end(), fd);
    if (on) {
        if (it == s.extra_fds.end()) s.extra_fds.push_back(fd);
    } else if (it != s.extra_fds.end()) {
        *it = s.extra_fds.back();
        s.extra_fds.pop_back();
    }
}

bool watch(Backend& b, std::string_view path, std::uint64_t token) {
    return inotify_watch(st(b).inotify, path, token);
}

void unwatch(Backend& b, std::uint64_t token) {
    inotify_unwatch(st(b).inotify, token);
}

bool open_url(Backend& b, std::string_view url, std::uint64_t token) {
    return xdg::open_url(st(b).xdg, url, token);
}

bool open_path(Backend& b, std::string_view path, bool reveal, std::uint64_t token) {
    return xdg::open_path(st(b).xdg, path, reveal, token);
}

Ev_Theme system_theme(Backend& b) {
    return xdg::system_theme(st(b).xdg);
}

// The parent is the first activated window, else the first window: "x11:" and its id in hex.
bool file_dialog(Backend& b, const File_Dialog* d) {
    if (!d) return false;
    State& s = st(b);
    const Window_State* parent = nullptr;
    for (const Window_State* w : s.surfaces)
        if (w && w->activated) {
            parent = w;
            break;
        }
    for (const Window_State* w : s.surfaces)
        if (!parent && w) parent = w;
    // Stays empty when there is no window to act as parent. The longest handle is 4 characters, 8
    // hex digits and the terminator, 13 bytes in all.
    char handle[24] = "";
    if (parent) std::snprintf(handle, sizeof handle, "x11:%x", parent->window);
    return xdg::file_dialog(s.xdg, *d, handle);
}

Locale locale(Backend& b) {
    return st(b).locale;
}

bool notify(Backend& b, const Notify_Desc* d) {
    // A null description gives false without reaching xdg; tray_set treats a null icon the same
    // way.
    return d && xdg::notify(st(b).xdg, *d);
}

void notify_close(Backend& b, std::uint64_t tag) {
    xdg::notify_close(st(b).xdg, tag);
}

bool tray_set(Backend& b, const Tray_Icon* icon) {
    return icon && xdg::tray_set(st(b).xdg, *icon);
}

void tray_remove(Backend& b, std::uint64_t tag) {
    xdg::tray_remove(st(b).xdg, tag);
}

}  // namespace platform::x11
