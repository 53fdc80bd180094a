// One program's Wayland backend against the compositor of an end-to-end test: connected
// through the compositor's socket, its events kept in a log, its surfaces drawn white.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "comp/testing/harness.hpp"
#include "platform/testing/event_log.hpp"
#include "platform/wayland/state.hpp"
#include "platform/wayland/wayland.hpp"

namespace e2e {

struct Wayland_Peer {
    std::pmr::synchronized_pool_resource pool;
    platform::Backend* b = nullptr;
    platform_test::Log log;
    platform::Surface window{};

    int stand_in = -1;  // a stand-in locker's hand-over, for a peer on its connection

    ~Wayland_Peer() {
        if (b && platform::wayland::state_of(*b)->display) b->shutdown(*b);
        if (stand_in >= 0) ::close(stand_in);
    }
    platform::wayland::State& state() { return *platform::wayland::state_of(*b); }
    void pump(int ms = 10) {
        for (const platform::Event& e : b->pump(*b, ms)) log.add(e);
    }
    template <class Pred>
    bool until(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump(20);
        }
        return true;
    }
    template <class T>
    std::vector<T> all() const {
        return log.all<T>();
    }
    std::expected<void, std::string> connect(const comptest::Comp& c) {
        setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        setenv("WAYLAND_DISPLAY", c.display.c_str(), 1);
        b = platform::wayland::backend(&pool);
        return b->init(*b);
    }
    // Connects as the screen locker the compositor starts next (Comp_Options::stand_in_locker),
    // on the connection it made for it (WAYLAND_SOCKET, which libwayland takes and clears).
    std::expected<void, std::string> connect_as_locker(comptest::Comp& c) {
        const comptest::Locker_Connection l = comptest::next_locker_connection(c);
        if (l.fd < 0) return std::unexpected("no locker was started");
        stand_in = l.stand_in;
        setenv("WAYLAND_SOCKET", std::to_string(l.fd).c_str(), 1);
        b = platform::wayland::backend(&pool);
        auto r = b->init(*b);
        unsetenv("WAYLAND_SOCKET");
        return r;
    }
    bool configured(platform::Surface id) {
        return until([&] {
            for (auto& e : all<platform::Ev_Configure>())
                if (e.surface == id) return true;
            return false;
        });
    }
    // What the renderer does for a frame: acknowledges, attaches a white buffer of the
    // surface's size, asks for the frame callback if `want_frame`, and commits.
    void present(platform::Surface id, bool want_frame = true) {
        namespace wl = platform::wayland::wl;
        b->surface_ack_configure(*b, id);
        auto* s = state().surfaces[static_cast<std::size_t>(id) - 1];
        platform::Vec2i px{static_cast<std::int32_t>(s->size_px[0]), static_cast<std::int32_t>(s->size_px[1])};
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(px[0]) * px[1] * 4, 255);
        wl::Wl_Buffer* buffer = platform::wayland::shm_buffer(state(), pixels, px);
        ASSERT_NE(buffer, nullptr);
        wl::wl_surface_attach(s->wl_surface, buffer, 0, 0);
        wl::wl_surface_damage_buffer(s->wl_surface, 0, 0, px[0], px[1]);
        if (want_frame) b->surface_request_frame(*b, id);
        wl::wl_surface_commit(s->wl_surface);
        platform::wayland::buffer_release_later(buffer);
        platform::wayland::flush(state());
    }
    // Connects and shows a window of `size` logical pixels, drawn once configured.
    void open_window(const comptest::Comp& c, std::string_view app_id, platform::Vec2 size) {
        auto r = connect(c);
        ASSERT_TRUE(r) << r.error();
        window = b->surface_create(*b, {.title = app_id, .app_id = app_id, .size = size});
        ASSERT_NE(window, platform::Surface::None);
        ASSERT_TRUE(configured(window)) << c.log();
        present(window, false);
    }
};

}  // namespace e2e
