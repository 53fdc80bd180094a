/*
 * Holds both ends of the hand-over: the running store's job claims the name and turns `Open` calls
 * into messages, and a later start makes that call. Both take the name, path and signature from
 * `store_method()`, so they can't drift apart.
 */
#include "apps/veska_store/bus/bus.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {
// `user` is the job that `bus_listen` passed along. An argument that is not a string posts
// nothing.
void post_open(dbus::Request& r, void* user) {
    if (const std::string* arg = dbus::as<std::string>(r.args[0]))
        veska::job_post(*static_cast<veska::Job*>(user), Msg{msg::Bus_Open{.arg = *arg, .token = std::move(r.token)}});
}
}  // namespace

const dbus::Instance_Method& store_method() {
    static const dbus::Instance_Method m{.name = "org.tanvo.Store",
                                         .path = "/org/tanvo/Store",
                                         .interface = "org.tanvo.Store",
                                         .member = "Open",
                                         .signature = "s",
                                         .queue_cap = 16};
    return m;
}

void bus_listen(veska::Job& job) {
    dbus::Instance in = dbus::claim_name(store_method().name, 2000);
    if (in.claim != dbus::Claim::Owner) return;  // no bus, or another store owns the name
    dbus::Request_Queue queue{.method = store_method()};
    // Holds the job's thread until it is asked to stop; the connection is closed only after that.
    dbus::serve_requests(*in.conn, queue, job.stop, post_open, &job, job.wake_fd);
    dbus::disconnect(in.conn);
}

bool hand_over(std::string_view arg) {
    std::string whole(arg);
    std::string lower(arg);
    // The cast matters for bytes above 127, as `tolower` is undefined for negative values.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.size() > 3 && lower.ends_with(".deb") && !arg.starts_with('/')) {
        std::error_code ec;
        // If the path can't be made absolute, the argument goes over as typed.
        auto abs = std::filesystem::absolute(std::filesystem::path(whole), ec);
        if (!ec) whole = deb_full_path(abs.string());
    }
    auto conn = dbus::connect_session(2000);
    if (!conn) return false;
    const bool taken = dbus::hand_over(**conn, store_method(), {dbus::Value(whole)}, hand_over_ms);
    dbus::disconnect(*conn);
    return taken;
}

}  // namespace veska_store
