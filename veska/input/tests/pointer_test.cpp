// Pointer routing over a fixed scene: hit testing at edges, disabled targets, press
// capture, click series, hover order, pointer areas, tracks and presses outside overlays.
#include <gtest/gtest.h>

#include "veska/testing/input_helpers.hpp"

using namespace it;

namespace {

// The default argument is evaluated where button is called, so leaf gets the caller's source line.
// Without the parameter, two buttons with key 0 would both hand leaf one and the same place, the
// line inside this helper.
Node button(Ui& ui, int msg, std::uint64_t key = 0, std::source_location loc = std::source_location::current()) {
    Node n = vt::leaf(ui, key, loc);
    clickable(ui, n, {.on_click = m(msg)});
    return n;
}

}  // namespace

TEST(Pointer, HitTestEdgesFlagsAndOverhang) {
    Scene s;
    Ui& ui = s.ui;
    Node outer = vt::group(ui);
    Node inner = vt::leaf(ui);
    Node hidden = vt::group(ui);
    Node under_hidden = vt::leaf(ui);
    end(ui);
    Node pass = vt::group(ui);
    Node pass_child = vt::leaf(ui);
    end(ui);
    end(ui);
    s.done();
    // Rectangles are set by hand once the tree is finished, and they are in the root's
    // coordinates, not the parent's. Inner covers 100 to 150 on both axes; were it relative to
    // outer it would begin at 110 and (105,105) would not reach it.
    place(ui, outer, {10, 10, 100, 100});
    place(ui, inner, {100, 100, 50, 50});  // sticks out of outer
    place(ui, hidden, {10, 10, 30, 30});
    place(ui, under_hidden, {10, 10, 30, 30});
    place(ui, pass, {60, 10, 40, 40});
    // The child covers x 60 to 70 and y 10 to 20 of pass, so (62,12) lands on it while (80,40)
    // lands on pass alone.
    place(ui, pass_child, {60, 10, 10, 10});
    // The flag goes on the parent and not on under_hidden, though both cover (20,20). The expected
    // outer therefore shows that a hidden node takes its children out of the search too.
    node_get(ui.tree, hidden)->set(Node_Flag::Hidden);
    node_get(ui.tree, pass)->set(Node_Flag::Hit_Children);
    struct Case {
        Vec2 p;
        Node want;
    } cases[] = {
        {{10, 10}, outer},           // left and top edges are inside
        {{110, 50}, ui.tree.root},   // the right edge is outside
        {{50, 110}, ui.tree.root},   // the bottom edge is outside
        {{105, 105}, inner},         // inside both
        {{130, 130}, ui.tree.root},  // outside the parent, though inside the child
        {{20, 20}, outer},           // a hidden subtree takes nothing
        {{80, 40}, outer},           // Hit_Children without a child hit falls through
        {{62, 12}, pass_child},
    };
    for (const Case& c : cases) EXPECT_EQ(hit_test(ui, c.p), c.want) << c.p.x << "," << c.p.y;
    // One flag is set at a time and cleared again before the next, so a failure belongs to a
    // single flag. The same point gave inner in the table above, so getting the root means the
    // flag on outer shuts out its child as well.
    for (Node_Flag f : {Node_Flag::Inert, Node_Flag::Exiting, Node_Flag::Hit_Transparent}) {
        node_get(ui.tree, outer)->set(f);
        EXPECT_EQ(hit_test(ui, {105, 105}), ui.tree.root);
        node_get(ui.tree, outer)->clear(f);
    }
}

TEST(Pointer, DisabledButtonStopsTheWalkToItsLabel) {
    Scene s;
    Ui& ui = s.ui;
    Node panel = vt::group(ui);
    Node btn = vt::group(ui);
    Node text = vt::label(ui, "OK");
    end(ui);
    end(ui);
    s.done();
    clickable(ui, panel, {.on_click = m(1)});
    clickable(ui, btn, {.on_click = m(2)});
    place(ui, panel, {0, 0, 100, 100});
    place(ui, btn, {10, 10, 50, 20});
    place(ui, text, {12, 12, 20, 10});
    // The label has no handler, so the walk climbs from it to the nearest clickable ancestor and
    // stops there, before reaching panel.
    EXPECT_EQ(interactive_target(ui, text), btn);
    node_get(ui.tree, btn)->set(Node_Flag::Disabled);
    // The walk ends at the disabled button instead of climbing on to panel. If it went on,
    // pressing a disabled button would send panel's message 1.
    EXPECT_EQ(interactive_target(ui, text), no_node);
    pointer_button(ui, Mouse_Button::Left, true, {15, 15});
    pointer_button(ui, Mouse_Button::Left, false, {15, 15});
    EXPECT_TRUE(take(ui).empty());
    // A click made directly on the node, with no pointer involved, must be refused by the same
    // flag.
    EXPECT_FALSE(click(ui, btn));
}

