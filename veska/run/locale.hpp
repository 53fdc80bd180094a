// The desktop's locale as the run keeps it: its own copy of what the backend reported,
// or the built-in default when the backend reports none.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/event.hpp"

namespace veska {

struct Locale {
    std::string tag = "en";
    std::array<std::string, 12> months{"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 12> months_short{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 7> weekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};  // Sunday first
    std::array<std::string, 7> weekdays_short{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::uint8_t first_weekday = 1;
    std::string date_format = "%d/%m/%Y";
    bool time_24h = true;
    std::string am = "AM", pm = "PM", decimal = ".", thousands = ",";
};

// A copy of the backend's locale; the built-in default when it has no tag (reports none).
Locale locale_of(const platform::Locale& l);

}  // namespace veska
