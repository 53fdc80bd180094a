// The Layers panel on the run loop's view pass: the blend list of groups and other layers,
// the opacity's percentage, the tree's indentation, the active row's background, the
// buttons' disabled states, only the rows in sight built, and the messages its controls
// send reaching the document.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/view/layers_panel.hpp"
#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"

using namespace veska_paint;
using imagecore::Layer_Kind;

namespace layers_panel_test {
namespace {

// Fixture for the panel tests: a 32 × 24 picture with a theme made from a fixed seed, so that row
// colours can be compared with the theme's own. Messages given to update() change only the state,
// so a test has to call build() before it looks for the result in the tree.
struct Layers_Rig : Paint_View_Rig {
    Layers_Rig() : Paint_View_Rig(32, 24) {
        s.theme = veska::theme_from_seed({0.2f, 0.4f, 0.9f, 1}, veska::Theme_Mode::Light,
                                         veska::Theme_Contrast::Normal, "Layers test");
        build();
        build();
    }
    // Dereferences the lookup unchecked, so it may be called only while the document has an active
    // layer.
    imagecore::Layer& active() { return *imagecore::layer(*s.doc, s.doc->active); }
    // Index 0 is the bottom of the stack and the last index its top, the reverse of the order in
    // which the panel lists the rows.
    std::string name_at(std::size_t stack_index) {
        return imagecore::layer(*s.doc, s.doc->stack[stack_index].id)->props.name;
    }
    veska::Node named(std::string_view name) { return veska_test::find_named(t(), name); }
    // The last node so named, in the tree and then its overlays: the side panel's comes
    // after the options bar's.
    veska::Node last_named(std::string_view name) {
        veska::Node hit{};
        // The lambda is handed itself as `self` so that it can recurse. An empty node gives null
        // data, which ends a chain of siblings. A later match overwrites an earlier one, and
        // without a match the empty node is returned.
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(t(), n)); n = d->next) {
                if (d->access.name == name) hit = n;
                self(self, d->first);
            }
        };
        walk(walk, t().root);
        walk(walk, t().overlay);
        return hit;
    }
    // The new layer becomes the active one, which the tests rely on when they call active()
    // straight afterwards.
    void add(Layer_Kind k) {
        update(s, msg::Layer_New{k});
        build();
        build();
    }
};

TEST(Paint_Layers_Panel, BlendListsOfGroupsStartWithPassThrough) {
    Layers_Rig r;
    imagecore::Layer& pixels = r.active();
    pixels.props.mode = gpu::Blend_Mode::Multiply;
    // A pixel layer has the 27 blend modes and Multiply is at index 3. A group has Pass Through in
    // front of them, so its list has 28 entries, Multiply moves to 4 and the last mode to 27.
    EXPECT_EQ(blend_choices(pixels).size(), 27u);
    EXPECT_EQ(blend_chosen(pixels), 3);
    r.add(Layer_Kind::Group);
    imagecore::Layer& group = r.active();
    ASSERT_EQ(group.kind, Layer_Kind::Group);
    ASSERT_EQ(blend_choices(group).size(), 28u);
    EXPECT_EQ(blend_choices(group)[0], "Pass Through");
    EXPECT_EQ(blend_choices(group)[27], "Luminosity");
    // While pass_through is set the group shows entry 0; once it is cleared the mode decides
    // again, one place further down than for a pixel layer.
    group.props.pass_through = true;
    EXPECT_EQ(blend_chosen(group), 0);
    group.props.pass_through = false;
    group.props.mode = gpu::Blend_Mode::Multiply;
    EXPECT_EQ(blend_chosen(group), 4);
    EXPECT_EQ(blend_choices(group)[4], "Multiply");
    // The properties were written straight into the layer, so a view pass is needed before the
    // panel can show them.
    r.build();
    EXPECT_TRUE(r.shows("Multiply")) << "the list shows the group's mode";
    EXPECT_NE(r.named("Blend mode"), veska::Node{});
}

