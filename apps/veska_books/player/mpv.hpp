// libmpv, loaded by name once per process into a table of its nine entry points, with the
// one player the books program plays audiobooks on. Tests put a table of their own in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "apps/mpvtable/mpvtable.hpp"

namespace veska_books {

using Mpv_Api = mpvtable::Api;

// The observed properties; each value is its reply tag.
enum class Watched : std::uint64_t { None = 0, Time = 1, Pause = 2, Part = 3, Eof = 4, Speed = 5 };

// The process's player: null handle, no player (every call below then does nothing).
struct Mpv {
    Mpv_Api api;
    mpv_handle* handle = nullptr;
    bool cut_view = false;  // the player reads files through the tag probe's view
    bool tried = false;
};
Mpv& mpv();

// Loads "libmpv.so.2" (else ".so.1"), makes the player with the books program's options
// (audio output `ao` when not empty), initialises it and observes the five properties.
// False when there is no usable player.
bool mpv_start(std::string_view ao);

void set(const char* name, std::string_view value);
void cmd(std::initializer_list<std::string_view> words);
// Adds `path` to the playlist as the loadfile command's `how` ("replace", "append"), a full
// path through the tag probe's view of the file (its tags of too many entries cut down).
void load(std::string_view path, std::string_view how);
std::optional<std::int64_t> get_int(const char* name);
std::optional<double> get_number(const char* name);

// One report of the player, as the event reader hands it to the update step.
struct Player_Report {
    Watched what = Watched::None;
    double f = 0;
    std::int64_t i = 0;
    bool flag = false;
    bool loaded = false;
};
enum class Event_Read : std::uint8_t { Nothing, Report, Shutdown };
// Waits up to `wait_s` for the next event. Time reports within 0.2 s of `last_time` are dropped.
Event_Read player_event(double wait_s, double& last_time, Player_Report& out);

}  // namespace veska_books
