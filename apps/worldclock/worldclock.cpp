/*
 * Turns zone names into labels, rules and local times with the C++ time-zone database. zone_load()
 * finds a zone through find_zone() and labels it; local_at() takes a zone's rules and works out
 * the date and time at an instant. An unknown zone comes back as null or nullopt, not as an
 * exception.
 */
#include "apps/worldclock/worldclock.hpp"

#include <algorithm>

namespace worldclock {

std::string zone_city(std::string_view zone) {
    std::size_t slash = zone.rfind('/');
    std::string city(slash == std::string_view::npos ? zone : zone.substr(slash + 1));
    std::ranges::replace(city, '_', ' ');
    return city;
}

const std::chrono::time_zone* find_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    // The database's own lookups throw for an unknown name: look the name up first.
    const std::chrono::tzdb* db = nullptr;
    // Loading the database can throw; callers then get null, as for an unknown name.
    try {
        db = &std::chrono::get_tzdb();
    } catch (...) {
        return nullptr;
    }
    // Zones and links are sorted by name, as lower_bound needs. It gives the first name not less
    // than the one sought, so equality is checked after it.
    auto z = std::ranges::lower_bound(db->zones, name, {}, &std::chrono::time_zone::name);
    if (z != db->zones.end() && z->name() == name) return &*z;
    auto l = std::ranges::lower_bound(db->links, name, {}, &std::chrono::time_zone_link::name);
    if (l == db->links.end() || l->name() != name) return nullptr;
    // A link is an alias, so the rules come from the zone it targets.
    auto t = std::ranges::lower_bound(db->zones, l->target(), {}, &std::chrono::time_zone::name);
    return t != db->zones.end() && t->name() == l->target() ? &*t : nullptr;
}

std::optional<Zone> zone_load(std::string_view zone, std::string_view name) {
    const std::chrono::time_zone* z = find_zone(zone);
    if (!z) return std::nullopt;
    return Zone{name.empty() ? zone_city(zone) : std::string(name), std::string(zone), z};
}

std::optional<Local> local_at(const std::chrono::time_zone& zone, std::chrono::sys_seconds t) {
    using namespace std::chrono;
    std::chrono::sys_info info = zone.get_info(t);
    local_seconds lt{t.time_since_epoch() + info.offset};
    // floor keeps instants before 1970 on the right day, where a cast would round towards zero.
    local_days day = floor<days>(lt);
    year_month_day ymd{day};
    if (!ymd.ok()) return std::nullopt;
    hh_mm_ss hms{lt - day};
    return Local{int(ymd.year()),          int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                 int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count())};
}

}  // namespace worldclock
