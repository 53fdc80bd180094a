/*
 * Swaps the running process for the program file that took its place on disk, provided nothing is
 * open or under way. update_check first looks for the replaced file, then asks quiet_for_restart,
 * and last reads the arguments and calls execv, so an early return leaves the process as it was.
 */
#include "apps/veska_files/ops/update.hpp"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/view/view.hpp"
#include "sys/procfs/procfs.hpp"

namespace veska_files {

bool quiet_for_restart(State& s) {
    if (s.notify_busy || s.notify_next || s.jobs_present) return false;
    // active_dialog gets no window of its own to look at, so each one is made current in turn; the
    // former one must be back in place on return.
    Window* const current = s.win;
    bool quiet = true;
    for (const auto& w : s.windows) {
        if (w->ctx_open || w->side_ctx || w->edit_row >= 0) quiet = false;
        s.win = w.get();
        if (quiet && active_dialog(s) != 0) quiet = false;
        if (!quiet) break;
    }
    s.win = current;
    return quiet;
}

void update_check(State& s) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0) return;
    const auto path = procfs::replaced_program(std::string_view(buf, std::size_t(n)));
    if (!path || path->empty() || ::access(path->c_str(), F_OK) != 0) return;
    if (!quiet_for_restart(s)) return;
    // The arguments this process was started with, as the kernel keeps them.
    auto cmd = procfs::read_cmdline("self", std::size_t(1) << 20);
    // A cut list would start the program with arguments missing.
    if (!cmd || cmd->cut || cmd->args.empty()) return;
    // The pointers lead into cmd->args, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& a : cmd->args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fputs("tanvo-files: the desktop's program was updated: starting again from it\n", stderr);
    // The new image inherits none of this one's connections.
    procfs::close_on_exec_all();
    ::execv(path->c_str(), argv.data());
    std::fputs("tanvo-files: can't start the updated program; going on as before\n", stderr);
}

}  // namespace veska_files
