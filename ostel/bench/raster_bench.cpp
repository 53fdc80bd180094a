// Glyph images beside FreeType's unhinted grayscale rasteriser: one glyph at a time and
// every glyph of a font, at 12, 16, 24, 48 and 96 px (through the atlas from 8 to 200 px),
// for a TrueType, a CFF and a variable font (Inter at weight 700 on both sides). Each side loads the outline and makes
// the coverage bitmap; the atlas rows add, on ostel's side, the packing that raster_glyph does.
// --paired times rows in alternation; --first times a program's first text, each side once in
// a process of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ostel/bench/bench_fonts.hpp"
#include FT_MULTIPLE_MASTERS_H
#include "ostel/bench/side_by_side.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/raster/glyph.hpp"
#include "ostel/raster/raster.hpp"

namespace {

struct Face_Case {
    const char* path;
    float weight;  // 0: the font's default
};
const Face_Case fonts[] = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
                           {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0},
                           {"/usr/share/fonts/truetype/inter-vf/InterVariable.ttf", 700}};
const char32_t sample[] = U"The quick brown fox jumps over the lazy dog 0123456789 ÄÉßQW@&%";

struct Loaded {
    ostel_bench::Loaded f;
    std::vector<std::uint16_t> glyphs;
};

Loaded& loaded(std::size_t i) {
    static Loaded all[std::size(fonts)];
    Loaded& l = all[i];
    if (l.f.bytes.empty()) {
        ostel_bench::open_font(l.f, fonts[i].path);
        if (fonts[i].weight != 0) {
            ostel::font_set_variation(l.f.font, ostel::parse::make_tag("wght"), fonts[i].weight);
            FT_MM_Var* mm = nullptr;
            if (FT_Get_MM_Var(l.f.face, &mm) == 0) {
                std::vector<FT_Fixed> coords(mm->num_axis);
                for (FT_UInt a = 0; a < mm->num_axis; ++a)
                    coords[a] = mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? FT_Fixed(fonts[i].weight * 65536)
                                                                                   : mm->axis[a].def;
                FT_Set_Var_Design_Coordinates(l.f.face, mm->num_axis, coords.data());
                FT_Done_MM_Var(l.f.lib, mm);
            }
        }
        for (const char32_t* c = sample; *c; ++c)
            if (*c != U' ') l.glyphs.push_back(ostel::font_glyph_index(l.f.font, *c));
    }
    return l;
}

// One glyph through the text library: its outline, then its coverage.
std::size_t ostel_one(Loaded& l, std::uint16_t g, float size, ostel::parse::Outline& outline,
                      std::pmr::vector<ostel::raster::Edge>& edges) {
    if (ostel::font_glyph_outline(l.f.font, g, &outline) != ostel::Font_Error::None) return 0;
    if (outline.contour_ends.empty()) return 0;
    const ostel::raster::Raster_Result r = ostel::raster::rasterize(outline, l.f.font.units_per_em, edges, 0,
                                                                    std::pmr::get_default_resource(), size, nullptr);
    benchmark::DoNotOptimize(r.bitmap.pixels.data());
    return r.bitmap.pixels.size();
}

