// Connecting to the X server, the trace switch, release, the pump and waking.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/testing/wake_race.hpp"
#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;
using Clock = std::chrono::steady_clock;

using X11Connect = Display;
using X11Pump = Display;

// Follows the X11 backend from its bare record through failed and successful starts to its waiting
// loop. The X11Record tests use the record without the fixture; the others run against an X
// server. The pump tests share a method: a first pump(0) takes what start-up queued, then a wait
// is timed. A pump of 20000 ms that returns within 5 seconds was ended by something, and one of
// 150 ms that lasts at least 140 was not.
TEST(X11Record, TableBeforeInit) {
    std::pmr::unsynchronized_pool_resource pool;
    Backend* b = x11::backend(&pool);
    EXPECT_EQ(b->name, "x11");
    EXPECT_EQ(b->data, static_cast<void*>(x11::state_of(*b)));
    EXPECT_TRUE(b->caps.empty());
    EXPECT_EQ(b->drawable_create, b->vk_create_surface);
    // Wayland-only operations stay empty: callers fall back.
    for (auto op : {"surface_ack_configure", "popup_create", "surface_set_layer", "session_lock", "toplevels",
                    "slot_create", "surface_act", "clipboard_read", "inhibit_shortcuts", "surface_set_backdrop"})
        EXPECT_FALSE(has_op(*b, op)) << op;
    auto ext = b->vk_instance_extensions(*b);
    ASSERT_EQ(ext.size(), 2u);
    EXPECT_STREQ(ext[0], "VK_KHR_surface");
    EXPECT_STREQ(ext[1], "VK_KHR_xcb_surface");
}

TEST(X11Record, MissingLibraryIsNamedAndTriedAgain) {
    // The loaded library is shared by the whole process, so once another test has loaded it the
    // failure can no longer be produced here.
    if (x11::api().loaded) GTEST_SKIP() << "libxcb already loaded in this process";
    std::pmr::unsynchronized_pool_resource pool;
    Backend* b = x11::backend(&pool);
    // The name is taken from the state at init(), so it has to be replaced before that call.
    x11::state_of(*b)->library = "libxcb-nonexistent.so.1";
    auto r = b->init(*b);
    ASSERT_FALSE(r);
    // The brackets hold the library's name when it cannot be opened, and the missing functions
    // when it opens without them.
    EXPECT_EQ(r.error(), "libxcb unavailable ([libxcb-nonexistent.so.1])");
    EXPECT_FALSE(x11::api().loaded);
    // A library that lacks the functions: every one is listed.
    x11::state_of(*b)->library = "libc.so.6";
    // The same record is started again: the first failure left nothing that would stop a second
    // try.
    r = b->init(*b);
    ASSERT_FALSE(r);
    // Only the two ends of the list are compared, so functions in between can change without
    // touching this test.
    EXPECT_TRUE(r.error().starts_with("libxcb unavailable ([xcb_connect, xcb_disconnect, ")) << r.error();
    EXPECT_TRUE(r.error().ends_with("xcb_poll_for_event, xcb_wait_for_event])")) << r.error();
    b->shutdown(*b);
}

TEST(X11Record, InitFailuresHaveTheirTexts) {
    std::pmr::unsynchronized_pool_resource pool;
    unsetenv("DISPLAY");
    Backend* b = x11::backend(&pool);
    testing::internal::CaptureStderr();
    // Tracing is on to show that a failed connection does not write the "connected to" line.
    setenv("VESKA_X11_DEBUG", "1", 1);
    auto r = b->init(*b);
    unsetenv("VESKA_X11_DEBUG");
    // Fetched before the first ASSERT, so a failing check cannot leave stderr captured.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "xcb_connect failed (is DISPLAY set?)");
    EXPECT_EQ(err.find("connected to"), std::string::npos);
    b->shutdown(*b);  // a failed start is released like any other
    b->shutdown(*b);
    EXPECT_EQ(b->name, "x11");
}

