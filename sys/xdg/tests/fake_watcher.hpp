// A status-notifier watcher on a private bus, served from a thread of its own: it keeps the
// names items register with, says whether a tray host is registered, and refuses every item
// while `refuse` is set.
#pragma once

#include <string>
#include <vector>

#include "sys/xdg/tests/bus_peer.hpp"

namespace xdg_test {

struct Fake_Watcher {
    bool host = true;
    bool refuse = false;
    std::vector<std::string> items;  // as registered, repeats kept
    Bus_Peer peer;                   // last: its thread stops before the rest goes

    bool start(const std::string& address, bool with_host = true, bool refusing = false) {
        host = with_host;
        refuse = refusing;
        return peer.start(
            address, "org.kde.StatusNotifierWatcher",
            [](dbus::Connection& c, const dbus::Message& m, void* self) {
                return static_cast<Fake_Watcher*>(self)->answer(c, m);
            },
            this);
    }
    std::vector<std::string> registered() {
        std::lock_guard g(peer.lock);
        return items;
    }

    // Runs on the watcher's thread with the peer's lock held.
    bool answer(dbus::Connection& c, const dbus::Message& m) {
        if (m.interface == "org.kde.StatusNotifierWatcher" && m.member == "RegisterStatusNotifierItem" &&
            m.body.size() == 1) {
            if (refuse) {
                dbus::reply_error(c, m, "org.freedesktop.DBus.Error.Failed", "no items here");
                return true;
            }
            items.emplace_back(dbus::as_string(m.body[0]).value_or(""));
            dbus::reply(c, m, {});
            return true;
        }
        if (m.interface == "org.freedesktop.DBus.Properties" && m.member == "Get" && m.body.size() == 2 &&
            dbus::as_string(m.body[1]) == "IsStatusNotifierHostRegistered") {
            dbus::reply(c, m, {dbus::variant(dbus::Value(host))});
            return true;
        }
        return false;
    }
};

}  // namespace xdg_test
