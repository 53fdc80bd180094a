// The loop's timing on a fake clock, and what pointer events do.
#include <gtest/gtest.h>

#include "apps/morrin_dock/loop/loop.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/morrin_dock/shelf/tests/fixture.hpp"

using namespace morrin_dock;
using morrin_dock::testing::g_fake_now;
using morrin_dock::testing::Shelf_Fixture;

TEST(DockLoop, WaitTimes) {
    Dock d;
    d.now = morrin_dock::testing::fake_now;
    EXPECT_EQ(wait_time(d, false), 500);
    EXPECT_EQ(wait_time(d, true), 16);
    d.menu_redraw = true;
    EXPECT_EQ(wait_time(d, false), 80);
    d.menu_redraw = false;
    d.tip_app = "mail";
    d.tip_t0 = g_fake_now - 100;
    EXPECT_EQ(wait_time(d, false), 120);
    d.tip_t0 = g_fake_now - 350;
    EXPECT_EQ(wait_time(d, false), 500);
    d.tip_app.clear();
    d.reveal = 0.5f;
    EXPECT_EQ(wait_time(d, false), 16);
    d.reveal = 1;
    // An urgent item draws every 16 ms in the first 600 ms of each 3 s, then waits for the next period.
    d.items.push_back(Dock_Item{.id = "x", .urgent = true});
    g_fake_now = 30000 + 100;
    d.dirty = false;
    EXPECT_EQ(wait_time(d, false), 16);
    EXPECT_TRUE(d.dirty);
    g_fake_now = 30000 + 2800;
    d.dirty = false;
    EXPECT_EQ(wait_time(d, false), 200);
    EXPECT_FALSE(d.dirty);
    g_fake_now = 30000 + 700;
    EXPECT_EQ(wait_time(d, false), 500);
    d.cfg.anims = false;
    g_fake_now = 30000 + 100;
    EXPECT_EQ(wait_time(d, false), 500);
}

TEST(DockLoop, LaunchFeedbackEndsWhenTheAppRunsOrAfterSixSeconds) {
    Dock d;
    d.now = morrin_dock::testing::fake_now;
    d.launch_app = "mail";
    d.launch_t0 = g_fake_now;
    d.items.push_back(Dock_Item{.id = "mail"});
    g_fake_now += 6000;
    EXPECT_TRUE(launch_feedback(d));
    g_fake_now += 1;
    EXPECT_FALSE(launch_feedback(d));
    EXPECT_TRUE(d.launch_app.empty());
    d.launch_app = "mail";
    d.launch_t0 = g_fake_now;
    d.items[0].running = true;
    EXPECT_FALSE(launch_feedback(d));
    EXPECT_TRUE(d.launch_app.empty());
}

TEST(DockLoop, RevealAndMagnificationEase) {
    Dock d;
    d.now = morrin_dock::testing::fake_now;
    d.reveal = 0;
    d.target = 1;
    EXPECT_TRUE(ease(d));  // the first step after a settled state moves by nothing
    EXPECT_FLOAT_EQ(d.reveal, 0);
    g_fake_now += 80;
    EXPECT_TRUE(ease(d));
    EXPECT_FLOAT_EQ(d.reveal, 0.5f);
    g_fake_now += 100;
    EXPECT_FALSE(ease(d));
    EXPECT_FLOAT_EQ(d.reveal, 1);
    EXPECT_EQ(d.anim_last, 0);
    // Magnification eases only once the reveal has arrived.
    d.cfg.magnify = true;
    d.ptr_in = true;
    EXPECT_TRUE(ease(d));
    g_fake_now += 75;
    ease(d);
    EXPECT_FLOAT_EQ(d.mag_ease, 0.5f);
    // Without animations both jump.
    d.cfg.anims = false;
    d.target = 0;
    EXPECT_FALSE(ease(d));
    EXPECT_FALSE(ease(d));
    EXPECT_FLOAT_EQ(d.reveal, 0);
    EXPECT_FLOAT_EQ(d.mag_ease, 1);
}

