// Drag and drop with other clients over the core data device: incoming drags and the
// non-blocking read of what was dropped, outgoing drags with their items and icon.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Carries drags in both directions. For an incoming drag, dnd_enter takes the offer out of the
// pending list and holds it in State, motion and drop report on it, and the toolkit answers
// through drag_accept, drag_receive and drag_finish. Dropped bytes arrive through a pipe that
// dnd_read_more drains whenever dnd_poll_done sees it ready, bounded by a deadline that dnd_wait
// feeds into the event loop's timeout. For an outgoing drag, drag_start builds a source, its items
// and an optional icon, which stay alive until the source is finished, cancelled or replaced. A
// private marker type lets both halves recognise a drag that returns to its own program.
constexpr std::uint32_t action_copy = 1, action_move = 2, action_ask = 4;
// 256 × 1,048,576 bytes, or 256 MiB. A drop of exactly this size still passes; one byte more fails
// the read.
constexpr std::size_t drop_limit = 268'435'456;
// One minute, counted from drag_receive for the whole transfer. Arriving data doesn't extend it.
constexpr std::int64_t drop_wait_ns = 60'000'000'000;

// Deadlines are set and compared with this same clock, which setting the wall clock doesn't move.
std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Wayland's fixed-point numbers carry 8 fractional bits, so a raw 384 becomes 1.5.
Vec2 fixed_pos(wl_fixed_t x, wl_fixed_t y) {
    return {float(x) / 256.0f, float(y) / 256.0f};
}

// Ends the incoming drag but leaves a running read and drop_buffer alone; callers that want those
// gone call drop_close and clear the buffer themselves.
void drag_clear(State& s) {
    offer_destroy(s, s.drag_offer);
    s.drag_offer = nullptr;
    s.drag_surface = nullptr;
    s.dropped = false;
    s.drag_typed = false;
}

// Stops a running read but keeps the bytes gathered so far, because dnd_read_done publishes them
// right after this call. The wait slot is given -1 before the close, so it isn't left naming a
// descriptor number the kernel may hand out again.
void drop_close(State& s) {
    if (!s.drop_reading) return;
    wait_slot(s, Wait_Drop, -1, 0);
    close(s.drop_fd);
    s.drop_fd = -1;
    s.drop_reading = false;
}

// The offer is this program's own drag: it carries the marker only our source offers, so
// a drag source of ours that outlived its drag never answers another client's drop.
bool offer_is_own(const State& s, const Data_Offer* o) {
    return s.drag_source && !s.drag_marker.empty() && offer_lists(o, s.drag_marker);
}

// Needs a current drag_offer. A null type tells the source that nothing here is wanted, which also
// happens when accept is true but the offer has none of the types dnd_best_mime knows. drag_typed
// remembers the last answer for drag_finish.
void send_accept(State& s, bool accept) {
    const char* mime = accept ? dnd_best_mime(s.drag_offer) : nullptr;
    s.drag_typed = mime != nullptr;
    wl::wl_data_offer_accept(s.drag_offer->offer, s.drag_serial, mime);
}

void on_drag_source_target(void*, wl::Wl_Data_Source*, const char*) {}
void on_drag_source_dropped(void*, wl::Wl_Data_Source*) {}

void on_drag_source_cancelled(void* data, wl::Wl_Data_Source* source) {
    State& s = state_data(data);
    // A source that is no longer the current one is only destroyed: the drag now in State keeps
    // its items and no end is reported for it.
    if (source != s.drag_source) {
        wl::wl_data_source_destroy(source);
        return;
    }
    drag_source_drop(s);
    push(s, Ev_Drag_End{false, Drag_Action::Default});
}

