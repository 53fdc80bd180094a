/*
 * Shapes short texts with ostel and checks the glyphs in two ways: against HarfBuzz's hb-shape,
 * run as a command on the same font file, and against glyph ids, clusters and advances the tests
 * spell out. shape() gives its results in font units so that they can be set beside the integers
 * hb_shape() parses, and expect_like_hb() pairs the two glyph by glyph in logical order. Each test
 * loads its own fonts from fixed system paths, so a variation set in one test does not reach
 * another. The last test instead looks at what one run may leave behind for the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "ostel/parse/font.hpp"
#include "ostel/tests/shape_support.hpp"
#include "ostel/shape/shape.hpp"
#include "testkit/testkit.hpp"
#include "ostel/tests/ucd_testdata.hpp"

namespace sh = ostel::shape;
using ostel::parse::make_tag;

using namespace ostel_test;

namespace {


// A font loaded from a file, with its bytes kept alive beside it.

std::vector<sh::Shaped_Glyph> shape(const ostel::Font& font, std::string_view text, std::uint32_t script,
                                    std::span<const ostel::Feature_Setting> features = {},
                                    sh::Feature_Set flags = {}) {
    std::vector<sh::Shaped_Glyph> out;
    sh::Shape_Request req{script, make_tag("dflt"), features, flags};
    // The size passed is units_per_em, which makes the scale one: advances and offsets come out in
    // font units, the unit hb-shape prints by default.
    sh::shape_run(sh::font_view(font), req, text, out, static_cast<float>(font.units_per_em));
    return out;
}

// The zero defaults matter: hb-shape leaves out the "@dx,dy" part of a glyph without offsets, and
// the parser then leaves dx and dy as they are here.
struct Hb_Glyph {
    unsigned gid = 0, cluster = 0;
    int dx = 0, dy = 0, advance = 0;
};

// hb-shape's "[gid=cluster@dx,dy+advance|…]", turned into logical order for RTL text.
std::vector<Hb_Glyph> hb_shape(const char* font, const std::string& text, const std::string& features = "",
                               const std::string& variations = "") {
    // Glyph names are switched off because the parser reads the glyph field as a decimal number.
    std::vector<std::string> argv = {"hb-shape", "--no-glyph-names", font, text};
    // Options go in right after the program name, so the font and the text stay the last two
    // arguments whichever options are given.
    if (!features.empty()) argv.insert(argv.begin() + 1, "--features=" + features);
    if (!variations.empty()) argv.insert(argv.begin() + 1, "--variations=" + variations);
    auto r = testkit::run(argv);
    // This function returns a value, so a fatal ASSERT cannot be used in it; a failed command is
    // recorded and parsing goes on with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<Hb_Glyph> out;
    auto open = r.output.find('['), close = r.output.find(']');
    // Output without brackets gives an empty list, which the size checks in expect_like_hb() and
    // in several tests then report.
    if (open == std::string::npos || close == std::string::npos) return out;
    std::string items = r.output.substr(open + 1, close - open - 1);
    for (std::size_t i = 0; i < items.size();) {
        std::size_t bar = items.find('|', i);
        std::string item = items.substr(i, bar == std::string::npos ? std::string::npos : bar - i);
        Hb_Glyph g;
        // One cursor walks the item, each strto call leaving it on the next separator. For
        // "36=2@-5,10+1401" it stops at '=', '@', ',' and '+' in turn, giving gid 36, cluster 2,
        // dx -5, dy 10 and advance 1401.
        char* p = item.data();
        g.gid = static_cast<unsigned>(std::strtoul(p, &p, 10));
        if (*p == '=') g.cluster = static_cast<unsigned>(std::strtoul(p + 1, &p, 10));
        if (*p == '@') {
            g.dx = static_cast<int>(std::strtol(p + 1, &p, 10));
            // The cursor is on the comma here, so p + 1 steps over it just as it stepped over the
            // '@' before.
            g.dy = static_cast<int>(std::strtol(p + 1, &p, 10));
        }
        if (*p == '+') g.advance = static_cast<int>(std::strtol(p + 1, nullptr, 10));
        out.push_back(g);
        // The last item has no bar after it; without this break, npos + 1 would wrap to 0 and the
        // loop would start again from the first item.
        if (bar == std::string::npos) break;
        i = bar + 1;
    }
    // HarfBuzz prints right-to-left runs in visual order, so their clusters fall: 4, 0, 0 becomes
    // 0, 0, 4. A run whose first and last clusters are equal stays as printed.
    if (out.size() > 1 && out.front().cluster > out.back().cluster) std::reverse(out.begin(), out.end());
    return out;
}

// Bits to be combined with |, one for each group of fields to compare; Ids | Positions is 5 and
// leaves clusters out.
enum Compare : unsigned { Ids = 1, Clusters = 2, Positions = 4 };

// Clusters suits ASCII text only: hb-shape counts characters unless told otherwise, while ostel's
// clusters are byte offsets, and the two part at the first multi-byte character. The script is
// given to ostel alone; hb-shape guesses it from the text.
void expect_like_hb(const ostel::Font& font, const char* path, const std::string& text, std::uint32_t script,
                    unsigned what, const std::string& hb_features = "") {
    auto want = hb_shape(path, text, hb_features);
    auto got = shape(font, text, script);
    // A different glyph count ends this call before the loop can index past the shorter list. It
    // returns from the helper only, so a caller's loop still goes on to its next text.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (what & Ids) {
            EXPECT_EQ(got[i].glyph_id, want[i].gid) << text << " glyph " << i;
        }
        if (what & Clusters) {
            EXPECT_EQ(got[i].cluster, want[i].cluster) << text << " glyph " << i;
        }
        if (what & Positions) {
            // ostel's values are floats and hb-shape's are whole font units, hence the rounding
            // before an exact comparison.
            EXPECT_EQ(std::lround(got[i].x_advance), want[i].advance) << text << " glyph " << i;
            EXPECT_EQ(std::lround(got[i].x_offset), want[i].dx) << text << " glyph " << i;
            EXPECT_EQ(std::lround(got[i].y_offset), want[i].dy) << text << " glyph " << i;
        }
    }
}

}  // namespace

TEST(ShapeOracle, LatinKerningAndLigatures) {
    Loaded_Font f(dejavu_sans);
    // Loaded_Font reports nothing when a file can't be loaded and keeps a default-constructed
    // font, so the tests look for a positive units_per_em before they compare glyphs.
    ASSERT_GT(f.font.units_per_em, 0);
    for (std::string text : {"AVATAR Wave", "office fluffy", "To. Yes, LT", "fi fl ffi"})
        expect_like_hb(f.font, dejavu_sans, text, make_tag("latn"), Ids | Clusters | Positions);
}

TEST(ShapeOracle, ArabicJoiningAcrossMarksAndZwj) {
    Loaded_Font f(noto_naskh);
    ASSERT_GT(f.font.units_per_em, 0);
    // The texts vary what stands beside a beh (U+0628): another beh, a vowel mark that joining
    // passes over (U+064E), an alef that joins only the letter before it (U+0627), a space, a
    // joiner (U+200D) and a non-joiner (U+200C).
    for (std::string text :
         {utf8({0x628, 0x628, 0x628}), utf8({0x628}), utf8({0x628, 0x64E, 0x628}), utf8({0x628, 0x627, 0x628}),
          utf8({0x628, 0x200D, 0x20, 0x628}), utf8({0x628, 0x20, 0x628}), utf8({0x633, 0x644, 0x627, 0x645}),
          utf8({0x628, 0x200C, 0x628}), utf8({0x628, 0x200D, 0x628}), utf8({0x628, 0x628, 0x64E, 0x650})})
        expect_like_hb(f.font, noto_naskh, text, make_tag("arab"), Ids);
    // Mark positions follow GPOS mark attachment.
    expect_like_hb(f.font, noto_naskh, utf8({0x628, 0x64E, 0x628}), make_tag("arab"), Ids | Positions);
}

TEST(ShapeOracle, DevanagariRephAndPreBaseMatra) {
    Loaded_Font f(noto_devanagari);
    ASSERT_GT(f.font.units_per_em, 0);
    // In order: a vowel sign drawn before its consonant, a reph, both in one syllable, a conjunct,
    // and a whole word with a conjunct in its last syllable.
    for (std::string text : {utf8({0x915, 0x93F}), utf8({0x930, 0x94D, 0x915}), utf8({0x930, 0x94D, 0x915, 0x93F}),
                             utf8({0x915, 0x94D, 0x937}), utf8({0x928, 0x92E, 0x938, 0x94D, 0x924, 0x947})})
        expect_like_hb(f.font, noto_devanagari, text, make_tag("deva"), Ids);
}

TEST(Shape, EmptyTextAndClusters) {
    Loaded_Font f(dejavu_sans);
    EXPECT_TRUE(shape(f.font, "", make_tag("latn")).empty());
    auto g = shape(f.font, utf8({0x4E00, 0x4E8C, 0x4E09}), make_tag("latn"));
    ASSERT_EQ(g.size(), 3u);
    // Each of these characters takes three bytes in UTF-8, so the clusters 0, 3 and 6 show that
    // they count bytes and not characters.
    EXPECT_EQ(g[0].cluster, 0u);
    EXPECT_EQ(g[1].cluster, 3u);
    EXPECT_EQ(g[2].cluster, 6u);
}

// A malformed byte reads as U+FFFD of its own, so text can hold more code points than
// bytes that start a sequence: each still gets its glyph, at its own byte.
TEST(Shape, MalformedBytesAreAGlyphEach) {
    Loaded_Font f(dejavu_sans);
    const std::uint16_t a = ostel::font_glyph_index(f.font, 'a'), zhe = ostel::font_glyph_index(f.font, 0x436),
                        bad = ostel::font_glyph_index(f.font, 0xFFFD);
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::uint16_t> glyphs;
        std::vector<std::uint32_t> clusters;
    };
    // Literals are split before a letter such as 'a', which would otherwise be read as one more
    // hex digit of the escape. In the third case U+0436 fills bytes 0 and 1, so the three stray
    // bytes after it get clusters 2, 3 and 4.
    const Case cases[] = {
        {"lone continuation bytes", "\x80\x80\x80" "a", {bad, bad, bad, a}, {0, 1, 2, 3}},
        {"an overlong form between letters", "a\xE0\x80\x80" "a", {a, bad, bad, bad, a}, {0, 1, 2, 3, 4}},
        {"a sequence cut short at the end", "\xD0\xB6\xF0\x9F\x98", {zhe, bad, bad, bad}, {0, 2, 3, 4}},
        {"a two-byte lead before a letter", "\xD0" "a\xD0\xB6", {bad, a, zhe}, {0, 1, 2}},
        {"a two-byte lead before another", "\xD0\xD0\xB6", {bad, zhe}, {0, 1}},
        {"two-byte overlong forms", "\xC1\xBF\xC0\x80" "a", {bad, bad, bad, bad, a}, {0, 1, 2, 3, 4}},
        {"a two-byte lead cut short at the end", "a\xDF", {a, bad}, {0, 1}},
        {"more than eight of them", std::string(19, '\xBF'), std::vector<std::uint16_t>(19, bad), {}},
    };
    for (const Case& c : cases) {
        const auto g = shape(f.font, c.text, make_tag("latn"));
        std::vector<std::uint16_t> ids;
        std::vector<std::uint32_t> clusters;
        for (const auto& x : g) ids.push_back(x.glyph_id), clusters.push_back(x.cluster);
        EXPECT_EQ(ids, c.glyphs) << c.what;
        // The last case lists no clusters and is checked by its glyphs alone.
        if (!c.clusters.empty()) {
            EXPECT_EQ(clusters, c.clusters) << c.what;
        }
    }
}

TEST(Shape, HiddenCharactersAndTab) {
    Loaded_Font f(dejavu_sans);
    const std::uint16_t space = ostel::font_glyph_index(f.font, ' ');
    auto g = shape(f.font, utf8({'a', 0x200D, 0xFE0F, '\t', 'b'}), make_tag("latn"));
    // The joiner and the variation selector keep a glyph each, a space of no width, so five
    // characters give five glyphs.
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[1].glyph_id, space);
    EXPECT_EQ(g[1].x_advance, 0);
    EXPECT_EQ(g[2].glyph_id, space);
    EXPECT_EQ(g[2].x_advance, 0);
    // 'a' takes one byte and the two hidden characters three each, which puts the tab at byte 7.
    EXPECT_EQ(g[3].cluster, 7u);
    // The space glyph is required only when the font has no glyph for the tab; the advance must be
    // positive either way.
    if (ostel::font_glyph_index(f.font, '\t') == 0) {
        EXPECT_EQ(g[3].glyph_id, space);
    }
    EXPECT_GT(g[3].x_advance, 0);
}

TEST(Shape, MarksAndJoinedPictographsJoinTheClusterBefore) {
    Loaded_Font f(dejavu_sans);
    struct Case {
        std::string text;
        std::vector<std::uint32_t> clusters;
    };
    // Clusters are byte offsets: in the third case 'q' takes one byte and each mark two, so 'b'
    // starts at 5. In the last, the joiner after U+00A9 takes that character's cluster, 1, and not
    // that of 'x'.
    const Case cases[] = {
        {utf8({'a', 'b', 0xA9}), {0, 1, 2}},
        {utf8({'a', 0x0301, 'b'}), {0, 3}},              // composed into one glyph
        {utf8({'q', 0x0301, 0x0323, 'b'}), {0, 0, 0, 5}},  // marks kept after their base
        {utf8({'x', 0x200D, 0xA9}), {0, 0, 0}},          // a pictograph after a joiner
        {utf8({'x', 0xA9, 0x200D}), {0, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto g = shape(f.font, c.text, make_tag("latn"));
        std::vector<std::uint32_t> got;
        for (const auto& x : g) got.push_back(x.cluster);
        EXPECT_EQ(got, c.clusters) << c.text;
    }
}

TEST(Shape, LigatureSwitches) {
    Loaded_Font f(dejavu_sans);
    EXPECT_EQ(shape(f.font, "fi", make_tag("latn")).size(), 1u);
    // Features in this set are ones switched off: with Ligatures in it, "fi" stays two glyphs.
    sh::Feature_Set no_liga = sh::Feature_Set{}.with(sh::Feature::Ligatures);
    EXPECT_EQ(shape(f.font, "fi", make_tag("latn"), {}, no_liga).size(), 2u);
    // An explicit setting for liga wins over the flag, so the ligature is back.
    ostel::Feature_Setting liga_on[] = {{make_tag("liga"), 1}};
    EXPECT_EQ(shape(f.font, "fi", make_tag("latn"), liga_on, no_liga).size(), 1u);
    // The ligature keeps its first component's cluster, later glyphs their own.
    auto g = shape(f.font, "fix", make_tag("latn"));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].cluster, 0u);
    EXPECT_EQ(g[1].cluster, 2u);
}

TEST(Shape, KernSwitchedOff) {
    Loaded_Font f(dejavu_sans);
    ostel::Feature_Setting kern_off[] = {{make_tag("kern"), 0}};
    auto kerned = shape(f.font, "AV", make_tag("latn"));
    auto plain = shape(f.font, "AV", make_tag("latn"), kern_off);
    ASSERT_EQ(kerned.size(), 2u);
    ASSERT_EQ(plain.size(), 2u);
    // Kerning this pair shortens the advance of the first glyph, so A is where the switch shows.
    EXPECT_LT(kerned[0].x_advance, plain[0].x_advance);
    auto hb = hb_shape(dejavu_sans, "AV", "-kern");
    EXPECT_EQ(std::lround(plain[0].x_advance), hb[0].advance);
}

TEST(Shape, VariableFontAdvances) {
    Loaded_Font f(inter_variable);
    ASSERT_TRUE(f.font._has_fvar);
    auto regular = shape(f.font, "m", make_tag("latn"));
    // This changes the font in place, so the regular glyphs have to be shaped before it.
    ASSERT_EQ(ostel::font_set_variation(f.font, make_tag("wght"), 900), ostel::Font_Error::None);
    auto black = shape(f.font, "m", make_tag("latn"));
    ASSERT_EQ(regular.size(), 1u);
    ASSERT_EQ(black.size(), 1u);
    EXPECT_GT(black[0].x_advance, regular[0].x_advance);
    auto hb = hb_shape(inter_variable, "m", "");
    // hb-shape gets no variations here and so stays at the default instance, which is why it is
    // compared with the regular run.
    EXPECT_EQ(std::lround(regular[0].x_advance), hb[0].advance);
}

TEST(ShapeOracle, KerningFollowsTheVariationInstance) {
    Loaded_Font f(inter_variable);
    // The weight is set before the font has shaped anything, and must match the one given to
    // hb-shape below.
    ASSERT_EQ(ostel::font_set_variation(f.font, make_tag("wght"), 800), ostel::Font_Error::None);
    const std::string text = "AVATAR Type To. LT Wave";
    auto want = hb_shape(inter_variable, text, "", "wght=800");
    auto got = shape(f.font, text, make_tag("latn"));
    ASSERT_EQ(got.size(), want.size());
    // The kerning of A and V is 30 units tighter at this weight than at the default, and a
    // period before a space is kerned only here, through the variation deltas of their value
    // records. Variation deltas are truncated region by region here and rounded once by
    // HarfBuzz, which may move a value by a unit or two.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].glyph_id, want[i].gid) << i;
        EXPECT_NEAR(std::lround(got[i].x_advance), want[i].advance, 2) << i;
        EXPECT_NEAR(std::lround(got[i].x_offset), want[i].dx, 2) << i;
    }
}

TEST(ShapeOracle, KerningFollowsAVariationSetAfterShaping) {
    // Shaped at the default instance first, the font keeps the pairs it found (their
    // device tables add nothing there); at another weight they must be read again.
    Loaded_Font f(inter_variable);
    const std::string text = "AVATAR Type To. LT Wave";
    auto at_default = shape(f.font, text, make_tag("latn"));
    auto hb_default = hb_shape(inter_variable, text, "");
    ASSERT_EQ(at_default.size(), hb_default.size());
    // At the default instance no variation deltas come in, so the advances must match exactly; the
    // comparison at weight 800 allows two units.
    for (std::size_t i = 0; i < at_default.size(); ++i)
        EXPECT_EQ(std::lround(at_default[i].x_advance), hb_default[i].advance) << i;
    ASSERT_EQ(ostel::font_set_variation(f.font, make_tag("wght"), 800), ostel::Font_Error::None);
    auto want = hb_shape(inter_variable, text, "", "wght=800");
    auto got = shape(f.font, text, make_tag("latn"));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(std::lround(got[i].x_advance), want[i].advance, 2) << i;
}

TEST(Shape, PreBaseMatraMovesWithItsCluster) {
    Loaded_Font f(noto_devanagari);
    auto g = shape(f.font, utf8({0x915, 0x93F}), make_tag("deva"));
    ASSERT_EQ(g.size(), 2u);
    // The matra is drawn first and the syllable is one cluster.
    EXPECT_EQ(g[0].cluster, 0u);
    EXPECT_EQ(g[1].cluster, 0u);
    // The text has the consonant first, so finding its glyph in second place shows that the matra
    // was moved ahead of it.
    EXPECT_EQ(g[1].glyph_id, ostel::font_glyph_index(f.font, 0x915));
}

TEST(ShapeOracle, ZwjJoinsArabicLettersOnBothSides) {
    Loaded_Font f(noto_naskh);
    const std::string text = utf8({0x628, 0x200D, 0x628});
    auto want = hb_shape(noto_naskh, text);
    auto got = shape(f.font, text, make_tag("arab"));
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(want.size(), 3u);
    EXPECT_EQ(got[0].glyph_id, want[0].gid);  // initial
    EXPECT_EQ(got[2].glyph_id, want[2].gid);  // final
    // The joiner still has its place between the letters but takes no width.
    EXPECT_EQ(got[1].x_advance, 0);
}

TEST(Shape, GurmukhiHasNoRephMove) {
    Loaded_Font f("/usr/share/fonts/truetype/noto/NotoSansGurmukhi-Regular.ttf");
    ASSERT_GT(f.font.units_per_em, 0);
    auto g = shape(f.font, utf8({0xA30, 0xA4D, 0xA15}), make_tag("guru"));
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g[0].cluster, 0u);
    // Clusters must rise strictly: a reordered syllable shares one cluster, as in the Devanagari
    // matra test, and would repeat a value here.
    for (std::size_t i = 1; i < g.size(); ++i) EXPECT_GT(g[i].cluster, g[i - 1].cluster);
}

// Each thread keeps the storage of its runs for the next: a run comes out the same after
// longer runs of other scripts (masks, syllables, ligatures, marks attached) as it does
// as the first run of a fresh thread.
TEST(Shape, ARunIsShapedAlikeWhateverRanBeforeIt) {
    Loaded_Font sans(dejavu_sans), naskh(noto_naskh), deva(noto_devanagari);
    std::string long_arabic;
    // Each round adds 17 bytes, eight two-byte letters and marks and a space, so this run has 204
    // bytes and is much longer than the cases after it.
    for (int i = 0; i < 12; ++i) long_arabic += utf8({0x628, 0x64E, 0x628, 0x650, 0x633, 0x644, 0x627, 0x645, 0x20});
    struct Case {
        const ostel::Font* font;
        std::string text;
        std::uint32_t script;
    };
    const std::vector<Case> cases{
        {&naskh.font, long_arabic, make_tag("arab")},
        {&sans.font, "AVATAR office", make_tag("latn")},
        {&deva.font, utf8({0x930, 0x94D, 0x915, 0x93F, 0x20, 0x928, 0x92E, 0x938, 0x94D, 0x924, 0x947}), make_tag("deva")},
        {&naskh.font, utf8({0x628, 0x64E, 0x628}), make_tag("arab")},
        {&sans.font, utf8({0x65, 0x301, 0x20, 0x61, 0x30A, 0x316}), make_tag("latn")},
        {&sans.font, "fi", make_tag("latn")},
    };
    std::vector<std::vector<sh::Shaped_Glyph>> fresh(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        std::thread([&] { fresh[i] = shape(*cases[i].font, cases[i].text, cases[i].script); }).join();
    const auto expect_fresh = [&](std::size_t i) {
        const auto got = shape(*cases[i].font, cases[i].text, cases[i].script);
        ASSERT_EQ(got.size(), fresh[i].size()) << "case " << i;
        for (std::size_t k = 0; k < got.size(); ++k) {
            const sh::Shaped_Glyph &a = got[k], &b = fresh[i][k];
            // The floats are compared exactly, with no tolerance: the same text in the same font
            // has to give the same values.
            EXPECT_TRUE(a.glyph_id == b.glyph_id && a.cluster == b.cluster && a.x_advance == b.x_advance &&
                        a.y_advance == b.y_advance && a.x_offset == b.x_offset && a.y_offset == b.y_offset)
                << "case " << i << " glyph " << k;
        }
    };
    for (std::size_t i = 0; i < cases.size(); ++i) expect_fresh(i);
    // Going backwards gives the cases other predecessors: case 1 came after case 0 before and now
    // comes after case 2. Testing i before the decrement lets the unsigned index reach 0 and stop.
    for (std::size_t i = cases.size(); i-- > 0;) expect_fresh(i);
}
