/*
 * Turns the clock's settings file and its record of past rings into structures and back, finds an
 * alarm's next ring and puts lengths into words. parse cuts the text into lines, splits each at
 * its first equals sign and hands the value to a function for that key, which takes it apart with
 * words; a line that doesn't fit is dropped and the rest still read. The Reader is passed down to
 * choose between lenient and strict reading. compose writes the form that parse reads, and load
 * and save add the file access around them. No state is kept between calls.
 */
#include "apps/clockfile/clockfile.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <limits>
#include <format>
#include <system_error>

#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace clockfile {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Strips line breaks as well, which blank doesn't count: a name handed to compose may hold them.
std::string_view trim(std::string_view v) {
    while (!v.empty() && (blank(v.front()) || v.front() == '\r' || v.front() == '\n')) v.remove_prefix(1);
    while (!v.empty() && (blank(v.back()) || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
    return v;
}

// The whole word as a number, or nothing.
bool clean_number(std::string_view w, std::int64_t& out) {
    if (w.starts_with('+')) return false;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    // The end must be reached, so "12x" fails although from_chars has already stored 12. After
    // false, out must not be used.
    return !w.empty() && ec == std::errc{} && end == w.data() + w.size();
}

// The digits before the first wrong character; 0 when there are none or they don't fit.
std::int64_t leading_number(std::string_view w) {
    // A minus sign belongs to the number, so "-5x" gives -5; callers that need a range clamp the
    // result.
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    return ec == std::errc{} ? v : 0;
}

// Only the daemon's copy is shortened, so a long name read by the clock is still whole when the
// clock saves it.
std::string cut(std::string_view v, std::size_t limit, Reader reader) {
    return std::string(reader == Reader::Daemon ? v.substr(0, limit) : v);
}

// One record a line: trimmed, with each line break inside as a blank.
std::string one_line(std::string_view v) {
    // Trimming first drops breaks at the ends instead of turning them into blanks: "a\nb\n"
    // becomes "a b". A break left inside would end the record and start another.
    std::string out(trim(v));
    std::ranges::replace(out, '\n', ' ');
    std::ranges::replace(out, '\r', ' ');
    return out;
}

bool read_time(std::string_view word, Reader reader, Alarm& a) {
    // The lenient way needs just one colon: "7:5:30" gives 7:05 with the seconds dropped, "7:"
    // gives 7:00, and "7" is refused.
    if (reader == Reader::Clock) {
        std::size_t colon = word.find(':');
        if (colon == std::string_view::npos) return false;
        std::string_view m = word.substr(colon + 1);
        m = m.substr(0, m.find(':'));
        a.hour = static_cast<int>(std::clamp<std::int64_t>(leading_number(word.substr(0, colon)), 0, 23));
        a.minute = static_cast<int>(std::clamp<std::int64_t>(leading_number(m), 0, 59));
        a.second = 0;
        return true;
    }
    if (word.size() > 15) return false;
    std::int64_t part[3] = {0, 0, 0};
    std::size_t n = 0;
    // The bound includes word.size() so that an empty part after a last colon is seen and refused,
    // as in "7:30:". For "7:30" the second step sets at to 5, past the size of 4, and the loop
    // ends with n at 2.
    for (std::size_t at = 0; at <= word.size(); ++n) {
        std::size_t colon = std::min(word.find(':', at), word.size());
        // The test for a fourth part comes first, as part[3] would lie outside the array.
        if (n == 3 || !clean_number(word.substr(at, colon - at), part[n])) return false;
        at = colon + 1;
    }
    if (n < 2 || part[0] < 0 || part[0] > 23 || part[1] < 0 || part[1] > 59 || part[2] < 0 || part[2] > 59) return false;
    a.hour = static_cast<int>(part[0]);
    a.minute = static_cast<int>(part[1]);
    a.second = static_cast<int>(part[2]);
    return true;
}

void read_alarm(std::string_view value, Reader reader, Clock_File& f) {
    // The words are id, time, days, on and armed; what follows is the name, which may hold blanks
    // or be empty.
    Words w = words(value, 5);
    if (w.words.size() < 5) return;
    // Counts alarms kept, so a skipped line doesn't use up one of the 64 places.
    if (reader == Reader::Daemon && f.alarms.size() >= 64) return;
    Alarm a;
    a.id = cut(w.words[0], 31, reader);
    if (!read_time(w.words[1], reader, a)) return;
    std::int64_t days = 0, on = 0;
    if (reader == Reader::Clock) {
        days = leading_number(w.words[2]);
        on = w.words[3] == "1";
        a.armed = leading_number(w.words[4]);
    } else if (!clean_number(w.words[2], days) || !clean_number(w.words[3], on) || !clean_number(w.words[4], a.armed)) {
        return;
    }
    // Keeps the seven day bits: 255 becomes 127, every day.
    a.days = static_cast<std::uint8_t>(days & 0x7F);
    a.on = on != 0;
    a.name = cut(w.rest, 127, reader);
    f.alarms.push_back(std::move(a));
}

void read_timer(std::string_view value, Reader reader, Clock_File& f) {
    Words w = words(value, 4);
    if (w.words.size() < 4) return;
    if (reader == Reader::Daemon && f.timers.size() >= 64) return;
    Timer t;
    t.id = cut(w.words[0], 31, reader);
    if (reader == Reader::Clock) {
        t.length = leading_number(w.words[1]);
        t.value = leading_number(w.words[3]);
    } else if (!clean_number(w.words[1], t.length) || !clean_number(w.words[3], t.value)) {
        return;
    }
    // An unknown state word means reset for both readers; unlike a bad number it doesn't drop the
    // timer.
    std::string_view state = w.words[2];
    t.state = state == "run" ? Timer_State::Run : state == "pause" ? Timer_State::Pause : Timer_State::Reset;
    t.name = cut(w.rest, 127, reader);
    f.timers.push_back(std::move(t));
}

void read_stopwatch(std::string_view value, Stopwatch& s) {
    // 64 words are the three leading fields and up to 61 laps.
    Words w = words(value, 64);
    if (w.words.size() < 3) return;
    s.running = w.words[0] == "run";
    s.started = leading_number(w.words[1]);
    s.elapsed = leading_number(w.words[2]);
    // A later stopwatch line replaces the earlier one whole, laps included; one with fewer than
    // three words changes nothing.
    s.laps.clear();
    for (std::size_t i = 3; i < w.words.size(); ++i)
        if (std::int64_t lap = 0; clean_number(w.words[i], lap)) s.laps.push_back(lap);
}

std::string_view timer_word(Timer_State s) {
    switch (s) {
    case Timer_State::Run: return "run";
    case Timer_State::Pause: return "pause";
    case Timer_State::Reset: break;
    }
    return "reset";
}

}  // namespace

// The results are views into text, which must outlive them. With n = 2, "a  b c d" gives "a" and
// "b" and the rest "c d"; blanks at the end of the rest stay.
Words words(std::string_view text, std::size_t n) {
    Words out;
    std::size_t at = 0;
    while (at < text.size() && blank(text[at])) ++at;
    while (out.words.size() < n && at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !blank(text[end])) ++end;
        out.words.push_back(text.substr(at, end - at));
        at = end;
        while (at < text.size() && blank(text[at])) ++at;
    }
    out.rest = text.substr(at);
    return out;
}

