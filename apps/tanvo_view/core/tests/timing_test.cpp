// The slideshow, fullscreen and the pointer on a virtual clock, and the wheel and drags
// moving the view.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/tanvo_view/geometry/geometry.hpp"
#include "apps/tanvo_view/testing/cmds.hpp"
#include "apps/tanvo_view/testing/script.hpp"

using namespace tanvo_view;
using namespace tanvo_view::testing;

namespace {

// Puts a picture into the state under the current path, as if its decode had come back. The file's
// own size equals the pixel size, so nothing here was scaled down. The state needs a current path
// first.
void show_picture(State& s, int w, int h) {
    auto p = std::make_shared<Pic>();
    p->path = current_path(s);
    p->img.width = w;
    p->img.height = h;
    p->img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 255);
    p->img.version = 1;
    p->own = {w, h};
    s.pics[p->path] = p;
}

}  // namespace

TEST(Timing, SlideshowRunsFullscreenWrapsAndHoldsForTheMenu) {
    // Starting at the second of three files, the first tick reaches the last one and the next tick
    // has to wrap.
    State s = with_files(3, 1, ".jpg");
    Script t{s};
    t.send(msg::Slideshow{true});
    EXPECT_TRUE(s.slideshow);
    EXPECT_TRUE(s.fullscreen);
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    ASSERT_EQ(subs.size(), 2u) << "the settings watch and the slideshow's timer";
    // The ticks are sent by hand, so the length of the slideshow's timer plays no part in this
    // test.
    t.send(msg::Slide_Tick{});
    EXPECT_EQ(s.index, 2);
    t.send(msg::Slide_Tick{});
    EXPECT_EQ(s.index, 0) << "from the last picture to the first";
    t.send(msg::Menu_Open{});
    t.send(msg::Slide_Tick{});
    EXPECT_EQ(s.index, 0) << "an open menu holds the slideshow";
    t.send(msg::Menu_Close{});
    t.send(msg::Slide_Tick{});
    EXPECT_EQ(s.index, 1);
    t.send(msg::Slideshow{false});
    EXPECT_FALSE(s.fullscreen) << "stopping the slideshow leaves fullscreen";
    // Emptied first, so that the count covers this call alone.
    subs.clear();
    subscriptions(s, subs);
    EXPECT_EQ(subs.size(), 1u);

    // The handler gives slideshow and fullscreen the same value, and with fewer than two files
    // that value is false. A window that was already fullscreen therefore leaves it.
    State one = with_files(1, 0, ".jpg");
    one.fullscreen = true;
    Script u{one};
    u.send(msg::Slideshow{true});
    EXPECT_FALSE(one.slideshow) << "one picture is no slideshow";
    EXPECT_FALSE(one.fullscreen);
}

TEST(Timing, EscapeEndsTheSlideshowThenFullscreenThenCloses) {
    State s = with_files(3, 0, ".jpg");
    Script t{s};
    // Fullscreen is on before the slideshow starts, yet the first Leave ends both: the earlier
    // fullscreen isn't remembered.
    t.send(msg::Fullscreen{true});
    t.send(msg::Slideshow{true});
    // Calls update directly to see the kinds of command it returns, since only the last Leave may
    // give Quit.
    auto leave = [&] {
        Cmd c = update(s, msg::Leave{});
        return kinds(c);
    };
    EXPECT_EQ(leave(), std::vector<veska::Cmd_Kind>{});
    EXPECT_FALSE(s.slideshow);
    EXPECT_FALSE(s.fullscreen) << "the slideshow's fullscreen ends with it";
    t.send(msg::Fullscreen{true});
    EXPECT_EQ(leave(), std::vector<veska::Cmd_Kind>{});
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(leave(), std::vector<veska::Cmd_Kind>{veska::Cmd_Kind::Quit});
}

