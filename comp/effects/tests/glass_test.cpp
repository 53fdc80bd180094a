// Glass records on a scene of their own (no outputs): how blur nodes follow their subjects,
// are reused when switched on again and are reaped once nothing uses them.
#include "comp/effects/glass.hpp"
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/server.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

using namespace comp;

namespace {

// A private event loop and scene for one test. Members initialise in declaration order, so the
// scene exists before the tree made under it, and the loop exists before the constructor body
// passes it to glass_init.
struct Scene {
    wl_event_loop* loop = wl_event_loop_create();
    wlr_scene* scene = wlr_scene_create();
    wlr_scene_tree* parent = wlr_scene_tree_create(&scene->tree);
    Scene() {
        glass_init(loop);
        g_config.s = {};
    }
    // The order matters. Destroying the scene can leave records waiting for an idle moment, so the
    // loop is dispatched once more before glass loses it and it is destroyed. Settings go back to
    // defaults because g_config is global and would leak into the next test.
    ~Scene() {
        wlr_scene_node_destroy(&scene->tree.node);
        reap();
        glass_init(nullptr);
        wl_event_loop_destroy(loop);
        g_config.s = {};
    }
    // Runs the pending idle callbacks at once without waiting for events, so a test decides
    // exactly when reaping happens.
    void reap() { wl_event_loop_dispatch_idle(loop); }
    // Every rectangle sits at 10,20 in the parent; the expected blur positions below build on that
    // offset.
    wlr_scene_rect* rect(int w, int h) {
        const float c[4] = {0.2f, 0.3f, 0.4f, 1};
        wlr_scene_rect* r = wlr_scene_rect_create(parent, w, h, c);
        wlr_scene_node_set_position(&r->node, 10, 20);
        return r;
    }
    // A picture node of the given pixel size, left at the parent's origin. Nothing is drawn, since
    // only its size and opacity are tested.
    wlr_scene_buffer* picture(int w, int h) {
        cairo_t* cr;
        cairo_buffer* px = cairo_buffer_create(w, h, &cr);
        cairo_destroy(cr);
        wlr_scene_buffer* b = wlr_scene_buffer_create(parent, nullptr);
        scene_buffer_set_cairo_held(b, px);
        return b;
    }
};

// A missing record fails the test here but does not stop it, so the caller still gets a value
// back.
Glass_Seen seen(wlr_scene_node* n) {
    Glass_Seen g;
    EXPECT_TRUE(glass_seen(n, &g));
    return g;
}

// The node just below `n` in its parent, or null.
wlr_scene_node* below(wlr_scene_node* n) {
    // Siblings are linked from bottom to top in a circular list whose head lives in the parent.
    // The head is no node, so it must be ruled out before wl_container_of.
    if (n->link.prev == &n->parent->children) return nullptr;
    wlr_scene_node* p = wl_container_of(n->link.prev, p, link);
    return p;
}

}  // namespace

TEST(Glass, SwitchedOffAndOnAgainReusesItsRecordUntilReaped) {
    Scene sc;
    wlr_scene_rect* r = sc.rect(200, 30);
    glass_set(&r->node, true, nullptr);
    const Glass_Seen first = seen(&r->node);
    EXPECT_TRUE(first.on && first.shown);
    EXPECT_EQ(first.blur.width, 200);
    EXPECT_EQ(first.blur.height, 30);
    EXPECT_EQ(first.x, 10);
    EXPECT_EQ(first.y, 20);
    EXPECT_FLOAT_EQ(first.blur.alpha, 1);
    wlr_scene_node* blur = below(&r->node);
    ASSERT_TRUE(blur);
    EXPECT_TRUE(blur->enabled);

    // Nothing dispatches the loop between off and on, so the record is still there to be taken up
    // again.
    glass_set(&r->node, false, nullptr);
    EXPECT_FALSE(seen(&r->node).shown);
    EXPECT_FALSE(blur->enabled);
    glass_set(&r->node, true, nullptr);
    EXPECT_EQ(seen(&r->node).record, first.record) << "the record stays while off";
    EXPECT_EQ(below(&r->node), blur) << "and so does its blur node";
    EXPECT_EQ(glass_records(), 1);

    glass_set(&r->node, false, nullptr);
    sc.reap();
    EXPECT_EQ(glass_records(), 0) << "an idle moment reaps what is off";
    Glass_Seen none;
    EXPECT_FALSE(glass_seen(&r->node, &none));
    EXPECT_EQ(below(&r->node), nullptr);
    glass_set(&r->node, true, nullptr);
    EXPECT_NE(seen(&r->node).record, first.record) << "a reaped record is made anew";
}

