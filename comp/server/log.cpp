#include "comp/server/log.hpp"
#include "comp/server/clock.hpp"

#include "comp/server/wlr.hpp"
#include "sys/procfs/procfs.hpp"

#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace comp {

namespace {

std::int64_t g_log_start_ns;

struct Flood {
    const char* text;
    unsigned long count;     // occurrences since the last report
    bool seen;
    std::int64_t last_report_ns;
};
Flood g_floods[] = {
    {"a disjoint operation occurred and the render timer is invalid", 0, false, 0},
    {"timer was read too early, gpu isn't done!", 0, false, 0},
    {"Warning: Failed to use optimized blur", 0, false, 0},
};

// Every other line is bounded by its format (the message before its arguments, so a client
// repeating one message with other figures repeats one format): `burst_lines` of a format in
// a minute are written; the rest are counted and said in one line with the first of them,
// once the minute is over (at its next line, at the next line of any format a second on,
// or at the end of the minute by the loop's timer).
constexpr unsigned burst_lines = 32;
constexpr std::int64_t window_ns = 60'000'000'000LL;
// Formats followed at once; past them every other format shares one count.
constexpr std::size_t sites_max = 1024;
constexpr std::size_t first_max = 300;  // bytes of the first line held back
// Other programs' lines (log_text): their formats followed at once, together, and the bytes
// of a line written.
constexpr std::size_t text_formats_max = 32;
constexpr std::size_t text_line_max = 1000;
std::size_t g_text_formats = 0;

struct Site {
    std::int64_t window_start = 0;
    unsigned lines = 0;            // written in this window
    unsigned long suppressed = 0;  // held back in this window
    std::string first;             // the first of them
};
struct Text_Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};
std::unordered_map<std::string, Site, Text_Hash, std::equal_to<>> g_sites;
Site g_other_site;
std::int64_t g_last_sweep = 0;
unsigned long g_held_back = 0;  // sites with lines held back
wl_event_source* g_sweep_timer;
// A library may log from a thread of its own (a driver's debug messages).
std::mutex g_log_mutex;

const char* level_name(int level) {
    switch (level) {
    case 0: return "SILENT";
    case 1: return "ERROR";
    case 2: return "INFO";
    case 3: return "DEBUG";
    default: return "ERROR";
    }
}

void stamp(std::FILE* out, int level, std::int64_t now, std::int64_t start) {
    std::int64_t ms = (now - start) / 1'000'000;
    if (ms < 0) ms = 0;
    std::fprintf(out, "%02lld:%02lld:%02lld.%03lld [%s] ", static_cast<long long>(ms / 3'600'000),
                 static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                 static_cast<long long>(ms % 1000), level_name(level));
}

Site& site_of(const char* fmt) {
    const std::string_view key(fmt);
    if (auto it = g_sites.find(key); it != g_sites.end()) return it->second;
    if (g_sites.size() >= sites_max) return g_other_site;
    return g_sites.emplace(std::string(key), Site{}).first->second;
}

void report(std::FILE* out, Site& site, std::int64_t now, std::int64_t start) {
    if (site.suppressed) {
        stamp(out, 2, now, start);
        std::fprintf(out, "(suppressed %lu more: %s)\n", site.suppressed, site.first.c_str());
        --g_held_back;
    }
    site.suppressed = 0;
    site.first.clear();
    site.lines = 0;
    site.window_start = now;
}

// Says what the sites whose minute is over held back.
void sweep(std::FILE* out, std::int64_t now, std::int64_t start) {
    g_last_sweep = now;
    if (!g_held_back) return;
    for (auto& [fmt, site] : g_sites)
        if (site.suppressed && now - site.window_start >= window_ns) report(out, site, now, start);
    if (g_other_site.suppressed && now - g_other_site.window_start >= window_ns) report(out, g_other_site, now, start);
}

void arm_sweep() {
    if (g_sweep_timer && g_held_back) wl_event_source_timer_update(g_sweep_timer, 1000);
}

int sweep_tick(void*) {
    const std::lock_guard hold(g_log_mutex);
    sweep(stderr, now_ns(), g_log_start_ns);
    arm_sweep();
    return 0;
}

