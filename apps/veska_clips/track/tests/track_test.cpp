// Motion following's job on proxies made by ffmpeg: a 16 px square moving right at 40 px a
// second over black, picked in the viewer and traced; hidden for a second in the middle of
// the picture; sliding out of the picture; picks that can't be traced; Stop.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/track/track.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::track_test {
namespace {

constexpr Time sec = 1'000'000, step = 50'000;  // 20 frames a second
constexpr int W = 320, H = 180;
constexpr float SCALE = 1920.0f / W;  // the proxy fits the Wide frame six times over

// The square's left edge at t seconds is 40 + 40 t, its top 80 (so its middle 48 + 40 t, 88).
struct Square_Video {
    testkit::Temp_Dir d;
    std::string dir;
    Square_Video(int seconds, const char* enable) {
        const std::string folder = (d.path / "cache").string();
        std::filesystem::create_directories(folder);
        const std::string len = std::to_string(seconds);
        const std::string overlay = std::string("[0][1]overlay=x='40+t*40':y=80") + (enable ? ":enable='" : "") +
                                    (enable ? enable : "") + (enable ? "'" : "") + ",format=yuv420p";
        if (videocore::fixtures::ffmpeg_make({"-f", "lavfi", "-i", "color=c=black:s=320x180:r=20:d=" + len, "-f",
                                              "lavfi", "-i", "color=c=white:s=16x16:r=20:d=" + len,
                                              "-filter_complex", overlay, "-c:v", "libx264", "-crf", "12", "-g",
                                              "40"},
                                             folder + "/proxy.mp4"))
            dir = folder;
    }
};

// A title on the top lane over the square's video, both from 0 for `length`; the title
// selected, the playhead at `t0`.
struct Over_Square {
    State s = testing::fresh();
    std::uint32_t title = 0, video = 0;
    Over_Square(const Square_Video& v, Time length, Time t0 = 0) {
        videocore::Fixture f(s.project);
        video = f.place_video(0, length, 0, false);
        const videocore::Clip& c = *videocore::find_clip(s.project, video);
        auto item = std::make_shared<Item>();
        item->media = c.media;
        item->dir = v.dir;
        item->proxy = true;
        item->proxy_size = {W, H};
        s.items[c.media] = item;
        add_title(s, videocore::Title_Style::Plain, "Here", 0, 0);
        title = s.sel.at(0);
        s.project.clips.change_if([&](const videocore::Clip& k) { return k.id == title; },
                                  [&](videocore::Clip& k) { k.src_out = k.src_in + length; });
        s.project.fps = 20;  // the video's rate (placing gave the project the fixture media's)
        s.playhead = t0;
    }
    const videocore::Follow* path() const {
        const videocore::Clip* c = videocore::find_clip(s.project, title);
        for (const videocore::Follow& f : *s.project.follows)
            if (c && f.id == c->follow) return &f;
        return nullptr;
    }
    // The pick at video pixel (x, y), as the viewer hands it over at one screen pixel a frame pixel.
    Samples pick_at(float x, float y) {
        s.view_scale = 1;
        testing::Pointer p;
        return p.press(x * SCALE, y * SCALE).release(x * SCALE, y * SCALE).take({1920, 1080});
    }
};

// The ask the pick makes, taken out of its job command.
std::unique_ptr<Track_Ask> ask_of(Cmd& c) {
    for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
        if (leaf->kind == veska::Cmd_Kind::Job && leaf->work == track_work)
            return veska::job_take<Track_Ask>(const_cast<veska::Cmd_Core*>(leaf)->data);
    return nullptr;
}

TEST(Clips_Tracker, ThePickedSquareIsFollowedWithinAPixelThenCarriedOnOutOfThePicture) {
    Square_Video v(12, nullptr);
    ASSERT_FALSE(v.dir.empty());
    Over_Square o(v, 12 * sec);
    veska_test::Cmd_Runtime<State, Msg> rt(o.s, update);
    rt.send(msg::Follow_Pick{});
    ASSERT_EQ(o.s.follow_pick, o.title) << o.s.notice;
    rt.send(msg::View_Samples{o.pick_at(48, 88)});
    EXPECT_EQ(o.s.follow_clip, std::int64_t(o.title));
    ASSERT_TRUE(rt.settle(std::chrono::minutes(3)));
    EXPECT_EQ(o.s.follow_clip, 0);
    const videocore::Follow* f = o.path();
    ASSERT_TRUE(f) << o.s.notice;
    EXPECT_EQ(o.s.notice, "It follows it now. Drag it to place it (above a head, say): it keeps following.")
        << "leaving the picture is not losing it";
    const auto& pts = f->points;
    ASSERT_GE(pts.size(), 100u);
    const std::array<float, 2> anchor = pts.front().pos;
    int checked = 0;
    for (const videocore::Follow_Point& p : pts) {
        const double t = double(p.src) / sec;
        if (t > 5.5) continue;  // the square stays wholly inside, away from the edges, until then
        const double want_x = 40 * t, got_x = (p.pos[0] - anchor[0]) * 1920 / SCALE;
        const double got_y = (p.pos[1] - anchor[1]) * 1080 / SCALE;
        EXPECT_NEAR(got_x, want_x, 1.0) << "at " << t << " s";
        EXPECT_NEAR(got_y, 0, 1.0) << "at " << t << " s";
        ++checked;
    }
    EXPECT_GE(checked, 100);
    // Out of the picture (its middle passes 320 at 6.8 s) it is carried on to the right
    // for at most 90 more frames, well before the clips end.
    const Time last = pts.back().src;
    EXPECT_GT(last, Time(6.5 * sec));
    EXPECT_LE(last, Time(6.8 * sec) + 91 * step);
    EXPECT_LT(last, 12 * sec - step);
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_GE(pts[i].pos[0], pts[i - 1].pos[0] - 1e-4f) << i;
}

TEST(Clips_Tracker, AHiddenSquareEndsTheForwardPassWhereItWentAndTheBackwardPassRuns) {
    Square_Video v(5, "not(between(t,2,3))");
    ASSERT_FALSE(v.dir.empty());
    Over_Square o(v, 5 * sec, 1 * sec);
    Cmd c = testing::send(o.s, msg::Follow_Pick{});
    c = testing::send(o.s, msg::View_Samples{o.pick_at(88, 88)});  // the middle at 1 s
    auto a = ask_of(c);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->t0, 1 * sec);
    EXPECT_EQ(a->start, 0);
    EXPECT_EQ(a->end, 5 * sec);
    EXPECT_FALSE(a->has_path);
    const std::atomic<bool> go{false};
    const msg::Track_Done done = track_run(*a, go, {});
    ASSERT_TRUE(done.ok);
    EXPECT_NEAR(double(done.lost), double(2 * sec), double(step)) << "lost where the square went";
    EXPECT_EQ(done.from, -1);
    ASSERT_FALSE(done.points.empty());
    EXPECT_EQ(done.points.front().src, 0) << "traced back to the span's start";
    EXPECT_LT(done.points.back().src, 2 * sec);

