// The files that carry the unattended backup between the desktop's programs: the
// settings file backup.conf, the state file backup.json and the status file
// tanvo-backup.json of a running backup.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/backupcore/backupcore.hpp"

namespace backuptool {

struct Settings {
    bool enabled = false;
    std::string drive;  // the file-system UUID of the destination drive
    std::string path;   // the folder holding the backups folder
    std::string uri;    // a network share's address
    std::string name;   // the destination's name for messages
    std::string folder = "Tanvo Backups";
    std::vector<std::string> exclude;
    bool networks = true;
    std::int64_t every = 60;  // minutes; 0: only when asked
    // The key file `remember` added for this computer. The next `remember` takes back the
    // key files this computer's own key opens, not the one named here: a backup.conf may
    // have come back from another computer.
    std::string machine_key;
    // The host Flathub's repository file is fetched from when apps come back.
    std::string flathub_host = "dl.flathub.org";
    // What a backup's buffers may hold, in MiB ("memory"; at least 32): more lets a
    // backup of many large files keep every core busy.
    std::int64_t memory_mib = backupcore::backup_memory_default >> 20;
};

struct State {
    std::int64_t last_ok = 0;
    std::int64_t last_try = 0;
    std::string last_error;
    std::int64_t last_thin = 0;
    std::int64_t reminded = 0;
    std::uint32_t notification = 0;
    std::string last_snapshot;
    std::int64_t last_files = 0;
    std::int64_t last_bytes = 0;
    std::int64_t connect_try = 0;
    std::string networks_unread;
};

struct Status {
    bool running = true;
    std::string phase;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t new_bytes = 0;
    std::int64_t total = 0;
    std::int64_t started = 0;
    std::int64_t pid = 0;
    // The total is the whole home's count; false while it is still counted, the total then
    // what was found so far (a file without the key counts as counted).
    bool counted = true;
};

// $XDG_CONFIG_HOME/tanvo/backup.conf, else ~/.config/tanvo/backup.conf.
std::string config_path();
// backup.json in the state folder (conf::state_path: $XDG_STATE_HOME/tanvo, else
// ~/.local/state/tanvo, made 0700); "" when neither HOME nor XDG_STATE_HOME says where.
std::string state_path();
// tanvo-backup.json in the runtime folder; "" when there is none (the status file is then
// not written).
std::string status_path();
// Where runtime files go (the status file, the restore marker, the restore plan), opened:
// XDG_RUNTIME_DIR, else a folder of this user's own in TMPDIR (or /tmp) that only they can
// enter. Run as root, only a folder of root's alone (backupcore::roots_alone), which no user
// can take or change: the one XDG_RUNTIME_DIR names when it is one, else /run/user/0 when
// that is one, else one made in /run for the process (removed at its end); a folder named
// and not taken is said on standard error. Runtime files are written (replace_at) and
// removed beneath `fd`, never through a link at their names. An empty path and -1 when
// there is none (nothing is then written, rather than into a name others could plant).
struct Runtime_Folder {
    std::string path;
    int fd = -1;
    Runtime_Folder() = default;
    Runtime_Folder(std::string p, int f) : path(std::move(p)), fd(f) {}
    Runtime_Folder(Runtime_Folder&& o) noexcept : path(std::move(o.path)), fd(std::exchange(o.fd, -1)) {}
    Runtime_Folder& operator=(Runtime_Folder&& o) noexcept {
        std::swap(path, o.path);
        std::swap(fd, o.fd);
        return *this;
    }
    ~Runtime_Folder();
};
Runtime_Folder open_runtime_folder();
// Its path.
std::string runtime_folder();

Settings parse_settings(std::string_view text);
Settings read_settings();
// The settings as backup.conf lines, booleans written "true" and "false".
std::string settings_text(const Settings& s);
// Replaces the settings' lines of backup.conf, keeping every other line; false when it
// couldn't be written (or a value can't be written as a line).
bool write_settings(const Settings& s);
// Whether backup.conf could be read and isn't empty.
bool settings_file_used();
// backup.conf made afresh (as `remember` writes it): only these settings survive.
std::string fresh_settings_text(const Settings& s);
bool write_fresh_settings(const Settings& s);

std::string state_json(const State& s);
// Any JSON object: keys matched by name, others skipped; what was read before a fault
// is kept.
State parse_state(std::string_view text);
State read_state();
void write_state(const State& s);

std::string_view phase_name(backupcore::Phase p);
std::string status_json(const Status& s);
std::optional<Status> parse_status(std::string_view text);
// The status of a running backup: none when there is no file, it doesn't read, or the
// process it names is gone.
std::optional<Status> read_status();
// Writes the status file every half second until `stop` is set; `counted` says when the
// home's count has ended (none: it has).
void report_status(const backupcore::Progress& progress, const std::atomic<bool>& stop, std::int64_t started,
                   const std::atomic<bool>* counted = nullptr);
void remove_status();
void write_status(const Status& s);
// Removes a status file left by a run that was killed (its process is gone).
void drop_dead_status();

// A whole restore begun and not ended: "restore-begun.json" in the state folder, written
// before restore-all puts anything back and removed when it has been through its steps.
// Still there at a login, it tells that the restore was cut short: the compositor then
// starts the welcome program, which says so and offers to carry on.
struct Restore_Begun {
    std::string backups;       // the backups folder restored from
    std::string snapshot;      // the backup's name
    std::int64_t made = 0;     // when that backup was made, Unix seconds
    std::int64_t started = 0;  // when the restore began
    std::int64_t files = 0;    // the backup's files
};
// The file in the state folder; "" without one.
std::string restore_begun_path();
std::string restore_begun_json(const Restore_Begun& r);
// None unless it names a backups folder and a backup.
std::optional<Restore_Begun> parse_restore_begun(std::string_view text);
std::optional<Restore_Begun> read_restore_begun();
// Written atomically; false when it couldn't be. Both beneath `state`, an open descriptor of
// the state folder, when given: a restore that changes the folder's owner on its way (root's
// into a folder that stays root's) still takes its own mark away.
bool write_restore_begun(const Restore_Begun& r, int state = -1);
void drop_restore_begun(int state = -1);

}  // namespace backuptool
