// The Backups applet's record: the destination from backup.conf, the last backup from
// backup.json, a running backup from tanvo-backup.json, a "Back up now" not yet seen to
// start, and the last check of whether the destination can be reached.
#pragma once

#include <cstdint>
#include <string>

namespace tanvo_shell {

enum class Backups_Phase : std::uint8_t { Starting, Working, Finishing };
enum class Backups_Here : std::uint8_t { Unknown, Here, Away };

struct Backups_Applet {
    bool enabled = false;
    std::string drive, path, uri, name, folder;  // the destination
    std::int64_t every = 60;                     // minutes between backups; 0 none
    std::int64_t last_ok = 0, last_try = 0;      // Unix seconds
    std::string last_error;
    std::int64_t last_files = 0, last_bytes = 0;
    bool running = false;
    Backups_Phase phase = Backups_Phase::Starting;
    std::int64_t files = 0, bytes = 0, total = 0;
    bool counted = true;  // the total is the home's whole count, not what was found so far
    int pid = 0;
    bool requested = false;
    std::int64_t requested_at = 0;  // monotonic ns
    Backups_Here here = Backups_Here::Unknown;
    bool locating = false;
    std::int64_t generation = 0;
};

// A note stuck to the desktop or floating on the screens, as meta.conf names it.
struct Stuck_Note {
    std::string stem;
    std::string_view where;  // "on the desktop" or "floating"
};

}  // namespace tanvo_shell
