// Benchmark mode's playback beside the decode ceiling: one 1280 × 720, 30 fps, 12-second
// video (testsrc2, made by ffmpeg) as the only clip of a project. tanvo-clips opens it in
// the project's headless compositor with TQ_CLIPS_BENCH=1 and no sound: it imports the video
// (its proxy made by ffmpeg), plays 8 s from the start and reports the frames it showed and
// its processor time ("clips-bench played …"), exports a Small file and quits. Beside it,
// `ffmpeg -threads 1 -i proxy-00000.mp4 -f null -` decodes the proxy's first ten-second
// piece, which holds the 8 s the editor played (a first run of the editor made it), as fast
// as one core can, and `melt` (when it is installed) plays the equivalent MLT XML
// (the video, 8 s) with `-consumer null real_time=1`. Each side's frames a second and
// processor share are printed with the ratios.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int W = 1280, H = 720, FPS = 30, SECONDS = 12, PLAYED = 8;

struct Side {
    double fps = 0, cpu_share = 0;  // frames a second; processor seconds per wall second
    std::string what;
};
std::map<std::string, Side> results;

struct Media {
    testkit::Temp_Dir dir{"clips-play-bench"};
    fs::path video = dir.path / "city.mp4";
    std::string project;
    bool ok = false;
    Media() {
        namespace fx = videocore::fixtures;
        ok = fx::ffmpeg_make({"-f", "lavfi", "-i",
                              "testsrc2=size=" + std::to_string(W) + "x" + std::to_string(H) +
                                  ":rate=" + std::to_string(FPS) + ":duration=" + std::to_string(SECONDS),
                              "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast"},
                             video);
        if (!ok) return;
        videocore::Project p = videocore::project_new();
        videocore::Media m = fx::media_at(video, videocore::Media_Kind::Video, SECONDS * 1'000'000, W, H);
        m.name = video.filename().string();
        m.has_audio = false;
        m.fps = FPS;
        const auto id = videocore::media_add(p, m);
        ok = videocore::place(p, id, videocore::at_lane(p, videocore::Track_Kind::Video, 0, false), 0).result ==
             videocore::Edit_Result::Done;
        project = (dir.path / "bench.clips").string();
        std::ofstream(project) << videocore::save_text(p, project).value_or("");
    }
};
Media& media() {
    static Media m;
    return m;
}
fs::path proxy_played;  // the proxy the editor made and played, for the ffmpeg side

