// The signals that ask a program to end: SIGTERM (a logout, a service manager), SIGINT and
// SIGHUP (a terminal interrupted or closed). The run loop takes them as a request to end,
// as when its windows close: each window's close message reaches `update` (what the
// program does as a window goes: its writes), then the run ends whatever `update` decided,
// the toolkit's teardown runs and the process exits with 0. They are blocked in the loop's
// thread before it starts any other (which inherit the mask), and a small thread of their
// own waits for them and wakes the loop: the loop's turn looks at a flag, no system call.
// A second one while the program ends ends it at once. Children started through sys/spawn
// begin with no signal blocked.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace veska {

struct Runtime;

struct End_Signals {
    sigset_t before{};
    bool blocked = false;
    pthread_t waiter{};
    bool waiting = false;                // the waiter runs
    std::atomic<int> came{0};            // the signal that asked the run to end; 0: none yet
    std::atomic<bool> stopping{false};   // the run ends on its own: the waiter only leaves
    bool taken = false;                  // the loop has acted on `came`
    void (*wake)(void*) = nullptr;
    void* wake_user = nullptr;
};

// Blocks the three in the calling thread.
void end_signals_open(End_Signals& e);
// Starts the waiter, which calls `wake` when one comes (one that came before is taken at once).
void end_signals_wait(End_Signals& e, void (*wake)(void*), void* user);
// Whether one came and the loop has not acted on it yet. From then on they are no longer
// blocked in the loop's thread: the next one ends the process.
bool end_signal_came(End_Signals& e);
// The run asked to end by one: every window's close message is queued for the update
// step, and the run ends after it.
void end_run_on_signal(Runtime& rt);
// Stops the waiter before what it wakes goes; those that come later wait, blocked.
void end_signals_stop(End_Signals& e);
// Stops the waiter, drops those that came unread (the run is ending anyway) and puts the
// mask back as it was.
void end_signals_close(End_Signals& e);

}  // namespace veska