TEST(Paint_Layers_Panel, OpacityPercentRoundsHalfUp) {
    // 0.125 is exact in binary, so 12.5 is a true half and goes up to 13, while 0.4 goes down to
    // 0. Values outside 0 to 1 are clamped, and a NaN counts as 0.
    const std::pair<float, int> cases[] = {{0.125f, 13}, {1.0f, 100}, {0.0f, 0}, {0.004f, 0},
                                           {0.5f, 50},   {2.0f, 100}, {-1.0f, 0}, {std::nanf(""), 0}};
    for (auto [v, want] : cases) EXPECT_EQ(opacity_percent(v), want) << v;
    Layers_Rig r;
    update(r.s, msg::Layer_Opacity{0.125f});
    r.build();
    EXPECT_TRUE(r.shows("13 %"));
}

TEST(Paint_Layers_Panel, NestedLayersAreIndentedAndOnlyTheActiveRowIsFilled) {
    Layers_Rig r;
    imagecore::Document& d = *r.s.doc;
    const std::uint32_t bottom = d.active;
    // Layer 1 in a group in a group: two levels deep.
    update(r.s, msg::Layer_Group{});
    // The second message wraps the group made by the first, which gives the depth of two. The
    // layer is then selected by its id, whatever the grouping left active.
    update(r.s, msg::Layer_Group{});
    update(r.s, msg::Layer_Select{bottom});
    r.build();
    EXPECT_EQ(layer_depth(d, bottom), 2);
    EXPECT_EQ(layer_depth(d, 9999), 0) << "a layer without a place";
    const veska::Node row = r.named(r.active().props.name);
    ASSERT_NE(row, veska::Node{});
    const veska::Node_Data* rd = veska::node_get(r.t(), row);
    // A row's first child is the spacer that indents it. Two levels give 32, so one level is 16
    // wide, and a top-level row keeps a spacer of width 0.
    const veska::Node_Data* indent = veska::node_get(r.t(), rd->first);
    ASSERT_NE(indent, nullptr);
    EXPECT_FLOAT_EQ(indent->abs.w, 32);
    EXPECT_EQ(rd->style.bg, r.t().theme.color.primary_container);
    EXPECT_GT(rd->style.bg[3], 0);
    // A row counts as filled when its background has any alpha; the other rows must be fully
    // transparent.
    int filled = 0;
    for (const imagecore::Stack_Entry& e : d.stack) {
        const veska::Node n = r.named(imagecore::layer(d, e.id)->props.name);
        ASSERT_NE(n, veska::Node{}) << e.id;
        const veska::Node_Data* nd = veska::node_get(r.t(), n);
        if (nd->style.bg[3] > 0) ++filled;
        if (d.stack[0].id == e.id || e.parent == 0) {
            const veska::Node_Data* first = veska::node_get(r.t(), nd->first);
            if (e.parent == 0) EXPECT_FLOAT_EQ(first->abs.w, 0) << "the top level is not indented";
        }
    }
    EXPECT_EQ(filled, 1);
}

TEST(Paint_Layers_Panel, TheTopOfTheStackIsListedFirst) {
    Layers_Rig r;
    r.add(Layer_Kind::Pixels);
    // The texts come in tree order, so the smaller position belongs to the row listed higher up.
    const auto all = r.texts();
    const auto top = std::ranges::find(all, r.name_at(1)), below = std::ranges::find(all, r.name_at(0));
    ASSERT_NE(top, all.end());
    ASSERT_NE(below, all.end());
    EXPECT_LT(top - all.begin(), below - all.begin());
}

TEST(Paint_Layers_Panel, ButtonsAreDisabledWhereTheyCannotAct) {
    Layers_Rig r;
    // A disabled control is listed with " (disabled)" after its name.
    EXPECT_TRUE(r.shows("Delete layer (disabled)")) << "a single layer stays";
    EXPECT_TRUE(r.shows("Duplicate layer"));
    EXPECT_TRUE(r.shows("Add a mask"));
    r.add(Layer_Kind::Text);
    EXPECT_TRUE(r.shows("Delete layer"));
    EXPECT_TRUE(r.shows("Duplicate layer (disabled)")) << "only pixel layers are duplicated";
    // The text layer was added on top, so entry 0 is still the pixel layer the picture started
    // with.
    update(r.s, msg::Layer_Select{r.s.doc->stack[0].id});
    update(r.s, msg::Mask_Add{});
    r.build();
    EXPECT_TRUE(r.shows("Add a mask (disabled)")) << "it has one already";
    EXPECT_TRUE(r.shows("Has a mask"));
    EXPECT_TRUE(r.shows("Paint on"));
    // Id 0 stands for no layer. It is set directly in the document, and active() must not be
    // called from here on.
    r.s.doc->active = 0;
    r.build();
    for (std::string_view b : {"Duplicate layer (disabled)", "Add a mask (disabled)", "Lock (disabled)"})
        EXPECT_TRUE(r.shows(b)) << b;
    EXPECT_FALSE(r.shows("Blend mode")) << "no options row without an active layer";
    EXPECT_FALSE(r.shows("Paint on"));
}

