/*
 * Checks the project model: tracks, media, duration, the frame grid, frame rates, licence codes
 * and clones. The tracks lie in one list from the top video track down to the last audio track,
 * while lanes count outward from the line between the two kinds, so a track's id, index and lane
 * are three different numbers. New tracks and media draw their ids from one counter, and 0 stands
 * for no track or no link. Clones share their lists until one side calls edit.
 */
#include <gtest/gtest.h>

#include "apps/videocore/edit/links.hpp"
#include "apps/videocore/model/project.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace {

using namespace videocore;

std::vector<std::string> track_names(const Project& p) {
    std::vector<std::string> out;
    for (const auto& t : *p.tracks) out.push_back(t.name);
    return out;
}

TEST(VideoModel, ANewProjectHasTwoVideoAndTwoAudioTracks) {
    Project p = project_new();
    EXPECT_EQ(track_names(p), (std::vector<std::string>{"V2", "V1", "A1", "A2"}));
    // V2 comes first in the list but V1 has id 1, so an id can't be used as an index.
    EXPECT_EQ((*p.tracks)[0].id, 2u);
    EXPECT_EQ((*p.tracks)[1].id, 1u);
    EXPECT_EQ((*p.tracks)[2].id, 3u);
    EXPECT_EQ((*p.tracks)[3].id, 4u);
    EXPECT_EQ(p.next_id, 5u);
    EXPECT_EQ(p.shape, Shape::Wide);
    EXPECT_EQ(p.fps, 30);
    EXPECT_FALSE(p.shaped);
}

TEST(VideoModel, LanesCountOutwardFromTheCutBetweenVideoAndAudio) {
    Project p = project_new();
    EXPECT_EQ(at_lane(p, Track_Kind::Video, 0, false), 1u);
    EXPECT_EQ(at_lane(p, Track_Kind::Video, 1, false), 2u);
    EXPECT_EQ(at_lane(p, Track_Kind::Audio, 1, false), 4u);
    EXPECT_EQ(at_lane(p, Track_Kind::Audio, 2, false), 0u);
    EXPECT_EQ(at_lane(p, Track_Kind::Video, -1, true), 0u);
    EXPECT_EQ(p.tracks->size(), 4u) << "no lane is made without grow";
    // Lane 3 needs two more tracks: V3 takes id 5 and V4 id 6, which is the one returned.
    EXPECT_EQ(at_lane(p, Track_Kind::Video, 3, true), 6u);
    EXPECT_EQ(track_names(p), (std::vector<std::string>{"V4", "V3", "V2", "V1", "A1", "A2"}));
    EXPECT_EQ(lane_of(p, 6), 3);
    EXPECT_EQ(lane_of(p, 1), 0);
    EXPECT_EQ(lane_of(p, 4), 1);
}

TEST(VideoModel, TrackRemovalKeepsOneTrackOfEachKind) {
    Project p = project_new();
    Fixture f(p);
    // The fixture also places a linked sound on A1 here, which is the clip left over once V1 is
    // gone.
    const auto clip = f.place_video(0, 1'000'000);
    ASSERT_EQ(f.clip(clip).track, 1u);
    EXPECT_EQ(track_remove(p, 1), Edit_Result::Done);
    EXPECT_EQ(track_names(p), (std::vector<std::string>{"V2", "A1", "A2"}));
    EXPECT_EQ(find_clip(p, clip), nullptr);
    ASSERT_EQ(p.clips->size(), 1u) << "the sound stays";
    EXPECT_EQ((*p.clips)[0].link, 0u) << "and is no longer linked";
    EXPECT_EQ(track_remove(p, 2), Edit_Result::Nothing) << "the last video track";
    EXPECT_EQ(track_remove(p, 99), Edit_Result::Nothing);
    // With V1 removed, index 1 is A1, whose id is 3.
    p.tracks.edit()[1].locked = true;
    EXPECT_EQ(track_remove(p, 3), Edit_Result::Locked);
    EXPECT_EQ(p.clips->size(), 1u);
    expect_valid(p);
}

TEST(VideoModel, TheSameFileIsOneMediaItem) {
    Project p = project_new();
    Media m;
    m.path = "/v/a.mp4";
    const auto id = media_add(p, m);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(media_add(p, m), id);
    EXPECT_EQ(p.next_id, 6u);
    EXPECT_EQ(p.media->size(), 1u);
}

