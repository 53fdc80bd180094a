// Window effects and the animation clock on the software compositor with
// `force_effects`: an opening window fades in and the clock stops once nothing moves; a
// full-screen window and windows opened under the lock never animate.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <array>
#include <csignal>
#include <fstream>
#include <initializer_list>
#include <thread>
#include <vector>

#include "ext-session-lock-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <linux/input-event-codes.h>

using namespace comptest;
using namespace comp;

namespace {

struct Clock_Seen {
    std::int64_t ticks = -1;
    bool running = true;
};
Clock_Seen clock_of(int fd) {
    Json j(query(fd, ZVO_MSG_GET_CAPABILITIES));
    yyjson_val* c = yyjson_obj_get(j.root(), "clock");
    if (!c) return {};
    return {num(c, "ticks"), boolean(c, "running")};
}

// Waits until the clock has stopped and stays stopped for a while; its tick count then.
std::int64_t settled_ticks(int fd) {
    Clock_Seen seen;
    EXPECT_TRUE(testkit::wait_for([&] { return !(seen = clock_of(fd)).running; }, std::chrono::seconds(30)))
        << "the clock stops";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock_Seen later = clock_of(fd);
    EXPECT_EQ(later.ticks, seen.ticks) << "no tick while nothing moves";
    EXPECT_FALSE(later.running);
    return later.ticks;
}

std::array<int, 4> centre_of(int fd, const std::string& app) {
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (str(w, "app_id") != app) continue;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        auto pic = capture(fd, ZVO_MSG_CAPTURE, "out");
        if (!pic) return {};
        return pic->at(static_cast<int>(num(r, "x") + num(r, "width") / 2),
                       static_cast<int>(num(r, "y") + num(r, "height") / 2));
    }
    return {};
}

constexpr std::array<int, 4> window_rgba = {0x33, 0x66, 0x99, 0xff};

// Runs `body` for every case at once, each on a thread of its own with a compositor of its
// own: the effects play slowed down for a loaded machine, so a case mostly waits on them,
// and one case after another would wait each in turn.
template <class Case, class Body>
void each_at_once(std::initializer_list<Case> cases, const Body& body) {
    std::vector<std::thread> runs;
    for (const Case& k : cases) runs.emplace_back([&body, k] { body(k); });
    for (std::thread& t : runs) t.join();
}

Comp_Options slow_effects() {
    Comp_Options o;
    // Eight seconds of fade (160 ms × 50), so a capture catches it on a loaded machine.
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 50\n";
    return o;
}

}  // namespace

TEST(CompEffects, AnOpeningWindowFadesInAndTheClockStopsWhenItEnds) {
    auto c = start_comp(slow_effects());
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    const std::int64_t idle = settled_ticks(ipc.fd);
    auto win = open_window(*cl, "fade.app", 400, 300);
    ASSERT_TRUE(win);
    const auto early = centre_of(ipc.fd, "fade.app");
    EXPECT_LT(early[2], window_rgba[2] - 8) << "shortly after it opened the window is still faint";
    EXPECT_TRUE(clock_of(ipc.fd).running);
    const std::int64_t after = settled_ticks(ipc.fd);
    EXPECT_GT(after, idle + 10) << "the fade ticked the clock";
    EXPECT_EQ(centre_of(ipc.fd, "fade.app"), window_rgba) << "and ended at full colour";
}

TEST(CompEffects, FullScreenWindowsAndWindowsUnderTheLockNeverAnimate) {
    Comp_Options o = slow_effects();
    o.stand_in_locker = true;
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    const std::int64_t idle = settled_ticks(ipc.fd);
    auto fs = open_window(*cl, "full.app", 400, 300, false,
                          [](Window& w) { xdg_toplevel_set_fullscreen(w.toplevel, nullptr); });
    ASSERT_TRUE(fs);
    ASSERT_TRUE(cl->until([&] { return fs->fullscreen; }));
    fs->draw();
    EXPECT_EQ(settled_ticks(ipc.fd), idle) << "a full-screen window opens without an effect";
    EXPECT_EQ(centre_of(ipc.fd, "full.app"), window_rgba);
    fs.reset();
    ASSERT_TRUE(cl->roundtrip());

    auto locker = lock_and_take_locker(*c);
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; }));
    const std::int64_t locked = settled_ticks(ipc.fd);
    auto under = open_window(*cl, "under.app", 300, 200);
    ASSERT_TRUE(under);
    EXPECT_EQ(settled_ticks(ipc.fd), locked) << "nothing animates while the session is locked";
    lock->unlock();
    ASSERT_TRUE(locker->roundtrip());
}

