// Where each screen's wallpaper comes from, and the user's picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_locker/sys/pictures.hpp"
#include "testkit/testkit.hpp"

namespace veska_locker {
namespace {

namespace fs = std::filesystem;

TEST(Locker_Pictures, WallpaperOrder) {
    testkit::Temp_Dir dir("locker-walls");
    // The files hold a single "x", which is enough because wallpaper_path checks that a path
    // exists and never decodes it. The temporary stream closes at the end of its statement, so the
    // file is there before the path is used.
    auto touch = [&](const std::string& name) {
        std::ofstream(dir.path / name) << "x";
        return (dir.path / name).string();
    };
    const std::string given = touch("given.png"), dp1 = touch("dp1.png"), dp2 = touch("dp2.png"),
                      conf_pic = touch("conf.png");
    const std::string conf = (dir.path / "appearance.conf").string();
    // The wallpaper_mode line comes first, so a lookup that matched only the start of a key would
    // find "fill" and end at the default.
    std::ofstream(conf) << "wallpaper_mode = fill\nwallpaper = " << conf_pic << "\n";
    const std::map<std::string, std::string> comp = {{"DP-1", dp1}, {"DP-2", dp2}};
    // none.conf is never written, so the cases that use it have no configured wallpaper.
    const std::string none = (dir.path / "none.conf").string(), def = default_wallpaper();
    struct Case {
        std::string screen, arg;
        std::map<std::string, std::string> comp;
        std::string conf, want;
    } cases[] = {
        {"DP-1", given, comp, conf, given},
        {"DP-1", (dir.path / "gone.png").string(), comp, conf, def},  // a --wallpaper that is not there
        {"DP-2", "", comp, conf, dp2},
        {"HDMI-A-1", "", comp, conf, conf_pic},
        {"", "", comp, conf, dp1},  // the preview's window: one of the screens'
        {"", "", {}, conf, conf_pic},
        {"DP-1", "", {}, none, def},
        {"DP-1", "", {{"DP-1", (dir.path / "gone.png").string()}}, none, def},
    };
    for (const Case& c : cases) EXPECT_EQ(wallpaper_path(c.screen, c.arg, c.comp, c.conf), c.want) << c.screen << c.arg;

    // A folder gives its first picture by name; a folder without one gives the default.
    const fs::path folder = dir.path / "walls";
    fs::create_directories(folder);
    // "0.txt" sorts first but is no picture, and "b.JPG" counts despite its capitals. Removing the
    // winner each time moves the answer from a.png to b.JPG and then to the default, with only the
    // text file left.
    std::ofstream(folder / "b.JPG") << "x";
    std::ofstream(folder / "a.png") << "x";
    std::ofstream(folder / "0.txt") << "x";
    // Opening the file again empties it, so this line replaces the earlier wallpaper setting.
    std::ofstream(conf) << "wallpaper = " << folder.string() << "\n";
    EXPECT_EQ(wallpaper_path("DP-9", "", {}, conf), (folder / "a.png").string());
    fs::remove(folder / "a.png");
    EXPECT_EQ(wallpaper_path("DP-9", "", {}, conf), (folder / "b.JPG").string());
    fs::remove(folder / "b.JPG");
    EXPECT_EQ(wallpaper_path("DP-9", "", {}, conf), def);
}

TEST(Locker_Pictures, CompositorWallpapersAndAvatars) {
    // An entry without a wallpaper, one without a name and the bare 7 are each skipped without
    // losing the good one.
    auto w = compositor_wallpapers(R"([{"name":"DP-1","wallpaper":"/w/a.png"},{"name":"DP-2","wallpaper":""},
                                       {"name":"","wallpaper":"/w/c.png"},7])");
    EXPECT_EQ(w, (std::map<std::string, std::string>{{"DP-1", "/w/a.png"}}));
    EXPECT_TRUE(compositor_wallpapers("not json").empty());
    EXPECT_EQ(avatar_paths("ada", "/home/ada"),
              (std::vector<std::string>{"/var/lib/AccountsService/icons/ada", "/home/ada/.face"}));
    // The slash rules out the icon path, while the home folder's picture is still offered.
    EXPECT_EQ(avatar_paths("../x", "/home/ada"), (std::vector<std::string>{"/home/ada/.face"}));
}

TEST(Locker_Pictures, ScreensAreAskedForOnce) {
    State s = init();
    // In preview the one screen is the unnamed "", so the list of known outputs is not consulted.
    s.preview = true;
    s.user = "ada";
    Cmd first = pictures_cmd(s);
    ASSERT_EQ(first.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(first.core.tag, tag_wall);
    // The request is read out of the command; the job itself is not run here.
    const auto* r = veska::job_peek<Picture_Request>(first.core.data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->screens, std::vector<std::string>{""});
    EXPECT_EQ(r->user, "ada") << "the first request fetches the user's picture";
    // The first call marked "" as asked for, so now no screen is new and the request is no longer
    // the first.
    EXPECT_EQ(pictures_cmd(s).core.kind, veska::Cmd_Kind::None) << "nothing new";
}

}  // namespace
}  // namespace veska_locker
