// The output commands as the compositor receives them (a scripted IPC peer answering the
// outputs query), the saved layouts and the night light in a private configuration folder,
// and the workspace menu's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/outputs/display.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace morrin_panel {
namespace {

using panel_testing::Ipc_Peer;

// M1 1920x1080@60, M2 1280x720@59.94 (current), M3 800x600@75.
constexpr const char* two_outputs = R"([
  {"name": "DP-1", "active": true, "focused": true, "scale": 2, "transform": "normal",
   "current_mode": {"width": 1280, "height": 720, "refresh": 59940.0},
   "modes": [{"width": 1920, "height": 1080, "refresh": 60000},
             {"width": 1280, "height": 720, "refresh": 59940}, 7,
             {"width": 800, "height": 600, "refresh": 74973}]},
  {"name": "HDMI-A-1", "active": true, "scale": 0.6, "transform": "flipped-90",
   "current_mode": {"width": 800, "height": 600, "refresh": 74973},
   "modes": [{"width": 1920, "height": 1080, "refresh": 60000},
             {"width": 800, "height": 600, "refresh": 74973}],
   "mirror": {"kind": "window", "window": 42}},
  {"name": "HDMI-A-2", "active": false, "scale": 3.0, "modes": "none"}
])";

struct Commands : ::testing::Test {
    Ipc_Peer peer;
    Panel p;
    void SetUp() override {
        peer.set(&Ipc_Peer::outputs, two_outputs);
        p.ipc.path = peer.path;
    }
    std::vector<std::string> sent() { return peer.commands_seen(); }
};

TEST_F(Commands, TheRecordsAsTheCompositorGivesThem) {
    std::vector<screens::Output> outs = fetch_screens(p);
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_DOUBLE_EQ(outs[0].scale, 2.0);
    EXPECT_EQ(outs[0].mode.refresh, 59940);
    EXPECT_EQ(outs[0].modes.size(), 3u);  // the element that is no object is skipped
    EXPECT_EQ(outs[1].mirror_window, 42);
    EXPECT_TRUE(outs[2].modes.empty());
    EXPECT_EQ(mode_label(outs[0].mode), "1280×720@60");
    EXPECT_EQ(mode_label({2560, 1440, 143998}), "2560×1440@144");
    EXPECT_EQ(mode_label({}), "—");

    peer.set(&Ipc_Peer::outputs, R"({"name": "DP-1"})");
    EXPECT_TRUE(fetch_screens(p).empty());
    peer.set(&Ipc_Peer::outputs, "[]");
    EXPECT_TRUE(fetch_screens(p).empty());
    Panel none;
    EXPECT_TRUE(fetch_screens(none).empty());
}

TEST_F(Commands, EachCommandsExactText) {
    disp_cycle_mode(p, "DP-1");       // M2 → M3
    disp_cycle_mode(p, "HDMI-A-1");   // the last → the first
    disp_scale(p, "DP-1", +1);        // 2 → 2.25
    disp_scale(p, "HDMI-A-1", -1);    // 0.6 → 0.5 at least
    disp_scale(p, "HDMI-A-2", +1);    // 3 stays 3
    disp_rotate(p, "DP-1");
    disp_rotate(p, "HDMI-A-1");       // flipped-90 → normal
    disp_rotate(p, "eDP-9");          // not listed: 90
    disp_toggle(p, "HDMI-A-1");
    disp_toggle(p, "HDMI-A-2");
    disp_set_mode(p, "DP-1", 0);
    disp_set_mode(p, "DP-1", 1);
    disp_set_mode(p, "DP-1", 3);      // out of range: nothing
    disp_mirror_screen(p, "HDMI-A-1");
    disp_mirror_window(p, "HDMI-A-1", 42);
    disp_mirror_off(p, "HDMI-A-1");
    disp_cycle_mode(p, "HDMI-A-2");   // no modes: nothing
    disp_toggle(p, "eDP-9");          // not listed: nothing
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "output DP-1 mode 800x600@74.973Hz",
                          "output HDMI-A-1 mode 1920x1080@60Hz",
                          "output DP-1 scale 2.25",
                          "output HDMI-A-1 scale 0.50",
                          "output HDMI-A-2 scale 3.00",
                          "output DP-1 transform 90",
                          "output HDMI-A-1 transform normal",
                          "output eDP-9 transform 90",
                          "output HDMI-A-1 disable",
                          "output HDMI-A-2 enable",
                          "output DP-1 mode 1920x1080@60Hz",
                          "output DP-1 mode 1280x720@59.940Hz",
                          "output HDMI-A-1 mirror output DP-1",
                          "output HDMI-A-1 mirror window 42",
                          "output HDMI-A-1 mirror off",
                      }));
}