TEST(Timing, PointerHidesAfterRestingInFullscreen) {
    State s = with_files(2, 0, ".jpg");
    Script t{s};
    t.send(msg::Pointer{{10, 10}, true});
    // Outside fullscreen pointer_rest starts no delay, so there is nothing to fire however long
    // the clock runs.
    t.advance(5000);
    EXPECT_FALSE(s.pointer_hidden) << "in a window the pointer stays";
    t.send(msg::Fullscreen{true});
    // The wait started by entering fullscreen is 2000 ms. The move at 1500 raises pointer_gen, so
    // that first delay fires 500 ms later with an old number and is ignored. The pointer hides
    // 1999 + 1 ms after the move.
    t.advance(1500);
    t.send(msg::Pointer{{20, 10}, true});  // a move restarts the wait
    t.advance(1999);
    EXPECT_FALSE(s.pointer_hidden);
    t.advance(1);
    EXPECT_TRUE(s.pointer_hidden);
    // The wheel handler stores the position but doesn't call pointer_rest, so the pointer stays
    // hidden.
    t.send(msg::Wheel{{0, -48}, false, false, {20, 10}});
    EXPECT_TRUE(s.pointer_hidden) << "a wheel turn does not show it";
    t.send(msg::Pointer{{21, 10}, true});
    EXPECT_FALSE(s.pointer_hidden);
    // Leaving fullscreen before the wait ends: the timer finds fullscreen off.
    t.advance(1000);
    // This message also raises pointer_gen, so the pending delay is out of date as well.
    t.send(msg::Fullscreen{false});
    t.advance(3000);
    EXPECT_FALSE(s.pointer_hidden);
    // The slideshow hides it too.
    t.send(msg::Slideshow{true});
    // Starting the slideshow begins the wait by itself, without a move of the pointer.
    t.advance(2000);
    EXPECT_TRUE(s.pointer_hidden);
}

TEST(Timing, WheelAndDragMoveTheView) {
    State s = with_files(1, 0, ".jpg");
    show_picture(s, 4000, 3000);
    s.viewport = {1000, 800};
    Script t{s};
    const float fit = fit_zoom(s);
    t.send(msg::Wheel{{0, -48}, false, false, {500, 400}});
    EXPECT_FALSE(s.fit);
    EXPECT_NEAR(s.zoom, fit * 1.15f, 1e-4) << "a notch up zooms in by 1.15";
    // The factor is 1.15 to the power 96 / 48, so two more notches on top of the first make three.
    t.send(msg::Zoom_Wheel{96});
    EXPECT_NEAR(s.zoom, fit * 1.15f * 1.15f * 1.15f, 1e-4);
    // At zoom 1 a pixel of the window is a pixel of the picture, so the distances below can be
    // compared directly.
    t.send(msg::Zoom_Actual{});
    ASSERT_FLOAT_EQ(s.zoom, 1);
    const auto before = s.centre;
    // Two fingers pan; with Ctrl they zoom.
    t.send(msg::Wheel{{30, 20}, true, false, {500, 400}});
    EXPECT_FLOAT_EQ(s.centre[0], before[0] + 30) << "scrolling down and right shows what lies below and right";
    EXPECT_FLOAT_EQ(s.centre[1], before[1] + 20);
    t.send(msg::Wheel{{0, 48}, true, true, {500, 400}});
    EXPECT_NEAR(s.zoom, 1 / 1.15f, 1e-4);
    t.send(msg::Zoom_Actual{});
    // A drag: the point under the pointer stays under it.
    const auto c0 = s.centre;
    // The first held message records the centre the drag starts from. Its position equals the
    // press, so nothing moves yet.
    t.send(msg::Pointer{{500, 400}, true, true, {500, 400}});
    EXPECT_TRUE(s.dragging);
    // The pointer went 100 left and 50 up, so the centre goes 100 right and 50 down, measured from
    // the press.
    t.send(msg::Pointer{{400, 350}, true, true, {500, 400}});
    EXPECT_FLOAT_EQ(s.centre[0], c0[0] + 100);
    EXPECT_FLOAT_EQ(s.centre[1], c0[1] + 50);
    // The release still applies its own position before the drag ends. That far right the centre
    // would leave the picture, so it stops at 500, half the window's 1000.
    t.send(msg::Pointer{{100000, 400}, true, false, {500, 400}});
    EXPECT_FALSE(s.dragging);
    EXPECT_FLOAT_EQ(s.centre[0], 500) << "no empty band at the left edge";

    // A picture narrower than the window stays centred across while dragged.
    State n = with_files(1, 0, ".jpg");
    show_picture(n, 600, 3000);
    n.viewport = {1000, 800};
    Script u{n};
    u.send(msg::Zoom_Actual{});
    u.send(msg::Pointer{{500, 400}, true, true, {500, 400}});
    // The pointer moves 300 across, but 600 pixels fit within 1000, so the centre stays at 300,
    // half the picture's width.
    u.send(msg::Pointer{{200, 300}, true, true, {500, 400}});
    EXPECT_FLOAT_EQ(n.centre[0], 300);
    // Zoom_Toggle on a picture smaller than the window stays fitted.
    State small = with_files(1, 0, ".jpg");
    show_picture(small, 100, 80);
    small.viewport = {1000, 800};
    (void)update(small, msg::Zoom_Toggle{});
    // Fitting already shows this picture at 1:1, so the toggle has no other zoom to go to.
    EXPECT_TRUE(small.fit);
}
