// Drag and drop with XDND, both ways: surface windows as targets, turning the source's
// messages into drag events and fetching the dropped data through the selections; and an
// outgoing drag that grabs the pointer, speaks XDND to the aware window under it and
// serves the data.
#include <time.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// How long a request made by drag_receive may stay unanswered before drag_timers gives it up.
constexpr int drop_data_timeout_ms = 60000;

// The monotonic clock does not jump when the wall clock is set, so the waits in drag_timers and
// drag_wait_ms can subtract two of these readings.
std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// With an empty event mask the server hands the event to the client that created the window `to`,
// which is how XDND messages reach their peer. The flush matters because the other side is waiting
// on the message and xcb would otherwise keep it buffered.
void xdnd_send(State& s, std::uint32_t to, Atom type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = to;
    e.type = type;
    std::copy(data.begin(), data.end(), e.data.data32);
    api().xcb_send_event(s.conn, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    flush(s);
}

std::string joined(std::span<const std::string> names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out + "]";
}

// Forgets the incoming drag. dnd_types holds views into dnd_names, so the two must be emptied
// together. A pending conversion is not touched: dnd_waiting stays set until the answer or the
// timeout clears it.
void target_reset(State& s) {
    s.dnd_atoms.clear();
    s.dnd_names.clear();
    s.dnd_types.clear();
    s.dnd_source = 0;
    s.dnd_surface = nullptr;
    s.dnd_accepted = false;
    s.dnd_dropped = false;
}

// Needs both dnd_source and dnd_surface, which the callers check first. The two zero words are an
// empty rectangle: it names no area in which the source could stop sending positions.
void send_status(State& s) {
    xdnd_send(s, s.dnd_source, s.atoms.xdnd_status,
              {s.dnd_surface->window, s.dnd_accepted ? 1u : 0u, 0, 0, s.dnd_accepted ? s.atoms.xdnd_action_copy : 0});
}

// Turns the root position of an XdndPosition message into logical window coordinates. With packed
// 0x01F400C8 the pointer is at (500, 200); for a window whose origin is at (100, 50) and a scale
// of 2 the result is (200, 75).
Vec2 drop_position(State& s, Window_State& w, std::uint32_t packed) {
    // Each half goes through a signed 16-bit type so that a position left of or above the root's
    // origin stays negative.
    auto rx = static_cast<std::int16_t>(packed >> 16), ry = static_cast<std::int16_t>(packed & 0xffff);
    std::int16_t ox = 0, oy = 0;
    if (s.screen) {
        auto& x = api();
        // Asks the server where the window's origin lies on the root, which stays right when a
        // window manager has put the window inside a frame. If there is no reply, the origin stays
        // (0, 0) and the result is relative to the root.
        xcb_translate_coordinates_reply_t* r = x.xcb_translate_coordinates_reply(
            s.conn, x.xcb_translate_coordinates(s.conn, w.window, s.screen->root, 0, 0), nullptr);
        if (r) {
            ox = r->dst_x;
            oy = r->dst_y;
        }
        std::free(r);
    }
    float scale = effective_scale(s);
    return {static_cast<float>(static_cast<std::int16_t>(rx - ox)) / scale,
            static_cast<float>(static_cast<std::int16_t>(ry - oy)) / scale};
}

// The XdndAware value of a window; 0 when it has none.
std::uint32_t aware_version(State& s, std::uint32_t window) {
    auto& x = api();
    xcb_get_property_reply_t* r = x.xcb_get_property_reply(
        s.conn, x.xcb_get_property(s.conn, 0, window, s.atoms.xdnd_aware, predefined::atom, 0, 1), nullptr);
    std::uint32_t v = 0;
    // The format and length are checked before the value is read, since another client wrote the
    // property and it may be missing, empty or of another width.
    if (r && r->format == 32 && x.xcb_get_property_value_length(r) >= 4)
        v = *static_cast<const std::uint32_t*>(x.xcb_get_property_value(r));
    std::free(r);
    return v;
}

// The deepest XDND-aware window under the pointer, below the root; 0 when none.
std::uint32_t aware_window_under_pointer(State& s) {
    if (!s.screen) return 0;
    auto& x = api();
    // Holds the windows found on the way down, outermost first. Its size bounds the walk at 16
    // levels, each of which costs a round trip to the server.
    std::array<std::uint32_t, 16> chain{};
    std::size_t n = 0;
    std::uint32_t at = s.screen->root;
    while (n < chain.size()) {
        // The reply's child is the direct child of `at` that contains the pointer, or 0 when there
        // is none, so repeating the query with that child goes one level deeper each time.
        xcb_query_pointer_reply_t* r = x.xcb_query_pointer_reply(s.conn, x.xcb_query_pointer(s.conn, at), nullptr);
        if (!r) break;
        std::uint32_t child = r->child;
        std::free(r);
        if (!child) break;
        chain[n++] = child;
        at = child;
    }
    // Searched from the innermost window outwards, so an aware window inside an aware parent wins.
    // A window manager's frame without the property is passed over.
    for (std::size_t i = n; i-- > 0;)
        if (aware_version(s, chain[i]) != 0) return chain[i];
    return 0;
}

// Ends the outgoing drag; the pointer is let go whichever way it ends.
void drag_end(State& s, bool dropped, Drag_Action action) {
    // After a drop, drag_out_release has already let the pointer go; ungrabbing again has no
    // effect when this client holds no grab.
    api().xcb_ungrab_pointer(s.conn, XCB_CURRENT_TIME);
    flush(s);
    // Pushed before drag_out_clear, which resets the drag's fields and lets go of the offered
    // items.
    push(s, Ev_Drag_End{.dropped = dropped, .action = action});
    drag_out_clear(s);
}

}  // namespace

