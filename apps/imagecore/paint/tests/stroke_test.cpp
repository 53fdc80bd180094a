// Brush strokes: dab spacing and pressure, the preview the composite shows against what
// the commit lays, the selection limit, mask and clone strokes.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Each test gets a 64 by 48 document with a white background. A stroke runs from stroke_begin
// through stroke_to to either stroke_commit, which records a step, or stroke_clear, which drops
// it.
struct Strokes : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 64, 48);
    std::uint32_t base = add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 64, 48}, "Background");

    // The whole document is marked dirty, so the result does not depend on the area the stroke
    // itself has marked.
    std::vector<std::uint8_t> shown() {
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
        return pixels(host, doc->composite);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto n : history_names(*doc).names) out.emplace_back(n);
        return out;
    }
    // Feeds an already open stroke. Each point is one sample, and the dabs between samples are
    // placed by stroke_to.
    void drag(std::initializer_list<std::array<float, 2>> points, float pressure = 1) {
        for (auto p : points) stroke_to(*doc, p, pressure);
    }
    veska::Mask box(int x, int y, int w, int h) {
        keep.emplace_back(std::size_t(w * h), 255);
        return {.origin = {x, y}, .size = {w, h}, .alpha = keep.back()};
    }
    // Keeps the bytes of the masks from box() alive for the whole test.
    std::vector<std::vector<std::uint8_t>> keep;
};

TEST_F(Strokes, DabsFollowTheSpacingAndCarryTheRestToTheNextSample) {
    struct Case {
        float size;
        std::vector<std::array<float, 2>> samples;
        std::vector<float> xs;  // the dab centres along x, all samples together
        // The distance covered since the last dab, carried into the next sample.
        float travelled;
    };
    // Dabs lie a tenth of the size apart, so 2 pixels for size 20. In the second case the first
    // segment ends at 13, 1 past the dab at 12. That rest brings the next dab to 14, then 16, and
    // leaves 1 again at 17.
    const Case cases[] = {
        {20, {{10, 10}, {20, 10}}, {10, 12, 14, 16, 18, 20}, 0},
        {20, {{10, 10}, {13, 10}, {17, 10}}, {10, 12, 14, 16}, 1},
        {3, {{10, 10}, {11, 10}}, {10, 10.5f, 11}, 0},  // the 0.5 floor, not 0.3
        {20, {{10, 10}, {10, 10}}, {10}, 0},           // a second sample in place adds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", " + std::to_string(c.samples.size()) + " samples");
        Brush b{.size = c.size};
        ASSERT_TRUE(stroke_begin(*doc, b, false, false, {0, 0, 0, 1}, 1));
        for (auto p : c.samples) stroke_to(*doc, p, 1);
        // This list gathers the dabs of the whole stroke, while stroke.dabs holds those of the
        // latest sample only.
        const auto& dabs = doc->stroke.stroke_dabs;
        ASSERT_EQ(dabs.size(), c.xs.size());
        for (std::size_t i = 0; i < dabs.size(); ++i) EXPECT_NEAR(dabs[i].centre[0], c.xs[i], 1e-4f) << i;
        EXPECT_NEAR(doc->stroke.travelled, c.travelled, 1e-4f);
        stroke_clear(*doc);
    }
}