Clock_File parse(std::string_view text, Reader reader) {
    Clock_File f;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (reader == Reader::Daemon) line = line.substr(0, 4351);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // Only the first equals sign splits, so names and sound paths may contain more of them.
        std::string_view key = trim(line.substr(0, eq)), value = line.substr(eq + 1);
        if (key == "alarm") {
            read_alarm(value, reader, f);
        } else if (key == "sound") {
            Words w = words(value, 1);
            if (w.words.empty()) continue;
            // Reaches only alarms already read, so a sound line must follow its alarm, the order
            // compose keeps.
            for (Alarm& a : f.alarms)
                if (a.id == w.words[0]) a.sound = cut(w.rest, 4095, reader);
        } else if (key == "timer_sound") {
            f.timer_sound = cut(trim(value), 4095, reader);
        } else if (key == "timer") {
            read_timer(value, reader, f);
        } else if (reader == Reader::Daemon) {
            // The keys below are the clock's alone; the daemon passes over them here.
            continue;
        } else if (key == "world") {
            Words w = words(value, 1);
            if (w.words.empty()) continue;
            f.places.push_back({std::string(w.words[0]), std::string(w.rest)});
        } else if (key == "stopwatch") {
            read_stopwatch(value, f.watch);
        }
    }
    return f;
}

std::string compose(const Clock_File& f) {
    std::string out = comment_line;
    out += '\n';
    for (const Alarm& a : f.alarms) {
        // Gives a line such as "alarm = a1 07:05 31 1 0 Work", where 31 is Monday to Friday. Ids
        // are written as they are, so they must be non-empty and free of blanks and line breaks,
        // or the fields shift when read back.
        out += std::format("alarm = {} {:02}:{:02} {} {} {} {}\n", a.id, a.hour, a.minute, unsigned(a.days & 0x7F),
                           a.on ? 1 : 0, a.armed, one_line(a.name));
        if (std::string sound = one_line(a.sound); !sound.empty()) out += std::format("sound = {} {}\n", a.id, sound);
    }
    if (std::string sound = one_line(f.timer_sound); !sound.empty()) out += std::format("timer_sound = {}\n", sound);
    for (const Timer& t : f.timers)
        out += std::format("timer = {} {} {} {} {}\n", t.id, t.length, timer_word(t.state), t.value, one_line(t.name));
    for (const Place& p : f.places) out += std::format("world = {} {}\n", p.zone, one_line(p.name));
    // Written even for a reset stopwatch, since read_stopwatch needs all three words.
    out += std::format("stopwatch = {} {} {}", f.watch.running ? "run" : "stop", f.watch.started, f.watch.elapsed);
    for (std::int64_t lap : f.watch.laps) out += std::format(" {}", lap);
    out += '\n';
    return out;
}

