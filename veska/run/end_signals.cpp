#include "veska/run/end_signals.hpp"

#include <cerrno>
#include <ctime>

#include "veska/run/runtime.hpp"

namespace veska {

namespace {

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// Takes the first one; then ends, so that the next one reaches a thread that doesn't
// block it and ends the process.
void* waiter_main(void* data) {
    auto& e = *static_cast<End_Signals*>(data);
    pthread_setname_np(pthread_self(), "veska-signals");
    sigset_t set = ending_set();
    siginfo_t info{};
    int sig = -1;
    while (sig < 0) sig = sigwaitinfo(&set, &info);  // EINTR from a stop and continue
    if (e.stopping.load(std::memory_order_acquire)) return nullptr;
    e.came.store(sig, std::memory_order_release);
    if (e.wake) e.wake(e.wake_user);
    return nullptr;
}

// Those pending for this thread or the process, taken without waiting.
void drop_pending() {
    sigset_t set = ending_set();
    timespec none{};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
}

}  // namespace

void end_signals_open(End_Signals& e) {
    if (e.blocked) return;
    sigset_t set = ending_set();
    e.blocked = ::pthread_sigmask(SIG_BLOCK, &set, &e.before) == 0;
}

void end_signals_wait(End_Signals& e, void (*wake)(void*), void* user) {
    if (!e.blocked || e.waiting) return;
    e.wake = wake;
    e.wake_user = user;
    e.waiting = pthread_create(&e.waiter, nullptr, waiter_main, &e) == 0;
    // Without a waiter nobody would take them: they end the process as before.
    if (!e.waiting) end_signals_close(e);
}

bool end_signal_came(End_Signals& e) {
    if (e.taken || e.came.load(std::memory_order_acquire) == 0) return false;
    e.taken = true;
    sigset_t set = ending_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

void end_run_on_signal(Runtime& rt) {
    for (auto& sc : rt.surfaces)
        if (sc->ui && !sc->desc.on_close.empty()) sc->ui->msgs.push_back(sc->desc.on_close);
    rt.running = false;
}

void end_signals_stop(End_Signals& e) {
    if (!e.waiting) return;
    e.stopping.store(true, std::memory_order_release);
    if (e.came.load(std::memory_order_acquire) == 0) pthread_kill(e.waiter, SIGHUP);  // ends its wait
    pthread_join(e.waiter, nullptr);
    e.waiting = false;
}

void end_signals_close(End_Signals& e) {
    end_signals_stop(e);
    if (e.blocked) {
        drop_pending();
        ::pthread_sigmask(SIG_SETMASK, &e.before, nullptr);
    }
    e.blocked = false;
}

}  // namespace veska
