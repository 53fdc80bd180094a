/*
 * Checks the shared login look piece by piece: clock, date and initials texts, the scrim's bands,
 * the theme, picture loading and the secret buffers. The text and scrim tests pass fixed values in
 * and need no set-up. The theme test writes an appearance file into a temporary config folder and
 * builds the theme again after each change. The picture test makes its images with the vips
 * command, which must be installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/loginlook/loginlook.hpp"
#include "apps/loginlook/secret/locked.hpp"
#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace loginlook {
namespace {

namespace fs = std::filesystem;

veska::Locale locale(bool h24, std::string_view date_format) {
    veska::Locale l;
    l.time_24h = h24;
    l.am = "AM";
    l.pm = "PM";
    l.date_format = date_format;
    return l;
}

// The year stays zero, which means 1900, when 7 March was a Wednesday. The expected Thursday
// therefore shows that date_text uses the weekday it is given and does not work it out.
std::tm at(int hour, int min) {
    std::tm t{};
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_mday = 7;
    t.tm_mon = 2;   // March
    t.tm_wday = 4;  // Thursday
    return t;
}

TEST(Loginlook, ClockAndDateFollowTheLocale) {
    struct Case {
        bool h24;
        int hour, min;
        const char* want;
    };
    // Hours 0 and 12 are the edge cases: both are written 12 on the 12-hour clock, told apart by
    // AM and PM. Only the 24-hour clock pads the hour with a zero.
    const Case clocks[] = {{false, 0, 5, "12:05 AM"}, {false, 12, 5, "12:05 PM"}, {false, 23, 59, "11:59 PM"},
                           {false, 9, 0, "9:00 AM"},  {true, 0, 5, "00:05"},      {true, 12, 5, "12:05"}};
    for (const Case& c : clocks) EXPECT_EQ(clock_text(locale(c.h24, ""), at(c.hour, c.min)), c.want);
    // The locale's format decides only whether month or day comes first; its separators and year
    // are not used. An empty or broken format puts the day first.
    EXPECT_EQ(date_text(locale(false, "%m/%d/%Y"), at(9, 0)), "Thursday, March 7");
    EXPECT_EQ(date_text(locale(false, "%d.%m.%Y"), at(9, 0)), "Thursday 7 March");
    EXPECT_EQ(date_text(locale(false, ""), at(9, 0)), "Thursday 7 March");
    EXPECT_EQ(date_text(locale(false, "%"), at(9, 0)), "Thursday 7 March");
}

// The limit is in bytes, not letters: A and L fill it, so Byron adds nothing, and the two-byte É
// already fills it alone.
TEST(Loginlook, InitialsTakeTwoBytesOfCapitals) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  ada  lovelace byron ", "AL"},  {"bo", "B"}, {"", ""},
        {" \t\xE2\x80\x83 ", ""},           // white space only, an em space among it
        {"\xC3\xA9mile zola", "\xC3\x89"},  // É takes two bytes: alone
        {"ada\xE2\x80\x83lovelace", "AL"},  // words split at Unicode white space
        {"\xCF\x83ofia", "\xCE\xA3"},       // σ → Σ
    };
    for (auto [name, want] : cases) EXPECT_EQ(initials(name), want) << name;
}

TEST(Loginlook, ScrimBandsRampBetweenTheEnds) {
    EXPECT_EQ(scrim_bands(1080), 64);
    EXPECT_EQ(scrim_band(1080, 0, 1, 0).height, 17);
    EXPECT_EQ(scrim_band(1080, 0, 1, 63).height, 9);
    // The step for 64 is floor(1) + 1 = 2, so 32 bands cover the height exactly and the 33rd has
    // no height.
    EXPECT_EQ(scrim_bands(64), 33);
    EXPECT_EQ(scrim_band(64, 0, 1, 31).height, 2);
    EXPECT_EQ(scrim_band(64, 0, 1, 32).height, 0);
    // Below 64 one band a pixel, and a last band as high as the fraction left.
    EXPECT_EQ(scrim_bands(10.5f), 11);
    EXPECT_FLOAT_EQ(scrim_band(10.5f, 0, 1, 10).height, 0.5f);
    EXPECT_EQ(scrim_bands(10), 11);
    EXPECT_EQ(scrim_band(10, 0, 1, 10).height, 0);
    // The ramp samples band centres: the ends are never reached, and rise throughout.
    Band first = scrim_band(1080, 0.42f, 0, 0), last = scrim_band(1080, 0.42f, 0, 63);
    EXPECT_LT(first.alpha, 0.42f);
    EXPECT_GT(first.alpha, 0.40f);
    EXPECT_GT(last.alpha, 0);
    EXPECT_LT(last.alpha, 0.01f);
    float before = -1;
    // Each alpha must be above the one before, so no two neighbouring bands merge into a wider
    // one.
    for (int i = 0; i < 64; ++i) {
        float a = scrim_band(1080, 0, 0.38f, i).alpha;
        EXPECT_GT(a, before);
        before = a;
    }
    // Equal ends make a flat scrim: the difference is zero, whatever the position.
    for (int i = 0; i < 33; ++i) EXPECT_FLOAT_EQ(scrim_band(64, 0.3f, 0.3f, i).alpha, 0.3f);
}

struct Config_Home {
    testkit::Temp_Dir dir;
    // Declared after dir because its value is read from dir.path, and members are set up in this
    // order. They are destroyed in reverse, so the guard goes before the folder does.
    testkit::Env_Guard env{"XDG_CONFIG_HOME", dir.path.string()};
    Config_Home() { fs::create_directories(dir.path / "tanvo"); }
    // Replaces the whole file, so settings from an earlier call do not carry over.
    void appearance(std::string_view text) { std::ofstream(dir.path / "tanvo/appearance.conf") << text; }
};

TEST(Loginlook, ThemeIsAlwaysDarkWithTheDesktopsAccentAndGlass) {
    Config_Home home;
    // There is no appearance file yet, so these are the defaults.
    veska::Theme plain = theme();
    EXPECT_EQ(plain.mode, veska::Theme_Mode::Dark);
    EXPECT_EQ(plain.contrast, veska::Theme_Contrast::Normal);
    // The constant is rounded to four decimals, hence the tolerance.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(plain.seed[i], default_seed[i], 1e-3) << i;  // "4cbf73"
    EXPECT_EQ(plain.glass, veska::Glass_Level::Frosted);
    EXPECT_TRUE(plain.name.ends_with(" login"));
    EXPECT_EQ(plain.color.on_surface, (veska::Color{1, 1, 1, 1}));
    EXPECT_EQ(plain.color.on_surface_muted, (veska::Color{1, 1, 1, 0.72f}));
    EXPECT_EQ(plain.color.outline, (veska::Color{1, 1, 1, 0.26f}));
    EXPECT_EQ(plain.type.body.size, 16);
    EXPECT_EQ(plain.space[static_cast<int>(veska::Space_Token::sm)], 12);
    EXPECT_EQ(theme().name, plain.name);

    // The desktop's glass, accent and name come through, but its high contrast does not.
    home.appearance("theme = high-contrast\nglass = solid\naccent = ff0000\n");
    veska::Theme hc = theme();
    EXPECT_EQ(hc.mode, veska::Theme_Mode::Dark);
    EXPECT_EQ(hc.contrast, veska::Theme_Contrast::Normal);
    EXPECT_EQ(hc.glass, veska::Glass_Level::Solid);
    EXPECT_NE(hc.name, plain.name);
    EXPECT_GT(hc.seed[0], 0.9f);
    EXPECT_LT(hc.seed[1], 0.1f);
    veska::Color blue{0, 0, 1, 1};
    // An accent passed in wins over the red in the file.
    EXPECT_EQ(theme(blue).seed, blue);

    home.appearance("theme = light\nui_font = Serif Display\n");
    veska::Theme light = theme();
    EXPECT_EQ(light.mode, veska::Theme_Mode::Dark);
    // Serif Display is in the file, but the login theme leaves the desktop's fonts alone unless
    // asked.
    EXPECT_EQ(light.font_family, plain.font_family);
    veska::Theme other = theme({.suffix = " other", .desktop_fonts = true});
    EXPECT_EQ(other.font_family, "Serif Display") << "asked for: the desktop's font";
    EXPECT_TRUE(other.name.ends_with(" other"));
    // Both suffixes are six bytes long; with them cut off, the same desktop theme name must
    // remain.
    EXPECT_EQ(other.name.substr(0, other.name.size() - 6), light.name.substr(0, light.name.size() - 6));
}

TEST(Loginlook, PicturesAreFittedToTheLargestSide) {
    testkit::Temp_Dir d;
    fs::path big = d.path / "big.png", small = d.path / "small.png";
    picdecode::testing::tool({"vips", "black", big.string(), "6000", "4000", "--bands", "3"});
    picdecode::testing::tool({"vips", "black", small.string(), "300", "200", "--bands", "3"});
    auto img = picture(big.string(), 3840);
    // The longer side sets the scale: 4000 × 3840 / 6000 = 2560.
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 3840);
    EXPECT_EQ(img->height, 2560);
    // The source has three bands, but the image holds four bytes a pixel.
    EXPECT_EQ(img->pixels.size(), 3840u * 2560 * 4);
    // A picture already within the limit keeps its size; it is never enlarged.
    auto kept = picture(small.string(), 3840);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 300);
    EXPECT_EQ(kept->height, 200);
    EXPECT_FALSE(picture((d.path / "missing.png").string(), 256));
    std::ofstream(d.path / "junk.png") << "not a picture";
    EXPECT_FALSE(picture((d.path / "junk.png").string(), 256));
}

TEST(Loginlook, SecretsAreStoredWholeInLockedRoom) {
    secret::Buffer b = locked_buffer();
    EXPECT_TRUE(b.locked());
    // 512 bytes is the most that fits, since store refuses a text as long as the room of 513.
    EXPECT_TRUE(store(b, std::string(512, 'x')));
    EXPECT_EQ(b.size(), 512u);
    // Taken while the long text is stored. If the next store moved the bytes to a new block, the
    // old one could keep a copy of the secret.
    const std::uint8_t* at = b.bytes.data();
    EXPECT_TRUE(store(b, "short"));
    EXPECT_EQ(b.view(), "short");
    EXPECT_EQ(b.bytes.data(), at);  // the same room: no copy moved elsewhere
    // store wipes before it checks the length, so a refused text also removes the "short" held
    // until then.
    EXPECT_FALSE(store(b, std::string(513, 'x')));
    EXPECT_TRUE(b.empty());
    // A plain buffer never had its room reserved, so even one byte is refused: store does not grow
    // it.
    secret::Buffer none;
    EXPECT_FALSE(store(none, "x"));  // no room reserved
}

}  // namespace
}  // namespace loginlook
