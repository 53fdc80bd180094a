// The drawing file: a random drawing written and read back bit for bit (also under a
// German locale) and read by python3's json as well, the load rules over hand-written
// files (versions, dialects, clamps, refusals), and writes that fail leaving the file.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "apps/veska_sketch/core/state.hpp"
#include "testkit/testkit.hpp"

namespace doc_test {

using namespace veska_sketch;
namespace fs = std::filesystem;

namespace {

// Gives the raw bits of a float, copied with memcpy because reading them through a cast pointer
// would be undefined. Comparing bits is stricter than ==, which takes -0.0f and 0.0f as equal and
// would let a lost sign pass.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Fills three layers of four strokes with five samples each and overwrites the caller's brush.
// Each call moves the shared generator on, so the two locales in the round trip test get different
// drawings.
Doc random_doc(std::mt19937& rng, Brush& brush) {
    std::uniform_real_distribution<float> any(-5000, 5000), unit(0, 1);
    auto f = [&] {
        // Every size of number a drawing holds: tiny, far off, negative, whole, and plain fractions.
        switch (rng() % 6) {
            // The first three cases come up one time in six each. The remaining half falls to the
            // default, which gives plain fractions.
            case 0:
                return any(rng) * 1e-9f;
            case 1:
                // At most 5000 * 1000 = 5e6 in size. It has to stay under the 1e7 bound that
                // LoadRules expects on the viewport offset, or loading would clamp the value and
                // the bits would differ.
                return any(rng) * 1e3f;
            case 2:
                return float(int(any(rng)));
            default:
                return any(rng);
        }
    };
    Doc d = doc_new();
    // doc_new() already holds a layer. Without clearing it the drawing would have four, and
    // python's count of 3 would fail.
    d.layers.clear();
    for (int l = 0; l < 3; ++l) {
        // The middle name carries quotes, a backslash, a non-ASCII letter and a tab, so writing
        // and reading have to agree on escapes. The last layer is the hidden one.
        Layer layer{.name = l == 1 ? "Ink \"quoted\" \\ täst\t" : std::format("Layer {}", l + 1),
                    .visible = l != 2,
                    .strokes = {}};
        for (int k = 0; k < 4; ++k) {
            // Braced initialisers run left to right, so the random draws come in a fixed order and
            // the fixed seed gives the same strokes again.
            Stroke st{.color = {unit(rng), unit(rng), unit(rng), unit(rng)},
                      .width = f(),
                      .screen_constant = bool(rng() % 2),
                      .kind = Brush_Kind(rng() % 4),
                      .pressure_curve = Pressure_Curve(rng() % 3),
                      .samples = {}};
            for (int n = 0; n < 5; ++n) st.samples.push_back({{f(), f()}, unit(rng)});
            layer.strokes.push_back(std::move(st));
        }
        d.layers.push_back(std::move(layer));
    }
    // Index 2 is the last of the three layers. An index past the end would be changed on loading
    // and could not come back equal.
    d.active = 2;
    d.next_layer_id = 7;
    d.viewport_offset = {f(), f()};
    d.viewport_zoom = 3.3f;
    brush = default_brush();
    brush.size = 12.5f;
    brush.kind = Brush_Kind::Highlighter;
    brush.thickness_lock = true;
    // Two of the recent colours are set and counted. 1e-7f needs an exponent when written, which
    // the plain fractions beside it do not.
    brush.recent_colors[0] = {0.1f, 0.2f, 0.3f, 1};
    brush.recent_colors[1] = {1e-7f, 0, 1, 0.5f};
    brush.recent_count = 2;
    return d;
}

// Compares field by field, floats by their bits. The sizes are asserted before they serve as loop
// bounds for both drawings. A failed ASSERT leaves only this function, so the calling test still
// runs on.
void expect_same(const Doc& a, const Doc& b) {
    ASSERT_EQ(a.layers.size(), b.layers.size());
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.next_layer_id, b.next_layer_id);
    EXPECT_EQ(bits(a.viewport_offset[0]), bits(b.viewport_offset[0]));
    EXPECT_EQ(bits(a.viewport_zoom), bits(b.viewport_zoom));
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        const Layer &x = a.layers[l], &y = b.layers[l];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.visible, y.visible);
        ASSERT_EQ(x.strokes.size(), y.strokes.size());
        for (std::size_t k = 0; k < x.strokes.size(); ++k) {
            const Stroke &p = x.strokes[k], &q = y.strokes[k];
            for (int c = 0; c < 4; ++c) EXPECT_EQ(bits(p.color[std::size_t(c)]), bits(q.color[std::size_t(c)]));
            EXPECT_EQ(bits(p.width), bits(q.width));
            EXPECT_EQ(p.screen_constant, q.screen_constant);
            EXPECT_EQ(p.kind, q.kind);
            EXPECT_EQ(p.pressure_curve, q.pressure_curve);
            ASSERT_EQ(p.samples.size(), q.samples.size());
            for (std::size_t n = 0; n < p.samples.size(); ++n) {
                EXPECT_EQ(bits(p.samples[n].pos[0]), bits(q.samples[n].pos[0]));
                EXPECT_EQ(bits(p.samples[n].pos[1]), bits(q.samples[n].pos[1]));
                EXPECT_EQ(bits(p.samples[n].pressure), bits(q.samples[n].pressure));
            }
        }
    }
}

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the file is complete before another process opens it.
void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Doubled braces are std::format's escape for single ones: body("\"layers\": []") gives
// {"version": 1, "layers": []}.
std::string body(std::string_view members) {
    return std::format("{{\"version\": 1, {}}}", members);
}

}  // namespace

