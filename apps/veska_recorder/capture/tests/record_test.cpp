// Recording: the numbering of new files, and the recording job on its own thread with the
// stand-in sound file and with a real PipeWire server's capture; ffprobe reads the length
// and the channels of what was written.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <thread>

#include "apps/veska_recorder/core/state.hpp"
#include "audio/audio.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Opening for output creates the file, or empties one that is already there. The parent folder
// must exist, because a failed open goes unreported here.
void touch(const fs::path& p) {
    std::ofstream(p) << "";
}

// A stand-in source: `seconds` of a 440 Hz sine at `amplitude`, raw f32 little-endian.
fs::path stand_in(const fs::path& dir, double seconds, float amplitude) {
    const fs::path p = dir / "source.f32";
    std::ofstream out(p, std::ios::binary);
    // The fraction of a frame is cut off: 5 s gives 240000 samples, which at 4 bytes each is a
    // file of 960000 bytes.
    const auto n = std::int64_t(seconds * 48000);
    for (std::int64_t i = 0; i < n; ++i) {
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
        // Writes the float's bytes as they lie in memory, so the file is little-endian only where
        // the machine is.
        out.write(reinterpret_cast<const char*>(&v), 4);
    }
    return p;
}

// The recording job on its own thread, and the messages it posted so far.
struct Recording {
    // The one channel from the job's thread to the test's: the job posts here and take() drains
    // it. `got` is touched by the test's thread alone, so it needs no lock.
    std::shared_ptr<veska::Mailbox> mb = std::make_shared<veska::Mailbox>();
    // Shared with the running job. The tests store 1 to pause and 0 to resume.
    std::shared_ptr<Pause_Cell> pause = std::make_shared<Pause_Cell>(0);
    std::shared_ptr<veska::Job> job;
    std::vector<Msg> got;
    std::string path;

    // Launches the work of the Cmd that record_start returns directly, with no app loop around it,
    // so messages wait in the mailbox until take() fetches them. What the job reads from the
    // environment, such as the source variable, has to be set before this runs.
    explicit Recording(std::string file) : path(std::move(file)) {
        Cmd c = record_start(Rec_Job{.path = path, .date = "2024-05-06T07:08:09", .pause = pause});
        job = veska::job_start(mb, c.core.work, std::move(c.core.data), {}, c.core.tag);
    }
    // Covers a test that a failed ASSERT leaves early: the job is stopped and joined before the
    // fixture's folder goes. After a successful stop() the thread is no longer joinable, so
    // nothing is joined twice.
    ~Recording() {
        if (job) {
            job->stop = true;
            if (job->thread.joinable()) job->thread.join();
        }
    }
    // Moves what has been posted since the last call to the end of `got`, keeping the order of
    // posting, which frames() and last() rely on. Mail that holds no Msg is skipped.
    void take() {
        for (veska::Mail& m : veska::mailbox_take(*mb))
            if (const Msg* msg = veska::msg_get<Msg>(m.msg)) got.push_back(*msg);
    }
    // Gives every level since the recording began, not just the new ones, since `got` is never
    // cleared.
    std::vector<msg::Rec_Level> levels() {
        take();
        std::vector<msg::Rec_Level> r;
        for (const Msg& m : got)
            if (auto* l = std::get_if<msg::Rec_Level>(&m)) r.push_back(*l);
        return r;
    }
    // The running total carried by the newest level, or 0 before the first one. It can trail what
    // is really recorded by a part of a 50 ms step.
    std::int64_t frames() {
        auto l = levels();
        return l.empty() ? 0 : l.back().frames;
    }
    // Each poll drains the mailbox through frames(). False means 30 s passed without reaching n.
    bool until_frames(std::int64_t n) {
        return testkit::wait_for([&] { return frames() >= n; }, 30s);
    }
    // Stops it and waits for the job to end.
    bool stop() {
        // A job that has already ended by itself is fine here: the wait returns at once, and the
        // join and drain still happen. Call it once per recording, as joining the same thread
        // again would throw.
        job->stop = true;
        const bool ended = testkit::wait_for([&] { return job->finished.load(); }, 30s);
        if (ended) job->thread.join();
        // Drained after the join, so the closing Rec_Saved or Rec_Failed is in `got` when this
        // returns.
        take();
        return ended;
    }
    // Searches from the newest message back and returns null if there is none of type T. The
    // pointer leads into `got`, so a later take() that adds messages may invalidate it; after
    // stop() nothing more is posted, and it stays good even across levels().
    template <class T>
    const T* last() const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (auto* v = std::get_if<T>(&*it)) return v;
        return nullptr;
    }
};

