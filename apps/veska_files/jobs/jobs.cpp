/*
 * Keeps a mutex-guarded table of transfer jobs through which worker threads and the UI steer each
 * other without sharing pointers. A job enters running or queued; its worker passes the gate, adds
 * progress and finishes, while the UI pauses, releases, cancels or promotes it by setting flags
 * the worker polls. Questions work the same way: the worker raises a flag and sleeps in short
 * steps until an answer, a stop or the record's removal shows up. The UI draws from copied views,
 * and transfer speeds are worked out from those copies alone, outside the table.
 */
#include "apps/veska_files/jobs/jobs.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace veska_files {

namespace {

struct Transfer_Job {
    FS_Op op = FS_Op::Copy;
    Job_State state = Job_State::Waiting;
    // Workers obey these flags, not `state`: the gate reads only them, while `state` serves the
    // views and decides whether a new job must queue.
    bool queued = false, paused = false, stop = false;
    std::int64_t items_done = 0, items_total = 0, bytes_done = 0, bytes_total = 0;
    std::string current, message, label;
    // Wall-clock time of the end; 0 doubles as "not ended", which makes the snapshot give 0
    // seconds since the end.
    std::int64_t ended_ns = 0;
    bool asking = false;
    std::string ask_path, ask_error;
    Err_Decision answer = Err_Decision::Retry;
    bool answered = false, skip_all = false;
    bool pass_asking = false, pass_retry = false, pass_answered = false, pass_ok = false;
    std::string pass_archive;
    std::vector<unsigned char> password;
    std::function<void()> report;
    std::int64_t reported_ns = 0;  // CLOCK_MONOTONIC
};

std::mutex _jobs_mu;
std::unordered_map<std::int64_t, std::unique_ptr<Transfer_Job>> _jobs;

// The caller must hold `_jobs_mu` and drop the pointer before unlocking, since a removal on
// another thread frees the record.
Transfer_Job* find(std::int64_t id) {
    auto it = _jobs.find(id);
    return it == _jobs.end() ? nullptr : it->second.get();
}

std::int64_t wall_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t mono_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A wait that a signal does not cut short.
void pause_ms(long ms) {
    // Splits the time because nanosleep wants nanoseconds below one second: 120 ms gives 0 s and
    // 120,000,000 ns. On a signal the remainder is written back into `left`, so the loop sleeps
    // only what is still owed.
    timespec left{ms / 1000, (ms % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool any_active_locked() {
    return std::ranges::any_of(_jobs, [](const auto& kv) { return unfinished(kv.second->state); });
}

}  // namespace

bool job_insert(std::int64_t id, FS_Op op, std::string label) {
    auto job = std::make_unique<Transfer_Job>();
    job->op = op;
    job->label = std::move(label);
    std::lock_guard lock(_jobs_mu);
    // Asked before the new record goes in: it would otherwise count itself and each job would
    // queue. Paused and waiting jobs count as unfinished too, so they also hold a newcomer back.
    const bool queued = any_active_locked();
    job->queued = queued;
    job->state = queued ? Job_State::Waiting : Job_State::Running;
    _jobs[id] = std::move(job);
    return queued;
}

namespace {
// The bytes overwritten with zeros (in a way the compiler keeps), then emptied.
void zero(std::vector<unsigned char>& v) {
    // Writes through a volatile pointer can't be dropped as dead stores. They must come before
    // `clear()`, which sets the size to 0 but leaves the old bytes in the buffer.
    volatile unsigned char* p = v.data();
    for (std::size_t i = 0; i < v.size(); ++i) p[i] = 0;
    v.clear();
}
}  // namespace

void job_remove(std::int64_t id) {
    // Takes the record out of the table under the lock, so the wiping and the freeing happen after
    // it is released. A worker still asking finds no record at its next look and gives up.
    std::unique_ptr<Transfer_Job> gone;
    {
        std::lock_guard lock(_jobs_mu);
        auto it = _jobs.find(id);
        if (it == _jobs.end()) return;
        gone = std::move(it->second);
        _jobs.erase(it);
    }
    zero(gone->password);
}

bool jobs_any_active() {
    std::lock_guard lock(_jobs_mu);
    return any_active_locked();
}

bool jobs_any_present() {
    std::lock_guard lock(_jobs_mu);
    return !_jobs.empty();
}

std::vector<Job_View> jobs_snapshot() {
    std::vector<Job_View> out;
    {
        std::lock_guard lock(_jobs_mu);
        out.reserve(_jobs.size());
        const std::int64_t now = wall_ns();
        for (const auto& [id, j] : _jobs)
            out.push_back({.id = id,
                           .op = j->op,
                           .state = j->state,
                           .items_done = j->items_done,
                           .items_total = j->items_total,
                           .bytes_done = j->bytes_done,
                           .bytes_total = j->bytes_total,
                           .label = j->label,
                           .current = j->current,
                           .message = j->message,
                           .since_end = j->ended_ns ? double(now - j->ended_ns) / 1e9 : 0,
                           .asking = j->asking,
                           .ask_path = j->ask_path,
                           .ask_error = j->ask_error,
                           .pass_asking = j->pass_asking,
                           .pass_retry = j->pass_retry,
                           .pass_archive = j->pass_archive});
    }
    // The hash map has no useful order, so the copies are sorted by id, after the lock is
    // released.
    std::ranges::sort(out, {}, &Job_View::id);
    return out;
}

void _job_reporter(std::int64_t id, std::function<void()> report) {
    std::lock_guard lock(_jobs_mu);
    if (Transfer_Job* j = find(id)) {
        j->report = std::move(report);
        // Makes the next counted step look long overdue, so a new reporter hears of it without
        // waiting out the gap.
        j->reported_ns = 0;
    }
}

void _job_add(std::int64_t id, std::int64_t items, std::int64_t bytes, std::string_view name) {
    std::function<void()> report;
    {
        std::lock_guard lock(_jobs_mu);
        Transfer_Job* j = find(id);
        if (!j) return;
        j->items_done += items;
        j->bytes_done += bytes;
        if (!name.empty()) j->current = name;
        if ((items == 0 && bytes == 0) || !j->report) return;
        // Timed, not counted: a job of many small items reports as often as one of a few
        // large ones, and the step that completes the count is never held back.
        const std::int64_t now = mono_ns();
        // True just for the step that crosses the total: with 10 items, going from 9 to 10 passes,
        // but a further step to 11 fails because 11 - 1 is not below 10, and falls back to the
        // timed rule.
        const bool last = items >= 1 && j->items_done >= j->items_total && j->items_done - items < j->items_total;
        if (!last && now - j->reported_ns < job_report_gap_ms * 1'000'000) return;
        j->reported_ns = now;
        report = j->report;
    }
    // Runs on a copy with the lock released, because the mutex is not recursive and a callback
    // that read the table would deadlock.
    report();
}

void _job_totals(std::int64_t id, std::int64_t items, std::int64_t bytes) {
    std::lock_guard lock(_jobs_mu);
    if (Transfer_Job* j = find(id)) {
        j->items_total = items;
        j->bytes_total = bytes;
    }
}

void _job_finish(std::int64_t id, Job_State end, const std::string& message) {
    std::lock_guard lock(_jobs_mu);
    Transfer_Job* j = find(id);
    if (!j) return;
    j->state = end;
    j->ended_ns = wall_ns();
    if (!message.empty()) j->message = message;
}

bool _job_flags(std::int64_t id, bool& queued, bool& paused) {
    std::lock_guard lock(_jobs_mu);
    const Transfer_Job* j = find(id);
    queued = j && j->queued;
    paused = j && j->paused;
    return j && j->stop;
}

bool _job_gate(std::int64_t id) {
    bool queued = false, paused = false;
    // Stop is looked at before the waiting flags, so a cancelled job leaves even while queued or
    // paused.
    if (_job_flags(id, queued, paused)) return true;
    while (queued || paused) {
        pause_ms(120);
        if (_job_flags(id, queued, paused)) return true;
    }
    return false;
}

void job_pause(std::int64_t id, bool on) {
    std::lock_guard lock(_jobs_mu);
    Transfer_Job* j = find(id);
    if (!j) return;
    j->paused = on;
    // A waiting job only gets the flag; its state stays Waiting until a release turns it into
    // Paused.
    if (on && j->state == Job_State::Running) j->state = Job_State::Paused;
    if (!on && j->state == Job_State::Paused) j->state = Job_State::Running;
}

void job_release(std::int64_t id) {
    std::lock_guard lock(_jobs_mu);
    Transfer_Job* j = find(id);
    if (!j) return;
    j->queued = false;
    if (j->state == Job_State::Waiting) j->state = j->paused ? Job_State::Paused : Job_State::Running;
}

void job_cancel(std::int64_t id) {
    std::lock_guard lock(_jobs_mu);
    if (Transfer_Job* j = find(id)) j->stop = true;
}

void job_promote_next() {
    std::lock_guard lock(_jobs_mu);
    Transfer_Job* next = nullptr;
    std::int64_t lowest = 0;
    // The map is unordered, so the whole table is searched for the lowest queued id.
    for (const auto& [id, j] : _jobs)
        if (j->queued && (!next || id < lowest)) {
            next = j.get();
            lowest = id;
        }
    if (!next) return;
    next->queued = false;
    if (next->state == Job_State::Waiting) next->state = Job_State::Running;
}

Err_Decision job_ask_error(std::int64_t id, const std::string& path, const std::string& error) {
    {
        std::lock_guard lock(_jobs_mu);
        Transfer_Job* j = find(id);
        if (!j) return Err_Decision::Cancel;
        if (j->skip_all) return Err_Decision::Skip;
        j->ask_path = path;
        j->ask_error = error;
        // Clears an answer left from the previous question, which would otherwise be taken for
        // this one.
        j->answered = false;
        j->asking = true;
    }
    for (;;) {
        pause_ms(60);
        // The lock lives for one pass of the loop, so it is free during each sleep and the UI can
        // answer. The job is looked up afresh because it may have been removed meanwhile.
        std::lock_guard lock(_jobs_mu);
        Transfer_Job* j = find(id);
        if (!j) return Err_Decision::Cancel;
        if (j->stop) {
            j->asking = false;
            return Err_Decision::Cancel;
        }
        if (!j->answered) continue;
        j->asking = false;
        // The question that gets Skip_All returns it as is; later ones return Skip before asking.
        if (j->answer == Err_Decision::Skip_All) j->skip_all = true;
        return j->answer;
    }
}

void job_answer_error(std::int64_t id, Err_Decision d) {
    std::lock_guard lock(_jobs_mu);
    Transfer_Job* j = find(id);
    if (!j) return;
    j->answer = d;
    j->answered = true;
    j->asking = false;
}

bool job_ask_password(std::int64_t id, const std::string& archive, bool retry, std::vector<unsigned char>& out) {
    {
        std::lock_guard lock(_jobs_mu);
        Transfer_Job* j = find(id);
        if (!j) return false;
        j->pass_archive = archive;
        j->pass_retry = retry;
        j->pass_answered = false;
        j->pass_asking = true;
    }
    for (;;) {
        pause_ms(60);
        std::lock_guard lock(_jobs_mu);
        Transfer_Job* j = find(id);
        if (!j) return false;
        if (j->stop) {
            j->pass_asking = false;
            return false;
        }
        if (!j->pass_answered) continue;
        // the bytes move to the worker; none stay in the record
        out.swap(j->password);
        // After the swap the record holds whatever the caller's buffer had before, such as a
        // password that failed, so that is wiped too.
        zero(j->password);
        j->pass_answered = j->pass_asking = false;
        if (!j->pass_ok) zero(out);
        return j->pass_ok;
    }
}

void job_answer_password(std::int64_t id, bool ok, std::string_view password) {
    std::lock_guard lock(_jobs_mu);
    Transfer_Job* j = find(id);
    // An answer that comes when nothing is asked is dropped, so its bytes are never stored.
    if (!j || !j->pass_asking) return;
    // Wiped before `assign`, which may move to a larger buffer and free the old one with its bytes
    // intact.
    zero(j->password);
    if (ok) j->password.assign(password.begin(), password.end());
    j->pass_ok = ok;
    j->pass_answered = true;
    j->pass_asking = false;
}

std::int64_t raw_now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void track_rates(std::map<std::int64_t, Job_Rate>& rates, const std::vector<Job_View>& views, std::int64_t now_ns) {
    for (const Job_View& v : views) {
        auto it = rates.find(v.id);
        if (it == rates.end()) {
            // The first sight of a job only sets the starting point; a rate needs a second sample.
            rates[v.id] = {v.bytes_done, now_ns, 0};
            continue;
        }
        Job_Rate& r = it->second;
        if (v.state != Job_State::Running || v.asking) {
            // Moves the sample along while the job stands still, so the idle time doesn't drag
            // down the first measure after it resumes.
            r = {v.bytes_done, now_ns, r.rate};
            continue;
        }
        const double elapsed = double(now_ns - r.sampled_ns) / 1e9;
        // Leaves the old sample in place, so the next call measures over the longer span.
        if (elapsed < 0.8) continue;
        const double measured = double(v.bytes_done - r.sampled_bytes) / elapsed;
        // A rate of 0 means nothing measured yet, so the first measure is taken whole. After that,
        // an old rate of 8,000,000 and a measure of 4,000,000 give 5,200,000 + 1,400,000 =
        // 6,600,000.
        r = {v.bytes_done, now_ns, r.rate == 0 ? measured : 0.65 * r.rate + 0.35 * measured};
    }
    std::erase_if(rates, [&](const auto& kv) {
        return std::ranges::none_of(views, [&](const Job_View& v) { return v.id == kv.first; });
    });
}

}  // namespace veska_files
