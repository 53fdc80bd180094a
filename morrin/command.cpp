/*
 * Carries out the commands that updates return and brings their results back as messages.
 * Immediate messages, delays and window operations go into lists the loop works through, while
 * thread work runs detached and posts to the pool. The loop collects those results with
 * thread_pool_drain and delays_due, on its own thread, so only the pool's results need the lock.
 */
#include "morrin/command.hpp"

#include <time.h>

#include <cstdio>
#include <thread>

namespace morrin {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Can be called from a worker, as SDL_PushEvent may be used from any thread. Type 0 means none was
// registered.
void wake_loop(std::uint32_t type) {
    if (type == 0) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

void thread_pool_post(Thread_Pool& pool, std::any msg) {
    std::lock_guard lock(pool.mutex);
    pool.results.push_back(std::move(msg));
}

// The worker keeps a reference to the pool, which must outlive it; shutdown waits for in_flight to
// reach 0 for that reason. An operation without a worker is ignored.
void thread_op_spawn(std::shared_ptr<Thread_Op> op, Thread_Pool& pool) {
    if (!op || !op->worker) return;
    // Counted before the thread exists, so shutdown can't see 0 while one is starting. If it can't
    // start, the count is taken back and no message comes.
    pool.in_flight.fetch_add(1);
    try {
        std::thread([op = std::move(op), &pool] {
            op->worker(pool);
            // The wake first: once nothing is in flight the loop may shut SDL down.
            wake_loop(pool.wake_event);
            pool.in_flight.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "morrin: thread.create_and_start failed; cmd_thread work will not run\n");
        pool.in_flight.fetch_sub(1);
    }
}

void thread_pool_drain(Thread_Pool& pool, std::vector<std::any>& msgs) {
    std::lock_guard lock(pool.mutex);
    for (auto& m : pool.results) msgs.push_back(std::move(m));
    pool.results.clear();
}

// Messages come out in the order the delays were added, not by deadline, when several are due in
// one turn.
void delays_due(std::vector<Pending_Delay>& pending, std::int64_t now_ns, std::vector<std::any>& msgs) {
    std::erase_if(pending, [&](Pending_Delay& d) {
        if (d.deadline_ns > now_ns) return false;
        msgs.push_back(std::move(d.msg));
        return true;
    });
}

// The wait until the nearest deadline: 0 when one has passed, -1 when none is pending.
std::int64_t delays_wait_ms(const std::vector<Pending_Delay>& pending, std::int64_t now_ns) {
    std::int64_t best = -1;
    for (const auto& d : pending) {
        // Rounded up: a delay less than a millisecond away is waited for, not spun on.
        std::int64_t ms = d.deadline_ns <= now_ns ? 0 : (d.deadline_ns - now_ns + 999'999) / 1'000'000;
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

void io_start(Io_State& io, const Async_Op& op);

void process_command(const Command& cmd, Command_Env& env) {
    switch (cmd.kind) {
        case Command_Kind::Msg:
            env.msgs->push_back(cmd.msg);
            break;
        case Command_Kind::Delay:
            // The delay is in seconds: 0.25 adds 250,000,000 ns to the time the caller set in
            // now_ns.
            env.pending->push_back({env.now_ns + std::int64_t(double(cmd.delay) * 1e9), cmd.msg});
            break;
        case Command_Kind::Batch:
            // In order and depth first, so a batch within a batch finishes before the command
            // after it.
            for (const Command& c : cmd.batch) process_command(c, env);
            break;
        case Command_Kind::Async:
            if (cmd.op && env.io) io_start(*env.io, *cmd.op);
            break;
        case Command_Kind::Window:
        case Command_Kind::Window_Also:
            // Only queued: the loop opens and closes windows after the pass of updates.
            if (cmd.window_op) env.windows_pending->push_back(*cmd.window_op);
            break;
        case Command_Kind::Thread:
            if (cmd.thread_op) thread_op_spawn(cmd.thread_op, *env.thread_pool);
            break;
        case Command_Kind::Set_Theme:
            if (cmd.theme) *env.theme = *cmd.theme;
            break;
        case Command_Kind::Quit:
            *env.quit_requested = true;
            break;
        case Command_Kind::None:
            break;
    }
}

}  // namespace morrin
