/*
 * Checks copying, pasting, duplicating and removing clips, and the opening and closing of gaps in
 * time, on small projects built through Fixture. Times are in microseconds. A video placed with
 * sound takes three ids in a row: the picture a, the link a + 1 and the sound a + 2. The edits
 * change the project in place, so a test of a refusal clones the project first and compares
 * afterwards.
 */
#include <gtest/gtest.h>

#include "apps/videocore/edit/clipboard.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace {

using namespace videocore;

TEST(VideoClipboard, PastingTwiceGivesNewIdsAndNewLinks) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 1'000'000);
    const std::uint32_t ids[] = {a};
    const Clipboard board = copy_clips(p, ids);
    // Only the picture was asked for; its linked sound came along.
    ASSERT_EQ(board.size(), 2u);
    // The board keeps times relative to its earliest clip: the clip at 1 s is stored as 0, and a
    // paste adds its own time to that.
    EXPECT_EQ(board[0].at, 0);
    const auto one = paste(p, board, 5'000'000, false);
    const auto two = paste(p, board, 9'000'000, false);
    ASSERT_EQ(one.result, Edit_Result::Done);
    ASSERT_EQ(two.ids.size(), 2u);
    // Each paste draws one fresh link for the pair. Reusing the copied link would tie both pastes
    // and the original into one group.
    EXPECT_EQ(f.clip(one.ids[0]).link, f.clip(one.ids[1]).link);
    EXPECT_NE(f.clip(one.ids[0]).link, f.clip(two.ids[0]).link);
    EXPECT_NE(f.clip(one.ids[0]).link, f.clip(a).link);
    EXPECT_EQ(f.clip(two.ids[1]).at, 9'000'000);
    expect_valid(p);
}

TEST(VideoClipboard, ClipsOfDeletedTracksGoToLaneZero) {
    Project p = project_new();
    Fixture f(p);
    const auto v = f.place_video(1, 2'000'000, 0, false);  // on V2
    const std::uint32_t ids[] = {v};
    const Clipboard board = copy_clips(p, ids);
    // The track goes after the copy was made, so the board still names a track that the project no
    // longer has.
    ASSERT_EQ(track_remove(p, 2), Edit_Result::Done);
    const auto r = paste(p, board, 0, false);
    ASSERT_EQ(r.result, Edit_Result::Done);
    EXPECT_EQ(f.clip(r.ids[0]).track, 1u) << "video lane 0";
    EXPECT_EQ(paste(p, {}, 0, false).result, Edit_Result::Nothing);
}

TEST(VideoClipboard, DuplicateGoesRightAfterTheLaterEnd) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 1'000'000);
    // The sound starts at 1 s and now plays 3 s of its source, while the picture still ends at 3
    // s.
    f.edit_clip(a + 2).src_out = 3'000'000;  // the sound ends at 4 s
    const auto later = f.place_video(0, 1'000'000, 6'000'000, false);
    const std::uint32_t ids[] = {a};
    const auto r = duplicate(p, ids);
    ASSERT_EQ(r.result, Edit_Result::Done);
    ASSERT_EQ(r.ids.size(), 2u);
    // Both copies start at the latest end in the group, so picture and sound keep their offset to
    // each other.
    EXPECT_EQ(f.clip(r.ids[0]).at, 4'000'000);
    EXPECT_EQ(f.clip(r.ids[1]).at, 4'000'000);
    EXPECT_EQ(f.clip(r.ids[0]).link, f.clip(r.ids[1]).link);
    // The copies take up 4 s to 7 s, which is 3 s, so the clip at 6 s moves to 9 s.
    EXPECT_EQ(f.clip(later).at, 9'000'000) << "inserting pushed the later clip by the copies' length";
    expect_valid(p);
}

TEST(VideoClipboard, PasteOntoALockedTrackChangesNothing) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 2'000'000, 0);
    f.place_video(0, 2'000'000, 5'000'000);
    const std::uint32_t ids[] = {a};
    Clipboard board = copy_clips(p, ids);
    // Only the sound's track is locked; the picture could still be pasted. The paste has to find
    // this out before it changes anything, or half a pair would be left behind.
    p.tracks.edit()[2].locked = true;  // A1, where the sound goes
    History h;
    for (bool insert : {true, false}) {
        Project before = project_clone(p);
        EXPECT_EQ(paste(p, board, 1'000'000, insert).result, Edit_Result::Locked) << insert;
        EXPECT_TRUE(same(p, before)) << "insert " << insert << ": no gap left open";
        // With nothing changed, commit records no undo step and the version stays at 0.
        EXPECT_FALSE(commit(h, std::move(before), p, "Paste", false));
        EXPECT_EQ(h.version, 0);
    }
    // A clipboard whose media went away: refused before any gap opens.
    p.tracks.edit()[2].locked = false;
    // Entry 1 is the sound. One missing media refuses the whole board, although the picture's
    // media is still there.
    board[1].media = 999;
    const Project before = project_clone(p);
    EXPECT_EQ(paste(p, board, 1'000'000, true).result, Edit_Result::Nothing);
    EXPECT_TRUE(same(p, before));
}