std::size_t freetype_one(Loaded& l, FT_UInt g) {
    if (FT_Load_Glyph(l.f.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return 0;
    benchmark::DoNotOptimize(l.f.face->glyph->bitmap.buffer);
    return std::size_t(l.f.face->glyph->bitmap.rows) * l.f.face->glyph->bitmap.width;
}

// Every row counts the glyphs and coverage pixels one iteration makes, so that all rows
// have the same columns (the CSV output needs them alike).
void count_work(benchmark::State& s, double glyphs, double pixels) {
    const double n = s.iterations() ? double(s.iterations()) : 1.0;
    s.counters["glyphs"] = glyphs / n;
    s.counters["Mpx"] = pixels / n / 1e6;
}

void glyph_ostel(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    const float size = float(s.range(1));
    ostel::parse::Outline outline;
    std::pmr::vector<ostel::raster::Edge> edges;
    std::size_t i = 0, pixels = 0;
    for (auto _ : s) {
        pixels += ostel_one(l, l.glyphs[i], size, outline, edges);
        i = (i + 1) % l.glyphs.size();
    }
    count_work(s, double(s.iterations()), double(pixels));
    ostel::parse::outline_destroy(outline);
}

void glyph_freetype(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    FT_Set_Pixel_Sizes(l.f.face, 0, FT_UInt(s.range(1)));
    std::size_t i = 0, pixels = 0;
    for (auto _ : s) {
        pixels += freetype_one(l, l.glyphs[i]);
        i = (i + 1) % l.glyphs.size();
    }
    count_work(s, double(s.iterations()), double(pixels));
}

// The atlas's pages in use past which the atlas rows empty it, as the toolkit empties its
// glyph atlas: its pages and their memory are kept and packed again from the first.
constexpr std::size_t atlas_pages_kept = 3;
void empty_when_full(ostel::raster::Atlas& atlas) {
    if (ostel::raster::atlas_pages_in_use(atlas) >= atlas_pages_kept) ostel::raster::atlas_clear(atlas);
}

// The path programs take: raster_glyph rasterises and packs into the atlas, which is
// emptied into its pages when full; beside it FreeType renders into its glyph slot.
void atlas_ostel(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    const float size = float(s.range(1));
    ostel::raster::Atlas atlas = ostel::raster::atlas_make(1024, 1024);
    ostel::raster::Atlas_Slot slot;
    std::size_t i = 0, pixels = 0;
    for (auto _ : s) {
        empty_when_full(atlas);
        benchmark::DoNotOptimize(ostel::raster_glyph(l.f.font, l.glyphs[i], 0, atlas, false, &slot, size));
        pixels += std::size_t(slot.px_size[0]) * slot.px_size[1];
        i = (i + 1) % l.glyphs.size();
    }
    count_work(s, double(s.iterations()), double(pixels));
    ostel::raster::atlas_destroy(atlas);
}

// The peer of the atlas row: FreeType's render alone.
void atlas_freetype(benchmark::State& s) {
    glyph_freetype(s);
}

// Every glyph of the font, once per iteration; the coverage bytes made are checked alike.
void font_ostel(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    const float size = float(s.range(1));
    ostel::parse::Outline outline;
    std::pmr::vector<ostel::raster::Edge> edges;
    std::size_t pixels = 0;
    for (auto _ : s)
        for (std::uint32_t g = 0; g < l.f.font.num_glyphs; ++g)
            pixels += ostel_one(l, std::uint16_t(g), size, outline, edges);
    count_work(s, double(s.iterations()) * l.f.font.num_glyphs, double(pixels));
    ostel::parse::outline_destroy(outline);
}

void font_freetype(benchmark::State& s) {
    Loaded& l = loaded(std::size_t(s.range(0)));
    FT_Set_Pixel_Sizes(l.f.face, 0, FT_UInt(s.range(1)));
    std::size_t pixels = 0;
    for (auto _ : s)
        for (FT_UInt g = 0; g < FT_UInt(l.f.face->num_glyphs); ++g) pixels += freetype_one(l, g);
    count_work(s, double(s.iterations()) * double(l.f.face->num_glyphs), double(pixels));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"font", "px"});
    for (int font = 0; font < int(std::size(fonts)); ++font)
        for (int px : {12, 16, 24, 48, 96}) b->Args({font, px});
}

// The path text takes to the screen, at every size a program shows text at.
constexpr int atlas_px[] = {8, 10, 12, 14, 16, 20, 24, 32, 48, 64, 96, 128, 160, 200};
void atlas_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"font", "px"});
    for (int font = 0; font < int(std::size(fonts)); ++font)
        for (int px : atlas_px) b->Args({font, px});
}

