// The text engine on the built-in faces: face handles and fallback, measuring with the
// text size taken from ascent to descent, glyphs placed on quarter pixels, caret advances,
// line splitting and wrapping, and the frame's wrap memory.
#include <gtest/gtest.h>

#include <cmath>

#include "morrin/draw.hpp"
#include "morrin/renderer.hpp"
#include "morrin/testing/cpu_text.hpp"
#include "morrin/text_ostel.hpp"
#include "ostel/parse/font.hpp"

using namespace morrin;

namespace {

using testing_text::Cpu_Text;

Text_Ostel& engine(Cpu_Text& c) {
    return *c.r.text.ostel_state;
}

TEST(Morrin_Text, FacesAndTheirFallbackStack) {
    Cpu_Text c;
    Text_Ostel& e = engine(c);
    ASSERT_EQ(e.fonts.size(), 6u) << "four Inter faces, the colour emoji face and the icon face";
    EXPECT_EQ(c.r.text.default_emoji_font, 4);
    auto italic = text_ostel_stack(e, 2);
    ASSERT_EQ(italic.size(), 3u);
    EXPECT_EQ(italic[0], e.fonts[2].get());
    EXPECT_EQ(italic[1], e.fonts[4].get());
    EXPECT_EQ(italic[2], e.fonts[5].get());
    EXPECT_EQ(text_ostel_stack(e, 99)[0], e.fonts[0].get()) << "a handle out of range starts with face 0";
    // The bold faces are Inter at weight 700: wider than the regular face.
    EXPECT_GT(measure_text(c.r, "Weight", 1, 20).w, measure_text(c.r, "Weight", 0, 20).w);
    // A collection is refused and changes nothing.
    std::vector<std::uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(text_add_font(c.r, ttc), -1);
    EXPECT_EQ(e.fonts.size(), 6u);
    EXPECT_EQ(text_add_font(c.r, {1, 2, 3}), -1);
    font_add_fallback(c.r, 0, 3);
    font_add_fallback(c.r, 0, 3);
    EXPECT_EQ(text_ostel_stack(e, 0).size(), 5u) << "a face added twice is in the chain twice";
    font_add_fallback(c.r, 0, 17);
    EXPECT_EQ(text_ostel_stack(e, 0).size(), 5u) << "a handle beyond the faces is not added";
}

TEST(Morrin_Text, SizeRunsFromAscentToDescent) {
    Cpu_Text c;
    const ostel::Font& face = *engine(c).fonts[0];
    float size = 20;
    float span = face.ascent - face.descent;
    EXPECT_NEAR(text_ascent(c.r, 0, size), size * face.ascent / span, 1e-4);
    Text_Extent one = measure_text(c.r, "Hello", 0, size);
    EXPECT_NEAR(one.h, size * (face.line_gap + span) / span, 1e-3);
    EXPECT_EQ(measure_text(c.r, "Hello\nworld, longer", 0, size).h, one.h) << "a line break: one line's height";
    EXPECT_NEAR(measure_text(c.r, "Hello", 0, 40).w, 2 * one.w, 0.5);
    EXPECT_NEAR(em_size(face, size), size * face.units_per_em / span, 1e-4);
    // The same at scale 2: logical sizes stay.
    Cpu_Text hi(2);
    EXPECT_NEAR(measure_text(hi.r, "Hello", 0, size).w, one.w, 0.5);
    EXPECT_EQ(measure_text(c.r, "Hello", -3, size).w, 0);
    EXPECT_EQ(measure_text(c.r, "Hello", 9, size).w, 0);
}

TEST(Morrin_Text, ColourEmojiAdvanceFifteenPercentWider) {
    Cpu_Text c;
    const ostel::Font& emoji = *engine(c).fonts[4];
    std::uint16_t gid = ostel::font_glyph_index(emoji, 0x1F600);
    ASSERT_NE(gid, 0);
    ASSERT_TRUE(is_color_glyph(emoji, gid));
    // The emoji comes from the fallback at the primary face's em size.
    float em = em_size(*engine(c).fonts[0], 30);
    float plain = ostel::font_glyph_advance(emoji, gid) * em / emoji.units_per_em;
    EXPECT_NEAR(measure_text(c.r, "\xF0\x9F\x98\x80", 0, 30).w, plain * 1.15f, 0.05);
}

TEST(Morrin_Text, GlyphsSitOnQuarterPixels) {
    Cpu_Text c(2);
    // 10.3 logical is 20.6 physical: phase trunc(0.6 × 4) = 2 from pixel 20.
    draw_text(c.r, "l", 0, 10.3f, 50, {1, 1, 1, 1}, 20);
    Text_Ostel& e = engine(c);
    ASSERT_EQ(e.glyph_cache.size(), 1u);
    const auto& [key, slot] = *e.glyph_cache.begin();
    EXPECT_EQ(key.subpx, 2);
    EXPECT_EQ(key.size_q, std::uint32_t(em_size(*e.fonts[0], 40) * 4));
    ASSERT_EQ(c.t.batch.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(c.t.batch.vertices[0].pos[0], std::floor(20 + slot.bearing[0]) / 2);
    EXPECT_EQ(c.t.batch.vertices[0].kind, float(Vertex_Kind::Glyph));
    // Drawn again on the same phase, the glyph is not rasterised again; a space draws nothing.
    draw_text(c.r, "l ", 0, 30.3f, 50, {1, 1, 1, 1}, 20);
    EXPECT_EQ(e.glyph_cache.size(), 2u) << "the space has a key, the l is found";
    EXPECT_EQ(c.t.batch.vertices.size(), 8u);
}

TEST(Morrin_Text, CaretAdvancesMapTabsBack) {
    Cpu_Text c;
    auto adv = text_line_advances(c.r, "a\tb", 0, 20);
    ASSERT_EQ(adv.size(), 4u);
    auto wide = text_line_advances(c.r, "a    b", 0, 20);
    EXPECT_FLOAT_EQ(adv[0], 0);
    EXPECT_FLOAT_EQ(adv[1], wide[1]);
    EXPECT_FLOAT_EQ(adv[2], wide[5]) << "after the TAB: a and four spaces";
    EXPECT_FLOAT_EQ(adv[3], wide[6]);
    EXPECT_NEAR(wide[6], measure_text(c.r, "a    b", 0, 20).w, 1e-3);
    auto none = text_line_advances(c.r, "", 0, 20);
    EXPECT_EQ(none, std::vector<float>{0});
}

TEST(Morrin_Text, TabsAndLineBreaks) {
    EXPECT_EQ(expand_tabs("a\tb"), "a    b");
    EXPECT_EQ(expand_tabs("ab"), "ab");
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {""}},   {"a\n", {"a"}},         {"a\r\n\rb", {"a", "", "b"}},
        {"\n", {""}}, {"a\r\nb", {"a", "b"}}, {"a\n\nb\n", {"a", "", "b"}},
    };
    for (const auto& k : cases) EXPECT_EQ(split_lines(k.text), k.lines) << testing::PrintToString(k.text);
}

