// Start-up and shutdown of the desktop services, and the hand-over of what they learn.
#include "sys/xdg/xdg.hpp"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace xdg {

namespace {

// Runs the session-bus side of the desktop services. `init` opens the one connection and tries to
// read the desktop's settings into `State::appearance`; later changes reach `on_appearance`, which
// stores them and pushes a theme event. `system_theme` answers from the stored copy, or with
// defaults before there is one. The backend calls `dispatch` when the descriptor is readable, and
// a lost bus ends in `portal_shutdown`, which drops the connection but leaves the stored
// appearance usable.
dbus::Message bus_call(std::string member, std::string arg) {
    return dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", std::move(member),
                             {dbus::Value(std::move(arg))});
}

const char* yes_no(bool b) {
    return b ? "true" : "false";
}

const char* scheme_name(portal::Color_Scheme c) {
    switch (c) {
        case portal::Color_Scheme::Dark:
            return "Dark";
        case portal::Color_Scheme::Light:
            return "Light";
        default:
            return "No_Preference";
    }
}

// Waits up to the settings time for the ReadAll answer, dispatching what arrives.
void wait_for_settings(State& s) {
    dbus::Connection& c = *s.conn;
    // One deadline spans all passes, so unrelated messages arriving meanwhile cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_wait_ms);
    while (!s.settings->answered && !s.settings->failed) {
        if (dbus::wait_readable(c, deadline) != dbus::Error::None) return;
        dbus::dispatch(c);
    }
}

}  // namespace