// The glyph, atlas and whole-font rows again, each round one pass over the glyphs on
// each side.
std::vector<ostel_bench::Paired_Row> paired_rows() {
    struct Scratch {
        ostel::parse::Outline outline;
        std::pmr::vector<ostel::raster::Edge> edges;
        ostel::raster::Atlas atlas = ostel::raster::atlas_make(1024, 1024);
        ~Scratch() {
            ostel::parse::outline_destroy(outline);
            ostel::raster::atlas_destroy(atlas);
        }
    };
    auto scratch = std::make_shared<Scratch>();
    std::vector<ostel_bench::Paired_Row> rows;
    for (std::size_t font = 0; font < std::size(fonts); ++font)
        for (int px : atlas_px) {
            Loaded* l = &loaded(font);
            const std::string name = "atlas/font:" + std::to_string(font) + "/px:" + std::to_string(px);
            rows.push_back({name,
                            [=] {
                                ostel::raster::Atlas_Slot slot;
                                for (std::uint16_t g : l->glyphs) {
                                    empty_when_full(scratch->atlas);
                                    ostel::raster_glyph(l->f.font, g, 0, scratch->atlas, false, &slot, float(px));
                                }
                            },
                            [=] {
                                FT_Set_Pixel_Sizes(l->f.face, 0, FT_UInt(px));
                                for (std::uint16_t g : l->glyphs) freetype_one(*l, g);
                            },
                            300});
            // The same with an atlas made for the round and let go after it, as at a program's
            // first frames: the page's memory is the atlas's cost too.
            rows.push_back({"atlas_fresh/font:" + std::to_string(font) + "/px:" + std::to_string(px),
                            [=] {
                                ostel::raster::Atlas atlas = ostel::raster::atlas_make(1024, 1024);
                                ostel::raster::Atlas_Slot slot;
                                for (std::uint16_t g : l->glyphs) {
                                    empty_when_full(atlas);
                                    ostel::raster_glyph(l->f.font, g, 0, atlas, false, &slot, float(px));
                                }
                                ostel::raster::atlas_destroy(atlas);
                            },
                            [=] {
                                FT_Set_Pixel_Sizes(l->f.face, 0, FT_UInt(px));
                                for (std::uint16_t g : l->glyphs) freetype_one(*l, g);
                            },
                            300});
        }
    // Every glyph of the font into an atlas made for the round and never emptied: at large
    // sizes the round opens a new page every few dozen glyphs (twenty or more at 200 px), as a
    // program's first frames of large text in many glyphs do.
    for (std::size_t font = 0; font < std::size(fonts); ++font)
        for (int px : {48, 96, 128, 160, 200}) {
            Loaded* l = &loaded(font);
            rows.push_back({"atlas_pages/font:" + std::to_string(font) + "/px:" + std::to_string(px),
                            [=] {
                                ostel::raster::Atlas atlas = ostel::raster::atlas_make(1024, 1024);
                                ostel::raster::Atlas_Slot slot;
                                for (std::uint32_t g = 0; g < l->f.font.num_glyphs; ++g)
                                    ostel::raster_glyph(l->f.font, std::uint16_t(g), 0, atlas, false, &slot, float(px));
                                ostel::raster::atlas_destroy(atlas);
                            },
                            [=] {
                                FT_Set_Pixel_Sizes(l->f.face, 0, FT_UInt(px));
                                for (FT_UInt g = 0; g < FT_UInt(l->f.face->num_glyphs); ++g) freetype_one(*l, g);
                            },
                            10});
        }
    for (bool whole : {false, true})
        for (std::size_t font = 0; font < std::size(fonts); ++font)
            for (int px : {12, 16, 24, 48, 96}) {
                Loaded* l = &loaded(font);
                std::vector<std::uint16_t> glyphs = l->glyphs;
                if (whole) {
                    glyphs.clear();
                    for (std::uint32_t g = 0; g < l->f.font.num_glyphs; ++g) glyphs.push_back(std::uint16_t(g));
                }
                const std::string name = std::string(whole ? "font" : "glyph") + "/font:" + std::to_string(font) +
                                         "/px:" + std::to_string(px);
                rows.push_back({name,
                                [=] {
                                    for (std::uint16_t g : glyphs)
                                        ostel_one(*l, g, float(px), scratch->outline, scratch->edges);
                                },
                                [=] {
                                    FT_Set_Pixel_Sizes(l->f.face, 0, FT_UInt(px));
                                    for (std::uint16_t g : glyphs) freetype_one(*l, g);
                                },
                                whole ? 10 : 300});
            }
    return rows;
}

const char* const what =
    "Both sides load a glyph's outline from the same font file and make its unhinted 8-bit\n"
    "coverage bitmap at the row's pixel size (FreeType: FT_Load_Glyph with FT_LOAD_RENDER,\n"
    "FT_LOAD_NO_HINTING and FT_LOAD_NO_BITMAP; Inter at weight 700 on both sides). In the atlas\n"
    "rows both sides render the same glyphs at the same sizes into a bitmap in memory: FreeType\n"
    "into its glyph slot, ostel into its place in a 1024 x 1024 atlas page (raster_glyph), the\n"
    "atlas emptied into the pages it has once three are in use, as the toolkit does. The\n"
    "atlas_fresh rows make ostel's atlas anew for each round and free it after (FreeType's side\n"
    "is the same render as in the atlas rows). The atlas_pages rows render every glyph of the\n"
    "font on both sides, ostel's into an atlas made for the round and never emptied, so that\n"
    "the round opens many new pages, FreeType's into its glyph slot. A round's pages may reuse\n"
    "memory the last round's atlas let go, as an allocator does; --first gives a program's\n"
    "first text, on memory new from the system. One thread on each side.";