TEST(Sketch_Doc, RandomDrawingsRoundTripBitExactAndPythonReadsThem) {
    testkit::Temp_Dir dir;
    std::mt19937 rng(77);
    // German writes a decimal comma. Number code that follows the C locale would turn 0.5 into 0,5
    // and break the JSON, or stop reading at the point.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // A machine without the German locale fails here, rather than passing without having
        // tested it.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        Brush brush;
        Doc d = random_doc(rng, brush);
        std::string text = doc_serialise(d, brush);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("nan"), std::string::npos);
        Loaded back = doc_parse(text);
        ASSERT_EQ(back.result, Load_Result::Loaded) << locale;
        expect_same(d, back.doc);
        EXPECT_EQ(back.brush.size, 12.5f);
        EXPECT_EQ(back.brush.kind, Brush_Kind::Highlighter);
        EXPECT_TRUE(back.brush.thickness_lock);
        EXPECT_EQ(back.brush.recent_count, 2);
        EXPECT_EQ(bits(back.brush.recent_colors[1][0]), bits(1e-7f));
        fs::path file = dir.path / std::format("d-{}.tsketch", locale);
        put(file, text);
        // A second reader shows that the text is real JSON and not just something doc_parse
        // accepts. With -c, sys.argv[1] is the first argument after the script, here the file.
        testkit::Run_Result py =
            testkit::run({"python3", "-c",
                          "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                          "print(d['version'], len(d['layers']), d['layers'][1]['name'], len(d['recent_colors']))",
                          file.string()});
        EXPECT_EQ(py.status, 0) << py.output;
        // The 6 is the length of recent_colors as written, though recent_count is 2: the unused
        // places go into the file too.
        EXPECT_EQ(py.output, "1 3 Ink \"quoted\" \\ täst\t 6\n");
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

// Whole numbers keep a ".0". 0.000001 is still written out while 1e-7 takes an exponent, and
// 123456792 shows its digits in full although it is past the range where a float holds every whole
// number.
TEST(Sketch_Doc, FloatsAreWrittenShortestWithTheirPointOrExponent) {
    struct Case {
        float f;
        std::string_view text;
    } cases[] = {{0.1f, "0.1"},    {1, "1.0"},       {-250, "-250.0"},        {0, "0.0"},
                 {1e21f, "1e+21"}, {1e-7f, "1e-07"}, {0.000001f, "0.000001"}, {123456792, "123456792.0"}};
    for (const Case& c : cases) {
        std::string out;
        append_float(out, c.f);
        EXPECT_EQ(out, c.text);
    }
    // The file as written: tabs, one member a line.
    std::string text = doc_serialise(doc_new(), default_brush());
    EXPECT_TRUE(text.starts_with("{\n\t\"version\": 1,\n\t\"viewport_offset\": [\n\t\t0.0,\n\t\t0.0\n\t],\n"));
    // No comma follows the empty list, so strokes is the last member of a layer.
    EXPECT_NE(text.find("\t\t\t\"strokes\": []\n"), std::string::npos);
}

