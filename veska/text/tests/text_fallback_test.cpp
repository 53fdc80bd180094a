/*
 * Tests how a font is chosen for a character the main fonts lack. A code point maps to a Unicode
 * range bit, faces claiming that bit are scored by name, weight, width, glyph count and language,
 * and the ranked list decides which font gets loaded. The first three tests work on invented face
 * records, so exact scores and orders can be checked. The last one points the XDG variables at a
 * private folder of two real fonts and follows a character through lookup, caching and line
 * layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ostel/parse/font.hpp"
#include "veska/text/text_engine.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

// Builds a face record without opening a file. The four words of r form one bit set, so range bit
// n sits in word n / 32; the defaults of weight 400 and width 5 draw no score penalty.
Font_Face_File face_of(int glyphs, std::int64_t weight = 400, int width = 5, std::array<std::uint32_t, 4> r = {}) {
    Font_Face_File f{std::pmr::string("/f.ttf")};
    f.glyphs = glyphs, f.weight = weight, f.width = width, f.ranges = r;
    return f;
}

}  // namespace

TEST(Fallback, RangeBits) {
    struct Case {
        std::int32_t cp;
        // 255 means no range bit covers the code point, as for -1 or 0x1F600.
        std::uint8_t bit;
    } cases[] = {{'A', 0}, {0xE9, 1}, {0x0915, 15}, {0x4E00, 59}, {0x9FFF, 59}, {0xAC00, 56},
                 {0x1F600, 255}, {0x10FFFD, 90}, {0x0860, 255}, {0x0700, 71}, {-1, 255}};
    for (const Case& c : cases) EXPECT_EQ(unicode_range_bit(c.cp), c.bit) << std::hex << c.cp;
}

TEST(Fallback, Scores) {
    Text_Engine e;  // only its language is read
    Font_Face_File f = face_of(1000);
    // 1000 glyphs give 10, a point per hundred. The glyph part stops at 30, or at 60 for bit 59,
    // which the 65535-glyph cases reach.
    int base = fallback_score(e, "Noto Sans Devanagari", f, 15);
    EXPECT_EQ(base, 10);
    EXPECT_EQ(fallback_score(e, "Noto Serif Devanagari", f, 15), base - 60);
    // "Serif" costs 60 even when "Sans" is in the name too.
    EXPECT_EQ(fallback_score(e, "Noto Sans Serif X", f, 15), base - 60);
    EXPECT_EQ(fallback_score(e, "Some Mono", f, 15), base - 40);
    EXPECT_EQ(fallback_score(e, "Thing UI", f, 15), base + 5);
    EXPECT_EQ(fallback_score(e, "x", face_of(65535), 59), 60);  // CJK base capped
    EXPECT_EQ(fallback_score(e, "x", face_of(65535), 2), 30);
    EXPECT_EQ(fallback_score(e, "x", face_of(1000, 700), 2), 10 - 30);
    EXPECT_EQ(fallback_score(e, "x", face_of(1000, 400, 3), 2), 10 - 20);
    // Eight claimed ranges add 8 / 3 = 2 in integer division, giving 12; width 0 costs nothing.
    EXPECT_EQ(fallback_score(e, "x", face_of(1000, 400, 0, {0xFF, 0, 0, 0}), 2), 10 + 8 / 3);
    e.lang = "ko_KR.UTF-8";
    EXPECT_EQ(fallback_score(e, "Noto Sans CJK KR", face_of(5000), 59) -
                  fallback_score(e, "Noto Sans CJK JP", face_of(5000), 59),
              15);
    // With an empty lang the score falls back to LANG, where zh_TW favours TC over SC by the same
    // 15 points.
    e.lang = "";
    setenv("LANG", "zh_TW.UTF-8", 1);
    EXPECT_EQ(fallback_score(e, "A TC", face_of(5000), 59) - fallback_score(e, "A SC", face_of(5000), 59), 15);
    setenv("LANG", "C", 1);
}

TEST(Fallback, RankingKeepsTwoPerFamilyAndBroadFacesTwice) {
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    Font_Index& ix = e.font_index;
    font_index_reset(ix, std::pmr::get_default_resource());
    auto add = [&](std::string fam, std::string path, int glyphs, std::array<std::uint32_t, 4> r, bool italic = false) {
        Font_Face_File f = face_of(glyphs, 400, 5, r);
        f.path = path;
        f.italic = italic;
        ix.families[std::pmr::string(fam)].push_back(f);
    };
    std::array<std::uint32_t, 4> dev{1u << 15, 0, 0, 0}, broad{0xFFFFFFFFu, 0xFF, 0, 0};
    add("A", "/a1", 3000, dev);
    add("A", "/a2", 2000, dev);
    // With 1000 glyphs this face would beat /b and its 500, so its absence from the result shows
    // the limit of two per family.
    add("A", "/a3", 1000, dev);
    add("B", "/b", 500, dev);
    add("B", "/bi", 9000, dev, true);  // italic: never
    add("Wide", "/w", 3000, broad);
    font_index_names(ix);
    // Marks the hand-filled index as complete, so the ranking works from these faces.
    ix.built = true;
    auto r = fallback_ranked(e, 15);
    std::vector<std::string> paths;
    for (const auto& f : r) paths.emplace_back(f.path);
    // The broad face claims the bit too: once at its score, once 1000 below.
    EXPECT_EQ(paths, (std::vector<std::string>{"/w", "/a1", "/a2", "/b", "/w"}));
    auto none = fallback_ranked(e, 255);  // outside every range: broad faces only
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].path, "/w");
    text_engine_destroy(e);
}

TEST(Fallback, InstalledFontsFillCharactersTheStackLacks) {
    fs::path root = fs::path(std::getenv("HOME")) / "fallback";
    fs::remove_all(root);
    fs::create_directories(root / "data" / "fonts");
    // An unset variable is saved as "" and later restored as empty, which the XDG rules treat like
    // unset.
    std::string saved_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string saved_dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // This folder is never created, so the variable contributes no fonts.
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    for (const char* f : {"NotoSansDevanagari-Regular.ttf", "NotoSerifDevanagari-Regular.ttf"})
        fs::copy_file(fs::path("/usr/share/fonts/truetype/noto") / f, root / "data" / "fonts" / f);
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    const ostel::Font* f = fallback_for(e, 0x0915);  // DEVANAGARI LETTER KA
    ASSERT_NE(f, nullptr);
    // U+0916 shares range bit 15 with U+0915, so the same pointer comes back and the font count
    // stays at one.
    EXPECT_EQ(fallback_for(e, 0x0916), f);  // from the range's remembered font
    EXPECT_EQ(e.fallback.fonts.size(), 1u);
    EXPECT_EQ(fallback_for(e, 0x0860), nullptr);  // nobody has it: remembered
    EXPECT_TRUE(e.fallback.missing.contains(0x0860));
    // "Sans" outranks "Serif": the Sans face answered.
    bool sans = false;
    for (const auto& [k, v] : e.fallback.loaded) sans |= v == f && k.find("NotoSansDevanagari") != std::string::npos;
    EXPECT_TRUE(sans);
    // In a line: the glyph comes from the fallback font, the line keeps the UI font's height.
    float lh = text_line_height(e, false, 0, 20);
    // The bytes after "a" are U+0915 in UTF-8, so one line mixes both fonts.
    auto lines = text_lines(e, "a\xE0\xA4\x95", Font_Weight::Regular, false, 0, 20, 0, false, false, 0, false);
    ASSERT_EQ(lines.size(), 1u);
    bool from_fallback = false;
    // Glyph 0 is the missing-glyph box, so a nonzero id shows the font really has the character.
    for (const auto& g : lines[0].glyphs) from_fallback |= g.font == f && g.glyph_id != 0;
    EXPECT_TRUE(from_fallback);
    EXPECT_NEAR(lines[0].height, lh, 0.01);
    EXPECT_NEAR(lines[0].baseline, text_ascent(e, false, 0, 20), 0.01);
    // Dropping the index also clears the remembered misses, so those characters can be looked up
    // again.
    fallback_forget_index(e);
    EXPECT_TRUE(e.fallback.missing.empty());
    EXPECT_EQ(e.fallback.fonts.size(), 1u);  // loaded fonts stay
    text_engine_destroy(e);
    setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
    setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1);
}
