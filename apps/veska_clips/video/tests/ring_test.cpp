// The decode-ahead ring: its rules on a record driven by hand (continue, restart, stale
// results, the media's end, pre-roll promotion), and real workers on proxies made by the
// import's piece maker and on the source file through ffmpeg: reading ahead, falling back,
// a cut pre-rolled, and quitting at once while decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/video/ring.hpp"
#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

constexpr Time F = 33'333;  // one picture at 30 fps

Frame pic(std::int32_t media, Time pts, Time until) {
    Frame f;
    f.media = media;
    f.pts = pts;
    f.until = until;
    f.px.assign(6, std::uint8_t(pts / 1000));
    return f;
}

Want want(std::int32_t media, Time src, bool play = false) {
    Want w;
    w.media = media;
    w.path = "/media/" + std::to_string(media);
    w.dir = "/cache/" + std::to_string(media);
    w.proxy = true;
    w.size = {2, 2};
    w.src = src;
    w.play = play;
    return w;
}

// A record whose ring holds `count` pictures of media 1 from 0, 33.3 ms apart.
struct Ring : ::testing::Test {
    Track_Dec td;
    void fill(int count, Time last_until = -2) {
        dec_want(td, want(1, 0));
        dec_next(td);  // the worker takes the new want
        for (int i = 0; i < count; ++i) {
            const Time until = i == count - 1 && last_until != -2 ? last_until : (i + 1) * F;
            ASSERT_TRUE(dec_file(td, td.want, 1, pic(1, i * F, until), true));
        }
    }
    Dec_Step at(Time src, bool play = false) {
        dec_want(td, want(1, src, play));
        return dec_next(td);
    }
};

}  // namespace

