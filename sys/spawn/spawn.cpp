/*
 * Starts programs with fork and execve, and can feed their input, capture their output and stop
 * them at a deadline. start_impl resolves the program and fills a Plan before the fork; the child
 * only applies it, and reports a failed step as an errno through a close-on-exec pipe. A
 * successful exec closes that pipe, so the parent knows the outcome before it returns. run builds
 * on start with a poll loop that moves the bytes and reaps the child. The remaining functions
 * prepare arguments and environments or interpret results.
 */
#include "sys/spawn/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

extern char** environ;

namespace spawn {

namespace {

// Resetting the number to -1 makes a second call harmless, so cleanup paths can close everything
// without tracking what is still open.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Everything the child needs, made before the fork: the child allocates nothing.
struct Plan {
    // The pointers borrow from the options and from locals of start_impl, which must stay alive
    // until the fork; the child then reads its own copy of that memory.
    const char* exe = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int source[3] = {-1, -1, -1};  // what becomes 0, 1, 2; -1 leaves it as inherited
    const int* keep = nullptr;
    std::size_t keep_count = 0;
    const std::array<int, 2>* give = nullptr;
    std::size_t give_count = 0;
    bool new_session = false, new_group = false;
    int death_signal = 0;
    std::uint64_t address_space = 0;
    bool no_new_privs = false;
    const char* cwd = nullptr;
    pid_t parent = 0;
    int report = -1;  // the error pipe's write end
};

// Sends the errno to the parent, which takes a full int on the pipe as a failed start. _exit skips
// the exit handlers and stdio buffers copied from the caller.
[[noreturn]] void child_fail(int report, int code) {
    while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// These bound the child's stack arrays. start_impl refuses longer lists before it forks, so the
// loops in the child need no check of their own.
constexpr std::size_t keep_max = 64, give_max = 16;

// In the child: every descriptor of the caller above 2 is closed but those it asked to pass on
// (and the error pipe), before any is moved. The caller's table may take every number below
// the child's descriptor limit (a compositor with thousands of clients, whose children get back
// the limit it was started with), where the moves below would find no number free.
void close_all_but_asked(const Plan& p) {
    int asked[3 + keep_max + give_max + 1];
    std::size_t n = 0;
    for (int fd : p.source)
        if (fd >= 3) asked[n++] = fd;
    for (std::size_t i = 0; i < p.keep_count; ++i) asked[n++] = p.keep[i];
    for (std::size_t i = 0; i < p.give_count; ++i) asked[n++] = p.give[i][0];
    asked[n++] = p.report;
    // Sorted order lets the gaps between wanted numbers be closed as ranges. For 5, 5 and 9, the
    // loop closes 3-4, skips the duplicate, closes 6-8 and leaves from at 10 for the last call.
    std::sort(asked, asked + n);
    unsigned from = 3;
    for (std::size_t i = 0; i < n; ++i) {
        if (asked[i] < 3) continue;
        const unsigned fd = static_cast<unsigned>(asked[i]);
        if (fd > from) ::close_range(from, fd - 1, 0);
        // The max keeps from at 6 when a second 5 arrives.
        from = std::max(from, fd + 1);
    }
    ::close_range(from, ~0u, 0);
}

// In the child, from the fork to execve: async-signal-safe calls only.
[[noreturn]] void child_main(const Plan& p) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // An exec resets caught signals by itself but passes ignored ones on, so each is set to its
    // default here. SIGKILL and SIGSTOP cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    // start_impl blocked every signal before the fork, and the mask survives an exec. It is opened
    // only now that no handler of the caller is left to run.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A new session also brings a new process group, so setpgid is needed only without one.
    if (p.new_session) {
        if (::setsid() < 0) child_fail(p.report, errno);
    } else if (p.new_group && ::setpgid(0, 0) != 0) {
        child_fail(p.report, errno);
    }
    if (p.death_signal) {
        if (::prctl(PR_SET_PDEATHSIG, p.death_signal) != 0) child_fail(p.report, errno);
        // If the caller died before the prctl call, no signal will ever come. The child then has
        // another parent, which this comparison detects.
        if (::getppid() != p.parent) ::_exit(0);  // the caller is gone already
    }
    if (p.address_space) {
        const rlimit limit{p.address_space, p.address_space};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) child_fail(p.report, errno);
    }
    if (p.no_new_privs && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_fail(p.report, errno);
    // start_impl has already made a relative program path absolute, so this change of directory
    // does not affect which file is executed.
    if (p.cwd && ::chdir(p.cwd) != 0) child_fail(p.report, errno);
    close_all_but_asked(p);
    // A source that sits on 0-2 moves up first, so that no dup2 overwrites another's.
    int source[3];
    for (int i = 0; i < 3; ++i) {
        source[i] = p.source[i];
        if (source[i] >= 0 && source[i] < 3 && source[i] != i) {
            // With output going to 2 and errors to 1, the sources first become, say, 3 and 4, and
            // the dup2 calls below then swap them correctly. Without this, the first dup2 would
            // overwrite descriptor 1 before it was used.
            source[i] = ::fcntl(source[i], F_DUPFD_CLOEXEC, 3);
            if (source[i] < 0) child_fail(p.report, errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (source[i] < 0) continue;
        if (source[i] == i) {
            // dup2 onto the same number does nothing and would leave a close-on-exec flag set, so
            // the flag is cleared by hand.
            if (::fcntl(i, F_SETFD, 0) != 0) child_fail(p.report, errno);
        } else if (::dup2(source[i], i) < 0) {
            child_fail(p.report, errno);
        }
    }
    // Descriptors the caller left open by mistake go too; the asked-for ones stay.
    ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    // The range call above marked these too, so the flag comes off again. The report pipe keeps
    // its flag: its closing at the exec is what tells the parent of success.
    for (std::size_t i = 0; i < p.keep_count; ++i)
        if (::fcntl(p.keep[i], F_SETFD, 0) != 0) child_fail(p.report, errno);
    // Given descriptors move above every target first, so that no dup2 overwrites another's
    // source; the copies are close-on-exec, the targets not.
    int moved[give_max];
    for (std::size_t i = 0; i < p.give_count; ++i)
        if ((moved[i] = ::fcntl(p.give[i][0], F_DUPFD_CLOEXEC, 64)) < 0) child_fail(p.report, errno);
    for (std::size_t i = 0; i < p.give_count; ++i)
        if (p.give[i][1] < 3 || ::dup2(moved[i], p.give[i][1]) < 0) child_fail(p.report, errno ? errno : EINVAL);
    ::execve(p.exe, p.argv, p.envp);
    // execve returns only when it fails.
    child_fail(p.report, errno);
}

// Returns once the exec has succeeded or a step has failed. With detached set, a middle process
// forks the real child and exits, so the caller gets no pid and has nothing to reap later.
std::expected<Child, Failure> start_impl(const Options& o, bool detached) {
    if (o.argv.empty() || o.argv[0].empty()) return std::unexpected(Failure{Step::Lookup, EINVAL});
    const std::vector<std::string>* env = o.env ? &*o.env : nullptr;
    std::string exe = find_in_path(o.argv[0], env);
    if (exe.empty()) return std::unexpected(Failure{Step::Lookup, ENOENT});
    if (!o.cwd.empty()) {
        if (::access(o.cwd.c_str(), X_OK) != 0) return std::unexpected(Failure{Step::Setup, errno});
        // The path was found relative to the caller's directory, but the child changes directory
        // before the exec. Found from /home, bin/tool becomes /home/bin/tool.
        if (!exe.starts_with('/')) {
            char here[4096];
            if (!::getcwd(here, sizeof here)) return std::unexpected(Failure{Step::Setup, errno});
            exe = std::string(here) + "/" + exe;
        }
    }
    // These arrays hold pointers into the strings of the options, so nothing is copied. execve
    // wants a null pointer at the end of each.
    std::vector<char*> argv, envp;
    for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (env) {
        for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    Child c;
    int null_fd = -1, report[2] = {-1, -1};
    // Pipe ends that only the child uses. The parent closes its copies after the fork, or on
    // failure. A descriptor supplied through Output::Fd is not listed, so it stays open for the
    // caller.
    std::vector<int> child_ends;
    // The code is passed by value, so the errno is read before the close calls here can change it.
    auto fail = [&](Step step, int code) {
        for (int& fd : child_ends) close_fd(fd);
        close_fd(null_fd);
        close_fd(report[0]);
        close_fd(report[1]);
        close_fd(c.in);
        close_fd(c.out);
        close_fd(c.err);
        return std::unexpected(Failure{step, code});
    };
    // Opened at most once and shared by each stream that asks for it.
    auto null_dev = [&]() {
        if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        return null_fd;
    };
    Plan p;
    switch (o.input) {
        case Input::Inherit:
            break;
        case Input::Null:
            if ((p.source[0] = null_dev()) < 0) return fail(Step::Setup, errno);
            break;
        case Input::Bytes: {
            // A detached start returns no Child, so nobody would hold the other end of the pipe.
            if (detached) return fail(Step::Setup, EINVAL);
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Step::Setup, errno);
            child_ends.push_back(fds[0]);
            c.in = fds[1];
            p.source[0] = fds[0];
            break;
        }
    }
    for (int i = 1; i <= 2; ++i) {
        Output how = i == 1 ? o.out : o.err;
        int given = i == 1 ? o.out_fd : o.err_fd;
        int& mine = i == 1 ? c.out : c.err;
        switch (how) {
            case Output::Inherit:
                break;
            case Output::Null:
                if ((p.source[i] = null_dev()) < 0) return fail(Step::Setup, errno);
                break;
            case Output::Fd:
                if (given < 0) return fail(Step::Setup, EBADF);
                p.source[i] = given;
                break;
            case Output::Capture: {
                if (detached) return fail(Step::Setup, EINVAL);
                int fds[2];
                if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Step::Setup, errno);
                child_ends.push_back(fds[1]);
                mine = fds[0];
                p.source[i] = fds[1];
                break;
            }
        }
    }
    if (o.keep_fds.size() > keep_max || o.give_fds.size() > give_max) return fail(Step::Setup, EINVAL);
    // Both ends are close-on-exec from the moment they exist, so a program started by another
    // thread does not inherit them through an exec.
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(Step::Setup, errno);
    p.exe = exe.c_str();
    p.argv = argv.data();
    p.envp = env ? envp.data() : environ;
    p.keep = o.keep_fds.data();
    p.keep_count = o.keep_fds.size();
    p.give = o.give_fds.data();
    p.give_count = o.give_fds.size();
    p.new_session = o.new_session;
    p.new_group = o.new_group;
    // A detached child's parent is the middle process, not p.parent, so the getppid check in
    // child_main would make it exit.
    p.death_signal = detached ? 0 : o.death_signal;
    p.address_space = o.address_space;
    p.no_new_privs = o.no_new_privs;
    p.cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
    p.parent = ::getpid();
    p.report = report[1];

    // No handler of the caller may run in the child before its dispositions are reset.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (detached) {
            // When the middle process exits, the grandchild is given a new parent, which reaps it
            // in place of the caller.
            pid_t grandchild = ::fork();
            if (grandchild < 0) child_fail(p.report, errno);
            if (grandchild > 0) ::_exit(0);
        }
        child_main(p);
    }
    // Saved at once, before later calls can change it.
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return fail(Step::Fork, fork_errno);
    // While the parent held a write end, reading the captured output would never reach its end.
    for (int& fd : child_ends) close_fd(fd);
    close_fd(null_fd);
    // Without this close, the read below would wait forever after a successful exec, since the
    // parent itself would still hold a write end.
    close_fd(report[1]);
    // The report pipe ends at the exec (end of file) or carries the child's errno.
    int code = 0;
    ssize_t n;
    while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    close_fd(report[0]);
    // A child that reported an error is about to exit, and a detached start's middle process exits
    // at once, so both are reaped here. A child that started normally is left for the caller to
    // reap.
    if (n == sizeof code || detached) {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    if (n == sizeof code) return fail(Step::Exec, code);
    c.pid = detached ? -1 : pid;
    return c;
}

// Reads what `fd` has now into `into` (up to `max`, the rest dropped); false at its end.
bool drain(int fd, std::string& into, std::size_t max, bool& cut) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means empty for now but still open; other errors count as the end.
        if (n < 0) return errno == EAGAIN;
        if (n == 0) return false;
        // With max 100 and 90 bytes held, a read of 30 keeps 10 and sets cut. Reading goes on past
        // the limit so that the child does not block on a full pipe.
        std::size_t keep = std::min(std::size_t(n), max - std::min(max, into.size()));
        into.append(buf, keep);
        if (keep < std::size_t(n)) cut = true;
    }
}

