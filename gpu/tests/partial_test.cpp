// Partial frames: a frame with damage draws again only what changed since its image was last
// drawn, loads the rest, and ends up with the pixels a whole frame would have.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

gpu::Quad quad(float x, float y, float w, float h, gpu::Vec4 c) {
    return {.rect = {x, y, w, h}, .color = c};
}

// A window's worth of shapes, with a caret that shows or not.
std::vector<gpu::Cmd> scene(bool caret, gpu::Vec4 ground = {0.9f, 0.9f, 0.9f, 1}) {
    std::vector<gpu::Cmd> cmds{quad(0, 0, 64, 48, ground), quad(4, 4, 40, 12, {0.2f, 0.4f, 0.8f, 1}),
                               gpu::Quad{.rect = {6, 22, 50, 14},
                                         .color = {1, 1, 1, 1},
                                         .radius = 4,
                                         .border_w = 1,
                                         .border = {0.3f, 0.3f, 0.3f, 1}}};
    if (caret) cmds.push_back(quad(20, 24, 1, 10, {0, 0, 0, 1}));
    cmds.push_back(gpu::Line{.a = {2, 44}, .b = {60, 40}, .width = 1.5f, .color = {0.8f, 0.1f, 0.1f, 1}});
    return cmds;
}

std::vector<std::uint8_t> render_read(gpu::Renderer& r, gpu::Target t, std::span<const gpu::Cmd> cmds,
                                      std::span<const gpu::Vec4> damage, gpu::Vec4 clear = {0, 0, 0, 1}) {
    EXPECT_EQ(gpu::render(r, t, cmds, clear, damage), gpu::Render_Result::OK) << r.last_error;
    auto px = gpu::target_read(r, t);
    EXPECT_TRUE(px) << px.error();
    return px ? *px : std::vector<std::uint8_t>{};
}

int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
        n += !std::equal(a.begin() + std::ptrdiff_t(i), a.begin() + std::ptrdiff_t(i + 4),
                         b.begin() + std::ptrdiff_t(i));
    return n + int(a.size() != b.size());
}

TEST_F(Gpu, ABlinkingCaretDrawnAsAPartialFrameMatchesAWholeFrame) {
    const gpu::Vec4 caret_damage[] = {{19, 23, 3, 12}};
    for (bool transparent : {false, true}) {
        gpu::Target blink = offscreen(64, 48, transparent), whole = offscreen(64, 48, transparent);
        auto on = scene(true), off = scene(false);
        render_read(r, blink, on, {});
        for (int i = 0; i < 4; ++i) {
            const auto& now = i % 2 ? on : off;
            auto partial = render_read(r, blink, now, caret_damage);
            auto full = render_read(r, whole, now, {});
            EXPECT_EQ(differing(partial, full), 0) << "transparent " << transparent << " frame " << i;
            const gpu::Target_State& ts = r.targets[std::uint32_t(blink) - 1];
            EXPECT_EQ(ts.redrawn_px, 3u * 12u) << "transparent " << transparent << " frame " << i;
            EXPECT_EQ(ts.copied_px, transparent ? 3u * 12u : 0u) << "frame " << i;
        }
    }
}

TEST_F(Gpu, APartialFrameLeavesWhatLiesOutsideItsRegionAsTheImageHeldIt) {
    gpu::Target t = offscreen(64, 48);
    auto before = render_read(r, t, scene(true), {});
    // Everything changes, but only the caret's rectangle is said to have.
    const gpu::Vec4 damage[] = {{19, 23, 3, 12}};
    auto after = render_read(r, t, scene(false, {0.1f, 0.6f, 0.1f, 1}), damage);
    EXPECT_EQ(gpu_test::pixel(after, 64, 1, 1).g, gpu_test::pixel(before, 64, 1, 1).g);
    EXPECT_EQ(gpu_test::pixel(after, 64, 62, 20).r, gpu_test::pixel(before, 64, 62, 20).r);
    EXPECT_NE(gpu_test::pixel(after, 64, 20, 28).r, gpu_test::pixel(before, 64, 20, 28).r);  // the caret went
    // Work follows the region: nothing outside it made vertices (not the label, the line or
    // anything else), and the field, whose fill lies over all of it, is the colour it is
    // cleared to, the ground under it not drawn either.
    EXPECT_EQ(r.verts.size(), 0u);
    EXPECT_EQ(r.clears[0], (gpu::Vec4{1, 1, 1, 1}));
    ASSERT_FALSE(r.batches.empty());
    for (const gpu::Batch& b : r.batches) EXPECT_TRUE(b.count == 0 || (b.scissor == gpu::Scissor{19, 23, 3, 12}));
}

