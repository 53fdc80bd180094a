/*
 * Settles which start of a program owns a bus name, and carries requests from later starts to that
 * owner. `claim_name` opens the connection that either side then uses. On the owner's side
 * `serve_requests` alternates between dispatching, where `serve_request` puts calls into the
 * queue, and taking them out for the program's procedure. The queue's mutex lets another thread
 * close it meanwhile. `hand_over` is the calling side, and the argument layout it builds must
 * match what `serve_request` takes apart.
 */
#include "dbus/instance.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace dbus {

namespace {
constexpr std::uint32_t do_not_queue = 4;
constexpr std::uint32_t primary_owner = 1, already_owner = 4, name_exists = 3;
}  // namespace

// The result starts as No_Bus, and every failure returns it so, without a connection. Both other
// outcomes keep the connection: the bus frees a name when its owner's connection closes, so the
// owner must hold on to it.
Instance claim_name(std::string_view name, int timeout_ms) {
    Instance out;
    auto conn = connect_session(timeout_ms);
    if (!conn) return out;
    Message ask = method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              {Value(std::string(name)), Value(do_not_queue)});
    Call_Result r = call(**conn, ask, timeout_ms);
    const auto* got = r.error == Error::None && !r.reply.body.empty() ? as<std::uint32_t>(r.reply.body[0]) : nullptr;
    if (!got) return out;
    if (*got == primary_owner || *got == already_owner)
        out.claim = Claim::Owner;
    else if (*got == name_exists)
        out.claim = Claim::Taken;
    else
        return out;
    out.conn = std::move(*conn);
    return out;
}

// The test and the append share one lock, so the cap holds with several threads: at 16 waiting
// requests the next is refused and `accepted` stays as it was.
bool request_push(Request_Queue& q, Request r) {
    std::lock_guard lock(q.mu);
    if (q.closed || q.items.size() >= q.method.queue_cap) return false;
    q.items.push_back(std::move(r));
    ++q.accepted;
    return true;
}

// Flag and count are handled under one lock, so after closing, the returned count is final until
// the queue is opened again.
std::uint64_t request_close(Request_Queue& q, bool closed) {
    std::lock_guard lock(q.mu);
    q.closed = closed;
    return q.accepted;
}

// Closing does not matter here: requests accepted earlier still come out.
std::optional<Request> request_take(Request_Queue& q) {
    std::lock_guard lock(q.mu);
    if (q.items.empty()) return std::nullopt;
    Request r = std::move(q.items.front());
    q.items.pop_front();
    return r;
}

// False leaves a call for another method unanswered; true also covers wrong arguments, since the
// error reply has answered them.
bool serve_request(Connection& c, const Message& call, void* user) {
    auto& q = *static_cast<Request_Queue*>(user);
    if (call.path != q.method.path || call.interface != q.method.interface || call.member != q.method.member)
        return false;
    // The method's arguments, then the caller's activation token (empty when it has none).
    if (call.signature != q.method.signature + "s" || call.body.empty()) {
        reply_error(c, call, "org.freedesktop.DBus.Error.InvalidArgs",
                    q.method.member + " takes the arguments (" + q.method.signature + ") and an activation token (s)");
        return true;
    }
    Request r{.args = call.body};
    // The token is the last argument and is copied before `pop_back` removes it, leaving just the
    // method's own arguments.
    if (const std::string* token = as<std::string>(r.args.back())) r.token = *token;
    r.args.pop_back();
    const bool taken = request_push(q, std::move(r));
    // The answer tells that the request was queued, not that it was done; `take` runs later.
    reply(c, call, {Value(taken)});
    return true;
}

namespace {

// A fifth of a second's wait for the connection, ended early by the wake descriptor
// (Timeout then, for the caller to look at its stop).
Error wait_request(Connection& c, int wake_fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    if (wake_fd < 0 || !c.connected) return wait_readable(c, deadline);
    pollfd p[2] = {{.fd = c.fd, .events = POLLIN, .revents = 0}, {.fd = wake_fd, .events = POLLIN, .revents = 0}};
    const int n = ::poll(p, 2, 200);
    if (n < 0) return errno == EINTR ? Error::Timeout : Error::Socket;
    // With only the wake descriptor ready, the connection is left alone and the caller's loop
    // tests its stop.
    if (n == 0 || p[0].revents == 0) return Error::Timeout;
    // The connection has something: told apart (data, or its end) as any wait does, at once.
    return wait_readable(c, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
}

}  // namespace

// Waiting requests are handed out before each wait, so those queued by one dispatch are taken on
// the next round. A stop seen by the loop condition leaves the rest in the queue.
void serve_requests(Connection& c, Request_Queue& q, const std::atomic<bool>& stop, Request_Proc take, void* user,
                    int wake_fd) {
    c.on_method = serve_request;
    c.on_method_data = &q;
    while (!stop.load()) {
        while (auto req = request_take(q)) take(*req, user);
        if (!unrouted(c)) {
            const Error e = wait_request(c, wake_fd);
            if (e == Error::Timeout) continue;
            if (e != Error::None) break;
        }
        // An error that leaves the connection up does not end the service.
        if (dispatch(c).error != Error::None && !c.connected) break;
    }
    // Cleared because the connection may outlive the queue it points to.
    c.on_method = nullptr;
    c.on_method_data = nullptr;
}

bool hand_over(Connection& c, const Instance_Method& m, std::vector<Value> args, int timeout_ms) {
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    // Added even when empty, since `serve_request` expects the extra string.
    args.emplace_back(std::string(token ? token : ""));
    Message call_msg = method_call(m.name, m.path, m.interface, m.member, std::move(args));
    call_msg.flags |= No_Auto_Start;
    Call_Result r = call(c, call_msg, timeout_ms);
    const bool* taken = r.error == Error::None && !r.reply.body.empty() ? as<bool>(r.reply.body[0]) : nullptr;
    return taken && *taken;
}

}  // namespace dbus
