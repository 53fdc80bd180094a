// The clock's lists to and from clock.conf, and the rings the daemon recorded in clock-rang,
// through the one reader and writer of apps/clockfile.
#include <cstdio>

#include "apps/veska_clock/core/state.hpp"
#include "sys/files/small_file.hpp"

namespace veska_clock {

// A place is written as its zone and name; take loads the zone's rules again from these.
clockfile::Clock_File to_file(const State& s) {
    clockfile::Clock_File f;
    f.alarms = s.alarms;
    f.timers = s.timers;
    f.timer_sound = s.timer_sound;
    for (const worldclock::Zone& z : s.places) f.places.push_back({z.zone, z.name});
    f.watch = s.watch;
    return f;
}

// A failed write is reported on stderr and not to the caller, so the state in memory keeps the
// change. An empty path counts as a failure.
void save(const State& s) {
    if (s.conf_path.empty() || !clockfile::save(s.conf_path, to_file(s)))
        std::fprintf(stderr, "tanvo-clock: couldn't write %s\n", s.conf_path.c_str());
}

namespace {

// Replaces the lists whole. Alarms are sorted here, and a place whose zone can't be loaded is left
// out.
void take(State& s, clockfile::Clock_File f) {
    s.alarms = std::move(f.alarms);
    sort_alarms(s.alarms);
    s.timers = std::move(f.timers);
    s.timer_sound = std::move(f.timer_sound);
    s.watch = std::move(f.watch);
    s.places.clear();
    for (const clockfile::Place& p : f.places)
        if (auto z = worldclock::zone_load(p.zone, p.name)) s.places.push_back(std::move(*z));
}

}  // namespace

// Takes over what the read gave even if it failed; found tells the caller which it was.
void load(State& s, bool* found) {
    bool ok = false;
    clockfile::Clock_File f =
        s.conf_path.empty() ? clockfile::Clock_File{} : clockfile::load(s.conf_path, clockfile::Reader::Clock, &ok);
    if (found) *found = ok;
    take(s, std::move(f));
}

// Unlike load, a failed read leaves the lists in memory untouched.
bool reread(State& s) {
    bool ok = false;
    clockfile::Clock_File f =
        s.conf_path.empty() ? clockfile::Clock_File{} : clockfile::load(s.conf_path, clockfile::Reader::Clock, &ok);
    if (ok) take(s, std::move(f));
    return ok;
}

void load_rang(State& s) {
    bool ok = false;
    std::string text = s.rang_path.empty() ? std::string() : files::read_small_file(s.rang_path, 64 * 1024, &ok);
    // A missing or unreadable file means no recorded rings, not an error.
    s.rang = ok ? rang_map(clockfile::parse_rang(text)) : Rang_Map{};
}

}  // namespace veska_clock
