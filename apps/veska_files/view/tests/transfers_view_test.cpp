// The transfers panel's words and the transfer questions' words, from snapshots made by
// hand: titles, spoken counts in tenths, status lines, percentages and the dialog chosen.
#include <gtest/gtest.h>

#include "apps/veska_files/view/view.hpp"

namespace veska_files::transfers_view_test {
namespace {

// Feeds hand-made job snapshots to the functions that word the transfers panel and its questions,
// and compares the text and dialog numbers they return. No transfer runs here: a test sets
// job_views, job_rates, err_job or a window's conflict fields, and calls again after each change.
// A job's id ties its snapshot to its rate in job_rates and to its window in job_windows, so the
// same number has to be used in each. The State made here has one window, which s.win points at.
State one_window(std::string path) {
    State s;
    s.spare_win = std::make_unique<Window>();
    win_add(s, path, "");
    return s;
}

// Fields not named here keep their defaults, so a test sets the totals and counts its words depend
// on.
Job_View job(std::int64_t id, FS_Op op, Job_State st) {
    return Job_View{.id = id, .op = op, .state = st, .label = "job " + std::to_string(id)};
}

TEST(Transfers_Panel, Titles) {
    State s = one_window("/tmp");
    s.jobs_panel = true;
    s.job_views = {job(1, FS_Op::Copy, Job_State::Running)};
    s.job_views[0].bytes_total = 100;
    // The rate is filed under job id 1. With 100 bytes to go at 10 a second, the shelf says about
    // 10 s left once the panel is closed.
    s.job_rates[1].rate = 10;
    Shelf_Words w = shelf_words(s);
    EXPECT_EQ(w.title, "Transfers");
    EXPECT_EQ(w.left, "") << "one job with the panel open: its card says it";
    EXPECT_FALSE(w.bar);
    s.jobs_panel = false;
    w = shelf_words(s);
    EXPECT_EQ(w.left, "100 B left \u00b7 about 10 s left");
    EXPECT_TRUE(w.bar);
    s.job_views.push_back(job(2, FS_Op::Move, Job_State::Failed));
    EXPECT_EQ(shelf_words(s).title, "Transfers");
    // A failed job doesn't change the title while another is running. It asks for a look once the
    // running one is done.
    s.job_views[0].state = Job_State::Done;
    EXPECT_EQ(shelf_words(s).title, "A transfer needs a look");
    s.job_views.push_back(job(3, FS_Op::Move, Job_State::Failed));
    EXPECT_EQ(shelf_words(s).title, "2 transfers need a look");
    // A stopped job counts as finished, the same as one that is done, and neither needs a look.
    s.job_views = {job(1, FS_Op::Copy, Job_State::Done), job(2, FS_Op::Copy, Job_State::Stopped)};
    w = shelf_words(s);
    EXPECT_EQ(w.title, "Transfers finished");
    EXPECT_FALSE(w.bar);
    s.job_views = {job(1, FS_Op::Copy, Job_State::Running), job(2, FS_Op::Copy, Job_State::Waiting)};
    EXPECT_EQ(shelf_words(s).title, "2 transfers");
}

TEST(Transfers_Panel, SpokenCountInTenths) {
    State s = one_window("/tmp");
    s.job_views = {job(1, FS_Op::Trash, Job_State::Running)};
    s.job_views[0].items_total = 100;
    std::vector<std::string> said;
    for (int done = 0; done <= 100; ++done) {
        s.job_views[0].items_done = done;
        const std::string spoken = shelf_words(s).spoken;
        // Only a change of text is kept, so 101 steps shrink to ten entries: the bare title for 0
        // to 9, then one for each ten from 10 to 90. At 100 the text still says 90, or the list
        // would have an eleventh entry.
        if (said.empty() || said.back() != spoken) said.push_back(spoken);
    }
    std::vector<std::string> want = {"Transfers"};
    for (int t = 10; t <= 90; t += 10) want.push_back("Transfers, " + std::to_string(t) + " of 100 files");
    EXPECT_EQ(said, want);
    // One item in all: never a count.
    s.job_views[0].items_total = 1;
    s.job_views[0].items_done = 0;
    EXPECT_EQ(shelf_words(s).spoken, "Transfers");
    // The count last spoken is kept in the State between calls, and it must read 0 for a job of
    // one item although the same job id was counted just before.
    EXPECT_EQ(s.said_done, 0);
}

TEST(Transfers_Panel, CardWords) {
    State s = one_window("/tmp");
    struct Case {
        Job_View v;
        double rate;
        std::string status, percent;
        bool bar, busy;
    };
    auto with = [](Job_View v, auto fn) {
        fn(v);
        return v;
    };
    // Half of 1 MB left at 256 KB a second is two seconds, worded as a few seconds, and 50%. With
    // nothing left the time is dropped. A Trash job goes by items, 10 of 40 being 25%, whatever
    // its bytes and rate say. A running copy with no totals yet has a busy bar and no percentage.
    const Case cases[] = {
        {job(1, FS_Op::Copy, Job_State::Waiting), 0, "Waiting for the transfer before it to finish", "", false, false},
        {job(1, FS_Op::Copy, Job_State::Running), 0, "Getting ready\u2026", "", true, true},
        {with(job(1, FS_Op::Copy, Job_State::Running), [](Job_View& v) { v.items_done = 3, v.bytes_done = 2048; }), 0,
         "3 files \u00b7 2.0 KB", "", true, true},
        {with(job(1, FS_Op::Copy, Job_State::Running),
              [](Job_View& v) { v.items_total = 4, v.bytes_total = 1 << 20, v.bytes_done = 1 << 19; }),
         1 << 18, "512.0 KB of 1.0 MB \u00b7 256.0 KB/s \u00b7 a few seconds left", "50%", true, false},
        {with(job(1, FS_Op::Copy, Job_State::Running),
              [](Job_View& v) { v.items_total = 4, v.bytes_total = 100, v.bytes_done = 100; }),
         50, "100 B of 100 B \u00b7 50 B/s", "100%", true, false},
        {with(job(1, FS_Op::Trash, Job_State::Running), [](Job_View& v) { v.items_total = 40, v.items_done = 10, v.bytes_total = 999; }),
         500, "10 of 40 files", "25%", true, false},
        {with(job(1, FS_Op::Copy, Job_State::Paused), [](Job_View& v) { v.items_total = 2, v.bytes_total = 10, v.bytes_done = 5; }),
         0, "Paused \u00b7 5 B of 10 B", "50%", true, false},
        {with(job(1, FS_Op::Delete, Job_State::Running),
              [](Job_View& v) { v.asking = true, v.ask_path = "/a/b/c.txt", v.items_total = 5; }),
         0, "Waiting for you \u2014 \u201cc.txt\u201d couldn't be copied", "", true, false},
        {with(job(1, FS_Op::Move, Job_State::Failed), [](Job_View& v) { v.message = "x: File exists"; }), 0,
         "x: File exists", "", false, false},
        {job(1, FS_Op::Copy, Job_State::Done), 0, "Done", "", true, false},
        {job(1, FS_Op::Copy, Job_State::Stopped), 0, "Stopped", "", false, false},
    };
    for (const Case& c : cases) {
        s.job_rates.clear();
        // A case with rate 0 leaves the map without an entry for the job, which is how a job not
        // yet measured looks. The key 1 fits because each case's job has id 1.
        if (c.rate > 0) s.job_rates[1].rate = c.rate;
        const Card_Words w = card_words(s, c.v);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.percent, c.percent) << c.status;
        EXPECT_EQ(w.bar, c.bar) << c.status;
        EXPECT_EQ(w.busy, c.busy) << c.status;
    }
}

TEST(Transfer_Questions, WordsAndPriority) {
    State s = one_window("/tmp");
    s.home = "/home/me";
    EXPECT_EQ(active_dialog(s), 0);
    s.win->settings_open = true;
    EXPECT_EQ(active_dialog(s), 17);
    Window& w = *s.win;
    w.conflict_open = true;
    w.conflict_op = FS_Op::Copy;
    w.conflict_dst = "/home/me/Docs";
    // Ten items are being copied and conflict_n says three of them clash, which gives "3 of the
    // 10". With one clash the words name conflict_first instead and leave the ten out.
    w.conflict_srcs = std::vector<std::string>(10, "/x");
    w.conflict_n = 3;
    EXPECT_EQ(active_dialog(s), 3) << "the clash first; settings after it";
    Question_Words q = conflict_words(s);
    EXPECT_EQ(q.body, "3 of the 10 items you're copying are already in Docs. Replace them, skip them, or keep both?");
    EXPECT_EQ(q.caption, "Keep both gives the new ones a \u201c(copy)\u201d name. Replacing can't be undone.");
    w.conflict_op = FS_Op::Move;
    w.conflict_n = 1;
    w.conflict_first = "a.txt";
    q = conflict_words(s);
    EXPECT_EQ(q.body, "\u201ca.txt\u201d is already in Docs. Replace it with the one you're moving, or keep both?");
    EXPECT_EQ(q.caption, "Keep both gives the new one a \u201c(copy)\u201d name. Replacing can't be undone.");
    // The error question: chosen once err_job is set, built once the snapshot shows it.
    w.conflict_open = false;
    s.err_job = 7;
    // Settings are still open here, so 4 also shows that the error question comes before 17.
    EXPECT_EQ(active_dialog(s), 4);
    EXPECT_EQ(error_words(s).title, "");
    Job_View v = job(7, FS_Op::Extract, Job_State::Running);
    v.asking = true;
    v.ask_path = "/a/b/c.zip";
    v.ask_error = "No space left on device";
    s.job_views = {v};
    q = error_words(s);
    EXPECT_EQ(q.title, "Couldn't extract \u201cc.zip\u201d");
    // The full stop is added to the error's own text, and the caption is the folder part of
    // ask_path.
    EXPECT_EQ(q.body, "No space left on device.");
    EXPECT_EQ(q.caption, "In /a/b");
    s.job_views[0].op = FS_Op::Compress;
    EXPECT_EQ(error_words(s).title, "Couldn't add \u201cc.zip\u201d");
}

// A transfer's question is asked in the window it was started from, the others going on
// working (no dialog holds their keys); once that window has closed, in the first one.
TEST(Transfer_Questions, AskedInTheWindowTheJobCameFrom) {
    State s = one_window("/tmp");
    Window* first = s.win;
    Window* second = &win_add(s, "/srv", "");
    ASSERT_NE(first->id, second->id);
    for (bool password : {false, true}) {
        SCOPED_TRACE(password ? "the password question" : "the error question");
        // Both are set back to -1, no job asking, so that each round has one question and the
        // first round's can't answer for the second.
        s.err_job = s.pass_job = -1;
        (password ? s.pass_job : s.err_job) = 7;
        const int asked = password ? 5 : 4;
        s.job_windows[7] = second->id;
        s.win = first;
        EXPECT_EQ(active_dialog(s), 0);
        s.win = second;
        EXPECT_EQ(active_dialog(s), asked);
        // The sum of both ids and 100 more can't equal either id, so the job's window is no longer
        // found and the question falls to the first one.
        s.job_windows[7] = second->id + first->id + 100;  // a window since closed
        s.win = first;
        EXPECT_EQ(active_dialog(s), asked);
        s.win = second;
        EXPECT_EQ(active_dialog(s), 0);
    }
}

}  // namespace
}  // namespace veska_files::transfers_view_test
