// What the shell asks of the compositor without waiting for it on the loop: logging out and
// rereading its configuration. Each job talks to the compositor once and ends; a refusal is
// one line on standard error.
#pragma once

#include "veska/run/job.hpp"

namespace tanvo_shell {

// "exit": the compositor ends the session.
void log_out_work(veska::Job& job);
// SIGHUP to the compositor serving the socket, only when it runs as this user.
void reload_work(veska::Job& job);

}  // namespace tanvo_shell
