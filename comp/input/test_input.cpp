// Test devices made on first use and registered as if a backend had found them.
#include "comp/input/test_input.hpp"
#include "comp/server/clock.hpp"

#include "comp/ipc/ipc.hpp"
#include "comp/server/server.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace comp {

namespace {

// Builds fake input devices inside the compositor and fires their wlroots signals by hand, so that
// the real handlers run without hardware. ipc_debug_input checks the environment and hands the
// words to tablet_word, touch_word or switch_word. Each of these parses its words, gets its device
// from g_dev, creating and registering it on first use, and emits an event built on the stack.
// test_input_finish takes down what was made and resets g_dev.
const wlr_tablet_impl tablet_impl = {"tanvo-test-tablet"};
const wlr_touch_impl touch_impl = {"tanvo-test-touch"};
const wlr_switch_impl switch_impl = {"tanvo-test-switch"};

struct Devices {
    tanvo_server* server = nullptr;
    // Set once the matching wlroots object is initialised; test_input_finish uses them to finish
    // only devices that exist.
    bool has_tablet = false, has_touch = false, has_switch = false;
    wlr_tablet tablet{};
    wlr_tablet_tool pen{};
    wlr_touch touch{};
    wlr_switch sw{};
    // The position given by the last `in` or `move`. `out` and `tip` take no coordinates, yet
    // their events carry some, so they use these.
    double pen_x = 0, pen_y = 0;
} g_dev;

// Calls the new-input handler directly with the listener it is normally reached through, so the
// device takes the same path as one announced by a backend.
void arrived(tanvo_server* s, wlr_input_device* dev) {
    g_dev.server = s;
    server_new_input(&s->new_input, dev);
}

wlr_tablet* tablet(tanvo_server* s) {
    if (!g_dev.has_tablet) {
        wlr_tablet_init(&g_dev.tablet, &tablet_impl, "tanvo test tablet");
        g_dev.pen.type = WLR_TABLET_TOOL_TYPE_PEN;
        g_dev.pen.pressure = true;
        // The pen is filled in by hand, so its signal must be set up before the first event:
        // tool_get adds a destroy listener to it.
        wl_signal_init(&g_dev.pen.events.destroy);
        g_dev.has_tablet = true;
        // Registration comes before the caller emits anything, so the listeners are in place for
        // the very first event.
        arrived(s, &g_dev.tablet.base);
    }
    return &g_dev.tablet;
}

wlr_touch* touch(tanvo_server* s) {
    if (!g_dev.has_touch) {
        wlr_touch_init(&g_dev.touch, &touch_impl, "tanvo test touchscreen");
        g_dev.has_touch = true;
        arrived(s, &g_dev.touch.base);
    }
    return &g_dev.touch;
}

wlr_switch* switches(tanvo_server* s) {
    if (!g_dev.has_switch) {
        wlr_switch_init(&g_dev.sw, &switch_impl, "tanvo test switch");
        g_dev.has_switch = true;
        arrived(s, &g_dev.sw.base);
    }
    return &g_dev.sw;
}

bool parse_number(const char* text, double* out) {
    // Empty text is refused here, because strtod would stop at the terminator and the test below
    // would accept it as 0.
    if (!text || !*text) return false;
    char* end = nullptr;
    *out = std::strtod(text, &end);
    // The whole word must be a number: "0.5x" stops at the x and fails, and "inf" and "nan" parse
    // but are not finite. The output is written even when the result is false.
    return !*end && std::isfinite(*out);
}

// The first argument may be null, which matches nothing, so callers can pass a missing word
// straight in; the second must not be.
bool is(const char* a, const char* b) {
    return a && !std::strcmp(a, b);
}

// The tablet test in devices_test.cpp compares this text in full, so the two change together.
constexpr const char* usage =
    "debug-input tablet in|move X Y [PRESSURE], tablet out, tablet tip down|up, tablet button CODE down|up, "
    "touch down|move ID X Y, touch up ID, lid close|open or tablet-mode on|off";

bool tablet_word(tanvo_server* s, const std::vector<const char*>& w) {
    const char* verb = w.size() > 1 ? w[1] : nullptr;
    // A word that is not there reads as null, which parse_number and is both refuse, so no
    // separate count check is needed.
    auto word = [&](std::size_t i) { return i < w.size() ? w[i] : nullptr; };
    if (is(verb, "in") || is(verb, "move")) {
        // -1 stands for no pressure given; the axis flag is then left out and the handler sends no
        // pressure.
        double x, y, pressure = -1;
        if (!parse_number(word(2), &x) || !parse_number(word(3), &y)) return false;
        if (word(4) && !parse_number(word(4), &pressure)) return false;
        // Fetched only after the numbers have parsed, so a malformed command does not create the
        // tablet.
        wlr_tablet* t = tablet(s);
        g_dev.pen_x = x;
        g_dev.pen_y = y;
        if (is(verb, "in")) {
            wlr_tablet_tool_proximity_event ev{t, &g_dev.pen, now_ms(), x, y, WLR_TABLET_TOOL_PROXIMITY_IN};
            // Listeners run before the emit returns, so an event on the stack lives long enough.
            wl_signal_emit_mutable(&t->events.proximity, &ev);
            return true;
        }
        // Zeroed, then only the axes named in updated_axes count; on_axis skips the others.
        wlr_tablet_tool_axis_event ev{};
        ev.tablet = t;
        ev.tool = &g_dev.pen;
        ev.time_msec = now_ms();
        ev.updated_axes = WLR_TABLET_TOOL_AXIS_X | WLR_TABLET_TOOL_AXIS_Y;
        ev.x = x;
        ev.y = y;
        if (pressure >= 0) {
            ev.updated_axes |= WLR_TABLET_TOOL_AXIS_PRESSURE;
            ev.pressure = pressure;
        }
        wl_signal_emit_mutable(&t->events.axis, &ev);
        return true;
    }
    if (is(verb, "out")) {
        wlr_tablet* t = tablet(s);
        wlr_tablet_tool_proximity_event ev{t,           &g_dev.pen,  now_ms(),
                                           g_dev.pen_x, g_dev.pen_y, WLR_TABLET_TOOL_PROXIMITY_OUT};
        wl_signal_emit_mutable(&t->events.proximity, &ev);
        return true;
    }
    if (is(verb, "tip") && (is(word(2), "down") || is(word(2), "up"))) {
        wlr_tablet* t = tablet(s);
        wlr_tablet_tool_tip_event ev{
            t,           &g_dev.pen,  now_ms(),
            g_dev.pen_x, g_dev.pen_y, is(word(2), "down") ? WLR_TABLET_TOOL_TIP_DOWN : WLR_TABLET_TOOL_TIP_UP};
        wl_signal_emit_mutable(&t->events.tip, &ev);
        return true;
    }
    double code;
    // The code must not be negative, since converting a negative double to an unsigned integer is
    // undefined. A fraction is cut off: 331.9 becomes 331.
    if (is(verb, "button") && parse_number(word(2), &code) && code >= 0 && (is(word(3), "down") || is(word(3), "up"))) {
        wlr_tablet* t = tablet(s);
        wlr_tablet_tool_button_event ev{t, &g_dev.pen, now_ms(), static_cast<std::uint32_t>(code),
                                        is(word(3), "down") ? WLR_BUTTON_PRESSED : WLR_BUTTON_RELEASED};
        wl_signal_emit_mutable(&t->events.button, &ev);
        return true;
    }
    return false;
}

bool touch_word(tanvo_server* s, const std::vector<const char*>& w) {
    const char* verb = w.size() > 1 ? w[1] : nullptr;
    auto word = [&](std::size_t i) { return i < w.size() ? w[i] : nullptr; };
    double id, x = 0, y = 0;
    if (!parse_number(word(2), &id)) return false;
    // `up` needs only the ID, so a missing position is no error here; the `down` and `move`
    // branches below insist on it.
    const bool placed = parse_number(word(3), &x) && parse_number(word(4), &y);
    wlr_touch* t = touch(s);
    const auto tid = static_cast<std::int32_t>(id);
    if (is(verb, "down") && placed) {
        wlr_touch_down_event ev{t, now_ms(), tid, x, y};
        wl_signal_emit_mutable(&t->events.down, &ev);
    } else if (is(verb, "move") && placed) {
        wlr_touch_motion_event ev{t, now_ms(), tid, x, y};
        wl_signal_emit_mutable(&t->events.motion, &ev);
    } else if (is(verb, "up")) {
        wlr_touch_up_event ev{t, now_ms(), tid};
        wl_signal_emit_mutable(&t->events.up, &ev);
    } else {
        return false;
    }
    // A frame closes each group of touch events, and here each command is a group of its own.
    wl_signal_emit_mutable(&t->events.frame, nullptr);
    return true;
}

bool switch_word(tanvo_server* s, const std::vector<const char*>& w) {
    // Reads w[0] unchecked; ipc_debug_input calls this only with a first word of `lid` or
    // `tablet-mode`. That word also picks the vocabulary, so `lid close` means ON while `lid on`
    // is refused.
    const bool lid = is(w[0], "lid");
    const char* v = w.size() > 1 ? w[1] : nullptr;
    const char* on = lid ? "close" : "on";
    const char* off = lid ? "open" : "off";
    if (!is(v, on) && !is(v, off)) return false;
    wlr_switch* sw = switches(s);
    wlr_switch_toggle_event ev{now_ms(), lid ? WLR_SWITCH_TYPE_LID : WLR_SWITCH_TYPE_TABLET_MODE,
                               is(v, on) ? WLR_SWITCH_STATE_ON : WLR_SWITCH_STATE_OFF};
    wl_signal_emit_mutable(&sw->events.toggle, &ev);
    return true;
}

}  // namespace