TEST(Glass, TheBlurFollowsItsSubjectsVisibilityPlaceAndSize) {
    Scene sc;
    wlr_scene_rect* r = sc.rect(120, 60);
    // Created later, so it starts above the subject: blur, r, other from the bottom up.
    wlr_scene_rect* other = sc.rect(5, 5);
    glass_set(&r->node, true, nullptr);

    wlr_scene_node_set_enabled(&r->node, false);
    // Changes made directly on scene nodes are checked only after this call, which brings the
    // blurs in line with their subjects.
    glass_sync_all();
    EXPECT_FALSE(seen(&r->node).shown) << "a hidden subject hides its blur";
    wlr_scene_node_set_enabled(&r->node, true);
    wlr_scene_rect_set_size(r, 300, 40);
    wlr_scene_node_set_position(&r->node, -5, 7);
    wlr_scene_node_raise_to_top(&r->node);
    glass_sync_all();
    Glass_Seen g = seen(&r->node);
    EXPECT_TRUE(g.shown);
    EXPECT_EQ(g.blur.width, 300);
    EXPECT_EQ(g.blur.height, 40);
    EXPECT_EQ(g.x, -5);
    EXPECT_EQ(g.y, 7);
    EXPECT_NE(below(&r->node), &other->node) << "raised, the subject takes its blur along";
    // The order is now other, blur, r. Had the blur stayed behind, it would still lie under this
    // node.
    EXPECT_EQ(below(&other->node), nullptr);

    wlr_scene_tree* elsewhere = wlr_scene_tree_create(&sc.scene->tree);
    wlr_scene_node_reparent(&r->node, elsewhere);
    glass_sync_all();
    // Fatal on failure, because the next line dereferences the result.
    ASSERT_TRUE(below(&r->node));
    EXPECT_EQ(below(&r->node)->parent, elsewhere);

    wlr_scene_rect_set_size(r, 0, 40);
    glass_sync_all();
    EXPECT_FALSE(seen(&r->node).shown) << "an empty subject shows no blur";
}

TEST(Glass, RegionsLimitTheBlurToTheirBoxInsideTheSubject) {
    Scene sc;
    wlr_scene_rect* r = sc.rect(200, 100);
    struct Case {
        int x, y, w, h;
        bool shown;
        // Regions are relative to the subject, the blur to the parent. In the second case x is 10
        // + 150 = 160 and the width is cut from 100 to 200 - 150 = 50; likewise y is 20 + 80 = 100
        // and the height 100 - 80 = 20.
        int bx, by, bw, bh;  // the blur, in the parent
    } cases[] = {
        {0, 0, 100, 40, true, 10, 20, 100, 40},
        {150, 80, 100, 100, true, 160, 100, 50, 20},  // cut at the subject's edge
        {-50, -50, 60, 60, true, 10, 20, 10, 10},
        {300, 0, 10, 10, false, 0, 0, 0, 0},  // wholly outside
    };
    for (const Case& c : cases) {
        pixman_region32_t region;
        pixman_region32_init_rect(&region, c.x, c.y, c.w, c.h);
        glass_set(&r->node, true, &region);
        // Freed before the result is read, so the blur must not depend on the caller's region
        // living on.
        pixman_region32_fini(&region);
        const Glass_Seen g = seen(&r->node);
        EXPECT_EQ(g.shown, c.shown) << c.x << "," << c.y;
        // The box of a hidden blur is not compared; the zeros in that row are only filler.
        if (!c.shown) continue;
        EXPECT_EQ(g.x, c.bx) << c.x << "," << c.y;
        EXPECT_EQ(g.y, c.by);
        EXPECT_EQ(g.blur.width, c.bw);
        EXPECT_EQ(g.blur.height, c.bh);
    }
    // The last case left the blur hidden by a region outside the subject, so this also shows that
    // null lifts an earlier limit.
    glass_set(&r->node, true, nullptr);
    EXPECT_EQ(seen(&r->node).blur.width, 200) << "no region: the whole subject";
}