TEST_F(Strokes, PressureScalesTheDabAndInterpolatesFromTheUnclampedValue) {
    Brush b{.size = 20, .flow = 0.5f, .size_pressure = true, .flow_pressure = true};
    ASSERT_TRUE(stroke_begin(*doc, b, false, false, {0, 0, 0, 1}, 1));
    // Pressure above 1 is limited for the dab but kept as it is for interpolation to the next
    // sample.
    stroke_to(*doc, {10, 10}, 1.7f);
    ASSERT_EQ(doc->stroke.dabs.size(), 1u);
    EXPECT_FLOAT_EQ(doc->stroke.dabs[0].radius, 10) << "pressure 1.7 counts as 1";
    EXPECT_FLOAT_EQ(doc->stroke.dabs[0].strength, 0.5f);
    stroke_to(*doc, {20, 10}, 0.2f);
    // Five dabs from 1.7 towards 0.2: 1.4, 1.1, 0.8, 0.5, 0.2 before clamping.
    ASSERT_EQ(doc->stroke.dabs.size(), 5u);
    // Index 1 is the dab at pressure 1.1, which is limited to 1 and so has the full radius of 10.
    EXPECT_FLOAT_EQ(doc->stroke.dabs[1].radius, 10);
    // 0.8 * 10. Had 1.7 been limited before interpolating, this dab would have pressure 0.52 and
    // radius 5.2.
    EXPECT_NEAR(doc->stroke.dabs[2].radius, 8, 1e-4f);
    EXPECT_NEAR(doc->stroke.dabs[4].radius, 2, 1e-4f);
    // The flow of 0.5 times the pressure of 0.2.
    EXPECT_NEAR(doc->stroke.dabs[4].strength, 0.1f, 1e-5f);
    stroke_clear(*doc);
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 0.2f}, false, false, {0, 0, 0, 1}, 1));
    stroke_to(*doc, {5, 5}, 1);
    EXPECT_FLOAT_EQ(doc->stroke.dabs[0].radius, 0.5f) << "never below half a pixel";
}

TEST_F(Strokes, ThePreviewIsWhatTheCommitLaysAsOneNamedStep) {
    ASSERT_TRUE(mask_add(*doc, base));
    std::uint32_t top = add_pixels(*doc, 0, {0.2f, 0.6f, 0.9f, 0.8f}, {8, 4, 40, 30}, "Top");
    ASSERT_TRUE(mask_add(*doc, top));
    struct Case {
        const char* name;
        bool erase, on_mask, clone;
        float hardness;
    };
    const Case cases[] = {{"Brush", false, false, false, 1},
                          {"Eraser", true, false, false, 0.4f},
                          {"Paint Mask", false, true, false, 0.7f},
                          {"Clone Stamp", false, false, true, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t before = doc->history.cursor;
        ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 9, .hardness = c.hardness, .flow = 0.8f}, c.erase, c.on_mask,
                                 {0.9f, 0.1f, 0.3f, 1}, 0.75f));
        if (c.clone) {
            // Cloning is switched on after the stroke has begun and before its first sample, so
            // each dab sees the same offset.
            doc->stroke.clone = true;
            doc->stroke.clone_offset = {6, -3};
        }
        // The last point lies beyond the right edge at 64, so clipping is part of the comparison.
        drag({{3, 40}, {20, 22}, {33.5f, 20}, {70, 5}});
        std::vector<std::uint8_t> preview = shown();
        ASSERT_TRUE(stroke_commit(*doc, c.name));
        EXPECT_FALSE(doc->stroke.active);
        EXPECT_EQ(shown(), preview) << "bit for bit";
        ASSERT_EQ(doc->history.cursor, before + 1);
        // The cursor counts the applied steps, so its old value is the index of the new one.
        EXPECT_EQ(names()[std::size_t(before)], c.name);
        ASSERT_TRUE(undo(*doc));
        // Kept for the last check. Without it a stroke that drew nothing would pass the
        // comparisons of preview and commit.
        std::vector<std::uint8_t> undone = shown();
        ASSERT_TRUE(redo(*doc));
        EXPECT_EQ(shown(), preview);
        // Each case starts from the same document, and its commit takes the place of the step
        // undone here.
        ASSERT_TRUE(undo(*doc));
        EXPECT_NE(undone, preview);
    }
}

TEST_F(Strokes, TheBufferIsLeftClearForTheNextStroke) {
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 12}, false, false, {0, 0, 0, 1}, 1));
    drag({{10, 10}, {50, 30}});
    ASSERT_TRUE(stroke_commit(*doc, "Brush"));
    std::vector<std::uint8_t> buf = pixels(host, doc->stroke.buffer);
    EXPECT_TRUE(std::ranges::all_of(buf, [](std::uint8_t v) { return v == 0; }));
    // A stroke begun over an open one starts from nothing as well.
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 12}, false, false, {0, 0, 0, 1}, 1));
    drag({{10, 10}, {50, 30}});
    // Begins while the earlier stroke is still open, with neither a commit nor a clear in between.
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 4}, false, false, {0, 0, 0, 1}, 1));
    drag({{60, 40}});
    // (30, 20) is the midpoint of the abandoned path, far from the one small dab at (60, 40). Any
    // coverage here would be left over from the first stroke.
    EXPECT_EQ(texel8(host, doc->stroke.buffer, 30, 20)[0], 0);
    stroke_clear(*doc);
}

