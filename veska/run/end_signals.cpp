#include "veska/run/end_signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include "veska/run/runtime.hpp"

namespace veska {

namespace {

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// The signals pending on the descriptor, read off; the first one's number, or 0.
int read_pending(int fd) {
    int first = 0;
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == ssize_t(sizeof info))
        if (first == 0) first = int(info.ssi_signo);
    return first;
}

}  // namespace

void end_signals_open(End_Signals& e) {
    if (e.blocked) return;
    sigset_t set = ending_set();
    if (::pthread_sigmask(SIG_BLOCK, &set, &e.before) != 0) return;
    e.blocked = true;
    e.fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a descriptor nobody would read them: they end the process as before.
    if (e.fd < 0) end_signals_close(e);
}

bool end_signal_came(End_Signals& e) {
    if (e.fd < 0 || e.taken != 0) return false;
    e.taken = read_pending(e.fd);
    if (e.taken == 0) return false;
    sigset_t set = ending_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

void end_run_on_signal(Runtime& rt) {
    for (auto& sc : rt.surfaces)
        if (sc->ui && !sc->desc.on_close.empty()) sc->ui->msgs.push_back(sc->desc.on_close);
    rt.running = false;
}

void end_signals_close(End_Signals& e) {
    if (e.fd >= 0) {
        read_pending(e.fd);
        ::close(e.fd);
        e.fd = -1;
    }
    if (e.blocked) ::pthread_sigmask(SIG_SETMASK, &e.before, nullptr);
    e.blocked = false;
}

}  // namespace veska