TEST(VideoModel, DurationFollowsSpeed) {
    // The project lasts until its last clip ends, the empty 2 s before it included: at speed 2
    // that is 2 s + 3 s / 2 = 3.5 s. A speed of 0 counts as normal, which gives 5 s.
    for (auto [speed, want] : {std::pair{2.0f, Time{3'500'000}}, {0.0f, Time{5'000'000}}, {0.5f, Time{8'000'000}}}) {
        Project p = project_new();
        Clip c;
        c.id = 9;
        c.at = 2'000'000;
        c.src_out = 3'000'000;
        c.speed = speed;
        p.clips.edit().push_back(c);
        EXPECT_EQ(duration(p), want) << speed;
    }
    EXPECT_EQ(duration(project_new()), 0);
}

TEST(VideoModel, FrameStepsLandOnTheFrameGrid) {
    struct Case {
        double fps;
        Time t;
        std::int64_t count;
        Time want;
    };
    // The time is rounded to the nearest frame, then moved by count frames, but not below 0. At
    // 23.976 fps, 1 s rounds to frame 24; 24 more make 48, and 48 / 23.976 is 2.002002 s. A count
    // of 0 just snaps: 1.016 s is frame 30.48 at 30 fps, so it goes to 1 s.
    const Case cases[] = {
        {30, 1'000'000, 1, 1'033'333},
        {30, 10, -1, 0},
        {30, 1'016'000, 0, 1'000'000},
        {25, 1'000'000, 1, 1'040'000},
        {25, 0, -5, 0},
        {23.976, 0, 1, 41'708},
        {23.976, 1'000'000, 24, 2'002'002},
        {30000.0 / 1001, 0, 1, 33'367},
        {30000.0 / 1001, 10'000'000, -1, 9'976'633},
        {0.5, 0, 1, 1'000'000},  // below one frame a second steps by whole seconds
    };
    for (const auto& c : cases) {
        Project p;
        p.fps = c.fps;
        EXPECT_EQ(frame_step(p, c.t, c.count), c.want) << c.fps << " fps from " << c.t << " by " << c.count;
    }
}

TEST(VideoModel, MeasuredRatesBecomeStandardOnes) {
    // Values near a standard rate become that rate; others are rounded to whole numbers and held
    // between 10 and 120. Zero, negative numbers and NaN give 30. 29.985 lies halfway between
    // 29.97 and 30 and goes down.
    const std::pair<double, double> cases[] = {
        {23.98, 23.976}, {29.9, 29.97}, {31, 31},   {200, 120},     {7.2, 10},       {0, 30},
        {12.5, 13},      {-4, 30},      {24.1, 24}, {59.95, 59.94}, {29.985, 29.97}, {std::nan(""), 30},
    };
    for (auto [x, want] : cases) EXPECT_EQ(rate_of(x), want) << x;
}

TEST(VideoModel, LicenceCodesReadInAnyCase) {
    EXPECT_EQ(licence_of("BY-NC-SA"), Licence::BY_NC_SA);
    EXPECT_EQ(licence_of("cc-by"), Licence::Unknown);
    EXPECT_EQ(licence_of(""), Licence::Unknown);
    // A code's index in the table is its enum value, so the two orders have to stay the same.
    for (std::size_t i = 0; i < LICENCE_CODES.size(); ++i) EXPECT_EQ(licence_of(LICENCE_CODES[i]), Licence(i));
}

TEST(VideoModel, AClonedProjectIsIndependentOfItsSource) {
    Project p = project_new();
    Fixture f(p);
    f.place_video(0, 1'000'000);
    Project c = project_clone(p);
    EXPECT_TRUE(c.clips.shares(p.clips)) << "unchanged lists are shared";
    // edit gives p its own copy of the shared list before the write. Without that, the clone's
    // clip would move as well.
    p.clips.edit()[0].at = 77;
    p.media.edit()[0].path = "/elsewhere.mp4";
    project_free(p);
    EXPECT_EQ((*c.clips)[0].at, 0);
    EXPECT_EQ((*c.media)[0].path, "/v/clip0.mp4");
    EXPECT_TRUE(p.clips->empty());
    project_free(p);  // freeing twice is fine
}

TEST(VideoModel, OnTrackSortsByTime) {
    Project p = project_new();
    Fixture f(p);
    // The later clip is placed first, so a result in order of placing would fail.
    f.place_video(0, 1'000'000, 5'000'000);
    f.place_video(0, 1'000'000, 0);
    const auto on = on_track(p, 1);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_LT(on[0].at, on[1].at);
    EXPECT_TRUE(on_track(p, 2).empty());
}

}  // namespace
