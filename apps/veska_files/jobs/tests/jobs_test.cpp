// The job table: queueing, the state changes of control, promotion in id order, the
// error question and its answers, and the smoothed speeds.
#include <gtest/gtest.h>

#include <thread>

#include "apps/veska_files/jobs/jobs.hpp"
#include "testkit/testkit.hpp"

using namespace veska_files;

namespace {

// The table is the process's own: each test starts from and leaves it empty.
struct Clean_Table : ::testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const Job_View& v : jobs_snapshot()) job_remove(v.id);
    }
};

Job_View view_of(std::int64_t id) {
    for (Job_View& v : jobs_snapshot())
        if (v.id == id) return v;
    return {};
}

}  // namespace

using JobTable = Clean_Table;

TEST_F(JobTable, QueuesBehindUnfinishedJobs) {
    EXPECT_FALSE(jobs_any_present());
    EXPECT_FALSE(job_insert(1, FS_Op::Copy, "one"));
    EXPECT_TRUE(job_insert(2, FS_Op::Move, "two"));
    EXPECT_EQ(view_of(1).state, Job_State::Running);
    EXPECT_EQ(view_of(2).state, Job_State::Waiting);
    bool queued = false, paused = false;
    EXPECT_FALSE(_job_flags(2, queued, paused));
    EXPECT_TRUE(queued);
    // Ended jobs don't hold later ones back, though their reports are still on the way.
    _job_finish(1, Job_State::Done, "");
    _job_finish(2, Job_State::Failed, "b.txt: File exists");
    EXPECT_FALSE(jobs_any_active());
    EXPECT_FALSE(job_insert(3, FS_Op::Trash, "three"));
    const auto views = jobs_snapshot();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].id, 1);
    EXPECT_EQ(views[2].id, 3);
    EXPECT_EQ(views[1].message, "b.txt: File exists");
    EXPECT_GE(views[1].since_end, 0.0);
    EXPECT_EQ(views[2].since_end, 0.0);
    // Progress: counts add up; an empty name keeps the shown item.
    _job_totals(3, 10, 1000);
    _job_add(3, 1, 100, "a.txt");
    _job_add(3, 0, 50, "");
    const Job_View v = view_of(3);
    EXPECT_EQ(v.items_done, 1);
    EXPECT_EQ(v.bytes_done, 150);
    EXPECT_EQ(v.items_total, 10);
    EXPECT_EQ(v.current, "a.txt");
    // Unknown ids read as nothing and change nothing.
    _job_add(99, 1, 1, "x");
    job_pause(99, true);
    job_answer_error(99, Err_Decision::Skip);
    EXPECT_FALSE(_job_flags(99, queued, paused));
    EXPECT_FALSE(queued || paused);
    EXPECT_EQ(job_ask_error(99, "/x", "words"), Err_Decision::Cancel);
    job_remove(2);
    EXPECT_EQ(jobs_snapshot().size(), 2u);
}

TEST_F(JobTable, ControlAndPromotion) {
    job_insert(1, FS_Op::Copy, "");
    job_insert(2, FS_Op::Copy, "");
    job_insert(3, FS_Op::Copy, "");
    // Pausing a waiting job only marks it; resuming a running one changes nothing.
    job_pause(2, true);
    EXPECT_EQ(view_of(2).state, Job_State::Waiting);
    job_pause(1, false);
    EXPECT_EQ(view_of(1).state, Job_State::Running);
    job_pause(1, true);
    EXPECT_EQ(view_of(1).state, Job_State::Paused);
    job_pause(1, false);
    EXPECT_EQ(view_of(1).state, Job_State::Running);
    // Start now on job 3: it runs beside job 1; job 2 is the one promoted next, paused.
    job_release(3);
    EXPECT_EQ(view_of(3).state, Job_State::Running);
    _job_finish(3, Job_State::Done, "");
    job_promote_next();
    EXPECT_EQ(view_of(2).state, Job_State::Running) << "promotion makes it run; its paused flag holds the gate";
    bool queued = true, paused = false;
    _job_flags(2, queued, paused);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(paused);
    // Nothing queued: promotion does nothing.
    job_promote_next();
    EXPECT_EQ(view_of(1).state, Job_State::Running);
    // A released job that was paused while waiting becomes Paused.
    job_insert(4, FS_Op::Copy, "");
    job_pause(4, true);
    job_release(4);
    EXPECT_EQ(view_of(4).state, Job_State::Paused);
    job_cancel(4);
    EXPECT_TRUE(_job_gate(4));
}

