/*
 * Sends method calls to one D-Bus service and reads the values that come back. Every call, whether
 * it wants a reply or not, goes through exchange, which holds the client's lock, connects if
 * needed, and drops a connection that broke. get_all passes the reply on to properties_of for its
 * dictionary; property then finds a value in it, and flag, number, text, strings and structs turn
 * that value into plain C++ data.
 */
#include "apps/shellipc/shellipc.hpp"

#include <algorithm>

#include <type_traits>
#include <variant>

namespace shellipc {

namespace {

// Runs one call on the client's connection, connecting first when there is none.
dbus::Call_Result exchange(Client& client, std::string_view interface, std::string_view member,
                           std::vector<dbus::Value> args, int wait_ms = timeout_ms) {
    // Held until the function returns, through connecting and waiting for the reply, so time spent
    // queueing here comes on top of wait_ms.
    std::lock_guard hold(client.lock);
    if (!client.conn) {
        auto c = dbus::connect_session(timeout_ms);
        // conn stays null after a failed connect, so the next call tries again.
        if (!c) return {c.error(), {}};
        client.conn = std::move(*c);
    }
    dbus::Message m = dbus::method_call(std::string(service), std::string(object), std::string(interface),
                                        std::string(member), std::move(args));
    dbus::Call_Result r = dbus::call(*client.conn, m, wait_ms);
    // Nothing dispatches this connection: what arrived meanwhile (a reply that came too
    // late, the bus's own signals) is dropped rather than kept for ever.
    for (auto& q : client.conn->queue) dbus::close_fds(*q.message);
    client.conn->queue.clear();
    // The byte count is kept apart from the queue and has to be reset with it.
    client.conn->queue_bytes = 0;
    // Descriptors in the reply are closed before it is returned, so callers can use its other
    // values only.
    dbus::close_fds(r.reply);
    // A timeout or an error reply leaves the connection in place. This comes last because the
    // clean-up above still dereferences conn.
    if (r.error == dbus::Error::Disconnected || r.error == dbus::Error::Not_Connected) client.conn.reset();
    return r;
}

}  // namespace

Client& process_client() {
    static Client client;
    return client;
}

std::expected<dbus::Dict, dbus::Error> properties_of(dbus::Message reply) {
    if (reply.body.empty()) return std::unexpected(dbus::Error::Invalid_Message);
    dbus::Value* v = &reply.body.front();
    // Each pass steps into one variant. Whatever remains after max_depth passes is taken as it is,
    // so one variant more ends as Invalid_Message.
    for (int i = 0; i < dbus::max_depth; ++i) {
        auto* box = std::get_if<dbus::Variant>(v);
        if (!box || !box->value) break;
        v = box->value.get();
    }
    auto* dict = std::get_if<dbus::Dict>(v);
    if (!dict) return std::unexpected(dbus::Error::Invalid_Message);
    return std::move(*dict);
}

std::expected<dbus::Dict, dbus::Error> get_all(Client& client, std::string_view interface) {
    dbus::Call_Result r =
        exchange(client, "org.freedesktop.DBus.Properties", "GetAll", {dbus::Value(std::string(interface))});
    if (r.error != dbus::Error::None) return std::unexpected(r.error);
    return properties_of(std::move(r.reply));
}

std::expected<dbus::Dict, dbus::Error> get_all(std::string_view interface) {
    return get_all(process_client(), interface);
}

dbus::Call_Result request(Client& client, std::string_view interface, std::string_view method,
                          std::vector<dbus::Value> args, int wait_ms) {
    return exchange(client, interface, method, std::move(args), wait_ms);
}

void call(Client& client, std::string_view interface, std::string_view method, std::vector<dbus::Value> args) {
    exchange(client, interface, method, std::move(args));
}

void call(std::string_view interface, std::string_view method, std::vector<dbus::Value> args) {
    call(process_client(), interface, method, std::move(args));
}

std::string text(const dbus::Value& v) {
    auto s = dbus::as_string(v);
    return s ? std::string(*s) : std::string();
}

std::string clone(std::string_view s) {
    return std::string(s);
}

// The pointer leads into props and is good only while that dictionary lives unchanged; the first
// matching key wins.
const dbus::Value* property(const dbus::Dict& props, std::string_view name) {
    for (const dbus::Dict_Entry& e : props.entries)
        if (auto key = dbus::as_string(e.key); key && *key == name) return &e.value;
    return nullptr;
}

bool holds_power_back(std::string_view what, std::string_view mode) {
    if (mode != "block") return false;
    // For "idle:sleep", at goes from 0 to 5 and the second word is "sleep". After the last word,
    // at is size + 1, which ends the loop.
    for (std::size_t at = 0; at <= what.size();) {
        const std::size_t end = std::min(what.find(':', at), what.size());
        const std::string_view word = what.substr(at, end - at);
        if (word == "sleep" || word == "shutdown") return true;
        at = end + 1;
    }
    return false;
}

bool flag(const dbus::Value* v) {
    const bool* b = v ? dbus::as<bool>(*v) : nullptr;
    return b && *b;
}

double number(const dbus::Value* v) {
    if (!v) return 0;
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            // bool counts as arithmetic in C++, so it is excluded by name to read as 0 rather than
            // 1.
            if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
                return static_cast<double>(x);
            else
                return 0;
        },
        dbus::unwrap(*v).base());
}

std::string text(const dbus::Value* v) {
    return v ? text(*v) : std::string();
}

std::vector<std::string> strings(const dbus::Value* v) {
    std::vector<std::string> out;
    const auto* a = v ? dbus::as<dbus::Array>(*v) : nullptr;
    if (!a) return out;
    for (const dbus::Value& item : a->items)
        if (auto s = dbus::as_string(item)) out.emplace_back(*s);
    return out;
}

// The result borrows from the array behind v, which must outlive it. The size check lets a caller
// index the first `fields` members without testing again.
std::vector<const dbus::Struct*> structs(const dbus::Value* v, std::size_t fields) {
    std::vector<const dbus::Struct*> out;
    const auto* a = v ? dbus::as<dbus::Array>(*v) : nullptr;
    if (!a) return out;
    for (const dbus::Value& item : a->items)
        if (const dbus::Struct* s = dbus::as_struct(item); s && s->fields.size() >= fields) out.push_back(s);
    return out;
}

}  // namespace shellipc
