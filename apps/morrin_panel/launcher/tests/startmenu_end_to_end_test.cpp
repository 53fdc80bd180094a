// The start menu on the compositor: the bar's launcher button clicked through the seat opens
// it at the button, a category chip narrows the apps to that category, a right click on an
// app opens its item menu whose dock row pins it in dock.conf, and a click on the app starts
// its command through tanvo-launch and closes the menu.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "apps/morrin_panel/testing/cards.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int bar_h = 40;
// The card's left edge and its parts, for a launcher button at the bar's left end.
constexpr int card_x = 12, card_y = bar_h, pad = 8;
constexpr int body_y = card_y + pad + 46 + pad;
constexpr int chip_x = card_x + pad, chip_h = 32, chip_gap = 2;
constexpr int apps_x = chip_x + 132 + 8 + 1 + 8, row_h = 38;

int chip_centre_y(int shown_index) {
    return body_y + shown_index * (chip_h + chip_gap) + chip_h / 2;
}
// Ink across app row k of the list (its name), against the card's colour beside the list.
int row_ink(const Picture& p, int k) {
    Rgba card = p.at(card_x + 3, body_y + 200);
    return count_unlike(p, apps_x + 4 + 40, body_y + 4 + k * (row_h + 1) + 8, 200, row_h - 16, card, 30);
}

// The text lines down the item menu at (x, y): each a run of rows with ink against the
// menu's own colour; their middles.
std::vector<int> menu_lines(const Picture& p, int x, int y, int h) {
    Rgba fill = p.at(x + 3, y + h / 2);
    std::vector<int> mids;
    int start = -1;
    for (int row = y + 2; row < y + h - 2; ++row) {
        bool ink = count_unlike(p, x + 12, row, 150, 1, fill, 40) > 0;
        if (ink && start < 0) start = row;
        if (!ink && start >= 0) {
            mids.push_back((start + row) / 2);
            start = -1;
        }
    }
    return mids;
}

// The panel with the launcher button at its left end and the clock, the launcher a start menu.
std::optional<Session> start_menu_panels(std::string& error, comptest::Comp_Options& o) {
    o.config_files["launcher.conf"] = "launcher_mode = startmenu\n";
    return panel_testing::start_panels(error, o,
                                       "height = " + std::to_string(bar_h) +
                                           "\nleft = tanvo\ncenter = clock\nright =\nmigrated = tiling, remote, "
                                           "weather, replay\n");
}

TEST(Panel_End_To_End, TheStartMenuNarrowsToACategoryAndStartsAnApp) {
    std::string error;
    testkit::Temp_Dir home;
    auto apps = home.path / ".local/share/applications";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "org.fixture.Browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=fixture-browser --new-window\n"
           "Categories=Network;WebBrowser;\n";
    std::ofstream(apps / "org.fixture.Writer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer\nCategories=Office;\n";
    auto log = home.path / "launched";
    comptest::Comp_Options o;
    o.env = {"HOME=" + home.path.string(), "XDG_DATA_DIRS=" + (home.path / "none").string(), "USER=fixture"};
    o.programs["tanvo-launch"] = "printf '%s|' \"$@\" >> '" + log.string() + "'";
    // The dock reads its pins as it starts: a stand-in that writes down each start.
    const auto docks = home.path / "dock-starts";
    o.programs["tanvo-dock"] = "echo \"$TANVO_DOCK_OUTPUT\" >> '" + docks.string() + "'; exec sleep 600";
    auto s = start_menu_panels(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(docks) == "HEADLESS-1\n"; })) << file_text(docks);

    // The button opens the card at the bar's left end; All lists both apps, Browser first.
    auto open = [&](const Picture& p) { return row_ink(p, 0) > 20 && row_ink(p, 1) > 20; };
    Picture shot = panel_testing::click_until(*s, "HEADLESS-1", 30, bar_h / 2, open);
    ASSERT_TRUE(shot.w > 0 && open(shot)) << keep(shot, "panel-startmenu-failed.png") << s->comp->log();

    // Favorites, All, Internet, Office: the Internet chip leaves the browser alone.
    auto narrowed = [&](const Picture& p) { return row_ink(p, 0) > 20 && row_ink(p, 1) == 0; };
    shot = panel_testing::click_until(*s, "HEADLESS-1", chip_x + 60, chip_centre_y(2), narrowed);
    ASSERT_TRUE(shot.w > 0 && narrowed(shot)) << keep(shot, "panel-startmenu-failed.png") << s->comp->log();
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-startmenu.png"));

    // A right click on the row opens its item menu at the pointer: the app's name, Launch,
    // Pin to dock, Pin to taskbar, Add to desktop. Its dock row pins the app.
    const int menu_x = apps_x + 100, menu_y = body_y + 4 + row_h / 2;
    auto menu_shows = [&](const Picture& p) { return menu_lines(p, menu_x, menu_y, 244).size() == 5; };
    for (int attempt = 0; attempt < 5 && !menu_shows(shot); ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(menu_x) + " " + std::to_string(menu_y)));
        testkit::wait_for([&] { return menu_shows(shot = panel_testing::capture(*s, "HEADLESS-1")); },
                          std::chrono::seconds(5));
    }
    ASSERT_TRUE(menu_shows(shot)) << keep(shot, "panel-startmenu-failed.png") << s->comp->log();
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-startmenu-item.png"));
    int dock_row = menu_lines(shot, menu_x, menu_y, 244)[2];
    auto dock_conf = s->comp->config / "tanvo/dock.conf";
    for (int attempt = 0; attempt < 5 && file_text(dock_conf).empty(); ++attempt) {
        ASSERT_TRUE(seat_click(*s, menu_x + 60, dock_row));
        testkit::wait_for([&] { return !file_text(dock_conf).empty(); }, std::chrono::seconds(5));
    }
    EXPECT_EQ(file_text(dock_conf), "pins = org.fixture.Browser\n");
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(docks) == "HEADLESS-1\nHEADLESS-1\n"; }))
        << "the compositor starts its dock again to read the pins: " << file_text(docks) << s->comp->log();
    ASSERT_TRUE(testkit::wait_for([&] {
        Picture p = panel_testing::capture(*s, "HEADLESS-1");
        return p.w > 0 && menu_lines(p, menu_x, menu_y, 244).size() < 5 && row_ink(p, 0) > 20;
    })) << "the item menu closed, the start menu stays";

    // A click on the row starts its command, one word, and closes the menu.
    std::string got;
    for (int attempt = 0; attempt < 5 && got.empty(); ++attempt) {
        ASSERT_TRUE(seat_click(*s, apps_x + 100, body_y + 4 + row_h / 2));
        testkit::wait_for([&] { return (got = file_text(log)).ends_with("|"); }, std::chrono::seconds(5));
    }
    EXPECT_EQ(got, "fixture-browser --new-window|") << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] {
        Picture p = panel_testing::capture(*s, "HEADLESS-1");
        return p.w > 0 && row_ink(p, 0) == 0;
    })) << "the menu closed";
}

}  // namespace

