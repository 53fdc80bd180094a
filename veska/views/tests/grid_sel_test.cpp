// Grids: the marquee band over tables and icon views, its threshold after a row press,
// adding with Ctrl, the release, the selection notice and the painted band.
#include <gtest/gtest.h>

#include <set>

#include "veska/views/grid_sel.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

struct Select_Msg {
    std::int64_t cursor;
};
Select_Msg select_msg(const Ev<std::int64_t>& ev) {
    return {ev.value};
}

// A view with a list at (10, 5) inside it: 200 × 100, padding 5 on top and 10 on the left,
// so that a content point (x, y) lies at surface (x + 20, y + 10) before scrolling.
struct Grid_Fixture : Layout_Fixture {
    Node view, list, row;
    Selection sel;
    Grid_Fixture() {
        Node pad = box(t.root, {.padding = {5, 0, 0, 10}});
        view = box(pad, {.width = 300, .height = 200});
        d(view).set(Node_Flag::Focusable);
        list = box(view, {.width = 200, .height = 100, .padding = {5, 0, 0, 10}});
        d(list).set(Node_Flag::Scroll_V);
        d(list).set(Node_Flag::Clips);
        row = fixed(list, 190, 20);
        fixed(list, 190, 1980);
        run({400, 300});
        sel.multi = true;
        input_of(ui).on_change_int[view] = handler_fn(select_msg);
    }
    Table_State& table(std::int64_t count = 100) {
        Table_State& s = t.tables[view];
        s.list = list;
        s.row_height = 20;
        s.count = count;
        s.total_w = 150;
        s.sel = &sel;
        return s;
    }
    Icon_View_State& icons(std::int64_t count, std::int64_t cols) {
        Icon_View_State& s = t.icon_views[view];
        s.list = list;
        s.count = count;
        s.cols = cols;
        s.tile = {40, 40};
        s.gap = 10;
        s.sel = &sel;
        return s;
    }
    Vec2 surface(Vec2 content) {
        Vec2 off = t.scrolls.find(list) ? t.scrolls.find(list)->offset : Vec2{};
        return {content.x + 20 - off.x, content.y + 10 - off.y};
    }
    std::set<std::int64_t> band(Vec2 from, Vec2 to) {
        EXPECT_TRUE(grid_start_band(ui, view, surface(from)));
        EXPECT_TRUE(grid_marquee_drag(ui, surface(to)));
        return {sel.rows.begin(), sel.rows.end()};
    }
    std::vector<std::int64_t> sent() {
        std::vector<std::int64_t> out;
        for (Msg_Box& m : ui.msgs)
            if (Select_Msg* s = msg_get<Select_Msg>(m)) out.push_back(s->cursor);
        ui.msgs.clear();
        return out;
    }
};

using Rows = std::set<std::int64_t>;

}  // namespace

TEST(Grid, TableBandSelectsTheRowsItTouches) {
    struct Case {
        float from, to;
        Rows want;
    };
    const Case cases[] = {
        {41, 95, {2, 3, 4}},                                            // starts 1 pixel below row 1's bottom
        {40, 40, {2}},       {39.5f, 40, {1, 2}}, {95, 41, {2, 3, 4}},  // dragged upwards
        {50, -3, {0, 1, 2}},                                            // above the top: rows from the first
        {-30, -1, {}},                                                  // wholly above the list
        {1990, 2500, {99}},                                             // past the last row
    };
    for (const Case& c : cases) {
        Grid_Fixture f;
        f.table();
        EXPECT_EQ(f.band({30, c.from}, {60, c.to}), c.want) << c.from << " → " << c.to;
    }
    // Content coordinates follow the rows when the list scrolls.
    Grid_Fixture f;
    f.table();
    scroll_to(f.ui, f.list, {0, 200});
    ASSERT_EQ(f.t.scrolls.find(f.list)->offset.y, 200);
    EXPECT_EQ(f.band({5, 201}, {5, 239}), (Rows{10, 11}));
    EXPECT_EQ(f.t.tables.find(f.view)->grid.m_start.y, 201);
}

