// Telling the desktop over a stand-in of the compositor's socket (a python peer that logs
// each SIGHUP and command it gets) and a stand-in tanvo-settings on PATH that logs its
// runs, with the real flock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/looktell/looktell.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that can't be opened reads as an empty string, so the tests can poll a log before it has
// been created.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls every 20 ms until the condition holds or the deadline passes. The condition is tried
// before the clock is looked at, so one that already holds succeeds at once.
bool wait_for(const auto& ok, std::chrono::milliseconds deadline = 10s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs the python peer with its socket and log in a temporary folder of its own. The folder is
// declared first because the two paths are built from it, and the process last, so it is destroyed
// before the folder.
struct Peer {
    testkit::Temp_Dir dir{"looktell"};
    fs::path sock = dir.path / "ipc.sock", log = dir.path / "peer.log";
    testkit::Process proc;
    bool start() {
        auto p = testkit::spawn({"python3", (testkit::source_dir() / "apps/looktell/tests/comp_peer.py").string(), sock.string(),
                                 log.string()},
                                {.log = dir.path / "py.log"});
        if (!p) return false;
        proc = std::move(*p);
        // The socket's file appearing is the sign that the peer is up; without this wait the first
        // tell could run before there is anything to connect to.
        return wait_for([&] { return fs::exists(sock); });
    }
    // Counts whole lines equal to the one given, not lines that contain it.
    int count(std::string_view line) const {
        std::istringstream in(slurp(log));
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }
};

}  // namespace

TEST(Look_Tell, OneReloadPerTellThenTheCommandsInOrder) {
    Peer peer;
    ASSERT_TRUE(peer.start()) << slurp(peer.dir.path / "py.log");
    testkit::Env_Guard sock("TANVOSOCK", peer.sock.string());
    looktell::tell("tanvo-welcome", {.compositor = "ws-layout 1 tiling\n\nws-layout 2 tiling\n"});
    // Waits for the last command, so the earlier one must be in the log by the time the order is
    // checked. The reload is waited for on its own, as its place among the commands isn't part of
    // the test.
    ASSERT_TRUE(wait_for([&] { return peer.count("cmd ws-layout 2 tiling") == 1; })) << slurp(peer.log);
    EXPECT_TRUE(wait_for([&] { return peer.count("hup") == 1; }));
    EXPECT_EQ(slurp(peer.log).find("cmd ws-layout 1 tiling\ncmd ws-layout 2 tiling\n") != std::string::npos, true)
        << slurp(peer.log);
    EXPECT_EQ(peer.count("cmd "), 0) << "the empty line is not sent";
    looktell::tell("tanvo-welcome", {});
    EXPECT_TRUE(wait_for([&] { return peer.count("hup") == 2; })) << slurp(peer.log);
    // Leaves time for a surplus reload to reach the log; the wait above would be content with the
    // moment the count touched 2.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.count("hup"), 2);
}

// With neither variable set, both complaints must come out in this order and with this exact text.
// The lock path is empty, so the GTK step is dropped, and with no shell line nothing is started.
TEST(Look_Tell, WithoutTheSocketItSaysSoAndStillExports) {
    testkit::Temp_Dir dir{"looktell"};
    testkit::Env_Guard sock("TANVOSOCK", nullptr);
    testkit::Env_Guard run("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(looktell::apply_gtk_lock(), "");
    testing::internal::CaptureStderr();
    looktell::tell("tanvo-welcome", {.gtk = true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tanvo-welcome: the compositor didn't reload\n"
              "tanvo-welcome: XDG_RUNTIME_DIR isn't set, so GTK programs weren't given the new look\n");
}

TEST(Look_Tell, TwoGtkExportsNeverRunAtOnce) {
    testkit::Temp_Dir dir{"looktell"};
    testkit::Env_Guard run("XDG_RUNTIME_DIR", dir.path.string());
    testkit::Env_Guard sock("TANVOSOCK", nullptr);
    EXPECT_EQ(looktell::apply_gtk_lock(), (dir.path / "tanvo-apply-gtk.lock").string());
    fs::create_directories(dir.path / "bin");
    const fs::path log = dir.path / "runs.log";
    {
        std::ofstream stub(dir.path / "bin/tanvo-settings");
        // The stub writes to the log itself because a detached program's output is discarded. Its
        // 0.4 s sleep makes an overlap visible: two runs at once would log start, start, end, end.
        stub << "#!/bin/sh\necho \"start $*\" >> '" << log.string() << "'\nsleep 0.4\necho end >> '" << log.string()
             << "'\n";
    }
    fs::permissions(dir.path / "bin/tanvo-settings", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The stub's folder goes in front so it is found first; the rest of PATH is kept for flock and
    // sh.
    testkit::Env_Guard env_path("PATH", (dir.path / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    testing::internal::CaptureStderr();
    std::thread a([] { looktell::tell("tanvo-welcome", {.gtk = true}); });
    std::thread b([] { looktell::tell("tanvo-welcome", {.gtk = true}); });
    a.join();
    b.join();
    (void)testing::internal::GetCapturedStderr();
    // The joins only show that both tells returned, while the exports go on detached. One run logs
    // 22 bytes, so this waits for 44.
    ASSERT_TRUE(wait_for([&] { return slurp(log).size() >= 2 * std::string("start --apply-gtk\nend\n").size(); }))
        << slurp(log);
    EXPECT_EQ(slurp(log), "start --apply-gtk\nend\nstart --apply-gtk\nend\n") << "one export waits for the other";
}
