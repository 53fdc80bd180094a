// A Move drag over a 1,000-clip project: the time of one pointer sample (the project put
// back as it was at the press, then the whole offset applied) beside the 16.7 ms of a
// frame, and beside the floor of copying the project's clip, track and media bytes once.
// Both sides get the same project; the drag moves a selection of ten clips with their
// sounds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/videocore/edit/cut.hpp"

namespace {

using namespace veska_clips;
using videocore::Time;

State with_clips(int n) {
    State s;
    s.project = videocore::project_new();
    s.tl_width = 1600;
    s.tl_height = 400;
    const std::uint32_t lane = videocore::at_lane(s.project, videocore::Track_Kind::Video, 0, false);
    for (int i = 0; i < n / 2; ++i) {
        videocore::Media m;
        m.path = "/home/u/Videos/clip" + std::to_string(i) + ".mp4";
        m.name = m.path.substr(15);
        m.duration = 2'000'000;
        m.fps = 30;
        m.has_audio = true;  // each brings its sound: two clips
        const auto id = videocore::media_add(s.project, m);
        auto r = videocore::place(s.project, id, lane, Time(i) * 2'000'000);
        if (i < 10) s.sel.push_back(r.ids[0]);
    }
    return s;
}

std::size_t project_bytes(const videocore::Project& p) {
    std::size_t n = sizeof(videocore::Project) + p.clips->size() * sizeof(videocore::Clip) +
                    p.tracks->size() * sizeof(videocore::Track) + p.media->size() * sizeof(videocore::Media);
    for (const auto& m : *p.media) n += m.path.size() + m.name.size();
    return n;
}

veska::Pointer_Sample sample(veska::Sample_Kind k, float x, float y) {
    veska::Pointer_Sample p;
    p.kind = k;
    p.pos = {x, y};
    p.buttons.set(veska::Mouse_Button::Left);
    return p;
}

// Seconds per call of `f`, over enough calls to take about 0.2 s.
template <class F>
double per_call(F f) {
    using clock = std::chrono::steady_clock;
    std::int64_t n = 0;
    const auto t0 = clock::now();
    while (clock::now() - t0 < std::chrono::milliseconds(200)) f(), ++n;
    return std::chrono::duration<double>(clock::now() - t0).count() / double(n);
}

void BM_move_sample(benchmark::State& bs) {
    State s = with_clips(1000);
    const float y = 28 - s.heads_top + 58 + 30;  // V1, the lane of the clips
    tl_samples(s, Samples{{sample(veska::Sample_Kind::Press, 20, y)}, {1600, 400}});
    float x = 20;
    auto one = [&] {
        x = x >= 600 ? 30 : x + 7;
        tl_samples(s, Samples{{sample(veska::Sample_Kind::Move, x, y)}, {1600, 400}});
        benchmark::DoNotOptimize(s.project);
    };
    for (auto _ : bs) one();
    // The floor on the same project: its bytes copied once.
    const std::size_t n = project_bytes(s.drag_before);
    std::vector<char> from(n, 1), to(n);
    const double floor = per_call([&] {
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
    });
    const double sample_s = per_call(one);
    bs.counters["clips"] = double(s.project.clips->size());
    bs.counters["sample_us"] = sample_s * 1e6;
    bs.counters["of_frame"] = sample_s / 0.0167;
    bs.counters["floor_us"] = floor * 1e6;
    bs.counters["x_floor"] = sample_s / floor;
}
BENCHMARK(BM_move_sample)->Unit(benchmark::kMicrosecond);

}  // namespace
