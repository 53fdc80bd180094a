// For the core's tests: a state made as the program makes it, and the commands it returns
// carried out on the test's thread (jobs run to their end, their messages collected;
// delays and cancels written down).
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/veska_files/core/state.hpp"

namespace veska_files::testing {

// init() for this command line (without the program's name).
State state_for(const std::vector<std::string>& args);

struct Ran {
    std::vector<Msg> posted;  // by jobs, in order
    struct Delayed {
        std::int64_t ms = 0;
        Msg msg;
    };
    std::vector<Delayed> delays;
    std::vector<std::uint64_t> cancels;
    std::vector<std::string> opened;  // paths handed to their default application
    std::vector<veska::Reveal_Ask> reveals;
    std::vector<platform::Notify_Desc> notes;  // notifications shown, in order
    int note_closes = 0;
    int jobs = 0;
    std::vector<std::string> secrets_asked;  // "service/account" of each keyring request
};
// Runs the command (a batch in order); jobs run here, synchronously.
Ran run(Cmd c);
// Runs the command as `run` does, but each job on a thread of its own as the program runs
// it, handing every message the job posts to `on_post` on this thread as it arrives;
// returns once every job has ended and all it posted was handed over.
Ran run_live(Cmd c, const std::function<void(Msg&)>& on_post);
// Hands every posted message to update, running what each returns, until none is left;
// returns the delays and cancels met on the way.
Ran settle(State& s, Cmd c);
// The names of the window's rows, in order.
std::vector<std::string> row_names(const State& s);
// The names of the window's selected rows, in row order.
std::vector<std::string> selected(const State& s);
// A child in a mount namespace of its own with a tmpfs at `at` (mount options, or none);
// the child's exit code comes back (77: no mounting here).
template <class Fn>
int in_mount_child(const std::filesystem::path& at, const char* options, Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", at.c_str(), "tmpfs", 0, options) != 0)
            ::_exit(77);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}
// A file of `text` at `path`, its folders made first.
void put(const std::string& path, const std::string& text = {});
// `size` bytes of seeded noise at `path`: a file no chunking or packing makes small.
void put_noise(const std::string& path, std::size_t size, std::uint64_t seed);
// The bytes of the file at `path`; empty when it can't be read.
std::string text_of(const std::filesystem::path& path);

}  // namespace veska_files::testing
