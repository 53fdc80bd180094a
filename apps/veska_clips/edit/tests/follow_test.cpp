// Motion following's commands: the pick asked for and refused, the traced path taken in as
// one step (joined to the earlier points when followed again from the middle), the job's
// failures, and following stopped with the position fixed into the clip.
#include <gtest/gtest.h>

#include <format>

#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::follow_test {
namespace {

using testing::fresh;
using testing::send;
using videocore::Follow_Point;

// A million to the second, as in the positions and source times below: 3'500'000 is 3.5 s.
constexpr Time sec = 1'000'000;

std::string last_step(const State& s) {
    return s.history.undo.empty() ? "" : std::string(s.history.undo.back().name);
}

// A title on the top lane over a video on the lane below, both from 0 to 4 s; the title
// selected.
struct Over_Video {
    State s = fresh();
    std::uint32_t title = 0, video = 0;
    // The video goes in first and runs 10 s without sound, so a playhead at 11 s has nothing under
    // it. Adding the title selects it, which is how its id is found; at(0) throws if nothing was
    // selected.
    Over_Video() {
        videocore::Fixture f(s.project);
        video = f.place_video(0, 10 * sec, 0, false);
        add_title(s, videocore::Title_Style::Plain, "Here", 0, 0);
        title = s.sel.at(0);
    }
    // Looks the clip up anew on each call, so it shows the project after undo and redo as well. It
    // must not be called once the title is deleted.
    const videocore::Clip& clip() const { return *videocore::find_clip(s.project, title); }
    // Null when the clip follows nothing. The pointer leads into the project's own list, so fetch
    // it again after each message that may change the project.
    const videocore::Follow* path() const {
        for (const videocore::Follow& f : *s.project.follows)
            if (f.id == clip().follow) return &f;
        return nullptr;
    }
    // Plays the tracing job's reply. The parameters come in another order than the message's
    // fields: from is where a renewed trace began and lost where it ended early, and -1 means
    // neither happened.
    void answer(std::vector<Follow_Point> points, Time from = -1, Time lost = -1, bool ok = true) {
        send(s, Msg{msg::Track_Done{std::int64_t(title), std::move(points), lost, ok, from}});
    }
};

TEST(Clips_Follow, ThePickIsAskedForOnlyOverVideoAndWhenNothingFollowsYet) {
    struct Case {
        const char* what;
        // A plain function pointer, so the cases can only use lambdas that capture nothing. All
        // they need comes in through the argument.
        void (*set)(Over_Video&);
        const char* notice;
        bool picking;
    };
    const Case cases[] = {
        {"ready", [](Over_Video&) {}, "Click what it should follow, in the picture (Esc: never mind).", true},
        {"nothing selected", [](Over_Video& o) { o.s.sel.clear(); },
         "Select the title or picture that should follow something first.", false},
        {"a clip being moved", [](Over_Video& o) { o.s.drag = Drag_Kind::Move; },
         "Select the title or picture that should follow something first.", false},
        {"a job running", [](Over_Video& o) { o.s.follow_clip = 99; },
         "It's following something already: wait, or Stop it.", false},
        {"past the video's end", [](Over_Video& o) { o.s.playhead = 11 * sec; },
         "Put the playhead where the thing's in the picture: there's no video under this there.", false},
        {"the video below hidden",
         [](Over_Video& o) {
             for (auto& t : o.s.project.tracks.edit())
                 if (t.id == videocore::find_clip(o.s.project, o.video)->track) t.hidden = true;
         },
         "Put the playhead where the thing's in the picture: there's no video under this there.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Over_Video o;
        // Set before the case's own change, which may move it, as the one past the video's end
        // does.
        o.s.playhead = 1 * sec;
        c.set(o);
        send(o.s, Msg{msg::Follow_Pick{}});
        EXPECT_EQ(o.s.notice, c.notice);
        // Holds the title's id while a pick is awaited. A refusal has to leave it at 0, not just
        // show a notice.
        EXPECT_EQ(o.s.follow_pick, c.picking ? o.title : 0u);
    }
}

TEST(Clips_Follow, TheTracedPathBecomesTheClipsFollowTrackInOneStep) {
    Over_Video o;
    // Makes it look as if a job were running at 40 percent, so the zeros checked below show that
    // the answer cleared both.
    o.s.follow_clip = std::int64_t(o.title);
    o.s.follow_pct = 40;
    const auto steps = o.s.history.undo.size();
    // Given out of order on purpose, as 2, 0 and 1 s. The stored path has to run by source time.
    o.answer({{2 * sec, {0.5f, 0.5f}}, {0, {0.1f, 0.1f}}, {1 * sec, {0.3f, 0.3f}}});
    EXPECT_EQ(o.s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(o.s), "Follow");
    EXPECT_EQ(o.s.follow_clip, 0);
    EXPECT_EQ(o.s.follow_pct, 0);
    EXPECT_EQ(o.s.notice, "It follows it now. Drag it to place it (above a head, say): it keeps following.");
    ASSERT_TRUE(o.path());
    ASSERT_EQ(o.path()->points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(o.path()->points[i].src, Time(i) * sec) << "sorted";
    send(o.s, Msg{msg::Undo{}});
    // A single undo takes the whole path away, and 0 is the value for following nothing.
    EXPECT_EQ(o.clip().follow, 0u);
}

TEST(Clips_Follow, FollowingAgainFromTheMiddleKeepsTheEarlierPoints) {
    Over_Video o;
    // The trace has points up to 3 s but is reported lost at 2 s.
    o.answer({{0, {0.1f, 0.1f}}, {1 * sec, {0.2f, 0.2f}}, {2 * sec, {0.3f, 0.3f}}, {3 * sec, {0.4f, 0.4f}}}, -1,
             2 * sec);
    EXPECT_NE(o.s.notice.find("It lost it at "), std::string::npos) << o.s.notice;
    EXPECT_NE(o.s.notice.find("Follow Again From Here."), std::string::npos);
    // The renewed trace starts at 2 s. The old points at 0 and 1 s stay and those at 2 and 3 s are
    // replaced, so four points remain and not six.
    o.answer({{2 * sec, {0.6f, 0.6f}}, {3 * sec, {0.7f, 0.7f}}}, 2 * sec);
    ASSERT_TRUE(o.path());
    const auto& pts = o.path()->points;
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0].pos[0], 0.1f);
    EXPECT_EQ(pts[1].pos[0], 0.2f);
    EXPECT_EQ(pts[2].pos[0], 0.6f) << "the new path from where it restarted";
    EXPECT_EQ(pts[3].pos[0], 0.7f);
    EXPECT_EQ(last_step(o.s), "Follow");
}

// Lost at 3.5 s: the notice says where, in minutes, seconds and frames at the project's rate.
TEST(Clips_Follow, WhereItWasLostIsToldWithItsFrame) {
    Over_Video o;
    o.answer({{0, {0.1f, 0.1f}}, {3 * sec, {0.4f, 0.4f}}}, -1, 3'500'000);
    // Half a second is half the frame rate, rounded down to whole frames: at 30 frames a second
    // the notice would say 0:03:15.
    EXPECT_EQ(o.s.notice, std::format("It lost it at 0:03:{:02} (it stays there after): put the playhead there and "
                                      "use Follow Again From Here.",
                                      int(o.s.project.fps / 2)));
    EXPECT_EQ(last_step(o.s), "Follow") << "the path up to there is kept";
}

TEST(Clips_Follow, AFailedOrHomelessAnswerRecordsNothing) {
    struct Case {
        const char* what;
        void (*set)(Over_Video&);
        bool ok;
        // Kept apart from ok, because a job can report success and still bring no points.
        bool empty;
        // Null where the case doesn't look at the notice.
        const char* notice;
    };
    const Case cases[] = {
        {"the job failed", [](Over_Video&) {}, false, false,
         "It couldn't follow that: click something with a clear shape (a figure, not sky or snow)."},
        {"no points", [](Over_Video&) {}, true, true, nullptr},
        {"the clip was deleted", [](Over_Video& o) { send(o.s, Msg{msg::Delete_Sel{}}); }, true, false, nullptr},
        {"its lane locked",
         [](Over_Video& o) {
             for (auto& t : o.s.project.tracks.edit())
                 if (t.id == o.clip().track) t.locked = true;
         },
         true, false, "That track is locked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Over_Video o;
        c.set(o);
        // Counted after set, because deleting the clip is itself a recorded step.
        const auto steps = o.s.history.undo.size();
        o.s.follow_clip = std::int64_t(o.title);
        std::vector<Follow_Point> pts;
        if (!c.empty) pts = {{0, {0.2f, 0.2f}}};
        o.answer(std::move(pts), -1, -1, c.ok);
        EXPECT_EQ(o.s.history.undo.size(), steps);
        // Whatever went wrong, the job must count as ended, or a later pick would be refused as
        // already running.
        EXPECT_EQ(o.s.follow_clip, 0);
        EXPECT_TRUE(o.s.project.follows->empty());
        if (c.notice) {
            EXPECT_EQ(o.s.notice, c.notice);
        }
    }
}

TEST(Clips_Follow, StoppingFixesThePositionAtThePlayheadIntoTheClip) {
    Over_Video o;
    // Both points have the same position, so the expected value at 2 s is 0.2 and 0.4 with no
    // interpolation to work out.
    o.answer({{0, {0.2f, 0.4f}}, {4 * sec, {0.2f, 0.4f}}});
    ASSERT_NE(o.clip().follow, 0u);
    o.s.playhead = 2 * sec;
    const auto steps = o.s.history.undo.size();
    send(o.s, Msg{msg::Follow_Stop{}});
    EXPECT_EQ(o.s.history.undo.size(), steps + 1);
    EXPECT_EQ(last_step(o.s), "Stop Following");
    EXPECT_EQ(o.clip().follow, 0u);
    const videocore::Title& t = *videocore::find_title(o.s.project, o.clip().title);
    EXPECT_FLOAT_EQ(t.pos[0], 0.2f);
    EXPECT_FLOAT_EQ(t.pos[1], 0.4f);
    // If the clip has keys, each must carry the fixed height too. With no keys the loop checks
    // nothing.
    for (const videocore::Key& k : o.clip().keys) EXPECT_FLOAT_EQ(k.pos[1], 0.4f);

    send(o.s, Msg{msg::Follow_Stop{}});
    EXPECT_EQ(o.s.history.undo.size(), steps + 1) << "it follows nothing now";
    // The second stop recorded nothing, so this undo reaches the first one and the clip follows
    // its path again.
    send(o.s, Msg{msg::Undo{}});
    EXPECT_NE(o.clip().follow, 0u);
}

}  // namespace
}  // namespace veska_clips
