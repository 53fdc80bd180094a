// Event signals: one procedure puts every event on the accessibility bus.
#include "sys/atspi/atspi.hpp"

namespace atspi {

void event(const Bridge& b, std::uint64_t id, std::string_view interface, std::string_view member,
           std::string_view detail, std::int32_t detail1, std::int32_t detail2, const dbus::Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    debugf(b, "event {}.{} {} ({}, {}) {}", interface, member, detail, detail1, detail2,
           text ? std::string_view(*text) : std::string_view());
    // Nothing goes out before the registry has embedded the application.
    if (!b.registered || !b.conn) return;
    std::vector<dbus::Value> body;
    body.reserve(5);
    body.emplace_back(std::string(detail));
    body.emplace_back(detail1);
    body.emplace_back(detail2);
    body.push_back(dbus::variant(value));
    body.push_back(dbus::Dict{.key_sig = "s", .value_sig = "v"});
    dbus::Message m = dbus::signal_message(path_of(id), std::string(interface), std::string(member), std::move(body));
    (void)dbus::send(*b.conn, m);
}

}  // namespace atspi
