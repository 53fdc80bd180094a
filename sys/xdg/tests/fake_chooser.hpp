// A FileChooser and OpenURI portal on a private bus, served from a thread of its own. It
// answers each call with a request path (the one the caller predicted, or one of its own),
// then sends the Response it was given to the caller, as the desktop portal does.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "sys/xdg/tests/bus_peer.hpp"

namespace xdg_test {

struct Chooser_Call {
    std::string interface, member;  // FileChooser OpenFile or SaveFile; OpenURI OpenURI, OpenFile or OpenDirectory
    std::string parent, title;      // the title of a dialog, the URI to open
    std::string file;               // what a passed descriptor refers to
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

    dbus::Connection_Ptr impostor;  // another peer that sends a Response before the portal does
    Mode mode = Mode::Predicted;
    std::uint32_t code = 0;
    std::vector<std::string> uris;
    bool forge = false;  // the impostor answers first with a file of its own
    std::vector<Chooser_Call> calls;
    int own_paths = 0;
    std::vector<std::pair<std::string, std::string>> held;  // request path and caller of each held Response
    Bus_Peer peer;                                          // last: its thread stops before the rest goes

    bool start(const std::string& address) {
        auto i = dbus::connect_address(address, 5000);
        if (!i) return false;
        impostor = std::move(*i);
        return peer.start(
            address, "org.freedesktop.portal.Desktop",
            [](dbus::Connection& c, const dbus::Message& m, void* self) {
                return static_cast<Fake_Chooser*>(self)->answer(c, m);
            },
            this);
    }

    void set(Mode m, std::uint32_t response, std::vector<std::string> u = {}) {
        std::lock_guard g(peer.lock);
        mode = m;
        code = response;
        uris = std::move(u);
    }

    // Sends the Responses held back so far, with the answer set now.
    void release() {
        std::lock_guard g(peer.lock);
        for (const auto& [path, to] : held) {
            dbus::Message r = response(path, to, code, uris);
            (void)dbus::send(*peer.conn, r);
        }
        held.clear();
    }

    std::vector<Chooser_Call> seen() {
        std::lock_guard g(peer.lock);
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

    // Runs on the portal's thread with the peer's lock held.
    bool answer(dbus::Connection& c, const dbus::Message& m) {
        // What the portal object offers, which some clients read before they use it.
        if (m.interface == "org.freedesktop.DBus.Introspectable" && m.member == "Introspect") {
            dbus::reply(c, m,
                        {dbus::Value(std::string("<node><interface name=\"org.freedesktop.portal.FileChooser\"/>"
                                                 "<interface name=\"org.freedesktop.portal.OpenURI\"/></node>"))});
            return true;
        }
        bool chooser =
            m.interface == "org.freedesktop.portal.FileChooser" && (m.member == "OpenFile" || m.member == "SaveFile");
        bool opener = m.interface == "org.freedesktop.portal.OpenURI" &&
                      (m.member == "OpenURI" || m.member == "OpenFile" || m.member == "OpenDirectory");
        if ((!chooser && !opener) || m.body.size() != 3) return false;
        Chooser_Call call{.interface = m.interface, .member = m.member, .sender = m.sender};
        call.parent = std::string(dbus::as_string(m.body[0]).value_or("?"));
        call.title = std::string(dbus::as_string(m.body[1]).value_or(""));
        if (const auto* index = dbus::as<dbus::Unix_Fd>(m.body[1])) {
            auto i = static_cast<std::size_t>(*index);
            char target[4096];
            ssize_t n = i < m.fds.size()
                            ? ::readlink(("/proc/self/fd/" + std::to_string(m.fds[i])).c_str(), target, sizeof target)
                            : -1;
            if (n > 0) call.file.assign(target, static_cast<std::size_t>(n));
        }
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
        if (mode == Mode::Hold) {
            held.emplace_back(path, m.sender);
            return true;
        }
        if (forge) {
            dbus::Message fake = response(path, m.sender, 0, {"file:///etc/forged"});
            (void)dbus::send(*impostor, fake);
        }
        dbus::Message r = response(path, m.sender, code, uris);
        (void)dbus::send(c, r);
        return true;
    }
};

}  // namespace xdg_test
