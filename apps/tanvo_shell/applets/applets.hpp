// External applets: programs listed by desktop entries marked X-Tanvo-Applet that show
// their own surface in a compositor slot of a bar. The host table follows the bars and
// screens; a host's program starts with its slot's token, is started again when it
// ends (at once after a long run, after 1, 2, 4 and 8 s after quick ends), and is given
// up after five quick ends in a row until the next reset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The 23 kinds the shell draws itself.
bool is_shell_applet(std::string_view kind);

// Brings the hosts in line with the bars on the known screens; with `reset` their
// failure counts and given-up marks are cleared, and idle hosts holding a token start.
// Hosts no longer listed are forgotten, or their running programs stopped (and forgotten
// when their jobs end).
veska::Cmd<Msg> applets_reconcile(State& s, bool reset, std::int64_t now_ns,
                                  std::span<const veska::Screen> screens = veska::known_outputs());
// The cell of an external applet: a node that reserves the slot's room along the bar.
void applets_view(State& s, veska::Ui& ui, std::string_view kind, std::uint64_t key);

// The three messages of applet hosting; `from` is the surface the message came from.
veska::Cmd<Msg> applet_event(State& s, const Applet_Event& m, std::uint64_t from, std::int64_t now_ns);
veska::Cmd<Msg> applet_ended(State& s, const Applet_Ended& m, std::int64_t now_ns);
veska::Cmd<Msg> applet_restart(State& s, const Applet_Restart& m, std::int64_t now_ns);

// What the program is started with: its command line and its slot's token.
struct Applet_Run {
    std::string exec, token;
};
// The job: "/bin/sh -c 'exec <command>'" with the token in TANVO_APPLET_TOKEN, waited
// for; when the job is stopped, SIGTERM, and SIGKILL 3 s later.
void applet_run_work(veska::Job& job);
// `env` without any TANVO_APPLET_TOKEN, and the token's own entry last.
std::vector<std::string> applet_env(std::span<const std::string> env, std::string_view token);

}  // namespace tanvo_shell
