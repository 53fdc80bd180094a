// clock.conf written and read back, and one table of lines read by the clock and by the
// daemon alike, with the differences between the two readers spelled out; clock-rang;
// the next ring of an alarm in real zones; two processes saving at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "apps/clockfile/clockfile.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace clockfile;

namespace {

// A clock with a variety of line kinds: alarms with and without text, a timer in each state, two
// places and a running stopwatch. The round-trip tests compare against it, so a kind of line left
// out here goes unchecked there.
Clock_File full_clock() {
    Clock_File f;
    f.alarms.push_back({"a18bcfe568001", 7, 30, 0, 31, true, 1700000000000, "Wake up", "chime"});
    // Days 96 is 32 + 64, Saturday and Sunday, as bit 0 is Monday. The negative armed time and the
    // empty texts must survive the file too.
    f.alarms.push_back({"a18bcfe568002", 0, 5, 0, 96, false, -3, "", ""});
    f.timer_sound = "/home/me/My Sounds/ding.oga";
    f.timers.push_back({"t18bcfe569002", 300000, Timer_State::Run, 1700000300000, "Tea"});
    // The double space shows that a name is taken as the rest of its line, not as words joined
    // again.
    f.timers.push_back({"t18bcfe569003", 60000, Timer_State::Pause, 42000, "two  spaces"});
    f.timers.push_back({"t18bcfe569004", 90000, Timer_State::Reset, 90000, ""});
    f.places.push_back({"Asia/Tokyo", "Tokyo"});
    f.places.push_back({"America/New_York", "New York office"});
    f.watch = {true, 1700000000123, 5000, {1000, 2500, 4999}};
    return f;
}

TEST(ClockFile, RoundTrip) {
    Clock_File f = full_clock();
    std::string text = compose(f);
    EXPECT_EQ(parse(text), f);
    // Text to clock and back to the same text: loading and saving again must not change the file.
    EXPECT_EQ(compose(parse(text)), text);
    // Both lines are looked for as one string because a sound belongs to an alarm already read, so
    // it has to come after it.
    EXPECT_NE(text.find("alarm = a18bcfe568001 07:30 31 1 1700000000000 Wake up\nsound = a18bcfe568001 chime\n"),
              std::string::npos);
    EXPECT_NE(text.find("timer = t18bcfe569002 300000 run 1700000300000 Tea\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("world = Asia/Tokyo Tokyo\nworld = America/New_York New York office\n"
                               "stopwatch = run 1700000000123 5000 1000 2500 4999\n"));

    Clock_File daemon = parse(text, Reader::Daemon);
    EXPECT_EQ(daemon.alarms, f.alarms);
    EXPECT_EQ(daemon.timers, f.timers);
    EXPECT_EQ(daemon.timer_sound, f.timer_sound);
    EXPECT_TRUE(daemon.places.empty());  // the daemon has no use for places
}

TEST(ClockFile, EmptyClockWritesTwoLines) {
    // The stopwatch line is written even when it is stopped at zero, while empty lists and an
    // unset timer sound write nothing.
    EXPECT_EQ(compose({}), std::string(comment_line) + "\nstopwatch = stop 0 0\n");
}

// Each record is one line, so a line break kept inside a name would end the record early and leave
// the remainder to be read as a line of its own.
TEST(ClockFile, TextFieldsStayOnOneLine) {
    Clock_File f;
    f.alarms.push_back({"a1", 6, 0, 0, 0, true, 0, "  Line one\nline two\r\n ", " \nbell\n"});
    f.timers.push_back({"t1", 1000, Timer_State::Reset, 1000, "Tea\r\nthen cake"});
    std::string text = compose(f);
    EXPECT_NE(text.find("alarm = a1 06:00 0 1 0 Line one line two\nsound = a1 bell\n"), std::string::npos) << text;
    // The carriage return and the newline each become a space, hence two spaces between "Tea" and
    // "then".
    EXPECT_NE(text.find("timer = t1 1000 reset 1000 Tea  then cake\n"), std::string::npos) << text;
    Clock_File back = parse(text);
    ASSERT_EQ(back.alarms.size(), 1u);
    EXPECT_EQ(back.alarms[0].name, "Line one line two");
    EXPECT_EQ(back.alarms[0].sound, "bell");
    EXPECT_EQ(back.timers.size(), 1u);
}

// One line of alarm read by each reader: what the alarm is, or "skip".
struct Alarm_Case {
    const char* line;
    const char* clock;   // "hh:mm days on armed|name" or "skip"
    const char* daemon;  // the same for the daemon
};

// Puts the first alarm into the form the table is written in, seconds included, so that a reader
// that drops them shows 00. No alarm at all means the line was skipped.
std::string shown(const Clock_File& f) {
    if (f.alarms.empty()) return "skip";
    const Alarm& a = f.alarms.front();
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %u %d %lld|", a.hour, a.minute, a.second, unsigned(a.days),
                  a.on ? 1 : 0, static_cast<long long>(a.armed));
    return text + a.name;
}

