// The list's icons are looked up for the size its program draws them at: a theme's PNG
// smaller than that gives way to its SVG, so the launcher, the dock and the panel don't
// enlarge a 16-pixel picture into steps. The process's icon places are made once, from the
// environment at the first look-up, so this case runs in a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/testing/small_png_theme.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace app_icons_test {

namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(AppIcons, ASmallerPngGivesWayToTheSvgAtTheSizeAsked) {
    if (!fs::exists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "no rsvg-convert";
    testkit::Temp_Dir dir{"app-icons"};
    const fs::path home = dir.path / "home", data = dir.path / "share";
    testkit::Env_Guard env;
    env.set("HOME", home.string());
    env.set("XDG_DATA_DIRS", data.string());
    // As Adwaita has them: a 16 × 16 PNG and a scalable SVG.
    const fs::path png = appdb_testing::put_small_png_theme(data / "icons/hicolor", "tiny-app");
    put(data / "applications/tiny.desktop", "[Desktop Entry]\nType=Application\nName=Tiny\nExec=tiny\nIcon=tiny-app\n");
    const std::vector<std::string> dirs = {(data / "applications").string()};

    const std::string svg_made = (home / ".cache/tanvo/icons").string();
    struct Case {
        int icon_px;
        const char* want;  // "png", "svg" (its 64-pixel copy in the cache) or "" (none looked up)
    } cases[] = {{0, ""}, {1, "png"}, {16, "png"}, {24, "svg"}, {36, "svg"}, {48, "svg"}, {72, "svg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon_px);
        const appdb::App_List list = appdb::scan(dirs, c.icon_px);
        ASSERT_EQ(list.apps.size(), 1u);
        const std::string& got = list.apps[0].icon_path;
        if (std::string_view(c.want) == "png")
            EXPECT_EQ(got, png.string());
        else if (std::string_view(c.want) == "svg")
            EXPECT_TRUE(got.starts_with(svg_made) && fs::exists(got)) << got;
        else
            EXPECT_EQ(got, "");
    }
    // A list looked up for a smaller size is out of date for a larger one, not the other way.
    const appdb::App_List small = appdb::scan(dirs, 24);
    EXPECT_TRUE(appdb::outdated(small, 48));
    EXPECT_FALSE(appdb::outdated(small, 16));
    EXPECT_FALSE(appdb::outdated(small, 0));
}

}  // namespace app_icons_test
