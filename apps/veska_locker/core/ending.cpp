#include "apps/veska_locker/core/ending.hpp"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <format>

namespace veska_locker {

namespace {

struct Ending_Signal {
    int sig;
    const char* name;
    bool fault;  // raised by the instruction itself: it runs again once the handler returns
};
constexpr Ending_Signal ending_signals[] = {
    {SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false},   {SIGHUP, "SIGHUP", false},  {SIGQUIT, "SIGQUIT", false},
    {SIGPIPE, "SIGPIPE", false}, {SIGABRT, "SIGABRT", false}, {SIGSEGV, "SIGSEGV", true}, {SIGBUS, "SIGBUS", true},
    {SIGFPE, "SIGFPE", true},    {SIGILL, "SIGILL", true},
};
constexpr std::size_t ending_count = std::size(ending_signals);

// The lines are made before any signal comes: a handler only writes.
std::array<std::string, ending_count> g_lines;
std::array<struct sigaction, ending_count> g_before{};
volatile std::sig_atomic_t g_main_returned = 0;

void on_ending_signal(int sig) {
    for (std::size_t i = 0; i < ending_count; ++i) {
        if (ending_signals[i].sig != sig) continue;
        (void)!::write(STDERR_FILENO, g_lines[i].data(), g_lines[i].size());
        // What was there before (the default end, the sanitizer's report) takes it from here:
        // a fault comes again as the instruction runs again, any other signal is raised again.
        ::sigaction(sig, &g_before[i], nullptr);
        if (!ending_signals[i].fault) ::raise(sig);
        return;
    }
}

void on_exit_call() {
    if (g_main_returned) return;
    static constexpr char line[] = "tanvo-locker: ends: exit() was called before the run was over\n";
    (void)!::write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace

void say_how_it_ends() {
    for (std::size_t i = 0; i < ending_count; ++i) {
        const Ending_Signal& e = ending_signals[i];
        g_lines[i] = std::format("tanvo-locker: ends on signal {} ({})\n", e.sig, e.name);
        struct sigaction now{};
        now.sa_handler = on_ending_signal;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        // A signal ignored when the program started (SIGPIPE under some starters) stays so.
        if (::sigaction(e.sig, nullptr, &g_before[i]) != 0 || g_before[i].sa_handler == SIG_IGN) continue;
        ::sigaction(e.sig, &now, nullptr);
    }
    std::atexit(on_exit_call);
}

std::string end_line(const Outcome& o, veska::Error e, int status) {
    std::string why;
    if (o.unlocked)
        why = "the session is unlocked";
    else if (o.exit == 3)
        why = "the lock was refused";
    else if (e != veska::Error::None)
        why = std::string(veska::name(e));
    else
        why = o.locked ? "the run ended with the session locked" : "the run ended before the session was locked";
    return std::format("ends with status {}: {}", status, why);
}

void main_returns() {
    g_main_returned = 1;
}

}  // namespace veska_locker
