// Updates: the delay overrides read, then the daemon running a canned check program
// (SHELLD_TEST_UPDATES_COMMAND) over fixture apt and dpkg folders, with short delays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include "apps/tanvo-shelld/updates.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* updates = "org.tanvo.Shell1.Updates";

// The simulation's Inst lines are read by pkgnames (Pkgnames.TheSimulatedUpgradesInstLines).
TEST(UpdatesOutput, DelayOverridesAreWholeNumbers) {
    // The fallback of 9 equals none of the inputs, so a 9 below can come only from the fallback.
    EXPECT_EQ(tanvo_shelld::updates_ms("250", 9), 250u);
    for (const char* bad : {"", "abc", "25s", " 25", "-5"}) EXPECT_EQ(tanvo_shelld::updates_ms(bad, 9), 9u) << bad;
    EXPECT_EQ(tanvo_shelld::updates_ms(nullptr, 9), 9u);
}

// Each test prepares the canned output and the script first and then calls start() itself, because
// the daemon takes its environment at start.
struct Updates : Daemon_Test {
    fs::path script, output, runs;
    Updates() { start_at_setup = false; }
    void SetUp() override {
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        script = world->dir.path / "check";
        output = world->dir.path / "canned";
        runs = world->dir.path / "runs";
        // Both folders must exist before the daemon starts, since inotify can't watch a missing
        // folder.
        fs::create_directories(world->dir.path / "lists");
        fs::create_directories(world->dir.path / "dpkg");
        write_script(0, 0);
        options.env = {"SHELLD_TEST_UPDATES_COMMAND=" + script.string(),
                       "SHELLD_TEST_APT_LISTS=" + (world->dir.path / "lists").string(),
                       "SHELLD_TEST_DPKG_DIR=" + (world->dir.path / "dpkg").string(),
                       "SHELLD_TEST_UPDATES_DELAY_MS=100", "SHELLD_TEST_UPDATES_DEBOUNCE_MS=100"};
    }
    // The check: records its run and its language, prints the canned output, exits with `status`.
    void write_script(int status, double sleep_s) {
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete before anything runs it. The run is recorded before the sleep, which makes a
        // check visible while it is still going.
        std::ofstream(script) << "#!/bin/sh\necho \"$LANG $LC_ALL\" >> '" << runs.string() << "'\nsleep " << sleep_s
                              << "\ncat '" << output.string() << "'\nexit " << status << "\n";
        // A new file isn't executable by default, and the daemon runs this path directly.
        chmod(script.c_str(), 0755);
    }
    void canned(const std::string& text) { std::ofstream(output) << text; }
    // One line is written per run, at its beginning, so this counts checks started, not checks
    // finished.
    std::size_t run_count() {
        std::ifstream in(runs);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    std::vector<Listed> notices() {
        std::vector<Listed> out;
        for (Listed& l : list(*bus))
            if (l.app == "Software updates") out.push_back(std::move(l));
        return out;
    }
    void start() {
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
    }
    // LastChecked is 0 in a new daemon and is set by a successful check alone, so a failed one
    // doesn't make this true.
    bool checked() { return get_i64(bus->bus, updates, "LastChecked") != 0; }
    // The reply comes as soon as the check is started or noted for later; the tests have to wait
    // for its effects.
    Reply check() { return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", updates, "Check", ""); }
};

TEST_F(Updates, ANewSetIsAnnouncedOnce) {
    // Two lines begin with Inst, so the count is 2. The Conf line names foo again and must not add
    // to it.
    canned("Reading package lists...\nInst foo [1.0] (1.1 stable)\nNoise\nInst bar (2 stable)\nConf foo\n");
    start();
    ASSERT_TRUE(testkit::wait_for([&] { return checked(); }));
    EXPECT_EQ(get_u32(bus->bus, updates, "Count"), 2u);
    EXPECT_EQ(get_strv(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", updates, "Packages"),
              (std::vector<std::string>{"foo", "bar"}));
    ASSERT_TRUE(testkit::wait_for([&] { return notices().size() == 1; }));
    EXPECT_EQ(notices()[0].body, "2 updates are ready to install.");
    EXPECT_EQ(notices()[0].actions, (std::vector<std::string>{"default", "Show updates", "install", "Update now"}));
    fs::path notified = world->state_home() / "tanvo" / "updates-notified";
    std::ifstream in(notified);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "foo\nbar\n");
    std::ifstream langs(runs);
    std::string lang;
    std::getline(langs, lang);
    // The daemon puts C in both LANG and LC_ALL, whatever language the test itself runs in.
    EXPECT_EQ(lang, "C C");

    // The same set after a restart: no notice.
    daemon->stop();
    start();
    ASSERT_TRUE(testkit::wait_for([&] { return checked(); }));
    Signals sig(*bus, "type='signal',interface='org.tanvo.Shell1.Notifications'");
    // A notice that doesn't come can't be waited for, so some time is left for one to appear.
    sig.pump(300);
    EXPECT_TRUE(notices().empty());
    // A different set is announced; none left withdraws it and forgets the set.
    canned("Inst baz\n");
    ASSERT_TRUE(check().ok());
    ASSERT_TRUE(testkit::wait_for([&] { return notices().size() == 1; }));
    EXPECT_EQ(notices()[0].body, "An update is ready to install.");
    // Without an Inst line the count falls to 0, which is a valid result and not a failed check.
    canned("Reading package lists...\n");
    ASSERT_TRUE(check().ok());
    EXPECT_TRUE(testkit::wait_for([&] { return notices().empty(); }));
    EXPECT_EQ(get_u32(bus->bus, updates, "Count"), 0u);
    EXPECT_FALSE(fs::exists(notified));
}

TEST_F(Updates, AFailedCheckKeepsTheCount) {
    canned("Inst foo\n");
    start();
    ASSERT_TRUE(testkit::wait_for([&] { return checked(); }));
    std::int64_t when = get_i64(bus->bus, updates, "LastChecked");
    write_script(1, 0);
    canned("");
    ASSERT_TRUE(check().ok());
    EXPECT_TRUE(daemon->wait_log("the update check didn't finish cleanly; keeping the last count (1)"));
    EXPECT_EQ(get_u32(bus->bus, updates, "Count"), 1u);
    // An unchanged time tells clients how old the count they still see is.
    EXPECT_EQ(get_i64(bus->bus, updates, "LastChecked"), when);
}

// The first request starts a run; the second and third both set the same flag, which leads to one
// further run. That makes two runs for three requests.
TEST_F(Updates, ChecksAskedForDuringOneAreOneMore) {
    canned("Inst foo\n");
    // An hour's delay keeps the check after start from adding a run to the count.
    options.env.push_back("SHELLD_TEST_UPDATES_DELAY_MS=3600000");
    // Half a second of sleep keeps the first run going while the other requests arrive.
    write_script(0, 0.5);
    start();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(check().ok());
    EXPECT_TRUE(testkit::wait_for([&] { return run_count() == 2 && !get_bool(bus->bus, updates, "Checking"); }));
    Signals sig(*bus, "type='signal',path='/org/tanvo/Shell1'");
    sig.pump(1000);
    EXPECT_EQ(run_count(), 2u);
    // A change of dpkg's status file checks again; apt's lock file doesn't.
    std::ofstream(world->dir.path / "lists" / "lock") << "x";
    // 700 ms is well beyond the 100 ms debounce, so a check set off by the lock file would show by
    // now.
    sig.pump(700);
    EXPECT_EQ(run_count(), 2u);
    std::ofstream(world->dir.path / "dpkg" / "status") << "x";
    EXPECT_TRUE(testkit::wait_for([&] { return run_count() == 3; }));
}

}  // namespace
