#include "veska/run/end_signals.hpp"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "veska/run/instance.hpp"
#include "veska/run/runtime.hpp"

namespace veska {

namespace {

constexpr int ending[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler reads, in whichever thread the signal reaches: lock-free atomics only.
// One run at a time takes the signals.
std::atomic<int> came{0};
std::atomic<void (*)(void*)> wake_fn{nullptr};
std::atomic<void*> wake_arg{nullptr};
std::atomic<int> in_handler{0};
std::atomic<bool> in_use{false};
static_assert(std::atomic<void (*)(void*)>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_ending_signal(int sig);

// Each of the three the handler holds goes back to its default.
void handler_leave() {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : ending) {
        struct sigaction now{};
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == on_ending_signal) ::sigaction(s, &dfl, nullptr);
    }
}

// Async-signal-safe: the first signal is noted and wakes the loop (a backend's wake is an
// atomic and a write); the next one meets the default and ends the process.
void on_ending_signal(int sig) {
    const int saved = errno;
    in_handler.fetch_add(1, std::memory_order_acq_rel);
    int none = 0;
    if (came.compare_exchange_strong(none, sig, std::memory_order_acq_rel)) {
        handler_leave();
        if (auto fn = wake_fn.load(std::memory_order_acquire)) fn(wake_arg.load(std::memory_order_acquire));
    }
    in_handler.fetch_sub(1, std::memory_order_acq_rel);
    errno = saved;
}

}  // namespace

void end_signals_open(End_Signals& e) {
    if (e.waiting || in_use.exchange(true)) return;
    came.store(0);
    struct sigaction take{};
    take.sa_handler = on_ending_signal;
    take.sa_flags = SA_RESTART;
    sigemptyset(&take.sa_mask);
    for (int s : ending) sigaddset(&take.sa_mask, s);
    for (std::size_t i = 0; i < std::size(ending); ++i) {
        if (::sigaction(ending[i], nullptr, &e.before[i]) != 0 || e.before[i].sa_handler != SIG_DFL ||
            (e.before[i].sa_flags & SA_SIGINFO))
            continue;
        e.installed[i] = ::sigaction(ending[i], &take, nullptr) == 0;
        e.waiting = e.waiting || e.installed[i];
    }
    if (!e.waiting) in_use = false;
}

void end_signals_wait(End_Signals& e, void (*wake)(void*), void* user) {
    if (!e.waiting) return;
    wake_arg.store(user, std::memory_order_release);
    wake_fn.store(wake, std::memory_order_release);
    if (came.load(std::memory_order_acquire) != 0 && wake) wake(user);
}

bool end_signal_came(End_Signals& e) {
    if (e.taken || came.load(std::memory_order_acquire) == 0) return false;
    e.taken = true;
    return true;
}

void end_run_on_signal(Runtime& rt) {
    // A start from now on is the first, as when a signal ended the process at once: one
    // handed to this program as it goes would be lost.
    if (rt.instance) instance_stop(rt.instance);
    for (auto& sc : rt.surfaces)
        if (sc->ui && !sc->desc.on_close.empty()) sc->ui->msgs.push_back(sc->desc.on_close);
    rt.running = false;
}

void end_signals_stop(End_Signals& e) {
    if (!e.waiting) return;
    wake_fn.store(nullptr, std::memory_order_release);
    while (in_handler.load(std::memory_order_acquire) != 0) sched_yield();
}

void end_signals_close(End_Signals& e) {
    if (!e.waiting) return;
    end_signals_stop(e);
    for (std::size_t i = 0; i < std::size(ending); ++i) {
        if (!e.installed[i]) continue;
        struct sigaction now{};
        // A handler the program set since stays; after a signal came the default is back.
        if (::sigaction(ending[i], nullptr, &now) == 0 && now.sa_handler == on_ending_signal)
            ::sigaction(ending[i], &e.before[i], nullptr);
        e.installed[i] = false;
    }
    e.waiting = false;
    in_use = false;
}

}  // namespace veska
