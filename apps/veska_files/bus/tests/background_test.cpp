// The program with its last window closed: the notes while transfers run, on a question
// and at the end, the answers that come back, and the two minutes it stays after failures
// (the delays written down, not waited for).
#include <gtest/gtest.h>

#include <future>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::background_test {
namespace {

Job_View view(std::int64_t id, Job_State st, std::string label) {
    Job_View v;
    v.id = id;
    v.state = st;
    v.label = std::move(label);
    return v;
}

struct Rig {
    testkit::Temp_Dir t{"files-bg"};
    State s = testing::state_for({t.path.string()});
    Rig() { testing::settle(s, load(s)); }
    testing::Ran send(Msg m) { return testing::settle(s, update(s, std::move(m))); }
    testing::Ran close_last() { return send(Msg(msg::Close_Requested{})); }
    // A transfer the worker reports ended, as its view is then.
    testing::Ran ended(Job_View v) {
        --s.jobs_running;
        return testing::settle(s, background_ended(s, v));
    }
};

TEST(Background, PastLabels) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Copying “a” to Home", "Copied “a” to Home"},
        {"Moving 3 items to the Rubbish Bin", "Moved 3 items to the Rubbish Bin"},
        {"Deleting “x”", "Deleted “x”"},
        {"Extracting “z.zip”", "Extracted “z.zip”"},
        {"Compressing 2 items", "Compressed 2 items"},
        {"Restoring “b”", "Restoring “b”"},
        {"Copying", "Copying"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(past_label(in), want) << in;
}

TEST(Background, NoTransfersNoNote) {
    Rig r;
    testing::Ran ran = r.close_last();
    EXPECT_TRUE(ran.notes.empty());
    EXPECT_FALSE(r.s.shown);
    EXPECT_FALSE(keep_running(r.s));
}

TEST(Background, WorkingThenDone) {
    Rig r;
    r.s.jobs_running = 3;
    r.s.job_views = {view(4, Job_State::Done, "Copying “old”"), view(5, Job_State::Running, "Moving “a” to Music"),
                     view(6, Job_State::Waiting, "Copying “b”"), view(7, Job_State::Paused, "Copying “c”")};
    testing::Ran ran = r.close_last();
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "Files is finishing 3 transfers");
    EXPECT_EQ(ran.notes[0].body, "Moving “a” to Music — it carries on with the window closed.");
    EXPECT_EQ(ran.notes[0].timeout, 6000);
    ASSERT_EQ(ran.notes[0].actions.size(), 1u);
    EXPECT_EQ(ran.notes[0].actions[0].key, "show");
    EXPECT_EQ(ran.notes[0].actions[0].label, "Show");
    EXPECT_TRUE(keep_running(r.s));
    r.send(Msg(msg::Notified{1, false}));

    EXPECT_TRUE(r.ended(view(5, Job_State::Done, "Moving “a” to Music")).notes.empty());
    EXPECT_TRUE(r.ended(view(6, Job_State::Stopped, "Copying “b”")).notes.empty());
    ran = r.ended(view(7, Job_State::Done, "Copying “c”"));
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "2 transfers finished");
    EXPECT_EQ(ran.notes[0].body, "Finished with the window closed.");
    EXPECT_TRUE(ran.notes[0].actions.empty());
    EXPECT_TRUE(ran.delays.empty());
    EXPECT_TRUE(keep_running(r.s)) << "until the service answered";
    r.send(Msg(msg::Notified{1, false}));
    EXPECT_FALSE(keep_running(r.s));
}

TEST(Background, OneDoneSaysWhatItDid) {
    Rig r;
    r.s.jobs_running = 1;
    r.s.job_views = {view(1, Job_State::Running, "Moving “a” to Music")};
    testing::Ran ran = r.close_last();
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "Files is finishing a transfer");
    ran = r.ended(view(1, Job_State::Done, "Moving “a” to Music"));
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "Moved “a” to Music");
}

TEST(Background, AllStoppedClosesTheNote) {
    Rig r;
    r.s.jobs_running = 1;
    r.s.job_views = {view(1, Job_State::Running, "Copying “a”")};
    r.close_last();
    r.send(Msg(msg::Notified{1, false}));
    testing::Ran ran = r.ended(view(1, Job_State::Stopped, "Copying “a”"));
    EXPECT_TRUE(ran.notes.empty());
    EXPECT_EQ(ran.note_closes, 1);
    EXPECT_FALSE(keep_running(r.s));
}

