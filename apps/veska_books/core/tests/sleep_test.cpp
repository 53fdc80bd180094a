// The sleep timer on the virtual clock and the recording stand-in for libmpv.
#include <gtest/gtest.h>

#include "apps/veska_books/testing/fake_mpv.hpp"

namespace veska_books {
namespace {

using testing::fake_mpv;
using testing::virtual_mono;

struct BooksSleep : ::testing::Test {
    State s;
    void SetUp() override {
        testing::fake_install();
        s.book = std::make_shared<Book>(testing::book_of({4000}, {0, 600, 1200}));
        s.paused = false;
    }
    void TearDown() override { testing::fake_reset(); }
    bool stopped() {
        const auto& c = fake_mpv().calls;
        return std::ranges::find(c, "set pause yes") != c.end();
    }
    void tick_at(std::int64_t ms_after_set, std::int64_t set_at) {
        virtual_mono() = set_at + ms_after_set;
        update(s, Msg{msg::Sleep_Tick{}});
    }
};

TEST_F(BooksSleep, FifteenMinutesFadeOverTheLastHalfMinuteAndStop) {
    const std::int64_t t0 = virtual_mono();
    update(s, Msg{msg::Sleep_Set{15}});
    EXPECT_EQ(s.sleep, 1);
    struct Step {
        std::int64_t at_ms;
        double volume;
    };
    const Step steps[] = {{0, 100}, {14 * 60'000 + 30'000, 100}, {14 * 60'000 + 45'000, 50},
                          {14 * 60'000 + 58'500, 5}, {14 * 60'000 + 59'000, 5}};
    for (const Step& st : steps) {
        tick_at(st.at_ms, t0);
        EXPECT_NEAR(s.volume, st.volume, 1e-9) << st.at_ms;
        EXPECT_FALSE(stopped()) << st.at_ms;
    }
    tick_at(14 * 60'000 + 59'500, t0);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(s.sleep, 0);
    EXPECT_TRUE(s.slept);
    EXPECT_EQ(s.volume, 100) << "playback resumes at full volume";
}

TEST_F(BooksSleep, ATickPhaseThatMissesTheLastHalfSecondStillStops) {
    const std::int64_t t0 = virtual_mono() + 300;
    virtual_mono() = t0;
    update(s, Msg{msg::Sleep_Set{1}});
    // Ticks that fall 0.4 s after each whole second of a one-minute timer: the one at
    // 59.4 s finds 0.6 s left and only fades; none lands in the last half second, and the
    // next, at 60.4 s, finds the deadline 0.4 s past.
    tick_at(59'400, t0);
    EXPECT_FALSE(stopped());
    tick_at(60'400, t0);
    EXPECT_TRUE(stopped()) << "a deadline passed between ticks stops at the next one";
    EXPECT_EQ(s.sleep, 0);
}

TEST_F(BooksSleep, TenMoreMinutes) {
    const std::int64_t t0 = virtual_mono();
    update(s, Msg{msg::Sleep_Set{15}});
    virtual_mono() = t0 + 11 * 60'000;  // 4 minutes left
    s.volume = 40;
    update(s, Msg{msg::Sleep_More{}});
    EXPECT_EQ(s.sleep_at - virtual_mono(), 14 * 60'000);
    EXPECT_EQ(s.volume, 100);
    virtual_mono() = s.sleep_at + 5000;  // armed, the deadline gone by while paused
    update(s, Msg{msg::Sleep_More{}});
    EXPECT_EQ(s.sleep_at - virtual_mono(), 10 * 60'000);
    s.sleep = 2;
    update(s, Msg{msg::Sleep_More{}});
    EXPECT_EQ(s.sleep, 1) << "whatever the mode was";
}

TEST_F(BooksSleep, EndOfChapterAtDoubleSpeedFadesThirtyRealSecondsBefore) {
    s.pos = 700;
    s.speed = 2;
    update(s, Msg{msg::Sleep_Set{-1}});
    EXPECT_EQ(s.sleep, 2);
    EXPECT_EQ(s.sleep_chapter, 1);
    s.pos = 1200 - 61;  // 30.5 s of real time left
    update(s, Msg{msg::Sleep_Tick{}});
    EXPECT_EQ(s.volume, 100);
    s.pos = 1200 - 30;  // 15 s left
    update(s, Msg{msg::Sleep_Tick{}});
    EXPECT_NEAR(s.volume, 50, 1e-9);
    EXPECT_FALSE(stopped());
    // A report inside the next chapter stops at once, between ticks.
    Player_Report r;
    r.what = Watched::Time;
    r.f = 1200.02;
    update(s, Msg{msg::Player_Event{r}});
    EXPECT_TRUE(stopped());
    EXPECT_EQ(s.sleep, 0);
}

TEST_F(BooksSleep, BeforeTheFirstChapterTheTickWaitsAndTheFirstReportInsideItStops) {
    s.book = std::make_shared<Book>(testing::book_of({4000}, {100, 600}));
    s.pos = 20;
    update(s, Msg{msg::Sleep_Set{-1}});
    EXPECT_EQ(s.sleep_chapter, -1);
    update(s, Msg{msg::Sleep_Tick{}});
    EXPECT_FALSE(stopped());
    Player_Report r;
    r.what = Watched::Time;
    r.f = 100;
    update(s, Msg{msg::Player_Event{r}});
    EXPECT_TRUE(stopped());
}

TEST_F(BooksSleep, OffAndTheTimersDeclared) {
    update(s, Msg{msg::Sleep_Set{30}});
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(s, subs);
    EXPECT_EQ(subs.size(), 3u) << "the watch, the save tick and the sleep tick while playing";
    s.paused = true;
    subs.clear();
    subscriptions(s, subs);
    EXPECT_EQ(subs.size(), 1u) << "paused: neither tick";
    update(s, Msg{msg::Sleep_Set{0}});
    EXPECT_EQ(s.sleep, 0);
}

}  // namespace
}  // namespace veska_books
