// The Sound pane. What plays, what listens and how loud, read from the shell services
// daemon while the pane is shown.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Sound_Pane {
    int sound_gen = 0;  // the read generation: raised on entering the pane
};

struct Sound_Read {};
struct Sound_Poll {
    int gen = 0;
};
struct Sound_Volume {};
struct Sound_Muted {};
struct Sound_Device {};
struct Sound_Mode {};
struct Sound_Mic_Mode {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SOUND_MSGS(X) \
    X(Sound_Read, sound_update) \
    X(Sound_Poll, sound_update) \
    X(Sound_Volume, sound_update) \
    X(Sound_Muted, sound_update) \
    X(Sound_Device, sound_update) \
    X(Sound_Mode, sound_update) \
    X(Sound_Mic_Mode, sound_update)
// clang-format on

// A new generation, a read job and the first `Sound_Poll` 1200 ms later.
Cmd sound_start(State& s);
void sound_read_job(veska::Job& job);
Cmd sound_update(State& s, Msg& m);
void sound_view(State& s, veska::Ui& ui);
void sound_flush(State& s);

}  // namespace veska_settings