TEST(ClockFile, AlarmLinesByEachReader) {
    // The clock mends each field by itself: 25:70 becomes 23:59, and 24:00 becomes 23:00, not
    // midnight. In "159x" it reads 159, which is 128 + 31, and only the seven day bits stay, so
    // 31. A number too big for 64 bits becomes 0. The daemon drops the whole line in these cases.
    const Alarm_Case cases[] = {
        {"alarm = a1 07:30 31 1 1700000000000 Wake up", "07:30:00 31 1 1700000000000|Wake up",
         "07:30:00 31 1 1700000000000|Wake up"},
        // The clock clamps the time; the daemon skips the line until the clock writes it again.
        {"alarm = a1 25:70 0 1 0 late", "23:59:00 0 1 0|late", "skip"},
        {"alarm = a1 24:00 0 1 0", "23:00:00 0 1 0|", "skip"},
        // Only "1" is on for the clock; any non-zero number is on for the daemon.
        {"alarm = a1 07:00 0 2 0", "07:00:00 0 0 0|", "07:00:00 0 1 0|"},
        {"alarm = a1 07:00 0 on 0", "07:00:00 0 0 0|", "skip"},
        // Seconds: the daemon rings on them, the clock never writes them.
        {"alarm = a1 07:30:15 0 0 5", "07:30:00 0 0 5|", "07:30:15 0 0 5|"},
        {"alarm = a1 07:30:15:1 0 0 5", "07:30:00 0 0 5|", "skip"},
        {"alarm = a1 07 0 0 5", "skip", "skip"},
        {"alarm = a1 07:00 0 1", "skip", "skip"},
        // A number that doesn't read cleanly keeps its leading digits in the clock.
        {"alarm = a1 07:00 159x 1 12ab", "07:00:00 31 1 12|", "skip"},
        {"alarm = a1 -1:-5 0 1 0", "00:00:00 0 1 0|", "skip"},
        {"alarm = a1 07:00 0 1 99999999999999999999", "07:00:00 0 1 0|", "skip"},
        {"alarm=a1\t07:00  0 1 0   two  words  ", "07:00:00 0 1 0|two  words  ", "07:00:00 0 1 0|two  words  "},
        {"  alarm  = a1 07:00 0 1 0 x\r", "07:00:00 0 1 0|x", "07:00:00 0 1 0|x"},
    };
    for (const Alarm_Case& c : cases) {
        EXPECT_EQ(shown(parse(c.line)), c.clock) << "clock: " << c.line;
        EXPECT_EQ(shown(parse(c.line, Reader::Daemon)), c.daemon) << "daemon: " << c.line;
    }
}

