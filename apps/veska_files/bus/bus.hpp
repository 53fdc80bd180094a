// The file manager on the session bus: it owns "org.tanvo.Files", whose method Open(ss)
// on /org/tanvo/Files hands a later start's request (a folder and a name to select) to
// the running program. Requests wait in a queue of at most 32 until the bus thread posts
// them to the loop as Bus_Event {"open", folder, select}; a request the full queue cannot
// take is answered false, so the later start opens its own window.
#pragma once

#include <string_view>

#include "apps/veska_files/core/state.hpp"
#include "dbus/instance.hpp"

namespace veska_files {

// The served method, with its queue of at most 32 requests.
const dbus::Instance_Method& files_method();

// The bus thread's work (the job of bus_start), ending when the job is asked to stop.
void bus_work(veska::Job& job);
// The command that starts the bus thread: it owns the name, serves Open and posts each
// request as Bus_Event until the program ends. Nothing when there is no session bus.
Cmd bus_start();
// For a later start: hands the request to a running file manager. True when it took it.
bool hand_over(std::string_view folder, std::string_view select);

}  // namespace veska_files
