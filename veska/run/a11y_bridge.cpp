/*
 * Connects the program to the accessibility bus, answers calls there and passes keys to screen
 * readers. Starting finds the bus address, connects, fills the record that serves the objects, and
 * only then asks the registry to embed the application. One record per thread holds the connection
 * and the served state, so every call has to come from the thread that started it. Whether the
 * bridge runs is judged by the connection pointer alone, and stopping is what clears it.
 */
#include "veska/run/a11y_bridge.hpp"

#include <cstdio>
#include <cstdlib>

#include "dbus/connection.hpp"
#include "sys/atspi/atspi.hpp"
#include "veska/a11y/objects.hpp"

namespace veska {

namespace {

struct Bridge {
    dbus::Connection_Ptr bus;
    atspi::Bridge atspi;
};
thread_local Bridge bridge;

bool debug() {
    const char* v = std::getenv("VESKA_A11Y_DEBUG");
    return v && std::string_view(v) == "1";
}

// Prefers the error text in the reply and falls back to the error's name when there is no message
// or it has no text.
std::string reason(std::string_view what, dbus::Error e, const dbus::Message* m = nullptr) {
    std::string out(what);
    out += ": ";
    std::string_view text = m ? dbus::error_text(*m) : std::string_view();
    out += text.empty() ? dbus::name(e) : text;
    return out;
}

// Returns either a non-empty address or a reason. The session connection is needed only for this
// question and is closed whichever way the answer turns out.
std::expected<std::string, std::string> bus_address() {
    const char* env = std::getenv("AT_SPI_BUS_ADDRESS");
    if (env && *env) return std::string(env);
    auto session = dbus::connect_session();
    if (!session) return std::unexpected(reason("no session bus to ask for the accessibility bus", session.error()));
    dbus::Message m = dbus::method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    dbus::Call_Result r = dbus::call(**session, m, 5000);
    std::optional<std::string_view> address;
    // A plain string only: an address wrapped in a variant is not taken.
    const auto* plain = r.reply.body.size() == 1 ? std::get_if<std::string>(&r.reply.body[0]) : nullptr;
    if (r.error == dbus::Error::None && plain) address = *plain;
    // `address` only views the reply, so the result gets a string of its own.
    std::string out = address ? std::string(*address) : std::string();
    dbus::close_fds(r.reply);
    std::expected<std::string, std::string> result = out;
    if (out.empty()) result = std::unexpected(reason("the session bus names no accessibility bus", r.error, &r.reply));
    dbus::disconnect(*session);
    return result;
}

// Resetting the record also wipes its connection, so the caller sets that afterwards. The books
// keep a pointer to the record, which stays valid because the record is replaced in place.
void fill_bridge(std::string_view app_name) {
    a11y_books_open(app_name);
    atspi::Bridge& b = bridge.atspi;
    b = {};
    a11y_provide(b);
    b.debug = debug();
    a11y_books().bridge = &b;
}

// Keeps the registry's answer to Embed: its object reference, when it has the usual shape.
void keep_registry(const dbus::Message& answer) {
    // An answer of another shape is ignored, and the bridge still counts as registered, without
    // the registry's reference.
    const dbus::Struct* s = answer.body.size() == 1 ? dbus::as_struct(answer.body[0]) : nullptr;
    if (!s || s->fields.size() != 2) return;
    if (const auto* name = dbus::as<std::string>(s->fields[0])) bridge.atspi.registry_name = *name;
    if (const auto* path = dbus::as<dbus::Object_Path>(s->fields[1])) bridge.atspi.registry_path = path->path;
}

void close_bus() {
    if (!bridge.bus) return;
    // The handler is detached before disconnecting, so that no call reaches the record while the
    // connection is being taken down.
    bridge.bus->on_method = nullptr;
    bridge.bus->on_method_data = nullptr;
    dbus::disconnect(bridge.bus);
}

}  // namespace

std::expected<void, std::string> a11y_start(std::string_view app_name) {
    // A second start is therefore a restart.
    a11y_stop();
    auto address = bus_address();
    if (!address) return std::unexpected(address.error());
    auto bus = dbus::connect_address(*address);
    if (!bus) return std::unexpected(reason("cannot reach the accessibility bus", bus.error()));
    bridge.bus = std::move(*bus);
    fill_bridge(app_name);
    bridge.atspi.conn = bridge.bus.get();
    // Installed before Embed is sent, so that a call arriving while its answer is awaited finds
    // the handler and the record ready.
    bridge.bus->on_method = atspi::on_call;
    bridge.bus->on_method_data = &bridge.atspi;
    dbus::Message embed = dbus::method_call(
        "org.a11y.atspi.Registry", std::string(atspi::root_path), "org.a11y.atspi.Socket", "Embed",
        {dbus::Struct{{std::string(bridge.bus->unique_name), dbus::object_path(std::string(atspi::root_path))}}});
    dbus::Call_Result r = dbus::call(*bridge.bus, embed, 5000);
    dbus::close_fds(r.reply);
    if (r.error != dbus::Error::None) {
        std::string why = reason("the registry did not take the application", r.error, &r.reply);
        a11y_stop();
        return std::unexpected(why);
    }
    keep_registry(r.reply);
    // Set only once the registry has accepted; a refusal goes through `a11y_stop` above, which
    // undoes the connection and the books.
    bridge.atspi.registered = true;
    a11y_books().live = true;
    atspi::follow_key_listeners(bridge.atspi);
    atspi::debugf(bridge.atspi, "registered with the accessibility registry as {}", bridge.bus->unique_name);
    return {};
}

bool a11y_pump() {
    if (!bridge.bus) return false;
    dbus::Dispatch_Result r = dbus::dispatch(*bridge.bus);
    if (bridge.bus->connected && r.error == dbus::Error::None) return true;
    atspi::debugf(bridge.atspi, "the accessibility bus went away");
    // The connection is left in place, so `a11y_running` stays true until the caller stops the
    // bridge.
    return false;
}

// Harmless when nothing runs: closing the bus returns at once, and the record and books are simply
// reset.
void a11y_stop() {
    close_bus();
    bridge = {};
    a11y_books_close();
}

bool a11y_running() {
    return bridge.bus != nullptr;
}

bool a11y_keys_heard() {
    return bridge.bus && atspi::keys_heard(bridge.atspi);
}

bool a11y_offer_key(const atspi::Key_Event& key) {
    // A tenth and a half of a second: a reader answers in a few milliseconds, and a hung
    // one leaves typing as it was.
    using namespace std::chrono_literals;
    // Without a connection this is false at once, so the key goes on to the application with no
    // wait.
    return bridge.bus && atspi::offer_key(bridge.atspi, key, 150ms);
}

int a11y_fd() {
    return bridge.bus ? bridge.bus->fd : -1;
}

const atspi::Bridge* a11y_bridge_record() {
    return bridge.bus ? &bridge.atspi : nullptr;
}

}  // namespace veska
