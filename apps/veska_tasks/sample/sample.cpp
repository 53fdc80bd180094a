// The process scan, the user table, the window list and the names of processes and
// applications.
#include "apps/veska_tasks/sample/sample.hpp"

#include <dirent.h>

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

std::optional<PSample> sample_pid(std::int64_t pid, const Users& users, const Sample_Source& src, bool gpu,
                                  Sample_Stats* stats) {
    const std::string entry = procfs::pid_entry(pid);
    if (entry.empty()) return std::nullopt;
    char buf[4096];
    std::string path = src.proc + '/' + entry + '/';
    const std::size_t base = path.size();
    auto file = [&](std::string_view name) -> const char* {
        path.resize(base);
        path += name;
        return path.c_str();
    };
    PSample row;
    row.pid = pid;

    auto cmdline = procfs::read_into(file("cmdline"), buf);
    if (!cmdline) return std::nullopt;  // a kernel thread or a zombie
    // Copied out before stat is read into the same buffer.
    const std::string raw(cmdline->substr(0, cmd_max));
    std::vector<std::string_view> args;
    for (std::string_view rest = raw; !rest.empty();) {
        const std::size_t nul = rest.find('\0');
        args.push_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    }
    row.cmd = raw;
    std::ranges::replace(row.cmd, '\0', ' ');
    row.cmd = std::string(files::trim_ascii(row.cmd));

    auto stat_text = procfs::read_into(file("stat"), buf);
    if (!stat_text) return std::nullopt;
    auto st = procfs::process_stat(*stat_text);
    if (!st || st->fields < 22 || !procfs::process_running(*st)) return std::nullopt;
    row.ppid = st->ppid;
    row.start_time = st->start_time;
    row.ticks = st->utime + st->stime;
    row.threads = st->threads;
    row.mem_kb = st->rss_pages > 0 ? st->rss_pages * 4 : 0;
    Names names = process_names(st->comm, row.cmd, args);
    row.name = std::move(names.name);
    row.app = std::move(names.app);

    char small[1024];
    if (auto status = procfs::read_into(file("status"), small))
        if (auto uid = procfs::status_uid(*status)) {
            auto it = users.find(*uid);
            row.user = it != users.end() ? it->second : std::to_string(*uid);
        }
    if (auto io = procfs::read_into(file("io"), small)) row.io_bytes = procfs::io_bytes(*io);
    if (gpu) {
        procfs::Gpu_Use use = procfs::read_gpu_use(entry, src.proc);
        row.gpu_ns = use.engine_ns;
        row.gpu_vram = use.memory_bytes;
        if (stats) stats->fdinfo_files += use.files_read;
    }
    return row;
}

Snapshot take_sample(const Sample_Source& src, Sample_Stats* stats) {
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

    const Users users = load_users(files::read_small_file(src.passwd, passwd_max));
    const bool gpu = g_gpu_per_process.load(std::memory_order_relaxed);
    snap.rows.reserve(512);
    for (int pid : procfs::list_pids(src.proc))
        if (auto row = sample_pid(pid, users, src, gpu, stats)) snap.rows.push_back(std::move(*row));
    if (src.windows) snap.windows = read_windows();
    return snap;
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
