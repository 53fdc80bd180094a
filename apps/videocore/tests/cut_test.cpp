/*
 * Checks how clips are linked, placed, cleared and split, on projects built through Fixture or by
 * hand. In a new project the tracks V1, V2, A1 and A2 have the ids 1 to 4, so index 2 in the track
 * list is track 3. Times are in microseconds; a clip has a start on the timeline and a range in
 * its source, and most cuts are checked on both. New ids come from one counter in the project,
 * which is why several tests work out an expected id from a neighbouring one. Many end with
 * expect_valid, which looks at the project as a whole.
 */
#include <gtest/gtest.h>

#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace {

using namespace videocore;

TEST(VideoLinks, WithLinksAddsPartnersInOrderOfFirstAppearance) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 1'000'000);  // a and its sound a+2, linked by a+1
    const auto b = f.place_video(1, 1'000'000, 0, false);
    const std::uint32_t ids[] = {a, b, 999};
    // The sound a + 2 comes right after its picture and before b, and the unknown id 999 is
    // dropped.
    EXPECT_EQ(with_links(p, ids), (Ids{a, a + 2, b}));
    const std::uint32_t alone[] = {b, b, 999};
    // With true as the last argument partners are left out; repeated and unknown ids still fall
    // away.
    EXPECT_EQ(group_of(p, alone, true), (Ids{b}));
    const std::uint32_t pair[] = {a + 2, b};
    // The picture a is not named here. It joins through the link it shares with its sound, so all
    // three clips end up in one group.
    EXPECT_EQ(link(p, pair), Edit_Result::Done);
    EXPECT_EQ(f.clip(a).link, f.clip(b).link) << "the old link merged into the new";
    EXPECT_EQ(f.clip(a + 2).link, f.clip(b).link);
    const std::uint32_t one[] = {b};
    EXPECT_EQ(link(p, one), Edit_Result::Nothing);
    // Naming one member dissolves the whole group, so a second call finds no link to remove.
    EXPECT_EQ(unlink(p, one), Edit_Result::Done);
    EXPECT_EQ(f.clip(a).link, 0u);
    EXPECT_EQ(unlink(p, one), Edit_Result::Nothing);
    expect_valid(p);
}

TEST(VideoLinks, TidyingDropsLonelyLinksAndUnusedTitles) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 1'000'000);
    Title t;
    t.id = take_id(p);
    t.text = "gone";
    p.titles.edit().push_back(t);
    p.follows.edit().push_back({take_id(p), {{0, {1, 2}}}});
    // Erases the picture straight from the list, which leaves its sound with a link nobody shares.
    // The title and the follow above are unused from the start, so tidy_links has one leftover of
    // each kind to clear.
    p.clips.edit().erase_if([&](const Clip& c) { return c.id == a; });
    tidy_links(p);
    EXPECT_EQ((*p.clips)[0].link, 0u);
    EXPECT_TRUE(p.titles->empty());
    EXPECT_TRUE(p.follows->empty());
}

TEST(VideoPlace, AVideoWithSoundBringsItsPartnerToTheSameAudioLane) {
    Project p = project_new();
    track_remove(p, 4);  // one audio track left
    Fixture f(p);
    const auto m = f.media(Media_Kind::Video, 3'000'000, true, 1080, 1350);
    // Lane 2 is the third video lane. The project has two, so at_lane makes one more, and the
    // track list grows from 3 to 4.
    const auto track = at_lane(p, Track_Kind::Video, 2, true);
    const auto r = place(p, m, track, -5);
    ASSERT_EQ(r.result, Edit_Result::Done);
    // The sound must go on audio lane 2 to match its picture. Only lane 0 exists, so two more
    // tracks are made: 4 + 2 = 6.
    EXPECT_EQ(p.tracks->size(), 6u) << "two audio tracks added";
    // The last three ids drawn are the picture n, the link n + 1 and the sound n + 2, which leaves
    // next_id at n + 3.
    const auto n = p.next_id - 3;  // drawn after the new tracks' ids
    EXPECT_EQ(r.ids, (Ids{n, n + 2}));
    EXPECT_EQ(f.clip(n).link, n + 1);
    EXPECT_EQ(f.clip(n + 2).link, n + 1);
    EXPECT_EQ(f.clip(n).at, 0) << "never before the start";
    EXPECT_EQ(lane_of(p, f.clip(n + 2).track), 2);
    EXPECT_EQ(f.clip(n).opacity, 1.0f);
    // 1080 / 1350 is 0.8, upright but not narrow enough for Tall.
    EXPECT_EQ(p.shape, Shape::Portrait);
    EXPECT_EQ(p.fps, 25);
    EXPECT_TRUE(p.shaped);
    expect_valid(p);

    const auto square = f.media(Media_Kind::Video, 1'000'000, false, 1000, 1000);
    place(p, square, 1, 0);
    EXPECT_EQ(p.shape, Shape::Portrait) << "only the first video shapes the project";
}

