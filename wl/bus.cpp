// The notification and file-manager services on the process-wide session-bus connection.
#include "wl/bus.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "apps/notifypolicy/policy.hpp"
#include "dbus/connection.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "wl/glue.hpp"

namespace wl {

namespace {

constexpr const char* notif_name = "org.freedesktop.Notifications";
constexpr const char* notif_path = "/org/freedesktop/Notifications";
constexpr const char* fm1_name = "org.freedesktop.FileManager1";
constexpr const char* fm1_path = "/org/freedesktop/FileManager1";
constexpr const char* bus_name = "org.freedesktop.DBus";
constexpr int call_timeout_ms = 2000;

struct Bus {
    dbus::Connection_Ptr conn;
    Notify_Proc on_notify;
    Close_Proc on_close;
    bool notif_served = false, notif_owned = false, fm1_served = false;
    notifypolicy::Rates rates;
    Bus_Method also = nullptr;
    void (*on_disconnect)() = nullptr;
};
Bus& bus() {
    static Bus b;
    return b;
}

using dbus::Value;

std::uint64_t now_us() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// RequestName's answer: 1 primary owner, 2 queued, 3 exists, 4 already owner; none on error.
std::optional<std::uint32_t> request_name(const char* name, std::uint32_t flags) {
    dbus::Message m = dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "RequestName",
                                        {Value(std::string(name)), Value(flags)});
    dbus::Call_Result r = dbus::call(*bus().conn, m, call_timeout_ms);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    if (const auto* v = dbus::as<std::uint32_t>(r.reply.body[0])) return *v;
    return std::nullopt;
}

void release_name(const char* name) {
    dbus::Message m =
        dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "ReleaseName", {Value(std::string(name))});
    m.flags |= dbus::No_Reply_Expected;
    (void)dbus::send(*bus().conn, m);
}

std::string_view text_at(const dbus::Message& m, std::size_t i) {
    if (i >= m.body.size()) return {};
    if (const auto* s = std::get_if<std::string>(&m.body[i])) return *s;
    return {};
}

void refuse(dbus::Connection& c, const dbus::Message& call, const char* name, const std::string& text) {
    dbus::reply_error(c, call, name, text);
}

void notify(dbus::Connection& c, const dbus::Message& call) {
    Bus& b = bus();
    if (!notifypolicy::rate_take(b.rates, call.sender, now_us()))
        return refuse(c, call, notifypolicy::error_limit_exceeded, notifypolicy::too_fast_text(call.sender));
    Notify_Call n{.app_name = text_at(call, 0),
                  .summary = text_at(call, 3),
                  .body = text_at(call, 4),
                  .app_icon = text_at(call, 2),
                  .sender = call.sender};
    if (call.body.size() > 1)
        if (const auto* v = std::get_if<std::uint32_t>(&call.body[1])) n.replaces_id = *v;
    std::vector<std::string> actions;
    if (call.body.size() > 5)
        if (const auto* a = std::get_if<dbus::Array>(&call.body[5]); a && a->sig == "s")
            for (const Value& v : a->items)
                if (const auto* s = std::get_if<std::string>(&v)) actions.push_back(*s);
    if (auto refusal = notifypolicy::over_limit(
            {.app_name = n.app_name, .icon = n.app_icon, .summary = n.summary, .body = n.body, .actions = actions}))
        return refuse(c, call, notifypolicy::error_limit_exceeded, *refusal);
    for (const std::string& s : actions)
        if (n.actions.size() + s.size() + 1 <= max_action_text) (n.actions += s) += action_separator;
    if (call.body.size() > 6)
        if (const auto* d = std::get_if<dbus::Dict>(&call.body[6]))
            for (const dbus::Dict_Entry& e : d->entries)
                if (dbus::as_string(e.key) == "urgency")
                    if (const auto* u = dbus::as<std::uint8_t>(e.value)) n.urgency = *u;
    if (call.body.size() > 7)
        if (const auto* v = std::get_if<std::int32_t>(&call.body[7])) n.expire_timeout = *v;
    std::uint32_t id = 0;
    if (b.on_notify) {
        auto got = b.on_notify(n);
        if (!got) return refuse(c, call, notifypolicy::error_not_allowed, got.error());
        id = *got;
    }
    dbus::reply(c, call, {Value(id)});
}

bool serve_notifications(dbus::Connection& c, const dbus::Message& call) {
    const std::string& m = call.member;
    if (m == "Notify") {
        notify(c, call);
    } else if (m == "GetCapabilities") {
        std::string_view caps[] = {"actions", "body", "body-markup", "icon-static"};
        dbus::reply(c, call, {dbus::string_array(caps)});
    } else if (m == "GetServerInformation") {
        dbus::reply(c, call,
                    {Value(std::string("tanvo")), Value(std::string("Tanvo")), Value(std::string(prefix::version())),
                     Value(std::string("1.2"))});
    } else if (m == "CloseNotification") {
        std::uint32_t id = 0;
        if (!call.body.empty())
            if (const auto* v = std::get_if<std::uint32_t>(&call.body[0])) id = *v;
        std::string refusal = bus().on_close ? bus().on_close(id, call.sender) : std::string();
        if (!refusal.empty()) return refuse(c, call, notifypolicy::error_not_allowed, refusal), true;
        dbus::reply(c, call, {});
    } else {
        return false;
    }
    return true;
}

