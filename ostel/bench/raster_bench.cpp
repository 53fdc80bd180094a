// Glyph images beside FreeType's rasteriser (unhinted) on the same glyphs and sizes.
#include <benchmark/benchmark.h>

#include <vector>

#include "ostel/bench/bench_fonts.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/raster/glyph.hpp"

namespace {

const char* const fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"};
const char32_t sample[] = U"The quick brown fox jumps over the lazy dog 0123456789 ÄÉßQW@&%";

struct Loaded {
    ostel_bench::Loaded f;
    std::vector<std::uint16_t> glyphs;
};

Loaded& loaded(std::size_t i) {
    static Loaded all[std::size(fonts)];
    Loaded& l = all[i];
    if (l.f.bytes.empty()) {
        ostel_bench::open_font(l.f, fonts[i]);
        for (const char32_t* c = sample; *c; ++c)
            if (*c != U' ') l.glyphs.push_back(ostel::font_glyph_index(l.f.font, *c));
    }
    return l;
}

void glyph_ostel(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    const float size = float(s.range(1));
    ostel::raster::Atlas atlas = ostel::raster::atlas_make(1024, 1024);
    ostel::raster::Atlas_Slot slot;
    std::size_t i = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(ostel::raster_glyph(l.f.font, l.glyphs[i], 0, atlas, false, &slot, size));
        i = (i + 1) % l.glyphs.size();
        if (atlas.pages_alpha.size() > 2) {
            ostel::raster::atlas_destroy(atlas);
            atlas = ostel::raster::atlas_make(1024, 1024);
        }
    }
    ostel::raster::atlas_destroy(atlas);
}

void glyph_freetype(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    FT_Set_Pixel_Sizes(l.f.face, 0, FT_UInt(s.range(1)));
    std::size_t i = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(FT_Load_Glyph(l.f.face, l.glyphs[i], FT_LOAD_NO_HINTING | FT_LOAD_RENDER));
        i = (i + 1) % l.glyphs.size();
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int font = 0; font < int(std::size(fonts)); ++font)
        for (int px : {12, 24, 48, 96}) b->Args({font, px});
}

}  // namespace

BENCHMARK(glyph_ostel)->Apply(sizes);
BENCHMARK(glyph_freetype)->Apply(sizes);
BENCHMARK_MAIN();
