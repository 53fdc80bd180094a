// What the private sound server's sink hears is the mix plan itself: the recorded monitor of a
// playing tone, once aligned, against mix_render of the same plan.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <format>
#include <limits>
#include <thread>

#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/testing/monitor.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/sound_server.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips {
namespace {

using Clips_Monitor = testkit::Sound_Server;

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

TEST_F(Clips_Monitor, TheRecordedMonitorIsThePlansMixOnceAligned) {
    testkit::Temp_Dir dir;
    State s = testing::fresh();
    videocore::Fixture f(s.project);
    f.place_sound(0, 4'000'000);
    s.sounds[{s.project.clips->front().media, 1, false}] = testing::tone(dir.path / "tone.pcm", 4);
    s.player = player_make(true);
    ASSERT_NE(s.player->stream, nullptr) << "the stream opens on the private PipeWire";
    s.mix_dirty = true;
    testing::send(s, msg::Nothing{});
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

}  // namespace
}  // namespace veska_clips
