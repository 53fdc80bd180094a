// The tray on the project's compositor with two screens: a program's indicator on
// libayatana-appindicator3 (its menu served by libdbusmenu-glib) registered with the real
// tanvo-shelld shows its green icon in both bars' trays with its title as tooltip, a click
// opens its menu on that screen's bar, the chosen entry reaches the program, and its end
// takes the icon away; an indicator hidden in the tray waits in the overflow popover and
// can be put back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace tray_e2e_test {

using namespace std::chrono_literals;

namespace {

constexpr e2e::Rgba green{0, 200, 0, 255};
constexpr int bar_h = 32;

struct Spot {
    int count = 0, x = 0, y = 0;
};
// The green pixels of rows [y0, y1) of a capture, and their middle.
Spot green_in(const compipc::Picture& p, int y0, int y1) {
    Spot s;
    long sx = 0, sy = 0;
    for (int y = y0; y < std::min(y1, p.h); ++y)
        for (int x = 0; x < p.w; ++x)
            if (e2e::distance(p.at(x, y), green) <= 40) ++s.count, sx += x, sy += y;
    if (s.count) s.x = int(sx / s.count), s.y = int(sy / s.count);
    return s;
}
Spot green_on_bar(const compipc::Picture& p) {
    return green_in(p, 0, bar_h);
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};
// Where rows [y0, y1) of `now` differ from `before`.
Box changed(const compipc::Picture& now, const compipc::Picture& before, int y0, int y1) {
    Box b;
    for (int y = y0; y < std::min(y1, now.h); ++y)
        for (int x = 0; x < now.w; ++x)
            if (e2e::distance(now.at(x, y), before.at(x, y)) > 40)
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
}

// A private session bus with the real tanvo-shelld, the compositor with two screens and a
// top bar of this file holding the tray, and the shell.
struct Desk {
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    std::unique_ptr<shelltest::Session> s;
    testkit::Temp_Dir dir{"shell-tray"};
    std::optional<testkit::Process> daemon, indicator;
    std::vector<shelltest::Screen_Seen> screens;

