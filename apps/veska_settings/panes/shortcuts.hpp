// The Shortcuts pane. The keys that do things, and changing one by pressing the keys
// wanted.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Shortcuts_Pane {};

struct Sc_Listen {};
struct Sc_Chord {};
struct Sc_Reset {};
struct Sc_Reset_All {};
struct Sc_Take {};
struct Sc_Changed {};
struct Sc_Own_New {};
struct Sc_Own_Edit {};
struct Sc_Own_Save {};
struct Sc_Own_Drop {};
struct Sc_Own_Show {};
struct Sc_Super {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SHORTCUTS_MSGS(X) \
    X(Sc_Listen, shortcuts_update) \
    X(Sc_Chord, shortcuts_update) \
    X(Sc_Reset, shortcuts_update) \
    X(Sc_Reset_All, shortcuts_update) \
    X(Sc_Take, shortcuts_update) \
    X(Sc_Changed, shortcuts_update) \
    X(Sc_Own_New, shortcuts_update) \
    X(Sc_Own_Edit, shortcuts_update) \
    X(Sc_Own_Save, shortcuts_update) \
    X(Sc_Own_Drop, shortcuts_update) \
    X(Sc_Own_Show, shortcuts_update) \
    X(Sc_Super, shortcuts_update)
// clang-format on

Cmd shortcuts_update(State& s, Msg& m);
void shortcuts_view(State& s, veska::Ui& ui);
void shortcuts_flush(State& s);

}  // namespace veska_settings