TEST(VideoPlace, ThreePlacedMediaGetConsecutiveIds) {
    Project p = project_new();
    Fixture f(p);
    const auto n = p.next_id;
    EXPECT_EQ(f.media(Media_Kind::Video, 1'000'000), n);
    EXPECT_EQ(f.media(Media_Kind::Image, 0), n + 1);
    EXPECT_EQ(f.media(Media_Kind::Audio, 2'000'000), n + 2);
}

TEST(VideoPlace, ShapesFromTheFirstVideo) {
    // Width over height decides: 1.4 is Wide, 1.0 Square, 0.9 and 0.8 Portrait, 0.65 Tall. A width
    // of 0 gives no usable ratio and ends as Wide.
    const std::tuple<std::int64_t, std::int64_t, Shape> cases[] = {
        {1920, 1080, Shape::Wide},     {1400, 1000, Shape::Wide},    {1000, 1000, Shape::Square},
        {1080, 1350, Shape::Portrait}, {900, 1000, Shape::Portrait}, {650, 1000, Shape::Tall},
        {0, 1000, Shape::Wide},
    };
    for (auto [w, h, want] : cases) {
        // Every case needs a fresh project, because the shape is settled by the first video
        // placed.
        Project p = project_new();
        Fixture f(p);
        place(p, f.media(Media_Kind::Video, 1'000'000, false, w, h), 1, 0);
        EXPECT_EQ(p.shape, want) << w << "x" << h;
    }
}

TEST(VideoPlace, RefusalsChangeNothing) {
    Project p = project_new();
    Fixture f(p);
    const auto sound = f.media(Media_Kind::Audio, 1'000'000);
    const auto empty = f.media(Media_Kind::Audio, 0);
    const auto pic = f.media(Media_Kind::Image, 0);
    const auto video = f.media(Media_Kind::Video, 1'000'000, true);
    p.tracks.edit()[2].locked = true;  // A1
    // Taken after the media are added and the track is locked, so any difference found later comes
    // from place itself.
    const Project before = project_clone(p);
    struct Case {
        std::uint32_t media, track;
        Edit_Result want;
    };
    // In order: unknown media, unknown track, sound on a video track, picture on an audio track,
    // locked track, locked track of the partner, and a sound with no length.
    const Case cases[] = {
        {999, 1, Edit_Result::Nothing},       {sound, 99, Edit_Result::Nothing},
        {sound, 1, Edit_Result::Wrong_Track}, {pic, 4, Edit_Result::Wrong_Track},
        {sound, 3, Edit_Result::Locked},      {video, 1, Edit_Result::Locked},  // its sound goes to A1
        {empty, 4, Edit_Result::Too_Short},
    };
    for (const auto& c : cases) {
        const auto r = place(p, c.media, c.track, 0);
        EXPECT_EQ(r.result, c.want) << c.media << " on " << c.track;
        EXPECT_TRUE(r.ids.empty());
        EXPECT_TRUE(same(p, before));
    }
    // The picture's media has a length of 0 like the refused sound, but a still gets a default
    // length instead of Too_Short.
    const auto r = place(p, pic, 2, 0);
    ASSERT_EQ(r.result, Edit_Result::Done);
    const Clip& c = f.clip(r.ids[0]);
    EXPECT_EQ(clip_length(c), 5'000'000) << "a picture lasts five seconds";
    EXPECT_TRUE(c.look.kb);
    EXPECT_EQ(c.look.kb_to.scale, 1.1f);
}

// A 10-second clip at 10 s on V1, cleared over [from, to).
struct ClearCase {
    const char* what;
    Time from, to;
    std::vector<std::pair<Time, Time>> left;  // (at, src_in) of each clip left
    // Runs parallel to left: entry i is the source end of the clip whose start and source start
    // are in left[i].
    std::vector<Time> src_out;
};

