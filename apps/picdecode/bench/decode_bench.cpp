// Decoding large pictures to a side of 1000 and of 4096: picdecode in process
// (`decode_here`) and in its sandboxed child (`decode`) beside `vips thumbnail` on the same
// files. Each side runs as a child process of its own, timed from start to end, with its
// peak resident memory from the kernel. The sandbox's own start (bubblewrap around a 1 × 1
// picture against the same decode in process) is reported apart. Ratios are picdecode's
// figure over vips's. The sandboxed side's memory is that of the calling process, which
// holds only the result: the kernel does not count the child inside bubblewrap's process
// namespace to its caller, and that child decodes as the in-process side does.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "apps/picdecode/picdecode.hpp"
#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace picdecode;

struct Run {
    double ms = 0;
    double peak_mib = 0;
};

// Runs `work` in a forked child; its wall time and the peak resident memory of its tree.
template <class F>
Run in_child(F&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), ru.ru_maxrss / 1024.0};
}

struct Fixtures {
    testkit::Temp_Dir dir{"picdecode-bench"};
    std::string jpeg, png, tiny;
    Fixtures() {
        jpeg = (dir.path / "photo.jpg").string();
        png = (dir.path / "photo.png").string();
        tiny = (dir.path / "tiny.png").string();
        for (auto args : std::vector<std::vector<std::string>>{
                 {"magick", "-size", "6000x4000", "plasma:fractal", "-blur", "0x2", "-quality", "90", jpeg},
                 {"magick", "-size", "6000x4000", "plasma:fractal", "-blur", "0x2", "-depth", "8", png},
                 {"magick", "-size", "1x1", "xc:red", tiny}}) {
            const std::string failed = testing::tool(args);
            if (!failed.empty()) std::fprintf(stderr, "decode_bench: %s\n", failed.c_str());
        }
    }
};
Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

std::map<std::string, Run> results;

void record(benchmark::State& state, const std::string& name, const Run& r) {
    state.SetIterationTime(r.ms / 1000);
    state.counters["peak_MiB"] = r.peak_mib;
    results[name] = r;
}

enum class Side { Vips, Here, Sandboxed };

void bench_decode(benchmark::State& state, const std::string& which, Side side) {
    const std::string& file = which == "jpeg" ? fixtures().jpeg : fixtures().png;
    const int max_side = static_cast<int>(state.range(0));
    const std::string out = (fixtures().dir.path / "vips.png").string();
    Run best{1e18, 0};
    for (auto _ : state) {
        Run r = in_child([&] {
            switch (side) {
                case Side::Vips:
                    ::execlp("vips", "vips", "thumbnail", file.c_str(), out.c_str(), std::to_string(max_side).c_str(),
                             nullptr);
                    return false;
                case Side::Here: return decode_here(file, max_side).has_value();
                case Side::Sandboxed: return decode(file, max_side).has_value();
            }
            return false;
        });
        if (r.ms < best.ms) best = r;
        record(state, which + "/" + std::to_string(max_side) + "/" + std::to_string(int(side)), best);
    }
}

void bench_sandbox_start(benchmark::State& state, bool sandboxed) {
    const std::string& tiny = fixtures().tiny;  // made here, not in every child
    Run best{1e18, 0};
    for (auto _ : state) {
        Run r = in_child([&] { return sandboxed ? decode(tiny, 16).has_value() : decode_here(tiny, 16).has_value(); });
        if (r.ms < best.ms) best = r;
        record(state, std::string("start/") + (sandboxed ? "sandboxed" : "here"), best);
    }
}

void register_all() {
    for (const char* which : {"jpeg", "png"})
        for (Side side : {Side::Vips, Side::Here, Side::Sandboxed}) {
            const char* names[] = {"vips_thumbnail", "decode_here", "decode_sandboxed"};
            benchmark::RegisterBenchmark((std::string(names[int(side)]) + "/" + which).c_str(),
                                         [which, side](benchmark::State& s) { bench_decode(s, which, side); })
                ->Arg(1000)
                ->Arg(4096)
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    for (bool sandboxed : {false, true})
        benchmark::RegisterBenchmark(sandboxed ? "sandbox_start/bwrap" : "sandbox_start/in_process",
                                     [sandboxed](benchmark::State& s) { bench_sandbox_start(s, sandboxed); })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

void print_ratios() {
    std::printf("\nEach side decodes the same file to the same largest side in a process of its own; the\n"
                "sandboxed side's MiB is the calling process's (its decoding child is the in-process side).\n");
    std::printf("%-6s %-5s %-18s %10s %10s %10s %10s\n", "file", "side", "picdecode", "ms", "MiB", "time/vips",
                "mem/vips");
    for (const char* which : {"jpeg", "png"})
        for (int side : {1000, 4096}) {
            const std::string base = std::string(which) + "/" + std::to_string(side) + "/";
            auto vips = results.find(base + "0");
            if (vips == results.end()) continue;
            for (int k : {1, 2}) {
                auto r = results.find(base + std::to_string(k));
                if (r == results.end()) continue;
                std::printf("%-6s %-5d %-18s %10.1f %10.1f %10.2f %10.2f\n", which, side,
                            k == 1 ? "decode_here" : "decode (sandboxed)", r->second.ms, r->second.peak_mib,
                            r->second.ms / vips->second.ms, r->second.peak_mib / vips->second.peak_mib);
            }
            std::printf("%-6s %-5d %-18s %10.1f %10.1f\n", which, side, "vips thumbnail", vips->second.ms,
                        vips->second.peak_mib);
        }
    auto here = results.find("start/here"), boxed = results.find("start/sandboxed");
    if (here != results.end() && boxed != results.end())
        std::printf("sandbox start: a 1 x 1 picture in %.1f ms sandboxed, %.1f ms in process (%.1f ms for the sandbox)\n",
                    boxed->second.ms, here->second.ms, boxed->second.ms - here->second.ms);
}

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
