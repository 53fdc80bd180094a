// A settings portal on a private bus, served from a thread of its own.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "dbus/connection.hpp"

namespace portal_test {

// Set `answer` and `delay` before start(): the serving thread reads them without the lock, which
// guards only `to_emit`. Tests queue signals with emit(), and run() sends them.
struct Fake_Portal {
    dbus::Connection_Ptr conn;
    dbus::Value answer;                  // the ReadAll reply's one value
    std::chrono::milliseconds delay{0};  // how long ReadAll waits before answering
    std::atomic<int> read_all_calls = 0;
    std::vector<std::string> asked;  // the namespaces of the last ReadAll
    std::atomic<bool> stop = false;
    std::thread thread;
    std::mutex lock;
    std::vector<dbus::Message> to_emit;  // SettingChanged signals to send

    struct Held {
        dbus::Message call;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Held> held;

    // The bus name is requested and the call handler set before the thread starts, so once this
    // returns true a client may call at once. On false no thread is running.
    bool start(const std::string& address) {
        auto c = dbus::connect_address(address, 5000);
        if (!c) return false;
        conn = std::move(*c);
        dbus::Message own = dbus::method_call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            {dbus::Value(std::string("org.freedesktop.portal.Desktop")), dbus::Value(std::uint32_t{4})});
        if (dbus::call(*conn, own, 5000).error != dbus::Error::None) return false;
        // The lambda captures nothing and finds its object through `on_method_data`. Calls other
        // than ReadAll return false, as not handled here.
        conn->on_method = [](dbus::Connection&, const dbus::Message& m, void* self) {
            auto* p = static_cast<Fake_Portal*>(self);
            if (m.interface != "org.freedesktop.portal.Settings" || m.member != "ReadAll") return false;
            ++p->read_all_calls;
            if (auto names = m.body.empty() ? std::nullopt : dbus::as_strings(m.body[0]))
                p->asked.assign(names->begin(), names->end());
            // The call is put aside with its due time instead of sleeping here, so the thread goes
            // on dispatching and sending signals during the delay.
            p->held.push_back({m, std::chrono::steady_clock::now() + p->delay});
            return true;
        };
        conn->on_method_data = this;
        thread = std::thread([this] { run(); });
        return true;
    }

    void emit(std::string ns, std::string key, dbus::Value value) {
        std::lock_guard g(lock);
        to_emit.push_back(dbus::signal_message(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
            {dbus::Value(std::move(ns)), dbus::Value(std::move(key)), dbus::variant(std::move(value))}));
    }

    void run() {
        while (!stop) {
            // With no input the wait ends after 5 ms, which bounds how long a due reply, a queued
            // signal or `stop` goes unnoticed.
            pollfd p{.fd = conn->fd, .events = POLLIN};
            ::poll(&p, 1, 5);
            dbus::dispatch(*conn);
            auto now = std::chrono::steady_clock::now();
            for (auto it = held.begin(); it != held.end();) {
                if (it->due > now) {
                    ++it;
                    continue;
                }
                dbus::reply(*conn, it->call, {answer});
                it = held.erase(it);
            }
            std::vector<dbus::Message> out;
            {
                std::lock_guard g(lock);
                // The queue is taken over under the lock and sent after it is released, so emit()
                // never waits for the bus.
                out.swap(to_emit);
            }
            for (auto& m : out) (void)dbus::send(*conn, m);
        }
    }

    ~Fake_Portal() {
        stop = true;
        // The thread uses the members, so it must end before they are destroyed. It is not
        // joinable when start() failed or was never called.
        if (thread.joinable()) thread.join();
    }
};

// a{sa{sv}} from namespaces of (key, value) lists.
inline dbus::Value settings_answer(
    std::initializer_list<std::pair<std::string, std::vector<std::pair<std::string, dbus::Value>>>> spaces) {
    // The signatures are given explicitly, since an empty dictionary has no entry to tell its
    // types from.
    dbus::Dict all{.key_sig = "s", .value_sig = "a{sv}"};
    for (const auto& [ns, entries] : spaces) {
        dbus::Dict inner{.key_sig = "s", .value_sig = "v"};
        for (const auto& [k, v] : entries) inner.entries.push_back({dbus::Value(k), dbus::variant(v)});
        all.entries.push_back({dbus::Value(ns), dbus::Value(std::move(inner))});
    }
    return dbus::Value(std::move(all));
}

}  // namespace portal_test