TEST(Sketch_Doc, LoadRules) {
    struct Case {
        std::string_view name;
        std::string text;
        Load_Result result;
    };
    // Index 12 of body() is the version digit, so replace() turns 1 into 2. The truncated text is
    // cut after 40 characters, right behind the comma that follows "A", inside an open layer
    // object.
    const Case refused[] = {
        {"newer", body("\"layers\": []").replace(12, 1, "2"), Load_Result::Newer},
        {"version 0", "{\"version\": 0, \"layers\": []}", Load_Result::Not_A_Drawing},
        {"no version", "{\"layers\": []}", Load_Result::Not_A_Drawing},
        {"truncated", body("\"layers\": [{\"name\": \"A\", \"strokes\": [").substr(0, 40), Load_Result::Not_A_Drawing},
        {"NaN", body("\"viewport_zoom\": NaN"), Load_Result::Not_A_Drawing},
        {"Infinity", body("\"viewport_offset\": [Infinity, 0]"), Load_Result::Not_A_Drawing},
        {"overflow", body("\"brush_size\": 1e999"), Load_Result::Not_A_Drawing},
        {"an array", "[1, 2]", Load_Result::Not_A_Drawing},
    };
    for (const Case& c : refused) {
        Loaded l = doc_parse(c.text);
        EXPECT_EQ(l.result, c.result) << c.name;
        // A refused file hands back no layers, so nothing half read can be taken for a drawing.
        EXPECT_TRUE(l.doc.layers.empty()) << c.name;
    }
    // Empty layers give "Layer 1"; out-of-range fields come back in range.
    Loaded l =
        doc_parse(body("\"layers\": [], \"active\": 5, \"viewport_zoom\": 0, \"next_layer_id\": 0, "
                       "\"recent_count\": 9, \"viewport_offset\": [1e30, -1e30]"));
    ASSERT_EQ(l.result, Load_Result::Loaded);
    ASSERT_EQ(l.doc.layers.size(), 1u);
    EXPECT_EQ(l.doc.layers[0].name, "Layer 1");
    EXPECT_TRUE(l.doc.layers[0].visible);
    EXPECT_EQ(l.doc.active, 0);
    EXPECT_EQ(l.doc.viewport_zoom, 1.0f);
    EXPECT_EQ(l.doc.next_layer_id, 1);
    EXPECT_EQ(l.brush.recent_count, 6);
    // 1e30 fits in a float, so it is the range rule that pulls it in and not an overflow. The test
    // leaves the exact limit open and asks only for a finite value of at most 1e7, the same on
    // both sides.
    EXPECT_TRUE(std::isfinite(l.doc.viewport_offset[0]) && std::abs(l.doc.viewport_offset[0]) <= 1e7f);
    EXPECT_EQ(l.doc.viewport_offset[1], -l.doc.viewport_offset[0]);
    // With three layers the index rule shows at both ends: -1 becomes 0, and 2, the last valid
    // index, is kept.
    std::string three = "\"layers\": [{\"name\": \"a\"}, {\"name\": \"b\"}, {\"name\": \"c\"}]";
    EXPECT_EQ(doc_parse(body(three + ", \"active\": -1")).doc.active, 0);
    EXPECT_EQ(doc_parse(body(three + ", \"active\": 2")).doc.active, 2);
    EXPECT_EQ(doc_parse(body("\"recent_count\": -2")).brush.recent_count, 0);
    // JSON5 and SJSON, with comments and unquoted keys.
    Loaded j5 = doc_parse(
        "// a drawing\n{version: 1, /* view */ viewport_zoom: 2.5, layers: [{name: 'Ink', visible: true,\n"
        "strokes: [{kind: 1, width: 4, samples: [{pos: [1, 2], pressure: .5},],},],},],}");
    ASSERT_EQ(j5.result, Load_Result::Loaded);
    EXPECT_EQ(j5.doc.viewport_zoom, 2.5f);
    ASSERT_EQ(j5.doc.layers.at(0).strokes.size(), 1u);
    // The pressure was written .5, without a leading zero, which plain JSON does not allow.
    EXPECT_EQ(j5.doc.layers[0].strokes[0].samples.at(0).pressure, 0.5f);
    // This dialect has no outer braces, uses = for the colon and parts values by space or line
    // break alone, as in [3 4].
    Loaded sj = doc_parse(
        "// simplified\nversion = 1\nviewport_zoom = 2\nlayers = [\n  {\n    name = \"Sky\"\n    visible = true\n"
        "    strokes = [\n      { kind = 2 width = 8 samples = [ { pos = [3 4] pressure = 1 } ] }\n    ]\n  }\n]\n"
        "brush_color = [0 0 0 1]\n");
    ASSERT_EQ(sj.result, Load_Result::Loaded);
    EXPECT_EQ(sj.doc.viewport_zoom, 2.0f);
    ASSERT_EQ(sj.doc.layers.size(), 1u);
    EXPECT_EQ(sj.doc.layers[0].name, "Sky");
    ASSERT_EQ(sj.doc.layers[0].strokes.size(), 1u);
    // The file stores the kind as a number, 2 here. Reordering Brush_Kind would change what
    // existing drawings mean.
    EXPECT_EQ(sj.doc.layers[0].strokes[0].kind, Brush_Kind::Highlighter);
    EXPECT_EQ(sj.doc.layers[0].strokes[0].samples.at(0).pos, (Vec2f{3, 4}));
    // Adopting fixes the brush: no size gives 10, all-zero colour the default blue, opaque black stays.
    State s;
    Brush zero{};
    adopt(s, doc_new(), zero, "");
    EXPECT_EQ(s.brush.size, 10.0f);
    EXPECT_EQ(s.brush.color, DEFAULT_COLOR);
    Brush black{};
    // Opaque black differs from the all-zero colour only in its alpha, so the check for an unset
    // colour has to look at alpha as well.
    black.color = {0, 0, 0, 1};
    adopt(s, doc_new(), black, "");
    EXPECT_EQ(s.brush.color, (Color{0, 0, 0, 1}));
    // The same State has now adopted two drawings of one layer each. The second drawing's layer
    // gets 2 instead of starting again at 1.
    EXPECT_EQ(s.layer_ids, (std::vector<int>{2})) << "ids are never reissued";
}

