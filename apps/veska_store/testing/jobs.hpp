// The store's tests: one job run to its end on a thread of its own, and what it posted.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "apps/veska_store/state/msg.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"

namespace store_test {

// Runs `work` with `data` and waits for it to end; the store messages it posted, in order.
// Nothing when the job did not start or had not ended by `deadline` (it is still waited for).
inline std::optional<std::vector<veska_store::Msg>> run_job(void (*work)(veska::Job&), veska::Job_Data data,
                                               std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto mb = std::make_shared<veska::Mailbox>();
    auto job = veska::job_start(mb, work, std::move(data), {}, 0);
    if (!job) return std::nullopt;
    const bool ended = ::testkit::wait_for([&] { return job->finished.load(); }, deadline);
    job->thread.join();
    if (!ended) return std::nullopt;
    std::vector<veska_store::Msg> got;
    for (auto& m : veska::mailbox_take(*mb))
        if (const auto* msg = veska::msg_get<veska_store::Msg>(m.msg)) got.push_back(*msg);
    return got;
}

}  // namespace store_test
