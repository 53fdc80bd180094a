// Connecting, binding globals, the pump and waking, against the scripted server.
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/testing/wake_race.hpp"
#include "platform/tests/wl_fixture.hpp"
#include "platform/wayland/lib.hpp"
#include "xdg-shell-server-protocol.h"

namespace wayland_connect_test {

namespace {

using namespace wltest;
using Clock = std::chrono::steady_clock;

using WaylandConnect = Client;
using WaylandPump = Client;

// The server pings every xdg_wm_base the client bound, with `serial`.
void ping(testkit::Wl_Server& server, std::uint32_t serial) {
    server.run([serial](auto& s) {
        std::uint32_t sent = serial;
        wl_client_for_each_resource(
            s.client,
            [](wl_resource* r, void* user) {
                if (std::string_view(wl_resource_get_class(r)) == "xdg_wm_base")
                    xdg_wm_base_send_ping(r, *static_cast<std::uint32_t*>(user));
                return WL_ITERATOR_CONTINUE;
            },
            &sent);
    });
}

TEST_F(WaylandConnect, InitFailsWithThePartsTexts) {
    struct Case {
        testkit::Wl_Server_Options options;
        std::string error;
    };
    Case cases[] = {
        {{.compositor_version = 3}, "wl_compositor v4+ required"},
        {{.wm_base_version = 0}, "compositor lacks xdg_wm_base"},
    };
    for (auto& c : cases) {
        std::pmr::unsynchronized_pool_resource pool;
        auto srv = testkit::start_wl_server(c.options);
        ASSERT_TRUE(srv);
        srv->export_env();
        Backend* be = wayland::backend(&pool);
        auto r = be->init(*be);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        be->shutdown(*be);  // a failed init is final; releasing it must still be safe
    }
}

TEST_F(WaylandConnect, NoCompositor) {
    testkit::Temp_Dir dir;
    setenv("WAYLAND_DISPLAY", (dir.path / "nothing-here").c_str(), 1);
    b = wayland::backend(&pool);
    auto r = b->init(*b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "wl_display_connect failed (is WAYLAND_DISPLAY set?)");
}

TEST_F(WaylandConnect, LibraryWithoutAFunction) {
    if (wayland::wl::lib().loaded) GTEST_SKIP() << "libwayland-client already loaded in this process";
    b = wayland::backend(&pool);
    wayland::state_of(*b)->library = TANVO_WL_STUB;
    auto r = b->init(*b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "libwayland-client not usable (missing [wl_proxy_get_class])");
    EXPECT_FALSE(wayland::wl::lib().loaded);

    wayland::state_of(*b)->library = "libwayland-client-nonexistent.so.0";
    r = b->init(*b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "libwayland-client not usable (missing [libwayland-client-nonexistent.so.0])");
}

TEST_F(WaylandConnect, BindsAtTheTablesVersionAndTheFirstSeatOnly) {
    connect({.compositor_version = 5, .seat_version = 10, .second_seat = true});
    std::vector<std::string> bound;
    server.run([&](auto& s) { bound = s.globals_bound; });
    auto has = [&](const std::string& g) { return std::find(bound.begin(), bound.end(), g) != bound.end(); };
    EXPECT_TRUE(has("wl_compositor v5"));  // lower than the table: as announced
    EXPECT_TRUE(has("wl_seat v9"));        // higher than the table: the table's
    EXPECT_TRUE(has("xdg_wm_base v7"));
    EXPECT_EQ(std::count(bound.begin(), bound.end(), "wl_seat v9"), 1);
    EXPECT_TRUE(b->caps.has(Cap::Transparent));
    EXPECT_TRUE(b->caps.has(Cap::Popups));
    EXPECT_FALSE(b->caps.has(Cap::Layer_Shell));
    EXPECT_FALSE(b->caps.has(Cap::Backdrop_Blur));
}

TEST_F(WaylandConnect, TakesTheActivationTokenOutOfTheEnvironment) {
    setenv("XDG_ACTIVATION_TOKEN", "token-1", 1);
    connect();
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(state().activation_token, "token-1");
}

TEST_F(WaylandConnect, DebugSwitchIsExactlyOne) {
    for (auto [value, on] : {std::pair{"1", true}, {"1 ", false}, {"true", false}, {"0", false}}) {
        setenv("VESKA_WAYLAND_DEBUG", value, 1);
        std::pmr::unsynchronized_pool_resource p;
        auto srv = testkit::start_wl_server();
        ASSERT_TRUE(srv);
        srv->export_env();
        Backend* be = wayland::backend(&p);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(be->init(*be));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(wayland::state_of(*be)->debug, on) << value;
        EXPECT_EQ(err.find("veska/wayland: connected fd=") != std::string::npos, on) << value;
        be->shutdown(*be);
    }
    unsetenv("VESKA_WAYLAND_DEBUG");
}

TEST_F(WaylandPump, ZeroTimeoutReturnsAtOnce) {
    connect();
    auto t0 = Clock::now();
    auto batch = pump(0);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(50));
    EXPECT_TRUE(batch.empty());
}

TEST_F(WaylandPump, TimeoutRunsOutWithAnEmptyBatch) {
    connect();
    pump(0);
    auto t0 = Clock::now();
    auto batch = pump(100);
    auto took = Clock::now() - t0;
    EXPECT_TRUE(batch.empty());
    EXPECT_GE(took, std::chrono::milliseconds(99));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

TEST_F(WaylandPump, WakeEndsAnUnlimitedWaitFromAnotherThread) {
    connect();
    pump(0);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        b->wake(*b);
    });
    auto t0 = Clock::now();
    auto batch = pump(-1);
    t.join();
    EXPECT_TRUE(batch.empty());
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
}

