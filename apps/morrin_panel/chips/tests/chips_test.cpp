// The chips' readings: the recording's pid file against a stand-in wf-recorder (and a
// process of another name under a reused pid), its notice on a private session bus, the
// replay recorder's files, the system monitor's samples from fixture /proc files, the
// remote session file and the workspace the tiling applet shows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "apps/morrin_panel/testing/shims.hpp"
#include "apps/panelconf/testing/remote_server.hpp"
#include "apps/recorder/recorder.hpp"
#include "apps/recorder/testing/stub.hpp"
#include "sys/procfs/procfs.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;
using morrin_panel_test::Shims;

namespace {

void put(const std::filesystem::path& f, const std::string& text) {
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f) << text;
}
// A missing file reads as empty text, so a wait can poll a log before anything has written it.
std::string file_text_of(const std::filesystem::path& f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the recording ----

struct PanelRecordingChip : ::testing::Test {
    // Declared first because `flag` is built from it. Members are destroyed in reverse order, so
    // the notifier goes before the bus session it is attached to.
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    std::optional<testkit::Dbus_Session> session;
    std::optional<testkit::Process> notifier;
    std::string flag = (dir.path / "recording.pid").string();
    void SetUp() override { env.set("HOME", (dir.path / "home").string()); }
    // Called by the test that needs a notice, so the others start no bus. A failed ASSERT here
    // returns from this helper only; the test itself goes on.
    void start_notifier() {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s) << s.error();
        session = std::move(*s);
        auto n = testkit::start_dbusmock({.address = session->address,
                                          .name = "org.freedesktop.Notifications",
                                          .tmpl = "notification_daemon",
                                          .log = dir.path / "notifier.out",
                                          .calls = dir.path / "notify.log"});
        ASSERT_TRUE(n) << n.error();
        notifier = std::move(*n);
        // The gdbus command that rec_stop spawns inherits this address, so it has to be set before
        // the stop.
        env.set("DBUS_SESSION_BUS_ADDRESS", session->address);
    }
    // The waitpid that sees the end also reaps the child, so this can succeed only once for a pid.
    static bool ended(pid_t pid) {
        return testkit::wait_for([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
    }
};

TEST_F(PanelRecordingChip, StopSignalsTheRecorderAndPostsTheNotice) {
    start_notifier();
    recorder_test::Recorder_Stub stub;
    pid_t rec = stub.start();
    // rec_info reports nothing until recorder_alive accepts the process, and a stub that has just
    // been started may not have got that far.
    ASSERT_TRUE(testkit::wait_for([&] { return recorder::recorder_alive(rec); }));
    // The blanks around both values must be trimmed away, and the third line ignored.
    put(flag, "  " + std::to_string(rec) + "  \n  /home/u/Videos/rec.mp4  \nmore\n");
    auto info = mp::rec_info(flag);
    ASSERT_TRUE(info) << "the chip shows";
    EXPECT_EQ(info->pid, rec);
    EXPECT_EQ(info->path, "/home/u/Videos/rec.mp4");
    mp::rec_stop(flag);
    EXPECT_TRUE(ended(rec)) << "SIGINT ends the recorder";
    EXPECT_FALSE(std::filesystem::exists(flag));
    // The notice is sent by a separate process, so it may arrive after rec_stop has returned.
    ASSERT_TRUE(testkit::wait_for([&] {
        return file_text_of(dir.path / "notify.log").find("Recording saved") != std::string::npos;
    })) << file_text_of(dir.path / "notify.log");
    std::string log = file_text_of(dir.path / "notify.log");
    EXPECT_NE(log.find("Tanvo"), std::string::npos) << log;
    EXPECT_NE(log.find("/home/u/Videos/rec.mp4"), std::string::npos) << log;
    // The action key carries the folder, which is the video's path cut at its last slash.
    EXPECT_NE(log.find("tanvo-open-videos:/home/u/Videos"), std::string::npos) << log;
    EXPECT_NE(log.find("Open folder"), std::string::npos) << log;
}

TEST_F(PanelRecordingChip, AReusedPidIsNeverSignalled) {
    // A process of another name under the pid the file names.
    pid_t other = ::fork();
    // SIGINT goes back to its default action, so a signal sent by mistake would end the child and
    // show in the waitpid below.
    if (other == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::execl("/bin/sleep", "sleep", "60", nullptr);
        ::_exit(127);
    }
    // Until the exec the child still carries the test program's name, so the check must wait for
    // "sleep".
    ASSERT_TRUE(testkit::wait_for([&] { return procfs::read_comm(procfs::pid_entry(other)) == "sleep"; }));
    put(flag, std::to_string(other) + "\n/home/u/Videos/rec.mp4\n");
    EXPECT_FALSE(mp::rec_info(flag)) << "no chip for a pid that is not a recorder";
    EXPECT_TRUE(std::filesystem::exists(flag)) << "the process lives: the file may be a recording starting";
    mp::rec_stop(flag);
    // With WNOHANG, 0 means the child is still running.
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "not signalled";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    // A pid whose process is gone, and lines that are no pid: the file is stale.
    for (std::string text : {std::to_string(other) + "\n", std::string("12ab\n/x.mp4\n")}) {
        // The child has been killed and reaped, so its number has no entry in /proc, and "12ab" is
        // no pid at all. Either way rec_info removes the file.
        put(flag, text);
        EXPECT_FALSE(mp::rec_info(flag)) << text;
        EXPECT_FALSE(std::filesystem::exists(flag)) << text;
    }
    // rec_info returns on a blank first line before it reaches the removal.
    put(flag, "   \n/x.mp4\n");
    EXPECT_FALSE(mp::rec_info(flag));
    EXPECT_TRUE(std::filesystem::exists(flag)) << "an empty first line removes nothing";
}

// A slash at position 0, as in "/rec.mp4", gives no folder and falls back to Videos under home,
// like a path with no slash. In "a/b.mkv" the slash is at 1, so the folder is "a".
TEST(PanelRecordingFolder, OfThePath) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {{"/home/u/Videos/rec.mp4", "/home/u/Videos"},
                 {"rec.mp4", "/h/Videos"},
                 {"/rec.mp4", "/h/Videos"},
                 {"", "/h/Videos"},
                 {"a/b.mkv", "a"}};
    for (const Case& c : cases) EXPECT_EQ(mp::rec_folder(c.path, "/h"), c.folder) << c.path;
}

TEST(PanelNotices, EveryTextOneWord) {
    // The texts hold quotes, a backslash, backticks and a command substitution, so both layers of
    // quoting are tried: the GVariant literal first, then the shell word around it.
    std::string cmd = mp::notify_command({.app = "Tanvo",
                                          .summary = "it's $(reboot)",
                                          .body = "back\\slash `x`",
                                          .actions = {"tanvo-open-videos:/v/it's", "Open folder"}});
    testkit::Temp_Dir dir;
    Shims shims({"gdbus"});
    // The shim prints each argument in its own brackets, so a text that the shell split or
    // expanded would show.
    shims.add("gdbus", "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + (dir.path / "args").string() + "'; done");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The shell's quoting is gone here, while the GVariant escapes remain for gdbus to read. The
    // urgency of 1 and the 5000 ms are the defaults of Notice.
    EXPECT_EQ(file_text_of(dir.path / "args"),
              "[call][--session][--dest][org.freedesktop.Notifications][--object-path][/org/freedesktop/"
              "Notifications][--method][org.freedesktop.Notifications.Notify]['Tanvo'][0]['']['it\\'s $(reboot)']"
              "['back\\\\slash `x`']"
              "[['tanvo-open-videos:/v/it\\'s', 'Open folder']][{'urgency': <byte 1>}][5000]");
}

// ---- the replay recorder ----

struct PanelReplay : ::testing::Test {
    testkit::Temp_Dir dir;
    // Each path is set, so no test touches the user's own replay files.
    mp::Replay_Paths rp{.conf = (dir.path / "replay.conf").string(),
                        .state = (dir.path / "replay.state").string(),
                        .paused = (dir.path / "replay.paused").string(),
                        .capmode = (dir.path / "capmode").string(),
                        .fs = (dir.path / "tanvo-fs").string(),
                        .seen = (dir.path / "seen").string()};
    std::filesystem::path folder = dir.path / "rec";
    void conf(const std::string& text) { put(rp.conf, text); }
    // The pid is passed as text so that a test can write one that is not a number. Empty minutes
    // leave the fifth line blank, which selects the default window.
    void state(const std::string& pid, const std::string& minutes) {
        put(rp.state, pid + "\n1700000000\n" + folder.string() + "\nscreen\n" + minutes + "\n");
    }
};

TEST_F(PanelReplay, Settings) {
    // The last two lines, one without a key and one without an equals sign, must not disturb the
    // lookups.
    conf("enabled = true # on\nfolder = /a\nfolder = /b\n=x\nnothing\n");
    EXPECT_EQ(mp::replay_conf_get(rp, "enabled"), "true");
    EXPECT_EQ(mp::replay_conf_get(rp, "folder"), "/b") << "the last wins";
    // The value keeps its case, which is why autostart_on does not take "True" for on.
    conf("enabled=True\n");
    EXPECT_EQ(mp::replay_conf_get(rp, "enabled"), "True");
    conf("game_allowlist = Steam_App_1 , foo,,\n");
    EXPECT_TRUE(mp::replay_allowed(rp, "steam_app_1"));
    EXPECT_TRUE(mp::replay_allowed(rp, "foo"));
    EXPECT_FALSE(mp::replay_allowed(rp, "Steam_App_1")) << "the caller lower-cases";
    EXPECT_FALSE(mp::replay_allowed(rp, "")) << "an empty item allows nothing";
    EXPECT_FALSE(mp::replay_allowed(rp, "bar"));
}

TEST_F(PanelReplay, StateAndChip) {
    EXPECT_FALSE(mp::replay_info(rp).running);
    // The test's own pid is sure to have a /proc entry while the test runs.
    state(std::to_string(::getpid()), "");
    // Five lines, of which the empty one and the one of blanks do not count, leave 3 marks.
    put(folder / "marks", "12\n\n13\n  \n14\n");
    mp::Replay_Info r = mp::replay_info(rp);
    ASSERT_TRUE(r.running);
    EXPECT_EQ(r.window_s, 900) << "no minutes: 15";
    EXPECT_EQ(r.marks, 3);
    EXPECT_EQ(mp::replay_label(r, false), "REC ×3");
    EXPECT_EQ(mp::replay_tooltip(r, false), "Tanvo Replay — holding the last 15 min, 3 marked moment(s)");
    state(std::to_string(::getpid()), "5");
    std::filesystem::remove(folder / "marks");
    r = mp::replay_info(rp);
    EXPECT_EQ(r.window_s, 300);
    // With the marks file gone the count is 0 and the label drops it.
    EXPECT_EQ(mp::replay_label(r, true), "Screen");
    EXPECT_EQ(mp::replay_tooltip(r, false), "Tanvo Replay — holding the last 5 min");

    // The recorder gone: no chip unless paused.
    state("2147483646", "5");
    // The number is far above the highest pid Linux gives out, so no such process exists.
    EXPECT_FALSE(mp::replay_info(rp).running);
    // An empty file is enough to pause, and the dead pid is then no longer looked at.
    put(rp.paused, "");
    put(folder / "marks", "1\n2\n");
    r = mp::replay_info(rp);
    EXPECT_TRUE(r.running);
    EXPECT_EQ(mp::replay_label(r, false), "REC ×2 · paused");
    state("../../etc", "5");
    // While the pause file exists the pid line is not checked, so it has to go before this case
    // means anything.
    std::filesystem::remove(rp.paused);
    EXPECT_FALSE(mp::replay_info(rp).running) << "a pid line that is no number";
}

TEST_F(PanelReplay, FullScreenAndAutostart) {
    Shims shims({"tanvo-replay"});
    mp::Panel p;
    conf("enabled = true\nautostart_games = true\nfolder = ~/Videos\ngame_allowlist = Steam_App_1 , foo\n");
    // The app id is the second line; its blanks and capitals must be gone by the time it is
    // remembered.
    put(rp.fs, "HEADLESS-1\n  SuperTux  \n42\n");
    mp::replay_fs_edge(p, rp, true);
    mp::replay_fs_edge(p, rp, true);
    EXPECT_EQ(file_text_of(rp.seen), "supertux\n") << "remembered once";
    EXPECT_FALSE(p.chips.replay_autostarted) << "not on the allowlist";
    put(rp.fs, "HEADLESS-1\n$(touch /tmp/x);foo\n");
    mp::replay_fs_edge(p, rp, true);
    EXPECT_EQ(file_text_of(rp.seen), "supertux\n$(touch /tmp/x);foo\n") << "written as it stands, through no shell";
    put(rp.fs, "HEADLESS-1\nSteam_App_1\n");
    // The allowlist's "Steam_App_1" and the file's id are both lower-cased before they are
    // compared, so this one matches and starts the recorder.
    mp::replay_fs_edge(p, rp, true);
    EXPECT_TRUE(p.chips.replay_autostarted);
    ASSERT_TRUE(shims.wait_call("tanvo-replay autostart"));
    // Leaving full screen asks for a pause only because the step before set replay_autostarted.
    mp::replay_fs_edge(p, rp, false);
    ASSERT_TRUE(shims.wait_call("tanvo-replay autopause"));

    // The window list: the first new allowed window, its id and app id passed alone.
    std::filesystem::remove(shims.log);
    // Window 5 is not on the allowlist; 7 has blanks around its id and 9 has capitals, and both
    // must still match.
    std::vector<mp::Window> windows{
        {.id = 5, .app_id = "term"}, {.id = 7, .app_id = " Steam_App_1 "}, {.id = 9, .app_id = "FOO"}};
    // Replaces the shim with one that logs the two variables, which is how the window's id and app
    // id are passed.
    shims.add("tanvo-replay", "echo \"$ZVO_TARGET_WID|$ZVO_TARGET_APP\" >> '" + shims.log.string() + "'");
    // The id arrives trimmed but in its own case, because lower-casing is only for the comparison.
    // No state file exists, so the recorder does not count as running.
    mp::replay_autostart(p, rp, windows);
    ASSERT_TRUE(shims.wait_call("7|Steam_App_1")) << shims.calls();
    mp::replay_autostart(p, rp, windows);
    ASSERT_TRUE(shims.wait_call("9|FOO")) << "the second on the next change";
    std::filesystem::remove(shims.log);
    // Window 9 was handled before and starts nothing, while 7 has left the list and is forgotten.
    mp::replay_autostart(p, rp, {{.id = 9, .app_id = "foo"}});
    // 11 is new and allowed. 12 is on no list, and 9 has closed, so 11 alone remains in the set.
    mp::replay_autostart(p, rp, {{.id = 11, .app_id = "steam_app_1"}, {.id = 12, .app_id = "$(id)'x"}});
    ASSERT_TRUE(shims.wait_call("11|steam_app_1"));
    EXPECT_EQ(p.chips.replay_auto_seen, (std::set<std::int64_t>{11})) << "closed windows forgotten";
    conf("enabled = yes\nautostart_games = true\nfolder = x\ngame_allowlist = foo\n");
    std::filesystem::remove(shims.log);
    // Window 20 is new and its app is allowed, so only the "yes" can hold the start back.
    mp::replay_autostart(p, rp, {{.id = 20, .app_id = "foo"}});
    // A start would show up a little later, so the log has to stay empty for 300 ms.
    EXPECT_FALSE(testkit::wait_for([&] { return !shims.calls().empty(); }, std::chrono::milliseconds(300)))
        << "enabled must be exactly true";
}

// ---- system monitor, remote, tiling ----

TEST(PanelSysmon, SamplesFromProc) {
    testkit::Temp_Dir dir;
    mp::Panel p;
    p.chips.proc_root = dir.path.string();
    // The first eight fields add up to 1000, of which 700 + 100 are idle. The 55 and 66 after them
    // are guest time, which must be left out.
    put(dir.path / "stat", "cpu  100 0 100 700 100 0 0 0 55 66\ncpu0 1 2 3 4 5 6 7 8\n");
    // 16777216 - 8178893 is 8598323 KiB, or 8.2 GiB. Going by MemFree would give almost 16.
    put(dir.path / "meminfo", "MemTotal: 16777216 kB\nMemFree: 1 kB\nMemAvailable: 8178893 kB\n");
    mp::sysmon_sample(p, 10000);
    EXPECT_EQ(p.chips.sm_cpu, 0) << "the first sample primes the counters";
    EXPECT_EQ(mp::sysmon_mem_label(p.chips.sm_mem_used), "8.2G");
    // The total is now 1400 and idle 900: 400 more, of which 100 idle, so (400 - 100) / 400 is 75
    // per cent.
    put(dir.path / "stat", "cpu  300 0 100 800 100 0 0 100 999 999\n");
    mp::sysmon_sample(p, 11000);
    EXPECT_EQ(p.chips.sm_cpu, 0) << "at most every 2 s";
    // The call at 11000 left the time stamp alone, so exactly 2000 ms have passed since 10000,
    // which is enough.
    mp::sysmon_sample(p, 12000);
    EXPECT_FLOAT_EQ(p.chips.sm_cpu, 75) << "400 jiffies, 100 idle; guest fields do not count";
    put(dir.path / "stat", "cpu  1 0 0 0 0 0 0 0\n");
    mp::sysmon_sample(p, 14000);
    EXPECT_FLOAT_EQ(p.chips.sm_cpu, 75) << "counters that went back keep the load";
    EXPECT_EQ(mp::sysmon_mem_label(150ll * 1048576), "150G");
    EXPECT_EQ(mp::sysmon_mem_label(104857600 - 1), "100.0G");
}

TEST(PanelRemote, SessionFile) {
    testkit::Temp_Dir dir;
    std::string f = (dir.path / "tanvo-remote.session").string();
    EXPECT_FALSE(mp::remote_client(f));
    put(f, "  192.0.2.7 (laptop)  \nmore\n");
    EXPECT_EQ(mp::remote_client(f), "192.0.2.7 (laptop)");
    // The file exists but names nobody, so a session is still reported.
    put(f, "\nmore\n");
    EXPECT_EQ(mp::remote_client(f), "a remote client");
    testkit::Env_Guard env("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(mp::remote_session_path(), "") << "never a shared folder such as /tmp";
}

// Disconnect reaches the server the session file of this runtime folder names, and no other.
TEST(PanelRemote, DisconnectEndsTheNamedServersSession) {
    panelconf::testing::Remote_Stand_In server, other;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(other.start());
    testkit::Temp_Dir run;
    testkit::Env_Guard env("XDG_RUNTIME_DIR", run.path.string());
    // The second line holds the pid of the server to be signalled.
    put(run.path / "tanvo-remote.session", "192.0.2.7\n" + std::to_string(server.proc.pid) + "\n");
    mp::Panel p;
    EXPECT_TRUE(mp::chips_update(p, mp::Msg{.kind = mp::Kind::Remote_Signal}));
    EXPECT_EQ(server.heard_by_now(), "usr1\nusr2\n");
    // The missing usr1 is the point: the file does not name this server, so the disconnect must
    // not reach it.
    EXPECT_EQ(other.heard_by_now(), "usr2\n");
}

TEST(PanelTiling, CurrentWorkspaceAndMarks) {
    mp::Panel p;
    // Workspace 1 has the focus and 2 is merely visible on another output, so the two rules give
    // different answers.
    std::vector<mp::Workspace> list{
        {.num = 1, .focused = true, .visible = true, .output = "HEADLESS-1"},
        {.num = 2, .visible = true, .tiling = true, .tile_mode = "grid", .output = "HEADLESS-2"}};
    EXPECT_EQ(mp::tiling_current(p, list)->num, 1) << "no output: the focused one";
    p.my_output = "HEADLESS-2";
    EXPECT_EQ(mp::tiling_current(p, list)->num, 2);
    // No workspace is on this output, so the focused one is the fallback.
    p.my_output = "HEADLESS-9";
    EXPECT_EQ(mp::tiling_current(p, list)->num, 1);
    EXPECT_FALSE(mp::tiling_current(p, {}));
    EXPECT_EQ(mp::tiling_mark(true, "Grid"), "●  Grid");
    EXPECT_EQ(mp::tiling_mark(false, "Grid"), "     Grid");
}

TEST(PanelTiling, ChoicesSendWorkspaceCommands) {
    panel_testing::Ipc_Peer peer;
    mp::Panel p;
    p.ipc.path = peer.path;
    p.tiling_open = true;
    auto sent = [&](const std::string& mode) {
        // Counted before the update, so the wait ends on a new command and not on one left from an
        // earlier call.
        std::size_t before = peer.commands_seen().size();
        mp::update(p, 0, mp::Msg{.kind = mp::Kind::Tiling_Set, .num = 3, .mode = mode});
        EXPECT_TRUE(testkit::wait_for([&] { return peer.commands_seen().size() > before; }));
        return peer.commands_seen().back();
    };
    EXPECT_EQ(sent("grid"), "ws-tile-mode 3 grid");
    EXPECT_EQ(sent(""), "ws-layout 3 floating") << "floating is never a tile mode";
    EXPECT_FALSE(p.tiling_open);
    // The choice above closed the menu, so it is opened again for the close message to have
    // something to do.
    p.tiling_open = true;
    std::size_t before = peer.commands_seen().size();
    mp::update(p, 0, mp::Msg{.kind = mp::Kind::Tiling_Close});
    EXPECT_FALSE(p.tiling_open);
    EXPECT_EQ(peer.commands_seen().size(), before) << "closing sends nothing";
}

}  // namespace
