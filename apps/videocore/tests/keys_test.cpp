/*
 * Checks how a clip's look changes over time: through its keys, through zoom steps and through
 * followed paths. Keys are stored in source time, so the clip's place, speed and direction convert
 * between them and the timeline. keys_at blends the two keys around a source time, key_set adds or
 * replaces one, and zoom_key works out the key that makes a chosen rectangle fill the frame. The
 * follow tests cover reading a path, smoothing it and matching an image template.
 */
#include <gtest/gtest.h>

#include <limits>

#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "apps/videocore/track/follow.hpp"
#include "apps/videocore/zoom/zoom.hpp"

namespace {

using namespace videocore;

// The span runs from 1 s to 3 s, so 2 s is its middle. The tested easing sits on the later key,
// which governs the way towards it; the first key's Smooth has no say there.
Clip two_keys(Key_Ease ease) {
    Clip c;
    c.src_out = 10'000'000;
    c.keys[0] = {1'000'000, {0, 0}, 1, 0, 1, Key_Ease::Smooth};
    c.keys[1] = {3'000'000, {0.2f, -0.2f}, 2, 90, 0, ease};
    c.key_count = 2;
    return c;
}

TEST(VideoKeys, EasingHalfwayBetweenScaleOneAndTwo) {
    // Halfway, the speeding-up curve has covered 0.5 cubed = 0.125 of the way from 1 to 2, and the
    // slowing-down one 1 - 0.125 = 0.875.
    const std::pair<Key_Ease, float> cases[] = {
        {Key_Ease::Smooth, 1.5f},       {Key_Ease::Steady, 1.5f}, {Key_Ease::Speeds_Up, 1.125f},
        {Key_Ease::Slows_Down, 1.875f}, {Key_Ease::Jump, 1.0f},
    };
    for (auto [ease, want] : cases) {
        const Key k = keys_at(two_keys(ease), 2'000'000);
        EXPECT_FLOAT_EQ(k.scale, want) << int(ease);
        EXPECT_EQ(k.src, 2'000'000);
        EXPECT_EQ(k.ease, ease);
    }
    const Clip jump = two_keys(Key_Ease::Jump);
    EXPECT_EQ(keys_at(jump, 2'999'999).scale, 1) << "a jump holds until the later key";
    EXPECT_EQ(keys_at(jump, 3'000'000).scale, 2);
    EXPECT_EQ(keys_at(jump, 0).src, 1'000'000) << "before the first key: the first key whole";
    EXPECT_EQ(keys_at(jump, 9'000'000).rotate, 90);
}

TEST(VideoKeys, WithoutKeysTheLookHolds) {
    Clip c;
    c.look.pos = {0.1f, 0.2f};
    c.look.rotate = 5;
    c.opacity = 0.7f;
    const Key k = keys_at(c, 42);
    EXPECT_EQ(k.scale, 1.0f);
    EXPECT_EQ(k.pos[1], 0.2f);
    EXPECT_EQ(k.opacity, 0.7f);
    EXPECT_EQ(k.src, 42);
}

TEST(VideoKeys, KeysLiveInSourceTime) {
    Clip c;
    c.at = 10'000'000;
    c.src_out = 10'000'000;
    c.speed = 2;
    c.keys[0].src = 4'000'000;
    c.key_count = 1;
    // Source time 4 s at double speed is 2 s into the clip: 10 s + 4 s / 2 = 12 s.
    EXPECT_EQ(keys_shown(c), (std::vector<Time>{12'000'000}));
    EXPECT_EQ(key_time(c, 12'000'000), 4'000'000);
    c.reverse = true;
    // Backwards, the clip starts from its source end, so the key lies (10 s - 4 s) / 2 = 3 s in,
    // at 13 s.
    EXPECT_EQ(keys_shown(c), (std::vector<Time>{13'000'000}));
    EXPECT_EQ(key_time(c, 13'000'000), 4'000'000);
    c.keys[0].src = 30'000'000;
    EXPECT_TRUE(keys_shown(c).empty()) << "outside the clip";
}

TEST(VideoKeys, SettingKeysReplacesWithinAFrameAndStopsAtEight) {
    Project p = project_new();
    Fixture f(p);
    const auto pic = f.media(Media_Kind::Image, 0);
    const auto id = place(p, pic, 1, 0).ids.at(0);
    ASSERT_TRUE(f.clip(id).look.kb);
    Key v{};
    v.scale = 2;
    v.ease = Key_Ease::Jump;
    ASSERT_EQ(key_set(p, id, 1'000'000, v), Edit_Result::Done);
    EXPECT_FALSE(f.clip(id).look.kb) << "keys switch the slow zoom off";
    v.scale = 3;
    v.ease = Key_Ease::Steady;
    ASSERT_EQ(key_set(p, id, 1'020'000, v), Edit_Result::Done);
    ASSERT_EQ(f.clip(id).key_count, 1) << "within a frame of 33 ms";
    EXPECT_EQ(f.clip(id).keys[0].scale, 3);
    EXPECT_EQ(f.clip(id).keys[0].src, 1'020'000);
    EXPECT_EQ(f.clip(id).keys[0].ease, Key_Ease::Jump) << "the replaced key keeps its easing";
    // Seven keys from 4 s down to 1.6 s, 400 ms apart and so more than a frame from each other.
    // Each goes in right behind the key at 1.02 s and takes over its Jump, although v asks for
    // Steady.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(key_set(p, id, 4'000'000 - i * 400'000, v), Edit_Result::Done);
    EXPECT_EQ(f.clip(id).key_count, 8);
    expect_valid(p);
    EXPECT_EQ(f.clip(id).keys[1].ease, Key_Ease::Jump) << "a new key eases as the key before it";
    EXPECT_EQ(key_set(p, id, 4'500'000, v), Edit_Result::Too_Many_Keys);
    // The list is full here as well, but a time outside the clip is reported first.
    EXPECT_EQ(key_set(p, id, 6'000'000, v), Edit_Result::Nothing) << "past the clip";
    EXPECT_EQ(key_set(p, 999, 0, v), Edit_Result::Nothing);
    p.tracks.edit()[1].locked = true;
    EXPECT_EQ(key_set(p, id, 1'000'000, v), Edit_Result::Locked);
}

TEST(VideoZoom, AZoomStepIsAtLeastFivePercentAndAtMostSixTimes) {
    Project p = project_new();
    Fixture f(p);
    const auto id = f.place_video(0, 5'000'000, 0, false);
    const Clip& c = f.clip(id);
    const Key now = zoom_now(p, c, 0);
    EXPECT_EQ(now.scale, 1);
    // The whole frame would give a factor of 1, so the least step of 5 percent applies.
    const Key whole = zoom_key(p, c, now, {0, 0}, {1, 1});
    EXPECT_FLOAT_EQ(whole.scale, 1.05f);
    EXPECT_NEAR(whole.pos[0], 0, 1e-6);
    // Half the width gives 1 / 0.5 = 2. The rectangle's centre at 0.25 then has to move by (0.5 -
    // 0.25) * 2 = 0.5 to reach the middle.
    const Key quarter = zoom_key(p, c, now, {0, 0}, {0.5f, 0.5f});
    EXPECT_FLOAT_EQ(quarter.scale, 2);
    EXPECT_NEAR(quarter.pos[0], 0.5f, 1e-5) << "the top-left quarter fills the frame";
    EXPECT_NEAR(quarter.pos[1], 0.5f, 1e-5);
    // At the limit of 6 the least step wins over the limit: 6 * 1.05 = 6.3.
    Key at_six = now;
    at_six.scale = 6;
    EXPECT_FLOAT_EQ(zoom_key(p, c, at_six, {0.4f, 0.4f}, {0.41f, 0.41f}).scale, 6 * 1.05f);
    const Key tiny = zoom_key(p, c, now, {0.4f, 0.4f}, {0.41f, 0.41f});
    EXPECT_FLOAT_EQ(tiny.scale, 6);
    // A tenth of the width asks for 10 and gets 6. Centring 0.95 would take (0.5 - 0.95) * 6 =
    // -2.7, but the picture covers the frame only up to (6 - 1) / 2 = 2.5 either way.
    const Key corner = zoom_key(p, c, now, {0.9f, 0.9f}, {1.0f, 1.0f});
    EXPECT_NEAR(corner.pos[0], -2.5f, 1e-4) << "held where the picture's right edge meets the frame's, not -2.7";
}

TEST(VideoFollow, PathsBetweenTheirPoints) {
    Follow one{1, {{500, {0.3f, 0.4f}}}};
    for (Time t : {Time{0}, Time{500}, Time{99'999}}) EXPECT_EQ(follow_at(one, t), (std::array<float, 2>{0.3f, 0.4f}));
    Follow path{2, {{0, {0, 0}}, {100, {1, 2}}, {200, {1, 0}}, {400, {0, 0}}}};
    EXPECT_EQ(follow_at(path, 50), (std::array<float, 2>{0.5f, 1}));
    EXPECT_EQ(follow_at(path, 300), (std::array<float, 2>{0.5f, 0}));
    EXPECT_EQ(follow_at(Follow{}, 5), (std::array<float, 2>{0, 0}));
}

TEST(VideoFollow, SmoothingChangesOnlyTheMiddle) {
    std::vector<Follow_Point> pts{{40, {5, 5}}, {0, {0, 0}}, {10, {1, 1}}, {20, {10, 10}}, {30, {2, 2}}};
    track_smooth(pts);
    EXPECT_EQ(pts[0].src, 0) << "sorted";
    // The mean of the five points around it: (0 + 1 + 10 + 2 + 5) / 5 = 3.6. Points less than two
    // places from an end have no full window and stay as they are.
    EXPECT_EQ(pts[2].pos, (std::array<float, 2>{18.0f / 5, 18.0f / 5}));
    EXPECT_EQ(pts[1].pos, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(pts[4].pos, (std::array<float, 2>{5, 5}));
}

TEST(VideoFollow, TheTemplateFindsItsPlaceAndRefusesTheEdge) {
    const int w = 64, h = 48;
    std::vector<std::uint8_t> px(w * h);
    // The (x * y) % 11 term matters: in a plain ramp a shifted window differs by a constant, which
    // taking out the mean removes, so a wrong place could match as well.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y * w + x)] = std::uint8_t((x * 7 + y * 13 + (x * y) % 11) & 0xFF);
    const Grey g{px, w, h};
    Patch patch;
    track_patch(g, {30.4f, 20.5f}, patch);  // the centre rounds to (30, 21)
    double sum = 0;
    for (float v : patch) sum += v;
    EXPECT_NEAR(sum, 0, 1e-2) << "the template has its mean taken out";
    float score = 0;
    EXPECT_EQ(track_match(g, 30, 21, 1, patch, score), 1.0f);
    EXPECT_NEAR(score, 0, 1e-4) << "where the template came from";
    float off = 0;
    track_match(g, 33, 21, 1, patch, off);
    EXPECT_GT(off, 1);
    // The 33 pixel wide window around x = -4 covers columns -20 to 12, of which 13 lie in the
    // image. That is under half, and the largest float as score keeps such a place from being the
    // best.
    EXPECT_NEAR(track_match(g, -4, 21, 1, patch, score), 13.0f * 33 / (33 * 33), 1e-6);
    EXPECT_EQ(score, std::numeric_limits<float>::max());
    // Around x = 0 the columns 0 to 16 are inside, 17 of 33. That is just over half, so the place
    // gets a real score.
    EXPECT_NEAR(track_match(g, 0, 24, 1, patch, score), 17.0f / 33, 1e-6);
    EXPECT_LT(score, 1e6f);
    EXPECT_EQ(track_match(g, 30, 21, 2, patch, score), 1.0f);
}

TEST(VideoFollow, SteadyingReportsOneProgress) {
    int got = -1;
    Progress_Target t{[](void* u, int pct) { *static_cast<int*>(u) = pct; }, &got, 50};
    // Half of 99 in whole numbers is 49, and with the base of 50 that makes 99. With base 0, 41
    // gives 20.
    steady_half(99, t);
    EXPECT_EQ(got, 99);
    t.base = 0;
    steady_half(41, t);
    EXPECT_EQ(got, 20);
    steady_half(10, Progress_Target{});
}

}  // namespace
