// The sandbox and the children: the bubblewrap probe and command, starting a child in a
// process group of its own, reading it against its deadline and a stop flag, ending it,
// and the private scratch folders the children write into.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>

#include "apps/picdecode/picdecode.hpp"
#include "sys/spawn/spawn.hpp"

namespace picdecode {

namespace {

using clock = std::chrono::steady_clock;

// The bubblewrap found on a search path and whether it worked there.
struct Probe {
    // The PATH this result belongs to. working_bwrap probes again as soon as the variable differs
    // from it.
    std::string search_path;
    std::string bwrap;
    bool works = false;
    // Tells "not probed yet" from "probed with an empty PATH", as search_path is empty in both
    // cases.
    bool done = false;
};
// Held through the whole trial run, so callers that arrive together wait for one result instead of
// each starting a bwrap.
std::mutex probe_lock;
Probe probe;

// Paths outside /usr that programs may need, bound read-only under their own names. bwrap refuses
// to start when the source of a bind is missing, so only those that exist are kept. The list is
// built once and holds for the life of the process.
const std::vector<std::string>& system_binds() {
    static const std::vector<std::string> binds = [] {
        std::vector<std::string> out;
        for (const char* p : {"/etc/ld.so.cache", "/etc/fonts", "/var/cache/fontconfig", "/etc/alternatives"})
            if (::access(p, F_OK) == 0) out.push_back(p);
        return out;
    }();
    return binds;
}

// The bubblewrap that works on the present search path; empty when none does.
std::string working_bwrap() {
    const char* env = std::getenv("PATH");
    std::string search = env ? env : "";
    std::lock_guard hold(probe_lock);
    if (probe.done && probe.search_path == search) return probe.works ? probe.bwrap : std::string();
    // The new value leaves works false, so a search that finds no bwrap is remembered as a failure
    // too and isn't repeated for the same PATH.
    probe = Probe{.search_path = search, .bwrap = spawn::find_in_path("bwrap"), .done = true};
    if (probe.bwrap.empty()) return {};
    // Finding the program isn't enough, since a system may forbid the namespaces it needs. The
    // trial runs `true` under --unshare-all, and only a normal exit with code 0 counts.
    spawn::Options o{.argv = {probe.bwrap, "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink",
                              "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin", "--proc", "/proc", "--dev",
                              "/dev", "--unshare-all", "--die-with-parent", "true"},
                     .out = spawn::Output::Null,
                     .err = spawn::Output::Null,
                     .new_group = true};
    auto r = spawn::run(o, std::chrono::seconds(10));
    probe.works = r && r->exit.exited && r->exit.code == 0;
    return probe.works ? probe.bwrap : std::string();
}

// The shares of the outside programs' budget held now.
std::mutex share_lock;
std::condition_variable share_given;
std::uint64_t shares_held = 0;

bool remove_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

}  // namespace

bool sandbox_available() { return !working_bwrap().empty(); }

std::string sandbox_program() { return working_bwrap(); }

// Builds the whole bwrap command line. bwrap carries out its options in the order given, so the
// system folders and the empty /tmp come first and the caller's binds after them; a bind below
// /tmp would otherwise be hidden by the tmpfs.
std::vector<std::string> sandbox_argv(const std::string& bwrap, const std::vector<Bind>& binds,
                                      std::vector<std::string> argv, const std::vector<std::string>& env) {
    std::vector<std::string> out{bwrap,     "--ro-bind", "/usr",      "/usr",  "--symlink", "usr/lib",
                                 "/lib",    "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin",
                                 "/bin",    "--symlink", "usr/sbin",  "/sbin"};
    for (const std::string& p : system_binds()) out.insert(out.end(), {"--ro-bind", p, p});
    out.insert(out.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    // device is tested first, so a bind with both flags set becomes --dev-bind.
    for (const Bind& b : binds)
        out.insert(out.end(), {b.device ? "--dev-bind" : b.writable ? "--bind" : "--ro-bind", b.from, b.to});
    // --clearenv stands before every --setenv, so the program sees just the variables named here
    // and those in env, which come last and so replace a default of the same name.
    out.insert(out.end(), {"--unshare-all", "--die-with-parent", "--new-session", "--clearenv", "--setenv", "PATH",
                           "/usr/bin:/bin", "--setenv", "HOME", "/tmp", "--setenv", "LANG", "C.UTF-8", "--setenv",
                           "GIO_USE_VFS", "local"});
    // Splits at the first '=', so "A=b=c" sets A to "b=c". An entry without '=' is dropped.
    for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        if (eq != std::string::npos) out.insert(out.end(), {"--setenv", e.substr(0, eq), e.substr(eq + 1)});
    }
    // Ends bwrap's own options, so nothing in argv can be read as one of them.
    out.push_back("--");
    out.insert(out.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
    return out;
}

// Without a working bwrap the command comes back unchanged and env is not applied, so a caller
// that needs those variables has to pass them itself, as outside_program does.
std::vector<std::string> sandboxed(std::vector<std::string> argv, const std::string& path, const std::string& folder,
                                   const std::string& extra, const std::vector<std::string>& env) {
    const std::string bwrap = working_bwrap();
    if (bwrap.empty()) return argv;
    // Both are bound to the same path inside as outside, so the names already in argv stay valid.
    std::vector<Bind> binds{{path, path}, {folder, folder, true}};
    if (!extra.empty()) {
        binds.push_back({extra, extra});
        // A program of the desktop finds the desktop's libraries through its run path, in the
        // prefix's lib/tanvo beside its folder (bin, or libexec/tanvo one further down).
        const std::string dir = extra.substr(0, extra.rfind('/'));
        // For /opt/x/bin/tool the first form gives /opt/x/lib/tanvo; for /opt/x/libexec/tanvo/tool
        // the second gives the same folder. realpath fails for a folder that doesn't exist, which
        // is then left out.
        for (const char* up : {"/../lib/tanvo", "/../../lib/tanvo"}) {
            char libs[PATH_MAX];
            if (::realpath((dir + up).c_str(), libs)) binds.push_back({libs, libs});
        }
    }
    return sandbox_argv(bwrap, binds, std::move(argv), env);
}

// The bounds reach the program by one of two ways: as --setenv options in the sandbox, where
// --clearenv would drop an inherited environment, or through o.env when it runs directly.
spawn::Options outside_program(std::vector<std::string> argv, const std::string& path, const std::string& folder,
                               std::uint64_t memory) {
    const std::vector<std::string> bounds = spawn::bounded_env();
    spawn::Options o;
    if (sandbox_available()) {
        o.argv = sandboxed(std::move(argv), path, folder, {}, bounds);
    } else {
        o.argv = std::move(argv);
        o.env = spawn::env_with(bounds);
    }
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    o.capture_max = 4096;
    o.new_group = true;  // the program's own helpers go with it
    o.death_signal = SIGKILL;
    o.address_space = memory;
    return o;
}

// The address space to allow a child: a fixed base plus the file and the work. A file of 10 MiB
// with 50 MiB of work gives 128 + 10 + 50 = 188 MiB. A sum that overflows becomes the largest
// value, as a wrapped one would be a tiny limit.
std::uint64_t child_memory(std::uint64_t file_bytes, std::uint64_t work) {
#if defined(__SANITIZE_ADDRESS__)
    (void)file_bytes;
    (void)work;
    // AddressSanitizer reserves a huge range of addresses for its shadow memory, so a limit worked
    // out from the file would not fit.
    return 0;
#else
    // The program's code and libraries take some 20 MiB of address space; the rest is room for
    // the allocator's and the decoders' own.
    constexpr std::uint64_t base = std::uint64_t{128} << 20;
    std::uint64_t total = 0;
    if (__builtin_add_overflow(base, file_bytes, &total) || __builtin_add_overflow(total, work, &total))
        return std::numeric_limits<std::uint64_t>::max();
    return total;
#endif
}

// Waits until the bytes fit the budget and returns true, or returns false with nothing taken once
// stop is set. Each true needs a memory_share_give of the same number of bytes.
bool memory_share_take(std::uint64_t bytes, const std::atomic<bool>* stop) {
    std::unique_lock hold(share_lock);
    for (;;) {
        if (stop && stop->load(std::memory_order_acquire)) return false;
        // With nothing held, any request is granted, so one larger than outside_memory_most runs
        // alone instead of waiting forever. The first comparison rejects a sum that wrapped
        // around.
        if (shares_held == 0 || (shares_held + bytes >= shares_held && shares_held + bytes <= outside_memory_most)) {
            shares_held += bytes;
            return true;
        }
        // Setting stop doesn't signal this condition, so the wait is cut into 50 ms pieces to
        // notice it.
        share_given.wait_for(hold, std::chrono::milliseconds(50));
    }
}

void memory_share_give(std::uint64_t bytes) {
    {
        std::lock_guard hold(share_lock);
        // Giving back more than is held ends at 0; the unsigned count would otherwise wrap to a
        // huge value and block later requests.
        shares_held -= std::min(bytes, shares_held);
    }
    // Wakes all waiters because they ask for different amounts: a single one woken might not fit
    // while another would.
    share_given.notify_all();
}

std::string own_exe() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink cuts a long path silently, so a result that fills the buffer is treated as a
    // failure.
    if (n < 1 || n >= static_cast<ssize_t>(sizeof buf)) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    // Linux adds this suffix once the running file has been unlinked, for instance by an upgrade;
    // the path then no longer leads to this program.
    if (path.ends_with(" (deleted)")) return {};
    return path;
}

// Resolves links as well, and so works only for a path that exists; otherwise the result is empty.
std::string absolute(const std::string& path) {
    char buf[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buf)) return {};
    return buf;
}

