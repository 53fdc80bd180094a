// The Snapshots pane. Undoing a bad update with system snapshots.
//
// snapper's snapshots of the root (configuration "root") are listed with snapper itself;
// every change runs as one `pkexec` command line in a job, one at a time. A rollback is
// made by the root helper `tanvo-rollback` and takes effect at the next start, which the
// pane offers through logind once the user has confirmed it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Snapshot {
    int num = 0;       // snapper's number
    std::string kind;  // "single", "pre", "post" …
    std::string date;  // as snapper writes it
    std::string desc;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// How many snapshots snapper may keep, as offered.
inline constexpr std::array<int, 6> KEEP_CHOICES = {5, 10, 15, 20, 30, 50};

struct Snapshots_Pane {
    bool snap_possible = false;  // the root is btrfs and snapper is installed (probed by a job at start)
    bool snap_listed = false;    // a list has arrived
    std::vector<Snapshot> snap_list;  // newest first
    int snap_keep = 10;               // snapper's NUMBER_LIMIT as last read
    bool snap_apt = false;            // a snapshot is taken before every update
    bool snap_busy = false;           // an operation runs
    std::string snap_note;            // replaces the status line; empty for none
    int snap_ask = 0;                 // the snapshot whose rollback is being confirmed; 0 none
    bool snap_rolled = false;         // a rollback is ready for the next start
    bool snap_restart_ask = false;    // the restart is being confirmed
};

// The operations of `snap_run`.
enum class Snap_Op : std::uint8_t { Take, Delete, Roll_Back, Keep, Before_Updates };

struct Snap_Loaded {
    Carried list = 0;  // std::vector<Snapshot>
    int keep = 10;
    bool apt = false;
};
struct Snap_Refresh {};
struct Snap_Take {};
struct Snap_Drop {
    int num = 0;
};
struct Snap_Ask {
    int num = 0;  // 0 closes the question
};
struct Snap_Roll {
    int num = 0;
};
struct Snap_Keep {
    int index = 0;  // into KEEP_CHOICES
};
struct Snap_Apt {
    bool on = false;
};
// "Restart now" asks first; only the confirmation restarts the machine.
enum class Restart_Step : std::uint8_t { Ask, Cancel, Confirm };
struct Snap_Restart {
    Restart_Step step = Restart_Step::Ask;
};
struct Snap_Done {
    bool ok = false;
    std::string_view what;  // one of the pane's own texts, shown on success
    bool rolled = false;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SNAPSHOTS_MSGS(X) \
    X(Snap_Loaded, snapshots_update) \
    X(Snap_Refresh, snapshots_update) \
    X(Snap_Take, snapshots_update) \
    X(Snap_Drop, snapshots_update) \
    X(Snap_Ask, snapshots_update) \
    X(Snap_Roll, snapshots_update) \
    X(Snap_Keep, snapshots_update) \
    X(Snap_Apt, snapshots_update) \
    X(Snap_Restart, snapshots_update) \
    X(Snap_Done, snapshots_update)
// clang-format on

inline constexpr std::string_view no_apt_snapshot_marker = "/etc/tanvo/no-apt-snapshot";

// The snapshots of "snapper --jsonout -c root list", newest first, without snapshot 0.
std::vector<Snapshot> snap_parse_list(std::string_view json);
// NUMBER_LIMIT of "snapper -c root get-config", held to 1..50; 10 when none is found.
int snap_keep_of(std::string_view config);
// The index of KEEP_CHOICES nearest to `keep`, the smaller on a tie.
int keep_choice(int keep);
// The pkexec command line of an operation with its argument.
std::string snap_command(Snap_Op op, int arg);
// The line that asks logind to restart the machine.
inline constexpr std::string_view reboot_command =
    "busctl --system call org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.login1.Manager Reboot b "
    "true";

// Lists the root configuration's snapshots and the two settings, in a job.
void snapshots_load(veska::Job& job);
// Runs the operation the job's data holds; posts `Snap_Done`.
void snap_work(veska::Job& job);
// Asks logind to restart the machine.
void snap_reboot_work(veska::Job& job);
// Starts an operation unless one runs or snapshots aren't possible here.
Cmd snap_run(State& s, Snap_Op op, int arg);
Cmd snapshots_update(State& s, Msg& m);
void snapshots_view(State& s, veska::Ui& ui);
void snapshots_flush(State& s);

}  // namespace veska_settings
