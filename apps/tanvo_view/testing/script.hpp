// The update step driven on a virtual clock: messages sent now, the delayed messages the
// update step returns kept with their due time and delivered when the clock reaches it,
// and the jobs it starts kept for the test to look at or run.
#pragma once

#include <cstdint>
#include <vector>

#include "apps/tanvo_view/core/state.hpp"

namespace tanvo_view::testing {

struct Script {
    State& s;
    std::int64_t now = 0;
    struct Due {
        std::int64_t at = 0;
        Msg msg;
    };
    std::vector<Due> pending;           // in the order queued
    std::vector<veska::Cmd_Core> jobs;  // started and not yet looked at
    int cancels = 0;

    void send(Msg m);
    // Moves the clock on by ms, delivering every delayed message due by then in time order.
    void advance(std::int64_t ms);
    // How many delayed messages of this kind are pending.
    template <class T>
    int pending_of() const {
        int n = 0;
        for (const Due& d : pending) n += std::holds_alternative<T>(d.msg);
        return n;
    }
    // Runs the jobs started so far with `work`, each on this thread, and sends what they post.
    void run_jobs(void (*work)(veska::Job&));
    void take(Cmd& c);
};

}  // namespace tanvo_view::testing
