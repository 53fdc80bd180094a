/*
 * Checks how the shell turns its state, bar settings and the known screens into surface
 * descriptions. The thread through the tests is the surface key: it is folded from a bar's name
 * and a screen's name, stamped on the description as its tag, used to index per-surface state such
 * as hide_covered, and resolved back to a bar and screen. Descriptions are rebuilt from State on
 * each call, so a test changes one field and asks again. Where one State serves several steps,
 * earlier changes stay in force for the later ones. The last test covers where the bars come from:
 * panels.conf names them in order and a file per bar holds the settings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::bar;
using shelltest::screen;
namespace pf = platform;
namespace fs = std::filesystem;

// Pins the constants and the key mixing to literal values, so an accidental change to either shows
// up here instead of as surfaces or jobs that no longer match their tags.
TEST(ShellKeys, GoldenTagsAndKeys) {
    EXPECT_EQ(tag_deskinfo, 0x6465736b696e666fu);
    EXPECT_EQ(tag_toasts, 0x746f617374735f5fu);
    EXPECT_EQ(job_hide, 0x6869646577696e00u);
    EXPECT_EQ(job_applet_marker, 0x6170706c65740000u);
    EXPECT_EQ(job_ipc_events, 0x6970635f6576656eu);
    EXPECT_EQ(job_tray, 0x74726179u);
    // An empty bar name starts its screen part from the basis XOR the golden constant.
    EXPECT_EQ(bar_surface_key("", "DP-1"), fnv1a("DP-1", 0x55c5e55dfb685f30u));
    // With an empty screen name no bytes are hashed after the bar's part, so the key is just that
    // part XOR golden.
    EXPECT_EQ(bar_surface_key("top", ""), fnv1a("top") ^ golden);
    EXPECT_NE(bar_surface_key("top", "DP-1"), bar_surface_key("top", "DP-2"));
    EXPECT_EQ(deskinfo_key(""), tag_deskinfo);  // no bytes folded in
}

// A key can't be reversed by itself: the lookup needs the same bars and screens the key was made
// from. Two bars on two screens give four keys, and each must lead back to its own pair.
TEST(ShellBars, SurfaceKeyRoundTrip) {
    State s;
    s.bars = {bar("top", ""), bar("left", "edge = left\n")};
    std::vector<veska::Screen> screens = {screen("DP-1"), screen("HDMI-A-1", 1280)};
    for (const auto& b : s.bars)
        for (const auto& sc : screens) {
            auto place = bar_of_surface(s, bar_surface_key(b.name, sc.name), screens);
            ASSERT_TRUE(place);
            EXPECT_EQ(place->bar->name, b.name);
            EXPECT_EQ(place->screen, sc.name);
        }
    // With no screens known, a bar's key is made with an empty screen name, and that key resolves
    // only as long as the screen list is empty.
    auto alone = bar_of_surface(s, bar_surface_key("left", ""), {});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->bar->name, "left");
    EXPECT_FALSE(bar_of_surface(s, bar_surface_key("left", ""), screens));  // a screen is known now
    EXPECT_FALSE(bar_of_surface(s, tag_launcher, screens));
}

TEST(ShellBars, ScreensTakeIn) {
    struct Case {
        const char* setting;
        const char* screen;
        bool want;
    };
    // "all" and "primary" are special only when they are the whole setting, byte for byte.
    // Anything else is a comma-separated list of screen names with the blanks around each trimmed:
    // " all" has a leading blank, so it names a screen called "all" and misses DP-1, and the "all"
    // in "DP-2,all" is likewise just a name. Names compare with case, and an empty setting takes
    // in no screen.
    const Case cases[] = {
        {"all", "DP-1", true},       {" all", "DP-1", false},    {" all", "all", true},
        {"primary", "DP-1", true},   {"primary", "DP-2", false}, {"DP-2, DP-1", "DP-1", true},
        {"DP-2,all", "DP-1", false}, {"", "DP-1", false},        {" DP-1 ", "DP-1", true},
        {"dp-1", "DP-1", false},
    };
    // The third argument is the primary screen's name, DP-1 in each case, which is why "primary"
    // accepts DP-1 and refuses DP-2.
    for (const Case& c : cases) EXPECT_EQ(screens_take_in(c.setting, c.screen, "DP-1"), c.want) << c.setting;
}

// Takes the screens by value so that a test can pass a braced list, and returns the surfaces in
// the order surfaces_for appended them; the tests index into that order.
std::vector<veska::Surface_Desc> declared(const State& s, std::vector<veska::Screen> screens) {
    std::vector<veska::Surface_Desc> out;
    surfaces_for(s, screens, out);
    return out;
}

TEST(ShellBars, BarsAndCardsFollowTheScreens) {
    State s;
    s.bars = {bar("top", "edge = top\n"), bar("side", "edge = left\noutputs = primary\n"),
              bar("none", "outputs = HDMI-A-9\n")};
    s.deskinfo_on = true;
    // Names no existing screen, so the card falls back to the primary one below instead of
    // vanishing. A bar has no such fallback: "none" asks for HDMI-A-9 and is left out once screens
    // are known.
    s.deskinfo_outputs = "nowhere";

    // No screen known: one surface per bar without a screen, and the card.
    auto alone = declared(s, {});
    // Three bars and the card. The outputs settings don't count while no screen is known, so even
    // the bar "none" is declared.
    ASSERT_EQ(alone.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alone[i].tag, bar_surface_key(s.bars[i].name, ""));
        EXPECT_EQ(alone[i].layer_output, "");
    }
    EXPECT_EQ(alone[3].tag, tag_deskinfo);

    auto two = declared(s, {screen("DP-1"), screen("DP-2", 1280)});
    ASSERT_EQ(two.size(), 4u);  // top twice, side on the primary, the card on the primary
    EXPECT_EQ(two[0].layer_output, "DP-1");
    EXPECT_EQ(two[1].layer_output, "DP-2");
    EXPECT_EQ(two[2].tag, bar_surface_key("side", "DP-1"));
    EXPECT_EQ(two[3].tag, deskinfo_key("DP-1"));
    EXPECT_EQ(two[3].layer_output, "DP-1");
    EXPECT_EQ(two[3].size[0], 240);  // 1 × (1 × 232) + 8

    // Until here DP-1 took the primary's part; naming DP-2 moves the side bar there without any
    // change to the bar's own settings.
    s.primary = "DP-2";
    s.deskinfo_outputs = "all";
    auto moved = declared(s, {screen("DP-1"), screen("DP-2", 1280)});
    // The top bar twice, the side bar on DP-2, then the card once per screen, as "all" now applies
    // to it.
    ASSERT_EQ(moved.size(), 5u);
    EXPECT_EQ(moved[2].layer_output, "DP-2");
    EXPECT_EQ(moved[3].tag, deskinfo_key("DP-1"));
    EXPECT_EQ(moved[4].tag, deskinfo_key("DP-2"));
}

TEST(ShellBars, BarSurfaceGeometry) {
    State s;
    struct Case {
        const char* name;
        const char* text;
        pf::Vec2 size;
        int exclusive;
        pf::Edges anchors;
    };
    using E = pf::Edge;
    // Along its edge a filling bar has size 0 and is anchored at both ends; a fitting one has -1
    // and is anchored at the end its align names, or at neither end when centred. Across, lanes
    // add up as lanes × (size − 8) + 4 between neighbours + 8: two lanes of size 44 give 72 + 4 +
    // 8 = 84, and two of size 30 give 44 + 4 + 8 = 56. The exclusive zone equals that thickness,
    // or 0 with exclusive = false.
    const Case cases[] = {
        {"top fill", "edge = top\nsize = 32\n", {0, 32}, 32, {E::Top, E::Left, E::Right}},
        {"bottom fit at the start", "length = fit\nalign = start\n", {-1, 44}, 44, {E::Bottom, E::Left}},
        {"bottom fit in the middle", "length = fit\n", {-1, 44}, 44, {E::Bottom}},
        {"right fit at the end",
         "edge = right\nlength = fit\nalign = end\nlanes = 1\n",
         {44, -1},
         44,
         {E::Right, E::Bottom}},
        {"side bar of two lanes", "edge = left\nsize = 44\n", {84, 0}, 84, {E::Left, E::Top, E::Bottom}},
        {"two lanes across",
         "edge = top\nsize = 30\nlanes = 2\nexclusive = false\n",
         {0, 56},
         0,
         {E::Top, E::Left, E::Right}},
    };
    for (const Case& c : cases) {
        veska::Surface_Desc d = bar_surface(s, bar("b", c.text), "DP-1");
        EXPECT_EQ(d.size, c.size) << c.name;
        EXPECT_EQ(d.layer.exclusive_zone, c.exclusive) << c.name;
        EXPECT_EQ(d.layer.anchors, c.anchors) << c.name;
        EXPECT_EQ(d.layer.layer, 2u) << c.name;
        EXPECT_EQ(d.layer.keyboard, 2u) << c.name;
        EXPECT_EQ(d.layer_output, "DP-1") << c.name;
        EXPECT_EQ(d.tag, bar_surface_key("b", "DP-1")) << c.name;
    }
}

TEST(ShellBars, DocksBackgroundsShapesAndHiding) {
    State s;
    // A dock without magnification is sized to its cells: 3 × 40 + 2 × 4 + 8.
    auto dock = bar("d", "style = dock\ncenter = launcher, overview, clock\n");
    veska::Surface_Desc d = bar_surface(s, dock, "DP-1");
    EXPECT_EQ(d.size, (pf::Vec2{136, 48}));
    EXPECT_TRUE(d.input_areas);
    EXPECT_EQ(d.hide.mode, veska::Hide_Mode::Overlap);
    EXPECT_EQ(d.shape.radius, 0);  // no outline of its own: the dock draws its cells
    // Magnified by 1.5: 48 + ceil(40 × 0.5), and 2 × ceil(44 × 0.5 × 1.25) more along.
    auto big = bar("d", "style = dock\ncenter = launcher, overview, clock\nmagnify = true\n");
    // 44 × 0.5 × 1.25 is 27.5, rounded up to 28 for each end, so the length is 192; across, 40 ×
    // 0.5 adds 20 to 48.
    EXPECT_EQ(bar_surface(s, big, "DP-1").size, (pf::Vec2{136 + 56, 68}));
    s.editing = true;  // while editing a dock is a plain bar: no glass cells, no hiding
    d = bar_surface(s, big, "DP-1");
    EXPECT_EQ(d.size, (pf::Vec2{-1, 48}));
    EXPECT_FALSE(d.input_areas);
    EXPECT_EQ(d.hide.mode, veska::Hide_Mode::Never);
    s.editing = false;

    // A dark background is a clear colour, black at 0.4, in place of the blurred backdrop. With
    // reduced transparency the same setting becomes an opaque dark grey.
    auto dark = bar("b", "background = dark\n");
    d = bar_surface(s, dark, "");
    ASSERT_TRUE(d.clear);
    EXPECT_EQ(*d.clear, (std::array<float, 4>{0, 0, 0, 0.4f}));
    EXPECT_EQ(d.backdrop, pf::Backdrop::None);
    s.reduce_transparency = true;
    EXPECT_EQ(*bar_surface(s, dark, "").clear, (std::array<float, 4>{0.1f, 0.1f, 0.1f, 1}));
    // reduce_transparency is still on here, so this also shows that high contrast wins over it:
    // the dark colour is dropped and the bar gets the ordinary backdrop.
    s.theme.contrast = veska::Theme_Contrast::High;
    d = bar_surface(s, dark, "");
    EXPECT_FALSE(d.clear);
    EXPECT_EQ(d.backdrop, pf::Backdrop::Blur);
    s.theme.contrast = veska::Theme_Contrast::Normal;
    // The setting's value is matched with its case: "Dark" is not "dark" and leaves the bar
    // without a clear colour.
    EXPECT_FALSE(bar_surface(s, bar("b", "background = Dark\n"), "").clear);

    using C = gpu::Corner;
    auto corners = [](std::initializer_list<C> cs) { return gpu::Corners(cs).bits; };
    struct Shape_Case {
        const char* text;
        float radius;
        std::uint8_t square;
    };
    // The radii agree with 0.3 × size held between 10 and 18: 44 gives 13.2, 72 would give 21.6
    // and is cut to 18, 28 would give 8.4 and is raised to 10. The square corners are those
    // touching a screen edge. A centred bar at the bottom squares its two lower corners; one at
    // the start of the top edge also touches the left side, so only its lower right corner stays
    // round.
    const Shape_Case shapes[] = {
        {"", 0, 0},  // a rounded bar that fills its edge has no outline
        {"floating = true\n", 13.2f, 0},
        {"length = fit\n", 13.2f, corners({C::Bottom_Left, C::Bottom_Right})},
        {"length = fit\nalign = start\nedge = top\nsize = 72\n", 18,
         corners({C::Top_Left, C::Top_Right, C::Bottom_Left})},
        {"length = fit\nalign = end\nedge = left\nsize = 28\n", 10,
         corners({C::Top_Left, C::Bottom_Left, C::Bottom_Right})},
        {"length = fit\nrounded = false\n", 0, 0},
    };
    for (const Shape_Case& c : shapes) {
        d = bar_surface(s, bar("b", c.text), "");
        EXPECT_FLOAT_EQ(d.shape.radius, c.radius) << c.text;
        EXPECT_EQ(d.shape.square.bits, c.square) << c.text;
    }
    EXPECT_EQ(bar_surface(s, bar("b", "floating = true\n"), "").layer.margins,
              (std::array<std::int32_t, 4>{6, 6, 6, 6}));

    auto over = bar("b", "autohide = overlap\n");
    // The covered flag belongs to a surface, not to a bar: setting it for DP-1 must leave the same
    // bar on DP-2 uncovered.
    s.hide_covered[bar_surface_key("b", "DP-1")] = true;
    d = bar_surface(s, over, "DP-1");
    EXPECT_EQ(d.hide.mode, veska::Hide_Mode::Overlap);
    EXPECT_TRUE(d.hide.overlapped);
    EXPECT_FALSE(bar_surface(s, over, "DP-2").hide.overlapped);
    EXPECT_EQ(bar_surface(s, bar("b", "autohide = always\n"), "").hide.mode, veska::Hide_Mode::Always);
}

TEST(ShellBars, TheOtherSurfaces) {
    State s;
    std::vector<veska::Screen> screens = {screen("DP-1"), screen("DP-2", 1280)};
    s.bars = {bar("top", "")};
    s.notifications_output = "DP-2";
    s.toasts = {{1, 1}};
    s.launcher.shown = true;
    s.launcher.output = "DP-1";
    s.panel_sheet = bar_surface_key("gone", "DP-1");  // its bar no longer exists
    auto out = declared(s, screens);
    // The top bar on both screens, the toasts and the launcher. The panel sheet is missing because
    // its key resolves to no current bar.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2].tag, tag_toasts);
    EXPECT_EQ(out[2].layer_output, "DP-2");
    EXPECT_EQ(out[2].size, (pf::Vec2{418, -1}));
    EXPECT_EQ(out[3].tag, tag_launcher);
    EXPECT_EQ(out[3].layer.exclusive_zone, -1);
    EXPECT_FALSE(out[3].on_close.empty());

    s.launcher.surface = bar_surface_key("top", "DP-1");  // opened from the bar: drawn inside it
    s.notifications_output = "DP-9";
    // No output is stored beside the sheet's key; DP-2 is recovered from the key itself.
    s.panel_sheet = bar_surface_key("top", "DP-2");
    out = declared(s, screens);
    // Again four, but a different four: the launcher's own surface is gone and the sheet has taken
    // its place after the toasts.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2].layer_output, "DP-1");  // the toasts fall back to the first screen
    EXPECT_EQ(out[3].tag, tag_panel_sheet);
    EXPECT_EQ(out[3].layer_output, "DP-2");
}

TEST(ShellBars, LoadBarsInOrder) {
    testkit::Temp_Dir dir;
    State s;
    s.conf_dir = dir.path.string();
    s.panels_conf = s.conf_dir + "/panels.conf";
    s.bars = {bar("old", "")};
    // Capturing has to start before load_bars runs, or the message goes to the real stderr and the
    // search finds nothing.
    testing::internal::CaptureStderr();
    load_bars(s);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tanvo-shell: no bars: " + s.panels_conf + " can't be read"),
              std::string::npos);
    ASSERT_EQ(s.bars.size(), 1u);  // kept while panels.conf is missing

    fs::create_directories(dir.path / "panels");
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before load_bars reads them. Of the six names only the first "top" and "side" survive:
    // "dock", "Side" and "a/b" have no file of that name here, and the second "top" is a
    // duplicate.
    std::ofstream(dir.path / "panels.conf") << "order = dock, top, Side, top, a/b, side\n";
    std::ofstream(dir.path / "panels" / "top.conf") << "edge = top\n";
    std::ofstream(dir.path / "panels" / "side.conf") << "";
    load_bars(s);
    ASSERT_EQ(s.bars.size(), 2u);
    EXPECT_EQ(s.bars[0].name, "top");
    EXPECT_EQ(s.bars[0].edge, panelconf::Edge::Top);
    // An empty file is a valid bar: it gets the defaults of a plain bar with that name.
    EXPECT_EQ(s.bars[1], panelconf::bar_make("side", panelconf::Style::Bar));

    // Opening the file again truncates it, so the order line is gone. A readable panels.conf
    // without an order clears the bars, unlike a missing one, which keeps them.
    std::ofstream(dir.path / "panels.conf") << "version = 3\n";
    load_bars(s);
    EXPECT_TRUE(s.bars.empty());
}

}  // namespace
