// The focus timer: where a session stands and what its turns say, then the daemon
// following a focus.conf of three-second parts, with Do Not Disturb following them.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/tanvo-shelld/focus.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
using focus_phase = focuscore::Phase;
namespace fs = std::filesystem;

namespace {

// Checks the arithmetic of a focus session and the wording of its notices, then a daemon that
// follows focus.conf. where_at derives the phase, its end and the finished count from the start,
// the pauses and a given moment, so a test can place a session anywhere in time by choosing its
// start. The daemon tests write such a run line and watch Do Not Disturb, the notices and the
// focus-dnd marker change as time passes or the file is rewritten.
constexpr std::int64_t minute = 60'000;

TEST(FocusSession, TheDefaultTurns) {
    // The defaults are 25 minutes of focus, 5 of break and a long break of 15 after four parts.
    // Four parts and three short breaks take 115 minutes, so the long break runs from 10:55 to
    // 11:10.
    focuscore::Settings st;
    focuscore::Run f;
    f.state = focuscore::Run_State::Run;
    f.started = 9 * 60 * minute;  // 09:00
    struct Case {
        std::int64_t at_min;
        focus_phase phase;
        std::int64_t end_min;
        long done;
    } cases[] = {
        {9 * 60, focus_phase::Focus, 9 * 60 + 25, 0},        {9 * 60 + 25, focus_phase::Short_Break, 9 * 60 + 30, 1},
        {9 * 60 + 30, focus_phase::Focus, 9 * 60 + 55, 1},   {10 * 60 + 55, focus_phase::Long_Break, 11 * 60 + 10, 4},
        {11 * 60 + 10, focus_phase::Focus, 11 * 60 + 35, 4},
    };
    // The moments lie exactly on the turns, and each belongs to the part that begins there: 09:25
    // is already the break. The done count goes on after the long break instead of returning to 0.
    for (const Case& c : cases) {
        auto p = focuscore::where_at(st, f, c.at_min * minute);
        EXPECT_EQ(p.phase, c.phase) << c.at_min;
        EXPECT_EQ(p.ends_at, c.end_min * minute) << c.at_min;
        EXPECT_EQ(p.done, c.done) << c.at_min;
    }
    // Ten minutes of pause move every later turn by ten minutes.
    f.paused_for = 10 * minute;
    // Half an hour on the clock less ten of pause is 20 minutes into the session, so the first
    // part still has five to go.
    EXPECT_EQ(focuscore::where_at(st, f, (9 * 60 + 30) * minute).phase, focus_phase::Focus);
    EXPECT_EQ(focuscore::where_at(st, f, (9 * 60 + 30) * minute).ends_at, (9 * 60 + 35) * minute);
    // While paused the session stands where the pause began.
    f.state = focuscore::Run_State::Pause;
    f.paused_for = 0;
    // A minute into the first short break. Asked about noon, the answer is still that break.
    f.paused_at = (9 * 60 + 26) * minute;
    EXPECT_EQ(focuscore::where_at(st, f, 12 * 60 * minute).phase, focus_phase::Short_Break);
}

TEST(FocusSession, TheFileAndTheNotices) {
    auto l = focuscore::parse("# focus\nlengths = 1 0.5 15 0\ndnd = true\nsound = false\nrun = run 5 6 7\n");
    // The lengths line is taken whole or not at all: focus stays at the default 25 though its own
    // value, 1, is fine. The other lines still count.
    EXPECT_EQ(l.settings.focus_min, 25) << "a count of 0 refuses the line";
    EXPECT_TRUE(l.settings.dnd);
    EXPECT_FALSE(l.settings.sound);
    EXPECT_EQ(l.run, (focuscore::Run{focuscore::Run_State::Run, 5, 6, 7}));
    // Without their lines, dnd is off and sound is on.
    focuscore::Settings f = focuscore::parse("lengths = 1 0.5 15 4\n").settings;
    EXPECT_FALSE(f.dnd);
    EXPECT_TRUE(f.sound);
    auto n = tanvo_shelld::focus_say(f, focus_phase::Short_Break, 1);
    EXPECT_EQ(n.summary, "Time for a break");
    // Half a minute is worded in seconds.
    EXPECT_EQ(n.body, "30 seconds. Stand up, stretch, look away from the screen.");
    EXPECT_EQ(tanvo_shelld::focus_say(f, focus_phase::Focus, 1).body, "1 minute.");
    n = tanvo_shelld::focus_say(f, focus_phase::Long_Break, 4);
    EXPECT_EQ(n.summary, "Time for a long break");
    EXPECT_EQ(n.body, "15 minutes \u2014 that's 4 done. Well earned.");
}

// Holds the daemon back at setup, as each test needs its own focus.conf, or none, in place first.
struct Focus : Daemon_Test {
    Focus() { start_at_setup = false; }
    bool dnd() { return get_bool(bus->bus, "org.tanvo.Shell1.Notifications", "DoNotDisturb"); }
    // The newest notice comes first in the list, which is why the tests look at element 0 for the
    // latest turn.
    std::vector<std::string> summaries() {
        std::vector<std::string> out;
        for (const Listed& l : list(*bus))
            if (l.app == "Focus") out.push_back(l.summary);
        return out;
    }
};

TEST_F(Focus, TurnsAreAnnouncedAndDoNotDisturbFollowsThem) {
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Parts of three seconds; the session began a second ago.
    world->write_config("focus.conf", "lengths = 0.05 0.05 0.05 2\ndnd = true\nsound = false\nrun = run " +
                                          std::to_string(now - 1000) + " 0 0\n");
    // A length of 0.05 minutes is three seconds. Having begun a second ago, the first focus part
    // ends in about two seconds, the break about three later, and the next focus part three after
    // that.
    daemon = world->start(options);
    ASSERT_TRUE(daemon);
    EXPECT_TRUE(testkit::wait_for([&] { return dnd(); })) << "focusing";
    fs::path marker = world->state_home() / "tanvo" / "focus-dnd";
    // The marker is there while Do Not Disturb is on through the timer, and gone during the break.
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(marker); }));
    EXPECT_TRUE(summaries().empty()) << "the start isn't a turn";
    ASSERT_TRUE(testkit::wait_for([&] { return summaries().size() == 1; }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(summaries()[0], "Time for a break");
    // Read without waiting: by the time the break's notice is listed, Do Not Disturb must already
    // be off.
    EXPECT_FALSE(dnd());
    EXPECT_FALSE(fs::exists(marker));
    ASSERT_TRUE(testkit::wait_for([&] { return summaries().size() == 2; }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(summaries()[0], "Back to focus");
    EXPECT_TRUE(dnd());
    // Stopped in the Focus program: Do Not Disturb is given back.
    world->write_config("focus.conf", "lengths = 0.05 0.05 0.05 2\ndnd = true\nrun = stop 0 0 0\n");
    EXPECT_TRUE(testkit::wait_for([&] { return !dnd(); }));
}

TEST_F(Focus, DoNotDisturbTheUserSwitchedOnStaysOn) {
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Starts with no session running, so that the daemon has no hand in Do Not Disturb when the
    // user switches it on.
    world->write_config("focus.conf", "dnd = true\nsound = false\nrun = stop 0 0 0\n");
    daemon = world->start(options);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Set", "ssv",
                     "org.tanvo.Shell1.Notifications", "DoNotDisturb", "b", 1)
                    .ok());
    // Switched on by the user before focusing begins.
    EXPECT_TRUE(dnd());
    world->write_config("focus.conf", "dnd = true\nsound = false\nrun = run " + std::to_string(now) + " 0 0\n");
    Signals sig(*bus, "type='signal',path='/org/tanvo/Shell1'");
    // A fixed wait, as nothing is expected to change that could be polled for.
    sig.pump(500);
    world->write_config("focus.conf", "dnd = true\nsound = false\nrun = stop 0 0 0\n");
    sig.pump(500);
    // Do Not Disturb was on before the session, so stopping must leave it alone.
    EXPECT_TRUE(dnd()) << "only what the focus timer switched on is switched off";
}

TEST_F(Focus, ASessionStartedAfterTheDaemonIsFollowed) {
    // No settings folder yet: the Focus program makes it later.
    ASSERT_FALSE(fs::exists(world->config_home() / "tanvo"));
    // The daemon has to start with nothing to watch but a folder that isn't there.
    daemon = world->start(options);
    ASSERT_TRUE(daemon);
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Makes the settings folder and the file while the daemon runs; it must notice both without a
    // restart.
    world->write_config("focus.conf", "dnd = true\nsound = false\nrun = run " + std::to_string(now) + " 0 0\n");
    EXPECT_TRUE(testkit::wait_for([&] { return dnd(); }));
    // A missing folder at the start is normal and mustn't be logged as a failure to watch.
    EXPECT_EQ(daemon->count("focus: can't watch"), 0u) << daemon->log_text();
}

}  // namespace