TEST_F(Gpu, FramesWithABackdropOrNoDamageAreDrawnWhole) {
    const gpu::Vec4 damage[] = {{19, 23, 3, 12}};
    gpu::Backdrop glass{.rect = {30, 2, 20, 10}, .blur = 4, .tint = {1, 1, 1, 0.2f}};
    struct Case {
        const char* what;
        bool backdrop;
        std::span<const gpu::Vec4> damage;
    } cases[] = {{"a backdrop", true, damage}, {"no damage", false, {}}};
    for (const Case& c : cases) {
        gpu::Target t = offscreen(64, 48);
        auto first = scene(true);
        if (c.backdrop) first.push_back(glass);
        render_read(r, t, first, {});
        auto next = scene(false, {0.1f, 0.6f, 0.1f, 1});
        if (c.backdrop) next.push_back(glass);
        auto px = render_read(r, t, next, c.damage);
        EXPECT_LT(gpu_test::pixel(px, 64, 1, 40).r, 150) << c.what;  // the new ground, far from the damage
    }
}

// A rectangle that paints all of a region opaque is the colour the region is cleared to: it
// and what it hides make no vertices, and the pixels are those the shaders draw.
TEST_F(Gpu, ARegionUnderOneOpaqueRectangleIsClearedToItsColourAsTheShadersWouldDrawIt) {
    const gpu::Vec4 damage[] = {{10, 10, 30, 20}};
    struct Case {
        const char* what;
        gpu::Quad over;
        bool covers;
    } cases[] = {
        {"the region's own rectangle", gpu::Quad{.rect = {10, 10, 30, 20}}, true},
        {"a larger one", gpu::Quad{.rect = {4, 4, 56, 40}}, true},
        {"a rounded one with the region clear of its corners", gpu::Quad{.rect = {4, 4, 56, 40}, .radius = 6}, true},
        {"edges between pixels outside the region", gpu::Quad{.rect = {9.7f, 9.7f, 30.6f, 20.6f}}, true},
        {"an edge between pixels inside the region", gpu::Quad{.rect = {10.2f, 9.7f, 30.1f, 20.6f}}, false},
        {"a rounded corner over the region's", gpu::Quad{.rect = {10, 10, 30, 20}, .radius = 3}, false},
        {"the same, that corner square",
         gpu::Quad{.rect = {10, 10, 30, 20},
                   .radius = 3,
                   .square = {gpu::Corner::Top_Left, gpu::Corner::Top_Right, gpu::Corner::Bottom_Right,
                              gpu::Corner::Bottom_Left}},
         true},
        {"a border clear of the region", gpu::Quad{.rect = {4, 4, 56, 40}, .border_w = 2, .border = {0, 0, 0, 1}},
         true},
        {"a border over the region's edge", gpu::Quad{.rect = {9, 9, 32, 22}, .border_w = 2, .border = {0, 0, 0, 1}},
         false},
        {"a gradient", gpu::Quad{.rect = {4, 4, 56, 40}, .color2 = {0.1f, 0.2f, 0.3f, 1}}, false},
    };
    // Colours of sRGB bytes, as a theme's might be, and others, which the driver may round
    // otherwise when it clears than when it shades (0.5 lies near halfway between two bytes
    // once encoded): every one is drawn as the byte nearest to it, whether cleared or shaded.
    auto linear = [](int byte) { return gpu_test::srgb_decode(float(byte) / 255); };
    const gpu::Vec4 colours[] = {{linear(230), linear(230), linear(230), 1}, {linear(0), linear(128), linear(255), 1},
                                 {0.9f, 0.9f, 0.9f, 1},
                                 {0.5f, 127.5f / 255, 128.5f / 255, 1},
                                 {0.12345f, 0.6789f, 0.3333f, 1},
                                 {1.0f / 255, 254.49f / 255, 254.51f / 255, 1}};
    for (bool transparent : {false, true})
        for (const Case& c : cases)
            for (const gpu::Vec4& v : colours) {
                SCOPED_TRACE(testing::Message() << c.what << ", transparent " << transparent << ", colour " << v[0]
                                                << " " << v[1] << " " << v[2]);
                gpu::Quad over = c.over;
                over.color = v;
                // The red dot comes, and the region around it is drawn again.
                std::vector<gpu::Cmd> cmds{quad(0, 0, 64, 48, {0.3f, 0.3f, 0.3f, 1}), quad(12, 12, 8, 8, {0, 0, 1, 1}),
                                           over};
                gpu::Target t = offscreen(64, 48, transparent), whole = offscreen(64, 48, transparent);
                render_read(r, t, cmds, {});
                cmds.push_back(quad(20, 14, 3, 3, {1, 0, 0, 1}));
                auto partial = render_read(r, t, cmds, damage);
                std::size_t verts = r.verts.size();
                EXPECT_EQ(differing(partial, render_read(r, whole, cmds, {})), 0);
                // Covered: the red dot alone. Not: the rectangle, the blue square and the dot (the
                // ground is under all of the region either way).
                EXPECT_EQ(verts, c.covers ? 6u : 18u);
                // One colour comes out exactly encoded, where nothing else lies over it.
                if (over.color2[3] == 0) {
                    const gpu_test::Rgba at = gpu_test::pixel(partial, 64, 30, 25);
                    EXPECT_EQ(at.r, gpu_test::byte_of(gpu_test::srgb_encode(v[0])));
                    EXPECT_EQ(at.g, gpu_test::byte_of(gpu_test::srgb_encode(v[1])));
                    EXPECT_EQ(at.b, gpu_test::byte_of(gpu_test::srgb_encode(v[2])));
                }
                gpu::target_remove(r, t, VK_NULL_HANDLE);
                gpu::target_remove(r, whole, VK_NULL_HANDLE);
            }
}

