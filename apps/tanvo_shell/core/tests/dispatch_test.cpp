// The shell's update: what each message changes and the command it gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/shell.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace shelltest;
namespace fs = std::filesystem;

Cmd from(State& s, Msg m, std::uint64_t surface) {
    return update_at(s, std::move(m), surface, 0);
}

// Settings of its own for the test, and a state built from them.
struct Shell {
    testkit::Temp_Dir dir;
    Env config{"XDG_CONFIG_HOME", dir.path.c_str()};
    State s;
    explicit Shell(std::string appearance = "theme=light\n") {
        write("appearance.conf", appearance);
        s = init();
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories(dir.path / "tanvo");
        std::ofstream(dir.path / "tanvo" / name) << text;
    }
    std::optional<Tray_Request> tray_sent() { return s.tray_chan ? channel_take(*s.tray_chan) : std::nullopt; }
};

TEST(ShellDispatch, AnUnchangedThemeIsNotRebuilt) {
    Shell sh;
    while (sh.tray_sent()) {
    }
    ASSERT_EQ(sh.s.theme.mode, veska::Theme_Mode::Light);
    EXPECT_EQ(sh.s.theme_dark.mode, veska::Theme_Mode::Dark);
    sh.s.theme.color.primary = {1, 0, 1, 1};  // a mark: kept unless the theme is rebuilt
    sh.write("appearance.conf", "# rewritten, same settings\ntheme = light\n");
    from(sh.s, Appearance_Changed{}, 0);
    EXPECT_EQ(sh.s.theme.color.primary, (veska::Color{1, 0, 1, 1}));
    EXPECT_FALSE(sh.tray_sent());

    sh.write("appearance.conf", "theme=dim\nreduce_transparency=true\n");
    from(sh.s, Appearance_Changed{}, 0);
    EXPECT_EQ(sh.s.theme.mode, veska::Theme_Mode::Dim);
    EXPECT_EQ(sh.s.theme_dark.mode, veska::Theme_Mode::Dim);
    EXPECT_EQ(sh.s.theme_sig, sh.s.theme.name);
    EXPECT_TRUE(sh.s.reduce_transparency);
    auto tint = sh.tray_sent();
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->kind, std::uint8_t(Tray_Request_Kind::Tint));
    EXPECT_EQ(tint->tint, sh.s.theme.color.on_surface);
}

TEST(ShellDispatch, TheTrayTakesTheDarkInkOfADarkBar) {
    Shell sh;
    while (sh.tray_sent()) {
    }
    sh.write("panels.conf", "order = top\n");
    fs::create_directories(sh.dir.path / "tanvo" / "panels");
    sh.write("panels/top.conf", "background = dark\nend = tray\n");
    from(sh.s, Bars_Changed{}, 0);
    auto tint = sh.tray_sent();
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->tint, sh.s.theme_dark.color.on_surface);
    EXPECT_NE(sh.s.theme_dark.color.on_surface, sh.s.theme.color.on_surface);
}

TEST(ShellDispatch, PopoversToggleByTheSurfaceTheyCameFrom) {
    State s;
    std::uint64_t a = bar_surface_key("top", "DP-1"), b = bar_surface_key("top", "DP-2");
    from(s, Toggle_Calendar{}, a);
    EXPECT_EQ(s.calendar_surface, a);
    from(s, Toggle_Calendar{}, b);
    EXPECT_EQ(s.calendar_surface, b);
    from(s, Toggle_Calendar{}, b);
    EXPECT_EQ(s.calendar_surface, 0u);
    from(s, Toggle_Calendar{}, a);
    from(s, Close_Calendar{}, 0);
    EXPECT_EQ(s.calendar_surface, 0u);

    from(s, Weather_Event{Weather_Kind::Toggle}, a);
    from(s, Weather_Event{Weather_Kind::Toggle}, b);
    EXPECT_EQ(s.weather_surface, b);
    EXPECT_EQ(s.weather_open_gen, 2u);  // each opening builds its popover fresh
    s.calendar_surface = a;
    Cmd c = from(s, Weather_Event{Weather_Kind::Settings}, b);
    EXPECT_EQ(s.weather_surface, 0u);
    EXPECT_EQ(s.calendar_surface, 0u);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(*veska::job_peek<std::string>(c.core.data), "tanvo-settings --page='weather'");

    from(s, Backups_Event{Backups_Kind::Toggle}, a);
    EXPECT_EQ(s.backups_surface, a);
    from(s, Backups_Event{Backups_Kind::Toggle}, a);
    EXPECT_EQ(s.backups_surface, 0u);
}

