// A picture set as the wallpaper: the keys of the focused screen or of every screen, the
// other settings of appearance.conf kept, and paths the file cannot hold refused.
#include <gtest/gtest.h>

#include "apps/conf/conf.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::wallpaper_test {
namespace {

TEST(Desk_Wallpaper, SettingsWritten) {
    testkit::Temp_Dir t("files-wall");
    const std::string conf_path = t.path.string() + "/tanvo/appearance.conf";
    testing::put(conf_path, "# mine\ntheme = dark\nwallpaper = /old.png\nwallpaper.DP-1 = /old1.png\n");
    ::unsetenv("TANVOSOCK");  // the reload finds no compositor; the setting is written all the same

    Wallpaper_Said on = wallpaper_set(conf_path, "/pics/sea = blue.jpg", "DP-1");
    EXPECT_EQ(on.text, "Set as the wallpaper on DP-1.");
    EXPECT_EQ(on.tone, veska::Tone::Neutral);
    EXPECT_EQ(conf::get(conf_path, "wallpaper.DP-1"), "/pics/sea = blue.jpg");
    EXPECT_EQ(conf::get(conf_path, "wallpaper_mode.DP-1"), "fill");
    EXPECT_EQ(conf::get(conf_path, "wallpaper"), "/old.png");
    EXPECT_EQ(conf::get(conf_path, "theme"), "dark");

    Wallpaper_Said all = wallpaper_set(conf_path, "/pics/hill.png", "");
    EXPECT_EQ(all.text, "Set as the wallpaper on every display.");
    EXPECT_EQ(conf::get(conf_path, "wallpaper"), "/pics/hill.png");
    EXPECT_EQ(conf::get(conf_path, "wallpaper_mode"), "fill");
    EXPECT_EQ(conf::get(conf_path, "wallpaper.DP-1"), "/pics/sea = blue.jpg");
    EXPECT_NE(files::read_small_file(conf_path, 1 << 20).find("# mine\n"), std::string::npos);

    // Paths the settings file would cut or split are refused, and nothing is written.
    const std::string before = files::read_small_file(conf_path, 1 << 20);
    for (std::string_view bad : {"/pics/#1.png", "/pics/a\nwallpaper = /evil.png", "/pics/a\r.png", ""}) {
        Wallpaper_Said said = wallpaper_set(conf_path, bad, "DP-1");
        EXPECT_EQ(said.tone, veska::Tone::Danger) << bad;
        EXPECT_EQ(files::read_small_file(conf_path, 1 << 20), before) << bad;
    }
    // A settings file that cannot be written says so.
    testing::put(t.path.string() + "/blocker");
    Wallpaper_Said failed = wallpaper_set(t.path.string() + "/blocker/appearance.conf", "/pics/hill.png", "");
    EXPECT_EQ(failed.text, "Couldn't save the wallpaper setting.");
    EXPECT_EQ(failed.tone, veska::Tone::Danger);
}

}  // namespace
}  // namespace veska_files::wallpaper_test
