// The replay recorder's files, and the recorder itself: Debian's wf-recorder on the headless
// compositor, its pieces joined by ffmpeg, the state the panel reads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "apps/tanvo-replay/replay.hpp"
#include "comp/testing/harness.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the exact text as well as the round trip, because a changed line order made in both
// functions at once would still pass the round trip.
TEST(Replay_Files, StateAndSettings) {
    replay::State s{4242, 1700000000, "/run/user/1/tanvo-replay", "screen", 5};
    std::string text = replay::state_text(s);
    EXPECT_EQ(text, "4242\n1700000000\n/run/user/1/tanvo-replay\nscreen\n5\n") << "pid, folder and minutes on lines 1, 3, 5";
    auto back = replay::parse_state(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->folder, s.folder);
    EXPECT_EQ(back->minutes, 5);
    // In turn: no lines at all, a pid that isn't a number, a pid of 0, an empty folder, and four
    // lines instead of five.
    for (const char* bad : {"", "x\n1\n/f\ns\n5\n", "0\n1\n/f\ns\n5\n", "12\n1\n\ns\n5\n", "12\n1\n/f\ns\n"})
        EXPECT_FALSE(replay::parse_state(bad)) << bad;

    // Each line tests a rule: the comment must be cut for 12 to parse, and "folder" comes twice,
    // with and without spaces around the "=".
    const std::string conf = "minutes = 12 # a comment\nfolder=~/Clips\nfolder = ~/Replays\nenabled = true\n";
    EXPECT_EQ(replay::conf_get(conf, "folder"), "~/Replays") << "the last wins";
    EXPECT_EQ(replay::held_minutes(conf), 12);
    // Just below the range, just above it, digits with a tail, and no setting: each gives the
    // default of 5.
    for (const char* c : {"minutes = 0", "minutes = 31", "minutes = 5x", ""}) EXPECT_EQ(replay::held_minutes(c), 5) << c;
    EXPECT_EQ(replay::save_folder(conf, "/home/u", "/home/u/Videos"), "/home/u/Replays");
    EXPECT_EQ(replay::save_folder("folder = rel", "/home/u", "/home/u/Videos"), "/home/u/Videos");
    EXPECT_EQ(replay::save_folder("folder = /data/v", "/home/u", "/home/u/Videos"), "/data/v");
    EXPECT_EQ(replay::marks_in("10:00:01\n\n  \n10:00:09\n"), 2);
}

TEST(Replay_Files, PiecesOldestFirstAndTheListQuoted) {
    testkit::Temp_Dir dir("pieces");
    // Runs 2 and 10, and pieces 9 and 10, would come out in another order if sorted as text. The
    // last three names must be left out: one has no "run" in front, one has a pattern where the
    // number belongs, and one doesn't end in ".mkv".
    for (const char* f : {"run2-00000.mkv", "run1-00010.mkv", "run1-00009.mkv", "run10-00000.mkv", "marks",
                          "run1-%05d.mkv", "run1-00011.mkv.part"})
        std::ofstream(dir.path / f) << "x";
    std::ofstream(dir.path / "run3-00000.mkv");  // empty: not written yet
    std::vector<std::string> got = replay::pieces_in(dir.path.string());
    std::vector<std::string> names;
    for (const std::string& p : got) names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"run1-00009.mkv", "run1-00010.mkv", "run2-00000.mkv", "run10-00000.mkv"}));
    // Four pieces with three kept drops only the oldest, and keeping four drops nothing.
    EXPECT_EQ(replay::pieces_to_drop(got, 3), std::vector<std::string>{got[0]});
    EXPECT_TRUE(replay::pieces_to_drop(got, 4).empty());
    EXPECT_EQ(replay::concat_list({"/a/it's.mkv", "/b/c.mkv"}), "file '/a/it'\\''s.mkv'\nfile '/b/c.mkv'\n");
}

namespace {

std::string slurp(const fs::path& p) {
    return files::read_small_file(p.string(), 1 << 20);
}

}  // namespace

