// The process scan, the user table, the window list and the names of processes and
// applications.
#include "apps/veska_tasks/sample/sample.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>

#include "apps/appdb/appdb.hpp"
#include "apps/compipc/compipc.hpp"
#include "apps/json/json.hpp"
#include "apps/veska_tasks/devices/devices.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"

namespace veska_tasks {

std::atomic<bool> g_gpu_per_process{true};

namespace {

constexpr std::size_t cmd_max = 400;
constexpr std::size_t passwd_max = 4u << 20;

template <class T>
std::optional<T> number(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// python3, python3.13, perl5.36, lua5.4, bash: the name, or the name and a version.
bool interpreter(std::string_view base) {
    for (std::string_view n : {"python", "perl", "ruby", "node", "nodejs", "lua", "php", "tclsh", "wish", "sh", "bash",
                               "dash", "zsh", "ksh", "mksh", "fish", "tcsh", "csh", "gjs", "osascript"}) {
        if (!base.starts_with(n)) continue;
        std::string_view rest = base.substr(n.size());
        if (std::ranges::all_of(rest, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return true;
    }
    return false;
}

}  // namespace

Sample_Source& sample_source() {
    static Sample_Source source;
    return source;
}

Users load_users(std::string_view passwd) {
    Users users;
    while (!passwd.empty()) {
        const std::size_t nl = passwd.find('\n');
        std::string_view line = passwd.substr(0, nl);
        passwd = nl == std::string_view::npos ? std::string_view{} : passwd.substr(nl + 1);
        const std::size_t a = line.find(':');
        if (a == std::string_view::npos) continue;
        const std::size_t b = line.find(':', a + 1);
        if (b == std::string_view::npos) continue;
        const std::size_t c = line.find(':', b + 1);
        auto uid = number<std::uint32_t>(line.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1));
        if (!uid) continue;
        users.try_emplace(*uid, line.substr(0, a));
    }
    return users;
}

Names process_names(std::string_view comm, std::string_view cmd, std::span<const std::string_view> args) {
    if (cmd.empty()) return {std::string(comm), std::string(comm)};
    const std::string_view first = cmd.substr(0, cmd.find(' '));
    const std::string_view base = base_name(first);
    Names out;
    out.name = comm.size() == 15 && base.size() >= 16 && base.starts_with(comm) ? std::string(base) : std::string(comm);
    out.app = base.empty() ? std::string(comm) : std::string(base);
    if (!base.empty() && interpreter(base)) {
        // The script: the first argument that is no option; "-m module" names a module;
        // "-c"/"-e" code given inline has none, and the interpreter stays the name.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string_view a = args[i];
            if (a == "-c" || a == "-e" || a == "--") break;
            if (a == "-m") {
                if (i + 1 < args.size() && !args[i + 1].empty()) out.app = std::string(args[i + 1]);
                break;
            }
            if (a.starts_with('-')) continue;
            if (!base_name(a).empty()) out.app = std::string(base_name(a));
            break;
        }
    }
    return out;
}

namespace {

// Reads a kept descriptor again from its start, or the file opened for this read (counted
// in `opened`). The kernel gives a process's file whole to a read with room for it, so a
// read that did not fill what it asked for was the last.
std::optional<std::string_view> read_at(int fd, const char* path, std::span<char> buf, int* opened) {
    if (fd < 0) {
        if (opened) ++*opened;
        return procfs::read_into(path, buf);
    }
    std::size_t filled = 0;
    while (filled < buf.size()) {
        const std::size_t asked = buf.size() - filled;
        const ssize_t n = ::pread(fd, buf.data() + filled, asked, off_t(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += std::size_t(n);
        if (std::size_t(n) < asked) break;
    }
    if (filled == 0) return std::nullopt;
    return std::string_view(buf.data(), filled);
}

void mark_kept(Sampler& k, int fd, bool kept) {
    if (fd < 0) return;
    if (std::size_t(fd) >= k.own_kept.size()) k.own_kept.resize(std::size_t(fd) + 1024);
    k.own_kept[std::size_t(fd)] = kept;
    k.kept_fds += kept ? 1 : -1;
}

void close_fd(Sampler& k, int& fd) {
    if (fd < 0) return;
    mark_kept(k, fd, false);
    ::close(fd);
    fd = -1;
}

void drop_drm(Sampler& k, Kept_Process& p) {
    for (Kept_Drm& d : p.drm) close_fd(k, d.info_fd);
    p.drm.clear();
    p.fds_scanned = false;
}

void close_kept(Sampler& k, Kept_Process& p) {
    for (int* fd : {&p.stat_fd, &p.sched_fd, &p.io_fd, &p.cmdline_fd, &p.status_fd, &p.fd_dir}) close_fd(k, *fd);
    drop_drm(k, p);
}

// A descriptor of the file kept for later reads while there is room; -1 (read by path) else.
int keep_open(Sampler& k, const char* path, int* opened, int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY) {
    if (k.kept_fds >= k.fd_room) {
        errno = 0;
        return -1;
    }
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (opened) ++*opened;
    mark_kept(k, fd, true);
    return fd;
}

// The room for kept descriptors: the soft limit raised to the hard one (at most 65,536),
// less what the program needs for everything else.
int fd_room() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
    const rlim_t want = std::min<rlim_t>(r.rlim_max, 65536);
    if (r.rlim_cur < want) {
        r.rlim_cur = want;
        if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::getrlimit(RLIMIT_NOFILE, &r);
    }
    return r.rlim_cur > 1024 ? int(std::min<rlim_t>(r.rlim_cur, 65536)) - 1024 : 0;
}

// The paths of one process's files, made in one buffer.
struct Proc_Paths {
    std::string path;
    std::size_t base = 0;
    const char* file(std::string_view name) {
        path.resize(base);
        path += name;
        return path.c_str();
    }
};

// A file of the process read through its kept descriptor, opened and kept at the first read.
std::optional<std::string_view> read_kept(Sampler& k, int& fd, Proc_Paths& at, std::string_view name,
                                          std::span<char> buf, Sample_Stats* stats) {
    int* opened = stats ? &stats->process_files : nullptr;
    if (fd < 0) fd = keep_open(k, at.file(name), opened);
    return read_at(fd, at.file(name), buf, opened);
}

// What changes seldom: the command line, the names made of it and the owner. False for a
// kernel thread or a zombie, which have no command line.
bool read_static(Sampler& k, Kept_Process& p, const procfs::Process_Stat& st, bool owner, Proc_Paths& at,
                 Sample_Stats* stats) {
    p.static_run_ns = p.run_ns;
    char buf[4096];
    auto cmdline = read_kept(k, p.cmdline_fd, at, "cmdline", buf, stats);
    if (!cmdline) return false;
    const std::string_view raw = cmdline->substr(0, cmd_max);
    std::string_view args[cmd_max];  // each takes a byte at least
    std::size_t nargs = 0;
    for (std::string_view rest = raw; !rest.empty();) {
        const std::size_t nul = rest.find('\0');
        args[nargs++] = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    }
    p.cmd.assign(raw);
    std::ranges::replace(p.cmd, '\0', ' ');
    const std::string_view trimmed = files::trim_ascii(p.cmd);
    if (trimmed.size() != p.cmd.size()) p.cmd = std::string(trimmed);
    Names names = process_names(st.comm, p.cmd, std::span(args, nargs));
    p.name = std::move(names.name);
    p.app = std::move(names.app);
    // The owner, from the status file (the dearest of a process's files to make), changes
    // without another program only where a process gives up its user's rights: it is read
    // with a new program and now and then.
    if (owner) {
        p.owner_round = k.round;
        p.owner_run_ns = p.run_ns;
        p.user.clear();
        char small[1024];
        if (auto status = read_kept(k, p.status_fd, at, "status", small, stats))
            if (auto uid = procfs::status_uid(*status)) {
                auto it = k.users.find(*uid);
                p.user = it != k.users.end() ? it->second : std::to_string(*uid);
            }
    }
    return true;
}

// Every descriptor's fdinfo read and counted into `use`; the DRM clients' kept in `p.drm`.
// Of this program's own, those the sampler keeps are none.
void scan_fds(Sampler& k, Kept_Process& p, bool own, Proc_Paths& at, procfs::Gpu_Use& use,
              std::vector<std::uint64_t>& clients, Sample_Stats* stats) {
    drop_drm(k, p);
    DIR* d = ::opendir(at.file("fdinfo"));
    if (!d) {
        if (errno == EACCES || errno == EPERM) p.fds_denied = true;
        return;
    }
    char buf[4096];
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (own) {
            const std::optional<std::size_t> n = number<std::size_t>(e->d_name);
            if (n && *n < k.own_kept.size() && k.own_kept[*n]) continue;
        }
        at.path.resize(at.base);
        at.path.append("fdinfo/").append(e->d_name);
        if (stats) ++stats->fdinfo_files;
        const int fd = ::open(at.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        auto text = read_at(fd, nullptr, buf, nullptr);
        if (text && procfs::add_fdinfo(use, *text, clients)) {
            Kept_Drm kept{.fd = e->d_name};
            if (k.kept_fds < k.fd_room) {
                kept.info_fd = fd;
                mark_kept(k, fd, true);
            } else {
                ::close(fd);
            }
            p.drm.push_back(std::move(kept));
        } else {
            ::close(fd);
        }
    }
    ::closedir(d);
    p.fds_scanned = true;
}

// The process's graphics use: its DRM clients' fdinfo read again, every descriptor looked
// at when they may have changed. A process opens a device only as it runs: the count of
// the descriptors of one that did not (`ran`) is looked at every `refresh_rounds`.
procfs::Gpu_Use read_gpu_kept(Sampler& k, Kept_Process& p, std::int64_t pid, bool ran, Proc_Paths& at,
                              Sample_Stats* stats) {
    procfs::Gpu_Use use;
    if (p.fds_denied) return use;
    const std::uint64_t turn = k.round + std::uint64_t(pid);
    bool scan = !p.fds_scanned;
    std::int64_t count = p.fd_count;
    if (scan || ran || turn % refresh_rounds == 0) {
        errno = 0;
        if (p.fd_dir < 0) p.fd_dir = keep_open(k, at.file("fd"), nullptr, O_PATH | O_DIRECTORY);
        struct stat st{};
        const bool counted = (p.fd_dir >= 0 ? ::fstat(p.fd_dir, &st) : ::stat(at.file("fd"), &st)) == 0 &&
                             S_ISDIR(st.st_mode) && st.st_size > 0;
        count = counted ? std::int64_t(st.st_size) : -1;
        scan = scan || count != p.fd_count || turn % (counted ? fds_rounds : refresh_rounds) == 0;
    }
    std::vector<std::uint64_t> clients;
    if (!scan) {
        char buf[4096];
        for (Kept_Drm& d : p.drm) {
            at.path.resize(at.base);
            at.path.append("fdinfo/").append(d.fd);
            auto text = read_at(d.info_fd, at.path.c_str(), buf, stats ? &stats->fdinfo_files : nullptr);
            // Closed, or another file under that number: every descriptor is looked at again.
            if (!text || !procfs::add_fdinfo(use, *text, clients)) {
                scan = true;
                break;
            }
        }
    }
    if (scan) {
        use = {};
        clients.clear();
        scan_fds(k, p, pid == ::getpid(), at, use, clients, stats);
        p.fd_count = count;
        if (p.fds_denied) close_fd(k, p.fd_dir);
    }
    return use;
}

// The run time of a process's main thread from its kept schedstat ("run wait slices"), in
// ns; 0 when it cannot be read. A kernel without the file is not asked again.
std::uint64_t run_time(Sampler& k, Kept_Process& p, Proc_Paths& at) {
    if (p.sched_fd == -1) {
        p.sched_fd = keep_open(k, at.file("schedstat"), nullptr);
        if (p.sched_fd < 0 && errno != 0) p.sched_fd = -2;
    }
    if (p.sched_fd < 0) return 0;
    char buf[128];
    auto text = read_at(p.sched_fd, nullptr, buf, nullptr);
    if (!text) return 0;
    const std::string_view t = text->substr(0, text->find(' '));
    return number<std::uint64_t>(t).value_or(0);
}

// One process's row through its kept record; none for a kernel thread, a zombie, or a
// process gone while read.
std::optional<PSample> sample_kept(Sampler& k, std::int64_t pid, std::span<const int> pids, const Sample_Source& src,
                                   bool gpu, Sample_Stats* stats) {
    const std::string entry = procfs::pid_entry(pid);
    if (entry.empty()) return std::nullopt;
    char buf[4096];
    Proc_Paths at{.path = src.proc + '/' + entry + '/'};
    at.base = at.path.size();
    int* opened = stats ? &stats->process_files : nullptr;
    auto [here, fresh] = k.procs.try_emplace(pid);
    Kept_Process& p = here->second;
    p.seen_round = k.round;
    // A kernel thread's pid is looked at again now and then: it may have been handed on.
    if (!fresh && p.kernel) {
        if (k.round - p.read_round < refresh_rounds) return std::nullopt;
        p = Kept_Process{.seen_round = k.round};
        fresh = true;
    }
    std::optional<procfs::Process_Stat> st;
    bool fresh_static = false;  // nothing read of it yet but its stat
    // The last stat stands for a process of one thread that has not run since, while its
    // parent is listed (`pids` ascending) and its turn to be read again has not come. The
    // run time is read before the stat: read after it, a run between the two would pass
    // unseen.
    bool same = false, ran_since = false;
    if (!fresh && p.stat.threads == 1) {
        const std::uint64_t ran = run_time(k, p, at);
        same = ran != 0 && ran == p.run_ns && (k.round + std::uint64_t(pid)) % refresh_rounds != 0 &&
               (p.stat.ppid <= 0 || std::ranges::binary_search(pids, p.stat.ppid));
        ran_since = ran != p.run_ns;
        p.run_ns = ran;
    } else {
        p.run_ns = 0;
    }
    // What only the process itself changes, as it runs (its command line, owner and io),
    // was read while its run time was what it is now: it is read again once it has run.
    const auto idle_since = [&](std::uint64_t read_at_ns) { return p.run_ns != 0 && read_at_ns == p.run_ns; };
    if (same) {
        st = p.stat;
    } else if (!fresh) {
        if (stats) ++stats->stat_reads;
        if (auto text = read_at(p.stat_fd, at.file("stat"), buf, opened)) st = procfs::process_stat(*text);
    }
    if (!st || st->start_time != p.start_time) {
        // New, or the kept one ended (its descriptor reads nothing): read from the start.
        close_kept(k, p);
        p = Kept_Process{.seen_round = k.round};
        if (stats) ++stats->stat_reads;
        auto text = read_kept(k, p.stat_fd, at, "stat", buf, stats);
        st = text ? procfs::process_stat(*text) : std::nullopt;
        if (!st) {
            close_kept(k, p);
            k.procs.erase(here);
            return std::nullopt;
        }
        p.start_time = st->start_time;
        fresh_static = true;
    }
    if (st->fields < 22 || !procfs::process_running(*st)) {
        close_kept(k, p);
        k.procs.erase(here);
        return std::nullopt;
    }
    if (!same) {
        p.stat = *st;
        if (st->threads != 1) close_fd(k, p.sched_fd);
    }
    // A new program (its kernel name changed) is read again at once.
    const bool program = fresh_static || st->comm != p.comm;
    const bool owner = program || (k.round - p.owner_round >= owner_rounds && !idle_since(p.owner_run_ns));
    if (program || owner || (k.round - p.read_round >= refresh_rounds && !idle_since(p.static_run_ns))) {
        p.read_round = k.round;
        p.comm = st->comm;
        if (!read_static(k, p, *st, owner, at, stats)) {
            close_kept(k, p);
            p.kernel = true;
            return std::nullopt;
        }
    }
    PSample row;
    row.pid = pid;
    row.ppid = st->ppid;
    row.start_time = st->start_time;
    row.ticks = st->utime + st->stime;
    row.threads = st->threads;
    row.mem_kb = st->rss_pages > 0 ? st->rss_pages * 4 : 0;
    row.name = p.name;
    row.app = p.app;
    row.cmd = p.cmd;
    row.user = p.user;
    const bool ran = row.ticks != p.ticks || ran_since;
    p.ticks = row.ticks;
    // A process reads and writes only as it runs: the io of one that did not is read again
    // every `refresh_rounds` (its counts only grow, so what it did meanwhile shows then),
    // and not while its run time is the one it was read at.
    // Another user's io is not ours to read: it is not asked for again.
    if (!p.io_denied &&
        (!p.io_read || ran || ((k.round + std::uint64_t(pid)) % refresh_rounds == 0 && !idle_since(p.io_run_ns)))) {
        p.io_run_ns = p.run_ns;
        char small[1024];
        errno = 0;
        if (p.io_fd < 0) p.io_fd = keep_open(k, at.file("io"), opened);
        std::optional<std::string_view> io;
        if (p.io_fd >= 0 || errno == 0) io = read_at(p.io_fd, at.file("io"), small, opened);
        if (io) {
            p.io_bytes = procfs::io_bytes(*io);
            p.io_read = true;
        } else if (errno == EACCES || errno == EPERM) {
            p.io_denied = true;
        }
    }
    row.io_bytes = p.io_bytes;
    if (gpu) {
        const procfs::Gpu_Use use = read_gpu_kept(k, p, pid, ran, at, stats);
        row.gpu_ns = use.engine_ns;
        row.gpu_vram = use.memory_bytes;
    } else if (p.fds_scanned || p.fd_dir >= 0) {
        close_fd(k, p.fd_dir);
        drop_drm(k, p);
    }
    return row;
}

// The users of passwd, read again only when the file changed.
void refresh_users(Sampler& k, const std::string& passwd) {
    struct stat st{};
    const bool seen = ::stat(passwd.c_str(), &st) == 0;
    const std::int64_t mtime = seen ? std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec : -2;
    if (seen && mtime == k.passwd_mtime_ns && std::int64_t(st.st_size) == k.passwd_size &&
        std::int64_t(st.st_ino) == k.passwd_ino)
        return;
    k.users = load_users(files::read_small_file(passwd, passwd_max));
    k.passwd_mtime_ns = mtime;
    k.passwd_size = seen ? std::int64_t(st.st_size) : -2;
    k.passwd_ino = seen ? std::int64_t(st.st_ino) : -2;
}

}  // namespace

Sampler::~Sampler() {
    for (auto& entry : procs) close_kept(*this, entry.second);
}

Snapshot take_sample(Sampler& kept, const Sample_Source& src, Sample_Stats* stats) {
    Snapshot snap;
    char buf[4096];
    if (auto stat = procfs::read_into((src.proc + "/stat").c_str(), buf)) {
        if (auto t = procfs::cpu_times(*stat)) {
            snap.total = t->total;
            snap.idle = t->idle;
        }
        snap.ncores = procfs::cpu_count(*stat);
    }
    if (auto mem = procfs::read_into((src.proc + "/meminfo").c_str(), buf)) {
        procfs::Memory m = procfs::memory(*mem);
        snap.mem_total_kb = m.total_kib;
        snap.mem_avail_kb = m.available_kib;
        snap.mem_cached_kb = m.cached_kib;
        snap.swap_total_kb = m.swap_total_kib;
        snap.swap_free_kb = m.swap_free_kib;
    }
    if (auto load = procfs::read_into((src.proc + "/loadavg").c_str(), buf))
        snap.load = procfs::load_average(*load).value_or(0);
    if (auto up = procfs::read_into((src.proc + "/uptime").c_str(), buf)) {
        std::string_view u = *up;
        const std::size_t sp = u.find(' ');
        if (sp != std::string_view::npos && sp > 0) snap.uptime_s = number<double>(u.substr(0, sp)).value_or(0);
    }
    read_system_metrics(snap, src, stats);

    if (kept.proc != src.proc) {
        for (auto& entry : kept.procs) close_kept(kept, entry.second);
        kept.procs.clear();
        kept.proc = src.proc;
    }
    if (kept.fd_room < 0) kept.fd_room = fd_room();
    ++kept.round;
    refresh_users(kept, src.passwd);
    const bool gpu = g_gpu_per_process.load(std::memory_order_relaxed);
    snap.rows.reserve(std::max<std::size_t>(512, kept.procs.size()));
    std::vector<int> pids = procfs::list_pids(src.proc);
    if (!std::ranges::is_sorted(pids)) std::ranges::sort(pids);
    for (int pid : pids)
        if (auto row = sample_kept(kept, pid, pids, src, gpu, stats)) snap.rows.push_back(std::move(*row));
    // Processes gone since the last snapshot let their descriptors go.
    std::erase_if(kept.procs, [&](auto& entry) {
        if (entry.second.seen_round == kept.round) return false;
        close_kept(kept, entry.second);
        return true;
    });
    if (src.windows) snap.windows = read_windows();
    return snap;
}

Snapshot take_sample(const Sample_Source& src, Sample_Stats* stats) {
    Sampler once;
    once.fd_room = 0;
    return take_sample(once, src, stats);
}

std::vector<Window> windows_of(std::string_view reply) {
    std::vector<Window> out;
    json::Doc doc(reply);
    yyjson_val* root = doc.root();
    if (!root || !yyjson_is_arr(root)) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        if (!yyjson_is_obj(w)) return {};
        const std::int64_t pid = json::integer(w, "pid"), id = json::integer(w, "id");
        if (json::boolean(w, "skip") || pid < 1 || id < 0 || id > UINT32_MAX) continue;
        out.push_back({std::uint32_t(id), pid, json::str(w, "app_id"), json::str(w, "title")});
    }
    return out;
}

std::vector<Window> read_windows() {
    auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS);
    return reply ? windows_of(*reply) : std::vector<Window>{};
}

App_Name app_names(const appdb::App_List& apps, std::string_view first, std::string_view second) {
    for (std::string_view id : {first, second}) {
        if (id.empty()) continue;
        if (auto at = appdb::app_for_id(apps, id)) {
            const appdb::App& a = apps.apps[std::size_t(*at)];
            return {a.name, a.icon};
        }
    }
    return {second, {}};
}

}  // namespace veska_tasks
