// Starting other programs. A program is named by its argv (no shell unless the caller
// builds a `/bin/sh -c` line with `sh_argv`, quoting every inserted part with `sh_quote`)
// and looked up in PATH before the fork; the child makes only async-signal-safe calls, so
// threaded programs may start children. The child gets default signal dispositions and an
// empty signal mask, and no descriptor of the caller but 0-2 (and `keep_fds`): every
// descriptor made here is close-on-exec, only the child's dup2 puts one at 0-2, and the child
// closes the rest of the caller's table as it starts, so that it finds numbers free for what it
// is given whatever the caller holds.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace spawn {

enum class Input : std::uint8_t { Null, Inherit, Bytes };
enum class Output : std::uint8_t { Inherit, Null, Capture, Fd };

struct Options {
    std::vector<std::string> argv;  // argv[0] without a '/' is looked up in PATH
    // A private environment of NAME=value entries (see `env_with`); nullopt: the caller's.
    std::optional<std::vector<std::string>> env;
    Input input = Input::Null;
    std::string input_bytes;  // the child's standard input with Input::Bytes
    Output out = Output::Inherit, err = Output::Inherit;
    int out_fd = -1, err_fd = -1;         // with Output::Fd
    std::size_t capture_max = 16u << 20;  // bytes kept of a captured stream; the rest is read and dropped
    bool new_session = false;             // setsid: a session and process group of its own
    bool new_group = false;               // a process group of its own
    int death_signal = 0;                 // sent to the child when the caller ends (PR_SET_PDEATHSIG)
    std::vector<int> keep_fds;            // descriptors the child keeps at the same number (64 at most)
    // Descriptors the child gets at another number: {the caller's, the child's} (above 2; 16 at most).
    std::vector<std::array<int, 2>> give_fds;
    // The child's working folder; empty: the caller's. One that can't be entered fails the
    // start (Step::Setup, its errno); a program named by a relative path is found from the
    // caller's folder all the same.
    std::string cwd;
    // `run` kills the child (and its group) once this is true, looking every 50 ms: a job
    // asked to stop does not wait for a child that hangs.
    const std::atomic<bool>* cancel = nullptr;
    std::uint64_t address_space = 0;  // above 0: the child's address-space limit in bytes (RLIMIT_AS)
    bool no_new_privs = false;        // the child and what it runs gain no privileges by exec
};

enum class Step : std::uint8_t { Lookup, Setup, Fork, Exec };
struct Failure {
    Step step;
    int code;  // errno; ENOENT from Lookup for a program not in PATH
};
std::string_view step_name(Step step);
// "fork: Resource temporarily unavailable"
std::string failure_text(const Failure& f);

// A started child and the caller's ends of its pipes (-1 where there is none), each
// close-on-exec. The caller reaps the child.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};
// Input::Bytes is not written by `start`: the caller writes to `in` (see `run`).
std::expected<Child, Failure> start(const Options& options);

// A close-on-exec pidfd of the child (-1 when the kernel has none). Taken before the child
// is reaped, it keeps naming that process: a signal sent through it after the child has
// ended and been reaped fails with ESRCH rather than reaching a process that got its id.
int pidfd_of(pid_t pid);
// Sends `sig` through the pidfd; false when the process has ended (or the fd is bad).
bool signal_pidfd(int pidfd, int sig);

// How a child ended, from waitpid.
struct Exit {
    bool exited = false;  // exit(code)
    int code = 0;
    int signal = 0;          // killed by this signal
    bool timed_out = false;  // killed with SIGKILL at the deadline
    bool cancelled = false;  // killed with SIGKILL when `cancel` became true
};
Exit exit_of(int wait_status);
// The shell's number for it: the exit code, or 128 + the signal.
int shell_code(const Exit& e);

struct Result {
    Exit exit;
    std::string out, err;  // captured output, at most capture_max bytes each
    bool out_cut = false, err_cut = false;
};
// Starts, writes the input (a child that stops reading does not end the caller with
// SIGPIPE), collects captured output, and waits for the end. At the deadline, or once
// `cancel` is true, the child (and its process group when it has one) is killed.
std::expected<Result, Failure> run(const Options& options,
                                   std::chrono::milliseconds deadline = std::chrono::milliseconds::max());

// The standard output of a program that ran to its end with status 0 (its standard error
// dropped); nullopt when it could not start, was killed, passed the deadline or failed.
std::optional<std::string> output_of(std::vector<std::string> argv,
                                     std::chrono::milliseconds deadline = std::chrono::minutes(2));

// Starts a program that outlives the caller and is nobody's child to reap: a double fork,
// the middle process waited for here. Pipes are not offered (Input::Null or Inherit,
// outputs Inherit, Null or Fd).
std::expected<void, Failure> start_detached(const Options& options);

// write(2) to a child's pipe: when its reader is gone it fails with EPIPE instead of
// raising SIGPIPE (the signal is blocked for the call in this thread alone).
ssize_t write_quietly(int fd, const char* data, std::size_t n);

// ---- outside programs run on a file they were handed ----
// A converter, a thumbnailer or a rasteriser run on a file from anywhere gets an address-space
// limit (`Options::address_space`) beside its deadline, so that a file made to exhaust it is
// refused rather than taking the machine's memory.

// The limit for one that makes a picture of `pixels` pixels: `base` for its code, libraries
// and stacks, and `per_pixel` bytes for each pixel of the pictures it works on (saturating).
std::uint64_t picture_memory(std::uint64_t base, std::int64_t pixels, std::uint64_t per_pixel);
// The variables that keep such a program's threads from spending the limit on address space
// they reserve and never use: one malloc arena (each takes 64 MiB), one worker in librsvg's
// pool (one a processor, each with its stack and arena).
std::vector<std::string> bounded_env();
// Whether a program's standard error says that memory ran out (an allocation refused: the
// system's words for ENOMEM, Rust's and C++'s allocation failures, cairo's and librsvg's).
bool said_out_of_memory(std::string_view err);

// {"/bin/sh", "-c", line}
std::vector<std::string> sh_argv(std::string_view line);
// `s` as one word of a shell line: in single quotes, each ' written as '\''.
std::string sh_quote(std::string_view s);

// The first executable regular file `name` in the PATH of `env` (the caller's PATH when
// nullptr, "/usr/local/bin:/usr/bin:/bin" when unset); empty when there is none. A name
// with a '/' is checked as it stands.
std::string find_in_path(std::string_view name, const std::vector<std::string>* env = nullptr);
// The caller's environment with `changes` (NAME=value) replacing or adding entries.
std::vector<std::string> env_with(std::span<const std::string> changes);

}  // namespace spawn
