// A notification server on a private bus, served from a thread of its own: it lists the
// capabilities it was given, answers Notify with ids from 7 on (held back while `hold` is
// set), and reports a CloseNotification as closed by the application.
#pragma once

#include <string>
#include <vector>

#include "sys/xdg/tests/bus_peer.hpp"

namespace xdg_test {

struct Shown_Note {
    std::uint32_t replaces = 0;
    std::string app, summary, body;
    std::vector<std::string> actions;
    std::uint8_t urgency = 255;
    std::int32_t timeout = 0;
};

struct Fake_Notifier {
    dbus::Connection_Ptr other;  // another program on the bus, sending signals of its own
    std::vector<std::string> caps{"actions", "body"};
    bool hold = false;
    std::uint32_t next_id = 7;
    std::vector<Shown_Note> notes;
    std::vector<std::uint32_t> closes;
    std::vector<dbus::Message> held;
    Bus_Peer peer;  // last: its thread stops before the rest goes

    bool start(const std::string& address) {
        auto o = dbus::connect_address(address, 5000);
        if (!o) return false;
        other = std::move(*o);
        peer.user = this;
        peer.each_turn = [](Bus_Peer& p, void* self) {
            auto& n = *static_cast<Fake_Notifier*>(self);
            if (n.hold) return;
            for (dbus::Message& m : n.held) dbus::reply(*p.conn, m, {dbus::Value(n.next_id++)});
            n.held.clear();
        };
        return peer.start(
            address, "org.freedesktop.Notifications",
            [](dbus::Connection& c, const dbus::Message& m, void* self) {
                return static_cast<Fake_Notifier*>(self)->answer(c, m);
            },
            this);
    }

    void set_hold(bool on) {
        std::lock_guard g(peer.lock);
        hold = on;
    }
    std::vector<Shown_Note> shown() {
        std::lock_guard g(peer.lock);
        return notes;
    }
    std::vector<std::uint32_t> closed() {
        std::lock_guard g(peer.lock);
        return closes;
    }
    // A signal of the server (or, with `from_other`, of another program) about an id.
    void signal(std::string member, std::uint32_t id, dbus::Value second, bool from_other = false) {
        std::lock_guard g(peer.lock);
        dbus::Message m = dbus::signal_message("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                               std::move(member), {dbus::Value(id), std::move(second)});
        (void)dbus::send(from_other ? *other : *peer.conn, m);
    }

    // Runs on the server's thread with the peer's lock held.
    bool answer(dbus::Connection& c, const dbus::Message& m) {
        if (m.interface != "org.freedesktop.Notifications") return false;
        if (m.member == "GetCapabilities") {
            std::vector<std::string_view> list(caps.begin(), caps.end());
            dbus::reply(c, m, {dbus::string_array(list)});
            return true;
        }
        if (m.member == "CloseNotification" && m.body.size() == 1) {
            std::uint32_t id = dbus::as<std::uint32_t>(m.body[0]) ? *dbus::as<std::uint32_t>(m.body[0]) : 0;
            closes.push_back(id);
            dbus::Message closed =
                dbus::signal_message("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     "NotificationClosed", {dbus::Value(id), dbus::Value(std::uint32_t{3})});
            (void)dbus::send(c, closed);
            return true;
        }
        if (m.member != "Notify" || m.body.size() != 8) return false;
        Shown_Note n;
        n.app = std::string(dbus::as_string(m.body[0]).value_or(""));
        n.replaces = *dbus::as<std::uint32_t>(m.body[1]);
        n.summary = std::string(dbus::as_string(m.body[3]).value_or(""));
        n.body = std::string(dbus::as_string(m.body[4]).value_or(""));
        if (auto list = dbus::as_strings(m.body[5])) n.actions.assign(list->begin(), list->end());
        if (const auto* hints = dbus::as<dbus::Dict>(m.body[6]))
            for (const auto& e : hints->entries)
                if (dbus::as_string(e.key) == "urgency")
                    if (const auto* u = dbus::as<std::uint8_t>(e.value)) n.urgency = *u;
        n.timeout = *dbus::as<std::int32_t>(m.body[7]);
        notes.push_back(n);
        if (hold)
            held.push_back(m);
        else
            dbus::reply(c, m, {dbus::Value(n.replaces ? n.replaces : next_id++)});
        return true;
    }
};

}  // namespace xdg_test
