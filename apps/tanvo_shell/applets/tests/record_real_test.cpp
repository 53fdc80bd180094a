// Debian's wf-recorder recording the software compositor on the processor, started by the
// shell's own recording command line and stopped by the recording chip's stop job; ffprobe
// says what the file holds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "sys/files/small_file.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/tanvo_shell/applets/chips.hpp"
#include "apps/tanvo_shell/applets/record.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "comp/testing/harness.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace std::chrono_literals;

TEST(Record_Real, TwoSecondsOfAScreenMakeAVideoOfItsSize) {
    auto comp = comptest::start_comp({.outputs = 1});
    ASSERT_TRUE(comp);
    testkit::Temp_Dir dir;
    const std::filesystem::path home = dir.path / "home", bin = dir.path / "bin";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(bin);
    // Notices go to a file: what the line says when the recorder doesn't start.
    const std::filesystem::path notes = dir.path / "notes";
    // The stream is a temporary, so the script is written and closed when this statement ends,
    // before the shell can run it.
    std::ofstream(bin / "notify-send") << "#!/bin/sh\necho \"$@\" >> '" << notes.string() << "'\n";
    std::filesystem::permissions(bin / "notify-send", std::filesystem::perms::owner_all);

    const std::string sock = (comp->runtime / ("tanvo-ipc-" + std::to_string(comp->proc.pid) + ".sock")).string();
    // Once the mover thread has started, only that thread uses this connection, so requests from
    // two threads can't mix on it.
    auto conn = compipc::connect(sock);
    ASSERT_TRUE(conn);
    auto reply = compipc::request(*conn, comp::ZVO_MSG_GET_OUTPUTS);
    ASSERT_TRUE(reply);
    auto outputs = screens::parse_outputs(*reply);
    ASSERT_TRUE(outputs && outputs->size() == 1u) << *reply;
    const screens::Output& out = outputs->front();
    ASSERT_GT(out.mode.width, 0);

    Recorder_Conf conf;
    conf.folder = (home / "Videos").string();
    conf.gpu = false;  // no graphics card here
    // The test's bin folder goes first so that its notify-send is found before an installed one;
    // the rest of PATH stays so that the real wf-recorder is still found.
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::vector<std::string> changes = {"HOME=" + home.string(), "PATH=" + path, "WAYLAND_DISPLAY=" + comp->display,
                                        "XDG_RUNTIME_DIR=" + comp->runtime.string()};
    auto run = spawn::run(
        {.argv = spawn::sh_argv(record_cmd(conf, recorder::screen_target(out.name))), .env = spawn::env_with(changes)});
    // An exit code of 0 doesn't prove that recording began, since the command line also exits with
    // 0 after a recorder fails to start. The pid file checked below is what tells.
    ASSERT_TRUE(run && run->exit.exited && run->exit.code == 0);
    const std::filesystem::path cache = home / ".cache" / "tanvo";
    auto log = [&] { return files::read_small_file((cache / "recording.log").string(), 1 << 20); };
    ASSERT_TRUE(std::filesystem::exists(cache / "recording.pid"))
        << log() << files::read_small_file(notes.string(), 65536);

    State s;
    s.recording_pid_file = (cache / "recording.pid").string();
    rec_read(s);
    ASSERT_NE(s.chips.rec_pid, 0) << "the chip sees a running wf-recorder";
    // wf-recorder takes a frame when the screen changes, and it looks at the interrupt only
    // then: the pointer keeps moving over the screen while it records and stops.
    std::atomic<bool> done_moving = false;
    std::thread mover([&] {
        // x runs from 100 to 299 and jumps back, one step per 20 ms, so a sweep takes at least 4
        // s.
        for (int i = 0; !done_moving; ++i) {
            (void)compipc::command(*conn, "seat move " + std::to_string(100 + i % 200) + " 100");
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(2s);
    Chip_Event stop{.kind = Chip_Kind::Rec_Stop};
    veska::Cmd<Msg> job = chips_update(s, stop, 0);
    ASSERT_EQ(job.core.kind, veska::Cmd_Kind::Job);
    shelltest::Job_Run stopping(rec_stop_work, job.core.data);
    stopping.thread.join();
    done_moving = true;
    mover.join();
    // The job's thread has been joined, so whatever it posted has arrived.
    auto posted = stopping.take();
    ASSERT_EQ(posted.size(), 1u);
    auto& done = std::get<Chip_Event>(posted[0]);
    ASSERT_TRUE(done.saved) << log();
    EXPECT_TRUE(done.file.starts_with((home / "Videos" / "Recording-").string())) << done.file;
    EXPECT_FALSE(std::filesystem::exists(cache / "recording.pid"));

    auto probe = spawn::run({.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height", "-of", "csv=p=0", done.file},
                             .out = spawn::Output::Capture});
    ASSERT_TRUE(probe);
    // ffprobe prints one line such as 1280,720. A file without a video stream gives no such line,
    // so this check fails for it too.
    EXPECT_EQ(probe->out, std::to_string(out.mode.width) + "," + std::to_string(out.mode.height) + "\n") << log();
}

}  // namespace
