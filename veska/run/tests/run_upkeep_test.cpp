// What follows each build of a view: overlays the view did not declare again leave and
// hand the focus back, menus realign their gutters, reveal requests age, an open reveal
// fence is reported, and the first focus comes after a pending Focus command.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/paint/paint.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;
namespace pf = platform;

namespace {

// A runtime with one open surface whose view is the test's.
using Rig = vr::View_Rig;

Node focusable_leaf(Ui& ui, std::uint64_t key, std::source_location loc = std::source_location::current()) {
    Node n = reconcile_child(ui, Kind_Tag::Box, key, loc, "leaf").n;
    node_get(ui.tree, n)->set(Node_Flag::Focusable);
    return n;
}

// An overlay of key 9 holding one focusable node (key 91), declared while `open`.
struct Popover {
    bool open = true;
    Transition exit{};
    Node card{}, inside{};
    void build(Ui& ui) {
        if (!open) return;
        card = overlay_begin(ui, 9).n;
        node_get(ui.tree, card)->style.exit = exit;
        inside = focusable_leaf(ui, 91);
        end(ui);
    }
};

TEST(After_View, ADismissedOverlayGivesTheFocusBackWhereItsRuleSays) {
    struct Case {
        const char* name;
        bool by_key, key_target, focus_inside;
        int want;  // 0: opener, 1: the keyboard return node, 2: the focus stays on `other`
    };
    const Case cases[] = {
        {"by key, with a keyboard return node", true, true, true, 1},
        {"by key, without one", true, false, true, 0},
        {"by the pointer", false, true, true, 0},
        {"focus elsewhere in the main tree", true, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Popover pop;
        Node opener{}, key_back{}, other{};
        r.view = [&](Ui& ui) {
            opener = focusable_leaf(ui, 1);
            key_back = focusable_leaf(ui, 2);
            other = focusable_leaf(ui, 3);
            pop.build(ui);
        };
        r.build();
        Dismiss_Rule rule;
        rule.return_focus = opener;
        rule.key_focus = c.key_target ? key_back : no_node;
        rule.by_key = c.by_key;
        r.in().dismiss_rules[pop.card] = rule;
        set_focus(r.ui(), c.focus_inside ? pop.inside : other, true);

        pop.open = false;
        r.build();
        EXPECT_FALSE(node_live(r.t(), pop.card));
        EXPECT_EQ(r.t().focus, (std::array{opener, key_back, other}[std::size_t(c.want)]));
        EXPECT_EQ(r.in().dismiss_rules.find(pop.card), nullptr);
    }
}

TEST(After_View, AnOverlayWithAnExitFadesOutButTheFocusReturnsAtOnce) {
    struct Case {
        const char* name;
        bool has_exit, reduce;
        bool exiting;  // still in the tree, playing its exit
    };
    const Case cases[] = {
        {"no exit transition: freed in the same build", false, false, false},
        {"an exit transition: fades out", true, false, true},
        {"reduced motion: freed at once", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Popover pop;
        if (c.has_exit) pop.exit = {Transition_Kind::Fade, 150, Easing::Ease_Out, false};
        r.t().theme.motion.reduce = c.reduce;
        Node opener{};
        r.view = [&](Ui& ui) {
            opener = focusable_leaf(ui, 1);
            pop.build(ui);
        };
        r.build();
        r.in().dismiss_rules[pop.card] = Dismiss_Rule{.return_focus = opener};
        set_focus(r.ui(), pop.inside, true);

        pop.open = false;
        r.build();
        const Node_Data* d = node_get(r.t(), pop.card);
        EXPECT_EQ(d != nullptr, c.exiting);
        if (d) {
            EXPECT_TRUE(d->has(Node_Flag::Exiting));
        }
        EXPECT_EQ(r.t().focus, opener) << "the focus does not wait in a fading overlay";
    }
}

TEST(After_View, AClosedModalReturnsTheFocusOnceAndClearsItself) {
    for (bool modal_is_child : {false, true}) {
        SCOPED_TRACE(modal_is_child ? "the modal is a node inside the overlay" : "the modal is the overlay");
        Rig r;
        Popover pop;
        Node before{}, opener{};
        r.view = [&](Ui& ui) {
            before = focusable_leaf(ui, 1);
            opener = focusable_leaf(ui, 2);
            pop.build(ui);
        };
        r.build();
        Input_State& in = r.in();
        in.modal = modal_is_child ? pop.inside : pop.card;
        in.modal_return = before;
        // The rule would send the focus elsewhere; the modal's return has taken it first.
        in.dismiss_rules[pop.card] = Dismiss_Rule{.return_focus = opener};
        set_focus(r.ui(), pop.inside, false);

        pop.open = false;
        r.build();
        EXPECT_EQ(in.modal, no_node);
        EXPECT_EQ(in.modal_return, no_node);
        EXPECT_EQ(r.t().focus, before);
        EXPECT_FALSE(r.t().focus_visible) << "the modal's return shows no ring";
    }
}

TEST(After_View, AnOverlayBuiltAgainStaysAndKeepsItsFocus) {
    Rig r;
    Popover pop;
    r.view = [&](Ui& ui) { pop.build(ui); };
    r.build();
    Node card = pop.card;
    set_focus(r.ui(), pop.inside, true);
    r.build();
    EXPECT_EQ(pop.card, card);
    EXPECT_EQ(r.t().focus, pop.inside);
}

TEST(After_View, AMenuGainingItsFirstLeadGivesItsWidthToTheOtherRows) {
    Rig r;
    int marked = -1;  // which of the four rows shows an icon
    Node rows[4]{};
    r.view = [&](Ui& ui) {
        Node menu = reconcile_child(ui, Kind_Tag::Box, 5, std::source_location::current(), "menu").n;
        scope_open(ui, menu, std::source_location::current());
        for (int i = 0; i < 4; ++i)
            rows[i] = menu_item(ui, "Row", {},
                                {.icon = i == marked ? Icon::Check : Icon::None, .key = 50 + std::uint64_t(i)});
        end(ui);
    };
    // Each row's lead slot (its first child) and the padding it starts its label with.
    auto pads = [&] {
        std::vector<float> out;
        for (Node n : rows) out.push_back(node_get(r.t(), node_get(r.t(), n)->first)->layout.padding[3]);
        return out;
    };
    float lead = menu_look(r.t().theme).icon_size + menu_look(r.t().theme).icon_gap;
    r.build();
    EXPECT_EQ(pads(), (std::vector<float>{0, 0, 0, 0}));
    marked = 1;
    r.build();
    EXPECT_EQ(pads(), (std::vector<float>{lead, 0, lead, lead})) << "the row with the icon keeps its own padding";
    r.build();
    EXPECT_EQ(pads(), (std::vector<float>{lead, 0, lead, lead})) << "nothing changes while a lead stays";
    marked = -1;
    r.build();
    EXPECT_EQ(pads(), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_TRUE(r.in().lead_rows.empty());
}

TEST(After_View, ARevealThatWantsAViewKeepsTheSurfaceBuildingForTwoMoreTurns) {
    for (bool hold : {false, true})
    for (bool wants : {true, false}) {
        SCOPED_TRACE(std::string(hold ? "a hold " : "a reveal ") + (wants ? "that wants a view" : "that waits for one"));
        Rig r;
        r.build();
        if (hold)
            r.ui().holds.push_back(Hold_Ask{.key = 77, .wants_view = wants});
        else
            r.ui().reveal_asks.push_back(Reveal_Ask{.key = 77, .wants_view = wants});
        int before = r.builds;
        for (int turn = 0; turn < 5; ++turn) {
            if (turn == 0) r.sc().view_wanted = true;  // the turn the command came in
            input_after_events(r.rt);                   // takes the Ui's request into the surface
            view_pass(r.rt);
        }
        EXPECT_EQ(r.builds - before, wants ? 3 : 1);
        std::size_t left = hold ? r.ui().holds.size() : r.ui().reveal_asks.size();
        EXPECT_EQ(left, wants ? 0u : 1u) << (wants ? "dropped after its third build" : "offered to one build so far");
    }
}

TEST(After_View, AnOpenRevealFenceIsReportedAndReset) {
    Rig r;
    r.view = [](Ui& ui) { ui.reveal_fence = 2; };
    testing::internal::CaptureStderr();
    r.build();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("veska: a widget left 2 view(s) of its own open; the reveal fence is reset\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(r.ui().reveal_fence, 0);
}

TEST(After_View, TheFirstFocusComesAfterAPendingFocusCommand) {
    // A panel asks for its first control while a Focus command names a later one: the
    // command is served first, and the first-focus request, coming after it, wins.
    Rig r;
    Node first{}, named{};
    r.view = [&](Ui& ui) {
        first = focusable_leaf(ui, 1);
        named = focusable_leaf(ui, 2);
    };
    r.build();
    r.sc().focus_asked = 2;
    r.in().focus_first_want = true;
    r.build();
    EXPECT_EQ(r.t().focus, first);
    EXPECT_EQ(r.sc().focus_asked, 0u) << "the command was served, not left waiting";
    // A modal opened with nothing focused gets its first node after its first build.
    Popover pop;
    set_focus(r.ui(), no_node, false);
    r.view = [&](Ui& ui) { pop.build(ui); };
    r.build();
    r.in().modal = pop.card;
    r.build();
    EXPECT_EQ(r.t().focus, pop.inside);
}

// A column of three rows (keys 1, 2, 3), 20 high, of which row 1 is dragged.
struct Rows {
    Node row[3]{};
    bool layer = true;
    void build(Ui& ui) {
        for (int i = 0; i < 3; ++i) {
            row[i] = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(i + 1), std::source_location::current(), "row").n;
            node_get(ui.tree, row[i])->layout.height = 20;
            set_layer(ui.tree, row[i], layer);
        }
    }
    std::vector<std::uint64_t> order(Tree& t) {
        std::vector<std::uint64_t> out;
        for (Node c = node_get(t, t.root)->first; const Node_Data* d = node_get(t, c); c = d->next) out.push_back(d->key);
        return out;
    }
};

Node preview_of(Tree& t) {
    for (Node c = node_get(t, t.overlay)->first; const Node_Data* d = node_get(t, c); c = d->next)
        if (d->key == 0xd5a6000000000001ull) return c;
    return no_node;
}

std::vector<std::string> texts_under(Tree& t, Node n) {
    std::vector<std::string> out;
    for (Node c = node_get(t, n)->first; const Node_Data* d = node_get(t, c); c = d->next) {
        if (auto* tk = std::get_if<Text_Kind>(&d->kind)) out.emplace_back(tk->str);
        for (auto& s : texts_under(t, c)) out.push_back(s);
    }
    return out;
}

TEST(After_View, TheDragPreviewNamesTheDragAndTakesTheSourcesLook) {
    struct Case {
        const char* name;
        bool keyboard, layer, handed_out;
        int count;
        const char* want_name;
        const char* form;  // "mirror", "chip" or "none"
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"a keyboard drag", true, true, false, 1,
         "Picked up Photo. Move to a target and press Ctrl+V to drop, Escape to cancel.", "mirror", {}},
        {"a pointer drag of three", false, true, false, 3, "Dragging Photo", "mirror", {"3"}},
        {"a source without a layer of its own", false, false, false, 1, "Dragging Photo", "chip", {"Photo"}},
        {"a chip of three", false, false, false, 3, "Dragging Photo", "chip", {"Photo", "3"}},
        {"a drag that left the window", false, true, true, 3, "Dragging Photo", "none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Rows rows;
        rows.layer = c.layer;
        r.view = [&](Ui& ui) { rows.build(ui); };
        r.build();
        Drag_State& d = r.in().drag_state;
        d.active = true;
        d.keyboard = c.keyboard;
        d.handed_out = c.handed_out;
        d.label = "Photo";
        d.count = c.count;
        d.pos = {30, 40};
        r.t().drag_source = rows.row[0];
        testing::internal::CaptureStderr();
        r.build();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no diagnostics";
        Node p = preview_of(r.t());
        const Node_Data* pd = node_get(r.t(), p);
        ASSERT_NE(pd, nullptr);
        EXPECT_EQ(pd->access.name, c.want_name);
        EXPECT_EQ(pd->access.live, Live::Polite);
        EXPECT_TRUE(pd->has(Node_Flag::Hit_Transparent));
        const Overlay_Rule* rule = r.t().overlay_rules.find(p);
        ASSERT_NE(rule, nullptr);
        EXPECT_TRUE(rule->fixed);
        EXPECT_EQ(rule->at, (Vec2{44, 50}));
        const Custom_Kind* ck = std::get_if<Custom_Kind>(&pd->kind);
        std::string form = ck && ck->paint == paint_drag_mirror ? "mirror" : pd->style.opacity == 0 ? "none" : "chip";
        EXPECT_EQ(form, c.form);
        if (ck) {
            EXPECT_EQ(Node(pd->tag), rows.row[0]);
            EXPECT_EQ(pd->layout.width, 400);
            EXPECT_EQ(pd->layout.height, 20);
        }
        EXPECT_EQ(texts_under(r.t(), p), c.texts);
        // When the drag ends the preview is no longer declared and fades out; the empty
        // preview of a drag outside the window has no exit to play.
        d = {};
        testing::internal::CaptureStderr();
        r.build();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const Node_Data* gone = node_get(r.t(), p);
        EXPECT_EQ(gone != nullptr, !c.handed_out);
        if (gone) {
            EXPECT_TRUE(gone->has(Node_Flag::Exiting));
        }
    }
}

TEST(After_View, AKeyboardDragPreviewOutlivesEveryBuild) {
    Rig r;
    Rows rows;
    r.view = [&](Ui& ui) { rows.build(ui); };
    r.build();
    Drag_State& d = r.in().drag_state;
    d.active = d.keyboard = true;
    d.label = "Row";
    r.t().drag_source = rows.row[0];
    d.target = rows.row[2];
    d.target_pos = Drop_Position::After;
    drag_preview_update(r.ui());
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{2, 3, 1}));
    // The view declares 1, 2, 3 again; after the build the preview stands once more.
    r.build();
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{2, 3, 1}));
    // Between targets the last one previewed holds.
    d.target = no_node;
    r.build();
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{2, 3, 1}));
    EXPECT_EQ(d.target, no_node);
    EXPECT_EQ(d.target_pos, Drop_Position::After);
    // Before row 2.
    d.target = rows.row[1];
    d.target_pos = Drop_Position::Before;
    drag_preview_update(r.ui());
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{1, 2, 3}));
    r.build();
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{1, 2, 3}));
    // A target that is not a sibling puts the node back where the build had it.
    d.target = rows.row[2];
    d.target_pos = Drop_Position::After;
    drag_preview_update(r.ui());
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{2, 3, 1}));
    d.target_pos = Drop_Position::On;
    drag_preview_update(r.ui());
    EXPECT_EQ(rows.order(r.t()), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_FALSE(d.preview_moved);
}

