/*
 * Checks the edits that change when and how clips play: speed, reverse, transitions, freeze
 * frames, boomerangs and replays, and after them markers and snap points. The clip edits take ids
 * and return a result, with the new clips' ids where they make some; a refused replay must leave
 * the project as it was, so that commit records no step. Room on the track decides much of it: a
 * slowed clip stops at its neighbour, while stills and replays push later clips on. The last test
 * runs random sequences of edits.
 */
#include <gtest/gtest.h>

#include "apps/videocore/edit/markers.hpp"
#include "apps/videocore/edit/timing.hpp"
#include "apps/videocore/history/history.hpp"
#include "apps/videocore/tests/edits.hpp"

namespace {

using namespace videocore;

TEST(VideoTiming, SpeedShortensAndStopsAtTheNextClip) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 10'000'000, 0, false);
    const std::uint32_t ids[] = {a};
    auto r = set_speed(p, ids, 2);
    EXPECT_EQ(r.result, Edit_Result::Done);
    EXPECT_FALSE(r.shortened);
    EXPECT_EQ(clip_length(f.clip(a)), 5'000'000);

    Project q = project_new();
    Fixture g(q);
    const auto b = g.place_video(0, 10'000'000, 0, false);
    g.place_video(0, 1'000'000, 12'000'000, false);
    const std::uint32_t bid[] = {b};
    // Half speed would need 20 s, but the next clip starts at 12 s. The clip keeps 12 s * 0.5 = 6
    // s of its source rather than run into its neighbour.
    r = set_speed(q, bid, 0.5f);
    EXPECT_TRUE(r.shortened);
    EXPECT_EQ(clip_length(g.clip(b)), 12'000'000);
    EXPECT_EQ(g.clip(b).src_out, 6'000'000);
    expect_valid(q);
    // Normal speed is stored as 0, not 1, and below a speed of 10 is held at 4.
    set_speed(q, bid, 1.0f);
    EXPECT_EQ(g.clip(b).speed, 0);
    set_speed(q, bid, 10);
    EXPECT_EQ(g.clip(b).speed, 4);
}

TEST(VideoTiming, PicturesAndTitlesKeepTheirSpeed) {
    Project p = project_new();
    Fixture f(p);
    const auto pic = place(p, f.media(Media_Kind::Image, 0), 1, 0).ids.at(0);
    const std::uint32_t ids[] = {pic};
    // The edit counts as done although a picture's speed stays 0. A locked track is refused all
    // the same, as the last check shows.
    EXPECT_EQ(set_speed(p, ids, 2).result, Edit_Result::Done);
    EXPECT_EQ(f.clip(pic).speed, 0);
    set_reverse(p, ids, true);
    EXPECT_FALSE(f.clip(pic).reverse);
    p.tracks.edit()[1].locked = true;
    EXPECT_EQ(set_speed(p, ids, 2).result, Edit_Result::Locked);
}

TEST(VideoTiming, TransitionsNeedAClipJustBefore) {
    Project p = project_new();
    Fixture f(p);
    f.place_video(0, 2'000'000, 0);
    const auto b = f.place_video(0, 2'000'000, 2'000'000);
    const auto lonely = f.place_video(1, 2'000'000, 5'000'000, false);
    EXPECT_EQ(set_transition(p, lonely, Transition_Kind::Wipe, 1'000'000), Edit_Result::Nothing);
    // Taking a transition away needs no clip before this one, so it succeeds where setting one did
    // not.
    EXPECT_EQ(set_transition(p, lonely, Transition_Kind::None, 0), Edit_Result::Done);
    EXPECT_EQ(set_transition(p, b, Transition_Kind::Wipe, 0), Edit_Result::Done);
    EXPECT_EQ(f.clip(b).transition, Transition_Kind::Wipe);
    EXPECT_EQ(f.clip(b).transition_len, 2 * frame_length(p)) << "at least two frames";
    // The sound placed with b has the id b + 2. It gets a transition along with the picture, but a
    // crossfade instead of the wipe.
    EXPECT_EQ(f.clip(b + 2).transition, Transition_Kind::Crossfade) << "the sound crossfades";
    // 9 s is cut to the limit of 5 s. With None, the length passed in is dropped and 0 is stored.
    EXPECT_EQ(set_transition(p, b, Transition_Kind::Slide, 9'000'000), Edit_Result::Done);
    EXPECT_EQ(f.clip(b).transition_len, 5'000'000);
    EXPECT_EQ(set_transition(p, b, Transition_Kind::None, 9'000'000), Edit_Result::Done);
    EXPECT_EQ(f.clip(b).transition_len, 0);
    EXPECT_EQ(f.clip(b + 2).transition, Transition_Kind::None);
    EXPECT_EQ(set_transition(p, 999, Transition_Kind::Wipe, 0), Edit_Result::Nothing);
}

