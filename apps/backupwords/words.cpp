/*
 * Turns backup times, counts and byte sizes into short English phrases, and reads sizes and counts
 * back out of text. Times go through one formatter, when_text, which compares local calendar
 * dates; the two public wordings differ in whether the clock shows seconds, and when_labels uses
 * both to tell similar entries apart. Nothing is kept between calls, but times depend on the
 * process's time zone, so a change of TZ needs a tzset before it is sure to show. Sizes are
 * rounded when written, so reading one back gives the rounded figure.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <vector>

#include "apps/backupwords/backupwords.hpp"

namespace backupwords {

Local local(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    // Each call returns null when the time can't be broken down, for instance when the year
    // doesn't fit an int. UTC is tried only after the local zone fails.
    if (!::localtime_r(&t, &tm) && !::gmtime_r(&t, &tm)) return {};
    // tm_year counts from 1900 and tm_mon from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string_view month_name(int month) {
    static constexpr std::string_view names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The range check also covers month 0, which local returns when it fails.
    return month >= 1 && month <= 12 ? names[month - 1] : std::string_view();
}

namespace {

// The order of the cases matters: the day is compared before the year, so 31 December seen on 1
// January is "yesterday" and shows no year.
std::string when_text(std::int64_t made, std::int64_t now, Older older, bool seconds) {
    if (made < 1) return "never";
    // Dates are compared, not elapsed time: 23:59 seen at 00:01 is already "yesterday".
    const Local a = local(made), today = local(now), yesterday = local(now - 86400);
    char clock[16], out[96];
    if (seconds)
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", a.hour, a.minute, a.second);
    else
        std::snprintf(clock, sizeof clock, "%02d:%02d", a.hour, a.minute);
    auto same_day = [&](const Local& b) { return a.year == b.year && a.month == b.month && a.day == b.day; };
    const std::string month(month_name(a.month));
    if (same_day(today))
        std::snprintf(out, sizeof out, "today at %s", clock);
    else if (same_day(yesterday))
        std::snprintf(out, sizeof out, "yesterday at %s", clock);
    else if (a.year == today.year)
        std::snprintf(out, sizeof out, "%d %s at %s", a.day, month.c_str(), clock);
    else if (older == Older::Date)
        std::snprintf(out, sizeof out, "%d %s %d", a.day, month.c_str(), a.year);
    else
        std::snprintf(out, sizeof out, "%d %s %d at %s", a.day, month.c_str(), a.year, clock);
    return out;
}

}  // namespace

std::string when_words(std::int64_t made, std::int64_t now, Older older) {
    return when_text(made, now, older, false);
}

std::string when_words_to_the_second(std::int64_t made, std::int64_t now) {
    // The clock is asked for in every year, so when_labels can still tell two backups of one old
    // day apart.
    return when_text(made, now, Older::Date_And_Clock, true);
}

// Works in two passes: the first counts the short labels, the second gives the final ones, so that
// a label knows of its doubles both before and after it.
std::vector<std::string> when_labels(const std::vector<Labelled>& list, std::int64_t now, Older older) {
    auto label_of = [&](const Labelled& l, bool seconds) {
        // The suffix is part of what is compared: the same minute on two computers doesn't clash.
        // It is added after capital, so its own letters stay as given.
        return capital(seconds ? when_words_to_the_second(l.made, now) : when_words(l.made, now, older)) + l.suffix;
    };
    std::map<std::string, int> plain, seen;
    for (const Labelled& l : list) ++plain[label_of(l, false)];
    std::vector<std::string> out(list.size());
    // Goes backwards so the last entry keeps its label uncounted. The test comes before the
    // decrement, so index 0 is reached and an empty list never enters the loop.
    for (std::size_t k = list.size(); k-- > 0;) {
        std::string label = label_of(list[k], false);
        if (plain[label] >= 2) label = label_of(list[k], true);
        // Counted under the label before " (2)" is added, so a third double finds the same entry
        // and becomes " (3)".
        if (const int n = ++seen[label]; n >= 2) label += " (" + std::to_string(n) + ")";
        out[k] = std::move(label);
    }
    return out;
}

std::string capital(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

std::string count_words(std::int64_t n) {
    // The magnitude as unsigned, so the most negative number has one too.
    const std::uint64_t m = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
    const std::string digits = std::to_string(m);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in "1234567" before the 2
        // and before the 5. Without `i > 0`, "100000" would start with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string size_words(std::int64_t bytes) {
    char out[64];
    const double b = double(bytes);
    if (bytes < 1000)
        std::snprintf(out, sizeof out, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < 1000000)
        std::snprintf(out, sizeof out, "%.0f KB", b / 1e3);
    else if (bytes < 1000000000)
        std::snprintf(out, sizeof out, "%.0f MB", b / 1e6);
    else
        std::snprintf(out, sizeof out, "%.1f GB", b / 1e9);
    return out;
}

std::int64_t parse_size(std::string_view text) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n' && text[j] != '\r') ++j;
        if (j > i) fields.emplace_back(text.substr(i, j - i));
        i = j;
    }
    // Number and unit must be separate words: "3.2GB" is one field and gives 0.
    if (fields.size() != 2) return 0;
    char* end = nullptr;
    double v = std::strtod(fields[0].c_str(), &end);
    // Refuses text without a number, a number with something stuck to it such as "3x", and the
    // "nan" and "inf" that strtod itself accepts.
    if (end == fields[0].c_str() || *end != '\0' || !std::isfinite(v)) return 0;
    if (fields[1] == "KB") v *= 1e3;
    if (fields[1] == "MB") v *= 1e6;
    if (fields[1] == "GB") v *= 1e9;
    // The cast below cuts off the fraction, so half is added first to round: a product that lands
    // just under 3200000000 still gives that number.
    v += 0.5;
    // Held to the 64-bit range: a cast of a larger double is undefined.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

std::int64_t leading_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        // Commas are skipped wherever they stand, without checking groups of three: "1,2" gives
        // 12.
        if (text[i] == ',') continue;
        if (text[i] < '0' || text[i] > '9') break;
        // The bound leaves room for any next digit, since n * 10 + 9 still fits. A longer number
        // is cut short, not refused.
        if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) break;  // stops before it could wrap
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

}  // namespace backupwords
