// Faces of rich typesetting over a private font folder: the scoring of face files, the
// installed and built-in faces with their weights and slants, the cache and its retry
// after a new index, and the plan of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ostel/parse/font.hpp"
#include "veska/testing/font_folder.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset_parts.hpp"

using namespace veska;

namespace {

struct Typeset_Faces : ::testing::Test {
    // Inter's italic file stays out: an italic Inter run gets the upright variable face.
    veska_test::Font_Folder folder{
        "typeset-faces", {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf", "inter-vf/InterVariable.ttf"}};
    Text_Engine e;
    void SetUp() override { ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource())); }
    void TearDown() override { text_engine_destroy(e); }
    Typeset_Plan plan(std::string_view family, std::int64_t weight, bool italic = false) {
        Typeset_Run r;
        r.family = family;
        r.size = 20;
        r.weight = weight;
        r.italic = italic;
        Typeset_Plan p;
        EXPECT_TRUE(typeset_plan(e, r, p)) << family;
        return p;
    }
    float axis(const ostel::Font* f, ostel::parse::Tag tag) {
        const auto axes = ostel::font_axes(*f);
        for (std::size_t i = 0; i < axes.size(); ++i)
            if (axes[i].tag == tag) return f->_axis_values[i];  // normalised
        return -1;
    }
};

Font_Face_File file(std::int64_t weight, bool italic, bool variable = false, int width = 0) {
    Font_Face_File f;
    f.weight = weight;
    f.italic = italic;
    f.variable = variable;
    f.width = width;
    return f;
}

}  // namespace

TEST(Typeset_Face_Score, TheBestFileForAWeightAndSlant) {
    struct Case {
        const char* what;
        std::vector<Font_Face_File> faces;
        std::int32_t weight;
        bool italic;
        int want;  // index, -1 for none
    };
    const Case cases[] = {
        {"nearest weight", {file(400, false), file(700, false)}, 650, false, 1},
        {"equal scores: the first", {file(300, false), file(500, false)}, 400, false, 0},
        {"the slant outweighs the weight", {file(400, true), file(700, false)}, 400, false, 1},
        {"condensed loses to any weight", {file(400, false, false, 3), file(900, false, false, 5)}, 400, false, 1},
        {"width 0 counts as normal", {file(400, false, false, 0), file(400, false, false, 4)}, 400, false, 0},
        {"variable gets 5", {file(430, false), file(400, false, true)}, 400, false, 1},
        {"italic from an upright variable", {file(400, false), file(400, false, true)}, 400, true, 1},
        {"italic: the italic face first", {file(400, false, true), file(900, true)}, 400, true, 1},
        {"italic: no upright static", {file(400, false)}, 400, true, -1},
        {"nothing", {}, 400, false, -1},
    };
    for (const Case& c : cases) {
        const Font_Face_File* got = typeset_best_face(c.faces, c.weight, c.italic);
        EXPECT_EQ(got ? int(got - c.faces.data()) : -1, c.want) << c.what;
    }
}

TEST_F(Typeset_Faces, InstalledFacesByFamilyWeightAndSlant) {
    const Typeset_Plan reg = plan("DejaVu Sans", 400);
    EXPECT_EQ(reg.family, "DejaVu Sans");
    EXPECT_EQ(reg.weight, 400);
    const Typeset_Plan bold = plan("dejavu sans", 700);
    EXPECT_EQ(bold.weight, 700);
    EXPECT_NE(bold.font, reg.font);
    // Letter case of the family asks for the same face.
    const std::size_t faces = e.typeset_faces.size();
    EXPECT_EQ(plan("DEJAVU SANS", 400).font, reg.font);
    EXPECT_EQ(e.typeset_faces.size(), faces);
    // Shaping gets the face, the built-in face of the slant and emoji.
    ASSERT_EQ(reg.font_count, 3u);
    EXPECT_EQ(reg.fonts[0], reg.font);
    EXPECT_EQ(reg.fonts[1], e.fonts[std::size_t(Font_Slot::UI)]);
    EXPECT_EQ(reg.fonts[2], e.fonts[std::size_t(Font_Slot::Emoji)]);

    // Only upright static faces: an italic run gets the built-in italic face.
    const Typeset_Plan it = plan("DejaVu Sans", 400, true);
    EXPECT_EQ(it.family, "");
    EXPECT_EQ(it.font->_data.data(), e.font_data[std::size_t(Font_Slot::Italic)].data());
    EXPECT_EQ(it.fonts[1], e.fonts[std::size_t(Font_Slot::Italic)]);

    // A variable face is set to the weight, within its axis; two weights share its bytes.
    const Typeset_Plan light = plan("Inter Variable", 300);
    const Typeset_Plan heavy = plan("Inter Variable", 700);
    EXPECT_EQ(light.family, "Inter Variable");
    EXPECT_EQ(light.weight, 300);
    EXPECT_EQ(heavy.weight, 700);
    EXPECT_GT(axis(heavy.font, ostel::parse::make_tag("wght")), axis(light.font, ostel::parse::make_tag("wght")));
    EXPECT_EQ(light.font->_data.data(), heavy.font->_data.data());
    EXPECT_EQ(e.typeset_blobs.size(), 3u);                // two DejaVu files and Inter
    EXPECT_EQ(plan("Inter Variable", 5000).weight, 900);  // asked as 1000, the axis ends at 900
    // An italic run in the upright variable face keeps that face.
    EXPECT_EQ(plan("Inter Variable", 400, true).family, "Inter Variable");
}

