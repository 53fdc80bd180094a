// Sliders through the run loop's dispatch: keys, marks, snapping, the pointer, the hold
// after a commit, readouts, and what is painted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <format>
#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/controls.hpp"

namespace slider_test {

using namespace it;
namespace pf = platform;

namespace {

// Packs the value into the message's int as tenths, rounded, so 51 arrives as 510 and the tests
// can compare whole lists of ints instead of floats.
Msg changed(const Ev<float>& e) {
    return Msg{int(std::lround(e.value * 10))};
}
// The offset keeps the two handlers apart in one list: over the range 0..100 a change gives
// 0..1000 and a commit 100000..101000. `Slider_Scene::take` relies on that gap to tell them apart.
Msg committed(const Ev<float>& e) {
    return Msg{100000 + int(std::lround(e.value * 10))};
}
const Handler<float> on_change = handler_fn(changed);
const Handler<float> on_commit = handler_fn(committed);
std::string percent(float v) {
    return std::format("{}%", int(std::lround(v)));
}

// A slider of 0..100 at (20, 20), 160 wide; the application keeps the value it receives
// when `follow` is set.
struct Slider_Scene {
    vr::Event_Rig r;
    // Assigned anew on each build, so read it after `r.build()` rather than keeping an old copy.
    Node s{};
    float value = 50, min = 0, max = 100, step = 0;
    std::vector<float> marks;
    Slider_Format format = nullptr;
    bool commit = true, disabled = false, follow = false;
    Slider_Size size = Slider_Size::Regular;
    // The view captures `this`, so a scene has to stay where it was constructed; a moved or copied
    // one would leave the lambda reading the old object. The build at the end makes `s` usable as
    // soon as the scene exists.
    Slider_Scene() {
        r.view = [this](Ui& ui) {
            Node_Data& root = *node_get(ui.tree, ui.tree.root);
            root.layout.padding = {20, 20, 20, 20};
            // The fields are read while the view runs, so a test that changes one has to build
            // again before the slider sees it.
            s = slider(ui, value, min, max, on_change,
                       {.step = step,
                        .size = size,
                        .label = "Volume",
                        .disabled = disabled,
                        .on_commit = commit ? on_commit : Handler<float>{}});
            slider_options(ui, s, marks, format);
        };
        r.build();
    }
    // Plays the application's part for one round: it drains the messages, stores the changes when
    // `follow` is set, then rebuilds so the slider gets the stored value. Commit codes are
    // skipped, and with several changes the last one wins, so 300 ends up as 30.
    std::vector<int> take() {
        std::vector<int> got = r.msgs();
        if (follow)
            for (int v : got)
                if (v < 100000) value = float(v) / 10;
        r.build();
        return got;
    }
    // The value held in the slider's own state, which can differ from the scene's `value` during a
    // hold.
    float shown() { return slider_state(r.t(), s)->value; }
};

}  // namespace

TEST(Slider, Keys) {
    struct Case {
        const char* what;
        float value, step;
        std::vector<float> marks;
        pf::Key key;
        pf::Mods mods;
        std::vector<int> want;  // on_change × 10, then 100000 + on_commit × 10
        bool used = true;
    };
    const pf::Mods shift{pf::Mod::Shift}, ctrl{pf::Mod::Ctrl};
    // With no step an arrow moves by range / 100, so 50 becomes 51 and sends 510, then 100510.
    // With step 5 the move comes first and the snap second: 12 + 5 = 17 goes to 15, and 12 − 5 = 7
    // goes to 5. Where the value cannot change, the change message is left out but the commit is
    // still sent. One case lists its marks as 75, 25, 50 to show that their order does not matter.
    const Case cases[] = {
        {"continuous: an arrow moves by a hundredth", 50, 0, {}, pf::Key::Right, {}, {510, 100510}},
        {"continuous: Shift moves by a tenth", 50, 0, {}, pf::Key::Left, shift, {400, 100400}},
        {"step 5 from 12: Right snaps 17 down to 15", 12, 5, {}, pf::Key::Right, {}, {150, 100150}},
        {"step 5 from 12: Left snaps 7 to 5", 12, 5, {}, pf::Key::Left, {}, {50, 100050}},
        {"Page_Up from 95 clamps at 100", 95, 0, {}, pf::Key::Page_Up, {}, {1000, 101000}},
        {"Home at the minimum still commits", 0, 0, {}, pf::Key::Home, {}, {100000}},
        {"Ctrl+Right jumps to the next mark", 50, 0, {75, 25, 50}, pf::Key::Right, ctrl, {750, 100750}},
        {"Ctrl+Right past the last mark goes to the maximum",
         75,
         0,
         {25, 50, 75},
         pf::Key::Right,
         ctrl,
         {1000, 101000}},
        {"Ctrl+Left goes to the mark below", 50, 0, {25, 50, 75}, pf::Key::Left, ctrl, {250, 100250}},
        {"Ctrl+Home with marks is not handled", 50, 0, {25, 50, 75}, pf::Key::Home, ctrl, {}, false},
        {"Ctrl+Home without marks is Home", 50, 0, {}, pf::Key::Home, ctrl, {0, 100000}},
        {"a letter is not handled", 50, 0, {}, pf::Key::A, {}, {}, false},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so no hold or focus carries over from the one before.
        Slider_Scene sc;
        sc.value = c.value;
        sc.step = c.step;
        sc.marks = c.marks;
        sc.r.build();
        set_focus(sc.r.ui(), sc.s, true);
        // Called directly, not through the run loop, because the return value is under test: it
        // says whether the key was used. No node is passed, which is why the slider is focused
        // first.
        EXPECT_EQ(slider_key(sc.r.ui(), map_key(c.key), mods_of(c.mods)), c.used) << c.what;
        EXPECT_EQ(sc.r.msgs(), c.want) << c.what;
    }
}

TEST(Slider, TheHoldAfterACommit) {
    Slider_Scene sc;
    set_focus(sc.r.ui(), sc.s, true);
    // The clock is set by hand, so the commit happens at exactly 1000 and the hold can be checked
    // on both sides of its end at 2000.
    sc.r.rt.now_ms = 1000;
    sc.r.key(pf::Key::Right);  // the application has not answered yet
    sc.r.build();
    EXPECT_FLOAT_EQ(sc.shown(), 51) << "the slider keeps its own value while it holds";
    sc.r.rt.now_ms = 1999;
    sc.r.build();
    EXPECT_FLOAT_EQ(sc.shown(), 51);
    sc.r.rt.now_ms = 2000;
    sc.r.build();
    EXPECT_FLOAT_EQ(sc.shown(), 50) << "after 1000 ms the application's value shows again";
    // An answer within max(step, range / 200) ends the hold at once.
    sc.r.key(pf::Key::Right);
    // The key moved the slider to 51 again. The tolerance is max(0, 100 / 200) = 0.5 and the
    // answer is 0.4 away, so it is accepted. The clock still stands at 2000, so elapsed time
    // cannot be what ended this hold.
    sc.value = 50.6f;
    sc.r.build();
    EXPECT_FLOAT_EQ(sc.shown(), 50.6f);
    // Without a commit handler there is no hold.
    sc.commit = false;
    sc.value = 20;
    // Built before the key is pressed so that the slider no longer has its commit handler by then.
    sc.r.build();
    sc.r.key(pf::Key::Right);
    sc.r.build();
    // The key asked for 21, but nobody stored it, and with no hold the next build brings back the
    // application's 20.
    EXPECT_FLOAT_EQ(sc.shown(), 20);
}

TEST(Slider, PointerDragsSnapAndCommitOnRelease) {
    Slider_Scene sc;
    sc.step = 10;
    sc.marks = {33};
    sc.follow = true;
    sc.r.build();
    Rect a = sc.r.abs(sc.s);
    float thumb = slider_look(sc.r.t().theme).thumb_size;
    sc.r.move({a.x + 1, a.y + a.h / 2});
    // One pixel in is still left of the centre of a thumb resting at the minimum, so the position
    // clamps to 0. The press sends a change at once but no commit.
    sc.r.press({a.x + 1, a.y + a.h / 2}, true);
    EXPECT_EQ(sc.take(), std::vector<int>{0}) << "the left edge gives the minimum";
    EXPECT_EQ(sc.r.t().focus, sc.s);
    // 34 % of the usable length: snapped to the step, not pulled to the mark at 33.
    float x = a.x + thumb / 2 + (a.w - thumb) * 0.34f;
    // The thumb's centre travels from thumb / 2 to w − thumb / 2, so the usable length is w −
    // thumb. A fraction of 0.34 means 34, which step 10 rounds to 30; the mark at 33 is nearer but
    // has no pull here.
    sc.r.move({x, a.y});
    EXPECT_EQ(sc.take(), std::vector<int>{300});
    EXPECT_TRUE(slider_state(sc.r.t(), sc.s)->dragging);
    sc.r.move({x + 1, a.y});
    EXPECT_TRUE(sc.take().empty()) << "no change, nothing sent";
    // The value already went out during the drag, so the release adds the commit without repeating
    // the change.
    sc.r.press({x + 1, a.y}, false);
    EXPECT_EQ(sc.take(), std::vector<int>{100300}) << "the release commits";
    EXPECT_FALSE(slider_state(sc.r.t(), sc.s)->dragging);
    // A disabled slider takes no pointer.
    sc.disabled = true;
    sc.r.build();
    // This spot near the right end would mean 100, far from the stored 30, so a press that got
    // through would show up as a message.
    sc.r.press({a.x + a.w - 1, a.y + a.h / 2}, true);
    sc.r.press({a.x + a.w - 1, a.y + a.h / 2}, false);
    EXPECT_TRUE(sc.take().empty());
}

TEST(Slider, HoverReadout) {
    Slider_Scene sc;
    sc.format = percent;
    sc.r.build();
    Rect a = sc.r.abs(sc.s);
    Slider_State& st = *slider_state(sc.r.t(), sc.s);
    EXPECT_EQ(st.value_text, "50%");
    EXPECT_EQ(node_get(sc.r.t(), sc.s)->access.value_text, "50%");
    EXPECT_EQ(node_get(sc.r.t(), sc.s)->custom()->overhang, 34);
    sc.r.move({a.x + a.w - 1, a.y + a.h / 2});
    // The text comes from the value under the pointer, here clamped to the maximum, while the
    // slider itself still stands at 50. `readout_x` is the pointer's own offset inside the node,
    // 159, not the thumb's position.
    EXPECT_EQ(st.readout, "100%");
    EXPECT_FLOAT_EQ(st.readout_x, a.w - 1);
    sc.r.press({a.x + a.w - 1, a.y + a.h / 2}, true);
    EXPECT_TRUE(st.readout.empty()) << "a drag hides the hover readout";
    sc.r.press({a.x + a.w - 1, a.y + a.h / 2}, false);
    // After the release it takes another move to bring the readout back.
    sc.r.move({a.x + 10, a.y + a.h / 2});
    EXPECT_FALSE(st.readout.empty());
    dispatch_event(sc.r.rt, pf::Ev_Pointer_Leave{pf::Surface(1)});
    EXPECT_TRUE(st.readout.empty()) << "leaving the surface hides every readout";
    // Without a format there is never a readout.
    Slider_Scene plain;
    Rect b = plain.r.abs(plain.s);
    plain.r.move({b.x + 10, b.y + b.h / 2});
    EXPECT_TRUE(slider_state(plain.r.t(), plain.s)->readout.empty());
}

TEST(Slider, Sizes) {
    Slider_Scene sc;
    EXPECT_EQ(sc.r.abs(sc.s).w, 160) << "width 0 takes the look's";
    EXPECT_EQ(sc.r.abs(sc.s).h, 24);
    // The flag is set on the tree and takes effect at the next build.
    sc.r.t().touch = true;
    sc.r.build();
    EXPECT_EQ(sc.r.abs(sc.s).h, 44) << "touch makes the node a 44 px target";
    EXPECT_EQ(node_get(sc.r.t(), sc.s)->custom()->size.y, 24) << "the painted slider stays 24 high";
}

TEST(Slider, Painting) {
    // Calls the painter directly and returns what it drew. Opacity is set to 1 so that the alpha
    // checks below depend on the look and the disabled factor alone.
    auto paint = [](Slider_Scene& sc) {
        Layer out;
        sc.r.t().paint_opacity = 1;
        paint_slider(sc.r.t(), sc.s, *node_get(sc.r.t(), sc.s), out);
        return out;
    };
    // Keeps the rectangles in paint order and drops other commands such as shadows, so index 0 is
    // the track, 1 the fill and 2 the thumb.
    auto rects = [](const Layer& l) {
        std::vector<Draw_Rect> out;
        for (const Draw_Cmd& c : l.cmds)
            if (auto* r = std::get_if<Draw_Rect>(&c)) out.push_back(*r);
        return out;
    };
    {
        Slider_Scene sc;
        sc.value = 0;
        sc.r.build();
        auto rs = rects(paint(sc));
        ASSERT_GE(rs.size(), 3u);
        EXPECT_EQ(rs[1].rect.w, 0) << "a value at the minimum fills nothing";
        EXPECT_EQ(rs[2].rect.x, sc.r.abs(sc.s).x) << "and the thumb sits at the left end";
    }
    {
        Slider_Scene sc;
        sc.size = Slider_Size::Large;
        sc.value = 0;
        sc.r.build();
        auto rs = rects(paint(sc));
        ASSERT_GE(rs.size(), 3u);
        // Unlike the regular size, whose fill is empty at the minimum, the large one still fills
        // the thumb's full width there.
        EXPECT_EQ(rs[1].rect.w, rs[2].rect.w) << "the large fill covers the thumb exactly";
    }
    {
        Slider_Scene sc;
        sc.disabled = true;
        sc.r.build();
        Layer l = paint(sc);
        for (const Draw_Cmd& c : l.cmds) EXPECT_FALSE(std::holds_alternative<Draw_Shadow>(c)) << "no shadow";
        auto rs = rects(l);
        const Slider_Look lk = slider_look(sc.r.t().theme);
        float dim = sc.r.t().theme.state.disabled_alpha;
        ASSERT_EQ(rs.size(), 3u) << "track, fill and thumb; no halo";
        EXPECT_FLOAT_EQ(rs[0].color[3], lk.track[3] * dim);
        EXPECT_FLOAT_EQ(rs[2].color[3], lk.thumb[3] * dim);
        EXPECT_FLOAT_EQ(rs[2].border[3], lk.thumb_border[3]) << "the thumb's border is not dimmed";
    }
    {
        // A readout wider than the node: its left edge is at x + w − its width.
        Slider_Scene sc;
        sc.format = [](float) { return std::string(60, 'x'); };
        sc.r.build();
        Rect a = sc.r.abs(sc.s);
        sc.r.move({a.x + 5, a.y + a.h / 2});
        auto rs = rects(paint(sc));
        // The bubble is the last rectangle painted, so it lies over the slider.
        const Draw_Rect& bubble = rs.back();
        EXPECT_NEAR(bubble.rect.x, a.x + a.w - bubble.rect.w, 0.01);
        // With the slider at y 20 this is −6, above the surface's top edge: the bubble is not
        // pushed back inside.
        EXPECT_NEAR(bubble.rect.y, a.y - 26, 0.01);
    }
}

}  // namespace slider_test
