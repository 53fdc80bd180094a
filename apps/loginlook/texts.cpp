/*
 * Turns a time into clock and date strings in the locale's own form, and a name into its initials.
 * The overloads that take only a locale read the system clock, convert it and pass it to the
 * overloads that do the formatting. Nothing is kept between calls.
 */
#include <time.h>

#include <cstdio>

#include "apps/loginlook/loginlook.hpp"
#include "ostel/ucd/ucd.hpp"

namespace loginlook {

std::string clock_text(const veska::Locale& locale, const std::tm& t) {
    char buf[64];
    if (locale.time_24h) {
        std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
        return buf;
    }
    // Hours 0 and 12 both show as 12: 00:05 reads 12:05 and 13:05 reads 1:05, with the mark
    // telling them apart.
    int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    std::string_view mark = t.tm_hour < 12 ? locale.am : locale.pm;
    std::snprintf(buf, sizeof buf, "%d:%02d ", hour, t.tm_min);
    return std::string(buf) + std::string(mark);
}

std::string date_text(const veska::Locale& locale, const std::tm& t) {
    // Both values index the name tables below, so one out of range gives an empty date.
    if (t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11) return {};
    std::string_view day = locale.weekdays[static_cast<std::size_t>(t.tm_wday)];
    std::string_view month = locale.months[static_cast<std::size_t>(t.tm_mon)];
    std::string n = std::to_string(t.tm_mday);
    if (locale.date_format.size() >= 2 && locale.date_format.starts_with("%m"))
        return std::string(day) + ", " + std::string(month) + " " + n;
    return std::string(day) + " " + n + " " + std::string(month);
}

std::string clock_text(const veska::Locale& locale) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    // UTC stands in when local time can't be had, so there is still a clock to show.
    if (!localtime_r(&now, &t)) gmtime_r(&now, &t);
    return clock_text(locale, t);
}

std::string date_text(const veska::Locale& locale) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!localtime_r(&now, &t)) return {};
    return date_text(locale, t);
}

std::string initials(std::string_view name) {
    std::string out;
    bool in_word = false;
    for (std::size_t i = 0; i < name.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(name, i);
        i += d.size;
        if (ostel::ucd::white_space(d.cp)) {
            in_word = false;
            continue;
        }
        // Only a word's first code point gets past here; white space clears the flag.
        if (in_word) continue;
        in_word = true;
        ostel::ucd::append_utf8(out, ostel::ucd::simple_upper(d.cp));
        if (out.size() >= 2) break;
    }
    return out;
}

}  // namespace loginlook