// The csv option p=0 leaves out the section name, so the output is just the values and a newline.
// A failing ffprobe marks the test failed but still returns its output.
std::string probe(const std::string& path, const std::string& entries) {
    auto r = testkit::run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", path});
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}
// atof stops at the newline, and text that is no number gives 0, which then fails the caller's
// comparison.
double probed_seconds(const std::string& path) {
    return std::atof(probe(path, "format=duration").c_str());
}

long back_write(int fd, const void* bytes, std::size_t size) {
    return ::write(fd, bytes, size);
}

// Sets the scene as reserve_recording would leave it, with an empty file already holding the name,
// and points the recorder at a 5 s tone. The variable belongs to the whole process, so TearDown
// removes it for the tests that follow.
struct RecorderStandIn : ::testing::Test {
    testkit::Temp_Dir dir;
    std::string file = (dir.path / "Recording 1.opus").string();
    void SetUp() override {
        touch(file);
        ::setenv("TANVO_RECORDER_SOURCE", stand_in(dir.path, 5, 0.5f).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TANVO_RECORDER_SOURCE"); }
};

}  // namespace

TEST(RecorderNumbering, NamesThatCount) {
    // An empty `want` means the name takes no part in the numbering. The cases fix the rule: exact
    // capitals, one space, one to eight digits, then nothing or a single ".opus". Leading zeros
    // are dropped, so 00000012 is 12.
    struct Case {
        const char* name;
        std::optional<std::int64_t> want;
    } cases[] = {
        {"Recording 7.opus", 7},          {"Recording 5", 5},
        {"Recording 00000012.opus", 12},  {"Recording 99999999.opus", 99999999},
        {"Recording 123456789.opus", {}}, {"Recording 5x.opus", {}},
        {"recording 20.opus", {}},        {"Recording .opus", {}},
        {"Recording  3.opus", {}},        {"Recording 4.opus.opus", {}},
        {"Recording 4.ogg", {}},          {"My Recording 4.opus", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(recording_number(c.name), c.want) << c.name;
}

TEST(RecorderNumbering, TheNextNumberIsOneAboveTheLargest) {
    // Gaps are not filled: 7 and 12 lead to 13, not 8. A name without the extension still uses up
    // its number, so "Recording 5" leads to 6, while names that don't count leave the start at 1.
    struct Case {
        std::vector<std::string> present;
        std::string want;
    } cases[] = {
        {{}, "Recording 1.opus"},
        {{"Recording 7.opus", "Recording 12.opus"}, "Recording 13.opus"},
        {{"Recording 123456789.opus", "Recording 2x.opus", "recording 40.opus"}, "Recording 1.opus"},
        {{"Recording 5"}, "Recording 6.opus"},
    };
    for (const Case& c : cases) {
        testkit::Temp_Dir dir;
        const fs::path d = dir.path / "Recordings" / "deeper";  // made with its parents
        fs::create_directories(d);
        for (const std::string& n : c.present) touch(d / n);
        // touch() needs the folder, so it is made for every case and removed again for the empty
        // one, where reserve_recording has to create both levels itself.
        if (c.present.empty()) fs::remove_all(dir.path / "Recordings");
        auto got = reserve_recording(d.string());
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, (d / c.want).string());
        EXPECT_TRUE(fs::is_regular_file(*got));
        EXPECT_EQ(fs::file_size(*got), 0u) << "the empty file holds the name";
    }
}

TEST(RecorderNumbering, RecordersStartedTogetherNeverShareAFile) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string();
    constexpr int threads = 8, each = 10;
    std::vector<std::vector<std::string>> got(threads);
    {
        // The jthreads join at the end of this block, so `got` is complete before it is read. Each
        // thread appends to its own slot, which is why no lock is needed.
        std::vector<std::jthread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&, t] {
                for (int i = 0; i < each; ++i)
                    if (auto p = reserve_recording(d)) got[std::size_t(t)].push_back(*p);
            });
    }
    std::set<std::string> all;
    for (auto& g : got) all.insert(g.begin(), g.end());
    // A path given out twice and a failed reservation both make the set smaller than 8 * 10 = 80.
    EXPECT_EQ(all.size(), std::size_t(threads * each));
}