TEST(Pointer, PressCaptureFollowsThePointerAndClicksOnlyOverThePressedNode) {
    Scene s;
    Ui& ui = s.ui;
    Node b = button(ui, 7);
    s.done();
    place(ui, b, {10, 10, 40, 20});
    // The reference is read after each later step. Nothing in this test adds or removes nodes once
    // it is taken, which is what keeps it usable.
    const Node_Data& d = *node_get(ui.tree, b);

    pointer_button(ui, Mouse_Button::Left, true, {20, 20});
    EXPECT_TRUE(d.has(Node_Flag::Pressed));
    EXPECT_EQ(ui.tree.focus, b);
    // A press moves the focus but does not mark it as visible.
    EXPECT_FALSE(ui.tree.focus_visible);
    // Leaving the node drops its Pressed flag but not the capture: the move back to (21,21) sets
    // the flag again with no new press, and the release there still clicks.
    pointer_move(ui, {100, 100}, true);
    EXPECT_FALSE(d.has(Node_Flag::Pressed));
    pointer_move(ui, {21, 21}, true);
    EXPECT_TRUE(d.has(Node_Flag::Pressed));
    EXPECT_TRUE(pointer_button(ui, Mouse_Button::Left, false, {21, 21}));
    EXPECT_EQ(take(ui), std::vector<int>{7});

    pointer_button(ui, Mouse_Button::Left, true, {20, 20});
    // The release reports true although it sends no message, because it ends a press that the
    // button had captured.
    EXPECT_TRUE(pointer_button(ui, Mouse_Button::Left, false, {150, 150}));  // released off it
    EXPECT_FALSE(d.has(Node_Flag::Pressed));
    EXPECT_TRUE(take(ui).empty());
}

