// The two applets' own costs beside the raw work under them: one desktop information sample
// on the UI thread (four /proc files, statvfs of "/", two stats of the settings files)
// beside reading the same four files and one statvfs with nothing made of them; and one
// clipboard worker run over a store of 1,000 text items beside reading each item's first
// 600 bytes. Each side's time per run, and the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/applets/deskinfo.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times the whole loop and divides once, so the two clock reads are spread over every call of f.
// The result is a mean, and one slow run shifts it by its share. runs is the divisor and must be
// above zero.
template <class F>
double ns_per_run(int runs, F f) {
    auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i) f();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()) / runs;
}

// Makes a single read of at most n bytes, so a longer file is cut there. A failed open, a failed
// read and an empty file all give 0, and the buffer gets no terminating zero.
std::size_t read_head(const char* path, char* buf, std::size_t n) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t got = ::read(fd, buf, n);
    ::close(fd);
    return got > 0 ? std::size_t(got) : 0;
}

void BM_Deskinfo_Sample_Beside_Raw_Reads(benchmark::State& state) {
    testkit::Temp_Dir tmp{"deskinfo-bench"};
    State s;
    s.conf_dir = tmp.path.string();
    s.compositor_conf = (tmp.path / "compositor.conf").string();
    deskinfo_sample(s, 1);  // loads the bindings once, as the card does
    constexpr int runs = 2000;
    for (auto _ : state) {
        double sample = ns_per_run(runs, [&] { deskinfo_sample(s, 2); });
        // Static, so the 64 KiB stay off the stack. Every read overwrites it from the start, since
        // only the byte counts are used.
        static char buf[1 << 16];
        double raw = ns_per_run(runs, [&] {
            std::size_t n = 0;
            for (const char* p : {"/proc/sys/kernel/hostname", "/proc/uptime", "/proc/meminfo", "/proc/stat"})
                n += read_head(p, buf, sizeof buf);
            struct statvfs v;
            ::statvfs("/", &v);
            // Both results are folded into one used value, so the compiler cannot drop the reads
            // as dead work.
            benchmark::DoNotOptimize(n + v.f_blocks);
        });
        state.counters["sample_us"] = sample / 1e3;
        state.counters["raw_us"] = raw / 1e3;
        state.counters["ratio"] = raw > 0 ? sample / raw : 0;
    }
    state.SetLabel(
        "deskinfo_sample (the four /proc files parsed, statvfs, two stats) beside the same reads raw; "
        "ratio = sample / raw");
}
// One iteration is enough because the body repeats each side 2,000 times itself. The framework's
// own time covers both sides together, so the counters hold the result.
BENCHMARK(BM_Deskinfo_Sample_Beside_Raw_Reads)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Clipboard_Worker_Beside_Head_Reads(benchmark::State& state) {
    testkit::Temp_Dir tmp{"clip-bench"};
    const fs::path dir = tmp.path / "clipboard";
    fs::create_directories(dir / "items");
    std::ofstream index(dir / "index");
    const std::string body(2000, 'x');
    for (int i = 0; i < 1000; ++i) {
        std::string id = "item" + std::to_string(i);
        // The unnamed stream closes at the end of this statement, so each item is written out
        // before the next begins.
        std::ofstream(dir / "items" / id) << "text number " << i << " " << body;
        // Tab-separated id, kind and size. For a three-digit i the text before the body is 12 + 3
        // + 1 = 16 bytes, giving 2,016 in all.
        index << id << "\ttext\t" << body.size() + 16 << "\n";
    }
    // The stream would otherwise live until the function returns, and its last buffered lines
    // might not be in the file when the worker runs.
    index.close();
    constexpr int runs = 20;
    for (auto _ : state) {
        double worker = ns_per_run(runs, [&] {
            shelltest::Job_Run job(clip_work, veska::job_data(Clip_Job_Data{1, {}, dir.string(),
                                                                          (tmp.path / "thumbs").string(),
                                                                          (tmp.path / "clipboard.conf").string()}));
            job.stop();
            benchmark::DoNotOptimize(job.take().size());
        });
        static char buf[600];
        // The path strings are built inside the timed part, so their cost counts towards the raw
        // side. The 600-byte buffer is what limits each read.
        double raw = ns_per_run(runs, [&] {
            std::size_t n = 0;
            for (int i = 0; i < 1000; ++i)
                n += read_head((dir / "items" / ("item" + std::to_string(i))).c_str(), buf, sizeof buf);
            benchmark::DoNotOptimize(n);
        });
        state.counters["worker_ms"] = worker / 1e6;
        state.counters["heads_ms"] = raw / 1e6;
        state.counters["ratio"] = raw > 0 ? worker / raw : 0;
    }
    state.SetLabel(
        "one clipboard worker run over 1,000 text items (index, stats, kinds, snapshot) beside reading "
        "each item's first 600 bytes; ratio = worker / heads");
}
BENCHMARK(BM_Clipboard_Worker_Beside_Head_Reads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
