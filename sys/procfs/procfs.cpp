/*
 * Turns the text of /proc files into records, in two layers: parsers that work on text already in
 * memory, and readers that build a path, read a bounded piece of the file and pass it to a parser
 * or return it tidied. The readers for one process check its entry name before it becomes part of
 * a path. Numbers must fill their whole word; a bad one gives nullopt, zero or a skipped line,
 * depending on the parser. Nothing is kept between calls, so a rate needs two readings held by the
 * caller, as cpu_busy takes them.
 */
#include "sys/procfs/procfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>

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
    // from_chars stops at the first character that does not fit, so the comparison with the end
    // refuses "12kB". Leading spaces, a plus sign and, for unsigned types, a minus fail as well; a
    // value out of range sets ec.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Whether the text is an integer that fits a long long or an unsigned 64-bit number;
// shorter than 19 digits it needs no conversion to tell.
bool integer(std::string_view s) {
    const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
    // From 19 digits up the value itself decides: 18446744073709551615, which stat shows for an
    // unlimited resident size, passes only the unsigned try. A lone "-" fails both.
    if (digits.empty() || digits.size() >= 19) return whole<long long>(s) || whole<std::uint64_t>(s);
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t a = line.find_first_not_of(" \t", i);
        if (a == std::string_view::npos) break;
        // The last word has no blank after it; min turns the npos into the line's end. The words
        // are views into the line, so its text must outlive them.
        std::size_t b = std::min(line.find_first_of(" \t", a), line.size());
        out.push_back(line.substr(a, b - a));
        i = b;
    }
    return out;
}

// Guards every path built from an entry: with digits only, no slash or dot gets in. The length
// limit keeps the number well inside a long long, so the last comparison is exact: 2147483647
// passes, 2147483648 does not. Refusing a leading zero refuses 0 too, and leaves one spelling for
// each pid.
bool valid_entry(std::string_view entry) {
    if (entry == self) return true;
    return !entry.empty() && entry.size() <= 10 && entry[0] != '0' &&
           std::ranges::all_of(entry, [](char c) { return c >= '0' && c <= '9'; }) &&
           whole<long long>(entry).value_or(0) <= INT32_MAX;
}

// Joins without checking, so callers run valid_entry on the entry first.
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
    // A cut could leave a shortened number that still parses, so these short files are taken whole
    // or not at all.
    if (!text || cut) return std::nullopt;
    return std::move(*text);
}

// The lines of a text, the last one without its line feed.
template <class F>
void each_line(std::string_view text, F&& f) {
    // Empty lines inside the text are passed on, but a final line feed adds none after it. The
    // callback cannot stop the walk; one that wants only the first match has to remember it, as
    // status_uid does.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        f(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
}

// An unsigned number, "0x" read as hex.
std::optional<std::uint64_t> unsigned_number(std::string_view s) {
    int base = 10;
    // from_chars does not accept the prefix itself, so it is taken off. A bare "0x" stays in the
    // decimal branch and fails there on the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string_view> read_into(const char* path, std::span<char> buf) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::size_t filled = 0;
    while (filled < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        // A short read is not the end, since /proc may hand its text out in pieces; only 0 or an
        // error ends the loop. Bytes read before an error are still returned. A full buffer does
        // not tell whether the file went on, so its last line may be incomplete.
        if (n <= 0) break;
        filled += std::size_t(n);
    }
    ::close(fd);
    if (filled == 0) return std::nullopt;
    return std::string_view(buf.data(), filled);
}

std::string read_link(const char* path) {
    char buf[4096];
    ssize_t n = ::readlink(path, buf, sizeof buf);
    // readlink cuts silently, so a completely filled buffer counts as a target that did not fit.
    if (n <= 0 || std::size_t(n) >= sizeof buf) return {};
    std::string_view target(buf, std::size_t(n));
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() >= 10 && target.ends_with(deleted)) target.remove_suffix(deleted.size());
    return std::string(target);
}