// Gives an empty string when the server does not know the atom. The reply's name has no
// terminating zero, so it is copied by its length.
std::pmr::string atom_name(State& s, Atom atom, std::pmr::memory_resource* a) {
    std::pmr::string out(a);
    auto& x = api();
    xcb_get_atom_name_reply_t* r = x.xcb_get_atom_name_reply(s.conn, x.xcb_get_atom_name(s.conn, atom), nullptr);
    if (!r) return out;
    out.assign(x.xcb_get_atom_name_name(r), static_cast<std::size_t>(x.xcb_get_atom_name_name_length(r)));
    std::free(r);
    return out;
}

// True means the message was XDND and is used up, even when it was ignored for want of a live
// window or a current source; false leaves it to the caller.
bool xdnd_message(State& s, const xcb_client_message_event_t& e, Window_State* w) {
    const std::uint32_t* d = e.data.data32;
    const Atoms& a = s.atoms;
    // An atom that was never interned is 0 as well, so a message of type 0 could otherwise match
    // one of the comparisons below.
    if (e.type == 0) return false;
    if (e.type == a.xdnd_enter) {
        if (!w || !w->alive) return true;
        // A new enter replaces whatever an earlier source left behind, including its acceptance.
        target_reset(s);
        s.dnd_source = d[0];
        s.dnd_surface = w;
        // The protocol version sits in the top byte: 0x05000001 gives version 5, and its lowest
        // bit selects the longer type list.
        s.dnd_version = d[1] >> 24;
        // With the bit set the source offers more than three types and keeps them in a property on
        // its own window; otherwise they are in the message's last three words, where 0 marks an
        // unused slot.
        if (d[1] & 1) {
            std::pmr::unsynchronized_pool_resource scratch(s.allocator);
            auto list = prop_atoms(s, s.dnd_source, a.xdnd_type_list, &scratch);
            s.dnd_atoms.assign(list.begin(), list.end());
        } else {
            for (int i = 2; i < 5; ++i)
                if (d[i]) s.dnd_atoms.push_back(d[i]);
        }
        std::pmr::unsynchronized_pool_resource scratch(s.allocator);
        for (Atom t : s.dnd_atoms) s.dnd_names.emplace_back(atom_name(s, t, &scratch));
        // A second loop, because growing dnd_names moves its strings and would break views taken
        // earlier. The atoms, names and types keep the same order, and drag_receive uses an index
        // into one to pick from another.
        for (const std::string& n : s.dnd_names) s.dnd_types.emplace_back(n);
        debugf(s, "XDND enter from window %u, v%u, %zu type(s): %s", s.dnd_source, s.dnd_version, s.dnd_atoms.size(),
               joined(s.dnd_names).c_str());
        push(s, Ev_Drag_Enter{.surface = w->id, .pos = {}, .mimes = s.dnd_types, .own = s.drag_active});
        return true;
    }
    if (e.type == a.xdnd_position) {
        // A position without a preceding enter has no source to answer and no surface to report
        // to.
        if (!s.dnd_source || !s.dnd_surface) return true;
        s.dnd_pos = drop_position(s, *s.dnd_surface, d[2]);
        push(s, Ev_Drag_Motion{s.dnd_surface->id, s.dnd_pos});
        // Every position is answered with the acceptance known so far. If the app changes its mind
        // on seeing the motion event, drag_accept sends another status.
        send_status(s);
        return true;
    }
    if (e.type == a.xdnd_leave) {
        if (!s.dnd_surface) return true;
        push(s, Ev_Drag_Leave{s.dnd_surface->id});
        debugf(s, "XDND leave");
        target_reset(s);
        return true;
    }
    if (e.type == a.xdnd_drop) {
        if (!s.dnd_surface) return true;
        // The source waits for XdndFinished after a drop, so a refused drop is answered at once
        // instead of leaving it to its own timeout.
        if (!s.dnd_accepted) {
            debugf(s, "XDND drop on something that takes nothing: finishing it");
            xdnd_finish(s, false);
            return true;
        }
        // Opens drag_receive, which refuses to fetch data before the drop. The source and its
        // types stay known until xdnd_finish.
        s.dnd_dropped = true;
        debugf(s, "XDND drop");
        push(s, Ev_Drag_Drop{.surface = s.dnd_surface->id, .pos = s.dnd_pos, .action = Drag_Action::Copy, .mods = {}});
        return true;
    }
    return false;
}

