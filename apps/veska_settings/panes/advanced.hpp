// The Advanced pane. The settings files underneath, and a way to open one by hand.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Advanced_Pane {};

struct Adv_Loaded {};
struct Adv_Open {};
struct Adv_Folder {};
struct Adv_Reload {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_ADVANCED_MSGS(X) \
    X(Adv_Loaded, advanced_update) \
    X(Adv_Open, advanced_update) \
    X(Adv_Folder, advanced_update) \
    X(Adv_Reload, advanced_update)
// clang-format on

// Lists the files of the settings folder, in a job.
Cmd advanced_load(State& s);
Cmd advanced_update(State& s, Msg& m);
void advanced_view(State& s, veska::Ui& ui);
void advanced_flush(State& s);

}  // namespace veska_settings