std::optional<std::string> replaced_program(std::string_view link) {
    constexpr std::string_view mark = " (deleted)";
    if (link.size() < mark.size() || link.size() > 4095 || !link.ends_with(mark)) return std::nullopt;
    // "/usr/bin/x (deleted)" gives "/usr/bin/x". Unlike read_link, the result tells a marked link
    // from an unmarked one.
    return std::string(link.substr(0, link.size() - mark.size()));
}

void close_on_exec_all() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    // The open listing has a descriptor of its own, which appears among the entries; closedir ends
    // it, so it is passed over.
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || fd < 3 || fd == own) continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        // The flags are read first so that only this bit changes.
        if (flags >= 0) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(d);
}

std::optional<std::string> read_lines(const std::string& path, std::size_t cap) {
    bool cut = false;
    auto text = files::read_file_head(path, cap, &cut);
    if (!text) return std::nullopt;
    if (cut) {
        std::size_t nl = text->rfind('\n');
        // With a cap of 8, the lines "ab 1" and "cd 2345" arrive as "ab 1", a line feed and "cd ",
        // and only the first line is kept. When the cut text holds no line feed the result is an
        // empty text, not nullopt.
        text->resize(nl == std::string::npos ? 0 : nl + 1);
    }
    return std::move(*text);
}

// ---- the machine ----

std::optional<Cpu_Times> cpu_times(std::string_view stat) {
    auto f = words(stat.substr(0, stat.find('\n')));
    if (f.size() < 9 || f[0] != "cpu") return std::nullopt;
    Cpu_Times t;
    // The words after the name are user, nice, system, idle, iowait, irq, softirq and steal. The
    // guest counters that follow are already part of user and nice, so adding them would count
    // that time twice. "cpu 10 0 5 80 5 0 0 0" gives a total of 100 and an idle of 85.
    for (std::size_t i = 1; i <= 8; ++i) {
        auto v = whole<std::uint64_t>(f[i]);
        if (!v || *v > UINT64_MAX - t.total) return std::nullopt;
        t.total += *v;
        if (i == 4 || i == 5) t.idle += *v;
    }
    return t;
}

std::optional<float> cpu_busy(const Cpu_Times& then, const Cpu_Times& now) {
    // These checks come before the subtractions because the counters are unsigned and a step back
    // would wrap to a huge number. From total 100 and idle 85 to total 200 and idle 145, the idle
    // share is 60 of 100, so the result is 40.
    if (then.total == 0 || now.total <= then.total || now.idle < then.idle) return std::nullopt;
    const double idle = double(now.idle - then.idle) / double(now.total - then.total);
    return float(std::clamp((1.0 - idle) * 100.0, 0.0, 100.0));
}

std::optional<std::int64_t> kib_of(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // The colon must follow the key at once, so a key that is only the start of a longer name
        // does not match. The first line that matches decides, even if its value is bad.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::string_view v = trim_ascii(line.substr(key.size() + 1));
        // The unit is optional, which lets io_bytes use this for lines that hold plain bytes.
        if (v.ends_with("kB")) v = trim_ascii(v.substr(0, v.size() - 2));
        auto n = whole<std::uint64_t>(v);
        // The limit lets a caller multiply the result by 1024 without overflow.
        if (!n || *n > std::uint64_t(INT64_MAX / 1024)) return std::nullopt;
        return std::int64_t(*n);
    }
    return std::nullopt;
}

Memory memory(std::string_view meminfo) {
    // The order must follow the fields of Memory; all are the same type, so a swap would still
    // compile.
    return {kib_of(meminfo, "MemTotal").value_or(0), kib_of(meminfo, "MemAvailable").value_or(0),
            kib_of(meminfo, "SwapTotal").value_or(0), kib_of(meminfo, "SwapFree").value_or(0),
            kib_of(meminfo, "Cached").value_or(0)};
}

int cpu_count(std::string_view stat) {
    int n = 0;
    each_line(stat, [&](std::string_view line) {
        // The digit after "cpu" keeps the summary line out of the count.
        if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') ++n;
    });
    return std::max(n, 1);
}

