/*
 * Runs each job on a thread of its own and brings its end back to the loop thread through the
 * mailbox. The thread shares ownership of its `Job`, so the record outlives removal from the list.
 * A stop is only a request, made through a flag and an eventfd that the work has to watch.
 */
#include "veska/run/job.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace veska {

std::shared_ptr<Job> job_start(std::shared_ptr<Mailbox> mb, void (*work)(Job&), Job_Data data,
                               Handler<Job_Done> on_done, std::uint64_t tag, std::string activation_token) {
    if (!work || !mb) return nullptr;
    auto j = std::make_shared<Job>();
    j->data = std::move(data);
    j->activation_token = std::move(activation_token);
    j->tag = tag;
    j->mailbox = std::move(mb);
    j->on_done = std::move(on_done);
    j->work = work;
    // Made before the thread starts, so the work can wait on it from its first instruction.
    j->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::error_code failed;
    try {
        j->thread = std::jthread([j] {
            j->work(*j);
            j->finished.store(true, std::memory_order_release);
            mailbox_post(*j->mailbox, Mail{.item = j});  // the last act
        });
    } catch (const std::system_error& e) {
        failed = e.code();
    }
    if (failed) return nullptr;
    return j;
}

void job_end(Job_List& jobs, const std::shared_ptr<Job>& j, Msg_Queue& out) {
    handler_deliver(j->on_done, Job_Done{j->stop.load(std::memory_order_acquire)}, j->tag, out);
    // Posting the mail was the thread's last act, so this join is short.
    if (j->thread.joinable()) j->thread.join();
    auto it = std::ranges::find(jobs, j);
    if (it != jobs.end()) jobs.erase(it);
}

Job::~Job() {
    if (wake_fd >= 0) ::close(wake_fd);
}

void job_stop(Job& j) {
    j.stop.store(true, std::memory_order_release);
    std::uint64_t one = 1;
    if (j.wake_fd >= 0) (void)!::write(j.wake_fd, &one, sizeof one);  // a full counter is readable already
}

void jobs_cancel(Job_List& jobs, std::uint64_t tag) {
    for (auto& j : jobs)
        if (j->tag == tag) job_stop(*j);
}

void jobs_shutdown(Job_List& jobs, int grace_ms) {
    for (auto& j : jobs) job_stop(*j);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    while (!jobs.empty() && std::chrono::steady_clock::now() < until &&
           !std::ranges::all_of(jobs, [](auto& j) { return j->finished.load(std::memory_order_acquire); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // `finished` is set before the final post, so joining also waits for that post. A detached job
    // may free its record on its own thread, where a `jthread` still joinable would try to join
    // itself.
    for (auto& j : jobs) {
        if (j->finished.load(std::memory_order_acquire))
            j->thread.join();
        else
            j->thread.detach();  // its thread holds the record until it ends
    }
    jobs.clear();
}

}  // namespace veska
