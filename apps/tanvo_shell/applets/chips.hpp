// The bar chips that mirror something running outside the shell (a recording, a remote
// session, the focus timer), and the system monitor chip: their
// state kept current by the once-a-second tick and the file watches, and their actions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/desktop_lists.hpp"
#include "veska/run/job.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// Every Tick: the system monitor's sample when due, a recorder that ended by itself, and the
// rechecks of a pid file whose recorder was not seen yet.
void chips_tick(State& s, std::int64_t now_raw_ns);
veska::Cmd<Msg> chips_update(State& s, Chip_Event& e, std::uint64_t from,
                             std::span<const veska::Toplevel_Info> windows = veska::known_toplevels());

// The recording fields from the pid file; with `arm`, a recorder not seen running is looked
// for again on the next three ticks.
void rec_read(State& s, bool arm = true);
void remote_read(State& s);

// The stop job's work: SIGINT, then up to 10 s for the recorder to finish its file.
struct Rec_Stop_Job {
    int pid = 0;
    std::string file, pid_file;
    std::int64_t wait_ms = 10000;
};
void rec_stop_work(veska::Job& job);
// The notice of a saved recording, with its "Open folder" action, for /bin/sh.
std::string rec_saved_cmd(std::string_view file, std::string_view home);

}  // namespace tanvo_shell