// Without a current source this does nothing, so a second call after the drag was finished sends
// no message. The message goes out before the reset because it needs the source and the surface.
void xdnd_finish(State& s, bool accepted) {
    if (!s.dnd_source) return;
    xdnd_send(s, s.dnd_source, s.atoms.xdnd_finished,
              {s.dnd_surface ? s.dnd_surface->window : 0u, accepted ? 1u : 0u, accepted ? s.atoms.xdnd_action_copy : 0u,
               0, 0});
    debugf(s, "XDND finished (accepted %s)", accepted ? "true" : "false");
    target_reset(s);
}

void drop_data_arrived(State& s, const xcb_selection_notify_event_t& e) {
    // Takes only the answer to our own open request. After a timeout dnd_waiting is false, so a
    // late answer is dropped here.
    if (!s.dnd_waiting || e.requestor != s.selection_window || e.selection != s.atoms.xdnd_selection) return;
    // A property of 0 is the X convention for a refused conversion; the app still gets an
    // Ev_Drag_Data, so each wait ends in an event.
    if (e.property == 0) {
        s.dnd_waiting = false;
        debugf(s, "XDND the source refused the conversion");
        push(s, Ev_Drag_Data{});
        return;
    }
    // An answer naming some other property leaves the wait running, and the timeout still covers
    // it.
    if (e.property != s.atoms.veska_drop) return;
    s.dnd_waiting = false;
    auto r = read_selection_property(s, s.atoms.veska_drop, s.allocator);
    debugf(s, "XDND the source answered: %s, %zu bytes", r.ok ? "true" : "false", r.bytes.size());
    // The event's bytes live in the batch arena, like its texts.
    std::span<const std::uint8_t> data;
    // An empty but successful transfer keeps `data` empty while `ok` still reports success, so the
    // two must be read separately.
    if (r.ok && !r.bytes.empty() && s.text_arena) {
        auto* p = static_cast<std::uint8_t*>(s.text_arena->allocate(r.bytes.size(), 1));
        std::memcpy(p, r.bytes.data(), r.bytes.size());
        data = {p, r.bytes.size()};
    }
    push(s, Ev_Drag_Data{.data = data, .ok = r.ok});
}

