// The shelf's length, cells, magnification, popover places and input region.
#include <gtest/gtest.h>

#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/morrin_dock/shelf/tests/fixture.hpp"

using namespace morrin_dock;

namespace {

// A launcher, two pins and two running-only items: the smallest mix that has a button, pins and a
// separator before item 3. It needs no files, as the items are set directly.
Dock five_items() {
    Dock d;
    d.width = 1920, d.height = 1080;
    d.now = morrin_dock::testing::fake_now;
    d.items = {Dock_Item{.id = "__launcher", .launcher = true}, Dock_Item{.id = "p", .pinned = true},
               Dock_Item{.id = "q", .pinned = true}, Dock_Item{.id = "r", .running = true, .windows = {1}},
               Dock_Item{.id = "s", .running = true, .windows = {2}}};
    return d;
}

}  // namespace

TEST(DockGeometry, TheBandAndInputRegionOfFiveItemsOnTheBottom) {
    Dock d = five_items();
    EXPECT_EQ(separator_at(d), 3);
    // Five cells of 62, four gaps of 4, a padding of 8 at both ends and 17 for the separator: 310
    // + 16 + 16 + 17 = 359.
    EXPECT_FLOAT_EQ(shelf_len0(d), 359);
    auto [x, y] = shelf_xy(d);
    // Centred on the edge: (1920 - 359) / 2 = 780.5. Across it, the band is 60 + 2 * 8 = 76 thick
    // and ends 10 above the edge: 1080 - 10 - 76 = 994.
    EXPECT_FLOAT_EQ(x, 780.5f);
    EXPECT_FLOAT_EQ(y, 994);
    Corners c3 = cell_rect(d, 3);
    // Cells follow each other every 66 (62 and the gap of 4); item 3 is the first one behind the
    // separator and is moved by its 17 as well.
    EXPECT_FLOAT_EQ(c3.x0, 780.5f + 8 + 3 * 66 + 17);
    EXPECT_FLOAT_EQ(c3.y1, 994 + 76 - 8);
    EXPECT_FLOAT_EQ(c3.y1 - c3.y0, 60);
    d.cfg.magnify = true;
    auto rects = input_rects(d);
    ASSERT_EQ(rects.size(), 2u);
    // With magnification on, the region leaves room for swollen cells: it is 444 wide where the
    // resting band has 359, and starts at y 960 instead of 994. The second rectangle is a strip of
    // two pixels along the whole screen edge.
    EXPECT_EQ(rects[0], (Input_Rect{737, 960, 444, 114}));
    EXPECT_EQ(rects[1], (Input_Rect{0, 1078, 1920, 2}));
    d.reveal = 0.05f;
    EXPECT_EQ(input_rects(d).size(), 1u);
    d.reveal = 0.06f;
    EXPECT_EQ(input_rects(d).size(), 2u);
}

TEST(DockGeometry, NoSeparatorWithoutBothPinnedAndRunningOnlyItems) {
    Dock d = five_items();
    d.items.resize(3);
    EXPECT_EQ(separator_at(d), -1);
    EXPECT_FLOAT_EQ(shelf_len0(d), 3 * 62 + 16 + 8);
    // This leaves the launcher alone, and the next line adds a running-only item. The launcher
    // does not count as a pin, so there is still nothing to separate.
    d.items.erase(d.items.begin() + 1, d.items.end());
    d.items.push_back(Dock_Item{.id = "r", .running = true});
    EXPECT_EQ(separator_at(d), -1);
}

TEST(DockGeometry, MagnificationSwellsCellsNearThePointer) {
    Dock d = five_items();
    d.cfg.magnify = true;
    d.mag_ease = 1;
    Corners c = cell_rect(d, 2);
    // The unmagnified centre of item 2.
    const float centre = (1920 - 359) / 2.0f + 8 + 2 * 66 + 31;
    d.py = 1000;
    // Distance from the resting centre and the expected factor. The swelling is 1.5 at the centre
    // and has faded to 1 at 155, which is two and a half cells of 62; the values between follow a
    // raised cosine, such as 1 + 0.5 * (1 + cos(36°)) / 2 = 1.45 at 31.
    struct Case {
        float at, f;
    } cases[] = {{0, 1.5f}, {31, 1.45f}, {62, 1.33f}, {100, 1.14f}, {155, 1}, {300, 1}};
    for (const Case& k : cases) {
        d.px = centre + k.at;
        EXPECT_NEAR(item_scale(d, 2), k.f, 0.01f) << k.at;
    }
    d.px = centre;
    EXPECT_GT(shelf_len(d), 359);
    Corners m = cell_rect(d, 2);
    EXPECT_FLOAT_EQ(m.y1, c.y1);  // cells grow away from the screen edge
    // 62 * 1.5 = 93.
    EXPECT_FLOAT_EQ(m.x1 - m.x0, 93);
    // A drag turns it off.
    d.drag_active = true;
    EXPECT_FLOAT_EQ(item_scale(d, 2), 1);
    EXPECT_FLOAT_EQ(shelf_len(d), 359);
    // A frozen focus stays where it was.
    d.drag_active = false;
    d.mag_frozen = true;
    // The pointer is still on the centre, which would give 1.5; the frozen focus 300 away decides
    // instead and gives 1.
    d.mag_fx = centre + 300;
    EXPECT_FLOAT_EQ(item_scale(d, 2), 1);
}