TEST(VideoCut, ClearRangeCutsInsideOverTheStartOverTheEndAndAround) {
    // The clip fills [10 s, 20 s). Clearing "inside" from 12 s to 15 s leaves source 0 to 2 s in
    // place and source 5 s to 10 s at 15 s. "Outside" begins exactly where the clip ends and
    // touches nothing. The sliver would last 10 ms.
    const ClearCase cases[] = {
        {"around", 5'000'000, 25'000'000, {}, {}},
        {"over the start", 5'000'000, 12'000'000, {{12'000'000, 2'000'000}}, {10'000'000}},
        {"over the end", 15'000'000, 25'000'000, {{10'000'000, 0}}, {5'000'000}},
        {"inside", 12'000'000, 15'000'000, {{10'000'000, 0}, {15'000'000, 5'000'000}}, {2'000'000, 10'000'000}},
        {"leaves a sliver", 10'010'000, 30'000'000, {}, {}},
        {"outside", 20'000'000, 25'000'000, {{10'000'000, 0}}, {10'000'000}},
    };
    for (const auto& c : cases) {
        Project p = project_new();
        // At 25 frames a second a frame lasts 40 ms, which makes the 10 ms sliver shorter than one
        // frame, so it is dropped.
        p.fps = 25;
        Fixture f(p);
        const auto id = f.place_video(0, 10'000'000, 10'000'000, false);
        Title t;
        t.id = take_id(p);
        p.titles.edit().push_back(t);
        f.edit_clip(id).title = t.id;  // kept by both halves of a cut
        clear_range(p, 1, c.from, c.to, {});
        const auto on = on_track(p, 1);
        ASSERT_EQ(on.size(), c.left.size()) << c.what;
        for (std::size_t i = 0; i < on.size(); ++i) {
            EXPECT_EQ(on[i].at, c.left[i].first) << c.what;
            EXPECT_EQ(on[i].src_in, c.left[i].second) << c.what;
            EXPECT_EQ(on[i].src_out, c.src_out[i]) << c.what;
            EXPECT_EQ(on[i].title, t.id) << c.what;
        }
        // The title lives as long as some piece still uses it and goes with the last one.
        EXPECT_EQ(p.titles->size(), on.empty() ? 0u : 1u) << c.what;
    }
}

TEST(VideoCut, ClearingAReversedClipAtTwiceTheSpeed) {
    Project p = project_new();
    Fixture f(p);
    const auto id = f.place_video(0, 8'000'000, 0, false);
    f.edit_clip(id).speed = 2;  // 4 s on the timeline
    f.edit_clip(id).reverse = true;
    // One second of the timeline is 2 s of source at this speed. Played in reverse, the first
    // second shown comes from the end of the source, so src_out falls from 8 s to 6 s and src_in
    // stays at 0.
    clear_range(p, 1, 0, 1'000'000, {});
    EXPECT_EQ(f.clip(id).at, 1'000'000);
    EXPECT_EQ(f.clip(id).src_in, 0);
    EXPECT_EQ(f.clip(id).src_out, 6'000'000) << "a reversed clip's head is the source's end";
}

TEST(VideoCut, OverwritingTheMiddleLeavesTwoLinkedHalves) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 10'000'000);
    const auto link_id = f.clip(a).link;
    const auto s = f.media(Media_Kind::Audio, 2'000'000);
    // Track 3 is A1, where the video's sound lies. The new sound overwrites [4 s, 6 s) of it,
    // leaving [0, 4 s) and [6 s, 10 s) around it, while the picture on V1 stays whole.
    ASSERT_EQ(place(p, s, 3, 4'000'000).result, Edit_Result::Done);
    const auto sounds = on_track(p, 3);
    ASSERT_EQ(sounds.size(), 3u);
    // Both pieces keep the old link, since the one uncut picture is still the partner of each.
    EXPECT_EQ(sounds[0].link, link_id);
    EXPECT_EQ(sounds[2].link, link_id) << "the right half stays linked with the picture";
    EXPECT_EQ(sounds[2].src_in, 6'000'000);
    expect_valid(p);
}

