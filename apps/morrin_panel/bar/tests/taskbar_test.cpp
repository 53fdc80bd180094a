// What the taskbar and the workspace buttons show, from window and workspace lists as the
// compositor gives them, the lists read from a scripted compositor, and the pictures of
// applications.
#include <gtest/gtest.h>

#include <format>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/testing/small_png_theme.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

#include <filesystem>
#include <fstream>

namespace mp = morrin_panel;

namespace {

// The default title is the same for every window, so it plays a part only in cases that leave the
// app id empty and pass a title of their own.
mp::Window win(std::int64_t id, std::string app, std::string out, bool focused = false, std::string title = "t",
               bool urgent = false) {
    return {.id = id,
            .app_id = std::move(app),
            .title = std::move(title),
            .focused = focused,
            .urgent = urgent,
            .output = std::move(out)};
}

// The taskbar's places as text: app ids of running groups, "+id" for pinned launchers.
std::vector<std::string> places(const std::vector<mp::Window>& ws, const std::vector<std::string>& pins,
                                std::string_view output = "DP-1") {
    // The groups are kept in a variable because the items returned by taskbar_order refer to them
    // by index.
    auto groups = mp::group_windows(ws, output);
    std::vector<std::string> out;
    // A running group is written as its key and window count, such as "foot×3", and a pin without
    // a window as "+firefox", so one list of strings checks grouping, order and kind together.
    for (const mp::Tb_Item& i : mp::taskbar_order(groups, pins))
        out.push_back(i.group ? groups[*i.group].key() + "×" + std::to_string(groups[*i.group].count) : "+" + i.pin);
    return out;
}

TEST(PanelTaskbar, GroupsAndOrder) {
    std::vector<mp::Window> three = {win(5, "foot", "DP-1"), win(6, "foot", "DP-1"), win(7, "foot", "DP-1")};
    // Each case goes through group_windows and then taskbar_order, so want depends on both the
    // output filter and the pins.
    struct Case {
        const char* what;
        std::vector<mp::Window> windows;
        std::vector<std::string> pins;
        std::string output;
        std::vector<std::string> want;
    } cases[] = {
        {"three windows of one app: one button", three, {}, "DP-1", {"foot×3"}},
        {"none on another output", three, {}, "HDMI-A-1", {}},
        {"every output for a panel without one", three, {}, "", {"foot×3"}},
        {"equal titles without app ids group",
         {win(1, "", "DP-1", false, "Untitled"), win(2, "", "DP-1", false, "Untitled"),
          win(3, "", "DP-1", false, "Other")},
         {},
         "DP-1",
         {"Untitled×2", "Other×1"}},
        {"a pin shows a launcher until its window opens", {}, {"firefox"}, "DP-1", {"+firefox"}},
        {"then its running button in the same place",
         {win(9, "foot", "DP-1"), win(4, "org.mozilla.firefox", "DP-1")},
         {"firefox"},
         "DP-1",
         {"org.mozilla.firefox×1", "foot×1"}},
        {"unpinned groups after the pinned, oldest first",
         {win(30, "c", "DP-1"), win(10, "b", "DP-1"), win(20, "a", "DP-1"), win(40, "pinned", "DP-1")},
         {"pinned"},
         "DP-1",
         {"pinned×1", "b×1", "a×1", "c×1"}},
        {"an exact key wins over a match by last part",
         {win(1, "org.mozilla.firefox", "DP-1"), win(2, "firefox", "DP-1")},
         {"firefox"},
         "DP-1",
         {"firefox×1", "org.mozilla.firefox×1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(places(c.windows, c.pins, c.output), c.want) << c.what;
}

TEST(PanelTaskbar, ActWindowAndClicks) {
    // The focused window, else the last urgent one, else the first.
    auto g = mp::group_windows({win(3, "a", "X"), win(1, "a", "X", false, "t", true), win(2, "a", "X")}, "X");
    ASSERT_EQ(g.size(), 1u);
    // Window 3 comes first and holds the place, urgent window 1 takes it over, and window 2 is
    // neither focused nor urgent and changes nothing.
    EXPECT_EQ(g[0].act_window, 1);
    // The lowest id counts, not the first in the list, which is 3.
    EXPECT_EQ(g[0].oldest_window, 1);
    EXPECT_TRUE(g[0].urgent);
    // Here the focused window comes before the urgent one, which must not take act_window from it.
    g = mp::group_windows({win(3, "a", "X", true), win(1, "a", "X", false, "t", true)}, "X");
    EXPECT_EQ(g[0].act_window, 3);
    EXPECT_EQ(mp::taskbar_click(g[0]).kind, mp::Kind::Window_Preview_Toggle) << "two windows: the preview";
    auto one = mp::group_windows({win(8, "a", "X", true)}, "X")[0];
    EXPECT_EQ(mp::taskbar_click(one).kind, mp::Kind::Window_Minimize) << "the focused single window minimises";
    // Only the focus is cleared, so the change from minimising to focusing can come from nothing
    // else.
    one.focused = false;
    auto focus = mp::taskbar_click(one);
    EXPECT_EQ(focus.kind, mp::Kind::Window_Focus);
    EXPECT_EQ(focus.win_id, 8);
}

TEST(PanelWorkspaces, ButtonsFollowTheOutputRules) {
    // One workspace for each rule: 1 is on an output, 2 is on another and has a name, 3 is on none
    // but prefers an output in use, and 4 prefers one that no workspace is on.
    std::vector<mp::Workspace> list = {
        {.num = 1, .focused = true, .output = "DP-1", .window_count = 1},
        {.num = 2, .name = "web", .output = "HDMI-A-1", .window_count = 2},
        {.num = 3, .pref_output = "HDMI-A-1"},
        {.num = 4, .pref_output = "VGA-1"},
    };
    // Reduces the buttons to their labels, so a workspace with a name appears by its name and not
    // its number.
    auto nums = [](const std::vector<mp::Ws_Button>& b) {
        std::vector<std::string> out;
        for (auto& x : b) out.push_back(x.label);
        return out;
    };
    EXPECT_EQ(nums(mp::workspace_buttons(list, "DP-1", 4)), (std::vector<std::string>{"1", "4"}))
        << "4 prefers an output no workspace is on: the primary output's panel shows it";
    // Workspace 2 is on this output and 3 only prefers it. Workspace 4 is absent because the
    // lowest number, 1, makes DP-1 the primary output.
    EXPECT_EQ(nums(mp::workspace_buttons(list, "HDMI-A-1", 4)), (std::vector<std::string>{"web", "3"}));
    // The count of 6 is above the highest number in the list, so 5 and 6 are buttons without a
    // workspace behind them.
    auto all = mp::workspace_buttons(list, "", 6);
    EXPECT_EQ(nums(all), (std::vector<std::string>{"1", "web", "3", "4", "5", "6"}));
    EXPECT_EQ(all[0].look, mp::Ws_Button::Look::Focused);
    // Workspace 2 has windows but not the focus, which makes it busy; workspace 3 has neither.
    EXPECT_EQ(all[1].look, mp::Ws_Button::Look::Busy);
    EXPECT_EQ(all[2].look, mp::Ws_Button::Look::Empty);
    // The reverse of the case above: the highest number, 6, is over the count of 4 and decides the
    // length.
    EXPECT_EQ(nums(mp::workspace_buttons({{.num = 6}}, "", 4)).size(), 6u);
    EXPECT_TRUE(mp::workspace_buttons({}, "DP-1", 4).empty()) << "no compositor: nothing for an output's panel";
    // With no list and no output the count alone gives the buttons.
    EXPECT_EQ(mp::workspace_buttons({}, "", 4).size(), 4u);
}

// Runs the same output rules on workspaces read through fetch_workspaces from the scripted peer,
// so the reading of the JSON keys is covered as well as the choice of buttons.
TEST(PanelWorkspaces, EachOutputsPanelShowsItsOwnFromTheCompositor) {
    panel_testing::Ipc_Peer peer;
    peer.set(
        &panel_testing::Ipc_Peer::workspaces,
        R"([{"num":1,"name":"","focused":true,"visible":true,"output":"DP-1","pref_output":"","window_count":1},)"
        R"({"num":2,"name":"mail","focused":false,"visible":true,"output":"HDMI-A-1","pref_output":"","window_count":0},)"
        R"({"num":3,"name":"","focused":false,"visible":false,"output":"","pref_output":"HDMI-A-1","window_count":0}])");
    auto shown = [&](std::string output) {
        // Each call uses a fresh panel that differs only in its output, so no state passes from
        // one output's result to the other's.
        mp::Panel p;
        p.my_output = output;
        p.ipc.path = peer.path;
        std::vector<std::string> out;
        for (auto& b : mp::workspace_buttons(mp::fetch_workspaces(p), p.my_output, p.workspace_count))
            out.push_back(b.label);
        return out;
    };
    EXPECT_EQ(shown("DP-1"), std::vector<std::string>{"1"});
    EXPECT_EQ(shown("HDMI-A-1"), (std::vector<std::string>{"mail", "3"})) << "names shown where set";
}

// Windows as the compositor lists them, with the keys the panel does not read.
std::string windows_json(int n, std::string_view output, std::size_t title_len = 10) {
    // The app ids run through i % 7, so seven or more windows give exactly the seven ids app0 to
    // app6. title_len sets how large the whole reply becomes.
    std::string out = "[";
    for (int i = 1; i <= n; ++i)
        out += std::format(R"({}{{"id":{},"skip":false,"app_id":"app{}","title":"{}","output":"{}","ws":1,)"
                           R"("focused":false,"floating":false,"urgent":false,"minimized":false,"rect":{{"x":0}}}})",
                           i > 1 ? "," : "", i, i % 7, std::string(title_len, 'x'), output);
    return out + "]";
}

TEST(PanelLists, ABusyDesktopsLongListsStillFillTheTaskbar) {
    panel_testing::Ipc_Peer peer;
    std::string big = windows_json(600, "DP-1", 400);
    // Checks that the test data is really large: 600 titles of 400 characters make 240000 bytes,
    // and the other keys carry the reply past 300000.
    ASSERT_GT(big.size(), 300000u);
    peer.set(&panel_testing::Ipc_Peer::windows, big);
    std::string ws = "[";
    for (int i = 1; i <= 200; ++i)
        ws += std::format(R"({}{{"num":{},"name":"{}","output":"DP-1","pref_output":"","window_count":0}})",
                          i > 1 ? "," : "", i, std::string(100, 'w'));
    ws += "]";
    // The names alone make 200 × 100 = 20000 bytes, which is already over the bound.
    ASSERT_GT(ws.size(), 16384u);
    peer.set(&panel_testing::Ipc_Peer::workspaces, ws);
    mp::Panel p;
    p.ipc.path = peer.path;
    auto windows = mp::fetch_windows(p, false);
    EXPECT_EQ(windows.size(), 600u);
    // 600 windows fall into seven groups, one for each remainder of i % 7.
    EXPECT_EQ(mp::group_windows(windows, "DP-1").size(), 7u);
    EXPECT_EQ(mp::fetch_workspaces(p).size(), 200u);
    // Skipped windows only when asked for.
    peer.set(&panel_testing::Ipc_Peer::windows, R"([{"id":1,"skip":true},{"id":2}])");
    // The second window has no skip key and still counts as one to show; the first is left out.
    EXPECT_EQ(mp::fetch_windows(p, false).size(), 1u);
    EXPECT_EQ(mp::fetch_windows(p, true).size(), 2u);
    // Not an array: nothing.
    peer.set(&panel_testing::Ipc_Peer::windows, R"({"id":1})");
    EXPECT_TRUE(mp::fetch_windows(p, true).empty());
    // This panel was given no path to a peer, and the fetch must return an empty list instead of
    // failing.
    mp::Panel none;
    EXPECT_TRUE(mp::fetch_windows(none, true).empty()) << "no compositor";
}

TEST(PanelUpdate, TaskCommandsNameWindowsByIdOnly) {
    panel_testing::Ipc_Peer peer;
    // Windows 11 and 13 share an app id that contains a bracket and a word, and they are on
    // different outputs. Window 12 has only the beginning of that id and must not be closed with
    // them.
    peer.set(&panel_testing::Ipc_Peer::windows,
             R"([{"id":11,"app_id":"evil] kill","output":"DP-1"},{"id":12,"app_id":"evil","output":"DP-1"},)"
             R"({"id":13,"app_id":"evil] kill","output":"HDMI-A-1"}])");
    mp::Panel p;
    p.ipc.path = peer.path;
    // The menu of the group "evil] kill": its close row closes its two windows, by id.
    mp::update(p, 0, {.kind = mp::Kind::Task_Menu_Open, .win_id = 11, .name = "evil] kill"});
    EXPECT_TRUE(p.tbmenu_open);
    // The close message names no window: what it closes comes from the menu state that the open
    // message before it left in the panel, so the order of the two matters.
    mp::update(p, 0, {.kind = mp::Kind::Task_Close});
    EXPECT_FALSE(p.tbmenu_open);
    mp::update(p, 0, {.kind = mp::Kind::Task_Float, .win_id = 12});
    mp::update(p, 0, {.kind = mp::Kind::Window_Focus, .win_id = 42});
    mp::update(p, 0, {.kind = mp::Kind::Ws_Switch, .num = 3});
    // The whole list is compared, so the order of the commands counts and any additional command
    // fails the test. None of the expected texts contains an app id.
    EXPECT_EQ(peer.commands_seen(),
              (std::vector<std::string>{"close id:11", "close id:13", "float id:12", "focus id:42", "workspace 3"}));
    // The same menu opened again for the same window and app closes; for another app it reopens.
    mp::update(p, 0, {.kind = mp::Kind::Task_Menu_Open, .win_id = 11, .name = "evil] kill"});
    // The second of two equal open messages acts as a toggle and closes the menu that the first
    // one opened.
    mp::update(p, 0, {.kind = mp::Kind::Task_Menu_Open, .win_id = 11, .name = "evil] kill"});
    EXPECT_FALSE(p.tbmenu_open);
    // The window id is the same as before and only the name differs, which shows that both take
    // part in the comparison.
    mp::update(p, 0, {.kind = mp::Kind::Task_Menu_Open, .win_id = 11, .name = "other"});
    EXPECT_TRUE(p.tbmenu_open);
    // update returns the count it was given, here raised from 5 to 6 by the self-test's click.
    EXPECT_EQ(mp::update(p, 5, {.kind = mp::Kind::Selftest_Click}), 6);
}

TEST(PanelUpdate, PinsFollowTheApplicationDatabase) {
    mp::Panel p;
    mp::toggle_pin(p, "org.mozilla.firefox");
    mp::toggle_pin(p, "foot");
    EXPECT_EQ(p.pinned, (std::vector<std::string>{"org.mozilla.firefox", "foot"}));
    // The short id removes the pin that was stored in its long form, so toggling goes by a match
    // of ids and not by equal strings. Otherwise the list would grow to three.
    mp::toggle_pin(p, "firefox");
    EXPECT_EQ(p.pinned, std::vector<std::string>{"foot"}) << "firefox names the pinned org.mozilla.firefox";
    // An empty id must neither add a pin nor remove one: "foot" stays alone in the list.
    mp::toggle_pin(p, "");
    EXPECT_EQ(p.pinned.size(), 1u);
}

TEST(PanelUpdate, PinnedLaunchesStartOnlyDatabaseEntries) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    std::filesystem::create_directories(dir.path / ".local/share/applications");
    std::filesystem::create_directories(dir.path / "bin");
    std::ofstream(dir.path / ".local/share/applications/foot.desktop")
        << "[Desktop Entry]\nType=Application\nName=Foot\nExec=foot --title \"it's here\" %U\n";
    auto log = dir.path / "launched";
    std::ofstream(dir.path / "bin/tanvo-launch") << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << log.string() << "'\n";
    std::filesystem::permissions(dir.path / "bin/tanvo-launch", std::filesystem::perms::owner_all);
    env.set("HOME", dir.path.string());
    env.set("XDG_DATA_DIRS", (dir.path / "none").string());
    // The directory with the script comes first, so it is found before an installed program of the
    // same name.
    env.set("PATH", (dir.path / "bin").string() + ":" + std::getenv("PATH"));
    // The scan has to follow the changes to the environment, since it is to find the entry written
    // under the temporary home.
    appdb::scan_apps(false);
    EXPECT_TRUE(mp::launch_pinned("foot"));
    // The launch runs in another process, so its result is waited for.
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(log); }));
    std::string got;
    // The shell creates the log before printf writes to it, so its existence is not enough; the
    // closing bar shows that the argument has been written in full.
    ASSERT_TRUE(testkit::wait_for([&] {
        std::ifstream f(log);
        got.assign(std::istreambuf_iterator<char>(f), {});
        return got.ends_with("|");
    }));
    auto list = appdb::apps();
    ASSERT_TRUE(list && !list->apps.empty());
    // The expected text is the command as the database holds it, with its quotes and spaces, plus
    // the one bar the script adds.
    EXPECT_EQ(got, list->apps[0].exec + "|") << "the entry's command as one word";
    // A pin the database does not know (a window's app id) is never run as a command.
    EXPECT_FALSE(mp::launch_pinned("/tmp/evil.sh"));
    EXPECT_FALSE(mp::launch_pinned("evil; touch /tmp/x"));
    appdb::scan_apps(false);
}

}  // namespace