TEST(ClockFile, OtherLinesByEachReader) {
    // A timer line is id, length, state, value, name. For t2 that makes "9x" the length, "9" the
    // state, "run" the value and "77y" the name; t4 has too few words and is dropped.
    Clock_File c = parse(
        "sound = a1 early\n"  // before its alarm: no effect
        "alarm = a1 07:00 0 1 0\n"
        "sound = a1 /a/b c.oga\n"
        "timer_sound =   bell  \n"
        "timer = t1 90000 Run 5 Caps\n"
        "timer = t2 9x 9 run 77y\n"
        "timer = t3 1000 pause 400\n"
        "timer = t4 1000\n"
        "world = Europe/Paris\n"
        "world =\n"
        "world = Asia/Tokyo Tokyo  \n"
        "stopwatch = run 5 6 1 x 3\n"
        "nonsense line\n");
    ASSERT_EQ(c.alarms.size(), 1u);
    EXPECT_EQ(c.alarms[0].sound, "/a/b c.oga");
    // The spaces after the sound are cut, while those after a city are kept, as the Tokyo line
    // below shows.
    EXPECT_EQ(c.timer_sound, "bell");
    ASSERT_EQ(c.timers.size(), 3u);
    EXPECT_EQ(c.timers[0].state, Timer_State::Reset);  // "Run" is not "run"
    EXPECT_EQ(c.timers[1].length, 9);
    EXPECT_EQ(c.timers[1].value, 0);
    EXPECT_EQ(c.timers[2].state, Timer_State::Pause);
    ASSERT_EQ(c.places.size(), 2u);
    EXPECT_EQ(c.places[0], (Place{"Europe/Paris", ""}));  // the city is the caller's to name
    EXPECT_EQ(c.places[1], (Place{"Asia/Tokyo", "Tokyo  "}));
    // The lap that isn't a number is left out, not read as 0, so the laps after it move up.
    EXPECT_EQ(c.watch, (Stopwatch{true, 5, 6, {1, 3}}));

    // Two of the three lines stay. The second one kept is running, which only the lowercase word
    // in t3 can give.
    Clock_File d = parse("timer = t1 90000 Run 5\ntimer = t2 9x 9 run 77y\ntimer = t3 1000 run 400\n", Reader::Daemon);
    ASSERT_EQ(d.timers.size(), 2u);
    EXPECT_EQ(d.timers[1].state, Timer_State::Run);
}

TEST(ClockFile, Limits) {
    std::string laps = "stopwatch = stop 0 0";
    // Each lap's value is its position, so the last value kept tells where the list was cut: 1 to
    // 61 stay, 62 to 70 are dropped.
    for (int i = 1; i <= 70; ++i) laps += " " + std::to_string(i);
    Clock_File c = parse(laps);
    ASSERT_EQ(c.watch.laps.size(), max_laps_read);
    EXPECT_EQ(c.watch.laps.back(), 61);

    // The daemon: the first 64 alarms and timers, ids cut to 31 bytes, names to 127.
    std::string text;
    std::string long_id(40, 'a'), long_name(300, 'n');
    // All 70 alarms share one id, and neither reader merges them: the counts below depend on
    // duplicates being kept.
    for (int i = 0; i < 70; ++i) text += "alarm = " + long_id + " 07:00 0 1 0 " + long_name + "\n";
    for (int i = 0; i < 70; ++i) text += "timer = t 1 run 1\n";
    Clock_File d = parse(text, Reader::Daemon);
    ASSERT_EQ(d.alarms.size(), 64u);
    EXPECT_EQ(d.alarms[0].id.size(), 31u);
    EXPECT_EQ(d.alarms[0].name.size(), 127u);
    EXPECT_EQ(d.timers.size(), 64u);
    Clock_File k = parse(text);
    EXPECT_EQ(k.alarms.size(), 70u);
    EXPECT_EQ(k.alarms[0].name, long_name);
}

