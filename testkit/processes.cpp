// The processes a test starts. The test main splits the test program in two: the process
// that was started stays above the tests as their reaper (PR_SET_CHILD_SUBREAPER) and the
// tests run in its child. A program a test starts detached, or one whose parent has ended,
// then goes to the reaper instead of the system's first process: it stays among the test
// program's processes, and the reaper collects it when it ends, as the first process would.
// A listener in the tests takes those processes as a case starts and, as it ends, looks for
// the ones the case left: while any still runs it waits (a stand-in that wrote its file and
// is ending, a client that lost its display), and what still runs after the grace time fails
// the case, named by its command line, and is ended: it is the case's own. The same holds
// for a suite's set-up and tear-down, and for the whole program as the reaper sees it end.
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"

namespace testkit {

namespace {

// How long a process a case left may take to end by itself before the case fails. Under a
// loaded machine a sanitized program's exit (its leak check) takes seconds. The check's own
// tests shorten it (TANVO_TEST_PROCESS_GRACE_MS) for the cases that leave one on purpose.
std::chrono::milliseconds grace{10000};

// The reaper above the tests; 0 when the program runs without one (the fork failed).
pid_t g_reaper = 0;

struct Seen {
    pid_t pid = 0, ppid = 0;
    std::uint64_t start = 0;  // start time after boot: a pid taken again is another process
    char state = 0;
};
using Seen_Set = std::set<std::pair<pid_t, std::uint64_t>>;

// The numbers of a whitespace-separated list ("12 345 ").
void add_numbers(const char* text, std::vector<pid_t>& out) {
    for (const char* p = text; *p;) {
        while (*p == ' ' || *p == '\n') ++p;
        if (!*p) break;
        long v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
        if (v > 0) out.push_back(pid_t(v));
        while (*p && *p != ' ' && *p != '\n') ++p;
    }
}

// The children of `pid`: what each of its threads started (or was given as a reaper).
// False when the kernel keeps no such lists.
bool children_of(pid_t pid, std::vector<pid_t>& out) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (!d) return true;  // gone meanwhile
    bool listed = true;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string path = tasks + "/" + e->d_name + "/children";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) listed = false;
            continue;
        }
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
        ::close(fd);
        add_numbers(text.c_str(), out);
    }
    ::closedir(d);
    return listed;
}

std::optional<Seen> seen(pid_t pid) {
    auto st = procfs::read_process_stat(procfs::pid_entry(pid));
    if (!st) return std::nullopt;
    return Seen{.pid = st->pid, .ppid = st->ppid, .start = st->start_time, .state = st->state};
}

// Every process below `tops` (but `self`), parents before their children. Where the kernel
// keeps no lists of children, every process's parent is read instead.
std::vector<Seen> below(const std::vector<pid_t>& tops, pid_t self) {
    std::vector<Seen> out;
    std::vector<pid_t> next;
    bool listed = true;
    for (pid_t top : tops) listed = children_of(top, next) && listed;
    if (listed) {
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (next[i] == self) continue;
            auto s = seen(next[i]);
            if (!s) continue;
            out.push_back(*s);
            if (s->state != 'Z' && s->state != 'X') children_of(s->pid, next);
        }
        return out;
    }
    std::vector<Seen> all;
    for (int pid : procfs::list_pids())
        if (auto s = seen(pid)) all.push_back(*s);
    std::vector<pid_t> parents = tops;
    for (std::size_t i = 0; i < parents.size(); ++i)
        for (const Seen& s : all)
            if (s.ppid == parents[i] && s.pid != self) {
                out.push_back(s);
                parents.push_back(s.pid);
            }
    return out;
}

// The test program's processes: what the tests started, and what came to the reaper.
std::vector<Seen> descendants() {
    const pid_t self = ::getpid();
    return g_reaper ? below({self, g_reaper}, self) : below({self}, self);
}

bool alive(const Seen& s) {
    return s.state != 'Z' && s.state != 'X';
}

Seen_Set keys(const std::vector<Seen>& list) {
    Seen_Set out;
    for (const Seen& s : list) out.insert({s.pid, s.start});
    return out;
}

std::string command_of(pid_t pid) {
    auto c = procfs::read_cmdline(procfs::pid_entry(pid), 512);
    std::string out;
    if (c)
        for (const std::string& a : c->args) out += (out.empty() ? "" : " ") + a;
    if (out.empty()) out = "[" + procfs::read_comm(procfs::pid_entry(pid)).value_or("?") + "]";
    if (c && c->cut) out += "…";
    return out;
}

