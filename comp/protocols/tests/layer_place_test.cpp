/*
 * Checks where layer_place puts a scene node for a layer surface's anchors, exclusive zone, size
 * and margins, without running a compositor. Each case fills in a bare surface, has one shared
 * rectangle's node placed, and compares its position with sums written out in the table.
 */
#include "comp/server/server.hpp"

#include <gtest/gtest.h>

using namespace comp;

TEST(CompLayerPlace, PositionsWithinTheBounds) {
    wlr_scene* scene = wlr_scene_create();
    const float c[4] = {0, 0, 0, 1};
    wlr_scene_rect* rect = wlr_scene_rect_create(&scene->tree, 1, 1, c);
    const wlr_box full = {1920, 0, 1920, 1080};
    // The panel takes 30 + 8 = 38 pixels off the top, leaving 1080 - 38 = 1042, whose half is the
    // 521 in the centred cases.
    const wlr_box usable = {1920, 38, 1920, 1042};  // a 30-px panel with an 8-px margin above
    enum : std::uint32_t { T = 1, B = 2, L = 4, R = 8 };
    struct Case {
        const char* what;
        std::uint32_t anchor;
        int zone;
        std::uint32_t w, h;
        int margin[4];  // top right bottom left
        int x, y;
    } cases[] = {
        {"stretched bar below the panel", T | L | R, 30, 0, 30, {8, 8, 0, 8}, 1920 + 8, 38 + 8},
        {"centred on all four edges", T | B | L | R, 0, 300, 100, {0, 0, 0, 0}, 1920 + 960 - 150, 38 + 521 - 50},
        {"right edge with margin", R, 0, 200, 50, {0, 10, 0, 0}, 1920 + 1920 - 200 - 10, 38 + 521 - 25},
        {"bottom edge with margin", B | L, 0, 100, 30, {0, 0, 5, 3}, 1920 + 3, 38 + 1042 - 30 - 5},
        {"zone -1 ignores the panel", T | L, -1, 100, 100, {0, 0, 0, 0}, 1920, 0},
        {"no anchor centres", 0, 0, 100, 100, {0, 0, 0, 0}, 1920 + 960 - 50, 38 + 521 - 50},
    };
    for (const auto& k : cases) {
        wlr_layer_surface_v1 ls{};
        // An empty wl_list points at itself, which zeroed memory does not.
        wl_list_init(&ls.configure_list);
        ls.current.anchor = k.anchor;
        ls.current.exclusive_zone = k.zone;
        ls.current.desired_width = k.w;
        ls.current.desired_height = k.h;
        ls.current.margin.top = k.margin[0];
        ls.current.margin.right = k.margin[1];
        ls.current.margin.bottom = k.margin[2];
        ls.current.margin.left = k.margin[3];
        layer_place(&ls, &rect->node, &full, &usable);
        // The node's parent is the scene's root, left at 0, 0, so its position compares directly
        // with the boxes' coordinates.
        EXPECT_EQ(rect->node.x, k.x) << k.what;
        EXPECT_EQ(rect->node.y, k.y) << k.what;
    }
    wlr_scene_node_destroy(&scene->tree.node);
}