TEST(Paint_Layers_Panel, ThePaintOnSwitchShowsOnlyForAMask) {
    Layers_Rig r;
    EXPECT_FALSE(r.shows("Paint on"));
    update(r.s, msg::Mask_Add{});
    r.build();
    ASSERT_TRUE(r.shows("Paint on"));
    // Adding a mask also turns painting over to it; the message below hands it back to the layer.
    EXPECT_TRUE(r.s.on_mask);
    update(r.s, msg::Mask_Paint{false});
    r.build();
    EXPECT_FALSE(r.s.on_mask);
}

TEST(Paint_Layers_Panel, AHundredLayersBuildOnlyTheRowsInSight) {
    Layers_Rig r;
    // 99 new layers and the one the picture starts with make 100.
    for (int i = 0; i < 99; ++i) update(r.s, msg::Layer_New{Layer_Kind::Pixels});
    r.build();
    r.build();
    ASSERT_EQ(r.s.doc->stack.size(), 100u);
    int rows = 0;
    for (std::size_t i = 0; i < r.s.doc->stack.size(); ++i) rows += r.shows(r.name_at(i));
    // The bounds are loose so that the test does not depend on the exact row height.
    EXPECT_GT(rows, 4);
    EXPECT_LT(rows, 30) << "rows far out of sight are not built";
    EXPECT_TRUE(r.shows(r.name_at(99))) << "the top of the stack is in sight";
    EXPECT_FALSE(r.shows(r.name_at(0)));
}

TEST(Paint_Layers_Panel, ItsControlsReachTheDocument) {
    Layers_Rig r;
    r.add(Layer_Kind::Pixels);
    const std::uint32_t top = r.s.doc->active;
    // Clicking the lower row chooses it; its eye hides it; Lock locks the active one.
    const std::string bottom = r.name_at(0);
    const veska::Node lower = r.named(bottom);
    ASSERT_NE(lower, veska::Node{});
    const veska::Rect box = r.abs(lower);
    // The eye sits at the left of the row, after the indentation, so a click near the right end
    // chooses the row and leaves its visibility alone.
    r.click({box.x + box.w - 40, box.y + box.h / 2});
    // deliver() hands the sent messages to the state and builds again. Nodes are therefore looked
    // up afresh after it.
    r.deliver();
    EXPECT_NE(r.s.doc->active, top);
    EXPECT_EQ(r.active().props.name, bottom);
    // The lock comes before the next steps on purpose: a locked layer still takes a change of
    // visibility and of opacity.
    r.click(r.centre(r.named("Lock")));
    r.deliver();
    EXPECT_TRUE(r.active().props.locked);
    const veska::Node indent = veska::node_get(r.t(), r.named(bottom))->first;
    ASSERT_NE(indent, veska::Node{});
    // The eye is reached by its place, as the sibling after the indentation, so a change in the
    // order of the row's children has to be followed here.
    const veska::Node eye = veska::node_get(r.t(), indent)->next;
    r.click(r.centre(eye));
    r.deliver();
    EXPECT_FALSE(r.active().props.visible);
    // The opacity slider, dragged and let go: one "Opacity" step.
    const veska::Node opacity = r.last_named("Opacity");
    // The options bar may have a node of the same name, so the role confirms that the slider was
    // found.
    ASSERT_EQ(veska::node_get(r.t(), opacity)->access.role, veska::Role::Slider);
    veska::slider_set(r.ui(), opacity, 0.25f);
    r.deliver();
    EXPECT_NEAR(r.active().props.opacity, 0.25f, 1e-4);
    // The adjustment menu opens above its button and makes a Levels layer.
    r.click(r.centre(r.named("New adjustment layer")));
    r.deliver();
    ASSERT_TRUE(r.s.adjust_menu_open);
    const veska::Node levels = r.named("Levels");
    ASSERT_NE(levels, veska::Node{});
    r.click(r.centre(levels));
    r.deliver();
    EXPECT_EQ(r.active().kind, Layer_Kind::Adjustment);
    EXPECT_FALSE(r.s.adjust_menu_open);
    // Delete takes the active layer away.
    const std::size_t before = r.s.doc->stack.size();
    // Three layers are in the stack by now, the two pixel layers and the Levels layer just made,
    // so two remain.
    r.click(r.centre(r.named("Delete layer")));
    r.deliver();
    EXPECT_EQ(r.s.doc->stack.size(), before - 1);
}

