#include <gtest/gtest.h>


#include "ostel/ostel.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/tests/shape_support.hpp"
#include "ostel/tests/ucd_testdata.hpp"
#include "testkit/testkit.hpp"

using ostel::parse::make_tag;

using namespace ostel_test;

namespace {



ostel::Layout_Result layout(std::string_view text, std::vector<const ostel::Font*> fonts, float size,
                            float max_width = 0, ostel::Direction dir = ostel::Direction::Auto,
                            ostel::Cache* cache = nullptr) {
    ostel::Layout_Options o;
    o.fonts = fonts;
    o.size = size;
    o.max_width = max_width;
    o.direction = dir;
    return ostel::layout_paragraph(text, o, cache);
}

// The clusters of each line, in visual order.
std::vector<std::vector<std::uint32_t>> clusters(const ostel::Layout_Result& r) {
    std::vector<std::vector<std::uint32_t>> out;
    for (const auto& l : r.lines) {
        out.emplace_back();
        for (const auto& g : l.glyphs) out.back().push_back(g.cluster);
    }
    return out;
}

using Lines = std::vector<std::vector<std::uint32_t>>;

}  // namespace

TEST(Layout, RefusesBadOptions) {
    Loaded_Font f(dejavu_sans);
    EXPECT_EQ(layout("a", {}, 16).status, ostel::Layout_Status::Bad_Options);
    EXPECT_EQ(layout("a", {&f.font}, 0).status, ostel::Layout_Status::Bad_Options);
    EXPECT_EQ(layout("a", {&f.font}, -3).status, ostel::Layout_Status::Bad_Options);
    EXPECT_TRUE(layout("a", {&f.font}, 0).lines.empty());
}

TEST(Layout, EmptyTextIsOneEmptyLine) {
    Loaded_Font f(dejavu_sans);
    auto r = layout("", {&f.font}, 20);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(r.lines[0].glyphs.empty());
    EXPECT_EQ(r.lines[0].width, 0);
    const float scale = 20.0f / f.font.units_per_em;
    EXPECT_FLOAT_EQ(r.lines[0].height, (f.font.ascent - f.font.descent + f.font.line_gap) * scale);
    EXPECT_FLOAT_EQ(r.lines[0].baseline, f.font.ascent * scale);
}

TEST(Layout, FontPerClusterWithFallback) {
    Loaded_Font latin(dejavu_sans), deva(noto_devanagari);
    ASSERT_EQ(ostel::font_glyph_index(latin.font, 0x915), 0);
    auto r = layout(utf8({'a', 0x915, 0x93F, 'c'}), {&latin.font, &deva.font}, 16);
    ASSERT_EQ(r.lines.size(), 1u);
    const auto& g = r.lines[0].glyphs;
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].font, &latin.font);
    EXPECT_EQ(g[1].font, &deva.font);
    EXPECT_EQ(g[2].font, &deva.font);
    EXPECT_EQ(g[3].font, &latin.font);
    // A combining mark stays in its base's font even when the primary font has the mark.
    ASSERT_NE(ostel::font_glyph_index(latin.font, 0x301), 0);
    auto m = layout(utf8({0x915, 0x301}), {&latin.font, &deva.font}, 16);
    for (const auto& x : m.lines[0].glyphs) EXPECT_EQ(x.font, &deva.font);
}

