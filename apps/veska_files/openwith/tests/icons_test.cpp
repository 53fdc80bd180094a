// File-kind icons: loaded from the user's icon theme at start, reloaded once 700 ms after a
// burst of theme changes, one refresh at a time, and none before the application list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::icons_test {
namespace {

namespace fs = std::filesystem;

struct Themes {
    testkit::Temp_Dir dir{"files-icons"};
    fs::path home = dir.path / "home";
    testkit::Env_Guard env;
    Themes() {
        env.set("HOME", home.string());
        env.set("XDG_CONFIG_HOME", (home / ".config").string());
        env.set("XDG_DATA_HOME", (home / ".local/share").string());
        for (const auto& [theme, rgb] : {std::pair{"Red", std::array<std::uint8_t, 3>{255, 0, 0}},
                                         std::pair{"Blue", std::array<std::uint8_t, 3>{0, 0, 255}}}) {
            const fs::path base = home / ".local/share/icons" / theme / "48x48";
            testing_fixtures::write_png(base / "places/folder.png", 48, 48, rgb);
            testing_fixtures::write_png(base / "mimetypes/text-x-generic.png", 48, 48, rgb);
        }
        use("Red");
    }
    void use(const std::string& theme) {
        fs::create_directories(home / ".config/gtk-3.0");
        std::ofstream(home / ".config/gtk-3.0/settings.ini") << "[Settings]\ngtk-icon-theme-name=" << theme << "\n";
    }
};

std::uint8_t red_of(const State& s, const std::string& name) {
    auto it = s.icon_images.find(name);
    if (it == s.icon_images.end() || !it->second || it->second->pixels.empty()) return 1;
    return it->second->pixels[0];
}

TEST(File_Icons, TheThemesPicturesAndOneRefreshAfterABurst) {
    Themes t;
    State s = testing::state_for({t.dir.path.string()});
    testing::settle(s, load(s));
    // a change before the application list is in waits for it
    EXPECT_EQ(testing::settle(s, icons_refresh(s)).jobs, 0);
    EXPECT_TRUE(s.icons_pending);
    testing::Ran r = testing::settle(s, icons_start());
    EXPECT_TRUE(s.apps_ready);
    EXPECT_EQ(red_of(s, "folder"), 255);
    EXPECT_EQ(red_of(s, "text-x-generic"), 255);
    EXPECT_FALSE(s.icons_pending) << "the waiting refresh ran after the list";
    EXPECT_FALSE(s.icons_running);

    // ten changes in a burst: one refresh, from the last one's delay
    t.use("Blue");
    std::vector<testing::Ran::Delayed> delays;
    for (int i = 0; i < 10; ++i) {
        r = testing::settle(s, update(s, Msg(msg::Icons_Stale{})));
        ASSERT_EQ(r.delays.size(), 1u);
        EXPECT_EQ(r.delays[0].ms, 700);
        delays.push_back(std::move(r.delays[0]));
    }
    int jobs = 0;
    for (auto& d : delays) jobs += testing::settle(s, update(s, std::move(d.msg))).jobs;
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(red_of(s, "folder"), 0);
    EXPECT_NE(s.icon_images["folder"]->pixels[2], 0) << "blue now";
    EXPECT_EQ(s.icon_images.size(), 9u) << "each kind's name once";

    // a change while a refresh runs: exactly one more after it
    Cmd first = icons_refresh(s);
    EXPECT_TRUE(s.icons_running);
    EXPECT_EQ(testing::run(icons_refresh(s)).jobs, 0);
    EXPECT_EQ(testing::run(icons_refresh(s)).jobs, 0);
    EXPECT_TRUE(s.icons_pending);
    t.use("Red");
    r = testing::settle(s, std::move(first));  // its Icons_Done starts the pending one
    EXPECT_EQ(r.jobs, 2);
    EXPECT_FALSE(s.icons_pending);
    EXPECT_FALSE(s.icons_running);
    EXPECT_EQ(red_of(s, "folder"), 255);
}

// Adwaita has only 16 × 16 PNGs beside its SVGs: the list's folder and music icons come from
// the SVGs, large enough for the list at twice the scale and smooth along their outline,
// not the small PNG enlarged into steps.
TEST(File_Icons, AThemesSmallPngsGiveWayToItsSvgsAtListSize) {
    if (!fs::exists("/usr/share/icons/Adwaita/scalable/places/folder.svg") ||
        !fs::exists("/usr/share/icons/Adwaita/16x16/places/folder.png"))
        GTEST_SKIP() << "no Adwaita theme with both";
    Themes t;
    t.use("Adwaita");
    State s = testing::state_for({t.dir.path.string()});
    testing::settle(s, icons_start());
    for (const char* name : {"folder", "audio-x-generic"}) {
        SCOPED_TRACE(name);
        auto it = s.icon_images.find(name);
        ASSERT_TRUE(it != s.icon_images.end() && it->second);
        const veska::Image& img = *it->second;
        EXPECT_GE(std::min(img.width, img.height), 40);
        // The outline: pixels partly covered, between the clear ones and the solid ones.
        int clear = 0, partial = 0, solid = 0;
        for (std::size_t i = 3; i < img.pixels.size(); i += 4) {
            const std::uint8_t a = img.pixels[i];
            (a == 0 ? clear : a == 255 ? solid : partial) += 1;
        }
        EXPECT_GT(clear, 0);
        EXPECT_GT(solid, 0);
        EXPECT_GE(partial, 16) << "an outline of hard steps";
    }
}

}  // namespace
}  // namespace veska_files::icons_test
