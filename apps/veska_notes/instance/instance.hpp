// One notes program per notes folder: a later start hands its request over a Unix socket
// in the runtime folder to the running one and ends. The socket's name carries a hash of
// the folder; a lock file beside it makes two starts at once take turns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/veska_notes/core/state.hpp"
#include "veska/run/job.hpp"

namespace veska_notes {

// "RUNTIME/tanvo-notes-XXXXXXXX.sock" with the FNV-1a hash of the folder; empty when there
// is no runtime folder or the path is too long for a socket.
std::string instance_path(std::string_view runtime, std::string_view dir);
// The one line a later start sends: "new", "note", "restore" or "show", TAB-separated.
std::string request_line(const Wish& w, std::string_view token);
// The request of a line as the listener read it; nullopt for one of only line ends.
std::optional<msg::Hand_Over> parse_request(std::string_view bytes);

// How a start went: handed over (end now), or the first instance (listening on `fd`, or
// -1 when it could not listen).
struct Start {
    bool handed_over = false;
    int fd = -1;
};
Start instance_start(const std::string& path, std::string_view line);
// Sends the line to the instance at `path` and reads its answer; false when none took it.
bool hand_over(const std::string& path, std::string_view line);
// Listens at `path`, replacing a file left there; -1 on failure.
int instance_listen(const std::string& path);
// One connection of the listener read and answered "ok".
std::optional<msg::Hand_Over> serve_one(int conn);

// The listener's job: its data is the path (removed at the end) and the descriptor.
struct Listener {
    int fd = -1;
    std::string path;
};
void instance_work(veska::Job& job);

}  // namespace veska_notes
