// The job table under the thread sanitizer: workers at their gates while the UI thread
// queues, promotes, pauses, answers and takes snapshots every few milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "apps/veska_files/jobs/jobs.hpp"

using namespace veska_files;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds most = 30s) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Job_View view_of(std::int64_t id) {
    for (Job_View& v : jobs_snapshot())
        if (v.id == id) return v;
    return {};
}

// A worker as the transfers run one: a gate, then items with progress, questions on
// every fifth, a gate between items.
void work(std::int64_t id, std::atomic<int>& items, std::atomic<bool>& ended) {
    if (_job_gate(id)) {
        _job_finish(id, Job_State::Stopped, "");
        ended = true;
        return;
    }
    for (int i = 0; i < 20; ++i) {
        if (_job_gate(id)) {
            _job_finish(id, Job_State::Stopped, "");
            ended = true;
            return;
        }
        _job_add(id, 1, 4096, "item " + std::to_string(i));
        if (i % 5 == 4) job_ask_error(id, "/x/" + std::to_string(i), "File exists");
        ++items;
    }
    _job_finish(id, Job_State::Done, "");
    ended = true;
}

}  // namespace

TEST(JobsTsan, QueueControlAndSnapshots) {
    std::atomic<bool> ui_done{false};
    std::atomic<int> items1{0}, items2{0};
    std::atomic<bool> end1{false}, end2{false};
    ASSERT_FALSE(job_insert(1, FS_Op::Copy, "first"));
    ASSERT_TRUE(job_insert(2, FS_Op::Move, "second"));
    job_pause(1, true);
    std::jthread w1([&] { work(1, items1, end1); });
    std::jthread w2([&] { work(2, items2, end2); });
    // The UI's snapshots, as the panel's tick takes them, never wait on a worker.
    std::jthread ticks([&] {
        std::map<std::int64_t, Job_Rate> rates;
        while (!ui_done) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto views = jobs_snapshot();
            track_rates(rates, views, raw_now_ns());
            EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(items1, 0) << "paused at its gate";
    EXPECT_EQ(items2, 0) << "queued behind job 1";
    job_pause(1, false);
    // Skip_All on the first question answers every later one.
    ASSERT_TRUE(wait_until([] { return view_of(1).asking; }));
    job_answer_error(1, Err_Decision::Skip_All);
    ASSERT_TRUE(wait_until([&] { return end1.load(); }));
    EXPECT_EQ(items1, 20);
    EXPECT_EQ(items2, 0) << "still queued until promoted";
    job_promote_next();
    for (int asked = 0; asked < 4; ++asked) {
        ASSERT_TRUE(wait_until([&] { return view_of(2).asking || end2; }));
        job_answer_error(2, Err_Decision::Skip);
    }
    ASSERT_TRUE(wait_until([&] { return end2.load(); }));
    EXPECT_EQ(items2, 20);
    EXPECT_EQ(view_of(2).state, Job_State::Done);
    EXPECT_EQ(view_of(2).bytes_done, 20 * 4096);
    ui_done = true;
    job_remove(1);
    job_remove(2);
}

TEST(JobsTsan, StopWhileWaitingEndsStopped) {
    std::atomic<int> items{0};
    std::atomic<bool> end_a{false}, end_b{false};
    ASSERT_FALSE(job_insert(11, FS_Op::Copy, ""));
    ASSERT_TRUE(job_insert(12, FS_Op::Copy, ""));
    job_pause(11, true);
    std::jthread a([&] { work(11, items, end_a); });
    std::jthread b([&] { work(12, items, end_b); });
    job_cancel(12);
    job_cancel(11);
    ASSERT_TRUE(wait_until([&] { return end_a && end_b; }));
    EXPECT_EQ(items, 0);
    EXPECT_EQ(view_of(11).state, Job_State::Stopped);
    EXPECT_EQ(view_of(12).state, Job_State::Stopped);
    job_remove(11);
    job_remove(12);
}

// The password question between a worker and the UI: a wrong answer, a right one whose
// bytes move to the worker, and a stop that withdraws the next question.
TEST(JobsTsan, PasswordQuestions) {
    ASSERT_FALSE(job_insert(21, FS_Op::Extract, ""));
    std::atomic<int> step{0};
    std::vector<unsigned char> got;
    bool last = true;
    std::jthread worker([&] {
        std::vector<unsigned char> pw;
        if (job_ask_password(21, "/a/locked.zip", false, pw)) got = pw;
        step = 1;
        last = job_ask_password(21, "/a/locked.zip", true, pw);
        step = 2;
    });
    ASSERT_TRUE(wait_until([] { return view_of(21).pass_asking; }));
    EXPECT_EQ(view_of(21).pass_archive, "/a/locked.zip");
    EXPECT_FALSE(view_of(21).pass_retry);
    job_answer_password(21, true, "hunter2");
    ASSERT_TRUE(wait_until([&] { return step == 1 && view_of(21).pass_asking; }));
    EXPECT_EQ(std::string(got.begin(), got.end()), "hunter2");
    EXPECT_TRUE(view_of(21).pass_retry);
    job_cancel(21);
    ASSERT_TRUE(wait_until([&] { return step == 2; }));
    EXPECT_FALSE(last);
    EXPECT_FALSE(view_of(21).pass_asking);
    job_answer_password(21, true, "late");  // no question: nothing is kept
    job_remove(21);
}
