// The check of a downloaded model beside sha256sum: the SHA-256 of a file as large as the
// largest model (488 MB), read in 1 MiB blocks, and sha256sum on the same file, both with
// the file in the page cache. Reports each time and their ratio (the check should stay
// within 1.2 times sha256sum's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "apps/speechcore/speechcore.hpp"
#include "testkit/testkit.hpp"

namespace {

constexpr std::size_t model_bytes = 487601967;

const std::string& big_file() {
    static testkit::Temp_Dir dir{"digest-bench"};
    static const std::string path = [] {
        std::string p = (dir.path / "ggml-small.bin").string();
        std::ofstream out(p, std::ios::binary);
        std::mt19937_64 gen(1);
        std::vector<std::uint64_t> block(1u << 17);
        for (std::size_t done = 0; done < model_bytes; done += block.size() * 8) {
            for (auto& w : block) w = gen();
            out.write(reinterpret_cast<const char*>(block.data()),
                      std::streamsize(std::min(block.size() * 8, model_bytes - done)));
        }
        return p;
    }();
    return path;
}

double seconds_of(auto fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Digest_Beside_Sha256sum(benchmark::State& state) {
    const std::string& path = big_file();
    (void)speechcore::file_sha256(path);  // warm the cache
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += seconds_of([&] { benchmark::DoNotOptimize(speechcore::file_sha256(path)); });
        theirs += seconds_of([&] { benchmark::DoNotOptimize(testkit::run({"sha256sum", path}, {}, std::chrono::minutes(5))); });
    }
    state.counters["check_s"] = ours / double(state.iterations());
    state.counters["sha256sum_s"] = theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(Digest_Beside_Sha256sum)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