// A flag right after a word of a script the emoji face has no tables for takes that word's
// script, and is still the one picture the face makes of its pair of regional indicators, with
// and without the shape cache.
TEST(Layout, AFlagAfterADevanagariWordIsOnePicture) {
    Loaded_Font latin(dejavu_sans), deva(noto_devanagari);
    const std::string emoji_path = (testkit::source_dir() / "veska/text/fonts/TwemojiMozilla.ttf").string();
    Loaded_Font emoji(emoji_path.c_str());
    ASSERT_GT(emoji.font.units_per_em, 0);
    ostel::Cache cache;
    ostel::cache_init(cache, 16);
    for (ostel::Cache* c : {static_cast<ostel::Cache*>(nullptr), &cache}) {
        // "नमस्ते 🇯🇵", then the flag right after the word
        for (const char* text : {"\u0928\u092E\u0938\u094D\u0924\u0947 \U0001F1EF\U0001F1F5",
                                 "\u0928\u092E\u0938\u094D\u0924\u0947\U0001F1EF\U0001F1F5 \u0915"}) {
            SCOPED_TRACE(text);
            auto r = layout(text, {&latin.font, &deva.font, &emoji.font}, 16, 0, ostel::Direction::Auto, c);
            ASSERT_EQ(r.lines.size(), 1u);
            std::vector<const ostel::Paragraph_Glyph*> flag;
            for (const auto& g : r.lines[0].glyphs)
                if (g.font == &emoji.font) flag.push_back(&g);
            ASSERT_EQ(flag.size(), 1u);
            EXPECT_EQ(flag[0]->cluster, std::string_view(text).find("\xF0"));
        }
    }
    ostel::cache_destroy(cache);
}

TEST(Layout, NewlinesAreMandatoryBreaks) {
    Loaded_Font f(dejavu_sans);
    EXPECT_EQ(clusters(layout("a\n\nb", {&f.font}, 16)), (Lines{{0, 1}, {2}, {3}}));
    EXPECT_EQ(clusters(layout("a\n", {&f.font}, 16)), (Lines{{0, 1}}));
}

TEST(Layout, GreedyWrapping) {
    Loaded_Font f(ostel_test::dejavu_mono);
    const float c = 1233;  // DejaVu Sans Mono's advance at 2048 pixels per em
    ASSERT_EQ(f.font.units_per_em, 2048);
    const std::string text = std::string(12, 'a') + " " + std::string(6, 'b') + " " + std::string(6, 'c');
    auto r = layout(text, {&f.font}, 2048, 20 * c);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].glyphs.size(), 20u);
    EXPECT_EQ(r.lines[0].width, 20 * c);
    EXPECT_EQ(r.lines[1].glyphs.size(), 6u);
    // A word without opportunities breaks before each glyph that overflows.
    auto w = layout("aaaaaaaaaa", {&f.font}, 2048, 3.5f * c);
    std::vector<std::size_t> sizes;
    for (const auto& l : w.lines) sizes.push_back(l.glyphs.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 3, 1}));
    // No width: only mandatory breaks.
    EXPECT_EQ(layout(text, {&f.font}, 2048, 0).lines.size(), 1u);
    // A glyph wider than the line gets a line of its own.
    EXPECT_EQ(layout("ab", {&f.font}, 2048, c / 2).lines.size(), 2u);
}

TEST(Layout, OverflowBreaksOnlyAtClusterStarts) {
    Loaded_Font f(ostel_test::dejavu_mono);
    const float c = 1233;
    // Three "e" with a combining acute each: the accents have no advance of their own here,
    // but a break must never fall between a letter and its accent.
    auto r = layout(utf8({'e', 0x301, 'e', 0x301, 'e', 0x301}), {&f.font}, 2048, 1.5f * c);
    for (const auto& l : r.lines) {
        ASSERT_FALSE(l.glyphs.empty());
        EXPECT_EQ(l.glyphs.front().cluster % 3, 0u);
    }
}