TEST(ShellDispatch, ScreensAndThePrimaryScreen) {
    State s;
    Cmd c = from(s, Screens_Changed{}, 0);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    ASSERT_EQ(c.core.cmds.size(), 2u);
    EXPECT_EQ(c.core.cmds[1].kind, veska::Cmd_Kind::Job);  // asks again which screen is primary
    from(s, Primary{"DP-2"}, 0);
    EXPECT_EQ(s.primary, "DP-2");
    EXPECT_EQ(from(s, Tick{}, 0).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(from(s, Compositor_Event{.id = 99}, 0).core.kind, veska::Cmd_Kind::None);
}

TEST(ShellDispatch, TracesNameMessagesButNotWhatTheyCarry) {
    State s;
    s.debug_msgs = true;
    s.launcher.files_busy = true;  // the Super tap opens the launcher: no index job to drop
    testing::internal::CaptureStderr();
    from(s, Compositor_Event{.id = 4, .output = "HDMI-secret", .level = 0}, 0);
    from(s, Clip_Event{.action = Clip_Action::Close, .output = "copied password"}, 0);
    from(s, Applet_Event{Slot_Token{7, "0123456789abcdef"}}, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tanvo-shell: message Compositor_Event{id=4, output=<11 bytes>, level=0}"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Clip_Event{action=1, output=<15 bytes>}"), std::string::npos) << err;
    EXPECT_NE(err.find("token=<16 bytes>"), std::string::npos) << err;
    for (const char* secret : {"HDMI-secret", "password", "0123456789abcdef"})
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    s.debug_msgs = false;
    testing::internal::CaptureStderr();
    from(s, Tick{}, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The kinds of a command and of a batch's parts, in order, with a Delay's time.
std::vector<std::string> kinds(const Cmd& c) {
    std::vector<std::string> out;
    auto walk = [&](auto& self, const veska::Cmd_Core& k) -> void {
        if (k.kind == veska::Cmd_Kind::Batch)
            for (const veska::Cmd_Core& x : k.cmds) self(self, x);
        else if (k.kind == veska::Cmd_Kind::Delay)
            out.push_back("delay " + std::to_string(k.delay_ms));
        else if (k.kind == veska::Cmd_Kind::Job)
            out.push_back(k.work == apps_scan_work ? "scan" : "job");
        else if (k.kind != veska::Cmd_Kind::None)
            out.push_back(std::string(veska::name(k.kind)));
    };
    walk(walk, c.core);
    return out;
}

TEST(ShellApps, FolderChangesRescanOnceAndWatchTheNearestFolderThatExists) {
    testkit::Temp_Dir home{"shell-apps-home"};
    Env at{"HOME", home.path.c_str()};
    Shell sh;
    const std::string mine = (home.path / ".local/share/applications").string();
    auto watched = [&](const std::string& d) { return std::ranges::find(sh.s.apps_dirs, d) != sh.s.apps_dirs.end(); };
    // Not there yet: its nearest folder is watched, once for both of HOME's folders.
    EXPECT_TRUE(watched(home.path.string()));
    EXPECT_FALSE(watched(mine));
    EXPECT_EQ(std::ranges::count(sh.s.apps_dirs, home.path.string()), 1);
    EXPECT_FALSE(watched("/"));

    sh.s.apps_scanning = true;  // the first scan runs
    fs::create_directories(mine);
    // The folder came: watched now, one more look in 3 s, and a scan after the running one.
    EXPECT_EQ(kinds(update_at(sh.s, Apps_Dirs_Changed{}, 0, 0)), (std::vector<std::string>{"delay 3000"}));
    EXPECT_TRUE(watched(mine));
    EXPECT_FALSE(watched(home.path.string()));
    EXPECT_TRUE(sh.s.apps_rescan);
    // Two more changes during the scan: nothing more.
    EXPECT_TRUE(kinds(update_at(sh.s, Apps_Dirs_Changed{}, 0, 0)).empty());
    EXPECT_TRUE(kinds(update_at(sh.s, Apps_Dirs_Changed{}, 0, 0)).empty());
    // The scan ends: exactly one more, and none after it.
    EXPECT_EQ(kinds(update_at(sh.s, Apps_Scan_Done{}, 0, 0)), (std::vector<std::string>{"scan"}));
    EXPECT_FALSE(sh.s.apps_rescan);
    EXPECT_TRUE(kinds(update_at(sh.s, Apps_Scan_Done{}, 0, 0)).empty());
    EXPECT_FALSE(sh.s.apps_scanning);
    // The look 3 s later finds the same folders: a scan, and no further look.
    EXPECT_EQ(kinds(update_at(sh.s, Apps_Dirs_Changed{}, 0, 0)), (std::vector<std::string>{"scan"}));
    EXPECT_TRUE(sh.s.apps_scanning);
    // The folder goes again: back to its nearest folder, with one more look.
    sh.s.apps_scanning = false;
    fs::remove_all(home.path / ".local");
    EXPECT_EQ(kinds(update_at(sh.s, Apps_Dirs_Changed{}, 0, 0)), (std::vector<std::string>{"scan", "delay 3000"}));
    EXPECT_TRUE(watched(home.path.string()));
}

TEST(ShellApps, WatchedFoldersAreTheNearestThatExistOnceEachAndNeverTheRoot) {
    testkit::Temp_Dir d{"shell-watch"};
    fs::create_directories(d.path / "a" / "b");
    const std::string a = (d.path / "a").string(), ab = (d.path / "a" / "b").string();
    EXPECT_EQ(watch_dirs({ab + "/c/d", a + "/x", ab + "/", "/no-such-folder-here/at-all", "relative/path", ""}),
              (std::vector<std::string>{ab, a}));
}

TEST(ShellApps, ThePinnedListIsReadAtStartAndWhenItsFileChanges) {
    Shell sh;
    // A fresh folder pins those of the desktop's own programs that are installed: none in a
    // test's home (ShellTaskbar.AFreshHomesTaskbarShowsTheDesktopsOwnPins has them installed).
    EXPECT_TRUE(sh.s.pins.empty()) << "a fresh folder's first pins";
    sh.write("pins.conf", "pins = org.example.Files, files, firefox\n");
    update_at(sh.s, Pins_Changed{}, 0, 0);
    EXPECT_EQ(sh.s.pins, (std::vector<std::string>{"org.example.Files", "firefox"}));
    Shell again;
    again.write("pins.conf", "pins = mail\n");
    again.s = init();
    EXPECT_EQ(again.s.pins, (std::vector<std::string>{"mail"}));
}

}  // namespace
