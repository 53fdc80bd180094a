// The Windows pane. How windows open and move, games and the screen, the workspaces and the
// window rules.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Windows_Pane {};

struct Windows_Set {};
struct Windows_Screen {};
struct Windows_Settle {};
struct Windows_Screens {};
struct Workspace_Name {};
struct Workspace_Named {};
struct Workspace_Home {};
struct Rules_Open {};
struct Rules_Set {};
struct Rules_Drop {};
struct Rules_Drop_Do {};
struct Rules_Add {};
struct Rules_Pick {};
struct Rules_Apps {};
struct Rules_Changed {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_WINDOWS_MSGS(X) \
    X(Windows_Set, windows_update) \
    X(Windows_Screen, windows_update) \
    X(Windows_Settle, windows_update) \
    X(Windows_Screens, windows_update) \
    X(Workspace_Name, windows_update) \
    X(Workspace_Named, windows_update) \
    X(Workspace_Home, windows_update) \
    X(Rules_Open, rules_update) \
    X(Rules_Set, rules_update) \
    X(Rules_Drop, rules_update) \
    X(Rules_Drop_Do, rules_update) \
    X(Rules_Add, rules_update) \
    X(Rules_Pick, rules_update) \
    X(Rules_Apps, rules_update) \
    X(Rules_Changed, rules_update)
// clang-format on

void windows_load(State& s);
void rules_load(State& s);
// Asks the compositor for its outputs in a job.
Cmd windows_screens(State& s);
Cmd windows_update(State& s, Msg& m);
Cmd rules_update(State& s, Msg& m);
void windows_view(State& s, veska::Ui& ui);
// Writes the window values and workspace names still waiting for their pause.
void windows_flush(State& s);

}  // namespace veska_settings
