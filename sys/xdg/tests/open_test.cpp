// Handing URLs and paths to the opener program: one argument, never an option, and one
// Ev_Url per request from the program's exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <poll.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sys/xdg/tests/fake_chooser.hpp"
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
        std::ofstream(script) << "#!/bin/sh\nexec 2>/dev/null\ncase \"$1\" in *stay*) exec sleep 60 >/dev/null;; "
                                 "esac\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \""
                              << log << "\"\ncase \"$1\" in *fail*) exit 4;; esac\nexit 0\n";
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

// With a portal on the bus, URLs and paths go to it and the opener program is not started.
struct Portal_Open : ::testing::Test {
    testkit::Dbus_Session session;
    xdg_test::Fake_Chooser portal;
    Opener_Rig r;
    std::pmr::monotonic_buffer_resource arena;
    void SetUp() override {
        auto b = testkit::start_dbus_session();
        ASSERT_TRUE(b.has_value()) << b.error();
        session = std::move(*b);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
        ASSERT_TRUE(portal.start(session.address));
        r.s.allocator = std::pmr::get_default_resource();
        r.s.event_allocator = &arena;
        xdg::init(r.s);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(r.s.conn);
    }
    void TearDown() override { xdg::shutdown(r.s); }
    std::vector<platform::Ev_Url> answers(std::size_t n) {
        xdg_test::pump_until(r.s, [&] { return r.events.size() >= n; });
        std::vector<platform::Ev_Url> out;
        for (auto& e : r.events) out.push_back(std::get<platform::Ev_Url>(e));
        return out;
    }
};

TEST_F(Portal_Open, URLsGoToThePortalWithItsAnswer) {
    struct Case {
        std::uint32_t code;
        bool ok;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, false}};
    std::uint64_t token = 0;
    for (const Case& c : cases) {
        portal.set(xdg_test::Fake_Chooser::Mode::Predicted, c.code);
        ASSERT_TRUE(xdg::open_url(r.s, "https://example.org/?q=a b", ++token));
        auto got = answers(token);
        ASSERT_EQ(got.size(), token);
        EXPECT_EQ(got.back().token, token);
        EXPECT_EQ(got.back().ok, c.ok) << c.code;
    }
    auto calls = portal.seen();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].interface, "org.freedesktop.portal.OpenURI");
    EXPECT_EQ(calls[0].member, "OpenURI");
    EXPECT_EQ(calls[0].parent, "");
    EXPECT_EQ(calls[0].title, "https://example.org/?q=a b");
    ASSERT_TRUE(calls[0].option("ask"));
    EXPECT_EQ(*calls[0].option("ask"), dbus::Value(false));
    EXPECT_EQ(r.logged(), "") << "the opener program was not started";
}

TEST_F(Portal_Open, PathsGoAsDescriptorsAndAFifoDoesNotBlock) {
    portal.set(xdg_test::Fake_Chooser::Mode::Predicted, 0);
    std::string file = (r.dir.path / "report.pdf").string();
    std::ofstream(file) << "%PDF";
    std::string fifo = (r.dir.path / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(xdg::open_path(r.s, file, false, 1));
    ASSERT_TRUE(xdg::open_path(r.s, file, true, 2));
    // Opened for reading, a FIFO without a writer would hold the loop here for ever.
    ASSERT_TRUE(xdg::open_path(r.s, fifo, false, 3));
    auto got = answers(3);
    ASSERT_EQ(got.size(), 3u);
    auto calls = portal.seen();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].member, "OpenFile");
    EXPECT_EQ(calls[0].file, file);
    EXPECT_EQ(calls[0].title, "") << "a descriptor, not the name";
    EXPECT_EQ(calls[1].member, "OpenDirectory");
    EXPECT_EQ(calls[1].file, file);
    EXPECT_EQ(calls[2].file, fifo);
    // A path that cannot be opened goes to the opener program instead.
    ASSERT_TRUE(xdg::open_path(r.s, (r.dir.path / "missing").string(), false, 4));
    got = answers(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(r.logged(), "[" + (r.dir.path / "missing").string() + "]\n");
    EXPECT_EQ(portal.seen().size(), 3u);
}

}  // namespace