TEST(Sketch_Doc, MissingFilesAndUnwritableNumbers) {
    testkit::Temp_Dir dir;
    EXPECT_EQ(doc_load((dir.path / "none.tsketch").string()).result, Load_Result::Missing);
    State s;
    adopt(s, doc_new(), default_brush(), (dir.path / "a.tsketch").string());
    ASSERT_TRUE(write(s, false));
    EXPECT_EQ(s.toasts.back().text, "Saved a.tsketch.");
    std::string before = doc_serialise(s.doc, s.brush);
    // A NaN cannot be written: the save fails, says so, keeps the drawing changed and the file.
    s.doc.layers[0].strokes.push_back({.width = NAN, .samples = {{{1, 1}, 0.5f}}});
    // The stroke went straight into the document, past the update step, so the changed flag is set
    // by hand.
    s.dirty = true;
    EXPECT_FALSE(write(s, true));
    EXPECT_TRUE(s.dirty);
    EXPECT_TRUE(s.toasts.back().error);
    EXPECT_EQ(s.toasts.back().text, "Couldn't save a.tsketch: is its folder still there, with room?");
    // Reading from disk finds the first save, without the stroke: the failed write neither emptied
    // nor replaced the file.
    EXPECT_EQ(doc_load((dir.path / "a.tsketch").string()).doc.layers[0].strokes.size(), 0u);
}

}  // namespace doc_test