TEST(PanelOutputs, CycleAndMirrorChoices) {
    screens::Mode m1{1920, 1080, 60000}, m2{1280, 720, 60000}, m3{800, 600, 60000};
    screens::Output o{.name = "A", .active = true, .modes = {m1, m2, m3}};
    struct Case {
        screens::Mode current;
        std::string want;
    } cases[] = {{m2, "output A mode 800x600@60Hz"},
                 {m3, "output A mode 1920x1080@60Hz"},
                 {{1, 1, 1}, "output A mode 1280x720@60Hz"}};
    for (const Case& c : cases) {
        o.mode = c.current;
        EXPECT_EQ(cycle_mode_command(std::span(&o, 1), "A"), c.want);
    }
    std::vector<screens::Output> ab = {{.name = "A", .active = true, .focused = true}, {.name = "B", .active = false}};
    EXPECT_EQ(mirror_screen_command(ab, "B"), "output B mirror output A");
    EXPECT_EQ(mirror_screen_command(ab, "A"), std::nullopt);
    ab[1].active = true;
    EXPECT_EQ(mirror_screen_command(ab, "A"), "output A mirror output B");
}

struct Config : ::testing::Test {
    testkit::Temp_Dir dir;
    std::string old;
    void SetUp() override {
        if (const char* o = std::getenv("XDG_CONFIG_HOME")) old = o;
        ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        std::filesystem::create_directories(dir.path / "tanvo");
    }
    void TearDown() override { ::setenv("XDG_CONFIG_HOME", old.c_str(), 1); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path / "tanvo" / name) << text;
    }
    std::string read(const std::string& name) { return files::read_small_file((dir.path / "tanvo" / name).string(), 1 << 20); }
};

TEST_F(Config, LayoutsAppliedAndTheAppliedOneMovedFirst) {
    const std::string text =
        "stray line\n[Home]\n# a comment\noutput DP-1 enable scale 1.00\n\n[Work]\noutput HDMI-A-1 enable mode "
        "1920x1080@60Hz\n";
    write("displays.conf", text);
    std::vector<Layout_Profile> list = disp_conf_profiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Home");
    EXPECT_EQ(list[0].lines, std::vector<std::string>{"output DP-1 enable scale 1.00"});
    EXPECT_EQ(list[1].name, "Work");

    Ipc_Peer peer;
    Panel p;
    p.ipc.path = peer.path;
    disp_apply_conf_idx(p, 0);
    EXPECT_EQ(read("displays.conf"), text);
    disp_apply_conf_idx(p, 1);
    disp_apply_conf_idx(p, 7);
    EXPECT_EQ(peer.commands_seen(), (std::vector<std::string>{"output DP-1 enable scale 1.00",
                                                              "output HDMI-A-1 enable mode 1920x1080@60Hz"}));
    std::vector<Layout_Profile> after = disp_conf_profiles();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].name, "Work");
    EXPECT_EQ(after[0].lines, list[1].lines);
    EXPECT_EQ(after[1].name, "Home");
    EXPECT_EQ(after[1].lines, list[0].lines);
    EXPECT_TRUE(read("displays.conf").ends_with("\n"));

    std::filesystem::remove(dir.path / "tanvo/displays.conf");
    EXPECT_TRUE(disp_conf_profiles().empty());
}

TEST(PanelNightLight, TheKeyReadAndWritten) {
    struct Case {
        std::string_view text;
        int mode;
    } cases[] = {{"nightlight=auto\n", 1},     {"  nightlight  =  on  \n", 2}, {"nightlight = yes\n", 0},
                 {"#nightlight = on\n", 0},     {"", 0},                          {"a = 1\nnightlight = on", 2},
                 {"nightlight = on\nnightlight = off\n", 0}};
    for (const Case& c : cases) EXPECT_EQ(nightlight_of(c.text), c.mode) << c.text;
    EXPECT_EQ(with_nightlight("a = 1\r\nnightlight = on\nb = 2", 0), "a = 1\nnightlight = off\nb = 2\n");
    EXPECT_EQ(with_nightlight("nightlight = on\nx\nnightlight=auto\n", 2), "nightlight = on\nx\nnightlight = on\n");
    EXPECT_EQ(with_nightlight("", 5), "nightlight = on\n");
    EXPECT_EQ(with_nightlight("lid = suspend\n", -1), "lid = suspend\nnightlight = off\n");
}

