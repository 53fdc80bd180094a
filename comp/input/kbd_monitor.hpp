// The keyboard monitor a screen reader hears keys through (org.freedesktop.a11y.KeyboardMonitor
// at org.freedesktop.a11y.Manager, /org/freedesktop/a11y/Manager, on the session bus). Only the
// connection that owns a screen reader's monitor name (org.gnome.Orca.KeyboardMonitor, as the
// bus daemon says when the call comes) is served; others are refused. A watcher is sent every key
// as a KeyEvent signal addressed to it alone; a key it grabbed (SetKeyGrabs: its modifier keys,
// and keys with modifiers, its own modifier counting as held while one of its modifier keys is
// down), or every key while it grabs the keyboard, is taken, press and release, before anything
// else sees it. Typing that is secret (the lock screen, a password field, and a focus the
// compositor does not know yet) is never taken but for the reader's own commands (Insert, KP_Insert
// or Caps Lock held, and the keypad while Num Lock is off), and reaches the watcher as a bullet:
// that a key went in, never which. A
// reader that stops answering has its grabs let go until it answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct xkb_state;

namespace comp {

struct tanvo_server;

// Connects to the session bus (when there is one) and owns the manager's name.
void kbd_monitor_start(tanvo_server* s);
void kbd_monitor_finish();
// Has a running screen reader present `text` (speech and braille), on the session bus the
// monitor is served on (Orca's PresentMessage): what the compositor shows by itself, which no
// program's window tells a reader of. Nothing waits for it; without a reader nothing happens.
void reader_present(std::string_view text);

struct Monitor_Key {
    std::uint32_t code = 0;  // the XKB keycode (evdev + 8)
    bool pressed = false;
    std::uint32_t state = 0;          // the held and locked modifiers, X11 bits
    std::uint32_t keysym = 0;         // as typed, with the modifiers and locks
    std::uint32_t unshifted_sym = 0;  // as typed with Shift and Caps Lock set aside
    std::uint32_t unichar = 0;
    bool num_lock = false;  // the keypad types digits
    bool secret = false;    // typed into the lock screen, a password field or a focus not known yet
};
// A key of a keyboard in `state` (none: no keymap) with the modifiers `mods` held and the
// state's locks (Num Lock, Caps Lock), not secret.
Monitor_Key key_in_state(xkb_state* state, std::uint32_t code, bool pressed, std::uint32_t mods);
// The locks a keyboard has when a key types `keysym` (X11 bits): Num Lock for the keypad's digits
// and decimal point, which a keyboard types only with it on.
std::uint32_t locks_typing(std::uint32_t keysym);
// Tells the watchers; true when a monitor client takes the key.
bool kbd_monitor_key(const Monitor_Key& k);
// The same for a key of a keyboard; typing is secret while locked, while a password field has the keys and while the
// compositor does not know yet what the focus moved to.
bool kbd_monitor_takes(tanvo_server* s, xkb_state* state, std::uint32_t code, bool pressed, std::uint32_t mods);

// What one client asked for, and which of its modifier keys are down.
struct Monitor_Grabs {
    std::vector<std::uint32_t> modifiers;                             // keysyms
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keystrokes;  // keysym, modifier bits
};
// Whether a press is grabbed: the symbol it types now (or the same with Shift and Caps Lock set
// aside) with exactly these real modifiers, and the client's own modifier held or not as the
// keystroke's bits above the real ones say. A keypad key is nobody's while Num Lock is on.
bool keystroke_grabbed(const Monitor_Grabs& g, const Monitor_Key& k, bool own_modifier_held);
// A key of the keypad (KP_Home … KP_9, the operators, KP_Enter), by the symbol it types.
bool is_keypad_key(std::uint32_t keysym);
bool is_monitor_modifier(const Monitor_Grabs& g, const Monitor_Key& k);
// Whether a key may serve as the reader's modifier while typing is secret: the keys a reader
// offers for it (Insert, KP_Insert, Caps Lock), which type nothing; a letter, Return or Shift
// named as its modifier is not one then.
bool is_reader_modifier_key(std::uint32_t keysym);
// Whether a client that grabbed these keys takes the press `k`: `lawful_held`, one of its
// modifier keys that may serve while typing is secret is down; `any_held`, any is.
bool press_taken(const Monitor_Grabs& g, bool grabbing, const Monitor_Key& k, bool any_held, bool lawful_held);
// Whether the focus may move within a client when it has the press (Tab, Return, Escape).
bool moves_focus(std::uint32_t keysym);
// The key as a watcher is told it: a secret key that types text, when it is no reader's command,
// is told as a bullet with no keycode.
Monitor_Key told_key(const Monitor_Key& k, bool command);

}  // namespace comp
