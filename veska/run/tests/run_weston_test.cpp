// The run loop on the real Wayland backend against headless weston.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory_resource>
#include <thread>

#include "platform/wayland/wayland.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/runtime.hpp"

namespace run_weston_test {

using namespace veska;
namespace pf = platform;

namespace {

// The backend's own pump, wrapped to count the waits and the configures.
std::span<const pf::Event> (*real_pump)(pf::Backend&, std::int32_t) = nullptr;
std::atomic<int> pumps{0}, unlimited{0}, configured{0};

std::span<const pf::Event> counting_pump(pf::Backend& b, std::int32_t t) {
    pumps++;
    if (t < 0) unlimited++;
    auto events = real_pump(b, t);
    for (auto& e : events)
        if (std::holds_alternative<pf::Ev_Configure>(e)) configured++;
    return events;
}

struct S {};
struct M {};
Cmd<M> upd(S&, M) {
    return {};
}
void view(S&, Ui_Of<M>) {}

TEST(Run_Weston, AnIdleRunSleepsAndLosingTheCompositorReturnsDisconnected) {
    auto w = testkit::start_weston(800, 600);
    ASSERT_TRUE(w) << w.error();
    setenv("WAYLAND_DISPLAY", w->socket_path().c_str(), 1);
    std::pmr::unsynchronized_pool_resource pool;
    pf::Backend* b = pf::wayland::backend(&pool);
    real_pump = b->pump;
    b->pump = counting_pump;

    std::atomic<bool> idle_ok{false};
    std::jthread killer([&] {
        testkit::wait_for([] { return configured.load() > 0; }, std::chrono::seconds(30));
        // Let the loop settle, then watch it: with nothing due it waits without limit.
        testkit::wait_for([] { return unlimited.load() > 0; }, std::chrono::seconds(30));
        int before = pumps.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // A late event or two may still arrive; a loop that spins turns hundreds of times.
        idle_ok = pumps.load() - before <= 3;
        w->server.stop();
    });
    App<S, M> app{.title = "idle", .update = upd, .view = view};
    Error e = run(app, {.backend = b});
    killer.join();
    EXPECT_EQ(name(e), name(Error::Disconnected));
    EXPECT_GT(configured.load(), 0);
    EXPECT_TRUE(idle_ok) << "the loop turned while nothing was due";
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace

}  // namespace run_weston_test
