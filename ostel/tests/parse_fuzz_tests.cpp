// Bounded randomised mutation of real fonts through loading, outlines, variations and
// layout features, under the sanitizers, with a cap on the memory the reader may hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "ostel/parse/font.hpp"
#include "ostel/shape/shape.hpp"
#include "ostel/tests/parse_support.hpp"
#include "testkit/cost.hpp"

using namespace ostel;
using namespace parse_test;

namespace {

// One changed byte and what it held before, enough to undo the change without copying the whole
// font for each run.
struct Mutation {
    std::size_t at;
    std::uint8_t old;
};

// Mutates a few bytes, favouring the table directory and the start of each table where
// the counts and offsets live.
std::vector<Mutation> mutate(std::vector<std::uint8_t>& b, std::mt19937_64& rng) {
    // Changes are listed in the order they were made, and the caller has to undo them backwards.
    std::vector<Mutation> done;
    // Read once, before any change, so a damaged count cannot send the record index below outside
    // the real directory.
    const unsigned tables = (b[4] << 8) | b[5];
    const int count = 1 + int(rng() % 4);
    for (int k = 0; k < count; ++k) {
        std::size_t at;
        // Of eight equal picks, one hits the header or directory, three the first 64 bytes of a
        // table, two any place in a table, and two any place in the file.
        const unsigned pick = unsigned(rng() % 8);
        if (pick == 0) {
            at = rng() % std::min<std::size_t>(b.size(), 12 + 16 * tables);
        } else if (pick < 6 && tables > 0) {
            const std::size_t r = 12 + 16 * (rng() % tables);
            const std::size_t off = (std::size_t(b[r + 8]) << 24) | (b[r + 9] << 16) | (b[r + 10] << 8) | b[r + 11];
            const std::size_t len = (std::size_t(b[r + 12]) << 24) | (b[r + 13] << 16) | (b[r + 14] << 8) | b[r + 15];
            // At least 1, because an empty table would otherwise mean a remainder by zero.
            const std::size_t span = std::max<std::size_t>(1, pick < 4 ? std::min<std::size_t>(len, 64) : len);
            // An earlier change in this call may have damaged the record just read, so the
            // position is held to the last byte of the file.
            at = std::min(b.size() - 1, off + rng() % span);
        } else {
            at = rng() % b.size();
        }
        done.push_back({at, b[at]});
        switch (rng() % 4) {
            case 0: b[at] = std::uint8_t(rng()); break;
            case 1: b[at] = 0xFF; break;
            case 2: b[at] = 0; break;
            default: b[at] ^= std::uint8_t(1u << (rng() % 8)); break;
        }
    }
    return done;
}

// Drives a loaded font through its readers and ignores the results, since damaged tables may well
// give errors or nonsense. What counts is that no call crashes, hangs or trips a sanitizer.
void exercise(const Font& f, std::mt19937_64& rng, std::pmr::memory_resource* mr) {
    // The outline draws on the capped resource too, so its points count towards the limit and
    // towards the leak check.
    parse::Outline o{std::pmr::vector<parse::Outline_Point>(mr), std::pmr::vector<std::uint16_t>(mr)};
    for (int k = 0; k < 8; ++k) {
        // Goes two past the last glyph: with 100 glyphs the index runs from 0 to 101.
        const std::uint16_t g = std::uint16_t(rng() % (std::uint32_t(f.num_glyphs) + 2));
        (void)font_glyph_outline(f, g, &o);
        (void)parse::hmtx_glyph_metric(f._hmtx, g);
        if (f._has_hvar) (void)parse::hvar_advance_delta(f._hvar, g, f._axis_values);
        if (f._has_colr) (void)parse::find_base_glyph_record(f._colr, g);
    }
    parse::outline_destroy(o);
    std::vector<std::uint16_t> run;
    for (char c : std::string("office AVATAR fi To")) run.push_back(font_glyph_index(f, std::uint8_t(c)));
    std::vector<std::ptrdiff_t> log;
    // make_tag takes a five-char array, four letters and the terminator. The casts below give that
    // type back to strings that decayed to pointers, so every name in those lists must have
    // exactly four characters.
    const parse::Tag latn = parse::make_tag("latn"), dflt = parse::make_tag("dflt");
    if (f._has_gsub)
        for (const char* feat : {"liga", "ccmp", "calt"})
            parse::gsub_apply_feature(f._gsub, run, latn, dflt, parse::make_tag(*reinterpret_cast<const char(*)[5]>(feat)),
                                      &log);
    if (f._has_gpos) {
        // Sized here, after the GSUB features, so that there is one entry for each glyph of the
        // run as they left it.
        std::vector<parse::Glyph_Adjust> adj(run.size());
        std::vector<std::int32_t> nominal(run.size(), 500);
        for (const char* feat : {"kern", "mark", "mkmk"})
            parse::gpos_apply_feature(f._gpos, run, adj, latn, dflt,
                                      parse::make_tag(*reinterpret_cast<const char(*)[5]>(feat)), nominal);
    }
    // The shaper with every script stage over the same damaged tables.
    static const char* const texts[][2] = {
        {"latn", "office AVATAR fi To q\xCC\xA3\xCC\x81"},
        {"arab", "\xD8\xA8\xD9\x90\xD8\xB3\xD9\x92\xD9\x85\xD9\x90 \xD9\x84\xD8\xA7"},
        {"deva", "\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\x9C\xE0\xA5\x81 \xE0\xA4\x95\xE0\xA4\xBF"},
        {"hebr", "\xD7\xA9\xD7\x81\xD6\xB8"},
        {"thai", "\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3"},
    };
    // Shared by all the texts, so later calls may be handed a vector that already holds glyphs.
    std::vector<shape::Shaped_Glyph> out;
    for (const auto& [script, text] : texts) {
        const shape::Shape_Request req{parse::make_tag(*reinterpret_cast<const char(*)[5]>(script)), dflt, {}, {}};
        shape::shape_run(shape::font_view(f), req, text, out, 16);
    }
}

}  // namespace

