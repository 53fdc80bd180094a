// Key bindings: the built-in table for the main modifier, then the lines of keybinds.conf
// ("chord = action argument"). The compositor binds them; the shell and the welcome
// program show them. Reading only: nothing here runs an action or writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keybinds {

enum class Mod : std::uint8_t { Super, Ctrl, Right_Alt, Alt, Shift };
// A chord's modifiers: bit n for Mod n.
using Mods = std::uint8_t;
constexpr Mods bit(Mod m) {
    return Mods(1u << unsigned(m));
}
inline constexpr std::array<std::string_view, 5> MOD_NAMES = {"Super", "Ctrl", "Right Alt", "Alt", "Shift"};

enum class Super_Tap : std::uint8_t { Launcher, Menu, Overview };

struct Bind {
    Mods mods = 0;
    std::string key;          // as written, but "enter" is "return" and "esc" "escape"
    std::string_view action;  // the canonical action word
    std::string arg;          // normalised for the action; may be empty
    bool custom = false;      // from keybinds.conf
};

struct Default {
    std::string_view chord, action;
};
// The built-in bindings, parsed with the main modifier on every load.
extern const std::array<Default, 90> DEFAULTS;

struct Bindings {
    std::vector<Bind> binds;  // built-ins not replaced or removed, in table order, then the file's
    Mod mod = Mod::Super;     // what "$mod" stands for
    Super_Tap super_tap = Super_Tap::Launcher;
};

struct Chord {
    Mods mods = 0;
    std::string key;
};

// The folder's compositor.conf and keybinds.conf (missing files count as empty) and
// TANVO_MOD, which wins over compositor.conf's `modifier`.
Bindings load(const std::string& folder);

// The main modifier a value names: "alt", "ctrl" or "control" (any case), else Super.
Mod main_mod(std::string_view value);

// The bindings a keybinds.conf text makes: the built-ins, then every line in order. A line
// whose text begins with "#" is a comment; a "#" after its start is part of the line. A line
// for a chord that is bound already replaces every binding of that chord; "none" and
// "unbind" remove them. `skipped` counts the lines without a key or with an unknown
// action word (lines without "=" are no setting and not counted).
struct Table {
    std::vector<Bind> binds;
    int skipped = 0;
};
Table table(std::string_view keybinds_text, Mod main);

// Every binding with this action word whose argument matches: any with an empty `arg`;
// exactly for spawn; as equal whole numbers for the workspace actions; else ignoring case.
std::vector<Bind> find(const std::vector<Bind>& binds, std::string_view action, std::string_view arg);

// "Super + Shift + " (each modifier present, in Mod order); empty without modifiers.
std::string mods_label(Mods mods);
// "Enter", "←", "Print Screen", "A", "F9", "Xf86audiomute".
std::string key_label(std::string_view key);
// mods_label and key_label together: "Super + Shift + ,".
std::string chord_label(const Bind& b);

// The value of `key` in "key = value" text (conf::find): comments cut, the last line wins;
// empty when none.
std::string_view conf_value(std::string_view text, std::string_view key);
// The chord's modifiers and key; nullopt without a key.
std::optional<Chord> parse_chord(std::string_view chord, Mod main);
// The modifier one word of a chord names, case ignored: "super", "logo", "mod4"; "ctrl",
// "control"; "alt", "mod1"; "ralt", "rightalt", "altgr"; "shift"; "$mod" and "mod" the main
// one. None for any other word.
std::optional<Mod> modifier_named(std::string_view word, Mod main);
// The action word (up to the first space) and the rest, trimmed.
std::pair<std::string_view, std::string_view> split_action(std::string_view action);
// One binding (custom false); nullopt for a chord without a key or an unknown action word.
std::optional<Bind> parse_line(std::string_view chord, std::string_view action, Mod main);

}  // namespace keybinds