// Every byte 10 wide, so the breaks are plain to read.
std::vector<std::string> wrapped(std::string_view line, float max_width) {
    std::vector<float> adv(line.size() + 1);
    for (std::size_t i = 0; i <= line.size(); ++i) adv[i] = float(i) * 10;
    std::vector<std::string> out;
    wrap_line(line, adv, max_width, out);
    return out;
}

TEST(Morrin_Text, WrapBreaksGreedilyBetweenWords) {
    struct Case {
        std::string_view line;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaa bbb ccc", 75, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 30, {"aaa", "bbb", "ccc"}},
        {"   ", 50, {""}},
        {"  indented words", 100, {"indented", "words"}},
        {"a  b", 100, {"a  b"}},
        {"abcdefgh", 30, {"abc", "def", "gh"}},
        {"abcdef", 5, {"a", "b", "c", "d", "e", "f"}},
        {"ab  cd", 30, {"ab ", "cd"}},
    };
    for (const auto& k : cases) EXPECT_EQ(wrapped(k.line, k.width), k.lines) << k.line << " at " << k.width;
    // A word too wide is cut at code points: é is two bytes and never split.
    EXPECT_EQ(wrapped("\xC3\xA9\xC3\xA9\xC3\xA9", 25), (std::vector<std::string>{"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}));
}

TEST(Morrin_Text, WrapIsRememberedByContentWithinAFrame) {
    Cpu_Text c;
    std::string text = "one two three four five six";
    auto first = wrap_text(c.r, text, 0, 80, 16);
    EXPECT_GT(first.size(), 1u);
    for (const auto& l : first) EXPECT_LE(measure_text(c.r, l, 0, 16).w, 80.5f) << l;
    std::string copy = text;
    EXPECT_EQ(wrap_text(c.r, copy, 0, 80, 16), first);
    EXPECT_EQ(c.r.text.wraps_computed, 1u) << "the same content elsewhere is one wrap";
    // Changed in place, the same storage and length must not read the old lines.
    copy.replace(0, 3, "ONE");
    auto changed = wrap_text(c.r, copy, 0, 80, 16);
    EXPECT_EQ(changed[0].substr(0, 3), "ONE");
    EXPECT_EQ(c.r.text.wraps_computed, 2u);
    EXPECT_EQ(wrap_text(c.r, "a\nb", 0, 0, 16), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(wrap_text(c.r, "   ", 0, 40, 16), std::vector<std::string>{""});
    EXPECT_EQ(wrap_text(c.r, "", 0, 40, 16), std::vector<std::string>{""});
}

}  // namespace
