// The focus timer's messages on a real focus.conf of the test's own: what each writes,
// the transitions with the clock moved by hand, and what the window shows for a state.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/focuscore/focuscore.hpp"
#include "apps/veska_focus/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace veska_focus;
using focuscore::Phase;
using focuscore::Run_State;

namespace {

constexpr std::int64_t minute = 60'000;

// A state with its own temporary folder, driven through update as the program drives it. init is
// not called, so the settings are the defaults and no pictures are loaded. The "tanvo" folder
// doesn't exist at first, which makes the first save create it.
struct Focus {
    testkit::Temp_Dir dir;
    State s;
    Focus() { s.conf_path = (dir.path / "tanvo" / "focus.conf").string(); }
    // update replaces s.now with the real clock on every message, so a test can't move time by
    // setting now; it shifts the run with age() instead.
    Cmd send(Msg m) { return update(s, std::move(m)); }
    std::string text() const {
        bool ok = false;
        return files::read_small_file(s.conf_path, 1 << 16, &ok);
    }
    focuscore::Loaded file() const { return focuscore::parse(text()); }
    // The state as it stands `ms` from the last message.
    State at(std::int64_t ms) const {
        // Works on a copy and sends nothing, so neither the state nor the file changes.
        State later = s;
        later.now = s.now + ms;
        return later;
    }
    // The run shifted back by `ms`, as if the last message had come that long ago.
    void age(std::int64_t ms) {
        // Zero means not set, for the start as for the pause, and must stay zero: shifting it
        // would invent a moment. paused_for is a length of time, not a moment, so it is left
        // alone.
        if (s.run.started) s.run.started -= ms;
        if (s.run.paused_at) s.run.paused_at -= ms;
    }
};

TEST(FocusUpdate, StartWritesARunningSessionTheShellAndDaemonRead) {
    Focus f;
    f.send(msg::Start{});
    EXPECT_EQ(f.s.run.state, Run_State::Run);
    // Exact equality holds because the start is stamped with the same now that update has just
    // taken.
    EXPECT_EQ(f.s.run.started, f.s.now);
    focuscore::Loaded l = f.file();
    EXPECT_EQ(l.run, f.s.run) << f.text();
    EXPECT_NE(f.text().find("run = run"), std::string::npos) << f.text();
    focuscore::Where w = focuscore::where_at(l.settings, l.run, f.s.now);
    EXPECT_EQ(w.phase, Phase::Focus);
    EXPECT_EQ(w.left, 25 * minute);
}

// Pause 10 s in, resume 5 minutes later: 24 min 50 s left.
TEST(FocusUpdate, APauseStopsTheClock) {
    Focus f;
    f.send(msg::Start{});
    // Only the state in memory is shifted; the file catches up with the next message that saves,
    // here the pause.
    f.age(10'000);
    f.send(msg::Pause{});
    EXPECT_EQ(f.s.run.state, Run_State::Pause);
    f.age(5 * minute);
    // Taken before the resume so that the check below measures what this one pause added.
    const std::int64_t paused_for = f.s.run.paused_for;
    f.send(msg::Resume{});
    EXPECT_EQ(f.s.run.state, Run_State::Run);
    EXPECT_EQ(f.s.run.paused_at, 0);
    // A tolerance of one second, because each message reads the real clock and a little time
    // passes between them. The 5 minutes spent paused go into paused_for, which is why 25 min less
    // the first 10 s are left.
    EXPECT_NEAR(double(f.s.run.paused_for - paused_for), 300'000.0, 1000.0);
    focuscore::Where w = focuscore::where_at(f.s.settings, f.s.run, f.s.now);
    EXPECT_NEAR(double(w.left), double(24 * minute + 50'000), 1000.0);
    EXPECT_EQ(f.file().run, f.s.run);
}

TEST(FocusUpdate, SkipAndStopThroughACycle) {
    Focus f;
    f.send(msg::Start{});
    for (int i = 0; i < 6; ++i) f.send(msg::Skip{});  // 3 focus phases and their short breaks
    focuscore::Where w = focuscore::where_at(f.s.settings, f.s.run, f.s.now);
    EXPECT_EQ(w.phase, Phase::Focus);
    // The index counts from 0, so 3 is the fourth focus phase, the last one with the default of
    // four in a cycle.
    EXPECT_EQ(w.index, 3) << "the last focus phase of the cycle";
    f.send(msg::Skip{});
    w = focuscore::where_at(f.s.settings, f.s.run, f.s.now);
    EXPECT_EQ(w.phase, Phase::Long_Break) << "skipping the last focus phase starts the long break";
    EXPECT_EQ(w.left, 15 * minute);
    f.send(msg::Stop{});
    // Skipped focus phases count as done: four were left behind by the seven skips, though hardly
    // any time has passed.
    EXPECT_EQ(f.s.last_done, 4);
    EXPECT_EQ(f.s.run, focuscore::Run{});
    EXPECT_EQ(f.file().run, focuscore::Run{});
    EXPECT_EQ(face(f.s).title, "Nicely done: 4 focuses");
    f.send(msg::Stop{});
    EXPECT_EQ(f.s.last_done, 0) << "a stop while stopped";
    // A skip without a session leaves the run stopped, but update still goes on to its common
    // save.
    f.send(msg::Skip{});
    EXPECT_EQ(f.s.run.state, Run_State::Stop) << "nothing to skip, yet written";
    EXPECT_TRUE(std::filesystem::exists(f.s.conf_path));
}

TEST(FocusUpdate, SettingsAreKeptSafe) {
    Focus f;
    // The messages build on one another, so each row lists all three settings as they stand after
    // it: the short break stays at 1 from the first row on. Out of range values are drawn to the
    // nearest limit, 1 or 180 minutes and 1 or 12 phases, and NaN becomes 1.
    struct Case {
        Msg m;
        double focus, short_break;
        std::int64_t every;
    } cases[] = {
        {msg::Set_Length{Phase::Short_Break, 0.4f}, 25, 1, 4},
        {msg::Set_Length{Phase::Focus, 45}, 45, 1, 4},
        {msg::Set_Length{Phase::Focus, std::numeric_limits<float>::quiet_NaN()}, 1, 1, 4},
        {msg::Set_Length{Phase::Focus, std::numeric_limits<float>::infinity()}, 180, 1, 4},
        {msg::Set_Every{0}, 180, 1, 1},
        {msg::Set_Every{12.7f}, 180, 1, 12},
        {msg::Set_Every{1e9f}, 180, 1, 12},
        {msg::Set_Every{std::numeric_limits<float>::quiet_NaN()}, 180, 1, 1},
    };
    for (Case& c : cases) {
        f.send(c.m);
        EXPECT_EQ(f.s.settings.focus_min, c.focus);
        EXPECT_EQ(f.s.settings.short_min, c.short_break);
        EXPECT_EQ(f.s.settings.every, c.every);
        // Reading the file back after every row shows that the limited value was written, not the
        // raw one from the message.
        EXPECT_EQ(f.file().settings, f.s.settings) << f.text();
    }
    f.send(msg::Set_Dnd{true});
    f.send(msg::Set_Sound{false});
    EXPECT_TRUE(f.file().settings.dnd);
    EXPECT_FALSE(f.file().settings.sound);
}

TEST(FocusUpdate, WhatNeverWrites) {
    Focus f;
    f.send(msg::Tick{});
    f.send(msg::Toggle_Settings{});
    EXPECT_TRUE(f.s.show_settings);
    f.send(msg::Toggle_Settings{});
    EXPECT_FALSE(f.s.show_settings);
    // The command is only inspected here; nothing carries it out, so the test goes on after the
    // quit.
    EXPECT_EQ(f.send(msg::Close{}).core.kind, veska::Cmd_Kind::Quit);
    // The path was never created, which proves that none of the messages above reached save.
    EXPECT_FALSE(std::filesystem::exists(f.s.conf_path));
}

TEST(FocusUpdate, AnotherWriterIsFollowed) {
    Focus f;
    // This write goes to focuscore directly, past the save in app.cpp that makes the folder.
    std::filesystem::create_directories(std::filesystem::path(f.s.conf_path).parent_path());
    focuscore::Settings settings;
    settings.every = 2;
    ASSERT_TRUE(focuscore::save(f.s.conf_path, settings,
                                focuscore::Run{Run_State::Run, wall_ms() - minute, 0, 0}));
    f.send(msg::Conf_Changed{});
    EXPECT_EQ(f.s.settings.every, 2);
    EXPECT_EQ(f.s.run.state, Run_State::Run);
    EXPECT_EQ(tick_period(f.s), 250) << "no figure: the slower tick";
    // A file that names a billion focus phases is read as twelve, and answers at once.
    std::string text = f.text();
    std::size_t at = text.find("lengths = ");
    // An assertion that ends the test, because replace with a position of npos would throw.
    ASSERT_NE(at, std::string::npos) << text;
    // Replaces up to the line break but not the break itself, so the lines after it stay intact.
    text.replace(at, text.find('\n', at) - at, "lengths = 25 5 15 1000000000");
    {
        std::FILE* out = std::fopen(f.s.conf_path.c_str(), "w");
        std::fputs(text.c_str(), out);
        // Closed before the message is sent: until then the text may still sit in the stream's
        // buffer and the reload would miss it.
        std::fclose(out);
    }
    f.send(msg::Conf_Changed{});
    EXPECT_EQ(f.s.settings.every, 12);
    EXPECT_EQ(face(f.s).dots, 12);
    std::filesystem::remove(f.s.conf_path);
    f.send(msg::Conf_Changed{});
    EXPECT_EQ(f.s.run.state, Run_State::Stop) << "a file gone is the defaults and no session";
    EXPECT_EQ(tick_period(f.s), 0);
}

TEST(FocusView, WhatTheWindowShows) {
    Focus f;
    // No message has been sent and now is still 0; a stopped face takes its time from the
    // settings, so it shows the full 25 minutes.
    Face stopped = face(f.s);
    EXPECT_EQ(stopped.title, "Ready when you are");
    EXPECT_EQ(stopped.time, "25:00");
    EXPECT_EQ(stopped.progress, 0);
    EXPECT_EQ(stopped.dots, 4);
    EXPECT_EQ(stopped.filled, 0);
    EXPECT_EQ(stopped.side, 240);
    f.send(msg::Start{});
    // 26 minutes are the 25 of focus and 1 of the 5 minute break: 4:00 left and a progress of 1/5.
    f.age(26 * minute);  // into the first short break
    Face brk = face(f.at(0));
    EXPECT_EQ(brk.title, "Short break");
    EXPECT_EQ(brk.filled, 1);
    EXPECT_EQ(brk.done, 1);
    EXPECT_EQ(brk.time, "4:00");
    EXPECT_EQ(brk.pose, Pose::Stretch);
    EXPECT_NEAR(brk.progress, 0.2f, 0.01f);
    // 31 minutes in all, 1 minute into the second focus phase. That phase isn't finished, so one
    // dot stays filled.
    f.age(5 * minute);  // the second focus phase
    EXPECT_EQ(face(f.at(0)).filled, 1);
    f.send(msg::Pause{});
    EXPECT_EQ(face(f.s).title, "Focus \u2014 paused");
    EXPECT_EQ(face(f.s).side, 240) << "no breathing while paused";
    // Set by hand in place of a stop, to reach the singular "1 focus" without playing a phase
    // through.
    f.s.last_done = 1;
    f.s.run = {};
    EXPECT_EQ(face(f.s).title, "Nicely done: 1 focus");
    // A single millisecond left shows "0:01", so "0:00" appears only when nothing is left. The
    // hour field appears only when there are hours to show.
    struct Case {
        std::int64_t ms;
        const char* text;
    } times[] = {{90 * minute, "1:30:00"}, {59 * minute + 59'000, "59:59"}, {1, "0:01"}, {7'000, "0:07"}, {0, "0:00"}};
    for (const Case& c : times) EXPECT_EQ(time_text(c.ms), c.text) << c.ms;
}

// The pictures the build draws into share/tanvo/focus: every pose loads, so the figure
// moves (the quick tick) and each phase has its own.
TEST(FocusView, TheDrawnPicturesGiveEveryPose) {
    // The test program's own location leads to the pictures: the folder above the one it lies in
    // holds share, so the working directory doesn't matter.
    const std::filesystem::path art =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "share/tanvo/focus";
    // Set before load_poses, which reads the variable when called.
    testkit::Env_Guard guard("TANVO_FOCUS_ART", art.string());
    Focus f;
    load_poses(f.s);
    for (std::size_t i = 0; i < POSE_FILES.size(); ++i) {
        // Stops at a missing picture, since the next two lines follow the pointer.
        ASSERT_TRUE(f.s.poses[i]) << POSE_FILES[i] << " in " << art;
        EXPECT_EQ(f.s.poses[i]->width, 512);
        EXPECT_EQ(f.s.poses[i]->height, 512);
    }
    f.send(msg::Start{});
    EXPECT_EQ(tick_period(f.s), 80) << "the figure breathes";
    f.age(26 * minute);
    EXPECT_EQ(face(f.at(0)).pose, Pose::Stretch);
}

}  // namespace