std::optional<float> load_average(std::string_view loadavg) {
    std::size_t sp = loadavg.find(' ');
    if (sp == std::string_view::npos || sp == 0) return std::nullopt;
    auto v = whole<float>(loadavg.substr(0, sp));
    // from_chars also accepts "inf" and "nan" for floating types, so a successful conversion is
    // not enough here or in the other floating readings.
    if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
    return v;
}

float cpu_mhz(std::string_view cpuinfo) {
    double sum = 0;
    int count = 0;
    each_line(cpuinfo, [&](std::string_view line) {
        if (line.size() < 7 || !line.starts_with("cpu MHz")) return;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto v = whole<double>(trim_ascii(line.substr(colon + 1)));
        if (!v || !std::isfinite(*v) || *v < 0) return;
        sum += *v;
        ++count;
    });
    return count ? float(sum / count) : 0.0f;
}

Cpu_Description cpu_description(std::string_view cpuinfo) {
    Cpu_Description out;
    // "cpu cores" is repeated in the block of each logical processor, so the value is assigned per
    // package, not added. Two packages of 8 cores and 16 threads write 32 blocks and give 16
    // cores, not 256. The current package carries on from line to line, so "physical id" has to
    // come before "cpu cores"; without any, the cores fall under the empty key as one package.
    std::map<std::string, int, std::less<>> cores;  // package → its cores
    std::string package;
    each_line(cpuinfo, [&](std::string_view line) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view key = trim_ascii(line.substr(0, colon)), value = trim_ascii(line.substr(colon + 1));
        if (key == "physical id") {
            package = std::string(value);
        } else if (key == "model name") {
            if (out.model.empty()) out.model = std::string(value);
        } else if (key == "processor") {
            ++out.logical;
        } else if (key == "cpu cores") {
            if (auto n = whole<int>(value); n && *n > 0) cores[package] = *n;
        }
    });
    long long sum = 0;
    for (const auto& [p, n] : cores) sum += n;
    out.cores = sum > 0 && sum <= INT32_MAX ? int(sum) : out.logical;
    if (out.model.empty()) out.model = "Processor";
    return out;
}

bool whole_disk(std::string_view name) {
    if (name.size() < 2) return false;
    for (std::string_view skip : {"loop", "ram", "zram", "dm-", "sr", "fd"})
        if (name.starts_with(skip)) return false;
    auto digits = [](std::string_view s) {
        return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
    };
    if (name.starts_with("nvme") || name.starts_with("mmcblk")) {
        // These names end in a digit even for a whole disk, so a partition shows by digits after
        // the last p: nvme0n1p2 is one, while nvme0n1 and mmcblk0boot0 hold no p at all.
        std::size_t p = name.rfind('p');
        return p == std::string_view::npos || !digits(name.substr(p + 1));
    }
    if (name.starts_with("sd") || name.starts_with("vd") || name.starts_with("hd"))
        return !(name.back() >= '0' && name.back() <= '9');
    return false;
}

std::vector<Disk_Counters> disk_counters(std::string_view diskstats) {
    std::vector<Disk_Counters> out;
    each_line(diskstats, [&](std::string_view line) {
        auto f = words(line);
        if (f.size() < 10 || !whole_disk(f[2])) return;
        // diskstats counts in sectors of 512 bytes whatever the device's own block size: 2048
        // sectors are 1048576 bytes. Word 5 holds the sectors read and word 9 those written. A bad
        // number counts as 0, and a product too large stops at the maximum.
        auto sectors = [&](std::size_t i) {
            std::uint64_t v = whole<std::uint64_t>(f[i]).value_or(0);
            return v > UINT64_MAX / 512 ? UINT64_MAX : v * 512;
        };
        out.push_back({std::string(f[2]), sectors(5), sectors(9)});
    });
    return out;
}

std::vector<Net_Counters> net_counters(std::string_view netdev) {
    std::vector<Net_Counters> out;
    each_line(netdev, [&](std::string_view line) {
        // The two heading lines have no colon and drop out here. Splitting at the colon, not at
        // blanks, also handles a count written directly against the name.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view name = trim_ascii(line.substr(0, colon));
        if (name == "lo") return;
        auto f = words(line.substr(colon + 1));
        if (f.size() < 9) return;
        // Eight receive columns come first, so word 8 is the first transmit column, its bytes.
        out.push_back({std::string(name), whole<std::uint64_t>(f[0]).value_or(0),
                       whole<std::uint64_t>(f[8]).value_or(0)});
    });
    return out;
}

