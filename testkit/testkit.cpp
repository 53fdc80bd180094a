/*
 * Starts the programs a test talks to and cleans up after them, and gives the test process an
 * environment of its own. The start_ functions follow one path: make a Temp_Dir, write what the
 * program needs there, hand its arguments to spawn(), then wait until it answers and return a
 * record that owns both folder and process. On failure that record is dropped, which stops the
 * program and removes the folder, so the log text goes into the error first. test_main() must
 * isolate the environment before tests run, because spawned children build theirs from this
 * process's. The mount helpers act on the calling thread's namespace, so they come before whatever
 * should see their mounts.
 */
#include "testkit/testkit.hpp"
#include "testkit/main.hpp"

#include <gtest/gtest.h>

#include "sys/spawn/spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testkit {

namespace fs = std::filesystem;

// mkdtemp writes the final name over the X's in `pattern`, so the string has to be a mutable copy.
// A failure ends the whole test program, since the constructors that call this have no way to
// report one. The chmod makes the mode exactly 0700 whatever the umask is.
static fs::path make_temp_dir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "testkit: cannot make a temporary directory: %s\n", std::strerror(errno));
        std::abort();
    }
    chmod(pattern.c_str(), 0700);
    return pattern;
}

Temp_Dir::Temp_Dir() : Temp_Dir("tanvo-test") {}
Temp_Dir::Temp_Dir(const std::string& prefix) : path(make_temp_dir(prefix)) {}
// An empty path marks a record that was moved from and owns nothing. The error_code form keeps
// remove_all from throwing, which would end the program when it is called from a destructor.
static void remove_tree(const fs::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}
Temp_Dir::~Temp_Dir() {
    remove_tree(path);
}
Temp_Dir::Temp_Dir(Temp_Dir&& other) noexcept : path(std::move(other.path)) {
    // A moved-from path is valid but has no promised value. Clearing it makes sure that the old
    // record's destructor doesn't remove the folder the new one now owns.
    other.path.clear();
}
// The folder held so far is removed before the other is taken over. Without the self check,
// assigning a record to itself would delete its own folder.
Temp_Dir& Temp_Dir::operator=(Temp_Dir&& other) noexcept {
    if (this != &other) {
        remove_tree(path);
        path = std::move(other.path);
        other.path.clear();
    }
    return *this;
}

Process::~Process() {
    if (pid > 0) stop();
}
Process::Process(Process&& other) noexcept : pid(other.pid), log(std::move(other.log)) {
    other.pid = -1;
}
// A child still held is stopped first, which can take the whole grace time. Setting the other's
// pid to -1 leaves one owner, so the group is signalled and reaped by one record.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (pid > 0) stop();
        pid = other.pid;
        log = std::move(other.log);
        other.pid = -1;
    }
    return *this;
}

