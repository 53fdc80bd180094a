// The library scan over generated files beside the outside tools doing the same reads:
// a cold scan (`tanvo-music --list` on an empty library: every file's tags read, and the
// window's first reading in process, showing its songs as they come) beside a
// loop of `ffprobe -show_format -show_chapters` over the same files, and a warm rescan
// (nothing changed: only the folders listed and the files looked at) beside the floor of
// `find -printf '%T@ %s %p\n'` (a process of its own, its start timed too). Both sides of
// the cold scan are processes with their start timed. TANVO_BENCH_FILES sets the number
// of files (5,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "apps/avprobe/avprobe.hpp"
#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_music/library/scan.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

int file_count() {
    const char* n = std::getenv("TANVO_BENCH_FILES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 5000;
}

struct Fixture {
    testkit::Temp_Dir dir{"music-bench"};
    fs::path music = dir.path / "Music";
    std::vector<std::string> files;
    Fixture() {
        const fs::path one = dir.path / "one.flac";
        const std::string failed = avprobe::testing::make_song(
            one.string(), {{"title", "Tone"}, {"artist", "Bench"}, {"album", "Album"}, {"track", "1"}}, 3.0);
        if (!failed.empty()) std::fprintf(stderr, "scan_bench: %s\n", failed.c_str());
        for (int i = 0; i < file_count(); ++i) {
            const fs::path folder = music / ("album " + std::to_string(i / 12));
            fs::create_directories(folder);
            const fs::path f = folder / (std::to_string(i % 12) + " song.flac");
            fs::copy_file(one, f, fs::copy_options::overwrite_existing);
            files.push_back(f.string());
        }
    }
};
Fixture& fixture() {
    static Fixture f;
    return f;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a program to its end with its output dropped; false when it failed.
bool run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return testkit::run(argv, env, std::chrono::minutes(30)).status == 0;
}

std::map<std::string, double> results;

void record(benchmark::State& state, const std::string& name, double ms) {
    state.SetIterationTime(ms / 1000);
    results[name] = ms;
}

void cold_list(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const fs::path cache = f.dir.path / ("cache-" + std::to_string(results.size()));
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = run_quiet({TANVO_MUSIC, "--list"}, {"TANVO_MUSIC_DIR=" + f.music.string(),
                                                            "XDG_DATA_HOME=" + (f.dir.path / "data").string(),
                                                            "XDG_CACHE_HOME=" + cache.string()});
        if (!ok) state.SkipWithError("tanvo-music --list failed");
        record(state, "cold/music", ms_since(t0));
    }
}

void cold_ffprobe(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const std::string& file : f.files)
            run_quiet({"ffprobe", "-v", "quiet", "-of", "json", "-show_format", "-show_chapters", file});
        record(state, "cold/ffprobe", ms_since(t0));
    }
}

// The window's first reading, in process: the songs read so far shown as they come, each
// showing a sorted and indexed copy, as the scan job posts them.
void cold_first_reading(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        veska_music::Scan_Context ctx;
        ctx.folders = {f.music.string()};
        ctx.art_dir = (f.dir.path / ("first-art-" + std::to_string(results.size()))).string();
        ctx.show = [](const std::vector<veska_music::Track>& tracks) {
            veska_music::Library lib;
            lib.tracks = tracks;
            veska_music::in_scan_order(lib.tracks);
            veska_music::library_index(lib);
        };
        const auto t0 = std::chrono::steady_clock::now();
        veska_music::scan_folders(ctx, {});
        record(state, "cold/first reading", ms_since(t0));
        if (ctx.tracks.size() != f.files.size()) state.SkipWithError("the first reading lost songs");
    }
}

void warm_rescan(benchmark::State& state) {
    Fixture& f = fixture();
    veska_music::Scan_Context first;
    first.folders = {f.music.string()};
    first.art_dir = (f.dir.path / "warm-art").string();
    veska_music::scan_folders(first, {});
    for (auto _ : state) {
        veska_music::Scan_Context again;
        again.folders = first.folders;
        again.art_dir = first.art_dir;
        for (const veska_music::Track& t : first.tracks) again.known.insert_or_assign(t.path, t);
        const auto t0 = std::chrono::steady_clock::now();
        veska_music::scan_folders(again, {});
        record(state, "warm/music", ms_since(t0));
        if (again.tracks.size() != first.tracks.size()) state.SkipWithError("the rescan lost songs");
    }
}

void warm_find(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run_quiet({"find", f.music.string(), "-printf", "%T@ %s %p\n"});
        record(state, "warm/find", ms_since(t0));
    }
}

void print_ratios() {
    if (results.empty()) return;  // only the names were asked for
    std::printf("\n%d files of one album kind in folders of 12.\n", file_count());
    auto ratio = [](const char* what, const char* ours, const char* theirs, const char* note) {
        auto a = results.find(ours), b = results.find(theirs);
        if (a == results.end() || b == results.end()) return;
        std::printf("%-12s %10.1f ms beside %10.1f ms: %.2f (%s)\n", what, a->second, b->second, a->second / b->second,
                    note);
    };
    ratio("cold scan", "cold/music", "cold/ffprobe", "tanvo-music --list over one ffprobe per file; below 1 is faster");
    ratio("first read", "cold/first reading", "cold/ffprobe",
          "the window's first reading, shown as it comes, over one ffprobe per file");
    ratio("warm rescan", "warm/music", "warm/find",
          "an unchanged rescan in process over find's listing, its start included");
}

}  // namespace

int main(int argc, char** argv) {
    avprobe::child_mode(argc, argv);  // the scan's tag readers are this program run again
    benchmark::Initialize(&argc, argv);
    for (auto [name, fn] :
         {std::pair{"cold/tanvo-music --list", cold_list}, std::pair{"cold/first reading", cold_first_reading},
          std::pair{"cold/ffprobe loop", cold_ffprobe}, std::pair{"warm/rescan", warm_rescan},
          std::pair{"warm/find -printf", warm_find}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