TEST(DockLoop, TargetsZonesAndTheTestAid) {
    Dock d;
    d.overlap = true;
    EXPECT_EQ(reveal_target(d), 0);
    d.ptr_in = true;
    EXPECT_EQ(reveal_target(d), 1);
    d.cfg.vis = Visibility::Autohide;
    d.ptr_in = false;
    d.overlap = false;
    EXPECT_EQ(reveal_target(d), 0);
    EXPECT_EQ(exclusive_zone(d.cfg), -1);
    d.cfg.vis = Visibility::Always;
    EXPECT_EQ(exclusive_zone(d.cfg), 86);
    d.cfg.edge = Dock_Edge::Left;
    EXPECT_EQ(exclusive_zone(d.cfg), 88);
    Dock t;
    mag_test(t, "400, 30");
    EXPECT_TRUE(t.ptr_in);
    EXPECT_FLOAT_EQ(t.px, 400);
    EXPECT_FLOAT_EQ(t.py, 30);
    EXPECT_FLOAT_EQ(t.mag_ease, 1);
    for (const char* bad : {"400", "1,2,3"}) {
        Dock u;
        mag_test(u, bad);
        EXPECT_FALSE(u.ptr_in) << bad;
    }
    Dock x;
    mag_test(x, "x,30");
    EXPECT_TRUE(x.ptr_in);
    EXPECT_FLOAT_EQ(x.px, 0);
    EXPECT_FLOAT_EQ(x.py, 30);
}

TEST(DockLoop, ADragStartsPastTwelvePixelsAlongTheDock) {
    Dock d;
    d.drag_idx = 1;
    d.press_x = 100, d.press_y = 1000;
    d.mag_ease = 1;
    d.px = 112, d.py = 900;
    drag_threshold(d);
    EXPECT_FALSE(d.drag_active);
    d.px = 87.5f;
    drag_threshold(d);
    EXPECT_TRUE(d.drag_active);
    EXPECT_FLOAT_EQ(d.mag_ease, 0);
}

TEST(DockLoop, TheFocusFreezesWhileAMenuIsOpenAndBlendsBack) {
    Dock d;
    d.now = morrin_dock::testing::fake_now;
    d.px = 100;
    d.menu_item = 0;
    magnification_focus(d);
    EXPECT_TRUE(d.mag_frozen);
    EXPECT_FLOAT_EQ(d.mag_fx, 100);
    d.px = 300;
    d.menu_item = -1;
    magnification_focus(d);
    EXPECT_FALSE(d.mag_frozen);
    EXPECT_EQ(d.mag_blend_t0, g_fake_now);
    EXPECT_FLOAT_EQ(d.mag_bx, 100);
    g_fake_now += 151;
    magnification_focus(d);
    EXPECT_EQ(d.mag_blend_t0, 0);
}

namespace {

struct Pointer_Fixture {
    Shelf_Fixture f;
    Pointer_Fixture() {
        f.app("p", "P");
        f.app("q", "Q");
        f.app("a", "A");
        f.d.cfg.pins = {"p", "q"};
        f.windows_json = R"([{"id":11,"app_id":"a"},{"id":12,"app_id":"a","focused":true},{"id":13,"app_id":"a"}])";
        rebuild_items(f.d);
    }
    void at_item(int i, float dx = 5) {
        Corners c = cell_rect(f.d, i);
        pointer_motion(f.d, c.x0 + dx, c.y0 + 5);
    }
};

}  // namespace

TEST(DockPointer, TheWheelCyclesWindowsWithWrapAndSteps) {
    Pointer_Fixture p;
    p.at_item(2);
    pointer_axis(p.f.d, 0, 15);
    pointer_axis(p.f.d, 0, -15);
    p.f.d.items[2].focused_window = 13;
    pointer_axis(p.f.d, 0, 15);
    p.f.d.items[2].focused_window = -1;
    pointer_axis(p.f.d, 0, -15);
    EXPECT_EQ(p.f.commands, (std::vector<std::string>{"focus id:13", "focus id:11", "focus id:11", "focus id:11"}));
    p.f.commands.clear();
    p.f.d.items[2].focused_window = 12;
    pointer_axis(p.f.d, 0, 4);
    pointer_axis(p.f.d, 0, 4);
    EXPECT_TRUE(p.f.commands.empty());
    pointer_axis(p.f.d, 4, 0);  // horizontal when there is no vertical motion
    EXPECT_EQ(p.f.commands, (std::vector<std::string>{"focus id:13"}));
    // Nothing while a menu is open, not even the sum.
    p.f.d.menu_item = 0;
    pointer_axis(p.f.d, 0, 8);
    EXPECT_FLOAT_EQ(p.f.d.scroll_accum, 0);
}

