// Thumbnails and folder sizes beside the tools run directly.
//
// Thumbnails: a folder of 1,000 JPEGs, 200 PDFs and 50 videos (names interleaved, so the
// first rows hold all three kinds), a cold cache each time. Ours: the grid shown, the
// window's thumbnail job making the first 60 rows' thumbnails four at a time as the
// program does (the shared cache looked at, the type asked of gio, the picture decoder or
// the thumbnailer run in its own bubblewrap, the result stored in the cache). Theirs: the
// same 60 files handed straight to the thumbnailers with `xargs -P$(nproc)`:
// glycin-thumbnailer for the JPEGs (the build root has no gdk-pixbuf-thumbnailer),
// `pdftoppm -scale-to 256`, `ffmpegthumbnailer -s 256`; and once more one at a time
// (`-P1`). Also timed: the costs ours pays per file that theirs doesn't (the thumbnailer
// descriptions read, a sandbox started around /bin/true, gio asked for the type).
//
// Folder sizes: measure_folder over 200 folders of 100 files beside
// `du -s --apparent-size -B1`.
//
// Reports times in ms and ours ÷ theirs as ratios (below 1: ours is faster). Not part of
// CI: `./dev bench veska_files_thumbs`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <format>
#include <fstream>
#include <string>
#include <vector>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/bench/median.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/kinds/kinds.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/make.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace veska_files;