// Asking reaps: when the child has ended, waitpid collects it here and pid becomes -1, so its exit
// status is gone and a later stop() returns -1. A caller that wants the status calls stop()
// without asking here first.
bool Process::running() {
    if (pid <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD: reaped already (the test main reaps what a case left).
    if (r == pid || (r < 0 && errno == ECHILD)) {
        pid = -1;
        return false;
    }
    return true;
}

// Polls for the exit every 5 ms, about 400 times within the default grace of 2000 ms. The result
// is the raw wait status, to be read with WIFEXITED and its kin; it is -1 when there was no child
// or it had been reaped elsewhere. The negative pid addresses the process group, which works
// because child_options() makes the child the leader of a new one.
int Process::stop(std::chrono::milliseconds grace) {
    if (pid <= 0) return -1;
    kill(-pid, SIGTERM);
    int status = -1;
    auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) break;
        if (std::chrono::steady_clock::now() > until) {
            // SIGKILL can't be caught or ignored, so the wait after it may block without a
            // deadline of its own.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        struct timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
    kill(-pid, SIGKILL);  // anything the group left behind
    pid = -1;
    return status;
}

// Reads the log as it stands now, also while the child still writes. A log that can't be opened,
// or an empty path, gives an empty string.
std::string Process::log_text() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// The options of a child of the tests: its own process group, output to `log`.
::spawn::Options child_options(const std::vector<std::string>& argv, const std::vector<std::string>& env, int log,
                               std::vector<int> keep_fds) {
    // Output and errors share one descriptor, so they land in the log in the order they were
    // written. The new group is what Process::stop() relies on when it signals -pid.
    return {.argv = argv,
            .env = ::spawn::env_with(env),
            .out = ::spawn::Output::Fd,
            .err = ::spawn::Output::Fd,
            .out_fd = log,
            .err_fd = log,
            .new_group = true,
            .keep_fds = std::move(keep_fds)};
}

// An existing log is emptied, so it holds the output of one start. Close-on-exec keeps this
// descriptor itself out of other programs started meanwhile.
int open_log(const fs::path& log) {
    return ::open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace

// Returns as soon as the program has started, not when it is ready; callers that need it to answer
// wait for its socket or its output. The log descriptor is closed here after the start because the
// child has its own.
std::expected<Process, std::string> spawn(const std::vector<std::string>& argv, const Spawn_Options& options) {
    if (argv.empty()) return std::unexpected("no program");
    int log = open_log(options.log);
    if (log < 0) return std::unexpected(options.log.string() + ": " + std::strerror(errno));
    auto child = ::spawn::start(child_options(argv, options.env, log, options.keep_fds));
    ::close(log);
    if (!child) return std::unexpected(argv[0] + ": " + std::strerror(child.error().code));
    Process p;
    p.pid = child->pid;
    p.log = options.log;
    return p;
}

// Output goes to a file rather than a pipe, so a child that writes a lot can't block on a reader.
// It is read back before `dir` goes away at the return. A status of -1 stands for no start as well
// as for a passed deadline; in the second case the output written so far is still returned.
Run_Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds deadline) {
    Run_Result result;
    if (argv.empty()) {
        result.output = "no program";
        return result;
    }
    Temp_Dir dir("tanvo-run");
    fs::path path = dir.path / "output";
    int log = open_log(path);
    if (log < 0) {
        result.output = path.string() + ": " + std::strerror(errno);
        return result;
    }
    auto r = ::spawn::run(child_options(argv, env, log, {}), deadline);
    ::close(log);
    if (!r) {
        result.output = argv[0] + ": " + std::strerror(r.error().code);
        return result;
    }
    result.status = r->exit.timed_out ? -1 : ::spawn::shell_code(r->exit);
    std::ifstream in(path);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

// The program's path is resolved here, since /proc/self/exe read in the child would name setpriv.
// Failed tests still count as started: a status of 1 with googletest's banner in the output means
// that they ran, while a status of 1 without it means that setpriv gave up before the program
// began.
Unprivileged_Run run_unprivileged(const std::string& filter) {
    Unprivileged_Run out;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        out.output = "can't find the test program: " + ec.message();
        return out;
    }
    // The child makes its own private HOME; it only needs to reach the program. The leak
    // check stays in the root run: under a changed user id it can't do its work.
    auto r = run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", exe.string(),
                  "--gtest_filter=" + filter, "--gtest_color=no"},
                 {"ASAN_OPTIONS=detect_leaks=0"});
    out.output = r.output;
    out.status = r.status;
    // 126/127: setpriv or the program could not be started at all.
    out.started =
        r.status >= 0 && r.status != 126 && r.status != 127 && r.output.find("[==========]") != std::string::npos;
    return out;
}

// Connects instead of looking for the file, because a socket's file appears at bind, before the
// server listens. Each try uses a fresh socket, closed at once, so the server sees a client that
// connects and leaves.
bool wait_for_socket(const fs::path& path, std::chrono::milliseconds deadline) {
    return wait_for(
        [&] {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::string p = path.string();
            // sun_path is 108 bytes on Linux and must hold the closing NUL too, so a path of 107
            // characters fits and one of 108 doesn't. A longer path fails on every try, and the
            // caller gets false after the full deadline.
            if (p.size() >= sizeof addr.sun_path) {
                close(fd);
                return false;
            }
            std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
            bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
            return ok;
        },
        deadline);
}

