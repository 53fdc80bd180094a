// The clock's messages on a real clock.conf in a folder of the test's own: what each saves,
// what the daemon's reader makes of it, the alarm menu and editor while another program
// rewrites the file, the tick that follows what moves, and the words of the next ring.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "apps/clockfile/clockfile.hpp"
#include "apps/veska_clock/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace veska_clock;

namespace {

// Each test gets its own folder and state, and no clock.conf exists until something saves one.
// Messages go in through send(), and text() and daemon() read back what reached the disk.
struct Clock {
    testkit::Temp_Dir dir;
    State s;
    Clock() {
        s.conf_path = (dir.path / "tanvo" / "clock.conf").string();
        s.rang_path = (dir.path / "state" / "clock-rang").string();
        s.now = wall_ms();
    }
    Cmd send(Msg m) { return update(s, std::move(m)); }
    std::string text() const {
        bool ok = false;
        return files::read_small_file(s.conf_path, 1 << 20, &ok);
    }
    // Parses with the daemon's reader, which leaves out what the daemon has no use for, such as
    // the places. Tests that need those call parse() without that argument.
    clockfile::Clock_File daemon() const { return clockfile::parse(text(), clockfile::Reader::Daemon); }
    // Saves past the state, as another program would, so c.s learns of it only when it next reads
    // the file. The ASSERT leaves just this helper, and the calling test goes on.
    void write_elsewhere(const clockfile::Clock_File& f) { ASSERT_TRUE(clockfile::save(s.conf_path, f)); }
};

// Only these four fields are set; the minute, the days and the arming time keep their defaults.
clockfile::Alarm alarm_at(std::string id, int hour, std::string name) {
    clockfile::Alarm a;
    a.id = std::move(id);
    a.hour = hour;
    a.on = true;
    a.name = std::move(name);
    return a;
}

TEST(ClockUpdate, ATypedTimerRunsAndTheDaemonReadsTheSameEnd) {
    Clock c;
    veska::text_set(c.s.timer_length, "1:30");
    veska::text_set(c.s.timer_name, "  Tea ");
    c.send(msg::Timer_Start_New{});
    ASSERT_EQ(c.s.timers.size(), 1u);
    // The reference points into the vector, so it holds only while no timer is added or removed.
    const Timer& t = c.s.timers[0];
    EXPECT_EQ(t.length, 90'000);
    EXPECT_EQ(t.state, Timer_State::Run);
    EXPECT_EQ(t.name, "Tea");
    EXPECT_TRUE(t.id.starts_with("t"));
    EXPECT_EQ(veska::text_view(c.s.timer_length), "") << "both fields emptied";
    EXPECT_EQ(veska::text_view(c.s.timer_name), "");
    clockfile::Clock_File d = c.daemon();
    ASSERT_EQ(d.timers.size(), 1u);
    // A running timer's value is its end as an instant, so equal values mean that both programs
    // ring at the same moment.
    EXPECT_EQ(d.timers[0].value, t.value) << c.text();
    EXPECT_EQ(d.timers[0].state, clockfile::Timer_State::Run);
}

TEST(ClockUpdate, ARefusedLengthSavesNothingUntilItIsEdited) {
    Clock c;
    // The samples fail for different reasons: no number, a negative one, one second over the
    // limit, and numbers far too large. Each must leave the typed text as it was.
    for (const char* bad : {"soon", "-5", "100h 1s", "1e300", "99999999999999999999"}) {
        veska::text_set(c.s.timer_length, bad);
        c.send(msg::Timer_Start_New{});
        EXPECT_TRUE(c.s.length_error) << bad;
        EXPECT_TRUE(c.s.timers.empty()) << bad;
        EXPECT_EQ(veska::text_view(c.s.timer_length), bad) << "the text stays to be mended";
    }
    EXPECT_FALSE(std::filesystem::exists(c.s.conf_path)) << "nothing written";
    // Typing alone clears the error; the text is not checked again until the next start.
    c.send(msg::Timer_Typed{});
    EXPECT_FALSE(c.s.length_error);
}

TEST(ClockUpdate, TimerGoPauseResetAndRemove) {
    Clock c;
    c.send(msg::Timer_Preset{60'000});
    ASSERT_EQ(c.s.timers.size(), 1u);
    Timer& t = c.s.timers[0];
    // Moving the end stands in for waiting: of 60 seconds, 20 are left.
    t.value = c.s.now + 20'000;  // 40 s have gone
    c.send(msg::Timer_Pause{0});
    EXPECT_EQ(t.state, Timer_State::Pause);
    // The pause may read the clock afresh, so the time left can be a little under 20 seconds. The
    // lower bound gives a slow run five seconds.
    EXPECT_GT(t.value, 15'000);
    EXPECT_LE(t.value, 20'000) << "the time left";
    const std::int64_t left = t.value;
    c.send(msg::Timer_Go{0});
    EXPECT_EQ(t.state, Timer_State::Run);
    // The end is set from the state's own now, which makes the difference exact here and not just
    // close.
    EXPECT_EQ(t.value - c.s.now, left) << "a paused timer goes on from what was left";
    c.send(msg::Timer_Go{0});
    EXPECT_EQ(t.value - c.s.now, 60'000) << "a running one starts again from its length";
    t.value = c.s.now - 1;  // finished
    const std::string before = c.text();
    c.send(msg::Timer_Pause{0});
    EXPECT_EQ(t.state, Timer_State::Run) << "a finished timer can't be paused";
    c.send(msg::Timer_Reset{0});
    EXPECT_EQ(t.state, Timer_State::Reset);
    EXPECT_EQ(t.value, 60'000);
    // With one timer in the list, only index 0 is valid; these try below it, just past it and well
    // past it.
    for (std::int64_t i : {-1, 1, 7}) {
        c.send(msg::Timer_Go{i});
        c.send(msg::Timer_Remove{i});
    }
    EXPECT_EQ(c.s.timers.size(), 1u) << "indexes out of range do nothing";
    // This ends the life of the reference t, so the checks below look at the lists instead.
    c.send(msg::Timer_Remove{0});
    EXPECT_TRUE(c.s.timers.empty());
    EXPECT_TRUE(c.daemon().timers.empty());
}

TEST(ClockUpdate, TheStopwatchRunsLapsAndResetsOnlyWhenStopped) {
    Clock c;
    c.send(msg::Watch_Lap{});
    EXPECT_TRUE(c.s.watch.laps.empty()) << "no lap while stopped";
    c.send(msg::Watch_Start{});
    ASSERT_TRUE(c.s.watch.running);
    // Moving the start back five seconds saves a real wait. The lap and the stored time are then
    // at least 5,000 ms, plus whatever the test itself takes.
    c.s.watch.started -= 5'000;
    c.send(msg::Watch_Lap{});
    ASSERT_EQ(c.s.watch.laps.size(), 1u);
    EXPECT_GE(c.s.watch.laps[0], 5'000);
    c.send(msg::Watch_Reset{});
    EXPECT_EQ(c.s.watch.laps.size(), 1u) << "no reset while it runs";
    c.send(msg::Watch_Stop{});
    EXPECT_FALSE(c.s.watch.running);
    // Stopping moves the run into the stored part, so the time survives without a start to count
    // from.
    EXPECT_GE(c.s.watch.elapsed, 5'000);
    // A second state with nothing but the file's path acts as a fresh start of the program, so
    // what it holds after load() came from disk.
    State again;
    again.conf_path = c.s.conf_path;
    load(again);
    EXPECT_EQ(again.watch, c.s.watch) << "kept in clock.conf";
    c.send(msg::Watch_Reset{});
    EXPECT_EQ(c.s.watch, clockfile::Stopwatch{});
}

// The menu was opened on one alarm; before Delete another program rewrites the file with
// the alarms in another order and one more at the front: Delete still removes that alarm.
TEST(ClockUpdate, TheMenuDeletesTheAlarmItWasOpenedOnAfterARewrite) {
    Clock c;
    clockfile::Clock_File f;
    f.alarms = {alarm_at("a1", 7, "Work"), alarm_at("a2", 9, "Gym"), alarm_at("a3", 11, "Call")};
    c.write_elsewhere(f);
    c.send(msg::Conf_Changed{});
    ASSERT_EQ(c.s.alarms.size(), 3u);
    // Index 1 is Gym now, but after the rewrite the second alarm in the file is another one.
    // Delete must therefore go by the alarm's id and not by the place where the menu was opened.
    c.send(msg::Alarm_Context{1});
    ASSERT_EQ(c.s.alarms[1].name, "Gym");
    f.alarms = {alarm_at("a0", 5, "Early"), alarm_at("a3", 11, "Call"), alarm_at("a1", 7, "Work"),
                alarm_at("a2", 9, "Gym")};
    c.write_elsewhere(f);
    c.send(msg::Conf_Changed{});
    c.send(msg::Alarm_Delete{});
    EXPECT_FALSE(c.s.ctx_open);
    std::vector<std::string> left;
    for (const clockfile::Alarm& a : c.daemon().alarms) left.push_back(a.name);
    // The rewritten file listed Call before Work, yet the result comes back by time of day: 5, 7,
    // 11. The order of the alarms in a file is not kept.
    EXPECT_EQ(left, (std::vector<std::string>{"Early", "Work", "Call"})) << c.text();
}

// While the editor is open another program adds an alarm; saving the edit keeps both.
TEST(ClockUpdate, TheEditorKeepsWhatWasSavedElsewhereWhileItWasOpen) {
    Clock c;
    clockfile::Clock_File f;
    f.alarms = {alarm_at("a1", 7, "Work")};
    c.write_elsewhere(f);
    c.send(msg::Conf_Changed{});
    c.send(msg::Alarm_Open{0});
    ASSERT_TRUE(c.s.editing);
    EXPECT_EQ(veska::text_view(c.s.edit_name), "Work");
    // Put at the front, so the edited alarm is no longer at the index it was opened from. Saving
    // has to find it again by its id.
    f.alarms.insert(f.alarms.begin(), alarm_at("a9", 6, "Walk"));
    c.write_elsewhere(f);
    c.send(msg::Conf_Changed{});
    EXPECT_EQ(c.s.alarms.size(), 1u) << "not read while the editor is open";
    c.send(msg::Edit_Time{veska::Time{8, 15, 0, 0}});
    // Day 0 is Monday and sets bit 0. Day 8 is outside the week and must change nothing, which is
    // why the saved days are exactly 1.
    c.send(msg::Edit_Day{0, true});
    c.send(msg::Edit_Day{8, true});
    c.send(msg::Edit_Save{});
    EXPECT_FALSE(c.s.editing);
    clockfile::Clock_File d = c.daemon();
    ASSERT_EQ(d.alarms.size(), 2u) << c.text();
    EXPECT_EQ(d.alarms[0].name, "Walk");
    EXPECT_EQ(d.alarms[1].id, "a1");
    EXPECT_EQ(d.alarms[1].hour, 8);
    EXPECT_EQ(d.alarms[1].minute, 15);
    EXPECT_EQ(d.alarms[1].days, 1);
    EXPECT_TRUE(d.alarms[1].on);

    // Cancel reads what came in while it was open, too.
    c.send(msg::Alarm_New{});
    // Drops the later alarm, Work, from the file and leaves Walk. The state must show that one
    // alarm after Cancel, although the change arrived while the editor was open.
    f = c.daemon();
    f.alarms.pop_back();
    c.write_elsewhere(f);
    c.send(msg::Conf_Changed{});
    c.send(msg::Edit_Cancel{});
    EXPECT_EQ(c.s.alarms.size(), 1u);
    // Delete from the editor of an alarm another program removed meanwhile removes nothing else.
    c.send(msg::Alarm_Open{0});
    // Empties the file without a Conf_Changed message, so the state still lists the alarm.
    // Edit_Delete has to read the file itself to notice that it is gone.
    c.write_elsewhere({});
    c.send(msg::Edit_Delete{});
    EXPECT_TRUE(c.s.alarms.empty());
}

TEST(ClockUpdate, ANewAlarmIsAnHourAheadAndSavedOn) {
    testkit::Env_Guard tz{"TZ", "Europe/Berlin"};
    // The guard changes only the variable; tzset makes the C library take up the new zone.
    tzset();
    Clock c;
    c.s.now = 1'700'000'000'000;  // 23:13:20 in Berlin
    // The editor is called directly, so no message runs between fixing the instant and checking
    // it. An hour after 23:13 is 00:13, so the hour has to wrap past midnight.
    edit_open(c.s, {});
    EXPECT_EQ(c.s.edit_time.hour, 0);
    EXPECT_EQ(c.s.edit_time.minute, 13);
    veska::text_set(c.s.edit_name, "  Wake up\n");
    edit_save(c.s);
    ASSERT_EQ(c.s.alarms.size(), 1u);
    EXPECT_EQ(c.s.alarms[0].name, "Wake up");
    EXPECT_TRUE(c.s.alarms[0].on);
    // The arming time is the moment of saving, not the time at which the alarm will ring.
    EXPECT_EQ(c.s.alarms[0].armed, c.s.now);
    EXPECT_EQ(c.daemon().alarms, c.s.alarms);
    tzset();
}

TEST(ClockUpdate, SwitchingAnAlarmOnArmsItOffKeepsTheArming) {
    Clock c;
    c.s.alarms = {alarm_at("a1", 7, "Work")};
    // An arbitrary early moment, easy to tell from now: switching off must leave it alone, and
    // switching on must replace it.
    c.s.alarms[0].armed = 5;
    c.send(msg::Alarm_Toggle{0, false});
    EXPECT_FALSE(c.s.alarms[0].on);
    EXPECT_EQ(c.s.alarms[0].armed, 5);
    c.send(msg::Alarm_Toggle{0, true});
    EXPECT_EQ(c.s.alarms[0].armed, c.s.now);
    EXPECT_TRUE(c.daemon().alarms[0].on);
}

TEST(ClockUpdate, SoundChoices) {
    Clock c;
    c.send(msg::Timer_Sound{2});
    EXPECT_EQ(c.s.timer_sound, "chime");
    EXPECT_EQ(c.daemon().timer_sound, "chime");
    // With a built-in sound chosen the list has five entries, so index 4 is the chooser. The
    // command only asks for a file; the sound stays as it was until the answer comes.
    Cmd chooser = c.send(msg::Timer_Sound{4});
    EXPECT_EQ(chooser.core.kind, veska::Cmd_Kind::Open_Files) << "the last option opens the chooser";
    EXPECT_EQ(c.s.timer_sound, "chime");
    veska::Files picked{.paths = {"/home/me/gong.oga"}, .ok = true};
    c.send(msg::Timer_Sound_Picked{picked});
    EXPECT_EQ(c.s.timer_sound, "/home/me/gong.oga");
    // The same index now means something else: the picked file has taken entry 4 and the chooser
    // has moved to 5. An index is read against the list for the current value.
    c.send(msg::Timer_Sound{4});
    EXPECT_EQ(c.s.timer_sound, "/home/me/gong.oga") << "the file's own entry keeps it";
    // The ok flag decides, not the list of paths, which is filled here on purpose.
    c.send(msg::Timer_Sound_Picked{veska::Files{.paths = {"/x.oga"}, .ok = false}});
    EXPECT_EQ(c.s.timer_sound, "/home/me/gong.oga") << "a cancelled chooser changes nothing";
    // The first entry is stored as an empty value, not as the word "alarm".
    c.send(msg::Timer_Sound{0});
    EXPECT_EQ(c.s.timer_sound, "");
    edit_open(c.s, {});
    c.send(msg::Edit_Sound{3});
    EXPECT_EQ(c.s.edit_sound, "bell");
    // The alarm being edited has a built-in sound, so index 4 is the chooser in its list. Its
    // entries depend on its own value, not on the timers' sound.
    EXPECT_EQ(c.send(msg::Edit_Sound{4}).core.kind, veska::Cmd_Kind::Open_Files);
}

// The period is in milliseconds, and 0 means no tick at all. The state is changed step by step, so
// each check builds on the ones before it.
TEST(ClockUpdate, TheTickFollowsWhatMoves) {
    State s;
    s.now = 1'000'000;
    EXPECT_EQ(tick_period(s), 0) << "nothing moves";
    s.tab = Tab::World;
    EXPECT_EQ(tick_period(s), 1000);
    s.tab = Tab::Alarms;
    s.alarms.push_back(alarm_at("a1", 7, ""));
    EXPECT_EQ(tick_period(s), 1000);
    s.timers.push_back(Timer{"t1", 60'000, Timer_State::Run, s.now - 1, ""});
    EXPECT_EQ(tick_period(s), 1000) << "a finished timer doesn't count down";
    // Ten milliseconds before its end the timer still counts down, which calls for the faster tick
    // even on the Alarms tab.
    s.timers[0].value = s.now + 10;
    EXPECT_EQ(tick_period(s), 250);
    s.watch.running = true;
    // The running stopwatch adds nothing while another tab is shown; its tenths need the 100 ms
    // tick only on its own tab.
    EXPECT_EQ(tick_period(s), 250);
    s.tab = Tab::Stopwatch;
    EXPECT_EQ(tick_period(s), 100);
}

// Waits are rounded up to whole minutes before they are split, so 61 seconds is 2 min and 23:59:30
// becomes a full day. Anything under a minute is caught first and never reads as 1 min.
TEST(ClockUpdate, WaitsInWords) {
    struct Case {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {59'900, "in less than a minute"},
        {60'000, "in 1 min"},
        {61'000, "in 2 min"},
        {3'600'000, "in 1 h"},
        {3'601'000, "in 1 h 1 min"},
        {(23 * 60 + 59) * 60'000 + 30'000, "in 1 day 0 h"},
        {(47 * 60 + 59) * 60'000 + 30'000, "in 2 days 0 h"},
    };
    for (const Case& c : cases) EXPECT_EQ(wait_text(c.ms), c.text) << c.ms;
}

TEST(ClockUpdate, TheNextAlarmLine) {
    testkit::Env_Guard tz{"TZ", "Europe/Berlin"};
    tzset();
    State s;
    s.now = 1'700'000'000'000;  // Tuesday 14 November 2023, 23:13:20
    EXPECT_EQ(next_line(s), "No alarm is set");
    s.alarms = {alarm_at("a1", 7, "")};
    // Seven low bits, one for each day. From 23:13:20 to 07:00 is 7 h 46 min 40 s, which rounds up
    // to 47 minutes.
    s.alarms[0].days = 0x7F;
    EXPECT_EQ(next_line(s), "Next: Tomorrow at 07:00 \u2014 in 7 h 47 min");
    s.alarms[0].hour = 23;
    // 23:30 is still ahead today: 16 min 40 s away, shown as 17 min.
    s.alarms[0].minute = 30;
    EXPECT_EQ(next_line(s), "Next: Today at 23:30 \u2014 in 17 min");
    // Bit 0 is Monday, so bit 4 is Friday, three days on from this Tuesday. Beyond tomorrow the
    // line uses the name of the weekday.
    s.alarms[0].days = 1u << 4;  // Friday
    EXPECT_EQ(day_word(alarm_next(s.alarms[0], s.rang, s.now), s.now), "Friday");
    // An alarm that is off counts as none, even with days set.
    s.alarms[0].on = false;
    EXPECT_EQ(next_line(s), "No alarm is set");
    tzset();
}

TEST(ClockUpdate, CloseQuitsAndOnlyThat) {
    Clock c;
    EXPECT_EQ(c.send(msg::Close{}).core.kind, veska::Cmd_Kind::Quit);
    EXPECT_EQ(c.send(msg::Tick{}).core.kind, veska::Cmd_Kind::None);
    // Neither message changes anything worth keeping, so no file may appear.
    EXPECT_FALSE(std::filesystem::exists(c.s.conf_path));
}

TEST(ClockUpdate, PlacesAddedOnceAndRemoved) {
    Clock c;
    c.send(msg::Place_Open{});
    EXPECT_TRUE(c.s.place_open);
    c.send(msg::Place_Add{"Asia/Kolkata", "Mumbai"});
    EXPECT_FALSE(c.s.place_open);
    c.send(msg::Place_Open{});
    // A place counts as a duplicate only when zone and name both match. This repeat is dropped but
    // still closes the dialog.
    c.send(msg::Place_Add{"Asia/Kolkata", "Mumbai"});
    EXPECT_FALSE(c.s.place_open) << "closed in every case";
    c.send(msg::Place_Add{"Asia/Kolkata", "Kolkata"});
    c.send(msg::Place_Add{"Mars/Olympus_Mons", "Mars"});
    ASSERT_EQ(c.s.places.size(), 2u) << "the same zone under another name is another place; no zone, no place";
    EXPECT_EQ(c.daemon().places.size(), 0u) << "the daemon reads no places";
    clockfile::Clock_File mine = clockfile::parse(c.text());
    ASSERT_EQ(mine.places.size(), 2u);
    EXPECT_EQ(mine.places[1].name, "Kolkata");
    c.send(msg::Place_Remove{0});
    // Only one place is left by now, so index 5 must be ignored and not remove it.
    c.send(msg::Place_Remove{5});
    ASSERT_EQ(c.s.places.size(), 1u);
    EXPECT_EQ(clockfile::parse(c.text()).places.size(), 1u);
}

TEST(ClockUpdate, PlaceTimesBesideOurs) {
    struct Diff {
        std::int64_t minutes;
        const char* text;
    } diffs[] = {{0, "Same time"}, {45, "45 min ahead"}, {-480, "8 h behind"}, {330, "5 h 30 min ahead"},
                 {-210, "3 h 30 min behind"}};
    for (const Diff& d : diffs) EXPECT_EQ(difference_text(d.minutes), d.text) << d.minutes;
    // The sign is the true minus character, U+2212, not a hyphen. It stands once, before the
    // hours: -210 minutes is 3:30 behind UTC.
    struct Label {
        std::int64_t minutes;
        const char* text;
    } labels[] = {{0, "UTC"}, {60, "UTC+1"}, {-300, "UTC\u22125"}, {330, "UTC+5:30"}, {-210, "UTC\u22123:30"},
                  {765, "UTC+12:45"}};
    for (const Label& l : labels) EXPECT_EQ(offset_label(l.minutes), l.text) << l.minutes;

    testkit::Env_Guard tz{"TZ", "Europe/Berlin"};
    tzset();
    const std::int64_t now = 1'700'000'000'000;  // Tuesday 14 November 2023, 23:13:20 in Berlin
    // The day word compares calendar dates, not distances. Kolkata is 4 h 30 min ahead and already
    // in tomorrow at 03:43, while St. John's is as far behind and still in today.
    struct Case {
        const char* zone;
        int hour, minute;
        const char* line;
    } cases[] = {
        {"Europe/Paris", 23, 13, "Today \u00b7 Same time"},
        {"Asia/Kolkata", 3, 43, "Tomorrow \u00b7 4 h 30 min ahead"},
        {"America/St_Johns", 18, 43, "Today \u00b7 4 h 30 min behind"},
        {"Asia/Kathmandu", 3, 58, "Tomorrow \u00b7 4 h 45 min ahead"},
        {"Pacific/Kiritimati", 12, 13, "Tomorrow \u00b7 13 h ahead"},
    };
    for (const Case& c : cases) {
        std::optional<worldclock::Zone> z = worldclock::zone_load(c.zone, "");
        ASSERT_TRUE(z) << c.zone;
        std::optional<Place_Time> t = place_time(*z, now);
        ASSERT_TRUE(t) << c.zone;
        EXPECT_EQ(t->hour, c.hour) << c.zone;
        EXPECT_EQ(t->minute, c.minute) << c.zone;
        EXPECT_EQ(t->line, c.line) << c.zone;
    }
    std::optional<worldclock::Zone> honolulu = worldclock::zone_load("Pacific/Honolulu", "");
    ASSERT_TRUE(honolulu);
    // An hour later it is 00:13 on Wednesday in Berlin but 13:13 on Tuesday in Honolulu, so the
    // place falls into yesterday.
    EXPECT_EQ(place_time(*honolulu, now + 3'600'000)->line, "Yesterday \u00b7 11 h behind") << "past our midnight";
    tzset();
}

TEST(ClockUpdate, RepeatSentences) {
    // Bit 0 is Monday and bit 6 Sunday. 0x1F is Monday to Friday and 0x60 the weekend, which have
    // phrases of their own; 0x15 sets bits 0, 2 and 4 and is spelled out as a list.
    struct Case {
        std::uint8_t days;
        const char* text;
    } cases[] = {{0, "Rings once."},          {1, "Rings on Mondays."},      {1u << 6, "Rings on Sundays."},
                 {0x1F, "Rings on weekdays."}, {0x60, "Rings at weekends."},  {0x7F, "Rings every day."},
                 {0x15, "Rings on Mon, Wed, Fri."}};
    for (const Case& c : cases) EXPECT_EQ(repeat_sentence(c.days), c.text) << int(c.days);
}

// Before the first save the default places are only in memory: closing the editor, which
// reads the file again, must not lose them.
TEST(ClockUpdate, AFirstStartsPlacesOutliveTheEditor) {
    Clock c;
    // The places go straight into the state, so no clock.conf exists yet when the editor is
    // cancelled.
    c.s.places.push_back(*worldclock::zone_load("America/New_York", "New York"));
    c.s.places.push_back(*worldclock::zone_load("Asia/Tokyo", "Tokyo"));
    c.send(msg::Alarm_New{});
    c.send(msg::Edit_Cancel{});
    EXPECT_EQ(c.s.places.size(), 2u);
    c.send(msg::Alarm_New{});
    c.send(msg::Edit_Save{});
    // The first save has to write the whole state: the new alarm and also the places that were so
    // far only in memory.
    clockfile::Clock_File f = clockfile::parse(c.text());
    EXPECT_EQ(f.alarms.size(), 1u);
    EXPECT_EQ(f.places, (std::vector<clockfile::Place>{{"America/New_York", "New York"}, {"Asia/Tokyo", "Tokyo"}}))
        << c.text();
}

}  // namespace