TEST_F(Ring, AStepJustPastTheRingContinuesItAFartherOneRestarts) {
    const struct {
        Time src;
        bool play;
        Dec_Step::Kind kind;
        Time decode_at;
        int n_after;
    } cases[] = {
        {2 * F, false, Dec_Step::Wait, 0, 1},                  // covered, paused: nothing to do
        {3 * F + 120'000, false, Dec_Step::Decode, 3 * F, 1},  // 120 ms past: from the ring's end on
        {3 * F + 200'000, false, Dec_Step::Decode, 3 * F + 200'000, 0},  // 200 ms past: restarted
        {-1, false, Dec_Step::Decode, -1, 0},                  // before the ring: fresh
        {F, true, Dec_Step::Decode, 3 * F, 2},                 // playing: reads ahead past the ring
    };
    for (const auto& c : cases) {
        td.n = 0;
        fill(3);
        const Dec_Step s = at(c.src, c.play);
        EXPECT_EQ(s.kind, c.kind) << c.src;
        if (c.kind == Dec_Step::Decode) EXPECT_EQ(s.at, c.decode_at) << c.src;
        EXPECT_EQ(td.n, c.n_after) << c.src;
    }
}

TEST_F(Ring, AFullRingOrTheMediasLastPictureStopsReadingAhead) {
    fill(6);
    EXPECT_EQ(at(0, true).kind, Dec_Step::Wait) << "six ahead is the bound";
    EXPECT_EQ(at(F, true).kind, Dec_Step::Decode) << "one consumed: one more";
    td.n = 0;
    fill(2, -1);
    EXPECT_TRUE(td.at_end);
    for (Time t : {F, 10 * F, Time(60'000'000)}) {
        EXPECT_EQ(at(t, true).kind, Dec_Step::Wait) << t;
        std::vector<std::uint8_t> out;
        Time pts = 0;
        Yuv_Kind kind{};
        EXPECT_TRUE(dec_take(td, 1, t, out, pts, kind)) << "the last picture shows for any later time " << t;
        EXPECT_EQ(pts, F);
    }
}

TEST_F(Ring, AResultForAnEarlierWantIsDiscarded) {
    fill(1);
    const Want asked = td.want;
    dec_want(td, want(2, 0));  // another media while decoding
    EXPECT_TRUE(td.reset);
    const std::size_t spare = td.spare.size();
    EXPECT_FALSE(dec_file(td, asked, 1, pic(1, F, 2 * F), true));
    EXPECT_EQ(td.n, 0);
    EXPECT_EQ(td.spare.size(), spare + 1) << "its buffer is kept for reuse";
    EXPECT_EQ(dec_next(td).kind, Dec_Step::Decode);
    EXPECT_FALSE(td.reset);
    EXPECT_TRUE(dec_file(td, td.want, 1, pic(2, 0, F), true));
    std::vector<std::uint8_t> out;
    Time pts = -1;
    Yuv_Kind kind{};
    EXPECT_FALSE(dec_take(td, 1, 0, out, pts, kind)) << "nothing of the old media shows";
    EXPECT_TRUE(dec_take(td, 2, 0, out, pts, kind));
}

TEST_F(Ring, PicturesAreKeptInOrderWithoutOverlap) {
    fill(2);  // 0..F, F..2F
    // The same start again with a later end extends nothing past a known end.
    EXPECT_FALSE(dec_file(td, td.want, 1, pic(1, F, 2 * F), true));
    EXPECT_TRUE(td.at_end);
    td.at_end = false;
    // An earlier start that reaches further is moved to begin where the ring ends.
    EXPECT_TRUE(dec_file(td, td.want, 1, pic(1, F + 10, 3 * F), true));
    EXPECT_EQ(td.n, 3);
    EXPECT_EQ(td.ring[2].pts, 2 * F);
    // The media's end and a source that cannot start.
    EXPECT_FALSE(dec_file(td, td.want, 0, Frame{}, true));
    EXPECT_TRUE(td.at_end);
    EXPECT_FALSE(dec_file(td, td.want, -1, Frame{}, false));
    EXPECT_EQ(td.failed, 1);
    EXPECT_EQ(dec_next(td).kind, Dec_Step::Wait) << "a failed media is skipped";
    dec_want(td, want(3, 0));
    EXPECT_EQ(dec_next(td).kind, Dec_Step::Decode) << "until the want changes";
    EXPECT_EQ(td.failed, 0);
}

TEST_F(Ring, AnEndFoundWithNothingInTheRingIsNotAskedForAgain) {
    dec_want(td, want(1, 70'000'000));
    ASSERT_EQ(dec_next(td).kind, Dec_Step::Decode);
    EXPECT_FALSE(dec_file(td, td.want, 0, Frame{}, true));  // past the media's end
    EXPECT_EQ(dec_next(td).kind, Dec_Step::Wait) << "not decoded again and again";
    EXPECT_EQ(at(80'000'000).kind, Dec_Step::Wait) << "nor later";
    EXPECT_EQ(at(1'000'000).kind, Dec_Step::Decode) << "an earlier time is decoded";
}

TEST_F(Ring, APreRolledPictureIsPromotedWhenTheCutArrives) {
    fill(2);
    dec_ahead(td, want(7, 5'000'000));
    EXPECT_EQ(at(0).kind, Dec_Step::Ahead) << "idle: the next clip's first picture";
    td.pre_tried = true;
    td.pre = pic(7, 5'000'000 - 10'000, 5'000'000 + F);
    EXPECT_EQ(dec_next(td).kind, Dec_Step::Wait) << "tried once";
    // The cut: the new clip's media at its first time takes the pre-decoded picture at once.
    dec_want(td, want(7, 5'000'000));
    EXPECT_EQ(td.pre_used, 1);
    EXPECT_TRUE(td.pre.px.empty());
    std::vector<std::uint8_t> out;
    Time pts = 0;
    Yuv_Kind kind{};
    EXPECT_TRUE(dec_take(td, 7, 5'000'000, out, pts, kind));
    EXPECT_EQ(pts, 5'000'000 - 10'000);
    // A pre-roll that no longer serves the clip asked for is dropped.
    dec_ahead(td, want(8, 0));
    td.pre = pic(8, 1'000'000, 1'000'000 + F);
    dec_ahead(td, want(8, 0));
    EXPECT_FALSE(td.pre.px.empty()) << "the same ask keeps it";
    dec_ahead(td, want(8, 3'000'000));
    EXPECT_TRUE(td.pre.px.empty());
}

namespace {

// A 20 s testsrc2 video at 30 fps, its proxy in two pieces, and a second video wholly
// proxied, for real workers.
struct Media_Files {
    testkit::Temp_Dir d;
    videocore::Media a, b;
    std::string dir_a, dir_b;
    bool ok = false;
    Media_Files() {
        const auto make = [&](const char* name, const char* src, videocore::Media& m, std::string& dir) {
            const fs::path clip = d.path / name;
            if (!videocore::fixtures::ffmpeg_make({"-f", "lavfi", "-i", src, "-c:v", "libx264", "-g", "30",
                                                   "-pix_fmt", "yuv420p"},
                                                  clip))
                return false;
            m = videocore::fixtures::media_at(clip, videocore::Media_Kind::Video, 20'000'000, 160, 90);
            m.fps = 30;
            dir = (d.path / (std::string(name) + ".cache")).string();
            if (!videocore::cache_dir_make(dir)) return false;
            for (int p = 0; p < 2; ++p)
                if (!videocore::make_piece(m, dir, p, 2, nullptr)) return false;
            return true;
        };
        ok = make("a.mp4", "testsrc2=size=160x90:rate=30:duration=20", a, dir_a) &&
             make("b.mp4", "smptebars=size=160x90:rate=30:duration=20", b, dir_b);
        b.id = 2;
    }
    Want want_a(Time src, bool play, bool proxy = true) const {
        Item item;
        item.dir = proxy ? dir_a : "";
        item.proxy = proxy;
        Want w = want_of(1, a, &item, src);
        w.play = play;
        return w;
    }
};

// A worker on its own thread, as the toolkit runs its job.
struct Worker {
    std::shared_ptr<Track_Dec> owner = std::make_shared<Track_Dec>();
    Track_Dec& td = *owner;
    veska::Job job;
    std::thread t;
    Worker() {
        job.data = veska::job_data(Track_Dec_Ref{owner});
        t = std::thread([this] { dec_work(job); });
    }
    ~Worker() {
        dec_quit(td);
        if (t.joinable()) t.join();
    }
    // Waits (up to 60 s, as the machine may be loaded) for a condition on the record.
    template <class F>
    bool until(F f) {
        const auto end = clock::now() + std::chrono::seconds(60);
        std::unique_lock lk(td.mu);
        while (!f()) {
            if (clock::now() > end) return false;
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lk.lock();
        }
        return true;
    }
};

}  // namespace

TEST(Ring_Worker, PlayingFillsSixAheadFromTheProxyAndQuittingEndsAtOnce) {
    Media_Files m;
    ASSERT_TRUE(m.ok);
    Worker w;
    dec_want(w.td, m.want_a(2'000'000, true));
    ASSERT_TRUE(w.until([&] { return w.td.n == 6; }));
    {
        std::lock_guard g(w.td.mu);
        EXPECT_LE(w.td.ring[0].pts, 2'000'000);
        for (int i = 1; i < 6; ++i) EXPECT_EQ(w.td.ring[std::size_t(i)].pts, w.td.ring[std::size_t(i - 1)].until);
        EXPECT_EQ(w.td.from_file, 0);
        EXPECT_EQ(w.td.ring[0].px.size(), 160u * 90 * 3 / 2);
    }
    // Moving on keeps it six ahead.
    dec_want(w.td, m.want_a(2'100'000, true));
    ASSERT_TRUE(w.until([&] { return w.td.n == 6 && w.td.ring[0].pts > 2'050'000; }));
    // Quitting while the worker decodes: a jump to another piece sets it seeking.
    dec_want(w.td, m.want_a(15'000'000, true));
    const auto t0 = clock::now();
    dec_quit(w.td);
    w.t.join();
    EXPECT_LT(clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(w.td.n, 0);
}

TEST(Ring_Worker, TheJobsStopAloneEndsAnIdleWorker) {
    Worker w;
    const auto t0 = clock::now();
    w.job.stop = true;  // the toolkit's shut-down, without a quit
    w.t.join();
    EXPECT_LT(clock::now() - t0, std::chrono::seconds(1));
}

TEST(Ring_Worker, WithoutAProxyTheSourceFileIsDecoded) {
    Media_Files m;
    ASSERT_TRUE(m.ok);
    Worker w;
    dec_want(w.td, m.want_a(12'500'000, false, false));
    ASSERT_TRUE(w.until([&] { return w.td.n >= 1; }));
    std::vector<std::uint8_t> out;
    Time pts = 0;
    Yuv_Kind kind{};
    ASSERT_TRUE(dec_take(w.td, 1, 12'500'000, out, pts, kind));
    EXPECT_LE(pts, 12'500'000);
    EXPECT_GT(pts + F + 1, 12'500'000);
    EXPECT_EQ(out.size(), 160u * 90 * 3 / 2);
    EXPECT_GE(w.td.from_file, 1);
    EXPECT_EQ(w.td.from_proxy, 0);
    // The same picture as the proxy's at that time (both are scaled from the same frame).
    Worker p;
    dec_want(p.td, m.want_a(12'500'000, false, true));
    ASSERT_TRUE(p.until([&] { return p.td.n >= 1; }));
    std::vector<std::uint8_t> proxied;
    ASSERT_TRUE(dec_take(p.td, 1, 12'500'000, proxied, pts, kind));
    double diff = 0;
    for (std::size_t i = 0; i < 160 * 90; ++i) diff += std::abs(int(out[i]) - int(proxied[i]));
    EXPECT_LT(diff / (160 * 90), 6) << "mean luma difference";
}

TEST(Ring_Worker, ACutIsPreRolledSoItsFirstPictureIsReadyAtOnce) {
    Media_Files m;
    ASSERT_TRUE(m.ok);
    Worker w;
    dec_want(w.td, m.want_a(1'000'000, false));
    ASSERT_TRUE(w.until([&] { return w.td.n >= 1; }));
    Item item_b;
    item_b.dir = m.dir_b;
    item_b.proxy = true;
    const Want next = want_of(2, m.b, &item_b, 4'000'000);
    dec_ahead(w.td, next);
    ASSERT_TRUE(w.until([&] { return !w.td.pre.px.empty(); }));
    // The playhead reaches the cut: the next clip's picture shows without a decode.
    dec_want(w.td, next);
    std::vector<std::uint8_t> out;
    Time pts = 0;
    Yuv_Kind kind{};
    EXPECT_TRUE(dec_take(w.td, 2, 4'000'000, out, pts, kind));
    EXPECT_EQ(w.td.pre_used, 1);
}

}  // namespace veska_clips