gpu::Region region(std::initializer_list<gpu::Scissor> rects) {
    gpu::Region g;
    for (const gpu::Scissor& s : rects) g.rects[g.count++] = s;
    return g;
}

TEST(Repaint_Region, AnImageIsBroughtUpToDateWithWhatChangedSinceItWasDrawn) {
    const gpu::Vec4 caret[] = {{19, 23, 3, 12}};
    const gpu::Vec4 everything[] = {{-5, -5, 100, 100}};
    const gpu::Vec4 caret_and_label[] = {{19, 23, 3, 12}, {4, 4, 40, 12}};
    const gpu::Region older = region({{40, 2, 10, 4}}), none{};
    struct Case {
        const char* what;
        std::uint64_t held;                 // frame the image holds
        std::array<gpu::Region, 2> before;  // what frames 9 and 10 changed
        std::span<const gpu::Vec4> damage;
        gpu::Region want;
    } cases[] = {
        {"one frame old", 10, {older, older}, caret, region({{19, 23, 3, 12}})},
        {"two frames old", 9, {older, older}, caret, region({{19, 23, 3, 12}, {40, 2, 10, 4}})},
        {"two frames old, overlapping", 9, {older, older}, caret_and_label, region({{19, 23, 3, 12}, {4, 2, 46, 14}})},
        {"behind a whole frame", 9, {older, none}, caret, none},
        {"older than the history", 5, {older, older}, caret, none},
        {"never drawn", 0, {older, older}, caret, none},
        {"no damage", 10, {older, older}, {}, none},
        {"damage over it all", 10, {older, older}, everything, none},
    };
    for (const Case& c : cases) {
        gpu::Target_State ts;
        ts.extent = {64, 48};
        ts.drawn = 10;
        ts.changed[9 % ts.changed.size()] = c.before[0];
        ts.changed[10 % ts.changed.size()] = c.before[1];
        EXPECT_EQ(gpu::repaint_region(ts, c.held, c.damage), c.want) << c.what;
    }
}