// Checks both deadlines: the wait for dropped data and the wait for a target to finish our own
// drop. Hovering has no limit, since the second check needs drag_dropped.
void drag_timers(State& s) {
    std::int64_t now = now_ns();
    // The product is formed in 64 bits: 60000 ms is 60,000,000,000 ns, far more than a 32-bit int
    // holds.
    if (s.dnd_waiting && now - s.dnd_wait_start >= std::int64_t{drop_data_timeout_ms} * 1'000'000) {
        s.dnd_waiting = false;
        debugf(s, "XDND the source did not answer within %d ms", drop_data_timeout_ms);
        push(s, Ev_Drag_Data{});
    }
    if (s.drag_active && s.drag_dropped &&
        now - s.drag_drop_time >= std::int64_t{s.drag_finish_timeout_ms} * 1'000'000) {
        debugf(s, "drag: the target did not finish within %d ms; the drag failed", s.drag_finish_timeout_ms);
        drag_end(s, false, Drag_Action::Default);
    }
}

// Milliseconds until the nearer deadline of drag_timers, or -1 when neither wait is running.
int drag_wait_ms(const State& s) {
    std::int64_t now = now_ns(), wait = -1;
    auto left = [&](std::int64_t start, std::int64_t limit_ms) {
        std::int64_t ms = (start + limit_ms * 1'000'000 - now) / 1'000'000;
        // The division drops the fraction, so one is added to avoid waking before the deadline:
        // 2.5 ms left becomes 2, then 3. An overdue deadline gives 1.
        ms = std::max<std::int64_t>(ms, 0) + 1;
        if (wait < 0 || ms < wait) wait = ms;
    };
    if (s.dnd_waiting) left(s.dnd_wait_start, drop_data_timeout_ms);
    if (s.drag_active && s.drag_dropped) left(s.drag_drop_time, s.drag_finish_timeout_ms);
    return static_cast<int>(wait);
}

void drag_accept(Backend& b, bool accept) {
    State& s = st(b);
    // An unchanged answer sends nothing; the next position message is answered with it anyway.
    if (!s.dnd_source || accept == s.dnd_accepted) return;
    s.dnd_accepted = accept;
    if (s.dnd_surface) send_status(s);
}

bool drag_receive(Backend& b, std::string_view mime) {
    State& s = st(b);
    // One conversion at a time, since all of them are delivered through the same property. True
    // means only that the request was sent; the data or its failure arrives later as Ev_Drag_Data.
    if (!s.dnd_source || !s.dnd_dropped || s.dnd_waiting || !s.selection_window) return false;
    auto it = std::find(s.dnd_types.begin(), s.dnd_types.end(), mime);
    if (it == s.dnd_types.end()) {
        debugf(s, "XDND the app asked for \"%.*s\", which was not offered (%s)", static_cast<int>(mime.size()),
               mime.data(), joined(s.dnd_names).c_str());
        return false;
    }
    Atom target = s.dnd_atoms[static_cast<std::size_t>(it - s.dnd_types.begin())];
    auto& x = api();
    // Clears what an earlier transfer may have left in the property, so old bytes cannot be taken
    // for the new answer.
    x.xcb_delete_property(s.conn, s.selection_window, s.atoms.veska_drop);
    x.xcb_convert_selection(s.conn, s.selection_window, s.atoms.xdnd_selection, target, s.atoms.veska_drop,
                            XCB_CURRENT_TIME);
    flush(s);
    s.dnd_waiting = true;
    s.dnd_wait_start = now_ns();
    debugf(s, "XDND asked for \"%.*s\"; waiting up to %d ms for the source", static_cast<int>(mime.size()), mime.data(),
           drop_data_timeout_ms);
    return true;
}