std::optional<Cpu_Times> read_cpu_times(std::string_view root) {
    // Only the opening line is needed, so a cut further down in stat does no harm.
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
        // The key is compared whole: asking for "model" does not return "model name".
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
    // Searching from both ends keeps brackets in the name: "7 (a) b) S 1" gives the name "a) b"
    // and the state S.
    std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    Process_Stat s;
    auto pid = whole<int>(trim_ascii(line.substr(0, open)));
    if (!pid || *pid < 1) return std::nullopt;
    s.pid = *pid;
    s.comm = std::string(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    if (std::size_t nl = rest.find('\n'); nl != std::string_view::npos) rest = rest.substr(0, nl);
    if (!rest.starts_with(' ')) return std::nullopt;
    // The fields walked in place: field n of the line is the (n − 3)th word after the name,
    // the state the first. Every field after the state is a number.
    auto take = [](std::string_view word, auto& out) {
        // The type comes from the field being filled, so a negative number is refused for the
        // unsigned ones and a pid must fit an int.
        auto v = whole<std::remove_reference_t<decltype(out)>>(word);
        if (v) out = *v;
        return v.has_value();
    };
    std::size_t count = 0, i = 0;
    while (i < rest.size()) {
        const std::size_t a = rest.find_first_not_of(" \t", i);
        if (a == std::string_view::npos) break;
        const std::size_t b = std::min(rest.find_first_of(" \t", a), rest.size());
        const std::string_view word = rest.substr(a, b - a);
        i = b;
        bool ok = true;
        // In "7 (sh) S 1", the S arrives with count 0 as field 3 and the 1 with count 1 as field
        // 4, the parent's pid.
        switch (count + 3) {
            case 3:
                if (word.size() != 1) return std::nullopt;
                s.state = word[0];
                break;
            case 4: ok = take(word, s.ppid); break;
            case 14: ok = take(word, s.utime); break;
            case 15: ok = take(word, s.stime); break;
            case 20: ok = take(word, s.threads); break;
            case 22: ok = take(word, s.start_time); break;
            case 23: ok = take(word, s.vsize); break;
            case 24: ok = take(word, s.rss_pages); break;
            // Fields nobody stores are still checked, so a damaged line is refused as a whole.
            default: ok = integer(word); break;
        }
        if (!ok) return std::nullopt;
        ++count;
    }
    if (count == 0) return std::nullopt;
    // A line may stop anywhere after the state; this count lets a caller tell a field that was 0
    // from one that was not there.
    s.fields = int(std::min<std::size_t>(count, INT32_MAX));
    return s;
}

bool process_running(const Process_Stat& s) {
    // State 0 is that of a record never filled, which therefore does not count as running.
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
    // Only the closing line feed goes; blanks that belong to the name stay.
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
    // Two NULs in a row give an empty argument, which is kept so that later ones hold their
    // positions.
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
    // The second word counts resident pages: 120 pages of 4096 bytes give 491520. The page size is
    // tested before it is used as a divisor, and the division rules out overflow before the
    // multiplication.
    if (!pages || *pages < 0 || page <= 0 || *pages > INT64_MAX / page) return std::nullopt;
    return *pages * page;
}

std::optional<std::uint32_t> status_uid(std::string_view status) {
    std::optional<std::uint32_t> uid;
    // Kept apart from uid so that the first "Uid:" line decides even when its number is bad.
    bool seen = false;
    each_line(status, [&](std::string_view line) {
        if (seen || !line.starts_with("Uid:")) return;
        seen = true;
        auto f = words(line.substr(4));
        if (!f.empty()) uid = whole<std::uint32_t>(f[0]);
    });
    return uid;
}

std::uint64_t io_bytes(std::string_view io) {
    // The figures in io carry no unit, so what kib_of returns here is bytes. It matches at the
    // start of a line only, which keeps "cancelled_write_bytes" from being taken for
    // "write_bytes".
    auto part = [&](std::string_view key) { return std::uint64_t(std::max<std::int64_t>(kib_of(io, key).value_or(0), 0)); };
    const std::uint64_t r = part("read_bytes"), w = part("write_bytes");
    return r > UINT64_MAX - w ? UINT64_MAX : r + w;
}

std::optional<std::uint64_t> fdinfo_value(std::string_view text, std::string_view key) {
    // The key is found anywhere in the text, not just at a line's start, so callers include the
    // colon to end the name. The value must stand on the same line.
    std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + key.size());
    auto f = words(rest.substr(0, rest.find('\n')));
    if (f.empty()) return std::nullopt;
    return unsigned_number(f[0]);
}

