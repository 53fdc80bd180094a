/*
 * Computes the switcher's card and list sizes and cuts titles, from plain numbers and text with no
 * shared state.
 */
#include "comp/wm/switch_plan.hpp"

#include <algorithm>

namespace comp {

Switch_Cards switch_cards(int n, int usable_w) {
    Switch_Cards c;
    c.panel_w = n * c.card_w + (n - 1) * c.gap + 36;
    const int room = std::max(0, usable_w - 60);
    if (c.panel_w > room) {
        // Ten cards on 1920 pixels need 2362 but have 1860, so they shrink to 173 wide with gaps
        // of 11.
        const double k = double(room) / c.panel_w;
        c.pic_h = std::max(54, static_cast<int>(132 * k));
        c.card_w = std::max(90, static_cast<int>(220 * k));
        c.gap = static_cast<int>(14 * k);
        c.panel_w = n * c.card_w + (n - 1) * c.gap + 36;
    }
    c.card_h = c.pic_h + 26;
    c.panel_h = c.pic_h + 62;
    return c;
}

std::string cut_to_fit(std::string_view text, const std::function<bool(std::string_view)>& fits) {
    std::string out(text);
    // Counts bytes of the original text, so the added ellipsis is never cut itself.
    std::size_t r = text.size();
    while (!fits(out) && r >= 4) {
        r -= 2;
        // Never inside a character: back off over continuation bytes.
        while (r > 0 && (static_cast<unsigned char>(text[r]) & 0xc0) == 0x80) --r;
        out = std::string(text.substr(0, r)) + "\xe2\x80\xa6";
    }
    return out;
}

Switch_List switch_list(int count, int index, int usable_h) {
    Switch_List l;
    const int room = std::max(1, (usable_h - 40 - 2 * l.pad) / l.row_h);
    l.rows = std::clamp(count, 0, room);
    // Puts the selection on the last row once it passes the first page: with 10 rows, index 12
    // shows entries 3 to 12.
    l.first = std::clamp(index - l.rows + 1, 0, std::max(0, count - l.rows));
    l.panel_h = 2 * l.pad + l.rows * l.row_h;
    return l;
}

}  // namespace comp