double children_cpu() {
    rusage u{};
    if (getrusage(RUSAGE_CHILDREN, &u) != 0) return 0;
    auto secs = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

void clips(benchmark::State& state) {
    Media& m = media();
    for (auto _ : state) {
        if (!m.ok) {
            state.SkipWithError("ffmpeg made no media");
            return;
        }
        std::string error;
        auto s = start_session(error);
        if (!s || !compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000")) {
            state.SkipWithError(("no compositor: " + error).c_str());
            return;
        }
        const fs::path cache = s->dir.path / "cache";
        const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                              "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                              "XDG_DATA_HOME=" + (s->dir.path / "data").string(),
                                              "XDG_CACHE_HOME=" + cache.string(),
                                              "TQ_CLIPS_NO_SOUND=1",
                                              "TQ_CLIPS_BENCH=1",
                                              "TQ_CLIPS_BENCH_PRESET=small"};
        // The first run imports the video and makes its proxy; the second plays from it.
        std::string log;
        for (int run = 0; run < 2; ++run) {
            if (!run_app(*s, {(bin_dir() / "tanvo-clips").string(), m.project}, env, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            wait_exit(*s, std::chrono::minutes(5));
            log = file_text(s->app_log);
        }
        std::smatch got;
        static const std::regex played(
            R"(clips-bench played ([0-9.]+) s: ([0-9]+) frames shown \(([0-9.]+) a second\), processor ([0-9.]+)%)");
        // The second run's report (the last, should the log keep both).
        for (auto it = std::sregex_iterator(log.begin(), log.end(), played); it != std::sregex_iterator(); ++it)
            got = *it;
        if (got.empty()) {
            state.SkipWithError(("no playback report:\n" + log).c_str());
            return;
        }
        std::fputs(log.c_str(), stderr);
        const double secs = std::stod(got[1]);
        state.SetIterationTime(secs);
        state.counters["fps"] = std::stod(got[3]);
        state.counters["cpu%"] = std::stod(got[4]);
        results["clips"] = {std::stod(got[3]), std::stod(got[4]) / 100,
                            "tanvo-clips plays the project 8 s, showing its frames in the viewer"};
        // The proxy outlives the session's folder for the ffmpeg side.
        for (const auto& e : fs::recursive_directory_iterator(cache))
            if (e.path().filename() == "proxy-00000.mp4") {
                proxy_played = m.dir.path / "proxy-00000.mp4";
                fs::copy_file(e.path(), proxy_played, fs::copy_options::overwrite_existing);
            }
    }
}

// Runs argv, its wall time and its processor time (its own and its children's).
std::optional<std::array<double, 2>> timed(const std::vector<std::string>& argv) {
    const double cpu0 = children_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = testkit::run(argv, {}, std::chrono::minutes(3));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.status != 0) return std::nullopt;
    return std::array<double, 2>{wall, children_cpu() - cpu0};
}

void ffmpeg(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path src = proxy_played.empty() ? media().video : proxy_played;
        const auto frames =
            videocore::fixtures::tool_out({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", src.string()});
        const auto t =
            timed({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", src.string(), "-f", "null", "-"});
        if (!frames || !t || (*t)[0] <= 0) {
            state.SkipWithError("ffmpeg could not decode the proxy");
            return;
        }
        const double n = std::stod(*frames);
        state.SetIterationTime((*t)[0]);
        state.counters["fps"] = n / (*t)[0];
        state.counters["cpu%"] = 100 * (*t)[1] / (*t)[0];
        results["ffmpeg"] = {n / (*t)[0], (*t)[1] / (*t)[0],
                             "ffmpeg -threads 1 decodes " + std::to_string(int(n)) + " frames of " +
                                 (proxy_played.empty() ? "the source (no proxy was made)" : "the proxy's first piece") +
                                 " to nothing"};
    }
}

void melt(benchmark::State& state) {
    for (auto _ : state) {
        if (testkit::run({"sh", "-c", "command -v melt"}, {}, std::chrono::seconds(10)).status != 0) {
            state.SkipWithError("melt is not installed");
            return;
        }
        const fs::path xml = media().dir.path / "bench.mlt";
        std::ofstream(xml) << "<mlt><producer id=\"v\" out=\"" << PLAYED * FPS - 1 << "\"><property name=\"resource\">"
                           << media().video.string()
                           << "</property></producer><playlist id=\"main\"><entry producer=\"v\" in=\"0\" out=\""
                           << PLAYED * FPS - 1 << "\"/></playlist></mlt>\n";
        const auto t = timed({"melt", xml.string(), "-consumer", "null", "real_time=1"});
        if (!t || (*t)[0] <= 0) {
            state.SkipWithError("melt failed");
            return;
        }
        state.SetIterationTime((*t)[0]);
        state.counters["fps"] = PLAYED * FPS / (*t)[0];
        state.counters["cpu%"] = 100 * (*t)[1] / (*t)[0];
        results["melt"] = {PLAYED * FPS / (*t)[0], (*t)[1] / (*t)[0],
                           "melt plays the same video 8 s to a null consumer"};
    }
}

void print_ratios() {
    const auto ours = results.find("clips");
    if (ours == results.end()) return;
    std::printf("\nOne %dx%d %d fps video, %d s of it played.\n", W, H, FPS, PLAYED);
    std::printf("%-8s %10s %12s %14s  %s\n", "", "frames/s", "cpu % core", "cpu ms/frame", "what it does");
    for (const char* name : {"clips", "ffmpeg", "melt"}) {
        const auto it = results.find(name);
        if (it == results.end()) continue;
        const Side& r = it->second;
        std::printf("%-8s %10.1f %12.0f %14.2f  %s\n", name, r.fps, 100 * r.cpu_share,
                    r.fps > 0 ? 1000 * r.cpu_share / r.fps : 0.0, r.what.c_str());
    }
    for (const char* name : {"ffmpeg", "melt"}) {
        const auto it = results.find(name);
        if (it == results.end() || it->second.fps <= 0 || it->second.cpu_share <= 0) continue;
        const Side &a = ours->second, &b = it->second;
        std::printf("clips / %s: frames a second %.3f, processor per frame %.2f\n", name, a.fps / b.fps,
                    (a.cpu_share / a.fps) / (b.cpu_share / b.fps));
    }
    std::printf(
        "clips shows at most the video's %d frames a second; ffmpeg's figure is the decode ceiling of one "
        "core. Processor per frame below 1 is less.\n",
        FPS);
}

}  // namespace

int main(int argc, char** argv) {
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (auto [name, fn] : {std::pair{"play/tanvo-clips bench mode", clips},
                            std::pair{"play/ffmpeg -threads 1", ffmpeg}, std::pair{"play/melt real_time=1", melt}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
