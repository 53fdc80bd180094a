// The Control Centre on the compositor beside the stand-in daemon: a click on its chip
// opens the popover under it, and the Wi-Fi tile follows the daemon's switch.
#include <gtest/gtest.h>

#include "apps/tanvo_shell/cc/tests/cc_desk.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

TEST(ShellCc, TheChipOpensThePopoverUnderItAndTheWifiTileFollowsTheDaemon) {
    Cc_Desk d;
    ASSERT_TRUE(d.start_peer());
    d.set("Network", "WifiPresent", dbus::Value(true));
    d.set("Network", "WifiEnabled", dbus::Value(true));
    d.set("Network", "WifiNetwork", dbus::Value(std::string("Home")));
    ASSERT_TRUE(d.start_shell()) << d.why;
    ASSERT_TRUE(d.open()) << d.why;
    const Box pop = d.popover;
    EXPECT_GE(pop.y, bar_size) << "under the bar";
    EXPECT_LE(pop.y, bar_size + 16) << "hanging from it";
    EXPECT_LT(pop.x + pop.w, d.screen.w + 1) << "inside the screen";
    EXPECT_GE(pop.x + pop.w, d.screen.w - 40) << "under the chip at the bar's end";
    EXPECT_GE(pop.w, 360) << "the popover's width";
    EXPECT_GE(pop.h, 300) << "tiles, the Appearance card and the sections";

    // The Wi-Fi tile is the grid's first, at the popover's top left (its shadow included in
    // the box found); its switch fills with the accent while on.
    const int tx = pop.x, ty = pop.y;
    auto before = d.settled();
    ASSERT_TRUE(before);
    d.set("Network", "WifiEnabled", dbus::Value(false));
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(eventually(
        [&] {
            now = d.s->capture(d.screen_name);
            return now && e2e::count_changed(*before, *now, tx, ty, 120, 90, 40) > 200;
        },
        30s))
        << d.s->shell_log() << (now ? e2e::keep(*now, "shell-cc-wifi.png") : "");
    EXPECT_LT(e2e::count_changed(*before, *now, pop.x + 200, pop.y + pop.h - 60, 150, 50, 40), 100)
        << "the rest of the popover stays";
    e2e::write_png(*now, e2e::artifact_dir() / "shell-cc-wifi.png");
}

}  // namespace

namespace {

TEST(ShellCc, AClickOnTheDoNotDisturbTilesTitleTogglesIt) {
    Cc_Desk d;
    ASSERT_TRUE(d.start_peer());
    d.set("Network", "WifiPresent", dbus::Value(true));
    d.set("Network", "WifiEnabled", dbus::Value(true));
    ASSERT_TRUE(d.start_shell()) << d.why;
    ASSERT_TRUE(d.open()) << d.why;
    auto before = d.settled();
    ASSERT_TRUE(before);
    e2e::write_png(*before, e2e::artifact_dir() / "shell-cc-dnd-off.png");
    // Under the wide Wi-Fi and Bluetooth tiles, Do Not Disturb is the first square tile
    // (20 px in, 80 wide, 90 below the top): its icon above, its title near its bottom.
    // The click lands on the title, below the icon's switch.
    const Box pop = d.popover;
    const int x = pop.x + 60, y = pop.y + 152;
    ASSERT_TRUE(d.s->command("seat click " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(eventually([&] { return d.peer_log().find("DoNotDisturb 1") != std::string::npos; }, 20s))
        << d.peer_log() << e2e::keep(*d.s->capture(d.screen_name), "shell-cc-dnd-failed.png");
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(eventually(
        [&] {
            now = d.s->capture(d.screen_name);
            return now && e2e::count_changed(*before, *now, pop.x + 20, pop.y + 90, 80, 90, 40) > 200;
        },
        30s))
        << (now ? e2e::keep(*now, "shell-cc-dnd-failed.png") : "");
    e2e::write_png(*now, e2e::artifact_dir() / "shell-cc-dnd-on.png");
}

}  // namespace
