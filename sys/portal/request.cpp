// Following portal requests to their Response, and reading the file chooser's answer.
#include "sys/portal/request.hpp"

#include <utility>

#include "sys/portal/settings.hpp"

namespace portal {

namespace {

constexpr std::string_view request_root = "/org/freedesktop/portal/desktop/request/";

dbus::Message bus_call(std::string_view member, std::string_view rule) {
    return dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             std::string(member), {dbus::Value(std::string(rule))});
}

// Drops the Response handler and the match rule of the path listened to.
void stop_listening(Request& r) {
    // May be called again or after a listen that failed halfway: the handler number and the rule
    // are cleared once dropped, and an empty field is skipped. Without a live connection there is
    // nothing to tell the bus and only the fields are reset.
    if (r.handler && r.conn) dbus::off_signal(*r.conn, r.handler);
    r.handler = 0;
    if (!r.rule.empty() && r.conn && r.conn->connected) {
        dbus::Message m = bus_call("RemoveMatch", r.rule);
        m.flags = dbus::No_Reply_Expected;
        (void)dbus::send(*r.conn, m);
    }
    r.rule.clear();
}

// A null owner marks a request that is in no list, so a second call does nothing. `request_finish`
// and `free_request` rely on that, since either may meet a request already taken out.
void unlink(Request& r) {
    if (!r.owner) return;
    if (r.prev)
        r.prev->next = r.next;
    else
        r.owner->first = r.next;
    if (r.next) r.next->prev = r.prev;
    r.owner = nullptr;
    r.prev = r.next = nullptr;
}

// The memory goes back to the allocator the request was made with. The request is gone afterwards,
// so callers must return without touching it.
void free_request(Request* r) {
    unlink(*r);
    std::pmr::polymorphic_allocator<Request>(r->allocator).delete_object(r);
}

}  // namespace

std::string_view name(Response r) {
    switch (r) {
        case Response::Success:
            return "Success";
        case Response::Cancelled:
            return "Cancelled";
        case Response::Other:
            return "Other";
        case Response::Failed:
            return "Failed";
    }
    return "?";
}

// The path can be told before the call is made: ":1.42" with the token "veska_7" gives the root
// followed by "1_42/veska_7". The colon is dropped and dots become underscores because an object
// path allows neither.
std::string request_handle(std::string_view unique_name, std::string_view token) {
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    std::string out(request_root);
    out += sender;
    out += '/';
    out += token;
    return out;
}

bool request_listen(Request& r) {
    if (!r.conn || !r.conn->connected) return false;
    r.rule = "type='signal',interface='";
    r.rule += request_interface;
    r.rule += "',member='Response',path='";
    r.rule += r.handle;
    r.rule += "'";
    dbus::Message m = bus_call("AddMatch", r.rule);
    // Waits for the bus to accept the rule, so that the caller can send its request knowing that
    // the Response will be delivered.
    dbus::Call_Result res = dbus::call(*r.conn, m, request_match_timeout_ms);
    dbus::close_fds(res.reply);
    if (res.error != dbus::Error::None) {
        // The bus has no such rule, so clearing the text keeps `stop_listening` from asking for
        // its removal. If only the handler fails below, the text stays and the caller has to clean
        // up.
        r.rule.clear();
        return false;
    }
    r.handler = dbus::on_signal(*r.conn, request_interface, "Response", on_response_signal, &r, r.handle);
    return r.handler != 0;
}

