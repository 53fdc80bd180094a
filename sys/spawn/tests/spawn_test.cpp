/*
 * Starts real programs through the `spawn` library and checks what comes back: exit status,
 * captured bytes, descriptors, signals, limits and working folder. `must_run` turns a failed start
 * into a test failure; tests that expect a refusal, or need the child alive, call the library
 * directly. A live child is watched through /proc and polled with `testkit::wait_for`, because it
 * reaches its final state in its own time. Signal actions, the descriptor limit and the current
 * folder belong to the whole process, so these tests must not run side by side in one process.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace std::chrono_literals;

// A failed start is recorded with EXPECT because gtest's ASSERT macros can't be used in a function
// that returns a value. The caller then gets a default Result (`exited` false, code 0), so its
// later checks don't dereference an empty `expected`.
spawn::Result must_run(spawn::Options o, std::chrono::milliseconds deadline = 30s) {
    auto r = spawn::run(o, deadline);
    EXPECT_TRUE(r) << (r ? "" : spawn::failure_text(r.error()));
    return r ? *r : spawn::Result{};
}

TEST(Spawn, ExitCodesAndSignalsComeFromWaitpid) {
    struct Case {
        std::vector<std::string> argv;
        bool exited;
        int code, signal;
    };
    // `$$` is the shell's own pid, so the signal ends the very process that is waited for. A death
    // by signal leaves `exited` false and `code` 0, which is why the two must be read together.
    const Case cases[] = {
        {{"true"}, true, 0, 0},
        {{"false"}, true, 1, 0},
        {spawn::sh_argv("exit 42"), true, 42, 0},
        {spawn::sh_argv("kill -TERM $$"), false, 0, SIGTERM},
        {spawn::sh_argv("kill -KILL $$"), false, 0, SIGKILL},
    };
    for (const Case& c : cases) {
        auto r = must_run({.argv = c.argv});
        EXPECT_EQ(r.exit.exited, c.exited) << c.argv.back();
        EXPECT_EQ(r.exit.code, c.code) << c.argv.back();
        EXPECT_EQ(r.exit.signal, c.signal) << c.argv.back();
        EXPECT_FALSE(r.exit.timed_out);
    }
    EXPECT_EQ(spawn::shell_code(spawn::Exit{.signal = SIGTERM}), 128 + SIGTERM);
}

TEST(Spawn, AMissingProgramFailsBeforeTheFork) {
    auto r = spawn::run({.argv = {"tanvo-no-such-program"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, spawn::Step::Lookup);
    EXPECT_EQ(r.error().code, ENOENT);
    testkit::Temp_Dir dir;
    // The stream is a temporary, closed at the end of this statement. It creates the file without
    // any execute bit, so the file is there but the lookup must still refuse it.
    std::ofstream(dir.path / "plain") << "not a program";
    auto s = spawn::start({.argv = {(dir.path / "plain").string()}});
    ASSERT_FALSE(s) << "a file without the execute bit is no program";
    EXPECT_EQ(s.error().step, spawn::Step::Lookup);
    // The private PATH holds only the folder with `plain` in it, so `true` is missing there
    // although the caller's own PATH has it.
    auto private_path = spawn::run({.argv = {"true"}, .env = std::vector<std::string>{"PATH=" + dir.path.string()}});
    ASSERT_FALSE(private_path) << "a private environment's PATH is the one searched";
}

TEST(Spawn, ExecFailuresAreReportedWithTheChildsErrno) {
    testkit::Temp_Dir dir;
    auto script = dir.path / "bad";
    // The script is an executable regular file, so it passes the lookup; the kernel then refuses
    // the exec because the interpreter is missing. That is ENOENT as well, so only the step tells
    // it from a program that wasn't found. The file must be closed before the start, since
    // executing a file open for writing fails with ETXTBSY.
    std::ofstream(script) << "#!/nonexistent/interpreter\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto r = spawn::run({.argv = {script.string()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, spawn::Step::Exec);
    EXPECT_EQ(r.error().code, ENOENT);
}

TEST(Spawn, CapturesOutputLargerThanAPipeAndBoundsIt) {
    // A Linux pipe holds 64 KiB by default, so `head` can finish only if the output is read while
    // the child runs. Waiting for the exit first would leave both sides stuck.
    auto r = must_run({.argv = spawn::sh_argv("head -c 1000000 /dev/zero; printf oops >&2"),
                       .out = spawn::Output::Capture,
                       .err = spawn::Output::Capture});
    EXPECT_EQ(r.exit.code, 0);
    EXPECT_EQ(r.out.size(), 1000000u);
    EXPECT_FALSE(r.out_cut);
    EXPECT_EQ(r.err, "oops");
    // Of 300000 bytes, 1000 are kept and 299000 dropped. Closing the pipe at the limit instead
    // would end `head` with SIGPIPE or a write error.
    auto cut = must_run(
        {.argv = spawn::sh_argv("head -c 300000 /dev/zero"), .out = spawn::Output::Capture, .capture_max = 1000});
    EXPECT_EQ(cut.exit.code, 0) << "the rest is read, so the child never blocks";
    EXPECT_EQ(cut.out.size(), 1000u);
    EXPECT_TRUE(cut.out_cut);
}

TEST(Spawn, InputBytesReachTheChildAndAChildThatStopsReadingIsNoHarm) {
    // `cat` ends at end of input, so this returns before the deadline only if the write end is
    // closed after the last byte.
    auto echo = must_run(
        {.argv = {"cat"}, .input = spawn::Input::Bytes, .input_bytes = "hello\n", .out = spawn::Output::Capture});
    EXPECT_EQ(echo.out, "hello\n");
    // SIGPIPE keeps its default action here: a write that raised it would end this program.
    std::signal(SIGPIPE, SIG_DFL);
    // 4 MiB is far more than a default pipe holds and `true` reads none of it, so the write can't
    // complete and must end in EPIPE.
    auto early = must_run({.argv = {"true"}, .input = spawn::Input::Bytes, .input_bytes = std::string(4 << 20, 'x')});
    EXPECT_EQ(early.exit.code, 0);
    auto null_in = must_run({.argv = {"cat"}, .out = spawn::Output::Capture});
    EXPECT_EQ(null_in.out, "") << "standard input is /dev/null by default";
}

TEST(Spawn, ADeadlineKillsTheChildQuickly) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = must_run({.argv = {"sleep", "30"}}, 300ms);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(r.exit.timed_out);
    EXPECT_EQ(r.exit.signal, SIGKILL);
    EXPECT_LT(took, 10s);
    // With a group of its own, the child's children go too.
    auto g =
        must_run({.argv = spawn::sh_argv("sleep 30 & wait"), .out = spawn::Output::Capture, .new_group = true}, 300ms);
    EXPECT_TRUE(g.exit.timed_out);
    // The background `sleep` inherits the write ends of the captured pipes. Killing the shell
    // alone would leave them open for 30 s, and reading to the end of the output would take as
    // long. The time counts from the first run, so 20 s covers both.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "the grandchild held no pipe open past the kill";
}

TEST(Spawn, CancelKillsTheChildWhileItRuns) {
    std::atomic<bool> stop{false};
    // The flag turns true 200 ms in, and `run` looks at it every 50 ms, so the kill is due after
    // roughly 250 ms. Options holds only a pointer, so `stop` has to outlive the run.
    std::thread asker([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    spawn::Options o{.argv = {"sleep", "30"}};
    o.cancel = &stop;
    auto r = must_run(o);
    asker.join();
    EXPECT_TRUE(r.exit.cancelled);
    EXPECT_FALSE(r.exit.timed_out);
    EXPECT_EQ(r.exit.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // A flag that stays false changes nothing.
    std::atomic<bool> never{false};
    spawn::Options quick{.argv = {"true"}};
    quick.cancel = &never;
    auto q = must_run(quick);
    EXPECT_TRUE(q.exit.exited && q.exit.code == 0 && !q.exit.cancelled);
}

// The descriptor numbers another process holds, sorted because readdir promises no order. The list
// is empty when the folder can't be opened, for instance once the process has been reaped.
std::vector<int> fds_of(pid_t pid) {
    std::vector<int> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') out.push_back(std::atoi(e->d_name));
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Spawn, TheChildHoldsOnlyItsStandardDescriptors) {
    int leaky[2], tidy[2];
    ASSERT_EQ(::pipe(leaky), 0) << "without close-on-exec, as a careless library would";
    ASSERT_EQ(::pipe2(tidy, O_CLOEXEC), 0);
    for (auto out : {spawn::Output::Inherit, spawn::Output::Capture}) {
        // `start` is used instead of `run` because the child must be alive while its descriptors
        // are listed. Killing, reaping and closing the pipe are then up to the test.
        auto c = spawn::start({.argv = {"sleep", "30"}, .out = out, .err = spawn::Output::Null});
        ASSERT_TRUE(c);
        std::vector<int> seen;
        // The list settles once the child has executed sleep.
        testkit::wait_for([&] {
            // Until its exec the child is a copy of this process and may still show the caller's
            // descriptors, so one early reading proves nothing. The last reading is kept outside
            // the lambda for the check below.
            seen = fds_of(c->pid);
            return seen == std::vector<int>{0, 1, 2};
        });
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
        ::kill(c->pid, SIGKILL);
        ::waitpid(c->pid, nullptr, 0);
        if (c->out >= 0) ::close(c->out);
    }
    // F_DUPFD_CLOEXEC picks the lowest free number from 40 up. The copy is close-on-exec here, so
    // it reaches the child only because `keep_fds` asks for it.
    int kept = ::fcntl(tidy[0], F_DUPFD_CLOEXEC, 40);
    auto c = spawn::start({.argv = {"sleep", "30"}, .keep_fds = {kept}});
    ASSERT_TRUE(c);
    std::vector<int> seen;
    testkit::wait_for([&] {
        seen = fds_of(c->pid);
        return seen == std::vector<int>{0, 1, 2, kept};
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, kept})) << "a descriptor asked for stays at its number";
    ::kill(c->pid, SIGKILL);
    ::waitpid(c->pid, nullptr, 0);
    for (int fd : {leaky[0], leaky[1], tidy[0], tidy[1], kept}) ::close(fd);
}

TEST(Spawn, GivenDescriptorsArriveAtTheirNumbersEvenWhereTheyCross) {
    // Two pipes whose write ends are given to the child swapped: the one at 4 as 3 and the
    // other way round, so that a plain dup2 in order would overwrite a source.
    int a[2], b[2];
    ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
    const int at3 = ::fcntl(a[1], F_DUPFD_CLOEXEC, 50), at4 = ::fcntl(b[1], F_DUPFD_CLOEXEC, 60);
    spawn::Result r = must_run({.argv = {"/bin/sh", "-c", "echo three >&3; echo four >&4"},
                                .give_fds = {{at3, 4}, {at4, 3}}});
    EXPECT_EQ(r.exit.code, 0);
    // Every write end in this process must be closed before the reads. Otherwise a child that
    // wrote nothing would leave `read` waiting instead of returning 0.
    for (int fd : {a[1], b[1], at3, at4}) ::close(fd);
    char buf[32] = {};
    // The write end of `a` was given to the child as 4, so the shell's line for 4 arrives here. A
    // failed read gives -1, which `max` turns into an empty string instead of a huge size.
    EXPECT_EQ(std::string(buf, std::size_t(std::max<ssize_t>(0, ::read(a[0], buf, sizeof buf)))), "four\n");
    EXPECT_EQ(std::string(buf, std::size_t(std::max<ssize_t>(0, ::read(b[0], buf, sizeof buf)))), "three\n");
    ::close(a[0]);
    ::close(b[0]);
}

// The compositor's children get back the descriptor limit it was started with (its fork
// handler lowers theirs), while it holds thousands of its clients': a caller whose table takes
// every number below the child's limit still starts a child with a descriptor given at 3, and
// the child holds nothing of that table.
std::atomic<bool> g_lower_child_limit{false};
// The fork handler takes no arguments, so the limit reaches it through a global. It is set before
// `g_lower_child_limit`, which switches the handler on.
rlim_t g_child_limit = 0;

TEST(Spawn, AChildWhoseLimitTheCallersTableFillsStillGetsItsDescriptors) {
    // The filler takes the numbers below 256, while 256 to 511 stay free for the pipes that this
    // test and `run` still have to open.
    constexpr rlim_t child_limit = 256, caller_limit = 512;
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    // A process may raise its soft limit without privilege only as far as the hard one.
    if (was.rlim_max < caller_limit) GTEST_SKIP() << "the hard descriptor limit is below " << caller_limit;
    // A pthread_atfork handler can't be removed, so the static registers it once even if the test
    // is repeated. The flag makes it do nothing for the forks of other tests.
    static const bool registered = [] {
        return ::pthread_atfork(nullptr, nullptr, [] {
                   if (!g_lower_child_limit) return;
                   rlimit lower{};
                   ::getrlimit(RLIMIT_NOFILE, &lower);
                   lower.rlim_cur = g_child_limit;
                   ::setrlimit(RLIMIT_NOFILE, &lower);
               }) == 0;
    }();
    ASSERT_TRUE(registered);
    rlimit raised = was;
    raised.rlim_cur = caller_limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    // Every free number below the child's limit taken.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    std::vector<int> filler;
    // F_DUPFD_CLOEXEC returns the lowest free number from 3 up, so the loop fills each gap in turn
    // until it is handed one at or above 256.
    for (int fd; (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 3)) >= 0 && rlim_t(fd) < child_limit;) filler.push_back(fd);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_GE(rlim_t(out[1]), child_limit);
    g_child_limit = child_limit;
    g_lower_child_limit = true;
    auto r = spawn::run({.argv = {"/bin/sh", "-c", "echo given >&3; ls /proc/self/fd | wc -l"},
                         .out = spawn::Output::Capture,
                         .err = spawn::Output::Capture,
                         .give_fds = {{out[1], 3}}},
                        30s);
    // The flag, the descriptors and the limit are put back before the result is asserted. A
    // failing ASSERT returns at once and would leave the later tests with a full table.
    g_lower_child_limit = false;
    ::close(out[1]);
    char buf[32] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    ::close(out[0]);
    for (int fd : filler) ::close(fd);
    ::close(null);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
    ASSERT_TRUE(r) << spawn::failure_text(r.error());
    EXPECT_EQ(r->exit.code, 0) << r->err;
    EXPECT_EQ(std::string(buf, std::size_t(std::max<ssize_t>(0, n))), "given\n");
    // ls sees 0-2, 3 and its own listing of the folder.
    EXPECT_EQ(r->out, "5\n") << "the caller's table is not the child's";
}

TEST(Spawn, SignalsAreResetInTheChild) {
    // Ignored signals and the blocked mask both survive an exec, unlike handlers, so the child
    // would inherit these two without a reset. With SIGUSR1 as 10 and SIGUSR2 as 12, SigIgn would
    // show bit 0x200 and SigBlk bit 0x800.
    std::signal(SIGUSR1, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    auto r =
        must_run({.argv = spawn::sh_argv("grep -E '^Sig(Blk|Ign)' /proc/self/status"), .out = spawn::Output::Capture});
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGUSR1, SIG_DFL);
    EXPECT_NE(r.out.find("SigBlk:\t0000000000000000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SigIgn:\t0000000000000000"), std::string::npos) << "nothing is ignored there: " << r.out;
}

TEST(Spawn, SessionsEnvironmentAndDeathSignal) {
    // `set --` splits the stat line into $1, the pid, and $6, the session. The split holds because
    // the shell's name in the second field has no space. The shell is the started child itself, so
    // equal numbers mean it leads its session.
    auto sid = must_run({.argv = spawn::sh_argv("set -- $(cat /proc/$$/stat); echo $6 $1"),
                         .out = spawn::Output::Capture,
                         .new_session = true});
    std::istringstream in(sid.out);
    long session = 0, self = 0;
    in >> session >> self;
    EXPECT_EQ(session, self) << "the child leads a session of its own: " << sid.out;
    // `env` is run directly, as a shell could add variables of its own, such as PWD, to the
    // output.
    auto env = must_run(
        {.argv = {"/usr/bin/env"}, .env = std::vector<std::string>{"ONLY=this"}, .out = spawn::Output::Capture});
    EXPECT_EQ(env.out, "ONLY=this\n");
    auto merged = spawn::env_with(std::vector<std::string>{"HOME=/elsewhere", "TANVO_EXTRA=1"});
    EXPECT_NE(std::find(merged.begin(), merged.end(), "HOME=/elsewhere"), merged.end());
    // Exactly one HOME entry shows that the old one was replaced rather than a second one
    // appended.
    EXPECT_EQ(std::count_if(merged.begin(), merged.end(), [](auto& e) { return e.starts_with("HOME="); }), 1);
}

TEST(Spawn, AnAddressSpaceLimitAndNoNewPrivilegesHoldInTheChild) {
    // /proc/self/limits and /proc/self/status of the shell that the child is.
    auto r = must_run({.argv = spawn::sh_argv("grep 'Max address space' /proc/self/limits; grep NoNewPrivs /proc/self/status"),
                       .out = spawn::Output::Capture,
                       .address_space = std::uint64_t{1} << 32,
                       .no_new_privs = true});
    // The two columns are the soft and the hard limit, both 1 << 32 = 4294967296, so the child
    // can't raise its own again.
    EXPECT_NE(r.out.find("4294967296           4294967296"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NoNewPrivs:\t1"), std::string::npos) << r.out;
    // (Without the flag the child has what this process has: the build root already sets it.)
    auto plain = must_run({.argv = spawn::sh_argv("grep 'Max address space' /proc/self/limits"), .out = spawn::Output::Capture});
    EXPECT_EQ(plain.out.find("4294967296"), std::string::npos) << plain.out;
    // A limit too small for the program to start: the exec fails and says so, nothing runs.
    auto tiny = spawn::run({.argv = {"true"}, .address_space = 4096});
    // A failed start, a death by signal and a nonzero exit code are all accepted; what must not
    // happen is a normal exit with 0.
    EXPECT_TRUE(!tiny || !tiny->exit.exited || tiny->exit.code != 0);
}

TEST(Spawn, ADeathSignalEndsTheChildWithItsParent) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The forked process plays the parent that dies. It sends the pid of its `sleep` through the
    // pipe, or -1 if the start failed, and leaves with `_exit` so that no exit handlers or
    // buffered output of the test program run twice.
    pid_t parent = ::fork();
    if (parent == 0) {
        auto c = spawn::start({.argv = {"sleep", "30"}, .death_signal = SIGKILL});
        pid_t pid = c ? c->pid : -1;
        (void)!::write(fds[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(fds[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(fds[0]);
    ::waitpid(parent, nullptr, 0);
    ASSERT_GT(child, 0);
    // `sleep` is a grandchild, so this process can't wait for it and reads its state from /proc. A
    // missing file means it has been reaped; "Z" means it has ended but whoever adopted it hasn't
    // reaped it yet. Its name has no space, so the state is the third word.
    auto gone = [&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, comm, state;
        return !(stat >> pid >> comm >> state) || state == "Z";
    };
    EXPECT_TRUE(testkit::wait_for(gone, 10s)) << "sleep outlived the process that started it";
}

TEST(Spawn, ADetachedProgramOutlivesTheCallAndIsNobodysChild) {
    testkit::Temp_Dir dir;
    auto mark = dir.path / "mark";
    auto r = spawn::start_detached(
        {.argv = spawn::sh_argv("sleep 0.5; echo $PPID > " + spawn::sh_quote(mark.string())), .new_session = true});
    ASSERT_TRUE(r) << spawn::failure_text(r.error());
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the call did not wait for the program";
    int st;
    // ECHILD means that this process has no children at all, so every earlier test must have
    // reaped its own for this check to hold.
    EXPECT_EQ(::waitpid(-1, &st, WNOHANG), -1) << "nothing is left to reap";
    EXPECT_EQ(errno, ECHILD);
    std::error_code ec;
    // The shell creates the file before `echo` fills it, so existence alone isn't enough. On an
    // error `file_size` returns the largest value, which is above 0, hence the check of `ec` as
    // well.
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::file_size(mark, ec) > 0 && !ec; }, 10s));
    auto missing = spawn::start_detached({.argv = {"tanvo-no-such-program"}});
    EXPECT_FALSE(missing);
}

TEST(Spawn, ShQuoteRoundTripsHostileText) {
    const std::string hostile[] = {"",           "plain",     "it's",      "'",     "''",
                                   "$(touch x)", "`id`",      "a b\tc\nd", "\\'\\", "*?[a]",
                                   "; rm -rf /", "\"$HOME\"", "-n",        "%s %d", "é\xff\x01"};
    // For example, it's becomes 'it'\''s', which the shell joins back into one word.
    for (const std::string& s : hostile) {
        // The outer shell reads the quoted word; the inner one gets it as $1.
        auto r = must_run({.argv = spawn::sh_argv("/bin/sh -c 'printf %s \"$1\"' sh " + spawn::sh_quote(s)),
                           .out = spawn::Output::Capture});
        EXPECT_EQ(r.out, s) << spawn::sh_quote(s);
    }
}

// Any bytes but NUL (which no argument can hold) come back from the shell as they were.
TEST(Spawn, ShQuoteRoundTripsRandomBytes) {
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(178);
    for (int round = 0; round < 150; ++round) {
        std::string s(rng() % 24, ' ');
        // 1 + (0 to 254) gives 1 to 255, so NUL never comes up.
        for (char& c : s) c = static_cast<char>(1 + rng() % 255);
        auto r = must_run({.argv = spawn::sh_argv("printf %s " + spawn::sh_quote(s)), .out = spawn::Output::Capture});
        ASSERT_EQ(r.out, s) << spawn::sh_quote(s);
    }
}

TEST(Spawn, ThreadsStartChildrenTogether) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                auto r = spawn::run(
                    {.argv = spawn::sh_argv("echo " + std::to_string(t * 100 + i)), .out = spawn::Output::Capture});
                // Each thread prints its own range (0-19, 100-119, 200-219, 300-319), so output
                // that reached the wrong thread would not match.
                if (r && r->out == std::to_string(t * 100 + i) + "\n") ++good;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 80);
}

}  // namespace

namespace {

// A working folder for the child: the program runs there (also detached), a program named
// by a relative path is still found from the caller's folder, and a folder that can't be
// entered fails before the fork.
TEST(Spawn, TheChildStartsInItsWorkingFolder) {
    testkit::Temp_Dir dir;
    const std::filesystem::path there = dir.path / "a folder with 'quotes'";
    std::filesystem::create_directories(there);
    auto r = spawn::run({.argv = {"pwd"}, .out = spawn::Output::Capture, .cwd = there.string()});
    ASSERT_TRUE(r) << spawn::failure_text(r.error());
    EXPECT_EQ(r->out, there.string() + "\n");

    // The current folder belongs to the process, so it is restored right after the run, before an
    // ASSERT can leave the test.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    {
        std::ofstream(dir.path / "here.sh") << "#!/bin/sh\npwd\n";
        std::filesystem::permissions(dir.path / "here.sh", std::filesystem::perms::owner_all);
    }
    // The script exists only in `dir.path`. Finding it there while it prints `there` shows that
    // the lookup uses the caller's folder and the program the child's.
    r = spawn::run({.argv = {"./here.sh"}, .out = spawn::Output::Capture, .cwd = there.string()});
    std::filesystem::current_path(was);
    ASSERT_TRUE(r) << spawn::failure_text(r.error());
    EXPECT_EQ(r->out, there.string() + "\n");

    auto mark = there / "mark";
    ASSERT_TRUE(spawn::start_detached({.argv = spawn::sh_argv("pwd > mark"), .cwd = there.string()}));
    std::error_code ec;
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::file_size(mark, ec) > 0 && !ec; }, 10s));
    std::ifstream f(mark);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, there.string());

    // `pwd` itself is found, so the ENOENT here comes from the folder, and Step::Setup tells it
    // from a missing program.
    auto missing = spawn::run({.argv = {"pwd"}, .cwd = (dir.path / "none").string()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, spawn::Step::Setup);
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace

TEST(Spawn, OutputOfOnlyAProgramThatSucceeded) {
    using namespace std::chrono_literals;
    EXPECT_EQ(spawn::output_of({"sh", "-c", "printf 'a b'; echo oops >&2"}), "a b");
    // Output written before a failure is dropped as a whole: the caller gets nullopt, not "half".
    EXPECT_EQ(spawn::output_of({"sh", "-c", "printf half; exit 3"}), std::nullopt);
    EXPECT_EQ(spawn::output_of({"sh", "-c", "printf half; kill -9 $$"}), std::nullopt);
    EXPECT_EQ(spawn::output_of({"no-such-program-here"}), std::nullopt);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(spawn::output_of({"sleep", "30"}, 200ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}
