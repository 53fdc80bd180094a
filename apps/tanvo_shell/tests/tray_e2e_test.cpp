// The tray on the project's compositor with two screens: a program's indicator on
// libayatana-appindicator3 (its menu served by libdbusmenu-glib) registered with the real
// tanvo-shelld shows its green icon in both bars' trays, a click opens its menu on that
// screen's bar, the chosen entry reaches the program, and its end takes the icon away.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/tanvo_shell/tests/session.hpp"
#include "testkit/testkit.hpp"

using namespace std::chrono_literals;

namespace {

constexpr e2e::Rgba green{0, 200, 0, 255};

struct Spot {
    int count = 0, x = 0, y = 0;
};
// The green pixels of a band at the top of a capture, and their middle.
Spot green_in(const compipc::Picture& p, int height) {
    // The sums are long so that adding up the coordinates of many pixels does not overflow an int;
    // the division happens once at the end.
    Spot s;
    long sx = 0, sy = 0;
    // Stops at the picture's own height, so a capture shorter than the band is not read past its
    // end.
    for (int y = 0; y < std::min(height, p.h); ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), green) <= 40) ++s.count, sx += x, sy += y;
    // Without a match the middle stays at 0,0 and nothing is divided by zero, so callers test
    // count before they use x and y.
    if (s.count) s.x = int(sx / s.count), s.y = int(sy / s.count);
    return s;
}

// Asks the bus daemon itself, waiting at most 5 seconds. An error, an empty reply or a value that
// is not a bool all count as "not owned", so the function can be polled while the service is still
// starting.
bool owned(dbus::Connection& c, const std::string& name) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", {dbus::Value(name)});
    dbus::Call_Result r = dbus::call(c, m, 5000);
    auto* b = r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<bool>(r.reply.body[0]) : nullptr;
    return b && *b;
}

}  // namespace

TEST(TrayEndToEnd, AnIndicatorShowsOnBothBarsOpensItsMenuAndTakesAChoice) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto s = shelltest::start(2, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nend = tray\n"}});
    ASSERT_TRUE(s);
    testkit::Temp_Dir dir("shell-tray");
    // The file, socket and directory paths lie in the temporary directory, and the test creates
    // neither "nosys" nor "no" there, so the daemon is not pointed at the machine's system bus,
    // rfkill device or backlights.
    std::vector<std::string> daemon_env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir.path / "nosys").string(),
                                           "XDG_STATE_HOME=" + (dir.path / "state").string(),
                                           "SHELLD_RFKILL_DEVICE=" + (dir.path / "no").string(),
                                           "SHELLD_BACKLIGHT_DIR=" + (dir.path / "no").string(),
                                           "XDG_SESSION_ID="};
    auto daemon = testkit::spawn({(e2e::bin_dir() / "tanvo-shelld").string()},
                                 {.env = daemon_env, .log = dir.path / "shelld.log"});
    ASSERT_TRUE(daemon) << daemon.error();
    auto control = dbus::connect_address(bus->address);
    ASSERT_TRUE(control);
    // The shell and the indicator both start after the watcher's name is owned, so neither has to
    // cope with a bus that lacks it.
    ASSERT_TRUE(shelltest::eventually([&] { return owned(**control, "org.kde.StatusNotifierWatcher"); }, 30s))
        << daemon->log_text();

    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 2u);
    ASSERT_TRUE(shelltest::run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}));
    // Proves that the top 32 rows hold no green before the indicator runs; otherwise the later
    // search could pass on something the bar draws itself.
    for (const auto& sc : screens)
        ASSERT_TRUE(shelltest::eventually([&] {
            auto p = s->capture(sc.name);
            return p && green_in(*p, 32).count == 0;
        })) << sc.name;

    // An opaque square of 22 by 22, 484 pixels. The wait below asks for 100 of them, which leaves
    // room for scaling and blended edges.
    compipc::Picture icon{.w = 22, .h = 22};
    for (int i = 0; i < 22 * 22; ++i) icon.px.insert(icon.px.end(), {0, 200, 0, 255});
    ASSERT_TRUE(e2e::write_png(icon, dir.path / "green.png"));
    auto indicator = testkit::spawn(
        {"python3", (testkit::source_dir() / "apps/tanvo_shell/tests/peers/indicator.py").string(),
         (dir.path / "green.png").string()},
        {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address, "WAYLAND_DISPLAY=" + s->comp->display,
                 "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "GDK_BACKEND=wayland", "DISPLAY=", "NO_AT_BRIDGE=1"},
         .log = dir.path / "indicator.log"});
    ASSERT_TRUE(indicator) << indicator.error();

    // The green icon in the tray lane of both bars.
    std::vector<Spot> spots;
    for (const auto& sc : screens) {
        Spot spot;
        // A failed capture leaves spot as the last good one set it; the final value is the one
        // kept for the click.
        ASSERT_TRUE(shelltest::eventually([&] {
            auto p = s->capture(sc.name);
            if (p) spot = green_in(*p, 32);
            return spot.count >= 100;
        })) << sc.name
            << ": " << indicator->log_text() << s->shell_log();
        EXPECT_GT(spot.x, sc.rect.w / 2) << "in the end zone";
        spots.push_back(spot);
    }

    // A click opens its menu below the bar of that screen only.
    auto before = s->capture(screens[0].name);
    auto other_before = s->capture(screens[1].name);
    ASSERT_TRUE(before && other_before);
    // Spots are relative to their own screen while the click takes positions in the whole layout,
    // so the screen's origin is added.
    ASSERT_TRUE(s->command("seat click right " + std::to_string(screens[0].rect.x + spots[0].x) + " " +
                           std::to_string(screens[0].rect.y + spots[0].y)));
    // Starts inside out, so the first changed pixel sets all four sides. With no change x1 - x0 is
    // negative and the size test below fails.
    struct Box {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    } menu;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        if (!p) return false;
        // Emptied on each try, so pixels that changed only in an earlier capture do not widen the
        // box.
        menu = {};
        // Begins two rows below the 32 pixel bar, which keeps a pressed or highlighted icon out of
        // the menu's box.
        for (int y = 34; y < p->h; ++y)
            for (int x = 0; x < p->w; ++x)
                if (e2e::distance(p->at(x, y), before->at(x, y)) > 40)
                    menu = {std::min(menu.x0, x), std::min(menu.y0, y), std::max(menu.x1, x), std::max(menu.y1, y)};
        return menu.x1 - menu.x0 > 60 && menu.y1 - menu.y0 > 60;
    })) << s->shell_log();
    // Captured only once the menu is seen on the first screen, so a menu on the wrong bar has had
    // the same time to appear. Fewer than 50 changed pixels are tolerated.
    auto other = s->capture(screens[1].name);
    ASSERT_TRUE(other);
    EXPECT_LT(e2e::count_changed(*other, *other_before, 0, 34, other->w, other->h - 34), 50)
        << "the other screen's bar shows no menu";

    // Its first entry, "Say hello", reaches the program.
    ASSERT_TRUE(s->command("seat click " + std::to_string(screens[0].rect.x + (menu.x0 + menu.x1) / 2) + " " +
                           std::to_string(screens[0].rect.y + menu.y0 + 20)));
    EXPECT_TRUE(
        shelltest::eventually([&] { return indicator->log_text().find("chose Say hello") != std::string::npos; }, 30s))
        << indicator->log_text();

    // The program ends: the icon goes from both bars.
    indicator->stop();
    for (const auto& sc : screens)
        EXPECT_TRUE(shelltest::eventually([&] {
            auto p = s->capture(sc.name);
            return p && green_in(*p, 32).count == 0;
        })) << sc.name;
}
