/*
 * Checks how a bar's thickness is divided into lanes and how its contents are laid out in them.
 * bar_lane turns a bar's settings into a Lane_Layout, which lane_group and side_chip then read to
 * choose cell sizes, axes and stacking. The layout tests build a real veska tree and inspect the
 * resulting nodes, so each build has to be opened and closed around the calls. The last test
 * covers the panel editor's handlers, which turn widget events into Panel_Event messages.
 */
#include <gtest/gtest.h>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "veska/tree/containers.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::bar;

TEST(ShellLanes, LaneRecordsAndPadding) {
    struct Case {
        const char* text;
        bool side, across;
        int lanes;
        float thickness, lane, padding;
    };
    // A lane is size − 8 wide and neighbours are 4 apart, so three lanes at size 44 make 3 × 36 +
    // 2 × 4 = 116. A horizontal bar with a single lane leaves both values at 0. The padding of a
    // plain bar agrees with (size − 26) / 2, at most 4: 28 gives 1, 30 gives 2, 34 and above give
    // 4. The dock of size 32 has the full 4 where that sum would give 3.
    const Case cases[] = {
        {"edge = left\n", true, false, 2, 76, 36, 4},                // a side bar gets two lanes
        {"edge = left\nstyle = dock\n", true, false, 1, 40, 40, 4},  // a dock there one
        {"size = 44\n", false, false, 1, 0, 0, 4},
        {"size = 30\n", false, false, 1, 0, 0, 2},
        {"size = 28\n", false, false, 1, 0, 0, 1},
        {"size = 34\n", false, false, 1, 0, 0, 4},
        {"style = dock\nsize = 32\n", false, false, 1, 0, 0, 4},
        {"edge = right\nsize = 44\nlanes = 3\n", true, false, 3, 116, 36, 4},
        {"edge = top\nsize = 44\nlanes = 2\n", false, true, 2, 76, 36, 4},
    };
    for (const Case& c : cases) {
        auto b = bar("b", c.text);
        Lane_Layout l = bar_lane(b);
        EXPECT_EQ(l.side, c.side) << c.text;
        EXPECT_EQ(l.across, c.across) << c.text;
        EXPECT_EQ(l.lanes, c.lanes) << c.text;
        EXPECT_EQ(l.thickness, c.thickness) << c.text;
        EXPECT_EQ(l.lane, c.lane) << c.text;
        // bar_lane leaves the dock unset; a caller that draws a dock attaches its layout
        // afterwards, as the group test below does.
        EXPECT_EQ(l.dock, nullptr);
        EXPECT_EQ(bar_padding(b), c.padding) << c.text;
    }
    auto thin = bar("b", "size = 26\n");
    thin.size = 26;  // below a bar's least: the padding never goes negative
    EXPECT_EQ(bar_padding(thin), 0);
}

// Kinds go by exact name, so "Tray" is not the tray. A name that isn't recognised, an applet's id
// for instance, is treated as Content.
TEST(ShellLanes, Kinds) {
    EXPECT_EQ(lane_kind("backups"), Lane_Kind::Icon);
    EXPECT_EQ(lane_kind("tray"), Lane_Kind::List);
    EXPECT_EQ(lane_kind("Tray"), Lane_Kind::Content);
    EXPECT_EQ(lane_kind("clock"), Lane_Kind::Content);
    EXPECT_EQ(lane_kind("org.example.Applet"), Lane_Kind::Content);
}

TEST(ShellLanes, GroupCellsGrowIntoFewLanes) {
    veska::Ui ui;
    veska::build_begin(ui);
    Lane_Layout two = bar_lane(bar("b", "edge = top\nsize = 44\nlanes = 2\n"));
    // Each lane_group leaves its node open, so each needs its own end before the next one starts;
    // otherwise the next group would be nested in it.
    Lane_Group one = lane_group(ui, two, 1, 1, veska::Justify::Start);
    veska::end(ui);
    Lane_Group five = lane_group(ui, two, 5, 2, veska::Justify::Start);
    veska::end(ui);
    Lane_Group flat = lane_group(ui, bar_lane(bar("b", "")), 5, 3, veska::Justify::Start);
    veska::end(ui);
    Dock_Layout dock{.vertical = true};
    Lane_Layout docked = two;
    // The layout holds only a pointer, so the dock has to outlive each use of the copy.
    docked.dock = &dock;
    Lane_Group dk = lane_group(ui, docked, 5, 4, veska::Justify::Start);
    veska::end(ui);
    veska::build_close(ui);
    // A lone cell in a two-lane bar takes the whole 76, five cells take one lane of 36 each. A
    // cell of 0 means the lanes set no size: the bar has one lane, or a dock is attached.
    EXPECT_EQ(one.cell, 76);
    EXPECT_EQ(five.cell, 36);
    EXPECT_EQ(flat.cell, 0);
    EXPECT_EQ(dk.cell, 0);
    // The wrapping column is held to 76, two lanes of 36 and the gap of 4, so a third cell starts
    // a new column. The vertical dock gets a plain column instead.
    EXPECT_EQ(veska::node_get(ui.tree, five.node)->layout.axis, veska::Axis::Wrap_Column);
    EXPECT_EQ(veska::node_get(ui.tree, five.node)->layout.height, 76);
    EXPECT_EQ(veska::node_get(ui.tree, dk.node)->layout.axis, veska::Axis::Column);
    EXPECT_FALSE(veska::node_get(ui.tree, one.node)->has(veska::Node_Flag::Animate_Moves));
}