// Failures: the note stays, the program lingers two minutes (or until the note is closed),
// and "Show" brings the window back meanwhile.
TEST(Background, FailuresLingerThenEnd) {
    Rig r;
    r.s.jobs_running = 2;
    r.s.job_views = {view(1, Job_State::Running, "Copying “a”"), view(2, Job_State::Running, "Copying “b”")};
    r.close_last();
    r.send(Msg(msg::Notified{1, false}));
    r.ended(view(1, Job_State::Failed, "Copying “a”"));
    Job_View b = view(2, Job_State::Failed, "Copying “b”");
    b.message = "The disk is full";
    testing::Ran ran = r.ended(b);
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "2 transfers didn't finish");
    EXPECT_EQ(ran.notes[0].body, "The disk is full");
    EXPECT_EQ(ran.notes[0].timeout, 0);
    ASSERT_EQ(ran.delays.size(), 1u);
    EXPECT_EQ(ran.delays[0].ms, 120'000);
    r.send(Msg(msg::Notified{1, false}));
    EXPECT_TRUE(r.s.lingering);
    EXPECT_TRUE(keep_running(r.s));
    // The failure note replaced the first in place: the one "closed" that may bring is
    // passed over; the next ends the linger.
    r.send(Msg(msg::Bus_Event{"closed", "", ""}));
    EXPECT_TRUE(r.s.lingering);
    r.send(Msg(msg::Bus_Event{"closed", "", ""}));
    EXPECT_FALSE(r.s.lingering);
    EXPECT_FALSE(keep_running(r.s));

    // Again, and this time the two minutes pass.
    Rig q;
    q.s.jobs_running = 1;
    q.s.job_views = {view(1, Job_State::Running, "Copying “a”")};
    q.close_last();
    q.send(Msg(msg::Notified{1, false}));
    ran = q.ended(view(1, Job_State::Failed, "Copying “a”"));
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "A transfer didn't finish");
    EXPECT_EQ(ran.notes[0].body, "Open Files to see what went wrong.");
    q.send(Msg(msg::Notified{1, false}));
    EXPECT_TRUE(keep_running(q.s));
    q.send(std::move(ran.delays.at(0).msg));
    EXPECT_FALSE(keep_running(q.s));

    // "Show" while lingering: the window is back and the note withdrawn.
    Rig w;
    w.s.jobs_running = 1;
    w.s.job_views = {view(1, Job_State::Running, "Copying “a”")};
    w.close_last();
    w.send(Msg(msg::Notified{1, false}));
    w.ended(view(1, Job_State::Failed, "Copying “a”"));
    w.send(Msg(msg::Notified{1, false}));
    ran = w.send(Msg(msg::Bus_Event{"action", "", "show"}));
    EXPECT_TRUE(w.s.shown);
    EXPECT_FALSE(w.s.lingering);
    EXPECT_FALSE(keep_running(w.s));
}

// A transfer that waits for an answer is asked about once however often the tick comes;
// "Skip" reaches the waiting worker once; a later start brings the window back.
TEST(Background, QuestionsAndAnswers) {
    Rig r;
    const std::int64_t id = 900;
    job_insert(id, FS_Op::Move, "Moving “a.txt” to Music");
    r.s.jobs_running = 1;
    r.s.job_views = jobs_snapshot();
    r.close_last();
    r.send(Msg(msg::Notified{1, false}));
    auto answer = std::async(std::launch::async, [&] { return job_ask_error(id, "/home/u/a.txt", "Permission denied"); });
    ASSERT_TRUE(testkit::wait_for([&] {
        r.s.job_views = jobs_snapshot();
        return !r.s.job_views.empty() && r.s.job_views[0].asking;
    }));
    r.s.err_job = id;
    testing::Ran ran = r.send(Msg(msg::Jobs_Tick{}));
    ASSERT_EQ(ran.notes.size(), 1u);
    EXPECT_EQ(ran.notes[0].title, "Couldn't move “a.txt”");
    EXPECT_EQ(ran.notes[0].body, "Permission denied. The transfer is waiting for your answer.");
    EXPECT_EQ(ran.notes[0].timeout, 0);
    ASSERT_EQ(ran.notes[0].actions.size(), 2u);
    EXPECT_EQ(ran.notes[0].actions[1].key, "skip");
    EXPECT_TRUE(r.send(Msg(msg::Jobs_Tick{})).notes.empty()) << "asked once";
    r.send(Msg(msg::Notified{1, false}));

    r.send(Msg(msg::Bus_Event{"action", "", "skip"}));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), Err_Decision::Skip);
    EXPECT_EQ(r.s.err_job, -1);
    EXPECT_EQ(r.s.asked_job, -1);
    r.send(Msg(msg::Bus_Event{"action", "", "skip"}));  // once only: nothing is waiting

    // A later start while hidden: the window comes back on its folder, the note goes.
    const std::string other = (r.t.path / "other").string();
    std::filesystem::create_directories(other);
    ran = r.send(Msg(msg::Bus_Event{"open", other, ""}));
    EXPECT_TRUE(r.s.shown);
    EXPECT_EQ(r.s.windows.size(), 1u);
    EXPECT_EQ(r.s.win->path, other);
    job_remove(id);
}

}  // namespace
}  // namespace veska_files::background_test
