// Typeset glyphs drawn into coverage masks, as the video editor's titles and the paint
// program's text layers use them: outline coverage inside the mask's own rectangle, and
// colour glyphs entered as coverage, magnified past 1024 pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "ostel/parse/font.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/text/fonts/builtin_faces.hpp"
#include "veska/text/typeset_glyph.hpp"

using namespace veska;

namespace {

struct Loaded {
    std::vector<std::uint8_t> bytes;
    ostel::Font font;
};

std::unique_ptr<Loaded> load(std::span<const std::uint8_t> bytes) {
    auto l = std::make_unique<Loaded>();
    l->bytes.assign(bytes.begin(), bytes.end());
    auto f = ostel::font_load(l->bytes);
    EXPECT_TRUE(f.has_value());
    if (f) l->font = std::move(*f);
    return l;
}

// One glyph of `cp` at a size, its origin at `pos`.
Typeset_Glyph glyph(const ostel::Font& f, char32_t cp, float size, std::array<float, 2> pos, bool color = false) {
    Typeset_Glyph g;
    g.font = &f;
    g.id = ostel::font_glyph_index(f, cp);
    g.scale = size / float(f.units_per_em);
    g.pos = pos;
    g.color = color;
    return g;
}

int count(std::span<const std::uint8_t> a, int above) {
    int n = 0;
    for (std::uint8_t v : a) n += v > above;
    return n;
}

}  // namespace

TEST(Typeset_Mask, OutlinesCoverOnlyTheMasksRectangle) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const auto dejavu = load(file);
    const Typeset_Glyph l = glyph(dejavu->font, 'l', 40, {10, 35});
    ASSERT_NE(l.id, 0);
    std::vector<std::uint8_t> alpha(40 * 40, 0);
    Mask whole{{0, 0}, {40, 40}, alpha};
    typeset_cover_glyphs(std::span(&l, 1), whole, {});
    EXPECT_GT(count(alpha, 254), 40);  // a solid stem
    // The same glyph moved by the offset, into a mask that starts further right: only
    // the part inside it is covered, at the same places.
    std::vector<std::uint8_t> part(20 * 40, 0);
    Mask right{{20, 0}, {20, 40}, part};
    typeset_cover_glyphs(std::span(&l, 1), right, {5, 0});
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) {
            const int from = x - 5;  // where the unmoved glyph has the same coverage
            const int want = from >= 0 ? alpha[std::size_t(y * 40 + from)] : 0;
            EXPECT_NEAR(part[std::size_t(y * 20 + x - 20)], want, 1) << x << "," << y;
        }
    // Blank and colour glyphs add no outline coverage.
    Typeset_Glyph quiet = l;
    quiet.blank = true;
    std::vector<std::uint8_t> none(40 * 40, 0);
    Mask m{{0, 0}, {40, 40}, none};
    typeset_cover_glyphs(std::span(&quiet, 1), m, {});
    EXPECT_EQ(count(none, 0), 0);
}

TEST(Typeset_Mask, ColourGlyphsAsCoverage) {
    const auto emoji = load(builtin_emoji_face());
    const Typeset_Glyph g = glyph(emoji->font, 0x1F600, 32, {2, 30}, true);
    ASSERT_NE(g.id, 0);
    std::vector<std::uint8_t> alpha(40 * 40, 0), none(40 * 40, 0);
    Mask m{{0, 0}, {40, 40}, alpha}, n{{0, 0}, {40, 40}, none};
    typeset_color_glyphs(std::span(&g, 1), nullptr, &m, {}, 0.5f);
    typeset_color_glyphs(std::span(&g, 1), nullptr, &n, {}, 0);
    EXPECT_GT(count(alpha, 254), 300);  // full coverage where the glyph is opaque, whatever the opacity
    EXPECT_EQ(count(none, 0), 0);       // opacity 0 touches nothing
    // Coverage only grows: a second pass changes nothing.
    const std::vector<std::uint8_t> once = alpha;
    typeset_color_glyphs(std::span(&g, 1), nullptr, &m, {}, 1);
    EXPECT_EQ(alpha, once);
    // Neither or both targets: nothing happens.
    typeset_color_glyphs(std::span(&g, 1), nullptr, nullptr, {}, 1);
}

TEST(Typeset_Mask, ALargeColourGlyphIsMagnified) {
    const auto emoji = load(builtin_emoji_face());
    const float size = 2048;
    const Typeset_Glyph g = glyph(emoji->font, 0x1F600, size, {0, size}, true);
    const int side = int(size) + 64;
    std::vector<std::uint8_t> alpha(std::size_t(side) * std::size_t(side), 0);
    Mask m{{0, 0}, {side, side}, alpha};
    typeset_color_glyphs(std::span(&g, 1), nullptr, &m, {}, 1);
    int x0 = side, x1 = -1;
    for (int y = 0; y < side; y += 4)
        for (int x = 0; x < side; ++x)
            if (alpha[std::size_t(y) * std::size_t(side) + std::size_t(x)] > 128)
                x0 = std::min(x0, x), x1 = std::max(x1, x);
    // Rasterised at 1024 pixels and drawn twice as large: the face spans most of the em.
    EXPECT_GT(x1 - x0, 1500);
    EXPECT_LT(x1 - x0, 2100);
}