std::uint64_t fdinfo_engine_ns(std::string_view text) {
    std::uint64_t sum = 0;
    each_line(text, [&](std::string_view line) {
        // The capacity lines share the prefix but give a number of engines, not a time. Engines
        // add up: 100 ns of render and 50 ns of copy give 150.
        if (!line.starts_with("drm-engine-") || line.starts_with("drm-engine-capacity-")) return;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto f = words(line.substr(colon + 1));
        if (f.empty()) return;
        if (auto v = unsigned_number(f[0])) sum = *v > UINT64_MAX - sum ? UINT64_MAX : sum + *v;
    });
    return sum;
}

bool add_fdinfo(Gpu_Use& use, std::string_view text, std::vector<std::uint64_t>& clients) {
    auto id = fdinfo_value(text, "drm-client-id:");
    if (!id) return false;
    // A known client is still a DRM client, hence true, but its figures are not added again. The
    // list must be the same one for all descriptors meant to be summed together.
    if (std::ranges::contains(clients, *id)) return true;
    clients.push_back(*id);
    const std::uint64_t ns = fdinfo_engine_ns(text);
    use.engine_ns = ns > UINT64_MAX - use.engine_ns ? UINT64_MAX : use.engine_ns + ns;
    auto kib = fdinfo_value(text, "drm-memory-vram:");
    // The keys are alternatives, tried in order and never added together; the next is used when
    // the one before is missing or holds no number.
    if (!kib) kib = fdinfo_value(text, "drm-total-local0:");
    if (!kib) kib = fdinfo_value(text, "drm-total-vram:");
    // Memory that would overflow the sum is left out, whereas engine time stops at the maximum.
    if (kib && *kib <= UINT64_MAX / 1024 && *kib * 1024 <= UINT64_MAX - use.memory_bytes)
        use.memory_bytes += *kib * 1024;
    return true;
}

Gpu_Use read_gpu_use(std::string_view entry, std::string_view root) {
    Gpu_Use use;
    if (!valid_entry(entry)) return use;
    const std::string folder = file_of(root, entry, "fdinfo");
    DIR* d = ::opendir(folder.c_str());
    if (!d) return use;
    // The list lives for one call, so a client shared by two processes counts once in each.
    std::vector<std::uint64_t> clients;
    char buf[4096];
    std::string path = folder + '/';
    const std::size_t base = path.size();
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // Cuts the path back to the folder so that one string serves every descriptor.
        path.resize(base);
        path += e->d_name;
        // Counted before the read, so a descriptor that closed in the meantime is included.
        ++use.files_read;
        auto text = read_into(path.c_str(), buf);
        if (!text) continue;
        // The text lies in buf, which the next round overwrites, so it is used up here.
        add_fdinfo(use, *text, clients);
    }
    ::closedir(d);
    return use;
}

std::vector<int> list_pids(std::string_view root) {
    std::vector<int> out;
    DIR* d = ::opendir(std::string(root).c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // valid_entry has already held the name to digits within an int, so the conversion cannot
        // fail; "self" passes that check too and is excluded first. A listed process may end at
        // any moment, so a later read of it can still give nullopt.
        if (name != self && valid_entry(name)) out.push_back(*whole<int>(name));
    }
    ::closedir(d);
    return out;
}

}  // namespace procfs
