// The transport: shuttle rates, the stops at both ends, the wall clock and the fall back to
// it when the sound gives no fills, the smoothing of a frame tick, the seek of the
// full-screen viewer; and on a private PipeWire, the playhead following the sound clock
// while the sink's monitor hears the project's tone, sample for sample as the plan mixes it,
// and music made quieter under speech as the plan ducks it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <format>
#include <limits>
#include <fstream>
#include <thread>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/monitor.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/sound_server.hpp"

namespace veska_clips {
namespace {

// A stopped editor with a 4 s video on the timeline and a Player without sound.
State four_seconds() {
    State s = testing::fresh();
    videocore::Fixture(s.project).place_video(0, 4'000'000);
    s.player = player_make(false);
    return s;
}

TEST(Clips_Transport, ShuttleDoublesInOneDirectionAndTurnsAtOnce) {
    struct Case {
        std::vector<int> presses;
        int rate;  // 0: stopped
    };
    const Case cases[] = {
        {{1}, 1}, {{1, 1}, 2}, {{1, 1, 1}, 4}, {{1, 1, 1, 1}, 4}, {{1, 1, 1, -1}, -1}, {{-1, -1}, -2},
        {{-1, 1}, 1}, {{1, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        State s = four_seconds();
        s.playhead = 2'000'000;
        for (int r : c.presses) shuttle(s, r);
        EXPECT_EQ(s.playing, c.rate != 0) << ::testing::PrintToString(c.presses);
        if (c.rate) {
            EXPECT_EQ(s.rate, c.rate) << ::testing::PrintToString(c.presses);
        }
    }
    State s = four_seconds();
    shuttle(s, 1);
    shuttle(s, 1);
    play_toggle(s);
    EXPECT_TRUE(s.playing && s.rate == 1) << "Play during a shuttle plays at normal speed";
    play_toggle(s);
    EXPECT_FALSE(s.playing);
}

TEST(Clips_Transport, AnEmptyProjectNeverStarts) {
    State s = testing::fresh();
    s.player = player_make(false);
    play_toggle(s);
    shuttle(s, -1);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.playhead, 0);
}

TEST(Clips_Transport, PlaybackStopsAtBothEndsOnTheFrameGrid) {
    State s = four_seconds();
    s.playhead = 4'000'000 - 20'000;  // inside the last frame
    play_at(s, 1);
    EXPECT_EQ(s.playhead, 0) << "playing forward from the end starts again";
    EXPECT_EQ(s.play_from, 0);
    play_at(s, 4);
    play_to(s, 4'000'100);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.playhead, 4'000'000);

    s.playhead = 0;
    play_at(s, -1);
    EXPECT_TRUE(s.playing);
    tick(s, 250);
    EXPECT_FALSE(s.playing) << "backwards from the start ends on the next tick";
    EXPECT_EQ(s.playhead, 0);

    s.playhead = 1'234'567;
    play_at(s, 2);
    stop(s);
    EXPECT_EQ(s.playhead % 40'000, 0) << "stop snaps to a frame of 25 fps: " << s.playhead;
}

TEST(Clips_Transport, WithoutSoundTheWallClockTimesTheRate) {
    for (int rate : {1, 2, -4}) {
        State s = four_seconds();
        s.playhead = 2'000'000;
        play_at(s, rate);
        EXPECT_FALSE(s.sound_clock);
        EXPECT_FALSE(s.player->playing) << "the Player is not asked to play";
        s.play_t0 -= 100'000'000;  // as if started 100 ms ago
        const Time t = play_time(s, 0);
        EXPECT_GE((t - 2'000'000) * rate, 100'000 * rate * rate) << rate;
        EXPECT_LT((t - 2'000'000) * rate, 150'000 * rate * rate) << rate;
    }
}

TEST(Clips_Transport, AFrameTickClosesAnEighthOfASmallGapAndTakesALargeOne) {
    State s = four_seconds();
    s.playhead = 1'000'000;
    play_at(s, 1);
    // The measured clock is about play_from + now − t0; the expected one is set below it.
    auto measured_now = [&] { return s.play_from + (mono_ns() - s.play_t0) / 1000; };
    s.clock_valid = true;
    s.clock_present_ms = 100;
    const Time lo = measured_now();
    s.clock_last = lo - 8'000;
    frame_tick(s, 0, 100, 16.7);
    const Time hi = measured_now();
    EXPECT_GE(s.playhead, lo - 8'000 + 1'000);
    EXPECT_LE(s.playhead, hi - 8'000 + (hi - lo) / 8 + 1'000 + 1);
    EXPECT_EQ(s.frame_ticks, 1);

    const Time lo2 = measured_now();
    s.clock_last = lo2 - 100'000;  // over two refresh intervals: taken at once
    s.clock_present_ms = 116.7;
    frame_tick(s, 0, 116.7, 16.7);
    EXPECT_GE(s.playhead, lo2);
    EXPECT_LE(s.playhead, measured_now());
}

TEST(Clips_Transport, TheFullScreenSeekLandsOnTheGridAndRestartsAtTheEnd) {
    State s = four_seconds();
    full_seek(s, 1.0f);
    EXPECT_EQ(s.playhead, 4'000'000);
    full_seek(s, 0.51f);
    EXPECT_EQ(s.playhead, 2'040'000);
    full_seek(s, -3);
    EXPECT_EQ(s.playhead, 0);
    play_at(s, 1);
    full_seek(s, 1.0f);
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.playhead, 0) << "playing forward from the end starts again";
}

TEST(Clips_Transport, TheMessagesReachTheTransport) {
    State s = four_seconds();
    testing::send(s, msg::Play_Toggle{});
    EXPECT_TRUE(s.playing);
    testing::send(s, msg::Shuttle{1});
    EXPECT_EQ(s.rate, 2);
    testing::send(s, msg::Go_Start{});
    EXPECT_FALSE(s.playing) << "a jump stops playback";
    testing::send(s, msg::Shuttle{1});
    testing::send(s, msg::Full_Seek{0.5f});
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.play_from, 2'000'000) << "the clock restarts from the seek";
    testing::send(s, msg::Shuttle{0});
    EXPECT_FALSE(s.playing);
}

using Clips_Sound = testkit::Sound_Server;

// An editor with 4 s of the tone on A1 and its plan handed to a Player on the private
// PipeWire (its stream null when that can't be reached).
State tone_project(const std::filesystem::path& dir) {
    State s = testing::fresh();
    videocore::Fixture f(s.project);
    f.place_sound(0, 4'000'000);
    s.sounds[{s.project.clips->front().media, 1, false}] = testing::tone(dir / "tone.pcm", 4);
    s.player = player_make(true);
    s.mix_dirty = true;
    testing::send(s, msg::Nothing{});  // the plan goes to the Player
    return s;
}

// The residual of what was heard against the plan's frames from `plan`, over the heard
// power, in dB.
double residual_db(const float* plan, const std::vector<float>& heard) {
    double err = 0, power = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        err += (double(plan[i]) - heard[i]) * (double(plan[i]) - heard[i]);
        power += double(heard[i]) * heard[i];
    }
    return err == 0 ? -std::numeric_limits<double>::infinity() : 10 * std::log10(err / power);
}

TEST_F(Clips_Sound, ThePlayheadFollowsTheSoundClockAndTheSinkHearsTheTone) {
    testkit::Temp_Dir dir;
    State s = tone_project(dir.path);
    ASSERT_NE(s.player->stream, nullptr) << "the stream opens on the private PipeWire";

    const std::filesystem::path rec = dir.path / "monitor.raw";
    auto recorder = testing::record_monitor(rec);
    ASSERT_TRUE(recorder) << recorder.error();

    testing::send(s, msg::Play_Toggle{});
    ASSERT_TRUE(s.playing);
    EXPECT_TRUE(s.sound_clock);
    EXPECT_TRUE(s.player->running);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.player->fills.load() < s.fills_at_start + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(s.player->fills.load(), s.fills_at_start + 2) << "the stream fills";
    // Half a second of sound: the sound clock has moved with it.
    const Time first = play_time(s, 0);
    while (s.player->pos.load() < 48'000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Time later = play_time(s, 0);
    EXPECT_TRUE(s.sound_clock) << "the sound clock was kept";
    EXPECT_GT(later, first);
    EXPECT_GT(later, 300'000) << "about the sound handed out less the device delay";
    EXPECT_LT(later, 1'500'000);

    // The sink's monitor carries 440 Hz: a second of it from the tone's onset, judged by its
    // best quarter second (a loaded machine may drop a buffer in one of them).
    std::vector<float> mono;
    while (mono.size() < 48'000 && std::chrono::steady_clock::now() < until) {
        const std::vector<float> all = testing::monitor_left(rec);
        mono.clear();
        for (float v : all)
            if (std::abs(v) > 0.05f || !mono.empty()) mono.push_back(v);
        if (mono.size() < 48'000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(mono.size(), 48'000u) << "the monitor recorded the tone";
    mono.resize(48'000);
    double best = 0;
    for (std::size_t at = 0; at < mono.size(); at += 12'000)
        best = std::max(best, double(testing::share_at(std::vector<float>(mono.begin() + std::ptrdiff_t(at),
                                                                          mono.begin() + std::ptrdiff_t(at + 12'000)),
                                                       440)));
    EXPECT_GT(best, 0.9) << "the tone dominates";
    float peak = 0;
    for (float v : mono) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.5f, 0.05f) << "at the plan's level";

    testing::send(s, msg::Play_Toggle{});
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.player->playing) << "the fills render silence again";
    recorder->stop();
}

// What the sink hears is the plan itself: the recorded monitor, once aligned, against
// mix_render of the same plan.
TEST_F(Clips_Sound, TheRecordedMonitorIsThePlansMixOnceAligned) {
    testkit::Temp_Dir dir;
    State s = tone_project(dir.path);
    ASSERT_NE(s.player->stream, nullptr) << "the stream opens on the private PipeWire";
    ASSERT_TRUE(s.player->current && s.player->current->mix);

    // The plan's own rendering of its first 1.5 s, left channel.
    std::vector<float> stereo(2 * 72'000);
    videocore::mix_render(s.player->current->mix.get(), 0, stereo, true);
    std::vector<float> plan(72'000);
    for (std::size_t i = 0; i < plan.size(); ++i) plan[i] = stereo[2 * i];

    // The recorder connected (the monitor's silence arriving) before playback starts.
    const std::filesystem::path rec = dir.path / "monitor.raw";
    auto recorder = testing::record_monitor(rec);
    ASSERT_TRUE(recorder) << recorder.error();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_TRUE(testkit::wait_for([&] { return testing::monitor_left(rec).size() >= 480; }, std::chrono::seconds(30)));
    testing::send(s, msg::Play_Toggle{});
    ASSERT_TRUE(s.playing);

    // A second of the tone recorded from its onset.
    constexpr std::size_t windows = 10, width = 4'800;
    std::vector<float> got;
    std::size_t onset = 0;
    for (;;) {
        got = testing::monitor_left(rec);
        onset = 0;
        while (onset < got.size() && std::abs(got[onset]) < 0.02f) ++onset;
        if (onset < got.size() && got.size() >= onset + windows * width) break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the monitor recorded " << got.size() << " frames";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    testing::send(s, msg::Play_Toggle{});
    recorder->stop();
    ASSERT_GT(onset, 0u) << "the recording began before the tone";

    // Each tenth of a second aligned on its own (a loaded machine may drop a buffer between
    // them): the 440 Hz tone repeats every 1,200 frames, so that many offsets are tried.
    int exact = 0;
    std::string seen;
    for (std::size_t w = 0; w < windows; ++w) {
        const std::vector<float> part(got.begin() + std::ptrdiff_t(onset + w * width),
                                      got.begin() + std::ptrdiff_t(onset + (w + 1) * width));
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t at = 0; at < 1'200; ++at)
            best = std::min(best, residual_db(plan.data() + 12'000 + at, part));
        if (best < -60) ++exact;
        seen += std::format(" {:.1f}", best);
    }
    EXPECT_GE(exact, 8) << "the sink heard something other than the plan; residuals in dB:" << seen;
}

// The root mean square of a stretch of `x` from `from` to `to` seconds after `onset`.
double rms(const std::vector<float>& x, std::size_t onset, double from, double to) {
    const auto a = onset + std::size_t(from * 48'000), b = std::min(x.size(), onset + std::size_t(to * 48'000));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Music on A2 (440 Hz, left only) made quieter when people talk, speech on A1 (1 kHz,
// right only) from 1 s to 3 s: the sink's left channel falls while the speech lasts and
// comes back after it.
TEST_F(Clips_Sound, TheSinkHearsTheMusicDuckUnderTheSpeech) {
    testkit::Temp_Dir dir;
    State s = testing::fresh();
    videocore::Fixture f(s.project);
    const std::uint32_t speech = f.place_sound(0, 2'000'000, 1'000'000);
    const std::uint32_t music = f.place_sound(1, 6'000'000);
    const videocore::Clip& m = *videocore::find_clip(s.project, music);
    s.sounds[videocore::sound_key(*videocore::find_clip(s.project, speech))] =
        testing::tone(dir.path / "speech.pcm", 2, 1000, 0, 1);
    s.sounds[videocore::sound_key(m)] = testing::tone(dir.path / "music.pcm", 6, 440, 1, 0);
    s.player = player_make(true);
    ASSERT_NE(s.player->stream, nullptr) << "the stream opens on the private PipeWire";
    testing::send(s, msg::Track_Menu{m.track});
    testing::send(s, msg::Track_Duck{true});
    ASSERT_TRUE(s.mix && !s.mix->duck.empty()) << "the plan ducks the music";
    testing::send(s, msg::Nothing{});  // the plan goes to the Player
    // The plan's own left channel, to hold the sink's against.
    std::vector<float> stereo(2 * 6 * 48'000);
    videocore::mix_render(s.mix.get(), 0, stereo, true);
    std::vector<float> plan(stereo.size() / 2);
    for (std::size_t i = 0; i < plan.size(); ++i) plan[i] = stereo[2 * i];

    const std::filesystem::path rec = dir.path / "monitor.raw";
    auto recorder = testing::record_monitor(rec);
    ASSERT_TRUE(recorder) << recorder.error();
    ASSERT_TRUE(testkit::wait_for([&] { return testing::monitor_left(rec).size() >= 480; }, std::chrono::seconds(30)));
    testing::send(s, msg::Play_Toggle{});
    ASSERT_TRUE(s.playing);
    std::vector<float> got;
    std::size_t onset = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (;;) {
        got = testing::monitor_left(rec);
        onset = 0;
        while (onset < got.size() && std::abs(got[onset]) < 0.02f) ++onset;
        if (onset < got.size() && got.size() >= onset + 5'500 * 48) break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the monitor recorded " << got.size() << " frames";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    testing::send(s, msg::Play_Toggle{});
    recorder->stop();
    // Before the speech, while it lasts, and once the music has come back up after it.
    const double before = rms(got, onset, 0.2, 0.8), during = rms(got, onset, 1.6, 2.4),
                 after = rms(got, onset, 4.6, 5.4);
    EXPECT_NEAR(before, rms(plan, 0, 0.2, 0.8), 0.1 * before) << "the music alone at the plan's level";
    EXPECT_NEAR(during, rms(plan, 0, 1.6, 2.4), 0.1 * before) << "ducked as the plan ducks it";
    EXPECT_LT(during, 0.5 * before) << "quieter under the speech";
    EXPECT_NEAR(after, before, 0.1 * before) << "back up once the speech has ended";
}

TEST_F(Clips_Sound, WithoutFillsForHalfASecondTheClockFallsBackToTheWallClock) {
    State s = four_seconds();
    s.player = player_make(true);
    ASSERT_NE(s.player->stream, nullptr);
    s.player->running = true;  // taken for connected, so it never fills
    s.playhead = 1'000'000;
    play_at(s, 1);
    ASSERT_TRUE(s.sound_clock);
    EXPECT_EQ(play_time(s, 0), 1'000'000) << "the picture holds while the sound starts";
    s.play_t0 -= 600'000'000;  // as if 600 ms had gone by
    const Time t = play_time(s, 0);
    EXPECT_FALSE(s.sound_clock);
    EXPECT_FALSE(s.player->playing);
    EXPECT_GE(t, 1'600'000);
    EXPECT_LT(t, 1'700'000);
}

}  // namespace
}  // namespace veska_clips