// Wakes from another thread land at every moment of the pump, busy or waiting: each one
// ends the wait it came before or during. A lost one would leave the wait unlimited; the
// waking thread then wakes again after a second and counts it.
TEST_F(WaylandPump, NoWakeFromAnotherThreadIsLost) {
    connect();
    pump(0);
    // Woken while busy, before the pump: the wait that follows does not wait.
    for (int i = 0; i < 50; ++i) {
        b->wake(*b);
        auto t0 = Clock::now();
        pump(1500);
        ASSERT_LT(Clock::now() - t0, std::chrono::milliseconds(1000)) << "round " << i;
    }
    constexpr int rounds = 3000;
    std::atomic<int> asked{0}, answered{0}, lost{0};
    std::thread t([&] {
        for (int i = 1; i <= rounds; ++i) {
            asked.store(i);
            if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 20));
            b->wake(*b);
            auto until = Clock::now() + std::chrono::seconds(1);
            while (answered.load() < i) {
                if (Clock::now() > until) {
                    lost++;
                    b->wake(*b);
                    until = Clock::now() + std::chrono::seconds(1);
                }
                std::this_thread::yield();
            }
        }
    });
    while (answered.load() < rounds) {
        pump(-1);
        answered.store(asked.load());
    }
    t.join();
    EXPECT_EQ(lost.load(), 0);
}

// Many posters waking a loop that sleeps whenever it finds nothing, the first of a batch
// waking it, as the mailbox does: nothing is lost, and no wait sleeps past a post (the
// loop spins a little before it sleeps after a wake that found it busy, and must not miss
// one that comes as it gives up).
TEST_F(WaylandPump, ManyPostersAndASleepingLoopLoseNothing) {
    connect();
    pump(0);
    auto r = platform_test::race_posters(*b, [&](int ms) { pump(ms); });
    EXPECT_EQ(r.received, 4 * 3000);
    EXPECT_EQ(r.out_of_order, 0);
    EXPECT_EQ(r.slept_past, 0);
}

// The read-type system calls this thread made so far (its /proc io record).
long thread_reads() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/io", int(gettid()));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    long n = -1;
    char key[32];
    long v = 0;
    while (std::fscanf(f, "%31s %ld", key, &v) == 2)
        if (std::string_view(key) == "syscr:") n = v;
    std::fclose(f);
    return n;
}

// A wake that ends a wait costs the waiting thread no read: what woke it is not read back.
TEST_F(WaylandPump, AWakeThatEndsAWaitIsNotReadBack) {
    connect();
    pump(0);
    if (thread_reads() < 0) GTEST_SKIP() << "no /proc io record for threads here";
    constexpr int rounds = 200;
    std::atomic<int> waiting{0};
    std::thread t([&] {
        for (int i = 1; i <= rounds; ++i) {
            while (waiting.load() < i) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(300));  // well into the wait
            b->wake(*b);
        }
    });
    long before = thread_reads();
    for (int i = 1; i <= rounds; ++i) {
        waiting.store(i);
        pump(-1);
    }
    long reads = thread_reads() - before;
    t.join();
    EXPECT_LT(reads, rounds / 4);
}

TEST_F(WaylandPump, TwoWakesReturnOnce) {
    connect();
    pump(0);
    b->wake(*b);
    b->wake(*b);
    pump(-1);
    auto t0 = Clock::now();
    pump(80);  // the second wake was folded into the first
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(79));
}

TEST_F(WaylandPump, PingIsAnsweredAndDoesNotEndTheWait) {
    connect();
    pump(0);
    ping(server, 77);
    auto t0 = Clock::now();
    auto batch = pump(150);
    EXPECT_TRUE(batch.empty());
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(149));
    EXPECT_TRUE(server.wait([](auto& s) { return s.pongs == std::vector<std::uint32_t>{77}; }));
}

