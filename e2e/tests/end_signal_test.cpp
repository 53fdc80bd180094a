// A toolkit program asked to end by a signal, as at logout, on the compositor: it ends as
// when its window closes, with 0, the window's close and its own end and the toolkit's
// teardown run (the draw a
// first program makes for the programs after it is waited for), while a child it started
// still gets its signals; a second signal while it ends ends it at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>

#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    auto paren = stat.rfind(')');
    return paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
}

// The child's pid from the sample's "child PID" line; −1 when none came.
pid_t child_of(Session& s) {
    if (!s.wait_log("child ")) return -1;
    auto at = s.log().find("child ");
    return pid_t(std::stol(s.log().substr(at + 6)));
}

struct Sample {
    std::optional<Session> s;
    std::string start(const std::vector<std::string>& args) {
        std::string error;
        s = start_session(error);
        if (!s) return error;
        // Caches of its own, empty: the program is the first after an install and draws
        // for the programs after it once its window is shown.
        std::filesystem::path cache = s->dir.path / "cache";
        std::filesystem::create_directories(cache / "mesa");
        std::vector<std::string> argv{(bin_dir() / "pace-sample").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!run_app(*s, argv,
                     {"VESKA_DEBUG_START=1", "XDG_CACHE_HOME=" + cache.string(),
                      "MESA_SHADER_CACHE_DIR=" + (cache / "mesa").string()},
                     error))
            return error;
        if (!wait_window(*s, "org.tanvo.PaceSample", 2)) return "no frame from the sample:\n" + s->log();
        return {};
    }
};

}  // namespace

TEST(End_Signal, SigtermEndsTheRunAsAClosedWindowDoesAndChildrenStillGetSignals) {
    Sample p;
    ASSERT_EQ(p.start({"--child"}), "");
    Session& s = *p.s;
    pid_t child = child_of(s);
    ASSERT_GT(child, 0) << s.log();
    ASSERT_EQ(::kill(s.app.pid, SIGTERM), 0);
    int status = wait_exit(s, 120s);
    ASSERT_NE(status, -1) << "still running after SIGTERM:\n" << s.log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status << (WIFSIGNALED(status) ? " (killed by a signal)" : "") << "\n"
        << s.log();
    EXPECT_TRUE(s.log_has("veska/start: warm draw ended")) << "the teardown did not wait for the warm draw:\n"
                                                            << s.log();
    EXPECT_TRUE(s.log_has("\nclosing\n")) << "the window's close did not reach the program:\n" << s.log();
    EXPECT_TRUE(s.log_has("\nended")) << "the program's own end did not run:\n" << s.log();
    // The child was started while the program took those signals for its loop: it still gets them.
    ASSERT_FALSE(ended(child)) << "the child ended with its parent";
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    EXPECT_TRUE(testkit::wait_for([&] { return ended(child); }, 10s)) << "the child did not end on SIGTERM";
    if (!ended(child)) ::kill(child, SIGKILL);
}

TEST(End_Signal, ASecondSigtermWhileEndingEndsTheProcess) {
    Sample p;
    ASSERT_EQ(p.start({"--slow-end"}), "");
    Session& s = *p.s;
    ASSERT_EQ(::kill(s.app.pid, SIGTERM), 0);
    ASSERT_TRUE(s.wait_log("ending", 120s)) << s.log();
    ASSERT_EQ(::kill(s.app.pid, SIGTERM), 0);
    int status = wait_exit(s, 20s);  // the program's own end would take a minute
    ASSERT_NE(status, -1) << "a second SIGTERM did not end it:\n" << s.log();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_FALSE(s.log_has("\nended"));
}
