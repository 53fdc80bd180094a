// Fuzz driver of the layout tables: a font loaded and shaped in the scripts whose stages
// read GSUB and GPOS most. The seeds (fuzz/corpus/layout) are small subsets of DejaVu Sans
// and Noto fonts with empty outlines, so that most of their bytes, and so most mutations,
// are the layout tables' offsets and counts. Each input runs under a cap of processor time
// and of heap far below what a table that was believed could make it take.
#include <gtest/gtest.h>

#include "ostel/parse/font.hpp"
#include "ostel/shape/shape.hpp"
#include "testkit/fuzz.hpp"

using namespace std::literals;

namespace {

void layout(std::span<const std::uint8_t> in) {
    auto font = ostel::font_load(in);
    if (!font) return;
    static constexpr const char* texts[][2] = {
        {"latn", "office AVATAR fi To fluffy waffle q\xCC\xA3\xCC\x81"},
        {"arab", "\xD8\xA8\xD9\x90\xD8\xB3\xD9\x92\xD9\x85\xD9\x90 \xD9\x84\xD8\xA7 \xD9\x83\xD8\xAA\xD8\xA8"},
        {"deva",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xB0\xE0\xA5\x8D"
         "\xE0\xA4\x9C\xE0\xA5\x81 \xE0\xA4\x95\xE0\xA4\xBF"},
        {"hebr", "\xD7\xA9\xD7\x81\xD6\xB8\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D"},
    };
    std::vector<ostel::shape::Shaped_Glyph> out;
    for (int pass = 0; pass < 2; ++pass)  // the second run uses the plan the first made
        for (const auto& [script, text] : texts) {
            const ostel::shape::Shape_Request req{ostel::parse::make_tag(*reinterpret_cast<const char (*)[5]>(script)),
                                                  ostel::parse::make_tag("dflt"),
                                                  {},
                                                  {}};
            out.clear();
            ostel::shape::shape_run(ostel::shape::font_view(*font), req, text, out, 16);
        }
    ostel::font_destroy(&*font);
}

// Counts and offsets as the tables hold them: big-endian u16 values that overflow, point
// far, or name a format or lookup type.
constexpr std::string_view layout_tokens[] = {
    "\xFF\xFF",           "\x00\x00"sv, "\x80\x00"sv, "\x7F\xFF",   "\x00\x01"sv, "\x00\x02"sv,
    "\x00\x03"sv,         "\x00\x06"sv, "\x00\x07"sv, "\x00\x09"sv, "\x40\x00"sv, "\x10\x00"sv,
    "\x00\x01\x00\x00"sv, "GSUB",       "GPOS",       "liga",       "kern",
};

}  // namespace

TEST(Fuzz, LayoutTables) {
    auto r = testkit::fuzz({.name = "layout",
                            .folder = "ostel/fuzz",
                            .run = layout,
                            .tokens = layout_tokens,
                            .max_len = 32 << 10,
                            .cpu_limit = std::chrono::milliseconds(500),
                            .heap_limit = std::int64_t{16} << 20});
    EXPECT_TRUE(r.ok) << r.failure;
}
