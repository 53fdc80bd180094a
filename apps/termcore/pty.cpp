// The pseudo-terminal and its child: made with forkpty, the child's environment built
// before the fork (nothing here changes this process's own), and the children of closed
// terminals waited for.
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "apps/termcore/pty.hpp"
#include "sys/spawn/spawn.hpp"

namespace termcore {

namespace {
// Children of freed terminals not yet waited for (loop thread only).
std::vector<int>& orphans() {
    static std::vector<int> list;
    return list;
}
}  // namespace

Pty pty_spawn(std::span<const std::string> argv, const std::string& cwd, int rows, int cols) {
    if (argv.empty()) return {};
    static const std::string vars[] = {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=tanvo-console"};
    std::vector<std::string> env = spawn::env_with(vars);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> own(argv.begin(), argv.end());
    for (auto& a : own) args.push_back(a.data());
    args.push_back(nullptr);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int fd = -1;
    pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0) return {};
    if (pid == 0) {
        for (int sig = 1; sig < 32; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
        }
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return {fd, pid, true};
}

void orphan_add(int pid) {
    if (pid > 0) orphans().push_back(pid);
}

std::size_t term_reap_orphans() {
    auto& list = orphans();
    std::erase_if(list, [](int pid) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
    return list.size();
}

}  // namespace termcore