TEST(ClockFile, Words) {
    // Splitting stops after two words; the rest starts at the next word and keeps its inner and
    // trailing spaces.
    Words w = words("  one\ttwo   three four  ", 2);
    ASSERT_EQ(w.words.size(), 2u);
    EXPECT_EQ(w.words[1], "two");
    EXPECT_EQ(w.rest, "three four  ");
    EXPECT_TRUE(words("   ", 3).words.empty());
    // Fewer words than asked for is no error, so a caller has to check the count before it
    // indexes.
    EXPECT_EQ(words("a b", 5).words.size(), 2u);
}

TEST(ClockFile, Rang) {
    // The second a1 line replaces the time in the first one's place, so the order stays a1, t1,
    // a2. A time that can't be read still makes an entry, at 0, while "bad" and the blank line
    // make none.
    auto r = parse_rang("alarm a1 100\ntimer t1 200\nbad\nalarm a1 300\n\nalarm a2 x\n");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (Rang{false, "a1", 300}));  // the later line counts
    EXPECT_EQ(r[1], (Rang{true, "t1", 200}));
    EXPECT_EQ(r[2].at, 0);
    EXPECT_EQ(parse_rang(compose_rang(r)), r);
}

TEST(ClockFile, PathsFollowTheHomes) {
    testkit::Env_Guard config("XDG_CONFIG_HOME", "/x/conf");
    // The XDG rules have a relative path ignored, so the state folder falls back to the one under
    // HOME.
    testkit::Env_Guard state("XDG_STATE_HOME", "relative");
    testkit::Env_Guard home("HOME", "/h");
    EXPECT_EQ(conf_path(), "/x/conf/tanvo/clock.conf");
    EXPECT_EQ(rang_path(), "/h/.local/state/tanvo/clock-rang");
}

// The next ring in real zones, worked out in a child with its own TZ.
struct Next_Case {
    const char* zone;
    const char* from;  // local "YYYY-MM-DD HH:MM:SS"
    int hour, minute;
    // Bit 0 is Monday and bit 6 Sunday: 31 is Monday to Friday, 127 the whole week, and 0 the next
    // time the hour comes round, whatever the day.
    std::uint8_t days;
    const char* ring;  // local, or "none"
};

std::int64_t local_ms(const char* text) {
    tm t{};
    strptime(text, "%Y-%m-%d %H:%M:%S", &t);
    // Has mktime work out whether summer time applies. With the 0 left by the initializer, 01:00
    // on 2026-10-25 in Berlin would be taken as winter time, an hour too late.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&t)) * 1000;
}

// The zone's abbreviation is part of the text because it alone tells the two 02:30s of an October
// night apart.
std::string local_text(std::int64_t ms) {
    if (ms < 0) return "none";
    time_t s = static_cast<time_t>(ms / 1000);
    tm t{};
    localtime_r(&s, &t);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &t);
    return text;
}

