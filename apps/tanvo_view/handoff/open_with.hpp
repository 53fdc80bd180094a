// Open With: the applications that handle the picture's MIME type (`gio info` for the
// type, `gio mime` for its handlers, their desktop entries read through apps/appdb), and
// the chosen one started detached with the picture as one argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_view/core/state.hpp"
#include "veska/run/job.hpp"

namespace tanvo_view {

inline constexpr int gio_seconds = 5;

struct Open_With_Job {
    std::string path;
};
struct Launch_Job {
    std::string line, name;
};
// The MIME type from `gio info`'s output; empty when it names none.
std::string gio_content_type(std::string_view output);
// The applications for a path (the viewer itself left out), on the calling thread. Where
// gio can't be run, the handlers are found here: the defaults of the mimeapps.list files
// first, then the entries that name the type.
std::vector<Open_App> open_with_apps(const std::string& path);
// Posts one Open_With_Apps.
void open_with_work(veska::Job& job);
// Starts the line detached; posts one Done.
void launch_work(veska::Job& job);
// The command that starts the list for the current picture, unless it is kept or on its way.
Cmd open_with_start(State& s);

}  // namespace tanvo_view