void on_drag_source_finished(void* data, wl::Wl_Data_Source* source) {
    State& s = state_data(data);
    if (source != s.drag_source) return;
    std::uint32_t action = s.drag_action_seen;
    drag_source_drop(s);
    // Exactly one action bit is expected here: 1 gives Copy, 2 Move, 4 Ask. If no action event
    // came, the value is still the 0 set by drag_start and gives Default.
    Drag_Action a = action == action_copy   ? Drag_Action::Copy
                    : action == action_move ? Drag_Action::Move
                    : action == action_ask  ? Drag_Action::Ask
                                            : Drag_Action::Default;
    push(s, Ev_Drag_End{true, a});
}

void on_drag_source_action(void* data, wl::Wl_Data_Source* source, std::uint32_t action) {
    State& s = state_data(data);
    if (source == s.drag_source) s.drag_action_seen = action;
}

const wl::Wl_Data_Source_Listener drag_source_listener{on_drag_source_target,    source_send,
                                                       on_drag_source_cancelled, on_drag_source_dropped,
                                                       on_drag_source_finished,  on_drag_source_action};

constexpr std::string_view marker_prefix = "application/x-veska-own-drag;";

// A marker of some veska program's drags: private to it, of no use to anyone else.
bool is_marker(std::string_view mime) {
    return mime.starts_with(marker_prefix);
}

// The type only this process's drags offer: its process id and 64 random bits.
const std::string& marker(State& s) {
    // Built on first use and then reused for later drags until dnd_release empties it.
    if (s.drag_marker.empty()) {
        std::uint64_t nonce = 0;
        if (getrandom(&nonce, sizeof nonce, 0) != sizeof nonce) nonce = std::uint64_t(now_ns());
        // Room enough: 29 characters of prefix, 4 for "pid=", at most 11 for the number, 4 for
        // ";id=" and 16 hex digits make 64, plus the terminator.
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.*spid=%d;id=%016llx", int(marker_prefix.size()), marker_prefix.data(),
                      int(getpid()), static_cast<unsigned long long>(nonce));
        s.drag_marker = buf;
    }
    return s.drag_marker;
}

// Every early return leaves drag_icon_surface null, and drag_start then starts the drag without an
// icon. On success the surface, buffer and viewport belong to State until drag_source_drop.
void icon_show(State& s, const Drag_Icon& icon) {
    // Four bytes per pixel, multiplied in 64 bits so that large sides can't overflow an int: 64 by
    // 64 needs 16384 bytes. Negative sides count as 0 here and are refused below.
    std::uint64_t need = std::uint64_t(std::max(icon.width, 0)) * std::uint64_t(std::max(icon.height, 0)) * 4;
    if (!s.compositor || !s.shm || icon.width <= 0 || icon.height <= 0 || icon.pixels.size() < need) return;
    wl::Wl_Buffer* buffer = shm_buffer(s, icon.pixels, {icon.width, icon.height});
    if (!buffer) return;
    wl::Wl_Surface* surface = wl::wl_compositor_create_surface(s.compositor);
    if (!surface) {
        wl::wl_buffer_destroy(buffer);
        return;
    }
    Drag_Icon_Metrics m = drag_icon_metrics(icon, s.viewporter != nullptr, version_of(surface));
    s.drag_icon_surface = surface;
    s.drag_icon_buffer = buffer;
    wl::wl_surface_attach(surface, buffer, 0, 0);
    if (version_of(surface) >= 4) wl::wl_surface_damage_buffer(surface, 0, 0, icon.width, icon.height);
    // With a viewport the destination size does the scaling, fractions included. Otherwise only a
    // whole buffer scale is possible, and 0 means the request is left out.
    if (s.viewporter) {
        s.drag_icon_viewport = wl::wp_viewporter_get_viewport(s.viewporter, surface);
        if (s.drag_icon_viewport) wl::wp_viewport_set_destination(s.drag_icon_viewport, m.size[0], m.size[1]);
    } else if (m.buffer_scale > 0) {
        wl::wl_surface_set_buffer_scale(surface, m.buffer_scale);
    }
    if (m.offset[0] != 0 || m.offset[1] != 0) {
        // From version 5 on, attach with a non-zero offset is a protocol error and the offset has
        // its own request. Older surfaces take it from a second attach of the same buffer, which
        // replaces the pending one before the commit.
        if (version_of(surface) >= 5)
            wl::wl_surface_offset(surface, m.offset[0], m.offset[1]);
        else
            wl::wl_surface_attach(surface, buffer, m.offset[0], m.offset[1]);
    }
    wl::wl_surface_commit(surface);
}

}  // namespace

