// Key names, the platform key translation and the characters keys type.
#include "veska/input/keys.hpp"

#include <string>

namespace veska {

namespace {

// Expands the same key list as the enum in keys.hpp, so a key's enum value is its index here.
// Adding or moving a key in that list moves both together.
constexpr std::string_view names[] = {
#define TANVO_X(k) #k,
    TANVO_VESKA_KEYS(TANVO_X)
#undef TANVO_X
};

constexpr std::uint16_t pk(platform::Key k) { return static_cast<std::uint16_t>(k); }

// The keypad block sits between Slash and Volume_Up in the platform's order.
constexpr std::uint16_t kp_first = pk(platform::Key::KP_0), kp_last = pk(platform::Key::KP_Equal);
constexpr std::uint16_t kp_count = kp_last - kp_first + 1;
// These checks hold up the arithmetic in map_key: keys before the keypad keep their value and keys
// after it move down by 17. If the platform's order changes, the build stops instead of keys being
// translated wrongly.
static_assert(kp_count == 17);
static_assert(kp_first == static_cast<std::uint16_t>(Key::Slash) + 1);
static_assert(pk(platform::Key::Volume_Up) - kp_count == static_cast<std::uint16_t>(Key::Volume_Up));
static_assert(pk(platform::Key::Rf_Kill) - kp_count == static_cast<std::uint16_t>(Key::Rf_Kill));
static_assert(platform::key_count - kp_count == key_count);

}  // namespace

std::string_view key_name(Key k) {
    auto i = static_cast<std::size_t>(k);
    return i < key_count ? names[i] : names[0];
}

Key key_from_name(std::string_view name) {
    // Starts at 1 because entry 0 is Unknown, which is also the answer when nothing matches.
    for (std::size_t i = 1; i < key_count; ++i)
        if (names[i] == name) return static_cast<Key>(i);
    return Key::Unknown;
}

std::string mods_text(Mods m) {
    static constexpr std::string_view mod_names[] = {"Shift", "Ctrl", "Alt", "Super"};
    std::string s = "{";
    for (int i = 0; i < 4; ++i) {
        if (!m.has(static_cast<Mod>(i))) continue;
        if (s.size() > 1) s += ", ";
        s += mod_names[i];
    }
    return s + "}";
}

Key map_key(platform::Key k) {
    using P = platform::Key;
    std::uint16_t v = pk(k);
    if (v == 0 || v >= platform::key_count) return Key::Unknown;
    if (v < kp_first) return static_cast<Key>(v);
    if (v > kp_last) return static_cast<Key>(v - kp_count);
    // Relies on the ten digits being consecutive in both lists: KP_7 is kp_first + 7, so it
    // becomes N0 + 7, which is N7.
    if (v <= pk(P::KP_9)) return static_cast<Key>(static_cast<std::uint16_t>(Key::N0) + (v - kp_first));
    switch (k) {
        case P::KP_Decimal: return Key::Period;
        case P::KP_Subtract: return Key::Minus;
        case P::KP_Add:
        case P::KP_Equal: return Key::Equal;
        case P::KP_Enter: return Key::Enter;
        default: return Key::Unknown;  // KP_Divide, KP_Multiply
    }
}

char32_t key_char(Key k) {
    auto v = static_cast<std::uint16_t>(k);
    if (v >= static_cast<std::uint16_t>(Key::A) && v <= static_cast<std::uint16_t>(Key::Z))
        return U'a' + (v - static_cast<std::uint16_t>(Key::A));
    if (v >= static_cast<std::uint16_t>(Key::N0) && v <= static_cast<std::uint16_t>(Key::N9))
        return U'0' + (v - static_cast<std::uint16_t>(Key::N0));
    return 0;
}

// A range test, so it holds only while the eight modifiers stay together in the key list, from
// Shift_L to Super_R.
bool is_modifier_key(Key k) { return k >= Key::Shift_L && k <= Key::Super_R; }

Key fold_modifier(Key k) {
    switch (k) {
        case Key::Shift_R: return Key::Shift_L;
        case Key::Ctrl_R: return Key::Ctrl_L;
        case Key::Alt_R: return Key::Alt_L;
        case Key::Super_R: return Key::Super_L;
        default: return k;
    }
}

char32_t keysym_char(std::uint32_t k, Key key, bool shift) {
    if ((k >= 32 && k <= 126) || (k >= 160 && k <= 255)) return k;
    // Unicode keysyms: 0x1000000 + code point; unsigned arithmetic, so smaller keysyms
    // wrap far above the bound. Surrogates are no characters.
    if (k - 0x1000100u < 0x10FF00u) {
        // For example 0x10020AC gives 0x20AC, the euro sign. The bound above ends at 0x110FFFF,
        // which is U+10FFFF.
        char32_t c = k - 0x1000000u;
        return c >= 0xD800 && c <= 0xDFFF ? 0 : c;
    }
    // Keypad digits: 0xFFB5 less 0xFF80 is 0x35, the character '5'.
    if (k >= 0xFFB0 && k <= 0xFFB9) return k - 0xFF80;
    switch (k) {
        case 0xFFAA: return U'*';
        case 0xFFAB: return U'+';
        case 0xFFAD: return U'-';
        case 0xFFAE: return U'.';
        case 0xFFAF: return U'/';
        case 0xFFBD: return U'=';
        default: break;
    }
    char32_t v = key_char(key);
    // Letters start at 97, so 'a' becomes 65, 'A'. Digits (48 to 57) and 0 lie below that and give
    // 0, as the sign on a shifted digit depends on the layout.
    if (shift) v = v >= 97 ? v - 32 : 0;
    return v;
}

}  // namespace veska