std::expected<Dbus_Session, std::string> start_dbus_session(Session_Bus_Options options) {
    Dbus_Session s{.dir = Temp_Dir("tanvo-bus")};
    fs::path socket = s.dir.path / "bus";
    s.address = "unix:path=" + socket.string();
    // The session bus's own rules, with a folder of services first: a service there wins over
    // the one of the same name in the standard folders.
    const fs::path masks = s.dir.path / "services", config = s.dir.path / "session.conf";
    fs::create_directories(masks);
    // The mask names a program that exits at once, so starting the portal on demand fails straight
    // away instead of bringing up the installed one.
    if (!options.portal)
        std::ofstream(masks / "org.freedesktop.portal.Desktop.service")
            << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/false\n";
    // The stream is a temporary, closed and flushed at the end of this statement, so the daemon
    // finds the whole file when it starts below.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <keep_umask/>\n"
                             "  <listen>"
                          << s.address << "</listen>\n"
                          << "  <auth>EXTERNAL</auth>\n"
                             "  <servicedir>"
                          << masks.string() << "</servicedir>\n"
                          << "  <standard_session_servicedirs/>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // With --nofork the daemon stays the process that was spawned, so the pid kept in `daemon` is
    // the one that stop() signals and reaps.
    auto p = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--nosyslog"},
                   {.log = s.dir.path / "dbus.log"});
    if (!p) return std::unexpected("dbus-daemon did not start: " + p.error());
    s.daemon = std::move(*p);
    if (!wait_for_socket(socket, std::chrono::milliseconds(10000)))
        return std::unexpected("dbus-daemon did not listen: " + s.daemon.log_text());
    return s;
}

// Unlike the session bus, this one lists no service folders, so nothing is started on demand: a
// name exists here only once a program connects and takes it. The policy has to open connecting,
// owning, sending and receiving to all, as a test's services install no policy files of their own.
std::expected<Dbus_Session, std::string> start_dbus_system() {
    Dbus_Session s{.dir = Temp_Dir("tanvo-sysbus")};
    fs::path socket = s.dir.path / "bus";
    s.address = "unix:path=" + socket.string();
    fs::path config = s.dir.path / "system.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>system</type>\n"
                             "  <listen>"
                          << s.address
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow user=\"*\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow receive_sender=\"*\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    auto p = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--nosyslog"},
                   {.log = s.dir.path / "dbus.log"});
    if (!p) return std::unexpected("dbus-daemon did not start: " + p.error());
    s.daemon = std::move(*p);
    if (!wait_for_socket(socket, std::chrono::milliseconds(10000)))
        return std::unexpected("dbus-daemon did not listen: " + s.daemon.log_text());
    return s;
}

// The two entries belong together: a client looks up the plain name in WAYLAND_DISPLAY inside
// XDG_RUNTIME_DIR.
std::vector<std::string> Wayland_Compositor::env() const {
    return {"XDG_RUNTIME_DIR=" + runtime_dir.path.string(), "WAYLAND_DISPLAY=" + display};
}

std::expected<Wayland_Compositor, std::string> start_weston(int width, int height,
                                                            const std::vector<std::string>& more) {
    Wayland_Compositor c{.runtime_dir = Temp_Dir("tanvo-wl")};
    c.display = "wayland-test";
    std::vector<std::string> argv = {"weston",
                                     "--backend=headless",
                                     "--renderer=pixman",
                                     "--no-config",
                                     "--idle-time=0",
                                     "--socket=" + c.display,
                                     "--width=" + std::to_string(width),
                                     "--height=" + std::to_string(height)};
    // Callers' arguments come last, after the fixed ones.
    argv.insert(argv.end(), more.begin(), more.end());
    // Weston makes its socket in the XDG_RUNTIME_DIR given here, which is the folder socket_path()
    // names and the wait below polls.
    auto p = spawn(argv, {.env = {"XDG_RUNTIME_DIR=" + c.runtime_dir.path.string(), "WAYLAND_DISPLAY=", "DISPLAY="},
                          .log = c.runtime_dir.path / "weston.log"});
    if (!p) return std::unexpected("weston did not start: " + p.error());
    c.server = std::move(*p);
    if (!wait_for_socket(c.socket_path(), std::chrono::milliseconds(15000)))
        return std::unexpected("weston did not listen: " + c.server.log_text());
    return c;
}

