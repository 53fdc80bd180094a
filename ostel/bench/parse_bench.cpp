// Per-glyph outline extraction and table lookups beside FreeType on the same fonts.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ostel/bench/bench_fonts.hpp"
#include "ostel/bench/side_by_side.hpp"
#include "ostel/parse/font.hpp"

namespace {

// Times two jobs on three font files, once through the ostel library and once through FreeType:
// reading glyph outlines, and mapping a code point to its glyph and advance. Each benchmark takes
// an index into this array as its argument and gets the font from a shared cache, which opens it
// for both libraries on first use. The same work is also packed into paired rows of two closures,
// one for each library, which main hands to the side-by-side runner.
const char* const fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                             "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf"};

using ostel_bench::Loaded;

// The array is static, so the returned reference stays good until the program ends, and a font
// read once serves every benchmark that asks for the same index. Callers fetch it before their
// timed loop, which keeps file reading and parsing out of the measurement.
Loaded& loaded(std::size_t i) {
    static Loaded all[std::size(fonts)];
    Loaded& l = all[i];
    ostel_bench::open_font(l, fonts[i]);
    return l;
}

void outline_ostel(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    // One outline is reused for every glyph and released only after the loop.
    ostel::parse::Outline o;
    std::uint16_t g = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(ostel::font_glyph_outline(l.font, g, &o));
        // The sum is computed as int and narrowed after the remainder, so glyph 65535 cannot wrap
        // before the division. With 3 glyphs the order is 0, 1, 2, 0.
        g = std::uint16_t((g + 1) % l.font.num_glyphs);
    }
    ostel::parse::outline_destroy(o);
}

void outline_freetype(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    FT_UInt g = 0;
    for (auto _ : s) {
        // Unscaled loading works in font units, so the face needs no size set beforehand.
        benchmark::DoNotOptimize(FT_Load_Glyph(l.face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
        g = (g + 1) % FT_UInt(l.face->num_glyphs);
    }
}

void lookups_ostel(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    std::uint32_t cp = 0x20;
    for (auto _ : s) {
        const std::uint16_t g = ostel::font_glyph_index(l.font, cp);
        benchmark::DoNotOptimize(ostel::parse::hmtx_glyph_metric(l.font._hmtx, g));
        // Cycles through 352 code points, 0x20 to 0x17F inclusive, then starts again.
        cp = cp == 0x17F ? 0x20 : cp + 1;
    }
}

void lookups_freetype(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    FT_ULong cp = 0x20;
    for (auto _ : s) {
        const FT_UInt g = FT_Get_Char_Index(l.face, cp);
        // Zeroed so the value read below is defined even if the call fails.
        FT_Fixed adv = 0;
        FT_Get_Advance(l.face, g, FT_LOAD_NO_SCALE, &adv);
        benchmark::DoNotOptimize(adv);
        cp = cp == 0x17F ? 0x20 : cp + 1;
    }
}

// The same rows again (--paired): every glyph's outline, and the code points from U+0020
// to U+017F, once a round on each side.
std::vector<ostel_bench::Paired_Row> paired_rows() {
    std::vector<ostel_bench::Paired_Row> rows;
    auto outline = std::make_shared<ostel::parse::Outline>();
    for (std::size_t font = 0; font < std::size(fonts); ++font) {
        // The closures copy this pointer, which outlives the function because the cache is static.
        Loaded* l = &loaded(font);
        rows.push_back({"outline/" + std::to_string(font),
                        [=] {
                            for (std::uint32_t g = 0; g < l->font.num_glyphs; ++g)
                                benchmark::DoNotOptimize(
                                    ostel::font_glyph_outline(l->font, std::uint16_t(g), outline.get()));
                        },
                        [=] {
                            for (FT_Long g = 0; g < l->face->num_glyphs; ++g)
                                benchmark::DoNotOptimize(
                                    FT_Load_Glyph(l->face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
                        },
                        20});
        rows.push_back({"lookups/" + std::to_string(font),
                        [=] {
                            for (std::uint32_t cp = 0x20; cp <= 0x17F; ++cp)
                                benchmark::DoNotOptimize(ostel::parse::hmtx_glyph_metric(
                                    l->font._hmtx, ostel::font_glyph_index(l->font, cp)));
                        },
                        [=] {
                            for (FT_ULong cp = 0x20; cp <= 0x17F; ++cp) {
                                FT_Fixed adv = 0;
                                FT_Get_Advance(l->face, FT_Get_Char_Index(l->face, cp), FT_LOAD_NO_SCALE, &adv);
                                benchmark::DoNotOptimize(adv);
                            }
                        },
                        2000});
    }
    return rows;
}

}  // namespace

// The bounds are inclusive and index the font array, so they must change with its length;
// paired_rows follows the array by itself.
BENCHMARK(outline_ostel)->DenseRange(0, 2);
BENCHMARK(outline_freetype)->DenseRange(0, 2);
BENCHMARK(lookups_ostel)->DenseRange(0, 2);
BENCHMARK(lookups_freetype)->DenseRange(0, 2);
int main(int argc, char** argv) {
    return ostel_bench::run_side_by_side(
        argc, argv,
        "Both sides read the same font files: a glyph's outline into points (FreeType:\n"
        "FT_Load_Glyph with FT_LOAD_NO_SCALE and FT_LOAD_NO_HINTING), and cmap plus advance\n"
        "lookups (FreeType: FT_Get_Char_Index and FT_Get_Advance).",
        "freetype", paired_rows);
}
