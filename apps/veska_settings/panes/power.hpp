// The Power pane. The battery, the power mode, and what happens when the machine is left
// alone.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Power_Pane {
    int power_gen = 0;  // the read generation: raised on entering the pane
};

struct Power_Read {};
struct Power_Poll {
    int gen = 0;
};
struct Power_Set {};
struct Power_Profile {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_POWER_MSGS(X) \
    X(Power_Read, power_update) \
    X(Power_Poll, power_update) \
    X(Power_Set, power_update) \
    X(Power_Profile, power_update)
// clang-format on

// A new generation, a read job and the first `Power_Poll` 4000 ms later.
Cmd power_start(State& s);
void power_read_job(veska::Job& job);
void power_load(State& s);
Cmd power_update(State& s, Msg& m);
void power_view(State& s, veska::Ui& ui);
void power_flush(State& s);

}  // namespace veska_settings
