// The locker's last line: the end `main` returns with, and a signal that ends it, said
// before the signal takes its course (in a child of the test, which the signal ends).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "apps/veska_locker/core/ending.hpp"

namespace veska_locker {
namespace {

TEST(Ending, TheLineMainEndsWith) {
    struct Case {
        Outcome o;
        veska::Error e;
        int status;
        std::string want;
    };
    const Case cases[] = {
        {{.locked = true, .unlocked = true}, veska::Error::None, 0, "ends with status 0: the session is unlocked"},
        {{.exit = 3}, veska::Error::None, 3, "ends with status 3: the lock was refused"},
        {{.locked = true},
         veska::Error::Disconnected,
         1,
         "ends with status 1: " + std::string(veska::name(veska::Error::Disconnected))},
        {{.locked = true}, veska::Error::None, 0, "ends with status 0: the run ended with the session locked"},
        {{}, veska::Error::None, 0, "ends with status 0: the run ended before the session was locked"},
    };
    for (const Case& c : cases) EXPECT_EQ(end_line(c.o, c.e, c.status), c.want);
}

// What a child that says how it ends writes before `act` ends it, and how it ended.
struct Ended {
    std::string said;
    int status = 0;
};
Ended child_ending(void (*act)()) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        say_how_it_ends();
        act();
        ::_exit(0);
    }
    ::close(out[1]);
    Ended e;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) e.said.append(buf, std::size_t(n));
    ::close(out[0]);
    ::waitpid(pid, &e.status, 0);
    return e;
}

TEST(Ending, ASignalThatEndsTheLockerIsSaid) {
    Ended term = child_ending([] { ::raise(SIGTERM); });
    EXPECT_NE(term.said.find("tanvo-locker: ends on signal 15 (SIGTERM)\n"), std::string::npos) << term.said;
    EXPECT_TRUE(WIFSIGNALED(term.status) && WTERMSIG(term.status) == SIGTERM) << term.status;
    // A write to a page that takes none: the fault is said, then handled as before (the
    // default end, or the sanitizer's report).
    Ended fault = child_ending([] {
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    });
    EXPECT_NE(fault.said.find("tanvo-locker: ends on signal 11 (SIGSEGV)\n"), std::string::npos) << fault.said;
    EXPECT_FALSE(WIFEXITED(fault.status) && WEXITSTATUS(fault.status) == 0) << fault.status;
    // exit() from outside the run's end is said too.
    Ended exited = child_ending([] { std::exit(7); });
    EXPECT_NE(exited.said.find("tanvo-locker: ends: exit() was called"), std::string::npos) << exited.said;
}

}  // namespace
}  // namespace veska_locker
