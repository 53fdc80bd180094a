// World clocks: the city of a zone name, a zone found in the system's time-zone database
// by its IANA name, and an instant's local date and time there.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace worldclock {

// The text after the name's last "/" (the whole name without one), each "_" as a space:
// "America/New_York" gives "New York".
std::string zone_city(std::string_view zone);

// The zone or link of this name; null when the database has none (or can't be read).
const std::chrono::time_zone* find_zone(std::string_view name);

// A place kept on a list of world clocks: its label, its zone's name and the zone's rules.
struct Zone {
    std::string name, zone;
    const std::chrono::time_zone* region = nullptr;
};
// The zone of this name with its rules, labelled `name` (the zone's city when that is
// empty); nothing when the database has no such zone.
std::optional<Zone> zone_load(std::string_view zone, std::string_view name);

struct Local {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    friend bool operator==(const Local&, const Local&) = default;
};
// The instant's wall-clock date and time in the zone; nullopt when it can't be converted.
std::optional<Local> local_at(const std::chrono::time_zone& zone, std::chrono::sys_seconds t);

}  // namespace worldclock
