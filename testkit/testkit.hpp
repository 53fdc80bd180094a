// Test support: private peers (bus, compositor, X display, Vulkan driver) that start
// with their own state and stop when the test ends. No test depends on the session
// it was started from.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// A directory removed with everything in it when the record goes away.
struct Temp_Dir {
    std::filesystem::path path;
    Temp_Dir();
    explicit Temp_Dir(const std::string& prefix);
    ~Temp_Dir();
    Temp_Dir(Temp_Dir&& other) noexcept;
    Temp_Dir& operator=(Temp_Dir&& other) noexcept;
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
};

// A child process in a process group of its own; killed with its group when dropped.
struct Process {
    pid_t pid = -1;
    std::filesystem::path log;  // its standard output and error
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    // Sends SIGTERM to the group, then SIGKILL after the grace time; returns the wait status.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    std::string log_text() const;
};

struct Spawn_Options {
    std::vector<std::string> env;  // extra NAME=value entries over the current environment
    std::filesystem::path log;     // where output goes; /dev/null if empty
    std::vector<int> keep_fds;     // descriptors the child keeps at the same number
};

std::expected<Process, std::string> spawn(const std::vector<std::string>& argv, const Spawn_Options& options = {});

// Runs a program to completion; returns its exit status (or -1) and its output.
struct Run_Result {
    int status = -1;
    std::string output;
};
Run_Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               std::chrono::milliseconds deadline = std::chrono::milliseconds(30000));

// Runs the tests of this test program that `filter` names again, in a child under the
// unprivileged user id 65534 (through setpriv), for cases that need file permissions
// enforced while the suite runs as root. `started` is false when the child could not run
// the program at all; `status` is its exit status (0 when every test passed).
struct Unprivileged_Run {
    bool started = false;
    int status = -1;
    std::string output;
};
Unprivileged_Run run_unprivileged(const std::string& filter);

// A process this test program started, or one of theirs (the test main makes the program
// the reaper of what it starts, so a program started detached stays among them).
struct Own_Process {
    pid_t pid = 0;
    std::string command;  // its arguments, joined by spaces
};
// Those that still run, parents before their children.
std::vector<Own_Process> own_processes();

// Waits until pred() holds or the deadline passes.
template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
bool wait_for_socket(const std::filesystem::path& path, std::chrono::milliseconds deadline);

// A private session bus.
struct Dbus_Session {
    Temp_Dir dir;
    Process daemon;
    std::string address;  // unix:path=...
};
struct Session_Bus_Options {
    // The desktop portal (xdg-desktop-portal and its backends) may be started on the bus.
    // Without it a request to the portal fails at once, as on a desktop that has none, so
    // the portal's settings don't reach the programs of tests that don't ask for them.
    bool portal = false;
};
std::expected<Dbus_Session, std::string> start_dbus_session(Session_Bus_Options options = {});
// A private bus that stands in for the system bus: anyone may own any name and call
// anything. Hand `address` to a child as DBUS_SYSTEM_BUS_ADDRESS.
std::expected<Dbus_Session, std::string> start_dbus_system();

// A headless Wayland compositor with its own runtime directory.
struct Wayland_Compositor {
    Temp_Dir runtime_dir;
    Process server;
    std::string display;  // socket name inside runtime_dir
    std::filesystem::path socket_path() const { return runtime_dir.path / display; }
    // NAME=value entries that point a child at this compositor.
    std::vector<std::string> env() const;
};
// `more`: further arguments (e.g. "--xwayland").
std::expected<Wayland_Compositor, std::string> start_weston(int width = 1280, int height = 800,
                                                            const std::vector<std::string>& more = {});

// An X server on a free display number.
struct X_Display {
    Temp_Dir dir;
    Process server;
    std::string display;  // ":N"
};
std::expected<X_Display, std::string> start_xvfb(int width = 1280, int height = 800);

// The lavapipe driver's manifest; Vulkan is pinned to it for every test.
std::filesystem::path lavapipe_manifest();

// Sets up the private environment of a test process (called by the test main).
void isolate_environment();

// As root, moves the test's HOME and its base folders to one to which every folder from /
// down is root's and open to no one else's writing, unlike the private HOME in /tmp: on a
// tmpfs over /mnt in a mount namespace of the calling thread's own, which what it starts
// afterwards shares (call it before the threads and programs that should see it). Made
// once; empty, HOME left as it was, when not root or without private mounts.
std::filesystem::path root_only_home();

// Within root_only_home's mount namespace, makes the password and group databases these of
// the system's with the lines given added ("name:x:uid:gid::home:shell" and
// "name:x:gid:member,member"), through copies bound over /etc/passwd and /etc/group, for
// cases that need accounts the system doesn't have (primary groups, group members). False
// when there is no such namespace (not root, or no private mounts).
bool add_accounts(const std::vector<std::string>& passwd, const std::vector<std::string>& group);

// The source tree's root, for fixtures.
std::filesystem::path source_dir();

// <build>/bin, where the build's programs are, from the running test program (<build>/tests)
// or benchmark (<build>/bench). Found at run time: a path built into the test program would
// make its every file compile differently in each clone, and miss the shared compiler cache.
std::filesystem::path program_dir();

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        struct timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
    return true;
}

// The descriptors this process has open now.
int open_fd_count();
// The descriptors process `pid` (a child of this one) has open now; -1 when it has gone.
int open_fd_count(pid_t pid);
// Sends `bytes` with `fds` (SCM_RIGHTS) attached to their start; false when a send
// fails. The caller keeps its own copies of the descriptors.
bool send_with_fds(int socket, std::string_view bytes, const std::vector<int>& fds);

}  // namespace testkit
