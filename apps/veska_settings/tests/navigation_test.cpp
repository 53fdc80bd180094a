// The update step's navigation, search, closing and the small reload messages, read
// through the commands it returns.
#include <gtest/gtest.h>

#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;

// Feeds messages to update and compares the command it returns, written out as text, with the
// exact jobs and delays expected. Where time matters, a Runtime carries the commands out on a
// clock the test moves by hand, and State is read between steps. Highlights rest on a shared
// counter, fade_gen: a delayed Fade carries the number it was started with and clears the row only
// if that is still the current one. The closing test also calls surfaces, which turns the same
// State into the windows to be open.
TEST(Navigation, ShowingAnotherPaneFadesItsRowAndStartsItsReads) {
    State s;
    s.pane = Pane::Sound;
    Cmd c = update(s, Msg{Show{Pane::Network, 1502}});
    // Read as text before the command is moved into the runtime below.
    EXPECT_EQ(text(c), "batch(delay 2200 Fade{1}, job net_read_job)");
    EXPECT_EQ(s.pane, Pane::Network);
    EXPECT_EQ(s.row, 1502);

    Runtime rt(s, update);
    // Holding the read job back leaves the fade as the only thing that can change the state while
    // the clock moves.
    rt.hold = {net_read_job};
    rt.run(std::move(c));
    rt.advance(2199);
    EXPECT_EQ(s.row, 1502);
    rt.advance(1);
    EXPECT_EQ(s.row, 0) << "2.2 s later the highlight is gone";
}

TEST(Navigation, OfTwoShowsHalfASecondApartOnlyTheLaterFadeClears) {
    State s;
    s.pane = Pane::Devices;
    Runtime rt(s, update);
    rt.send(Msg{Show{Pane::Devices, 1601}});
    rt.advance(500);
    rt.send(Msg{Show{Pane::Devices, 1613}});
    EXPECT_EQ(s.row, 1613);
    // 500 + 1700 = 2200 ms, when the first fade is due. It carries 1 while the counter is at 2, so
    // the row stays. The second, sent at 500, is due at 2700, hence the further 500 below.
    rt.advance(1700);  // the first fade, with an old generation
    EXPECT_EQ(s.row, 1613);
    EXPECT_EQ(msg_text(rt.delivered.back()), "Fade{1}");
    rt.advance(500);
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(msg_text(rt.delivered.back()), "Fade{2}");
    EXPECT_TRUE(rt.held.empty() && rt.others.empty()) << "the same pane starts nothing again";
}

TEST(Navigation, TheShownPaneWithRowZeroDropsTheHighlightAtOnce) {
    State s;
    s.pane = Pane::Network;
    s.row = 1502;
    s.fade_gen = 4;
    EXPECT_EQ(text(update(s, Msg{Show{Pane::Network, 0}})), "none");
    EXPECT_EQ(s.row, 0);
    // No new fade is started, so the counter stays. A Fade{4} still under way would match and
    // merely set the row to 0 again.
    EXPECT_EQ(s.fade_gen, 4);
}

TEST(Navigation, WhatEnteringEachPaneStarts) {
    // The row is 0 in each case, so the expected commands hold no fade delay, only what the pane
    // itself starts. Snapshots is listed twice because its load also depends on snap_possible.
    struct Case {
        Pane pane;
        bool snapshots;
        const char* cmd;
    } cases[] = {
        {Pane::Sound, false, "job sound_read_job"},
        {Pane::Notifications, false, "job notifs_daemon_job"},
        {Pane::Devices, false, "batch(batch(job bt_read_job, delay 2000 Bt_Poll{1}), job printers_list_job)"},
        {Pane::Power, false, "job power_read_job"},
        {Pane::System, false, "job system_read_job"},  // the next read follows this one
        {Pane::Privacy, false,
         "batch(batch(job clip_count_job, job opened_count), batch(job remote_read_job, delay 3000 Rd_Poll{1}))"},
        {Pane::Accounts, false, "job accounts_read_job"},
        {Pane::Dictation, false, "job dictation_start tag 0x64696375"},
        {Pane::Updates, false, "job updates_load"},
        {Pane::Snapshots, false, "none"},  // not a btrfs root with snapper
        {Pane::Snapshots, true, "job snapshots_load"},
        {Pane::Displays, false, "none"},
        {Pane::Recording, false, "none"},
    };
    for (const Case& c : cases) {
        State s;
        s.snapshots.snap_possible = c.snapshots;
        EXPECT_EQ(spent(update(s, Msg{Show{c.pane, 0}})), c.cmd) << pane_info(c.pane).title;
    }
}

