// Work shared out over threads: a loop over items, and a queue of jobs.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <thread>

namespace backupcore {

unsigned worker_count(unsigned asked) {
    if (asked) return asked;
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 64u);
}

void parallel_for(std::size_t items, unsigned threads, const std::function<void(std::size_t, unsigned)>& fn) {
    threads = unsigned(std::min<std::size_t>(worker_count(threads), std::max<std::size_t>(items, 1)));
    std::atomic<std::size_t> next{0};
    auto run = [&](unsigned worker) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < items;) fn(i, worker);
    };
    if (threads <= 1) {
        run(0);
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, t);
    run(0);
}

}  // namespace backupcore
