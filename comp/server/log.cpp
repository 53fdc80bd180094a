#include "comp/server/log.hpp"
#include "comp/server/clock.hpp"

#include "comp/server/wlr.hpp"
#include "sys/procfs/procfs.hpp"

#include <cstring>
#include <ctime>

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

void zvo_log(wlr_log_importance importance, const char* fmt, va_list args) {
    log_write(stderr, static_cast<int>(importance), static_cast<int>(wlr_log_get_verbosity()), now_ns(),
              g_log_start_ns, fmt, args);
}

}  // namespace

void log_reset_floods() {
    for (auto& f : g_floods) {
        f.count = 0;
        f.seen = false;
        f.last_report_ns = 0;
    }
}

void log_write(std::FILE* out, int level, int verbosity, std::int64_t now, std::int64_t start, const char* fmt,
               va_list args) {
    if (level > verbosity) return;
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
    stamp(out, level, now, start);
    std::vfprintf(out, fmt, args);
    std::fputc('\n', out);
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
