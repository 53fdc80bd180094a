// The Displays pane. The screens, their arrangement and modes, saved layouts and night
// light.
#pragma once

#include <span>
#include <string>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Displays_Pane {};

struct Displays_Done {};
struct Displays_Event {};
struct Display_Choose {};
struct Display_Pointer {};
struct Display_Set {};
struct Display_Keep {};
struct Display_Warmth {};
struct Display_Identify {};
struct Display_Layout {};
struct Display_More {};
struct Power_Changed {};
struct Layouts_Changed {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_DISPLAYS_MSGS(X) \
    X(Displays_Done, displays_update) \
    X(Displays_Event, displays_update) \
    X(Display_Choose, displays_update) \
    X(Display_Pointer, displays_update) \
    X(Display_Set, displays_update) \
    X(Display_Keep, displays_update) \
    X(Display_Warmth, displays_update) \
    X(Display_Identify, displays_update) \
    X(Display_Layout, displays_update) \
    X(Display_More, displays_update) \
    X(Power_Changed, displays_update) \
    X(Layouts_Changed, displays_update)
// clang-format on

void night_load(State& s);
// Sends output commands to the compositor and reads the screens back, in a job.
Cmd displays_run(State& s, std::span<const std::string> output_commands);
// Follows the compositor's output events for the window's whole life.
Cmd displays_follow(State& s);
Cmd displays_update(State& s, Msg& m);
void displays_view(State& s, veska::Ui& ui);
// Puts the old arrangement back when a change still waits to be kept or reverted.
void displays_flush(State& s);

}  // namespace veska_settings