TEST_F(X11Connect, TraceOnlyForExactlyOne) {
    start_x(false);
    struct Case {
        const char* value;
        bool traces;
    };
    // "01" equals one as a number and still must not trace: the value is compared as text.
    for (Case c : {Case{"true", false}, Case{"yes", false}, Case{"01", false}, Case{"1", true}}) {
        setenv("VESKA_X11_DEBUG", c.value, 1);
        // Each value gets a start of its own, as the trace is written during init().
        Backend* be = x11::backend(&pool);
        testing::internal::CaptureStderr();
        auto r = be->init(*be);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r) << r.error();
        bool traced = err.find("veska/x11: connected to " + x->display + ", fd ") != std::string::npos;
        EXPECT_EQ(traced, c.traces) << c.value << ": " << err;
        if (c.traces) {
            EXPECT_NE(err.find(", screen 0: 1024x768 px, depth 24\n"), std::string::npos) << err;
            EXPECT_NE(err.find("veska/x11: session scale 1.00 (Xft.dpi)\n"), std::string::npos) << err;
        }
        be->shutdown(*be);
    }
    unsetenv("VESKA_X11_DEBUG");
}

TEST_F(X11Connect, ConnectsInternsAndSurvivesShutdown) {
    connect();
    auto& s = state();
    EXPECT_NE(s.conn, nullptr);
    EXPECT_GE(s.fd, 0);
    // 0 is the X protocol's None atom, so any other value means the name was interned.
    EXPECT_NE(s.atoms.wm_protocols, 0u);
    EXPECT_NE(s.atoms.wm_delete_window, 0u);
    EXPECT_NE(s.atoms.veska_drop, 0u);  // the last of the list
    EXPECT_NE(s.atoms.text_plain_utf8, s.atoms.utf8_string);
    EXPECT_EQ(s.scale, 1.0f);
    b->shutdown(*b);
    // The record lives on after release: its table is still readable and it starts again.
    EXPECT_EQ(b->name, "x11");
    EXPECT_EQ(s.conn, nullptr);
    b->wake(*b);  // harmless once released
    auto r = b->init(*b);
    ASSERT_TRUE(r) << r.error();
    Surface w = b->surface_create(*b, {.title = "again"});
    EXPECT_EQ(w, Surface{1});
}

TEST_F(X11Pump, ZeroTimeoutReturnsAtOnce) {
    connect();
    pump(0);  // what start-up queued
    auto t0 = Clock::now();
    auto batch = b->pump(*b, 0);
    EXPECT_TRUE(batch.empty());
    // The bound is wide so that a busy machine does not fail the test; it only has to tell a
    // return from a wait.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(X11Pump, TimeoutIsKept) {
    connect();
    pump(0);
    auto t0 = Clock::now();
    auto batch = b->pump(*b, 150);
    auto took = Clock::now() - t0;
    EXPECT_TRUE(batch.empty());
    // Asks for 140 of the 150 ms, which leaves room for rounding in the timers.
    EXPECT_GE(took, std::chrono::milliseconds(140));
}

TEST_F(X11Pump, WakeEndsAWaitWithoutLimit) {
    connect();
    pump(0);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        b->wake(*b);
    });
    // Without a limit only the wake can end this; a lost one would hang the test.
    auto batch = b->pump(*b, -1);
    t.join();
    EXPECT_TRUE(batch.empty());
    // A wake between two pumps makes the next one return at once.
    b->wake(*b);
    auto t0 = Clock::now();
    b->pump(*b, 20000);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

