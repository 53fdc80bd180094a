// The shaping corpus (data/shaping_corpus.txt) against hb-shape: every line is shaped
// with the same font, script, language and direction by both, and must agree glyph for
// glyph in ids, clusters, advances and offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostel/shape/shape.hpp"
#include "ostel/tests/parse_layout_support.hpp"
#include "ostel/tests/shape_support.hpp"
#include "testkit/testkit.hpp"

namespace sh = ostel::shape;

namespace {

const unsigned char corpus_bytes[] = {
#embed "data/shaping_corpus.txt"
};

struct Line {
    int number = 0;
    std::string font, script, language, text;
};

std::string trim(std::string s) {
    const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<Line> corpus() {
    std::vector<Line> out;
    std::istringstream in(std::string(reinterpret_cast<const char*>(corpus_bytes), sizeof corpus_bytes));
    int number = 0;
    for (std::string row; std::getline(in, row);) {
        ++number;
        if (row.empty() || row[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '|');) f.push_back(trim(cell));
        if (f.size() == 4) out.push_back({number, f[0], f[1], f[2], f[3]});
    }
    return out;
}

std::uint32_t tag_of(const std::string& s) {
    std::string t = (s + "    ").substr(0, 4);
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

bool right_to_left(const std::string& script) { return script == "arab" || script == "hebr"; }

// hb-shape's language names for the OpenType language tags of the corpus.
std::string bcp47(const std::string& ot) {
    if (ot == "FAR") return "fa";
    if (ot == "URD") return "ur";
    if (ot == "MAR") return "mr";
    if (ot == "SAN") return "sa";
    return "";
}

struct Hb_Glyph {
    unsigned gid = 0, cluster = 0;
    long dx = 0, dy = 0, advance = 0;
};

std::vector<Hb_Glyph> hb_shape(const std::string& font, const Line& l, const std::string& features = "") {
    std::vector<std::string> argv = {"hb-shape", "--no-glyph-names", "--utf8-clusters", "--script=" + l.script,
                                     std::string("--direction=") + (right_to_left(l.script) ? "rtl" : "ltr")};
    if (!features.empty()) argv.push_back("--features=" + features);
    if (!bcp47(l.language).empty()) argv.push_back("--language=" + bcp47(l.language));
    argv.push_back(font);
    argv.push_back(l.text);
    const auto r = testkit::run(argv, {}, std::chrono::minutes(2));  // a loaded machine starts it slowly
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<Hb_Glyph> out;
    const auto open = r.output.find('['), close = r.output.rfind(']');
    if (open == std::string::npos || close == std::string::npos) return out;
    std::istringstream items(r.output.substr(open + 1, close - open - 1));
    for (std::string item; std::getline(items, item, '|');) {
        Hb_Glyph g;
        char* p = item.data();
        g.gid = unsigned(std::strtoul(p, &p, 10));
        if (*p == '=') g.cluster = unsigned(std::strtoul(p + 1, &p, 10));
        if (*p == '@') {
            g.dx = std::strtol(p + 1, &p, 10);
            g.dy = std::strtol(p + 1, &p, 10);
        }
        if (*p == '+') g.advance = std::strtol(p + 1, nullptr, 10);
        out.push_back(g);
    }
    if (right_to_left(l.script)) std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ShapeCorpus, EveryLineMatchesHbShape) {
    const std::vector<Line> lines = corpus();
    ASSERT_GT(lines.size(), 20u);
    int agreeing = 0;
    for (const Line& l : lines) {
        const std::string path = "/usr/share/fonts/truetype/" + l.font;
        ostel_test::Loaded_Font f(path.c_str());
        ASSERT_GT(f.font.units_per_em, 0) << path;
        const sh::Shape_Request req{tag_of(l.script), tag_of(l.language), {}, {}};
        const std::vector<Hb_Glyph> want = hb_shape(path, l);
        const std::string where = "line " + std::to_string(l.number) + " (" + l.font + ": " + l.text + ")";
        // The first run makes the line's plan; the second is shaped through it and the
        // font's memo, as every later run is.
        bool agrees = true;
        for (const char* run : {"", ", through its plan"}) {
            std::vector<sh::Shaped_Glyph> got;
            sh::shape_run(sh::font_view(f.font), req, l.text, got, float(f.font.units_per_em));
            std::size_t k = 0;
            for (; k < std::min(got.size(), want.size()); ++k) {
                const sh::Shaped_Glyph& g = got[k];
                const Hb_Glyph& w = want[k];
                if (g.glyph_id != w.gid || g.cluster != w.cluster || std::lround(g.x_advance) != w.advance ||
                    std::lround(g.x_offset) != w.dx || std::lround(g.y_offset) != w.dy)
                    break;
            }
            if (k == got.size() && k == want.size()) continue;
            agrees = false;
            std::ostringstream first;
            first << "first difference at glyph " << k << " of " << got.size() << " (hb-shape " << want.size() << "):";
            if (k < got.size())
                first << " here " << got[k].glyph_id << "=" << got[k].cluster << "@" << std::lround(got[k].x_offset)
                      << "," << std::lround(got[k].y_offset) << "+" << std::lround(got[k].x_advance);
            if (k < want.size())
                first << " hb-shape " << want[k].gid << "=" << want[k].cluster << "@" << want[k].dx << ","
                      << want[k].dy << "+" << want[k].advance;
            ADD_FAILURE() << where << run << ": " << first.str();
        }
        agreeing += agrees;
    }
    EXPECT_EQ(agreeing, int(lines.size()));
}

// An Arabic font whose only feature is "calt", turning beh into its alternate: switched
// off by the caller, by a feature entry or the feature flag, it is left alone as hb-shape
// leaves it with -calt.
TEST(ShapeCorpus, ArabicContextualAlternatesFollowTheCaller) {
    using namespace parse_test;
    Font_Parts parts;
    parts.cmap = cmap_table({{3, 1, cmap4({{0x0628, 0x0628, 1 - 0x0628, 0}, {0xFFFF, 0xFFFF, 1, 0}})}});
    const Blob to_alternate = tree(Buf().u16(1).u16(0).u16(1).b, {{2, coverage({1})}});
    parts.extra.push_back(
        {"GSUB", layout_table({{"arab", std::vector<unsigned>{0}}}, {{"calt", {0}}}, {{1, {to_alternate}}})});
    const std::vector<std::uint8_t> bytes = font_file(parts);
    const testkit::Temp_Dir dir;
    const std::string path = (dir.path / "calt.ttf").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto font = ostel::font_load(bytes);
    ASSERT_TRUE(font);

    const Line line{0, "calt.ttf", "arab", "dflt", "\u0628\u0628\u0628"};
    const ostel::Feature_Setting calt_off[] = {{tag_of("calt"), 0}};
    struct Case {
        const char* name;
        sh::Shape_Request request;
        const char* hb_features;
        unsigned glyph;
    };
    const Case cases[] = {
        {"default", {tag_of("arab"), tag_of("dflt"), {}, {}}, "", 2},
        {"calt=0", {tag_of("arab"), tag_of("dflt"), calt_off, {}}, "-calt", 1},
        {"flag",
         {tag_of("arab"), tag_of("dflt"), {}, sh::Feature_Set{}.with(sh::Feature::Contextual_Alternates)},
         "-calt",
         1},
    };
    for (const Case& c : cases) {
        std::vector<sh::Shaped_Glyph> got;
        sh::shape_run(sh::font_view(*font), c.request, line.text, got, 1000);
        const std::vector<Hb_Glyph> want = hb_shape(path, line, c.hb_features);
        ASSERT_EQ(got.size(), 3u) << c.name;
        ASSERT_EQ(want.size(), 3u) << c.name;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(want[k].gid, c.glyph) << c.name;
            EXPECT_EQ(got[k].glyph_id, c.glyph) << c.name << " glyph " << k;
        }
    }
    ostel::font_destroy(&*font);
}

// Emoji sequences a font draws as one picture stay one cluster, as the grapheme rules
// keep them, so a caret never stops inside one: flags (a pair of regional indicators,
// and not an odd one out), keycaps, families joined by zero width joiners, skin tones,
// tag sequences; with the built-in emoji face, beside hb-shape.
TEST(ShapeCorpus, EmojiSequencesAreOneClusterAsInHbShape) {
    const std::string path = (testkit::source_dir() / "veska/text/fonts/TwemojiMozilla.ttf").string();
    ostel_test::Loaded_Font f(path.c_str());
    ASSERT_GT(f.font.units_per_em, 0) << path;
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::uint32_t> clusters;  // one per glyph, as both give them
    };
    const Case cases[] = {
        {"flag", "a\U0001F1E9\U0001F1EAb", {0, 1, 9}},
        {"two flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 8}},
        {"a regional indicator left over", "\U0001F1E9\U0001F1EA\U0001F1EB", {0, 8}},
        {"keycap", "1\uFE0F\u20E3", {0}},
        {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {0}},
        {"skin tone", "\U0001F44D\U0001F3FD", {0}},
        {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", {0}},
        {"subdivision flag", "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", {0}},
    };
    // Also where the run takes the script of the word before it (a flag after a Devanagari or
    // Tamil word), which the face has no tables for: it is shaped by the face's default rules.
    for (const char* script : {"Zyyy", "deva", "beng", "taml", "mymr"})
        for (const Case& c : cases) {
            SCOPED_TRACE(script);
            std::vector<sh::Shaped_Glyph> got;
            const sh::Shape_Request req{
                tag_of(script == std::string_view("Zyyy") ? "DFLT" : script), tag_of("dflt"), {}, {}};
            sh::shape_run(sh::font_view(f.font), req, c.text, got, float(f.font.units_per_em));
            const std::vector<Hb_Glyph> want = hb_shape(path, Line{0, "", script, "dflt", c.text});
            std::vector<std::uint32_t> clusters, hb_clusters;
            for (const sh::Shaped_Glyph& g : got) clusters.push_back(g.cluster);
            for (const Hb_Glyph& g : want) hb_clusters.push_back(g.cluster);
            EXPECT_EQ(hb_clusters, c.clusters) << c.name << ": hb-shape";
            EXPECT_EQ(clusters, hb_clusters) << c.name;
            ASSERT_EQ(got.size(), want.size()) << c.name;
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].glyph_id, want[k].gid) << c.name << " glyph " << k;
                EXPECT_EQ(std::lround(got[k].x_advance), want[k].advance) << c.name << " glyph " << k;
            }
        }
}
