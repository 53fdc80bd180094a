// The keyboard of a classic program's seat: the keymap the compositor hands over, key
// symbols and text through xkbcommon, the modifier mask, and key repeat on a clock the
// caller passes in (milliseconds), so it can be driven by a fake one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace wl {

inline constexpr int default_repeat_rate = 25;    // repeats a second
inline constexpr int default_repeat_delay = 400;  // milliseconds before the first

struct Key_Repeat {
    int rate = default_repeat_rate;  // 0 or less: keys do not repeat
    int delay = default_repeat_delay;
    std::uint32_t keycode = 0;  // xkb key code (evdev + 8) that repeats; 0 none
    std::int64_t next_ms = 0;   // when it repeats next
};
// 1000 / rate milliseconds, at least 1; 40 for a rate of 0 or less.
int repeat_interval(int rate);
// The poll timeout shortened to the next repeat (at least 0) while a key repeats.
int repeat_timeout(const Key_Repeat& r, std::int64_t now, int timeout_ms);
// True when a repeat is due now; the next one is then set one interval on (from now when
// that is already past, so a late loop gets one repeat, never a burst).
bool repeat_due(Key_Repeat& r, std::int64_t now);

// Modifier mask bits as the programs see them.
inline constexpr std::uint32_t mod_shift = 1, mod_ctrl = 2, mod_alt = 4, mod_super = 8;

struct Keyboard {
    xkb_context* ctx = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::uint32_t mod_shift_index = ~0u, mod_ctrl_index = ~0u, mod_alt_index = ~0u, mod_super_index = ~0u;
    Key_Repeat repeat;
};

struct Key_Press {
    std::uint32_t keysym = 0;
    std::string text;  // UTF-8, at most 63 bytes; empty on release
    bool pressed = false;
};

// A keymap descriptor of the given format (1: XKB text) and size; the descriptor is
// closed. False (the old keymap kept) when it cannot be mapped or compiled.
bool keyboard_keymap(Keyboard& kb, std::uint32_t format, int fd, std::uint32_t size);
// A key event (evdev code, state 1 pressed); nothing before the first keymap. A press of
// a repeating key arms repeat at now + delay; its release, or another key's press, stops it.
std::optional<Key_Press> keyboard_key(Keyboard& kb, std::uint32_t key, std::uint32_t state, std::int64_t now);
// The repeated key as a press with the current modifiers, when one is due now.
std::optional<Key_Press> keyboard_repeat(Keyboard& kb, std::int64_t now);
// Updates the state; the mask of the effective Shift, Control, Alt and Super.
std::uint32_t keyboard_mods(Keyboard& kb, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                            std::uint32_t group);
// Focus left the program: repeat stops.
void keyboard_leave(Keyboard& kb);
void keyboard_free(Keyboard& kb);

}  // namespace wl