TEST(DockPointer, APinnedAppActsOnReleaseAndADragDropsInstead) {
    Pointer_Fixture p;
    p.at_item(0);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.drag_idx, 0);
    EXPECT_TRUE(p.f.launches.empty());
    pointer_button(p.f.d, Button::Left, false);
    EXPECT_EQ(p.f.launches, (std::vector<std::string>{"p"}));
    EXPECT_EQ(p.f.d.drag_idx, -1);
    // Moving 13 pixels along the dock makes a drag; the release drops P after Q.
    p.at_item(0);
    pointer_button(p.f.d, Button::Left, true);
    p.at_item(1, 18);
    drag_threshold(p.f.d);
    ASSERT_TRUE(p.f.d.drag_active);
    pointer_button(p.f.d, Button::Left, false);
    EXPECT_EQ(p.f.launches.size(), 1u);
    EXPECT_EQ(p.f.d.cfg.pins, (std::vector<std::string>{"q", "p"}));
    // Leaving during a press cancels it.
    p.at_item(0);
    pointer_button(p.f.d, Button::Left, true);
    pointer_leave(p.f.d);
    pointer_button(p.f.d, Button::Left, false);
    EXPECT_EQ(p.f.launches.size(), 1u);
}

TEST(DockPointer, UnpinnedAppsActOnPressAndMenusOpenOnTheRight) {
    Pointer_Fixture p;
    p.at_item(2);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.menu_item, 2);  // three windows: the preview
    EXPECT_TRUE(p.f.d.menu_preview);
    pointer_button(p.f.d, Button::Left, false);
    EXPECT_EQ(p.f.d.menu_item, 2);
    // A right press over an app while the preview is open closes it and opens its menu.
    pointer_button(p.f.d, Button::Right, true);
    EXPECT_EQ(p.f.d.menu_item, 2);
    EXPECT_FALSE(p.f.d.menu_preview);
    pointer_button(p.f.d, Button::Right, true);  // does nothing while the menu is open
    EXPECT_FALSE(p.f.d.menu_preview);
    // A press in the menu's top margin picks the first row: "New window".
    Corners m = menu_rect(p.f.d);
    pointer_motion(p.f.d, m.x0 + 20, m.y0 + 3);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.launches, (std::vector<std::string>{"a"}));
    EXPECT_EQ(p.f.d.menu_item, -1);
    // Row 1: "Pin to dock"; a press below the last row leaves the menu open.
    p.at_item(2);
    pointer_button(p.f.d, Button::Right, true);
    m = menu_rect(p.f.d);
    pointer_motion(p.f.d, m.x0 + 20, m.y0 + 6 + 38 * 3 + 2);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.menu_item, 2);
    pointer_motion(p.f.d, m.x0 + 20, m.y0 + 6 + 38 + 1);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.cfg.pins, (std::vector<std::string>{"p", "q", "a"}));
}

TEST(DockPointer, PreviewPressesFocusOrCloseWindows) {
    Pointer_Fixture p;
    p.at_item(2);
    pointer_button(p.f.d, Button::Left, true);
    Corners r = preview_rect(p.f.d);
    ASSERT_GT(r.x1, r.x0);
    pointer_motion(p.f.d, r.x0 + 8 + 154 + 1, r.y0 + 20);  // window 11's close box
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.commands, (std::vector<std::string>{"close id:11"}));
    EXPECT_EQ(p.f.d.menu_item, 2);
    pointer_motion(p.f.d, r.x0 + 8 + 185, r.y0 + 60);  // in the gap after card 0
    Dock keep = p.f.d;
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.menu_item, -1);
    EXPECT_EQ(p.f.commands.size(), 1u);
    p.f.d = keep;
    pointer_motion(p.f.d, r.x0 + 8 + 190, r.y0 + 60);  // card 1
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.commands.back(), "focus id:12");
    EXPECT_EQ(p.f.d.menu_item, -1);
    // A click on the preview's own item closes it; on another item it closes and acts.
    p.at_item(2);
    pointer_button(p.f.d, Button::Left, true);
    ASSERT_EQ(p.f.d.menu_item, 2);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.menu_item, -1);
    pointer_button(p.f.d, Button::Left, true);
    ASSERT_EQ(p.f.d.menu_item, 2);
    p.at_item(0);
    pointer_button(p.f.d, Button::Left, true);
    EXPECT_EQ(p.f.d.menu_item, -1);
    EXPECT_EQ(p.f.d.drag_idx, -1);  // the pinned item acted on the press: P launched
    EXPECT_EQ(p.f.launches, (std::vector<std::string>{"p"}));
}
