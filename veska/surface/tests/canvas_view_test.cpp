// Canvases in views: the canvas widget's size and repaints, and what a canvas node paints
// on each path (the reference path through an sRGB display copy).
#include <gtest/gtest.h>

#include "veska/surface/canvas.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vt;

namespace {

// Lays out and emits the dirty layers between two builds, so a Dirty_Paint flag seen after the
// next pass comes from that pass and not from an earlier one.
void frame(Ui& ui) {
    layout(ui, {800, 600});
    emit_dirty_layers(ui.tree);
}

// Calls the node's own paint function directly, without a frame. The commands are copied out
// because the one static layer is cleared on the next call.
std::vector<Draw_Cmd> paint_of(Ui& ui, Node n) {
    static Layer out;
    layer_clear(out);
    Node_Data& d = at(ui, n);
    d.custom()->paint(ui.tree, n, d, out);
    return {out.cmds.begin(), out.cmds.end()};
}

TEST(Canvas_View, TheWidgetSizesFromTheCanvasAndRepaintsWhenItChanges) {
    Canvas_Host host;
    Gpu g{&host};
    Canvas c = canvas_create(&host, 1920, 1080, gpu::Canvas_Format::R8);
    ASSERT_NE(c, 0u);
    Ui ui;
    Node scaled{}, natural{}, part{}, none{}, named{};
    auto pass = [&] {
        build_begin(ui);
        // Only the width is given, so the height follows the canvas's proportions: 480 * 1080 /
        // 1920 = 270.
        scaled = canvas(ui, g, c, {.width = 480});
        natural = canvas(ui, g, c, {.label = "Preview"});
        // The source is cut to the canvas before it gives the size: 100 wide from -10 leaves 0 to
        // 90, and the same holds for the height.
        part = canvas(ui, g, c, {.source = {-10, -10, 100, 100}});
        none = canvas(ui, Gpu{}, c, {.width = 30, .height = 20});
        // The host holds a single canvas here, so handle 77 names none and the asked 5 × 6 is the
        // only size to go by.
        named = canvas(ui, g, 77, {.width = 5, .height = 6});
        build_finish(ui);
    };
    pass();
    EXPECT_EQ(at(ui, scaled).custom()->size, (Vec2{480, 270}));
    EXPECT_EQ(at(ui, natural).custom()->size, (Vec2{1920, 1080}));
    EXPECT_EQ(at(ui, part).custom()->size, (Vec2{90, 90}));
    EXPECT_EQ(at(ui, none).custom()->size, (Vec2{30, 20})) << "no GPU: an empty node of the size asked";
    EXPECT_EQ(at(ui, named).custom()->size, (Vec2{5, 6}));
    EXPECT_TRUE(paint_of(ui, none).empty());
    EXPECT_TRUE(paint_of(ui, named).empty()) << "a stale handle paints nothing";
    EXPECT_EQ(at(ui, natural).access.role, Role::Image);
    EXPECT_EQ(at(ui, scaled).access.role, Role::None) << "no label, no role";
    frame(ui);
    pass();
    EXPECT_FALSE(at(ui, scaled).has(Node_Flag::Dirty_Paint)) << "an unchanged canvas";
    frame(ui);
    // One texel is enough: the repaint hangs on the canvas's version, not on how much of it
    // changed.
    canvas_fill(&host, c, 0, 0, 1, 1, {1, 1, 1, 1});
    pass();
    EXPECT_TRUE(at(ui, scaled).has(Node_Flag::Dirty_Paint)) << "its version moved";
    frame(ui);
    // Made again in the same slot and changed as often: the same handle and version, yet
    // another canvas.
    canvas_destroy(&host, c);
    // The case rests on the slot being reused. With a different handle, the repaint below would
    // not show that two canvases with equal handle and version are told apart.
    ASSERT_EQ(canvas_create(&host, 1920, 1080, gpu::Canvas_Format::R8), c);
    canvas_fill(&host, c, 0, 0, 1, 1, {1, 1, 1, 1});
    pass();
    EXPECT_TRUE(at(ui, scaled).has(Node_Flag::Dirty_Paint)) << "a canvas made again";
}

TEST(Canvas_View, TheReferencePathShowsAnSrgbCopyMadeOncePerChange) {
    using S = gpu::Color_Space;
    Canvas_Host host;
    // The expected bytes are sRGB-encoded and clamped. Display P3 red lies outside sRGB, so it
    // clips to 255, 0, 0. Linear 0.5 encodes to about 0.735, which is 188, while alpha is only
    // scaled: 0.5 * 255 rounds to 128. Values already in sRGB are scaled alone, so 0.2 gives 51.
    struct Case {
        S space;
        std::array<float, 4> texel;
        std::array<int, 4> shown;
    } cases[] = {
        {S::Display_P3, {1, 0, 0, 1}, {255, 0, 0, 255}},
        {S::Adobe_RGB, {0, 1, 0, 1}, {0, 255, 0, 255}},
        {S::Linear, {0.5f, 0.5f, 0.5f, 0.5f}, {188, 188, 188, 128}},
        {S::sRGB, {0.2f, 0.4f, 0.6f, 1}, {51, 102, 153, 255}},
    };
    for (const Case& k : cases) {
        Canvas c = canvas_create(&host, 2, 1, gpu::Canvas_Format::RGBA32F, k.space);
        canvas_fill(&host, c, 0, 0, 2, 1, k.texel);
        // Handles count from one and entries from zero, hence c - 1.
        Image* img = canvas_display(host.entries[c - 1]);
        ASSERT_EQ(img->pixels.size(), 8u);
        EXPECT_EQ((std::array<int, 4>{img->pixels[0], img->pixels[1], img->pixels[2], img->pixels[3]}), k.shown)
            << int(k.space);
        canvas_destroy(&host, c);
    }
    Canvas c = canvas_create(&host, 4, 4);
    Ui ui;
    Node n{};
    auto pass = [&] {
        build_begin(ui);
        Node outer = group(ui);
        // The flag goes on the enclosing group and not on the canvas, so the dimmed alpha checked
        // below has to come from an ancestor.
        at(ui, outer).set(Node_Flag::Disabled);
        n = canvas(ui, Gpu{&host}, c, {.radius = 3, .fit = Image_Fit::Contain});
        end(ui);
        build_finish(ui);
    };
    pass();
    // The paint function is called by hand here, so the opacity is set by hand too. At 1, the
    // command's alpha is the disabled factor alone.
    ui.tree.paint_opacity = 1;
    auto cmds = paint_of(ui, n);
    ASSERT_EQ(cmds.size(), 1u);
    const auto& d = std::get<Draw_Image>(cmds[0]);
    EXPECT_FLOAT_EQ(d.color[3], ui.tree.theme.state.disabled_alpha) << "inside a disabled subtree";
    EXPECT_EQ(d.fit, Image_Fit::Contain);
    EXPECT_EQ(d.radius, 3);
    EXPECT_EQ(d.size, (std::array<std::int64_t, 2>{4, 4}));
    std::uint64_t v = d.version;
    EXPECT_EQ(std::get<Draw_Image>(paint_of(ui, n)[0]).version, v) << "a repaint without a change keeps the copy";
    // No pass follows this fill. The same node is painted again, so the paint itself must look up
    // the canvas's current state, and one change must raise the version by exactly one.
    canvas_fill(&host, c, 0, 0, 4, 4, {1, 0, 0, 1});
    EXPECT_EQ(std::get<Draw_Image>(paint_of(ui, n)[0]).version, v + 1);
    canvas_destroy(&host, c);
    EXPECT_TRUE(paint_of(ui, n).empty()) << "a destroyed canvas paints nothing";
}

TEST(Canvas_View, AKeptPaintListFindsNoCopyOfACanvasThatWent) {
    // A view that is not built again keeps the id of the copy it painted; the registry
    // must not hand out the copy once the canvas that owned it went.
    struct Case {
        // Each case ends the life of the canvas's display copy in its own way, while the view and
        // the id it painted stay as they were.
        const char* what;
        void (*go)(Canvas_Host&, Canvas);
    } cases[] = {
        {"destroyed", [](Canvas_Host& h, Canvas c) { canvas_destroy(&h, c); }},
        {"lost with the GPU", [](Canvas_Host& h, Canvas) { canvas_host_gpu_lost(&h); }},
        {"its slot taken by a new canvas",
         [](Canvas_Host& h, Canvas c) {
             canvas_destroy(&h, c);
             ASSERT_EQ(canvas_create(&h, 2, 2), c);
             // Gives the new canvas a copy of its own, so the old id is looked up while the reused
             // slot does hold a picture.
             canvas_display(h.entries[c - 1]);
         }},
    };
    for (const Case& k : cases) {
        Canvas_Host host;
        Canvas c = canvas_create(&host, 3, 3);
        Ui ui;
        Node n{};
        build_begin(ui);
        n = canvas(ui, Gpu{&host}, c);
        build_finish(ui);
        ui.tree.paint_opacity = 1;
        auto cmds = paint_of(ui, n);
        ASSERT_EQ(cmds.size(), 1u);
        std::uint64_t id = std::get<Draw_Image>(cmds[0]).id;
        // Shows that the id resolves before the canvas goes; without this, the null below could
        // also come from an id that never worked.
        ASSERT_EQ(picture_find(ui.tree, id), host.entries[c - 1].display.get());
        k.go(host, c);
        EXPECT_EQ(picture_find(ui.tree, id), nullptr) << k.what;
    }
}

}  // namespace
