// The input method (text-input-v3): the focused text field as the toolkit describes it
// goes out as what changed since the last commit; the input method's double-buffered
// events come back as one Ev_Ime per done.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Keeps the compositor's text-input object in step with the toolkit's focused field and turns its
// replies into events. ime_set compares each request with the copy in ime_sent and ime_sent_text
// and sends only the groups that differ, followed by one commit. In the other direction preedit,
// commit and delete events only fill pending fields, which on_done bundles into one event and
// resets. Requests go out only while ime_surface, set by enter and cleared by leave, matches the
// requested surface. Enter, leave and disable empty the sent copy, so the next enable describes
// the field in full.
void forget_sent(State& s) {
    s.ime_sent = {};
    s.ime_sent_text.clear();
}

// Pending state holds for a single done; without this reset a committed text would be delivered
// again with the next one.
void forget_pending(State& s) {
    s.ime_delete_before = s.ime_delete_after = 0;
    s.ime_commit.clear();
    s.ime_preedit.clear();
    s.ime_cursor_begin = s.ime_cursor_end = 0;
}

Surface id_of(const Surface_State* r) {
    return static_cast<Surface>(r->id);
}

void on_enter(void* data, wl::Zwp_Text_Input_V3*, wl::Wl_Surface* surface) {
    State& s = state_data(data);
    s.ime_surface = surface_of(s, surface);
    // Makes the next ime_set count as fresh, so it enables the input method anew for this surface.
    s.ime_enabled = false;
    forget_sent(s);
    debugf(s, "input method: entered surface %u", s.ime_surface ? s.ime_surface->id : 0);
    if (s.ime_surface) push(s, Ev_Ime{id_of(s.ime_surface)});
}

void on_leave(void* data, wl::Zwp_Text_Input_V3*, wl::Wl_Surface* surface) {
    State& s = state_data(data);
    // Uses the surface named by the event rather than ime_surface, which may already be null.
    if (Surface_State* r = surface_of(s, surface)) push(s, Ev_Ime{id_of(r)});
    s.ime_surface = nullptr;
    s.ime_enabled = false;
    forget_sent(s);
    forget_pending(s);
    debugf(s, "input method: left");
}

// Only stored; nothing reaches the toolkit before done. A null text stands for an empty preedit.
void on_preedit(void* data, wl::Zwp_Text_Input_V3*, const char* text, std::int32_t begin, std::int32_t end) {
    State& s = state_data(data);
    s.ime_preedit = text ? text : "";
    s.ime_cursor_begin = begin;
    s.ime_cursor_end = end;
}

void on_commit(void* data, wl::Zwp_Text_Input_V3*, const char* text) {
    state_data(data).ime_commit = text ? text : "";
}

void on_delete(void* data, wl::Zwp_Text_Input_V3*, std::uint32_t before, std::uint32_t after) {
    State& s = state_data(data);
    s.ime_delete_before = before;
    s.ime_delete_after = after;
}

void on_done(void* data, wl::Zwp_Text_Input_V3*, std::uint32_t serial) {
    State& s = state_data(data);
    if (!s.ime_surface) return;
    // The strings are copied into the arena because forget_pending clears the originals before the
    // event is pushed.
    Ev_Ime e{id_of(s.ime_surface),         s.ime_delete_before, s.ime_delete_after, arena_copy(s, s.ime_commit),
             arena_copy(s, s.ime_preedit), s.ime_cursor_begin,  s.ime_cursor_end};
    forget_pending(s);
    push(s, e);
    if (s.debug) {
        // The event's texts are views without a guaranteed terminator, so %s needs real strings;
        // they are built only when debugging.
        std::string commit(e.commit), preedit(e.preedit);
        debugf(s, "input method: done serial %u (ours %u): delete %u/%u, commit \"%s\", preedit \"%s\" [%d,%d]", serial,
               s.ime_commits, e.delete_before, e.delete_after, commit.c_str(), preedit.c_str(), e.cursor_begin,
               e.cursor_end);
    }
}

const wl::Zwp_Text_Input_V3_Listener text_input_listener{on_enter, on_leave, on_preedit, on_commit, on_delete, on_done};

// x and y truncated toward zero; width and height at least 1 (NaN counts as 1), then truncated.
std::int32_t trunc_i32(float v) {
    // NaN is the only value unequal to itself, and converting it to an integer would be undefined.
    if (!(v == v)) return 0;
    // Clamps in double because float can't hold 2147483647 and would round it up out of range. 3e9
    // becomes 2147483647, and -1.7 becomes -1.
    return static_cast<std::int32_t>(std::clamp(static_cast<double>(v), -2147483648.0, 2147483647.0));
}
std::int32_t extent(float v) {
    // Written as a negation so that NaN lands here too; 0.4 gives 1 and 2.9 gives 2.
    if (!(v >= 1)) return 1;
    return trunc_i32(v);
}

}  // namespace

