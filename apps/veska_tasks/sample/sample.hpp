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
#include "sys/procfs/procfs.hpp"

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
    int fdinfo_files = 0;   // fdinfo files opened
    int process_files = 0;  // files of processes opened (stat, io, cmdline, status)
    int nvidia_runs = 0;    // nvidia-smi started
    int stat_reads = 0;     // processes' stat files read
};

// Whether processes' DRM fdinfo is read: written by the loop thread (set before the first
// job, then to whether the last snapshot listed a graphics adapter), read once per sample.
extern std::atomic<bool> g_gpu_per_process;

// User id → name from a passwd text; the first line of an id wins.
using Users = std::unordered_map<std::uint32_t, std::string>;
Users load_users(std::string_view passwd);

// The source the sampling job reads; a test changes it before it starts a job.
Sample_Source& sample_source();

// A snapshot read afresh: every file opened and read again.
Snapshot take_sample(const Sample_Source& src, Sample_Stats* stats = nullptr);

// What a sampler keeps of a process between snapshots: its stat and io descriptors, read
// again from their start (a process that ended reads nothing, so a pid handed to a new
// process is never taken for the old one). A process of one thread that has not run since
// (its schedstat, far cheaper for the kernel to make, gives the same run time) changed
// nothing its stat holds but its resident memory and, when its parent ended, its parent:
// its last stat stands until its turn every `refresh_rounds` snapshots, or until its parent
// is no longer listed. What changes seldom: the command line with the names made of it,
// read again every `refresh_rounds` snapshots, and the user, every `owner_rounds`, both
// whenever the kernel's name of it changes (it started another program); these and its io,
// which only the process itself changes as it runs, are not read again while its run time
// is the one they were read at. Of its
// descriptors, while graphics use is read: those that are DRM clients, whose fdinfo alone
// is read again; all of them are looked at again when their count changes (the size of its
// fd folder, looked at while it runs and every `refresh_rounds` snapshots while it does
// not), every `fds_rounds` snapshots, and every `refresh_rounds` where the kernel gives no
// count.
struct Kept_Drm {
    std::string fd;    // the descriptor's number
    int info_fd = -1;  // its fdinfo, kept open; -1: read by path
};
struct Kept_Process {
    std::uint64_t start_time = 0;
    int stat_fd = -1, io_fd = -1;          // -1: none kept
    int sched_fd = -1;                     // its schedstat; -1: none kept, -2: none to read
    int cmdline_fd = -1, status_fd = -1;   // for the reads now and then
    int fd_dir = -1;                       // its fd folder (O_PATH), for the count of its descriptors
    bool io_denied = false;                // the io file is not ours to read
    bool fds_denied = false;               // nor its descriptors
    bool kernel = false;                   // a kernel thread: no row
    bool fds_scanned = false;              // `drm` holds what the last look at every descriptor found
    std::int64_t fd_count = -1;            // descriptors at that look; -1: no count
    std::uint64_t ticks = 0;               // processor time at the last snapshot
    std::uint64_t run_ns = 0;              // the run time schedstat gave then; 0: not read
    std::uint64_t static_run_ns = 0, owner_run_ns = 0, io_run_ns = 0;  // and at those reads
    procfs::Process_Stat stat;                                         // what its stat read last
    std::uint64_t io_bytes = 0;            // its io at the last read of it
    bool io_read = false;
    std::uint64_t read_round = 0;          // when the command line was read
    std::uint64_t owner_round = 0;         // and the user
    std::uint64_t seen_round = 0;          // the last snapshot that listed it
    std::string comm, name, app, cmd, user;
    std::vector<Kept_Drm> drm;
};
inline constexpr std::uint64_t refresh_rounds = 5, owner_rounds = 30, fds_rounds = 150;
// Kept descriptors of one /proc for the sampling job's snapshots, one after another; the
// users of passwd while the file is unchanged. Descriptors are kept while the process's
// limit leaves room (each kept process holds up to six, and one per DRM client); past it
// files are opened per read.
struct Sampler {
    std::string proc;  // the folder the kept processes are of
    std::unordered_map<std::int64_t, Kept_Process> procs;
    std::uint64_t round = 0;
    int kept_fds = 0, fd_room = -1;
    std::vector<bool> own_kept;  // by descriptor number: kept here, so none of this program's DRM clients
    Users users;
    std::int64_t passwd_mtime_ns = -1, passwd_size = -1, passwd_ino = -1;
    Sampler() = default;
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    ~Sampler();
};
// A snapshot through the sampler's kept descriptors (`src.proc` another folder than the
// kept one's: everything is let go and read afresh).
Snapshot take_sample(Sampler& kept, const Sample_Source& src, Sample_Stats* stats = nullptr);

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
