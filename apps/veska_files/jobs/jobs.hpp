// The transfer jobs of the file manager: one process-wide table that the UI thread and
// each job's worker thread share under one mutex. Workers report progress and pass gates
// (queued, paused, stopped) and put error questions to the user; the UI thread steers the
// jobs and draws from copies taken when a worker reports and every 200 ms. No one keeps a pointer into the table:
// every operation looks its job up by id, and an id that is gone reads as zeros.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/records.hpp"

namespace veska_files {

enum class Job_State : std::uint8_t { Waiting, Running, Paused, Done, Failed, Stopped };
inline bool unfinished(Job_State s) {
    return s < Job_State::Done;
}

// A copy of one job for the views.
struct Job_View {
    std::int64_t id = 0;
    FS_Op op = FS_Op::Copy;
    Job_State state = Job_State::Waiting;
    std::int64_t items_done = 0, items_total = 0, bytes_done = 0, bytes_total = 0;
    std::string label, current, message;
    double since_end = 0;  // seconds since it ended; 0 while unfinished
    bool asking = false;
    std::string ask_path, ask_error;
    bool pass_asking = false, pass_retry = false;
    std::string pass_archive;
};

// ---- the table (UI thread) ----

// Adds a job under `id`: Running when no job is unfinished, else Waiting and queued.
// Returns whether it was queued.
bool job_insert(std::int64_t id, FS_Op op, std::string label);
// Frees the job (its password bytes zeroed first); unknown ids are ignored.
void job_remove(std::int64_t id);
bool jobs_any_active();
bool jobs_any_present();
// One view per job, by id.
std::vector<Job_View> jobs_snapshot();

// ---- progress (the job's worker) ----

// How the worker tells the window its counts moved: called (outside the table's lock) when
// a step adds to them, at most once every `job_report_gap_ms`, and at once when the last
// item is counted. An empty function stops the reports; set and cleared by the worker.
inline constexpr std::int64_t job_report_gap_ms = 50;
void _job_reporter(std::int64_t id, std::function<void()> report);
// Adds to the counts, then reports as above; a non-empty name becomes the item shown.
void _job_add(std::int64_t id, std::int64_t items, std::int64_t bytes, std::string_view name);
void _job_totals(std::int64_t id, std::int64_t items, std::int64_t bytes);
// The end: Done, Failed or Stopped, with words when there are any.
void _job_finish(std::int64_t id, Job_State end, const std::string& message);
// `stop`, with `queued` and `paused` given back; all false for an unknown id.
bool _job_flags(std::int64_t id, bool& queued, bool& paused);
// Waits while the job is queued or paused (looking every 120 ms); true when it must stop.
bool _job_gate(std::int64_t id);

// ---- control (UI thread) ----

void job_pause(std::int64_t id, bool on);
// "Start now, alongside the others": no longer queued.
void job_release(std::int64_t id);
void job_cancel(std::int64_t id);
// The queued job with the lowest id runs.
void job_promote_next();

// ---- questions ----

// Worker: asks about an item's failure and waits (looking every 60 ms) for the answer;
// Skip at once after Skip_All, Cancel when the job is stopped or gone.
Err_Decision job_ask_error(std::int64_t id, const std::string& path, const std::string& error);
// UI thread.
void job_answer_error(std::int64_t id, Err_Decision d);
// Worker: asks for the archive's password (`retry`: the last one didn't open it) and waits,
// looking every 60 ms. True with the typed bytes moved into `out` (none stay in the job's
// record); false when the user declined, the job was stopped (the question is withdrawn)
// or is gone.
bool job_ask_password(std::int64_t id, const std::string& archive, bool retry, std::vector<unsigned char>& out);
// UI thread: the answer, when the job still asks; a previous answer's bytes are zeroed.
void job_answer_password(std::int64_t id, bool ok, std::string_view password);

// ---- speeds (UI thread, from the views alone) ----

struct Job_Rate {
    std::int64_t sampled_bytes = 0;
    std::int64_t sampled_ns = 0;  // CLOCK_MONOTONIC_RAW
    double rate = 0;              // bytes per second, smoothed
};
// Updates the samples from the latest views at `now_ns` (raw monotonic): at least 0.8 s
// between samples, 0.65 of the old rate and 0.35 of the new measure; jobs not running or
// asking keep their rate and start measuring again; jobs gone lose their entry.
void track_rates(std::map<std::int64_t, Job_Rate>& rates, const std::vector<Job_View>& views, std::int64_t now_ns);
std::int64_t raw_now_ns();

}  // namespace veska_files