TEST_F(Typeset_Faces, TheBuiltInFaceAndItsWeights) {
    // No family and no UI family: the built-in regular face, at the variable weight.
    const Typeset_Plan p = plan("", 400);
    EXPECT_EQ(p.family, "");
    EXPECT_EQ(p.weight, 400);
    EXPECT_EQ(p.font->_data.data(), e.font_data[std::size_t(Font_Slot::UI)].data());
    EXPECT_NE(p.font, e.fonts[std::size_t(Font_Slot::UI)]);  // a font of its own, set to the weight
    const Typeset_Plan thin = plan("", 0);                   // asked as 1
    EXPECT_EQ(plan("", 1).font, thin.font);
    for (const ostel::Font_Axis& a : ostel::font_axes(*thin.font)) {
        if (a.tag != ostel::parse::make_tag("wght")) continue;
        EXPECT_EQ(thin.weight, std::int64_t(std::round(a.minimum)));
    }
    EXPECT_LT(thin.weight, 400);
    EXPECT_EQ(plan("No Such Family", 600).weight, 600);
    EXPECT_EQ(plan("No Such Family", 600).family, "");

    // Metrics in pixels, tracking in thousandths of an em, small caps as a feature.
    Typeset_Run r;
    r.size = 20;
    r.weight = 400;
    r.tracking = 50;
    r.shift = 3;
    r.small_caps = true;
    Typeset_Plan q;
    ASSERT_TRUE(typeset_plan(e, r, q));
    const float k = 20.0f / float(q.font->units_per_em);
    EXPECT_FLOAT_EQ(q.tracking, 1);
    EXPECT_FLOAT_EQ(q.ascent, q.font->ascent * k);
    EXPECT_FLOAT_EQ(q.descent, -q.font->descent * k);
    EXPECT_FLOAT_EQ(q.line_height, (q.font->ascent - q.font->descent + q.font->line_gap) * k);
    EXPECT_EQ(q.shift, 3);
    ASSERT_EQ(q.feature_count, 1u);
    EXPECT_EQ(q.features[0].tag, ostel::feature("smcp").tag);
    EXPECT_EQ(plan("", 400).feature_count, 0u);
}

TEST_F(Typeset_Faces, FallbacksAreRetriedAfterANewIndexAndTheirFontsKept) {
    const Typeset_Plan missing = plan("Later Sans", 400);
    const Typeset_Plan found = plan("DejaVu Sans", 400);
    const Typeset_Plan plain = plan("", 400);
    typeset_faces_retry(e);
    // Only the face that named a family but fell back is dropped; its font stays alive.
    ASSERT_EQ(e.typeset_retired.size(), 1u);
    EXPECT_EQ(e.typeset_retired[0], missing.font);
    EXPECT_EQ(plan("DejaVu Sans", 400).font, found.font);
    EXPECT_EQ(plan("", 400).font, plain.font);
    EXPECT_NE(plan("Later Sans", 400).font, missing.font);  // looked up again
}

TEST_F(Typeset_Faces, TypesettingUsesTheRunsFaces) {
    std::unique_ptr<Tree> t = std::make_unique<Tree>();
    text_engine_attach(*t, e);
    std::vector<Typeset_Run> runs(2);
    runs[0].end = 3;
    runs[1].end = 6;
    runs[1].family = "Inter Variable";
    Typeset ts;
    ASSERT_TRUE(typeset(*t, "abcdef", {.family = "dejavu sans", .size = 16, .weight = 700, .runs = runs},
                        std::pmr::get_default_resource(), ts));
    EXPECT_EQ(ts.family, "DejaVu Sans");
    EXPECT_EQ(ts.weight, 700);
    ASSERT_EQ(ts.glyphs.size(), 6u);
    EXPECT_EQ(ts.glyphs[0].font, plan("DejaVu Sans", 700).font);
    EXPECT_EQ(ts.glyphs[5].font, plan("Inter Variable", 700).font);
    typeset_destroy(ts);
    t.reset();
}
