// Every message reaches its handler, and the handling of the small messages that change
// the state directly: notices, menus, the help window and the unsaved-changes question.
#include <gtest/gtest.h>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips {
namespace {

using testing::fresh;
using testing::send;

// Drives the editor through its messages and checks the state, the returned commands and the
// declared windows. The first test fixes the number of several messages and then sends every one
// to a fresh editor, where it is enough that the handler returns. The others follow short
// conversations: two notices with their timers, closing with and without unsaved work, and the
// window titles. Timers don't run here; their messages are taken out of the commands and sent by
// hand.
TEST(Clips_Dispatch, EveryMessageReachesItsHandler) {
    EXPECT_TRUE(msg_is<msg::Gpu_Ready>(msg_at(1)));
    EXPECT_TRUE(msg_is<msg::Board_Context>(msg_at(146)));
    EXPECT_TRUE(msg_is<msg::Steady_Done>(msg_at(185)));
    EXPECT_TRUE(msg_is<msg::Recent_Found>(msg_at(186)));
    EXPECT_TRUE(msg_is<msg::Snd_Mine_Found>(msg_at(187)));
    EXPECT_TRUE(msg_is<msg::Voice_Stopped>(msg_at(188)));
    EXPECT_TRUE(msg_is<msg::Gpu_Reset>(msg_at(189)));
    EXPECT_EQ(msg_tag(msg_at(190)), 0u) << "past the last: the empty message";
    EXPECT_EQ(msg_tag(Msg(msg::Split_Here{})), 36u);
    // Each message at its defaults, on an editor with a clip selected and a marker: none
    // faults, and every index names its own message.
    for (std::size_t i = 0; i <= msg_count; ++i) {
        SCOPED_TRACE(i);
        // A new editor for each message, so no handler sees what an earlier one left behind.
        State s = fresh();
        videocore::Fixture f(s.project);
        s.sel = {f.place_video(0, 4'000'000)};
        videocore::marker_toggle(s.project, 1'000'000);
        Msg m = msg_at(i);
        // Read before the send, which moves the message away.
        EXPECT_EQ(msg_tag(m), i);
        send(s, std::move(m));
    }
}

TEST(Clips_Dispatch, AnOlderNoticeTimerLeavesANewerNotice) {
    State s = fresh();
    Cmd first = say(s, "first");
    Cmd second = say(s, "second");
    auto* gone1 = veska_test::cmd_msg<Msg>(first.core);
    auto* gone2 = veska_test::cmd_msg<Msg>(second.core);
    ASSERT_TRUE(gone1 && gone2);
    EXPECT_EQ(first.core.delay_ms, 4000);
    // Sent in the order the two delays would end. The first finds a newer notice in place and must
    // leave it.
    send(s, *gone1);
    EXPECT_EQ(s.notice, "second") << "the first timer does not cut the second notice short";
    send(s, *gone2);
    EXPECT_EQ(s.notice, "");
}

TEST(Clips_Dispatch, ClosingAsksFirstOnlyWithUnsavedWork) {
    State s = fresh();
    send(s, msg::Close_Ask{});
    EXPECT_TRUE(s.quitting) << "nothing unsaved: it closes";
    std::vector<veska::Surface_Desc> out;
    // An editor that is quitting declares no windows.
    surfaces(s, out);
    EXPECT_TRUE(out.empty());

    State t = fresh();
    // An added track is enough to make the project unsaved, so closing now has to ask.
    send(t, msg::Add_Track{videocore::Track_Kind::Video});
    send(t, msg::Close_Ask{});
    EXPECT_FALSE(t.quitting);
    EXPECT_EQ(t.pending, Project_Action::Close);
    send(t, msg::Close_Keep{});
    EXPECT_EQ(t.pending, Project_Action::None);
    // Keeping the project dropped the question but not the unsaved change, so the same question
    // comes up again before it is discarded.
    send(t, msg::Close_Ask{});
    send(t, msg::Close_Discard{});
    EXPECT_TRUE(t.quitting);
}

TEST(Clips_Dispatch, WindowsAsDeclared) {
    State s = fresh();
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Untitled — Clips");
    EXPECT_EQ(out[0].size, (platform::Vec2{1360, 860}));
    s.project_path = "/films/holiday.clips";
    EXPECT_EQ(window_title(s), "holiday — Clips");
    // The marker is an unsaved change, which puts the bullet after the name.
    send(s, msg::Marker_Here{});
    EXPECT_EQ(window_title(s), "holiday \u2022 — Clips");
    s.project_path = "/films/.clips";
    // Undoing the marker brings the project back to its saved version, so the bullet goes too.
    send(s, msg::Undo{});
    EXPECT_EQ(window_title(s), " — Clips") << "a name of just .clips loses it whole";
    send(s, msg::Help_Open{-2});
    // The list is emptied before it is filled again, so that its size counts the windows of this
    // call alone.
    out.clear();
    surfaces(s, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].title, "Clips Help");
    EXPECT_EQ(out[1].size, (platform::Vec2{760, 640}));
    // -1 is the value help has while its window is closed, so sending it takes the second window
    // away.
    send(s, msg::Help_Open{-1});
    out.clear();
    surfaces(s, out);
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace veska_clips
