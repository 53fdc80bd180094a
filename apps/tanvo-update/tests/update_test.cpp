// tanvo-update in a terminal, with a stand-in helper and notify-send that record what they got.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// A file that doesn't exist reads as an empty string, so a record that was never written fails the
// comparison instead of stopping the test.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own programs, runtime folder and records, so neither an update on the machine
// nor another test can hold its lock.
struct Update : ::testing::Test {
    testkit::Temp_Dir dir{"update"};
    fs::path bin = dir.path / "bin", run_dir = dir.path / "run";
    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(run_dir);
        script("notify-send", "printf '%s\\n' \"$*\" >> '" + (dir.path / "notified").string() + "'");
    }
    void script(const std::string& name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // The stand-in helper: records its arguments, then runs `body`.
    void helper(const std::string& body) {
        // Each call appends one line, so the file shows how often the helper ran as well as with
        // what.
        script("helper", "printf '%s\\n' \"$*\" >> '" + (dir.path / "helper-args").string() + "'\n" + body);
    }
    std::vector<std::string> env() const {
        return {"PATH=" + bin.string() + ":/usr/bin:/bin", "XDG_RUNTIME_DIR=" + run_dir.string(),
                "TANVO_STORE_APT_HELPER=" + (bin / "helper").string()};
    }
    testkit::Run_Result run(std::vector<std::string> args) {
        args.insert(args.begin(), TANVO_UPDATE);
        return testkit::run(args, env());
    }
};

}  // namespace

// Downloading fills the first 40% and installing the other 60%: apt's 50 for hello shows as 40 +
// 50 * 60 / 100 = 70. The output is captured, not a terminal, so progress comes as plain lines and
// nothing waits for Enter.
TEST_F(Update, ShowsTheHelpersProgressAndItsResult) {
    helper("echo 'dlstatus:1:100:Retrieving file 1 of 1'\necho 'Setting up hello (2.0) ...'\n"
           "echo 'pmstatus:hello:50:Installing hello'\necho 'pmstatus:hello:100:Installed hello'");
    testkit::Run_Result r = run({"--here"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "Installing the updates…\n[ 40%] Downloading\nSetting up hello (2.0) ...\n[ 70%] Installing hello\n"
              "[100%] Installed hello\nAll updates are installed.\n");
    EXPECT_EQ(slurp(dir.path / "helper-args"), "full-upgrade\n");
    EXPECT_EQ(slurp(dir.path / "notified"), "--app-name=Updates -- Updates All updates are installed.\n");
}

TEST_F(Update, AFailureSaysWhyAndExitsOne) {
    struct Case {
        std::string body;
        std::string said;
    };
    // The prefixes "E: " and "store-apt: " are dropped from the reason shown, and exit code 126
    // counts as a password not given.
    const Case cases[] = {
        {"echo 'E: Broken packages'; exit 100", "The updates weren't installed. Broken packages\n"},
        {"exit 126", "Nothing was installed: the password wasn't given.\n"},
        {"echo 'store-apt: It would remove tanvo-shell, a part of the desktop; nothing was changed.'; exit 3",
         "The updates weren't installed. It would remove tanvo-shell, a part of the desktop; nothing was changed.\n"},
    };
    for (const Case& c : cases) {
        helper(c.body);
        testkit::Run_Result r = run({"--here"});
        EXPECT_EQ(r.status, 1) << c.body;
        EXPECT_TRUE(r.output.ends_with(c.said)) << r.output;
    }
}

TEST_F(Update, OnlyOneRunsAtATime) {
    // A run that holds on until it is let go.
    const fs::path go = dir.path / "go";
    helper("touch '" + (dir.path / "started").string() + "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.05; done");
    auto first = testkit::spawn({TANVO_UPDATE, "--here"}, {.env = env(), .log = dir.path / "first.log"});
    ASSERT_TRUE(first) << first.error();
    // The helper starts only after the lock is taken, so this file proves the first run holds it.
    // Without the wait, the second run could get there first.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(dir.path / "started"); }));
    testkit::Run_Result second = run({"--here"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("tanvo-update: an update is already running"), std::string::npos) << second.output;
    // Without --here and without a terminal the window is asked for; the held lock ends that run
    // before one opens.
    EXPECT_EQ(run({}).status, 1) << "no second window";
    // Only the window's path notifies about a running update; in a terminal the message is just
    // printed.
    EXPECT_NE(slurp(dir.path / "notified").find("An update is already running."), std::string::npos);
    std::ofstream(go) << "";
    ASSERT_TRUE(testkit::wait_for([&] { return !first->running(); }, std::chrono::seconds(20)));
    // Read after the first run has ended: a single line means that neither refused run reached the
    // helper.
    EXPECT_EQ(slurp(dir.path / "helper-args"), "full-upgrade\n") << "the helper ran once";
    EXPECT_EQ(run({"--now"}).status, 2);
    EXPECT_EQ(run({"--help"}).status, 0);
}
