// Benchmark mode (TQ_CLIPS_BENCH=1): the editor times how soon it is ready, how smoothly it
// plays and how fast it exports, prints each report as a "clips-bench" line and quits.
#pragma once

#include <format>
#include <string_view>

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

// TQ_CLIPS_BENCH is exactly "1".
bool bench_wanted();

struct Cpu_Secs {
    double total = 0, system = 0;  // user plus system, and system alone
};
// The processor time of this process, or of its finished children; zero when unreadable.
Cpu_Secs cpu_secs(bool children);

// Writes "clips-bench <text>" and a newline to standard error.
void bench_line(std::string_view text);
template <class... A>
void bench_say(std::format_string<A...> f, A&&... a) {
    bench_line(std::format(f, std::forward<A>(a)...));
}

// The benchmark's step of the update cycle at monotonic time `now` (ns): the phases' starts,
// their reports, and at the end the command that quits.
Cmd bench_follow(State& s, std::int64_t now);

}  // namespace veska_clips
