// Alarms and timers: clock.conf read, occurrences and lengths, then the daemon ringing
// alarms a few seconds ahead with a stand-in pw-play on PATH, in a private time zone
// file whose change must move the alarms.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <ctime>
#include <fstream>

#include "apps/tanvo-shelld/clock.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
namespace fs = std::filesystem;

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(ClockConf, LinesAndLengths) {
    auto c = clockfile::parse(
        "# clock\n"
        "alarm = a1 07:00 31 1 1000 Wake up\n"
        "alarm = a2 24:00 0 1 0 bad hour\n"
        "alarm = a3 07:30:15 0 0 5\n"
        "alarm = a4 07\n"
        "sound = a1 /tmp/ring.oga\n"
        "timer_sound = chime\n"
        "timer = t1 90000 run 123 Tea\n"
        "timer = t2 60000 stop 0\n"
        "world = Tokyo\n",
        clockfile::Reader::Daemon);
    // Left are a1 and a3: hour 24 is out of range, and a4 stops after its hour.
    ASSERT_EQ(c.alarms.size(), 2u);
    EXPECT_EQ(c.alarms[0].id, "a1");
    EXPECT_EQ(c.alarms[0].days, 31);
    EXPECT_TRUE(c.alarms[0].on);
    EXPECT_EQ(c.alarms[0].armed, 1000);
    EXPECT_EQ(c.alarms[0].name, "Wake up");
    // The sound line stands apart from the alarm and finds it by its id.
    EXPECT_EQ(c.alarms[0].sound, "/tmp/ring.oga");
    EXPECT_EQ(c.alarms[1].second, 15);
    EXPECT_FALSE(c.alarms[1].on);
    EXPECT_EQ(c.timer_sound, "chime");
    ASSERT_EQ(c.timers.size(), 2u);
    EXPECT_EQ(c.timers[0].state, clockfile::Timer_State::Run);
    // For a running timer the value is the moment it ends; the number before the state is its
    // length.
    EXPECT_EQ(c.timers[0].value, 123);
    EXPECT_EQ(c.timers[0].name, "Tea");
    EXPECT_EQ(c.timers[1].state, clockfile::Timer_State::Reset);

    EXPECT_EQ(clockfile::length_text(90'000), "1 minute 30 seconds");
    EXPECT_EQ(clockfile::length_text(3'600'000), "1 hour");
    // 7,260 seconds are two hours and 60 seconds; parts that are zero are left out of the text.
    EXPECT_EQ(clockfile::length_text(7'260'000), "2 hours 1 minute");
    // 59.6 seconds round to 60 before the split into units, so the text never says "60 seconds".
    EXPECT_EQ(clockfile::length_text(59'600), "1 minute");
    EXPECT_EQ(clockfile::length_text(1'000), "1 second");
}

TEST(ClockConf, WeekdayOccurrences) {
    // In UTC: 2026-12-21 is a Monday.
    setenv("TZ", "UTC0", 1);
    // Has the C library read TZ again, so that local times are worked out in UTC.
    tzset();
    std::int64_t monday_0600 = 1'797'832'800'000;  // 2026-12-21 06:00 UTC
    // 31 is 0b11111, five day bits set: Monday to Friday, as the weekend is skipped below.
    clockfile::Alarm a{.id = "w", .hour = 7, .minute = 0, .days = 31, .on = true};
    EXPECT_EQ(clockfile::next_time(a, monday_0600), monday_0600 + 3'600'000);
    // After Friday's 07:00 the next weekday one is Monday's.
    std::int64_t friday_0800 = monday_0600 + 4 * 86'400'000 + 2 * 3'600'000;
    // Friday's 07:00 passed an hour ago, so the answer is seven days after the Monday, at 06:00
    // plus one hour.
    EXPECT_EQ(clockfile::next_time(a, friday_0800), monday_0600 + 7 * 86'400'000 + 3'600'000);
    // No day bits means a one-shot: simply the next 07:00, here Saturday's, 23 hours after Friday
    // 08:00.
    a.days = 0;
    EXPECT_EQ(clockfile::next_time(a, friday_0800), friday_0800 + 23 * 3'600'000);
    // The zone belongs to the whole process, so it's cleared before other tests run.
    unsetenv("TZ");
    tzset();
}

struct Clock : Daemon_Test {
    fs::path bin, plays, zone;
    Clock() { start_at_setup = false; }
    void SetUp() override {
        Daemon_Test::SetUp();
        if (HasFatalFailure()) return;
        bin = world->dir.path / "bin";
        plays = world->dir.path / "plays";
        // In a folder of its own, where a replacement can be built beside it and renamed over it.
        zone = world->dir.path / "zone" / "localtime";
        fs::create_directories(bin);
        fs::create_directories(zone.parent_path());
        fs::copy_file("/usr/share/zoneinfo/UTC", zone);
        // The player writes down its pid and file, then plays for a long while.
        std::ofstream(bin / "pw-play") << "#!/bin/sh\necho \"$$ $1\" >> '" << plays.string() << "'\nexec sleep 60\n";
        // The script must be executable to be started by name. Its `exec` lets sleep take over the
        // shell's pid, so the pid it wrote down stays that of the running player.
        chmod((bin / "pw-play").c_str(), 0755);
        options.env = {"PATH=" + bin.string() + ":" + std::getenv("PATH"), "TZ=:" + zone.string(),
                       "TANVO_CLOCK_SOUND=/tmp/alarm.oga", "SHELLD_TEST_SNOOZE_MS=1500"};
        world->write_config("clock.conf", "# clock\n");
    }
    // Also serves for a restart: the options and the world's folders stay the same, so state
    // written by the earlier daemon is still there.
    void start() {
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
    }
    // HH:MM:SS of a moment in UTC.
    static std::string hms(std::int64_t ms) {
        time_t t = static_cast<time_t>(ms / 1000);
        tm u{};
        gmtime_r(&t, &u);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", &u);
        return text;
    }
    // Filters the daemon's list by app name. The entries can be moved out because the loop keeps
    // the temporary list alive until it ends.
    std::vector<Listed> clock_notices() {
        std::vector<Listed> out;
        for (Listed& l : list(*bus))
            if (l.app == "Clock") out.push_back(std::move(l));
        return out;
    }
    // Reads the file anew each time, so it counts all plays since the test began, also those that
    // have ended. No file yet gives an empty list. Fields are split at white space, so sound paths
    // here must have none.
    std::vector<std::pair<pid_t, std::string>> players() {
        std::ifstream in(plays);
        std::vector<std::pair<pid_t, std::string>> out;
        pid_t pid;
        std::string file;
        while (in >> pid >> file) out.emplace_back(pid, file);
        return out;
    }
    // The key is the first string of an action's pair, such as "snooze", not its label.
    Reply invoke(std::uint32_t id, const char* key) {
        return call(bus->bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.tanvo.Shell1.Notifications", "InvokeAction",
                    "uss", id, key, "");
    }
};

TEST_F(Clock, AOneShotAlarmRingsOnceAndNotAgainAfterARestart) {
    std::int64_t now = now_ms();
    // Two seconds ahead, on the next whole second.
    std::int64_t due = (now / 1000 + 3) * 1000;
    // Clock.conf holds whole seconds, so due must be one: with now at 10,400 ms it's 13,000, 2.6
    // seconds ahead. The 0 makes it a one-shot, and the last number is when it was armed, from
    // which its occurrence is found.
    world->write_config("clock.conf", "alarm = a1 " + hms(due) + " 0 1 " + std::to_string(now) + " Tea\n");
    start();
    ASSERT_TRUE(daemon->wait_log("clock: alarm a1 rings", 20000)) << daemon->log_text();
    // Leaves room for a ring up to 0.6 seconds early.
    EXPECT_GE(now_ms(), due - 600);
    auto n = clock_notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].summary, "Tea");
    EXPECT_EQ(n[0].body, hms(due).substr(0, 5));
    EXPECT_EQ(n[0].urgency, 2);
    // Keys and labels alternate in one flat list.
    EXPECT_EQ(n[0].actions, (std::vector<std::string>{"snooze", "Snooze 10 minutes", "stop", "Stop"}));
    // The player is a separate process and may write its line after the log already says the alarm
    // rings.
    ASSERT_TRUE(testkit::wait_for([&] { return players().size() == 1; }));
    // The alarm has no sound line, so the default from TANVO_CLOCK_SOUND is played.
    EXPECT_EQ(players()[0].second, "/tmp/alarm.oga");

    // Stop ends the sound.
    pid_t player = players()[0].first;
    ASSERT_TRUE(invoke(n[0].id, "stop").ok());
    // Signal 0 only asks whether the process exists. An ended child still counts until its parent
    // has waited for it, so this also needs the daemon to reap the player.
    EXPECT_TRUE(testkit::wait_for([&] { return kill(player, 0) != 0; })) << "the player still runs";

    // The alarm is still on in clock.conf, so only what the first daemon recorded can keep the
    // second from ringing it.
    daemon->stop();
    start();
    Signals sig(*bus, "type='signal',path='/org/tanvo/Shell1'");
    // A stretch of 1.5 seconds in which a wrong second ring would show up in the log.
    sig.pump(1500);
    EXPECT_EQ(daemon->count("rings"), 0u) << daemon->log_text();
    std::ifstream in(world->state_home() / "tanvo" / "clock-rang");
    std::string line;
    std::getline(in, line);
    // The record names the kind, the id and the due moment, so a later occurrence of the same id
    // would differ.
    EXPECT_EQ(line, "alarm a1 " + std::to_string(due));
}

TEST_F(Clock, AMissedAlarmGivesTheMissedNotice) {
    std::int64_t now = now_ms();
    std::int64_t due = now - 2 * 3'600'000;
    // Armed three hours ago and due two hours ago. The file has only a time of day; the armed
    // moment is what makes the occurrence today's past one and not tomorrow's.
    world->write_config("clock.conf",
                        "alarm = early " + hms(due) + " 0 1 " + std::to_string(now - 3 * 3'600'000) + " Early\n");
    start();
    ASSERT_TRUE(testkit::wait_for([&] { return clock_notices().size() == 1; }));
    auto n = clock_notices();
    EXPECT_EQ(n[0].summary, "Missed alarm at " + hms(due).substr(0, 5));
    EXPECT_EQ(n[0].body, "Early");
    // Normal urgency, where a ringing alarm has 2, and no sound is played.
    EXPECT_EQ(n[0].urgency, 1);
    EXPECT_TRUE(players().empty());
}

TEST_F(Clock, SnoozeRingsAgainLater) {
    std::int64_t now = now_ms();
    std::int64_t due = (now / 1000 + 2) * 1000;
    world->write_config("clock.conf", "alarm = a1 " + hms(due) + " 0 1 " + std::to_string(now) + "\n");
    start();
    ASSERT_TRUE(testkit::wait_for([&] { return clock_notices().size() == 1; }, std::chrono::milliseconds(20000)));
    std::uint32_t id = clock_notices()[0].id;
    // The config line has no name, so the notice falls back to "Alarm".
    EXPECT_EQ(clock_notices()[0].summary, "Alarm");
    ASSERT_TRUE(invoke(id, "snooze").ok());
    // 1.5 s here stands for ten minutes.
    ASSERT_TRUE(testkit::wait_for([&] { return daemon->count("clock: alarm a1 rings") == 2; },
                                  std::chrono::milliseconds(20000)))
        << daemon->log_text();
    auto n = clock_notices();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n[0].summary, "Alarm");
    // The body keeps the time the alarm was set for, not the time of the second ring.
    EXPECT_EQ(n[0].body, hms(due).substr(0, 5) + ", snoozed");
}

TEST_F(Clock, AZoneChangeMovesTheAlarms) {
    std::int64_t now = now_ms();
    // Due in an hour and three seconds in UTC, which is in three seconds at UTC+1.
    std::int64_t due = (now / 1000 + 3) * 1000;
    world->write_config("clock.conf", "alarm = a1 " + hms(due + 3'600'000) + " 0 1 " + std::to_string(now) + "\n");
    start();
    Signals sig(*bus, "type='signal',path='/org/tanvo/Shell1'");
    // Lets the daemon run in the first zone for a moment before it's swapped.
    sig.pump(300);
    fs::path fresh = zone.parent_path() / "new";
    // The Etc zones have their sign reversed: GMT-1 is one hour ahead of UTC.
    fs::copy_file("/usr/share/zoneinfo/Etc/GMT-1", fresh);
    // Replaces the file in one step, so no half-written zone can be read. The path then leads to a
    // new file, not to a changed old one.
    fs::rename(fresh, zone);
    EXPECT_TRUE(daemon->wait_log("clock: the time zone changed")) << daemon->log_text();
    EXPECT_TRUE(daemon->wait_log("clock: alarm a1 rings", 20000)) << daemon->log_text();
}

TEST_F(Clock, ATimerRingsWithItsLengthAndStopAlone) {
    std::int64_t end = now_ms() + 1500;
    // The end moment decides when it rings, 1.5 seconds from now; the length of 90,000 ms only
    // supplies the text "1 minute 30 seconds".
    world->write_config("clock.conf", "timer = t1 90000 run " + std::to_string(end) + "\n");
    start();
    ASSERT_TRUE(daemon->wait_log("clock: timer t1 rings", 20000)) << daemon->log_text();
    auto n = clock_notices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].summary, "Timer");
    EXPECT_EQ(n[0].body, "1 minute 30 seconds is up");
    EXPECT_EQ(n[0].actions, (std::vector<std::string>{"stop", "Stop"}));
    // Stopped in the Clock program: the ring goes with it.
    world->write_config("clock.conf", "timer = t1 90000 stop 0\n");
    // Nobody pressed Stop: the rewritten config alone has to withdraw the notice.
    EXPECT_TRUE(testkit::wait_for([&] { return clock_notices().empty(); }));
    std::ifstream in(world->state_home() / "tanvo" / "clock-rang");
    std::string line;
    std::getline(in, line);
    // For a timer the record holds its end moment, in the place of an alarm's due time.
    EXPECT_EQ(line, "timer t1 " + std::to_string(end));
}

}  // namespace
