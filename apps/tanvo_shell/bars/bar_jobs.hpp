// Changes of the bar files. A change shows on the loaded bar at once and reaches its file
// through a job. Every change is queued, in the order it was made, on the shell's one bar
// writer; a job takes the writer's lock and carries out everything queued so far, so the
// changes of one file never overlap and are written in the order they were made (each
// file still goes through the atomic writer, under a temporary name of its own).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

// key = value lines, applied to "<conf_dir>/panels/<id>.conf" as the file reader would.
struct Bar_Patch {
    std::string conf_dir, id, text;
};
// One setting line of a file replaced (an empty block removes the key).
struct Bar_Key_Write {
    std::string path, key, block;
};
// A move between two bars: the destination's file first, then the source's, so a failed
// write never leaves the applet on neither bar.
struct Bar_Move {
    Bar_Patch to, from;
};
struct Panel_Add {
    std::string conf_dir, outputs;
    panelconf::Shape shape = panelconf::Shape::Dock;
};
struct Panel_Remove {
    std::string conf_dir, id;
};
using Bar_Change = std::variant<Bar_Patch, Bar_Key_Write, Bar_Move, Panel_Add, Panel_Remove>;

// Carries one change out on the calling thread; false, with its line on standard error,
// when it failed.
bool bar_change_run(const Bar_Change& change);

// Queues the change on the state's writer and returns the job that writes it.
veska::Cmd<Msg> bar_change_job(State& s, Bar_Change change);
// The job's work: runs every queued change in order.
void bar_changes_work(veska::Job& job);

// The patch applied to the bar in memory when `apply`, then to its file by a job.
veska::Cmd<Msg> bar_patch_write(State& s, panelconf::Bar& bar, std::string_view text, bool apply);

// Sets one option of the bar on surface `surface` (removes it for an empty value) in the
// loaded bar at once, and a job rewrites that key of the bar's file.
veska::Cmd<Msg> bar_option_write(State& s, std::uint64_t surface, std::string_view key, std::string_view value,
                                 std::span<const veska::Screen> screens = veska::known_outputs());

}  // namespace tanvo_shell
