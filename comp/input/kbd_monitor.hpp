// The keyboard monitor a screen reader hears keys through (org.freedesktop.a11y.KeyboardMonitor
// at org.freedesktop.a11y.Manager, /org/freedesktop/a11y/Manager, on the session bus). Only the
// connection that owns a screen reader's monitor name (org.gnome.Orca.KeyboardMonitor, as the
// bus daemon says when the call comes) is served; others are refused. A watcher is sent every key
// as a KeyEvent signal addressed to it alone; a key it grabbed (SetKeyGrabs: its modifier keys,
// and keys with modifiers, its own modifier counting as held while one of its modifier keys is
// down), or every key while it grabs the keyboard, is taken, press and release, before anything
// else sees it. A key that types into a password field reaches the watcher without its key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct xkb_state;

namespace comp {

struct tanvo_server;

// Connects to the session bus (when there is one) and owns the manager's name.
void kbd_monitor_start(tanvo_server* s);
void kbd_monitor_finish();

struct Monitor_Key {
    std::uint32_t code = 0;  // the XKB keycode (evdev + 8)
    bool pressed = false;
    std::uint32_t state = 0;     // the held and locked modifiers, X11 bits
    std::uint32_t keysym = 0;    // as typed, with the modifiers
    std::uint32_t base_sym = 0;  // the key's first level
    std::uint32_t unichar = 0;
    bool secret = false;  // typed into a password field
};
// Tells the watchers; true when a monitor client takes the key.
bool kbd_monitor_key(const Monitor_Key& k);
// The same for a key of a keyboard in `state` (none: no keymap) with the modifiers `mods`;
// typing is secret while locked and while a password field has the keys.
bool kbd_monitor_takes(tanvo_server* s, xkb_state* state, std::uint32_t code, bool pressed, std::uint32_t mods);

// What one client asked for, and which of its modifier keys are down.
struct Monitor_Grabs {
    std::vector<std::uint32_t> modifiers;                             // keysyms
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keystrokes;  // keysym, modifier bits
};
// Whether a press is grabbed: its keysym (or its first level's) with exactly these real
// modifiers, and the client's own modifier held or not as the keystroke's bits above the
// real ones say.
bool keystroke_grabbed(const Monitor_Grabs& g, const Monitor_Key& k, bool own_modifier_held);
bool is_monitor_modifier(const Monitor_Grabs& g, const Monitor_Key& k);
// The key as a watcher is told it: a secret key that types text loses its keysym, character
// and keycode.
Monitor_Key told_key(const Monitor_Key& k, bool taken);

}  // namespace comp
