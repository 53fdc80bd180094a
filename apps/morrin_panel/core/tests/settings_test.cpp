// The panel's settings files in a private configuration folder: panel.conf's keys and the
// migration with its write, datetime.conf, notifications.conf, appearance.conf and
// config.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/morrin_panel/core/state.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;

namespace {

// Gives each test its own configuration folder through XDG_CONFIG_HOME. TANVO_WORKSPACES is unset
// because it would override the count read from config.json.
struct Folder : ::testing::Test {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    void SetUp() override {
        env.set("XDG_CONFIG_HOME", dir.path.string());
        env.unset("TANVO_WORKSPACES");
        std::filesystem::create_directories(dir.path / "tanvo");
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // reader opens it.
    void put(const char* name, const std::string& text) { std::ofstream(dir.path / "tanvo" / name) << text; }
    // A file that cannot be opened comes back as an empty string.
    std::string get(const char* name) {
        std::ifstream f(dir.path / "tanvo" / name);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Reads into a new Panel so that no value survives from an earlier case. The read may rewrite
    // panel.conf through the migration, so the file need not still hold the given text.
    mp::Panel read_panel(const std::string& text) {
        put("panel.conf", text);
        mp::Panel p;
        mp::read_panel_conf(p);
        return p;
    }
};
using PanelSettings = Folder;

TEST_F(PanelSettings, HeightsPositionsAndModes) {
    // 20 and 100 land on the limits 28 and 72, and 0x30 is hexadecimal for 48. 40px and the empty
    // value are not numbers and fall back to 44, while a remark after 50 is cut off.
    struct Case {
        const char* line;
        int height;
    } heights[] = {{"height = 20", 28},   {"height = 100", 72},         {"height = 0x30", 48},
                   {"height = 40px", 44}, {"height = 50 # remark", 50}, {"height =", 44}};
    for (auto c : heights) EXPECT_EQ(read_panel(std::string(c.line) + "\n").panel_height, c.height) << c.line;
    EXPECT_TRUE(read_panel("position = bottom\n").panel_bottom);
    EXPECT_FALSE(read_panel("position = Bottom\n").panel_bottom) << "values are case-sensitive";
    EXPECT_EQ(read_panel("taskbar_mode = icon_title\n").taskbar_mode, mp::Taskbar_Mode::Icon_Title);
    EXPECT_EQ(read_panel("taskbar_mode = title\n").taskbar_mode, mp::Taskbar_Mode::Title);
    // An unknown mode, here one with a capital letter, falls back to icons.
    EXPECT_EQ(read_panel("taskbar_mode = Title\n").taskbar_mode, mp::Taskbar_Mode::Icon);
    auto p = read_panel("left = tanvo, , clock, foo\nweather_place = Lyon # the city\n");
    // Zone 0 is the left one; zone 2, used in the migration test, is the right one.
    EXPECT_EQ(p.conf.zones[0], (std::vector<std::string>{"tanvo", "clock"})) << "unknown and empty pieces dropped";
    EXPECT_EQ(p.conf.weather_place, "Lyon");
}

TEST_F(PanelSettings, MigrationAddsNewerAppletsOnceAndKeepsOtherLines) {
    // The zones already hold remote and weather, so only tiling and replay are to be added. Each
    // goes to the front of the right zone in turn, tiling first, which leaves replay ahead of it.
    put("panel.conf",
        "# my panel\nfoo = bar\nheight = 36\nleft = tanvo, taskbar, remote\ncenter = clock, weather\nright = "
        "volume\nnot a setting\n");
    mp::Panel p;
    mp::read_panel_conf(p);
    EXPECT_EQ(p.conf.zones[2], (std::vector<std::string>{"replay", "tiling", "volume"}))
        << "each new applet at the front, the ones some zone holds left where they are";
    std::string text = get("panel.conf");
    // Lines the panel does not know, even one without an equals sign, are kept and gathered above
    // the settings it writes itself.
    EXPECT_TRUE(text.starts_with("# my panel\nfoo = bar\nnot a setting\nposition = top\nheight = 36\n")) << text;
    EXPECT_NE(text.find("right = replay, tiling, volume\nmigrated = tiling, remote, weather, replay\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("left = tanvo, taskbar, remote\ncenter"), text.find("left = ")) << "one left line";
    // Read again: nothing more to migrate, the file stays as it is.
    auto before = std::filesystem::last_write_time(dir.path / "tanvo" / "panel.conf");
    // The second read finds the migrated line and must not write at all; the unchanged
    // modification time shows this, where equal text alone would not.
    mp::Panel again;
    mp::read_panel_conf(again);
    EXPECT_EQ(again.conf.zones, p.conf.zones);
    EXPECT_EQ(std::filesystem::last_write_time(dir.path / "tanvo" / "panel.conf"), before);
    EXPECT_EQ(get("panel.conf"), text);
}

TEST_F(PanelSettings, MissingFileIsWrittenWithDefaultsAndWeatherFirst) {
    mp::Panel p;
    // The false argument stands for a locale that measures wind in miles, and shows up as mph
    // because there is no file to say otherwise.
    mp::read_panel_conf(p, false);
    std::string text = get("panel.conf");
    EXPECT_TRUE(text.starts_with("# Tanvo panel (managed by Tanvo Settings)\n")) << text;
    EXPECT_NE(text.find("\nright = weather, remote, tiling, recorder,"), std::string::npos) << text;
    EXPECT_NE(text.find("\nweather_wind = mph\n"), std::string::npos) << "the locale's unit when the file had none";
    EXPECT_NE(text.find("\ntray_output = all\n"), std::string::npos);
}

TEST_F(PanelSettings, PanelsMigratingAtOnceLeaveAFileThatParses) {
    put("panel.conf", "left = tanvo\n");
    std::vector<std::thread> panels;
    // The threads share only the file, each with its own Panel. Whichever text a thread reads, old
    // or migrated, it should arrive at the same layout.
    for (int i = 0; i < 3; ++i)
        panels.emplace_back([] {
            mp::Panel p;
            mp::read_panel_conf(p);
        });
    for (auto& t : panels) t.join();
    // Parsed directly and not through read_panel_conf, which would migrate the file itself and
    // hide a list that was never written.
    auto read = panelconf::classic_panel_read(get("panel.conf"));
    EXPECT_EQ(read.migrated, (std::vector<std::string>{"tiling", "remote", "weather", "replay"}));
    EXPECT_EQ(read.zones[0], (std::vector<std::string>{"tanvo"}));
    // Any other name in the folder would be a leftover of an atomic write.
    for (auto& e : std::filesystem::directory_iterator(dir.path / "tanvo"))
        EXPECT_EQ(e.path().filename(), "panel.conf") << "no temporary left behind";
}

TEST_F(PanelSettings, ClockNotificationsAppearanceAndState) {
    mp::Panel p;
    // "off" is not among the accepted words, so the clock stays at 24 hours.
    put("datetime.conf", "clock_24h = off\n");
    mp::read_datetime_conf(p);
    EXPECT_TRUE(p.clock_24h) << "only 0, false and no switch it off";
    put("datetime.conf", "clock_24h = no\n");
    mp::read_datetime_conf(p);
    EXPECT_FALSE(p.clock_24h);

    // Each number lies below its lower limit and is raised to it: 500 to 1000, -3 to 1, 5 to 10.
    // The output "auto" is stored as an empty name.
    put("notifications.conf", "toast_ms = 500\ntoast_max = -3\nhistory_max = 5\noutput = auto\n");
    mp::read_notif_conf(p);
    EXPECT_EQ(p.toast_ms, 1000);
    EXPECT_EQ(p.toast_max, 1);
    EXPECT_EQ(p.history_max, 10);
    EXPECT_EQ(p.notif_output, "");
    // 0x1388 is 5000 in hexadecimal. "many" is no number, so toast_max returns to the default 4
    // and does not keep the 1 read before.
    put("notifications.conf", "toast_ms = 0x1388\ntoast_max = many\n");
    mp::read_notif_conf(p);
    EXPECT_EQ(p.toast_ms, 5000);
    EXPECT_EQ(p.toast_max, 4);

    put("appearance.conf", "reduce_transparency = TRUE\n");
    mp::read_comp_effects(p);
    EXPECT_TRUE(p.frost);
    put("appearance.conf", "reduce_transparency = yes # please\n");
    mp::read_comp_effects(p);
    EXPECT_FALSE(p.frost);

    // 0 and 25 lie outside the range and leave the default 4; 20 is the highest count accepted.
    for (auto [count, want] : {std::pair{0, 4}, std::pair{25, 4}, std::pair{20, 20}}) {
        put("config.json", R"({"pinned":["firefox"],"workspace_count":)" + std::to_string(count) + R"(,"dnd":true})");
        mp::Panel s;
        mp::read_config(s);
        EXPECT_EQ(s.workspace_count, want) << count;
        EXPECT_EQ(s.pinned, std::vector<std::string>{"firefox"});
        EXPECT_TRUE(s.dnd);
    }
    // Text that does not parse must leave the defaults of a new Panel.
    put("config.json", "{not json");
    mp::Panel bad;
    mp::read_config(bad);
    EXPECT_EQ(bad.workspace_count, 4);
    EXPECT_TRUE(bad.pinned.empty());
    env.set("TANVO_WORKSPACES", "6");
    put("config.json", R"({"workspace_count":3})");
    mp::Panel over;
    mp::read_config(over);
    EXPECT_EQ(over.workspace_count, 6);
    env.set("TANVO_WORKSPACES", "six");
    // The assignment empties the same Panel before it is passed on, so the 3 comes from the file
    // and not from the earlier read.
    mp::read_config(over = {});
    EXPECT_EQ(over.workspace_count, 3);

    mp::Panel saved;
    saved.pinned = {"a", "b"};
    saved.recent = {};
    saved.workspace_count = 7;
    ASSERT_TRUE(mp::save_config(saved));
    mp::Panel back;
    // The variable still holds "six", which is ignored, so the saved 7 comes through.
    mp::read_config(back);
    EXPECT_EQ(back.pinned, saved.pinned);
    EXPECT_EQ(back.workspace_count, 7);
}

}  // namespace
