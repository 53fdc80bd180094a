/*
 * Turns byte counts, times, paths and names into the short strings people read. Three separate
 * scales serve byte counts, and byte_count_words supplies the exact form that file_size_words and
 * the small values of size_words reuse. dir_size_label only looks up sizes already held in State;
 * it does not start a measurement. fmt_time passes the wall clock to fmt_time_at, which keeps the
 * calendars of today and yesterday in file-level variables and renews them when the second it is
 * given changes.
 */
#include "apps/veska_files/words/words.hpp"

#include <cmath>
#include <ctime>
#include <format>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

std::string human_size(std::int64_t n) {
    constexpr double kb = 1024.0, mb = kb * 1024, gb = mb * 1024;
    if (n >= std::int64_t(gb)) return std::format("{:.1f} GB", double(n) / gb);
    if (n >= std::int64_t(mb)) return std::format("{:.1f} MB", double(n) / mb);
    // Negative counts also end here and print as plain bytes, as in "-3 B".
    if (n < 1024) return std::format("{} B", n);
    return std::format("{:.1f} KB", double(n) / kb);
}

std::string size_round(std::int64_t n) {
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    if (n < 1024) return std::format("{} B", n);
    double v = double(n) / 1024;
    std::size_t u = 1;
    // The second condition stops at the last unit, so v can stay at 1024 or more: 2^50 bytes print
    // as "1024 TB" instead of reading past the table.
    while (v >= 1024 && u + 1 < std::size(units)) {
        v /= 1024;
        ++u;
    }
    // The choice looks at v before rounding: 10,239 bytes are 9.999 KB and print as "10.0 KB",
    // while 10,240 print as "10 KB".
    if (v < 10) return std::format("{:.1f} {}", v, units[u]);
    return std::format("{} {}", std::int64_t(v + 0.5), units[u]);
}

std::string size_words(std::int64_t n) {
    const double d = double(n);
    if (n >= 1'000'000'000'000) return std::format("{:.1f} TB", d / 1e12);
    // From 10 GB the decimal goes. The test is on the exact count, so 9,999,999,999 still takes
    // the next line and prints "10.0 GB".
    if (n >= 10'000'000'000) return std::format("{:.0f} GB", d / 1e9);
    if (n >= 1'000'000'000) return std::format("{:.1f} GB", d / 1e9);
    if (n >= 1'000'000) return std::format("{:.0f} MB", d / 1e6);
    if (n < 1000) return byte_count_words(n);
    return std::format("{:.0f} kB", d / 1e3);
}

std::string byte_count_words(std::int64_t n) {
    return n == 1 ? std::string("1 byte") : std::format("{} bytes", n);
}

std::string file_size_words(std::int64_t n) {
    return std::format("{} ({})", human_size(n), byte_count_words(n));
}

std::string dir_size_label(const State& s, std::string_view path) {
    if (path.empty()) return "—";
    // Archive paths skip the virtual and network tests below, since folders inside an archive can
    // have an entry in dir_sizes.
    const bool in_archive = path.starts_with("archive:/");
    if (!in_archive && (is_virtual(path) || path.starts_with("uri:") || is_network_path(path))) return "—";
    if (s.win && s.win->remote) return "—";
    if (s.win && s.win->path == "network://") return "—";
    // An exact match of the whole path: the same folder spelled another way would not be found and
    // would show "…".
    auto it = s.dir_sizes.find(std::string(path));
    if (it == s.dir_sizes.end()) return "…";
    if (it->second.approx) return "≥ " + human_size(it->second.bytes);
    return human_size(it->second.bytes);
}

std::string count_words(std::int64_t n) {
    std::string digits = std::to_string(n);
    if (n < 1000) return digits;
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end are a multiple of three.
        // In 1234 that is i = 1, with 3 left; i > 0 keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

namespace {
// The local calendar of now and of 24 hours ago, made again once per wall-clock second.
std::int64_t ft_sec = -1;
std::tm ft_nt{}, ft_yt{};

bool same_day(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}
}  // namespace

std::string fmt_time(std::int64_t ns) {
    return fmt_time_at(ns, std::int64_t(std::time(nullptr)));
}

std::string fmt_time_at(std::int64_t ns, std::int64_t now_s) {
    const std::time_t t = std::time_t(ns / 1'000'000'000);
    std::tm lt{};
    localtime_r(&t, &lt);
    const std::time_t now = std::time_t(now_s);
    // A long listing formatted within one second converts the clock once instead of once per row.
    if (now_s != ft_sec) {
        ft_sec = std::int64_t(now);
        localtime_r(&now, &ft_nt);
        const std::time_t yesterday = now - 86'400;
        localtime_r(&yesterday, &ft_yt);
    }
    // Days are compared by calendar date, not by distance: at 00:30, a file from 23:50 is 40
    // minutes old and reads "Yesterday".
    if (same_day(lt, ft_nt)) return std::format("Today {:02}:{:02}", lt.tm_hour, lt.tm_min);
    if (same_day(lt, ft_yt)) return std::format("Yesterday {:02}:{:02}", lt.tm_hour, lt.tm_min);
    char month[32] = {};
    if (std::strftime(month, sizeof month, "%b", &lt) == 0) month[0] = '?', month[1] = 0;
    // Reached only after the two day tests, so 31 December seen on 1 January is still "Yesterday";
    // an older date from another year shows the year in place of the time.
    if (lt.tm_year != ft_nt.tm_year) return std::format("{} {} {}", lt.tm_mday, month, lt.tm_year + 1900);
    return std::format("{} {} {:02}:{:02}", lt.tm_mday, month, lt.tm_hour, lt.tm_min);
}

std::string time_left(double s) {
    if (s < 5) return "a few seconds left";
    if (s < 60) return std::format("about {} s left", 5 * std::int64_t(std::ceil(s / 5)));
    if (s < 3600) return std::format("about {} min left", std::int64_t(std::ceil(s / 60)));
    const std::int64_t h = std::int64_t(std::floor(s / 3600));
    const std::int64_t m = std::int64_t(std::ceil((s - 3600.0 * double(h)) / 60));
    // Rounding the rest up can fill the hour: 7170 s is 1 h and 3570 s, which gives m = 60 and so
    // "about 2 h left".
    if (m >= 60) return std::format("about {} h left", h + 1);
    if (m > 0) return std::format("about {} h {} min left", h, m);
    return std::format("about {} h left", h);
}

std::string kind_str(const File_Entry& e) {
    if (e.is_dir) return "Folder";
    const std::string& n = e.name;
    // Runs from the end so that the last dot wins. i is unsigned, so it is tested before it is
    // lowered, and an empty name skips the loop.
    for (std::size_t i = n.size(); i-- > 0;) {
        // A slash before any dot means the last component has no extension; dots in the folders
        // before it don't count.
        if (n[i] == '/') return "File";
        if (n[i] == '.') {
            if (i + 1 == n.size()) return "File";
            std::string ext = n.substr(i + 1);
            // Only ASCII letters change; the bytes of other UTF-8 characters pass through whole.
            for (char& c : ext)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            return ext;
        }
    }
    return "File";
}

}  // namespace veska_files