std::string_view event_text(const State& s, std::string_view text) {
    // Without an allocator the result still views the caller's text, which must then outlive the
    // event.
    if (!s.event_allocator || text.empty()) return text;
    // Holds exactly the text's bytes with no closing NUL, so readers must go by the view's length.
    auto* p = static_cast<char*>(s.event_allocator->allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return std::string_view(p, text.size());
}

void debugf(const State& s, const char* format, ...) {
    if (!s.debug) return;
    // Longer messages are cut to 1023 characters.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "veska/xdg: %s\n", line);
}

void push(State& s, platform::Event e) {
    if (!s.events) return;
    // Capacity grows 0, 8, 16, 32 and so on; growth moves the batch, so references to earlier
    // events do not survive a push.
    if (s.events->size() == s.events->capacity()) s.events->reserve(std::max<std::size_t>(8, s.events->capacity() * 2));
    s.events->push_back(std::move(e));
}

platform::Ev_Theme theme_event(const portal::Appearance& a) {
    platform::Ev_Theme t;
    // Light and No_Preference both come out as not dark.
    t.dark = a.scheme == portal::Color_Scheme::Dark;
    t.has_accent = a.has_accent;
    t.accent = {a.accent[0], a.accent[1], a.accent[2], 1.0f};
    t.reduce_motion = a.reduce_motion;
    t.reduce_transparency = a.reduce_transparency;
    t.high_contrast = a.high_contrast;
    t.text_scale = a.text_scale > 0 ? a.text_scale : 1.0f;
    t.icon_theme = portal::padded(a.icon_theme);
    t.button_layout = portal::padded(a.button_layout);
    t.double_click = portal::appearance_double_click(a);
    t.font_family = portal::pango_family(portal::padded(a.font));
    t.mono_family = portal::pango_family(portal::padded(a.mono_font));
    t.font_size = portal::appearance_font_size(a);
    // Slots 0 and 1, window and its text, must both be set because every other colour ends up
    // falling back to one of them. With `palette_set` 3, `view` takes slot 0 and `link` slot 1.
    if ((a.palette_set & 3) == 3) {
        auto slot = [&](int n, int fallback) {
            int use = a.palette_set & (1 << n) ? n : fallback;
            const portal::Rgb& c = a.palette[static_cast<std::size_t>(use)];
            return platform::Rgba{c[0], c[1], c[2], 1.0f};
        };
        platform::System_Palette& p = t.palette;
        p.ok = true;
        p.window = slot(0, 0);
        p.window_text = slot(1, 1);
        p.view = slot(4, 0);
        p.view_text = slot(5, 1);
        p.button = slot(6, 0);
        p.button_text = slot(7, 1);
        // The fallbacks swap window and text colours, so a selection without colours of its own
        // shows inverted.
        p.selection = slot(8, 1);
        p.selection_text = slot(9, 0);
        // `slot` falls back only once, so the choice between selection colour and text is made
        // here: 0x103 gives slot 8, 3 gives slot 1.
        p.link = slot(3, a.palette_set & (1 << 8) ? 8 : 1);
        p.inactive_text = slot(2, 1);
    }
    t.steady_caret = a.steady_caret;
    // The stored time covers a full on-and-off cycle, the event wants one phase: 1200 becomes 600.
    t.caret_blink_ms = static_cast<float>(a.blink_time_ms) * 0.5f;
    t.caret_blink_timeout_ms = static_cast<float>(a.blink_timeout_s) * 1000.0f;
    return t;
}

// The texts view `s.appearance` and are overwritten by the next change; copy them to keep them
// longer.
platform::Ev_Theme system_theme(const State& s) {
    if (s.has_appearance) return theme_event(s.appearance);
    return platform::Ev_Theme{};
}

void on_appearance(void* state, const portal::Appearance& a) {
    auto& s = *static_cast<State*>(state);
    s.appearance = a;
    s.has_appearance = true;
    platform::Ev_Theme t = theme_event(s.appearance);
    // The event waits in the batch while another change may replace `s.appearance`, so its texts
    // move to the event allocator.
    for (std::string_view* text : {&t.icon_theme, &t.button_layout, &t.double_click, &t.font_family, &t.mono_family})
        *text = event_text(s, *text);
    push(s, t);
}

namespace {

void settings_start(State& s) {
    auto c = dbus::connect_session(call_timeout_ms);
    if (!c) {
        debugf(s, "session bus unavailable (%s): system theme uses defaults", dbus::name(c.error()).data());
        return;
    }
    s.conn = std::move(*c);
    bool usable = s.conn->connected;
    if (usable) {
        // Subscribing before ReadAll leaves no gap in which a change could be missed.
        dbus::Message match = bus_call("AddMatch", std::string(portal::setting_changed_rule));
        dbus::Call_Result r = dbus::call(*s.conn, match, match_timeout_ms);
        dbus::close_fds(r.reply);
        usable = r.error == dbus::Error::None;
    }
    if (!usable) {
        // The connection stays open here, since notifications and the tray use it too.
        debugf(s, "portal Settings unavailable on %s: system theme uses defaults", s.conn->unique_name.c_str());
        return;
    }
    auto settings = std::make_unique<portal::Settings>();
    settings->conn = s.conn.get();
    settings->on_change = on_appearance;
    // The follower keeps this raw pointer, so the State must stay at its address while it is
    // followed.
    settings->user = &s;
    portal::follow_changes(*settings);
    s.settings = std::move(settings);
    if (portal::send_read_all(*s.settings)) wait_for_settings(s);
    // Handlers run during the wait, so both pointers are checked again before use.
    if (!s.conn || !s.settings) return;
    portal::Settings& st = *s.settings;
    st.ready = true;
    if (!st.answered) {
        debugf(s, "portal Settings did not answer within %d ms: defaults until it does", settings_wait_ms);
        return;
    }
    // Taken over without an event; the backend gets it through `system_theme`.
    s.appearance = st.appearance;
    s.has_appearance = true;
    const portal::Appearance& a = s.appearance;
    std::string_view font = portal::pango_family(portal::padded(a.font));
    debugf(s,
           "portal settings (%s): scheme=%s accent=%s/%.3f,%.3f,%.3f contrast=%s reduce_motion=%s text_scale=%.2f "
           "font=\"%.*s\" (%.1f pt) icon_theme=\"%s\" button_layout=\"%s\" double_click=\"%s\"",
           s.conn->unique_name.c_str(), scheme_name(a.scheme), yes_no(a.has_accent), a.accent[0], a.accent[1],
           a.accent[2], yes_no(a.high_contrast), yes_no(a.reduce_motion), a.text_scale, static_cast<int>(font.size()),
           font.data(), portal::appearance_font_size(a), portal::padded(a.icon_theme).data(),
           portal::padded(a.button_layout).data(), portal::appearance_double_click(a).data());
}

}  // namespace

void init(State& s) {
    // Must come first: it sets the connection the other two services work on.
    settings_start(s);
    notify_init(s);
    tray_init(s);
}

int fd(const State& s) {
    // Turns to -1 once the bus is lost, so a descriptor kept from before must not be polled on.
    return s.conn ? s.conn->fd : -1;
}

void dispatch(State& s) {
    if (!s.conn) return;
    dbus::Dispatch_Result r = dbus::dispatch(*s.conn);
    if (r.error == dbus::Error::None) return;
    debugf(s, "session bus lost (%s); keeping last appearance", dbus::name(r.error).data());
    portal_shutdown(s);
}

void dispatch_queued(State& s) {
    if (s.conn && dbus::unrouted(*s.conn)) dispatch(s);
}

void portal_shutdown(State& s) {
    // Also runs at shutdown after an earlier loss, when both are already empty and there is
    // nothing to unsubscribe.
    if (s.settings && s.conn) {
        dbus::off_signal(*s.conn, s.settings->handler);
        if (s.conn->connected) {
            dbus::Message m = bus_call("RemoveMatch", std::string(portal::setting_changed_rule));
            // The connection closes right after, so no one would be there to take a reply.
            m.flags = dbus::No_Reply_Expected;
            (void)dbus::send(*s.conn, m);
        }
    }
    portal::requests_end(s.requests);
    // The connection goes first: its pending ReadAll still points at the follower.
    dbus::disconnect(s.conn);
    s.settings.reset();
}

void shutdown(State& s) {
    // The connection closes last, so that the tray and notifications can still use it while they
    // end.
    openers_end(s);
    tray_end(s);
    notify_end(s);
    portal_shutdown(s);
}

}  // namespace xdg
