// Text layers rendered with the toolkit's text engine: drawn where their properties or
// canvas changed, in the layer's colour, a bounded number per update, and kept as
// pixels once rasterised.
#include <gtest/gtest.h>

#include "apps/imagecore/imagecore.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "veska/surface/canvas_texel.hpp"
#include "veska/testing/typeset_rig.hpp"

using namespace imagecore;

namespace text_test {
namespace {

// The document is built on the host, which is declared first and so is destroyed after it. The
// text engine, t, comes from the rig.
struct Text_Render : veska_test::Typeset_Rig {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 200, 100);

    // Refers to the host's own bytes, so drawing again shows through it; use copy() to keep pixels
    // for a later comparison.
    const std::vector<std::uint8_t>& bytes(std::uint32_t id) {
        return veska::canvas_entry(&host, layer(*doc, id)->canvas)->pixels;
    }
    std::vector<std::uint8_t> copy(std::uint32_t id) { return bytes(id); }

    // The properties are written in place, without layer_set. The layer is left stale, and the
    // next text_render_doc given an engine draws it.
    std::uint32_t add_text(std::string_view words, std::array<float, 2> at, float size = 32) {
        const std::uint32_t id = *layer_add(*doc, Layer_Kind::Text, "");
        Text_Props& p = layer(*doc, id)->props.text;
        text_set(p, words);
        p.size = size, p.weight = 400, p.colour = {1, 0, 0, 1}, p.at = at;
        return id;
    }
    // The bounds of what the layer shows, and whether every shown pixel is the text colour.
    Rect ink(std::uint32_t id, bool* red = nullptr) {
        // Starts empty and stays so when no pixel has any alpha, which is how the test tells that
        // emptied text shows nothing.
        Rect r;
        if (red) *red = true;
        for (std::int64_t y = 0; y < doc->size[1]; ++y)
            for (std::int64_t x = 0; x < doc->size[0]; ++x) {
                // Rows are packed with four bytes to a pixel: in this document, 200 wide, pixel
                // (3, 2) starts at byte (2 * 200 + 3) * 4 = 1612.
                const std::uint8_t* t = bytes(id).data() + (y * doc->size[0] + x) * 4;
                // A pixel with no alpha shows no colour, so it counts neither for the bounds nor
                // for the colour check.
                if (t[3] == 0) continue;
                r = rect_join(r, {x, y, 1, 1});
                if (red && (t[0] != 255 || t[1] != 0 || t[2] != 0)) *red = false;
            }
        return r;
    }
};

TEST_F(Text_Render, TextIsDrawnInItsColourAndAgainWhenItsStyleChanges) {
    const std::uint32_t id = add_text("Hi", {20, 10});
    // A call without an engine must leave the layer stale, or the next call would have nothing to
    // draw.
    EXPECT_EQ(veska_paint::text_render_doc(*doc, nullptr), 0) << "no fonts, nothing drawn";
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 1);
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 0) << "drawn once until something changes";
    bool red = false;
    const Rect small = ink(id, &red);
    ASSERT_FALSE(rect_empty(small));
    EXPECT_TRUE(red) << "coverage goes into alpha; the colour stays pure";
    // One pixel of slack on each axis, as the text was placed at (20, 10).
    EXPECT_GE(small.x, 19);
    EXPECT_GE(small.y, 9);
    EXPECT_EQ(layer(*doc, id)->drawn_rect.w > 0, true);

    // Each change draws it anew.
    struct Case {
        const char* what;
        void (*change)(Text_Props&);
    } cases[] = {
        {"size", [](Text_Props& p) { p.size = 64; }},
        {"weight", [](Text_Props& p) { p.weight = 800; }},
        {"italic", [](Text_Props& p) { p.italic = true; }},
        {"text", [](Text_Props& p) { text_set(p, "Hi there"); }},
    };
    // Each round compares with the pixels of the round before, since the changes add up: the last
    // one draws "Hi there" at size 64, weight 800 and italic.
    std::vector<std::uint8_t> before = copy(id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Props p = layer(*doc, id)->props;
        c.change(p.text);
        // Every change made here becomes an undo step of its own; the undo loop below counts on
        // one per case.
        layer_set(*doc, id, p, "Text", 0);
        EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 1);
        std::vector<std::uint8_t> now = copy(id);
        EXPECT_FALSE(now == before);
        before = std::move(now);
    }
    EXPECT_GT(ink(id).h, small.h);

    // Undo gives the properties back, and the text is drawn from them again.
    for (std::size_t i = 0; i < std::size(cases); ++i) ASSERT_TRUE(undo(*doc));
    // Four undos cost one drawing, because only the properties they end on are drawn.
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 1);
    EXPECT_EQ(ink(id), small);

    // Emptied, it shows nothing; typed again, it shows again.
    Props p = layer(*doc, id)->props;
    text_set(p.text, "");
    layer_set(*doc, id, p, "Text", 0);
    veska_paint::text_render_doc(*doc, t.get());
    EXPECT_TRUE(rect_empty(ink(id)));
    text_set(p.text, "Hi");
    layer_set(*doc, id, p, "Text", 0);
    veska_paint::text_render_doc(*doc, t.get());
    EXPECT_EQ(ink(id), small);
}

TEST_F(Text_Render, ManyStaleLayersAreFinishedOverSeveralUpdates) {
    std::vector<std::uint32_t> ids;
    // Ten to a row, 18 apart across and 14 down, so the last one, i = 69, lies at (162, 84), still
    // inside the 200 by 100 canvas.
    for (int i = 0; i < 70; ++i) ids.push_back(add_text("x", {float(i % 10) * 18, float(i / 10) * 14}, 12));
    // The first call stops at the limit and the second finishes the rest, which holds only while
    // the limit is between 35 and 70.
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), veska_paint::text_render_limit);
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 70 - veska_paint::text_render_limit);
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 0);
    for (std::uint32_t id : ids) EXPECT_FALSE(text_stale(*layer(*doc, id)));
}

TEST_F(Text_Render, ARasterisedTextLayerKeepsItsPixels) {
    const std::uint32_t id = add_text("Hi", {20, 10});
    veska_paint::text_render_doc(*doc, t.get());
    const std::vector<std::uint8_t> drawn = copy(id);
    rasterize(*doc, id);
    ASSERT_EQ(layer(*doc, id)->kind, Layer_Kind::Pixels);
    Props p = layer(*doc, id)->props;
    // The text properties outlive rasterising and can still be set, but they no longer cause any
    // drawing.
    p.text.size = 80;
    layer_set(*doc, id, p, "Text", 0);
    EXPECT_EQ(veska_paint::text_render_doc(*doc, t.get()), 0);
    EXPECT_TRUE(copy(id) == drawn);
}

}  // namespace

}  // namespace text_test