// Does nothing until both the manager and the seat are known, or once the object exists, so it can
// be called again as globals turn up.
void ime_init(State& s) {
    if (!s.text_input_manager || !s.seat || s.text_input) return;
    s.text_input = wl::zwp_text_input_manager_v3_get_text_input(s.text_input_manager, s.seat);
    wl::add_listener(s.text_input, &text_input_listener, &s);
    debugf(s, "input method: text-input-v3 bound");
}

void ime_set(Backend& b, const Ime_Request* request) {
    State& s = st(b);
    if (!s.text_input || !request) return;
    const Ime_Request& q = *request;
    auto* ti = s.text_input;
    // Off, no entered surface and a request for another surface are treated alike: disable once,
    // then stay silent while already disabled.
    if (!q.on || !s.ime_surface || q.surface != id_of(s.ime_surface)) {
        if (!s.ime_enabled) return;
        wl::zwp_text_input_v3_disable(ti);
        wl::zwp_text_input_v3_commit(ti);
        ++s.ime_commits;
        flush(s);
        s.ime_enabled = false;
        forget_sent(s);
        debugf(s, "input method: disabled");
        return;
    }
    // Enabling resets the state on the compositor's side, so every group below must be sent again
    // whatever was sent before.
    bool fresh = !s.ime_enabled;
    if (fresh) {
        wl::zwp_text_input_v3_enable(ti);
        s.ime_enabled = true;
        forget_sent(s);
    }
    bool sent = fresh;
    if (fresh || q.purpose != s.ime_sent.purpose || q.hints != s.ime_sent.hints) {
        auto purpose = static_cast<std::uint32_t>(q.purpose);
        // Only the low ten hint bits pass, and a purpose above 13 falls back to 0, so 14 goes out
        // as 0.
        wl::zwp_text_input_v3_set_content_type(ti, q.hints.bits & 0x3FFu, purpose <= 13 ? purpose : 0);
        sent = true;
    }
    // The old text is compared through ime_sent_text, since ime_sent.surrounding is left empty
    // after each commit.
    if (fresh || q.surrounding != std::string_view(s.ime_sent_text) || q.cursor != s.ime_sent.cursor ||
        q.anchor != s.ime_sent.anchor) {
        std::string text(q.surrounding);
        wl::zwp_text_input_v3_set_surrounding_text(ti, text.c_str(), q.cursor, q.anchor);
        wl::zwp_text_input_v3_set_text_change_cause(ti, q.cause == Ime_Cause::Input_Method ? 0 : 1);
        sent = true;
    }
    const Rect& c = q.caret;
    const Rect& was = s.ime_sent.caret;
    if (fresh || c.x != was.x || c.y != was.y || c.w != was.w || c.h != was.h) {
        wl::zwp_text_input_v3_set_cursor_rectangle(ti, trunc_i32(c.x), trunc_i32(c.y), extent(c.w), extent(c.h));
        sent = true;
    }
    // An unchanged request costs no traffic: without a commit there is nothing for the compositor
    // to apply.
    if (!sent) return;
    wl::zwp_text_input_v3_commit(ti);
    ++s.ime_commits;
    flush(s);
    // The request's surrounding text is a view into the caller's memory. The text is therefore
    // kept in ime_sent_text and the copied view emptied, so no dangling pointer stays behind.
    s.ime_sent = q;
    s.ime_sent_text.assign(q.surrounding);
    s.ime_sent.surrounding = {};
}

// ime_enabled stays as it is, so the next ime_set finds no surface and sends the disable.
void ime_forget_surface(State& s, Surface_State* r) {
    if (s.ime_surface == r) s.ime_surface = nullptr;
}

void ime_release(State& s) {
    // With the display gone the proxies can't be destroyed by request any more; the pointers are
    // just cleared.
    if (s.display) {
        if (s.text_input) wl::zwp_text_input_v3_destroy(s.text_input);
        if (s.text_input_manager) wl::zwp_text_input_manager_v3_destroy(s.text_input_manager);
    }
    s.text_input = nullptr;
    s.text_input_manager = nullptr;
    s.ime_surface = nullptr;
    forget_sent(s);
    forget_pending(s);
}

}  // namespace platform::wayland
