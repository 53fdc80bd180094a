// Copy-on-scroll: a frame whose list moved copies the rows that stay in sight from the frame
// before and draws the rest, and ends up with the pixels of a frame drawn whole.
#include <cmath>
#include <vector>

#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

constexpr std::uint32_t win_w = 112, win_h = 128;
constexpr gpu::Vec4 view{8, 12, 90, 100};
constexpr float row_h = 14;

// How the list looks at one frame: where it is scrolled to, a row lit under a resting
// pointer, a see-through panel over part of it.
struct Look {
    float offset = 0;
    bool hover = false, overlay = false;
};

// A window with a header that changes every frame and a list of rows (their fills, a rounded
// badge with a border, glyphs, a rule, a shadow now and then) scrolled in a clipped view on a
// rounded panel, with a scrollbar's track and thumb over it; only the rows in sight are
// listed, as a list view does.
std::vector<gpu::Cmd> list_scene(gpu::Page glyphs, Look l) {
    std::vector<gpu::Cmd> c;
    c.push_back(gpu::Quad{.rect = {0, 0, float(win_w), float(win_h)}, .color = {0.92f, 0.92f, 0.9f, 1}});
    c.push_back(gpu::Quad{.rect = {0, 0, float(win_w), 10}, .color = {0.2f, 0.3f, std::fmod(l.offset, 1.0f), 1}});
    // The list's panel, rounded and bordered, stays where it is.
    c.push_back(
        gpu::Quad{.rect = view, .color = {1, 1, 1, 1}, .radius = 6, .border_w = 1, .border = {0.7f, 0.7f, 0.75f, 1}});
    c.push_back(gpu::Clip_Push{view});
    for (int k = 0; k < 40; ++k) {
        float y = view[1] + float(k) * row_h - l.offset;
        if (y + row_h <= view[1] || y >= view[1] + view[3]) continue;
        c.push_back(gpu::Quad{.rect = {view[0], y, view[2], row_h},
                              .color = k % 2 ? gpu::Vec4{0.95f, 0.96f, 1, 1} : gpu::Vec4{1, 1, 1, 1}});
        if (k % 5 == 2)
            c.push_back(
                gpu::Shadow{.rect = {view[0] + 40, y + 3, 20, 7}, .radius = 2, .blur = 3, .color = {0, 0, 0, 0.3f}});
        for (int g = 0; g < 5; ++g)
            c.push_back(gpu::Glyph{.rect = {view[0] + 4 + 7 * float(g), y + 3, 6, 8},
                                   .uv = {float((k + g) % 4) * 8 / 64, 0, float((k + g) % 4 + 1) * 8 / 64, 8.0f / 64},
                                   .page = glyphs,
                                   .color = {0.1f, 0.1f, 0.15f, 1}});
        c.push_back(gpu::Quad{.rect = {view[0] + 66, y + 2, 16, 10},
                              .color = {0.9f, 0.5f, 0.2f, 0.8f},
                              .radius = 3,
                              .border_w = 1,
                              .border = {0.4f, 0.2f, 0.1f, 1}});
        c.push_back(gpu::Line{.a = {view[0], y + row_h - 0.5f},
                              .b = {view[0] + view[2], y + row_h - 0.5f},
                              .width = 1,
                              .color = {0.8f, 0.8f, 0.85f, 1}});
    }
    if (l.hover) {
        // The pointer rests at y 60: the row under it now is lit.
        float k = std::floor((60 - view[1] + l.offset) / row_h);
        c.push_back(gpu::Quad{.rect = {view[0], view[1] + k * row_h - l.offset, view[2], row_h},
                              .color = {0.3f, 0.5f, 1, 0.25f}});
    }
    c.push_back(gpu::Clip_Pop{});
    c.push_back(
        gpu::Quad{.rect = {view[0] + view[2] - 6, view[1], 5, view[3]}, .color = {0, 0, 0, 0.06f}, .radius = 2.5f});
    c.push_back(gpu::Quad{.rect = {view[0] + view[2] - 5, view[1] + l.offset * view[3] / (40 * row_h), 3, 20},
                          .color = {0.3f, 0.3f, 0.3f, 0.6f},
                          .radius = 1.5f});
    if (l.overlay) c.push_back(gpu::Quad{.rect = {20, 40, 60, 30}, .color = {0.1f, 0.6f, 0.3f, 0.4f}, .radius = 5});
    return c;
}

std::vector<std::uint8_t> glyph_texels(int seed) {
    std::vector<std::uint8_t> px(64 * 8);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37 + std::size_t(seed) * 101) % 256);
    return px;
}

std::vector<std::uint8_t> read(gpu::Renderer& r, gpu::Target t) {
    auto px = gpu::target_read(r, t);
    EXPECT_TRUE(px) << px.error();
    return px ? *px : std::vector<std::uint8_t>{};
}