namespace {

using veska_files::bench::median_ms;

constexpr int jpegs = 1000, pdfs = 200, videos = 50, first = 60;

bool quiet(std::vector<std::string> argv) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null});
    return r && r->exit.exited && r->exit.code == 0;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Place {
    std::string top = (fs::temp_directory_path() / std::format("files-thumbs-bench-{}", ::getpid())).string();
    std::string pics = top + "/pics", sizes = top + "/sizes";
    std::vector<std::string> names;  // in name order
    Place() {
        fs::create_directories(pics);
        fs::create_directories(top + "/made");
        // Every 25 names: 20 JPEGs, 4 PDFs and a video.
        const std::string made = top + "/made";
        if (!quiet({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=800x600:rate=25",
                    "-frames:v", std::to_string(jpegs), made + "/%04d.jpg"}) ||
            !quiet({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=640x360:rate=25:duration=2", "-pix_fmt", "yuv420p", made + "/clip.mp4"})) {
            std::fputs("thumbs bench: ffmpeg could not make the pictures\n", stderr);
            return;
        }
        testing_fixtures::write_pdf(made + "/page.pdf", 595, 842, {0.2, 0.4, 0.8});
        int j = 0;
        for (int i = 0; i < jpegs + pdfs + videos; ++i) {
            const int k = i % 25;
            const std::string stem = std::format("{}/f{:04}", pics, i);
            if (k < 20)
                fs::rename(std::format("{}/{:04}.jpg", made, ++j), stem + ".jpg");
            else
                fs::copy_file(made + (k < 24 ? "/page.pdf" : "/clip.mp4"), stem + (k < 24 ? ".pdf" : ".mp4"));
        }
        for (const auto& e : fs::directory_iterator(pics)) names.push_back(e.path().string());
        std::ranges::sort(names);
        for (int d = 0; d < 200; ++d)
            for (int f = 0; f < 100; ++f) {
                const std::string p = std::format("{}/d{:03}/f{:03}", sizes, d, f);
                fs::create_directories(fs::path(p).parent_path());
                std::ofstream(p) << std::string(std::size_t(d * 10 + f), 'x');
            }
    }
    ~Place() {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
};

Place& place() {
    static Place p;
    return p;
}

// The first rows of the grid through the program's own thumbnail job, the cache empty.
double ours_ms(Place& p, int run, std::size_t& made) {
    const std::string home = std::format("{}/home-{}", p.top, run);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    testing::put(home + "/config/tanvo-files/prefs.conf", "defview\t0\n");
    State s = testing::state_for({p.pics});
    testing::settle(s, start(s));
    const auto t0 = std::chrono::steady_clock::now();
    testing::Ran r = testing::run(update(s, Msg(msg::Set_Grid{true})));
    const double ms = ms_since(t0);
    made = 0;
    for (const Msg& m : r.posted)
        if (m.tag() == Msg_Tag::Thumb_Ready && m.as<Msg_Tag::Thumb_Ready>().img) ++made;
    return ms;
}

// The same files straight to the thumbnailers, `procs` at a time.
double theirs_ms(Place& p, int run, const std::string& procs, std::size_t& made) {
    const std::string out = std::format("{}/theirs-{}", p.top, run);
    fs::create_directories(out);
    std::string list;
    for (int i = 0; i < first; ++i) list += p.names[std::size_t(i)] + '\0';
    const std::string one =
        "o=\"$0/$(basename \"$1\").png\"; case \"$1\" in "
        "*.jpg) glycin-thumbnailer --input \"file://$1\" --output \"$o\" --size 256 ;; "
        "*.pdf) pdftoppm -png -singlefile -scale-to 256 \"$1\" \"${o%.png}\" ;; "
        "*.mp4) ffmpegthumbnailer -i \"$1\" -o \"$o\" -s 256 ;; esac";
    const auto t0 = std::chrono::steady_clock::now();
    (void)spawn::run({.argv = {"xargs", "-0", "-n", "1", "-P", procs, "sh", "-c", one, out},
                      .input = spawn::Input::Bytes,
                      .input_bytes = list,
                      .out = spawn::Output::Null,
                      .err = spawn::Output::Null});
    const double ms = ms_since(t0);
    made = 0;
    for (const auto& e : fs::directory_iterator(out)) made += e.path().extension() == ".png";
    return ms;
}

void first_thumbnails(benchmark::State& state) {
    Place& p = place();
    if (p.names.size() < std::size_t(first)) {
        state.SkipWithError("no pictures");
        return;
    }
    const std::string cores = std::to_string(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<double> ours, parallel, serial;
    std::size_t ours_n = 0, parallel_n = 0, serial_n = 0;
    int run = 0;
    for (auto _ : state) {
        ++run;
        ours.push_back(ours_ms(p, run, ours_n));
        parallel.push_back(theirs_ms(p, run, cores, parallel_n));
        serial.push_back(theirs_ms(p, run + 1000, "1", serial_n));
        state.SetIterationTime(ours.back() / 1000);
    }
    for (auto* v : {&ours, &parallel, &serial}) std::ranges::sort(*v);
    const double o = ours[ours.size() / 2], pa = parallel[parallel.size() / 2], se = serial[serial.size() / 2];
    // What ours pays per file that theirs doesn't.
    const double read_descriptions = median_ms(9, [] { (void)thumbnailers_read(mime_data_folders()); });
    const double sandbox = median_ms(9, [&] { (void)quiet(picdecode::sandboxed({"/bin/true"}, p.names[0], p.top, {})); });
    const double gio_type = median_ms(9, [&] { (void)mime_of(p.names[20]); });
    state.counters["ours_ms"] = o;
    state.counters["theirs_parallel_ms"] = pa;
    state.counters["theirs_serial_ms"] = se;
    state.counters["ratio_parallel"] = pa > 0 ? o / pa : 0;
    state.counters["ratio_serial"] = se > 0 ? o / se : 0;
    state.counters["ours_made"] = double(ours_n);
    state.counters["theirs_made"] = double(parallel_n);
    state.counters["descriptions_ms"] = read_descriptions;
    state.counters["sandbox_ms"] = sandbox;
    state.counters["gio_type_ms"] = gio_type;
    state.SetLabel("first 60 thumbnails, cold cache: thumbnail job vs xargs -P$(nproc) and -P1");
}
BENCHMARK(first_thumbnails)->Name("veska_files_thumbs/first_60")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

void folder_sizes(benchmark::State& state) {
    Place& p = place();
    Dir_Size ours{};
    std::int64_t theirs_bytes = 0;
    double ours_t = 0, theirs_t = 0;
    for (auto _ : state) {
        ours_t = median_ms(9, [&] { ours = measure_folder(p.sizes); });
        theirs_t = median_ms(9, [&] {
            auto r = spawn::run({.argv = {"du", "-s", "--apparent-size", "-B1", p.sizes}, .out = spawn::Output::Capture});
            theirs_bytes = r ? std::stoll("0" + r->out.substr(0, r->out.find('\t'))) : 0;
        });
        state.SetIterationTime(ours_t / 1000);
    }
    state.counters["ours_ms"] = ours_t;
    state.counters["theirs_ms"] = theirs_t;
    state.counters["ratio"] = theirs_t > 0 ? ours_t / theirs_t : 0;
    state.counters["ours_bytes"] = double(ours.bytes);
    state.counters["du_bytes"] = double(theirs_bytes);  // du counts the folders' own sizes too
    state.SetLabel("measure_folder vs du -s --apparent-size -B1, 20,000 files");
}
BENCHMARK(folder_sizes)->Name("veska_files_thumbs/folder_sizes")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace

// The sandboxed picture decoder runs this program again in a child mode.
int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
