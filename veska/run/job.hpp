// Jobs: application work on a thread of its own, ended by a `done` mail.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <thread>
#include <vector>

#include "veska/run/mailbox.hpp"

namespace veska {

struct Job_Done {
    bool cancelled = false;
};

// What a job command carries to its work: one value of any type, owned. The work takes
// it (`job_take`) or looks at it (`job_peek`); what is left is freed with the command or
// the job, so a command that never runs, or a job that never starts, frees its data too.
// A command copied copies its value; one that cannot be copied (a secret's) is not, and the
// copy carries nothing.
struct Job_Data {
    void* ptr = nullptr;
    void (*destroy)(void*) = nullptr;
    void* (*copy)(const void*) = nullptr;
    const void* type = nullptr;  // one address per type of value

    Job_Data() = default;
    Job_Data(std::nullptr_t) {}
    Job_Data(void* p, void (*d)(void*), void* (*c)(const void*), const void* t) : ptr(p), destroy(d), copy(c), type(t) {}
    Job_Data(Job_Data&& o) noexcept : ptr(o.ptr), destroy(o.destroy), copy(o.copy), type(o.type) { o.ptr = nullptr; }
    Job_Data(const Job_Data& o) : destroy(o.destroy), copy(o.copy), type(o.type) {
        if (o.ptr && copy) ptr = copy(o.ptr);
    }
    Job_Data& operator=(Job_Data&& o) noexcept {
        if (this != &o) {
            reset();
            ptr = o.ptr;
            destroy = o.destroy;
            copy = o.copy;
            type = o.type;
            o.ptr = nullptr;
        }
        return *this;
    }
    Job_Data& operator=(const Job_Data& o) {
        if (this != &o) *this = Job_Data(o);
        return *this;
    }
    ~Job_Data() { reset(); }
    void reset() {
        if (ptr) destroy(ptr);
        ptr = nullptr;
    }
    explicit operator bool() const { return ptr != nullptr; }
};

namespace job_detail {
template <class T>
inline constexpr char type_tag = 0;
}

// A value already on the heap, adopted.
template <class T>
Job_Data job_data(std::unique_ptr<T> value) {
    void* (*copy)(const void*) = nullptr;
    if constexpr (std::is_copy_constructible_v<T>) copy = [](const void* p) -> void* { return new T(*static_cast<const T*>(p)); };
    return Job_Data(value.release(), [](void* p) { delete static_cast<T*>(p); }, copy, &job_detail::type_tag<T>);
}
template <class T>
Job_Data job_data(T value) {
    static_assert(!std::is_pointer_v<T>, "a job carries a value, not a pointer to one");
    return job_data(std::make_unique<T>(std::move(value)));
}
// The value when it is a T, else null; it stays owned by `d`.
template <class T>
T* job_peek(Job_Data& d) {
    return d.type == &job_detail::type_tag<T> ? static_cast<T*>(d.ptr) : nullptr;
}
template <class T>
const T* job_peek(const Job_Data& d) {
    return d.type == &job_detail::type_tag<T> ? static_cast<const T*>(d.ptr) : nullptr;
}
// The value when it is a T, handed over; else null, and it stays with `d`.
template <class T>
std::unique_ptr<T> job_take(Job_Data& d) {
    T* p = job_peek<T>(d);
    if (p) d.ptr = nullptr;
    return std::unique_ptr<T>(p);
}

struct Job {
    Job_Data data;
    std::uint64_t tag = 0;
    std::shared_ptr<Mailbox> mailbox;
    Handler<Job_Done> on_done;
    void (*work)(Job& job) = nullptr;
    std::string activation_token;  // what a job_with_token was given; empty: none
    std::jthread thread;
    std::atomic<bool> stop{false};      // asked to end early (Cancel, shut-down)
    std::atomic<bool> finished{false};  // work has returned
    // Readable once `stop` is set (an eventfd; -1 if none could be made): work that waits on
    // descriptors waits on it too, so that it sees a stop at once.
    int wake_fd = -1;
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();
};

using Job_List = std::vector<std::shared_ptr<Job>>;

// Starts the work on a new thread; null when there is no work or no thread.
std::shared_ptr<Job> job_start(std::shared_ptr<Mailbox> mb, void (*work)(Job&), Job_Data data,
                               Handler<Job_Done> on_done, std::uint64_t tag, std::string activation_token = {});
// The job's data when it is a T, handed over to the work; else null.
template <class T>
std::unique_ptr<T> job_take(Job& j) {
    return job_take<T>(j.data);
}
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
// Asks the job to end early: sets `stop` and makes `wake_fd` readable.
void job_stop(Job& j);
// At exit: asks every job to stop, gives them `grace_ms` to finish, joins and frees the
// finished ones. Jobs still running are let go: each thread keeps its own record and
// the mailbox alive and posts into the closed mailbox.
void jobs_shutdown(Job_List& jobs, int grace_ms = 1000);

}  // namespace veska