TEST(VideoTiming, FreezingAtTheStartMovesTheClipOn) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 4'000'000, 1'000'000);
    // At the clip's very start there is nothing to cut off: the still of 2 s takes its place at 1
    // s and the whole clip goes on to 3 s.
    const auto r = freeze_frame(p, a, 1'000'000);
    ASSERT_EQ(r.result, Edit_Result::Done);
    const Clip& still = f.clip(r.ids[0]);
    EXPECT_TRUE(still.hold);
    EXPECT_EQ(still.at, 1'000'000);
    EXPECT_EQ(clip_length(still), 2'000'000);
    EXPECT_EQ(f.clip(a).at, 3'000'000);
    EXPECT_EQ(f.clip(a + 2).at, 3'000'000) << "its sound moves too";
    expect_valid(p);
}

TEST(VideoTiming, FreezingInsideCutsTheClip) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 4'000'000, 0, false);
    const auto r = freeze_frame(p, a, 1'500'000);
    ASSERT_EQ(r.result, Edit_Result::Done);
    EXPECT_EQ(f.clip(r.ids[0]).src_in, 1'500'000);
    // The first part ends at 1.5 s, the still fills 1.5 s to 3.5 s, and the rest goes on from
    // source time 1.5 s, so no picture is lost.
    const auto on = on_track(p, 1);
    ASSERT_EQ(on.size(), 3u);
    EXPECT_EQ(on[2].at, 3'500'000);
    EXPECT_EQ(on[2].src_in, 1'500'000);
    const auto pic = place(p, f.media(Media_Kind::Image, 0), 2, 0).ids.at(0);
    EXPECT_EQ(freeze_frame(p, pic, 0).result, Edit_Result::Wrong_Track);
    expect_valid(p);
}

TEST(VideoTiming, AFreezeOnAHeldTrackGoesOverWhatStayed) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 0, false);
    const auto b = f.place_video(0, 2'000'000, 3'000'000, false);
    const auto early = f.place_video(1, 1'000'000, 0, false);
    const std::uint32_t pair[] = {b, early};
    link(p, pair);  // b can't move without a clip that starts before the gap
    // The still takes 2 s to 4 s. b would have to make room, but its linked partner starts at 0,
    // so b stays at 3 s and loses the second that the still covers.
    const auto r = freeze_frame(p, a, 2'000'000);
    ASSERT_EQ(r.result, Edit_Result::Done);
    EXPECT_EQ(f.clip(b).at, 4'000'000) << "b stayed, its first second under the still";
    EXPECT_EQ(f.clip(b).src_in, 1'000'000);
    expect_valid(p);
}

TEST(VideoTiming, BoomerangCopiesPlayBackwards) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 3'000'000, 0);
    const std::uint32_t ids[] = {a};
    // One copy is of the picture and one of its linked sound; both start where the original ends.
    const auto r = boomerang(p, ids);
    ASSERT_EQ(r.result, Edit_Result::Done);
    ASSERT_EQ(r.ids.size(), 2u);
    for (auto id : r.ids) {
        EXPECT_TRUE(f.clip(id).reverse);
        EXPECT_EQ(f.clip(id).at, 3'000'000);
    }
    EXPECT_FALSE(f.clip(a).reverse);
}

