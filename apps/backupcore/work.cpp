// Work shared out over threads: a loop over items, and a queue of jobs.
#include "apps/backupcore/internal.hpp"

#include <malloc.h>
#include <algorithm>
#include <mutex>
#include <thread>

namespace backupcore {

// glibc raises its threshold for handing large blocks to mmap as they are freed, and
// then keeps them in each thread's arena: the engine's chunk and pack buffers (megabytes
// each) stayed held by every thread, so a backup's memory grew with its threads. A fixed
// threshold returns them when freed.
static void settle_allocator() {
    static std::once_flag once;
    std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 4 << 20); });
}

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
    settle_allocator();
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, t);
    run(0);
}

}  // namespace backupcore

namespace backupcore {

void pool_start(Pool& pool, unsigned threads) {
    settle_allocator();
    pool.size = worker_count(threads);
    pool.threads.reserve(pool.size);
    for (unsigned w = 0; w < pool.size; ++w)
        pool.threads.emplace_back([&pool, w] {
            std::unique_lock hold(pool.guard);
            for (;;) {
                pool.work.wait(hold, [&] { return pool.closing || !pool.urgent.empty() || !pool.normal.empty(); });
                std::deque<Pool::Job>& q = !pool.urgent.empty() ? pool.urgent : pool.normal;
                if (q.empty()) return;  // closing, and nothing left
                Pool::Job job = std::move(q.front());
                q.pop_front();
                ++pool.running;
                hold.unlock();
                job(w);
                hold.lock();
                --pool.running;
                pool.quiet.notify_all();
            }
        });
}

void pool_submit(Pool& pool, Pool::Job job, bool urgent) {
    {
        std::lock_guard hold(pool.guard);
        (urgent ? pool.urgent : pool.normal).push_back(std::move(job));
    }
    pool.work.notify_one();
}

bool pool_help(Pool& pool, unsigned worker) {
    Pool::Job job;
    {
        std::lock_guard hold(pool.guard);
        if (pool.urgent.empty()) return false;
        job = std::move(pool.urgent.front());
        pool.urgent.pop_front();
        ++pool.running;
    }
    job(worker);
    {
        std::lock_guard hold(pool.guard);
        --pool.running;
    }
    pool.quiet.notify_all();
    return true;
}

void pool_wait(Pool& pool, const std::function<bool()>& done, const std::function<void()>& meanwhile) {
    std::unique_lock hold(pool.guard);
    while (!done()) {
        pool.quiet.wait_for(hold, std::chrono::milliseconds(500));
        if (meanwhile) {
            hold.unlock();
            meanwhile();
            hold.lock();
        }
    }
}

void pool_notify(Pool& pool) {
    {
        std::lock_guard hold(pool.guard);
    }
    pool.quiet.notify_all();
}

std::size_t pool_queued(Pool& pool) {
    std::lock_guard hold(pool.guard);
    return pool.normal.size() + pool.urgent.size() + pool.running;
}

void pool_finish(Pool& pool) {
    {
        std::lock_guard hold(pool.guard);
        pool.closing = true;
    }
    pool.work.notify_all();
    pool.threads.clear();  // joins: the workers leave when the queues are empty
}

Pool::~Pool() {
    pool_finish(*this);
}

}  // namespace backupcore