// The running processes that were not there before, less those that a process that was
// there started (a peer of the whole suite, as a bus that starts a service, answers for
// its own).
std::vector<Seen> left_over(const std::vector<Seen>& now, const Seen_Set& before) {
    std::vector<Seen> living;
    std::set<pid_t> theirs;
    for (const Seen& s : now) {
        if (before.contains({s.pid, s.start}) || theirs.contains(s.ppid)) {
            theirs.insert(s.pid);
            continue;
        }
        if (alive(s)) living.push_back(s);
    }
    return living;
}

// SIGKILL to each process still the one that was seen, through a descriptor of its own.
void end_processes(const std::vector<Seen>& list) {
    for (const Seen& s : list) {
        const int fd = spawn::pidfd_of(s.pid);
        if (fd < 0) continue;
        if (auto now = seen(s.pid); now && now->start == s.start) spawn::signal_pidfd(fd, SIGKILL);
        ::close(fd);
    }
}

std::string listed(const std::vector<Seen>& list) {
    std::string names;
    for (const Seen& s : list) names += "\n  " + std::to_string(s.pid) + " " + command_of(s.pid);
    return names;
}

// Waits the grace time for what `find` gives to end; what is still there then is ended
// (a process ended may leave children of its own, which are looked for again) and named.
template <class Find>
std::string end_left(Find find) {
    std::vector<Seen> living = find();
    if (living.empty()) return {};
    wait_for([&] { return (living = find()).empty(); }, grace);
    if (living.empty()) return {};
    const std::string names = listed(living);
    wait_for(
        [&] {
            end_processes(living);
            return (living = find()).empty();
        },
        grace);
    return names;
}

// What the part of the run since `before` left: a failure naming each that still ran after
// the grace time.
void check_left(const Seen_Set& before, const char* file, int line, const std::string& what) {
    const std::string names = end_left([&] {
        const std::vector<Seen> now = descendants();
        // Zombies of this process the case left are its own to reap.
        for (const Seen& s : now)
            if (!alive(s) && s.ppid == ::getpid() && !before.contains({s.pid, s.start}))
                ::waitpid(s.pid, nullptr, WNOHANG);
        return left_over(now, before);
    });
    if (names.empty()) return;
    if (file)
        ADD_FAILURE_AT(file, line) << what << " left processes of its own running (they are ended now):" << names;
    else
        ADD_FAILURE() << what << " left processes of its own running (they are ended now):" << names;
}

struct Process_Watch : ::testing::EmptyTestEventListener {
    Seen_Set before_suite, before_case;
    void OnTestSuiteStart(const ::testing::TestSuite&) override { before_suite = keys(descendants()); }
    void OnTestStart(const ::testing::TestInfo&) override { before_case = keys(descendants()); }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        check_left(before_case, t.file(), t.line(), std::string("The case ") + t.test_suite_name() + "." + t.name());
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override {
        check_left(before_suite, nullptr, 0, std::string("The suite ") + s.name() + " (its set-up or tear-down)");
    }
};

// The reaper's part: collects every process that comes to it until the tests end, then
// ends what the program left (failing a run that passed) and ends as the tests did.
[[noreturn]] void reap_until(pid_t tests) {
    int status = 0;
    for (;;) {
        int st = 0;
        const pid_t p = ::waitpid(-1, &st, 0);
        if (p == tests) {
            status = st;
            break;
        }
        if (p < 0 && errno != EINTR) break;
    }
    const std::string names = end_left([] {
        std::vector<Seen> living;
        for (const Seen& s : below({::getpid()}, 0)) {
            if (alive(s))
                living.push_back(s);
            else if (s.ppid == ::getpid())
                ::waitpid(s.pid, nullptr, WNOHANG);
        }
        return living;
    });
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (!names.empty())
        std::fprintf(stderr, "testkit: the test program left processes of its own running (they are ended now):%s\n",
                     names.c_str());
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::raise(WTERMSIG(status));
        ::_exit(128 + WTERMSIG(status));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    ::_exit(code == 0 && !names.empty() ? 1 : code);
}

}  // namespace

std::vector<Own_Process> own_processes() {
    std::vector<Own_Process> out;
    for (const Seen& s : descendants())
        if (alive(s)) out.push_back({.pid = s.pid, .command = command_of(s.pid)});
    return out;
}

void watch_own_processes() {
    if (const char* ms = std::getenv("TANVO_TEST_PROCESS_GRACE_MS"); ms && *ms)
        grace = std::chrono::milliseconds(std::strtol(ms, nullptr, 10));
    const pid_t reaper = ::getpid();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {
        std::fflush(nullptr);
        const pid_t tests = ::fork();
        if (tests > 0) reap_until(tests);
        if (tests == 0) {
            // The tests end with their reaper (ctest's deadline ends it).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != reaper) ::_exit(1);
            g_reaper = reaper;
        }
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new Process_Watch);
}

}  // namespace testkit
