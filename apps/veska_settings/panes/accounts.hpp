// The Accounts pane. Who the user is on this machine: name, picture and password, and the
// other accounts.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Accounts_Pane {
    int acc_gen = 0;  // the read generation: raised on entering the pane
};

struct Acc_Read {};
struct Acc_Name {};
struct Acc_Name_Settle {};
struct Acc_Picture {};
struct Acc_Picked {};
struct Acc_Face {};
struct Acc_Drop_Picture {};
struct Acc_Password {};
struct Acc_Password_Set {};
struct Acc_Crop_Ready {};
struct Acc_Crop_Set {};
struct Acc_Crop_Drag {};
struct Acc_Crop_Use {};
struct Acc_Crop_Close {};
struct Acc_Picture_Done {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_ACCOUNTS_MSGS(X) \
    X(Acc_Read, accounts_update) \
    X(Acc_Name, accounts_update) \
    X(Acc_Name_Settle, accounts_update) \
    X(Acc_Picture, accounts_update) \
    X(Acc_Picked, accounts_update) \
    X(Acc_Face, accounts_update) \
    X(Acc_Drop_Picture, accounts_update) \
    X(Acc_Password, accounts_update) \
    X(Acc_Password_Set, accounts_update) \
    X(Acc_Crop_Ready, accounts_update) \
    X(Acc_Crop_Set, accounts_update) \
    X(Acc_Crop_Drag, accounts_update) \
    X(Acc_Crop_Use, accounts_update) \
    X(Acc_Crop_Close, accounts_update) \
    X(Acc_Picture_Done, accounts_update)
// clang-format on

// A new generation and a job that reads the accounts.
Cmd accounts_start(State& s);
void accounts_read_job(veska::Job& job);
Cmd accounts_update(State& s, Msg& m);
void accounts_view(State& s, veska::Ui& ui);
// Writes the real name still waiting for its pause.
void accounts_flush(State& s);

}  // namespace veska_settings