TEST_F(Strokes, ASelectionLimitsTheStrokeInPreviewAndCommit) {
    ASSERT_TRUE(select_mask(*doc, box(20, 10, 20, 20), Select_Op::Replace, "Rectangle Select"));
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 6}, false, false, {0, 0, 0, 1}, 1));
    // Runs along row 15 with a radius of 3, crossing the selected columns 20 to 39 from side to
    // side.
    drag({{5, 15}, {60, 15}});
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        auto at = [&](std::int64_t x, std::int64_t y) { return texel8(host, doc->composite, x, y); };
        EXPECT_EQ(at(10, 15), (std::array<int, 4>{255, 255, 255, 255})) << "left of the selection";
        EXPECT_EQ(at(50, 15), (std::array<int, 4>{255, 255, 255, 255})) << "right of it";
        EXPECT_EQ(at(30, 15), (std::array<int, 4>{0, 0, 0, 255})) << "inside, on the path";
        // Ten rows below the path but still selected: a selection limits the stroke and does not
        // fill itself.
        EXPECT_EQ(at(30, 25), (std::array<int, 4>{255, 255, 255, 255})) << "inside, away from the path";
    };
    // Called for the redraw alone. The check reads the composite directly.
    shown();
    check("preview");
    ASSERT_TRUE(stroke_commit(*doc, "Brush"));
    shown();
    check("laid");
}

TEST_F(Strokes, MaskStrokesPaintGreyAndRefusalsChangeNothing) {
    EXPECT_FALSE(stroke_begin(*doc, Brush{}, false, true, {1, 0, 0, 1}, 1)) << "no mask";
    ASSERT_TRUE(mask_add(*doc, base));
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 8}, false, true, {1, 0, 0, 1}, 1));
    // The mask colour is the luminance of the given one, and pure red weighs 0.2126.
    EXPECT_NEAR(doc->stroke.colour[0], 0.2126f, 1e-6f);
    EXPECT_EQ(doc->stroke.colour[1], doc->stroke.colour[0]);
    drag({{20, 20}});
    ASSERT_TRUE(stroke_commit(*doc, "Paint Mask"));
    // 0.2126 * 255 = 54.2, stored as 54.
    EXPECT_EQ(texel8(host, layer(*doc, base)->mask, 20, 20)[0], 54);
    // Locked layers, groups and text layers are refused; the open state stays as it was.
    Props p = layer(*doc, base)->props;
    p.locked = true;
    layer_set(*doc, base, p, "Lock", 0);
    EXPECT_FALSE(stroke_begin(*doc, Brush{}, false, false, {0, 0, 0, 1}, 1));
    doc->active = add_group(*doc, 0);
    EXPECT_FALSE(stroke_begin(*doc, Brush{}, false, false, {0, 0, 0, 1}, 1));
    EXPECT_FALSE(doc->stroke.active);
}

TEST_F(Strokes, AStrokeWhollyOutsideRecordsNothing) {
    ASSERT_TRUE(stroke_begin(*doc, Brush{.size = 6}, false, false, {0, 0, 0, 1}, 1));
    // The dabs reach 3 pixels from the path, so none touches the canvas and the bounds stay empty.
    // The commit then reports false instead of recording an empty step.
    drag({{-50, -50}, {-40, -60}});
    EXPECT_TRUE(rect_empty(doc->stroke.bounds));
    EXPECT_FALSE(stroke_commit(*doc, "Brush"));
    EXPECT_TRUE(doc->history.steps.empty());
}

}  // namespace
