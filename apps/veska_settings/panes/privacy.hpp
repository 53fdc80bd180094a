// The Privacy pane. What the machine remembers (the clipboard, recent files and thumbnails)
// and what it lets others see (remote access).
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Privacy_Pane {
    int rd_gen = 0;  // the remote-access read generation: raised on entering the pane
};

struct Priv_Set {};
struct Priv_Private {};
struct Priv_Counted {};
struct Priv_Clear {};
struct Priv_Clear_Do {};
struct Priv_Changed {};
struct Opened_Counted {};
struct Opened_Keep {};
struct Opened_Recent {};
struct Opened_Clear {};
struct Opened_Clear_Do {};
struct Rd_State {};
struct Rd_Poll {
    int gen = 0;
};
struct Rd_On {};
struct Rd_Set {};
struct Rd_Screen {};
struct Rd_User {};
struct Rd_User_Settle {};
struct Rd_Pw {};
struct Rd_Pw_Set {};
struct Rd_Disconnect {};
struct Rd_Join {};
struct Rd_Leave {};
struct Rd_Leave_Do {};
struct Rd_Join_Field {};
struct Rd_Join_Do {};
struct Rd_Join_State {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_PRIVACY_MSGS(X) \
    X(Priv_Set, privacy_update) \
    X(Priv_Private, privacy_update) \
    X(Priv_Counted, privacy_update) \
    X(Priv_Clear, privacy_update) \
    X(Priv_Clear_Do, privacy_update) \
    X(Priv_Changed, privacy_update) \
    X(Opened_Counted, opened_update) \
    X(Opened_Keep, opened_update) \
    X(Opened_Recent, opened_update) \
    X(Opened_Clear, opened_update) \
    X(Opened_Clear_Do, opened_update) \
    X(Rd_State, remote_update) \
    X(Rd_Poll, remote_update) \
    X(Rd_On, remote_update) \
    X(Rd_Set, remote_update) \
    X(Rd_Screen, remote_update) \
    X(Rd_User, remote_update) \
    X(Rd_User_Settle, remote_update) \
    X(Rd_Pw, remote_update) \
    X(Rd_Pw_Set, remote_update) \
    X(Rd_Disconnect, remote_update) \
    X(Rd_Join, remote_update) \
    X(Rd_Leave, remote_update) \
    X(Rd_Leave_Do, remote_update) \
    X(Rd_Join_Field, remote_update) \
    X(Rd_Join_Do, remote_update) \
    X(Rd_Join_State, remote_update)
// clang-format on

void privacy_load(State& s);
// The clipboard and recent-file counts, in jobs.
Cmd privacy_start(State& s);
// A new remote-access generation, a read job and the first `Rd_Poll` 3000 ms later.
Cmd remote_start(State& s);
void remote_read_job(veska::Job& job);
Cmd privacy_update(State& s, Msg& m);
Cmd opened_update(State& s, Msg& m);
Cmd remote_update(State& s, Msg& m);
void privacy_view(State& s, veska::Ui& ui);
// Writes the remote-access user name still waiting for its pause.
void privacy_flush(State& s);

}  // namespace veska_settings
