// The desktop menu's text format as pure functions: parsing lines into nested item lists,
// keeping only answer items of a client's section, tidying separators, key-chord hints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

struct menu_list;

struct menu_item {
    std::string label, cmd, hint;  // empty = none
    int check = 0;                 // 0 none, 1 box, 2 checked box, 3 radio off, 4 radio on
    bool sep = false, disabled = false, header = false;
    std::unique_ptr<menu_list> sub;  // a static submenu
    std::string dyn;                 // a dynamic submenu: "apps", "places" or "recent"
    bool has_sub() const { return sub || !dyn.empty(); }
};

struct menu_list {
    std::vector<menu_item> items;
};

inline constexpr std::size_t menu_max_line = 1023;
inline constexpr int menu_max_depth = 4;

// Spaces and tabs cut at the start; spaces, tabs, CR and LF at the end.
std::string_view menu_trim(std::string_view s);
menu_list menu_parse(std::string_view text);
// Removes, recursively, every command that does not start with ":".
void menu_section_own(menu_list& list);
// Removes top-level separators at the start, the end and right after another one.
void menu_tidy_separators(menu_list& list);
// A key chord as shown beside an item: "Super+", "Right Alt+", "Ctrl+", "Alt+", "Shift+"
// for the modifiers it has, then the key's name (one character upper-cased, a few renamed).
struct Chord_Mods {
    bool super, ralt, ctrl, alt, shift;
};
std::string menu_chord(Chord_Mods m, std::string_view keysym_name);

// Navigation and search over a list, for a level with rows `row_h` high (separators 9).
inline constexpr int menu_sep_h = 9;
// The next selectable item (neither separator nor disabled) from `from` in direction
// `dir`, wrapping; from −1 the first (or last) one. −1 when none is selectable.
int menu_step(const menu_list& l, int from, int dir);
// The top of item i's row (rows start 4 below the level's top).
int menu_row_top(const menu_list& l, int i, int row_h);
// 8 plus the height of every row.
int menu_content_h(const menu_list& l, int row_h);
// The item whose row holds y (content coordinates), −1 for a separator or none.
int menu_row_at(const menu_list& l, double y, int row_h);
// Type-to-search score of a label: 3000 − n when it starts with the query, 2000 − n when
// a word (after space, -, _, . or "(") does, 1000 − n when it holds it; 0 for no hit.
int menu_score(std::string_view label, std::string_view query);
// Removes the last UTF-8 character of the text.
void utf8_pop(std::string& s);

extern const char menu_default_text[];
extern const char menu_help_text[];

}  // namespace comp