TEST(Navigation, QueryAndOpenResult) {
    State s;
    // Setting the text alone doesn't search; the Query message below fills the results from it.
    veska::text_set(s.query, "wifi");
    EXPECT_EQ(text(update(s, Msg{Query{}})), "none");
    ASSERT_FALSE(s.results.empty());
    EXPECT_EQ(s.results[0].row, 1502);
    // The size is one past the last index. This and −1 must leave the pane alone, which the check
    // on Appearance confirms.
    EXPECT_EQ(text(update(s, Msg{Open_Result{int(s.results.size())}})), "none") << "past the end";
    EXPECT_EQ(text(update(s, Msg{Open_Result{-1}})), "none");
    EXPECT_EQ(s.pane, Pane::Appearance);
    // The same command as a direct Show of that pane and row. Fade{1} also shows that the two
    // refused opens used up no generation.
    EXPECT_EQ(text(update(s, Msg{Open_Result{0}})),
              "batch(delay 2200 Fade{1}, job net_read_job)");
    EXPECT_EQ(s.pane, Pane::Network);
    EXPECT_EQ(s.row, 1502);

    veska::text_set(s.query, "qqxq");
    update(s, Msg{Query{}});
    EXPECT_TRUE(s.results.empty());
    EXPECT_EQ(text(update(s, Msg{Open_Result{0}})), "none") << "Enter with nothing found";
}

TEST(Navigation, SmallMessagesSetTheirField) {
    State s;
    s.row = 7;
    // With the counter at 3, Fade{2} is stale and leaves the row, while Fade{3} matches and clears
    // it.
    s.fade_gen = 3;
    update(s, Msg{no_change});
    EXPECT_EQ(s.row, 7) << "Fade −1 never matches";
    update(s, Msg{Fade{2}});
    EXPECT_EQ(s.row, 7);
    update(s, Msg{Fade{3}});
    EXPECT_EQ(s.row, 0);

    EXPECT_EQ(s.recording.rec_codecs, Codecs{}) << "nothing is known until the probe answers";
    update(s, Msg{Codecs_Known{{{false, true, true}}}});
    EXPECT_EQ(s.recording.rec_codecs, (Codecs{{false, true, true}}));

    update(s, Msg{Sidebar_Width{500}});
    EXPECT_EQ(s.sidebar_width, 500) << "the state keeps the width sent";
}

// Entering Snapshots before the probe has answered starts nothing, so the answer itself must start
// the load, but only if that pane is showing and snapshots are possible.
TEST(Navigation, SnapshotsShownBeforeTheProbeAnsweredListThemOnItsAnswer) {
    struct Case {
        Pane shown;
        bool possible;
        const char* cmd;
    } cases[] = {
        {Pane::Snapshots, true, "job snapshots_load"},
        {Pane::Snapshots, false, "none"},
        {Pane::Sound, true, "none"},  // entering Snapshots later lists them
    };
    for (const Case& c : cases) {
        State s;
        s.pane = c.shown;
        EXPECT_EQ(text(update(s, Msg{Snap_Probed{c.possible}})), c.cmd) << pane_info(c.shown).page;
        EXPECT_EQ(s.snapshots.snap_possible, c.possible);
    }
}

TEST(Navigation, ClosingDeclaresNoWindowFromThenOn) {
    State s;
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tag, 1u);
    EXPECT_EQ(out[0].title, "Settings");
    EXPECT_EQ(out[0].size[0], 980);
    EXPECT_EQ(out[0].size[1], 700);
    EXPECT_TRUE(out[0].transparent);
    EXPECT_EQ(out[0].backdrop, platform::Backdrop::Blur);
    const Msg* on_close = veska::msg_get<Msg>(out[0].on_close);
    ASSERT_NE(on_close, nullptr);
    EXPECT_EQ(on_close->kind(), Msg_Kind::Close_Requested);

    // Sends the very message the window declared. It has to be used before out is cleared, because
    // on_close points into the entry held there. No command comes back: closing is carried by the
    // flag, which surfaces then reads.
    EXPECT_EQ(text(update(s, *on_close)), "none");
    EXPECT_TRUE(s.closing);
    out.clear();
    surfaces(s, out);
    EXPECT_TRUE(out.empty());
}

TEST(Navigation, EveryMessageHasItsName) {
    EXPECT_EQ(msg_name(Msg_Kind::Show), "Show");
    EXPECT_EQ(msg_name(Msg_Kind::Snap_Done), "Snap_Done");
    EXPECT_EQ(Msg{Bk_Poll{}}.kind(), Msg_Kind::Bk_Poll);
}
