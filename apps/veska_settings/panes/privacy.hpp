// The Privacy pane. What the machine remembers (the clipboard, recent files and thumbnails)
// and what it lets others see (remote access).
#pragma once

#include "apps/veska_settings/base.hpp"
#include "apps/veska_settings/panes/remote.hpp"

namespace veska_settings {

struct Privacy_Pane {
    Remote_State remote;  // the "Letting others in" section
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
    X(Opened_Clear_Do, opened_update)
// clang-format on

void privacy_load(State& s);
// The clipboard and recent-file counts, in jobs.
Cmd privacy_start(State& s);
Cmd privacy_update(State& s, Msg& m);
Cmd opened_update(State& s, Msg& m);
void privacy_view(State& s, veska::Ui& ui);
// Writes what still waits for its pause.
void privacy_flush(State& s);

}  // namespace veska_settings
