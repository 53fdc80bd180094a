// The terminal view: grid sizes from cell metrics, screen resizes, the size reports of a
// laid-out view, the screen's text, and where keys and text go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/terminal.hpp"

using namespace it;
namespace pf = platform;

TEST(Terminal_View, GridSizes) {
    struct Case {
        int advance, line;
        float scale;
        Vec2 avail;
        int cols, rows;
    };
    // Each count is the available length times the scale, divided by the cell and floored, with a
    // floor of 1. At scale 1.5, 99.999 gives 149.9985 device pixels, which would floor to 14
    // columns; the small allowance seen in the first case lifts it to 15. The last height would
    // give about 58.8 million rows and is cut to 1 << 20.
    const Case cases[] = {
        {24, 30, 1, {643, 300}, 26, 10},  // 643.01 floors to 643; 643 / 24 floors to 26
        {24, 30, 1, {0, 0}, 1, 1},        // narrower than the padding: still one cell
        {10, 20, 2, {100, 100}, 20, 10},  // device pixels at scale 2
        {10, 20, 1.5f, {99.999f, 40}, 15, 3},
        {9, 17, 1, {-5, 1e9f}, 1, 1 << 20},  // bounded
    };
    for (const Case& c : cases) {
        Term_Px px;
        px.scale = c.scale;
        px.advance = c.advance;
        px.line = c.line;
        Term_Grid g = term_grid(px, c.avail);
        EXPECT_EQ(g.cols, c.cols) << c.avail.x;
        EXPECT_EQ(g.rows, c.rows) << c.avail.y;
    }
}

TEST(Terminal_View, ScreenResizeKeepsTheTopLeftAndClampsTheCursor) {
    Term_Screen sc;
    term_screen_resize(sc, 4, 3);
    ASSERT_EQ(sc.cells.size(), 12u);
    // Cells are stored row by row, so row 1, column 2 is index 6 at four columns and index 5 at
    // three. The resize has to move the cell, not just shorten the array.
    sc.cells[1 * 4 + 2].text[0] = U'x';
    sc.cursor = {3, 2};
    std::uint64_t rev = sc.rev;
    term_screen_resize(sc, 4, 3);
    // Even an unchanged size counts as a new revision, and each row takes it.
    EXPECT_EQ(sc.rev, rev + 1);
    for (std::uint64_t r : sc.row_rev) EXPECT_EQ(r, sc.rev) << "the same size repaints everything";
    // One column and one row fewer: the cursor at column 3, row 2 falls outside and is pulled back
    // to column 2, row 1.
    term_screen_resize(sc, 3, 2);
    EXPECT_EQ(sc.cells[1 * 3 + 2].text[0], U'x');
    EXPECT_EQ(sc.cursor.col, 2);
    EXPECT_EQ(sc.cursor.row, 1);
    EXPECT_EQ(sc.row_rev.size(), 2u);
    // A negative count is treated as 0, which leaves no cells however many rows are asked for.
    term_screen_resize(sc, -1, 5);
    EXPECT_EQ(sc.cols, 0);
    EXPECT_EQ(sc.cursor.col, 0);
    EXPECT_TRUE(sc.cells.empty());
}

TEST(Terminal_View, ScreenTextForAssistiveTechnology) {
    Term_Screen sc;
    term_screen_resize(sc, 5, 2);
    auto put = [&](int r, int c, char32_t ch, std::uint8_t w = 1) {
        Term_Cell& cell = sc.cells[std::size_t(r * 5 + c)];
        cell.text[0] = ch;
        cell.width = w;
    };
    // The blank at column 1 becomes a space because a character follows it; the blanks after "é"
    // are dropped. The second cell of the wide character adds nothing, so "b" follows it directly.
    put(0, 0, U'a');
    put(0, 2, U'é');
    put(1, 0, U'中', 2);
    put(1, 2, U'b');
    // Column 4 lies beyond "b", so the caret goes to the row's end: 1 + 1 + 2 + 1 + 3 + 1 = 9
    // bytes.
    sc.cursor = {4, 1};
    std::int64_t caret = 0;
    EXPECT_EQ(term_screen_text(sc, caret), "a é\n中b");
    EXPECT_EQ(caret, std::int64_t(std::string("a é\n中b").size())) << "clamped to the end of its row";
    // Outside the 5 by 2 grid there is no caret position, unlike a column that is merely past the
    // text.
    sc.cursor = {9, 9};
    term_screen_text(sc, caret);
    EXPECT_EQ(caret, -1);
}