// The order is the preference: file lists win over plain text, and text with a stated charset over
// text without. The result points to a string literal, so it stays valid after the offer is gone.
const char* dnd_best_mime(const Data_Offer* o) {
    for (const char* mime : {"text/uri-list", "text/plain;charset=utf-8", "text/plain"})
        if (offer_lists(o, mime)) return mime;
    return nullptr;
}

Drop_Choice drop_action(bool keyboard_focus, Mods mods, std::uint32_t offer_version, std::uint32_t chosen,
                        std::uint32_t source_actions) {
    // Without keyboard focus the modifier state isn't kept current by key events to this client,
    // so it must not decide the action.
    if (!keyboard_focus) mods = {};
    // The combination has to be tested before the single keys; otherwise Ctrl+Shift would return
    // Copy at the next line.
    if (mods.has(Mod::Alt) || (mods.has(Mod::Ctrl) && mods.has(Mod::Shift))) return {Drag_Action::Ask, mods};
    if (mods.has(Mod::Ctrl)) return {Drag_Action::Copy, mods};
    if (mods.has(Mod::Shift)) return {Drag_Action::Move, mods};
    // Offers below version 3 have no action negotiation, so chosen and source_actions carry
    // nothing to decide by.
    if (offer_version < 3) return {Drag_Action::Default, mods};
    switch (chosen) {
        case action_copy:
            // dnd_enter names copy as the preferred action, so a chosen copy says little when the
            // source would also allow a move. With source actions 3 (copy and move) the result is
            // Default; with 1 (copy alone) it is Copy.
            return {(source_actions & action_move) ? Drag_Action::Default : Drag_Action::Copy, mods};
        case action_move:
            return {Drag_Action::Move, mods};
        case action_ask:
            return {Drag_Action::Ask, mods};
        default:
            return {Drag_Action::Default, mods};
    }
}

Drag_Icon_Metrics drag_icon_metrics(const Drag_Icon& icon, bool viewporter, std::uint32_t surface_version) {
    Drag_Icon_Metrics m;
    // Zero, negative and NaN scales all fail the comparison and count as 1.
    float scale = icon.scale > 0 ? icon.scale : 1;
    // Rounds to the nearest whole number but never below 1, since a viewport destination must be
    // positive. 48 pixels at scale 1.5 give 32; 1 pixel at scale 4 gives 0.25 and ends as 1.
    auto up = [](double v) { return std::max<std::int32_t>(1, std::int32_t(std::floor(v + 0.5))); };
    m.size = {up(icon.width / scale), up(icon.height / scale)};
    if (!viewporter) {
        std::int32_t n = round_i32(scale);
        // set_buffer_scale exists from surface version 3 on; 0 tells icon_show not to send it.
        m.buffer_scale = n > 0 && surface_version >= 3 ? n : 0;
    }
    m.offset = {round_i32(icon.offset[0] / scale), round_i32(icon.offset[1] / scale)};
    return m;
}