TEST(RecorderNumbering, AFolderThatCannotBeMadeStartsNothing) {
    testkit::Temp_Dir dir;
    touch(dir.path / "file");
    State s;
    // The parent is a regular file, so no folder can be created beneath it.
    s.dir = (dir.path / "file" / "Recordings").string();
    Cmd c = start_rec(s);
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.problem, "A recording couldn't be made in " + s.dir + ".");
    // An unset rec_pause means no recording is running; subscriptions() drops the folder watch
    // while it is set.
    EXPECT_FALSE(s.rec_pause);
}

TEST_F(RecorderStandIn, LevelsEvery50msAndTheFileHoldsWhatWasRecorded) {
    Recording r(file);
    ASSERT_TRUE(r.until_frames(48000)) << "a second of levels";
    ASSERT_TRUE(r.stop());
    const auto* saved = r.last<msg::Rec_Saved>();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->path, file);
    EXPECT_EQ(saved->reason, "");
    const std::vector<msg::Rec_Level> levels = r.levels();
    ASSERT_FALSE(levels.empty());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // 50 ms at 48000 Hz is 2400 frames, so level 0 reports 2400 and level 19 reports 48000. A
        // lost, doubled or late-counted level breaks the series.
        EXPECT_EQ(levels[i].frames, std::int64_t(i + 1) * 2400) << i;
        // The source holds only 5 s of tone, so the peak is checked no further than frame 240000.
        if (levels[i].frames <= 5 * 48000) {
            EXPECT_NEAR(levels[i].peak, 0.5f, 0.01f) << "the tone's amplitude, level " << i;
        }
    }
    // The saved total includes the tail that got no level: with 49000 frames saved, the last level
    // says 48000 and the difference is 1000.
    EXPECT_GE(saved->frames, levels.back().frames);
    EXPECT_LT(saved->frames - levels.back().frames, 2400) << "no level for the last partial 50 ms";
    EXPECT_NEAR(probed_seconds(file), double(saved->frames) / 48000, 0.02);
    // ffprobe prints the fields in its own order, not in the order asked for.
    EXPECT_EQ(probe(file, "stream=channels,sample_rate,codec_name"), "opus,48000,1\n");
    const std::vector<Item> items = scan_folder(dir.path.string(), "");
    // source.f32 lies in the same folder, so this also checks that the scan passes over it.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].date, parse_date("2024-05-06T07:08:09")) << "the DATE comment";
    EXPECT_NEAR(double(items[0].frames), double(saved->frames), 960);
}

TEST_F(RecorderStandIn, PauseAndResumeMakeOneFileOfTheParts) {
    // Taken before the job starts, so `wall` can't be shorter than the time spent recording.
    const auto began = std::chrono::steady_clock::now();
    Recording r(file);
    ASSERT_TRUE(r.until_frames(24000));
    r.pause->exchange(1);
    std::this_thread::sleep_for(1s);  // the pause, which the file must not hold
    // Read after the sleep, so that a block delivered just after the pause was set is counted as
    // before the resume.
    const std::int64_t at_resume = r.frames();
    r.pause->exchange(0);
    ASSERT_TRUE(r.until_frames(at_resume + 24000)) << "resumed";
    ASSERT_TRUE(r.stop());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const auto* saved = r.last<msg::Rec_Saved>();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->reason, "");
    EXPECT_GE(saved->frames, at_resume + 24000);
    // Paused, the source gives one last block (at most 200 ms) and is closed.
    EXPECT_LT(double(saved->frames) / 48000, wall - 1.0 + 0.3) << "the paused second is not in the file";
    EXPECT_NEAR(probed_seconds(file), double(saved->frames) / 48000, 0.02) << "one file, the parts' sum";
    const std::vector<msg::Rec_Level> levels = r.levels();
    // The count runs on across the pause, with no restart and no gap.
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i].frames, std::int64_t(i + 1) * 2400);
}

TEST_F(RecorderStandIn, AStopWhilePausedFinishesTheFile) {
    Recording r(file);
    ASSERT_TRUE(r.until_frames(4800));
    r.pause->exchange(1);
    // The job has to notice the stop while it is paused, without a resume first.
    ASSERT_TRUE(r.stop());
    const auto* saved = r.last<msg::Rec_Saved>();
    ASSERT_NE(saved, nullptr);
    EXPECT_GE(saved->frames, 4800);
    EXPECT_NEAR(probed_seconds(file), double(saved->frames) / 48000, 0.02);
}

