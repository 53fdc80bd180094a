// The kernel's process and system files under /proc, read into records. Every read is
// bounded: a /proc file reports no size and can be long (the "intr" line of stat grows
// with the interrupts, a command line with its arguments), so only its start is read, a
// line the cap cut is left out, and every number is checked. `root` is the folder read:
// /proc on the machine, a fixture tree in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace procfs {

inline constexpr std::string_view machine_root = "/proc";
// Where the reads stop: the text files wanted here are a few KiB at most.
inline constexpr std::size_t text_cap = 64 * 1024;

// The whole lines of the first `cap` bytes of the file; a line the cap cut is left out.
// Nullopt when the file cannot be read (missing, not a regular file).
std::optional<std::string> read_lines(const std::string& path, std::size_t cap = text_cap);

// A sampler's reads, which allocate nothing: the file read into the caller's buffer until
// the buffer is full or the file ends. The text lies in `buf`; nullopt when the file cannot
// be opened or gives no byte (a kernel thread's cmdline). Never blocks (a FIFO gives nullopt).
std::optional<std::string_view> read_into(const char* path, std::span<char> buf);
// The target of a link ("/proc/7/exe"), less the " (deleted)" of a removed file; empty when
// it cannot be read or is 4096 bytes or longer.
std::string read_link(const char* path);
// For a program that starts again from its file once an update has replaced it: the path
// the running program file had, from the text of "/proc/self/exe"; nullopt while the file
// is intact (no " (deleted)" mark) or when the text is shorter than the mark or longer than
// 4,095 bytes.
std::optional<std::string> replaced_program(std::string_view exe_link);
// Marks every descriptor of this process from 3 up close-on-exec, so that a new image (or a
// program started) inherits none of them.
void close_on_exec_all();

// ---- the machine ----

// Processor time in clock ticks, all processors together.
struct Cpu_Times {
    std::uint64_t total = 0;  // the first eight counters: user to steal
    std::uint64_t idle = 0;   // idle and iowait
};
// The "cpu" line that opens /proc/stat; nullopt unless its first eight counters are numbers.
std::optional<Cpu_Times> cpu_times(std::string_view stat);
// How busy the processors were between two readings, 0 to 100 per cent; nullopt when
// `then` was no reading (zero) or the counters did not grow or went back.
std::optional<float> cpu_busy(const Cpu_Times& then, const Cpu_Times& now);

// The kibibytes of `key` (as "MemTotal") at the start of a line "MemTotal:  16318504 kB",
// as /proc/meminfo and a process's status write them; nullopt when the key is missing or
// its value is no whole number of at most what a 64-bit count of bytes holds.
std::optional<std::int64_t> kib_of(std::string_view text, std::string_view key);

// Memory figures in KiB; 0 where meminfo has none.
struct Memory {
    std::int64_t total_kib = 0, available_kib = 0, swap_total_kib = 0, swap_free_kib = 0;
    std::int64_t cached_kib = 0;  // the page cache ("Cached", not "SwapCached")
};
Memory memory(std::string_view meminfo);

// The processors /proc/stat counts ("cpu0", "cpu1"… lines); at least 1.
int cpu_count(std::string_view stat);
// The one-minute load average, the first word of loadavg.
std::optional<float> load_average(std::string_view loadavg);
// The mean of every processor's "cpu MHz" in cpuinfo; 0 when none is given.
float cpu_mhz(std::string_view cpuinfo);
// The processor from cpuinfo: the first non-empty model name ("Processor" when none is),
// the logical processors, and the physical cores summed over the packages ("physical id"
// with its "cpu cores"; the logical count when no package says).
struct Cpu_Description {
    std::string model;
    int logical = 0, cores = 0;
};
Cpu_Description cpu_description(std::string_view cpuinfo);

// A whole disk by its kernel name: sda, nvme0n1, mmcblk0, vda, hdc (and mmcblk0boot0), not
// a partition (sda1, nvme0n1p2), a loop, RAM, mapper, optical or floppy device.
bool whole_disk(std::string_view name);
struct Disk_Counters {
    std::string name;
    std::uint64_t read_bytes = 0, write_bytes = 0;  // since boot
};
// The whole disks of diskstats in file order; lines of fewer than 10 fields are left out.
std::vector<Disk_Counters> disk_counters(std::string_view diskstats);
struct Net_Counters {
    std::string name;
    std::uint64_t rx_bytes = 0, tx_bytes = 0;
};
// The interfaces of net/dev in file order, but "lo"; lines of fewer than 9 counters are left out.
std::vector<Net_Counters> net_counters(std::string_view netdev);

