// The process's serving state and the RDP side: the listeners (TCP, and the runtime
// folder's socket for this user's relay agent), the hub dial, one peer session at a time
// and its side effects.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "apps/tanvo-remote/config/config.hpp"
#include "apps/tanvo-remote/guard/guard.hpp"
#include "apps/tanvo-remote/session/places.hpp"
#include "apps/tanvo-remote/wayland/desktop.hpp"

namespace remote {

struct Server {
    Paths paths;
    Options options;
    Auth auth;
    Desktop* desktop = nullptr;
    Size encoded;
    bool graphics = true, clipboard = true, verbose = false;
    // How long the question at the screen waits for its answer, a connection from its first
    // byte to its session, and a session for its client to take anything of what waits for
    // it (a test's start may give TQ_REMOTE_CONSENT_MS, TQ_REMOTE_SIGN_IN_MS and
    // TQ_REMOTE_STALL_MS).
    std::int64_t consent_ms = 32'000, sign_in_ms = 20'000, stall_ms = 15'000;
    // The places of connections that have not signed in, and their deadline.
    Places places;

    Shared_Guard guard;
    std::atomic<bool> busy{false};
    std::atomic<int> sessions{0};
    std::atomic<unsigned> kicks{0};
    std::atomic<bool> stopping{false};

    // The sleep inhibitor's child and the write end of its input; the tick of the last
    // virtual-output command.
    std::mutex effects_mutex;
    pid_t inhibitor = -1;
    int inhibitor_pipe = -1;
    std::uint64_t virtual_output_ms = 0;
};

std::uint64_t tick_ms();

// A detached notification: notify-send -a "Tanvo Remote" TITLE BODY.
void notify(const std::string& title, const std::string& body);
// A compositor command through tanvo-msg, its words as arguments, not awaited.
void comp_command(const std::string& words);

// The side effects spanning from the first open session to the end of the last: the
// session file, the notifications, screen blanking and sleep held off. `name` is who the
// client is, shown as it is (a direct client's address, a fleet session's technician and hub).
void session_begin(Server& s, const std::string& name);
void session_end(Server& s);
// At SIGTERM: the session file removed, the screen and sleep let go.
void end_effects(Server& s);

// Serves until a failure or SIGTERM/SIGINT (taken through the signalfd `signals`).
// Returns the exit status.
int run_listener(Server& s, int signals);
int run_hub(Server& s, int signals);

}  // namespace remote
