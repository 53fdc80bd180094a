// Jobs: application work on a thread of its own, ended by a `done` mail.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "veska/run/mailbox.hpp"

namespace veska {

struct Job_Done {
    bool cancelled = false;
};

struct Job {
    void* data = nullptr;
    std::uint64_t tag = 0;
    std::shared_ptr<Mailbox> mailbox;
    Handler<Job_Done> on_done;
    void (*work)(Job& job) = nullptr;
    std::jthread thread;
    std::atomic<bool> stop{false};      // asked to end early (Cancel, shut-down)
    std::atomic<bool> finished{false};  // work has returned
};

using Job_List = std::vector<std::shared_ptr<Job>>;

// Starts the work on a new thread; null when there is no work or no thread.
std::shared_ptr<Job> job_start(std::shared_ptr<Mailbox> mb, void (*work)(Job&), void* data,
                               Handler<Job_Done> on_done, std::uint64_t tag);
// From the work procedure: whether it should return now, and how it posts a message.
inline bool job_stopped(const Job& j) {
    return j.stop.load(std::memory_order_acquire);
}
template <class M>
void job_post(Job& j, M msg) {
    mailbox_post(*j.mailbox, Mail{box_msg(std::move(msg))});
}
// The end of a job on the loop thread: delivers Job_Done, joins the thread, removes
// the job from the list (when it is there) and frees it.
void job_end(Job_List& jobs, const std::shared_ptr<Job>& j, Msg_Queue& out);
// Asks every job with this tag to stop.
void jobs_cancel(Job_List& jobs, std::uint64_t tag);
// At exit: asks every job to stop, gives them `grace_ms` to finish, joins and frees the
// finished ones. Jobs still running are let go: each thread keeps its own record and
// the mailbox alive and posts into the closed mailbox.
void jobs_shutdown(Job_List& jobs, int grace_ms = 1000);

}  // namespace veska
