// The Displays pane. The screens, their arrangement and modes, saved layouts and night
// light. Screens change only through the compositor's output commands, sent by a job that
// reads them back (displays_job.cpp); a change of use or mode waits 15 seconds to be kept
// before it is put back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/screens/layout.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// One screen of an arrangement to keep or put back: a zero rect for a screen without a
// place (off, mirroring, no size).
struct Placed {
    std::string name;  // connector
    screens::Rect rect;
    bool operator==(const Placed&) const = default;
};

enum class Display_Field : std::uint8_t { Use, Resolution, Refresh, Scale, Rotation, Main, Night };
enum class Display_Keep_Kind : std::uint8_t { Tick, Keep, Back };
enum class Display_Layout_Kind : std::uint8_t { Use, Ask_Remove, Remove, Cancel };

inline constexpr std::array<std::string_view, 3> NIGHT_KEYS = {"off", "auto", "on"};
inline constexpr std::array<double, 5> SCALES = {1.0, 1.25, 1.5, 1.75, 2.0};
inline constexpr std::array<std::string_view, 4> TRANSFORMS = {"normal", "90", "180", "270"};
inline constexpr int keep_countdown_s = 15;
inline constexpr int canvas_w = 560, canvas_h = 230;

struct Displays_Pane {
    std::vector<screens::Output> screens;  // as last read
    bool loaded = false;                   // a first read came back, answered or not
    bool unreachable = false;              // the last read went unanswered
    std::string chosen;                    // the connector whose settings are shown
    std::string layouts_text;              // displays.conf as last read
    // The canvas map, fixed while a drag runs: canvas pixels per layout pixel, and where
    // layout point 0,0 lies.
    float canvas_scale = 0;
    std::array<float, 2> canvas_offset{};
    std::string drag_name;               // the screen dragged; empty when none
    std::array<float, 2> grab_offset{};  // where in its box the press landed
    screens::Rect drag_rect;             // where it goes when released now
    bool drag_moved = false;             // past the snap distance once
    bool pointer_held = false;           // at the last pointer message
    bool keep_pending = false;           // the keep-or-revert countdown runs
    int keep_seconds = 0;
    int keep_gen = 0;
    std::vector<std::string> earlier_commands;  // put the unconfirmed change back
    std::vector<Placed> earlier_placed;         // the arrangement before it
    bool earlier_arrange_first = false;
    int remove_ask = 0;  // 1 + the saved layout whose removal is asked; 0 none
    bool more_open = false;
    int night_mode = 0;  // off, at night, always
    int night_temp = 4000;
    int warmth_gen = 0;
};

// What one run of the displays job is given; the job owns it.
struct Displays_Job {
    std::vector<std::string> commands;  // sent first
    bool save = false;                  // record the result in displays.conf
    bool keep = false;                  // handed back: the countdown starts on it
    std::string path;                   // displays.conf
    std::vector<Placed> placed;         // an arrangement to re-attach around `anchor`
    std::string anchor;                 // the connector changed; empty: go back to `placed`
    bool arrange_first = false;         // put `placed` back before the commands
};

// What one run of the job read: the screens (empty when the read failed) and displays.conf
// after the job's own write.
struct Displays_Result {
    std::vector<screens::Output> outs;
    std::string layouts;
};
// The message carries its result by number (carry.hpp).
struct Displays_Done {
    Carried result = 0;
    bool ok = false;
    bool keep = false;
};
struct Displays_Event {};
struct Display_Choose {
    int index = 0;
    std::uint64_t name_hash = 0;  // of the connector, so a click built from an older list is harmless
};
struct Display_Pointer {
    float x = 0, y = 0;  // in the canvas
    bool held = false;
};
struct Display_Set {
    Display_Field field = Display_Field::Use;
    int value = 0;
};
struct Display_Keep {
    Display_Keep_Kind kind = Display_Keep_Kind::Tick;
    int gen = 0;
};
struct Display_Warmth {
    float value = 0;
    bool settle = false;
    int gen = 0;
};
struct Display_Identify {};
struct Display_Layout {
    Display_Layout_Kind kind = Display_Layout_Kind::Use;
    int index = 0;
};
struct Display_More {
    bool open = false;
};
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

// ---- commands and the jobs that send them (displays_job.cpp) ----

std::string displays_conf_path(const State& s);
// "1920x1080@59.940Hz": the rate keeps its millihertz, so the compositor picks that very
// mode where 59.94 and 60 Hz are both offered; "1920x1080" without a rate.
std::string mode_arg(std::int64_t width, std::int64_t height, std::int64_t refresh_mhz);
// The screen another should copy: the main screen when it is on and mirrors nothing, else
// the first such other screen.
const screens::Output* mirror_target(std::span<const screens::Output> outs, std::string_view name);
std::vector<Placed> placed_of(std::span<const screens::Output> outs);
// "output NAME position X Y" commands that take the screens back to `placed`, or, with an
// anchor, re-attach them around it at their new sizes, in an order that never overlaps.
std::vector<std::string> arrange_commands(std::span<const Placed> placed, std::span<const screens::Output> outs,
                                          std::string_view anchor);
// The displays job: commands, a read back, re-attaching, saving, and `Displays_Done`.
Cmd displays_run(State& s, std::vector<std::string> commands = {}, bool save = false, bool keep = false,
                 std::vector<Placed> placed = {}, std::string anchor = {}, bool arrange_first = false);
void displays_job(veska::Job& job);
// The screens as the compositor holds them now; nullopt when it does not answer or the
// answer does not parse. For jobs: it waits for the compositor.
std::optional<std::vector<screens::Output>> read_outputs();
// One command and nothing back.
Cmd displays_command(std::string text);
void displays_command_job(veska::Job& job);
// Follows the compositor's output events for the program's whole life (`Displays_Event`).
Cmd displays_follow(State& s);
void displays_follow_job(veska::Job& job);
// On the calling thread: puts the arrangement and the unconfirmed change back.
void displays_put_back(Displays_Pane& d);

// ---- the pane (displays.cpp) ----

void night_load(State& s);
Cmd displays_update(State& s, Msg& m);
// When a change still waits to be kept, the window's closing puts it back first.
void displays_flush(State& s);
// FNV-1a 64 of a connector name.
std::uint64_t name_hash(std::string_view name);
// The canvas map of the screens that have a place: scale and offset.
struct Canvas_Map {
    float scale = 0.1f;
    std::array<float, 2> offset{};
};
Canvas_Map canvas_map(std::span<const screens::Output> outs);
// A screen that is on and mirrors nothing; one that also has a size has a place.
bool desktop_screen(const screens::Output& o);
bool placeable(const screens::Output& o);

// ---- the view (displays_view.cpp) ----

// The sizes a screen offers, largest first; the rates at one size, in millihertz, highest first.
std::vector<std::array<std::int64_t, 2>> display_sizes(const screens::Output& o);
std::vector<std::int64_t> display_rates(const screens::Output& o, std::int64_t width, std::int64_t height);
// Whether a saved layout names every listed screen and turns on only listed ones.
bool layout_fits(std::span<const screens::Output> outs, std::string_view layout_text, std::size_t index);
// "DELL U2720Q · The screens connected now · 1 off"
std::string layout_summary(std::span<const screens::Output> outs, std::string_view layout_text, std::size_t index);
std::size_t nearest_scale(double scale);
void displays_view(State& s, veska::Ui& ui);

}  // namespace veska_settings