// Changes a font in place, loads and exercises it, checks that all memory came back, then restores
// the bytes for the next run. Each font has its own time budget, and the run limit ends the loop
// early on a fast machine.
TEST(ParseFuzz, MutatedFontsFailCleanly) {
    const auto budget = std::chrono::milliseconds(1500);
    for (const char* path : {dejavu_mono, urw_cff, inter, "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"}) {
        std::vector<std::uint8_t> bytes = read_file(path);
        // Also protects mutate, which reads the table count and directory without checking the
        // size.
        ASSERT_GT(bytes.size(), 1000u) << path;
        // The seed depends on the file's size alone, so the same font file meets the same sequence
        // of changes every time and a failing run number can be reached again.
        std::mt19937_64 rng(0x5EED0000u + bytes.size());
        Capped_Resource mr(std::size_t(64) << 20);
        int loaded = 0, runs = 0;
        // The budget is the thread's processor time: a loaded machine gets as many runs.
        const auto t0 = testkit::thread_cpu_time();
        for (; runs < 3000 && testkit::thread_cpu_time() - t0 < budget; ++runs) {
            const auto changes = mutate(bytes, rng);
            {
                // The inner scope ends the result's life before memory use is checked and before
                // the bytes it was loaded from are restored.
                auto f = font_load(bytes, &mr);
                if (f) {
                    ++loaded;
                    // Damage can leave a font with no axes, and the random choice below would then
                    // take a remainder by zero.
                    if (f->_has_fvar && !f->_fvar.axes.empty()) {
                        const auto& axis = f->_fvar.axes[rng() % f->_fvar.axes.size()];
                        (void)font_set_variation(*f, axis.tag, axis.min_value + float(rng() % 1000) / 1000.0f *
                                                                                     (axis.max_value - axis.min_value));
                    }
                    exercise(*f, rng, &mr);
                    font_destroy(&*f);
                }
            }
            EXPECT_EQ(mr.used, 0u) << path << " leaked after run " << runs;
            // Backwards, because one byte may be hit twice: if 5 became 9 and then 0, the saved
            // values are 5 and 9, and only undoing the second first ends at 5.
            for (auto it = changes.rbegin(); it != changes.rend(); ++it) bytes[it->at] = it->old;
        }
        RecordProperty(std::string("runs_") + std::to_string(bytes.size()), std::to_string(runs) + "/" + std::to_string(loaded));
        EXPECT_GT(runs, 20) << path;
        // More than a tenth must load, or the runs would mostly test refusal and hardly reach
        // exercise: 3000 runs need over 300 loads.
        EXPECT_GT(loaded, runs / 10) << path;
    }
}

// The directory is valid and the contents are noise, so refusals have to come from the table
// readers rather than from the bounds check on records.
TEST(ParseFuzz, RandomBytesFailCleanly) {
    std::mt19937_64 rng(42);
    Capped_Resource mr(std::size_t(16) << 20);
    for (int i = 0; i < 2000; ++i) {
        // An sfnt header with a few random tables over random bytes.
        std::vector<std::uint8_t> b(12 + 16 * 8 + 1 + rng() % 512);
        for (auto& x : b) x = std::uint8_t(rng());
        b[0] = 0, b[1] = 1, b[2] = 0, b[3] = 0, b[4] = 0, b[5] = 8;
        static const char* tags[] = {"head", "maxp", "hhea", "cmap", "hmtx", "loca", "glyf", "GSUB"};
        for (int t = 0; t < 8; ++t) {
            const std::size_t r = 12 + 16 * t;
            std::memcpy(&b[r], tags[t], 4);
            // The directory ends at byte 140 and the buffer is at least one byte longer, so
            // neither remainder is by zero. Offset plus length stays within the buffer: with 200
            // bytes and offset 180, the length is 0 to 20.
            const std::uint32_t off = std::uint32_t(140 + rng() % (b.size() - 140)), len = std::uint32_t(rng() % (b.size() - off + 1));
            // Writes both numbers with the highest byte first, as the directory requires; the
            // checksum bytes before them stay random.
            for (int k = 0; k < 4; ++k) b[r + 8 + k] = std::uint8_t(off >> (24 - 8 * k)), b[r + 12 + k] = std::uint8_t(len >> (24 - 8 * k));
        }
        auto f = font_load(b, &mr);
        if (f) {
            exercise(*f, rng, &mr);
            font_destroy(&*f);
        }
        // Stops at the first leak, since memory still held would make every later run fail the
        // same check.
        ASSERT_EQ(mr.used, 0u);
    }
}
