// The signals that ask a program to end: SIGTERM (a logout, a service manager), SIGINT and
// SIGHUP (a terminal interrupted or closed). The run loop takes them as a request to end,
// as when its windows close: each window's close message reaches `update` (what the
// program does as a window goes: its writes), then the run ends whatever `update` decided,
// the toolkit's teardown runs and the process exits with 0. They are blocked in the loop's thread before it starts
// any other (which inherit the mask) and read from a descriptor in the loop's wait. A
// second one while the program ends ends it at once. Children started through sys/spawn
// begin with no signal blocked.
#pragma once

#include <signal.h>

namespace veska {

struct Runtime;

struct End_Signals {
    int fd = -1;  // the signalfd of the three; −1: none
    sigset_t before{};
    bool blocked = false;
    int taken = 0;  // the signal that asked the run to end; 0: none yet
};

// Blocks the three in the calling thread and opens the descriptor.
void end_signals_open(End_Signals& e);
// Whether one of them came since the last look. After the first they are no longer
// blocked: the next one ends the process.
bool end_signal_came(End_Signals& e);
// The run asked to end by one: every window's close message is queued for the update
// step, and the run ends after it.
void end_run_on_signal(Runtime& rt);
// Drops those that came unread (the run is ending anyway), puts the mask back as it was
// and closes the descriptor.
void end_signals_close(End_Signals& e);

}  // namespace veska
