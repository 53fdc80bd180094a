// The lock screen's look helpers: the accent as appearance.conf gives it, the theme built on
// it, the 12- or 24-hour clock and its texts, the battery and the wallpaper.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_locker/sys/look.hpp"
#include "apps/morrin_locker/theme/theme.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morrin_locker;

TEST(Morrin_Locker_Look, AccentFromTheSettings) {
    struct Case {
        const char* text;
        std::uint32_t accent;
    } cases[] = {
        {"", 0x4CBF73},
        {"accent=#4cbf73\n", 0x4CBF73},
        {"accent = 4CBF73\n", 0x4CBF73},
        {"accent=#3b82f6\r\n", 0x3B82F6},
        {"accent=#12345\naccent=#ff0000\n", 0x4CBF73},  // five digits end the search
        {"accent=zzzzzz\naccent=#ff0000\n", 0xFF0000},  // not hexadecimal: the next line
        {"#\naccent=#ff0000\n", 0xFF0000},
        {"# accent=#00ff00\naccent=#ff0000\n", 0xFF0000},  // a comment's key is not "accent"
        {"accent=##ff0000\n", 0x4CBF73},
        {"Accent=#ff0000\n", 0x4CBF73},
        {"theme=dark\naccent = #0000FF\n", 0x0000FF},
    };
    for (const Case& c : cases) EXPECT_EQ(accent_of(c.text), c.accent) << c.text;
}

