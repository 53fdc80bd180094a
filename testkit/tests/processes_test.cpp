// The check on what a case leaves running: this program runs its own `_Child` cases again
// in a child (TANVO_TEST_LEAK_STEP says what they do there) and reads how they ended. A
// process left running fails its case alone, named by its command line, and is ended; one
// that ends by itself after the case, and a peer a suite keeps for its cases, fail nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

const char* step() {
    return std::getenv("TANVO_TEST_LEAK_STEP");
}

TEST(Own_Processes_Child, LeavesADetachedSleep) {
    if (!step()) GTEST_SKIP() << "run by Own_Processes.*";
    // The shell ends at once; its sleep is nobody's child but this program's.
    ASSERT_EQ(testkit::run(spawn::sh_argv("sleep 600 >/dev/null 2>&1 &")).status, 0);
}

TEST(Own_Processes_Child, EndsWhatItStarted) {
    if (!step()) GTEST_SKIP() << "run by Own_Processes.*";
    auto p = testkit::spawn({"sleep", "600"});
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p->running());
}

TEST(Own_Processes_Child, LeavesOneThatEndsSoonAfter) {
    if (!step()) GTEST_SKIP() << "run by Own_Processes.*";
    // Detached, it ends by itself a second later, after the case.
    ASSERT_EQ(testkit::run(spawn::sh_argv("sleep 1 >/dev/null 2>&1 &")).status, 0);
}

TEST(Own_Processes_Child, StartsOneAsTheProgramEnds) {
    if (!step()) GTEST_SKIP() << "run by Own_Processes.*";
    std::atexit([] { (void)std::system("sleep 600 >/dev/null 2>&1 &"); });
}

struct Own_Processes_Suite_Child : ::testing::Test {
    static inline std::optional<testkit::Process> peer;
    static void SetUpTestSuite() {
        if (!step()) return;
        if (auto p = testkit::spawn({"sleep", "600"})) peer = std::move(*p);
    }
    static void TearDownTestSuite() {
        // "keep-peer": the suite forgets its peer instead of ending it.
        if (peer && step() && std::string(step()) == "keep-peer") peer->pid = -1;
        peer.reset();
    }
};

TEST_F(Own_Processes_Suite_Child, SeesThePeerOfItsSuite) {
    if (!step()) GTEST_SKIP() << "run by Own_Processes.*";
    ASSERT_TRUE(peer && peer->running());
}

struct Child_Run {
    int status = -1;
    std::string output;
};

Child_Run run_children(const std::string& filter, const std::string& how, const std::string& grace_ms) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    auto r = testkit::run({exe, "--gtest_filter=" + filter, "--gtest_color=no"},
                          {"TANVO_TEST_LEAK_STEP=" + how, "TANVO_TEST_PROCESS_GRACE_MS=" + grace_ms},
                          std::chrono::minutes(2));
    return {r.status, r.output};
}

std::string own_running() {
    std::string out;
    for (const testkit::Own_Process& p : testkit::own_processes())
        out += std::to_string(p.pid) + " " + p.command + "\n";
    return out;
}

TEST(Own_Processes, ALeftProcessFailsItsCaseAloneAndIsEnded) {
    struct Case {
        std::string filter, how, grace_ms;
        bool passes;
        std::vector<std::string> said, not_said;
    } cases[] = {
        {"Own_Processes_Child.LeavesADetachedSleep",
         "on",
         "300",
         false,
         {"Own_Processes_Child.LeavesADetachedSleep left processes of its own running", " sleep 600\n",
          "[  FAILED  ] Own_Processes_Child.LeavesADetachedSleep"},
         {}},
        // Several cases in one process, as the suite groups them: only the one that left it fails.
        {"Own_Processes_Child.EndsWhatItStarted:Own_Processes_Child.LeavesADetachedSleep:"
         "Own_Processes_Suite_Child.*",
         "on",
         "300",
         false,
         {"[  FAILED  ] Own_Processes_Child.LeavesADetachedSleep", "[       OK ] Own_Processes_Child.EndsWhatItStarted",
          "[       OK ] Own_Processes_Suite_Child.SeesThePeerOfItsSuite"},
         {"EndsWhatItStarted left", "The suite"}},
        // A process that ends by itself once the case is over is waited for.
        {"Own_Processes_Child.LeavesOneThatEndsSoonAfter", "on", "10000", true, {"[  PASSED  ] 1 test"}, {"left"}},
        // A suite that forgets its peer fails as the suite, after its cases passed.
        {"Own_Processes_Suite_Child.*",
         "keep-peer",
         "300",
         false,
         {"[       OK ] Own_Processes_Suite_Child.SeesThePeerOfItsSuite",
          "The suite Own_Processes_Suite_Child (its set-up or tear-down) left processes of its own running",
          " sleep 600\n"},
         {}},
        // What no case or suite answers for, the program as a whole does.
        {"Own_Processes_Child.StartsOneAsTheProgramEnds",
         "on",
         "300",
         false,
         {"[  PASSED  ] 1 test", "testkit: the test program left processes of its own running", " sleep 600\n"},
         {}},
    };
    for (const Case& c : cases) {
        const Child_Run r = run_children(c.filter, c.how, c.grace_ms);
        EXPECT_EQ(r.status == 0, c.passes) << c.filter << "\n" << r.output;
        for (const std::string& s : c.said) EXPECT_NE(r.output.find(s), std::string::npos) << s << "\n" << r.output;
        for (const std::string& s : c.not_said) EXPECT_EQ(r.output.find(s), std::string::npos) << s << "\n" << r.output;
        // What the child program left it ended: nothing of it came to this program.
        EXPECT_EQ(own_running(), "") << c.filter;
    }
}

TEST(Own_Processes, ADetachedProgramStaysADescendant) {
    ASSERT_EQ(testkit::run(spawn::sh_argv("sleep 600 >/dev/null 2>&1 &")).status, 0);
    // The shell's child runs on without it (a moment after the fork, as sleep).
    std::vector<testkit::Own_Process> own;
    ASSERT_TRUE(testkit::wait_for([&] {
        own = testkit::own_processes();
        return own.size() == 1 && own[0].command == "sleep 600";
    })) << own_running();
    auto fd = spawn::pidfd_of(own[0].pid);
    ASSERT_GE(fd, 0);
    spawn::signal_pidfd(fd, SIGKILL);
    ::close(fd);
    EXPECT_TRUE(testkit::wait_for([] { return testkit::own_processes().empty(); })) << own_running();
}

}  // namespace
