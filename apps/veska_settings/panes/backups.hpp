// The Backups pane. Backing up the home folder to a drive or a share: set-up, schedule,
// status and history.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Backups_Pane {};

struct Bk_Loaded {};
struct Bk_Listed {};
struct Bk_Key_Got {};
struct Bk_Poll {};
struct Bk_Now {};
struct Bk_Schedule {};
struct Bk_Setup {};
struct Bk_Drives {};
struct Bk_Pick {};
struct Bk_Next {};
struct Bk_Create {};
struct Bk_Joined {};
struct Bk_Key_Saved {};
struct Bk_Written {};
struct Bk_Key_Retry {};
struct Bk_Ready {};
struct Bk_Measured {};
struct Bk_Unlocked {};
struct Bk_Networks {};
struct Bk_History {};
struct Bk_History_Ask {};
struct Bk_History_Go {};
struct Bk_History_Key {};
struct Bk_History_Done {};
struct Bk_Used {};
struct Bk_Browse {};
struct Bk_Bring {};
struct Bk_Bring_Key {};
struct Bk_Brought {};
struct Bk_Copy_Tick {};
struct Bk_Copy_Stop {};
struct Bk_Stop {};
struct Bk_Leave_Out {};
struct Bk_Place {};
struct Bk_Placed {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_BACKUPS_MSGS(X) \
    X(Bk_Loaded, backups_update) \
    X(Bk_Listed, backups_update) \
    X(Bk_Key_Got, backups_update) \
    X(Bk_Poll, backups_update) \
    X(Bk_Now, backups_update) \
    X(Bk_Schedule, backups_update) \
    X(Bk_Setup, backups_update) \
    X(Bk_Drives, backups_update) \
    X(Bk_Pick, backups_update) \
    X(Bk_Next, backups_update) \
    X(Bk_Create, backups_update) \
    X(Bk_Joined, backups_update) \
    X(Bk_Key_Saved, backups_update) \
    X(Bk_Written, backups_update) \
    X(Bk_Key_Retry, backups_update) \
    X(Bk_Ready, backups_update) \
    X(Bk_Measured, backups_update) \
    X(Bk_Unlocked, backups_update) \
    X(Bk_Networks, backups_update) \
    X(Bk_History, backups_update) \
    X(Bk_History_Ask, backups_update) \
    X(Bk_History_Go, backups_update) \
    X(Bk_History_Key, backups_update) \
    X(Bk_History_Done, backups_update) \
    X(Bk_Used, backups_update) \
    X(Bk_Browse, backups_update) \
    X(Bk_Bring, backups_update) \
    X(Bk_Bring_Key, backups_update) \
    X(Bk_Brought, backups_update) \
    X(Bk_Copy_Tick, backups_update) \
    X(Bk_Copy_Stop, backups_update) \
    X(Bk_Stop, backups_update) \
    X(Bk_Leave_Out, backups_update) \
    X(Bk_Place, backups_update) \
    X(Bk_Placed, backups_update)
// clang-format on

// Reads the backup configuration, state and status files, in a job.
Cmd backups_load(State& s);
// A backup runs (the pane then rereads its files every second).
bool backups_running(const State& s);
// A copy of the backup history runs (its progress is read every 500 ms).
bool backups_copying(const State& s);
Cmd backups_update(State& s, Msg& m);
void backups_view(State& s, veska::Ui& ui);
void backups_flush(State& s);

}  // namespace veska_settings