// The caller owns the child from here and must pass it to child_end, which closes the pipe and
// reaps the process. The deadline counts from after the start and covers all later reads together,
// not each one.
std::optional<Child> child_start(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                 std::uint64_t address_space) {
    spawn::Options o{.argv = argv,
                     .input = spawn::Input::Null,
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Null,
                     .new_group = true,
                     .death_signal = SIGKILL,
                     .address_space = address_space};
    auto started = spawn::start(o);
    if (!started) return std::nullopt;
    return Child{.pid = started->pid, .fd = started->out, .deadline = clock::now() + limit};
}

// Fills the whole buffer or returns false, on stop, deadline, error or early end of the stream. A
// failure leaves the child running, and part of the buffer may be written.
bool child_read(Child& c, std::span<std::uint8_t> buffer, const std::atomic<bool>* stop) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        if (c.fd < 0 || (stop && stop->load(std::memory_order_acquire))) return false;
        // Rounded up, so a remainder of 0.4 ms still waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{c.fd, POLLIN, 0};
        // Waits at most 50 ms at a time, which bounds how late a stop is noticed.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        const ssize_t n = ::read(c.fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 is the end of the stream: the child sent less than was asked for.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the exit code of a child that ended by itself, and -1 for one that died by a signal, was
// killed here or was already gone. Both fields are -1 afterwards, so a second call does nothing.
int child_end(Child& c, bool kill) {
    // Closed before waiting, so a child still writing gets an error instead of blocking on a full
    // pipe until the deadline.
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    if (c.pid <= 0) return -1;
    auto code = [](int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; };
    if (!kill) {
        // A child that sent everything ends by itself; one that does not by its deadline is ended.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));
        for (;;) {
            int status = 0;
            const pid_t w = ::waitpid(c.pid, &status, WNOHANG);
            if (w == c.pid || (w < 0 && errno != EINTR)) {
                if (pidfd >= 0) ::close(pidfd);
                const bool reaped = w == c.pid;
                c.pid = -1;
                return reaped ? code(status) : -1;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - clock::now()).count();
            if (left <= 0) break;
            pollfd p{pidfd, POLLIN, 0};
            // A pidfd becomes readable when the process exits, so the poll wakes at once. Where
            // the kernel gives none, the loop checks every 5 ms.
            if (pidfd >= 0)
                (void)::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            else
                ::usleep(5000);
        }
        if (pidfd >= 0) ::close(pidfd);
    }
    ::kill(-c.pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie; a signal that interrupts the
    // wait only repeats it.
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    c.pid = -1;
    return -1;
}

// Makes a new private folder that the caller hands to work_done. The result is empty when no
// variable holds an absolute path or a step fails.
std::string work_dir() {
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        if (!(cache && cache[0] == '/') && !(home && home[0] == '/')) return {};
        const std::string root = cache && cache[0] == '/' ? std::string(cache) : std::string(home) + "/.cache";
        base = root + "/tanvo/tmp";
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        // The cache fallback may have been created with wider permissions, so it is narrowed to
        // the owner.
        if (ec || ::chmod(base.c_str(), 0700) != 0) return {};
    }
    // mkdtemp replaces the X's inside this string and creates the folder for the owner alone, so
    // calls in one process get different names.
    std::string name = base + "/picdecode-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(name.data())) return {};
    return name;
}

void work_done(const std::string& path) {
    if (!path.empty()) remove_tree(path);
}

}  // namespace picdecode
