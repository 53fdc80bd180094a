#include "apps/veska_store/bus/bus.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "dbus/service.hpp"
#include "dbus/value.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {
constexpr std::string_view bus_name = "org.tanvo.Store", object = "/org/tanvo/Store", iface = "org.tanvo.Store";
}  // namespace

bool bus_queue_push(Bus_Queue& q, std::string arg) {
    std::lock_guard lock(q.mu);
    if (q.items.size() >= bus_queue_cap) return false;
    q.items.push_back(std::move(arg));
    return true;
}

std::optional<std::string> bus_queue_take(Bus_Queue& q) {
    std::lock_guard lock(q.mu);
    if (q.items.empty()) return std::nullopt;
    std::string a = std::move(q.items.front());
    q.items.pop_front();
    return a;
}

bool m_open(dbus::Connection& c, const dbus::Message& call, void* user) {
    if (call.path != object || call.interface != iface || call.member != "Open") return false;
    const std::string* arg = call.body.size() == 1 ? dbus::as<std::string>(call.body[0]) : nullptr;
    if (!arg) {
        dbus::reply_error(c, call, "org.freedesktop.DBus.Error.InvalidArgs", "Open takes one string");
        return true;
    }
    dbus::reply(c, call, {dbus::Value(bus_queue_push(*static_cast<Bus_Queue*>(user), *arg))});
    return true;
}

void bus_listen(veska::Job& job) {
    auto conn = dbus::connect_session(2000);
    if (!conn) return;
    dbus::Connection& c = **conn;
    if (!dbus::own_name(c, bus_name)) return;
    struct Serving {
        veska::Job& job;
        Bus_Queue queue;
    } serving{job, {}};
    c.on_method = m_open;
    c.on_method_data = &serving.queue;
    dbus::serve(c, job.stop, [](void* user) {
        auto& s = *static_cast<Serving*>(user);
        while (auto arg = bus_queue_take(s.queue)) veska::job_post(s.job, Msg{msg::Bus_Open{.arg = std::move(*arg)}});
    }, &serving);
    c.on_method = nullptr;
    dbus::disconnect(*conn);
}

bool hand_over(std::string_view arg) {
    std::string whole(arg);
    std::string lower(arg);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.size() > 3 && lower.ends_with(".deb") && !arg.starts_with('/')) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(std::filesystem::path(whole), ec);
        if (!ec) whole = deb_full_path(abs.string());
    }
    return dbus::call_owner(bus_name, object, iface, "Open", {whole}, hand_over_ms);
}

}  // namespace veska_store