TEST_F(Config, NightLightSetStoresAndRunsTheTool) {
    // A tanvo-nightlight stand-in on PATH that leaves a mark.
    std::filesystem::create_directories(dir.path / "bin");
    std::ofstream(dir.path / "bin/tanvo-nightlight") << "#!/bin/sh\ntouch \"$XDG_CONFIG_HOME/ran\"\n";
    std::filesystem::permissions(dir.path / "bin/tanvo-nightlight", std::filesystem::perms::owner_all);
    std::string path = std::getenv("PATH");
    ::setenv("PATH", ((dir.path / "bin").string() + ":" + path).c_str(), 1);
    write("power.conf", "lid = suspend\nnightlight = on\n");
    EXPECT_EQ(nl_read(), 2);
    EXPECT_EQ(nl_set(5), 2);
    EXPECT_EQ(nl_set(-1), 0);
    EXPECT_EQ(read("power.conf"), "lid = suspend\nnightlight = off\n");
    EXPECT_EQ(nl_read(), 0);
    EXPECT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "ran"); }));
    ::setenv("PATH", path.c_str(), 1);
}

// The menu of n rows (the title's included) is n × 44 + 24 high; its card 256 wide.
TEST(PanelWorkspaceMenu, PlacedWithinTheSurface) {
    auto place = [](float x, float w, float h, int bar, bool bottom, int rows) {
        return menu_place(x, w, h, bar, bottom, float(rows) * 44 + 24);
    };
    Menu_Place left = place(10, 1920, 1080, 44, false, 3);
    EXPECT_FLOAT_EQ(left.x, 0);
    EXPECT_FLOAT_EQ(left.y0, 48);
    Menu_Place right = place(1915, 1920, 1080, 44, false, 3);
    EXPECT_FLOAT_EQ(right.x, 1920 - 256 - 12);  // the card (after the row's 8) ends 4 inside the edge
    EXPECT_FLOAT_EQ(right.x1, 1920 - 4);
    Menu_Place bottom = place(500, 1920, 1080, 40, true, 2);
    EXPECT_FLOAT_EQ(bottom.y0, 924);
    EXPECT_FLOAT_EQ(bottom.y1, 1036);
    EXPECT_FLOAT_EQ(place(0, 100, 600, 40, false, 1).x, 0);  // a surface narrower than the card
}

}  // namespace
}  // namespace morrin_panel

namespace morrin_panel {
namespace {

// The same commands on the compositor itself, two headless outputs: each text is one it
// takes, and its outputs list changes accordingly.
TEST(PanelOutputsOnTheCompositor, TheCommandsChangeTheOutputs) {
    auto comp = comptest::start_comp({.outputs = 2});
    ASSERT_TRUE(comp);
    Panel p;
    p.ipc.path = comptest::ipc_path(*comp).string();
    auto out = [&](const std::string& name) {
        for (screens::Output& o : fetch_screens(p))
            if (o.name == name) return o;
        return screens::Output{};
    };
    ASSERT_EQ(fetch_screens(p).size(), 2u);
    const double scale = out("HEADLESS-2").scale;

    disp_scale(p, "HEADLESS-2", +1);
    EXPECT_TRUE(testkit::wait_for([&] { return out("HEADLESS-2").scale == scale + 0.25; })) << out("HEADLESS-2").scale;
    disp_rotate(p, "HEADLESS-2");
    EXPECT_TRUE(testkit::wait_for([&] { return out("HEADLESS-2").transform == "90"; })) << out("HEADLESS-2").transform;
    disp_rotate(p, "HEADLESS-2");
    EXPECT_TRUE(testkit::wait_for([&] { return out("HEADLESS-2").transform == "180"; }));
    // A headless output offers no modes: the mode commands send nothing.
    EXPECT_TRUE(out("HEADLESS-2").modes.empty());
    EXPECT_EQ(cycle_mode_command(fetch_screens(p), "HEADLESS-2"), std::nullopt);

    disp_mirror_screen(p, "HEADLESS-2");
    EXPECT_TRUE(testkit::wait_for([&] { return out("HEADLESS-2").mirror == screens::Mirror_Kind::Screen; }));
    EXPECT_EQ(out("HEADLESS-2").mirror_of, "HEADLESS-1");
    disp_mirror_off(p, "HEADLESS-2");
    EXPECT_TRUE(testkit::wait_for([&] { return out("HEADLESS-2").mirror == screens::Mirror_Kind::None; }));

    disp_toggle(p, "HEADLESS-2");
    EXPECT_TRUE(testkit::wait_for([&] { return !out("HEADLESS-2").active; }));
    disp_toggle(p, "HEADLESS-2");
    EXPECT_TRUE(testkit::wait_for([&] { return out("HEADLESS-2").active; }));
}

}  // namespace
}  // namespace morrin_panel