namespace {

int standins_of(int fd) {
    Json j(query(fd, ZVO_MSG_GET_CAPABILITIES));
    yyjson_val* c = yyjson_obj_get(j.root(), "clock");
    return c ? static_cast<int>(num(c, "standins")) : -1;
}

std::array<int, 4> rect_of(int fd, const std::string& app) {
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (str(w, "app_id") == app) {
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
                static_cast<int>(num(r, "height"))};
    }
    return {};
}

}  // namespace

TEST(CompEffects, SnapshotOpensHideTheWindowUntilTheyLandAndFollowItsFrames) {
    // The kinds differ only in their path (a table of their own); two show the mechanism.
    each_at_once({"zoom", "pop"}, [](const char* fx) {
        SCOPED_TRACE(fx);
        Comp_Options o;
        // Eight seconds or more (210 ms or more × 40), so captures catch it on a loaded machine.
        o.config_files["compositor.conf"] =
            std::string("force_effects = true\nanim_slow = 40\nanim_open = ") + fx + "\n";
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        auto cl = connect(*c);
        Conn ipc = dial(*c);
        const std::int64_t idle = settled_ticks(ipc.fd);
        auto win = open_window(*cl, "open.app", 400, 300);
        ASSERT_TRUE(win);
        // The first picture is taken at the clock's first tick, once the scene has the buffer.
        EXPECT_TRUE(testkit::wait_for([&] { return standins_of(ipc.fd) == 1; }))
            << "a snapshot stands in while it opens";
        EXPECT_NE(centre_of(ipc.fd, "open.app"), window_rgba) << "faint at first";
        // Hidden, the window is still asked for frames, so the snapshot follows them.
        win->draw();
        ASSERT_TRUE(cl->roundtrip());
        const std::int64_t after = settled_ticks(ipc.fd);
        EXPECT_GT(after, idle + 10);
        EXPECT_EQ(standins_of(ipc.fd), 0) << "the snapshot goes when the effect lands";
        EXPECT_EQ(centre_of(ipc.fd, "open.app"), window_rgba) << "and the window shows itself";
    });
}

TEST(CompEffects, MinimizeAndRestoreFlyAStandInAndTheWindowEndsAtItsBox) {
    Comp_Options o;
    // 2.8 s each way (280 ms × 10), without an open effect in the way.
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 10\nanim_open = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "fly.app", 400, 300);
    ASSERT_TRUE(win);
    const auto box = rect_of(ipc.fd, "fly.app");
    const std::int64_t idle = settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    const std::string id = window_id(ipc.fd, "fly.app");

    ASSERT_EQ(run(ipc.fd, "minimize " + id), ok);
    EXPECT_EQ(standins_of(ipc.fd), 1) << "a stand-in flies to the bar";
    const std::int64_t after_min = settled_ticks(ipc.fd);
    EXPECT_GT(after_min, idle + 10);
    EXPECT_EQ(standins_of(ipc.fd), 0) << "and goes when it lands";

    ASSERT_EQ(run(ipc.fd, "focus " + id), ok);
    EXPECT_EQ(standins_of(ipc.fd), 1) << "restoring flies one back";
    settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    EXPECT_EQ(rect_of(ipc.fd, "fly.app"), box) << "the window ends at its box";
    EXPECT_EQ(centre_of(ipc.fd, "fly.app"), window_rgba) << "shown again";

    // A full-screen window never animates.
    auto fs = open_window(*cl, "fsmin.app", 400, 300, false,
                          [](Window& w) { xdg_toplevel_set_fullscreen(w.toplevel, nullptr); });
    ASSERT_TRUE(fs);
    ASSERT_TRUE(cl->until([&] { return fs->fullscreen; }));
    fs->draw();
    const std::int64_t before_fs = settled_ticks(ipc.fd);
    ASSERT_EQ(run(ipc.fd, "minimize " + window_id(ipc.fd, "fsmin.app")), ok);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    EXPECT_EQ(settled_ticks(ipc.fd), before_fs);
}