TEST(VideoTiming, ReplaysAreSlowedCopiesOneAfterAnother) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 0, false);
    const auto after = f.place_video(0, 1'000'000, 10'000'000, false);
    const std::uint32_t ids[] = {a};
    // A copy lasts 2 s / 0.5 = 4 s, so the three start at 2 s, 6 s and 10 s.
    const auto r = replay(p, ids, 3, 0.5f);
    ASSERT_EQ(r.result, Edit_Result::Done);
    ASSERT_EQ(r.ids.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.clip(r.ids[i]).at, 2'000'000 + Time(i) * 4'000'000) << i;
        EXPECT_EQ(clip_length(f.clip(r.ids[i])), 4'000'000) << i;
    }
    // The later clip moves by the full 3 * 4 s = 12 s, to 22 s. The free 8 s in front of it are
    // not used up first.
    EXPECT_EQ(f.clip(after).at, 10'000'000 + 2'000'000 + 2'000'000 + 4'000'000 + 4'000'000);
    expect_valid(p);
}

TEST(VideoTiming, ARefusedReplayChangesNothingAndLeavesNoStep) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 0);
    f.place_video(0, 2'000'000, 5'000'000);
    p.tracks.edit()[2].locked = true;  // A1 holds the sound
    History h;
    Project before = project_clone(p);
    const std::uint32_t ids[] = {a};
    // The picture's own track is free; the lock on its sound's track is enough to refuse the whole
    // edit.
    EXPECT_EQ(replay(p, ids, 2, 0.5f).result, Edit_Result::Locked);
    EXPECT_TRUE(same(p, before));
    EXPECT_FALSE(commit(h, std::move(before), p, "Replay", false));
    EXPECT_EQ(h.version, 0);
}

TEST(VideoMarkers, ToggleNameAndRemove) {
    Project p = project_new();
    marker_toggle(p, 5'000'000);
    marker_toggle(p, 1'000'000);
    marker_toggle(p, 3'000'000);
    ASSERT_EQ(p.markers->size(), 3u);
    EXPECT_EQ((*p.markers)[1].at, 3'000'000) << "added between the others";
    // Markers match to the microsecond, so this adds a second one, and the next toggle removes
    // just the marker at 3'000'000.
    marker_toggle(p, 3'000'001);
    EXPECT_EQ(p.markers->size(), 4u);
    marker_toggle(p, 3'000'000);
    EXPECT_EQ(p.markers->size(), 3u);
    // The bytes C2 A0 are a no-break space in UTF-8, which is trimmed like the tab and the line
    // break.
    marker_name(p, 0, " \t Intro\xC2\xA0\n");
    EXPECT_EQ((*p.markers)[0].name, "Intro");
    marker_name(p, 1, "   ");
    EXPECT_EQ((*p.markers)[1].name, "");
    // Index 7 here and -1 below name no marker and change nothing.
    marker_name(p, 7, "x");
    marker_remove(p, -1);
    marker_remove(p, 0);
    EXPECT_EQ((*p.markers)[0].at, 3'000'001);
    markers_clear(p);
    EXPECT_TRUE(p.markers->empty());
}

TEST(VideoMarkers, SnapPointsLeaveOutTheDraggedClips) {
    Project p = project_new();
    EXPECT_EQ(snap_points(p, {}, 3'000'000), (std::vector<Time>{0, 3'000'000}));
    // Equal points are kept: the start of the timeline and the time passed in are both 0.
    EXPECT_EQ(snap_points(p, {}, 0), (std::vector<Time>{0, 0}));
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 1'000'000);
    marker_toggle(p, 500'000);
    const std::uint32_t dragged[] = {a};
    // 1 s and 3 s are still there because they are also the edges of the clip's sound, whose id is
    // not among the dragged ones.
    EXPECT_EQ(snap_points(p, dragged, 4'000'000), (std::vector<Time>{0, 500'000, 1'000'000, 3'000'000, 4'000'000}));
    // Two zeros, the marker, and two edges each for picture and sound make 7.
    EXPECT_EQ(snap_points(p, {}, 0).size(), 7u);
}

}  // namespace

namespace {

TEST(VideoEdits, RandomSequencesKeepTheInvariants) {
    for (std::uint32_t seed = 100; seed < 140; ++seed) {
        videocore::Project p = videocore::project_new();
        videocore::random_edits(p, seed, 150);
        // Stops at the first seed that fails, so the messages printed belong to one sequence.
        if (HasFailure()) return;
        // The counter must not drop below its starting value of 5, or a track's id could be given
        // out again.
        EXPECT_GE(p.next_id, 5u);
    }
}

}  // namespace