void set_nonblocking(int fd) {
    // Only the parent's end changes. The other end of a pipe has its own status flags, so the
    // child still sees ordinary blocking descriptors.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// Writes without letting a closed pipe kill the process. SIGPIPE is blocked for this thread alone,
// and one raised by the write is consumed before the old mask returns.
ssize_t write_quietly(int fd, const char* data, std::size_t n) {
    sigset_t pipe_set, old, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigemptyset(&pending);
    ::sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE);
    ssize_t w = ::write(fd, data, n);
    int e = errno;
    // A SIGPIPE that was pending before the write is not ours to consume, so it is left for the
    // caller.
    if (w < 0 && e == EPIPE && !was_pending) {
        timespec zero{};
        while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls after the write may have changed errno, and run decides by it whether to try
    // again.
    errno = e;
    return w;
}

std::string_view step_name(Step step) {
    switch (step) {
        case Step::Lookup:
            return "lookup";
        case Step::Setup:
            return "setup";
        case Step::Fork:
            return "fork";
        case Step::Exec:
            return "exec";
    }
    return "start";
}

std::string failure_text(const Failure& f) {
    std::string s(step_name(f.step));
    s += ": ";
    s += std::strerror(f.code);
    return s;
}

std::expected<Child, Failure> start(const Options& options) {
    return start_impl(options, false);
}

std::expected<void, Failure> start_detached(const Options& options) {
    // Nothing is lost by dropping the Child: its pid is -1, and pipes are refused for detached
    // starts.
    auto c = start_impl(options, true);
    if (!c) return std::unexpected(c.error());
    return {};
}

// A status that is neither an exit nor a death by signal leaves the Exit at its defaults.
Exit exit_of(int st) {
    Exit e;
    if (WIFEXITED(st)) {
        e.exited = true;
        e.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        e.signal = WTERMSIG(st);
    }
    return e;
}

// A pidfd becomes readable when the process ends, which lets run wait for exit and output in one
// poll. On -1, run falls back to short waits.
int pidfd_of(pid_t pid) {
    int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

bool signal_pidfd(int pidfd, int sig) {
    // A pidfd keeps naming the same process, so the signal cannot reach another one that was later
    // given the same pid.
    return pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

int shell_code(const Exit& e) {
    // The shell's convention: a child killed by signal 9 gives 137.
    return e.exited ? e.code : 128 + e.signal;
}

std::optional<std::string> output_of(std::vector<std::string> argv, std::chrono::milliseconds deadline) {
    Options o;
    o.argv = std::move(argv);
    o.out = Output::Capture;
    o.err = Output::Null;
    auto r = run(o, deadline);
    if (!r || !r->exit.exited || r->exit.code != 0) return std::nullopt;
    return std::move(r->out);
}

// Each pass checks for cancellation and the deadline, waits in poll, moves what bytes it can, and
// tries to reap the child. Input and output are served together, because writing all the input
// first could deadlock with a child blocked on its own full output pipe.
std::expected<Result, Failure> run(const Options& options, std::chrono::milliseconds deadline) {
    auto started = start(options);
    if (!started) return std::unexpected(started.error());
    Child c = *started;
    Result r;
    using clock = std::chrono::steady_clock;
    const bool bounded = deadline != std::chrono::milliseconds::max();
    // Adding milliseconds::max() to the current time would overflow, so an unbounded run skips the
    // sum.
    const clock::time_point until = bounded ? clock::now() + deadline : clock::time_point::max();
    int pidfd = pidfd_of(c.pid);
    set_nonblocking(c.in);
    set_nonblocking(c.out);
    set_nonblocking(c.err);
    std::size_t written = 0;
    const std::string& input = options.input_bytes;
    // With nothing to send, closing at once gives the child end of file instead of a wait.
    if (c.in >= 0 && input.empty()) close_fd(c.in);
    bool reaped = false;
    int status = 0;
    while (!reaped) {
        pollfd fds[4];
        int n = 0;
        if (c.in >= 0) fds[n++] = {c.in, POLLOUT, 0};
        if (c.out >= 0) fds[n++] = {c.out, POLLIN, 0};
        if (c.err >= 0) fds[n++] = {c.err, POLLIN, 0};
        if (pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
        // With a pidfd, the child's end wakes poll, so the wait may be endless. Without one it is
        // looked for every 10 ms. A cancel flag wakes nothing, so it caps the wait at 50 ms.
        int wait_ms = pidfd >= 0 ? -1 : 10;
        if (options.cancel) wait_ms = wait_ms < 0 ? 50 : wait_ms;
        const bool cancelled = options.cancel && options.cancel->load(std::memory_order_acquire);
        // Rounding up turns 0.4 ms into 1, so the deadline is not declared early and poll does not
        // spin on a zero timeout. An unbounded run has a constant 1 and never expires.
        auto left = bounded ? std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count() : 1;
        if (cancelled || left <= 0) {
            ::kill(options.new_session || options.new_group ? -c.pid : c.pid, SIGKILL);
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
            }
            // The status is the real one from waitpid; the flag set next records why the child was
            // killed.
            r.exit = exit_of(status);
            (cancelled ? r.exit.cancelled : r.exit.timed_out) = true;
            reaped = true;
            break;
        }
        if (bounded) {
            // With 30 ms left and a 50 ms wait, poll gets 30. The cap of 1 << 30 keeps a distant
            // deadline within an int.
            wait_ms = wait_ms < 0 ? int(std::min<long long>(left, 1 << 30)) : int(std::min<long long>(left, wait_ms));
        }
        if (::poll(fds, nfds_t(n), wait_ms) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // Hang-ups and errors count too: the read or write that follows meets them and closes
            // the descriptor. The pidfd matches no branch below, as its only work is to wake poll
            // for the waitpid.
            if (!fds[i].revents) continue;
            if (fds[i].fd == c.in) {
                ssize_t w = write_quietly(c.in, input.data() + written, input.size() - written);
                if (w > 0) written += std::size_t(w);
                // A partial write resumes from written on a later pass. A child that closes its
                // input early only ends the feeding; the run goes on.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(c.in);
            } else if (fds[i].fd == c.out) {
                if (!drain(c.out, r.out, options.capture_max, r.out_cut)) close_fd(c.out);
            } else if (fds[i].fd == c.err) {
                if (!drain(c.err, r.err, options.capture_max, r.err_cut)) close_fd(c.err);
            }
        }
        pid_t w = ::waitpid(c.pid, &status, WNOHANG);
        if (w == c.pid || (w < 0 && errno == ECHILD)) {
            r.exit = exit_of(status);
            reaped = true;
        }
    }
    // What the child wrote before it ended is in the pipes; whoever else holds them is
    // not waited for.
    if (c.out >= 0) drain(c.out, r.out, options.capture_max, r.out_cut);
    if (c.err >= 0) drain(c.err, r.err, options.capture_max, r.err_cut);
    close_fd(c.in);
    close_fd(c.out);
    close_fd(c.err);
    close_fd(pidfd);
    return r;
}

// The shell parses the whole line, so text to be taken literally must first go through sh_quote.
std::vector<std::string> sh_argv(std::string_view line) {
    return {"/bin/sh", "-c", std::string(line)};
}

// Single quotes stop all expansion but cannot contain a quote, so each one closes the string, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text gives '', which is still an
// argument.
std::string sh_quote(std::string_view s) {
    std::string out = "'";
    for (char ch : s) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    out += '\'';
    return out;
}

std::string find_in_path(std::string_view name, const std::vector<std::string>* env) {
    auto usable = [](const std::string& path) {
        struct stat st{};
        // Directories can pass the execute check as well, hence the test for a regular file.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    // A name with a slash is used as a path and never searched for.
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return usable(path) ? path : std::string();
    }
    std::string_view search;
    bool have = false;
    if (env) {
        // No break here: if PATH appears more than once, the last entry wins.
        for (const std::string& e : *env)
            if (e.starts_with("PATH=")) {
                search = std::string_view(e).substr(5);
                have = true;
            }
    } else if (const char* p = std::getenv("PATH")) {
        search = p;
        have = true;
    }
    // An environment passed without PATH gets this default and not the caller's own PATH.
    if (!have) search = "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = search.find(':');
        std::string_view dir = search.substr(0, colon);
        // Empty entries, as in /bin::/usr/bin, are skipped, so they do not mean the current
        // directory.
        if (!dir.empty()) {
            std::string path(dir);
            path += '/';
            path += name;
            if (usable(path)) return path;
        }
        if (colon == std::string_view::npos) break;
        search.remove_prefix(colon + 1);
    }
    return {};
}

// A change of the form NAME=value replaces or adds a variable, while a bare NAME removes it:
// either one drops the inherited entry, but only those with an equals sign are appended.
std::vector<std::string> env_with(std::span<const std::string> changes) {
    auto name_of = [](std::string_view e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        bool replaced = std::any_of(changes.begin(), changes.end(),
                                    [&](const std::string& c) { return name_of(c) == name_of(entry); });
        if (!replaced) out.emplace_back(entry);
    }
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos) out.push_back(c);
    return out;
}

std::uint64_t picture_memory(std::uint64_t base, std::int64_t pixels, std::uint64_t per_pixel) {
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(pixels, 0));
    std::uint64_t work = 0, total = 0;
    // With base 100, 1000 pixels and 4 bytes each, the total is 4100. Overflow gives the largest
    // value instead of wrapping to a small one, and a negative pixel count leaves just the base.
    if (__builtin_mul_overflow(n, per_pixel, &work) || __builtin_add_overflow(base, work, &total))
        return std::numeric_limits<std::uint64_t>::max();
    return total;
}

// One malloc arena and one Rayon thread keep down the address space a child reserves, which is
// what RLIMIT_AS counts.
std::vector<std::string> bounded_env() { return {"MALLOC_ARENA_MAX=1", "RAYON_NUM_THREADS=1"}; }

bool said_out_of_memory(std::string_view err) {
    static constexpr std::string_view words[] = {"Cannot allocate memory", "memory allocation of", "out of memory",
                                                 "Out of memory", "NoMemory", "bad_alloc"};
    // The match is case-sensitive and rests on the message alone, so a failure worded differently
    // returns false.
    return std::ranges::any_of(words, [&](std::string_view w) { return err.find(w) != std::string_view::npos; });
}

}  // namespace spawn
