// The bar chips: the recording followed through its pid file and /proc, its stop job, the
// remote session, the actions, and the system monitor's samples against /proc itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/panelconf/testing/remote_server.hpp"
#include "apps/recorder/recorder.hpp"
#include "apps/recorder/testing/stub.hpp"
#include "apps/tanvo_shell/applets/chips.hpp"
#include "apps/tanvo_shell/applets/sysmon.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace std::chrono_literals;
using Cmd = veska::Cmd<Msg>;

using recorder_test::Recorder_Stub;

// Polls for up to 10 s and returns false if the state is never reached. Tests assert it before
// they write a stub's pid into a file, because a pid not yet recognised as a recorder would be
// read as another program's and leave rec_pid at 0.
bool wait_alive(int pid, bool want) {
    return testkit::wait_for([&] { return recorder::recorder_alive(pid) == want; }, 10s);
}

TEST(Chips_Recording, ThePidFileIsFollowedAndAReusedPidIsRecheckedThreeTimes) {
    struct Case {
        const char* text;
        bool ok;
    };
    testkit::Temp_Dir dir;
    State s;
    s.recording_pid_file = (dir.path / "recording.pid").string();
    // A zero, negative, non-numeric or missing pid yields no flag at all. In the good case the
    // blanks around the pid and the path are trimmed and the third line is ignored.
    for (Case c : {Case{"0\n/v/a.mp4\n", false}, Case{"-3\n", false}, Case{"abc\n", false}, Case{"", false},
                   Case{" 42 \n  /v/a.mp4  \nmore\n", true}}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // read_flag opens the file.
        std::ofstream(s.recording_pid_file) << c.text;
        auto f = recorder::read_flag(s.recording_pid_file);
        EXPECT_EQ(f.has_value(), c.ok) << c.text;
        if (f) {
            EXPECT_EQ(f->file, "/v/a.mp4");
        }
    }
    Recorder_Stub stub;
    pid_t live = stub.start();
    ASSERT_TRUE(wait_alive(live, true));
    std::ofstream(s.recording_pid_file) << live << "\n/v/Recording-1.mp4\n";
    rec_read(s);
    EXPECT_EQ(s.chips.rec_pid, live);
    EXPECT_EQ(s.chips.rec_file, "/v/Recording-1.mp4");
    EXPECT_GT(s.chips.rec_started, 0);
    // The recorder ends by itself: the tick notices and removes its pid file.
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    // The waitpid above has reaped the stub; unreaped it would linger as a zombie that still has a
    // /proc entry. With it gone, a single tick clears rec_pid and deletes the file.
    chips_tick(s, 0);
    EXPECT_EQ(s.chips.rec_pid, 0);
    EXPECT_FALSE(std::filesystem::exists(s.recording_pid_file));

    std::ofstream(s.recording_pid_file) << ::getpid() << "\n/v/x.mp4\n";  // a pid another program has
    rec_read(s);
    EXPECT_EQ(s.chips.rec_pid, 0);
    // The test's own pid is alive but no recorder, so rec_read adopts nothing and arms three
    // rechecks. The three ticks below use them up, from 3 to 0.
    EXPECT_EQ(s.chips.rec_recheck, 3);
    for (int i = 0; i < 3; ++i) chips_tick(s, 0);
    EXPECT_EQ(s.chips.rec_recheck, 0);
    EXPECT_TRUE(std::filesystem::exists(s.recording_pid_file)) << "not its recorder: the file is not ours to remove";
}