void drag_finish(Backend& b, bool accepted) {
    xdnd_finish(st(b), accepted);
}

// Returns false without touching the state when the window is gone, nothing is offered, a drag is
// already running or the pointer cannot be grabbed.
bool drag_start(Backend& b, Surface id, std::span<const Clip_Item> items, std::uint32_t, const Drag_Icon*) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !w->alive || !s.conn || items.empty() || s.drag_active) return false;
    auto& x = api();
    xcb_grab_pointer_reply_t* g = x.xcb_grab_pointer_reply(
        s.conn,
        x.xcb_grab_pointer(s.conn, 0, w->window, XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    bool grabbed = g && g->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(g);
    if (!grabbed) {
        debugf(s, "drag: the pointer could not be grabbed; somebody else has it");
        return false;
    }
    // Comes before the fields are set, because it resets every one of them.
    drag_out_clear(s);
    s.drag_active = true;
    s.drag_window = w->window;
    std::vector<std::string> names;
    for (const Clip_Item& i : items) {
        // Each hold is paired with the clip_later_drop in drag_out_clear, which keeps deferred
        // data alive for as long as a target may ask for it.
        clip_later_hold(i.later);
        s.drag_offers.push_back(i);
        // Offers and atoms grow in step; drag_serve finds a type's data by its index in
        // drag_atoms.
        s.drag_atoms.push_back(intern_atom(s, i.mime));
        names.push_back(i.mime);
    }
    // Owning the selection makes the server send the target's conversion requests to this window,
    // where drag_serve answers them.
    x.xcb_set_selection_owner(s.conn, s.drag_window, s.atoms.xdnd_selection, XCB_CURRENT_TIME);
    // The enter message has room for three types, so a fourth needs the property. The condition
    // has to agree with the `> 3` flag in drag_out_motion, which tells the target to read it.
    if (s.drag_atoms.size() >= 4)
        x.xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, s.drag_window, s.atoms.xdnd_type_list, predefined::atom,
                              32, static_cast<std::uint32_t>(s.drag_atoms.size()), s.drag_atoms.data());
    flush(s);
    debugf(s, "drag: started with %zu type(s): %s", items.size(), joined(names).c_str());
    return true;
}

void drag_out_clear(State& s) {
    // The holds are dropped while the items still exist; clearing the vector first would lose the
    // handles.
    for (Clip_Item& i : s.drag_offers) clip_later_drop(i.later);
    s.drag_offers.clear();
    s.drag_atoms.clear();
    s.drag_active = false;
    s.drag_window = 0;
    s.drag_target = 0;
    s.drag_target_version = 0;
    s.drag_accepted = false;
    s.drag_dropped = false;
    s.drag_drop_time = 0;
}

// Swapping with empty vectors gives the memory back, which clear() would not. drag_out_clear runs
// first so that the held items are let go properly.
void drag_release(State& s) {
    drag_out_clear(s);
    target_reset(s);
    s.dnd_waiting = false;
    std::vector<Clip_Item>().swap(s.drag_offers);
    std::vector<Atom>().swap(s.drag_atoms);
    std::vector<Atom>().swap(s.dnd_atoms);
    std::vector<std::string>().swap(s.dnd_names);
    std::vector<std::string_view>().swap(s.dnd_types);
}