TEST(Region_Add, RectanglesStayApartUnlessTheyOverlapOrTheRegionIsFull) {
    struct Case {
        const char* what;
        std::vector<gpu::Scissor> add;
        gpu::Region want;
    } cases[] = {
        {"apart", {{0, 0, 4, 4}, {10, 0, 4, 4}}, region({{0, 0, 4, 4}, {10, 0, 4, 4}})},
        {"side by side, not overlapping", {{0, 0, 4, 4}, {4, 0, 4, 4}}, region({{0, 0, 4, 4}, {4, 0, 4, 4}})},
        {"overlapping", {{0, 0, 4, 4}, {2, 2, 4, 4}}, region({{0, 0, 6, 6}})},
        // The merge of the last two grows over the first.
        {"a merge that reaches a third",
         {{0, 0, 10, 2}, {0, 5, 2, 2}, {8, 5, 2, 2}, {1, 1, 8, 5}},
         region({{0, 0, 10, 7}})},
        {"empty", {{0, 0, 0, 4}, {3, 3, 4, 0}}, {}},
        // Five apart: the two nearest (the pair at the left) become one.
        {"full",
         {{0, 0, 2, 2}, {0, 3, 2, 2}, {40, 0, 2, 2}, {0, 40, 2, 2}, {40, 40, 2, 2}},
         region({{40, 0, 2, 2}, {0, 40, 2, 2}, {40, 40, 2, 2}, {0, 0, 2, 5}})},
    };
    for (const Case& c : cases) {
        gpu::Region g;
        for (const gpu::Scissor& s : c.add) gpu::region_add(g, s);
        EXPECT_EQ(g, c.want) << c.what;
    }
}

TEST(Region_Add, ManyRectanglesEndCoveredByFewThatNeverOverlap) {
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 50; ++round) {
        gpu::Region g;
        std::vector<gpu::Scissor> added;
        for (int i = 0; i < 12; ++i) {
            gpu::Scissor s{std::int32_t(next(90)), std::int32_t(next(90)), 1 + next(12), 1 + next(12)};
            added.push_back(s);
            gpu::region_add(g, s);
        }
        ASSERT_LE(g.count, gpu::Region::capacity);
        for (int y = 0; y < 104; ++y)
            for (int x = 0; x < 104; ++x) {
                auto in = [&](const gpu::Scissor& s) {
                    return x >= s.x && y >= s.y && x < s.x + std::int32_t(s.w) && y < s.y + std::int32_t(s.h);
                };
                int holding = int(std::ranges::count_if(g.view(), in));
                ASSERT_LE(holding, 1) << "pixel " << x << "," << y << " would be drawn twice, round " << round;
                if (std::ranges::any_of(added, in)) {
                    ASSERT_EQ(holding, 1) << "pixel " << x << "," << y << " changed but is not drawn, round " << round;
                }
            }
    }
}

TEST_F(Gpu, ChangesFarApartAreDrawnAsTheirOwnRectangles) {
    gpu::Target t = offscreen(64, 48), whole = offscreen(64, 48);
    render_read(r, t, scene(true), {});
    // The caret goes and the label's corner changes colour: two small rectangles far apart.
    auto next = scene(false);
    next.push_back(quad(40, 4, 4, 4, {0.9f, 0.6f, 0.1f, 1}));
    const gpu::Vec4 damage[] = {{19, 23, 3, 12}, {39, 3, 6, 6}};
    auto partial = render_read(r, t, next, damage);
    EXPECT_EQ(differing(partial, render_read(r, whole, next, {})), 0);
    render_read(r, t, next, damage);
    // Only the two rectangles were drawn: the label and the new corner cross the corner's;
    // the caret's lies wholly in the field's fill and the corner's in the ground, which are
    // their clear colours.
    EXPECT_EQ(r.verts.size(), 6u * 2);
    const gpu::Scissor caret{19, 23, 3, 12}, corner{39, 3, 6, 6};
    for (const gpu::Batch& b : r.batches) EXPECT_TRUE(b.count == 0 || b.scissor == caret || b.scissor == corner);
}

}  // namespace
