// Handing the picture on: outside programs found on the search path and started detached
// through sys/spawn, opening the picture in the paint program, showing it in the file
// manager; and the MIME type a picture's name gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "veska/run/job.hpp"

namespace tanvo_view {

// Whether an executable of this name is on the search path.
bool tool_exists(std::string_view name);
// Starts a program detached from the viewer in a session of its own (through tanvo-launch
// when that is on the search path); false when it could not be started.
bool launch(std::vector<std::string> argv);
// The same for a /bin/sh command line whose words are quoted already.
bool launch_line(std::string line);
// "image/png" and the rest, by the file name's ending; "application/octet-stream" otherwise.
std::string_view mime_for(std::string_view path);

// The jobs, each with the picture's path as input; they answer with a Done (a successful
// reveal with nothing).
void edit_work(veska::Job& job);
void reveal_work(veska::Job& job);
struct Handoff_Job {
    std::string path;
};

}  // namespace tanvo_view