TEST(Grid, PlainBandClearsTheSelectionOnceAndTellsAtRelease) {
    Grid_Fixture f;
    f.table();
    f.sel.rows = {1, 2};
    f.sel.cursor = f.sel.anchor = 2;
    f.sel.version = 5;
    ASSERT_TRUE(grid_start_band(f.ui, f.view, f.surface({10, 10})));
    EXPECT_TRUE(f.sel.rows.empty());
    EXPECT_EQ(f.sel.version, 6u);
    EXPECT_EQ(f.sent(), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(f.ui.input->view_dirty);
    EXPECT_EQ(f.t.focus, f.view);
    EXPECT_EQ(f.ui.input->marquee_view, f.view);
    // Dragging changes only the rows and sends nothing.
    EXPECT_TRUE(grid_marquee_drag(f.ui, f.surface({10, 45})));
    EXPECT_EQ(Rows(f.sel.rows.begin(), f.sel.rows.end()), (Rows{0, 1, 2}));
    EXPECT_EQ(f.sel.version, 6u);
    EXPECT_EQ(f.sel.cursor, 2);
    EXPECT_TRUE(f.sent().empty());
    grid_marquee_release(f.ui);
    EXPECT_EQ(f.sent(), (std::vector<std::int64_t>{2}));
    EXPECT_FALSE(f.t.tables.find(f.view)->grid.marquee);
    EXPECT_EQ(f.ui.input->marquee_view, no_node);

    // An empty selection is left alone at the start.
    Grid_Fixture g;
    g.table();
    ASSERT_TRUE(grid_start_band(g.ui, g.view, g.surface({10, 10})));
    EXPECT_EQ(g.sel.version, 0u);
    EXPECT_TRUE(g.sent().empty());
}

TEST(Grid, CtrlBandAddsAndReleaseGivesTheCursorARow) {
    Grid_Fixture f;
    f.table();
    f.sel.rows = {7};
    input_of(f.ui).key_mods.set(Mod::Ctrl);
    EXPECT_EQ(f.band({5, 41}, {5, 61}), (Rows{2, 3, 7}));
    EXPECT_TRUE(f.t.tables.find(f.view)->grid.m_add);
    EXPECT_EQ(f.sel.version, 0u);
    // Past the top: the rows from the first.
    EXPECT_TRUE(grid_marquee_drag(f.ui, f.surface({5, -20})));
    EXPECT_EQ(Rows(f.sel.rows.begin(), f.sel.rows.end()), (Rows{0, 1, 2, 7}));
    EXPECT_TRUE(grid_marquee_drag(f.ui, f.surface({5, 21})));
    EXPECT_EQ(Rows(f.sel.rows.begin(), f.sel.rows.end()), (Rows{1, 2, 7}));
    grid_marquee_release(f.ui);
    EXPECT_TRUE(f.sel.rows.contains(f.sel.cursor));
    EXPECT_EQ(f.sel.anchor, f.sel.cursor);
    EXPECT_EQ(f.sent(), (std::vector<std::int64_t>{f.sel.cursor}));

    // A band wholly above the list leaves only what was selected before.
    Grid_Fixture h;
    h.table();
    h.sel.rows = {7};
    input_of(h.ui).key_mods.set(Mod::Ctrl);
    EXPECT_EQ(h.band({5, -30}, {5, -2}), (Rows{7}));

    // Ctrl on a single-choice selection does not add.
    Grid_Fixture g;
    g.table();
    g.sel.multi = false;
    g.sel.rows = {7};
    input_of(g.ui).key_mods.set(Mod::Ctrl);
    EXPECT_EQ(g.band({5, 41}, {5, 45}), (Rows{2}));
}

TEST(Grid, RowPressBecomesABandAtEightPixels) {
    Grid_Fixture f;
    f.table();
    Input_State& in = input_of(f.ui);
    in.pressed = f.row;
    f.d(f.row).set(Node_Flag::Pressed);
    Vec2 press = f.surface({30, 45});
    grid_band_pending(f.ui, f.view, press);
    EXPECT_FALSE(grid_band_pending_move(f.ui, {press.x + 7, press.y}));
    EXPECT_FALSE(grid_band_pending_move(f.ui, {press.x - 7.9f, press.y + 7.9f}));
    EXPECT_EQ(in.pressed, f.row);
    EXPECT_EQ(in.marquee_view, no_node);
    EXPECT_TRUE(f.sel.rows.empty());
    EXPECT_TRUE(grid_band_pending_move(f.ui, {press.x, press.y + 8}));
    EXPECT_EQ(in.marquee_pending, no_node);
    EXPECT_EQ(in.pressed, no_node);  // the release is no click
    EXPECT_FALSE(f.d(f.row).has(Node_Flag::Pressed));
    EXPECT_EQ(in.marquee_view, f.view);
    const Grid_Sel& g = f.t.tables.find(f.view)->grid;
    EXPECT_EQ(g.m_start.x, 30);  // the band starts at the press
    EXPECT_EQ(g.m_start.y, 45);
    EXPECT_EQ(g.m_cur.y, 53);
    EXPECT_EQ(Rows(f.sel.rows.begin(), f.sel.rows.end()), (Rows{2}));
    EXPECT_FALSE(grid_band_pending_move(f.ui, {0, 0}));  // nothing pending any more
}

TEST(Grid, IconViewBandSkipsGapsAndMissingItems) {
    struct Case {
        Vec2 from, to;
        Rows want;
    };
    // Tiles of 40 with gaps of 10: pitch 50; three columns, seven items.
    const Case cases[] = {
        {{45, 5}, {95, 5}, {1}},                      // starts in the gap right of column 0
        {{5, 45}, {5, 55}, {3}},                      // starts in the gap below row 0
        {{5, 105}, {140, 120}, {6}},                  // row 2 holds only item 6
        {{0, 0}, {400, 400}, {0, 1, 2, 3, 4, 5, 6}},  // columns stop at three
        {{160, 0}, {400, 60}, {}},                    // right of the last column
    };
    for (const Case& c : cases) {
        Grid_Fixture f;
        f.icons(7, 3);
        EXPECT_EQ(f.band(c.from, c.to), c.want) << c.from.x << "," << c.from.y;
    }
}

TEST(Grid, FreePlacementSelectsTheItemsInTheCells) {
    Grid_Fixture f;
    Icon_View_State& s = f.icons(3, 2);
    s.placed = true;
    s.cells.assign({{{5, 0}}, {{0, 0}}, {{1, 3}}});
    // Column 5 lies beyond the column count: placed items are found there too.
    EXPECT_EQ(f.band({255, 5}, {260, 10}), (Rows{0}));
    EXPECT_EQ(f.band({0, 0}, {1000, 1000}), (Rows{0, 1, 2}));
    EXPECT_EQ(f.band({0, 60}, {100, 140}), (Rows{}));
}

TEST(Grid, PressInStartsOnlyOnEmptySpace) {
    Grid_Fixture f;
    f.table();
    Input_State& in = input_of(f.ui);
    Vec2 p = f.surface({30, 30});
    in.hot = f.row;  // on a row: the row's own press
    EXPECT_FALSE(grid_press_in(f.ui, f.view, f.row, p));
    in.hot = f.view;
    EXPECT_FALSE(grid_press_in(f.ui, f.view, f.view, p));   // beside the list
    EXPECT_FALSE(grid_press_in(f.ui, no_node, f.list, p));  // no grid
    f.t.tables.find(f.view)->sel = nullptr;
    EXPECT_FALSE(grid_press_in(f.ui, f.view, f.list, p));  // no selection
    f.t.tables.find(f.view)->sel = &f.sel;
    in.hot = f.list;
    EXPECT_TRUE(grid_press_in(f.ui, f.view, f.list, p));
    EXPECT_EQ(in.marquee_view, f.view);
}

TEST(Grid, BandOfAGoneViewIsDropped) {
    Grid_Fixture f;
    f.table();
    ASSERT_TRUE(grid_start_band(f.ui, f.view, f.surface({10, 10})));
    f.t.tables.erase(f.view);
    EXPECT_FALSE(grid_marquee_drag(f.ui, f.surface({10, 50})));
    EXPECT_EQ(f.ui.input->marquee_view, no_node);
    grid_marquee_release(f.ui);  // nothing to release
    EXPECT_TRUE(f.sent().empty());
}

TEST(Grid, MarqueePaintsOneTranslucentBand) {
    Grid_Fixture f;
    Table_State& s = f.table();
    Layer out;
    paint_marquee(f.t, f.list, &s.grid, out, {1, 0.5f, 0, 0.8f});
    EXPECT_TRUE(out.cmds.empty());  // no band
    f.band({10, 20}, {60, 5});
    f.t.paint_opacity = 0.5f;
    paint_marquee(f.t, f.list, &s.grid, out, {1, 0.5f, 0, 0.8f});
    ASSERT_EQ(out.cmds.size(), 1u);
    const Draw_Rect* r = std::get_if<Draw_Rect>(&out.cmds[0]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rect, (Rect{30, 15, 50, 15}));
    EXPECT_FLOAT_EQ(r->color[3], 0.075f);
    EXPECT_FLOAT_EQ(r->border[3], 0.4f);
    EXPECT_EQ(r->border[1], 0.5f);
    EXPECT_EQ(r->radius, 2);
    EXPECT_EQ(r->border_w, 1);
}

namespace {
struct Click_Msg {
    int n;
};
}  // namespace

TEST(Grid, PointerRoutingBandsOnEmptySpaceAndTakesOverARowPress) {
    Grid_Fixture f;
    f.table();
    f.sel.rows = {1};
    f.sel.cursor = 1;
    ASSERT_TRUE(pointer_button(f.ui, Mouse_Button::Left, true, f.surface({30, 45})));
    EXPECT_EQ(f.ui.input->marquee_view, f.view);
    EXPECT_TRUE(f.sel.rows.empty());
    pointer_move(f.ui, f.surface({30, 85}), true);
    EXPECT_EQ(Rows(f.sel.rows.begin(), f.sel.rows.end()), (Rows{2, 3, 4}));
    f.sent();
    pointer_button(f.ui, Mouse_Button::Left, false, f.surface({30, 85}));
    EXPECT_EQ(f.ui.input->marquee_view, no_node);
    EXPECT_EQ(f.sent(), (std::vector<std::int64_t>{1}));

    // A press on a table row goes to the row; moving 8 pixels turns it into a band and
    // the release is no click.
    Grid_Fixture g;
    g.table();
    Input_State& in = input_of(g.ui);
    in.click_msgs[g.row] = box_msg(Click_Msg{1});
    in.row_refs[g.row] = {g.view, 0};
    g.d(g.row).access.role = Role::Row;
    Vec2 press = g.surface({30, 5});
    pointer_button(g.ui, Mouse_Button::Left, true, press);
    EXPECT_EQ(in.pressed, g.row);
    EXPECT_EQ(in.marquee_pending, g.view);
    EXPECT_EQ(in.marquee_view, no_node);
    pointer_move(g.ui, {press.x, press.y + 7}, true);
    EXPECT_EQ(in.marquee_view, no_node);
    pointer_move(g.ui, {press.x, press.y + 30}, true);
    EXPECT_EQ(in.marquee_view, g.view);
    EXPECT_EQ(Rows(g.sel.rows.begin(), g.sel.rows.end()), (Rows{0, 1}));
    pointer_button(g.ui, Mouse_Button::Left, false, {press.x, press.y + 30});
    for (Msg_Box& m : g.ui.msgs) EXPECT_EQ(msg_get<Click_Msg>(m), nullptr);

    // A plain click on the row stays a click and leaves no band pending.
    pointer_button(g.ui, Mouse_Button::Left, true, press);
    pointer_button(g.ui, Mouse_Button::Left, false, press);
    EXPECT_EQ(in.marquee_pending, no_node);
    bool clicked = false;
    for (Msg_Box& m : g.ui.msgs) clicked |= msg_get<Click_Msg>(m) != nullptr;
    EXPECT_TRUE(clicked);
}