TEST(DockGeometry, TheRevealSlidesTheBandOffTheEdge) {
    Dock d = five_items();
    d.reveal = 0;
    // Hidden, the band is moved by its thickness and 16 more: 994 + 76 + 16 = 1086, which is past
    // the screen's 1080.
    EXPECT_FLOAT_EQ(shelf_xy(d)[1], 994 + 92);
    d.cfg.edge = Dock_Edge::Left;
    d.reveal = 1;
    EXPECT_FLOAT_EQ(shelf_xy(d)[0], 10);
    EXPECT_FLOAT_EQ(cell_rect(d, 0).x1 - cell_rect(d, 0).x0, 62);  // I + 14 wide on every edge
    d.cfg.edge = Dock_Edge::Right;
    d.reveal = 0;
    // On the side edges the band is 62 + 16 = 78 thick, so the shift is 94 and the hidden band
    // starts at 1926, outside the width of 1920.
    EXPECT_FLOAT_EQ(shelf_xy(d)[0], 1920 - 10 - 78 + 94);
}

TEST(DockGeometry, MenusAndPreviewsStayOnTheScreen) {
    Dock d = five_items();
    d.items[1].running = true;
    d.items[1].windows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    d.items[1].pinned = true;
    d.menu_item = 1;
    Corners p = preview_rect(d);
    EXPECT_FLOAT_EQ(p.x1 - p.x0, 16 + 180 * 6 + 8 * 5);  // nine windows are sized for six
    EXPECT_FLOAT_EQ(p.y1, cell_rect(d, 1).y0 - 8);
    // A menu by a cell near the left edge starts at 8; near the right edge it ends at 1912.
    d.items.assign(30, Dock_Item{.id = "x", .running = true, .windows = {1}});
    d.menu_item = 0;
    // Thirty items need 30 * 62 + 29 * 4 + 16 = 1992, more than the screen, so the shelf starts at
    // -36 and the first cell's centre is at 3. A menu 210 wide centred there would begin left of
    // the screen; the assertion makes sure that the clamp is what is tested.
    ASSERT_LT((cell_rect(d, 0).x0 + cell_rect(d, 0).x1) / 2, 105);
    Corners m = menu_rect(d);
    EXPECT_FLOAT_EQ(m.x0, 8);
    EXPECT_FLOAT_EQ(m.x1 - m.x0, 210);
    EXPECT_FLOAT_EQ(m.y1 - m.y0, 50);  // one entry: "Close all"
    EXPECT_FLOAT_EQ(m.y1, cell_rect(d, 0).y0 - 8);
    d.menu_item = 29;
    EXPECT_FLOAT_EQ(menu_rect(d).x1, 1912);
    d.cfg.edge = Dock_Edge::Left;
    d.menu_item = 0;
    // On a side edge the same limit of 8 applies to the vertical place, while the menu opens
    // beside the cell.
    EXPECT_FLOAT_EQ(menu_rect(d).y0, 8);
    EXPECT_FLOAT_EQ(menu_rect(d).x0, cell_rect(d, 0).x1 + 8);
    d.menu_item = -1;
    EXPECT_EQ(menu_rect(d), Corners{});
}

TEST(DockGeometry, TheInputRegionIsSentOnlyWhenItsInputsChange) {
    Dock d = five_items();
    std::vector<std::vector<Input_Rect>> sent;
    auto set = [&](const std::vector<Input_Rect>& r) { sent.push_back(r); };
    apply_input_region(d, set);
    apply_input_region(d, set);
    EXPECT_EQ(sent.size(), 1u);
    d.popover_shown = true;
    apply_input_region(d, set);
    ASSERT_EQ(sent.size(), 2u);
    // An empty list does not mean an empty region here: it stands for the whole surface, so that
    // the popover gets clicks everywhere.
    EXPECT_TRUE(sent[1].empty());  // the whole surface
    d.popover_shown = false;
    d.reveal = 0.555f;
    apply_input_region(d, set);
    d.reveal = 0.559f;
    apply_input_region(d, set);
    // Closing the popover and changing the reveal made the third call. 0.555 and 0.559 count as
    // the same reveal, so small steps of the slide do not each send a region.
    EXPECT_EQ(sent.size(), 3u);
}
