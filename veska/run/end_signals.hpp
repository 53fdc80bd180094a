// The signals that ask a program to end: SIGTERM (a logout, a service manager), SIGINT and
// SIGHUP (a terminal interrupted or closed). The run loop takes them as a request to end,
// as when its windows close: each window's close message reaches `update` (what the
// program does as a window goes: its writes), then the run ends whatever `update` decided,
// the toolkit's teardown runs and the process exits with 0. A handler notes the first one
// and wakes the loop, whose turn looks at a flag; the three go back to their default then,
// so a second one while the program ends ends it at once. No signal is blocked, so
// children, however they are started, begin as they would without the toolkit. A signal
// the program handles itself, or that is ignored (as nohup leaves SIGHUP), stays as it is.
#pragma once

#include <signal.h>

namespace veska {

struct Runtime;

struct End_Signals {
    struct sigaction before[3]{};
    bool installed[3]{};
    bool waiting = false;  // the handler is in place and wakes the loop
    bool taken = false;    // the loop has acted on the signal that came
};

// Puts the handler in place for those of the three left at their default.
void end_signals_open(End_Signals& e);
// From now on a signal that comes calls `wake` (one that came before is passed on at once).
void end_signals_wait(End_Signals& e, void (*wake)(void*), void* user);
// Whether one came and the loop has not acted on it yet.
bool end_signal_came(End_Signals& e);
// The run asked to end by one: a single instance's claim goes at once, every window's close
// message is queued for the update step, and the run ends after it.
void end_run_on_signal(Runtime& rt);
// No wake from here on, before what it wakes goes; a handler running now has returned.
void end_signals_stop(End_Signals& e);
// Stops the wakes and puts back what the three did before.
void end_signals_close(End_Signals& e);

}  // namespace veska
