#include "wl/process.hpp"

#include <langinfo.h>

#include <cstdlib>
#include <ctime>

namespace wl {

std::expected<void, spawn::Failure> tq_spawn(std::string_view command) {
    if (command.empty()) return {};
    spawn::Options o;
    o.argv = spawn::sh_argv(command);
    o.new_session = true;
    return spawn::start_detached(o);
}

std::string tq_popen(std::string_view command, std::size_t size, std::chrono::milliseconds deadline) {
    if (command.empty() || size < 2) return {};
    spawn::Options o;
    o.argv = spawn::sh_argv(command);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.capture_max = size - 1;
    auto r = spawn::run(o, deadline);
    return r ? std::move(r->out) : std::string();
}

std::optional<std::string_view> tq_getenv(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string_view(v);
}

namespace {

std::string format_tm(const char* format, const std::tm& t) {
    char buf[256];
    std::size_t n = std::strftime(buf, sizeof buf, format, &t);
    return std::string(buf, n);
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

int wrap(int v, int n) {
    return ((v % n) + n) % n;
}

// Normalises year and zero-based month; the weekday of its first day and its length.
Month_Info month_of(int year, int month0) {
    std::tm first{};
    first.tm_year = year - 1900;
    first.tm_mon = month0;
    first.tm_mday = 1;
    first.tm_hour = 12;
    first.tm_isdst = -1;
    std::mktime(&first);
    std::tm next = first;
    next.tm_mon += 1;
    next.tm_mday = 0;  // the last day of this month
    next.tm_isdst = -1;
    std::mktime(&next);
    return {
        .year = first.tm_year + 1900, .month = first.tm_mon + 1, .first_weekday = first.tm_wday, .days = next.tm_mday};
}

}  // namespace

std::string tq_strftime(const char* format) {
    return format_tm(format, local_now());
}

std::string tq_month_name(int month) {
    std::tm t{};
    t.tm_mon = wrap(month - 1, 12);
    t.tm_mday = 1;
    return format_tm("%B", t);
}

std::string tq_wday_short(int weekday) {
    std::tm t{};
    t.tm_wday = wrap(weekday, 7);
    return format_tm("%a", t);
}

std::string tq_wday_name_ymd(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    if (std::mktime(&t) == static_cast<std::time_t>(-1)) return {};
    return format_tm("%a", t);
}

Date tq_today() {
    std::tm t = local_now();
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

Month_Info tq_month_info() {
    std::tm t = local_now();
    Month_Info m = month_of(t.tm_year + 1900, t.tm_mon);
    m.day = t.tm_mday;
    return m;
}

Month_Info tq_month_info_off(int offset) {
    std::tm t = local_now();
    return month_of(t.tm_year + 1900, t.tm_mon + offset);
}

int tq_week_start() {
    // glibc: the first weekday counted from Sunday = 1.
    int first = static_cast<int>(*nl_langinfo(_NL_TIME_FIRST_WEEKDAY));
    return first >= 1 && first <= 7 ? first - 1 : 1;
}

}  // namespace wl