TEST_F(RecorderStandIn, AnUnreadableStandInFailsAndLeavesNoFile) {
    ::setenv("TANVO_RECORDER_SOURCE", (dir.path / "missing.f32").c_str(), 1);
    Recording r(file);
    ASSERT_TRUE(r.stop());
    const auto* failed = r.last<msg::Rec_Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason, "The microphone couldn't be opened: the stand-in sound couldn't be read.");
    EXPECT_EQ(r.last<msg::Rec_Saved>(), nullptr);
    EXPECT_FALSE(fs::exists(file)) << "the reserved name is given back";
}

// A file that can't grow (the process's file-size limit stands in for a full disk): the
// recording ends by itself, says why, and keeps what it wrote.
TEST_F(RecorderStandIn, AFullDiskEndsTheRecordingAndKeepsWhatWasWritten) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the recorder can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // privileges.
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Recording r(file);
    // The result is kept and asserted later, because the limit covers the whole process and must
    // be restored before a failed ASSERT can leave the test.
    const bool ended = testkit::wait_for([&] { return r.job->finished.load(); }, 30s);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(ended) << "the job ends without being stopped";
    ASSERT_TRUE(r.stop());
    const auto* saved = r.last<msg::Rec_Saved>();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->reason, "The disk is full, or the recording couldn't be written");
    EXPECT_GT(saved->frames, 0);
    ASSERT_TRUE(fs::exists(file)) << "what was written is kept";
    EXPECT_GT(fs::file_size(file), 0u);
    EXPECT_LE(fs::file_size(file), 8192u);
}

// A disk that stops taking writes in the middle of a recording (its writer failing as on a
// file system gone read-only): the recording ends by itself and says so, and the file holds
// what was recorded until then, not seconds less.
TEST_F(RecorderStandIn, ADiskThatStopsTakingWritesKeepsWhatWasRecordedUntilThen) {
    // Static, so the lambda below can use it without a capture, and atomic, because the recording
    // reads it off the test's thread. A static keeps its value between repeated runs, hence the
    // reset.
    static std::atomic<bool> refuse = false;
    refuse = false;
    // Declared before the Recording, so it is destroyed after it: the job has been joined by the
    // time rec_write is put back.
    struct Writer_Back {
        Rec_Write was = rec_write;
        ~Writer_Back() { rec_write = was; }
    } back;
    rec_write = [](int fd, const void* bytes, std::size_t size) -> long {
        if (!refuse) return back_write(fd, bytes, size);
        errno = EROFS;
        return -1;
    };
    Recording r(file);
    ASSERT_TRUE(r.until_frames(3 * 48000));
    const std::int64_t recorded = r.frames();
    refuse = true;
    const bool ended = testkit::wait_for([&] { return r.job->finished.load(); }, 30s);
    ASSERT_TRUE(ended) << "the job ends without being stopped";
    ASSERT_TRUE(r.stop());
    const auto* saved = r.last<msg::Rec_Saved>();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->reason, "The disk stopped taking writes");
    const double kept = probed_seconds(file);
    std::printf("recorded %.2f s when the disk stopped, the file holds %.2f s\n", double(recorded) / 48000, kept);
    // With 3.00 s recorded at the moment of refusal, the file must hold more than 2.40 s.
    EXPECT_GT(kept, double(recorded) / 48000 - 0.6) << "the file lags the recording by a little at most";
}

// A file that can't take a byte (the file-size limit at 0 stands in for a disk already
// full): no empty recording is left behind, and a sentence says nothing was kept.
TEST_F(RecorderStandIn, AFileThatTakesNothingLeavesNoEmptyRecording) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit none = old;
    // The fixture's files are written before this takes effect, so the recording starts with its
    // name reserved but can't add a byte.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    Recording r(file);
    const bool ended = testkit::wait_for([&] { return r.job->finished.load(); }, 30s);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(ended) << "the job ends without being stopped";
    ASSERT_TRUE(r.stop());
    EXPECT_EQ(r.last<msg::Rec_Saved>(), nullptr) << "nothing reported kept";
    const auto* failed = r.last<msg::Rec_Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason, "The recording couldn't be written, so nothing was kept.");
    EXPECT_FALSE(fs::exists(file)) << "no empty Recording 1.opus";
}

