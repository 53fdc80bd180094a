// Putting nodes on top of their tree in an order: moved only when they are not there already,
// for each move has the scene work out anew what shows everywhere under them.
#include "comp/server/server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comp;

TEST(CompSceneOrder, RaisesInOrderAndTouchesNothingWhenAlreadyThere) {
    struct Case {
        const char* what;
        std::string before;  // the tree's children, bottom first: s, a, b, c
        std::string raised;  // the nodes asked for, in order
        std::string after;
        bool moved;
    } cases[] = {
        {"already on top in order", "sabc", "abc", "sabc", false},
        {"the last alone, on top already", "sabc", "c", "sabc", false},
        {"another node above them", "abcs", "abc", "sabc", true},
        {"on top but out of order", "sbac", "abc", "sabc", true},
        {"in order, one of them not on top", "sacb", "ab", "scab", true},
    };
    for (const Case& k : cases) {
        wlr_scene* scene = wlr_scene_create();
        wlr_scene_tree* tree = wlr_scene_tree_create(&scene->tree);
        const float colour[4] = {0, 0, 0, 1};
        wlr_scene_rect* nodes[4];
        for (wlr_scene_rect*& n : nodes) n = wlr_scene_rect_create(tree, 10, 10, colour);
        auto node_of = [&](char name) { return &nodes[name == 's' ? 0 : name - 'a' + 1]->node; };
        auto name_of = [&](const wlr_scene_node* n) {
            for (int i = 0; i < 4; ++i)
                if (&nodes[i]->node == n) return "sabc"[i];
            return '?';
        };
        for (char name : k.before) wlr_scene_node_raise_to_top(node_of(name));
        // What the scene works out for each node it updates (what of it shows, the scene's own
        // field) is replaced by a mark: a node updated loses it.
        for (wlr_scene_rect* n : nodes) {
            pixman_region32_fini(&n->node.WLR_PRIVATE.visible);
            pixman_region32_init_rect(&n->node.WLR_PRIVATE.visible, 500, 500, 1, 1);
        }
        std::vector<wlr_scene_node*> raised;
        for (char name : k.raised) raised.push_back(node_of(name));
        scene_raise_in_order(raised);
        std::string order;
        wlr_scene_node* child;
        wl_list_for_each(child, &tree->children, link) order += name_of(child);
        EXPECT_EQ(order, k.after) << k.what;
        bool updated = false;
        for (wlr_scene_rect* n : nodes)
            updated |= !pixman_region32_contains_point(&n->node.WLR_PRIVATE.visible, 500, 500, nullptr);
        EXPECT_EQ(updated, k.moved) << k.what;
        wlr_scene_node_destroy(&scene->tree.node);
    }
}