// Drops what is left of an earlier drag first. A drag without an offer, or over a surface unknown
// here, produces no event, and the later motion, leave and drop handlers then return early because
// drag_offer is null.
void dnd_enter(void* data, wl::Wl_Data_Device*, std::uint32_t serial, wl::Wl_Surface* surface, wl_fixed_t x,
               wl_fixed_t y, wl::Wl_Data_Offer* offer) {
    State& s = state_data(data);
    drag_clear(s);
    Data_Offer* o = nullptr;
    if (offer) {
        // From here on the offer belongs to the drag. It leaves the pending list by swapping with
        // the last entry, so that list keeps no order.
        auto it = std::ranges::find_if(s.pending_offers, [&](Data_Offer* p) { return p->offer == offer; });
        if (it != s.pending_offers.end()) {
            o = *it;
            *it = s.pending_offers.back();
            s.pending_offers.pop_back();
        }
    }
    Surface_State* r = surface ? surface_of(s, surface) : nullptr;
    if (!r) {
        offer_destroy(s, o);
        return;
    }
    if (!o) return;
    s.drag_offer = o;
    s.drag_serial = serial;
    s.drag_surface = r;
    s.drag_pos = fixed_pos(x, y);
    // Names every action the toolkit may end up with, copy preferred; the request exists from
    // version 3 on.
    if (version_of(o->offer) >= 3)
        wl::wl_data_offer_set_actions(o->offer, action_copy | action_move | action_ask, action_copy);
    // Answers at once with the best known type, so the drag counts as accepted until the toolkit
    // says otherwise through drag_accept. It reads drag_offer and drag_serial, so both must be set
    // above.
    send_accept(s, true);
    bool own = offer_is_own(s, o);
    // Markers are for their own programs to read, not for the toolkit: ours and those of
    // other programs' drags are left out of the list.
    std::size_t n = 0;
    // Counts with the same test the copying loop uses, so k ends exactly at n and the span covers
    // only constructed entries.
    for (const std::string& m : o->mimes) n += !is_marker(m);
    auto* mimes = static_cast<std::string_view*>(
        s.arena->allocate(sizeof(std::string_view) * std::max<std::size_t>(n, 1), alignof(std::string_view)));
    std::size_t k = 0;
    std::string list;
    for (const std::string& m : o->mimes) {
        if (is_marker(m)) continue;
        new (mimes + k++) std::string_view(arena_copy(s, m));
        list += (list.empty() ? "" : ", ") + m;
    }
    debugf(s, "drag: entered surface %u at (%g, %g) offering [%s]", r->id, double(s.drag_pos[0]), double(s.drag_pos[1]),
           list.c_str());
    push(s, Ev_Drag_Enter{static_cast<Surface>(r->id), s.drag_pos, std::span<const std::string_view>(mimes, n), own});
}

void dnd_motion(void* data, wl::Wl_Data_Device*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    State& s = state_data(data);
    if (!s.drag_offer || !s.drag_surface) return;
    s.drag_pos = fixed_pos(x, y);
    push(s, Ev_Drag_Motion{static_cast<Surface>(s.drag_surface->id), s.drag_pos});
}

// drag_surface may already be null through dnd_forget_surface; no event is pushed then, but the
// offer is still destroyed.
void dnd_leave(void* data, wl::Wl_Data_Device*) {
    State& s = state_data(data);
    if (!s.drag_offer || s.dropped) return;  // the leave after a drop keeps the offer readable
    debugf(s, "drag: left");
    if (s.drag_surface) push(s, Ev_Drag_Leave{static_cast<Surface>(s.drag_surface->id)});
    drag_clear(s);
}

void dnd_drop(void* data, wl::Wl_Data_Device*) {
    State& s = state_data(data);
    if (!s.drag_offer || !s.drag_surface) return;
    // From now on dnd_leave keeps the offer and drag_accept is ignored; drag_finish ends the drag.
    s.dropped = true;
    debugf(s, "drag: dropped at (%g, %g)", double(s.drag_pos[0]), double(s.drag_pos[1]));
    Drop_Choice c = drop_action(s.keyboard_focus != nullptr, s.mods, version_of(s.drag_offer->offer),
                                s.drag_offer->action, s.drag_offer->source_actions);
    push(s, Ev_Drag_Drop{static_cast<Surface>(s.drag_surface->id), s.drag_pos, c.action, c.mods});
}

