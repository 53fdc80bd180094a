/*
 * Claims a bus name and answers calls on it in a loop, and from the other side makes one call on a
 * name's owner over a session connection opened and closed for it. A reply counts only when the
 * call succeeded and its first value has the expected type, so an error, an empty body or another
 * type reads as false.
 */
#include "dbus/service.hpp"

#include <chrono>

#include "dbus/message.hpp"
#include "dbus/value.hpp"

namespace dbus {

namespace {
constexpr std::uint32_t do_not_queue = 4;
constexpr std::uint32_t primary_owner = 1, already_owner = 4;
constexpr std::uint8_t no_auto_start = 2;
}  // namespace

bool own_name(Connection& c, std::string_view name, int timeout_ms) {
    Message ask = method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              {Value(std::string(name)), Value(do_not_queue)});
    Call_Result r = call(c, ask, timeout_ms);
    const auto* got = r.error == Error::None && !r.reply.body.empty() ? as<std::uint32_t>(r.reply.body[0]) : nullptr;
    return got && (*got == primary_owner || *got == already_owner);
}

void serve(Connection& c, const std::atomic<bool>& stop, void (*after)(void* user), void* user) {
    while (!stop.load()) {
        // Messages already read don't make the socket readable again, so with some left the wait
        // is skipped and they are dispatched now.
        if (!unrouted(c)) {
            // The 200 ms limit bounds how long a change of `stop` goes unseen while the bus is
            // quiet.
            const Error e = wait_readable(c, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
            if (e == Error::Timeout) continue;
            if (e != Error::None) break;
        }
        if (dispatch(c).error != Error::None && !c.connected) break;
        after(user);
    }
}

bool call_owner(std::string_view name, std::string_view path, std::string_view interface, std::string_view member,
                const std::vector<std::string>& args, int timeout_ms) {
    auto conn = connect_session(2000);
    if (!conn) return false;
    std::vector<Value> body;
    for (const std::string& a : args) body.emplace_back(a);
    Message m = method_call(std::string(name), std::string(path), std::string(interface), std::string(member),
                            std::move(body));
    m.flags |= no_auto_start;
    Call_Result r = call(**conn, m, timeout_ms);
    const bool* yes = r.error == Error::None && !r.reply.body.empty() ? as<bool>(r.reply.body[0]) : nullptr;
    const bool ok = yes && *yes;
    disconnect(*conn);
    return ok;
}

}  // namespace dbus