namespace panel_icons_test {

namespace fs = std::filesystem;

// A theme with only a 16-pixel PNG beside its SVG (as Adwaita has them): the taskbar, the
// launcher and the previews show the SVG's picture, for an application's entry (the list the
// launcher's opening reads) and for a window whose id names the icon itself. The process's
// icon places are made once, from the environment at the first look-up, so this case runs in
// a process of its own.
TEST(PanelIcons, AThemesSmallPngGivesWayToItsSvg) {
    // The check at the end expects a converted picture, which cannot be made without this program.
    if (!fs::exists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "no rsvg-convert";
    testkit::Temp_Dir dir{"panel-icons"};
    // The home and the data directory are kept apart, so a path under home can only be the cached
    // picture and not a file of the theme.
    const fs::path home = dir.path / "home", data = dir.path / "share";
    testkit::Env_Guard env;
    env.set("HOME", home.string());
    env.set("XDG_DATA_DIRS", data.string());
    // The theme and the entry are written before the launcher opens, because that is when the
    // applications are read.
    appdb_testing::put_small_png_theme(data / "icons/hicolor", "tiny-app");
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications/tiny.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tiny\nExec=tiny\nIcon=tiny-app\n";
    mp::Panel p;
    mp::open_launcher(p);
    // "tiny" is the name of the desktop entry, which leads to the icon through its Icon key;
    // "tiny-app" is the icon's own name.
    for (const char* id : {"tiny", "tiny-app"}) {
        const std::string icon = mp::taskbar_icon_path(p, id);
        // The path must lie in the cache and the file must exist, so neither the theme's PNG nor a
        // path to a file not yet written passes.
        EXPECT_TRUE(icon.starts_with((home / ".cache/tanvo/icons").string()) && fs::exists(icon)) << id << ": " << icon;
    }
}

}  // namespace panel_icons_test
