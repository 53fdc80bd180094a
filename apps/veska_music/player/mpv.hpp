// libmpv, loaded by name once per process into a table of its nine entry points, and the
// two players made on it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "apps/mpvtable/mpvtable.hpp"

namespace veska_music {

using Mpv_Api = mpvtable::Api;

// Where the library is looked for, in order (tests point it elsewhere before start-up).
struct Mpv_Library {
    std::array<const char*, 2> names{"libmpv.so.2", "libmpv.so.1"};
};
Mpv_Library& mpv_library();
// Whether a library of that name has all nine entry points (tried afresh, then let go).
bool mpv_library_usable(const char* name);

// What the player properties' change events carry as their reply tag.
enum class Watched : std::uint64_t { None, Time_Pos, Duration, Pause, Path, Eof_Reached, Volume };

// The process's binding: the table and the two player handles.
struct Mpv {
    Mpv_Api api;
    void* lib = nullptr;
    std::array<mpv_handle*, 2> player{};
    std::array<bool, 2> cut_view{};  // the player reads files through the tag probe's view
    bool tried = false;
};
Mpv& mpv();

// Opens the first library of mpv_library() that has every entry point into `m.api`; false
// when none has.
bool mpv_load(Mpv& m);
// Makes player 0 and then player 1 with `m.api`: each created, given its options (an
// audio output driver "ao" when `ao` is not empty), initialised and watching its six
// properties. False at the first failure; a handle made before it stays.
bool players_make(Mpv& m, std::string_view ao);

// A number as libmpv and the files read it whatever the locale: fixed, `digits` decimals.
std::string fixed(double v, int digits);

// The engine on the process's players (`mpv()`): each does nothing for a player without
// a handle. A failed command prints "tanvo-music: mpv NAME failed (CODE)".
void player_set(std::int64_t player, const char* name, std::string_view value);
void player_cmd(std::int64_t player, std::initializer_list<std::string_view> args);
// Loads `path` as the loadfile command's `how` ("replace", "append"), a full path through
// the tag probe's view of the file (its tags of too many entries cut down); its path is
// reported as is.
void player_load(std::int64_t player, std::string_view path, std::string_view how);
// Loads `path` (replacing what plays), paused or not, from `start` seconds when above 0,
// with `next` appended for gapless play when not empty.
void player_play(std::int64_t player, std::string_view path, std::string_view next, bool paused, double start);
// Drops the queued entries and appends `next` when not empty.
void player_set_next(std::int64_t player, std::string_view next);
// 0 … 100, no curve.
void player_volume(std::int64_t player, double volume);
// Replay gain on both players: album or track gain while on, none while off.
void player_levelling(bool on, bool album);

// One report of a player, as the event reader hands it to the update step.
struct Player_Report {
    std::int64_t who = 0;
    Watched what = Watched::None;
    double f = 0;
    bool flag = false;
    std::string text;
    bool opening = false;  // it began opening a file
    bool closed = false;   // a file it had begun ended, failed or not (stopped, played out, replaced)
    bool loaded = false;
    bool failed = false;
    bool no_sound = false;  // failed as the sound output could not be opened (no sound server)
};
enum class Event_Read : std::uint8_t { Nothing, Report, Shutdown };
// Waits up to `wait_s` for the player's next event and turns it into a report. Time
// reports closer than 0.2 s to `last_time` (the last one reported) are dropped.
Event_Read player_event(std::int64_t who, double wait_s, double& last_time, Player_Report& out);

}  // namespace veska_music
