// Drag and drop declarations: sources, targets, resting places and grid registrations.
#include <gtest/gtest.h>

#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/picture/image.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;

// One node is registered again and again, and src keeps referring to its entry, so each check
// reads the entry as the latest call left it.
TEST(Drag_Registry, SourcesCountAtLeastOneAndKeepTheirKind) {
    Scene s;
    Node n = vt::leaf(s.ui);
    s.done();
    drag_register(s.ui, n, "file", 7, 0, nullptr, nullptr, nullptr);
    Drag_Source& src = *s.in().drag.sources.find(n);
    EXPECT_EQ(src.count, 1) << "a count of 0 is one item";
    EXPECT_EQ(src.tag, 7u);
    // Comparing the address of the characters, not their value, shows whether the stored kind was
    // allocated again.
    const char* kept = src.kind.data();
    drag_register(s.ui, n, "file", 7, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(src.kind.data(), kept) << "the same kind is not copied again";
    EXPECT_EQ(src.count, 3);
    drag_register(s.ui, n, "image", 7, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(src.kind, "image");
    // No node with this handle was made in the scene, so it plays a node that is gone. The count
    // of sources has to stay at 1.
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
    // A second call replaces the first: the positions become On alone, not Before and On together.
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
    // With a drop handler set, the view gets entries in three maps: grids, drops and
    // drop_handlers.
    grid_drag_register(s.ui, view, "file", handler_msg<Drop>(Msg{1}), "file", nullptr, nullptr, nullptr);
    EXPECT_TRUE(r.grids.contains(view));
    EXPECT_TRUE(r.drops.contains(view));
    EXPECT_TRUE(r.drop_handlers.contains(view));
    // The empty handler must take away everything the first call added for dropping, including the
    // flag on the node, and leave the grid entry.
    grid_drag_register(s.ui, view, "file", {}, "file", nullptr, nullptr, nullptr);
    EXPECT_TRUE(r.grids.contains(view)) << "still a drag source";
    EXPECT_FALSE(r.drops.contains(view)) << "no longer a drop target";
    EXPECT_FALSE(r.drop_handlers.contains(view));
    EXPECT_FALSE(node_get(s.ui.tree, view)->has(Node_Flag::Drop_Target));
    // With no kinds and no handler there is nothing left to register, so the grid entry goes too.
    grid_drag_register(s.ui, view, {}, {}, {}, nullptr, nullptr, nullptr);
    EXPECT_FALSE(r.grids.contains(view));
    grid_rest_register(s.ui, view, handler_msg<Drag_Rest>(Msg{3}));
    EXPECT_TRUE(r.grid_rests.contains(view));
    grid_rest_register(s.ui, view, {});
    EXPECT_FALSE(r.grid_rests.contains(view)) << "an empty handler removes the entry";
}

TEST(Drag_Look, LabelIsTheNameElseTheTextElseTheFirstFoundBelow) {
    Scene s;
    Node named = vt::group(s.ui);
    vt::label(s.ui, "inner text");
    end(s.ui);
    Node plain = vt::label(s.ui, "Report.pdf");
    // Below deep come an empty group, then a group holding "" and "second", then the label
    // "third". The search has to pass the first two finds that give nothing and stop before the
    // last.
    Node deep = vt::group(s.ui);
    Node empty_box = vt::group(s.ui);
    end(s.ui);
    vt::group(s.ui);
    vt::label(s.ui, "");
    Node second = vt::label(s.ui, "second");
    end(s.ui);
    vt::label(s.ui, "third");
    end(s.ui);
    Node bare = vt::leaf(s.ui);
    s.done();
    set_name(s.ui.tree, named, "Holiday photos");
    // An empty name counts as no name, so the label falls back to its own text, "second".
    set_name(s.ui.tree, second, "");
    EXPECT_EQ(node_label(s.ui, named), "Holiday photos") << "the name goes before the text below";
    EXPECT_EQ(node_label(s.ui, plain), "Report.pdf");
    EXPECT_EQ(node_label(s.ui, deep), "second") << "depth first, in order: an empty subtree and an empty text skipped";
    EXPECT_EQ(node_label(s.ui, empty_box), "") << "a subtree ends at its root, not at the next sibling";
    EXPECT_EQ(node_label(s.ui, bare), "");
    EXPECT_EQ(node_label(s.ui, Node{12345}), "") << "not live";
}

TEST(Drag_Look, IconsAndThemeIconsAreFoundOnTheNodeOrBelowIt) {
    Scene s;
    // Folder sits one level deeper than File but comes earlier in the tree. Finding Folder shows
    // that the search goes depth first and not level by level.
    Node tile = vt::group(s.ui);
    vt::leaf(s.ui);
    icon(s.ui, Icon::None);
    vt::group(s.ui);
    icon(s.ui, Icon::Folder);
    end(s.ui);
    icon(s.ui, Icon::File);
    end(s.ui);
    Node themed = vt::group(s.ui);
    theme_icon(s.ui, "", 16, {}, Icon::None);
    Node ti = theme_icon(s.ui, "text-x-generic", 16, {}, Icon::File);
    end(s.ui);
    Node none = vt::leaf(s.ui);
    s.done();
    EXPECT_EQ(node_icon(s.ui, tile), Icon::Folder) << "an icon of None is passed over";
    EXPECT_EQ(node_icon(s.ui, none), Icon::None);
    auto use = node_theme_icon(s.ui, themed);
    ASSERT_TRUE(use.has_value()) << "a theme icon without a name is passed over";
    EXPECT_EQ(use->name, "text-x-generic");
    EXPECT_EQ(use->fallback, Icon::File);
    // The search starts at the node itself, so a theme icon is found when asked about directly.
    EXPECT_TRUE(node_theme_icon(s.ui, ti).has_value());
    // The tile holds plain icons only, and those do not count as theme icons.
    EXPECT_FALSE(node_theme_icon(s.ui, tile).has_value());
}

TEST(Drag_Look, APictureNeedsPixelsForItsWholeSize) {
    // 65536 × 65536 × 4 is 0 in 32 bits: the four bytes must not pass for enough.
    Image wraps;
    wraps.width = wraps.height = 65536;
    wraps.pixels.assign(4, 255);
    Image too_wide;
    // All the bytes for this width are present, 1,048,577 × 4 = 4,194,308, so it can only be
    // turned down for its width of 2^20 + 1.
    too_wide.width = 1'048'577;
    too_wide.height = 1;
    too_wide.pixels.assign(1'048'577 * 4, 255);
    Image no_pixels;
    // Has a size but an empty pixel buffer, where 2 × 2 × 4 = 16 bytes would be needed.
    no_pixels.width = no_pixels.height = 2;
    Image good = *image_from_rgba(2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 200));
    Scene s;
    Node tile = vt::group(s.ui);
    // The three unusable pictures come before the good one, so the search must go on past each of
    // them to reach it.
    image(s.ui, &wraps, {.width = 40, .height = 40});
    image(s.ui, &too_wide, {.width = 40, .height = 40});
    image(s.ui, &no_pixels, {.width = 40, .height = 40});
    Node shown = image(s.ui, &good, {.width = 40, .height = 30});
    end(s.ui);
    Node only_bad = vt::group(s.ui);
    image(s.ui, &wraps, {.width = 40, .height = 40});
    end(s.ui);
    s.done();
    // Gives the node a known rectangle of 40 by 30, from which the size of 30 checked below
    // follows.
    place(s.ui, shown, {0, 0, 40, 30});
    Node_Picture p = node_picture(s.ui, tile);
    EXPECT_EQ(p.image, &good);
    EXPECT_EQ(p.size, 30) << "the smaller side";
    // Only the width is spoiled. The size must come from the height, as a NaN that got through
    // would fail the comparison with 30.
    node_get(s.ui.tree, shown)->abs.w = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(node_picture(s.ui, tile).size, 30) << "the height when the width is not a number";
    // With nothing usable below the node, the result is a null image and size 0, so callers can
    // test the image pointer.
    Node_Picture bad = node_picture(s.ui, only_bad);
    EXPECT_EQ(bad.image, nullptr);
    EXPECT_EQ(bad.size, 0);
}

TEST(Drag_Registry, DraggableNodesAreFocusableNamedAndHandTheirDragsOut) {
    Scene s;
    Node named = vt::group(s.ui);
    vt::label(s.ui, "label below");
    end(s.ui);
    Node unnamed = vt::group(s.ui);
    vt::label(s.ui, "Notes.txt");
    end(s.ui);
    s.done();
    // The name and the role are set before draggable() runs, so the checks can tell values that
    // were kept from values it filled in.
    set_name(s.ui.tree, named, "Kept name");
    node_get(s.ui.tree, named)->access.role = Role::Button;
    Drag_Registry& r = s.in().drag;
    // A count of 0 goes in here and is stored as 1, as with drag_register.
    draggable(s.ui, named, "file", 4, 0, nullptr, nullptr, handler_msg<Drop>(Msg{1}), nullptr);
    draggable(s.ui, unnamed, "file", 5, 2, nullptr, nullptr, handler_msg<Drop>(Msg{2}), nullptr);
    EXPECT_EQ(node_get(s.ui.tree, named)->access.name, "Kept name");
    EXPECT_EQ(node_get(s.ui.tree, named)->access.role, Role::Button) << "a role of its own stays";
    // This node had no name, so it takes the text of the label below it.
    EXPECT_EQ(node_get(s.ui.tree, unnamed)->access.name, "Notes.txt");
    EXPECT_EQ(node_get(s.ui.tree, unnamed)->access.role, Role::Generic);
    EXPECT_TRUE(node_get(s.ui.tree, unnamed)->has(Node_Flag::Focusable)) << "a keyboard drag can start from it";
    EXPECT_EQ(r.sources.find(named)->count, 1);
    EXPECT_EQ(r.sources.find(unnamed)->tag, 5u);
    EXPECT_TRUE(r.drag_out_handlers.contains(unnamed));
    // The same node is declared again with only the handler left out. It stays a source, which is
    // why two sources are counted at the end.
    draggable(s.ui, unnamed, "file", 5, 2, nullptr, nullptr, {}, nullptr);
    EXPECT_FALSE(r.drag_out_handlers.contains(unnamed)) << "an unset drag-out handler removes the earlier one";
    // A handle that is not live must add neither a source nor a handler. The one drag-out handler
    // left is that of the named node.
    draggable(s.ui, Node{12345}, "file", 1, 1, nullptr, nullptr, handler_msg<Drop>(Msg{3}), nullptr);
    EXPECT_EQ(r.sources.size(), 2u);
    EXPECT_EQ(r.drag_out_handlers.size(), 1u);
}
