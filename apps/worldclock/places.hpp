// The places a world clock can be set to: every zone of the system's zone.tab under its
// city and country, and built-in cities, states, regions, countries and time zones by
// name; found by a ranked search that ignores case, accents and punctuation and knows
// time-zone abbreviations ("CET") and offsets ("UTC+5:30").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace worldclock {

// A place to search for: its name, what it belongs to ("Texas, United States", or for a
// time zone its abbreviations and a city), and its zone's identifier.
struct Place {
    std::string name, detail, zone;
    friend bool operator==(const Place&, const Place&) = default;
};

struct Place_Row {
    std::string_view name, detail, zone;
};
struct Abbreviation {
    std::string_view abbreviation, name;  // lower case; the name of a time-zone row of PLACES
};
extern const std::array<Place_Row, 256> PLACES;
extern const std::array<Abbreviation, 49> ABBREVIATIONS;

// Every searchable place: zone.tab's in file order, then the PLACES rows whose zone the
// installed database has. Read once per process, at the first call.
const std::vector<Place>& cities();

// The text as it is matched: lower case, apostrophes and full stops dropped, commas,
// hyphens and underscores as blanks, and the accents of Latin letters taken off
// ("Zürich" gives "zurich", "St John's" gives "st johns", "Straße" gives "strasse").
std::string fold(std::string_view text);

// The zone's offset east of UTC in minutes at `now_ns` (wall-clock nanoseconds); not ok
// when the zone's rules can't be had. Offsets are kept for the rest of the UTC hour.
struct Offset {
    std::int64_t minutes = 0;
    bool ok = false;
};
Offset offset_now(std::string_view zone, std::int64_t now_ns);

// The UTC offset a query names ("utc", "gmt+2", "+0530", "−3:30", a sign required), in
// minutes; `ok` false when it names none.
Offset query_offset(std::string_view query);

// The places that match the query, best first, at most 200. The ranks: −1 a time-zone
// abbreviation of the place; 0 the place is at the offset the query names, or its name
// starts with the query; 1 a later word of its name does; 2 its name holds the query; 3
// its detail or a later word of it starts with the query; 4 its detail holds it. Equal
// ranks go by name. `now_ns` is the moment offsets are taken at.
struct Hit {
    const Place* place = nullptr;
    int rank = 0;
};
inline constexpr std::size_t max_hits = 200;
std::vector<Hit> search_ranked(std::string_view query, std::int64_t now_ns);
std::vector<Place> search(std::string_view query);
std::vector<Place> search(std::string_view query, std::int64_t now_ns);

}  // namespace worldclock
