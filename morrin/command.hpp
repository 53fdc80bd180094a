// Carrying out the commands `update` returns: messages, delays, batches, file reads and
// writes, file dialogs, window operations, thread work, theme changes and quit; and the
// background results that come back as messages.
#pragma once

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "morrin/morrin.hpp"

namespace morrin {

// Deadlines are on the monotonic clock, so a step of the wall clock neither fires a delay
// early nor holds it back.
struct Pending_Delay {
    std::int64_t deadline_ns = 0;
    std::any msg;
};
std::int64_t monotonic_ns();

struct Thread_Pool {
    std::mutex mutex;
    std::vector<std::any> results;  // under `mutex`
    std::atomic<std::int64_t> in_flight{0};
    std::uint32_t wake_event = 0;  // 0: none registered
};
// Starts the op on a thread of its own; a thread that cannot start is reported and dropped.
void thread_op_spawn(std::shared_ptr<Thread_Op> op, Thread_Pool& pool);
// Moves the pool's results to `msgs` in order.
void thread_pool_drain(Thread_Pool& pool, std::vector<std::any>& msgs);

struct Io_State;
// The file I/O of the loop's thread: on an io_uring ring, or on threads when no ring can be
// set up (`use_ring` false forces that). Null only when no memory is left.
std::unique_ptr<Io_State, void (*)(Io_State*)> io_state_new(SDL_Window* dialog_parent, bool use_ring);
bool io_uses_ring(const Io_State& io);
// The SDL event type with which finished background work ends the loop's idle wait.
void io_set_wake_event(Io_State& io, std::uint32_t type);
// Pushes one event of `type` (nothing for 0).
void wake_loop(std::uint32_t type);
// Runs the completions of finished operations without waiting.
void io_poll(Io_State& io);
// Delivers finished reads, then writes, then dialogs, each as its result's message.
void io_deliver(Io_State& io, std::vector<std::any>& msgs);
// Waits for operations still running (the loop's shutdown); their results are dropped.
void io_wait_idle(Io_State& io);
bool io_busy(const Io_State& io);

struct Command_Env {
    std::vector<std::any>* msgs = nullptr;
    std::vector<Pending_Delay>* pending = nullptr;
    Io_State* io = nullptr;
    std::vector<Window_Op>* windows_pending = nullptr;
    Thread_Pool* thread_pool = nullptr;
    Theme* theme = nullptr;
    bool* quit_requested = nullptr;
    std::int64_t now_ns = 0;  // monotonic
};
void process_command(const Command& cmd, Command_Env& env);

// Moves every delay due at `now_ns`, in list order, into `msgs`.
void delays_due(std::vector<Pending_Delay>& pending, std::int64_t now_ns, std::vector<std::any>& msgs);
// Milliseconds until the earliest delay, rounded up (0 when one is due); -1 with none.
std::int64_t delays_wait_ms(const std::vector<Pending_Delay>& pending, std::int64_t now_ns);

}  // namespace morrin