// A wake while the loop is busy is only noted: nothing is written for the loop to read,
// and the next pump returns at once. One during a wait writes the descriptor that ends it.
TEST_F(X11Pump, AWakeWhileBusyIsNotedNotWritten) {
    connect();
    pump(0);
    auto readable = [&] {
        // A zero timeout asks whether the descriptor is readable without waiting, and nothing is
        // read from it.
        pollfd p{state().wake_fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };
    // Two wakes in a row are covered by one pump, and the repeated rounds show that each pump
    // leaves the state ready for the next wake.
    for (int i = 0; i < 3; ++i) {
        b->wake(*b);
        b->wake(*b);
        EXPECT_FALSE(readable()) << "round " << i;
        auto t0 = Clock::now();
        b->pump(*b, 20000);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "round " << i;
    }
    auto t0 = Clock::now();
    // Six wakes were made for three pumps; a full wait now shows that none is left over.
    b->pump(*b, 150);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(140)) << "the notes were taken";
    // Holds the wake back until wake_state reads 1, so that it meets a pump that has begun to
    // wait; a fixed sleep could not ensure that.
    std::jthread t([&] {
        while (state().wake_state.load() != 1) std::this_thread::yield();
        b->wake(*b);
    });
    t0 = Clock::now();
    b->pump(*b, 20000);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

// Many posters waking a loop that sleeps whenever it finds nothing, the first of a batch
// waking it, as the mailbox does: nothing is lost and no wait sleeps past a post.
TEST_F(X11Pump, ManyPostersAndASleepingLoopLoseNothing) {
    connect();
    pump(0);
    auto r = platform_test::race_posters(*b, [&](int ms) { b->pump(*b, ms); });
    // The race has to deliver all 12000 posts, in order.
    EXPECT_EQ(r.received, 4 * 3000);
    EXPECT_EQ(r.out_of_order, 0);
    EXPECT_EQ(r.slept_past, 0);
}

TEST_F(X11Pump, WatchedDescriptorEndsTheWait) {
    connect();
    pump(0);
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    b->watch_fd(*b, fd, true);
    b->watch_fd(*b, fd, true);  // once only
    b->watch_fd(*b, -1, true);  // ignored
    EXPECT_EQ(state().extra_fds.size(), 1u);
    std::uint64_t one = 1;
    // An eventfd takes writes of eight bytes. Nobody reads the count back, so the descriptor stays
    // readable, and the last wait of this test depends on that.
    ASSERT_EQ(write(fd, &one, sizeof one), 8);
    auto t0 = Clock::now();
    b->pump(*b, 20000);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    b->watch_fd(*b, fd, false);
    EXPECT_TRUE(state().extra_fds.empty());
    // Off again: the still-readable descriptor no longer ends the wait.
    auto t1 = Clock::now();
    b->pump(*b, 150);
    EXPECT_GE(Clock::now() - t1, std::chrono::milliseconds(140));
    // Closed only after it was taken off the list, so the pump never polls a closed descriptor.
    close(fd);
}

TEST_F(X11Pump, EventPushedBetweenPumpsComesNext) {
    connect();
    Surface w = b->surface_create(*b, {.title = "t"});
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    pump(0);
    b->surface_post_close(*b, w);
    auto batch = b->pump(*b, 20000);
    ASSERT_FALSE(batch.empty());
    // Looks at the end of the batch, since other events may come before the pushed one.
    auto* c = std::get_if<Ev_Close>(&batch.back());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->surface, w);
    EXPECT_EQ(c->reason, Close_Reason::User);
}

TEST_F(X11Pump, FileWatchArrives) {
    connect();
    testkit::Temp_Dir dir;
    auto file = dir.path / "settings.conf";
    // The file does not exist yet; its folder does, and that is enough for the watch to be
    // accepted.
    ASSERT_TRUE(b->watch(*b, file.string(), 77));
    pump(0);
    std::ofstream(file) << "x";
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Watch>() > 0; }));
    // Creating and writing the file can give several records, so only the token of the first is
    // checked.
    auto w = log.all<Ev_Watch>().front();
    EXPECT_EQ(w.token, 77u);
    b->unwatch(*b, 77);
}

TEST_F(X11Pump, KilledConnectionQuits) {
    connect();
    Surface w = b->surface_create(*b, {.title = "doomed"});
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    // windowkill makes the server cut off the client that owns the window. It does not ask the
    // window to close, so an Ev_Quit with lost set is expected and not an Ev_Close.
    auto r = run({"xdotool", "windowkill", hex(w)});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Quit>() > 0; }));
    EXPECT_TRUE(log.all<Ev_Quit>().front().lost);
    EXPECT_EQ(log.count<Ev_Quit>(), 1u);
}

}  // namespace
