#include "apps/focuscore/focuscore.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "apps/conf/conf.hpp"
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
    if (u.size() != f.size() && u.starts_with('-')) return false;
    auto r = std::from_chars(u.data(), u.data() + u.size(), out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == u.data() + u.size();
}

// The leading sign and digits of a field, whatever follows; 0 without digits. Held to
// the 64-bit range.
std::int64_t leading_int(std::string_view f) {
    bool minus = false;
    if (!f.empty() && (f[0] == '+' || f[0] == '-')) minus = f[0] == '-', f.remove_prefix(1);
    std::int64_t v = 0;
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    for (char c : f) {
        if (c < '0' || c > '9') break;
        int digit = c - '0';
        v = v > (top - digit) / 10 ? top : v * 10 + digit;
    }
    return minus ? -v : v;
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
            Settings next = l.settings;
            std::optional<long long> every = f.size() >= 4 ? conf::whole_number(f[3]) : std::nullopt;
            if (every) next.every = *every;
            if (every && whole_double(f[0], next.focus_min) && whole_double(f[1], next.short_min) &&
                whole_double(f[2], next.long_min) && next.focus_min > 0 && next.short_min >= 0 && next.long_min >= 0 &&
                next.every >= 1)
                l.settings = next;
        } else if (key == "dnd") {
            l.settings.dnd = !f.empty() && conf::boolean(f[0]).value_or(false);
        } else if (key == "sound") {
            l.settings.sound = f.empty() || conf::boolean(f[0]).value_or(true);
        } else if (key == "run" && f.size() >= 4) {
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

}  // namespace focuscore