namespace {

std::array<int, 4> pixel_at(int fd, int x, int y) {
    auto pic = capture(fd, ZVO_MSG_CAPTURE, "out");
    return pic ? pic->at(x, y) : std::array<int, 4>{};
}

}  // namespace

TEST(CompEffects, AMaximizeMorphsAndTheWindowShowsOnceItDrewItsNewSize) {
    // The client draws its new size, or never does: either way the window ends shown.
    each_at_once({true, false}, [](bool draws) {
        SCOPED_TRACE(draws ? "draws" : "never draws");
        Comp_Options o;
        // 9.2 s (230 ms × 40), so a capture early on catches it on a loaded machine.
        o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 40\nanim_open = none\n";
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        auto cl = connect(*c);
        Conn ipc = dial(*c);
        auto kb = virtual_keyboard(*cl);
        auto win = open_window(*cl, "morph.app", 400, 300);
        ASSERT_TRUE(win);
        ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
        const auto before = rect_of(ipc.fd, "morph.app");
        const std::int64_t idle = settled_ticks(ipc.fd);

        kb->chord({KEY_LEFTMETA}, KEY_M);
        ASSERT_TRUE(cl->until([&] { return win->maximized; }));
        const auto after = rect_of(ipc.fd, "morph.app");
        ASSERT_NE(after, before);
        EXPECT_EQ(standins_of(ipc.fd), 1) << "the old look stands in";
        // The window sits at its new place already, its old buffer there too, but hidden.
        EXPECT_NE(pixel_at(ipc.fd, after[0] + 20, after[1] + 20), window_rgba) << "hidden while the picture morphs";
        if (draws) {
            win->draw();
            ASSERT_TRUE(cl->roundtrip());
        }
        EXPECT_GT(settled_ticks(ipc.fd), idle + 10);
        EXPECT_EQ(standins_of(ipc.fd), 0) << "the picture goes";
        const std::array<int, 4> end = {after[0], after[1], draws ? win->conf_w : 400, draws ? win->conf_h : 300};
        EXPECT_EQ(rect_of(ipc.fd, "morph.app"), end);
        EXPECT_EQ(pixel_at(ipc.fd, after[0] + 20, after[1] + 20), window_rgba) << "and the window shows";
    });
}

TEST(CompEffects, AFullScreenOrMinimizingWindowGetsNoMorph) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 20\nanim_open = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto kb = virtual_keyboard(*cl);
    auto win = open_window(*cl, "busy.app", 400, 300);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    settled_ticks(ipc.fd);
    // Minimized, its picture flies to the bar; unminimizing by the task bar's maximize
    // request mid-flight turns that picture around instead of morphing another.
    ASSERT_EQ(run(ipc.fd, "minimize " + window_id(ipc.fd, "busy.app")), ok);
    ASSERT_EQ(standins_of(ipc.fd), 1);
    ASSERT_EQ(run(ipc.fd, "focus " + window_id(ipc.fd, "busy.app")), ok);
    kb->chord({KEY_LEFTMETA}, KEY_M);
    ASSERT_TRUE(cl->until([&] { return win->maximized; }));
    EXPECT_EQ(standins_of(ipc.fd), 1) << "no morph while the restore still flies";
    win->draw();
    settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    const auto max = rect_of(ipc.fd, "busy.app");
    EXPECT_EQ(pixel_at(ipc.fd, max[0] + 20, max[1] + 20), window_rgba);

    kb->chord({KEY_LEFTMETA}, KEY_F);
    ASSERT_TRUE(cl->until([&] { return win->fullscreen; }));
    win->draw();
    const std::int64_t fs = settled_ticks(ipc.fd);
    kb->chord({KEY_LEFTMETA}, KEY_M);  // refused while full screen
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(standins_of(ipc.fd), 0);
    EXPECT_EQ(settled_ticks(ipc.fd), fs);
}

TEST(CompEffects, AWorkspaceSwitchSlidesAndTheOldWorkspaceIsHiddenAfter) {
    Comp_Options o;
    // 7.5 s slides (150 ms × 50): the slide must still run when the query after the switch
    // comes, and tick more than ten times, on a compositor that a loaded machine starves
    // for a second or more.
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 50\nanim_open = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "slide.app", 400, 300);
    ASSERT_TRUE(win);
    const std::int64_t idle = settled_ticks(ipc.fd);
    ASSERT_EQ(run(ipc.fd, "workspace 2"), ok);
    EXPECT_TRUE(clock_of(ipc.fd).running) << "the slide runs on the clock";
    EXPECT_GT(settled_ticks(ipc.fd), idle + 10);
    EXPECT_NE(centre_of(ipc.fd, "slide.app"), window_rgba) << "the old workspace is hidden once the slide ends";
    ASSERT_EQ(run(ipc.fd, "workspace 1"), ok);
    settled_ticks(ipc.fd);
    EXPECT_EQ(centre_of(ipc.fd, "slide.app"), window_rgba) << "and back in place";
}

