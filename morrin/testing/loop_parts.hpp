// The loop's command machinery without a window, for tests of commands and file operations.
#pragma once

#include <chrono>

#include "morrin/command.hpp"
#include "testkit/testkit.hpp"

namespace morrin::testing_cmd {

struct Loop_Parts {
    std::vector<std::any> msgs;
    std::vector<Pending_Delay> pending;
    std::vector<Window_Op> windows;
    Thread_Pool pool;
    Theme theme;
    bool quit = false;
    std::unique_ptr<Io_State, void (*)(Io_State*)> io{nullptr, nullptr};

    explicit Loop_Parts(bool ring) : io(io_state_new(nullptr, ring)) {}
    Command_Env env(std::int64_t now = 0) { return {&msgs, &pending, io.get(), &windows, &pool, &theme, &quit, now}; }
    // Polls and delivers until `count` messages are there (or 30 s pass).
    bool wait_msgs(std::size_t count) {
        return testkit::wait_for(
            [&] {
                io_poll(*io);
                io_deliver(*io, msgs);
                thread_pool_drain(pool, msgs);
                return msgs.size() >= count;
            },
            std::chrono::seconds(30));
    }
};

}  // namespace morrin::testing_cmd
