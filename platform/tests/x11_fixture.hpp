// An X11 backend connected to a private Xvfb (with openbox as its window manager when
// asked), and event collection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/testing/event_log.hpp"
#include "platform/x11/state.hpp"
#include "platform/x11/x11.hpp"
#include "testkit/testkit.hpp"

namespace x11test {

using namespace platform;
using Log = platform_test::Log;

struct Display : ::testing::Test {
    std::pmr::unsynchronized_pool_resource pool;
    std::optional<testkit::X_Display> x;
    std::optional<testkit::Process> wm;
    Backend* b = nullptr;
    Log log;

    void start_x(bool with_wm) {
        auto d = testkit::start_xvfb(1024, 768);
        ASSERT_TRUE(d) << d.error();
        x = std::move(*d);
        setenv("DISPLAY", x->display.c_str(), 1);
        if (!with_wm) return;
        auto p = testkit::spawn({"openbox", "--sm-disable"}, {.log = x->dir.path / "openbox.log"});
        ASSERT_TRUE(p) << p.error();
        wm = std::move(*p);
        // openbox is ready once it names itself on the root window.
        bool ready = testkit::wait_for(
            [&] {
                auto r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
                return r.status == 0 && r.output.find("window id") != std::string::npos;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(ready) << wm->log_text();
    }
    void connect(bool with_wm = false) {
        start_x(with_wm);
        if (HasFatalFailure()) return;
        b = x11::backend(&pool);
        auto r = b->init(*b);
        ASSERT_TRUE(r) << r.error();
        if (with_wm) wait_until_managed();
    }
    // openbox names itself before it is done starting, and may drop a window mapped in
    // between: probe windows until one is managed.
    void wait_until_managed() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            Surface probe = b->surface_create(*b, {.title = "probe"});
            bool managed = pump_until([&](const Log&) { return last_configure(probe).has_value(); },
                                      std::chrono::milliseconds(1500));
            b->surface_destroy(*b, probe);
            if (managed) break;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "openbox manages no window";
        }
        pump(0);
        log.clear();
    }
    void TearDown() override {
        if (b) b->shutdown(*b);
        unsetenv("DISPLAY");
    }
    x11::State& state() { return *x11::state_of(*b); }
    std::uint32_t xid(Surface s) { return x11::window_at(state(), s)->window; }
    std::string hex(Surface s) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", xid(s));
        return buf;
    }

    testkit::Run_Result run(const std::vector<std::string>& argv) {
        return testkit::run(argv, {"DISPLAY=" + x->display});
    }
    // One property of a window as xprop prints it.
    std::string prop(Surface s, const std::string& name) { return run({"xprop", "-id", hex(s), name}).output; }

    std::span<const Event> pump(std::int32_t timeout_ms = 0) {
        auto batch = b->pump(*b, timeout_ms);
        for (auto& e : batch) log.add(e);
        return batch;
    }
    // Pumps until pred holds on the log (generous: the machine may be loaded).
    bool pump_until(const std::function<bool(const Log&)>& pred,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(10000)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (!pred(log)) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(50);
        }
        return true;
    }
    std::optional<Ev_Configure> last_configure(Surface s) const {
        std::optional<Ev_Configure> out;
        for (auto& c : log.all<Ev_Configure>())
            if (c.surface == s) out = c;
        return out;
    }
};

}  // namespace x11test