bool request_start(Requests& owner, dbus::Connection* conn, std::string_view interface, std::string_view method,
                   Decode_Proc decode, std::vector<dbus::Value> args, std::vector<Option> options, Result_Proc callback,
                   void* user, std::pmr::memory_resource* allocator, std::span<const int> fds) {
    if (!conn || !conn->connected) return false;
    if (!allocator) allocator = std::pmr::get_default_resource();
    Request* r = std::pmr::polymorphic_allocator<Request>(allocator).new_object<Request>(allocator);
    r->conn = conn;
    r->decode = decode;
    r->callback = callback;
    r->user = user;
    // The token takes a serial number as a sent message would, so two requests never share one.
    std::uint32_t serial = conn->next_serial;
    // Wraps from the largest value to 1, because 0 is not a valid serial in D-Bus.
    conn->next_serial = serial == UINT32_MAX ? 1 : serial + 1;
    r->token = "veska_";
    r->token += std::to_string(serial);
    r->handle = request_handle(conn->unique_name, r->token);
    // Listening comes before the call, since a quick portal could otherwise send its Response
    // before anyone hears it. The request is in no list yet, so failing here only frees it and the
    // callback is not run.
    if (!request_listen(*r)) {
        stop_listening(*r);
        free_request(r);
        return false;
    }

    dbus::Dict opts{.key_sig = "s", .value_sig = "v"};
    for (Option& o : options)
        opts.entries.push_back({dbus::Value(std::move(o.key)), dbus::variant(std::move(o.value))});
    // Asks the portal to end the request's path with our token, which makes the path equal to the
    // handle already listened to. The options go last among the arguments.
    opts.entries.push_back(
        {dbus::Value(std::string("handle_token")), dbus::variant(dbus::Value(std::string(r->token)))});
    args.push_back(dbus::Value(std::move(opts)));

    dbus::Message m = dbus::method_call(std::string(desktop_name), std::string(desktop_path), std::string(interface),
                                        std::string(method), std::move(args));
    m.fds.assign(fds.begin(), fds.end());
    // While this is set the pending call still holds the pointer to the request, so
    // `request_finish` must leave the freeing to `on_request_reply`.
    r->reply_pending = true;
    auto sent = dbus::call_async(*conn, m, on_request_reply, r);
    m.fds.clear();  // the caller's descriptors stay the caller's
    if (!sent) {
        stop_listening(*r);
        free_request(r);
        return false;
    }
    // Joined to the owner's list only once the call is out; from here `requests_end` can reach it.
    r->owner = &owner;
    r->next = owner.first;
    if (owner.first) owner.first->prev = r;
    owner.first = r;
    return true;
}

void on_request_reply(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* request) {
    auto& r = *static_cast<Request*>(request);
    r.reply_pending = false;
    if (r.finished) {  // ended while the call was out
        free_request(&r);
        return;
    }
    std::optional<std::string_view> path;
    if (error == dbus::Error::None && reply && reply->body.size() == 1) path = dbus::as_object_path(reply->body[0]);
    if (!path) {
        request_finish(r, Response::Failed, dbus::Value{});
        return;
    }
    // Remembers who answered, as `on_response_signal` accepts a Response from this sender alone.
    r.portal = reply->sender;
    if (*path == r.handle) return;
    // A portal that does not use the predicted path: follow the one it named.
    stop_listening(r);
    r.handle = *path;
    if (!request_listen(r)) request_finish(r, Response::Failed, dbus::Value{});
}

void on_response_signal(dbus::Connection&, const dbus::Message& signal, void* request) {
    auto& r = *static_cast<Request*>(request);
    if (std::string_view(signal.path) != r.handle || r.finished) return;
    // Only the peer that took the call may answer it; before its reply nobody may.
    if (r.reply_pending || signal.sender != r.portal) return;
    Response response = Response::Other;
    // A signal without a body counts as Other. Otherwise 0 is Success, 1 is Cancelled and a code
    // such as 2 is Other.
    if (!signal.body.empty()) {
        const auto* code = dbus::as<std::uint32_t>(signal.body[0]);
        std::uint32_t v = code ? *code : 0;
        response = v == 0 ? Response::Success : v == 1 ? Response::Cancelled : Response::Other;
    }
    static const dbus::Value empty;
    request_finish(r, response, signal.body.size() >= 2 ? signal.body[1] : empty);
}

void request_finish(Request& r, Response response, const dbus::Value& results) {
    if (r.finished) return;
    // Set before the callback runs, so a callback that leads back here cannot end the request
    // twice. The request is freed at the end unless its reply is still out, so callers must not
    // use it after this.
    r.finished = true;
    if (r.decode) r.decode(r, response, results);
    stop_listening(r);
    r.token.clear();
    r.handle.clear();
    unlink(r);
    if (!r.reply_pending) free_request(&r);
}

void requests_end(Requests& owner) {
    while (Request* r = owner.first) {
        // Taken out first, so the loop moves on even when `request_finish` returns at once, as it
        // does for a request whose callback is calling this function.
        unlink(*r);
        request_finish(*r, Response::Failed, dbus::Value{});
    }
}

void on_file_response(Request& r, Response response, const dbus::Value& results) {
    if (!r.callback) return;
    File_Result out{.response = response};
    // The strings are views into the results, so a callback that wants to keep them must copy
    // them. Any response other than Success reaches the callback with an empty list.
    std::vector<std::string_view> uris;
    if (response == Response::Success)
        if (const auto* d = dbus::as<dbus::Dict>(results))
            for (const dbus::Dict_Entry& e : d->entries) {
                if (dbus::as_string(e.key) != "uris") continue;
                if (auto list = dbus::as_strings(e.value)) uris = std::move(*list);
                break;
            }
    out.uris = uris;
    r.callback(r.user, &out);
}

void on_uri_response(Request& r, Response response, const dbus::Value&) {
    // The callback gets a pointer to a local value, good only during the call.
    if (r.callback) r.callback(r.user, &response);
}

}  // namespace portal