    // Followed again from 1 s on a clip that has a path: forward only, and `from` says where.
    testing::send(o.s, Msg{msg::Track_Done{done}});
    ASSERT_TRUE(o.path());
    c = testing::send(o.s, msg::Follow_Pick{});
    c = testing::send(o.s, msg::View_Samples{o.pick_at(88, 88)});
    a = ask_of(c);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->has_path);
    const msg::Track_Done again = track_run(*a, go, {});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.from, 1 * sec);
    EXPECT_EQ(again.points.front().src, 1 * sec) << "nothing before the pick redone";
}

TEST(Clips_Tracker, PicksThatCantBeTracedAnswerNotOk) {
    Square_Video v(2, nullptr);
    ASSERT_FALSE(v.dir.empty());
    struct Case {
        const char* what;
        void (*set)(Track_Ask&);
    };
    const Case cases[] = {
        {"on a letterbox bar", [](Track_Ask& a) {
             a.frame_w = a.frame_h = 1080;  // the square frame: bars above and below the picture
             a.pick = {0.5f, 0.05f};
         }},
        {"no proxy", [](Track_Ask& a) { a.dir += "/gone"; }},
        {"the video clip gone", [](Track_Ask& a) { a.video = 9999; }},
        {"one point only", [](Track_Ask& a) {
             a.end = a.t0 + 1;  // nothing after the pick, and nothing before it redone
             a.has_path = true;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Over_Square o(v, 2 * sec);
        testing::send(o.s, msg::Follow_Pick{});
        Cmd c = testing::send(o.s, msg::View_Samples{o.pick_at(48, 88)});
        auto a = ask_of(c);
        ASSERT_TRUE(a);
        k.set(*a);
        const std::atomic<bool> go{false};
        const msg::Track_Done done = track_run(*a, go, {});
        EXPECT_FALSE(done.ok);
        EXPECT_LE(done.points.size(), 1u);
        EXPECT_EQ(done.clip, std::int64_t(o.title));
    }
}

TEST(Clips_Tracker, StopEndsTheJobAtTheNextFrameAndSaysNothing) {
    Square_Video v(4, nullptr);
    ASSERT_FALSE(v.dir.empty());
    Over_Square o(v, 4 * sec);
    testing::send(o.s, msg::Follow_Pick{});
    Cmd c = testing::send(o.s, msg::View_Samples{o.pick_at(48, 88)});
    const auto a = ask_of(c);
    ASSERT_TRUE(a);
    std::atomic<bool> stop{false};
    int reports = 0;
    const msg::Track_Done done = track_run(*a, stop, [&](std::int64_t) {
        ++reports;
        stop = true;  // Stop pressed as the first progress shows
    });
    EXPECT_EQ(reports, 1) << "no frame traced after the stop";
    EXPECT_FALSE(done.ok);
    EXPECT_TRUE(done.points.empty());

    // Through the app: Stop while the job runs cancels it; its answer changes nothing and
    // says nothing.
    Over_Square app(v, 4 * sec);
    veska_test::Cmd_Runtime<State, Msg> rt(app.s, update);
    rt.send(msg::Follow_Pick{});
    rt.send(msg::View_Samples{app.pick_at(48, 88)});
    ASSERT_EQ(app.s.follow_clip, std::int64_t(app.title));
    app.s.notice.clear();
    rt.send(msg::Track_Stop{});
    ASSERT_TRUE(rt.settle(std::chrono::minutes(1)));
    EXPECT_EQ(app.s.follow_clip, 0);
    if (!app.path()) EXPECT_EQ(app.s.notice, "") << "a stopped follow says nothing";
}

}  // namespace
}  // namespace veska_clips::track_test
