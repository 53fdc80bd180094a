// Drag and drop declarations: sources, targets, resting places and grid registrations.
#include <gtest/gtest.h>

#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/testing/input_helpers.hpp"

using namespace it;

TEST(Drag_Registry, SourcesCountAtLeastOneAndKeepTheirKind) {
    Scene s;
    Node n = vt::leaf(s.ui);
    s.done();
    drag_register(s.ui, n, "file", 7, 0, nullptr, nullptr, nullptr);
    Drag_Source& src = *s.in().drag.sources.find(n);
    EXPECT_EQ(src.count, 1) << "a count of 0 is one item";
    EXPECT_EQ(src.tag, 7u);
    const char* kept = src.kind.data();
    drag_register(s.ui, n, "file", 7, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(src.kind.data(), kept) << "the same kind is not copied again";
    EXPECT_EQ(src.count, 3);
    drag_register(s.ui, n, "image", 7, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(src.kind, "image");
    drag_register(s.ui, Node{12345}, "file", 1, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.in().drag.sources.size(), 1u) << "a node that is not live registers nothing";
}

TEST(Drag_Registry, TargetsAndOverHandlers) {
    Scene s;
    Node n = vt::leaf(s.ui);
    s.done();
    Drag_Registry& r = s.in().drag;
    drop_target(s.ui, n, handler_msg<Drop>(Msg{1}), "file", drop_bit(Drop_Position::Before), handler_msg<Drag_Over>(Msg{2}),
                9);
    EXPECT_TRUE(node_get(s.ui.tree, n)->has(Node_Flag::Drop_Target));
    EXPECT_EQ(node_get(s.ui.tree, n)->tag, 9u);
    EXPECT_TRUE(r.over_handlers.contains(n));
    drop_target(s.ui, n, handler_msg<Drop>(Msg{1}), "file", drop_bit(Drop_Position::On), {}, 0);
    EXPECT_FALSE(r.over_handlers.contains(n)) << "an unset over handler removes the earlier one";
    EXPECT_EQ(node_get(s.ui.tree, n)->tag, 9u) << "tag 0 leaves the node's tag";
    EXPECT_EQ(r.drops.find(n)->positions, drop_bit(Drop_Position::On));
}

TEST(Drag_Registry, GridRegistrationsComeAndGo) {
    Scene s;
    Node view = vt::leaf(s.ui);
    s.done();
    Drag_Registry& r = s.in().drag;
    grid_drag_register(s.ui, view, "file", handler_msg<Drop>(Msg{1}), "file", nullptr, nullptr, nullptr);
    EXPECT_TRUE(r.grids.contains(view));
    EXPECT_TRUE(r.drops.contains(view));
    EXPECT_TRUE(r.drop_handlers.contains(view));
    grid_drag_register(s.ui, view, "file", {}, "file", nullptr, nullptr, nullptr);
    EXPECT_TRUE(r.grids.contains(view)) << "still a drag source";
    EXPECT_FALSE(r.drops.contains(view)) << "no longer a drop target";
    EXPECT_FALSE(r.drop_handlers.contains(view));
    EXPECT_FALSE(node_get(s.ui.tree, view)->has(Node_Flag::Drop_Target));
    grid_drag_register(s.ui, view, {}, {}, {}, nullptr, nullptr, nullptr);
    EXPECT_FALSE(r.grids.contains(view));
    grid_rest_register(s.ui, view, handler_msg<Drag_Rest>(Msg{3}));
    EXPECT_TRUE(r.grid_rests.contains(view));
    grid_rest_register(s.ui, view, {});
    EXPECT_FALSE(r.grid_rests.contains(view)) << "an empty handler removes the entry";
}