// Xvfb picks a free display number itself and writes it to the descriptor named by -displayfd, so
// tests running side by side don't fight over one. The pipe is close-on-exec, and keep_fds lets
// the write end through under the same number, as the argument refers to it by that number.
std::expected<X_Display, std::string> start_xvfb(int width, int height) {
    X_Display x{.dir = Temp_Dir("tanvo-x")};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    auto p = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0",
                    std::to_string(width) + "x" + std::to_string(height) + "x24"},
                   {.log = x.dir.path / "xvfb.log", .keep_fds = {fds[1]}});
    // This process must drop its write end before reading. Then, if Xvfb dies early, the read sees
    // end of file and the loop ends at once; with the end still open here, it would wait out the
    // 15 seconds.
    close(fds[1]);
    if (!p) {
        close(fds[0]);
        return std::unexpected("Xvfb did not start: " + p.error());
    }
    x.server = std::move(*p);
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The number may arrive in pieces, so reading goes on until a newline: "9" and then "9\n" give
    // "99\n", trimmed below to "99" and returned as ":99". The time left is worked out anew on
    // each round, so the pieces share one deadline.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return std::unexpected("Xvfb gave no display: " + x.server.log_text());
    x.display = ":" + number;
    return x;
}

fs::path lavapipe_manifest() {
    for (const char* dir : {"/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code ec;
        // With the error_code form a folder that doesn't exist gives an empty range, and the
        // search moves on to the next. The name is matched by its start because the rest varies,
        // for instance with the architecture.
        for (auto& entry : fs::directory_iterator(dir, ec)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("lvp_icd")) return entry.path();
        }
    }
    return {};
}

fs::path source_dir() {
    return TANVO_SOURCE_DIR;
}

fs::path program_dir() {
    // The first parent_path drops the program's name and the second its folder: /b/tests/foo gives
    // /b, and so /b/bin.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// HOME and the base folders in it, private.
static void use_home(const fs::path& home) {
    // create_directories follows the umask, so the mode is set afterwards; XDG_RUNTIME_DIR in
    // particular has to be open to its user alone.
    auto sub = [&](const char* name, const char* leaf) {
        fs::path p = home / leaf;
        fs::create_directories(p);
        chmod(p.c_str(), 0700);
        setenv(name, p.c_str(), 1);
    };
    setenv("HOME", home.c_str(), 1);
    sub("XDG_CONFIG_HOME", ".config");
    sub("XDG_DATA_HOME", ".local/share");
    sub("XDG_STATE_HOME", ".local/state");
    sub("XDG_CACHE_HOME", ".cache");
    sub("XDG_RUNTIME_DIR", "run");
}

// The folder is static so that it lasts until the process exits and is then removed. Changing the
// environment isn't safe beside threads that read it, so this runs before any are started. Without
// a lavapipe manifest the Vulkan variables stay as they were.
void isolate_environment() {
    static Temp_Dir home("tanvo-home");
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
          "TANVOSOCK", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_DATA_DIRS",
          "XDG_CONFIG_DIRS", "VESKA_BACKEND", "TANVO_SHELL", "TANVO_STARTUP", "TANVO_APPLET_TOKEN", "GTK_THEME"})
        unsetenv(name);
    use_home(home.path);
    fs::path icd = lavapipe_manifest();
    if (!icd.empty()) {
        // Newer Vulkan loaders read the first name, older ones the second.
        setenv("VK_DRIVER_FILES", icd.c_str(), 1);
        setenv("VK_ICD_FILENAMES", icd.c_str(), 1);
    }
    // The software drivers' compiled shaders (lavapipe's and llvmpipe's, keyed by the driver's
    // build and the shader) are kept for every test of the tree, not in each test's own HOME:
    // there every compositor and program a test started compiled them all again. A test of a
    // first start gives its programs a folder of its own.
    setenv("MESA_SHADER_CACHE_DIR", TANVO_BINARY_DIR "/mesa-shaders", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
}

int test_main(int argc, char** argv) {
    isolate_environment();
    testing::InitGoogleTest(&argc, argv);
    watch_own_processes();
    return RUN_ALL_TESTS();
}

