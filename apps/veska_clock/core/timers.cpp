/*
 * Turns typed text into a length in milliseconds, and timers and the stopwatch into times and
 * clock-face text. parse_length trims and lower-cases the text, then hands it to one of three
 * readings: parts with colons, a plain number of minutes, or numbers with units. Each reading
 * checks its range before it converts or adds, and parse_length checks the result once more. The
 * time functions keep no state: the caller passes in now, and results that do not fit are held at
 * the ends of the integer range.
 */
#include "apps/veska_clock/core/timers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <format>
#include <limits>

namespace veska_clock {

namespace {

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view v) {
    while (!v.empty() && white(v.front())) v.remove_prefix(1);
    while (!v.empty() && white(v.back())) v.remove_suffix(1);
    // The result is a view into the caller's text and must not outlive it.
    return v;
}

// A decimal number (fraction allowed) making up the whole text, finite.
std::optional<double> decimal(std::string_view v, std::chars_format form) {
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d, form);
    // from_chars stops at the first character it can't use, so "1.2.3" would pass as 1.2 without
    // the check of the end. It also reads "inf" and "nan", which isfinite turns away.
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// The minutes, or a number times its unit, as ms: nothing when the product is not a
// length at all, checked before it is turned into an integer.
std::optional<std::int64_t> term_ms(double number, double factor) {
    double ms = number * factor;
    // Written as a negation so that a NaN fails too. The upper bound comes before the cast because
    // converting a double that doesn't fit is undefined.
    if (!(ms >= 0) || ms > double(max_length)) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

// Each part multiplies the sum so far by 60: "1:30:00" goes 1, 90, 5400 seconds. The parts aren't
// held below 60, so "0:90" is 90 seconds.
std::optional<std::int64_t> colon_form(std::string_view text) {
    std::int64_t seconds = 0;
    int parts = 0;
    for (std::size_t at = 0;; ++parts) {
        std::size_t colon = text.find(':', at);
        std::string_view part = trim(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
        // parts counts those already read, so 3 here means a fourth. The digit check is needed
        // because the end of the number is not looked at below.
        if (parts == 3 || part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t n = 0;
        // With both the part and the sum held to 360,000, the next sum times 60 plus a part stays
        // far inside the integer's range.
        if (std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc{} || n > max_length / 1000)
            return std::nullopt;
        seconds = seconds * 60 + static_cast<std::int64_t>(n);
        if (seconds > max_length / 1000) return std::nullopt;  // grows only: out of range already
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    if (parts + 1 < 2) return std::nullopt;
    return seconds * 1000;
}

std::optional<double> unit_factor(std::string_view unit) {
    for (std::string_view w : {"h", "hr", "hrs", "hour", "hours"})
        if (unit == w) return 3'600'000.0;
    // The empty unit makes a bare number minutes, as the 30 in "1h 30".
    for (std::string_view w : {"", "m", "min", "mins", "minute", "minutes"})
        if (unit == w) return 60'000.0;
    for (std::string_view w : {"s", "sec", "secs", "second", "seconds"})
        if (unit == w) return 1'000.0;
    return std::nullopt;
}

std::optional<std::int64_t> unit_form(std::string_view text) {
    std::int64_t ms = 0;
    std::size_t at = 0;
    // Takes characters from the current place for as long as they fit and moves past them. It may
    // return an empty piece, which decimal refuses but unit_factor reads as minutes.
    auto run = [&](auto in) {
        std::size_t from = at;
        while (at < text.size() && in(text[at])) ++at;
        return text.substr(from, at - from);
    };
    auto skip_blanks = [&] { run([](char c) { return c == ' '; }); };
    while (skip_blanks(), at < text.size()) {
        std::optional<double> number =
            decimal(run([](char c) { return (c >= '0' && c <= '9') || c == '.'; }), std::chars_format::fixed);
        if (!number) return std::nullopt;
        skip_blanks();
        std::optional<double> factor = unit_factor(run([](char c) { return c >= 'a' && c <= 'z'; }));
        if (!factor) return std::nullopt;
        std::optional<std::int64_t> term = term_ms(*number, *factor);
        if (!term) return std::nullopt;
        // Sum and term are each at most max_length, so the addition can't overflow before it is
        // checked.
        ms += *term;
        if (ms > max_length) return std::nullopt;
    }
    return ms;
}

}  // namespace

std::optional<std::int64_t> parse_length(std::string_view typed) {
    std::string text(trim(typed));
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (text.empty()) return std::nullopt;
    std::optional<std::int64_t> ms;
    if (text.find(':') != std::string::npos)
        ms = colon_form(text);
    else if (std::optional<double> minutes = decimal(text, std::chars_format::fixed))
        ms = term_ms(*minutes, 60'000);
    else
        ms = unit_form(text);
    // The lower bound also catches lengths cut down to 0: "0.00001" minutes is 0.6 ms.
    if (!ms || *ms < 1 || *ms > max_length) return std::nullopt;
    return ms;
}

std::int64_t time_left(const Timer& t, std::int64_t now) {
    switch (t.state) {
    case Timer_State::Reset: return t.length;
    case Timer_State::Pause: return t.value;
    case Timer_State::Run: break;
    }
    std::int64_t left = 0;
    // When the difference doesn't fit, comparing the two tells which way it went: an end far ahead
    // gives the largest value, one far behind gives 0.
    if (__builtin_sub_overflow(t.value, now, &left)) return t.value > now ? std::numeric_limits<std::int64_t>::max() : 0;
    return left < 1 ? 0 : left;
}

bool finished(const Timer& t, std::int64_t now) {
    return t.state == Timer_State::Run && now >= t.value;
}

std::int64_t watch_elapsed(const clockfile::Stopwatch& w, std::int64_t now) {
    std::int64_t run = 0, total = 0;
    // A stopped watch never reaches the subtraction, so its run stays 0.
    if (w.running && __builtin_sub_overflow(now, w.started, &run)) run = now > w.started ? INT64_MAX : 0;
    // A sum overflows only when both numbers have the same sign, so the sign of the run tells
    // which end to stop at.
    if (__builtin_add_overflow(w.elapsed, run, &total)) total = run > 0 ? INT64_MAX : INT64_MIN;
    return total;
}

std::string clock_text(std::int64_t ms, bool tenths) {
    ms = std::max<std::int64_t>(ms, 0);
    std::int64_t s = 0, t = 0;
    if (tenths) {
        std::int64_t d = ms / 100;
        s = d / 10;
        t = d % 10;
    } else {
        // Rounds up by looking at the remainder; adding 999 before dividing would overflow near
        // the largest value. 59,001 ms becomes 60 seconds.
        s = ms / 1000 + (ms % 1000 > 0 ? 1 : 0);
    }
    std::int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    std::string text = s < 3600 ? std::format("{}:{:02}", m, sec) : std::format("{}:{:02}:{:02}", h, m, sec);
    if (tenths) text += std::format(".{}", t);
    return text;
}

}  // namespace veska_clock