    std::string start(const std::string& bar_file) {
        if (!bus) return bus.error();
        s = shelltest::start(2, {{"panels.conf", "version = 3\norder = top\n"}, {"panels/top.conf", bar_file}});
        if (!s) return "no compositor";
        auto d = shelltest::start_shelld(bus->address, dir.path);
        if (!d) return d.error();
        daemon = std::move(*d);
        screens = s->screens();
        if (screens.size() != 2) return "not two screens";
        if (!shelltest::run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})) return "no shell";
        for (const auto& sc : screens)
            if (!shelltest::eventually([&] {
                    auto p = s->capture(sc.name);
                    return p && green_on_bar(*p).count == 0;
                }))
                return "no capture of " + sc.name;
        return "";
    }
    // The indicator with a solid green 22-pixel icon (and a submenu in its menu when asked).
    std::string start_indicator(bool submenu = false) {
        compipc::Picture icon{.w = 22, .h = 22};
        for (int i = 0; i < 22 * 22; ++i) icon.px.insert(icon.px.end(), {0, 200, 0, 255});
        if (!e2e::write_png(icon, dir.path / "green.png")) return "no icon file";
        auto p =
            testkit::spawn({"python3", (testkit::source_dir() / "apps/tanvo_shell/testing/peers/indicator.py").string(),
                            (dir.path / "green.png").string(), submenu ? "--submenu" : ""},
                           {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address, "WAYLAND_DISPLAY=" + s->comp->display,
                                    "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "GDK_BACKEND=wayland",
                                    "DISPLAY=", "NO_AT_BRIDGE=1"},
                            .log = dir.path / "indicator.log"});
        if (!p) return p.error();
        indicator = std::move(*p);
        return "";
    }
    bool click(const shelltest::Screen_Seen& sc, int x, int y, bool right = false) {
        return bool(s->command(std::string("seat click ") + (right ? "right " : "") + std::to_string(sc.rect.x + x) +
                               " " + std::to_string(sc.rect.y + y)));
    }
    std::string bar_file() const {
        std::ifstream in(s->config() / "panels/top.conf");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace

TEST(TrayEndToEnd, AnIndicatorShowsOnBothBarsOpensItsMenuAndTakesAChoice) {
    Desk d;
    ASSERT_EQ(d.start("edge = top\nsize = 32\noutputs = all\nend = tray\n"), "");
    ASSERT_EQ(d.start_indicator(), "");
    auto& s = d.s;
    auto& screens = d.screens;

    // The green icon in the tray lane of both bars.
    std::vector<Spot> spots;
    for (const auto& sc : screens) {
        Spot spot;
        ASSERT_TRUE(shelltest::eventually([&] {
            auto p = s->capture(sc.name);
            if (p) spot = green_on_bar(*p);
            return spot.count >= 100;
        })) << sc.name
            << ": " << d.indicator->log_text() << s->shell_log();
        EXPECT_GT(spot.x, sc.rect.w / 2) << "in the end zone";
        spots.push_back(spot);
    }

    // Resting on it shows its title as a tooltip below it, and leaving takes that away.
    auto plain = s->capture(screens[0].name);
    ASSERT_TRUE(plain);
    auto move = [&](int x, int y) {
        return bool(s->command("seat move " + std::to_string(screens[0].rect.x + x) + " " +
                               std::to_string(screens[0].rect.y + y)));
    };
    ASSERT_TRUE(move(spots[0].x, spots[0].y));
    Box tip;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        if (p) tip = changed(*p, *plain, bar_h + 2, p->h);
        return tip.w() > 40 && tip.h() > 10;
    })) << s->shell_log();
    if (auto m = s->capture(screens[0].name)) e2e::write_png(*m, e2e::artifact_dir() / "shell-tray-tooltip.png");
    EXPECT_LT(tip.h(), 80) << "one line";
    EXPECT_LT(std::abs((tip.x0 + tip.x1) / 2 - spots[0].x), 200) << "under the icon";
    ASSERT_TRUE(move(screens[0].rect.w / 2, screens[0].rect.h / 2));
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        return p && changed(*p, *plain, bar_h + 2, p->h).w() < 0;
    })) << "the tooltip goes";

    // A click opens its menu below the bar of that screen only.
    auto before = s->capture(screens[0].name);
    auto other_before = s->capture(screens[1].name);
    ASSERT_TRUE(before && other_before);
    ASSERT_TRUE(d.click(screens[0], spots[0].x, spots[0].y, true));
    Box menu;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(screens[0].name);
        if (p) menu = changed(*p, *before, bar_h + 2, p->h);
        return menu.w() > 60 && menu.h() > 60;
    })) << s->shell_log();
    auto other = s->capture(screens[1].name);
    if (auto m = s->capture(screens[0].name)) e2e::write_png(*m, e2e::artifact_dir() / "shell-tray-menu.png");
    ASSERT_TRUE(other);
    EXPECT_LT(e2e::count_changed(*other, *other_before, 0, bar_h + 2, other->w, other->h - bar_h - 2), 50)
        << "the other screen's bar shows no menu";

    // Its first entry, "Say hello", reaches the program.
    ASSERT_TRUE(d.click(screens[0], (menu.x0 + menu.x1) / 2, menu.y0 + 20));
    EXPECT_TRUE(shelltest::eventually(
        [&] { return d.indicator->log_text().find("chose Say hello") != std::string::npos; }, 30s))
        << d.indicator->log_text();

    // The program ends: the icon goes from both bars.
    d.indicator->stop();
    for (const auto& sc : screens)
        EXPECT_TRUE(shelltest::eventually([&] {
            auto p = s->capture(sc.name);
            return p && green_on_bar(*p).count == 0;
        })) << sc.name;
}

TEST(TrayEndToEnd, AHiddenIndicatorWaitsInTheOverflowPopoverAndGoesBackToTheBar) {
    Desk d;
    // With two screens every status item is on the bar: nothing is hidden but the program.
    ASSERT_EQ(d.start("edge = top\nsize = 32\noutputs = all\nend = tray\ntray.hidden = tanvo-test-indicator\n"), "");
    auto& s = d.s;
    const auto& sc = d.screens[0];
    auto empty = s->capture(sc.name);
    ASSERT_TRUE(empty);
    ASSERT_EQ(d.start_indicator(), "");

    // Not on the bar, but a button for the overflow comes at the end, the status items
    // moving aside for it.
    Box more;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (p) more = changed(*p, *empty, 0, bar_h);
        return more.w() >= 8 && more.h() >= 4;
    })) << s->shell_log();
    auto bar = s->capture(sc.name);
    ASSERT_TRUE(bar);
    EXPECT_EQ(green_on_bar(*bar).count, 0) << "a hidden program's icon is only in the overflow";
    EXPECT_GT(more.x0, sc.rect.w / 2);

    // Its popover shows the green icon below the bar, on this screen only.
    auto other_before = s->capture(d.screens[1].name);
    ASSERT_TRUE(d.click(sc, more.x1 - 4, (more.y0 + more.y1) / 2));
    Spot icon;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (p) icon = green_in(*p, bar_h + 2, p->h);
        return icon.count >= 100;
    })) << s->shell_log();
    auto other = s->capture(d.screens[1].name);
    ASSERT_TRUE(other && other_before);
    EXPECT_EQ(green_in(*other, 0, other->h).count, 0);

    // A right-click on it opens the program's menu with "Show on the bar" last; that puts
    // the icon back on the bar and takes the option out of the bar's file.
    auto popover = s->capture(sc.name);
    if (popover) e2e::write_png(*popover, e2e::artifact_dir() / "shell-tray-overflow.png");
    ASSERT_TRUE(popover);
    ASSERT_TRUE(d.click(sc, icon.x, icon.y, true));
    Box menu;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (!p) return false;
        menu = changed(*p, *popover, bar_h + 2, p->h);
        // The menu has three entries (about 34 pixels each) and stands apart from the icon.
        return menu.w() > 60 && menu.h() > 90;
    })) << s->shell_log();
    ASSERT_TRUE(d.click(sc, (menu.x0 + menu.x1) / 2, menu.y1 - 22));
    Spot back;
    EXPECT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (p) back = green_on_bar(*p);
        return back.count >= 100;
    })) << s->shell_log();
    EXPECT_TRUE(shelltest::eventually([&] { return d.bar_file().find("tray.hidden") == std::string::npos; }, 30s))
        << d.bar_file();
}

