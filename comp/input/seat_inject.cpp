#include "comp/input/seat_inject.hpp"
#include "comp/server/clock.hpp"

#include "apps/keybinds/keybinds.hpp"
#include "comp/input/ime.hpp"
#include "comp/input/kbd_monitor.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/ipc/ipc_command.hpp"
#include "comp/ipc/words.hpp"
#include "comp/server/config.hpp"
#include "comp/server/server.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

extern "C" {
#include <wlr/interfaces/wlr_keyboard.h>
}

namespace comp {

namespace {

using Words = std::vector<const char*>;

constexpr std::size_t max_text_bytes = 800;
constexpr std::size_t max_distinct_keys = 200;

using Key_Codes = std::vector<std::pair<std::uint32_t, xkb_keycode_t>>;

struct Agent {
    xkb_context* context = nullptr;
    xkb_keymap* reference = nullptr;  // an ordinary keyboard's, for its keycodes
    wlr_keyboard keyboard{};
    bool keyboard_ready = false;
    // The keys and XKB keycodes of the keymap the keyboard has, and of the one made last.
    Key_Codes kept, made;
};
Agent g_agent;

const wlr_keyboard_impl agent_impl = {"tanvo-agent-keys", nullptr};

const char* arg(const Words& w, std::size_t i) { return i < w.size() ? w[i] : nullptr; }

bool number(const char* text, double* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::optional<std::uint32_t> button_named(const char* word) {
    static const struct {
        const char* name;
        std::uint32_t code;
    } names[] = {{"left", BTN_LEFT}, {"right", BTN_RIGHT}, {"middle", BTN_MIDDLE}, {"back", BTN_SIDE}, {"forward", BTN_EXTRA}};
    if (word)
        for (const auto& n : names)
            if (!std::strcmp(word, n.name)) return n.code;
    return std::nullopt;
}

// Warps to x, y (clamped to the layout) and processes the motion.
void move_to(tanvo_server* s, double x, double y) {
    wlr_cursor_warp_closest(s->cursor, nullptr, x, y);
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    process_cursor_motion(s, now_ms());
    // A device ends each motion with a frame; clients that group pointer events by frame
    // (SDL) see the move only then.
    wl_signal_emit_mutable(&s->cursor->events.frame, s->cursor);
}

void move_if_given(tanvo_server* s, const char* xs, const char* ys) {
    double x, y;
    if (number(xs, &x) && number(ys, &y)) move_to(s, x, y);
}

void button(tanvo_server* s, std::uint32_t code, bool pressed) {
    wlr_pointer_button_event ev{};
    ev.time_msec = now_ms();
    ev.button = code;
    ev.state = pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
    wl_signal_emit_mutable(&s->cursor->events.button, &ev);
    wl_signal_emit_mutable(&s->cursor->events.frame, s->cursor);
}

// press, release, click, dblclick: [BUTTON] [X Y]
void buttons(tanvo_server* s, const Words& w, int presses, int releases) {
    std::size_t i = 1;
    std::uint32_t code = BTN_LEFT;
    if (auto b = button_named(arg(w, 1))) {
        code = *b;
        i = 2;
    }
    move_if_given(s, arg(w, i), arg(w, i + 1));
    const int events = std::max(presses, releases);
    for (int k = 0; k < events; ++k) {
        if (k < presses) button(s, code, true);
        if (k < releases) button(s, code, false);
    }
}

void drag(tanvo_server* s, const Words& w) {
    double x1 = s->cursor->x, y1 = s->cursor->y;
    double a, b;
    if (number(arg(w, 1), &a) && number(arg(w, 2), &b)) x1 = a, y1 = b;
    double x2 = x1, y2 = y1;
    if (number(arg(w, 3), &a) && number(arg(w, 4), &b)) x2 = a, y2 = b;
    const std::uint32_t code = button_named(arg(w, 5)).value_or(BTN_LEFT);
    move_to(s, x1, y1);
    button(s, code, true);
    for (int step = 1; step <= 8; ++step) move_to(s, x1 + (x2 - x1) * step / 8, y1 + (y2 - y1) * step / 8);
    button(s, code, false);
}

void axis(tanvo_server* s, wl_pointer_axis orientation, double steps) {
    wlr_seat_pointer_notify_axis(s->seat, now_ms(), orientation, steps * 15, static_cast<std::int32_t>(steps * 120),
                                 WL_POINTER_AXIS_SOURCE_WHEEL, WL_POINTER_AXIS_RELATIVE_DIRECTION_IDENTICAL);
}

// Holds the modifiers for whatever has the keyboard (0: lets them go), defined below.
void agent_hold(tanvo_server* s, std::uint32_t mods);

// The modifiers of "ctrl+shift": every name the key bindings take (ralt, altgr, mod4, $mod
// and the rest), and meta and win for Super; false (after saying which) for a word that is none.
bool modifiers_named(tanvo_server* s, std::string_view text, std::uint32_t* mods) {
    const keybinds::Mod main = s->wm_modifier == mod_alt    ? keybinds::Mod::Alt
                               : s->wm_modifier == mod_ctrl ? keybinds::Mod::Ctrl
                                                            : keybinds::Mod::Super;
    while (!text.empty()) {
        const std::size_t plus = text.find('+');
        const std::string word(text.substr(0, plus));
        if (const std::optional<keybinds::Mod> m = keybinds::modifier_named(word, main)) {
            switch (*m) {
                case keybinds::Mod::Ctrl:
                    *mods |= AGENT_CTRL;
                    break;
                case keybinds::Mod::Shift:
                    *mods |= AGENT_SHIFT;
                    break;
                case keybinds::Mod::Alt:
                    *mods |= AGENT_ALT;
                    break;
                case keybinds::Mod::Right_Alt:
                    *mods |= AGENT_RALT;
                    break;
                case keybinds::Mod::Super:
                    *mods |= AGENT_SUPER;
                    break;
            }
        } else if (!strcasecmp(word.c_str(), "meta") || !strcasecmp(word.c_str(), "win")) {
            *mods |= AGENT_SUPER;
        } else {
            ipc_fail("no modifier called %s", word.c_str());
            return false;
        }
        text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    }
    return true;
}

void scroll(tanvo_server* s, const Words& w) {
    double dx = 0, dy = 0;
    number(arg(w, 1), &dx);
    number(arg(w, 2), &dy);
    std::uint32_t mods = 0;
    if (arg(w, 3) && !modifiers_named(s, arg(w, 3), &mods)) return;
    wlr_idle_notifier_v1_notify_activity(s->idle_notifier, s->seat);
    if (menu_is_open()) {
        if (dy != 0) menu_axis(s, true, dy * 15);
        return;
    }
    if (mods == 0 && dy != 0 && !s->locked && titlebar_wheel(s, true, dy * 15)) return;
    // Modifiers held through the wheel (Ctrl+wheel zooms), told to whatever has the keyboard.
    agent_hold(s, mods);
    if (dy != 0) axis(s, WL_POINTER_AXIS_VERTICAL_SCROLL, dy);
    if (dx != 0) axis(s, WL_POINTER_AXIS_HORIZONTAL_SCROLL, dx);
    wlr_seat_pointer_notify_frame(s->seat);
    agent_hold(s, 0);
}

bool tiled(tanvo_toplevel* t) {
    return t->workspace && t->workspace->layout == TANVO_LAYOUT_TILING && !t->floating && !t->fullscreen;
}

void grab(tanvo_server* s, const Words& w) {
    const char* mode = arg(w, 1);
    if (mode && !std::strcmp(mode, "end")) {
        if (s->cursor_mode != TANVO_CURSOR_PASSTHROUGH) grab_end(s);
        return;
    }
    move_if_given(s, arg(w, 2), arg(w, 3));
    const bool move = mode && !std::strcmp(mode, "move");
    const double x = s->cursor->x, y = s->cursor->y;
    std::uint32_t edges = 0;
    if (!move)
        if (tanvo_toplevel* r = resize_outside_at(s, x, y, &edges)) {
            focus_toplevel_ex(r, true);
            begin_interactive(r, TANVO_CURSOR_RESIZE, edges);
            return;
        }
    wlr_surface* surface = nullptr;
    double sx, sy;
    tanvo_toplevel* t = desktop_toplevel_at(s, x, y, &surface, &sx, &sy);
    if (!t || tiled(t)) return;
    focus_toplevel(t, true);
    if (move) {
        begin_interactive(t, TANVO_CURSOR_MOVE, 0);
    } else if ((edges = resize_edges_at(t, x, y)) != 0) {
        begin_interactive(t, TANVO_CURSOR_RESIZE, edges);
    }
}

void swipe(tanvo_server* s, const Words& w, const char* verb) {
    const std::uint32_t time = now_ms();
    if (!std::strcmp(verb, "swipe-begin")) {
        long fingers = 3;
        if (arg(w, 1) && !whole_number(w[1], 1, 10, &fingers)) fingers = 3;
        wlr_pointer_swipe_begin_event ev{};
        ev.time_msec = time;
        ev.fingers = static_cast<std::uint32_t>(fingers);
        wl_signal_emit_mutable(&s->cursor->events.swipe_begin, &ev);
    } else if (!std::strcmp(verb, "swipe-update")) {
        wlr_pointer_swipe_update_event ev{};
        ev.time_msec = time;
        number(arg(w, 1), &ev.dx);
        number(arg(w, 2), &ev.dy);
        wl_signal_emit_mutable(&s->cursor->events.swipe_update, &ev);
    } else {
        wlr_pointer_swipe_end_event ev{};
        ev.time_msec = time;
        ev.cancelled = arg(w, 1) && !std::strcmp(w[1], "cancel");
        wl_signal_emit_mutable(&s->cursor->events.swipe_end, &ev);
    }
}

// The window "focused" of key-in and type-in: the surface that holds the keyboard, such as
// a panel's popover, which is no window.
bool keys_to_focus(const char* sel) {
    return sel && !std::strcmp(sel, "focused");
}

void key_in(tanvo_server* s, const Words& w) {
    const char* chord = arg(w, 2);
    if (!arg(w, 1) || !chord || !*chord) {
        ipc_fail("key-in needs a key, e.g. ctrl+s");
        return;
    }
    std::string text = chord;
    std::uint32_t mods = 0;
    // The last '+' that is not the chord's last character ends the modifiers ("ctrl++").
    std::size_t start = 0;
    for (std::size_t plus; (plus = text.find('+', start)) != std::string::npos && plus + 1 < text.size();)
        start = plus + 1;
    if (start > 0 && !modifiers_named(s, std::string_view(text).substr(0, start - 1), &mods)) return;
    const std::string key = text.substr(start);
    xkb_keysym_t sym = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) sym = xkb_keysym_from_name(key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol) {
        ipc_fail("no key called %s", key.c_str());
        return;
    }
    if (!std::strcmp(w[1], "bindings")) {
        // The compositor's own key handling first, as a keyboard's press reaches it; a key no
        // binding takes goes on to whatever has the keyboard.
        std::uint32_t wlr_mods = 0;
        if (mods & AGENT_SHIFT) wlr_mods |= mod_shift;
        if (mods & AGENT_CTRL) wlr_mods |= mod_ctrl;
        if (mods & AGENT_ALT) wlr_mods |= mod_alt;
        if (mods & AGENT_SUPER) wlr_mods |= mod_logo;
        if (mods & AGENT_RALT) wlr_mods |= mod_ralt;
        if (s->locked) {
            ipc_fail("the screen is locked");
        } else if (key_binding_press(s, wlr_mods, sym)) {
        } else if (!s->seat->keyboard_state.focused_surface) {
            ipc_fail("no key binding takes %s and nothing has the keyboard", chord);
        } else {
            agent_keys(s, nullptr, &sym, 1, mods);
        }
        return;
    }
    if (keys_to_focus(w[1])) {
        // A lone tap of the window-management modifier is the compositor's, as on a real
        // keyboard: the launcher, menu or overview opens whatever holds the keyboard.
        if (mods == 0 && is_wm_modifier_key(s, sym) && !g_login_mode) {
            if (s->locked) ipc_fail("the screen is locked");
            else if (overview_active()) overview_exit(s);
            else wm_modifier_tapped(s);
            return;
        }
        agent_keys(s, nullptr, &sym, 1, mods);
        return;
    }
    tanvo_toplevel* t = ipc_window(s, w[1]);
    if (!t) return;
    agent_keys(s, t, &sym, 1, mods);
}

// The bytes of a text command's HEX (2 to 1600 digits, an even count); nullopt with the
// failure text, which names the command.
std::optional<std::string> text_of(const char* word, const char* hex) {
    const std::size_t digits = hex ? std::strlen(hex) : 0;
    if (digits < 2 || digits > 2 * max_text_bytes || digits % 2) {
        ipc_fail("%s needs its text (hex, at most %zu bytes)", word, max_text_bytes);
        return std::nullopt;
    }
    auto bytes = hex_bytes(hex);
    if (!bytes) ipc_fail("%s's text isn't hex", word);
    return bytes;
}

std::optional<std::vector<char32_t>> code_points_of(const char* word, const std::string& bytes) {
    auto points = utf8_code_points(bytes);
    if (!points) ipc_fail("%s's text isn't UTF-8", word);
    return points;
}

void type_in(tanvo_server* s, const Words& w) {
    auto bytes = text_of("type-in", arg(w, 1) ? arg(w, 2) : nullptr);
    if (!bytes) return;
    auto points = code_points_of("type-in", *bytes);
    if (!points) return;
    std::vector<std::uint32_t> syms;
    syms.reserve(points->size());
    for (char32_t c : *points) {
        const xkb_keysym_t sym = c == U'\n' ? XKB_KEY_Return : c == U'\t' ? XKB_KEY_Tab : xkb_utf32_to_keysym(c);
        if (sym == XKB_KEY_NoSymbol) {
            ipc_fail("no key types U+%04X", static_cast<unsigned>(c));
            return;
        }
        syms.push_back(sym);
    }
    if (keys_to_focus(w[1])) {
        agent_keys(s, nullptr, syms.data(), syms.size(), 0);
        return;
    }
    tanvo_toplevel* t = ipc_window(s, w[1]);
    if (!t) return;
    agent_keys(s, t, syms.data(), syms.size(), 0);
}

void dictate_type(tanvo_server* s, const Words& w) {
    if (s->locked) {
        ipc_fail("the screen is locked");
        return;
    }
    auto bytes = text_of("dictate-type", arg(w, 1));
    if (!bytes) return;
    for (char& c : *bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (wlr_text_input_v3* ti = ime_focused_text_input(); ti && ti->current_enabled) {
        if (ime_focus_is_password()) {
            ipc_fail("that's a password field");
            return;
        }
        wlr_text_input_v3_send_commit_string(ti, bytes->c_str());
        wlr_text_input_v3_send_done(ti);
        return;
    }
    auto points = code_points_of("dictate-type", *bytes);
    if (!points) return;
    std::vector<std::uint32_t> syms;
    for (char32_t c : *points)
        if (const xkb_keysym_t sym = xkb_utf32_to_keysym(c); sym != XKB_KEY_NoSymbol) syms.push_back(sym);
    agent_keys(s, nullptr, syms.data(), syms.size(), 0);
}

// An ordinary keyboard (evdev's US layout), whose keycodes the agent's keys take: a reader's
// grabs and the programs' key names go by the codes a real keyboard gives ("Insert" 118).
xkb_keymap* reference_keymap() {
    if (!g_agent.reference && g_agent.context) {
        const xkb_rule_names names = {.rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
        g_agent.reference = xkb_keymap_new_from_names(g_agent.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    return g_agent.reference;
}

// The XKB keycode of each of `keys`: the one it has among `kept` (keys that keep their codes),
// else its key on the reference keyboard (a key's first level before its others) unless
// another of them or of `kept` has that key, else a code the reference keyboard leaves empty
// and none of `kept` has, else any code still free.
std::vector<xkb_keycode_t> keycodes_for(const std::vector<std::uint32_t>& keys, const Key_Codes& kept) {
    constexpr xkb_keycode_t first = 9, last = 255;  // the codes X clients see too
    std::vector<xkb_keycode_t> codes(keys.size(), 0);
    std::size_t size = last + 1 + keys.size();
    for (const auto& [keysym, code] : kept) size = std::max<std::size_t>(size, code + 1);
    std::vector<bool> taken(size, false), held(size, false);
    const auto take = [&](std::size_t k, xkb_keycode_t code) {
        codes[k] = code;
        taken[code] = true;
    };
    for (const auto& [keysym, code] : kept) {
        held[code] = true;
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (!codes[k] && keys[k] == keysym) take(k, code);
    }
    xkb_keymap* ref = reference_keymap();
    for (const bool first_levels : {true, false}) {
        for (xkb_keycode_t code = first; ref && code <= last; ++code) {
            if (held[code]) continue;
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(ref, code, 0);
            const xkb_level_index_t from = first_levels ? 0 : 1, to = first_levels ? std::min(levels, 1u) : levels;
            for (xkb_level_index_t level = from; level < to && !taken[code]; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(ref, code, 0, level, &syms);
                for (int i = 0; i < n && !taken[code]; ++i)
                    for (std::size_t k = 0; k < keys.size(); ++k)
                        if (!codes[k] && keys[k] == syms[i]) {
                            take(k, code);
                            break;
                        }
            }
        }
    }
    const auto empty = [&](xkb_keycode_t code) {
        return !held[code] && (!ref || xkb_keymap_num_layouts_for_key(ref, code) == 0 ||
                               xkb_keymap_num_levels_for_key(ref, code, 0) == 0);
    };
    for (const bool empty_only : {true, false}) {
        xkb_keycode_t code = first;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (codes[k]) continue;
            while (code < taken.size() && (taken[code] || (empty_only && code <= last && !empty(code)))) ++code;
            if (code >= taken.size() || (empty_only && code > last)) break;
            take(k, code);
        }
    }
    return codes;
}

// The modifier keys every agent keymap holds, with the modifier each sets.
constexpr struct {
    xkb_keysym_t keysym;
    const char* modifier;
} agent_modifier_keys[] = {
    {XKB_KEY_Shift_L, "Shift"}, {XKB_KEY_Control_L, "Control"}, {XKB_KEY_Alt_L, "Mod1"}, {XKB_KEY_Super_L, "Mod4"}};

// A keymap of `keys`, a level each, key k at `codes[k]`. One keycode more without a key ends
// it: GTK 3 looks a key up only below a keymap's highest keycode, and a last key with the
// highest code (a word's Return) never reached its key bindings. The modifier keys among
// `keys` set their modifiers: without a key that does, the keymap has no compatibility map
// once written out, and Xwayland, which can't load such a keymap, falls back to its default
// one, so that X programs read the typed keys in a US keyboard's keymap.
xkb_keymap* keymap_for(const std::vector<std::uint32_t>& keys, const std::vector<xkb_keycode_t>& codes) {
    const xkb_keycode_t end = (codes.empty() ? 8 : std::max(xkb_keycode_t(8), *std::ranges::max_element(codes))) + 1;
    std::string text = "xkb_keymap {\nxkb_keycodes \"tanvo\" { minimum = 8; maximum = " + std::to_string(end) + ";\n";
    for (std::size_t k = 0; k < keys.size(); ++k)
        text += "<K" + std::to_string(k) + "> = " + std::to_string(codes[k]) + ";\n";
    text += "<KEND> = " + std::to_string(end) + ";\n";
    text +=
        "};\nxkb_types \"tanvo\" { include \"complete\" };\nxkb_compatibility \"tanvo\" { include \"complete\" };\n"
        "xkb_symbols \"tanvo\" {\n";
    for (std::size_t k = 0; k < keys.size(); ++k) {
        char name[64];
        if (xkb_keysym_get_name(keys[k], name, sizeof name) <= 0) std::snprintf(name, sizeof name, "0x%x", keys[k]);
        text += "key <K" + std::to_string(k) + "> { [ " + name + " ] };\n";
        for (const auto& m : agent_modifier_keys)
            if (m.keysym == keys[k])
                text += "modifier_map " + std::string(m.modifier) + " { <K" + std::to_string(k) + "> };\n";
    }
    text += "};\n};\n";
    return xkb_keymap_new_from_string(g_agent.context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
}

// The agent keyboard's keymap for `keys` and the modifier keys, and each key's XKB keycode
// (those of `keys` first); none without a context. For an X program (`stable`) every key of
// the keymap the keyboard has keeps its code, and stays in the new one unless a key of these
// takes its code: an X program reads a key in the keymap the X server has when the program
// looks the key up, which may be one made after the key was sent, and keys sent in quick
// turns are read in the last keymap. A Wayland client reads each key in the keymap sent
// before it.
xkb_keymap* agent_keymap(const std::vector<std::uint32_t>& keys, std::vector<xkb_keycode_t>* codes, bool stable) {
    if (!g_agent.context) g_agent.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!g_agent.context) return nullptr;
    std::vector<std::uint32_t> all = keys;
    for (const auto& m : agent_modifier_keys)
        if (std::ranges::find(all, m.keysym) == all.end()) all.push_back(m.keysym);
    *codes = keycodes_for(all, stable ? g_agent.kept : Key_Codes{});
    if (stable)
        for (const auto& [keysym, code] : g_agent.kept)
            if (std::ranges::find(all, keysym) == all.end() && std::ranges::find(*codes, code) == codes->end()) {
                all.push_back(keysym);
                codes->push_back(code);
            }
    g_agent.made.clear();
    for (std::size_t k = 0; k < all.size(); ++k) g_agent.made.emplace_back(all[k], (*codes)[k]);
    return keymap_for(all, *codes);
}

// Whether keys for `surface` go to an X program.
bool x_surface(wlr_surface* surface) {
    return surface && wlr_xwayland_surface_try_from_wlr_surface(surface);
}

// Gives the agent keyboard the keymap `agent_keymap` made last.
void agent_set_keymap(xkb_keymap* keymap) {
    if (!g_agent.keyboard_ready) {
        wlr_keyboard_init(&g_agent.keyboard, &agent_impl, agent_impl.name);
        g_agent.keyboard_ready = true;
    }
    wlr_keyboard_set_keymap(&g_agent.keyboard, keymap);
    g_agent.kept = std::move(g_agent.made);
    g_agent.made.clear();
}

std::uint32_t mod_mask(xkb_keymap* keymap, std::uint32_t mods) {
    std::uint32_t mask = 0;
    auto add = [&](std::uint32_t bit, const char* name) {
        if (!(mods & bit)) return;
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
        if (i != XKB_MOD_INVALID) mask |= 1u << i;
    };
    add(AGENT_SHIFT, XKB_MOD_NAME_SHIFT);
    add(AGENT_CTRL, XKB_MOD_NAME_CTRL);
    add(AGENT_ALT, XKB_MOD_NAME_ALT);
    add(AGENT_RALT, XKB_MOD_NAME_ALT);  // Right Alt is Alt on the agent's plain keymap
    add(AGENT_SUPER, XKB_MOD_NAME_LOGO);
    return mask;
}

struct Held {
    bool on = false;
    wlr_keyboard* previous = nullptr;
};
Held g_held;

void agent_hold(tanvo_server* s, std::uint32_t mods) {
    if (mods == 0) {
        if (!g_held.on) return;
        wlr_keyboard_modifiers none{};
        wlr_seat_keyboard_notify_modifiers(s->seat, &none);
        wlr_seat_set_keyboard(s->seat, g_held.previous);
        g_held = {};
        return;
    }
    if (s->locked || !s->seat->keyboard_state.focused_surface) return;
    std::vector<xkb_keycode_t> codes;
    xkb_keymap* keymap = agent_keymap({}, &codes, x_surface(s->seat->keyboard_state.focused_surface));
    if (!keymap) return;
    agent_set_keymap(keymap);
    wlr_keyboard_modifiers held{};
    held.depressed = mod_mask(keymap, mods);
    xkb_keymap_unref(keymap);
    g_held = {.on = true, .previous = wlr_seat_get_keyboard(s->seat)};
    wlr_seat_set_keyboard(s->seat, &g_agent.keyboard);
    wlr_seat_keyboard_notify_modifiers(s->seat, &held);
}

}  // namespace

std::optional<std::string> hex_bytes(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::optional<std::vector<char32_t>> utf8_code_points(std::string_view text) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t left = text.size(); left > 0;) {
        char32_t cp;
        const std::size_t n = utf8_decode(p, left, &cp);
        if (n == 0) return std::nullopt;
        out.push_back(cp);
        p += n;
        left -= n;
    }
    return out;
}

bool agent_keys(tanvo_server* s, tanvo_toplevel* window, const std::uint32_t* keysyms, std::size_t count,
                std::uint32_t mods) {
    // While locked, keys go only to the lock screen that holds the keyboard: typing the
    // password into it is what a person at the keyboard can do, and no window hears them.
    if (s->locked && (window || !lock_focus_is_lock_surface(s))) {
        ipc_fail("the screen is locked");
        return false;
    }
    if (count == 0) return true;
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 0; i < count; ++i)
        if (std::find(keys.begin(), keys.end(), keysyms[i]) == keys.end()) keys.push_back(keysyms[i]);
    if (keys.size() > max_distinct_keys) {
        ipc_fail("more than %zu different keys at once", max_distinct_keys);
        return false;
    }
    std::vector<xkb_keycode_t> codes;
    wlr_surface* target = window ? tl_surface(window) : s->seat->keyboard_state.focused_surface;
    xkb_keymap* keymap = agent_keymap(keys, &codes, x_surface(target));
    if (!keymap) {
        ipc_fail("couldn't make a keymap for those keys");
        return false;
    }
    if (window) {
        ipc_focus_toplevel(s, window);
        if (!tl_surface(window) || s->seat->keyboard_state.focused_surface != tl_surface(window)) {
            xkb_keymap_unref(keymap);
            ipc_fail("the window didn't get the keyboard (something else is holding it)");
            return false;
        }
    } else if (!s->seat->keyboard_state.focused_surface) {
        xkb_keymap_unref(keymap);
        ipc_fail("nothing has the keyboard");
        return false;
    }
    agent_set_keymap(keymap);
    const std::uint32_t mask = mod_mask(keymap, mods), shift = mod_mask(keymap, AGENT_SHIFT);
    xkb_keymap_unref(keymap);

    // The agent's keymap stays the seat's once the keys are sent, until a real keyboard's
    // next key or modifier takes the seat back (its handlers set it first): a client that
    // looks a key up after reading it, as GTK's key bindings do (Return, Backspace), reads it
    // in the keymap it was typed in. Set back at once, the client read those keys in another.
    wlr_seat_set_keyboard(s->seat, &g_agent.keyboard);
    wlr_keyboard_modifiers held{};
    held.depressed = mask;
    wlr_seat_keyboard_notify_modifiers(s->seat, &held);
    const std::uint32_t time = now_ms();
    for (std::size_t i = 0; i < count; ++i) {
        // The evdev code: the XKB keycode less 8.
        const std::uint32_t code =
            codes[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), keysyms[i]) - keys.begin())] - 8;
        // A capital letter comes with Shift held, as from a keyboard: an X program that reads
        // keys by the core protocol takes a key's one letter as its small letter unshifted.
        wlr_keyboard_modifiers now{};
        now.depressed = xkb_keysym_to_lower(keysyms[i]) != keysyms[i] ? mask | shift : mask;
        if (now.depressed != held.depressed) {
            held = now;
            wlr_seat_keyboard_notify_modifiers(s->seat, &held);
        }
        // A screen reader's keyboard monitor hears them as a keyboard's, with the locks that
        // type them (KP_7 with Num Lock on), and takes its grabs.
        const std::uint32_t told_mods = held.depressed | locks_typing(keysyms[i]);
        const bool taken = kbd_monitor_takes(s, g_agent.keyboard.xkb_state, code + 8, true, told_mods);
        kbd_monitor_takes(s, g_agent.keyboard.xkb_state, code + 8, false, told_mods);
        if (taken) continue;
        seat_notify_key(s, time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        seat_notify_key(s, time, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    wlr_keyboard_modifiers none{};
    wlr_seat_keyboard_notify_modifiers(s->seat, &none);
    return true;
}

void ipc_seat_command(tanvo_server* s, const Words& w) {
    const char* verb = arg(w, 0);
    if (!verb) {
        ipc_fail("no seat command called %s (tanvo-msg help lists them)", "");
        return;
    }
    auto is = [&](const char* name) { return !std::strcmp(verb, name); };
    if (is("move")) {
        double x = s->cursor->x, y = s->cursor->y;
        number(arg(w, 1), &x);
        number(arg(w, 2), &y);
        move_to(s, x, y);
    } else if (is("press")) {
        buttons(s, w, 1, 0);
    } else if (is("release")) {
        buttons(s, w, 0, 1);
    } else if (is("click")) {
        buttons(s, w, 1, 1);
    } else if (is("dblclick")) {
        buttons(s, w, 2, 2);
    } else if (is("drag")) {
        drag(s, w);
    } else if (is("scroll")) {
        scroll(s, w);
    } else if (is("grab")) {
        grab(s, w);
    } else if (is("swipe-begin") || is("swipe-update") || is("swipe-end")) {
        swipe(s, w, verb);
    } else if (is("key-in")) {
        key_in(s, w);
    } else if (is("type-in")) {
        type_in(s, w);
    } else {
        ipc_fail("no seat command called %s (tanvo-msg help lists them)", verb);
    }
}

void ipc_dictate_command(tanvo_server* s, const Words& w) {
    const char* cmd = w[0];
    if (!std::strcmp(cmd, "dictate-state")) {
        const char* state = arg(w, 1);
        if (state && !std::strcmp(state, "listening")) {
            dictation_set_listening(true);
            ipc_broadcast(s, 18);
        } else if (state && !std::strcmp(state, "writing")) {
            dictation_set_listening(false);
            ipc_broadcast(s, 19);
        } else {
            dictation_stop();
            ipc_broadcast(s, 20);
        }
    } else if (!std::strcmp(cmd, "dictate-level")) {
        long level = 0;
        if (!whole_number(arg(w, 1), LONG_MIN, LONG_MAX, &level)) {
            ipc_fail("dictate-level needs a number");
            return;
        }
        const auto byte = static_cast<unsigned char>(level);
        ipc_broadcast_payload(s, 22, &byte, 1);
    } else {
        dictate_type(s, w);
    }
}

void seat_inject_finish() {
    if (g_agent.keyboard_ready) wlr_keyboard_finish(&g_agent.keyboard);
    if (g_agent.reference) xkb_keymap_unref(g_agent.reference);
    if (g_agent.context) xkb_context_unref(g_agent.context);
    g_agent = Agent{};
}

}  // namespace comp
