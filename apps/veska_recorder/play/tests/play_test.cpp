// Playback jobs on real Opus files with the clock-paced output of TANVO_RECORDER_AO=null:
// the play head reported as it goes, the end, a stop part-way, a start further in, and a
// file that can't be read; and once through a private PipeWire, whose null sink's monitor
// hears what was played.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "audio/audio.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
using namespace recorder_testing;
using namespace std::chrono_literals;

namespace {

// Sets the variable before a job starts, because the job reads it then. It stays set for the whole
// process, and talk is only a path until a test writes the file.
struct Null_Output {
    testkit::Temp_Dir tmp;
    std::string talk = (tmp.path / "Talk.opus").string();
    Null_Output() { ::setenv("TANVO_RECORDER_AO", "null", 1); }
};

}  // namespace

TEST(RecorderPlay, ARecordingPlaysInItsOwnTimeAndEndsOnItsLastFrame) {
    Null_Output o;
    const std::int64_t frames = 2 * 48'000;
    ASSERT_TRUE(write_opus(o.talk, frames));
    const auto start = std::chrono::steady_clock::now();
    Running_Job j(play_start(o.talk, 0, 101));
    ASSERT_TRUE(j.finish(30s));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Two seconds of sound can't finish sooner when the clock paces it. The small margin allows
    // for rounding in the timing.
    EXPECT_GE(took, 1.9) << "paced by the clock";

    auto at = j.all<msg::Play_At>();
    // Two seconds would give about 20 reports, and asking for half of that leaves room for a slow
    // machine.
    ASSERT_GE(at.size(), 10u) << "about one report every 100 ms";
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i].frame, at[i - 1].frame) << "the head never goes back";
    for (const auto& a : at) EXPECT_EQ(a.tag, 101u);
    // The closing report is exact and not an estimate from the clock, so it can be compared for
    // equality.
    EXPECT_EQ(at.back().frame, frames);
    ASSERT_TRUE(std::holds_alternative<msg::Play_Ended>(j.got.back())) << "Play_Ended comes last";
    EXPECT_TRUE(std::holds_alternative<msg::Play_At>(j.got[j.got.size() - 2]));
    EXPECT_TRUE(j.all<msg::Play_Failed>().empty());
}

TEST(RecorderPlay, AStopReportsWhereItStoppedAndNoEnd) {
    Null_Output o;
    ASSERT_TRUE(write_opus(o.talk, 5 * 48'000));
    // Starts one second into a five-second file, which leaves plenty to play when the stop comes.
    Running_Job j(play_start(o.talk, 48'000, 102));
    // Waiting for three reports makes sure the head has moved before the job is stopped.
    ASSERT_TRUE(testkit::wait_for([&] {
        j.take();
        return j.all<msg::Play_At>().size() >= 3;
    }));
    j.stop();
    // Collects the messages posted while stopping, among them the last position.
    j.take();
    auto at = j.all<msg::Play_At>();
    EXPECT_GE(at.front().frame, 48'000) << "it started further in";
    EXPECT_LT(at.back().frame, 5 * 48'000);
    EXPECT_GT(at.back().frame, 48'000);
    EXPECT_TRUE(j.all<msg::Play_Ended>().empty());
}

TEST(RecorderPlay, AFileThatCantBeReadFails) {
    Null_Output o;
    // The file was never written, so opening it fails before any output is touched.
    Running_Job j(play_start(o.talk, 0, 103));
    ASSERT_TRUE(j.finish());
    auto failed = j.all<msg::Play_Failed>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].tag, 103u);
    EXPECT_EQ(failed[0].reason, "It couldn't be read");
}

TEST(RecorderPlay, ARealSoundServerPlaysItToTheEnd) {
    auto pw = testkit::start_pipewire({.pulse = true});
    ASSERT_TRUE(pw) << pw.error();
    const std::vector<std::string> env = pw->env();
    auto r = testkit::run({"pactl", "load-module", "module-null-sink", "sink_name=pq"}, env);
    ASSERT_EQ(r.status, 0) << r.output;
    // The new sink may not be known to the server straight away, so each command is repeated until
    // it succeeds.
    for (const char* cmd : {"set-default-sink", "set-default-source"})
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                return testkit::run({"pactl", cmd, std::string(cmd) == "set-default-sink" ? "pq" : "pq.monitor"}, env)
                           .status == 0;
            },
            20s));
    // A command that succeeded doesn't mean the default has changed yet, so the server is asked
    // until it names the monitor.
    ASSERT_TRUE(testkit::wait_for(
        [&] { return testkit::run({"pactl", "get-default-source"}, env).output.starts_with("pq.monitor"); }, 20s));
    ::setenv("PULSE_SERVER", pw->pulse_server.c_str(), 1);
    ::unsetenv("TANVO_RECORDER_AO");

    testkit::Temp_Dir dir;
    const std::string talk = (dir.path / "Talk.opus").string();
    const std::int64_t frames = 2 * 48'000;
    ASSERT_TRUE(write_opus(talk, frames));  // a tone at half scale
    audio::Stream monitor;
    // Opened before playback starts, so the monitor is already listening when the first sound
    // arrives.
    ASSERT_EQ(audio::capture_open(monitor, 48000, 1, "", nullptr), audio::Error::None);
    float loudest = 0;
    std::vector<float> buf(4800);
    auto listen = [&] {
        const audio::Read_Result got = audio::capture_read(monitor, buf);
        // Only the loudest sample is kept, so silence before and after the tone doesn't matter.
        for (int i = 0; i < got.samples; ++i) loudest = std::max(loudest, std::fabs(buf[std::size_t(i)]));
    };
    {
        Running_Job j(play_start(talk, 0, 104));
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                // Reading on every poll keeps the captured sound from piling up while the
                // recording plays.
                listen();
                return j.job->finished.load();
            },
            30s))
            << pw->log_text();
        ASSERT_TRUE(j.finish());
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(j.all<msg::Play_Failed>().empty()) << j.all<msg::Play_Failed>().front().reason;
        ASSERT_EQ(j.all<msg::Play_Ended>().size(), 1u);
        EXPECT_EQ(j.all<msg::Play_At>().back().frame, frames);
    }
    // The tone peaks at 0.5. The lower bound leaves room for changes on the way through the codec
    // and the server, yet is far above silence.
    EXPECT_GT(loudest, 0.3f) << "the monitor heard the tone";
    // The stream is closed while its server is still running.
    audio::stream_close(monitor, nullptr);
    ::unsetenv("PULSE_SERVER");
    pw->stop();
}
