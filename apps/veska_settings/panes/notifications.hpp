// The Notifications pane. How a notification behaves and how many are kept, with Do Not
// Disturb from the shell services daemon.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Notifications_Pane {
    int notif_gen = 0;  // the read generation: raised on entering the pane
};

struct Notif_Set {};
struct Notif_Screen {};
struct Notif_Changed {};
struct Notif_Dnd {};
struct Notif_State {};
struct Notif_Poll {
    int gen = 0;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_NOTIFICATIONS_MSGS(X) \
    X(Notif_Set, notifications_update) \
    X(Notif_Screen, notifications_update) \
    X(Notif_Changed, notifications_update) \
    X(Notif_Dnd, notifications_update) \
    X(Notif_State, notifications_update) \
    X(Notif_Poll, notifications_update)
// clang-format on

// A new generation, a read job and the first `Notif_Poll` 2000 ms later.
Cmd notifs_start(State& s);
void notifs_daemon_job(veska::Job& job);
Cmd notifications_update(State& s, Msg& m);
void notifications_view(State& s, veska::Ui& ui);
void notifications_flush(State& s);

}  // namespace veska_settings