// No rec_read comes first, so the stop event itself has to take the pid and the path from the pid
// file. The first stop sets rec_stopping, and while that is set a second stop yields no command.
TEST(Chips_Recording, TwoStopsMakeOneJobThatInterruptsTheRecorder) {
    testkit::Temp_Dir dir;
    State s;
    s.recording_pid_file = (dir.path / "recording.pid").string();
    Recorder_Stub stub;
    pid_t live = stub.start();
    ASSERT_TRUE(wait_alive(live, true));
    std::ofstream(s.recording_pid_file) << live << "\n/home/u/Videos/Recording-1.mp4\n";
    Chip_Event stop{.kind = Chip_Kind::Rec_Stop};
    Cmd first = chips_update(s, stop, 0);
    Chip_Event again{.kind = Chip_Kind::Rec_Stop};
    Cmd second = chips_update(s, again, 0);
    ASSERT_EQ(first.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(second.core.kind, veska::Cmd_Kind::None) << "one stop job";
    EXPECT_TRUE(s.chips.rec_stopping);
    // The stub is this process's child, so after the interrupt it stays a zombie until someone
    // waits for it. The reaper has to run alongside the job, which is waiting for that same
    // process to go away.
    std::thread reaper([&] { ::waitpid(live, nullptr, 0); });
    shelltest::Job_Run run(rec_stop_work, first.core.data);
    // Joined before take(), so everything the job posts is there to be counted.
    run.thread.join();
    reaper.join();
    auto posted = run.take();
    ASSERT_EQ(posted.size(), 1u);
    auto& done = std::get<Chip_Event>(posted[0]);
    EXPECT_EQ(done.kind, Chip_Kind::Rec_Stopped);
    EXPECT_TRUE(done.saved) << "SIGINT ended it";
    EXPECT_EQ(done.file, "/home/u/Videos/Recording-1.mp4");
    EXPECT_FALSE(std::filesystem::exists(s.recording_pid_file));
    // Feeding the job's own message back completes the cycle: rec_stopping is cleared, so another
    // stop can start, and the returned job carries the shell line for the notice. The exact text
    // of that line is checked in TheSavedNoticeOpensTheFilesFolder.
    Cmd notice = chips_update(s, done, 0);
    EXPECT_FALSE(s.chips.rec_stopping);
    ASSERT_EQ(notice.core.kind, veska::Cmd_Kind::Job);
    std::string* line = veska::job_peek<std::string>(notice.core.data);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(*line, rec_saved_cmd("/home/u/Videos/Recording-1.mp4", std::getenv("HOME")));
}

// The job's wait (10 s in the shell) is its own: a short one here reaches the same giving up.
TEST(Chips_Recording, ARecorderThatIgnoresTheInterruptIsGivenItsWait) {
    testkit::Temp_Dir dir;
    Recorder_Stub stub;
    pid_t stubborn = stub.start(true);
    ASSERT_TRUE(wait_alive(stubborn, true));
    std::string pid_file = (dir.path / "recording.pid").string();
    std::ofstream(pid_file) << stubborn << "\n/v/a.mp4\n";
    auto t0 = std::chrono::steady_clock::now();
    const Rec_Stop_Job stop{.pid = stubborn, .file = "/v/a.mp4", .pid_file = pid_file, .wait_ms = 2000};
    // The job gets a copy, which leaves stop.wait_ms readable for the check below.
    shelltest::Job_Run run(rec_stop_work, veska::job_data(Rec_Stop_Job(stop)));
    run.thread.join();
    auto waited = std::chrono::steady_clock::now() - t0;
    // Only a lower bound, with 100 ms of slack: at least 1900 ms of the 2000 must pass. A slow
    // machine can therefore not fail it.
    EXPECT_GE(waited, std::chrono::milliseconds(stop.wait_ms - 100));
    auto posted = run.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(std::get<Chip_Event>(posted[0]).saved);
    EXPECT_TRUE(std::filesystem::exists(pid_file)) << "still recording: the pid file stays";
    ::kill(stubborn, SIGKILL);
    ::waitpid(stubborn, nullptr, 0);
}

TEST(Chips_Recording, TheSavedNoticeOpensTheFilesFolder) {
    // notify-send prints the name of the chosen action, and the case runs the launcher for either
    // name; a dismissed notice matches neither. The xdg-open command is itself one single-quoted
    // word, so each quote around the folder inside it is written as '\''.
    EXPECT_EQ(rec_saved_cmd("/home/user/Videos/Recording-1.mp4", "/home/user"),
              "case \"$(notify-send --app-name='Screen recording' --icon=video-x-generic --action=default='Open "
              "folder' --action=open='Open folder' 'Recording saved' '/home/user/Videos/Recording-1.mp4')\" in "
              "default|open) exec tanvo-launch 'xdg-open '\\''/home/user/Videos'\\''' ;; esac");
    // With no file name, the Videos folder under the given home stands in, both as the notice's
    // text and as the folder to open.
    EXPECT_EQ(rec_saved_cmd("", "/home/u"),
              "case \"$(notify-send --app-name='Screen recording' --icon=video-x-generic --action=default='Open "
              "folder' --action=open='Open folder' 'Recording saved' '/home/u/Videos')\" in default|open) exec "
              "tanvo-launch 'xdg-open '\\''/home/u/Videos'\\''' ;; esac");
}

TEST(Chips_Remote, TheSessionFileOpensThePopoverAndDisconnectEndsOnlyOurSessions) {
    testkit::Temp_Dir dir;
    panelconf::testing::Remote_Stand_In server, other;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(other.start());
    State s;
    s.remote_session_file = (dir.path / "tanvo-remote.session").string();
    // The first line says who is connected, trimmed of blanks; the second is the pid of the server
    // that holds the session.
    std::ofstream(s.remote_session_file) << "  192.0.2.7 (laptop)  \n" << server.proc.pid << "\n";
    Chip_Event changed{.kind = Chip_Kind::Remote_Changed};
    chips_update(s, changed, 0);
    EXPECT_TRUE(s.chips.remote_on);
    EXPECT_EQ(s.chips.remote_who, "192.0.2.7 (laptop)");
    Chip_Event toggle{.kind = Chip_Kind::Remote_Toggle};
    // The last argument is the bar the click came from, and remote_popover holds the bar showing
    // the popover, 0 for none. Toggling from 5 and then 6 moves it, 6 again closes it, and one
    // more 6 reopens it for the disconnect to close.
    chips_update(s, toggle, 5);
    chips_update(s, toggle, 6);
    EXPECT_EQ(s.chips.remote_popover, 6u) << "moved to the second bar";
    chips_update(s, toggle, 6);
    EXPECT_EQ(s.chips.remote_popover, 0u);
    chips_update(s, toggle, 6);
    Chip_Event off{.kind = Chip_Kind::Remote_Disconnect};
    chips_update(s, off, 6);
    EXPECT_EQ(s.chips.remote_popover, 0u);
    // The server the file names ends its session; another one (another session's) hears nothing.
    EXPECT_EQ(server.heard_by_now(), "usr1\nusr2\n");
    // usr1 is what tells the two servers apart: it reaches only the one whose pid is in the
    // session file, while usr2 appears in both logs.
    EXPECT_EQ(other.heard_by_now(), "usr2\n");
    // Opened again so that the end of the session has a popover to close.
    chips_update(s, toggle, 6);
    std::filesystem::remove(s.remote_session_file);
    chips_update(s, changed, 0);
    EXPECT_FALSE(s.chips.remote_on);
    EXPECT_EQ(s.chips.remote_who, "");
    EXPECT_EQ(s.chips.remote_popover, 0u) << "the popover closes with the session";
}

TEST(Chips_Focus, TheFocusFileIsReadAgainWhenItChanges) {
    State s;
    testkit::Temp_Dir dir;
    s.focus_conf = (dir.path / "focus.conf").string();
    std::ofstream(s.focus_conf) << "lengths = 50 10 20 2\nrun = run 1700000000000 0 0\n";
    Chip_Event changed{Chip_Kind::Focus_Changed};
    chips_update(s, changed, 0);
    EXPECT_EQ(s.focus.settings.focus_min, 50);
    EXPECT_EQ(s.focus.run, (focuscore::Run{focuscore::Run_State::Run, 1700000000000, 0, 0}));
    std::filesystem::remove(s.focus_conf);
    // The same event covers a removed file. Comparing the whole Loaded shows that the earlier 50
    // minutes and the running timer are both dropped, not kept from the last read.
    chips_update(s, changed, 0);
    EXPECT_EQ(s.focus, focuscore::Loaded{}) << "no file: the defaults and a stopped timer";
}

TEST(Chips_Actions, TaskManagerIsRaisedWhenOpenAndStartedOtherwise) {
    State s;
    std::vector<veska::Toplevel_Info> windows(2);
    windows[0].id = 3;
    windows[1].id = 4;
    windows[1].app_id = "tanvo-tasks";
    windows[1].minimized = true;
    Chip_Event tasks{.kind = Chip_Kind::Tasks};
    // The window is found by its app_id among those passed in, here id 4. Since it is minimized,
    // two commands are needed, in that order.
    Cmd raised = chips_update(s, tasks, 0, windows);
    ASSERT_EQ(raised.core.kind, veska::Cmd_Kind::Batch) << "unminimize, then activate";
    ASSERT_EQ(raised.core.cmds.size(), 2u);
    EXPECT_EQ(raised.core.cmds[1].id, 4u);
    // first(1) leaves out the Task Manager's window, so nothing matches and the program is started
    // by a job instead.
    Cmd started = chips_update(s, tasks, 0, std::span(windows).first(1));
    ASSERT_EQ(started.core.kind, veska::Cmd_Kind::Job);
    std::string* line = veska::job_peek<std::string>(started.core.data);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(*line, "tanvo-tasks");
}

// ---- system monitor ----

std::pair<std::uint64_t, std::uint64_t> stat_counters() {
    std::ifstream f("/proc/stat");
    std::string cpu;
    std::uint64_t v[8]{}, total = 0;
    f >> cpu;
    for (auto& x : v) {
        f >> x;
        total += x;
    }
    // Idle time is the idle and iowait columns together. The guest columns after the first eight
    // are left out, as the kernel already counts them in user time.
    return {total, v[3] + v[4]};
}
// Returns the value in KiB, or -1 if the key is missing. The key must include its colon, as in
// "MemTotal:".
std::int64_t meminfo(const char* key) {
    std::ifstream f("/proc/meminfo");
    std::string k;
    std::int64_t n = 0;
    std::string unit;
    while (f >> k >> n) {
        if (k == key) return n;
        // Swallows the rest of the line, so the next read starts at a key whether or not this line
        // ended in a unit.
        std::getline(f, unit);
    }
    return -1;
}

TEST(Sysmon, TwoSamplesOneAndAHalfSecondsApartAgreeWithProc) {
    Sysmon m;
    auto [t0, i0] = stat_counters();
    // The load is a difference between two readings, so the first sample only stores a baseline,
    // while memory is known at once.
    sysmon_sample(m, 1);
    EXPECT_FALSE(m.cpu_known) << "one sample measures nothing yet";
    EXPECT_GT(m.mem_used_kib, 0);
    std::this_thread::sleep_for(1500ms);
    sysmon_sample(m, 2);
    auto [t1, i1] = stat_counters();
    ASSERT_TRUE(m.cpu_known);
    // The test's own reading brackets the shell's: both windows cover almost the same time.
    double mine = 100.0 * (1.0 - double(i1 - i0) / double(t1 - t0));
    EXPECT_NEAR(m.cpu, mine, 15.0);
    std::int64_t used = meminfo("MemTotal:") - meminfo("MemAvailable:");
    // Memory moves between the two readings, so a tenth of the use plus 64 MiB is allowed.
    EXPECT_NEAR(double(m.mem_used_kib), double(used), 0.1 * double(used) + 65536);
}

TEST(Sysmon, CountersThatDidNotGrowOrWrappedKeepTheLoad) {
    testkit::Temp_Dir dir;
    std::string stat = (dir.path / "stat").string(), mem = (dir.path / "meminfo").string();
    auto write = [&](const char* text) { std::ofstream(stat) << text; };
    std::ofstream(mem) << "MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\n";
    Sysmon m;
    write("cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3\n");
    sysmon_sample(m, 0, stat.c_str(), mem.c_str());
    write("cpu  150 0 150 900 0 0 0 0 0 0\n");
    sysmon_sample(m, 0, stat.c_str(), mem.c_str());
    // From the first line to the second the total grows from 1000 to 1200 and idle from 800 to
    // 900: 100 of 200 ticks were idle, so the load is 50%. Used memory is 16000000 - 4000000, from
    // MemAvailable and not MemFree.
    EXPECT_FLOAT_EQ(m.cpu, 50.0f);
    EXPECT_EQ(m.mem_used_kib, 12000000);
    sysmon_sample(m, 0, stat.c_str(), mem.c_str());
    EXPECT_FLOAT_EQ(m.cpu, 50.0f) << "no growth: unchanged";
    // The total falls from 1200 to 610 and idle from 900 to 10. Such a step gives no load, but it
    // becomes the baseline for the next sample.
    write("cpu  300 0 300 10 0 0 0 0 0 0\n");
    sysmon_sample(m, 0, stat.c_str(), mem.c_str());
    EXPECT_FLOAT_EQ(m.cpu, 50.0f) << "idle went back: unchanged";
    EXPECT_EQ(m.prev_idle, 10u) << "but the new counters are kept";
    write("intr 1 2 3 4 5 6 7 8 9\n");
    // Without a cpu line the stored counters stay as they were, and a missing meminfo leaves the
    // last memory figure.
    sysmon_sample(m, 0, stat.c_str(), (dir.path / "none").c_str());
    EXPECT_EQ(m.prev_idle, 10u);
    EXPECT_EQ(m.mem_used_kib, 12000000) << "an unreadable meminfo keeps the memory";
    // The meminfo line cases are procfs's (Procfs.KibibytesOfAKey).
}

TEST(Sysmon, TheChipsTexts) {
    struct Case {
        float cpu;
        bool known;
        double gib;
        const char* what;
        const char* label;
        const char* description;
        bool hot;
    };
    const Case cases[] = {
        {0, false, 12.34, "both", "\u2013 \u00b7 12.3G", "processor and memory in use, opens Task Manager", false},
        {79.6f, true, 123.4, "cpu", "80%", "processor about 80%, memory about 123.5 GB in use, opens Task Manager",
         false},
        {80.0f, true, 1, "memory", "1.0G", "processor about 80%, memory about 1.0 GB in use, opens Task Manager", true},
        {62.5f, true, 3.25, "both", "62% \u00b7 3.2G",
         "processor about 65%, memory about 3.5 GB in use, opens Task Manager", false},
    };
    // The label rounds finely and the description coarsely: 62.5 gives "62%" but "about 65%", the
    // nearest 5, and 3.25 gives "3.2G" but "3.5 GB", the nearest half. Hot goes by the unrounded
    // load, so 79.6 shows as 80% without being hot and 80.0 is hot. An unknown load shows a dash
    // and drops both figures from the description.
    for (const Case& c : cases) {
        // 1048576 KiB make one GiB; the cast drops any fraction of a KiB.
        Sysmon m{.cpu = c.cpu, .cpu_known = c.known, .mem_used_kib = std::int64_t(c.gib * 1048576)};
        Sysmon_Text t = sysmon_text(m, c.what);
        EXPECT_EQ(t.label, c.label);
        EXPECT_EQ(t.description, c.description);
        EXPECT_EQ(t.hot, c.hot) << c.cpu;
    }
}

}  // namespace