// The steps build on each other: save needs recorded pieces, the status text needs the one mark,
// and the last toggle stops what the first one started.
TEST(Replay_Real, HoldsTheScreenSavesItAndLetsGo) {
    auto comp = comptest::start_comp({.outputs = 1});
    ASSERT_TRUE(comp);
    testkit::Temp_Dir dir("replay");
    const fs::path home = dir.path / "home", bin = dir.path / "bin";
    fs::create_directories(home / ".config/tanvo");
    fs::create_directories(bin);
    // One minute differs from the default of 5, so finding 1 in the state shows that this file was
    // read.
    std::ofstream(home / ".config/tanvo/replay.conf") << "folder = ~/Clips\nminutes = 1\n";
    // Stands in for the desktop's notify-send: it comes first in PATH and appends its arguments to
    // "notes", which is read after the save.
    std::ofstream(bin / "notify-send") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (dir.path / "notes").string()
                                       << "'\n";
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
    // HOME and the runtime folder both point at the test's own places, so the settings, state and
    // pieces of whoever runs the test are left alone.
    const std::vector<std::string> env = {"HOME=" + home.string(), "PATH=" + bin.string() + ":/usr/bin:/bin",
                                          "WAYLAND_DISPLAY=" + comp->display,
                                          "XDG_RUNTIME_DIR=" + comp->runtime.string()};
    auto replay = [&](const char* verb) { return testkit::run({TANVO_REPLAY, verb}, env); };
    const fs::path state = home / ".cache/tanvo/replay.state", pieces = comp->runtime / "tanvo-replay";
    const std::string log = (home / ".cache/tanvo/replay.log").string();

    EXPECT_EQ(replay("save").status, 1) << "nothing runs yet";
    testkit::Run_Result started = replay("toggle");
    ASSERT_EQ(started.status, 0) << started.output << files::read_small_file(log, 65536);
    auto st = replay::parse_state(slurp(state));
    ASSERT_TRUE(st) << slurp(state);
    EXPECT_EQ(st->folder, pieces.string());
    EXPECT_EQ(st->minutes, 1);
    // The pid in the state must be that of tanvo-replay itself, not of the shell or of
    // wf-recorder.
    EXPECT_EQ(slurp("/proc/" + std::to_string(st->pid) + "/comm"), "tanvo-replay\n");

    // wf-recorder takes a frame when the screen changes: the pointer keeps moving.
    auto conn = compipc::connect((comp->runtime / ("tanvo-ipc-" + std::to_string(comp->proc.pid) + ".sock")).string());
    ASSERT_TRUE(conn);
    std::atomic<bool> done = false;
    // Moves the pointer through x = 100 to 299 and round again, every 20 ms, until `done` is set.
    std::thread mover([&] {
        for (int i = 0; !done; ++i) {
            (void)compipc::command(*conn, "seat move " + std::to_string(100 + i % 200) + " 100");
            std::this_thread::sleep_for(20ms);
        }
    });
    // The result is kept, not asserted here: a failed ASSERT returns from the test, and destroying
    // `mover` before it is joined would end the whole process. Until the join below, only EXPECT
    // may be used.
    bool two = testkit::wait_for([&] { return replay::pieces_in(pieces.string()).size() >= 2; }, 30s);
    EXPECT_EQ(replay("mark").status, 0);
    EXPECT_EQ(replay("autopause").status, 0);
    // The file is waited for, not checked at once, so the test doesn't depend on the pause being
    // in place when the command returns.
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(home / ".cache/tanvo/replay.paused"); }));
    EXPECT_EQ(replay("autostart").status, 0) << "goes on";
    EXPECT_TRUE(testkit::wait_for([&] { return !fs::exists(home / ".cache/tanvo/replay.paused"); }));
    done = true;
    mover.join();
    ASSERT_TRUE(two) << files::read_small_file(log, 65536);
    EXPECT_EQ(replay::marks_in(slurp(pieces / "marks")), 1);
    testkit::Run_Result osd = replay("osd-status");
    // Brings together the setting of one minute and the single mark made above, both in the
    // singular.
    EXPECT_NE(osd.output.find("Holding the last 1 min, 1 marked moment"), std::string::npos) << osd.output;

    testkit::Run_Result saved = replay("save");
    ASSERT_EQ(saved.status, 0) << saved.output;
    // The first line of the output is taken as the path of the saved video.
    std::string file = saved.output.substr(0, saved.output.find('\n'));
    // Shows "~/" resolved against the test's HOME.
    EXPECT_TRUE(file.starts_with((home / "Clips/Replay ").string())) << file;
    // ffprobe prints the type of the first video stream, so the joined file must open as a real
    // video and not merely exist.
    auto probe = spawn::run({.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=codec_type", "-of", "csv=p=0", file},
                             .out = spawn::Output::Capture});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->out, "video\n") << file;
    EXPECT_NE(slurp(dir.path / "notes").find("Replay saved"), std::string::npos);

    // The same verb that started the recorder now ends it, and both the state file and the pieces
    // must be gone once it returns.
    EXPECT_EQ(replay("toggle").status, 0) << "stops";
    EXPECT_FALSE(fs::exists(state));
    EXPECT_FALSE(fs::exists(pieces)) << "what was held is let go";
    // The process may outlive the command for a moment, so its /proc entry is polled.
    EXPECT_TRUE(testkit::wait_for([&] { return !fs::exists("/proc/" + std::to_string(st->pid)); }));
    // An unknown verb gives 2, apart from the 1 that "save" gave when nothing was running.
    EXPECT_EQ(replay("frob").status, 2);
}
