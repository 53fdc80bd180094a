// The audiobook transport on the recording stand-in for libmpv and a virtual clock.
#include <gtest/gtest.h>

#include "apps/veska_books/testing/fake_mpv.hpp"

namespace veska_books {
namespace {

using testing::fake_mpv;

// Runs the transport functions, directly or through update, and checks both the state they leave
// and the calls recorded by the fake player. The book has parts of 100, 200 and 300 s, so they
// start at 0, 100 and 300 and the total is 600; its chapters start at 0, 50, 100 and 300. The
// player never answers by itself, so a test that needs a report builds one and hands it on.
struct BooksTransport : ::testing::Test {
    State s;
    void SetUp() override {
        testing::fake_install();
        s.book = std::make_shared<Book>(testing::book_of({100, 200, 300}, {0, 50, 100, 300}));
    }
    void TearDown() override { testing::fake_reset(); }
    std::vector<std::string> calls() {
        // Draining the record lets each check see just the calls made since the last drain. A
        // moved-from vector has no promised content, hence the clear.
        std::vector<std::string> c = std::move(fake_mpv().calls);
        fake_mpv().calls.clear();
        return c;
    }
    // Takes seconds within the current part, as the player counts them; heard adds the part's
    // start, so 150.1 in part 1 becomes 250.1 in the book.
    void report_time(double file_time) {
        Player_Report r;
        r.what = Watched::Time;
        r.f = file_time;
        heard(s, r);
    }
};

TEST_F(BooksTransport, SeeksWithinAPartAndAcrossParts) {
    struct Case {
        double from, to;
        std::vector<std::string> calls;
        std::int64_t part;
        double pos;
    };
    // The third case seeks to 120 in the part that starts at 100, so the player is sent 20. 99999
    // is clamped to half a second before the end, 599.5, and -20 to 0.
    const Case cases[] = {
        {10, 42.5, {"cmd seek 42.500 absolute"}, 0, 42.5},
        {10, 150, {"cmd playlist-play-index 1"}, 1, 150},
        {150, 120, {"cmd seek 20.000 absolute"}, 1, 120},
        {150, 100, {"cmd seek 0.000 absolute"}, 1, 100},  // a part's start belongs to it
        {10, 99999, {"cmd playlist-play-index 2"}, 2, 599.5},
        {150, -20, {"cmd playlist-play-index 0"}, 0, 0},
    };
    for (const Case& c : cases) {
        s.pos = c.from;
        // A seek across parts leaves start_part set until a load is heard. Without this reset the
        // next case would change the playlist entry even for a target in the same part.
        s.start_part = -1;
        calls();
        seek(s, c.to);
        EXPECT_EQ(calls(), c.calls) << c.from << " → " << c.to;
        EXPECT_EQ(s.part, c.part);
        EXPECT_DOUBLE_EQ(s.pos, c.pos);
        EXPECT_FALSE(s.ended);
    }
}

TEST_F(BooksTransport, APartSoughtIntoStartsAtItsPlaceOnceThatPartHasLoaded) {
    s.pos = 10;
    // Index 1 covers 100 to 300, so the pending start is 150 s into it. Until that entry reports
    // its load, heard drops time reports and s.pos stays at the target.
    seek(s, 250);  // part 2 at 50 s
    calls();
    Player_Report loaded;
    loaded.loaded = true;
    fake_mpv().playlist_pos = 0;  // the old entry reloaded first: not the one asked for
    heard(s, loaded);
    EXPECT_TRUE(calls().empty());
    report_time(3);  // a report of the old entry while the new one loads
    EXPECT_DOUBLE_EQ(s.pos, 250);
    fake_mpv().playlist_pos = 1;
    heard(s, loaded);
    EXPECT_EQ(calls(), std::vector<std::string>{"cmd seek 150.000 absolute"});
    report_time(150.1);
    EXPECT_NEAR(s.pos, 250.1, 1e-9);
    // The first matching load set start_part back to -1, so this one finds no pending start and
    // sends no seek.
    heard(s, loaded);  // a later part moved on to by itself starts at 0
    EXPECT_TRUE(calls().empty());
}

TEST_F(BooksTransport, ResumeRewindsByHowLongThePauseWas) {
    struct Case {
        std::int64_t paused_for;
        bool slept;
        double rewind;
    };
    // Both sides of a threshold are tried: 599 s still gives 5, 600 s gives 10. A sleep stop
    // raises a short pause's 0 to 15 but leaves the 20 of an hour's pause alone.
    const Case cases[] = {{59, false, 0},    {60, false, 5},    {600, false, 10}, {3600, false, 20},
                          {86'400, false, 30}, {10, true, 15},   {3600, true, 20}, {599, false, 5}};
    for (const Case& c : cases) {
        s.pos = 55;
        s.start_part = -1;
        s.paused = true;
        s.ended = false;
        s.slept = c.slept;
        s.paused_at = testing::virtual_wall() - c.paused_for;
        calls();
        play_pause(s);
        EXPECT_DOUBLE_EQ(s.pos, 55 - c.rewind) << c.paused_for << (c.slept ? " slept" : "");
        const std::vector<std::string> made = calls();
        ASSERT_FALSE(made.empty());
        // The rewind and the volume go out before the pause is lifted, so playback does not start
        // at the old place.
        EXPECT_EQ(made.back(), "set pause no");
    }
    s.pos = 3;
    s.paused_at = testing::virtual_wall() - 86'400;
    // Still paused here, since play_pause leaves that flag to the player's report. A day's pause
    // asks for 30 s, and 3 - 30 is held at 0.
    play_pause(s);
    EXPECT_DOUBLE_EQ(s.pos, 0) << "a rewind never goes below the start";
}

TEST_F(BooksTransport, ASleepStopRewindsAtLeastFifteenSeconds) {
    s.pos = 200;
    s.paused = false;
    s.sleep = 1;
    sleep_now(s);
    Player_Report p;
    p.what = Watched::Pause;
    p.flag = true;
    heard(s, p);
    EXPECT_TRUE(s.paused);
    EXPECT_TRUE(s.slept);
    // Five seconds of pause alone would rewind nothing, so the step from 200 to 185 comes from the
    // sleep stop.
    testing::virtual_wall() += 5;
    play_pause(s);
    EXPECT_DOUBLE_EQ(s.pos, 185);
    p.flag = false;
    heard(s, p);
    EXPECT_FALSE(s.slept) << "the rewind after a sleep stop counts once";
}

TEST_F(BooksTransport, AStaleReportFromBeforeASeekIsDropped) {
    s.pos = 10;
    fake_mpv().playlist_pos = 0;
    seek(s, 60);
    // 11 is 49 s away from the target 60 while the two-second guard runs, so the place stays. Once
    // 61 is accepted the guard is cleared, which is why 20 is then believed.
    report_time(11);  // from before the jump
    EXPECT_DOUBLE_EQ(s.pos, 60);
    report_time(61);  // within 1.5 s of the target: taken, the guard ends
    EXPECT_DOUBLE_EQ(s.pos, 61);
    report_time(20);
    EXPECT_DOUBLE_EQ(s.pos, 20) << "no guard after the first report near the target";
    seek(s, 80);
    // One millisecond past the guard, a report 50 s from the target is taken.
    testing::virtual_mono() += 2001;
    report_time(30);
    EXPECT_DOUBLE_EQ(s.pos, 30) << "the guard lasts two seconds";
}

TEST_F(BooksTransport, SpeedIsClampedAndSentWithThreeDecimals) {
    const std::pair<double, std::string> cases[] = {{5, "3.000"}, {0.25, "0.500"}, {1.25, "1.250"}, {0.1, "0.500"}};
    for (const auto& [asked, sent] : cases) {
        calls();
        update(s, Msg{msg::Set_Speed{asked}});
        const std::vector<std::string> made = calls();
        // Searches the calls instead of comparing the whole list, so other calls made during
        // update do not matter.
        EXPECT_NE(std::ranges::find(made, "set speed " + sent), made.end()) << asked;
    }
    EXPECT_DOUBLE_EQ(s.speed, 0.5);
}

TEST_F(BooksTransport, ChapterSteps) {
    struct Case {
        double pos;
        std::int64_t n;
        double to;
    };
    // A step back goes to the current chapter's start only when more than 3 s into it: 53 is
    // exactly 3 s past 50 and goes to 0, while 53.5 returns to 50. From the last chapter a step
    // forward does nothing.
    const Case cases[] = {{52, -1, 0}, {53, -1, 0}, {53.5, -1, 50}, {10, -1, 0}, {150, 1, 300}, {350, 1, 350},
                          {103, -1, 50}};
    for (const Case& c : cases) {
        s.pos = c.pos;
        s.start_part = -1;
        chapter_step(s, c.n);
        EXPECT_DOUBLE_EQ(s.pos, c.to) << c.pos << " step " << c.n;
    }
}

TEST_F(BooksTransport, APauseSavesTheMovedPlaceAndAPauseWithoutAWindowEndsLater) {
    s.paused = false;
    s.window = false;
    s.player_ready = true;
    s.pos = 42;
    s.saved_pos = 0;
    s.book->fp = "transport-test";
    Player_Report p;
    p.what = Watched::Pause;
    p.flag = true;
    Cmd c = update(s, Msg{msg::Player_Event{p}});
    // The pause report itself yields no command, so update returns the idle delay unbatched and
    // its kind can be read directly.
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(c.core.delay_ms, 1'800'000);
    EXPECT_DOUBLE_EQ(s.saved_pos, 42);
    EXPECT_EQ(s.paused_at, testing::virtual_wall());
    p.flag = false;
    update(s, Msg{msg::Player_Event{p}});
    EXPECT_EQ(update(s, Msg{msg::Idle_Quit{}}).core.kind, veska::Cmd_Kind::None) << "playing again: it stays";
}

TEST_F(BooksTransport, APauseCuePausesWhatPlaysAndNothingElse) {
    s.paused = false;
    calls();
    update(s, Msg{msg::Cue{pausecue::Cue::Headphones_Gone}});
    EXPECT_EQ(calls(), std::vector<std::string>{"set pause yes"});
    // The cue only asks the player to pause; the flag is set by hand in place of the player's
    // report.
    s.paused = true;
    update(s, Msg{msg::Cue{pausecue::Cue::Sleeping}});
    EXPECT_TRUE(calls().empty()) << "paused already";
    EXPECT_FALSE(s.slept) << "a cue is no sleep-timer stop";
}

TEST_F(BooksTransport, BookmarksAndToasts) {
    s.book->fp.clear();  // nothing written
    // Set past the 600 s book on purpose: adding a mark does not clamp, and 3725 s shows the hour
    // form of the clock.
    s.pos = 3725.4;
    Cmd c = update(s, Msg{msg::Mark_Add{}});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(c.core.delay_ms, 3000);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Bookmarked at 1:02:05");
    EXPECT_EQ(s.tab, 1);
    s.pos = 59.9;
    update(s, Msg{msg::Mark_Add{}});
    EXPECT_EQ(s.toasts[1].text, "Bookmarked at 0:59");
    EXPECT_EQ(s.toasts[1].id, s.toasts[0].id + 1);
    ASSERT_EQ(s.marks.size(), 2u);
    EXPECT_DOUBLE_EQ(s.marks[0].at, 59.9) << "kept in time order";
    update(s, Msg{msg::Toast_Done{s.toasts[0].id}});
    // No toast carries this id, so nothing more is removed.
    update(s, Msg{msg::Toast_Done{s.toasts[0].id - 1}});
    EXPECT_EQ(s.toasts.size(), 1u);
    update(s, Msg{msg::Mark_Jump{1}});
    // The jump goes through seek, which clamps the mark to 599.5.
    EXPECT_DOUBLE_EQ(s.pos, 3725.4 > s.book->total - 0.5 ? s.book->total - 0.5 : 3725.4);
    update(s, Msg{msg::Mark_Delete{7}});
    EXPECT_EQ(s.marks.size(), 2u) << "an index out of range is ignored";
    update(s, Msg{msg::Note_Edit{0}});
    veska::text_set(s.note_text, "  the storm  ");
    update(s, Msg{msg::Note_Save{}});
    EXPECT_EQ(s.marks[0].note, "the storm");
    EXPECT_EQ(s.note_edit, -1);
    s.book.reset();
    s.note_edit = 0;
    update(s, Msg{msg::Note_Save{}});
    EXPECT_EQ(s.note_edit, -1) << "closed even without a book";
}

}  // namespace
}  // namespace veska_books
