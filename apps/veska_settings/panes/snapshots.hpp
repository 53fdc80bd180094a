// The Snapshots pane. Undoing a bad update with system snapshots.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Snapshots_Pane {
    bool snap_possible = false;  // the root is btrfs and snapper is installed (probed by a job at start)
};

struct Snap_Loaded {};
struct Snap_Refresh {};
struct Snap_Take {};
struct Snap_Drop {};
struct Snap_Ask {};
struct Snap_Roll {};
struct Snap_Keep {};
struct Snap_Apt {};
struct Snap_Restart {};
struct Snap_Done {};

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

// Lists the root configuration's snapshots, in a job.
void snapshots_load(veska::Job& job);
Cmd snapshots_update(State& s, Msg& m);
void snapshots_view(State& s, veska::Ui& ui);
void snapshots_flush(State& s);

}  // namespace veska_settings
