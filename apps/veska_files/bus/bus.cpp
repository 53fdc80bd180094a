#include "apps/veska_files/bus/bus.hpp"

namespace veska_files {

namespace {
// A later start's window opens anew, and a new window takes the focus as it shows: its
// token is not needed.
void post_open(dbus::Request& r, void* user) {
    const std::string* folder = dbus::as<std::string>(r.args[0]);
    const std::string* select = dbus::as<std::string>(r.args[1]);
    if (folder && select) veska::job_post(*static_cast<veska::Job*>(user), Msg(msg::Bus_Event{"open", *folder, *select}));
}
}  // namespace

const dbus::Instance_Method& files_method() {
    static const dbus::Instance_Method m{.name = "org.tanvo.Files",
                                         .path = "/org/tanvo/Files",
                                         .interface = "org.tanvo.Files",
                                         .member = "Open",
                                         .signature = "ss",
                                         .queue_cap = 32};
    return m;
}

void bus_work(veska::Job& job) {
    dbus::Instance in = dbus::claim_name(files_method().name, 2000);
    if (in.claim != dbus::Claim::Owner) return;  // no bus, or another file manager owns the name
    dbus::Request_Queue queue{.method = files_method()};
    dbus::serve_requests(*in.conn, queue, job.stop, post_open, &job, job.wake_fd);
    dbus::disconnect(in.conn);
}
Cmd bus_start() {
    return veska::job<Msg>(bus_work, veska::Job_Data{}, {});
}

bool hand_over(std::string_view folder, std::string_view select) {
    auto conn = dbus::connect_session(2000);
    if (!conn) return false;
    const bool taken = dbus::hand_over(**conn, files_method(),
                                       {dbus::Value(std::string(folder)), dbus::Value(std::string(select))}, 2000);
    dbus::disconnect(*conn);
    return taken;
}

}  // namespace veska_files
