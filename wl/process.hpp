// Starting commands from the classic programs, and the locale's dates they show.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sys/spawn/spawn.hpp"

namespace wl {

// Runs a shell command line fully detached (its own session, nobody's child); nothing
// for an empty command. A command that cannot be run ends its shell with status 127.
std::expected<void, spawn::Failure> tq_spawn(std::string_view command);
// The standard output of a shell command line, at most `size` − 1 bytes; empty for an
// empty command or a size below 2. The command is killed at the deadline.
std::string tq_popen(std::string_view command, std::size_t size,
                     std::chrono::milliseconds deadline = std::chrono::seconds(5));
std::optional<std::string_view> tq_getenv(const char* name);

// Local time in the process's LC_TIME locale.
std::string tq_strftime(const char* format);
std::string tq_month_name(int month);    // "%B" of month 1–12, other numbers wrapping (13 → January)
std::string tq_wday_short(int weekday);  // "%a", Sunday = 0, other numbers wrapping (−1 → Saturday)
std::string tq_wday_name_ymd(int year, int month, int day);  // "%a" of that date; "" when it cannot be made
struct Date {
    int year = 0, month = 0, day = 0;  // month 1–12
};
Date tq_today();
struct Month_Info {
    int year = 0, month = 0, day = 0;  // day: today's, in the current month only
    int first_weekday = 0;             // of the month's first day, Sunday = 0
    int days = 0;
};
Month_Info tq_month_info();
Month_Info tq_month_info_off(int offset);  // `offset` months from the current one
int tq_week_start();                       // the locale's first day of the week, Sunday = 0

}  // namespace wl