bool covers(const std::pmr::vector<Rect>& damage, Rect want) {
    for (const Rect& r : damage)
        if (r.x <= want.x && r.y <= want.y && r.x + r.w >= want.x + want.w && r.y + r.h >= want.y + want.h) return true;
    return false;
}

TEST(After_View, TheDragMirrorFollowsTheDragAndRepaintsWithItsSource) {
    Rig r;
    Rows rows;
    r.view = [&](Ui& ui) { rows.build(ui); };
    r.build();
    Drag_State& d = r.in().drag_state;
    d.active = true;
    d.label = "Photo";
    d.pos = {30, 40};
    r.t().drag_source = rows.row[0];
    r.build();
    Node p = preview_of(r.t());
    ASSERT_NE(node_get(r.t(), p), nullptr);
    // Between builds only the placement moves, and the preview is laid out again.
    node_get(r.t(), p)->clear(Node_Flag::Dirty_Layout);
    d.pos = {100, 120};
    drag_move_ghost(r.ui());
    EXPECT_EQ(r.t().overlay_rules.find(p)->at, (Vec2{114, 130}));
    EXPECT_TRUE(node_get(r.t(), p)->has(Node_Flag::Dirty_Layout));
    // The mirror draws the source's layer again at its own place, three quarters opaque
    // and as the source stands at rest.
    node_get(r.t(), rows.row[0])->abs = {0, 0, 400, 20};
    Node_Data& pd = *node_get(r.t(), p);
    pd.abs = {114, 130, 400, 20};
    Layer out;
    paint_drag_mirror(r.t(), p, pd, out);
    ASSERT_EQ(out.cmds.size(), 1u);
    const Draw_Layer* dl = std::get_if<Draw_Layer>(&out.cmds[0]);
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ(dl->node, rows.row[0]);
    EXPECT_FLOAT_EQ(dl->opacity, 0.75f);
    EXPECT_EQ(dl->shift, (Vec2{114, 130}));
    EXPECT_TRUE(dl->at_rest);
    // When the source's layer repaints, the mirror's place is damaged with it.
    r.t().damage.clear();
    node_get(r.t(), rows.row[0])->set(Node_Flag::Layer_Dirty);
    emit_dirty_layers(r.t());
    EXPECT_TRUE(covers(r.t().damage, {114, 130, 400, 20}));
    r.t().damage.clear();
    node_get(r.t(), rows.row[1])->set(Node_Flag::Layer_Dirty);
    emit_dirty_layers(r.t());
    EXPECT_FALSE(covers(r.t().damage, {114, 130, 400, 20})) << "another layer leaves the mirror alone";
    // After the drag the fading preview is no longer moved or damaged.
    d = {};
    r.build();
    r.t().damage.clear();
    Vec2 was = r.t().overlay_rules.contains(p) ? r.t().overlay_rules.find(p)->at : Vec2{};
    d.pos = {5, 5};
    drag_move_ghost(r.ui());
    drag_ghost_damage(r.t());
    EXPECT_TRUE(r.t().damage.empty());
    if (const Overlay_Rule* rule = r.t().overlay_rules.find(p)) {
        EXPECT_EQ(rule->at, was);
    }
}

}  // namespace