bool serve_file_manager(dbus::Connection& c, const dbus::Message& call) {
    const std::string& m = call.member;
    if (m != "ShowFolders" && m != "ShowItems" && m != "ShowItemProperties") return false;
    std::vector<std::string> uris;
    if (!call.body.empty())
        if (auto list = dbus::as_strings(call.body[0]))
            for (std::string_view u : *list) uris.emplace_back(u);
    if (uris.size() > notifypolicy::max_file_uris) {
        char text[80];
        std::snprintf(text, sizeof text, "Up to %zu files can be shown at a time", notifypolicy::max_file_uris);
        refuse(c, call, notifypolicy::error_limit_exceeded, text);
        return true;
    }
    std::vector<std::string> argv = fm1_command(uris, m != "ShowFolders");
    if (!argv.empty()) (void)spawn::start_detached({.argv = std::move(argv), .new_session = true});
    dbus::reply(c, call, {});
    return true;
}

bool serve(dbus::Connection& c, const dbus::Message& call, void*) {
    Bus& b = bus();
    if (b.notif_served && call.path == notif_path &&
        (call.interface.empty() || call.interface == "org.freedesktop.Notifications"))
        return serve_notifications(c, call);
    if (b.fm1_served && call.path == fm1_path &&
        (call.interface.empty() || call.interface == "org.freedesktop.FileManager1"))
        return serve_file_manager(c, call);
    return b.also && b.also(c, call);
}

// The bus tells the owner when another process took a name over.
void on_name_lost(dbus::Connection&, const dbus::Message& m, void*) {
    if (m.sender != bus_name || m.body.empty()) return;
    if (dbus::as_string(m.body[0]) == notif_name) bus().notif_owned = false;
}

void emit(const char* member, std::vector<Value> body) {
    Bus& b = bus();
    if (!b.conn || !b.conn->connected) return;
    dbus::Message s = dbus::signal_message(notif_path, "org.freedesktop.Notifications", member, std::move(body));
    (void)dbus::send(*b.conn, s);
}

}  // namespace

bool tq_dbus_connect() {
    Bus& b = bus();
    if (b.conn && b.conn->connected) return true;
    b.conn.reset();
    auto c = dbus::connect_session(call_timeout_ms);
    if (!c) {
        glue().bus_fd = -1;
        return false;
    }
    b.conn = std::move(*c);
    b.conn->on_method = serve;
    dbus::on_signal(*b.conn, bus_name, "NameLost", on_name_lost, nullptr);
    glue().bus_fd = b.conn->fd;
    return true;
}

void tq_dbus_disconnect() {
    Bus& b = bus();
    if (b.on_disconnect) b.on_disconnect();
    if (b.conn) dbus::disconnect(b.conn);
    b = {};
    b.conn.reset();
    glue().bus_fd = -1;
}

void tq_dbus_serve_also(Bus_Method proc) {
    bus().also = proc;
}

void tq_dbus_on_disconnect(void (*proc)()) {
    bus().on_disconnect = proc;
}

dbus::Connection* tq_dbus_connection() {
    Bus& b = bus();
    return b.conn && b.conn->connected ? b.conn.get() : nullptr;
}

int tq_dbus_notif_init(Notify_Proc on_notify, Close_Proc on_close) {
    if (!tq_dbus_connect()) return -1;
    // Replace an owner that allows it, allow the next elected panel to replace this one,
    // and never wait in the queue.
    auto got = request_name(notif_name, 1 | 2 | 4);
    if (!got) return -2;
    if (*got != 1 && *got != 4) return -3;
    Bus& b = bus();
    b.on_notify = std::move(on_notify);
    b.on_close = std::move(on_close);
    b.notif_served = b.notif_owned = true;
    return 0;
}

void tq_dbus_notif_release() {
    Bus& b = bus();
    if (!tq_dbus_connection()) return;
    b.notif_served = b.notif_owned = false;
    b.on_notify = nullptr;
    b.on_close = nullptr;
    release_name(notif_name);
}

bool tq_dbus_notif_owned() {
    return bus().notif_served && bus().notif_owned && tq_dbus_connection();
}

void tq_dbus_action_invoked(std::uint32_t id, std::string_view key) {
    emit("ActionInvoked", {Value(id), Value(std::string(key))});
}

void tq_dbus_notification_closed(std::uint32_t id, std::uint32_t reason) {
    emit("NotificationClosed", {Value(id), Value(reason)});
}

int tq_dbus_fm1_init() {
    if (!tq_dbus_connect()) return -1;
    bus().fm1_served = true;
    auto got = request_name(fm1_name, 0);
    if (!got) return -2;
    return *got == 1 || *got == 4 ? 0 : 1;
}

std::vector<std::string> fm1_command(const std::vector<std::string>& uris, bool select) {
    std::vector<std::string> argv{"tanvo-files"};
    for (const std::string& u : uris) {
        std::optional<std::string> path = uri::file_path(u);
        if (!path) continue;
        if (select) argv.emplace_back("--select");
        argv.push_back(std::move(*path));
    }
    if (argv.size() == 1) argv.clear();
    return argv;
}

void tq_dbus_dispatch() {
    if (dbus::Connection* c = tq_dbus_connection()) {
        (void)dbus::dispatch(*c);
        if (!c->connected) glue().bus_fd = -1;
    }
}

int tq_dbus_fd() {
    dbus::Connection* c = tq_dbus_connection();
    return c ? c->fd : -1;
}

bool tq_dbus_unrouted() {
    dbus::Connection* c = tq_dbus_connection();
    return c && dbus::unrouted(*c);
}

}  // namespace wl
