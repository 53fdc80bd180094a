// Bounded random texts through segmentation, bidi, line breaking and paragraph layout:
// nothing crashes and the results keep their invariants.
#include <gtest/gtest.h>

#include <random>

#include "ostel/bidi/bidi.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/linebreak/linebreak.hpp"
#include "ostel/ostel.hpp"
#include "ostel/tests/shape_support.hpp"
#include "ostel/tests/ucd_testdata.hpp"

using namespace ostel_test;

namespace {

// Code points from the scripts and classes that exercise the rules, plus raw bytes.
std::string random_text(std::mt19937& rng) {
    static const std::uint32_t pool[] = {
        'a', 'Z', '1', ' ', '\t', '\n', '\r', '-', '(', ')', '[', '"', '\'', ',', '.', '%', '$', 0xAB, 0xBB, 0x2019,
        0x301, 0x5D0, 0x5D1, 0x627, 0x628, 0x644, 0x64E, 0x660, 0x915, 0x930, 0x93F, 0x94D, 0x937, 0xE01, 0xE31,
        0x200B, 0x200C, 0x200D, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x2029,
        0x3002, 0x4E00, 0xAC00, 0xFE0F, 0x1F1E6, 0x1F469, 0x1F3FB, 0x1F4BB, 0x10FFFF,
    };
    std::string s;
    // Counts pieces, not bytes: 0 gives the empty text, and 40 four-byte code points give 160
    // bytes.
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) {
        // About one piece in sixteen is a bare byte from 0x80 to 0xFF, so the text is often
        // ill-formed UTF-8 and the decoders must cope with that too.
        if (std::uniform_int_distribution<int>(0, 15)(rng) == 0) {
            s += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
        } else {
            append_utf8(s, pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(rng)]);
        }
    }
    return s;
}

}  // namespace

TEST(LayoutFuzz, RandomTextsKeepInvariants) {
    Loaded_Font latin(dejavu_sans), arabic(noto_naskh), deva(noto_devanagari);
    std::vector<const ostel::Font*> fonts{&latin.font, &arabic.font, &deva.font};
    ostel::Cache cache;
    ostel::cache_init(cache, 64);
    // The fixed seed makes a failing text come back on the next run. Changing the pool or the
    // order of draws changes the texts that follow.
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 400; ++iter) {
        const std::string text = random_text(rng);
        for (int kind = 0; kind < 2; ++kind) {
            // End of the previous segment. Each segment must start there and be non-empty, so
            // there are no gaps or overlaps, and the check after the loop proves the last one
            // reaches the end. Empty text passes with no segments, 0 == 0.
            std::size_t covered = 0;
            if (kind == 0) {
                ostel::itemize::Grapheme_Iterator it{text, 0};
                for (auto s = ostel::itemize::grapheme_iter_next(it); s.ok; s = ostel::itemize::grapheme_iter_next(it)) {
                    ASSERT_EQ(s.start, covered);
                    ASSERT_GT(s.end, s.start);
                    covered = s.end;
                }
            } else {
                ostel::itemize::Word_Iterator it{text, 0};
                for (auto s = ostel::itemize::word_iter_next(it); s.ok; s = ostel::itemize::word_iter_next(it)) {
                    ASSERT_EQ(s.start, covered);
                    ASSERT_GT(s.end, s.start);
                    covered = s.end;
                }
            }
            ASSERT_EQ(covered, text.size());
        }
        auto levels = ostel::bidi::resolve_levels(text, static_cast<std::uint8_t>(iter & 1));
        ASSERT_EQ(levels.levels.size(), levels.offsets.size());
        for (auto l : levels.levels) ASSERT_LE(l, 125);
        std::vector<std::int32_t> cps;
        // Advances by the decoder's own size, so even an ill-formed byte must report at least 1 or
        // this would not end. The count must then match the levels, one per decoded item.
        for (std::size_t i = 0; i < text.size();) {
            auto d = ostel::ucd::decode_strict(text, i);
            cps.push_back(d.cp);
            i += d.size;
        }
        ASSERT_EQ(cps.size(), levels.levels.size());
        std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
        ostel::linebreak::find_breaks(cps, allowed, mandatory);
        // An implication: a mandatory break must also be marked as allowed.
        for (std::size_t i = 0; i < cps.size(); ++i) ASSERT_TRUE(!mandatory[i] || allowed[i]);

        ostel::Layout_Options o;
        o.fonts = fonts;
        o.size = 15;
        // Widths cycle through 0, 30, 60, 90 and 120, where 0 means no wrapping. With three
        // directions and two base levels, every combination comes up once in 30 iterations.
        o.max_width = static_cast<float>(iter % 5) * 30;
        o.direction = static_cast<ostel::Direction>(iter % 3);
        auto plain = ostel::layout_paragraph(text, o, nullptr);
        // The cache lives across iterations, so entries left by earlier texts must not change the
        // line or glyph counts.
        auto cached = ostel::layout_paragraph(text, o, &cache);
        ASSERT_EQ(plain.status, ostel::Layout_Status::Ok);
        ASSERT_FALSE(plain.lines.empty());
        ASSERT_EQ(plain.lines.size(), cached.lines.size());
        for (std::size_t l = 0; l < plain.lines.size(); ++l) {
            ASSERT_EQ(plain.lines[l].glyphs.size(), cached.lines[l].glyphs.size());
            // Clusters are byte offsets into the text. The floor of 1 keeps the bound meaningful
            // when the text is empty.
            for (const auto& g : plain.lines[l].glyphs) ASSERT_LT(g.cluster, std::max<std::size_t>(text.size(), 1));
        }
    }
    ostel::cache_destroy(cache);
}