// The start button's tip: it shows while the pointer rests on the button; the click that
// opens the menu hides it, and it stays hidden after Escape closes the menu, with the
// pointer still on the button and once it has moved away over the desktop.
TEST(Panel_End_To_End, TheStartButtonsTipGoesWithTheMenuAndStaysAway) {
    std::string error;
    testkit::Temp_Dir home;
    comptest::Comp_Options o;
    o.env = {"HOME=" + home.path.string(), "XDG_DATA_DIRS=" + (home.path / "none").string(), "USER=fixture"};
    o.programs["tanvo-launch"] = "true";
    auto s = start_menu_panels(error, o);
    ASSERT_TRUE(s) << error;
    // Below the button, where its tip shows: the desktop before anything is asked for.
    constexpr int below_x = 0, below_y = bar_h + 2, below_w = 420, below_h = 50;
    ASSERT_TRUE(seat_move(*s, 600, 400));
    Picture bare;
    ASSERT_TRUE(testkit::wait_for([&] {
        bare = panel_testing::capture(*s, "HEADLESS-1");
        return bare.w > 0;
    }));
    auto tip_shown = [&](const Picture& p) {
        return p.w > 0 && count_changed(p, bare, below_x, below_y, below_w, below_h, 24) > 40;
    };
    ASSERT_TRUE(seat_move(*s, 30, bar_h / 2));
    Picture shot;
    ASSERT_TRUE(testkit::wait_for([&] { return tip_shown(shot = panel_testing::capture(*s, "HEADLESS-1")); }))
        << "the tip shows on a resting pointer " << keep(shot, "panel-start-tip-failed.png");
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-start-tip.png"));

    auto open = [&](const Picture& p) { return count_changed(p, bare, card_x + 40, body_y + 40, 300, 100, 24) > 2000; };
    shot = panel_testing::click_until(*s, "HEADLESS-1", 30, bar_h / 2, open);
    ASSERT_TRUE(shot.w > 0 && open(shot)) << keep(shot, "panel-start-tip-failed.png") << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));
    ASSERT_TRUE(testkit::wait_for([&] {
        shot = panel_testing::capture(*s, "HEADLESS-1");
        return shot.w > 0 && !open(shot);
    })) << "Escape closed the menu "
        << keep(shot, "panel-start-tip-failed.png");
    // Over two seconds, four times the tip's delay, nothing shows below the button.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        shot = panel_testing::capture(*s, "HEADLESS-1");
        ASSERT_FALSE(tip_shown(shot)) << "the tip came back after the menu closed "
                                      << keep(shot, "panel-start-tip-after-menu.png");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-start-tip-after-menu.png"));
    ASSERT_TRUE(seat_move(*s, 600, 400));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shot = panel_testing::capture(*s, "HEADLESS-1");
    EXPECT_FALSE(tip_shown(shot)) << keep(shot, "panel-start-tip-away.png");
}
