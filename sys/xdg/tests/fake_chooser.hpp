// A FileChooser portal on a private bus, served from a thread of its own. It answers OpenFile
// and SaveFile with a request path (the one the caller predicted, or one of its own), then
// sends the Response it was given to the caller, as the desktop portal does.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbus/connection.hpp"

namespace xdg_test {

struct Chooser_Call {
    std::string member;  // OpenFile or SaveFile
    std::string parent, title;
    std::vector<std::pair<std::string, dbus::Value>> options;  // in the order sent, unboxed
    std::string sender;
    const dbus::Value* option(std::string_view key) const {
        for (const auto& [k, v] : options)
            if (k == key) return &v;
        return nullptr;
    }
};

struct Fake_Chooser {
    enum class Mode : std::uint8_t {
        Predicted,    // reply with the path the caller predicted
        Own_Path,     // reply with a path of the portal's own
        Error_Reply,  // answer the call with an error
        Hold,         // reply, then never send a Response
    };

    dbus::Connection_Ptr conn;
    dbus::Connection_Ptr impostor;  // another peer that sends a Response before the portal does
    std::mutex lock;
    Mode mode = Mode::Predicted;
    std::uint32_t code = 0;
    std::vector<std::string> uris;
    bool forge = false;  // the impostor answers first with a file of its own
    std::vector<Chooser_Call> calls;
    std::atomic<bool> stop = false;
    std::thread thread;
    int own_paths = 0;

    bool start(const std::string& address) {
        auto c = dbus::connect_address(address, 5000);
        auto i = dbus::connect_address(address, 5000);
        if (!c || !i) return false;
        conn = std::move(*c);
        impostor = std::move(*i);
        dbus::Message own = dbus::method_call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            {dbus::Value(std::string("org.freedesktop.portal.Desktop")), dbus::Value(std::uint32_t{4})});
        if (dbus::call(*conn, own, 5000).error != dbus::Error::None) return false;
        conn->on_method = [](dbus::Connection& c, const dbus::Message& m, void* self) {
            return static_cast<Fake_Chooser*>(self)->answer(c, m);
        };
        conn->on_method_data = this;
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{.fd = conn->fd, .events = POLLIN};
                ::poll(&p, 1, 5);
                std::lock_guard g(lock);
                dbus::dispatch(*conn);
            }
        });
        return true;
    }

    void set(Mode m, std::uint32_t response, std::vector<std::string> u = {}) {
        std::lock_guard g(lock);
        mode = m;
        code = response;
        uris = std::move(u);
    }

    std::vector<Chooser_Call> seen() {
        std::lock_guard g(lock);
        return calls;
    }

    dbus::Message response(const std::string& path, const std::string& to, std::uint32_t c,
                           const std::vector<std::string>& list) {
        std::vector<std::string_view> views(list.begin(), list.end());
        dbus::Dict results{.key_sig = "s", .value_sig = "v"};
        results.entries.push_back({dbus::Value(std::string("uris")), dbus::variant(dbus::string_array(views))});
        dbus::Message m = dbus::signal_message(path, "org.freedesktop.portal.Request", "Response",
                                               {dbus::Value(c), dbus::Value(std::move(results))});
        m.destination = to;
        return m;
    }

    // Runs on the portal's thread with `lock` held.
    bool answer(dbus::Connection& c, const dbus::Message& m) {
        if (m.interface != "org.freedesktop.portal.FileChooser" || (m.member != "OpenFile" && m.member != "SaveFile"))
            return false;
        if (m.body.size() != 3) return false;
        Chooser_Call call{.member = m.member, .sender = m.sender};
        call.parent = std::string(dbus::as_string(m.body[0]).value_or("?"));
        call.title = std::string(dbus::as_string(m.body[1]).value_or("?"));
        std::string token;
        if (const auto* d = dbus::as<dbus::Dict>(m.body[2]))
            for (const dbus::Dict_Entry& e : d->entries) {
                std::string key(dbus::as_string(e.key).value_or(""));
                if (key == "handle_token") token = std::string(dbus::as_string(e.value).value_or(""));
                call.options.emplace_back(key, dbus::unwrap(e.value));
            }
        calls.push_back(call);
        if (mode == Mode::Error_Reply) {
            dbus::reply_error(c, m, "org.freedesktop.DBus.Error.AccessDenied", "no dialogs here");
            return true;
        }
        std::string sender = m.sender.starts_with(':') ? m.sender.substr(1) : m.sender;
        for (char& ch : sender)
            if (ch == '.') ch = '_';
        std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        if (mode == Mode::Own_Path)
            path = "/org/freedesktop/portal/desktop/request/own/r" + std::to_string(++own_paths);
        dbus::reply(c, m, {dbus::object_path(path)});
        if (mode == Mode::Hold) return true;
        if (forge) {
            dbus::Message fake = response(path, m.sender, 0, {"file:///etc/forged"});
            (void)dbus::send(*impostor, fake);
        }
        dbus::Message r = response(path, m.sender, code, uris);
        (void)dbus::send(c, r);
        return true;
    }

    ~Fake_Chooser() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

}  // namespace xdg_test