// A submenu of a tray item's menu (the tray at the bar's right end) opens beside its row,
// on the menu's left where the screen has no room on its right, and its entry reaches the
// program.
TEST(TrayEndToEnd, ASubmenuOpensBesideItsRow) {
    Desk d;
    ASSERT_EQ(d.start("edge = top\nsize = 32\noutputs = all\nend = tray\n"), "");
    ASSERT_EQ(d.start_indicator(true), "");
    auto& s = d.s;
    const auto& sc = d.screens[0];
    Spot spot;
    ASSERT_TRUE(shelltest::eventually([&] {
        auto p = s->capture(sc.name);
        if (p) spot = green_on_bar(*p);
        return spot.count >= 100;
    })) << d.indicator->log_text()
        << s->shell_log();
    auto before = s->capture(sc.name);
    ASSERT_TRUE(before);
    ASSERT_TRUE(d.click(sc, spot.x, spot.y, true));
    Box menu;
    std::optional<compipc::Picture> shown;
    ASSERT_TRUE(shelltest::eventually([&] {
        shown = s->capture(sc.name);
        if (shown) menu = changed(*shown, *before, bar_h + 2, shown->h);
        // Three entries, a line and the bar's own entry, about 34 pixels each.
        return menu.w() > 60 && menu.h() > 140;
    })) << s->shell_log();
    ASSERT_TRUE(shelltest::eventually([&] {
        auto again = s->capture(sc.name);
        const bool still = again && changed(*again, *shown, 0, again->h).w() < 0;
        shown = std::move(again);
        return still;
    })) << "the menu is drawn";
    // The rows of the menu holding text, top to bottom: the third is "More".
    const e2e::Rgba fill = shown->at(menu.x0 + 6, (menu.y0 + menu.y1) / 2);
    std::vector<std::pair<int, int>> rows;
    for (int y = menu.y0 + 2; y < menu.y1 - 2; ++y) {
        int unlike = 0;
        for (int x = menu.x0 + 8; x < menu.x1 - 8; ++x) unlike += e2e::distance(shown->at(x, y), fill) > 60;
        if (unlike < 3) continue;
        if (rows.empty() || rows.back().second + 3 < y)
            rows.push_back({y, y});
        else
            rows.back().second = y;
    }
    ASSERT_GE(rows.size(), 3u) << e2e::keep(*shown, "shell-tray-submenu-rows.png");
    const int row_y = (rows[2].first + rows[2].second) / 2;
    ASSERT_TRUE(d.click(sc, (menu.x0 + menu.x1) / 2, row_y));
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(shelltest::eventually([&] {
        now = s->capture(sc.name);
        if (!now) return false;
        // What changed left of the menu: the submenu.
        return changed(*now, *shown, bar_h + 2, now->h).x0 < menu.x0 - 40;
    })) << (now ? e2e::keep(*now, "shell-tray-submenu-failed.png") : "")
        << s->shell_log();
    e2e::write_png(*now, e2e::artifact_dir() / "shell-tray-submenu.png");
    // Its box, left of the menu: the columns left of the menu that changed.
    Box beside;
    for (int y = bar_h + 2; y < now->h; ++y)
        for (int x = 0; x < menu.x0 - 2; ++x)
            if (e2e::distance(now->at(x, y), shown->at(x, y)) > 40)
                beside = {std::min(beside.x0, x), std::min(beside.y0, y), std::max(beside.x1, x),
                          std::max(beside.y1, y)};
    EXPECT_GT(beside.w(), 60) << e2e::keep(*now, "shell-tray-submenu-failed.png");
    EXPECT_GT(beside.x1, menu.x0 - 40) << "the submenu touches its menu";
    EXPECT_LT(std::abs(beside.y0 - row_y), 60) << "level with its row";
    // Its entry reaches the program.
    ASSERT_TRUE(d.click(sc, (beside.x0 + beside.x1) / 2, beside.y0 + 20));
    EXPECT_TRUE(
        shelltest::eventually([&] { return d.indicator->log_text().find("chose Say more") != std::string::npos; }, 30s))
        << d.indicator->log_text();
}

}  // namespace tray_e2e_test
