/*
 * Lays the backend's texts over the built-in defaults one by one, so a month name or format the
 * backend leaves empty keeps its English default.
 */
#include "veska/run/locale.hpp"

namespace veska {

Locale locale_of(const platform::Locale& l) {
    Locale out;
    if (l.tag.empty()) return out;
    auto take = [](std::string& to, std::string_view from) {
        if (!from.empty()) to = from;
    };
    out.tag = l.tag;
    for (std::size_t i = 0; i < 12; ++i) {
        take(out.months[i], l.months[i]);
        take(out.months_short[i], l.months_short[i]);
    }
    for (std::size_t i = 0; i < 7; ++i) {
        take(out.weekdays[i], l.weekdays[i]);
        take(out.weekdays_short[i], l.weekdays_short[i]);
    }
    // Taken unconditionally, like the 24-hour flag: neither has an empty value that could mean
    // unreported.
    out.first_weekday = l.first_weekday;
    take(out.date_format, l.date_format);
    out.time_24h = l.time_24h;
    take(out.am, l.am);
    take(out.pm, l.pm);
    take(out.decimal, l.decimal);
    take(out.thousands, l.thousands);
    return out;
}

}  // namespace veska