// Reads until the pipe is empty for now, at its end, or failed. Only the first case leaves
// drop_reading set, to be continued at the next readiness.
void dnd_read_more(State& s) {
    while (s.drop_reading) {
        std::uint8_t chunk[4096];
        ssize_t n = read(s.drop_fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            dnd_read_done(s, false);
            return;
        }
        // Zero bytes means every write end is closed, so the source has sent everything.
        if (n == 0) {
            dnd_read_done(s, true);
            return;
        }
        // Checked before appending, so the buffer never grows past the limit.
        if (s.drop_buffer.size() + std::size_t(n) > drop_limit) {
            dnd_read_done(s, false);
            return;
        }
        s.drop_buffer.insert(s.drop_buffer.end(), chunk, chunk + n);
    }
}

// Pushes one Ev_Drag_Data per read, since drop_reading is cleared before the push. The event's
// span points into drop_buffer, which the next drag_receive, drag_finish or dnd_release changes.
void dnd_read_done(State& s, bool ok) {
    if (!s.drop_reading) return;
    drop_close(s);
    if (!ok) {
        debugf(s, "drag: the drop's source did not answer in time");
        s.drop_buffer.clear();
    }
    push(s, Ev_Drag_Data{ok ? std::span<const std::uint8_t>(s.drop_buffer) : std::span<const std::uint8_t>(), ok});
}

// Shortens the event loop's timeout to the read's deadline; a negative wait means no limit and is
// replaced outright.
std::int32_t dnd_wait(const State& s, std::int32_t wait) {
    if (!s.drop_reading) return wait;
    // The extra millisecond makes up for the truncating division, so the loop doesn't wake just
    // before the deadline: 2.5 ms left gives 3. Once the deadline is well past, the value is
    // negative and clamps to 0.
    std::int64_t left = (s.drop_deadline - now_ns()) / 1'000'000 + 1;
    std::int32_t ms = std::int32_t(std::clamp<std::int64_t>(left, 0, INT32_MAX));
    return wait < 0 ? ms : std::min(wait, ms);
}

void dnd_poll_done(State& s, short revents) {
    // A source that closes its end without further data may raise POLLHUP alone, so that too must
    // lead to a read that finds the end. Reading comes before the deadline check, so data already
    // waiting still counts.
    if (s.drop_reading && (revents & (POLLIN | POLLERR | POLLHUP))) dnd_read_more(s);
    if (s.drop_reading && now_ns() >= s.drop_deadline) dnd_read_done(s, false);
}

// Can be called with no drag under way. Without a display the proxies can't be used any more, so
// their pointers are only forgotten. No event is pushed; callers that owe the toolkit an
// Ev_Drag_End push it themselves.
void drag_source_drop(State& s) {
    if (s.drag_source && s.display) wl::wl_data_source_destroy(s.drag_source);
    s.drag_source = nullptr;
    items_free(s.drag_items);
    if (s.display) {
        if (s.drag_icon_viewport) wl::wp_viewport_destroy(s.drag_icon_viewport);
        if (s.drag_icon_surface) wl::wl_surface_destroy(s.drag_icon_surface);
    }
    s.drag_icon_viewport = nullptr;
    s.drag_icon_surface = nullptr;
    // The compositor may still be using the pixels, so the buffer isn't destroyed on the spot.
    if (s.drag_icon_buffer) buffer_release_later(s.drag_icon_buffer);
    s.drag_icon_buffer = nullptr;
}

void dnd_release(State& s) {
    drop_close(s);
    // Swapping with an empty vector gives the memory back, which clear() would not; a large drop
    // could otherwise stay allocated.
    std::vector<std::uint8_t>().swap(s.drop_buffer);
    drag_clear(s);
    drag_source_drop(s);
    std::string().swap(s.drag_marker);  // the state outlives the connection
}

// Keeps the offer while dropping the pointer, so motion and drop go unreported and the next leave
// destroys the offer.
void dnd_forget_surface(State& s, Surface_State* r) {
    if (s.drag_surface == r) s.drag_surface = nullptr;
}

