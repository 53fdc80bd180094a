// The System pane. The machine rather than the desktop: language, time, the weather place
// and what the machine is.
#pragma once

#include <string>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct System_Pane {
    int system_gen = 0;  // the read generation: raised on entering the pane
    // The weather place, read at start from weather.conf (or panel.conf).
    bool wx_on = false, wx_fahrenheit = false, wx_mph = false;
    std::string wx_lat, wx_long, wx_place;
    bool wx_read = false;
};

struct Sys_Read {};
struct Sys_Poll {
    int gen = 0;
};
struct Sys_Ntp {};
struct Sys_Zone {};
struct Sys_Zone_Set {};
struct Sys_Lang {};
struct Sys_Lang_Set {};
struct Sys_Copy {};
struct Wx_On {};
struct Wx_Units {};
struct Wx_Wind {};
struct Wx_Pick {};
struct Wx_Search {};
struct Wx_Locate {};
struct Wx_Found {};
struct Wx_Choose {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SYSTEM_MSGS(X) \
    X(Sys_Read, system_update) \
    X(Sys_Poll, system_update) \
    X(Sys_Ntp, system_update) \
    X(Sys_Zone, system_update) \
    X(Sys_Zone_Set, system_update) \
    X(Sys_Lang, system_update) \
    X(Sys_Lang_Set, system_update) \
    X(Sys_Copy, system_update) \
    X(Wx_On, weather_update) \
    X(Wx_Units, weather_update) \
    X(Wx_Wind, weather_update) \
    X(Wx_Pick, weather_update) \
    X(Wx_Search, weather_update) \
    X(Wx_Locate, weather_update) \
    X(Wx_Found, weather_update) \
    X(Wx_Choose, weather_update)
// clang-format on

// A new generation, a read job and the first `Sys_Poll` 1000 ms later.
Cmd system_start(State& s);
void system_read_job(veska::Job& job);
Cmd system_update(State& s, Msg& m);
Cmd weather_update(State& s, Msg& m);
void system_view(State& s, veska::Ui& ui);
void system_flush(State& s);

}  // namespace veska_settings
