// Test helpers for the desktop services: a peer on the bus that owns a service name and
// serves it from a thread of its own, and pumping the services as a backend does.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "dbus/connection.hpp"
#include "sys/xdg/xdg.hpp"

namespace xdg_test {

// Owns `name` on the bus and answers calls with `answer` (under `lock`) on its thread.
struct Bus_Peer {
    dbus::Connection_Ptr conn;
    std::mutex lock;
    std::atomic<bool> stop = false;
    std::thread thread;
    void (*each_turn)(Bus_Peer& p, void* user) = nullptr;  // after every dispatch, under `lock`
    void* user = nullptr;

    bool start(const std::string& address, const char* name, dbus::Method_Proc answer, void* answer_user) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        dbus::Message own =
            dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              {dbus::Value(std::string(name)), dbus::Value(std::uint32_t{4})});
        dbus::Call_Result r = dbus::call(*conn, own, 5000);
        const auto* owner = r.reply.body.empty() ? nullptr : dbus::as<std::uint32_t>(r.reply.body[0]);
        if (r.error != dbus::Error::None || !owner || *owner != 1) return false;  // 1: the primary owner
        conn->on_method = answer;
        conn->on_method_data = answer_user;
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 5);
                std::lock_guard g(lock);
                dbus::dispatch(*conn);
                if (each_turn) each_turn(*this, user);
            }
        });
        return true;
    }
    ~Bus_Peer() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// Waits on the services' descriptor and dispatches until `done` holds, routing first what a
// blocking call left queued, as the backends do; false when it did not within `limit` or
// the connection went.
template <class Pred>
bool pump_until(xdg::State& s, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end || xdg::fd(s) < 0) return false;
        xdg::dispatch_queued(s);
        if (done()) return true;
        pollfd p{.fd = xdg::fd(s), .events = POLLIN};
        if (::poll(&p, 1, 10) > 0) xdg::dispatch(s);
        xdg::poll(s);
    }
    return true;
}

// Pumps for a while, for what must not come.
inline void pump_for(xdg::State& s, std::chrono::milliseconds span) {
    pump_until(s, [] { return false; }, span);
}

}  // namespace xdg_test
