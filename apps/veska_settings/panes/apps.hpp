// The Apps pane. Which app opens what, the terminal, and what runs at login.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Apps_Pane {};

struct Apps_Listed {};
struct Apps_Open {};
struct Apps_Term {};
struct Apps_Startup {};
struct Apps_Their {};
struct Apps_Add {};
struct Apps_Added {};
struct Apps_Drop {};
struct Apps_Drop_Do {};
struct Apps_Changed {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_APPS_MSGS(X) \
    X(Apps_Listed, apps_update) \
    X(Apps_Open, apps_update) \
    X(Apps_Term, apps_update) \
    X(Apps_Startup, apps_update) \
    X(Apps_Their, apps_update) \
    X(Apps_Add, apps_update) \
    X(Apps_Added, apps_update) \
    X(Apps_Drop, apps_update) \
    X(Apps_Drop_Do, apps_update) \
    X(Apps_Changed, apps_update)
// clang-format on

void apps_load(State& s);
// The handlers of each kind of file and the installed terminals, in a job.
Cmd apps_list(State& s);
Cmd apps_update(State& s, Msg& m);
void apps_view(State& s, veska::Ui& ui);
void apps_flush(State& s);

}  // namespace veska_settings
