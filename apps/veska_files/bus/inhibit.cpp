// logind's sleep inhibitor, held from the first running transfer to the end of the last.
// The system-bus call may take seconds: it runs in a job, and its descriptor comes back
// as the bus event "inhibited" with the descriptor's number ("-1": none).
#include <unistd.h>

#include <string>

#include "apps/veska_files/core/state.hpp"
#include "dbus/logind.hpp"

namespace veska_files {

namespace {

void inhibit_work(veska::Job& job) {
    const int fd = dbus::logind_inhibit("shutdown:sleep", "Files", "Copying files");
    veska::job_post(job, Msg(msg::Bus_Event{"inhibited", std::to_string(fd), ""}));
}

}  // namespace

Cmd inhibit_take(State& s) {
    if (s.inhibit_fd >= 0 || s.inhibit_asked) return {};
    s.inhibit_asked = true;
    return veska::job<Msg>(inhibit_work, veska::Job_Data{}, {});
}

void inhibited(State& s, std::int64_t fd) {
    s.inhibit_asked = false;
    if (fd < 0) return;
    if (s.jobs_running > 0 && s.inhibit_fd < 0)
        s.inhibit_fd = int(fd);
    else
        ::close(int(fd));  // the transfers ended meanwhile
}

void inhibit_release(State& s) {
    if (s.inhibit_fd >= 0) ::close(s.inhibit_fd);
    s.inhibit_fd = -1;
}

}  // namespace veska_files
