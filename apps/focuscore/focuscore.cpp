/*
 * Keeps a focus session as a state and a few time stamps in milliseconds, and works out from them
 * and the current time which phase it is in. load reads the file and parse turns it into settings
 * and a run; compose writes text that parse reads back, and save puts it in place atomically. No
 * phase is stored: where_at derives it anew at each call, so pausing, resuming and skipping only
 * shift the stamps. Those functions return a new Run and write nothing, so the caller has to save
 * the result to keep it.
 */
#include "apps/focuscore/focuscore.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <format>
#include <limits>
#include <optional>
#include <vector>

#include "apps/conf/conf.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "ostel/ucd/ucd.hpp"

namespace focuscore {

namespace {

// The value split at runs of Unicode white space.
std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        // A size of 0 still moves on by one byte, so the loop also ends on text that does not
        // decode.
        std::size_t n = d.size ? d.size : 1;
        // A code point that trims away whole is white space.
        bool blank = ostel::ucd::trim_white_space(s.substr(i, n)).empty();
        if (blank && start != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        }
        if (!blank && start == std::string_view::npos) start = i;
        i += n;
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

std::string_view unsigned_part(std::string_view f) {
    return f.starts_with('+') ? f.substr(1) : f;
}

// A decimal number with optional sign, fraction and exponent making up the whole field.
bool whole_double(std::string_view f, double& out) {
    std::string_view u = unsigned_part(f);
    // from_chars takes no plus, so it was cut off; without this check "+-5" would pass as -5.
    if (u.size() != f.size() && u.starts_with('-')) return false;
    auto r = std::from_chars(u.data(), u.data() + u.size(), out, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which are refused here. out may be set even when the
    // result is false.
    return r.ec == std::errc() && r.ptr == u.data() + u.size() && std::isfinite(out);
}

// The leading sign and digits of a field, whatever follows; 0 without digits. Held to
// the 64-bit range.
std::int64_t leading_int(std::string_view f) {
    bool minus = false;
    if (!f.empty() && (f[0] == '+' || f[0] == '-')) minus = f[0] == '-', f.remove_prefix(1);
    const std::uint64_t top = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (minus ? 1 : 0);
    std::uint64_t v = 0;
    for (char c : f) {
        if (c < '0' || c > '9') break;
        unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so v never passes top. With 922337203685477580 read, a 7
        // gives the largest 64-bit number exactly, while an 8 holds v at top, and so does each
        // digit after it.
        v = v > (top - digit) / 10 ? top : v * 10 + digit;
    }
    return minus ? std::int64_t(0 - v) : std::int64_t(v);
}

// A length as the file holds it: the shortest text that reads back the same, in exponent
// form ("1e+06") only from a million up and below 0.0001.
std::string length_text(double v) {
    char text[64];
    double a = std::fabs(v);
    auto form = a != 0 && (a >= 1e6 || a < 1e-4) ? std::chars_format::scientific : std::chars_format::fixed;
    auto r = std::to_chars(text, text + sizeof text, v, form);
    return std::string(text, r.ptr);
}

// Minutes as milliseconds, truncated; held between 0 and about 30,000 years, so that a
// whole cycle of the largest count always fits.
std::int64_t ms_of(double minutes) {
    double ms = minutes * 60'000;
    // Written this way round so that not-a-number gives 0 too.
    if (!(ms > 0)) return 0;
    return ms >= 1e15 ? std::int64_t(1'000'000'000'000'000) : std::int64_t(ms);
}

std::int64_t saturate(__int128 v) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    return v > top ? top : v < bottom ? bottom : std::int64_t(v);
}

}  // namespace

Loaded parse(std::string_view text) {
    Loaded l;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        std::size_t eq = line.find('=');
        std::string_view key = ostel::ucd::trim_white_space(line.substr(0, eq));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : ostel::ucd::trim_white_space(line.substr(eq + 1));
        std::vector<std::string_view> f = fields(value);
        if (key == "lengths") {
            // Filled in on a copy, so a line with one bad field changes no setting at all.
            Settings next = l.settings;
            std::optional<long long> every = f.size() >= 4 ? conf::whole_number(f[3]) : std::nullopt;
            if (every) next.every = std::min<std::int64_t>(*every, max_every);
            if (every && whole_double(f[0], next.focus_min) && whole_double(f[1], next.short_min) &&
                whole_double(f[2], next.long_min) && next.focus_min > 0 && next.short_min >= 0 && next.long_min >= 0 &&
                next.every >= 1)
                l.settings = next;
        } else if (key == "dnd") {
            l.settings.dnd = !f.empty() && conf::boolean(f[0]).value_or(false);
        } else if (key == "sound") {
            l.settings.sound = f.empty() || conf::boolean(f[0]).value_or(true);
        } else if (key == "run" && f.size() >= 4) {
            // An unknown word leaves the state as it was, though the three times are still taken.
            // The order of RUN_KEYS has to match Run_State.
            for (std::size_t i = 0; i < RUN_KEYS.size(); ++i)
                if (f[0] == RUN_KEYS[i]) l.run.state = Run_State(i);
            l.run.started = leading_int(f[1]);
            l.run.paused_for = leading_int(f[2]);
            l.run.paused_at = leading_int(f[3]);
        }
    }
    return l;
}

Loaded load(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    return ok ? parse(text) : Loaded{};
}

std::string compose(const Settings& st, const Run& run) {
    return std::format(
        "# Focus: its lengths (minutes) and the session going; tanvo-shelld chimes from it. Written by Focus.\n"
        "lengths = {} {} {} {}\ndnd = {}\nsound = {}\nrun = {} {} {} {}\n",
        length_text(st.focus_min), length_text(st.short_min), length_text(st.long_min), st.every, st.dnd, st.sound,
        RUN_KEYS[std::size_t(run.state) % RUN_KEYS.size()], run.started, run.paused_for, run.paused_at);
}

bool save(const std::string& path, const Settings& settings, const Run& run) {
    return files::write_atomic(path, compose(settings, run)).has_value();
}

Where where_at(const Settings& st, const Run& run, std::int64_t now) {
    std::int64_t f = ms_of(st.focus_min), s = ms_of(st.short_min), l = ms_of(st.long_min);
    // Keeps cycle above 0 for the division below.
    if (f < 1) f = 60'000;
    std::int64_t e = std::clamp<std::int64_t>(st.every, 1, max_every);
    // With 25, 5 and 15 minutes and 4 focus phases a cycle is 100 + 15 + 15 = 130 minutes. After
    // 140 minutes one cycle is done and p is 10: first focus phase, 4 done, 15 minutes left.
    std::int64_t cycle = e * f + (e - 1) * s + l;
    // 128 bits wide, because stamps from the file can be anywhere in the 64-bit range. A stopped
    // run stays at 0, the start of a first focus phase.
    __int128 active = 0;
    if (run.state == Run_State::Run)
        active = __int128(now) - run.started - run.paused_for;
    else if (run.state == Run_State::Pause)
        active = __int128(run.paused_at) - run.started - run.paused_for;
    // A start later than now counts as no time passed.
    std::int64_t t = saturate(std::max<__int128>(active, 0));
    std::int64_t cycles = t / cycle, p = t % cycle;
    Where w;
    for (std::int64_t i = 0; i < e; ++i) {
        if (p < f) {
            w = {Phase::Focus, i, saturate(__int128(cycles) * e + i), f - p, f, 0};
            break;
        }
        p -= f;
        std::int64_t brk = i == e - 1 ? l : s;
        if (p < brk) {
            w = {i == e - 1 ? Phase::Long_Break : Phase::Short_Break, i, saturate(__int128(cycles) * e + i + 1), brk - p,
                 brk, 0};
            break;
        }
        p -= brk;
    }
    w.ends_at = saturate(__int128(now) + w.left);
    return w;
}

Run started_run(std::int64_t now) {
    return {Run_State::Run, now, 0, 0};
}

Run paused_run(const Run& run, std::int64_t now) {
    // A second pause keeps the first paused_at.
    if (run.state != Run_State::Run) return run;
    Run out = run;
    out.state = Run_State::Pause;
    out.paused_at = now;
    return out;
}

Run resumed_run(const Run& run, std::int64_t now) {
    if (run.state != Run_State::Pause) return run;
    Run out = run;
    // Adding the whole pause makes the active time just after resuming equal to that at paused_at,
    // so the phase goes on where it stood.
    out.paused_for = saturate(__int128(run.paused_for) + now - run.paused_at);
    out.state = Run_State::Run;
    out.paused_at = 0;
    return out;
}

Run skipped_run(const Settings& settings, const Run& run, std::int64_t now) {
    if (run.state == Run_State::Stop) return run;
    Run out = run;
    // Starting earlier by what is left puts the session exactly at the next phase: 10 minutes into
    // 25, the start moves back 15. A focus phase skipped this way counts as done.
    out.started = saturate(__int128(run.started) - where_at(settings, run, now).left);
    return out;
}

Stopped stopped_run(const Settings& settings, const Run& run, std::int64_t now) {
    if (run.state == Run_State::Stop) return {};
    // done is read from the old run; a focus phase still under way is not in it.
    return {Run{}, where_at(settings, run, now).done};
}

double length_minutes(float minutes) {
    // Handled first, because std::max would hand not-a-number back.
    if (std::isnan(minutes)) return 1.0;
    if (std::isinf(minutes)) return minutes > 0 ? 180.0 : 1.0;
    return std::max(double(minutes), 1.0);
}

std::int64_t every_count(float n) {
    if (!(n >= 1)) return 1;  // not a number too
    // Compared before the cast, which is undefined for a float too large for the integer; 3.9
    // becomes 3.
    return n >= float(max_every) ? max_every : std::int64_t(n);
}

}  // namespace focuscore
