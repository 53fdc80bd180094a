// The project model's costs beside their floors, in one run: layers_at over 500 clips
// (budget 50 µs) beside reading the clip list once; project_clone plus same over 2,000
// clips (budget 5 ms) beside copying the clips' bytes once; the memory of 2,000 undo steps
// of one-clip edits beside 2,000 copies of the project's bytes; save_text and load beside
// yyjson writing and reading the same JSON text.
#include <benchmark/benchmark.h>
#include <yyjson.h>

#include <cstring>
#include <unordered_set>

#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/history/history.hpp"
#include "apps/videocore/look/layers.hpp"

namespace {

using namespace videocore;

// `n` clips of 2 s in a row on four video tracks, each its own media item.
Project project_of(int n) {
    Project p = project_new();
    track_add(p, Track_Kind::Video);
    track_add(p, Track_Kind::Video);
    const std::uint32_t lanes[] = {at_lane(p, Track_Kind::Video, 0, false), at_lane(p, Track_Kind::Video, 1, false),
                                   at_lane(p, Track_Kind::Video, 2, false), at_lane(p, Track_Kind::Video, 3, false)};
    for (int i = 0; i < n; ++i) {
        Media m;
        m.path = "/home/u/Videos/clip" + std::to_string(i) + ".mp4";
        m.name = m.path.substr(15);
        m.duration = 2'000'000;
        m.width = 1920;
        m.height = 1080;
        m.fps = 30;
        const auto id = media_add(p, m);
        place(p, id, lanes[i % 4], Time(i / 4) * 2'000'000);
    }
    return p;
}

std::size_t project_bytes(const Project& p) {
    std::size_t n = sizeof(Project) + p.clips->size() * sizeof(Clip) + p.tracks->size() * sizeof(Track) +
                    p.media->size() * sizeof(Media) + p.titles->size() * sizeof(Title);
    for (const auto& m : *p.media) n += m.path.size() + m.name.size();
    return n;
}

void BM_layers_at(benchmark::State& s) {
    const Project p = project_of(500);
    Time t = 0;
    for (auto _ : s) {
        auto ls = layers_at(p, t, 0);
        benchmark::DoNotOptimize(ls.data());
        t = (t + 333'333) % duration(p);
    }
}
BENCHMARK(BM_layers_at)->Unit(benchmark::kMicrosecond);

void BM_layers_floor(benchmark::State& s) {
    const Project p = project_of(500);
    for (auto _ : s) {
        Time sum = 0;
        for (const auto& c : *p.clips) sum += c.at;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_layers_floor)->Unit(benchmark::kMicrosecond);

void BM_clone_edit_same(benchmark::State& s) {
    Project p = project_of(2000);
    for (auto _ : s) {
        Project before = project_clone(p);
        p.clips.edit()[7].at += 1;  // the edit: one clip nudged, its list copied once
        benchmark::DoNotOptimize(same(before, p));
    }
}
BENCHMARK(BM_clone_edit_same)->Unit(benchmark::kMicrosecond);

void BM_copy_bytes_floor(benchmark::State& s) {
    const Project p = project_of(2000);
    const std::vector<Clip> from(p.clips->begin(), p.clips->end());
    std::vector<Clip> copy(from.size());
    for (auto _ : s) {
        std::memcpy(static_cast<void*>(copy.data()), from.data(), copy.size() * sizeof(Clip));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_copy_bytes_floor)->Unit(benchmark::kMicrosecond);

void BM_undo_memory(benchmark::State& s) {
    for (auto _ : s) {
        Project p = project_of(2000);
        History h;
        for (int i = 0; i < 2000; ++i) {
            Project before = project_clone(p);
            p.clips.edit()[std::size_t(i)].at += 1;
            commit(h, std::move(before), p, "Nudge", false);
        }
        // Every clip list and every clip the steps hold, each counted once.
        std::unordered_set<const void*> seen;
        std::size_t kept = 0;
        for (const auto& st : h.undo) {
            const auto& clips = st.project.clips;
            if (!seen.insert(clips.slots.get()).second) continue;
            kept += clips.size() * sizeof(std::shared_ptr<Clip>);
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (seen.insert((*clips.slots)[i].get()).second) kept += sizeof(Clip);
        }
        s.counters["kept_MB"] = double(kept) / 1e6;
        s.counters["floor_MB"] = double(project_bytes(p)) * 2000 / 1e6;
    }
}
BENCHMARK(BM_undo_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_save_load(benchmark::State& s) {
    const Project p = project_of(2000);
    for (auto _ : s) {
        auto text = save_text(p, "/home/u/Films/trip.clips");
        Project back;
        benchmark::DoNotOptimize(load_text(*text, "/home/u/Films/trip.clips", back));
    }
}
BENCHMARK(BM_save_load)->Unit(benchmark::kMillisecond);

void BM_yyjson_floor(benchmark::State& s) {
    const std::string text = *save_text(project_of(2000), "/home/u/Films/trip.clips");
    for (auto _ : s) {
        yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
        std::size_t len = 0;
        char* out = yyjson_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES, &len);
        benchmark::DoNotOptimize(out);
        std::free(out);
        yyjson_doc_free(doc);
    }
}
BENCHMARK(BM_yyjson_floor)->Unit(benchmark::kMillisecond);

}  // namespace
