// Screen recording from the Control Centre: a whole screen, one window (its rectangle
// asked of the compositor) or an area chosen in the screenshot tool, recorded by
// wf-recorder through the shared recording command line, run detached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/recorder/recorder.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

using Recorder_Conf = recorder::Settings;
using recorder::record_cmd;
using recorder::record_not_started;

// recorder.conf of the shell's settings folder.
Recorder_Conf record_conf(const State& s);
veska::Cmd<Msg> record_screen(const State& s, std::string_view screen);
veska::Cmd<Msg> record_geom(const State& s, const Record_Geom& g);
// A job that shows the window and posts its rectangle as Record_Geom; id 0 runs the
// "couldn't be found" notice instead.
veska::Cmd<Msg> record_window(std::uint64_t id);
void record_window_work(veska::Job& job);
// Posts Record_Windows with the compositor's windows (an empty list when it can't say).
void record_windows_work(veska::Job& job);

// The rectangle of window `id` in a window-list reply (the compositor's JSON).
Record_Geom window_geom(std::string_view reply, std::uint64_t id);
Record_Windows record_windows_of(std::string_view reply);

}  // namespace tanvo_shell