TEST(ShellLanes, SideFitsWithoutATextEngine) {
    veska::Ui ui;
    float label = ui.tree.theme.type.label.size;
    // Empty text needs no room, so it fits in 0 but not in a negative width, which is what remains
    // when an icon is wider than the lane.
    EXPECT_TRUE(side_fits(ui, "", veska::Text_Role::Label, std::nullopt, 0).fits);
    EXPECT_FALSE(side_fits(ui, "", veska::Text_Role::Label, std::nullopt, -1).fits);
    // Without an engine the width is estimated as half the font size per character, the height as
    // 1.25 × the size. The five bytes count as four characters: a, b, é, and the stray byte 0xFF
    // as one of its own.
    Text_Fit four = side_fits(ui, "ab\xC3\xA9\xFF", veska::Text_Role::Label, std::nullopt, 100);  // é is one
    EXPECT_EQ(four.size.x, 4 * label * 0.5f);
    EXPECT_EQ(four.size.y, label * 1.25f);
    EXPECT_FALSE(side_fits(ui, "abcd", veska::Text_Role::Label, std::nullopt, 4 * label * 0.5f - 1).fits);
}

TEST(ShellLanes, ChipsRestackOnANarrowSideBar) {
    // Returns the Ui together with the node, because the node can only be looked up while its tree
    // is alive.
    auto build = [](const Lane_Layout& lane, Chip chip) {
        auto ui = std::make_unique<veska::Ui>();
        veska::build_begin(*ui);
        veska::Node n = side_chip(*ui, lane, chip);
        veska::build_close(*ui);
        return std::pair{std::move(ui), n};
    };
    // One lane of a 48 px side bar is 40 across: a chip with an icon is tested against
    // 40 − 50 and always stacks, even without a label.
    Lane_Layout narrow = bar_lane(bar("b", "edge = left\nsize = 48\nlanes = 1\n"));
    auto [ui, n] = build(narrow, {.label = "", .icon = veska::Icon::Cloud, .key = 7});
    const veska::Node_Data* d = veska::node_get(ui->tree, n);
    ASSERT_TRUE(d);
    // A restacked chip gets its key XOR 0x51de, so the key tells which form was built; the chips
    // below that stay as they are keep 7.
    EXPECT_EQ(d->key, 7u ^ 0x51de);
    EXPECT_EQ(d->layout.axis, veska::Axis::Column);
    EXPECT_EQ(d->layout.width, 40);
    auto [ui2, n2] = build(narrow, {.label = "Sunny", .icon = veska::Icon::Cloud, .icon_only = true, .key = 7});
    EXPECT_EQ(veska::node_get(ui2->tree, n2)->key, 7u);  // a button of its own: never restacked
    // A bar at the top isn't a side bar, so its chips stay in a row however long the label is.
    auto [ui3, n3] = build(bar_lane(bar("b", "edge = top\n")), {.label = "A long label", .key = 7});
    EXPECT_EQ(veska::node_get(ui3->tree, n3)->key, 7u);
    // The size is the lane times the share, rounded and held between 16 and 48: 23.76 becomes 24,
    // 5.28 is raised to 16, and 66 is cut to 48.
    EXPECT_EQ(lane_icon_size(36, 0.66f), 24);
    EXPECT_EQ(lane_icon_size(8, 0.66f), 16);
    EXPECT_EQ(lane_icon_size(100, 0.66f), 48);
}

TEST(ShellLanes, PanelEditorEvents) {
    auto panel = [](Msg m) { return std::get<Panel_Event>(m); };
    // Sizes are rounded to whole pixels, with a half going up.
    EXPECT_EQ(panel(panel_on_size({.value = 43.5f})).value, 44);
    EXPECT_EQ(panel(panel_on_size({.value = 43.4f})).value, 43);
    // The widget's tag carries the field's enum value, so one handler serves each toggle and
    // another each segment control; a toggle's true arrives as 1.
    Panel_Event set = panel(panel_on_toggle({.value = true, .tag = std::uint64_t(Panel_Field::Rounded)}));
    EXPECT_EQ(set.kind, Panel_Kind::Set);
    EXPECT_EQ(set.field, Panel_Field::Rounded);
    EXPECT_EQ(set.value, 1);
    Panel_Event seg = panel(panel_on_segment({.value = 2, .tag = std::uint64_t(Panel_Field::Align)}));
    EXPECT_EQ(seg.field, Panel_Field::Align);
    EXPECT_EQ(seg.value, 2);
    veska::Drop drop;
    // Two tags meet in a drop: the one inside the Drop is the dragged item and becomes value,
    // while the event's own tag is the place it landed on and becomes target. Swapping them would
    // move the wrong item.
    drop.tag = 0x10001;
    drop.position = veska::Drop_Position::After;
    Panel_Event dropped = panel(panel_on_drop({.value = drop, .tag = 0x20000}));
    EXPECT_EQ(dropped.kind, Panel_Kind::Drop);
    EXPECT_EQ(dropped.value, 0x10001);
    EXPECT_EQ(dropped.target, 0x20000);
    EXPECT_EQ(dropped.position, veska::Drop_Position::After);
    EXPECT_EQ(panel(panel_on_search({.value = "clo"})).text, "clo");
}

}  // namespace
