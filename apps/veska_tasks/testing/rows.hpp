// Snapshots written by hand for the model's and the update step's tests.
#pragma once

#include <string>

#include "apps/veska_tasks/sample/snapshot.hpp"

namespace veska_tasks::testing {

inline PSample row(std::int64_t pid, std::int64_t ppid, std::string app, std::uint64_t ticks = 0,
                   std::uint64_t start = 100) {
    PSample r;
    r.pid = pid;
    r.ppid = ppid;
    r.start_time = start;
    r.name = app;
    r.app = std::move(app);
    r.user = "u";
    r.ticks = ticks;
    r.mem_kb = 10;
    r.threads = 1;
    return r;
}

}  // namespace veska_tasks::testing
