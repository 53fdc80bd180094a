// Renderer commands to vertices and batches: where batches split and what each vertex carries.
#include <gtest/gtest.h>

#include "gpu/internal.hpp"

namespace {

using gpu::Batch_Kind;
using gpu::Page;

// A renderer without a device, with pages 1 (Alpha8), 2 (Alpha8), 3 (RGBA8), 4 (canvas in P3).
std::unique_ptr<gpu::Renderer> fake_pages() {
    // Page numbers count from 1, so page n lives in pages[n - 1] and 0 means no page. The first
    // two pages keep their default format. A test that needs sizes, mip levels or descriptor sets
    // fills them in afterwards on its own copy.
    auto r = std::make_unique<gpu::Renderer>();
    r->pages.resize(4);
    for (auto& p : r->pages) p.used = true;
    r->pages[2].format = gpu::Page_Format::RGBA8;
    r->pages[3].format = gpu::Page_Format::RGBA8;
    r->pages[3].canvas = true;
    r->pages[3].space = gpu::Color_Space::Display_P3;
    return r;
}

// An opaque red rectangle with no texture. Rects are x, y, width, height, so it reaches to 30, 30.
gpu::Cmd quad() { return gpu::Quad{.rect = {10, 10, 20, 20}, .color = {1, 0, 0, 1}}; }
gpu::Cmd glyph(std::uint32_t page) {
    return gpu::Glyph{.rect = {1, 1, 5, 5}, .uv = {0, 0, 1, 1}, .page = Page{page}, .color = {0, 0, 0, 1}};
}

// One command list with the batches it should give. batches and counts run in parallel: the loop
// indexes both with the same i, so they must have equal lengths.
struct Split_Case {
    const char* name;
    std::vector<gpu::Cmd> cmds;
    std::vector<std::pair<Batch_Kind, std::uint32_t>> batches;  // kind, page
    // Vertices per batch: six for each drawn rectangle, and 0 for a blur, which has no geometry of
    // its own.
    std::vector<std::uint32_t> counts;
};

// An untextured quad fits whatever page is current. A batch that holds only quads can still take
// on a page, so quad, glyph(2) ends as one batch on page 2, while glyph(3) after it needs a new
// one. Pages 99 and 0 both resolve to page 1, which lets them share a batch with glyph(1): 3 x 6 =
// 18 vertices.
TEST(Batches, SplitOnlyOnPageClipOrBlur) {
    const Split_Case cases[] = {
        {"quads and glyphs of one page share a batch",
         {quad(), glyph(2), quad(), glyph(2)},
         {{Batch_Kind::Draw, 2}},
         {24}},
        {"a second page starts a batch that the next quad joins",
         {quad(), glyph(2), glyph(3), quad()},
         {{Batch_Kind::Draw, 2}, {Batch_Kind::Draw, 3}},
         {12, 12}},
        {"untextured drawing alone stays on page 0", {quad(), quad()}, {{Batch_Kind::Draw, 0}}, {12}},
        {"a clip splits",
         {quad(), gpu::Clip_Push{{0, 0, 50, 50}}, quad(), gpu::Clip_Pop{}, quad()},
         {{Batch_Kind::Draw, 0}, {Batch_Kind::Draw, 0}, {Batch_Kind::Draw, 0}},
         {6, 6, 6}},
        {"a backdrop is a blur then a draw of the blur result",
         {quad(), gpu::Backdrop{.rect = {0, 0, 10, 10}, .blur = 0.3f}, quad()},
         {{Batch_Kind::Draw, 0}, {Batch_Kind::Blur, 0}, {Batch_Kind::Draw, 0xFFFFFFFFu}},
         {6, 0, 12}},
        {"an unknown page draws with the white page",
         {glyph(99), glyph(0), glyph(1)},
         {{Batch_Kind::Draw, 1}},
         {18}},
        {"nothing drawn under an empty clip; an extra pop keeps the root",
         {gpu::Clip_Pop{}, gpu::Clip_Push{{200, 200, 5, 5}}, quad(), glyph(2), gpu::Clip_Pop{}, gpu::Clip_Pop{}, quad()},
         {{Batch_Kind::Draw, 0}},
         {6}},
    };
    for (const Split_Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = fake_pages();
        // The target is 100 x 100, which puts the clip at 200, 200 wholly outside and makes it
        // empty.
        gpu::build_batches(*r, c.cmds, {100, 100});
        ASSERT_EQ(r->batches.size(), c.batches.size());
        // Batches must cover the vertex array in order without gaps, so each starts where the
        // previous one ended. In the backdrop case the starts are 0, 6 and 6, since the blur adds
        // nothing.
        std::uint32_t first = 0;
        for (std::size_t i = 0; i < c.batches.size(); ++i) {
            EXPECT_EQ(r->batches[i].kind, c.batches[i].first) << i;
            EXPECT_EQ(std::uint32_t(r->batches[i].page), c.batches[i].second) << i;
            EXPECT_EQ(r->batches[i].count, c.counts[i]) << i;
            EXPECT_EQ(r->batches[i].first, first) << i;
            first += r->batches[i].count;
        }
        // No vertex may be left outside the batches.
        EXPECT_EQ(r->verts.size(), first);
        // Only the root clip may remain, even after more pops than pushes.
        EXPECT_EQ(r->clips.size(), 1u);
    }
}

// A backdrop samples the blurred target at its own place on screen, so its uv is the vertex
// position divided by the target size, and the one-pixel growth of the rectangle carries over into
// the uv: x is 10 - 1 = 9, giving 9 / 200.
TEST(Batches, BackdropBlurStrengthAndUv) {
    auto r = fake_pages();
    std::vector<gpu::Cmd> cmds{gpu::Backdrop{.rect = {10, 20, 30, 40}, .blur = 0.3f, .fade = 3}};
    gpu::build_batches(*r, cmds, {200, 100});
    ASSERT_EQ(r->batches.size(), 2u);
    // The requested strength of 0.3 comes out as 1.
    EXPECT_EQ(r->batches[0].blur, 1.0f);
    // The blur batch holds no vertices, so the backdrop's own start at index 0.
    const gpu::Vertex& v = r->verts[0];
    EXPECT_EQ(v.pos, (gpu::Vec2{9, 19}));
    EXPECT_FLOAT_EQ(v.uv[0], 9.0f / 200);
    EXPECT_FLOAT_EQ(v.uv[1], 19.0f / 100);
    EXPECT_EQ(v.border, (gpu::Vec4{1, 0, 1, 0})) << "saturation 1 when unset; fade clamped";
    EXPECT_EQ(v.kind, gpu::kind::backdrop);
}

// Each list holds one command that can leave no mark: no visible colour, no area, no width or no
// blur. A glow on an unknown page is dropped as well, unlike a glyph, which falls back to the
// white page.
TEST(Batches, SkippedCommands) {
    const std::vector<gpu::Cmd> nothing[] = {
        {gpu::Quad{.rect = {0, 0, 10, 10}}},
        {gpu::Quad{.rect = {0, 0, 0, 10}, .color = {1, 1, 1, 1}}},
        {gpu::Shadow{.rect = {0, 0, 10, 10}, .blur = 0, .color = {0, 0, 0, 1}}},
        {gpu::Line{.a = {0, 0}, .b = {5, 5}, .width = 0, .color = {1, 1, 1, 1}}},
        {gpu::Glow{.rect = {0, 0, 10, 10}, .uv = {0, 0, 1, 1}, .page = Page{77}, .color = {1, 1, 1, 1}, .radius = 2}},
        {gpu::Highlight{.rect = {0, 0, 10, 10}, .color = {1, 1, 1, 1}, .width = 0}},
        {gpu::Image{.rect = {0, 0, 10, 10}, .page = Page{3}, .color = {1, 1, 1, 0}}},
    };
    for (const auto& cmds : nothing) {
        auto r = fake_pages();
        gpu::build_batches(*r, cmds, {100, 100});
        // The variant index in the message tells which kind of command still produced vertices.
        EXPECT_TRUE(r->verts.empty()) << cmds[0].index();
    }
}

// A batch is drawn by the shaders without the other kinds only when all it holds comes out
// the same there: rectangles, glyphs, and pictures of one level with no options of their
// own, magnified at most twice unless smooth.
TEST(Batches, PlainBatchesHoldOnlyWhatTheSmallShadersDrawAlike) {
    // The uv spans the whole page, so magnification is simply the rect's size over the page's 16
    // texels: 28 / 16 = 1.75. The colour is left at its default, which is visible; an alpha of 0
    // would drop the picture.
    auto image = [](gpu::Vec4 rect, std::uint32_t page, gpu::Pixels pixels = gpu::Pixels::Auto) {
        return gpu::Image{.rect = rect, .uv = {0, 0, 1, 1}, .page = Page{page}, .pixels = pixels};
    };
    struct Case {
        const char* name;
        std::vector<gpu::Cmd> cmds;
        // True when the whole batch qualifies. One command that doesn't is enough to make it
        // false, as with a quad followed by a shadow. For a 48 x 16 picture the texels per pixel
        // are 1/3 across and 1 down; the larger counts, so it is not seen as magnified.
        bool plain;
    };
    // Page 3 is 16 x 16 texels; page 2 has a mip chain; page 4 is a canvas.
    const Case cases[] = {
        {"rectangles and glyphs", {quad(), glyph(2), quad()}, true},
        {"a picture at its size", {quad(), image({0, 0, 16, 16}, 3)}, true},
        {"a picture shown smaller", {image({0, 0, 5, 7}, 3)}, true},
        {"a picture magnified 1.75 times", {image({0, 0, 28, 28}, 3)}, true},
        {"a picture magnified 3 times", {quad(), image({0, 0, 48, 48}, 3)}, false},
        {"a picture magnified 3 times across only (the larger measure counts)", {image({0, 0, 48, 16}, 3)}, true},
        {"a smooth picture magnified 3 times", {image({0, 0, 48, 48}, 3, gpu::Pixels::Smooth)}, true},
        {"hard pixels", {image({0, 0, 16, 16}, 3, gpu::Pixels::Hard)}, false},
        {"a pixel grid", {gpu::Image{.rect = {0, 0, 16, 16}, .uv = {0, 0, 1, 1}, .page = Page{3}, .pixel_grid = true}},
         false},
        {"a page with mips", {image({0, 0, 16, 16}, 2)}, false},
        {"a canvas", {image({0, 0, 16, 16}, 4)}, false},
        {"a shadow", {quad(), gpu::Shadow{.rect = {10, 10, 10, 10}, .blur = 2, .color = {0, 0, 0, 1}}}, false},
        {"a line", {gpu::Line{.a = {5, 5}, .b = {9, 9}, .width = 2, .color = {1, 1, 1, 1}}}, false},
        {"a highlight", {gpu::Highlight{.rect = {0, 0, 50, 30}, .color = {1, 1, 1, 1}, .width = 1}}, false},
        {"a picture out of the clip leaves the batch plain",
         {quad(), image({200, 200, 48, 48}, 3)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = fake_pages();
        for (auto& p : r->pages) p.size = {16, 16};
        // Page 2 becomes a colour page with a full chain: 16, 8, 4, 2, 1 is five levels. That
        // rules out a picture from it but not a glyph, as the first case shows.
        r->pages[1].format = gpu::Page_Format::RGBA8;
        r->pages[1].levels = 5;
        gpu::build_batches(*r, c.cmds, {100, 100});
        // Every case must end in a single batch, or the flag checked below would describe only
        // part of the commands. The picture outside the clip is dropped before it can affect the
        // flag, though it is magnified 3 times.
        ASSERT_EQ(r->batches.size(), 1u);
        EXPECT_EQ(r->batches[0].plain, c.plain);
    }
}

TEST(Batches, VertexFieldsPerKind) {
    auto r = fake_pages();
    // The first two quads differ in how color2 is read: all zeros means no gradient, even with
    // horizontal set, while an alpha of just 0.001 is enough to make one.
    std::vector<gpu::Cmd> cmds{
        gpu::Quad{.rect = {10, 10, 20, 10}, .color = {1, 0, 0, 1}, .color2 = {0, 0, 0, 0}, .horizontal = true},
        gpu::Quad{.rect = {10, 10, 20, 10}, .color = {1, 0, 0, 1}, .color2 = {0, 0, 0, 0.001f},
                  .square = {gpu::Corner::Top_Right}, .horizontal = true},
        gpu::Line{.a = {5, 5}, .b = {5, 5}, .width = 4, .color = {1, 1, 1, 1}},
        gpu::Shadow{.rect = {10, 10, 10, 10}, .radius = 3, .blur = 2, .color = {0, 0, 0, 1}, .hole = {1, 2, 3, 4}},
        gpu::Image{.rect = {0, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = Page{4}, .pixels = gpu::Pixels::Hard,
                   .pixel_grid = true},
        gpu::Glyph{.rect = {0, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = Page{3}, .color = {1, 1, 1, 1}},
        gpu::Glow{.rect = {0, 0, 10, 20}, .uv = {0.1f, 0.2f, 0.2f, 0.4f}, .page = Page{2}, .color = {1, 1, 1, 1},
                  .radius = 2},
        gpu::Highlight{.rect = {0, 0, 50, 30}, .radius = 4, .color = {1, 1, 1, 1}, .width = 1},
    };
    gpu::build_batches(*r, cmds, {100, 100});
    // Every command here must draw, since the checks below find a command's vertices by its
    // position in the list; one skipped command would shift all later ones.
    ASSERT_EQ(r->verts.size(), cmds.size() * 6);
    // Within the six vertices, 0 is the top left corner, 1 the top right, 2 the bottom right and 5
    // the bottom left. The span points into r->verts and holds only while that vector is
    // unchanged.
    auto quad_of = [&](std::size_t i) { return std::span(r->verts).subspan(i * 6, 6); };
    // Flat quad: every corner the same colour; grown by a pixel.
    for (auto& v : quad_of(0)) EXPECT_EQ(v.color, (gpu::Vec4{1, 0, 0, 1}));
    EXPECT_EQ(quad_of(0)[0].pos, (gpu::Vec2{9, 9}));
    EXPECT_EQ(quad_of(0)[2].pos, (gpu::Vec2{31, 21}));
    // Horizontal gradient: left corners colour, right corners colour2; square top-right corner.
    auto g = quad_of(1);
    EXPECT_EQ(g[0].color[0], 1.0f);
    EXPECT_EQ(g[1].color[3], 0.001f);
    EXPECT_EQ(g[2].color[3], 0.001f);
    EXPECT_EQ(g[5].color[0], 1.0f);
    // The kind sits in the low eight bits and the mask of square corners above them; the top right
    // corner is 2.
    EXPECT_EQ(g[0].kind, gpu::kind::quad | (2u << 8));
    // A line from a point to itself.
    auto l = quad_of(2);
    EXPECT_EQ(l[0].kind, gpu::kind::line);
    EXPECT_EQ(l[0].radius, 2.0f);
    // Half the width plus one pixel on each side: 5 - 2 - 1 = 2, and 5 + 2 + 1 = 8 at the far
    // corner. The rectangle keeps its area though the line has no length.
    EXPECT_EQ(l[0].pos, (gpu::Vec2{2, 2}));
    EXPECT_EQ(l[2].pos, (gpu::Vec2{8, 8}));
    // The exact comparison also fails on NaN, which dividing by the zero length would give.
    EXPECT_EQ(l[0].border[0], 0.0f);
    // Shadow grown by 1.5 × blur + 1, with its hole in the border field.
    auto s = quad_of(3);
    // 10 - (1.5 x 2 + 1) = 6.
    EXPECT_EQ(s[0].pos, (gpu::Vec2{6, 6}));
    // For a shadow this field carries the blur.
    EXPECT_EQ(s[0].border_w, 2.0f);
    EXPECT_EQ(s[0].border, (gpu::Vec4{1, 2, 3, 4}));
    // Image of a P3 canvas, hard, with the grid.
    EXPECT_EQ(quad_of(4)[0].kind, gpu::kind::image | gpu::kind::hard | gpu::kind::pixel_grid | gpu::kind::canvas |
                                      (1u << gpu::kind::space_shift));
    // Glyph on an RGBA page is a colour glyph; uv corners follow the quad corners.
    auto gl = quad_of(5);
    // The page's format makes the choice; the command itself has nothing that asks for colour.
    EXPECT_EQ(gl[0].kind, gpu::kind::colour_glyph);
    EXPECT_EQ(gl[1].uv, (gpu::Vec2{1, 0}));
    EXPECT_EQ(gl[5].uv, (gpu::Vec2{0, 1}));
    // Glow: quad and uv grown by 1.5 × radius, in page units per pixel.
    auto w = quad_of(6);
    // 1.5 x 2 = 3, with no extra pixel here.
    EXPECT_EQ(w[0].pos, (gpu::Vec2{-3, -3}));
    // A uv rect holds two corners, not a corner and a size. Across, (0.2 - 0.1) / 10 pixels is
    // 0.01 per pixel; down, (0.4 - 0.2) / 20 is the same. Three pixels of growth therefore move
    // the uv by 0.03.
    EXPECT_FLOAT_EQ(w[0].uv[0], 0.1f - 3 * 0.01f);
    EXPECT_FLOAT_EQ(w[0].uv[1], 0.2f - 3 * 0.01f);
    EXPECT_FLOAT_EQ(w[0].border[0], 0.01f);
    EXPECT_EQ(w[0].border[3], 0.0f);
    // The uv bounds before growth travel along in the rect field, in place of the screen
    // rectangle.
    EXPECT_EQ(w[0].rect, (gpu::Vec4{0.1f, 0.2f, 0.2f, 0.4f}));
    // Highlight covers only the top rim.
    auto h = quad_of(7);
    EXPECT_EQ(h[0].pos, (gpu::Vec2{-1, -1}));
    // The quad ends at y = 6, although the rectangle is 30 high; the width is covered in full,
    // plus a pixel.
    EXPECT_EQ(h[2].pos, (gpu::Vec2{51, 6}));
}

TEST(Batches, ScissorOfRectangles) {
    struct Case {
        gpu::Vec4 rect;
        bool ok;
        gpu::Scissor s;
    } cases[] = {
        {{10.5f, 10.5f, 5, 5}, true, {10, 10, 6, 6}},
        {{-5, -5, 10, 10}, true, {0, 0, 5, 5}},
        {{90, 95, 50, 50}, true, {90, 95, 10, 5}},
        {{200, 200, 5, 5}, false, {}},
        {{10, 10, 0, 5}, false, {}},
    };
    for (const Case& c : cases) {
        auto got = gpu::scissor_of({100, 100}, c.rect);
        EXPECT_EQ(got.ok, c.ok) << c.rect[0];
        // Compared on failure too: the scissor must then equal an empty one.
        EXPECT_EQ(got.scissor, c.s) << c.rect[0];
    }
}

TEST(SpaceMatrix, IdentityAndRoundTrip) {
    using S = gpu::Color_Space;
    // sRGB and Linear share their primaries, so the matrix between them is the identity; the
    // transfer curve is not part of it.
    for (auto [from, to] : {std::pair{S::sRGB, S::sRGB}, std::pair{S::sRGB, S::Linear}}) {
        auto m = gpu::space_matrix(from, to);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    }
    // Rows are output channels and columns input channels: p3[1][0] is how much P3 red adds to
    // sRGB green.
    auto p3 = gpu::space_matrix(S::Display_P3, S::sRGB);
    // The decoding rows the UI shader carries for Display P3.
    EXPECT_NEAR(p3[0][0], 1.2249402f, 1e-4f);
    EXPECT_NEAR(p3[1][0], -0.0420570f, 1e-4f);
    EXPECT_NEAR(p3[2][2], 1.0982736f, 1e-4f);
    auto back = gpu::space_matrix(S::sRGB, S::Display_P3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            // The product back x p3 applies p3 first and then undoes it. The tolerance is ten
            // times that of the identity check, as rounding from both matrices adds up.
            for (int k = 0; k < 3; ++k) s += back[i][k] * p3[k][j];
            EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    auto adobe = gpu::space_matrix(S::Adobe_RGB, S::sRGB);
    EXPECT_NEAR(adobe[0][0], 1.3983557f, 1e-4f);
    EXPECT_NEAR(adobe[2][1], -0.0429290f, 1e-4f);
}

}  // namespace

namespace {

TEST(Batches, DestroyedPagesAndTheBlurMarkerBindTheWhitePage) {
    auto r = fake_pages();
    // Made-up handles, different for each page, so a comparison shows which page was picked. They
    // are only compared, never handed to Vulkan.
    for (std::size_t i = 0; i < r->pages.size(); ++i) r->pages[i].set = VkDescriptorSet(std::uintptr_t(0x100 + i));
    // The slot is reset, not erased, so later pages keep their numbers: page 3 must still find
    // pages[2].
    r->pages[1] = {};  // page 2 destroyed
    auto white = r->pages[0].set;
    EXPECT_EQ(gpu::page_descriptor(*r, Page{2}), white);
    EXPECT_EQ(gpu::page_descriptor(*r, Page{0}), white);
    EXPECT_EQ(gpu::page_descriptor(*r, Page{50}), white);
    EXPECT_EQ(gpu::page_descriptor(*r, gpu::blur_page), white) << "no blur result yet";
    EXPECT_EQ(gpu::page_descriptor(*r, Page{3}), r->pages[2].set);
    // The marker is no index into the page table; it resolves to the current blur result as soon
    // as there is one.
    r->cur_blur_set = VkDescriptorSet(std::uintptr_t(0x999));
    EXPECT_EQ(gpu::page_descriptor(*r, gpu::blur_page), r->cur_blur_set);
}

}  // namespace