TEST(CompEffects, WorkspaceFadeAndZoomPlayOnSnapshotsOfTheWindowsThatLeaveAndArrive) {
    struct Case {
        const char* fx;
        int leaving_and_arriving;  // snapshots when ws 2 (one window) gives way to ws 1 (one window)
    };
    each_at_once({Case{"fade", 1}, Case{"zoom", 2}}, [](const Case& k) {
        SCOPED_TRACE(k.fx);
        Comp_Options o;
        // 4.8 s or more (240 ms × 20).
        o.config_files["compositor.conf"] =
            std::string("force_effects = true\nanim_slow = 20\nanim_open = none\nanim_workspace = ") + k.fx + "\n";
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        auto cl = connect(*c);
        Conn ipc = dial(*c);
        auto one = open_window(*cl, "one.app", 400, 300);
        ASSERT_TRUE(one);
        settled_ticks(ipc.fd);
        ASSERT_EQ(run(ipc.fd, "workspace 2"), ok);
        EXPECT_EQ(standins_of(ipc.fd), 1) << "the leaving window fades where it stood";
        auto two = open_window(*cl, "two.app", 300, 200);
        ASSERT_TRUE(two);
        settled_ticks(ipc.fd);
        EXPECT_EQ(standins_of(ipc.fd), 0);
        // Inside one.app's box, outside the smaller two.app centred on the same spot.
        const auto r = rect_of(ipc.fd, "one.app");
        EXPECT_NE(pixel_at(ipc.fd, r[0] + 10, r[1] + 10), window_rgba) << "its workspace is hidden";

        ASSERT_EQ(run(ipc.fd, "workspace 1"), ok);
        EXPECT_EQ(standins_of(ipc.fd), k.leaving_and_arriving);
        settled_ticks(ipc.fd);
        EXPECT_EQ(standins_of(ipc.fd), 0);
        EXPECT_EQ(pixel_at(ipc.fd, r[0] + 10, r[1] + 10), window_rgba) << "the arriving window shows itself at the end";
        EXPECT_EQ(rect_of(ipc.fd, "one.app"), r);
    });
}

namespace {

int focused_workspace(int fd) {
    Json j(query(fd, ZVO_MSG_GET_WORKSPACES));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (boolean(w, "focused")) return static_cast<int>(num(w, "num"));
    return 0;
}

}  // namespace

TEST(CompEffects, ASwipeDragsTheWorkspaceAndItsReleaseSlidesOnOrBack) {
    Comp_Options o;
    // 3 s slides (150 ms × 20).
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 20\nanim_open = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "swipe.app", 400, 300);
    ASSERT_TRUE(win);
    const auto r = rect_of(ipc.fd, "swipe.app");
    const int mid_y = r[1] + r[3] / 2;
    settled_ticks(ipc.fd);
    const auto drag = [&](int dx) {
        ASSERT_EQ(run(ipc.fd, "seat swipe-begin 3"), ok);
        ASSERT_EQ(run(ipc.fd, "seat swipe-update " + std::to_string(dx) + " 0"), ok);
    };
    const auto release = [&] {
        // Held still a moment before lifting: no fling.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(run(ipc.fd, "seat swipe-update 0 0"), ok);
        ASSERT_EQ(run(ipc.fd, "seat swipe-end"), ok);
    };

    // A fifth of the width: the workspace follows the fingers, then slides back.
    drag(-300);
    EXPECT_EQ(pixel_at(ipc.fd, r[0] - 290, mid_y), window_rgba) << "the window moved along with the fingers";
    EXPECT_NE(pixel_at(ipc.fd, r[0] + r[2] - 10, mid_y), window_rgba);
    release();
    EXPECT_EQ(focused_workspace(ipc.fd), 1) << "too short to switch";
    settled_ticks(ipc.fd);
    EXPECT_EQ(pixel_at(ipc.fd, r[0] + r[2] - 10, mid_y), window_rgba) << "back in place";
    EXPECT_NE(pixel_at(ipc.fd, r[0] - 290, mid_y), window_rgba);

    // Seven tenths: released, the switch goes on from there.
    drag(-900);
    release();
    EXPECT_EQ(focused_workspace(ipc.fd), 2);
    settled_ticks(ipc.fd);
    EXPECT_NE(centre_of(ipc.fd, "swipe.app"), window_rgba) << "its workspace slid away";
    EXPECT_EQ(rect_of(ipc.fd, "swipe.app"), r);
}

