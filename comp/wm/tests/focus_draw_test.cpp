// Directional focus choice and the drawing helpers, without a compositor.
#include "comp/output/draw.hpp"
#include "comp/wm/focus_dir.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <vector>

using namespace comp;

// Checks focus_pick against a table of boxes and the drawing helpers against small cairo pictures.
// The drawing tests own the buffers they make and drop them after destroying the cairo context,
// except in the last test, where scene nodes take the pictures over. There a listener on each
// buffer's destroy signal tells when the node lets go of it.
TEST(CompFocusDirection, PicksTheNearestInTheDirection) {
    const Box cur = {0, 0, 100, 100};  // centre 50,50
    struct Case {
        const char* what;
        std::vector<Box> cands;
        // `want` is an index into `cands`, or -1 for none. In the "down" case a sum of the way
        // ahead and 1.5 times the way aside gives 150 + 450 = 600 against 500, so the second
        // window wins; unweighted, 450 would pick the first.
        int dx, dy, want;
    };
    const Case cases[] = {
        {"far right but level beats near but far below",
         {{150, 250, 100, 100}, {400, 0, 100, 100}}, 1, 0, 1},
        {"level and less than two pixels right is no candidate", {{1, 0, 100, 100}}, 1, 0, -1},
        {"two pixels right is", {{2, 0, 100, 100}}, 1, 0, 0},
        {"left ignores windows on the right", {{200, 0, 100, 100}, {-300, 0, 100, 100}}, -1, 0, 1},
        {"down weighs the horizontal offset 1.5 times",
         {{300, 150, 100, 100}, {0, 500, 100, 100}}, 0, 1, 1},
        {"up needs the centre above", {{0, 50, 100, 100}}, 0, -1, -1},
        {"ties go to the earlier window", {{200, 0, 100, 100}, {200, 0, 100, 100}}, 1, 0, 0},
        {"no direction picks nothing", {{200, 0, 100, 100}}, 0, 0, -1},
        {"nothing to pick", {}, 1, 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(focus_pick(cur, c.cands, c.dx, c.dy), c.want) << c.what;
}

TEST(CompDraw, CornersUtf8CutAndBufferSides) {
    // Radii round to the nearest whole number: 10 * 0.04 = 0.4 becomes 0, and 10 * 1.05 = 10.5
    // below becomes 11.
    EXPECT_EQ(corners_scaled({10, 10, 10, 10}, 0.04), (Corners{0, 0, 0, 0}));
    EXPECT_EQ(corners_scaled({10, 20, 0, 40}, 1.05), (Corners{11, 21, 0, 42}));
    // 120000 does not fit 16 bits and stops at 65535 instead of wrapping.
    EXPECT_EQ(corners_scaled({60000, 1, 1, 1}, 2), (Corners{65535, 2, 2, 2}));

    const char* text = "caf\xc3\xa9!";  // é is two bytes at 3..4
    EXPECT_EQ(utf8_cut(text, 4), 3u) << "never inside a character";
    EXPECT_EQ(utf8_cut(text, 5), 5u);
    EXPECT_EQ(utf8_cut(text, 99), 6u);
    // The euro sign takes three bytes, so a limit of two leaves nothing.
    EXPECT_EQ(utf8_cut("\xe2\x82\xac", 2), 0u);

    cairo_t* cr;
    // Zero and negative sides are raised to one pixel.
    cairo_buffer* b = cairo_buffer_create(0, -5, &cr);
    EXPECT_EQ(b->base.width, 1);
    EXPECT_EQ(b->base.height, 1);
    cairo_destroy(cr);
    wlr_buffer_drop(&b->base);
}

TEST(CompDraw, TextContinuesOnTheBaselineAndFontsAreCut) {
    cairo_t* cr;
    cairo_buffer* b = cairo_buffer_create(200, 40, &cr);
    tq_select_font_face(cr, std::string(70, 'f').c_str(), true);
    tq_font* f = tq_font_of(cr);
    ASSERT_TRUE(f);
    // 70 letters are cut to 63.
    EXPECT_EQ(std::string(f->family), std::string(63, 'f'));
    EXPECT_TRUE(f->bold);
    tq_select_font_face(cr, "sans-serif", false);
    // `f` is still used after the second font choice: the record stays with the context, and
    // setting its size affects the measuring that follows.
    f->size = 13;
    const double adv = tq_text_extents(cr, "Tab").x_advance;
    EXPECT_GT(adv, 5);
    cairo_move_to(cr, 9, 18);
    tq_show_text(cr, "Tab");
    double x, y;
    cairo_get_current_point(cr, &x, &y);
    EXPECT_DOUBLE_EQ(x, 9 + adv);
    EXPECT_DOUBLE_EQ(y, 18);
    tq_show_text(cr, "Tab");
    cairo_get_current_point(cr, &x, &y);
    EXPECT_DOUBLE_EQ(x, 9 + 2 * adv) << "the second text follows the first";
    const Tq_Font_Extents fe = tq_font_extents(cr);
    EXPECT_GT(fe.ascent, 0);
    // The line height is ascent plus descent, with no extra gap.
    EXPECT_NEAR(fe.ascent + fe.descent, fe.height, 1e-9);
    cairo_destroy(cr);
    wlr_buffer_drop(&b->base);
}

namespace {
// Must outlive the buffer it watches, since the buffer's signal links to `l`.
struct Gone {
    wl_listener l;
    bool gone = false;
};
void note_gone(wl_listener* l, void*) {
    Gone* g = wl_container_of(l, g, l);
    g->gone = true;
    // Unlinked here because the signal's list goes away with the buffer.
    wl_list_remove(&l->link);
}
cairo_buffer* picture(Gone* g) {
    cairo_t* cr;
    cairo_buffer* b = cairo_buffer_create(10, 10, &cr);
    cairo_destroy(cr);
    g->l.notify = note_gone;
    wl_signal_add(&b->base.events.destroy, &g->l);
    return b;
}
}  // namespace

TEST(CompDraw, HeldPicturesLiveAsLongAsTheirNodeShowsThem) {
    wlr_scene* scene = wlr_scene_create();
    wlr_scene_buffer* node = wlr_scene_buffer_create(&scene->tree, nullptr);
    Gone first, second;
    scene_buffer_set_cairo_held(node, picture(&first));
    EXPECT_TRUE(scene_buffer_is_cairo(node));
    wlr_scene_node_set_enabled(&node->node, false);
    EXPECT_FALSE(first.gone) << "kept while the node is disabled";
    scene_buffer_set_cairo_held(node, picture(&second));
    EXPECT_TRUE(first.gone) << "released for the next picture";
    EXPECT_FALSE(second.gone);
    // Destroying the root node takes the whole scene with it, the buffer node included.
    wlr_scene_node_destroy(&scene->tree.node);
    EXPECT_TRUE(second.gone) << "released with the node";
}
