#include "apps/avprobe/avprobe.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/avprobe/probe/probe.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"

namespace avprobe {

namespace {

std::atomic<std::int64_t> probes{0};

// The bytes of a fixed field before its first NUL, trimmed of white space.
template <std::size_t N>
std::string clone(const char (&field)[N]) {
    const std::size_t len = strnlen(field, N);
    return std::string(ostel::ucd::trim_white_space(std::string_view(field, len)));
}

Probe_Info info_of(const Probe& p, bool stopped) {
    Probe_Info info;
    info.stopped = stopped;
    info.duration = p.duration;
    info.held = p.held;
    info.title = clone(p.title);
    info.artist = clone(p.artist);
    info.album_artist = clone(p.album_artist);
    info.author = clone(p.author);
    info.album = clone(p.album);
    info.genre = clone(p.genre);
    info.year = leading_int(clone(p.date));
    info.track = leading_int(clone(p.track));
    info.disc = leading_int(clone(p.disc));
    info.chapters.reserve(static_cast<std::size_t>(p.chapter_count));
    for (int i = 0; i < p.chapter_count; ++i) info.chapters.push_back({p.chapter_start[i], clone(p.chapter_title[i])});
    info.picture = p.picture_written != 0;
    return info;
}

void check_layout() {
    if (zvo_probe_size() != probe_bytes) {
        std::fputs("avprobe's Probe no longer matches probe\n", stderr);
        std::abort();
    }
}

// ---- what the parent and the child say ----
// The child begins with `hello` and the processor time it took starting; a file is asked
// for by its path and cover path, each its length first (a 32-bit count); the answer is the
// probe's result, the child's processor time then, the record up to its chapters and the
// chapters it holds.

constexpr std::string_view child_flag = "--read-tags";
constexpr std::string_view hello = "avprobe-tags-1\n";
constexpr std::size_t path_max = 64 << 10;
constexpr std::size_t record_head = offsetof(Probe, chapter_start);
constexpr std::size_t answer_head = 4 + 8 + record_head;
constexpr std::size_t chapter_bytes = sizeof(double) + sizeof(Probe::chapter_title[0]);

template <class T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T get(std::string_view in, std::size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof v);
    return v;
}

std::int64_t own_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool read_all(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got, n -= std::size_t(got);
    }
    return true;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = spawn::write_quietly(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

// The child: files read one after another until its input ends.
int serve() {
    check_layout();
    std::string out(hello);
    put(out, own_cpu_ns());
    if (!write_all(1, out)) return 0;
    auto p = std::make_unique<Probe>();
    for (;;) {
        std::string path, cover;
        for (std::string* s : {&path, &cover}) {
            std::uint32_t n = 0;
            if (!read_all(0, reinterpret_cast<char*>(&n), 4) || n > path_max) return 0;
            s->resize(n);
            if (!read_all(0, s->data(), n)) return 0;
        }
        const std::int32_t r = zvo_probe(path.c_str(), p.get(), cover.empty() ? nullptr : cover.c_str());
        out.clear();
        put(out, r);
        put(out, own_cpu_ns());
        out.append(reinterpret_cast<const char*>(p.get()), record_head);
        const auto n = std::size_t(std::clamp(p->chapter_count, 0, max_chapters));
        out.append(reinterpret_cast<const char*>(p->chapter_start), n * sizeof(double));
        for (std::size_t i = 0; i < n; ++i) out.append(p->chapter_title[i], sizeof p->chapter_title[i]);
        if (!write_all(1, out)) return 0;
    }
}

// ---- the parent's side ----

// Children that were ended but have not gone, reaped as they go.
std::mutex stuck_lock;
std::vector<int> stuck;
constexpr std::size_t stuck_max = 4;

std::size_t stuck_left() {
    std::lock_guard lock(stuck_lock);
    std::erase_if(stuck, [](int pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    return stuck.size();
}

// Waits up to `limit` for the child to end and reaps it: its wait status, or -1.
int reaped(int pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const int r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Ends the reader's child: told to by its input closing, or killed at once; its wait status
// (-1 when it has not gone, and is left to be reaped later).
int end_child(Reader& r, bool kill) {
    if (r.pid < 0) return -1;
    for (int* fd : {&r.to, &r.from}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    const int pid = r.pid, pidfd = r.pidfd;
    r.pid = r.pidfd = -1;
    int status = kill ? -1 : reaped(pid, std::chrono::seconds(1));
    if (status == -1) {
        if (pidfd >= 0)
            spawn::signal_pidfd(pidfd, SIGKILL);
        else
            ::kill(pid, SIGKILL);  // not reaped yet: the number is still the child's
        status = reaped(pid, std::chrono::seconds(1));
    }
    if (pidfd >= 0) ::close(pidfd);
    if (status == -1) {
        std::lock_guard lock(stuck_lock);
        stuck.push_back(pid);
    }
    return status;
}

// This program's file, as the child is to be started from it: by its name while that is still
// the file that runs (the name shows in lists of processes), else through /proc.
std::string own_program() {
    const std::string link = procfs::read_link("/proc/self/exe");
    struct stat named{}, running{};
    if (!link.empty() && ::stat(link.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
        named.st_dev == running.st_dev && named.st_ino == running.st_ino)
        return link;
    return "/proc/self/exe";
}

// What the child has done so far: its processor time and the bytes it has read.
struct Work {
    std::int64_t cpu_ns = 0;
    std::uint64_t read = 0;
    bool operator==(const Work&) const = default;
};
Work work_of(int pid) {
    Work w;
    const std::string entry = procfs::pid_entry(pid);
    if (const auto st = procfs::read_process_stat(entry))
        w.cpu_ns = std::int64_t((st->utime + st->stime) * (1'000'000'000 / std::uint64_t(::sysconf(_SC_CLK_TCK))));
    if (const auto io = procfs::read_lines("/proc/" + entry + "/io", 4096)) {
        const std::size_t at = io->find("rchar:");
        if (at != std::string::npos) w.read = std::strtoull(io->c_str() + at + 6, nullptr, 10);
    }
    return w;
}

enum class Got : std::uint8_t { All, Ended, Past_Bound };

// One file's watch over the child: since when it has not worked, what it had done then.
struct Watch {
    std::chrono::steady_clock::time_point looked{}, idle_since{};
    Work seen;
};

// `n` bytes of the child's answer into `out`, the caller ticked meanwhile; the child's work
// looked at every quarter of a second against the bounds.
Got receive(Reader& r, std::string& out, std::size_t n, const Read_Wait& wait, Watch& w) {
    using clock = std::chrono::steady_clock;
    const auto every = std::clamp(wait.every, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
    out.resize(n);
    std::size_t have = 0;
    while (have < n) {
        pollfd p{.fd = r.from, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&p, 1, int(every.count()));
        if (ready < 0 && errno != EINTR) return Got::Ended;
        if (ready > 0) {
            const ssize_t got = ::read(r.from, out.data() + have, n - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return Got::Ended;
            have += std::size_t(got);
            continue;
        }
        if (wait.tick) wait.tick();
        const auto now = clock::now();
        if (now - w.looked < std::chrono::milliseconds(250)) continue;
        w.looked = now;
        const Work done = work_of(r.pid);
        if (std::chrono::nanoseconds(done.cpu_ns - r.cpu_ns) > read_work_max) return Got::Past_Bound;
        if (done != w.seen) {
            w.seen = done;
            w.idle_since = now;
        } else if (now - w.idle_since > read_stall_max) {
            return Got::Past_Bound;
        }
    }
    return Got::All;
}

Watch watch_from_now() {
    const auto now = std::chrono::steady_clock::now();
    return {.looked = now, .idle_since = now};
}

// The reader's child, started when it has none; false when none can be.
bool child_ready(Reader& r, const Read_Wait& wait) {
    if (r.pid >= 0) return true;
    if (stuck_left() >= stuck_max) return false;
    spawn::Options o;
    o.argv = {own_program(), std::string(child_flag)};
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    o.new_group = true;
    o.death_signal = SIGKILL;
    auto c = spawn::start(o);
    if (!c) return false;
    r.pid = c->pid, r.pidfd = spawn::pidfd_of(c->pid), r.to = c->in, r.from = c->out;
    r.cpu_ns = 0;
    // Another program (one that serves no such mode) says something else, or nothing.
    std::string said;
    Watch w = watch_from_now();
    if (receive(r, said, hello.size() + 8, wait, w) != Got::All || !said.starts_with(hello)) {
        end_child(r, true);
        return false;
    }
    r.cpu_ns = get<std::int64_t>(said, hello.size());
    return true;
}

}  // namespace

Reader::~Reader() {
    end_child(*this, false);
}

std::int64_t leading_int(std::string_view text) {
    text = ostel::ucd::trim_white_space(text);
    std::int64_t n = 0;
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int d = c - '0';
        n = n > (top - d) / 10 ? top : n * 10 + d;
    }
    return n;
}

std::int64_t probes_made() {
    return probes.load();
}

std::optional<Probe_Info> read(Reader& r, const std::string& path, const std::string& cover_path,
                               const Read_Wait& wait) {
    check_layout();
    probes.fetch_add(1);
    if (path.size() > path_max || cover_path.size() > path_max) return std::nullopt;  // no such file opens
    const Probe_Info stopped{.stopped = true};
    std::string ask;
    for (const std::string* s : {&path, &cover_path}) {
        put(ask, std::uint32_t(s->size()));
        ask += *s;
    }
    // A child that had gone before it was asked is started again once.
    for (int tries = 0; tries < 2; ++tries) {
        if (!child_ready(r, wait)) return stopped;
        if (!write_all(r.to, ask)) {
            end_child(r, true);
            continue;
        }
        Watch w = watch_from_now();
        std::string head, chapters;
        Got got = receive(r, head, answer_head, wait, w);
        const auto result = got == Got::All ? get<std::int32_t>(head, 0) : 0;
        auto p = std::make_unique<Probe>();
        if (got == Got::All) {
            std::memcpy(static_cast<void*>(p.get()), head.data() + 12, record_head);
            if (result < -1 || result > 1 || p->chapter_count < 0 || p->chapter_count > max_chapters) {
                end_child(r, true);  // not the answer of this program's probe
                return stopped;
            }
            got = receive(r, chapters, std::size_t(p->chapter_count) * chapter_bytes, wait, w);
        }
        if (got == Got::Past_Bound) {
            end_child(r, true);
            return stopped;
        }
        if (got == Got::Ended) {
            // It ended on the file: a crash is the file's (it can't be read), a kill from
            // outside (the memory of the machine running out) is not.
            const int status = end_child(r, false);
            if (status != -1 && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) return std::nullopt;
            return stopped;
        }
        r.cpu_ns = get<std::int64_t>(head, 4);
        const auto n = std::size_t(p->chapter_count);
        std::memcpy(p->chapter_start, chapters.data(), n * sizeof(double));
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(p->chapter_title[i], chapters.data() + n * sizeof(double) + i * sizeof p->chapter_title[i],
                        sizeof p->chapter_title[i]);
        if (result < 0) return std::nullopt;
        return info_of(*p, result == 1);
    }
    return stopped;
}

std::optional<Probe_Info> read(const std::string& path, const std::string& cover_path) {
    Reader r;
    return read(r, path, cover_path);
}

std::optional<Probe_Info> read_here(const std::string& path, const std::string& cover_path) {
    check_layout();
    auto p = std::make_unique<Probe>();
    const int r = zvo_probe(path.c_str(), p.get(), cover_path.empty() ? nullptr : cover_path.c_str());
    if (r < 0) return std::nullopt;
    return info_of(*p, r == 1);
}

void child_mode(int argc, char** argv) {
    if (argc >= 2 && argv[1] == child_flag) ::_exit(serve());
}

}  // namespace avprobe
