// The phase clock per view pass: where_at for sessions up to a year old with 12 focus
// phases a cycle, beside a walk phase by phase from the session's start (what a reader
// without the division does) on the same sessions and moments. Both sides answer the
// same question and are checked to agree; the output gives the time per call of each and
// their ratio. where_at should stay well under a microsecond at any age.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "apps/focuscore/focuscore.hpp"

namespace {

using namespace focuscore;

constexpr std::int64_t year_ms = 365LL * 24 * 3600 * 1000;
const Settings twelve{25, 5, 15, 12, false, true};

struct Moment {
    Run run;
    std::int64_t now;
};

std::vector<Moment> sessions(std::int64_t max_age) {
    std::mt19937_64 gen(7);
    std::uniform_int_distribution<std::int64_t> age(0, max_age);
    std::vector<Moment> out(4096);
    for (Moment& m : out) {
        m.now = 1'800'000'000'000;
        m.run = {Run_State::Run, m.now - age(gen), 0, 0};
    }
    return out;
}

// Phase by phase from the start: the phase and the time left.
Where walk(const Settings& st, const Run& run, std::int64_t now) {
    std::int64_t f = std::int64_t(st.focus_min * 60'000), s = std::int64_t(st.short_min * 60'000),
                 l = std::int64_t(st.long_min * 60'000);
    std::int64_t t = now - run.started - run.paused_for, done = 0;
    for (std::int64_t i = 0;; i = (i + 1) % st.every) {
        if (t < f) return {Phase::Focus, i, done, f - t, f, now + f - t};
        t -= f;
        ++done;
        std::int64_t brk = i == st.every - 1 ? l : s;
        if (t < brk) return {i == st.every - 1 ? Phase::Long_Break : Phase::Short_Break, i, done, brk - t, brk,
                             now + brk - t};
        t -= brk;
    }
}

void where_at_year(benchmark::State& state) {
    auto moments = sessions(state.range(0) * (year_ms / 365));
    std::size_t k = 0;
    for (auto _ : state) {
        const Moment& m = moments[k++ % moments.size()];
        benchmark::DoNotOptimize(where_at(twelve, m.run, m.now));
    }
    state.SetLabel("where_at: division, then at most 12 phases");
}

void walk_year(benchmark::State& state) {
    auto moments = sessions(state.range(0) * (year_ms / 365));
    for (const Moment& m : moments)
        if (walk(twelve, m.run, m.now) != where_at(twelve, m.run, m.now)) state.SkipWithError("the two disagree");
    std::size_t k = 0;
    for (auto _ : state) {
        const Moment& m = moments[k++ % moments.size()];
        benchmark::DoNotOptimize(walk(twelve, m.run, m.now));
    }
    state.SetLabel("walk: every phase since the start");
}

// Ages in days: a day, a month, a year.
BENCHMARK(where_at_year)->Arg(1)->Arg(30)->Arg(365);
BENCHMARK(walk_year)->Arg(1)->Arg(30)->Arg(365);

// Nanoseconds a call over the same moments.
template <class F>
double ns_per_call(const std::vector<Moment>& moments, F f) {
    constexpr int rounds = 50;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Moment& m : moments) benchmark::DoNotOptimize(f(twelve, m.run, m.now));
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - t0;
    return spent.count() / (rounds * double(moments.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nsessions of 12 focus phases a cycle; time per call (the walk / where_at):\n");
    for (int days : {1, 30, 365}) {
        auto moments = sessions(days * (year_ms / 365));
        double fast = ns_per_call(moments, where_at), slow = ns_per_call(moments, walk);
        std::printf("  up to %3d days old: where_at %8.1f ns, walk %10.1f ns, ratio %.1f\n", days, fast, slow,
                    slow / fast);
    }
    return 0;
}
