// A finger and a pen as the run loop hands them to a window: taps, scrolls with and
// without a fling, slider drags, held-button drags, cancels, second fingers, the pen's
// presses and samples, and touch sizing switched by the seat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "veska/input/drag.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;
namespace pf = platform;

namespace {

// Where the slider hook writes its points. The hook is a lambda without captures and cannot hold
// the rig, so the constructor sets this pointer and the destructor clears it. With two rigs alive
// at once, points would go to the one made last.
std::vector<Vec2>* slid = nullptr;

// A button at the top, a scroll area of 40 rows below it and a slider stand-in.
struct Rig : vr::View_Rig {
    Node btn{}, area{}, knob{}, row0{};
    std::vector<Vec2> slider_at;
    Rig() : View_Rig({300, 300}) {
        slid = &slider_at;
        // The view captures this, so a rig must stay where it was built; copying or moving it
        // would leave the lambda writing to the old object. The node members are assigned again on
        // each run of the view.
        view = [this](Ui& ui) {
            Layout_Props& root = node_get(ui.tree, ui.tree.root)->layout;
            root.axis = Axis::Column;
            root.align = Align::Start;
            btn = box(ui, {.width = 100, .height = 40, .key = 1});
            clickable(ui, btn, {.on_click = m(1), .on_double_click = m(3)});
            knob = box(ui, {.width = 200, .height = 30, .key = 2});
            // The change handler marks a plain box as a slider for the input code. Its message 2
            // serves as a tell-tale: a test that expects an empty list also shows that no value
            // change was sent.
            input_of(ui).on_change_f32[knob] = handler_fn(+[](const Ev<float>&) { return Msg{2}; });
            area = scroll(ui, {.width = 200, .height = 100}, 3);
            // Forty rows of 20 make 800 pixels in an area of 100, so the scrolls of 20 and 30 in
            // the tests stay well clear of the end. The keys 10 to 49 tell rows made by one line
            // apart.
            for (std::uint64_t i = 0; i < 40; ++i) {
                Node r = box(ui, {.width = 200, .height = 20, .key = 10 + i});
                if (i == 0) row0 = r;
            }
            end(ui);
        };
        // Takes the place of the real slider code: it notes the point and returns true without
        // touching a value.
        in().hooks.slider_pointer = [](Ui&, Node, Vec2 p) {
            slid->push_back(p);
            return true;
        };
        build();
        build();
    }
    ~Rig() { slid = nullptr; }
    // Reads the laid-out rectangle, so the view must have been built before a centre is asked for.
    Vec2 centre(Node n) {
        Rect r = node_get(t(), n)->abs;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The ms argument is the touch's own time stamp and is separate from rt.now_ms, the time at
    // which the program handles it. Tests that leave it at 0 steer by now_ms alone. The id
    // defaults to 5, the finger the tests follow.
    void touch(pf::Touch_Phase ph, Vec2 at, std::int32_t id = 5, std::uint32_t ms = 0) {
        dispatch_event(rt, pf::Ev_Touch{pf::Surface(1), id, ph, {at.x, at.y}, ms});
    }
    float offset_y() { return t().scrolls.find(area)->offset.y; }
};

}  // namespace

TEST(Touch, AFingerThatBarelyMovesIsATapWhereItWentDownAndLeavesNoHover) {
    // A shift of 7.9 pixels still counts as a tap, while the tests below start a press or a drag
    // with moves of 10 pixels or more.
    for (float moved : {0.0f, 7.9f}) {
        Rig r;
        Vec2 at = r.centre(r.btn);
        r.touch(pf::Touch_Phase::Down, at);
        r.touch(pf::Touch_Phase::Move, {at.x + moved, at.y});
        EXPECT_TRUE(take(r.ui()).empty()) << "nothing before the finger lifts";
        r.touch(pf::Touch_Phase::Up, {at.x + moved, at.y});
        EXPECT_EQ(take(r.ui()), std::vector<int>{1}) << moved;
        EXPECT_EQ(r.in().hot, no_node) << "a finger leaves no hover behind";
    }
}

// Two taps pair as two clicks do, timed by their touches rather than by when the program
// gets to them.
TEST(Touch, TwoTapsAreADoubleClickByTheTimesOfTheirTouches) {
    struct Case {
        const char* what;
        std::uint32_t second_ms;
        double handled_ms;
        std::vector<int> sent;
    };
    // The two clocks are made to disagree. In the first case the touches are 150 ms apart but
    // handled at 1000 and 1600, and they pair; in the second they are 600 ms apart but handled at
    // the same moment, and they do not. Timing by the handling would turn both results round.
    const Case cases[] = {{"150 ms apart, handled 600 ms apart (a loaded machine)", 1150, 1600, {1, 1, 3}},
                          {"600 ms apart, handled in one turn", 1600, 1000, {1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        Vec2 at = r.centre(r.btn);
        r.rt.now_ms = 1000;
        r.touch(pf::Touch_Phase::Down, at, 5, 990);
        r.touch(pf::Touch_Phase::Up, at, 5, 1000);
        r.rt.now_ms = c.handled_ms;
        // The finger goes down 10 ms before it lifts in both taps, so the gap is the same whether
        // it is measured from the presses or from the lifts.
        r.touch(pf::Touch_Phase::Down, at, 5, c.second_ms - 10);
        r.touch(pf::Touch_Phase::Up, at, 5, c.second_ms);
        EXPECT_EQ(take(r.ui()), c.sent);
    }
}

TEST(Touch, ADragScrollsTheAreaUnderTheFingerAndFlingsOnlyWhenLiftedMoving) {
    for (bool rest : {false, true}) {
        Rig r;
        Vec2 at = r.centre(r.area);
        r.rt.now_ms = 1000;
        r.touch(pf::Touch_Phase::Down, at);
        r.rt.now_ms = 1016;
        r.touch(pf::Touch_Phase::Move, {at.x, at.y - 20});
        // The offset is the full 20 pixels: the distance needed to tell a drag from a tap is not
        // taken off, and the next 10 pixels bring it to 30.
        EXPECT_EQ(r.offset_y(), 20) << "the content follows the finger from where it went down";
        r.rt.now_ms = 1032;
        r.touch(pf::Touch_Phase::Move, {at.x, at.y - 30});
        EXPECT_EQ(r.offset_y(), 30);
        EXPECT_TRUE(take(r.ui()).empty()) << "no click";
        // The last move was at 1032. Lifting at 1040 is 8 ms later and still counts as moving;
        // lifting at 1200 is 168 ms later, by which time the finger has rested and no fling may
        // start.
        r.rt.now_ms = rest ? 1200 : 1040;
        r.touch(pf::Touch_Phase::Up, {at.x, at.y - 30});
        const Scroll_State& s = *r.t().scrolls.find(r.area);
        EXPECT_EQ(s.fling, !rest) << (rest ? "rested before lifting" : "lifted while moving");
        if (!rest) {
            EXPECT_GT(s.velocity.y, 0) << "onward, the way the content moved";
        }
    }
}

TEST(Touch, ASidewaysDragOnASliderMovesItAndACancelSendsNothing) {
    Rig r;
    Vec2 at = r.centre(r.knob);
    r.touch(pf::Touch_Phase::Down, at);
    // More across than down, 12 against 3, which makes it a slider drag.
    r.touch(pf::Touch_Phase::Move, {at.x + 12, at.y + 3});
    r.touch(pf::Touch_Phase::Move, {at.x + 30, at.y + 3});
    // The first point is that of the first move, not of the touch down: the slider hears nothing
    // until the finger has shown which way it goes.
    EXPECT_EQ(r.slider_at, (std::vector<Vec2>{{at.x + 12, at.y + 3}, {at.x + 30, at.y + 3}}));
    EXPECT_EQ(r.in().slider_held, r.knob);
    // The tracked finger is 5, yet a cancel with id 99 must end the drag too.
    r.touch(pf::Touch_Phase::Cancel, at, 99);  // whichever id it carries
    EXPECT_EQ(r.in().slider_held, no_node);
    EXPECT_TRUE(take(r.ui()).empty());
}

TEST(Touch, AFingerDraggedOffAButtonHoldsItThenReleasesOffItWithoutAClick) {
    Rig r;
    Vec2 at = r.centre(r.btn);
    r.touch(pf::Touch_Phase::Down, at);
    r.touch(pf::Touch_Phase::Down, r.centre(r.knob), 6);  // a second finger: ignored
    // The move is about 11 pixels, too far for a tap, and the button lies outside the scroll area,
    // so it becomes a press. The point is still on the button, which is 40 high with its centre at
    // 20.
    r.touch(pf::Touch_Phase::Move, {at.x + 5, at.y + 10});
    EXPECT_EQ(r.in().pressed, r.btn) << "a held left button from where it went down";
    r.touch(pf::Touch_Phase::Move, {at.x + 200, at.y + 10});
    // If the lift of finger 6 ended the press, the check after it would find no pressed node.
    r.touch(pf::Touch_Phase::Up, {at.x + 200, at.y + 10}, 6);  // not the tracked finger
    EXPECT_EQ(r.in().pressed, r.btn);
    r.touch(pf::Touch_Phase::Up, {at.x + 200, at.y + 10});
    EXPECT_TRUE(take(r.ui()).empty()) << "released off the button";
    EXPECT_EQ(r.in().pressed, no_node);
    // Back on it, a cancel takes the press away without a click.
    r.touch(pf::Touch_Phase::Down, at);
    r.touch(pf::Touch_Phase::Move, {at.x + 10, at.y});
    r.touch(pf::Touch_Phase::Cancel, at);
    EXPECT_EQ(r.in().pressed, no_node);
    // The cancel has to clear both the pressed node in the input state and the flag on the node
    // itself, or the button would go on looking pressed.
    EXPECT_FALSE(node_has(r.t(), r.btn, Node_Flag::Pressed));
    EXPECT_TRUE(take(r.ui()).empty());
}

TEST(Pen, ItPressesLikeAMouseAndHandsOnItsWholeSample) {
    Rig r;
    static std::vector<Pointer_Sample> got;
    got.clear();
    // The old view is copied into inner before the new lambda replaces it. Calling r.view from
    // inside instead would call this same lambda without end.
    r.view = [&r, inner = r.view](Ui& ui) {
        inner(ui);
        pointer_samples(ui, r.btn, handler_fn(+[](const Ev<Pointer_Samples>& e) {
                            for (const Pointer_Sample& p : e.value.samples) got.push_back(p);
                            return Msg{9};
                        }),
                        true);
    };
    r.build();
    Vec2 at = r.centre(r.btn);
    // Every event is at the button's centre with the same pressure and tilt; phase, time and
    // button are what vary. Contact is true for Down alone, and the serial simply repeats the
    // time.
    auto pen = [&](pf::Pen_Phase ph, std::uint32_t ms, std::uint8_t button = 0, bool pressed = false) {
        dispatch_event(r.rt, pf::Ev_Pen{.surface = pf::Surface(1),
                                        .phase = ph,
                                        .tool = pf::Pen_Tool::Pencil,
                                        .pos = {at.x, at.y},
                                        .pressure = 0.5f,
                                        .tilt = {10, -20},
                                        .rotation = 30,
                                        .distance = 0,
                                        .contact = ph == pf::Pen_Phase::Down,
                                        .button = button,
                                        .pressed = pressed,
                                        .time_ms = ms,
                                        .serial = ms});
    };
    pen(pf::Pen_Phase::Near, 10);
    pen(pf::Pen_Phase::Down, 20);
    pen(pf::Pen_Phase::Up, 30);
    // The presses are at 20 and 100, so 80 ms apart and well within the pairing time.
    pen(pf::Pen_Phase::Down, 100);
    EXPECT_EQ(r.in().clicks, 2) << "a second press within 400 ms is a double click";
    pen(pf::Pen_Phase::Up, 110);
    pen(pf::Pen_Phase::Button, 200, 1, true);
    EXPECT_TRUE(r.in().buttons.has(Mouse_Button::Middle)) << "the second barrel button is the middle one";
    pen(pf::Pen_Phase::Button, 210, 1, false);
    pen(pf::Pen_Phase::Away, 300);
    std::vector<int> msgs = take(r.ui());
    // Counted by value because the button also has a double-click message, 3, which the paired
    // presses can add to the list.
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 1), 2) << "two clicks";
    deliver_tracks_and_samples(r.ui());
    auto it = std::ranges::find_if(got, [](const Pointer_Sample& p) { return p.kind == Sample_Kind::Press; });
    // Stops the test if no press came through, since reading through the end iterator below would
    // be undefined.
    ASSERT_NE(it, got.end());
    const Pointer_Sample& press = *it;
    EXPECT_EQ(press.kind, Sample_Kind::Press);
    EXPECT_EQ(press.tool, Pen_Tool::Pencil);
    EXPECT_EQ(press.pressure, 0.5f);
    EXPECT_EQ(press.tilt, (Vec2{10, -20}));
    EXPECT_EQ(press.rotation, 30);
    EXPECT_TRUE(press.contact);
    // The search finds the earliest press, the one at 20 ms, so its click count is 1 although the
    // input state had reached 2 by the second.
    EXPECT_EQ(press.clicks, 1);
}

TEST(Touch, TheSeatsTouchScreenSwitchesTouchSizingOnce) {
    Rig r;
    // Cleared by hand so that the true seen below can come only from the event.
    r.sc().frame_wanted = false;
    dispatch_event(r.rt, pf::Ev_Input_Caps{true});
    EXPECT_TRUE(r.t().touch);
    EXPECT_TRUE(r.sc().frame_wanted);
    EXPECT_TRUE(node_has(r.t(), r.btn, Node_Flag::Dirty_Layout));
    r.sc().frame_wanted = false;
    dispatch_event(r.rt, pf::Ev_Input_Caps{true});
    EXPECT_FALSE(r.sc().frame_wanted) << "already so";
}

namespace {

// A drag source on the left, a drop target on the right.
struct Hold_Rig : vr::View_Rig {
    Node src{}, dst{};
    Hold_Rig() : View_Rig({400, 200}) {
        view = [this](Ui& ui) {
            Layout_Props& root = node_get(ui.tree, ui.tree.root)->layout;
            root.axis = Axis::Row;
            root.align = Align::Start;
            src = box(ui, {.width = 100, .height = 60, .key = 1});
            // Source and target both name "file", and the target's handler sends 9, so a 9 in the
            // messages means that a drop took place.
            draggable(ui, src, "file", 4, 1, nullptr, nullptr, {}, nullptr);
            dst = box(ui, {.width = 100, .height = 60, .key = 2});
            drop_target(ui, dst, handler_msg<Drop>(Msg{9}), "file", drop_bit(Drop_Position::On), {}, 0);
        };
        build();
        build();
    }
    void touch(pf::Touch_Phase ph, Vec2 at) { dispatch_event(rt, pf::Ev_Touch{pf::Surface(1), 5, ph, {at.x, at.y}}); }
    // Moves the clock and runs the end-of-turn step without an event. A finger that holds still
    // sends none, so this is how the tests let the hold time pass.
    void after(double ms) {
        rt.now_ms = ms;
        input_after_events(rt);
    }
    Vec2 centre(Node n) {
        Rect r = node_get(t(), n)->abs;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
};

}  // namespace

TEST(Touch, AFingerHeldStillOnADragSourcePicksItUp) {
    Hold_Rig r;
    r.rt.now_ms = 1000;
    r.touch(pf::Touch_Phase::Down, r.centre(r.src));
    // Without a planned wake-up the loop could sleep through the hold, as a still finger gives it
    // nothing to handle.
    EXPECT_GT(r.t().wake_at_ms, 0) << "a wake-up for the hold";
    // The finger went down at 1000, so this is 449 ms of holding, and the next step is 450, at
    // which the pick-up happens.
    r.after(1449);
    EXPECT_FALSE(r.in().drag_state.active) << "not yet";
    r.after(1450);
    ASSERT_TRUE(r.in().drag_state.active);
    EXPECT_EQ(r.in().drag_state.source, r.src);
    EXPECT_EQ(r.in().touch_track.state, Touch_State::Drag);
    r.touch(pf::Touch_Phase::Move, r.centre(r.dst));
    r.touch(pf::Touch_Phase::Up, r.centre(r.dst));
    r.after(1500);
    EXPECT_EQ(take(r.ui()), std::vector<int>{9}) << "dropped where the finger lifted";
    EXPECT_FALSE(r.in().drag_state.active);
}

TEST(Touch, AMovingOrCancelledFingerDropsNothing) {
    {
        Hold_Rig r;  // moved before the hold: a held left button, never a drag
        r.rt.now_ms = 1000;
        Vec2 at = r.centre(r.src);
        r.touch(pf::Touch_Phase::Down, at);
        r.touch(pf::Touch_Phase::Move, {at.x + 60, at.y});
        // The hold time has long passed at 600 ms, but the finger had moved 60 pixels first, and
        // that rules the pick-up out for the rest of this touch.
        r.after(1600);
        r.touch(pf::Touch_Phase::Move, r.centre(r.dst));
        r.touch(pf::Touch_Phase::Up, r.centre(r.dst));
        r.after(1700);
        EXPECT_FALSE(r.in().drag_state.active);
        EXPECT_TRUE(take(r.ui()).empty());
    }
    {
        Hold_Rig r;  // a cancelled drag ends without a drop
        r.rt.now_ms = 1000;
        r.touch(pf::Touch_Phase::Down, r.centre(r.src));
        r.after(1450);
        // Makes sure that a drag is under way, as the checks at the end would also pass if none
        // had ever begun.
        ASSERT_TRUE(r.in().drag_state.active);
        // The finger is over the target when the cancel comes, so a cancel treated as a lift would
        // send 9.
        r.touch(pf::Touch_Phase::Move, r.centre(r.dst));
        r.touch(pf::Touch_Phase::Cancel, r.centre(r.dst));
        r.after(2000);
        EXPECT_FALSE(r.in().drag_state.active);
        EXPECT_TRUE(take(r.ui()).empty());
    }
}
