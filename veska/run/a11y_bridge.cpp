#include "veska/run/a11y_bridge.hpp"

#include <cstdio>
#include <cstdlib>

#include "dbus/connection.hpp"

namespace veska {

namespace {

constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";

struct Bridge {
    dbus::Connection_Ptr bus;
    std::string app_name;
};
thread_local Bridge bridge;

bool debug() {
    const char* v = std::getenv("VESKA_A11Y_DEBUG");
    return v && std::string_view(v) == "1";
}

std::string reason(std::string_view what, dbus::Error e, const dbus::Message* m = nullptr) {
    std::string out(what);
    out += ": ";
    std::string_view text = m ? dbus::error_text(*m) : std::string_view();
    out += text.empty() ? dbus::name(e) : text;
    return out;
}

std::expected<std::string, std::string> bus_address() {
    const char* env = std::getenv("AT_SPI_BUS_ADDRESS");
    if (env && *env) return std::string(env);
    auto session = dbus::connect_session();
    if (!session) return std::unexpected(reason("no session bus to ask for the accessibility bus", session.error()));
    dbus::Message m = dbus::method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    dbus::Call_Result r = dbus::call(**session, m, 5000);
    std::optional<std::string_view> address;
    if (r.error == dbus::Error::None && !r.reply.body.empty()) address = dbus::as_string(r.reply.body[0]);
    std::string out = address ? std::string(*address) : std::string();
    dbus::close_fds(r.reply);
    std::expected<std::string, std::string> result = out;
    if (out.empty()) result = std::unexpected(reason("the session bus names no accessibility bus", r.error, &r.reply));
    dbus::disconnect(*session);
    return result;
}

}  // namespace

std::expected<void, std::string> a11y_start(std::string_view app_name) {
    a11y_stop();
    auto address = bus_address();
    if (!address) return std::unexpected(address.error());
    auto bus = dbus::connect_address(*address);
    if (!bus) return std::unexpected(reason("cannot reach the accessibility bus", bus.error()));
    dbus::Message embed =
        dbus::method_call("org.a11y.atspi.Registry", std::string(root_path), "org.a11y.atspi.Socket", "Embed",
                          {dbus::Struct{{std::string((*bus)->unique_name), dbus::object_path(std::string(root_path))}}});
    dbus::Call_Result r = dbus::call(**bus, embed, 5000);
    dbus::close_fds(r.reply);
    if (r.error != dbus::Error::None) {
        std::string why = reason("the registry did not take the application", r.error, &r.reply);
        dbus::disconnect(*bus);
        return std::unexpected(why);
    }
    bridge.bus = std::move(*bus);
    bridge.app_name = app_name;
    return {};
}

bool a11y_pump() {
    if (!bridge.bus) return false;
    dbus::Dispatch_Result r = dbus::dispatch(*bridge.bus);
    if (bridge.bus->connected && r.error == dbus::Error::None) return true;
    if (debug()) std::fputs("veska/a11y: the accessibility bus went away\n", stderr);
    return false;
}

void a11y_stop() {
    if (bridge.bus) dbus::disconnect(bridge.bus);
    bridge = {};
}

bool a11y_running() { return bridge.bus != nullptr; }

int a11y_fd() { return bridge.bus ? bridge.bus->fd : -1; }

}  // namespace veska