TEST(ClockFile, NextTimeInRealZones) {
    // The ring must be later than the start, so 07:00 armed at 07:00 goes to the next day. In the
    // March gap 02:30 is counted with the winter offset, 01:30 UTC, which the clock shows as 03:30
    // CEST.
    const Next_Case cases[] = {
        // 2026-12-21 is a Monday.
        {"Europe/Berlin", "2026-12-21 06:00:00", 7, 0, 31, "2026-12-21 07:00:00 CET"},
        {"Europe/Berlin", "2026-12-25 08:00:00", 7, 0, 31, "2026-12-28 07:00:00 CET"},  // Friday to Monday
        {"Europe/Berlin", "2026-12-21 07:00:00", 7, 0, 0, "2026-12-22 07:00:00 CET"},   // armed at exactly 07:00
        {"Europe/Berlin", "2026-12-21 06:59:59", 7, 0, 0, "2026-12-21 07:00:00 CET"},
        {"Europe/Berlin", "2026-12-21 08:00:00", 7, 0, 1u << 6, "2026-12-27 07:00:00 CET"},
        // 2026-03-29 02:30 does not exist in Berlin; 2026-10-25 02:30 happens twice.
        {"Europe/Berlin", "2026-03-29 01:00:00", 2, 30, 0, "2026-03-29 03:30:00 CEST"},
        {"Europe/Berlin", "2026-10-25 01:00:00", 2, 30, 0, "2026-10-25 02:30:00 CEST"},
        {"America/St_Johns", "2026-12-21 06:00:00", 6, 30, 0, "2026-12-21 06:30:00 NST"},
        {"Asia/Kathmandu", "2026-12-21 23:50:00", 0, 15, 127, "2026-12-22 00:15:00 +0545"},
    };
    for (const Next_Case& c : cases) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        // The zone is state of the whole process, so each case sets it in a child and leaves the
        // other tests' zone alone.
        pid_t child = fork();
        if (child == 0) {
            setenv("TZ", c.zone, 1);
            // localtime_r need not look at TZ again by itself.
            tzset();
            Alarm a;
            a.hour = c.hour;
            a.minute = c.minute;
            a.days = c.days;
            std::string got = local_text(next_time(a, local_ms(c.from)));
            (void)!write(pipefd[1], got.data(), got.size());
            // Leaves without running the exit handlers or flushing the buffers copied from the
            // test process.
            _exit(0);
        }
        // While the parent holds a write end, read never reports the end and the loop below would
        // hang.
        close(pipefd[1]);
        std::string got;
        char buf[128];
        for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        close(pipefd[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A child that died before writing shows up here as an empty text.
        EXPECT_EQ(got, c.ring) << c.zone << " from " << c.from;
    }
}

TEST(ClockFile, SaveMakesTheFolderAndLoadReadsIt) {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "conf" / "tanvo" / "clock.conf").string();
    ASSERT_TRUE(save(path, full_clock()));
    bool found = false;
    EXPECT_EQ(load(path, Reader::Clock, &found), full_clock());
    EXPECT_TRUE(found);
    // A missing file loads as an empty clock; only `found`, which has to go back from true to
    // false, tells it from a file with nothing set.
    EXPECT_EQ(load((dir.path / "none").string(), Reader::Clock, &found), Clock_File{});
    EXPECT_FALSE(found);
    // Nothing is left beside the file.
    int entries = 0;
    // A temporary file left by the save would make this 2.
    for (auto& e : std::filesystem::directory_iterator(dir.path / "conf" / "tanvo")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

// The parent keeps reading while two children save different clocks to one path. Every alarm
// carries its writer's letter, so a cut or blended file equals neither text.
TEST(ClockFile, TwoWritersAtOnceNeverMix) {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "clock.conf").string();
    auto one_writer = [](char which) {
        Clock_File f;
        for (int i = 0; i < 40; ++i)
            f.alarms.push_back({std::string(1, which) + std::to_string(i), 7, 0, 0, 0, true, 0, std::string(50, which), ""});
        return f;
    };
    const std::string texts[2] = {compose(one_writer('a')), compose(one_writer('b'))};
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        if (kids[k] == 0) {
            Clock_File f = one_writer(k ? 'b' : 'a');
            for (int i = 0; i < 1000; ++i)
                if (!save(path, f)) _exit(1);
            _exit(0);
        }
    }
    int mixed = 0, reads = 0;
    for (int alive = 2; alive;) {
        bool ok = false;
        std::string now = files::read_small_file(path, 1 << 20, &ok);
        // Reads before the first save find no file and don't count.
        if (ok) {
            ++reads;
            mixed += now != texts[0] && now != texts[1];
        }
        alive = 0;
        // waitpid gives 0 only while a child runs; once it is reaped, later rounds get -1, which
        // isn't counted either. The loop ends when both are gone.
        for (pid_t k : kids) alive += waitpid(k, nullptr, WNOHANG) == 0;
    }
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    bool ok = false;
    std::string last = files::read_small_file(path, 1 << 20, &ok);
    EXPECT_TRUE(last == texts[0] || last == texts[1]);
}

}  // namespace