TEST(CompEffects, ATurningBorderKeepsTheClockGoingAndAPulseFadesAway) {
    struct Case {
        const char* conf;
        bool turns;
    } cases[] = {
        {"focus_border = accent\n", true},
        {"focus_border = rainbow\n", true},
        {"focus_border = accent\nfocus_border_turn = false\n", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.conf);
        Comp_Options o;
        o.config_files["compositor.conf"] = std::string("force_effects = true\nanim_open = none\n") + k.conf;
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        auto cl = connect(*c);
        Conn ipc = dial(*c);
        auto win = open_window(*cl, "ring.app", 400, 300);
        ASSERT_TRUE(win);
        ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
        const auto r = rect_of(ipc.fd, "ring.app");
        if (!k.turns) {
            settled_ticks(ipc.fd);
            continue;
        }
        // A ninth of a turn a second: the band's colour at one spot moves on.
        const auto before = clock_of(ipc.fd);
        const auto a = pixel_at(ipc.fd, r[0] - 2, r[1] + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto after = clock_of(ipc.fd);
        EXPECT_TRUE(after.running);
        EXPECT_GT(after.ticks, before.ticks + 5) << "the clock keeps drawing the turning border";
        // The spot may sit in an even stretch of the band for a while: watch it for some seconds.
        bool turned = false;
        for (int i = 0; i < 40 && !turned; ++i) {
            turned = pixel_at(ipc.fd, r[0] - 2, r[1] + 5) != a;
            if (!turned) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_TRUE(turned) << "the pattern turned";
        // Nothing focused, nothing turns.
        win.reset();
        ASSERT_TRUE(cl->roundtrip());
        settled_ticks(ipc.fd);
    }

    // A pulse without a border style: the border flares on focus and fades out in 480 ms
    // (× 10 here).
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\nanim_open = none\nanim_slow = 10\nfocus_pulse = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "pulse.app", 400, 300);
    ASSERT_TRUE(win);
    const auto r = rect_of(ipc.fd, "pulse.app");
    const auto desktop = pixel_at(ipc.fd, r[0] - 60, r[1] + r[3] / 2);
    EXPECT_NE(pixel_at(ipc.fd, r[0] - 2, r[1] + r[3] / 2), desktop) << "the pulse shows";
    settled_ticks(ipc.fd);
    EXPECT_EQ(pixel_at(ipc.fd, r[0] - 2, r[1] + r[3] / 2), desktop) << "and is gone once it ends";
}

namespace {

// Counts the frame callbacks a surface gets, asking for the next one each time. The callback
// still pending is destroyed with the count, so a frame that arrives while the windows are
// torn down finds no listener.
struct Frame_Count {
    wl_surface* surface = nullptr;
    int n = 0;
    wl_callback* pending = nullptr;
    ~Frame_Count() {
        if (pending) wl_callback_destroy(pending);
    }
    void ask() {
        static const wl_callback_listener listener = {[](void* data, wl_callback* cb, std::uint32_t) {
            wl_callback_destroy(cb);
            auto* f = static_cast<Frame_Count*>(data);
            f->pending = nullptr;
            ++f->n;
            f->ask();
        }};
        pending = wl_surface_frame(surface);
        wl_callback_add_listener(pending, &listener, this);
        wl_surface_commit(surface);
    }
};

}  // namespace

TEST(CompEffects, AShakenPointerGrowsOnTheClockAndShrinksBack) {
    Comp_Options o;
    o.config_files["input.conf"] = "cursor_shake_magnify = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl && cl->vptr_mgr);
    Conn ipc = dial(*c);
    auto ptr = virtual_pointer(*cl, cl->outputs.at(0).width, cl->outputs.at(0).height);
    ptr->move_to(600, 400);
    settled_ticks(ipc.fd);
    const auto step = [&] {
        Json j(query(ipc.fd, ZVO_MSG_GET_CAPABILITIES));
        return num(yyjson_obj_get(j.root(), "clock"), "cursor_step");
    };
    // Strokes of 150 px, 20 ms apart by the mouse's own clock.
    const auto shake = [&] {
        for (int i = 0; i < 6; ++i) ptr->move_by(i % 2 ? -150 : 150, 0, 20);
    };
    // With a button held (a drag), shaking is not looking for the pointer.
    ptr->button(BTN_LEFT, true);
    shake();
    ptr->button(BTN_LEFT, false);
    EXPECT_FALSE(clock_of(ipc.fd).running) << "nothing started";
    EXPECT_EQ(step(), 0);
    // Shaken freely it grows to the largest step and holds there while the shaking goes on.
    bool grown = false;
    for (int round = 0; round < 20 && !grown; ++round) {
        shake();
        grown = testkit::wait_for([&] { return step() == 9; }, std::chrono::milliseconds(400));
    }
    ASSERT_TRUE(grown) << c->log();
    // Left alone it shrinks back to the normal size and the clock stops.
    EXPECT_TRUE(testkit::wait_for([&] { return step() == 0 && !clock_of(ipc.fd).running; }, std::chrono::seconds(30)));
}

TEST(CompEffects, AWobblyWindowBendsBehindTheDragAndSettlesAtItsBox) {
    Comp_Options o;
    // Jelly springs fifty times slower: the bend stays over 60 px for seconds.
    const std::string conf = "force_effects = true\nanim_open = none\nwobbly_windows = true\nwobbly_amount = jelly\n";
    o.config_files["compositor.conf"] = conf + "anim_slow = 50\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "wob.app", 400, 300);
    ASSERT_TRUE(win);
    settled_ticks(ipc.fd);
    const auto r = rect_of(ipc.fd, "wob.app");  // x, y, width, height
    ASSERT_EQ(run(ipc.fd, "seat grab move " + std::to_string(r[0] + 10) + " " + std::to_string(r[1] + 10)), ok);
    ASSERT_EQ(run(ipc.fd, "seat move " + std::to_string(r[0] + 210) + " " + std::to_string(r[1] + 10)), ok);
    const int x = r[0] + 200, y = r[1], bottom = y + r[3] - 12;
    // Held at its top-left corner, the window's bottom lags behind its new box.
    const auto bent = [&] {
        auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        return pic && pic->at(x - 40, bottom) == window_rgba && pic->at(x + r[2] - 40, bottom) != window_rgba &&
               pic->at(x + 15, y + 15) == window_rgba;
    };
    EXPECT_TRUE(testkit::wait_for(bent, std::chrono::seconds(20)))
        << "the bottom lags out of the box on the left and leaves its right corner; the held corner goes along";
    EXPECT_TRUE(clock_of(ipc.fd).running);
    EXPECT_GT(standins_of(ipc.fd), 0);
    ASSERT_EQ(run(ipc.fd, "seat grab end"), ok);
    EXPECT_EQ(rect_of(ipc.fd, "wob.app"), (std::array<int, 4>{x, y, r[2], r[3]}));
    // At full speed it settles, the bent picture goes and the window shows itself at its box.
    std::ofstream(c->config / "tanvo" / "compositor.conf") << conf;
    kill(c->proc.pid, SIGHUP);
    ASSERT_TRUE(c->wait_log("config reloaded"));
    settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    EXPECT_EQ(pixel_at(ipc.fd, x + r[2] - 40, bottom), window_rgba);
    EXPECT_NE(pixel_at(ipc.fd, x - 40, bottom), window_rgba);
}

namespace {

// Pixels of the window's colour in the box x, y, w × h of a capture (clipped to it), every
// second pixel each way.
int colour_in(const Picture& pic, int x, int y, int w, int h) {
    int n = 0;
    for (int j = std::max(0, y); j < std::min(pic.h, y + h); j += 2)
        for (int i = std::max(0, x); i < std::min(pic.w, x + w); i += 2) n += pic.at(i, j) == window_rgba;
    return n;
}

// Some of the window's parts are in its box x, y, w × h, others gone, and none outside it.
bool partly_there(const Picture& pic, int x, int y, int w, int h) {
    const int inside = colour_in(pic, x, y, w, h), whole = ((w + 1) / 2) * ((h + 1) / 2);
    return inside > whole / 10 && inside < whole * 0.8 && colour_in(pic, 0, 0, pic.w, pic.h) == inside;
}

}  // namespace

TEST(CompEffects, AClosingWindowBreaksIntoPartsThatLeaveAsTheirKindSays) {
    enum Where { Below, Beside, Holes };
    struct Case {
        const char* fx;
        int slow;
        Where where;
    };
    // Each plays for six to seven seconds, so captures catch it midway on a loaded machine.
    each_at_once(
        {Case{"shatter", 6, Below}, Case{"melt", 8, Below}, Case{"explode", 8, Beside}, Case{"glitch", 16, Beside},
         Case{"dissolve", 12, Holes}, Case{"pixelate", 15, Holes}},
        [](const Case& k) {
            SCOPED_TRACE(k.fx);
            Comp_Options o;
            o.config_files["compositor.conf"] = std::string("force_effects = true\nanim_open = none\nanim_slow = ") +
                                                std::to_string(k.slow) + "\nanim_close = " + k.fx + "\n";
            auto c = start_comp(o);
            ASSERT_TRUE(c);
            auto cl = connect(*c);
            Conn ipc = dial(*c);
            auto win = open_window(*cl, "parts.app", 400, 300);
            ASSERT_TRUE(win);
            settled_ticks(ipc.fd);
            const auto r = rect_of(ipc.fd, "parts.app");
            const int x = r[0], y = r[1], w = r[2], h = r[3];
            {
                auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
                ASSERT_TRUE(pic);
                ASSERT_EQ(colour_in(*pic, x, y, w, h), (w / 2) * (h / 2)) << "the window stands whole";
            }
            win.reset();
            ASSERT_TRUE(cl->roundtrip());
            EXPECT_TRUE(testkit::wait_for([&] { return standins_of(ipc.fd) == 1; })) << "a snapshot stands in";
            const int whole = (w / 2) * (h / 2);
            const auto midway = [&] {
                auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
                if (!pic) return false;
                const int inside = colour_in(*pic, x, y, w, h);
                switch (k.where) {
                    case Below:  // parts fell well out under the box and left holes in it
                        return inside < whole * 0.9 && colour_in(*pic, x - 150, y + h + 30, w + 300, 400) > 50;
                    case Beside:  // parts well out to the left and to the right of it
                        return colour_in(*pic, x - 400, y, 360, h) > 20 && colour_in(*pic, x + w + 40, y, 360, h) > 20;
                    case Holes:
                        return partly_there(*pic, x, y, w, h);
                }
                return false;
            };
            EXPECT_TRUE(testkit::wait_for(midway, std::chrono::seconds(20)));
            // Once it is over the snapshot goes, nothing of the window is left and the clock stops.
            settled_ticks(ipc.fd);
            EXPECT_EQ(standins_of(ipc.fd), 0);
            auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
            ASSERT_TRUE(pic);
            EXPECT_EQ(colour_in(*pic, 0, 0, pic->w, pic->h), 0);
        });
}

TEST(CompEffects, TheGeniePoursAWindowIntoTheBarRowByRowAndBackOut) {
    Comp_Options o;
    // 6.7 s each way (560 ms × 12).
    o.config_files["compositor.conf"] =
        "force_effects = true\nanim_open = none\nanim_slow = 12\nanim_minimize = genie\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = open_window(*cl, "genie.app", 400, 300);
    ASSERT_TRUE(win);
    settled_ticks(ipc.fd);
    const auto box = rect_of(ipc.fd, "genie.app");
    const int x = box[0], y = box[1], w = box[2], h = box[3];
    const std::string id = window_id(ipc.fd, "genie.app");
    ASSERT_EQ(run(ipc.fd, "minimize " + id), ok);
    // The spot lies below the window: its bottom rows narrow while its top rows still stand.
    const auto pouring = [&] {
        auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        return pic && pic->at(x + 8, y + h - 4) != window_rgba && pic->at(x + w - 8, y + h - 4) != window_rgba &&
               pic->at(x + 8, y + 20) == window_rgba && pic->at(x + w / 2, y + h - 4) == window_rgba;
    };
    EXPECT_TRUE(testkit::wait_for(pouring, std::chrono::seconds(20)));
    settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    EXPECT_NE(pixel_at(ipc.fd, x + w / 2, y + h / 2), window_rgba) << "minimized: nothing shows";

    ASSERT_EQ(run(ipc.fd, "focus " + id), ok);
    EXPECT_EQ(standins_of(ipc.fd), 1) << "restoring pours it back out";
    EXPECT_TRUE(testkit::wait_for(pouring, std::chrono::seconds(20))) << "its bottom rows come last out of the spot";
    settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    EXPECT_EQ(rect_of(ipc.fd, "genie.app"), box) << "the window ends at its box";
    EXPECT_EQ(pixel_at(ipc.fd, x + 8, y + h - 4), window_rgba) << "shown whole again";
    EXPECT_EQ(pixel_at(ipc.fd, x + w - 8, y + 20), window_rgba);
}

TEST(CompEffects, AMaterialisingWindowComesTogetherFromItsParts) {
    Comp_Options o;
    // 6.7 s (560 ms × 12).
    o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 12\nanim_open = materialise\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    settled_ticks(ipc.fd);
    auto win = open_window(*cl, "grains.app", 400, 300);
    ASSERT_TRUE(win);
    EXPECT_TRUE(testkit::wait_for([&] { return standins_of(ipc.fd) == 1; })) << "a snapshot stands in while it opens";
    const auto r = rect_of(ipc.fd, "grains.app");
    const int x = r[0], y = r[1], w = r[2], h = r[3];
    const auto some_grains = [&] {
        auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        return pic && partly_there(*pic, x, y, w, h);
    };
    EXPECT_TRUE(testkit::wait_for(some_grains, std::chrono::seconds(20))) << "grains gather inside its box";
    settled_ticks(ipc.fd);
    EXPECT_EQ(standins_of(ipc.fd), 0);
    auto pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
    ASSERT_TRUE(pic);
    EXPECT_EQ(colour_in(*pic, x, y, w, h), (w / 2) * (h / 2)) << "and the window shows itself whole";
}

TEST(CompRepaint, AFullScreenWindowBehindAnotherKeepsGettingFrames) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto game = open_window(*cl, "game.app", 400, 300, false,
                            [](Window& w) { xdg_toplevel_set_fullscreen(w.toplevel, nullptr); });
    ASSERT_TRUE(game);
    ASSERT_TRUE(cl->until([&] { return game->fullscreen; }));
    game->draw();
    // A window over the whole output pushes the game behind it.
    auto dialog =
        open_window(*cl, "over.app", 400, 300, false, [](Window& w) { xdg_toplevel_set_maximized(w.toplevel); });
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(cl->until([&] { return dialog->maximized; }));
    dialog->draw();
    ASSERT_TRUE(testkit::wait_for([&] {
        Json j(query(ipc.fd, ZVO_MSG_GET_WINDOWS));
        std::size_t i, n;
        yyjson_val* w;
        bool over = false;
        yyjson_arr_foreach(j.root(), i, n, w) over |= str(w, "app_id") == "over.app" && boolean(w, "focused");
        return over;
    }));
    Frame_Count frames{game->surface};
    frames.ask();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) cl->dispatch_once(50);
    EXPECT_GE(frames.n, 10) << "frame callbacks keep coming behind the window (about 90 in 1.5 s)";
}

// A window that no screen shows (here under a maximized one) is told of frames four times a
// second: a client that paces its presents by them never stalls, and answers a close.
TEST(CompRepaint, AWindowNoScreenShowsGetsFramesFourASecond) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    auto under = open_window(*cl, "under.app", 400, 300);
    ASSERT_TRUE(under);
    auto over =
        open_window(*cl, "over.app", 400, 300, false, [](Window& w) { xdg_toplevel_set_maximized(w.toplevel); });
    ASSERT_TRUE(over);
    ASSERT_TRUE(cl->until([&] { return over->maximized; }));
    // Opaque, so that nothing of the window under it shows.
    wl_region* all = wl_compositor_create_region(cl->compositor);
    wl_region_add(all, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(over->surface, all);
    wl_region_destroy(all);
    over->draw();
    cl->until([] { return false; }, 300);  // the maximized window shown
    Frame_Count frames{under->surface};
    frames.ask();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < end) cl->dispatch_once(50);
    EXPECT_GE(frames.n, 4) << "about eight in 2 s";
    EXPECT_LE(frames.n, 16) << "not at the screen's rate";
}
