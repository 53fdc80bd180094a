// clock.conf, the one store of the clock's alarms, timers, timer sound, world places and
// stopwatch, and clock-rang, where the session services daemon records what it rang. The
// clock writes clock.conf whole; the clock, the daemon and the shell's world clocks read
// it. The clock and the daemon read a few fields differently (see `Reader`).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sys/files/atomic.hpp"

namespace clockfile {

struct Alarm {
    std::string id;
    int hour = 0, minute = 0, second = 0;  // the clock never sets seconds; the daemon reads them
    std::uint8_t days = 0;                 // bit 0 Monday … bit 6 Sunday; 0 rings once
    bool on = false;
    std::int64_t armed = 0;  // epoch ms from which a once-alarm looks for its ring
    std::string name, sound;
    friend bool operator==(const Alarm&, const Alarm&) = default;
};

enum class Timer_State : std::uint8_t { Reset, Run, Pause };
struct Timer {
    std::string id;
    std::int64_t length = 0;  // ms
    Timer_State state = Timer_State::Reset;
    std::int64_t value = 0;  // Run: the end, epoch ms; Pause: ms left; Reset: the length
    std::string name;
    friend bool operator==(const Timer&, const Timer&) = default;
};

struct Place {
    std::string zone, name;
    friend bool operator==(const Place&, const Place&) = default;
};

struct Stopwatch {
    bool running = false;
    std::int64_t started = 0;  // epoch ms of the current run, 0 when reset
    std::int64_t elapsed = 0;  // ms before that run
    std::vector<std::int64_t> laps;  // cumulative elapsed ms, oldest first
    friend bool operator==(const Stopwatch&, const Stopwatch&) = default;
};

struct Clock_File {
    std::vector<Alarm> alarms;
    std::vector<Timer> timers;
    std::string timer_sound;
    std::vector<Place> places;
    Stopwatch watch;
    friend bool operator==(const Clock_File&, const Clock_File&) = default;
};

// Who reads. Clock: every line kind; a time such as 25:70 is clamped to 23:59, only "1"
// is on, a number keeps the digits before a wrong character. Daemon: alarms, sounds and
// timers only, as it rings them: a line of at most 4,351 bytes, the first 64 alarms and 64
// timers, ids cut to 31 bytes, names to 127 and sounds to 4,095; an alarm whose time is
// not h:m or h:m:s in range or whose numbers don't read cleanly is skipped, as is a timer
// whose numbers don't; any non-zero on word is on.
enum class Reader : std::uint8_t { Clock, Daemon };

inline constexpr std::size_t max_laps_read = 61;
inline constexpr const char* comment_line = "# Clock's alarms and timers; tanvo-shelld rings them. Written by Clock.";

Clock_File parse(std::string_view text, Reader reader = Reader::Clock);
// The whole file, in the order alarms (each followed by its sound), timer sound, timers,
// places, stopwatch; text fields trimmed, with line breaks inside as blanks.
std::string compose(const Clock_File& file);

// At most n words (split at blanks and tabs) and the rest after the white space that
// follows the last word taken.
struct Words {
    std::vector<std::string_view> words;
    std::string_view rest;
};
Words words(std::string_view text, std::size_t n);

// "%s/tanvo/clock.conf" of the configuration home, "%s/tanvo/clock-rang" of the state
// home; empty when there is no such home.
std::string conf_path();
std::string rang_path();

// Makes the folder and replaces the file with `compose(file)` through a temporary of this
// process's own, so two clocks saving at once never mix their texts.
std::expected<void, files::Write_Error> save(const std::string& path, const Clock_File& file);
// The file read; empty when it can't be read. `found` says whether it could.
Clock_File load(const std::string& path, Reader reader = Reader::Clock, bool* found = nullptr);

// One line of clock-rang: "alarm" or "timer", the id, the ring time that rang.
struct Rang {
    bool timer = false;
    std::string id;
    std::int64_t at = 0;
    friend bool operator==(const Rang&, const Rang&) = default;
};
std::vector<Rang> parse_rang(std::string_view text);
std::string compose_rang(const std::vector<Rang>& records);

// The first local occurrence of the alarm's time strictly after `moment` (epoch ms), on
// one of its days (any day when it has none), looking at most 7 days ahead; -1 when there
// is none. Local time is the process's time zone.
std::int64_t next_time(const Alarm& alarm, std::int64_t moment);

// The built-in sounds: a sound value is empty (the default, "alarm"), one of these keys, or
// an absolute file path.
struct Sound {
    std::string_view key, label, path;
};
inline constexpr Sound SOUNDS[] = {
    {"alarm", "Alarm", "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga"},
    {"phone", "Ringing phone", "/usr/share/sounds/freedesktop/stereo/phone-incoming-call.oga"},
    {"chime", "Chime", "/usr/share/sounds/freedesktop/stereo/complete.oga"},
    {"bell", "Bell", "/usr/share/sounds/freedesktop/stereo/bell.oga"},
};
// The file of a built-in sound value (empty and "alarm" the default's: TANVO_CLOCK_SOUND's
// when that is set and not empty, which may be the word "none"); empty for any other value.
std::string builtin_sound(std::string_view value);

// A length in words to the nearest second: "45 seconds", "1 minute 30 seconds", "1 hour",
// "2 hours 1 minute" (seconds are dropped from an hour up).
std::string length_text(std::int64_t ms);
// "1 hour", "2 hours", "0 seconds".
std::string plural(std::int64_t n, std::string_view word);

}  // namespace clockfile
