#include <gtest/gtest.h>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/view.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::bar;
using shelltest::screen;

TEST(ShellView, DragIndexCodec) {
    EXPECT_FALSE(drag_place(0));
    for (auto [b, z, i] : {std::array{0, 0, 0}, {3, 2, 17}, {1, 1, 4094}}) {
        auto p = drag_place(drag_index(b, z, i));
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, (Drag_Place{b, z, i}));
    }
    EXPECT_EQ(drag_index(2, 1, 5), 2 * 65536 + 1 * 4096 + 5 + 1);
    // An empty zone's drop target reads as that zone's end.
    for (int zone = 1; zone <= 3; ++zone)
        EXPECT_EQ(*drag_place(zone_end_target(4, zone)), (Drag_Place{4, zone - 1, 0xfff}));
}

TEST(ShellView, TwoLineTexts) {
    auto two = [](std::string_view t) { return split_two(t); };
    EXPECT_EQ(*two("12:45"), (std::pair<std::string_view, std::string_view>{"12", "45"}));
    EXPECT_EQ(*two("Mon 12"), (std::pair<std::string_view, std::string_view>{"Mon", "12"}));
    EXPECT_EQ(*two("Mon  12:45 "), (std::pair<std::string_view, std::string_view>{"Mon", "12:45"}));
    EXPECT_FALSE(two("1245"));
}

TEST(ShellView, DarkBarsTakeTheDarkTheme) {
    State s;
    s.theme.name = "light";
    s.theme_dark.name = "dark";
    s.bars = {bar("dark", "background = dark\n"), bar("twice", "background = theme\nbackground = dark\n"),
              bar("dock", "style = dock\nbackground = dark\n"), bar("plain", "")};
    s.bars[1].options = {{"background", "theme"}, {"background", "dark"}};  // only the first counts
    std::vector<veska::Screen> screens = {screen("DP-1")};
    auto theme_of = [&](std::string_view name) {
        return surface_theme(s, bar_surface_key(name, "DP-1"), screens).name;
    };
    EXPECT_EQ(theme_of("dark"), "dark");
    EXPECT_EQ(theme_of("twice"), "light");
    EXPECT_EQ(theme_of("dock"), "light");
    EXPECT_EQ(theme_of("plain"), "light");
    EXPECT_EQ(surface_theme(s, tag_launcher, screens).name, "light");
    s.theme.contrast = veska::Theme_Contrast::High;
    EXPECT_EQ(theme_of("dark"), "light");

    // The surface takes the theme only when its name changes.
    s.theme.contrast = veska::Theme_Contrast::Normal;
    veska::Ui ui;
    ui.surface_tag = bar_surface_key("dark", "DP-1");
    shelltest::build_view(s, ui, screens, {1280, 44});
    EXPECT_EQ(ui.tree.theme_asked.name, "dark");
}

// The frame of a bar as built, and its direct children.
struct Built {
    std::unique_ptr<veska::Ui> ui = std::make_unique<veska::Ui>();
    veska::Node frame;
    std::vector<veska::Node> kids;
    const veska::Node_Data& at(veska::Node n) const { return *veska::node_get(ui->tree, n); }
};
Built frame_of(State& s, std::string_view name, veska::Vec2 size) {
    Built b;
    std::vector<veska::Screen> screens = {screen("DP-1")};
    b.ui->surface_tag = bar_surface_key(name, "DP-1");
    shelltest::build_view(s, *b.ui, screens, size);
    b.frame = b.at(b.ui->tree.root).first;
    for (veska::Node c = b.at(b.frame).first; veska::node_get(b.ui->tree, c); c = b.at(c).next) b.kids.push_back(c);
    return b;
}

TEST(ShellView, ThinBarsKeepFourPixelEnds) {
    State s;
    s.bars = {bar("thin", "edge = top\nsize = 28\n"), bar("wide", "edge = top\nsize = 44\n")};
    Built thin = frame_of(s, "thin", {1280, 28});
    EXPECT_EQ(thin.at(thin.frame).layout.padding, (std::array<float, 4>{1, 1, 1, 1}));
    ASSERT_EQ(thin.kids.size(), 4u);  // spacer, start side, end side, spacer (the empty center builds nothing)
    EXPECT_EQ(thin.at(thin.kids.front()).layout.width, 3);
    EXPECT_EQ(thin.at(thin.kids.back()).layout.width, 3);
    Built wide = frame_of(s, "wide", {1280, 44});
    EXPECT_EQ(wide.at(wide.frame).layout.padding, (std::array<float, 4>{4, 4, 4, 4}));
    EXPECT_EQ(wide.kids.size(), 2u);
}

TEST(ShellView, SideBarZonesAndEndCaps) {
    State s;
    s.bars = {bar("side", "edge = left\nstart = launcher, launcher\nend = taskbar\n"),
              bar("plain", "edge = left\nends = plain\nstart = launcher\n")};
    Built side = frame_of(s, "side", {84, 700});
    ASSERT_EQ(side.kids.size(), 2u);  // the two side containers; no center zone
    // The end zone holds the taskbar and the start zone does not: the end side takes the room.
    EXPECT_EQ(side.at(side.kids[0]).layout.flex, 0);
    EXPECT_EQ(side.at(side.kids[1]).layout.flex, 1);
    // The first launcher is the square end cap (clickable "Apps"), the second a plain button.
    veska::Node zone = side.at(side.kids[0]).first;
    veska::Node first = side.at(zone).first;
    veska::Node cap = side.at(first).first;
    EXPECT_EQ(side.at(cap).layout.width, 76);
    EXPECT_EQ(side.at(cap).layout.height, 56);
    veska::Node second = side.at(first).next;
    EXPECT_FALSE(side.at(second).has(veska::Node_Flag::Hidden));  // the launcher button

    Built plain = frame_of(s, "plain", {84, 700});
    veska::Node pzone = plain.at(plain.kids[0]).first;
    EXPECT_FALSE(plain.at(plain.at(pzone).first).has(veska::Node_Flag::Hidden));
}

TEST(ShellView, EditingShowsZonesAndBadges) {
    State s;
    s.editing = true;
    s.bars = {bar("side", "edge = left\nstart = clock\n")};
    Built b = frame_of(s, "side", {84, 700});
    ASSERT_EQ(b.kids.size(), 3u);  // start, center and end sides all show while editing
    veska::Node start_zone = b.at(b.kids[0]).first;
    EXPECT_GT(b.at(start_zone).style.bg[3], 0);  // the tinted zone
    veska::Node add = b.at(b.kids[1]).first;     // the empty center zone holds its "Add applets" button
    EXPECT_EQ(b.at(add).access.role, veska::Role::Button);
    EXPECT_EQ(b.at(add).access.name, "Add applets");
    EXPECT_FALSE(veska::node_get(b.ui->tree, b.at(add).next));
}

}  // namespace
