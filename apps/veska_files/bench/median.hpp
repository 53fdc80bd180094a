// The benchmarks' one timing: the median wall time of `runs` calls, in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace veska_files::bench {

template <class F>
double median_ms(int runs, F f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::ranges::sort(ms);
    return ms[ms.size() / 2];
}

}  // namespace veska_files::bench
