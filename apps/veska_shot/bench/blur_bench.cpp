// The Blur annotation's box blur on a 3840 × 2160 selection at scale 2 (7680 × 4320 pixels,
// radius 16, three rounds of a horizontal and a vertical pass) beside ffmpeg's boxblur with
// the same radius and rounds (boxblur=16:3) on the same picture, both in this process, in
// memory and on one thread: ours on the picture's RGBA pixels, ffmpeg's through its filter
// graph (libavfilter) on the same pixels in its own planar layout (gbrap, made before the
// timer), all four channels blurred on both sides; each side's time is the blur alone, from
// the frame handed in to the frame handed back. And the time to compose 50 baked boxes into
// that picture against a frame of 16 ms. Not part of the tests: ./dev bench blur.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "apps/veska_shot/annotate/annotate.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int W = 7680, H = 4320;

compipc::Picture test_picture() {
    compipc::Picture p{W, H, std::vector<std::uint8_t>(std::size_t(W) * H * 4, 255)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* px = &p.px[(std::size_t(y) * W + std::size_t(x)) * 4];
            px[0] = std::uint8_t(x), px[1] = std::uint8_t(y), px[2] = std::uint8_t((x ^ y) & 0xFF);
        }
    return p;
}

// ffmpeg's box blur as a filter graph of one thread: a frame in, the blurred frame out.
struct Ffmpeg_Blur {
    AVFilterGraph* graph = nullptr;
    AVFilterContext *src = nullptr, *sink = nullptr;
    ~Ffmpeg_Blur() { avfilter_graph_free(&graph); }
};

bool ffmpeg_blur_open(Ffmpeg_Blur& b) {
    b.graph = avfilter_graph_alloc();
    if (!b.graph) return false;
    b.graph->nb_threads = 1;
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", W, H,
                  int(AV_PIX_FMT_GBRAP));
    if (avfilter_graph_create_filter(&b.src, avfilter_get_by_name("buffer"), "in", args, nullptr, b.graph) < 0 ||
        avfilter_graph_create_filter(&b.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, b.graph) <
            0)
        return false;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return false;
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = b.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = b.sink;
    int ok = avfilter_graph_parse_ptr(b.graph, "boxblur=16:3", &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    // Three filters: no conversion of the picture slipped in before the blur.
    return ok >= 0 && avfilter_graph_config(b.graph, nullptr) >= 0 && b.graph->nb_filters == 3;
}

// The picture in ffmpeg's planar RGBA (planes G, B, R, A).
AVFrame* planar_frame(const compipc::Picture& p) {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = AV_PIX_FMT_GBRAP;
    f->width = W;
    f->height = H;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    constexpr int from[4] = {1, 2, 0, 3};  // plane k holds channel from[k] of RGBA
    for (int y = 0; y < H; ++y)
        for (int k = 0; k < 4; ++k) {
            std::uint8_t* out = f->data[k] + std::ptrdiff_t(y) * f->linesize[k];
            const std::uint8_t* in = &p.px[std::size_t(y) * W * 4 + std::size_t(from[k])];
            for (int x = 0; x < W; ++x) out[x] = in[std::size_t(x) * 4];
        }
    return f;
}

void Blur_Beside_Ffmpeg(benchmark::State& state) {
    const compipc::Picture source = test_picture();
    Ffmpeg_Blur fb;
    AVFrame* planar = planar_frame(source);
    AVFrame* out = av_frame_alloc();
    if (!ffmpeg_blur_open(fb) || !planar || !out) {
        av_frame_free(&planar);
        av_frame_free(&out);
        state.SkipWithError("no ffmpeg boxblur filter graph");
        return;
    }
    std::vector<double> ours, theirs;
    std::int64_t pts = 0;
    for (auto _ : state) {
        compipc::Picture p = source;
        const auto t0 = clock_type::now();
        veska_shot::blur(p, 16);
        ours.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        benchmark::DoNotOptimize(p.px.data());
        // The frame's own copy, made before the timer: the filter takes what it is given.
        AVFrame* in = av_frame_clone(planar);
        if (!in || av_frame_make_writable(in) < 0) {
            av_frame_free(&in);
            state.SkipWithError("no frame for ffmpeg");
            break;
        }
        in->pts = pts++;
        const auto t1 = clock_type::now();
        const bool ok = av_buffersrc_add_frame_flags(fb.src, in, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
                        av_buffersink_get_frame(fb.sink, out) >= 0;
        theirs.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t1).count());
        av_frame_free(&in);
        if (!ok) {
            state.SkipWithError("ffmpeg's boxblur failed");
            break;
        }
        benchmark::DoNotOptimize(out->data[0]);
        av_frame_unref(out);
    }
    av_frame_free(&planar);
    av_frame_free(&out);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["ours_ms"] = median(ours);
    state.counters["ffmpeg_ms"] = median(theirs);
    state.counters["ours/ffmpeg"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
    state.SetLabel("7680x4320 RGBA, box blur radius 16, 3 rounds, all 4 channels, in memory, one thread: "
                   "veska_shot::blur on RGBA; ffmpeg's boxblur=16:3 filter graph (libavfilter) on gbrap");
}
// Five rounds, each side in turn; the medians.
BENCHMARK(Blur_Beside_Ffmpeg)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 boxes of 200 × 150 units baked at scale 2, spread over the picture, composed in turn.
void Compose_Fifty(benchmark::State& state) {
    std::vector<veska_shot::Annot> annots(50);
    for (int i = 0; i < 50; ++i) {
        veska_shot::Annot& a = annots[std::size_t(i)];
        a.kind = veska_shot::Tool::Box;
        a.width = 4;
        a.color = veska_shot::palette[std::size_t(i % 8)];
        const float x = float(i % 10) * 370, y = float(i / 10) * 400;
        a.points = {{x + 20, y + 20}, {x + 220, y + 170}};
        veska_shot::annot_bake(a, 2, nullptr);
    }
    const compipc::Picture base = test_picture();
    double ms = 0;
    int rounds = 0;
    for (auto _ : state) {
        compipc::Picture p = base;
        const auto t0 = clock_type::now();
        veska_shot::compose(p, {0, 0, 3840, 2160}, annots);
        ms += std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        benchmark::DoNotOptimize(p.px.data());
        ++rounds;
    }
    state.counters["compose_ms"] = ms / (rounds ? rounds : 1);
    state.counters["of_16ms_frame"] = ms / (rounds ? rounds : 1) / 16;
}
BENCHMARK(Compose_Fifty)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
