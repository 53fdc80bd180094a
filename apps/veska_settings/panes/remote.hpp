// Remote access, the Privacy pane's "Letting others in" section: the RDP server
// `tanvo-remote` (the user service tanvo-remote.service), its user, password, screen and
// consent, who is connected, and this machine's membership in a remote-support fleet.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Remote_State {
    int gen = 0;  // the read loop's generation: raised on entering the pane
};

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

// The section's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_REMOTE_MSGS(X) \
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

// A new read generation, a read job and the first `Rd_Poll` 3000 ms later.
Cmd remote_start(State& s);
void remote_read_job(veska::Job& job);
Cmd remote_update(State& s, Msg& m);
// The section's rows and dialogs; the Privacy pane's view calls it where the section stands.
void remote_view(State& s, veska::Ui& ui);
// Writes the user name still waiting for its pause.
void remote_flush(State& s);

}  // namespace veska_settings
