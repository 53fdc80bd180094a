#include "sys/procfs/procfs.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"

namespace procfs {

namespace {

// A stat line is under 1 KiB; comm under 16 bytes.
constexpr std::size_t stat_cap = 4096;
constexpr std::size_t comm_cap = 64;

using files::trim_ascii;

template <class T>
std::optional<T> whole(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t a = line.find_first_not_of(" \t", i);
        if (a == std::string_view::npos) break;
        std::size_t b = std::min(line.find_first_of(" \t", a), line.size());
        out.push_back(line.substr(a, b - a));
        i = b;
    }
    return out;
}

bool valid_entry(std::string_view entry) {
    if (entry == self) return true;
    return !entry.empty() && entry.size() <= 10 && entry[0] != '0' &&
           std::ranges::all_of(entry, [](char c) { return c >= '0' && c <= '9'; }) &&
           whole<long long>(entry).value_or(0) <= INT32_MAX;
}

std::string file_of(std::string_view root, std::string_view entry, std::string_view name) {
    std::string path(root);
    path += '/';
    path += entry;
    path += '/';
    path += name;
    return path;
}

// The whole of a small file, refused when it is longer than `cap`.
std::optional<std::string> read_short(const std::string& path, std::size_t cap) {
    bool cut = false;
    auto text = files::read_file_head(path, cap, &cut);
    if (!text || cut) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::optional<std::string> read_lines(const std::string& path, std::size_t cap) {
    bool cut = false;
    auto text = files::read_file_head(path, cap, &cut);
    if (!text) return std::nullopt;
    if (cut) {
        std::size_t nl = text->rfind('\n');
        text->resize(nl == std::string::npos ? 0 : nl + 1);
    }
    return std::move(*text);
}

// ---- the machine ----

std::optional<Cpu_Times> cpu_times(std::string_view stat) {
    auto f = words(stat.substr(0, stat.find('\n')));
    if (f.size() < 9 || f[0] != "cpu") return std::nullopt;
    Cpu_Times t;
    for (std::size_t i = 1; i <= 8; ++i) {
        auto v = whole<std::uint64_t>(f[i]);
        if (!v || *v > UINT64_MAX - t.total) return std::nullopt;
        t.total += *v;
        if (i == 4 || i == 5) t.idle += *v;
    }
    return t;
}

std::optional<float> cpu_busy(const Cpu_Times& then, const Cpu_Times& now) {
    if (then.total == 0 || now.total <= then.total || now.idle < then.idle) return std::nullopt;
    const double idle = double(now.idle - then.idle) / double(now.total - then.total);
    return float(std::clamp((1.0 - idle) * 100.0, 0.0, 100.0));
}

std::optional<std::int64_t> kib_of(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::string_view v = trim_ascii(line.substr(key.size() + 1));
        if (v.ends_with("kB")) v = trim_ascii(v.substr(0, v.size() - 2));
        auto n = whole<std::uint64_t>(v);
        if (!n || *n > std::uint64_t(INT64_MAX / 1024)) return std::nullopt;
        return std::int64_t(*n);
    }
    return std::nullopt;
}

Memory memory(std::string_view meminfo) {
    return {kib_of(meminfo, "MemTotal").value_or(0), kib_of(meminfo, "MemAvailable").value_or(0),
            kib_of(meminfo, "SwapTotal").value_or(0), kib_of(meminfo, "SwapFree").value_or(0)};
}

std::optional<Cpu_Times> read_cpu_times(std::string_view root) {
    auto text = read_lines(std::string(root) + "/stat");
    return text ? cpu_times(*text) : std::nullopt;
}

std::optional<Memory> read_memory(std::string_view root) {
    auto text = read_lines(std::string(root) + "/meminfo");
    if (!text) return std::nullopt;
    return memory(*text);
}

std::optional<double> read_uptime(std::string_view root) {
    auto text = read_lines(std::string(root) + "/uptime", 256);
    if (!text) return std::nullopt;
    auto f = words(std::string_view(*text).substr(0, text->find('\n')));
    auto up = f.empty() ? std::nullopt : whole<double>(f[0]);
    if (!up || !std::isfinite(*up) || *up < 0) return std::nullopt;
    return up;
}

std::optional<std::string> read_hostname(std::string_view root) {
    auto text = read_short(std::string(root) + "/sys/kernel/hostname", 256);
    if (!text || trim_ascii(*text).empty()) return std::nullopt;
    return std::string(trim_ascii(*text));
}

std::optional<std::string> read_cpuinfo(std::string_view key, std::string_view root) {
    auto text = read_lines(std::string(root) + "/cpuinfo");
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.empty()) break;  // the first processor's block ends
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim_ascii(line.substr(0, colon)) != key) continue;
        return std::string(trim_ascii(line.substr(colon + 1)));
    }
    return std::nullopt;
}