TEST(VideoClipboard, RippleDeleteClosesOneMergedGapAndReportsWhatStayed) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 4'000'000, 0, false);          // V1 [0, 4)
    const auto b = f.place_video(1, 4'000'000, 2'000'000, false);  // V2 [2, 6)
    const auto after = f.place_video(0, 1'000'000, 10'000'000, false);
    const auto held = f.place_sound(0, 1'000'000, 8'000'000);
    p.tracks.edit()[2].locked = true;  // A1
    p.markers.edit() = {{1'000'000, "inside"}, {9'000'000, "after"}};
    const std::uint32_t ids[] = {a, b};
    // The ranges [0, 4) and [2, 6) overlap, so the time closed is 6 s and not 4 + 4: the clip at
    // 10 s lands at 4 s, where counting the overlap twice would put it at 2 s.
    const auto r = remove(p, ids, true);
    ASSERT_EQ(r.result, Edit_Result::Done);
    EXPECT_EQ(f.clip(after).at, 4'000'000) << "the merged gap [0, 6) closed";
    EXPECT_EQ(f.clip(held).at, 8'000'000);
    // A ripple removal returns the ids of clips that should have moved but were held, here by the
    // lock on A1.
    EXPECT_EQ(r.ids, (Ids{held}));
    EXPECT_EQ((*p.markers)[0].at, 1'000'000) << "a marker inside the gap stays";
    EXPECT_EQ((*p.markers)[1].at, 3'000'000);
    expect_valid(p);
}

TEST(VideoClipboard, RemovalIsHeldByALockedTrack) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 4'000'000);
    p.tracks.edit()[2].locked = true;  // its sound's track
    const Project before = project_clone(p);
    const std::uint32_t ids[] = {a};
    // The picture's own track is free; the locked track of its linked sound is enough to refuse
    // the whole removal.
    EXPECT_EQ(remove(p, ids, true).result, Edit_Result::Locked);
    EXPECT_TRUE(same(p, before));
    const std::uint32_t none[] = {999};
    EXPECT_EQ(remove(p, none, false).result, Edit_Result::Nothing);
    p.tracks.edit()[2].locked = false;
    EXPECT_EQ(remove(p, ids, false).result, Edit_Result::Done);
    EXPECT_TRUE(p.clips->empty()) << "the sound went with the picture";
}

TEST(VideoClipboard, OpeningAGapInsideAClipHoldsItsTrackAndItsPartners) {
    Project p = project_new();
    Fixture f(p);
    const auto spanning = f.place_video(0, 4'000'000, 0, false);  // V1 [0, 4)
    const auto later = f.place_video(0, 1'000'000, 5'000'000);    // V1, with its sound on A1
    const auto free_clip = f.place_video(1, 1'000'000, 5'000'000, false);
    p.markers.edit() = {{6'000'000, ""}};
    // Opens 1 s at 2 s. The spanning clip covers that point, so all of V1 is held, even the clip
    // at 5 s, and the link carries the hold over to its sound on A1. V2 has nothing across the
    // point and moves.
    const auto stayed = open_gap(p, 2'000'000, 1'000'000);
    EXPECT_EQ(f.clip(spanning).at, 0);
    EXPECT_EQ(f.clip(later).at, 5'000'000);
    EXPECT_EQ(f.clip(later + 2).at, 5'000'000) << "the linked sound stays with its picture";
    EXPECT_EQ(f.clip(free_clip).at, 6'000'000);
    EXPECT_EQ((*p.markers)[0].at, 7'000'000);
    // The clip across the gap is not reported, since it starts before the gap and was never due to
    // move.
    EXPECT_EQ(stayed, (Ids{later, later + 2}));
    EXPECT_TRUE(open_gap(p, 0, 0).empty());
}

TEST(VideoClipboard, MarkersStayInTimeOrderWhenAGapCloses) {
    Project p = project_new();
    Fixture f(p);
    f.place_video(0, 1'000'000, 8'000'000, false);
    // The gap [3 s, 6 s) takes 3 s off the second marker: 6.5 s becomes 3.5 s, now earlier than
    // the marker at 4 s that stays. Without sorting again the list would be out of order.
    p.markers.edit() = {{4'000'000, "inside"}, {6'500'000, "after"}};
    close_gap(p, 3'000'000, 6'000'000);
    ASSERT_EQ(p.markers->size(), 2u);
    EXPECT_EQ((*p.markers)[0].name, "after");
    EXPECT_EQ((*p.markers)[0].at, 3'500'000);
    EXPECT_EQ((*p.markers)[1].at, 4'000'000);
}

TEST(VideoClipboard, AGapClosedWithNothingToMoveLeavesTheMarkers) {
    Project p = project_new();
    Fixture f(p);
    // The clip ends at 1 s, before the gap begins, so no clip moves and the marker must not move
    // alone.
    f.place_video(0, 1'000'000, 0, false);
    p.markers.edit() = {{5'000'000, ""}};
    close_gap(p, 2'000'000, 3'000'000);
    EXPECT_EQ((*p.markers)[0].at, 5'000'000);
}

}  // namespace
