// The Notifications pane. How a notification behaves and how many are kept, with Do Not
// Disturb from the shell services daemon.
//
// notifications.conf holds toast_ms, toast_max, history_max and output; the shell and the
// daemon read it.
#pragma once

#include <cstdint>
#include <string>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/base.hpp"

namespace veska_settings {

enum class Notif_Field : std::uint8_t { Time, Max, History };

inline constexpr int NOTIF_TIMES[] = {3000, 5000, 10000, 20000};
inline constexpr int NOTIF_MAXES[] = {2, 3, 4, 6};
inline constexpr int NOTIF_HISTORIES[] = {50, 100, 250, 1000};

struct Notifications_Pane {
    int toast_ms = 5000, toast_max = 4, history_max = 100;
    std::string output;   // a screen's token or connector; empty: the main screen
    bool loaded = false;  // notifications.conf has been read
    shellipc::Notifications daemon;  // the last reading, changed at once by the switch
    Read_Loop reads;
};

struct Notif_Set {
    Notif_Field field{};
    int value = 0;  // an index into the field's table
};
struct Notif_Screen {
    int index = 0;  // 0 the main screen, else 1 + a screen's position
};
struct Notif_Changed {};
struct Notif_Dnd {
    bool on = false;
};
struct Notif_State {
    shellipc::Notifications state;
    int gen = 0;
};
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

inline constexpr std::int64_t notifs_every_ms = 2000;

// A new generation and its first read.
Cmd notifs_start(State& s);
void notifs_daemon_job(veska::Job& job);
// Sets the daemon's DoNotDisturb; the job's data is the new state.
void notifs_dnd_job(veska::Job& job);
// The defaults, then notifications.conf.
void notifs_load(State& s);
void notifs_save(State& s);
Cmd notifications_update(State& s, Msg& m);
void notifications_view(State& s, veska::Ui& ui);
void notifications_flush(State& s);

}  // namespace veska_settings