TEST(Layout, BidiReordering) {
    Loaded_Font f(dejavu_sans);
    // LTR paragraph with a Hebrew word: the Hebrew glyphs come out reversed.
    auto r = layout(utf8({'a', ' ', 0x5D0, 0x5D1, 0x5D2}), {&f.font}, 16);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(clusters(r), (Lines{{0, 1, 6, 4, 2}}));
    EXPECT_EQ(r.lines[0].glyphs[2].level, 1);
    // RTL paragraph of Latin words: level 2, the words keep their order.
    auto l = layout("ab cd", {&f.font}, 16, 0, ostel::Direction::RTL);
    EXPECT_EQ(clusters(l), (Lines{{0, 1, 2, 3, 4}}));
    for (const auto& g : l.lines[0].glyphs) EXPECT_EQ(g.level, 2);
    // Without right-to-left letters no levels are resolved at all.
    for (const auto& g : layout("ab (cd)", {&f.font}, 16).lines[0].glyphs) EXPECT_EQ(g.level, 0);
}

TEST(Layout, TrailingSpaceOfAWrappedLineTakesTheParagraphLevel) {
    Loaded_Font f(ostel_test::dejavu_mono);
    const float c = 1233;
    // "אב גד" in an LTR paragraph wrapped after the space: the space goes to the right end.
    auto r = layout(utf8({0x5D0, 0x5D1, ' ', 0x5D2, 0x5D3}), {&f.font}, 2048, 3.5f * c, ostel::Direction::LTR);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(clusters(r)[0], (std::vector<std::uint32_t>{2, 0, 4}));
    EXPECT_EQ(r.lines[0].glyphs.back().level, 0);
}

TEST(Layout, BracketsMirrorInRightToLeftText) {
    Loaded_Font f(dejavu_sans);
    auto r = layout(utf8({0x5D0, '(', 0x5D1, ')'}), {&f.font}, 16);
    const auto& g = r.lines[0].glyphs;
    ASSERT_EQ(g.size(), 4u);
    // Visual order: ")" mirrored to "(", then bet, "(" mirrored to ")", then alef.
    EXPECT_EQ(g[0].cluster, 5u);
    EXPECT_EQ(g[0].glyph_id, ostel::font_glyph_index(f.font, '('));
    EXPECT_EQ(g[2].glyph_id, ostel::font_glyph_index(f.font, ')'));
}

TEST(Layout, LineHeightComesFromEveryFont) {
    Loaded_Font latin(dejavu_sans), deva(noto_devanagari);
    auto one = layout("a", {&latin.font}, 16);
    auto two = layout("a", {&latin.font, &deva.font}, 16);
    const float scale = 16.0f / deva.font.units_per_em;
    const float deva_height = (deva.font.ascent - deva.font.descent + deva.font.line_gap) * scale;
    EXPECT_FLOAT_EQ(two.lines[0].height, std::max(one.lines[0].height, deva_height));
}

TEST(Layout, CachedAndUncachedAgree) {
    Loaded_Font f(dejavu_sans);
    ostel::Cache cache;
    ostel::cache_init(cache, 16);
    const std::string text = utf8({'o', 'f', 'f', 'i', 'c', 'e', ' ', 0x5E9, 0x5DC, 0x5D5, 0x5DD, ' ', '1', '2'});
    auto a = layout(text, {&f.font}, 14, 60);
    auto b = layout(text, {&f.font}, 14, 60, ostel::Direction::Auto, &cache);
    auto c = layout(text, {&f.font}, 14, 60, ostel::Direction::Auto, &cache);
    EXPECT_EQ(clusters(a), clusters(b));
    EXPECT_EQ(clusters(a), clusters(c));
    ASSERT_EQ(a.lines.size(), c.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) EXPECT_EQ(a.lines[i].width, c.lines[i].width);
    ostel::cache_destroy(cache);
}

TEST(FontAxes, ListsTheVariationAxes) {
    Loaded_Font v(inter_variable), plain(dejavu_sans);
    auto axes = ostel::font_axes(v.font);
    ASSERT_FALSE(axes.empty());
    bool weight = false;
    for (const auto& a : axes)
        if (a.tag == make_tag("wght")) weight = a.minimum == 100 && a.maximum == 900 && a.default_value == 400;
    EXPECT_TRUE(weight);
    EXPECT_TRUE(ostel::font_axes(plain.font).empty());
}
