// The toolkit's keys and modifiers: the platform's keys without the keypad block, the
// four modifiers, and the translation of platform keys and keysyms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/event.hpp"

namespace veska {

// The platform's keys in the same order, less the keypad keys (they arrive as the
// digits and signs they type).
#define TANVO_VESKA_KEYS(KEY)                                                                                          \
    KEY(Unknown) KEY(A) KEY(B) KEY(C) KEY(D) KEY(E) KEY(F) KEY(G) KEY(H) KEY(I) KEY(J) KEY(K) KEY(L) KEY(M) KEY(N) KEY(O) KEY(P) KEY(Q) KEY(R) KEY(S) KEY(T)   \
    KEY(U) KEY(V) KEY(W) KEY(X) KEY(Y) KEY(Z) KEY(N0) KEY(N1) KEY(N2) KEY(N3) KEY(N4) KEY(N5) KEY(N6) KEY(N7) KEY(N8) KEY(N9) KEY(F1) KEY(F2) KEY(F3)     \
    KEY(F4) KEY(F5) KEY(F6) KEY(F7) KEY(F8) KEY(F9) KEY(F10) KEY(F11) KEY(F12) KEY(F13) KEY(F14) KEY(F15) KEY(F16) KEY(F17) KEY(F18) KEY(F19)      \
    KEY(F20) KEY(F21) KEY(F22) KEY(F23) KEY(F24) KEY(Escape) KEY(Enter) KEY(Tab) KEY(Backspace) KEY(Space) KEY(Left) KEY(Right) KEY(Up)      \
    KEY(Down) KEY(Home) KEY(End) KEY(Page_Up) KEY(Page_Down) KEY(Insert) KEY(Delete) KEY(Shift_L) KEY(Shift_R) KEY(Ctrl_L) KEY(Ctrl_R)   \
    KEY(Alt_L) KEY(Alt_R) KEY(Super_L) KEY(Super_R) KEY(Caps_Lock) KEY(Num_Lock) KEY(Scroll_Lock) KEY(Print) KEY(Pause) KEY(Menu)      \
    KEY(Minus) KEY(Equal) KEY(Bracket_L) KEY(Bracket_R) KEY(Backslash) KEY(Semicolon) KEY(Apostrophe) KEY(Grave) KEY(Comma)         \
    KEY(Period) KEY(Slash) KEY(Volume_Up) KEY(Volume_Down) KEY(Volume_Mute) KEY(Mic_Mute) KEY(Media_Play) KEY(Media_Pause)         \
    KEY(Media_Play_Pause) KEY(Media_Stop) KEY(Media_Prev) KEY(Media_Next) KEY(Media_Rewind) KEY(Media_Forward)                 \
    KEY(Media_Record) KEY(Brightness_Up) KEY(Brightness_Down) KEY(Kbd_Brightness_Up) KEY(Kbd_Brightness_Down) KEY(Power)       \
    KEY(Sleep) KEY(Wake) KEY(Eject) KEY(Search) KEY(Home_Page) KEY(Mail) KEY(Calculator) KEY(Explorer) KEY(Favorites) KEY(Tools)       \
    KEY(Refresh) KEY(Browser_Back) KEY(Browser_Forward) KEY(Display_Switch) KEY(Touchpad_Toggle) KEY(Wlan) KEY(Bluetooth)        \
    KEY(Rf_Kill)

enum class Key : std::uint16_t {
#define TANVO_X(k) k,
    TANVO_VESKA_KEYS(TANVO_X)
#undef TANVO_X
};
inline constexpr std::size_t key_count = 0
#define TANVO_X(k) +1
    TANVO_VESKA_KEYS(TANVO_X)
#undef TANVO_X
    ;
static_assert(key_count == 137);

// The member name ("Page_Up"); "Unknown" for values beyond the list.
std::string_view key_name(Key k);
// The key whose member name is exactly `name`, or Unknown.
Key key_from_name(std::string_view name);

enum class Mod : std::uint8_t { Shift, Ctrl, Alt, Super };
using Mods = platform::Flags<Mod, std::uint8_t>;

// The event's modifiers without the lock bits (the bit positions are the same).
inline Mods mods_of(platform::Mods m) { return Mods::from_bits(static_cast<std::uint8_t>(m.bits & 0x0F)); }
// "{Shift, Ctrl}", "{}" when empty.
std::string mods_text(Mods m);

// The toolkit key of a platform key; keypad keys become the digits and signs they type.
Key map_key(platform::Key k);

// The letter or digit a key types on its own: a … z, 0 … 9, 0 for every other key.
char32_t key_char(Key k);

// One of the eight left and right modifier keys.
bool is_modifier_key(Key k);
// Right-hand modifier keys folded onto the left-hand ones.
Key fold_modifier(Key k);

// The character a keysym types (0 when it types none): Latin-1, the Unicode keysyms
// (never a surrogate or beyond U+10FFFF), the keypad signs, else the key's own
// character (a capital with Shift, nothing for a digit with Shift).
char32_t keysym_char(std::uint32_t keysym, Key key, bool shift);

}  // namespace veska