TEST(Morrin_Locker_Look, ThemeRecord) {
    const morrin::Theme& t = tanvo_theme();
    EXPECT_NEAR(t.accent[0], tanvotheme::srgb(0x4CBF73)[0], 1e-6);  // no appearance.conf in the test's HOME
    EXPECT_NEAR(t.surface[3], 0.8f, 1e-6);
    EXPECT_NEAR(t.bg[0], std::pow((14 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-6);
    EXPECT_NEAR(tanvotheme::srgb(0x0A0000)[0], 10 / 255.0f / 12.92f, 1e-6);  // below the knee: linear
    EXPECT_NEAR(t.fg[1], std::pow((239 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-6);
    EXPECT_NEAR(t.accent_soft[2], std::pow((246 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-6);
    EXPECT_NEAR(t.accent_soft[3], 89 / 255.0f, 1e-6);
    EXPECT_EQ(t.radius_sm, 4);
    EXPECT_EQ(t.radius_md, 12);
    EXPECT_EQ(t.text_md, 15);
    EXPECT_EQ(t.text_2xl, 78);
    // The colour on the accent is the same dark one for a white and a black accent.
    morrin::Theme white = tanvotheme::login_theme(0xFFFFFF, accent_dark_col(), {});
    morrin::Theme black = tanvotheme::login_theme(0x000000, accent_dark_col(), {});
    EXPECT_EQ(white.on_accent, black.on_accent);
}

TEST(Morrin_Locker_Look, ClockChoiceAndTexts) {
    struct Pref {
        const char* text;
        bool h24;
    } prefs[] = {
        {"", true},           {"clock_24h=no\n", false}, {"clock_24h = No\n", true},
        {"clock_24h=0\n", false}, {"clock_24h=false\n", false}, {"clock_24h=1\n", true},
        {"clock_24h=yes\n", true}, {"clock_24h=\n", true},     {"clock_24h=0\nclock_24h=1\n", true},
    };
    for (const Pref& p : prefs) EXPECT_EQ(tanvotheme::clock_24h_of(p.text), p.h24) << p.text;

    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 8;
    t.tm_min = 5;
    t.tm_wday = 2;
    tanvotheme::Clock_Texts h24 = tanvotheme::clock_texts(true, &t), h12 = tanvotheme::clock_texts(false, &t);
    EXPECT_EQ(h24.time, "08:05");
    EXPECT_EQ(h12.time, "8:05 AM");
    EXPECT_EQ(h24.date, "Tuesday, 5 March");
    t.tm_hour = 21;
    t.tm_min = 7;
    EXPECT_EQ(tanvotheme::clock_texts(false, &t).time, "9:07 PM");
    tanvotheme::Clock_Texts none = tanvotheme::clock_texts(true, nullptr);
    EXPECT_EQ(none.time, "--:--");
    EXPECT_EQ(none.date, "");
}

TEST(Morrin_Locker_Look, ScaleFromHeight) {
    struct Case {
        float h, s;
    } cases[] = {{720, 1.0f}, {900, 1.0f}, {1080, 1.2f}, {1800, 2.0f}, {2160, 2.2f}};
    for (const Case& c : cases) EXPECT_NEAR(tanvotheme::login_scale(c.h), c.s, 1e-6) << c.h;
}

TEST(Morrin_Locker_Look, PictureFits) {
    using tanvotheme::Fit;
    // A 200 × 100 picture in a 100 × 100 box: cover keeps its middle half, contain a band.
    tanvotheme::Fitted cover = tanvotheme::fit_picture(200, 100, {0, 0, 100, 100}, Fit::Cover);
    EXPECT_NEAR(cover.uv0[0], 0.25f, 1e-6);
    EXPECT_NEAR(cover.uv1[0], 0.75f, 1e-6);
    EXPECT_EQ(cover.uv0[1], 0);
    EXPECT_EQ(cover.box.w, 100);
    tanvotheme::Fitted tall = tanvotheme::fit_picture(100, 400, {0, 0, 100, 100}, Fit::Cover);
    EXPECT_NEAR(tall.uv0[1], 0.375f, 1e-6);
    EXPECT_NEAR(tall.uv1[1], 0.625f, 1e-6);
    tanvotheme::Fitted contain = tanvotheme::fit_picture(200, 100, {10, 20, 100, 100}, Fit::Contain);
    EXPECT_EQ(contain.box.h, 50);
    EXPECT_EQ(contain.box.y, 45);
    EXPECT_EQ(contain.uv1[0], 1);
    tanvotheme::Fitted none = tanvotheme::fit_picture(0, 0, {0, 0, 100, 100}, Fit::Cover);
    EXPECT_EQ(none.box.w, 100) << "a picture of no size changes nothing";
}

TEST(Morrin_Locker_Look, BatteryReading) {
    testkit::Temp_Dir dir("battery");
    auto put = [&](const char* name, const char* text) {
        fs::create_directories(dir.path / name);
        std::ofstream(dir.path / name / "capacity") << text;
    };
    EXPECT_EQ(read_battery(dir.path.string()), -1);
    put("BAT1", "64\n");
    put("BAT0", "garbage\n");
    EXPECT_EQ(read_battery(dir.path.string()), 64) << "BAT0 unreadable as a number: BAT1";
    put("BAT0", "87\n");
    EXPECT_EQ(read_battery(dir.path.string()), 87);
    put("BAT0", "101");
    EXPECT_EQ(read_battery(dir.path.string()), 100);
    put("BAT0", " -3 ");
    EXPECT_EQ(read_battery(dir.path.string()), 0);
}

TEST(Morrin_Locker_Look, WallpaperChoice) {
    testkit::Temp_Dir dir("wallpaper");
    const fs::path pic = dir.path / "pic.png", link = dir.path / "link.png";
    std::ofstream(pic) << "png";
    fs::create_symlink(pic, link);
    fs::create_directories(dir.path / "folder");
    const std::string folder = (dir.path / "folder").string(), missing = (dir.path / "missing.png").string();
    EXPECT_EQ(wallpaper_of("wallpaper=" + folder + "\nwallpaper = " + pic.string() + "\n"), pic.string());
    EXPECT_EQ(wallpaper_of("wallpaper=" + missing + "\n"), "");
    EXPECT_EQ(wallpaper_of("wallpaper=\nwallpaper=" + link.string() + "\n"), link.string());
    EXPECT_EQ(wallpaper_of("wallpaper=/dev/null\n"), "");
    EXPECT_EQ(resolve_wallpaper(), "") << "no appearance.conf in the test's HOME";
}

}  // namespace
