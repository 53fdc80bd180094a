// What the task manager does to the selected process or application: end it, force it to
// quit, raise its window, show its program in the file manager, copy its command line, and
// the notices that say how it went.
//
// A selection names processes seen in the last snapshot, up to two seconds old, and the
// kernel gives a freed pid to the next process. So a process is signalled through a pidfd
// opened before its start time is checked against the snapshot's: a pid that now belongs to
// another process is left alone, and one that ends after the check can't be reused under
// the descriptor.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "apps/compipc/compipc.hpp"
#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_tasks {

namespace {

// The process of the snapshot is still the one at its pid.
bool same_process(const PSample& p) {
    auto st = procfs::read_process_stat(procfs::pid_entry(p.pid), sample_source().proc);
    return st && st->start_time == p.start_time && procfs::process_running(*st);
}

// Asks the compositor to raise and focus the window; no answer is awaited.
void focus_work(veska::Job& job) {
    if (auto id = veska::job_take<std::uint32_t>(job))
        (void)compipc::request(comp::ZVO_MSG_COMMAND, "focus id:" + std::to_string(*id));
}

}  // namespace

bool signal_process(const PSample& p, int sig) {
    if (p.pid < 1 || p.pid > INT32_MAX) return false;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(p.pid), 0));
    // A kernel without pidfds: the check, then the pid, with the small race it leaves.
    if (fd < 0) return errno == ENOSYS && same_process(p) && ::kill(pid_t(p.pid), sig) == 0;
    bool sent = same_process(p) && ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
    ::close(fd);
    return sent;
}

void toast(State& s, std::string text, bool alert) {
    s.toasts.push_back({++s.toast_seq, std::move(text), alert});
}

void signal_selection(State& s, int sig) {
    std::vector<int> targets;
    std::string name;
    if (s.sel_key.starts_with("g:")) {
        const int g = selected_group(s);
        if (g < 0) return;
        const Group& group = s.model.groups[std::size_t(g)];
        targets = group.procs;
        name = group.name;
    } else {
        const int p = selected_proc(s);
        if (p < 0) return;
        targets = {p};
        name = s.model.procs[std::size_t(p)].s.name;
    }
    if (targets.empty()) return;
    int reached = 0;
    for (int p : targets) reached += signal_process(s.model.procs[std::size_t(p)].s, sig) ? 1 : 0;
    if (reached == 0)
        toast(s, name + " can't be ended from here: it belongs to another user.", true);
    else
        toast(s, name + (sig == SIGKILL ? " was stopped." : " was asked to close."), false);
}

Cmd focus_group_window(const State& s, int group) {
    if (group < 0 || std::size_t(group) >= s.model.groups.size()) return {};
    const std::uint32_t window = s.model.groups[std::size_t(group)].window;
    if (window == 0) return {};
    return veska::job<Msg>(focus_work, window, veska::Handler<veska::Job_Done>{});
}

Cmd go_to_window(const State& s) { return focus_group_window(s, selected_group(s)); }

std::string program_folder(std::string_view exe) {
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string("/") : std::string(exe.substr(0, slash));
}

void show_in_files(State& s) {
    const int p = selected_proc(s);
    if (p < 0) return;
    const PSample& proc = s.model.procs[std::size_t(p)].s;
    if (proc.pid < 1) return;
    std::string exe;
    if (same_process(proc))
        exe = procfs::read_link((sample_source().proc + "/" + procfs::pid_entry(proc.pid) + "/exe").c_str());
    const std::string folder = program_folder(exe);
    if (folder.empty()) {
        toast(s, "Its program can't be found: it may belong to another user.", true);
        return;
    }
    auto started = spawn::start_detached({.argv = {"tanvo-files", folder},
                                          .out = spawn::Output::Null,
                                          .err = spawn::Output::Null,
                                          .new_session = true});
    if (!started) std::fprintf(stderr, "tanvo-tasks: tanvo-files: %s\n", spawn::failure_text(started.error()).c_str());
}

Cmd copy_command(const State& s) {
    const int p = selected_proc(s);
    if (p < 0) return {};
    return veska::copy_text<Msg>(s.model.procs[std::size_t(p)].s.cmd);
}

}  // namespace veska_tasks
