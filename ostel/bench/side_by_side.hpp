// The benchmarks' own main: runs them as Google Benchmark does, then prints each of the
// text library's rows beside its peer's as a ratio of times (above 1: the peer is faster).
// Rows pair by name: "family_ostel/rest" beside "family_<peer>/rest". The table starts with
// what the program's two sides do. Each row's time is processor time, the least of its
// repetitions (--benchmark_repetitions=N), so that a loaded machine moves the ratios less.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostel_bench {

struct Ratio_Reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> seconds;  // per iteration, the least of the repetitions
    std::vector<std::string> order;
    const char* what = "";  // what both sides of each row do

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.skipped || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const double t = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (!seconds.contains(name)) {
                order.push_back(name);
                seconds[name] = t;
            }
            seconds[name] = std::min(seconds[name], t);
        }
    }

    static std::string human(double s) {
        char buf[32];
        if (s >= 1e-3)
            std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
        else if (s >= 1e-6)
            std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
        else
            std::snprintf(buf, sizeof buf, "%.1f ns", s * 1e9);
        return buf;
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const std::string& name : order) {
            const std::size_t slash = name.find('/');
            const std::string family = name.substr(0, slash),
                              rest = slash == std::string::npos ? "" : name.substr(slash);
            const std::size_t at = family.rfind("_ostel");
            if (at == std::string::npos || at + 6 != family.size()) continue;
            for (const auto& [other, t] : seconds) {
                const std::size_t os = other.find('/');
                const std::string of = other.substr(0, os), orest = os == std::string::npos ? "" : other.substr(os);
                if (orest != rest || of.size() <= at + 1 || of.compare(0, at + 1, family, 0, at + 1) != 0 ||
                    of == family)
                    continue;
                if (!header) {
                    std::printf("\n%s\n", what);
                    std::printf("\n%-44s %12s %12s %-10s %7s\n", "row (ostel beside peer)", "ostel", "peer", "peer",
                                "ratio");
                    header = true;
                }
                const double mine = seconds[name];
                std::printf("%-44s %12s %12s %-10s %7.2f\n", (family.substr(0, at) + rest).c_str(), human(mine).c_str(),
                            human(t).c_str(), of.substr(at + 1).c_str(), t > 0 ? mine / t : 0.0);
            }
        }
        std::fflush(stdout);
    }
};

// Rows timed in alternation, for a machine others load: each round runs the text
// library's side of a row and then the peer's on the same work, and the row's ratio is the
// median of its rounds' ratios, so load that comes and goes falls on both sides alike.
struct Paired_Row {
    std::string name;
    std::function<void()> ostel, peer;  // one round's work of each side
    int rounds = 200;
};

inline void run_paired(const std::vector<Paired_Row>& rows, const char* peer, const char* what) {
    using clock = std::chrono::steady_clock;
    std::printf(
        "%s\nRounds alternate between the sides; times are means per round, the ratio the median of "
        "the rounds'.\n\n%-44s %12s %12s %-10s %7s\n",
        what, "row (ostel beside peer)", "ostel", "peer", "peer", "ratio");
    for (const Paired_Row& row : rows) {
        row.ostel(), row.peer();  // warm both sides up
        std::vector<double> ratios;
        double mine = 0, theirs = 0;
        for (int r = 0; r < row.rounds; ++r) {
            const auto t0 = clock::now();
            row.ostel();
            const auto t1 = clock::now();
            row.peer();
            const auto t2 = clock::now();
            const double a = std::chrono::duration<double>(t1 - t0).count();
            const double b = std::chrono::duration<double>(t2 - t1).count();
            mine += a, theirs += b;
            if (b > 0) ratios.push_back(a / b);
        }
        std::sort(ratios.begin(), ratios.end());
        const double n = row.rounds > 0 ? double(row.rounds) : 1.0;
        std::printf("%-44s %12s %12s %-10s %7.2f\n", row.name.c_str(), Ratio_Reporter::human(mine / n).c_str(),
                    Ratio_Reporter::human(theirs / n).c_str(), peer, ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
        std::fflush(stdout);
    }
}

// Runs the registered benchmarks with the ratio table, or with --paired the rows paired
// makes, in alternation beside the peer (--paired=TEXT: the rows whose name holds TEXT).
inline int run_side_by_side(int argc, char** argv, const char* what, const char* peer,
                            const std::function<std::vector<Paired_Row>()>& paired) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--paired" && !arg.starts_with("--paired=")) continue;
        const std::string want = arg.size() > 9 ? arg.substr(9) : "";
        std::vector<Paired_Row> rows = paired();
        std::erase_if(rows, [&](const Paired_Row& r) { return r.name.find(want) == std::string::npos; });
        run_paired(rows, peer, what);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Ratio_Reporter reporter;
    reporter.what = what;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace ostel_bench