TEST(Pointer, ClickPairsNeedFourHundredMillisecondsAndFourPixels) {
    struct Case {
        double dt;
        float dx, dy;
        std::vector<int> want;
    } cases[] = {
        {400, 4, 4, {1, 1, 2}},
        {401, 0, 0, {1, 1}},
        {100, 5, 0, {1, 1}},
        {100, 0, 5, {1, 1}},
        {0, 0, 0, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        Scene s;
        Ui& ui = s.ui;
        Node n = vt::leaf(ui);
        clickable(ui, n, {.on_click = m(1), .on_double_click = m(2)});
        s.done();
        place(ui, n, {0, 0, 100, 100});
        Input_State& in = s.in();
        // The series is timed by event_ms, which the test sets itself. The first press is at 1000
        // and the second at 1000 plus dt, so the case of 401 presses at 1401 and misses the limit
        // by one.
        in.event_ms = 1000;
        pointer_button(ui, Mouse_Button::Left, true, {10, 10});
        pointer_button(ui, Mouse_Button::Left, false, {10, 10});
        in.event_ms = 1000 + c.dt;
        Vec2 p{10 + c.dx, 10 + c.dy};
        pointer_button(ui, Mouse_Button::Left, true, p);
        pointer_button(ui, Mouse_Button::Left, false, p);
        // The second click of a pair sends the plain message again before the double one, hence 1,
        // 1, 2 and not 1, 2.
        EXPECT_EQ(take(ui), c.want) << c.dt << " ms, " << c.dx << "/" << c.dy << " px";
    }
}

TEST(Pointer, PointerAreaDoublePressAndCursorBetweenHitAndHot) {
    struct Case {
        double dt;
        float dx;
        bool dbl;
    } cases[] = {{400, 4, true}, {401, 0, false}, {10, 5, false}};
    // A fresh scene per case keeps the last press of one case from pairing with the first press of
    // the next.
    for (const Case& c : cases) {
        Scene s;
        Ui& ui = s.ui;
        Node area = vt::group(ui);
        Node inside = vt::leaf(ui);
        end(ui);
        s.done();
        place(ui, area, {0, 0, 100, 100});
        place(ui, inside, {0, 0, 50, 50});
        pointer_area(ui, area, {.on_double_click = m(9), .cursor = Cursor::Crosshair});
        Input_State& in = s.in();
        in.event_ms = 50;
        pointer_button(ui, Mouse_Button::Left, true, {10, 10});
        // The node under the pointer is inside, which has no area of its own; the cursor comes
        // from the ancestor that has one.
        EXPECT_EQ(pointer_area_cursor(ui).cursor, Cursor::Crosshair);
        pointer_button(ui, Mouse_Button::Left, false, {10, 10});
        // Registered again by the next view pass: the first press is kept.
        pointer_area(ui, area, {.on_double_click = m(9), .cursor = Cursor::Crosshair});
        in.event_ms = 50 + c.dt;
        pointer_button(ui, Mouse_Button::Left, true, {10 + c.dx, 10});
        // Messages are read before the second release, so an area sends its double click on the
        // press itself, unlike a clickable node, where the tests read them after the release.
        EXPECT_EQ(take(ui), c.dbl ? std::vector<int>{9} : std::vector<int>{}) << c.dt << " " << c.dx;
    }
    // An area above the hot node neither records presses nor shapes the cursor.
    Scene s;
    Ui& ui = s.ui;
    Node area = vt::group(ui);
    Node b = button(ui, 3);
    end(ui);
    s.done();
    place(ui, area, {0, 0, 100, 100});
    place(ui, b, {0, 0, 50, 50});
    pointer_area(ui, area, {.on_double_click = m(9), .cursor = Cursor::Move});
    // At (10,10) the button is the hot node and the area is its parent, so the area's cursor must
    // not show. At (70,70) the pointer is past the button's 50 pixels and the area counts again.
    pointer_move(ui, {10, 10}, true);
    EXPECT_FALSE(pointer_area_cursor(ui).set);
    pointer_move(ui, {70, 70}, true);
    EXPECT_EQ(pointer_area_cursor(ui).cursor, Cursor::Move);
}

TEST(Pointer, NestedHoverTellsOutermostFirstAndLeavesInnermostFirst) {
    Scene s;
    Ui& ui = s.ui;
    Node a = vt::group(ui);
    Node b = vt::group(ui);
    Node c = vt::leaf(ui);
    end(ui);
    end(ui);
    s.done();
    place(ui, a, {0, 0, 100, 100});
    place(ui, b, {0, 0, 50, 50});
    place(ui, c, {0, 0, 20, 20});
    int tag = 1;
    for (Node n : {a, b, c}) {
        // The tags tell the three nodes apart in the messages. The expected numbers are ten times
        // the tag, plus one on entering: 21 is b entered and 20 is b left.
        node_get(ui.tree, n)->tag = std::uint64_t(tag++);
        hoverable(ui, n, handler_fn(bool_msg));
    }
    pointer_move(ui, {5, 5}, true);
    EXPECT_EQ(take(ui), (std::vector<int>{11, 21, 31}));
    // The point (30,30) is outside c, which ends at 20, but inside b, which ends at 50. So c alone
    // hears that it was left, and a and b hear nothing new.
    pointer_move(ui, {30, 30}, true);
    EXPECT_EQ(take(ui), (std::vector<int>{30}));
    pointer_leave(ui);
    EXPECT_EQ(take(ui), (std::vector<int>{20, 10}));
    // Entering moves without `moved` tell no hover handler.
    pointer_move(ui, {5, 5}, false);
    EXPECT_TRUE(take(ui).empty());
}

// Packs a track event into one number so that a whole sequence compares as a list: x times 1000,
// then 100 for inside, 10 for held and 1 for the left button. A held drag at x 80 outside the node
// gives 80000 + 10 + 1 = 80011. The y position is left out, so the tests vary x.
Msg track_msg(const Ev<Pointer_At>& e) {
    return Msg{int(e.value.pos.x) * 1000 + (e.value.inside ? 100 : 0) + (e.value.held ? 10 : 0) +
               (e.value.buttons.has(Mouse_Button::Left) ? 1 : 0)};
}

TEST(Pointer, TracksFollowPressesOutsideUntilRelease) {
    Scene s;
    Ui& ui = s.ui;
    Node n = vt::leaf(ui);
    s.done();
    place(ui, n, {0, 0, 50, 50});
    pointer_track(ui, n, handler_fn(track_msg));
    pointer_move(ui, {10, 10}, true);
    // Track events wait until this call, so each list below holds what happened since the previous
    // delivery.
    deliver_tracks_and_samples(ui);
    EXPECT_EQ(take(ui), (std::vector<int>{10100}));
    pointer_button(ui, Mouse_Button::Left, true, {10, 10});
    pointer_move(ui, {80, 10}, true);  // dragged out, still held
    deliver_tracks_and_samples(ui);
    EXPECT_EQ(take(ui), (std::vector<int>{10111, 80011}));
    pointer_button(ui, Mouse_Button::Left, false, {80, 10});
    deliver_tracks_and_samples(ui);
    // The release is told even though the pointer is outside and no longer held, so the handler
    // learns that the drag ended. The next move out there is silent.
    EXPECT_EQ(take(ui), (std::vector<int>{80000}));
    pointer_move(ui, {90, 10}, true);  // outside and not held: nothing to tell
    deliver_tracks_and_samples(ui);
    EXPECT_TRUE(take(ui).empty());
}

// A program too busy to draw between them hears a whole drag at once: the moves between
// the edges fold into one, the press and the release each keep their own place.
TEST(Pointer, ATrackHearsEachButtonEdgeWhereItHappened) {
    Scene s;
    Ui& ui = s.ui;
    Node n = vt::leaf(ui);
    s.done();
    place(ui, n, {0, 0, 50, 50});
    pointer_track(ui, n, handler_fn(track_msg));
    pointer_move(ui, {10, 10}, true);
    pointer_button(ui, Mouse_Button::Left, true, {10, 10});
    pointer_move(ui, {30, 10}, true);
    pointer_move(ui, {80, 10}, true);
    pointer_button(ui, Mouse_Button::Left, false, {80, 10});
    deliver_tracks_and_samples(ui);
    // Five events give four messages. The moves to 30 and 80 have no button edge between them and
    // fold into the later one, while the hover move at 10 stays apart from the press at the same
    // spot.
    EXPECT_EQ(take(ui), (std::vector<int>{10100, 10111, 80011, 80000}));
}

TEST(Pointer, SampleCollectorWithoutHoverStartsAtAPressAndFollowsTheStroke) {
    Scene s;
    Ui& ui = s.ui;
    Node n = vt::leaf(ui);
    s.done();
    place(ui, n, {10, 10, 50, 50});
    // The handler below is a lambda without captures, turned into a plain function pointer by the
    // unary plus, so it can reach the list only if it is static. Clearing it drops what an earlier
    // run in the same process left behind.
    static std::vector<Vec2> got;
    got.clear();
    pointer_samples(ui, n, handler_fn(+[](const Ev<Pointer_Samples>& e) {
                        for (const Pointer_Sample& p : e.value.samples) got.push_back(p.pos);
                        return Msg{int(e.value.samples.size())};
                    }),
                    false);
    Pointer_Sample mv;
    pointer_sample(ui, mv, {20, 20});
    deliver_tracks_and_samples(ui);
    EXPECT_TRUE(take(ui).empty());
    Pointer_Sample press{.kind = Sample_Kind::Press, .buttons = {Mouse_Button::Left}};
    pointer_sample(ui, press, {20, 20});
    Pointer_Sample out{.kind = Sample_Kind::Move, .buttons = {Mouse_Button::Left}};
    // The point is far outside the node, which ends at 60, but the press began on it, so the
    // stroke keeps collecting there.
    pointer_sample(ui, out, {200, 200});
    Pointer_Sample up{.kind = Sample_Kind::Release};
    pointer_sample(ui, up, {200, 200});
    // This move is back over the node but comes after the release, so it must not be collected:
    // the count of 3 below is the press, the move out and the release.
    pointer_sample(ui, mv, {20, 20});
    deliver_tracks_and_samples(ui);
    EXPECT_EQ(take(ui), (std::vector<int>{3}));
    ASSERT_EQ(got.size(), 3u);
    // Positions are relative to the node's corner at (10,10), so 20 becomes 10 and 200 becomes
    // 190, beyond the node's own size.
    EXPECT_EQ(got[0], (Vec2{10, 10}));
    EXPECT_EQ(got[1], (Vec2{190, 190}));
}

TEST(Pointer, PressOutsideDismissesUnprotectedOverlaysAndDoesNothingElse) {
    Scene s;
    Ui& ui = s.ui;
    Node anchor = button(ui, 1);
    Node other = button(ui, 2);
    // Opens the overlay layer as the parent for what follows, so pop is no child of the root's
    // content. The first end closes pop and the second closes this scope.
    scope_open(ui, ui.tree.overlay, std::source_location::current());
    Node pop = vt::group(ui);
    Node item = button(ui, 3);
    end(ui);
    end(ui);
    s.done();
    place(ui, anchor, {0, 0, 40, 20});
    place(ui, other, {100, 100, 40, 20});
    place(ui, pop, {0, 20, 80, 60});
    place(ui, item, {0, 20, 80, 20});
    Input_State& in = s.in();
    set_rule(ui, pop, {.msg = m(99), .anchor = anchor, .panel = pop});
    // On the anchor and inside the panel: no dismissal.
    pointer_button(ui, Mouse_Button::Left, true, {5, 5});
    pointer_button(ui, Mouse_Button::Left, false, {5, 5});
    pointer_button(ui, Mouse_Button::Left, true, {5, 25});
    pointer_button(ui, Mouse_Button::Left, false, {5, 25});
    // The press at y 25 falls on item, which spans 20 to 40. Both clicks go through and 99 is
    // missing, so neither the anchor nor the panel counts as outside.
    EXPECT_EQ(take(ui), (std::vector<int>{1, 3}));
    Node focus_before = ui.tree.focus;
    pointer_button(ui, Mouse_Button::Left, true, {110, 110});
    pointer_button(ui, Mouse_Button::Left, false, {110, 110});
    EXPECT_EQ(take(ui), (std::vector<int>{99}));  // no click on `other`, no focus move
    EXPECT_EQ(ui.tree.focus, focus_before);
    // The rule is still registered after its message went out, now marked as fired.
    EXPECT_TRUE(in.dismiss_rules.find(pop)->fired);
}

TEST(Pointer, MiddleClickNeedsPressAndReleaseOnTheSameNode) {
    Scene s;
    Ui& ui = s.ui;
    Node a = vt::leaf(ui);
    Node b = vt::leaf(ui);
    s.done();
    place(ui, a, {0, 0, 50, 50});
    place(ui, b, {50, 0, 50, 50});
    middle_click(ui, a, m(5));
    middle_click(ui, b, m(6));
    EXPECT_TRUE(pointer_button(ui, Mouse_Button::Middle, true, {10, 10}));
    // The nodes meet at x 50, so a release at 60 is on b while the press was on a. Neither 5 nor 6
    // may be sent.
    EXPECT_FALSE(pointer_button(ui, Mouse_Button::Middle, false, {60, 10}));
    EXPECT_TRUE(take(ui).empty());
    pointer_button(ui, Mouse_Button::Middle, true, {10, 10});
    EXPECT_TRUE(pointer_button(ui, Mouse_Button::Middle, false, {12, 10}));
    EXPECT_EQ(take(ui), (std::vector<int>{5}));
}

TEST(Pointer, KeysOnlyFocusSliderDragsWithoutTakingFocus) {
    Scene s;
    Ui& ui = s.ui;
    Node field = button(ui, 1);
    Node slider = vt::leaf(ui);
    s.done();
    place(ui, field, {0, 0, 50, 20});
    place(ui, slider, {0, 50, 100, 20});
    node_get(ui.tree, slider)->set(Node_Flag::Focusable);
    node_get(ui.tree, slider)->set(Node_Flag::Keys_Only_Focus);
    change_f32(ui, slider, handler_msg<float>(Msg{4}));
    // The focus is put on another node first, so that a press on the slider taking it would show.
    set_focus(ui, field, false);
    pointer_button(ui, Mouse_Button::Left, true, {10, 55});
    // The change handler is what makes this plain leaf draggable as a slider. The press must be
    // held by it even though Keys_Only_Focus leaves the focus on field.
    EXPECT_EQ(s.in().slider_held, slider);
    EXPECT_EQ(ui.tree.focus, field);
    pointer_button(ui, Mouse_Button::Left, false, {10, 55});
    EXPECT_EQ(s.in().slider_held, no_node);
}
