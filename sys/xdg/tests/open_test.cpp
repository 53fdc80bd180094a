// Handing URLs and paths to the opener program: one argument, never an option, and one
// Ev_Url per request from the program's exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sys/xdg/xdg.hpp"
#include "testkit/testkit.hpp"

namespace {

struct Opener_Rig {
    testkit::Temp_Dir dir;
    std::pmr::vector<platform::Event> events;
    xdg::State s;
    std::string script = (dir.path / "opener").string();
    std::string log = (dir.path / "log").string();
    Opener_Rig() {
        // Records each argument on a line of its own; texts holding "fail" exit with 4.
        std::ofstream(script) << "#!/bin/sh\nexec 2>/dev/null\ncase \"$1\" in *stay*) exec sleep 60 >/dev/null;; esac\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"" << log
                              << "\"\ncase \"$1\" in *fail*) exit 4;; esac\nexit 0\n";
        chmod(script.c_str(), 0755);
        s.events = &events;
        s.opener = script.c_str();
    }
    // Reaps as the backend's pump does until n answers came.
    std::vector<platform::Ev_Url> answers(std::size_t n) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (events.size() < n && std::chrono::steady_clock::now() < until) {
            xdg::poll(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<platform::Ev_Url> out;
        for (auto& e : events) out.push_back(std::get<platform::Ev_Url>(e));
        return out;
    }
    std::string logged() {
        std::stringstream ss;
        ss << std::ifstream(log).rdbuf();
        return ss.str();
    }
};

TEST(Xdg_Open, EachRequestIsOneArgumentAndOneAnswer) {
    Opener_Rig r;
    ASSERT_TRUE(xdg::open_url(r.s, "https://example.org/a b", 1));
    auto got = r.answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].token, 1u);
    EXPECT_TRUE(got[0].ok);
    ASSERT_TRUE(xdg::open_path(r.s, "/home/u/fail/report.pdf", true, 2));
    got = r.answers(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].token, 2u);
    EXPECT_FALSE(got[1].ok) << "an opener that exits with 4 did not open it";
    EXPECT_EQ(r.logged(), "[https://example.org/a b]\n[/home/u/fail]\n") << "reveal opens the folder";
    EXPECT_TRUE(r.s.openers.empty());
}

TEST(Xdg_Open, NothingThatReadsAsAnOptionIsStarted) {
    Opener_Rig r;
    EXPECT_FALSE(xdg::open_url(r.s, "--help", 1));
    EXPECT_FALSE(xdg::open_path(r.s, "-rf", false, 2));
    EXPECT_FALSE(xdg::open_url(r.s, "", 3));
    EXPECT_TRUE(r.s.openers.empty());
    r.s.opener = "/nonexistent/opener";
    EXPECT_FALSE(xdg::open_url(r.s, "https://example.org/", 4)) << "an opener that cannot start starts nothing";
}

std::int64_t fake_ns = 0;

TEST(Xdg_Open, AnOpenerStillRunningAfterTenSecondsTookTheRequest) {
    Opener_Rig r;
    r.s.clock_ns = [] { return fake_ns; };
    ASSERT_TRUE(xdg::open_url(r.s, "https://example.org/stay", 5));
    fake_ns += 9'000'000'000;
    xdg::poll(r.s);
    EXPECT_TRUE(r.events.empty());
    fake_ns += 1'500'000'000;
    xdg::poll(r.s);
    xdg::poll(r.s);
    ASSERT_EQ(r.events.size(), 1u) << "reported once, as taken";
    EXPECT_TRUE(std::get<platform::Ev_Url>(r.events[0]).ok);
    ASSERT_EQ(r.s.openers.size(), 1u) << "and still watched";
    kill(r.s.openers[0].pid, SIGKILL);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!r.s.openers.empty() && std::chrono::steady_clock::now() < until) xdg::poll(r.s);
    EXPECT_EQ(r.events.size(), 1u) << "its end sends nothing more";
}

TEST(Xdg_Open, TheBackendWaitsBrieflyWhileAnOpenerRuns) {
    Opener_Rig r;
    EXPECT_EQ(xdg::poll_wait(r.s, -1), -1);
    ASSERT_TRUE(xdg::open_url(r.s, "https://example.org/", 1));
    EXPECT_EQ(xdg::poll_wait(r.s, -1), 100);
    EXPECT_EQ(xdg::poll_wait(r.s, 5), 5);
    xdg::openers_end(r.s);
    EXPECT_TRUE(r.s.openers.empty());
}

}  // namespace