bool drag_start(Backend& b, Surface surface, std::span<const Clip_Item> items, std::uint32_t serial,
                const Drag_Icon* icon) {
    State& s = st(b);
    Surface_State* r = surface_at(s, surface);
    // All refusals come before drag_source_drop, so a call rejected here leaves a running drag
    // untouched.
    if (!s.data_device || !s.data_device_manager || serial == 0 || items.empty() || !r || !r->wl_surface) return false;
    drag_source_drop(s);
    wl::Wl_Data_Source* source = wl::wl_data_device_manager_create_data_source(s.data_device_manager);
    if (!source) return false;
    wl::add_listener(source, &drag_source_listener, &s);
    s.drag_source = source;
    s.drag_action_seen = 0;
    // The compositor asks for the data long after this call returns, so the items are copied and
    // the caller's may go.
    s.drag_items = items_clone(items);
    for (const Clip_Item& i : s.drag_items) wl::wl_data_source_offer(source, i.mime.c_str());
    wl::wl_data_source_offer(source, marker(s).c_str());
    // The protocol wants types and actions settled before start_drag, and the icon has to exist by
    // then to be passed along.
    if (version_of(source) >= 3) wl::wl_data_source_set_actions(source, action_copy | action_move);
    if (icon) icon_show(s, *icon);
    wl::wl_data_device_start_drag(s.data_device, source, r->wl_surface, s.drag_icon_surface, serial);
    flush(s);
    debugf(s, "drag: handed to the compositor with %zu forms, icon %dx%d", items.size(), icon ? icon->width : 0,
           icon ? icon->height : 0);
    return true;
}

// Can be called repeatedly while the drag hovers; the latest answer holds at the drop.
void drag_accept(Backend& b, bool accept) {
    State& s = st(b);
    if (!s.drag_offer || s.dropped) return;
    send_accept(s, accept);
    flush(s);
}

// True means an Ev_Drag_Data will follow, or for the program's own drag has already been pushed. A
// read still running is abandoned without an event.
bool drag_receive(Backend& b, std::string_view mime) {
    State& s = st(b);
    if (!s.drag_offer) return false;
    drop_close(s);
    s.drop_buffer.clear();
    // Own drags are served straight from drag_items; through a pipe this process would have to
    // write and read the same data itself.
    if (offer_is_own(s, s.drag_offer)) {
        auto it = std::ranges::find_if(s.drag_items, [&](const Clip_Item& i) { return i.mime == mime; });
        if (it == s.drag_items.end()) return false;
        s.drop_buffer.assign(it->data.begin(), it->data.end());
        push(s, Ev_Drag_Data{std::span<const std::uint8_t>(s.drop_buffer), true});
        return true;
    }
    if (!offer_lists(s.drag_offer, mime)) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Each pipe end has its own status flags, so only our reading becomes non-blocking and the
    // source's writes stay as usual.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string type(mime);
    wl::wl_data_offer_receive(s.drag_offer->offer, type.c_str(), fds[1]);
    // libwayland duplicates the descriptor when it queues the request, so ours can go before the
    // flush. Left open, it would keep the pipe from ever reporting its end.
    close(fds[1]);
    flush(s);
    s.drop_fd = fds[0];
    s.drop_reading = true;
    s.drop_deadline = now_ns() + drop_wait_ns;
    debugf(s, "drag: reading the drop's %s", type.c_str());
    return true;
}

// Also abandons a read in progress and empties drop_buffer, so the toolkit must be done with the
// span from Ev_Drag_Data.
void drag_finish(Backend& b, bool accepted) {
    State& s = st(b);
    drop_close(s);
    s.drop_buffer.clear();
    if (!s.drag_offer) return;
    // finish is a protocol error after an accept without a type or before the compositor
    // chose an action: the offer is only destroyed then.
    if (accepted && s.dropped && s.drag_typed && s.drag_offer->action != 0 && version_of(s.drag_offer->offer) >= 3)
        wl::wl_data_offer_finish(s.drag_offer->offer);
    drag_clear(s);
    flush(s);
}

}  // namespace platform::wayland