fs::path root_only_home() {
    // The static runs this once and keeps the result, a failure included: after an empty path,
    // later calls don't try again.
    static const fs::path dir = []() -> fs::path {
        // The order matters. The namespace comes first, then its mounts are made private, and only
        // then is the tmpfs mounted; with shared propagation the tmpfs would show up over /mnt
        // outside as well.
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            return {};
        const fs::path p = "/mnt/tanvo-home";
        if (::mkdir(p.c_str(), 0700) != 0) return {};
        // Reached only when every step worked, so a failure leaves HOME and its folders alone.
        use_home(p);
        return p;
    }();
    return dir;
}

// Reads the databases through /etc, where an earlier call's copy may already be bound, so the
// lines of several calls add up. The copies are reached through /etc too, so the 0700 on the
// folder that holds them doesn't keep other users from reading them.
bool add_accounts(const std::vector<std::string>& passwd, const std::vector<std::string>& group) {
    const fs::path home = root_only_home();
    if (home.empty()) return false;
    for (const auto& [database, lines] : {std::pair{"passwd", &passwd}, std::pair{"group", &group}}) {
        const fs::path system = fs::path("/etc") / database;
        std::ifstream in(system, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        // A last line without its newline would otherwise run into the first added one.
        if (!all.empty() && all.back() != '\n') all += '\n';
        for (const std::string& line : *lines) all += line + "\n";
        // A file of its own for each call: a bind mount keeps the one it was made with.
        static int made = 0;
        // Both databases share the counter: a first call makes copies ending in passwd-1 and
        // group-2, the next passwd-3 and group-4.
        const fs::path copy = home / (".accounts-" + std::string(database) + "-" + std::to_string(++made));
        std::ofstream(copy, std::ios::binary) << all;
        ::chmod(copy.c_str(), 0644);
        if (::mount(copy.c_str(), system.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    }
    return true;
}

// The kernel lets a user namespace mount a new proc only where a proc with nothing mounted over
// parts of it is already visible, which a container's /proc often isn't. The extra proc mounted
// here meets that rule for sandboxes started later from this thread, so it has to stay mounted.
bool allow_nested_sandboxes() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    char dir[] = "/tmp/tanvo-proc-XXXXXX";
    if (!::mkdtemp(dir)) return false;
    return ::mount("proc", dir, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

namespace {

// Names that start with a dot are skipped, which leaves out "." and "..". Returns -1 when the
// folder can't be opened.
int entries_of(const char* folder) {
    DIR* d = ::opendir(folder);
    if (!d) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

}  // namespace

int open_fd_count() {
    // The descriptor that reads the folder is in the count each time, so the difference between
    // two counts is exact.
    const int n = entries_of("/proc/self/fd");
    return n < 0 ? 0 : n;
}

int open_fd_count(pid_t pid) {
    return entries_of(("/proc/" + std::to_string(pid) + "/fd").c_str());
}

bool send_with_fds(int socket, std::string_view bytes, const std::vector<int>& fds) {
    // Descriptors travel on a stream socket only along with at least one byte of data, so asking
    // to send some with no bytes is a failure.
    if (bytes.empty()) return fds.empty();
    // The whole message goes in the one call that carries the descriptors: a peer that
    // reads the first part and hangs up must not make the rest fail to send.
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    // CMSG_SPACE counts the padding after the data and sizes the buffer, while CMSG_LEN below
    // leaves it out. For three descriptors on a 64-bit system, the 16-byte header and 12 bytes of
    // data give a length of 28 and a space of 32.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    if (!fds.empty()) {
        m.msg_control = control.data();
        m.msg_controllen = control.size();
        cmsghdr* cm = CMSG_FIRSTHDR(&m);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
    }
    // MSG_NOSIGNAL turns a peer that hung up into a failed send, where SIGPIPE would end the test
    // program.
    ssize_t w = ::sendmsg(socket, &m, MSG_NOSIGNAL);
    if (w <= 0) return false;
    // A stream socket may take only part: if 4 of 10 bytes went out, the loop sends the other 6
    // with plain send, so that the descriptors aren't sent twice.
    bytes.remove_prefix(std::size_t(w));
    while (!bytes.empty()) {
        w = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (w <= 0) return false;
        bytes.remove_prefix(std::size_t(w));
    }
    return true;
}

}  // namespace testkit
