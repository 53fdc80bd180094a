// The window switcher's cards as plain data: their sizes for a number of windows on an
// output, and card titles cut to fit at character boundaries.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace comp {

struct Switch_Cards {
    int card_w = 220, gap = 14, pic_h = 132;
    int panel_w = 0, panel_h = 0, card_h = 0;
};
// Shrinks the cards (to at least 90 × 54) when the panel would be wider than the usable
// width less 60 pixels; the panel may then still be wider than the output.
Switch_Cards switch_cards(int n, int usable_w);

// The text cut from the end, two bytes at a time and back to a character boundary, with
// "…" after it, until `fits` says it does or four bytes are left.
std::string cut_to_fit(std::string_view text, const std::function<bool(std::string_view)>& fits);

// The selection after a step of `dir` (±1) among `n` entries, wrapping.
inline int switch_step(int index, int dir, int n) {
    return n > 0 ? ((index + dir) % n + n) % n : 0;
}

// The text list: 520 pixels wide, rows of 32 between 12-pixel margins, as many as fit in
// `usable_h` less 40 (at least one), scrolled so the selection shows.
struct Switch_List {
    int panel_w = 520, panel_h = 0;
    int pad = 12, row_h = 32;
    int first = 0, rows = 0;  // the entries shown
};
Switch_List switch_list(int count, int index, int usable_h);

}  // namespace comp
