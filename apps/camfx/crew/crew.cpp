/*
 * Runs a pass in parallel on threads that live as long as the crew. crew_run stores the job, sets
 * the count of running parts and releases one semaphore per worker; it then does part 0 itself and
 * sleeps until the last worker has counted down to 0. Freeing the crew wakes the workers the same
 * way, with `quit` set.
 */
#include "apps/camfx/crew/crew.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

namespace camfx {

struct Crew {
    int count = 1;
    std::array<std::thread, 3> threads;
    std::array<std::binary_semaphore, 3> go{std::binary_semaphore{0}, std::binary_semaphore{0},
                                            std::binary_semaphore{0}};
    std::mutex done_lock;
    std::condition_variable done_cond;
    int running = 0;  // workers' parts still running, under done_lock
    std::atomic<bool> quit = false;
    Crew_Job job = nullptr;
    void* user = nullptr;
};

namespace {

void crew_start(Crew& c, int index) {
    for (;;) {
        // The matching release makes the `job` and `quit` written before it visible here.
        c.go[index].acquire();
        if (c.quit.load(std::memory_order_acquire)) return;
        c.job(c.user, index + 1, c.count);
        std::lock_guard l(c.done_lock);
        if (--c.running == 0) c.done_cond.notify_one();
    }
}

}  // namespace

int crew_parts(int processors) {
    if (processors < 4) return 1;
    return std::clamp(processors / 2, 1, 4);
}

int crew_processors() {
    // 1024 bytes of mask have room for 8192 processors; a single cpu_set_t may be too small on
    // large machines.
    cpu_set_t set[1024 / sizeof(cpu_set_t) + 1];
    if (sched_getaffinity(0, 1024, set) != 0) return 0;
    return CPU_COUNT_S(1024, set);
}

Crew_Ptr crew_make(int processors, void* user) {
    Crew_Ptr c(new Crew);
    c->user = user;
    c->count = crew_parts(processors);
    for (int i = 0; i < c->count - 1; ++i) c->threads[i] = std::thread(crew_start, std::ref(*c), i);
    return c;
}

void Crew_Free::operator()(Crew* c) const {
    if (!c) return;
    // Must come before the releases, or a woken worker would run a job instead of leaving.
    c->quit.store(true, std::memory_order_release);
    for (int i = 0; i < c->count - 1; ++i) {
        c->go[i].release();
        c->threads[i].join();
    }
    c->count = 0;
    delete c;
}

int crew_count(const Crew& c) { return c.count; }

int crew_threads(const Crew& c) {
    return int(std::count_if(c.threads.begin(), c.threads.end(), [](const std::thread& t) { return t.joinable(); }));
}

void crew_run(Crew& c, Crew_Job job) {
    if (c.count < 2) {
        job(c.user, 0, 1);
        return;
    }
    c.job = job;
    {
        std::lock_guard l(c.done_lock);
        // Set before any release: a quick worker may count down at once.
        c.running = c.count - 1;
    }
    for (int i = 0; i < c.count - 1; ++i) c.go[i].release();
    job(c.user, 0, c.count);
    std::unique_lock l(c.done_lock);
    // The predicate also covers workers that finished before this wait began.
    c.done_cond.wait(l, [&] { return c.running == 0; });
}

}  // namespace camfx
