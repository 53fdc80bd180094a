// Composed preview frames at 1280 × 720 on lavapipe: two video layers (I420 pictures
// uploaded through the upload shader each frame), a crossfade between them and a Plain
// title, each frame composed and waited for on the device; beside ffmpeg making the same
// 60 frames from two testsrc2 sources with -filter_complex xfade,drawtext into a null
// output (ffmpeg renders its sources itself; here the pictures are made once before). The
// counters give frames per second of both and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "apps/veska_clips/compose/compose.hpp"
#include "apps/veska_clips/titles/titles.hpp"
#include "gpu/internal.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"

namespace {

using namespace veska_clips;
using clock_type = std::chrono::steady_clock;

// Times whole GPU frames against one run of an ffmpeg process and reports both rates through the
// benchmark's counters. BM_preview_frames builds the renderer, text tree, composer, pictures and
// title once, and its frame lambda then uploads, composes, flushes and waits. The benchmark's own
// iterations run that lambda first, so the separate loop of FRAMES that gives the counters starts
// with canvases already in use. Teardown goes from the composer's resources down to the device.
constexpr int W = 1280, H = 720, FRAMES = 60;

// The rate is FRAMES over the wall time of the whole process, start-up and filter set-up included:
// 0.5 s would give 120. A failed run gives 0, which the caller turns into a ratio of 0 instead of
// dividing by it.
double ffmpeg_fps() {
    const std::string src = "testsrc2=size=1280x720:rate=30:duration=2";
    const auto t0 = clock_type::now();
    // Each source lasts 2 s at 30 fps, exactly the 60 frames asked for, and the 1.9 s fade spans
    // 57 of them. A larger FRAMES needs a longer duration in src too, or the rate would count
    // frames that were never made.
    auto r = spawn::run({.argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", src, "-f", "lavfi", "-i",
                                  src, "-filter_complex",
                                  "[0][1]xfade=transition=fade:duration=1.9:offset=0,drawtext=text=Clips:fontsize=72:"
                                  "fontcolor=white:box=1:boxcolor=blue:x=(w-tw)/2:y=h*0.8",
                                  "-frames:v", std::to_string(FRAMES), "-f", "null", "-"},
                         .out = spawn::Output::Null,
                         .err = spawn::Output::Null},
                        std::chrono::minutes(2));
    if (!r || r->exit.code != 0) return 0;
    return FRAMES / std::chrono::duration<double>(clock_type::now() - t0).count();
}

void BM_preview_frames(benchmark::State& bs) {
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    if (!gpu::init(r, {}) || !gpu::target_add_offscreen(r, {8, 8}, false)) {
        bs.SkipWithError("no Vulkan device");
        return;
    }
    veska::Canvas_Host host;
    host.r = &r;
    veska::Text_Engine engine;
    veska::Tree tree;
    if (veska::text_engine_init(engine, std::pmr::get_default_resource())) veska::text_engine_attach(tree, engine);
    {
        Composer c;
        c.gpu = {&host};
        compose_frame(c, W, H);
        // The fixed seed gives the same noise in every run. Filling the buffers here keeps the
        // making of the pictures out of the timed loop.
        std::mt19937 rng(1);
        std::vector<std::uint8_t> a(i420_size(W, H)), b(i420_size(W, H));
        for (auto& v : a) v = std::uint8_t(rng());
        for (auto& v : b) v = std::uint8_t(rng());
        std::array<Sized_Canvas, 2> staging{};
        std::array<veska::Canvas, 2> pics{veska::canvas_create(&host, W, H), veska::canvas_create(&host, W, H)};
        Title_Cache cache;
        videocore::Title t;
        t.id = 1;
        t.text = "Clips";
        t.size = 0.1f;
        t.color = {1, 1, 1, 1};
        t.box = true;
        t.box_color = {0, 0, 1, 1};
        t.pos = {0.5f, 0.8f};
        // The title is drawn once and its canvas reused, so text layout is not part of a frame's
        // time.
        const auto raster = title_canvas({&host}, &tree, cache, t, W, H, -1);
        int k = 0;
        auto frame = [&] {
            yuv_upload(c, staging[0], pics[0], W, H, Yuv_Kind::BT709, a);
            yuv_upload(c, staging[1], pics[1], W, H, Yuv_Kind::BT709, b);
            std::vector<Compose_Layer> layers(2);
            for (int i = 0; i < 2; ++i) {
                layers[std::size_t(i)].canvas = pics[std::size_t(i)];
                layers[std::size_t(i)].w = W;
                layers[std::size_t(i)].h = H;
                layers[std::size_t(i)].ref.opacity = 1;
                layers[std::size_t(i)].ref.tr = videocore::Transition_Kind::Crossfade;
                layers[std::size_t(i)].ref.tr_role = i == 0 ? videocore::Tr_Role::Out : videocore::Tr_Role::In;
                // Both layers share one progress value. k runs on from the 10 benchmark
                // iterations, so the timed loop starts at 10/60, wraps to 0 at k = 60 and still
                // meets each of the 60 steps once.
                layers[std::size_t(i)].ref.tr_p = float(k % FRAMES) / FRAMES;
            }
            if (raster) {
                Compose_Layer l;
                l.ref.opacity = 1;
                l.canvas = raster->canvas;
                l.w = raster->w;
                l.h = raster->h;
                l.title = true;
                l.at = raster->at;
                l.pivot = raster->pivot;
                layers.push_back(l);
            }
            compose(c, layers);
            std::uint64_t batch = 0;
            // The flush names the batch it submitted, and waiting on that batch's fence makes the
            // loop time finished frames rather than mere submission. The wait is bounded at 20 s.
            gpu::canvas_flush(r, batch);
            if (gpu::Canvas_Batch* bt = gpu::canvas_batch_find(r, batch))
                r.vk.vkWaitForFences(r.device, 1, &bt->fence, VK_TRUE, 20'000'000'000ull);
            ++k;
        };
        for (auto _ : bs) frame();
        const auto t0 = clock_type::now();
        for (int i = 0; i < FRAMES; ++i) frame();
        const double ours = FRAMES / std::chrono::duration<double>(clock_type::now() - t0).count();
        const double theirs = ffmpeg_fps();
        bs.counters["clips_fps"] = ours;
        bs.counters["ffmpeg_fps"] = theirs;
        bs.counters["x_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
        bs.counters["title"] = raster ? 1 : 0;
        title_cache_free({&host}, cache, false);
        compose_free(c, false);
    }
    gpu::canvas_shutdown(r);
    // Canvases still in use give their atlas pages back here, while the device that owns them
    // exists.
    for (veska::Canvas_Entry& e : host.entries)
        if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(r, e.page);
    gpu::destroy(r);
    veska::text_engine_destroy(engine);
}
// The count is fixed because the library would otherwise call the whole function again with
// growing counts, repeating the set-up, the 60 timed frames and the ffmpeg run.
BENCHMARK(BM_preview_frames)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