TEST(VideoCut, SplittingOneOfALinkedPairSplitsBoth) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 10'000'000);
    const auto old_link = f.clip(a).link;
    // A fade belongs to an outer end of the clip: after the cut the fade out goes with the right
    // half, and neither half fades at the cut itself.
    f.edit_clip(a).fade_out = 500'000;
    f.edit_clip(a).fade_in = 300'000;
    const std::uint32_t ids[] = {a};
    const auto r = split(p, ids, 4'000'000, false);
    ASSERT_EQ(r.result, Edit_Result::Done);
    ASSERT_EQ(r.ids.size(), 2u);
    const Clip& right = f.clip(r.ids[0]);
    EXPECT_EQ(right.at, 4'000'000);
    EXPECT_EQ(right.src_in, 4'000'000);
    EXPECT_EQ(right.fade_in, 0);
    EXPECT_EQ(right.fade_out, 500'000);
    EXPECT_EQ(f.clip(a).src_out, 4'000'000);
    EXPECT_EQ(f.clip(a).fade_out, 0);
    EXPECT_EQ(f.clip(a).link, old_link);
    // Were the old link kept on all four halves, moving or removing the left pair would take the
    // right one with it.
    EXPECT_NE(right.link, old_link);
    EXPECT_EQ(right.link, f.clip(r.ids[1]).link) << "the right halves are linked with each other";
    EXPECT_EQ(r.ids[1], r.ids[0] + 2) << "half, fresh link, half";
    expect_valid(p);

    // No ids means whatever lies under the given time; at 20 s there is no clip.
    EXPECT_EQ(split(p, {}, 20'000'000, false).result, Edit_Result::Nothing);
    const std::uint32_t alone[] = {a};
    // The left picture now covers [0, 4 s), so 2 s lies inside it. Its sound lies there too and
    // stays whole.
    const auto r2 = split(p, alone, 2'000'000, true);
    EXPECT_EQ(r2.ids.size(), 1u) << "alone cuts only the picture";
}

TEST(VideoCut, SplittingAReversedClipKeepsTheSourceHalvesCrossed) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 10'000'000, 0, false);
    f.edit_clip(a).reverse = true;
    const std::uint32_t ids[] = {a};
    // Played in reverse, the first 5 s on the timeline show source 10 s down to 5 s, and the rest
    // 5 s down to 0. The left half therefore keeps the later part of the source.
    const auto r = split(p, ids, 5'000'000, false);
    ASSERT_EQ(r.ids.size(), 1u);
    EXPECT_EQ(f.clip(r.ids[0]).src_in, 0);
    EXPECT_EQ(f.clip(r.ids[0]).src_out, 5'000'000) << "the right half plays the first half of the source";
    EXPECT_EQ(f.clip(a).src_in, 5'000'000);
    EXPECT_EQ(f.clip(a).src_out, 10'000'000);
}

TEST(VideoCut, SplitRefusesALockedTrackWhenAskedByIdAndPassesItOtherwise) {
    Project p = project_new();
    Fixture f(p);
    const auto a = f.place_video(0, 10'000'000);
    p.tracks.edit()[2].locked = true;  // A1 holds the sound
    const Project before = project_clone(p);
    const std::uint32_t ids[] = {a};
    // The picture was asked for by id and its sound is locked, so the split is refused for both
    // rather than cutting one of them.
    EXPECT_EQ(split(p, ids, 5'000'000, false).result, Edit_Result::Locked);
    EXPECT_TRUE(same(p, before));
    // Without ids the locked sound is passed over and the rest under the time is cut.
    const auto r = split(p, {}, 5'000'000, false);
    EXPECT_EQ(r.ids.size(), 1u) << "only the picture";
}

TEST(VideoCut, ATitleCutInTwoGivesEachHalfItsOwnTitle) {
    Project p = project_new();
    Title t;
    t.id = take_id(p);
    t.text = "Hello";
    p.titles.edit().push_back(t);
    // Built by hand with a title and no media, on V1, 4 s long.
    Clip c;
    c.id = take_id(p);
    c.track = 1;
    c.src_out = 4'000'000;
    c.title = t.id;
    p.clips.edit().push_back(c);
    const std::uint32_t ids[] = {c.id};
    const auto r = split(p, ids, 1'000'000, false);
    ASSERT_EQ(r.ids.size(), 1u);
    // Unlike the two pieces left by clear_range, which share a title, split gives the right half a
    // copy, so that changing one text leaves the other alone. The copy's id is drawn right after
    // the new clip's.
    const auto own = find_clip(p, r.ids[0])->title;
    EXPECT_EQ(own, r.ids[0] + 1);
    ASSERT_NE(find_title(p, own), nullptr);
    EXPECT_EQ(find_title(p, own)->text, "Hello");
    expect_valid(p);
}

}  // namespace
