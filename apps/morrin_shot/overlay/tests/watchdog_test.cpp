// The overlay's frame watchdog: a frame that never ends takes the process down with status 3.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "apps/morrin_shot/overlay/overlay.hpp"
#include "testkit/testkit.hpp"

namespace {

// The overlay's frames have frame_limit_s; the watchdog's logic is the same for any limit,
// so the hung frame here has two seconds.
TEST(Morrin_Shot_Watchdog, AFrameThatNeverEndsExitsWithThreeAtItsLimit) {
    constexpr unsigned limit_s = 2;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        morrin_shot::watchdog_install();
        morrin_shot::guarded_frame(
            [] {
                for (;;) ::pause();
            },
            limit_s);
        ::_exit(0);
    }
    int status = 0;
    const bool ended =
        testkit::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(limit_s + 8));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_GE(took, std::chrono::milliseconds(limit_s * 1000 - 500));
    EXPECT_LE(took, std::chrono::seconds(limit_s + 1));

    // A frame that ends in time leaves nothing armed.
    const pid_t quick = ::fork();
    ASSERT_GE(quick, 0);
    if (quick == 0) {
        morrin_shot::watchdog_install();
        morrin_shot::guarded_frame([] {}, limit_s);
        ::_exit(::alarm(0) == 0 ? 0 : 1);
    }
    ::waitpid(quick, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
