// Taking a snapshot: the processes of /proc with their users, applications and graphics
// use, the compositor's windows, and the machine-wide figures (devices/devices.hpp). It
// runs on the sampling job's thread; every file that cannot be read leaves its figure at 0
// or its process out, and a snapshot always comes back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/veska_tasks/sample/snapshot.hpp"

namespace appdb { struct App_List; }

namespace veska_tasks {

// Where a sample reads: the machine's folders, or a test's trees.
struct Sample_Source {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string passwd = "/etc/passwd";
    std::chrono::milliseconds nvidia_deadline{2000};
    bool windows = true;  // ask the compositor for its windows
};
// What a sample did, for tests and the benchmark.
struct Sample_Stats {
    int fdinfo_files = 0;  // fdinfo files opened
    int nvidia_runs = 0;   // nvidia-smi started
};

// Whether processes' DRM fdinfo is read: written by the loop thread (set before the first
// job, then to whether the last snapshot listed a graphics adapter), read once per sample.
extern std::atomic<bool> g_gpu_per_process;

// The source the sampling job reads; a test changes it before it starts a job.
Sample_Source& sample_source();

Snapshot take_sample(const Sample_Source& src, Sample_Stats* stats = nullptr);

// User id → name from a passwd text; the first line of an id wins.
using Users = std::unordered_map<std::uint32_t, std::string>;
Users load_users(std::string_view passwd);

// One process's row; none for a kernel thread, a zombie, or a process gone while read.
std::optional<PSample> sample_pid(std::int64_t pid, const Users& users, const Sample_Source& src, bool gpu,
                                  Sample_Stats* stats = nullptr);

// The display name and the grouping name of a process from its kernel name and its
// arguments. The kernel keeps 15 bytes of a name, so a longer executable's name is taken
// from the command; an interpreter (python3, sh, perl…) is known by its script, so that
// unrelated scripts are not one application. `cmd` is the row's command line, `args` its
// arguments as cmdline holds them.
struct Names {
    std::string name, app;
};
Names process_names(std::string_view comm, std::string_view cmd, std::span<const std::string_view> args);

// The compositor's window list (a JSON array) as the windows of processes: those marked
// to be left out of task lists and those without a pid are dropped. Empty for a reply
// that is no array of objects.
std::vector<Window> windows_of(std::string_view reply);
// The list asked of the compositor through TANVOSOCK; empty when it cannot be had.
std::vector<Window> read_windows();

// The display name and icon of an application: the first id the application list knows,
// else the second id itself and no icon.
struct App_Name {
    std::string_view name, icon;
};
App_Name app_names(const appdb::App_List& apps, std::string_view first, std::string_view second);

}  // namespace veska_tasks