TEST(RecorderCapture, WithoutASoundServerTheMicrophoneCannotBeOpened) {
    testkit::Temp_Dir dir;
    const std::string file = (dir.path / "Recording 1.opus").string();
    touch(file);
    ::unsetenv("TANVO_RECORDER_SOURCE");
    ::setenv("PULSE_SERVER", ("unix:" + (dir.path / "no-server").string()).c_str(), 1);
    Recording r(file);
    ASSERT_TRUE(r.stop());
    const auto* failed = r.last<msg::Rec_Failed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason, "The microphone couldn't be opened: no sound server is running.");
    EXPECT_FALSE(fs::exists(file));
    ::unsetenv("PULSE_SERVER");
}

// How many streams record from the sound server now.
int recording_streams(const std::vector<std::string>& env) {
    auto r = testkit::run({"pactl", "list", "short", "source-outputs"}, env);
    // A failed pactl gives -1, so it can't pass for 0, which the test reads as the microphone
    // being closed.
    if (r.status != 0) return -1;
    return int(std::count(r.output.begin(), r.output.end(), '\n'));
}

// The default source of a private PipeWire is the monitor of a null sink that plays a tone.
TEST(RecorderCapture, TheMicrophoneOfARealSoundServerIsRecordedAndClosedWhilePaused) {
    auto pw = testkit::start_pipewire({.pulse = true});
    ASSERT_TRUE(pw) << pw.error();
    const std::vector<std::string> env = pw->env();
    auto r = testkit::run({"pactl", "load-module", "module-null-sink", "sink_name=rq"}, env);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            return testkit::run({"pactl", "set-default-sink", "rq"}, env).status == 0;
        },
        20s));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            return testkit::run({"pactl", "set-default-source", "rq.monitor"}, env).status == 0;
        },
        20s));
    // Reads the setting back, as an accepted command alone doesn't show that the default has
    // changed. The prefix check allows for the newline in the output.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            return testkit::run({"pactl", "get-default-source"}, env).output.starts_with("rq.monitor");
        },
        20s));
    ::setenv("PULSE_SERVER", pw->pulse_server.c_str(), 1);
    ::unsetenv("TANVO_RECORDER_SOURCE");

    // Ten seconds of a tone at half scale into the sink.
    audio::Stream play;
    ASSERT_EQ(audio::playback_open(play, 48000, 1, nullptr), audio::Error::None);
    std::vector<float> tone(48000 * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    std::size_t fed = 0;
    // Hands over what is left of the tone and moves on by the number of samples taken. It is
    // called from inside the polls below, so the sink keeps playing while the test waits.
    auto feed = [&] { fed += std::size_t(audio::playback_write(play, std::span(tone).subspan(fed))); };

    testkit::Temp_Dir dir;
    const std::string file = (dir.path / "Recording 1.opus").string();
    touch(file);
    {
        // Lives in an inner block, so the recording is over before the playback stream and the
        // server are closed.
        Recording rec(file);
        auto heard = [&] {
            feed();
            // All levels so far are looked at, so a loud one that arrived between two polls isn't
            // missed. The 0.3 threshold sits well below the tone's 0.5.
            for (const msg::Rec_Level& l : rec.levels())
                if (l.peak > 0.3f) return true;
            return false;
        };
        ASSERT_TRUE(testkit::wait_for(heard, 30s)) << "the tone is heard\n" << pw->log_text();
        EXPECT_EQ(recording_streams(env), 1);

        rec.pause->exchange(1);
        EXPECT_TRUE(testkit::wait_for([&] { return recording_streams(env) == 0; }, 20s))
            << "the microphone is closed while paused";
        // Read once the stream is seen closed. The wait below then asks for 9600 more frames, 200
        // ms or four levels, which only a reopened microphone can bring.
        const std::int64_t at_pause = rec.frames();
        rec.pause->exchange(0);
        EXPECT_TRUE(testkit::wait_for([&] { return recording_streams(env) == 1; }, 20s)) << "and opened again";
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                feed();
                return rec.frames() >= at_pause + 9600;
            },
            30s));

        ASSERT_TRUE(rec.stop());
        const auto* saved = rec.last<msg::Rec_Saved>();
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->reason, "");
        EXPECT_NEAR(probed_seconds(file), double(saved->frames) / 48000, 0.02);
        EXPECT_EQ(probe(file, "stream=channels,sample_rate,codec_name"), "opus,48000,1\n");
        EXPECT_TRUE(testkit::wait_for([&] { return recording_streams(env) == 0; }, 20s)) << "closed at the end";
    }
    audio::stream_close(play, nullptr);
    ::unsetenv("PULSE_SERVER");
    pw->stop();
}