void ipc_debug_input(tanvo_server* s, const std::vector<const char*>& w) {
    const char* harness = std::getenv("TQ_HARNESS");
    // Only the exact value 1 opens this command; with the variable unset or different, no device
    // is made.
    if (!harness || std::strcmp(harness, "1") != 0) {
        ipc_fail("debug-input makes test devices and is taken only by the test compositor");
        return;
    }
    bool done = false;
    if (!w.empty() && is(w[0], "tablet"))
        done = tablet_word(s, w);
    else if (!w.empty() && is(w[0], "touch"))
        done = touch_word(s, w);
    else if (!w.empty() && (is(w[0], "lid") || is(w[0], "tablet-mode")))
        done = switch_word(s, w);
    // A false result from any of the parsers ends here, so each malformed command gets the same
    // answer.
    if (!done) ipc_fail("%s", usage);
}

void test_input_finish() {
    if (g_dev.has_tablet) {
        // The pen goes first, while its tablet still exists: tool_destroy listens to this signal
        // and frees the record kept for the pen.
        wl_signal_emit_mutable(&g_dev.pen.events.destroy, &g_dev.pen);
        wlr_tablet_finish(&g_dev.tablet);
    }
    if (g_dev.has_touch) wlr_touch_finish(&g_dev.touch);
    if (g_dev.has_switch) wlr_switch_finish(&g_dev.sw);
    // Clears the flags, so a later command would make fresh devices, and drops the pen's data
    // pointer to the record just freed.
    g_dev = Devices{};
}

}  // namespace comp