std::string conf_path() {
    std::string home = xdg::config_home();
    return home.empty() ? std::string{} : home + "/tanvo/clock.conf";
}

std::string rang_path() {
    std::string home = xdg::state_home();
    return home.empty() ? std::string{} : home + "/tanvo/clock-rang";
}

std::expected<void, files::Write_Error> save(const std::string& path, const Clock_File& file) {
    std::error_code ec;
    // The error code keeps this from throwing and is not looked at: without the folder the write
    // below fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return files::write_atomic(path, compose(file));
}

Clock_File load(const std::string& path, Reader reader, bool* found) {
    bool ok = false;
    // An empty path, as conf_path gives without a home, skips the read and counts as not found.
    std::string text = path.empty() ? std::string{} : files::read_small_file(path, 1 << 20, &ok);
    if (found) *found = ok;
    return ok ? parse(text, reader) : Clock_File{};
}

std::vector<Rang> parse_rang(std::string_view text) {
    std::vector<Rang> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        Words w = words(text.substr(0, nl), 3);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (w.words.size() < 3) continue;
        // Any first word other than "timer" is taken as an alarm.
        Rang r{w.words[0] == "timer", std::string(w.words[1]), leading_number(w.words[2])};
        // One record for each kind and id: a later line updates the time but keeps the first one's
        // place. "alarm a1 100", "timer a1 200", "alarm a1 300" give alarm a1 at 300, then timer
        // a1 at 200.
        auto same = std::ranges::find_if(out, [&](const Rang& o) { return o.timer == r.timer && o.id == r.id; });
        if (same != out.end())
            same->at = r.at;
        else
            out.push_back(std::move(r));
    }
    return out;
}

std::string compose_rang(const std::vector<Rang>& records) {
    std::string out;
    for (const Rang& r : records) out += std::format("{} {} {}\n", r.timer ? "timer" : "alarm", r.id, r.at);
    return out;
}

std::int64_t next_time(const Alarm& a, std::int64_t moment) {
    // Whole seconds are enough to find the local day; the comparison below uses the full
    // milliseconds.
    time_t secs = static_cast<time_t>(moment / 1000);
    tm day{};
    if (!localtime_r(&secs, &day)) return -1;
    // Eight days, today included. On a Monday at 08:00, a Monday alarm for 07:00 has passed at
    // offset 0, fails the day test at 1 to 6 and is found at 7.
    for (int offset = 0; offset <= 7; ++offset) {
        tm t{};
        t.tm_year = day.tm_year;
        t.tm_mon = day.tm_mon;
        // May run past the month's end; mktime turns the 32nd into a day of the next month.
        t.tm_mday = day.tm_mday + offset;
        t.tm_hour = a.hour;
        t.tm_min = a.minute;
        t.tm_sec = a.second;
        // Lets mktime decide whether summer time holds on that date, so the alarm keeps its
        // wall-clock time across a change.
        t.tm_isdst = -1;
        time_t when = mktime(&t);
        if (when == static_cast<time_t>(-1)) continue;
        std::int64_t ms = static_cast<std::int64_t>(when) * 1000;
        // Valid only after mktime, which fills in tm_wday. It counts from Sunday 0, so Sunday
        // becomes 6 and Monday 0, matching the bits of days.
        int weekday = (t.tm_wday + 6) % 7;  // Monday 0
        // Strictly later, so asking with the moment of a ring gives the following one.
        if (ms > moment && (a.days == 0 || (a.days & (1u << weekday)))) return ms;
    }
    return -1;
}

std::string builtin_sound(std::string_view value) {
    if (value.empty() || value == "alarm") {
        // The variable replaces the default alone; "phone" keeps its own file. The first entry of
        // SOUNDS must stay the default.
        std::string chosen = xdg::env("TANVO_CLOCK_SOUND");
        return chosen.empty() ? std::string(SOUNDS[0].path) : chosen;
    }
    for (const Sound& s : SOUNDS)
        if (s.key == value) return std::string(s.path);
    return {};
}

std::string plural(std::int64_t n, std::string_view word) {
    return std::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

std::string length_text(std::int64_t ms) {
    // A negative length counts as 0, and the upper bound leaves room to add 500 without overflow.
    ms = std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::int64_t>::max() - 500);
    // Rounds half a second up: 89,500 ms is 90 s, so minutes is 1 and rest 30, "1 minute 30
    // seconds".
    std::int64_t secs = (ms + 500) / 1000, hours = secs / 3600, r = secs - hours * 3600;
    std::int64_t minutes = r / 60, rest = secs % 60;
    // Tests the rounded length, so 3,599,500 ms reads "1 hour" and not "60 minutes". Less than a
    // full minute over the hour is left out: 3,630,000 ms is "1 hour" too.
    if (ms + 500 >= 3'600'000) return r >= 60 ? plural(hours, "hour") + " " + plural(minutes, "minute") : plural(hours, "hour");
    if (r < 60) return plural(rest, "second");
    if (rest == 0) return plural(minutes, "minute");
    return plural(minutes, "minute") + " " + plural(rest, "second");
}

}  // namespace clockfile
