// For test programs with a main of their own (one that serves the program's child modes
// first): the test main to end in, and what lets sandboxes run inside the test.
#pragma once

namespace testkit {

// The test main: the private environment, then every test; its exit status.
int test_main(int argc, char** argv);
// Makes this program the reaper of every process started below it, and fails a case (or a
// suite's set-up) that leaves one of them running, ending those (test_main calls it).
void watch_own_processes();
// Lets bubblewrap run inside this process's children. In the build root /proc has parts
// covered, so a sandbox started there cannot mount a /proc of its own; this gives the
// process a mount namespace of its own that holds an uncovered /proc elsewhere. Call it
// before any thread starts; false when it could not (the sandbox may then not work).
bool allow_nested_sandboxes();

}  // namespace testkit
