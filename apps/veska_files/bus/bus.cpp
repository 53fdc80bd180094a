#include "apps/veska_files/bus/bus.hpp"

#include <chrono>

namespace veska_files {

namespace {
constexpr std::string_view bus_name = "org.tanvo.Files", object = "/org/tanvo/Files", iface = "org.tanvo.Files";

dbus::Message bus_call(std::string member, std::vector<dbus::Value> body) {
    return dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", std::move(member),
                             std::move(body));
}

}  // namespace

bool open_queue_push(Open_Queue& q, Open_Request r) {
    std::lock_guard lock(q.mu);
    if (q.items.size() >= open_queue_cap) return false;
    q.items.push_back(std::move(r));
    return true;
}

std::optional<Open_Request> open_queue_take(Open_Queue& q) {
    std::lock_guard lock(q.mu);
    if (q.items.empty()) return std::nullopt;
    Open_Request r = std::move(q.items.front());
    q.items.pop_front();
    return r;
}

bool m_open(dbus::Connection& c, const dbus::Message& call, void* user) {
    if (call.path != object || call.interface != iface || call.member != "Open") return false;
    const std::string* a = call.body.size() == 2 ? dbus::as<std::string>(call.body[0]) : nullptr;
    const std::string* b = call.body.size() == 2 ? dbus::as<std::string>(call.body[1]) : nullptr;
    if (!a || !b) {
        dbus::reply_error(c, call, "org.freedesktop.DBus.Error.InvalidArgs", "Open takes two strings");
        return true;
    }
    const bool taken = open_queue_push(*static_cast<Open_Queue*>(user), {*a, *b});
    dbus::reply(c, call, {dbus::Value(taken)});
    return true;
}

void bus_work(veska::Job& job) {
    auto conn = dbus::connect_session(2000);
    if (!conn) return;
    dbus::Connection& c = **conn;
    dbus::Message ask = bus_call("RequestName", {dbus::Value(std::string(bus_name)), dbus::Value(std::uint32_t{4})});
    dbus::Call_Result r = dbus::call(c, ask, 2000);
    const auto* got =
        r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<std::uint32_t>(r.reply.body[0]) : nullptr;
    if (!got || (*got != 1 && *got != 4)) return;  // another file manager owns the name
    Open_Queue queue;
    c.on_method = m_open;
    c.on_method_data = &queue;
    while (!job.stop.load()) {
        if (!dbus::unrouted(c)) {
            const dbus::Error e =
                dbus::wait_readable(c, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
            if (e == dbus::Error::Timeout) continue;
            if (e != dbus::Error::None) break;
        }
        if (dbus::dispatch(c).error != dbus::Error::None && !c.connected) break;
        while (auto req = open_queue_take(queue))
            veska::job_post(job, Msg(msg::Bus_Event{"open", std::move(req->folder), std::move(req->select)}));
    }
    c.on_method = nullptr;
    dbus::disconnect(*conn);
}
Cmd bus_start() {
    return veska::job<Msg>(bus_work, veska::Job_Data{}, {});
}

bool hand_over(std::string_view folder, std::string_view select) {
    auto conn = dbus::connect_session(2000);
    if (!conn) return false;
    dbus::Message m = dbus::method_call(std::string(bus_name), std::string(object), std::string(iface), "Open",
                                        {dbus::Value(std::string(folder)), dbus::Value(std::string(select))});
    dbus::Call_Result r = dbus::call(**conn, m, 2000);
    const bool* taken =
        r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<bool>(r.reply.body[0]) : nullptr;
    dbus::disconnect(*conn);
    return taken && *taken;
}

}  // namespace veska_files
