// Shaping beside HarfBuzz (glyphs per second, uncached and through the shape cache), and
// the throughput of line breaking and segmentation.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <fstream>
#include <string>
#include <vector>

#include "ostel/cache.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/linebreak/linebreak.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/ucd/ucd.hpp"

namespace {

using ostel::parse::make_tag;

struct Sample {
    const char* font_path;
    const char* text;
    std::uint32_t script;
    hb_script_t hb_script;
    hb_direction_t hb_direction;
};

const Sample latin{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                   "The office staff fluffed a waffle; AVATAR kerning, fine fjords and effortless flow.",
                   make_tag("latn"), HB_SCRIPT_LATIN, HB_DIRECTION_LTR};
const Sample arabic{"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
                    "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xb9\xd9\x84\xd9\x8a\xd9\x83\xd9\x85 \xd9\x8a\xd8\xa7 "
                    "\xd8\xa3\xd8\xb5\xd8\xaf\xd9\x82\xd8\xa7\xd8\xa1\xd9\x8e \xd8\xa7\xd9\x84\xd9\x83\xd8\xaa\xd8\xa7"
                    "\xd8\xa8\xd9\x8f \xd8\xac\xd9\x85\xd9\x8a\xd9\x84",
                    make_tag("arab"), HB_SCRIPT_ARABIC, HB_DIRECTION_RTL};
const Sample devanagari{"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
                        "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 \xe0\xa4\xb0\xe0\xa5"
                        "\x8d\xe0\xa4\x95 \xe0\xa4\x95\xe0\xa4\xbf\xe0\xa4\xa4\xe0\xa4\xbe\xe0\xa4\xac \xe0\xa4\xb9"
                        "\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80",
                        make_tag("deva"), HB_SCRIPT_DEVANAGARI, HB_DIRECTION_LTR};

std::vector<std::uint8_t> read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void shape_uncached(benchmark::State& state, const Sample& s) {
    auto bytes = read_bytes(s.font_path);
    auto font = ostel::font_load(bytes);
    if (!font) {
        state.SkipWithError("font not loaded");
        return;
    }
    const auto view = ostel::shape::font_view(*font);
    const ostel::shape::Shape_Request req{s.script, make_tag("dflt"), {}, {}};
    std::vector<ostel::shape::Shaped_Glyph> out;
    std::int64_t glyphs = 0;
    for (auto _ : state) {
        out.clear();
        ostel::shape::shape_run(view, req, s.text, out, 16);
        glyphs += static_cast<std::int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(glyphs);
    ostel::font_destroy(&*font);
}

void shape_cached(benchmark::State& state, const Sample& s) {
    auto bytes = read_bytes(s.font_path);
    auto font = ostel::font_load(bytes);
    if (!font) {
        state.SkipWithError("font not loaded");
        return;
    }
    ostel::Cache cache;
    ostel::cache_init(cache, 4096);
    std::int64_t glyphs = 0;
    for (auto _ : state) {
        auto g = ostel::shape_text_cached(&*font, s.text, cache, s.script, {}, 16, {});
        glyphs += static_cast<std::int64_t>(g.size());
        benchmark::DoNotOptimize(g.data());
    }
    state.SetItemsProcessed(glyphs);
    ostel::cache_destroy(cache);
    ostel::font_destroy(&*font);
}

void harfbuzz(benchmark::State& state, const Sample& s) {
    hb_blob_t* blob = hb_blob_create_from_file(s.font_path);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buf = hb_buffer_create();
    std::int64_t glyphs = 0;
    for (auto _ : state) {
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, s.text, -1, 0, -1);
        hb_buffer_set_script(buf, s.hb_script);
        hb_buffer_set_direction(buf, s.hb_direction);
        hb_shape(font, buf, nullptr, 0);
        glyphs += hb_buffer_get_length(buf);
    }
    state.SetItemsProcessed(glyphs);
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

std::string long_text() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += std::string(latin.text) + " " + arabic.text + " " + devanagari.text + "\n";
    return s;
}

std::vector<std::int32_t> code_points(const std::string& s) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto d = ostel::ucd::decode_strict(s, i);
        out.push_back(d.cp);
        i += d.size;
    }
    return out;
}

void line_breaks(benchmark::State& state) {
    const auto cps = code_points(long_text());
    std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
    for (auto _ : state) {
        ostel::linebreak::find_breaks(cps, allowed, mandatory);
        benchmark::DoNotOptimize(allowed.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cps.size()));
}

template <class Iter, ostel::itemize::Segment (*next)(Iter&)>
void segments(benchmark::State& state) {
    const std::string text = long_text();
    std::int64_t n = 0;
    for (auto _ : state) {
        Iter it{text, 0};
        while (next(it).ok) ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    benchmark::DoNotOptimize(n);
}

}  // namespace

BENCHMARK_CAPTURE(shape_uncached, latin, latin);
BENCHMARK_CAPTURE(shape_cached, latin, latin);
BENCHMARK_CAPTURE(harfbuzz, latin, latin);
BENCHMARK_CAPTURE(shape_uncached, arabic, arabic);
BENCHMARK_CAPTURE(shape_cached, arabic, arabic);
BENCHMARK_CAPTURE(harfbuzz, arabic, arabic);
BENCHMARK_CAPTURE(shape_uncached, devanagari, devanagari);
BENCHMARK_CAPTURE(shape_cached, devanagari, devanagari);
BENCHMARK_CAPTURE(harfbuzz, devanagari, devanagari);
BENCHMARK(line_breaks);
BENCHMARK(segments<ostel::itemize::Grapheme_Iterator, ostel::itemize::grapheme_iter_next>)->Name("graphemes");
BENCHMARK(segments<ostel::itemize::Word_Iterator, ostel::itemize::word_iter_next>)->Name("words");