TEST(Glass, BuffersLendTheirOpacityAndPicturesSize) {
    Scene sc;
    wlr_scene_buffer* b = sc.picture(64, 32);
    glass_set(&b->node, true, nullptr);
    Glass_Seen g = seen(&b->node);
    EXPECT_TRUE(g.shown);
    EXPECT_EQ(g.blur.width, 64);
    EXPECT_EQ(g.blur.height, 32);
    EXPECT_FALSE(g.blur.bottom_only) << "not a bar's surface";

    // The destination size takes precedence over the picture's own 64 by 32.
    wlr_scene_buffer_set_dest_size(b, 128, 16);
    wlr_scene_buffer_set_opacity(b, 0.25f);
    glass_sync_all();
    g = seen(&b->node);
    EXPECT_EQ(g.blur.width, 128);
    EXPECT_EQ(g.blur.height, 16);
    EXPECT_FLOAT_EQ(g.blur.alpha, 0.25f);
    wlr_scene_buffer_set_opacity(b, 0);
    glass_sync_all();
    EXPECT_FALSE(seen(&b->node).shown) << "an invisible picture needs no glass";
    // Opacity is restored first, so that only the missing buffer can explain the hidden blur.
    wlr_scene_buffer_set_opacity(b, 1);
    wlr_scene_buffer_set_buffer(b, nullptr);
    glass_sync_all();
    EXPECT_FALSE(seen(&b->node).shown) << "nor one without a picture";
}

TEST(Glass, SettingsDecideWhetherGlassShowsAndHowStrong) {
    Scene sc;
    wlr_scene_rect* r = sc.rect(50, 50);
    glass_set(&r->node, true, nullptr);
    struct Case {
        int level;
        bool reduce;
        bool shown;
        // One record goes through all rows in turn. The second and last rows share level 1 and
        // differ only in reduce, which shows that reduced transparency overrides the level.
        float strength;
    } cases[] = {{0, false, true, 0.5f}, {1, false, true, 1}, {2, false, false, 0}, {1, true, false, 0}};
    for (const Case& c : cases) {
        g_config.s.glass = c.level;
        g_config.s.reduce_transparency = c.reduce;
        glass_sync_all();
        const Glass_Seen g = seen(&r->node);
        EXPECT_EQ(g.shown, c.shown) << c.level << " " << c.reduce;
        if (c.shown) {
            EXPECT_FLOAT_EQ(g.blur.strength, c.strength) << c.level;
        }
        EXPECT_TRUE(g.on) << "the wish stays; only the drawing stops";
    }
}

TEST(Glass, OnlyBuffersAndRectanglesWithAParentGetGlass) {
    Scene sc;
    wlr_scene_tree* tree = wlr_scene_tree_create(sc.parent);
    // This tree has a parent but is the wrong kind of node; the scene's root below has no parent
    // either. Both requests are ignored without leaving a record.
    glass_set(&tree->node, true, nullptr);
    glass_set(&sc.scene->tree.node, true, nullptr);
    EXPECT_EQ(glass_records(), 0);
}

TEST(Glass, ASubjectOrParentGoingAwayFreesTheRecord) {
    Scene sc;
    wlr_scene_rect* r = sc.rect(40, 40);
    glass_set(&r->node, true, nullptr);
    // The blur is a sibling of the subject, not its child, so it outlives this call and keeps the
    // record counted until the loop is dispatched.
    wlr_scene_node_destroy(&r->node);
    EXPECT_EQ(glass_records(), 1) << "the blur node waits for an idle moment";
    sc.reap();
    EXPECT_EQ(glass_records(), 0);

    // The subject and its blur go together with their tree: nothing waits.
    wlr_scene_tree* tree = wlr_scene_tree_create(sc.parent);
    const float c[4] = {1, 1, 1, 1};
    wlr_scene_rect* a = wlr_scene_rect_create(tree, 10, 10, c);
    glass_set(&a->node, true, nullptr);
    wlr_scene_node_destroy(&tree->node);
    EXPECT_EQ(glass_records(), 0);
    // Dispatching after the count has reached zero exercises any idle work still queued from
    // before the tree went.
    sc.reap();

    // A copy takes the source's glass and region.
    wlr_scene_rect* src = sc.rect(100, 100);
    wlr_scene_rect* copy = sc.rect(100, 100);
    wlr_scene_rect* plain = sc.rect(100, 100);
    pixman_region32_t region;
    pixman_region32_init_rect(&region, 0, 0, 30, 30);
    glass_set(&src->node, true, &region);
    pixman_region32_fini(&region);
    glass_copy(&src->node, &copy->node);
    // Copying from a node without glass leaves the target's glass on, and does not give the source
    // any.
    glass_copy(&plain->node, &src->node);
    EXPECT_EQ(seen(&copy->node).blur.width, 30);
    EXPECT_TRUE(glass_is_on(&src->node));
    EXPECT_FALSE(glass_is_on(&plain->node));
}
