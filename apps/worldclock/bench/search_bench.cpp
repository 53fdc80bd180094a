// A place search for each keystroke of a few typed queries, over the whole place list,
// against its budget of 1 ms a search.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "apps/worldclock/places.hpp"

namespace {

void BM_SearchPerKeystroke(benchmark::State& state) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    worldclock::search("warm", now);
    std::size_t found = 0;
    for (auto _ : state) {
        for (std::string_view typed : {"san francisco", "utc+5:30", "cet"}) {
            for (std::size_t n = 1; n <= typed.size(); ++n) found += worldclock::search(typed.substr(0, n), now).size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["places"] = double(worldclock::cities().size());
    state.counters["per_search"] = benchmark::Counter(double(state.iterations()) * 24, benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
