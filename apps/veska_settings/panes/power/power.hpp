// The Power pane. The battery, the power mode, and what happens when the machine is left
// alone.
//
// power.conf holds the six left-alone keys (the night light keeps its own keys there);
// tanvo-idle, started after every change, takes them up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/veska_settings/base.hpp"

namespace poweripc {

// One reading of the daemon's power state; all empty with `ok` false when it didn't answer.
struct Power {
    bool ok = false, present = false, on_battery = false;
    double percentage = 0;
    std::string state, warning;
    std::int64_t to_empty = 0, to_full = 0;  // seconds; 0 unknown
    std::string profile;
    std::vector<std::string> profiles;
    std::string degraded;
    bool can_suspend = false, can_hibernate = false;
};

// Reads org.tanvo.Shell1.Power; blocks up to the client's 5 s.
Power read();

}  // namespace poweripc

namespace veska_settings {

enum class Power_Field : std::uint8_t { Screen_Off, Lock_After, Sleep_After, Lock_Sleep, Lid, Batt_Low };

inline constexpr int POWER_MINUTES[] = {0, 1, 2, 5, 10, 15, 30, 60};
inline constexpr int POWER_WARN[] = {0, 5, 10, 15, 20};

struct Power_Pane {
    bool loaded = false;  // power.conf has been read
    int screen_off = 0, lock_after = 0, sleep_after = 0;  // minutes; 0 never
    bool lock_sleep = true;
    int lid = 0;        // 0 sleep, 1 lock the screen, 2 do nothing
    int batt_low = 15;  // percent; 0 never
    poweripc::Power snap;  // the last reading, changed at once by a profile choice
    Read_Loop reads;
};

struct Power_Read {
    Carried snap = 0;  // a poweripc::Power
    int gen = 0;
};
struct Power_Poll {
    int gen = 0;
};
struct Power_Set {
    Power_Field field{};
    int value = 0;
};
struct Power_Profile {
    int index = 0;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_POWER_MSGS(X) \
    X(Power_Read, power_update) \
    X(Power_Poll, power_update) \
    X(Power_Set, power_update) \
    X(Power_Profile, power_update)
// clang-format on

inline constexpr std::int64_t power_every_ms = 4000;

// A new generation and its first read.
Cmd power_start(State& s);
void power_read_job(veska::Job& job);
void power_profile_job(veska::Job& job);
// The defaults, then power.conf's six keys.
void power_load(State& s);
Cmd power_update(State& s, Msg& m);
void power_view(State& s, veska::Ui& ui);
void power_flush(State& s);

// "1 hour 30 minutes" for 5400 seconds.
std::string power_duration(std::int64_t seconds);
// "an hour" for 60 minutes.
std::string power_time_word(int minutes);
// Whether the machine has a lid: an input device of kind "switch" whose name holds "lid"
// in any case.
template <class Devices>
bool has_lid_switch(const Devices& devices) {
    for (const auto& d : devices) {
        if (d.kind != "switch") continue;
        std::string name = d.name;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (name.find("lid") != std::string::npos) return true;
    }
    return false;
}
// Whether the pane shows what closing the lid does.
bool power_lid_shown(const State& s);

}  // namespace veska_settings