// A program's first text: one side renders the sample's glyphs once, in a process of its own
// (its memory, its caches and its atlas's pages all new), and prints the microseconds taken.
int first_round(std::size_t font, int px, bool ostel_side) {
    if (font >= std::size(fonts)) return 1;
    Loaded& l = loaded(font);
    FT_Set_Pixel_Sizes(l.f.face, 0, FT_UInt(px));
    ostel::raster::Atlas atlas = ostel::raster::atlas_make(1024, 1024);
    const auto t0 = std::chrono::steady_clock::now();
    if (ostel_side) {
        ostel::raster::Atlas_Slot slot;
        for (std::uint16_t g : l.glyphs) ostel::raster_glyph(l.f.font, g, 0, atlas, false, &slot, float(px));
    } else {
        for (std::uint16_t g : l.glyphs) freetype_one(l, g);
    }
    const auto t1 = std::chrono::steady_clock::now();
    ostel::raster::atlas_destroy(atlas);
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(t1 - t0).count());
    return 0;
}

// The first rounds beside each other: each size's processes alternate between the sides, and
// each side's time is the median of its processes.
int first_rounds(const char* self) {
    constexpr int processes = 15;
    std::printf(
        "Each side renders the sample's glyphs once in a process of its own, as a program's first\n"
        "text: ostel through raster_glyph into a new atlas (its pages' memory new from the system),\n"
        "FreeType into its glyph slot; the time is the median of %d processes a side, one thread\n"
        "each, the font opened before the clock starts.\n\n%-44s %12s %12s %-10s %7s\n",
        processes, "row (ostel beside peer)", "ostel", "peer", "peer", "ratio");
    const auto one = [&](std::size_t font, int px, bool ostel_side) {
        const std::string command = std::string("'") + self + "' --first-round=" + std::to_string(font) + "," +
                                    std::to_string(px) + "," + (ostel_side ? "ostel" : "freetype");
        double us = 0;
        if (FILE* p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &us) != 1) us = 0;
            pclose(p);
        }
        return us;
    };
    for (std::size_t font = 0; font < std::size(fonts); ++font)
        for (int px : {48, 96, 128, 160, 200}) {
            std::vector<double> mine, theirs;
            for (int i = 0; i < processes; ++i)
                mine.push_back(one(font, px, true)), theirs.push_back(one(font, px, false));
            std::ranges::sort(mine), std::ranges::sort(theirs);
            const double a = mine[processes / 2], b = theirs[processes / 2];
            const std::string name = "atlas_first/font:" + std::to_string(font) + "/px:" + std::to_string(px);
            std::printf("%-44s %12s %12s %-10s %7.2f\n", name.c_str(),
                        ostel_bench::Ratio_Reporter::human(a / 1e6).c_str(),
                        ostel_bench::Ratio_Reporter::human(b / 1e6).c_str(), "freetype", b > 0 ? a / b : 0.0);
            std::fflush(stdout);
        }
    return 0;
}

}  // namespace

BENCHMARK(glyph_ostel)->Apply(sizes);
BENCHMARK(glyph_freetype)->Apply(sizes);
BENCHMARK(atlas_ostel)->Apply(atlas_sizes);
BENCHMARK(atlas_freetype)->Apply(atlas_sizes);
BENCHMARK(font_ostel)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(font_freetype)->Apply(sizes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // --first: a program's first text, each round in a new process (--first-round=FONT,PX,SIDE).
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--first") {
            char self[4096] = {};
            if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
            return first_rounds(self);
        }
        std::size_t font = 0;
        int px = 0;
        char side[16] = {};
        if (std::sscanf(arg.c_str(), "--first-round=%zu,%d,%15s", &font, &px, side) == 3)
            return first_round(font, px, std::string(side) == "ostel");
    }
    return ostel_bench::run_side_by_side(argc, argv, what, "freetype", paired_rows);
}