TEST_F(Gpu, AScrolledFrameCopiedFromTheFrameBeforeHasThePixelsOfAWholeFrame) {
    gpu::Target scrolled = offscreen(win_w, win_h), whole = offscreen(win_w, win_h);
    gpu::Page glyphs = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {64, 64});
    ASSERT_NE(glyphs, gpu::no_page) << r.last_error;
    gpu::atlas_upload(r, glyphs, 0, 0, 64, 8, glyph_texels(0));
    const gpu::Vec4 clear{0, 0, 0, 1};
    struct Step {
        const char* what;
        Look look;
        bool copies;
        bool new_texels = false;
    } steps[] = {
        {"the first move (nothing kept yet)", {3}, false},
        {"down by 7", {10}, true},
        {"up by 3", {7}, true},
        {"down by one pixel", {8}, true},
        {"down by more than the view", {158}, false},
        {"by a fraction", {161.5f}, false},
        {"down by 4 with the rows between pixels", {165.5f}, true},
        {"a row lit under the pointer", {165.5f + 6, true}, true},
        {"the lit row changes as it moves", {165.5f + 12, true}, true},
        {"a see-through panel over the list", {180.5f, false, true}, true},
        {"up under the panel", {176.5f, false, true}, true},
        {"the glyphs' texels change under the same places", {179.5f}, true, true},
        {"up by 4 with the new texels kept", {175.5f}, true},
        {"back to the top", {0}, false},
    };
    Look was{};
    auto first = list_scene(glyphs, was);
    ASSERT_EQ(gpu::render(r, scrolled, first, clear, {}), gpu::Render_Result::OK) << r.last_error;
    for (const Step& s : steps) {
        if (s.new_texels) gpu::atlas_upload(r, glyphs, 0, 0, 64, 8, glyph_texels(1));
        auto cmds = list_scene(glyphs, s.look);
        // The header and the view (the thumb and the panel lie over it) changed.
        const gpu::Vec4 damage[] = {{0, 0, float(win_w), 10}, view};
        gpu::Scroll_Move move{view, was.offset - s.look.offset};
        ASSERT_EQ(gpu::render(r, scrolled, cmds, clear, damage, nullptr, &move), gpu::Render_Result::OK)
            << s.what << ": " << r.last_error;
        auto copied = read(r, scrolled);
        const gpu::Target_State& ts = r.targets[std::uint32_t(scrolled) - 1];
        EXPECT_EQ(ts.scrolled_px > 0, s.copies) << s.what;
        EXPECT_LT(ts.redrawn_px, std::uint64_t(win_w) * win_h) << s.what;
        ASSERT_EQ(gpu::render(r, whole, cmds, clear, {}), gpu::Render_Result::OK) << r.last_error;
        auto drawn = read(r, whole);
        ASSERT_EQ(copied.size(), drawn.size());
        std::size_t differ = 0, at = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (copied[i] != drawn[i] && differ++ == 0) at = i / 4;
        EXPECT_EQ(differ, 0u) << s.what << ": first at " << at % win_w << ", " << at / win_w;
        was = s.look;
    }
}

// What the copy spares: the rows that stay in sight are not drawn again; a frame that says
// nothing of a move, or whose list changed all over, draws the whole view.
TEST_F(Gpu, AScrollDrawsOnlyWhatTheMoveBringsInAndWhatElseChanged) {
    gpu::Target t = offscreen(win_w, win_h);
    gpu::Page glyphs = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {64, 64});
    gpu::atlas_upload(r, glyphs, 0, 0, 64, 8, glyph_texels(0));
    const gpu::Vec4 clear{0, 0, 0, 1};
    const gpu::Vec4 damage[] = {view};
    auto frame = [&](float from, float to, bool tell) {
        auto cmds = list_scene(glyphs, {to});
        gpu::Scroll_Move move{view, from - to};
        EXPECT_EQ(gpu::render(r, t, cmds, clear, damage, nullptr, tell ? &move : nullptr), gpu::Render_Result::OK);
        return r.targets[std::uint32_t(t) - 1];
    };
    frame(0, 0, false);
    frame(0, 2, true);
    const gpu::Target_State& moved = frame(2, 7, true);
    // The kept rows are the view's but for the five brought in at the bottom; drawn: those five,
    // the panel's rounded top and bottom (its corners and border) and the thumb's column, which
    // moved over the rows; not the rows kept.
    EXPECT_EQ(moved.scrolled_px, std::uint64_t(view[2]) * (view[3] - 5));
    EXPECT_LE(moved.redrawn_px, std::uint64_t(view[2]) * std::uint64_t(view[3]) * 4 / 10);
    const gpu::Target_State& untold = frame(7, 12, false);
    EXPECT_EQ(untold.scrolled_px, 0u);
    EXPECT_GE(untold.redrawn_px, std::uint64_t(view[2]) * std::uint64_t(view[3]));
    // Told of a move of the wrong length, nothing matches and nothing is copied.
    auto cmds = list_scene(glyphs, {19});
    gpu::Scroll_Move wrong{view, -3};
    EXPECT_EQ(gpu::render(r, t, cmds, clear, damage, nullptr, &wrong), gpu::Render_Result::OK);
    EXPECT_EQ(r.targets[std::uint32_t(t) - 1].scrolled_px, 0u);
}

}  // namespace
