/*
 * Keeps a list of alarms in time-of-day order and works out which one rings next. Changes go by
 * id, and alarm_put sorts again afterwards, so an index or pointer into the list holds only until
 * the next change. The next ring comes from clockfile::next_time, counted from a moment that
 * depends on the ring times rang_map has gathered.
 */
#include "apps/veska_clock/core/alarms.hpp"

#include <algorithm>
#include <atomic>
#include <format>

namespace veska_clock {

std::string new_id(std::string_view prefix, std::int64_t now) {
    static std::atomic<std::uint64_t> made{0};
    return std::format("{}{:x}{:x}", prefix, static_cast<std::uint64_t>(now), ++made);
}

Rang_Map rang_map(const std::vector<clockfile::Rang>& records) {
    Rang_Map out;
    // The last record of an id wins: a2 at 5, then a2 at 7, leaves 7.
    for (const clockfile::Rang& r : records) out[r.id] = r.at;
    return out;
}

std::string days_text(std::uint8_t days) {
    // Bit 7 is no weekday; dropping it makes 0xFF read as 0x7F, "Every day".
    days &= 0x7F;
    switch (days) {
    case 0: return "Once";
    case 0x1F: return "Weekdays";
    case 0x60: return "Weekends";
    case 0x7F: return "Every day";
    default: break;
    }
    std::string out;
    for (std::size_t d = 0; d < WEEKDAY_SHORT.size(); ++d) {
        if (!(days & (1u << d))) continue;
        if (!out.empty()) out += ", ";
        out += WEEKDAY_SHORT[d];
    }
    return out;
}

std::int64_t alarm_next(const Alarm& a, const Rang_Map& rang, std::int64_t now) {
    if (!a.on) return -1;
    auto found = rang.find(a.id);
    std::int64_t r = found == rang.end() ? 0 : found->second;
    // A ring recorded for Tuesday 07:00 counts even when it is still Monday noon, so a weekday
    // alarm then shows Wednesday.
    if (a.days & 0x7F) return clockfile::next_time(a, std::max(r, now));
    // Counted from `armed`, not from `now`, so a once-alarm missed yesterday still returns
    // yesterday's time. A ring recorded before it was armed again is less than `t` and doesn't use
    // it up.
    std::int64_t t = clockfile::next_time(a, a.armed);
    return t >= 0 && r < t ? t : -1;
}

std::ptrdiff_t next_alarm(const std::vector<Alarm>& alarms, const Rang_Map& rang, std::int64_t now) {
    std::ptrdiff_t best = -1;
    std::int64_t best_at = -1;
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        std::int64_t t = alarm_next(alarms[i], rang, now);
        if (t >= 0 && (best < 0 || t < best_at)) best = std::ptrdiff_t(i), best_at = t;
    }
    return best;
}

void sort_alarms(std::vector<Alarm>& alarms) {
    std::ranges::stable_sort(alarms, {}, [](const Alarm& a) { return a.hour * 60 + a.minute; });
}

Alarm* alarm_find(std::vector<Alarm>& alarms, std::string_view id) {
    auto it = std::ranges::find(alarms, id, &Alarm::id);
    return it == alarms.end() ? nullptr : &*it;
}

void alarm_put(std::vector<Alarm>& alarms, Alarm a) {
    if (Alarm* old = alarm_find(alarms, a.id))
        *old = std::move(a);
    else
        alarms.push_back(std::move(a));
    sort_alarms(alarms);
}

bool alarm_remove(std::vector<Alarm>& alarms, std::string_view id) {
    return std::erase_if(alarms, [&](const Alarm& a) { return a.id == id; }) > 0;
}

}  // namespace veska_clock
