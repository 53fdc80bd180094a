// For tests: a private session bus with the real accessibility bus launcher on it, which
// starts the accessibility bus and the registry, and small calls a reader makes.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbus/connection.hpp"
#include "sys/atspi/atspi.hpp"
#include "testkit/testkit.hpp"

namespace atspi::testing {

struct Accessibility_Bus {
    testkit::Dbus_Session session;
    testkit::Process launcher;
    std::string address;  // the accessibility bus
};

inline std::expected<Accessibility_Bus, std::string> start_accessibility_bus(
    testkit::Session_Bus_Options options = {}) {
    auto session = testkit::start_dbus_session(options);
    if (!session) return std::unexpected(session.error());
    Accessibility_Bus out{.session = std::move(*session)};
    auto launcher = testkit::spawn(
        {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        {.env = {"DBUS_SESSION_BUS_ADDRESS=" + out.session.address}, .log = out.session.dir.path / "launcher.log"});
    if (!launcher) return std::unexpected(launcher.error());
    out.launcher = std::move(*launcher);
    auto asked = dbus::connect_address(out.session.address, 5000);
    if (!asked) return std::unexpected(std::string("no session bus"));
    bool found = testkit::wait_for(
        [&] {
            dbus::Message m = dbus::method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
            dbus::Call_Result r = dbus::call(**asked, m, 2000);
            if (r.error != dbus::Error::None || r.reply.body.size() != 1) return false;
            out.address = std::string(dbus::as_string(r.reply.body[0]).value_or(""));
            return !out.address.empty();
        },
        std::chrono::milliseconds(20000));
    dbus::disconnect(*asked);
    if (!found) return std::unexpected("the launcher named no accessibility bus: " + out.launcher.log_text());
    return out;
}

// An object as a reader names it: a bus name and a path.
struct Object {
    std::string bus, path;
    friend bool operator==(const Object&, const Object&) = default;
};

// The reply's values to a call on an object; empty on any error.
inline std::vector<dbus::Value> ask(dbus::Connection& c, const Object& o, std::string_view interface,
                                    std::string_view member, std::vector<dbus::Value> args = {}) {
    dbus::Message m = dbus::method_call(o.bus, o.path, std::string(interface), std::string(member), std::move(args));
    dbus::Call_Result r = dbus::call(c, m, 10000);
    dbus::close_fds(r.reply);
    if (r.error != dbus::Error::None) return {};
    return r.reply.body;
}

inline std::optional<Object> object_of(const dbus::Value& v) {
    const dbus::Struct* s = dbus::as_struct(v);
    if (!s || s->fields.size() != 2) return std::nullopt;
    auto bus = dbus::as_string(s->fields[0]);
    const auto* path = dbus::as<dbus::Object_Path>(s->fields[1]);
    if (!bus || !path) return std::nullopt;
    return Object{std::string(*bus), path->path};
}

// The objects of an "a(so)" answer.
inline std::vector<Object> objects_of(const std::vector<dbus::Value>& body) {
    std::vector<Object> out;
    if (body.size() != 1) return out;
    if (const auto* a = dbus::as<dbus::Array>(body[0]))
        for (const dbus::Value& v : a->items)
            if (auto o = object_of(v)) out.push_back(*o);
    return out;
}

inline std::string string_of(const std::vector<dbus::Value>& body) {
    return body.size() == 1 ? std::string(dbus::as_string(body[0]).value_or("")) : std::string();
}

// The application the registry lists, once it lists one (the last, when several do), passing
// by one named `not_named` (an outside program that registers on the same bus).
inline std::optional<Object> wait_application(dbus::Connection& c, std::chrono::milliseconds deadline,
                                              std::string_view not_named = {}) {
    constexpr std::string_view accessible = "org.a11y.atspi.Accessible";
    std::optional<Object> app;
    testkit::wait_for(
        [&] {
            for (const Object& o :
                 objects_of(ask(c, {"org.a11y.atspi.Registry", std::string(atspi::root_path)}, accessible, "GetChildren"))) {
                if (string_of(ask(c, o, accessible, "GetRoleName")) != "application") continue;
                if (!not_named.empty() &&
                    string_of(ask(c, o, "org.freedesktop.DBus.Properties", "Get",
                                  {std::string(accessible), std::string("Name")})) == not_named)
                    continue;
                app = o;
            }
            return app.has_value();
        },
        deadline);
    return app;
}

// One object of an application's tree with its role and name, as a reader hears them.
struct Seen {
    Object at;
    std::string role, name;
};

// Every object under `root`, depth first (at most 40 deep and 3000 in all).
inline std::vector<Seen> tree_of(dbus::Connection& c, const Object& root) {
    constexpr std::string_view accessible = "org.a11y.atspi.Accessible";
    std::vector<Seen> out;
    std::function<void(const Object&, int)> go = [&](const Object& o, int depth) {
        Seen s{.at = o};
        s.role = string_of(ask(c, o, accessible, "GetRoleName"));
        s.name = string_of(
            ask(c, o, "org.freedesktop.DBus.Properties", "Get", {std::string(accessible), std::string("Name")}));
        out.push_back(s);
        if (depth > 40 || out.size() > 3000) return;
        for (const Object& k : objects_of(ask(c, o, accessible, "GetChildren"))) go(k, depth + 1);
    };
    go(root, 0);
    return out;
}

// "role \"name\"" a line, for a failure message.
inline std::string listing(const std::vector<Seen>& all) {
    std::string out;
    for (const Seen& s : all) out += s.role + " \"" + s.name + "\"\n";
    return out;
}

// The first object with this role (any, when empty) and name.
inline const Seen* named(const std::vector<Seen>& all, std::string_view role, std::string_view name) {
    for (const Seen& s : all)
        if ((role.empty() || s.role == role) && s.name == name) return &s;
    return nullptr;
}

// An object's box in its window (x, y, width, height); nullopt when it gives none.
inline std::optional<std::array<int, 4>> window_extents(dbus::Connection& c, const Object& o) {
    auto ext = ask(c, o, "org.a11y.atspi.Component", "GetExtents", {std::uint32_t{1}});
    if (ext.size() != 1) return std::nullopt;
    const dbus::Struct* box = dbus::as_struct(ext[0]);
    if (!box || box->fields.size() != 4) return std::nullopt;
    std::array<int, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* v = dbus::as<std::int32_t>(box->fields[i]);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    return out;
}

}  // namespace atspi::testing
