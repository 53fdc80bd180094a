// Shaping beside HarfBuzz in one process: uncached runs per script on the same strings
// and fonts (the glyph counts of both sides are checked before timing), the shaping
// corpus of the fidelity test by script and line by line, the shape cache, and the throughput of line
// breaking and segmentation; and a damaged font (DejaVu Sans with its lookup lists pointed
// into other data) loaded and shaped from scratch on both sides.
#include <benchmark/benchmark.h>
#include <hb-ot.h>
#include <hb.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ostel/bench/side_by_side.hpp"
#include "ostel/cache.hpp"
#include "ostel/itemize/itemize.hpp"
#include "ostel/linebreak/linebreak.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/testing/damaged_fonts.hpp"
#include "ostel/ucd/ucd.hpp"

namespace {

using ostel::parse::make_tag;

// Ends in a slash because the users of this prefix join it straight to a Sample's font name.
constexpr const char* fonts_dir = "/usr/share/fonts/truetype/";

// Holds borrowed pointers only. job_of copies the text and script into strings of its own, so a
// Sample built over temporary storage need last only until job_of returns.
struct Sample {
    const char* font;  // under fonts_dir
    const char* text;
    const char* script;  // OpenType script tag
    // With this default ostel is asked for the tag "dflt", while bcp47 finds no match and
    // HarfBuzz's buffer is left without a language.
    const char* language = "dflt";
};

// The words carry f-ligature candidates (ffi, fl, fj) and the capitals kerning pairs. Its font is
// also the one damaged_font spoils, and its text goes into long_text.
const Sample latin{"dejavu/DejaVuSans.ttf",
                   "The office staff fluffed a waffle; AVATAR kerning, fine fjords and effortless flow.", "latn"};
const Sample arabic{"noto/NotoNaskhArabic-Regular.ttf",
                    "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd8\xb9\xd9\x84\xd9\x8a\xd9\x83\xd9\x85 \xd9\x8a\xd8\xa7 "
                    "\xd8\xa3\xd8\xb5\xd8\xaf\xd9\x82\xd8\xa7\xd8\xa1\xd9\x8e \xd8\xa7\xd9\x84\xd9\x83\xd8\xaa\xd8\xa7"
                    "\xd8\xa8\xd9\x8f \xd8\xac\xd9\x85\xd9\x8a\xd9\x84",
                    "arab"};
// The line splits fall inside multi-byte characters, which is harmless: the compiler joins
// adjacent literals before anything reads the UTF-8.
const Sample devanagari{"noto/NotoSansDevanagari-Regular.ttf",
                        "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 \xe0\xa4\xb0\xe0\xa5"
                        "\x8d\xe0\xa4\x95 \xe0\xa4\x95\xe0\xa4\xbf\xe0\xa4\xa4\xe0\xa4\xbe\xe0\xa4\xac \xe0\xa4\xb9"
                        "\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80",
                        "deva"};
const Sample hebrew{"noto/NotoSerifHebrew-Regular.ttf",
                    "\xd7\x91\xd6\xb0\xd6\xbc\xd7\xa8\xd6\xb5\xd7\x90\xd7\xa9\xd6\xb4\xd7\x81\xd7\x99\xd7\xaa \xd7"
                    "\x91\xd6\xb8\xd6\xbc\xd7\xa8\xd6\xb8\xd7\x90 \xd7\x90\xd6\xb1\xd7\x9c\xd6\xb9\xd7\x94\xd6\xb4"
                    "\xd7\x99\xd7\x9d \xd7\x90\xd6\xb5\xd7\xaa \xd7\x94\xd6\xb7\xd7\xa9\xd6\xb8\xd6\xbc\xd7\x81\xd7"
                    "\x9e\xd6\xb7\xd7\x99\xd6\xb4\xd7\x9d",
                    "hebr"};
const Sample thai{"noto/NotoSansThai-Regular.ttf",
                  "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x84\xe0\xb8"
                  "\xa3\xe0\xb8\xb1\xe0\xb8\x9a \xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0"
                  "\xb8\x97\xe0\xb8\xa2 \xe0\xb8\x99\xe0\xb9\x89\xe0\xb8\xb3 \xe0\xb8\x9c\xe0\xb8\xb9\xe0\xb9\x89"
                  "\xe0\xb9\x83\xe0\xb8\xab\xe0\xb8\x8d\xe0\xb9\x88",
                  "thai"};

// Packs a tag into 32 bits with the first letter highest, as OpenType stores it. Shorter tags are
// padded with spaces and longer ones cut to four letters: "FAR" becomes "FAR " and then
// 0x46415220.
std::uint32_t tag_of(const std::string& s) {
    const std::string t = (s + "    ").substr(0, 4);
    // The step through uint8_t keeps a char of 0x80 or more from being sign-extended over the
    // higher letters where char is signed.
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// Only HarfBuzz is told this answer. Another right-to-left script added to the corpus has to be
// named here too, or HarfBuzz would shape its lines left to right.
bool right_to_left(const std::string& script) {
    return script == "arab" || script == "hebr";
}

// HarfBuzz's language for the OpenType language tags the corpus uses.
const char* bcp47(const std::string& ot) {
    // The comparison is exact, upper case included. A tag not listed gives null, on which job_of
    // leaves the job's HarfBuzz language unset.
    if (ot == "FAR") return "fa";
    if (ot == "URD") return "ur";
    if (ot == "MAR") return "mr";
    if (ot == "SAN") return "sa";
    return nullptr;
}

// A file that cannot be opened gives an empty vector and no error, so the caller learns of it only
// when it uses the bytes.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One font file opened by both sides, kept for the whole program.
struct Both {
    std::vector<std::uint8_t> bytes;
    ostel::Font font;
    ostel::shape::Font_View view;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    // Speaks for ostel's side alone. HarfBuzz returns empty objects rather than null when a file
    // or face cannot be made, so its pointers tell nothing about success.
    bool ok = false;
};

// Opens each font on its first request and hands the same object back afterwards. The map holds
// pointers, so a Both keeps its address as more fonts are added, and a Job can store that address.
// A failed open is remembered as well, with ok false, and is not tried again.
Both& both(const std::string& file) {
    static std::map<std::string, std::unique_ptr<Both>> open;
    // Indexing inserts a null pointer for a new name, so null here means that the font has not
    // been asked for yet.
    auto& slot = open[file];
    if (slot) return *slot;
    slot = std::make_unique<Both>();
    const std::string path = fonts_dir + file;
    slot->bytes = read_bytes(path);
    if (auto f = ostel::font_load(slot->bytes)) {
        slot->font = std::move(*f);
        // The view is taken from the font in its final place, after the move out of the local
        // result. Taken from *f, it would describe an object that ends with this block.
        slot->view = ostel::shape::font_view(slot->font);
        slot->ok = true;
    }
    // HarfBuzz maps or reads the file by itself and does not use the bytes loaded above.
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    slot->hb_face = hb_face_create(blob, 0);
    slot->hb_font = hb_font_create(slot->hb_face);
    // The face holds its own reference to the blob, so this drops only the local one.
    hb_blob_destroy(blob);
    return *slot;
}

// A sample ready for both shapers.
struct Job {
    // Points into the table kept by both(), so copying a Job, as registration does, copies no
    // font.
    Both* fonts = nullptr;
    std::string text, script;
    ostel::shape::Shape_Request request;
    hb_script_t hb_script = HB_SCRIPT_UNKNOWN;
    hb_direction_t hb_direction = HB_DIRECTION_LTR;
    hb_language_t hb_language = nullptr;
};

// Turns one Sample into the same request for both shapers. It opens the font on the way, so
// building the jobs before a benchmark runs keeps file reading out of the timings.
Job job_of(const Sample& s) {
    Job j;
    j.fonts = &both(s.font);
    j.text = s.text;
    j.script = s.script;
    j.request = {tag_of(s.script), tag_of(s.language), {}, {}};
    // HarfBuzz names scripts by their ISO 15924 tags, so the OpenType tag needs converting: "latn"
    // becomes HB_SCRIPT_LATIN, whose tag is "Latn".
    j.hb_script = hb_ot_tag_to_script(tag_of(s.script));
    j.hb_direction = right_to_left(s.script) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
    // The length -1 tells HarfBuzz that the string ends at its NUL.
    if (const char* l = bcp47(s.language)) j.hb_language = hb_language_from_string(l, -1);
    return j;
}

// Clearing the vector keeps its capacity, so once it has grown to the largest run, repeated runs
// reuse the memory. The glyphs stay in out after the return, for callers that want to look at
// them.
std::size_t ostel_shape(const Job& j, std::vector<ostel::shape::Shaped_Glyph>& out) {
    out.clear();
    ostel::shape::shape_run(j.fonts->view, j.request, j.text, out, 16);
    return out.size();
}

std::size_t hb_shape_job(const Job& j, hb_buffer_t* buf) {
    // The clear has to come first: after hb_shape the buffer holds glyphs, and text cannot be
    // added to those. It also resets script, direction and language, which is why they are set
    // again for every run.
    hb_buffer_clear_contents(buf);
    // Offset 0 and length -1 make the whole string the item to shape, with no context around it.
    hb_buffer_add_utf8(buf, j.text.data(), int(j.text.size()), 0, -1);
    hb_buffer_set_script(buf, j.hb_script);
    hb_buffer_set_direction(buf, j.hb_direction);
    if (j.hb_language) hb_buffer_set_language(buf, j.hb_language);
    hb_shape(j.fonts->hb_font, buf, nullptr, 0);
    return hb_buffer_get_length(buf);
}

// Both sides must make as many glyphs from each job before either is timed.
bool same_counts(benchmark::State& state, const std::vector<Job>& jobs) {
    // Runs before the caller's timing loop, so its cost is not measured. It also shapes each job
    // once on both sides, so whatever either side keeps for a font is already there when timing
    // starts. An empty job list passes.
    std::vector<ostel::shape::Shaped_Glyph> out;
    hb_buffer_t* buf = hb_buffer_create();
    bool same = true;
    for (const Job& j : jobs) {
        if (!j.fonts->ok) {
            state.SkipWithError("font not loaded");
            same = false;
            // Leaves by break and not by return, so that the buffer below is still freed.
            break;
        }
        // Only the numbers of glyphs are compared, not their ids or positions.
        if (ostel_shape(j, out) != hb_shape_job(j, buf)) {
            state.SkipWithError(("glyph counts differ: " + j.text).c_str());
            same = false;
            break;
        }
    }
    hb_buffer_destroy(buf);
    return same;
}

// Each iteration shapes the whole job list, and the glyphs are summed over the iterations, so the
// items per second reported are glyphs per second whatever the number of jobs.
void shape_ostel(benchmark::State& state, const std::vector<Job>& jobs) {
    if (!same_counts(state, jobs)) return;
    std::vector<ostel::shape::Shaped_Glyph> out;
    std::int64_t glyphs = 0;
    for (auto _ : state) {
        for (const Job& j : jobs) glyphs += std::int64_t(ostel_shape(j, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(glyphs);
}

void shape_harfbuzz(benchmark::State& state, const std::vector<Job>& jobs) {
    if (!same_counts(state, jobs)) return;
    // Made once outside the loop, as the vector is on ostel's side, so that neither side pays for
    // a new container in each run.
    hb_buffer_t* buf = hb_buffer_create();
    std::int64_t glyphs = 0;
    for (auto _ : state)
        for (const Job& j : jobs) glyphs += std::int64_t(hb_shape_job(j, buf));
    state.SetItemsProcessed(glyphs);
    hb_buffer_destroy(buf);
}

// The cache lives across the iterations of one call and sees a single string, so the first
// iteration has to shape it and the later ones measure the lookup. There is no HarfBuzz peer and
// no check of glyph counts.
void shape_cached(benchmark::State& state, const Sample& s) {
    const Job j = job_of(s);
    if (!j.fonts->ok) {
        state.SkipWithError("font not loaded");
        return;
    }
    // Set up only after the font check, so the early return above has no cache to destroy.
    ostel::Cache cache;
    ostel::cache_init(cache, 4096);
    std::int64_t glyphs = 0;
    for (auto _ : state) {
        auto g = ostel::shape_text_cached(&j.fonts->font, j.text, cache, j.request.script, {}, 16, {});
        glyphs += static_cast<std::int64_t>(g.size());
        benchmark::DoNotOptimize(g.data());
    }
    state.SetItemsProcessed(glyphs);
    ostel::cache_destroy(cache);
}

// The lines of the fidelity test's corpus: font | script | language | text.
const unsigned char corpus_bytes[] = {
#embed "../tests/data/shaping_corpus.txt"
};

// Strips spaces only; tabs and other white space stay. For " latn " a is 1 and b is 4, which gives
// substr(1, 4). Both searches fail together on an empty or blank string, so testing a is enough.
std::string trim(std::string s) {
    const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The corpus lines: font, script, language, text.
const std::vector<std::array<std::string, 4>>& corpus_rows() {
    // Parsed on the first call and kept for the program, which lets corpus and corpus_lines point
    // Samples into these strings.
    static const std::vector<std::array<std::string, 4>> rows = [] {
        std::vector<std::array<std::string, 4>> out;
        // The embedded bytes have no NUL at the end, so the length must be passed.
        std::istringstream in(std::string(reinterpret_cast<const char*>(corpus_bytes), sizeof corpus_bytes));
        for (std::string row; std::getline(in, row);) {
            // A comment counts only when # is the row's first character; with a space before it
            // the row goes on to the cell count below.
            if (row.empty() || row[0] == '#') continue;
            std::vector<std::string> f;
            std::istringstream cells(row);
            for (std::string cell; std::getline(cells, cell, '|');) f.push_back(trim(cell));
            // Rows without exactly four cells are dropped silently. A | within the text makes a
            // fifth cell, and an empty text after the last | makes no cell at all, so both kinds
            // are left out.
            if (f.size() == 4) out.push_back({f[0], f[1], f[2], f[3]});
        }
        return out;
    }();
    return rows;
}

// The corpus lines of one script, or all of them for an empty script.
std::vector<Job> corpus(const std::string& script) {
    std::vector<Job> jobs;
    for (const auto& r : corpus_rows()) {
        if (!script.empty() && r[1] != script) continue;
        // The order changes here: a row is font, script, language, text, while a Sample is font,
        // text, script, language.
        const Sample s{r[0].c_str(), r[3].c_str(), r[1].c_str(), r[2].c_str()};
        jobs.push_back(job_of(s));
    }
    return jobs;
}

// Each corpus line on its own, named by its number, script and font: "07:latn:DejaVuSans".
std::vector<std::pair<std::string, Job>> corpus_lines() {
    std::vector<std::pair<std::string, Job>> lines;
    for (const auto& r : corpus_rows()) {
        const Sample s{r[0].c_str(), r[3].c_str(), r[1].c_str(), r[2].c_str()};
        // Takes "dejavu/DejaVuSans.ttf" to "DejaVuSans.ttf", and the next line to "DejaVuSans".
        // With no slash, npos + 1 wraps to 0 and the whole name is kept.
        std::string font = r[0].substr(r[0].rfind('/') + 1);
        font = font.substr(0, font.rfind('.'));
        char number[8];
        // The number is the count of lines made so far, so it starts at 00 and runs over the whole
        // corpus, not within a script. Adding a line in the middle of the corpus renames the rows
        // after it.
        std::snprintf(number, sizeof number, "%02zu", lines.size());
        lines.emplace_back(std::string(number) + ":" + r[1] + ":" + font, job_of(s));
    }
    return lines;
}

// Registers at run time because the row names and jobs come from tables and the embedded corpus.
// Each registration keeps its own copy of the arguments, so the local job lists may go at the end
// of each turn.
void register_shaping() {
    const std::pair<const char*, const Sample*> samples[] = {
        {"latin", &latin}, {"arabic", &arabic}, {"devanagari", &devanagari}, {"hebrew", &hebrew}, {"thai", &thai}};
    for (const auto& [name, s] : samples) {
        const std::vector<Job> jobs{job_of(*s)};
        benchmark::RegisterBenchmark(std::string("shape_ostel/") + name, shape_ostel, jobs);
        benchmark::RegisterBenchmark(std::string("shape_harfbuzz/") + name, shape_harfbuzz, jobs);
        benchmark::RegisterBenchmark(std::string("cache_hit/") + name, shape_cached, *s);
    }
    // The empty script selects the whole corpus, whose row is then named "all".
    for (const char* script : {"", "latn", "cyrl", "grek", "arab", "hebr", "deva", "thai"}) {
        const std::vector<Job> jobs = corpus(script);
        const std::string name = *script ? script : "all";
        benchmark::RegisterBenchmark("corpus_ostel/" + name, shape_ostel, jobs)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("corpus_harfbuzz/" + name, shape_harfbuzz, jobs)->Unit(benchmark::kMicrosecond);
    }
    for (auto& [name, job] : corpus_lines()) {
        const std::vector<Job> jobs{job};
        benchmark::RegisterBenchmark("line_ostel/" + name, shape_ostel, jobs);
        benchmark::RegisterBenchmark("line_harfbuzz/" + name, shape_harfbuzz, jobs);
    }
}

// The uncached shaping rows again (--paired), each round the same runs on each side, once
// counted alike.
std::vector<ostel_bench::Paired_Row> paired_rows() {
    // Passes is how often the job list is run within one round. The single strings and lines take
    // 8 passes, so a "shape/latin" round is 8 runs, while a corpus round goes through its lines
    // once.
    std::vector<std::tuple<std::string, std::vector<Job>, int, int>> sets;  // name, jobs, passes, rounds
    const std::pair<const char*, const Sample*> samples[] = {
        {"latin", &latin}, {"arabic", &arabic}, {"devanagari", &devanagari}, {"hebrew", &hebrew}, {"thai", &thai}};
    for (const auto& [name, s] : samples)
        sets.emplace_back(std::string("shape/") + name, std::vector{job_of(*s)}, 8, 400);
    for (const char* script : {"", "latn", "cyrl", "grek", "arab", "hebr", "deva", "thai"})
        sets.emplace_back(std::string("corpus/") + (*script ? script : "all"), corpus(script), 1, *script ? 200 : 50);
    for (auto& [name, job] : corpus_lines()) sets.emplace_back("line/" + name, std::vector{job}, 8, 200);
    // The closures below outlive this function, so they share ownership of the vector and the
    // buffer. Holding them by pointer also lets a closure's const call operator write to them.
    auto out = std::make_shared<std::vector<ostel::shape::Shaped_Glyph>>();
    std::shared_ptr<hb_buffer_t> buf(hb_buffer_create(), hb_buffer_destroy);
    std::vector<ostel_bench::Paired_Row> rows;
    for (auto& [name, jobs, passes, rounds] : sets) {
        // Starting from false for an empty list leaves out a script with no corpus lines, which
        // would otherwise time nothing.
        bool same = !jobs.empty();
        // The && chain stops shaping at the first failure and does not shape with a font that did
        // not load.
        for (const Job& j : jobs) same = same && j.fonts->ok && ostel_shape(j, *out) == hb_shape_job(j, buf.get());
        if (!same) {
            std::fprintf(stderr, "ostel_bench: %s left out: glyph counts differ or a font is missing\n", name.c_str());
            continue;
        }
        // Captured by value: the jobs and the pass count are copied into the closures, since sets
        // is gone when the rows are used.
        rows.push_back({name,
                        [=] {
                            for (int k = 0; k < passes; ++k)
                                for (const Job& j : jobs) ostel_shape(j, *out);
                        },
                        [=] {
                            for (int k = 0; k < passes; ++k)
                                for (const Job& j : jobs) hb_shape_job(j, buf.get());
                        },
                        rounds});
    }
    return rows;
}

// A damaged font from nothing: parsed, three runs shaped twice (the second time with what
// the first learnt), freed; HarfBuzz makes its face and font from the same bytes and
// shapes the same runs.
const std::vector<std::uint8_t>& damaged_font() {
    // Read and damaged once, on the first call. The benchmarks call this before their loops, so
    // that work is not timed.
    static const std::vector<std::uint8_t> bytes =
        ostel_test::lookups_pointed_astray(read_bytes(std::string(fonts_dir) + latin.font));
    return bytes;
}

// All of these are shaped with the damaged font; the font each Sample names is not used here.
const Sample* const damaged_runs[] = {&latin, &arabic, &devanagari};

// Load, shaping and freeing all fall inside the timed loop. The font is new in each iteration, so
// what it learns carries from the first pass to the second but not into the next iteration.
void damaged_ostel(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = damaged_font();
    std::vector<ostel::shape::Shaped_Glyph> out;
    for (auto _ : state) {
        auto f = ostel::font_load(bytes);
        if (!f) {
            state.SkipWithError("the damaged font does not load");
            return;
        }
        const ostel::shape::Font_View view = ostel::shape::font_view(*f);
        for (int pass = 0; pass < 2; ++pass)
            for (const Sample* s : damaged_runs) {
                out.clear();
                ostel::shape::shape_run(view, {tag_of(s->script), tag_of("dflt"), {}, {}}, s->text, out, 16);
            }
        // Comes after the last use of the view, which was made from this font.
        ostel::font_destroy(&*f);
    }
}

// The damaged font's load alone (HarfBuzz reads its tables when it first shapes).
void damaged_load(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = damaged_font();
    for (auto _ : state) {
        auto f = ostel::font_load(bytes);
        if (!f) {
            state.SkipWithError("the damaged font does not load");
            return;
        }
        ostel::font_destroy(&*f);
    }
}

void damaged_harfbuzz(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = damaged_font();
    hb_buffer_t* buf = hb_buffer_create();
    for (auto _ : state) {
        // Read-only mode with no destroy callback makes HarfBuzz use the bytes in place, without a
        // copy. That holds because damaged_font keeps them for the whole program.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(face);
        for (int pass = 0; pass < 2; ++pass)
            for (const Sample* s : damaged_runs) {
                hb_buffer_clear_contents(buf);
                // The Sample's text is a C string, so -1 stands for its length, where hb_shape_job
                // passes the size of a std::string.
                hb_buffer_add_utf8(buf, s->text, -1, 0, -1);
                hb_buffer_set_script(buf, hb_ot_tag_to_script(tag_of(s->script)));
                hb_buffer_set_direction(buf, right_to_left(s->script) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
                hb_shape(font, buf, nullptr, 0);
            }
        // The font holds a reference to the face and the face one to the blob, so the memory is
        // released only when all three have been let go, which has to happen within the iteration
        // to be timed.
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    hb_buffer_destroy(buf);
}

// Forty lines that each mix three scripts and end in a newline, so the breaking and segmentation
// rows meet script changes and forced breaks as well as plain words.
std::string long_text() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += std::string(latin.text) + " " + arabic.text + " " + devanagari.text + "\n";
    return s;
}

// Steps by the size the decoder reports, so the loop relies on that size being at least one for
// every position.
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
    // One entry for each code point, not for each byte of the text.
    std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
    for (auto _ : state) {
        ostel::linebreak::find_breaks(cps, allowed, mandatory);
        benchmark::DoNotOptimize(allowed.data());
    }
    // The rate is in code points per second, while segments below reports bytes per second; the
    // two cannot be compared directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cps.size()));
}

// The step function is a template argument, so each instantiation has its callee fixed at compile
// time. Iter must be constructible from the text and a start offset, and a segment with ok false
// ends the walk.
template <class Iter, ostel::itemize::Segment (*next)(Iter&)>
void segments(benchmark::State& state) {
    // Kept outside the loop: the iterators walk over this string, and building it is not timed.
    const std::string text = long_text();
    std::int64_t n = 0;
    for (auto _ : state) {
        Iter it{text, 0};
        while (next(it).ok) ++n;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // Uses the count, so that the compiler cannot drop the counting as dead work.
    benchmark::DoNotOptimize(n);
}

}  // namespace

BENCHMARK(damaged_ostel)->Name("damaged_ostel/load_and_shape")->Unit(benchmark::kMillisecond);
BENCHMARK(damaged_harfbuzz)->Name("damaged_harfbuzz/load_and_shape")->Unit(benchmark::kMillisecond);
BENCHMARK(damaged_load)->Unit(benchmark::kMillisecond);
BENCHMARK(line_breaks);
// Named by hand, as the default name would be the whole template expression.
BENCHMARK(segments<ostel::itemize::Grapheme_Iterator, ostel::itemize::grapheme_iter_next>)->Name("graphemes");
BENCHMARK(segments<ostel::itemize::Word_Iterator, ostel::itemize::word_iter_next>)->Name("words");

int main(int argc, char** argv) {
    // Describes the conditions both sides are run under, so a change to the shaping calls, the
    // reuse of buffers or the damaged rows has to be carried over here.
    const char* what =
        "Both sides shape the same UTF-8 strings with the same font files and the same script,\n"
        "language and direction, default features, no run's glyphs cached (HarfBuzz: hb_shape into\n"
        "one buffer cleared per run; ostel: shape_run into one vector cleared per run). Each side keeps\n"
        "what it learns of a font between runs: HarfBuzz its shape plans and lookup accelerators,\n"
        "ostel its feature plans and its memo of coverage indices and classes. The glyph counts of\n"
        "both sides are checked equal before timing. The damaged rows load DejaVu Sans with its\n"
        "lookup lists pointed into other data from its bytes (ostel: font_load; HarfBuzz: blob,\n"
        "face and font), shape a Latin, an Arabic and a Devanagari run twice and free it all.";
    // Must come before the run, which can only time what is registered by then. The paired rows
    // are passed as a function and build their own job lists when it is called.
    register_shaping();
    return ostel_bench::run_side_by_side(argc, argv, what, "harfbuzz", paired_rows);
}