// ---- processes ----

std::string pid_entry(long long pid) {
    return pid >= 1 && pid <= INT32_MAX ? std::to_string(pid) : std::string();
}

std::optional<Process_Stat> process_stat(std::string_view line) {
    std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    Process_Stat s;
    auto pid = whole<int>(trim_ascii(line.substr(0, open)));
    if (!pid || *pid < 1) return std::nullopt;
    s.pid = *pid;
    s.comm = std::string(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    if (std::size_t nl = rest.find('\n'); nl != std::string_view::npos) rest = rest.substr(0, nl);
    auto f = words(rest);
    // f[0] is field 3 of the line, the state; f[n] field n + 3.
    if (f.empty() || f[0].size() != 1 || !rest.starts_with(' ')) return std::nullopt;
    s.state = f[0][0];
    for (std::size_t i = 1; i < f.size(); ++i)
        if (!whole<long long>(f[i]) && !whole<std::uint64_t>(f[i])) return std::nullopt;
    auto at = [&]<class T>(std::size_t field, T& out) {
        if (field - 3 >= f.size()) return true;
        auto v = whole<T>(f[field - 3]);
        if (v) out = *v;
        return v.has_value();
    };
    if (!at(4, s.ppid) || !at(14, s.utime) || !at(15, s.stime) || !at(20, s.threads) || !at(22, s.start_time) ||
        !at(23, s.vsize) || !at(24, s.rss_pages))
        return std::nullopt;
    return s;
}

bool process_running(const Process_Stat& s) {
    return s.state != 0 && s.state != 'Z' && s.state != 'X' && s.state != 'x';
}

std::optional<Process_Stat> read_process_stat(std::string_view entry, std::string_view root) {
    if (!valid_entry(entry)) return std::nullopt;
    auto text = read_short(file_of(root, entry, "stat"), stat_cap);
    return text ? process_stat(*text) : std::nullopt;
}

std::optional<std::string> read_comm(std::string_view entry, std::string_view root) {
    if (!valid_entry(entry)) return std::nullopt;
    auto text = read_short(file_of(root, entry, "comm"), comm_cap);
    if (!text) return std::nullopt;
    if (text->ends_with('\n')) text->pop_back();
    return text;
}

std::optional<Cmdline> read_cmdline(std::string_view entry, std::size_t cap, std::string_view root) {
    if (!valid_entry(entry)) return std::nullopt;
    Cmdline out;
    auto bytes = files::read_file_head(file_of(root, entry, "cmdline"), cap, &out.cut);
    if (!bytes) return std::nullopt;
    // Each argument ends with a NUL; a process that rewrote its arguments may leave none.
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        std::size_t nul = rest.find('\0');
        out.args.emplace_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    }
    return out;
}

std::optional<std::int64_t> read_status_kib(std::string_view entry, std::string_view key, std::string_view root) {
    if (!valid_entry(entry)) return std::nullopt;
    auto text = read_lines(file_of(root, entry, "status"));
    return text ? kib_of(*text, key) : std::nullopt;
}

std::optional<std::int64_t> read_resident_bytes(std::string_view entry, std::string_view root) {
    if (!valid_entry(entry)) return std::nullopt;
    auto text = read_short(file_of(root, entry, "statm"), 512);
    if (!text) return std::nullopt;
    auto f = words(std::string_view(*text).substr(0, text->find('\n')));
    auto pages = f.size() >= 2 ? whole<std::int64_t>(f[1]) : std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!pages || *pages < 0 || page <= 0 || *pages > INT64_MAX / page) return std::nullopt;
    return *pages * page;
}

std::vector<int> list_pids(std::string_view root) {
    std::vector<int> out;
    DIR* d = ::opendir(std::string(root).c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name != self && valid_entry(name)) out.push_back(*whole<int>(name));
    }
    ::closedir(d);
    return out;
}

}  // namespace procfs