std::optional<Cpu_Times> read_cpu_times(std::string_view root = machine_root);
std::optional<Memory> read_memory(std::string_view root = machine_root);
// Seconds since boot, from uptime.
std::optional<double> read_uptime(std::string_view root = machine_root);
// The machine's name, from sys/kernel/hostname, trimmed; nullopt when unreadable or empty.
std::optional<std::string> read_hostname(std::string_view root = machine_root);
// The value of `key` ("model name") of the first processor in cpuinfo, trimmed.
std::optional<std::string> read_cpuinfo(std::string_view key, std::string_view root = machine_root);

// ---- processes ----

// A process's folder: "self", or its number as text. Readers refuse any other entry, so
// a number from a file (0, negative, "../x") never names another file.
inline constexpr std::string_view self = "self";
std::string pid_entry(long long pid);  // empty (refused) outside 1 to INT32_MAX

// The fields of a process's stat line that programs read. The command name lies between
// the first "(" and the last ")" (it may hold either and spaces); fields the line stops
// before are 0.
struct Process_Stat {
    int pid = 0;
    std::string comm;  // at most 15 bytes, as the kernel keeps it
    char state = 0;    // R, S, D, Z, T, X…
    int ppid = 0;
    std::uint64_t utime = 0, stime = 0;  // clock ticks in user and kernel mode
    long long threads = 0;
    std::uint64_t start_time = 0;  // clock ticks after boot
    std::uint64_t vsize = 0;       // bytes
    long long rss_pages = 0;
    int fields = 0;  // the fields after the name, the state the first: a live process has over 40
};
// Nullopt unless the line holds a pid, a command name and a state; also when a field the
// line holds is no number.
std::optional<Process_Stat> process_stat(std::string_view line);
// Alive: neither a zombie nor dead.
bool process_running(const Process_Stat& s);

std::optional<Process_Stat> read_process_stat(std::string_view entry, std::string_view root = machine_root);
// The command name from comm, without its newline.
std::optional<std::string> read_comm(std::string_view entry, std::string_view root = machine_root);
// The arguments of cmdline, read to `cap` bytes: `cut` when it went on (its last argument
// is then cut short). A kernel thread's is empty.
struct Cmdline {
    std::vector<std::string> args;
    bool cut = false;
};
std::optional<Cmdline> read_cmdline(std::string_view entry, std::size_t cap, std::string_view root = machine_root);
// The kibibytes of `key` ("VmRSS") in the process's status.
std::optional<std::int64_t> read_status_kib(std::string_view entry, std::string_view key,
                                            std::string_view root = machine_root);
// The resident size in bytes, from statm (cheaper than status, for a loop).
std::optional<std::int64_t> read_resident_bytes(std::string_view entry, std::string_view root = machine_root);
// The real user id, the first number of status's "Uid:" line.
std::optional<std::uint32_t> status_uid(std::string_view status);
// The bytes a process read and wrote on storage: "read_bytes" plus "write_bytes" of its io
// file, each 0 where missing.
std::uint64_t io_bytes(std::string_view io);

// ---- graphics use, from the DRM drivers' lines in a process's fdinfo ----

// The first number after the first `key` ("drm-client-id:") in the text (a 0x prefix is
// read as hex; a unit after it is left); nullopt when the key is missing or no number follows.
std::optional<std::uint64_t> fdinfo_value(std::string_view text, std::string_view key);
// The busy nanoseconds of every "drm-engine-…:" line of one descriptor, "drm-engine-capacity-…" left out.
std::uint64_t fdinfo_engine_ns(std::string_view text);
struct Gpu_Use {
    std::uint64_t engine_ns = 0;
    std::uint64_t memory_bytes = 0;  // "drm-memory-vram", else "drm-total-local0", else "drm-total-vram"
    int files_read = 0;              // fdinfo files opened
};
// One descriptor's fdinfo text added to `use` when it is a DRM client not yet in `clients`
// (which it then joins); false when the descriptor is no DRM client.
bool add_fdinfo(Gpu_Use& use, std::string_view text, std::vector<std::uint64_t>& clients);
// Summed over the process's distinct DRM clients (a client on two descriptors counts once).
Gpu_Use read_gpu_use(std::string_view entry, std::string_view root = machine_root);

// The numbered entries of the folder, unsorted.
std::vector<int> list_pids(std::string_view root = machine_root);

}  // namespace procfs