// A loop kept busy by mail posted back to back (each pump woken while the loop was busy)
// takes it without looking at its descriptors, but not for long: the compositor's ping is
// still answered.
TEST_F(WaylandPump, WakesThatNeverStopDoNotStarveTheDisplay) {
    connect();
    pump(0);
    ping(server, 91);
    auto until = Clock::now() + std::chrono::seconds(10);
    bool answered = false;
    while (!answered && Clock::now() < until) {
        for (int i = 0; i < 100; ++i) {
            b->wake(*b);
            pump(-1);
        }
        answered = server.wait([](auto& s) { return !s.pongs.empty(); }, std::chrono::milliseconds(0));
    }
    EXPECT_TRUE(answered);
}

TEST_F(WaylandPump, WatchedDescriptorEndsTheWait) {
    connect();
    int fds[5];
    for (int& fd : fds) fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (int fd : fds) b->watch_fd(*b, fd, true);
    b->watch_fd(*b, fds[0], true);  // already watched: no second slot
    auto& w = state().watched;
    EXPECT_EQ(std::vector<int>(w, w + 4), std::vector<int>(fds, fds + 4));  // the fifth found no room
    b->watch_fd(*b, fds[1], false);
    EXPECT_EQ(w[1], -1);
    b->watch_fd(*b, fds[4], true);
    EXPECT_EQ(w[1], fds[4]);

    std::uint64_t one = 1;
    ASSERT_EQ(write(fds[4], &one, sizeof one), 8);
    auto t0 = Clock::now();
    pump(-1);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    for (int fd : fds) close(fd);
}

TEST_F(WaylandPump, ProtocolErrorNamesTheInterfaceAndQuitsOnce) {
    connect();
    Surface id = window();
    ASSERT_NE(id, Surface::None);
    std::uint32_t object = 0;
    server.run([&](auto& s) {
        object = wl_resource_get_id(s.window()->xdg_surface);
        wl_resource_post_error(s.window()->xdg_surface, XDG_SURFACE_ERROR_INVALID_SERIAL, "test error");
    });
    ::testing::internal::CaptureStderr();
    log.clear();
    pump_until([](const Log& l) { return l.count<Ev_Quit>() > 0; });
    std::string err = ::testing::internal::GetCapturedStderr();
    auto quits = log.all<Ev_Quit>();
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_TRUE(quits[0].lost);
    EXPECT_NE(err.find("veska: the compositor dropped this window: protocol error " +
                       std::to_string(XDG_SURFACE_ERROR_INVALID_SERIAL) + " on xdg_surface (object " +
                       std::to_string(object) + ")"),
              std::string::npos)
        << err;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pump(-1).empty());  // lost: returns at once, no second Ev_Quit
    b->wake(*b);
    EXPECT_TRUE(pump(-1).empty());
}

TEST_F(WaylandPump, HungUpCompositorReportsTheErrno) {
    connect();
    pump(0);
    server.run([](auto& s) { wl_client_destroy(s.client); });
    ::testing::internal::CaptureStderr();
    pump_until([](const Log& l) { return l.count<Ev_Quit>() > 0; });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.count<Ev_Quit>(), 1u);
    EXPECT_NE(err.find("veska: the connection to the compositor was lost (errno "), std::string::npos) << err;
    EXPECT_NE(err.find("The window is gone; the app is stopping."), std::string::npos);
}

}  // namespace

namespace {

using namespace wltest;
using WaylandServices = Client;

// Without a session bus (the tests' runtime directory has none) the desktop's
// appearance is unknown: the neutral record.
TEST_F(WaylandServices, ThemeWithoutABusIsNeutral) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    connect();
    Ev_Theme t = b->system_theme(*b);
    EXPECT_EQ(t.text_scale, 1.0f);
    EXPECT_FALSE(t.dark);
    EXPECT_TRUE(t.font_family.empty());
    EXPECT_EQ(state().services.conn, nullptr);
}

// A bus without a portal: the backend still starts and the pump serves the bus.
TEST_F(WaylandServices, BusWithoutAPortal) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    connect();
    EXPECT_EQ(b->system_theme(*b).text_scale, 1.0f);
    EXPECT_NE(state().services.conn, nullptr);
    pump(20);
    bus->daemon.stop();
    for (int i = 0; i < 5; ++i) pump(10);  // a lost bus keeps the program going
    EXPECT_EQ(state().services.conn, nullptr);
    EXPECT_FALSE(state().lost);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

}  // namespace wayland_connect_test
