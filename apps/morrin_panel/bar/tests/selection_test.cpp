// The list pop-ups' selection: the pointer moving onto a row selects it once, and a new
// selection is scrolled into its list's view.
#include <gtest/gtest.h>

#include "apps/morrin_panel/bar/bar.hpp"
#include "morrin/widget.hpp"

namespace mp = morrin_panel;
using morrin::Rect;
using morrin::Widget_ID;

namespace {

constexpr Widget_ID first_row = 0x1a000000, list = 0x1a010000;

struct Frame {
    morrin::Widget_Store store;
    morrin::Input input;
    morrin::Ctx ctx{.input = &input, .widgets = &store};
    // Rows of 50 from y = 100 + 50 k − scroll, in a list 200 high at y = 100.
    void lay_out(int rows, float scroll) {
        store.states[list | mp::bit63].last_rect = {0, 100, 300, 200};
        store.states[list | mp::bit63].scroll_y = scroll;
        for (int k = 0; k < rows; ++k)
            store.states[(first_row + Widget_ID(k)) | mp::bit63].last_rect = {0, 100 + 50.f * float(k) - scroll, 300, 50};
    }
};

TEST(PanelSelection, ThePointerMovingOntoARowSelectsItOnce) {
    Frame f;
    f.lay_out(6, 0);
    int sel = 0, last_hover = -1;
    f.input.mouse_pos = {10, 225};  // row 2
    mp::hover_selects(f.ctx, first_row, 6, sel, last_hover);
    EXPECT_EQ(sel, 2);
    sel = 3;  // Down
    mp::hover_selects(f.ctx, first_row, 6, sel, last_hover);
    EXPECT_EQ(sel, 3) << "the pointer resting on row 2 does not pull the selection back";
    f.input.mouse_pos = {10, 175};
    mp::hover_selects(f.ctx, first_row, 6, sel, last_hover);
    EXPECT_EQ(sel, 1);
    f.input.mouse_pos = {10, 600};  // off the list, then back onto the same row
    mp::hover_selects(f.ctx, first_row, 6, sel, last_hover);
    sel = 4;
    f.input.mouse_pos = {10, 175};
    mp::hover_selects(f.ctx, first_row, 6, sel, last_hover);
    EXPECT_EQ(sel, 1) << "coming back onto a row is a move onto it";
}

TEST(PanelSelection, ANewSelectionScrollsJustIntoView) {
    struct Case {
        const char* what;
        float scroll;
        int sel;
        float want_scroll;
    } cases[] = {
        {"in view: no scroll", 0, 2, 0},
        {"below: its bottom edge shows", 0, 5, 100},   // row 5 ends at 400, the list at 300
        {"above: its top edge shows", 150, 1, 50},     // row 1 starts at 0 after 150 of scroll
        {"never above the top", 30, 0, 0},
    };
    for (const Case& c : cases) {
        Frame f;
        f.lay_out(8, c.scroll);
        int revealed = -1;
        mp::reveal_selection(f.ctx, first_row, list, c.sel, revealed);
        EXPECT_EQ(f.store.states[list | mp::bit63].scroll_y, c.want_scroll) << c.what;
        EXPECT_EQ(revealed, c.sel) << c.what;
        // Once revealed, the user's own scrolling is left alone.
        f.store.states[list | mp::bit63].scroll_y = 7;
        mp::reveal_selection(f.ctx, first_row, list, c.sel, revealed);
        EXPECT_EQ(f.store.states[list | mp::bit63].scroll_y, 7) << c.what;
    }
    // A row not laid out yet: nothing now, the next frame tries again.
    Frame f;
    f.lay_out(2, 0);
    int revealed = -1;
    mp::reveal_selection(f.ctx, first_row, list, 5, revealed);
    EXPECT_EQ(revealed, -1);
}

}  // namespace