void drag_out_motion(State& s, std::int32_t root_x, std::int32_t root_y) {
    // After the drop the target is fixed, and moving the pointer must not send it a leave.
    if (s.drag_dropped) return;
    std::uint32_t target = aware_window_under_pointer(s);
    if (target != s.drag_target) {
        if (s.drag_target) xdnd_send(s, s.drag_target, s.atoms.xdnd_leave, {s.drag_window, 0, 0, 0, 0});
        s.drag_target = target;
        // Acceptance belongs to one target: the new one has to send its own status before a
        // release counts as a drop.
        s.drag_accepted = false;
        if (!target) return;
        s.drag_target_version = aware_version(s, target);
        // Version in the top byte, capped at 5, and the type-list flag in the lowest bit: version
        // 5 with four types gives 0x05000001, with three types 0x05000000.
        std::uint32_t flags = (std::min<std::uint32_t>(s.drag_target_version, 5) << 24) | (s.drag_atoms.size() > 3);
        auto atom = [&](std::size_t i) { return i < s.drag_atoms.size() ? s.drag_atoms[i] : 0u; };
        xdnd_send(s, target, s.atoms.xdnd_enter, {s.drag_window, flags, atom(0), atom(1), atom(2)});
        debugf(s, "drag: over window %u (XDND v%u)", target, s.drag_target_version);
    }
    if (!s.drag_target) return;
    // The mask keeps a negative y from spilling its sign bits into x: (500, -1) packs to
    // 0x01F4FFFF.
    std::uint32_t packed = (static_cast<std::uint32_t>(root_x) << 16) | (static_cast<std::uint32_t>(root_y) & 0xffff);
    xdnd_send(s, s.drag_target, s.atoms.xdnd_position, {s.drag_window, 0, packed, 0, s.atoms.xdnd_action_copy});
}

void drag_out_release(State& s) {
    if (s.drag_dropped) return;
    // Done at once on either path, so the user has the pointer back while the target is still
    // fetching the data.
    api().xcb_ungrab_pointer(s.conn, XCB_CURRENT_TIME);
    flush(s);
    if (s.drag_target && s.drag_accepted) {
        // drag_active stays set after the drop, as the target has yet to ask for the data. The
        // drag then ends by XdndFinished or by the timeout in drag_timers.
        s.drag_dropped = true;
        s.drag_drop_time = now_ns();
        xdnd_send(s, s.drag_target, s.atoms.xdnd_drop, {s.drag_window, 0, 0, 0, 0});
        debugf(s, "drag: dropped on window %u", s.drag_target);
        return;
    }
    if (s.drag_target) xdnd_send(s, s.drag_target, s.atoms.xdnd_leave, {s.drag_window, 0, 0, 0, 0});
    debugf(s, "drag: let go over nothing that would take it");
    drag_end(s, false, Drag_Action::Default);
}

void drag_out_message(State& s, const xcb_client_message_event_t& e) {
    if (!s.drag_active || e.type == 0) return;
    if (e.type == s.atoms.xdnd_status) {
        // The lowest bit says whether the target would take a drop here; each status replaces the
        // last, so the newest one decides at release.
        s.drag_accepted = e.data.data32[1] & 1;
    } else if (e.type == s.atoms.xdnd_finished) {
        bool dropped = e.data.data32[1] & 1;
        debugf(s, "drag: the target finished (accepted %s)", dropped ? "true" : "false");
        drag_end(s, dropped, Drag_Action::Copy);
    }
}

void drag_serve(State& s, const xcb_selection_request_event_t& r) {
    // Older requestors may leave the property out; the convention is then to use the target atom
    // as the property's name.
    Atom property = r.property ? r.property : r.target;
    if (r.target != 0 && r.target == s.atoms.targets) {
        api().xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, r.requestor, property, predefined::atom, 32,
                                  static_cast<std::uint32_t>(s.drag_atoms.size()), s.drag_atoms.data());
        selection_notify(s, r, property);
        return;
    }
    for (std::size_t i = 0; i < s.drag_atoms.size(); ++i) {
        // A type whose atom could not be interned is 0 and must never match a request.
        if (s.drag_atoms[i] == 0 || s.drag_atoms[i] != r.target) continue;
        const Clip_Item& item = s.drag_offers[i];
        if (item.later) {
            // Deferred data is not there yet, so selection_wait takes over the request. If it
            // cannot, the requestor is refused at once rather than left waiting.
            if (!selection_wait(s, r, property, item.later)) selection_notify(s, r, 0);
            return;
        }
        selection_answer(s, r, property, item.data);
        return;
    }
    // A property of 0 tells the requestor that this type cannot be supplied.
    selection_notify(s, r, 0);
}

}  // namespace platform::x11