TEST_F(JobTable, ErrorQuestions) {
    job_insert(1, FS_Op::Copy, "");
    job_insert(2, FS_Op::Copy, "");
    std::atomic<int> first{-1}, second{-1}, third{-1};
    std::jthread worker([&] {
        first = int(job_ask_error(1, "/a/x", "Permission denied"));
        second = int(job_ask_error(1, "/a/y", "Permission denied"));
        third = int(job_ask_error(1, "/a/z", "File exists"));
    });
    ASSERT_TRUE(testkit::wait_for([] { return view_of(1).asking; }));
    EXPECT_EQ(view_of(1).ask_path, "/a/x");
    EXPECT_EQ(view_of(1).ask_error, "Permission denied");
    job_answer_error(1, Err_Decision::Retry);
    ASSERT_TRUE(testkit::wait_for([&] { return first != -1 && view_of(1).asking; }));
    EXPECT_EQ(first, int(Err_Decision::Retry));
    job_answer_error(1, Err_Decision::Skip_All);
    // After Skip_All the job asks no more.
    ASSERT_TRUE(testkit::wait_for([&] { return third != -1; }));
    EXPECT_EQ(second, int(Err_Decision::Skip_All));
    EXPECT_EQ(third, int(Err_Decision::Skip));
    EXPECT_FALSE(view_of(1).asking);
    worker.join();
    // Another job still asks; a stop answers Cancel and the question goes.
    std::atomic<int> other{-1};
    std::jthread asker([&] { other = int(job_ask_error(2, "/b", "No space left on device")); });
    ASSERT_TRUE(testkit::wait_for([] { return view_of(2).asking; }));
    job_cancel(2);
    ASSERT_TRUE(testkit::wait_for([&] { return other != -1; }));
    EXPECT_EQ(other, int(Err_Decision::Cancel));
    EXPECT_FALSE(view_of(2).asking);
    // A job removed while it asks gets Cancel.
    job_insert(3, FS_Op::Copy, "");
    std::atomic<int> gone{-1};
    std::jthread removed([&] { gone = int(job_ask_error(3, "/c", "x")); });
    ASSERT_TRUE(testkit::wait_for([] { return view_of(3).asking; }));
    job_remove(3);
    ASSERT_TRUE(testkit::wait_for([&] { return gone != -1; }));
    EXPECT_EQ(gone, int(Err_Decision::Cancel));
}

TEST(JobRates, SmoothedAndKeptWhilePaused) {
    std::map<std::int64_t, Job_Rate> rates;
    constexpr std::int64_t s = 1'000'000'000;
    Job_View v{.id = 5, .state = Job_State::Running};
    track_rates(rates, {v}, 10 * s);
    EXPECT_EQ(rates[5].rate, 0);
    v.bytes_done = 8'000'000;
    track_rates(rates, {v}, 10 * s + s / 2);  // too soon: the sample stays
    EXPECT_EQ(rates[5].sampled_ns, 10 * s);
    track_rates(rates, {v}, 11 * s);
    EXPECT_DOUBLE_EQ(rates[5].rate, 8'000'000);
    v.bytes_done = 12'000'000;
    track_rates(rates, {v}, 12 * s);
    EXPECT_DOUBLE_EQ(rates[5].rate, 6'600'000);
    // Paused for a minute: the speed stays, and measuring starts again from the last tick.
    v.state = Job_State::Paused;
    track_rates(rates, {v}, 72 * s);
    EXPECT_DOUBLE_EQ(rates[5].rate, 6'600'000);
    v.state = Job_State::Running;
    v.bytes_done = 18'600'000;
    track_rates(rates, {v}, 73 * s);
    EXPECT_DOUBLE_EQ(rates[5].rate, 0.65 * 6'600'000 + 0.35 * 6'600'000);
    // Gone from the views: gone from the rates.
    track_rates(rates, {}, 74 * s);
    EXPECT_TRUE(rates.empty());
}
