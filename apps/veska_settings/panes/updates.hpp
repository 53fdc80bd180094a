// The Updates pane. What the machine has waiting for it, and how much it takes on its own.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Updates_Pane {};

struct Upd_Loaded {};
struct Upd_Check {};
struct Upd_Checked {};
struct Upd_Install {};
struct Upd_Poll {};
struct Upd_Auto {};
struct Upd_Auto_Done {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_UPDATES_MSGS(X) \
    X(Upd_Loaded, updates_update) \
    X(Upd_Check, updates_update) \
    X(Upd_Checked, updates_update) \
    X(Upd_Install, updates_update) \
    X(Upd_Poll, updates_update) \
    X(Upd_Auto, updates_update) \
    X(Upd_Auto_Done, updates_update)
// clang-format on

// Lists the waiting updates and the automatic mode, in a job.
void updates_load(veska::Job& job);
// An installation runs (its progress is polled every 2 s).
bool updates_installing(const State& s);
Cmd updates_update(State& s, Msg& m);
void updates_view(State& s, veska::Ui& ui);
void updates_flush(State& s);

}  // namespace veska_settings