TEST(Paint_Layers_Panel, ADoubleClickRenamesTheRow) {
    Layers_Rig r;
    const veska::Node row = r.named(r.name_at(0));
    ASSERT_NE(row, veska::Node{});
    const veska::Rect box = r.abs(row);
    const veska::Vec2 at{box.x + box.w - 40, box.y + box.h / 2};
    r.click(at);
    // Both clicks fall on the same point with no delivery between them, so they count as one
    // double click on the same row.
    r.click(at);
    r.deliver();
    EXPECT_EQ(r.s.rename_id, r.s.doc->active);
    EXPECT_NE(r.named("Layer name"), veska::Node{}) << "the name is a field now";
}

}  // namespace

namespace {

// The History list beside the layers: with a hundred steps only the rows in sight are
// built, the newest at the end once scrolled there; a click on a row jumps to its step in
// one message.
TEST(Paint_History_List, AHundredStepsBuildOnlyTheRowsInSightAndARowJumps) {
    Layers_Rig r;
    const std::uint32_t id = r.s.doc->active;
    // The layer starts visible, so even passes hide it and odd ones show it. Each message is then
    // a real change and leaves one step, 100 in all.
    for (int i = 0; i < 100; ++i) update(r.s, msg::Layer_Visible{id, i % 2 == 0 ? false : true});
    update(r.s, msg::Side_Tab{1});
    r.build();
    r.build();
    const auto names = imagecore::history_names(*r.s.doc);
    ASSERT_EQ(names.names.size(), 100u);
    EXPECT_TRUE(r.shows("New picture"));
    std::size_t built = 0;
    // The steps alternate between two names, so counting the nodes that carry either one counts
    // the step rows that were built.
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; (d = veska::node_get(r.t(), n)); n = d->next) {
            if (d->access.name == names.names[0] || d->access.name == names.names[1]) ++built;
            self(self, d->first);
        }
    };
    walk(walk, r.t().root);
    EXPECT_GT(built, 3u);
    EXPECT_LT(built, 40u) << "rows far out of sight are not built";
    // The third row (step 2) undoes the 98 steps after it at once: hidden, then shown.
    const veska::Node first = r.named(names.names[0]);
    ASSERT_NE(first, veska::Node{});
    const veska::Rect box = r.abs(first);
    // Empties the queue, so that what is read after the click comes from the click alone.
    r.sent();
    // "New picture" is step 0 and the row found here is step 1. One and a half row heights below
    // its top is the middle of the next row, step 2; the 2 more pixels stay well inside it.
    r.click({box.x + box.w / 2, box.y + box.h * 1.5f + 2});
    const std::vector<Msg> got = r.sent();
    ASSERT_EQ(got.size(), 1u);
    const auto* go = std::get_if<msg::History_Go>(&got[0]);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->n, 2);
    update(r.s, got[0]);
    EXPECT_EQ(imagecore::history_names(*r.s.doc).cursor, 2);
    EXPECT_TRUE(imagecore::layer(*r.s.doc, id)->props.visible);
    // Step 1 was a hiding and step 2 a showing, so the layer's visibility tells which step the
    // document stands at.
    update(r.s, msg::History_Go{1});
    EXPECT_FALSE(imagecore::layer(*r.s.doc, id)->props.visible);
    update(r.s, msg::History_Go{99});
    EXPECT_EQ(imagecore::history_names(*r.s.doc).cursor, 99) << "redone up to there in one message";
}

}  // namespace

}  // namespace layers_panel_test