// Writes a line of `site`, or holds it back once the site wrote its lines of the minute;
// `text(buf, size)` prints the line into `buf`, or to the output when `buf` is null.
template <class Text>
void site_line(std::FILE* out, Site& site, int level, std::int64_t now, std::int64_t start, Text text) {
    if (now - site.window_start >= window_ns) report(out, site, now, start);
    if (site.lines < burst_lines) {
        ++site.lines;
        stamp(out, level, now, start);
        text(nullptr, 0);
        std::fputc('\n', out);
    } else if (site.suppressed++ == 0) {
        char first[first_max];
        text(first, sizeof first);
        site.first = first;
        ++g_held_back;
        arm_sweep();
    }
    if (now - g_last_sweep >= 1'000'000'000LL) sweep(out, now, start);
}

// Another program's line stands for its format with its figures (digits, hexadecimal
// numbers) and quoted words set aside, so that a program repeating a message about other
// names or numbers repeats one format.
std::string text_format(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = line.find(c, i + 1);
            out += c;
            out += c;
            i = end == std::string_view::npos ? line.size() : end + 1;
        } else if (c >= '0' && c <= '9') {
            out += '#';
            const bool hex = c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X');
            i += hex ? 2 : 1;
            while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) ||
                                       (hex && std::isxdigit(static_cast<unsigned char>(line[i])))))
                ++i;
        } else if (c == ' ' || c == '\t') {
            if (!out.ends_with(' ')) out += ' ';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void zvo_log(wlr_log_importance importance, const char* fmt, va_list args) {
    log_write(stderr, static_cast<int>(importance), static_cast<int>(wlr_log_get_verbosity()), now_ns(),
              g_log_start_ns, fmt, args);
}

}  // namespace

void log_reset_floods() {
    const std::lock_guard hold(g_log_mutex);
    for (auto& f : g_floods) {
        f.count = 0;
        f.seen = false;
        f.last_report_ns = 0;
    }
    g_sites.clear();
    g_other_site = Site{};
    g_last_sweep = 0;
    g_held_back = 0;
    g_text_formats = 0;
}

void log_write(std::FILE* out, int level, int verbosity, std::int64_t now, std::int64_t start, const char* fmt,
               va_list args) {
    if (level > verbosity) return;
    const std::lock_guard hold(g_log_mutex);
    for (auto& f : g_floods) {
        if (!std::strstr(fmt, f.text)) continue;
        if (f.seen) {
            ++f.count;
            if (now - f.last_report_ns > 60'000'000'000LL) {
                stamp(out, 2, now, start);
                std::fprintf(out, "(suppressed %lu more: %s)\n", f.count, f.text);
                f.count = 0;
                f.last_report_ns = now;
            }
            return;
        }
        f.seen = true;
        f.last_report_ns = now;
        stamp(out, level, now, start);
        std::vfprintf(out, fmt, args);
        std::fputc('\n', out);
        stamp(out, level, now, start);
        std::fputs("  \xe2\x86\x91 expected on this GPU; further occurrences are counted, not logged\n", out);
        return;
    }
    site_line(out, site_of(fmt), level, now, start, [&](char* buf, std::size_t size) {
        if (buf)
            std::vsnprintf(buf, size, fmt, args);
        else
            std::vfprintf(out, fmt, args);
    });
}

void log_text(int level, const char* who, std::string_view line) {
    if (level > static_cast<int>(wlr_log_get_verbosity())) return;
    if (line.size() > text_line_max) line = line.substr(0, text_line_max);
    const std::lock_guard hold(g_log_mutex);
    std::string key = std::string("\x1f") + who + ": " + text_format(line);
    if (!g_sites.contains(key) && ++g_text_formats > text_formats_max) key = std::string("\x1f") + who + ": (other)";
    const std::int64_t now = now_ns();
    site_line(stderr, site_of(key.c_str()), level, now, g_log_start_ns, [&](char* buf, std::size_t size) {
        if (buf)
            std::snprintf(buf, size, "%s: %.*s", who, static_cast<int>(line.size()), line.data());
        else
            std::fprintf(stderr, "%s: %.*s", who, static_cast<int>(line.size()), line.data());
    });
}

void log_watch(wl_event_loop* loop) {
    g_sweep_timer = wl_event_loop_add_timer(loop, sweep_tick, nullptr);
}

void log_finish() {
    const std::lock_guard hold(g_log_mutex);
    if (g_sweep_timer) wl_event_source_remove(g_sweep_timer);
    g_sweep_timer = nullptr;
    const std::int64_t now = now_ns();
    for (auto& [fmt, site] : g_sites) report(stderr, site, now, g_log_start_ns);
    report(stderr, g_other_site, now, g_log_start_ns);
}

void log_init() {
    g_log_start_ns = now_ns();
    wlr_log_init(WLR_INFO, zvo_log);
}

}  // namespace comp

namespace comp {

namespace {
std::string base_name(const std::string& p) {
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

std::string process_name(int pid) {
    std::string name;
    auto args = procfs::read_cmdline(procfs::pid_entry(pid), 255);
    if (args && !args->args.empty()) {
        name = base_name(args->args[0]);
        const bool runner = name.starts_with("python") || name == "sh" || name == "bash" || name == "dash";
        if (runner && args->args.size() > 1 && !args->args[1].empty() && args->args[1][0] != '-')
            name = base_name(args->args[1]);
    }
    return name.empty() ? "?" : name;
}

}  // namespace comp
