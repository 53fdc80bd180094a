// A Wayland backend connected to the scripted test server, and event collection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory_resource>
#include <string>
#include <vector>

#include <wayland-server-core.h>

#include "platform/backend.hpp"
#include "platform/testing/event_log.hpp"
#include "platform/wayland/state.hpp"
#include "platform/wayland/wayland.hpp"
#include "testkit/wl_server.hpp"

namespace wltest {

using namespace platform;

using Log = platform_test::Log;

struct Client : ::testing::Test {
    std::pmr::unsynchronized_pool_resource pool;
    testkit::Wl_Server server;
    Backend* b = nullptr;
    Log log;

    void start(const testkit::Wl_Server_Options& options = {}) {
        auto srv = testkit::start_wl_server(options);
        ASSERT_TRUE(srv) << srv.error();
        server = std::move(*srv);
        server.export_env();
        b = wayland::backend(&pool);
    }
    void connect(const testkit::Wl_Server_Options& options = {}) {
        start(options);
        auto r = b->init(*b);
        ASSERT_TRUE(r) << r.error();
    }
    void TearDown() override {
        if (b && wayland::state_of(*b)->display) b->shutdown(*b);
    }
    wayland::State& state() { return *wayland::state_of(*b); }

    // One pump, its events logged.
    std::span<const Event> pump(std::int32_t timeout_ms = 0) {
        auto batch = b->pump(*b, timeout_ms);
        for (auto& e : batch) log.add(e);
        return batch;
    }
    // Pumps until pred holds on the log (or two seconds pass).
    bool pump_until(const std::function<bool(const Log&)>& pred,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(2000)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (!pred(log)) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(10);
        }
        return true;
    }
    // Lets the server see everything the client sent, and the client everything the server sent.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            pump(0);
            server.run([](testkit::Wl_Server_State&) {});
            pump(5);
        }
    }
    // A window, configured once by the server at the given size.
    Surface window(Surface_Desc d = {}, std::int32_t w = 0, std::int32_t h = 0) {
        std::size_t n = 0;
        server.run([&](auto& s) { n = count_windows(s); });
        Surface id = b->surface_create(*b, d);
        EXPECT_NE(id, Surface::None);
        EXPECT_TRUE(server.wait([&](auto& s) { return s.window(n) && s.window(n)->commits > 0; }));
        server.run([&](auto& s) { s.configure(*s.window(n), w, h); });
        EXPECT_TRUE(pump_until([&](const Log& l) {
            for (auto& c : l.all<Ev_Configure>())
                if (c.surface == id) return true;
            return false;
        }));
        return id;
    }
    // What the toolkit and the renderer do to show a frame: ask for it, tell the backend a
    // present is ahead, and commit.
    void present(Surface id) {
        b->surface_request_frame(*b, id);
        commit_picture(id);
    }
    // The present's own commit (the Vulkan driver's), told ahead.
    void commit_picture(Surface id) {
        b->surface_presenting(*b, id, Present_Step::Ahead);
        auto* r = state().surfaces[static_cast<std::size_t>(id) - 1];
        wayland::wl::wl_surface_commit(r->wl_surface);
        wayland::flush(state());
    }
    // The server's count of the surface's commits and of its frame callbacks not yet done.
    std::pair<int, std::size_t> commits_of(Surface id) {
        auto* r = state().surfaces[static_cast<std::size_t>(id) - 1];
        auto wl_id = wayland::wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(r->wl_surface));
        std::pair<int, std::size_t> out{-1, 0};
        server.run([&](auto& s) {
            for (auto& p : s.surfaces)
                if (wl_resource_get_id(p->surface) == wl_id) out = {p->commits, p->frame_callbacks.size()};
        });
        return out;
    }
    // Completes the surface's frame callbacks once the server has one.
    void frame_done(Surface id) {
        auto* r = state().surfaces[static_cast<std::size_t>(id) - 1];
        auto wl_id = wayland::wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(r->wl_surface));
        ASSERT_TRUE(server.wait([&](auto& s) {
            for (auto& p : s.surfaces)
                if (wl_resource_get_id(p->surface) == wl_id && !p->frame_callbacks.empty()) {
                    s.frame_done(*p);
                    return true;
                }
            return false;
        }));
        settle();
    }
    static std::size_t count_windows(testkit::Wl_Server_State& s) {
        std::size_t n = 0;
        while (s.window(n)) ++n;
        return n;
    }
};

}  // namespace wltest
