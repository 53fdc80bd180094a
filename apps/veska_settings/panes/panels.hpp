// The Panels pane. Your bars and docks, what is on them, and the launcher's style.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Panels_Pane {};

struct Panel_Pick {};
struct Panel_Set {};
struct Panel_Size {};
struct Panel_Add {};
struct Panel_Add_Open {};
struct Panel_Remove {};
struct Panel_Applet {};
struct Panel_Option {};
struct Panel_Layout {};
struct Launcher_Style_Set {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_PANELS_MSGS(X) \
    X(Panel_Pick, panels_update) \
    X(Panel_Set, panels_update) \
    X(Panel_Size, panels_update) \
    X(Panel_Add, panels_update) \
    X(Panel_Add_Open, panels_update) \
    X(Panel_Remove, panels_update) \
    X(Panel_Applet, panels_update) \
    X(Panel_Option, panels_update) \
    X(Panel_Layout, panels_update) \
    X(Launcher_Style_Set, panels_update)
// clang-format on

void panels_load(State& s);
Cmd panels_update(State& s, Msg& m);
void panels_view(State& s, veska::Ui& ui);
void panels_flush(State& s);

}  // namespace veska_settings