// A magnifier follows the caret: each character of the screen's text has its cell's box,
// a wide one two cells, and a row's end the cell after its last character.
TEST(Terminal_View, CharacterBoxesFollowTheScreensCells) {
    Term_Screen sc;
    term_screen_resize(sc, 5, 2);
    auto put = [&](int r, int c, char32_t ch, std::uint8_t w = 1) {
        Term_Cell& cell = sc.cells[std::size_t(r * 5 + c)];
        cell.text[0] = ch;
        cell.width = w;
    };
    put(0, 0, U'a');
    put(0, 2, U'é');
    put(1, 0, U'中', 2);
    put(1, 2, U'b');
    Ui ui;
    Node_Data d{std::pmr::get_default_resource()};
    d.abs = {100, 50, 200, 80};
    Term_State st;
    st.screen = &sc;
    st.size = 20;
    st.scale = 1;
    st.padding = 4;
    // Measured with the same family, size and scale as the state, so the expected boxes hold
    // whatever font is found.
    const Term_Px px = term_px(ui.tree, st.family, st.size, st.scale);
    const float adv = px.logical.advance, lh = px.logical.line_height;
    ASSERT_GT(adv, 0);
    // The grid's origin is the node's corner plus the padding: 100 + 4 and 50 + 4.
    auto cell = [&](int row, int col, int width) {
        return Rect{104 + float(col) * adv, 54 + float(row) * lh, float(width) * adv, lh};
    };
    // "a é\n中b": a 0, blank 1, é 2–3, newline 4, 中 5–7, b 8.
    struct Case {
        std::int64_t byte;
        Rect box;
    };
    // Offsets are bytes, so both bytes of "é" give its one box. Offsets beyond either end clamp:
    // 99 to the end of the text, −3 to its first character.
    const Case cases[] = {
        {0, cell(0, 0, 1)}, {1, cell(0, 1, 1)}, {2, cell(0, 2, 1)}, {3, cell(0, 2, 1)},  // inside "é"
        {4, cell(0, 3, 1)},                                                              // the first row's end
        {5, cell(1, 0, 2)}, {8, cell(1, 2, 1)}, {9, cell(1, 3, 1)},                      // the text's end
        {99, cell(1, 3, 1)}, {-3, cell(0, 0, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(term_char_rect(ui.tree, d, st, c.byte), c.box) << c.byte;

    // And back: the character in the cell under a point (a wide one's either half), none past a
    // row's last character or outside the grid.
    struct Point_Case {
        Vec2 at;
        std::int64_t byte;
    };
    const auto middle = [&](int row, int col) {
        return Vec2{104 + (float(col) + 0.5f) * adv, 54 + (float(row) + 0.5f) * lh};
    };
    // Column 1 of the second row is the right half of the wide character and gives its first byte,
    // 5. The point at x 102 falls in the padding, and row 2 is below the grid.
    const Point_Case points[] = {
        {middle(0, 0), 0}, {middle(0, 1), 1}, {middle(0, 2), 2},  {middle(0, 3), -1}, {middle(1, 0), 5},
        {middle(1, 1), 5}, {middle(1, 2), 8}, {middle(1, 4), -1}, {{102, 60}, -1},    {middle(2, 0), -1},
    };
    for (const Point_Case& p : points)
        EXPECT_EQ(term_offset_at(ui.tree, d, st, p.at), p.byte) << p.at.x << ", " << p.at.y;
}

namespace {

// Columns and rows share one int, columns in the thousands, so 26 by 10 would be 26010.
Msg resized(const Ev<Term_Size>& e) {
    return Msg{e.value.cols * 1000 + e.value.rows};
}
// Text is sent as its negated byte count and keys are offset by ten million, so the kinds of
// message can be told apart in one list.
Msg typed(const Ev<std::string_view>& e) {
    return Msg{-int(e.value.size())};
}
Msg keyed(const Ev<Term_Key>& e) {
    return Msg{10000000 + int(e.value.key)};
}

}  // namespace

TEST(Terminal_View, ReportsItsSizeOnceAndTakesKeysAndText) {
    vr::Event_Rig r{{400, 300}};
    Term_Screen sc;
    Node term{}, other{};
    r.view = [&](Ui& ui) {
        term = terminal(ui, &sc,
                        {.size = 10,
                         .padding = 6,
                         .label = "Shell",
                         .on_key = handler_fn(keyed),
                         .on_text = handler_fn(typed),
                         .on_resize = handler_fn(resized)});
        // Gives Ctrl+Tab somewhere to move the focus.
        other = button(ui, "Other", m(-5), {.key = 3});
    };
    r.build();
    r.turn();
    std::vector<int> got = r.msgs();
    ASSERT_EQ(got.size(), 1u);
    Term_Px px = term_px(r.t(), 0, 10, 1);
    Rect a = r.abs(term);
    // The grid gets what is left inside the 6 pixel padding on both sides, hence 12 off each
    // dimension.
    Term_Grid g = term_grid(px, {a.w - 12, a.h - 12});
    EXPECT_EQ(got[0], g.cols * 1000 + g.rows);
    r.turn();
    EXPECT_TRUE(r.msgs().empty()) << "an unchanged size is not sent again";

    set_focus(r.ui(), term, true);
    r.turn();
    EXPECT_EQ(term_focused(r.ui()), term);
    // Tab is sent to the program as a key and does not move the focus, since a shell needs it.
    r.key(pf::Key::Tab);
    EXPECT_EQ(r.msgs(), std::vector<int>{10000000 + int(Key::Tab)}) << "a plain Tab reaches the program";
    EXPECT_EQ(r.t().focus, term);
    pf::Mods ctrl;
    ctrl.set(pf::Mod::Ctrl, true);
    r.key(pf::Key::Tab, ctrl);
    EXPECT_TRUE(r.msgs().empty());
    EXPECT_NE(r.t().focus, term) << "Ctrl+Tab leaves the terminal";
    EXPECT_FALSE(term_commit(r.ui(), term, "ls")) << "not focused: the text goes elsewhere";
    set_focus(r.ui(), term, true);
    EXPECT_TRUE(term_commit(r.ui(), term, "ls"));
    EXPECT_EQ(r.msgs(), std::vector<int>{-2});
    // Refused although the terminal has the focus: empty text is not sent.
    EXPECT_FALSE(term_commit(r.ui(), term, ""));
}
