// Animation playback and turning: the job's batches from real frame streams (a stream
// written in two bursts, one that ends after 12 of 40 frames, a GIF beside ffmpeg's
// decoding of it), playback on a virtual clock, and quarter turns with late results.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/tanvo_view/geometry/geometry.hpp"
#include "apps/tanvo_view/play/play.hpp"
#include "apps/tanvo_view/testing/cmds.hpp"
#include "apps/tanvo_view/testing/script.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace tanvo_view;
using namespace tanvo_view::testing;
using picdecode::testing::Bytes;

namespace {

void le(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The colour of frame k in the made streams.
std::uint32_t colour(int k) {
    return 0xff000000u | std::uint32_t(k * 5) << 16 | std::uint32_t(255 - k) << 8 | 7u;
}

// A frame stream of 4 × 4 frames, `count` announced and `frames` written; frame k's first
// pixel differs from the rest.
Bytes stream(int count, int frames) {
    Bytes b{'T', 'Q', 'A', 'F'};
    le(b, 4);
    le(b, 4);
    le(b, std::uint32_t(count));
    for (int k = 0; k < frames; ++k) {
        le(b, 40);
        for (int i = 0; i < 16; ++i) le(b, i == 0 ? ~colour(k) : colour(k));
    }
    return b;
}

// The stream through a child that writes the first `burst` frames, waits, then the rest.
std::optional<picdecode::Frames> served(const fs::path& dir, const Bytes& bytes, int burst) {
    const fs::path f = dir / "stream";
    picdecode::testing::spill(f, bytes);
    const std::size_t head = 16 + std::size_t(burst) * (4 + 64);
    auto c = picdecode::child_start(
        {"/bin/sh", "-c",
         "head -c " + std::to_string(head) + " \"$0\"; sleep 0.3; tail -c +" + std::to_string(head + 1) + " \"$0\"",
         f.string()},
        std::chrono::seconds(20));
    if (!c) return std::nullopt;
    return picdecode::frames_read_header(*c, "", nullptr);
}

std::vector<msg::Anim_Batch> read_all(picdecode::Frames& f, const std::string& path, std::int64_t gen) {
    std::vector<msg::Anim_Batch> out;
    anim_read(f, path, gen, nullptr, [&](msg::Anim_Batch&& b) { out.push_back(std::move(b)); });
    return out;
}

std::uint32_t first_pixel(const State& s) {
    std::uint32_t v = 0;
    std::memcpy(&v, s.anim_img->pixels.data(), 4);
    return v;
}

// A state showing the still picture of path, waiting for its animation job's batches.
State waiting_for(const std::string& path) {
    State s;
    s.files = {path, "/p/z.jpg"};
    auto p = std::make_shared<Pic>();
    p->path = path;
    p->img.width = p->img.height = 4;
    p->img.pixels.assign(64, 9);
    p->own = {4, 4};
    s.pics[path] = p;
    Cmd c = anim_want(s);
    EXPECT_EQ(kinds(c), (std::vector<veska::Cmd_Kind>{veska::Cmd_Kind::Cancel, veska::Cmd_Kind::Job}));
    return s;
}

}  // namespace

TEST(Play, BatchesFirstFrameAloneThenWhatArrivedAndKeyFrames) {
    testkit::Temp_Dir dir;
    auto f = served(dir.path, stream(40, 40), 20);
    ASSERT_TRUE(f);
    auto batches = read_all(*f, "/p/a.gif", 3);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].frames.size(), 1u) << "frame 0 is posted alone, at once";
    EXPECT_EQ(batches[1].frames.size(), 20u) << "frames 1 to 19, posted when frame 20 came after the wait";
    EXPECT_EQ(batches[2].frames.size(), 19u);
    EXPECT_TRUE(batches[2].done);
    EXPECT_FALSE(batches[2].cut_short);
    for (const auto& b : batches) {
        EXPECT_EQ(b.path, "/p/a.gif");
        EXPECT_EQ(b.gen, 3);
        EXPECT_EQ(b.n, 40);
        EXPECT_EQ(b.frames.size(), b.delays.size());
    }
    // Frames 0, 16 and 32 unpack onto nothing; the others need the one before.
    std::vector<std::vector<std::uint32_t>> all;
    for (auto& b : batches) all.insert(all.end(), b.frames.begin(), b.frames.end());
    for (int k : {0, 16, 32, 17}) {
        std::vector<std::uint32_t> px(16, 0);
        ASSERT_TRUE(picdecode::unpack_onto(px, all[std::size_t(k)]));
        const bool key = k % 16 == 0;
        EXPECT_EQ(px[1] == colour(k), key) << "frame " << k;
    }
}

TEST(Play, AStreamEndingEarlyPlaysWhatCameInALoop) {
    testkit::Temp_Dir dir;
    auto f = served(dir.path, stream(40, 12), 12);
    ASSERT_TRUE(f);
    auto batches = read_all(*f, "/p/a.gif", 1);
    ASSERT_GE(batches.size(), 2u);
    EXPECT_TRUE(batches.back().done);
    EXPECT_TRUE(batches.back().cut_short);

    State s = waiting_for("/p/a.gif");
    Script t{s};
    for (auto& b : batches) t.send(std::move(b));
    ASSERT_TRUE(s.anim);
    EXPECT_EQ(s.anim->frames.size(), 12u);
    EXPECT_EQ(frame_text(s), "Frame 1 of the first 12 (of 40)   \u00B7   0.00 of 0.48 s");
    std::vector<int> seen;
    for (int i = 0; i < 14; ++i) {
        seen.push_back(s.anim_frame);
        t.advance(40);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
    EXPECT_EQ(first_pixel(s), ~colour(2));
}

TEST(Play, PlaybackWaitsPausesStepsAndScrubs) {
    State s = waiting_for("/p/a.gif");
    Script t{s};
    testkit::Temp_Dir dir;
    auto f = served(dir.path, stream(40, 40), 40);
    ASSERT_TRUE(f);
    auto batches = read_all(*f, "/p/a.gif", s.anim_gen);
    // Frames arrive slower than they play: the last one received stays, asked again every 30 ms.
    msg::Anim_Batch first = batches[0];
    msg::Anim_Batch rest = batches[1];
    rest.done = false;
    rest.frames.resize(3);
    rest.delays.resize(3);
    t.send(first);
    EXPECT_EQ(s.anim_frame, 0);
    t.advance(40);
    EXPECT_EQ(s.anim_frame, 0) << "nothing more has come";
    EXPECT_EQ(t.pending_of<msg::Anim_Tick>(), 1);
    EXPECT_EQ(t.pending.back().at - t.now, 30);
    t.send(rest);
    t.advance(30);
    EXPECT_EQ(s.anim_frame, 1);
    EXPECT_EQ(frame_text(s), "Frame 2 of 40   \u00B7   0.04 s   \u00B7   reading 10%");
    // Space twice: exactly one chain of ticks runs on.
    t.send(msg::Anim_Toggle{});
    t.send(msg::Anim_Toggle{});
    t.advance(40);
    EXPECT_EQ(s.anim_frame, 2);
    EXPECT_EQ(t.pending_of<msg::Anim_Tick>(), 1);
    // Comma on frame 0 shows the last received frame and pauses.
    t.send(msg::Anim_Seek{0});
    t.send(msg::Anim_Step{-1});
    EXPECT_TRUE(s.anim_paused);
    EXPECT_EQ(s.anim_frame, 3);
    t.advance(500);
    EXPECT_EQ(s.anim_frame, 3);
    t.send(msg::Anim_Step{1});
    EXPECT_EQ(s.anim_frame, 0) << "a step forward from the last wraps";
    // Scrubbing stands still; the release goes on from there unless paused.
    t.send(msg::Anim_Pause{false});
    t.send(msg::Anim_Scrub{2.4f});
    EXPECT_EQ(s.anim_frame, 2);
    t.advance(200);
    EXPECT_EQ(s.anim_frame, 2);
    t.send(msg::Anim_Seek{1.6f});
    EXPECT_EQ(s.anim_frame, 2);
    t.advance(40);
    EXPECT_EQ(s.anim_frame, 3);
    EXPECT_EQ(first_pixel(s), ~colour(3));
}

TEST(Play, SeekingShowsWhatFfmpegDecodes) {
    testkit::Temp_Dir dir;
    const fs::path gif = dir.path / "anim.gif";
    // 40 frames of moving bars, each a colour of its own.
    std::vector<std::string> argv{"magick", "-size", "48x32", "-delay", "4"};
    for (int k = 0; k < 40; ++k) {
        char fill[16];
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", k * 6, 255 - k * 6, (k * 37) & 255);
        argv.insert(argv.end(), {"(", "xc:" + std::string(fill), "-fill", "white", "-draw",
                                 "rectangle " + std::to_string(k) + ",0 " + std::to_string(k + 6) + ",31", ")"});
    }
    argv.insert(argv.end(), {"-layers", "optimize", gif.string()});
    ASSERT_EQ(picdecode::testing::tool(argv), "");
    const fs::path raw = dir.path / "f37.rgba";
    ASSERT_EQ(picdecode::testing::tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", gif.string(), "-vf",
                                        "select=eq(n\\,37)", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba",
                                        raw.string()}),
              "");
    const Bytes want = picdecode::testing::slurp(raw);
    ASSERT_EQ(want.size(), 48u * 32u * 4u);

    State s = waiting_for(gif.string());
    Script t{s};
    auto f = picdecode::frames_open(gif.string());
    ASSERT_TRUE(f);
    for (auto& b : read_all(*f, gif.string(), s.anim_gen)) t.send(std::move(b));
    ASSERT_TRUE(s.anim && s.anim->done);
    ASSERT_EQ(s.anim->frames.size(), 40u);
    t.send(msg::Anim_Step{3});
    t.send(msg::Anim_Seek{37});
    auto off = [&] {
        int n = 0;
        for (std::size_t i = 0; i < want.size(); ++i) n += std::abs(int(want[i]) - int(s.anim_img->pixels[i])) > 2;
        return n;
    };
    EXPECT_EQ(s.anim_frame, 37);
    EXPECT_EQ(off(), 0);
    // From 36 one frame is applied onto what is shown; the result is the same.
    t.send(msg::Anim_Step{-1});
    t.send(msg::Anim_Step{1});
    EXPECT_EQ(s.anim_frame, 37);
    EXPECT_EQ(off(), 0);
}

TEST(Play, StaleBatchesAndWhoGetsAJob) {
    State s = waiting_for("/p/a.gif");
    msg::Anim_Batch old;
    old.path = "/p/a.gif";
    old.gen = s.anim_gen - 1;
    old.w = old.h = 4;
    old.n = 2;
    old.frames = {picdecode::pack_frame(std::vector<std::uint32_t>(16, 5), {})};
    old.delays = {100};
    Script t{s};
    t.send(old);
    EXPECT_FALSE(s.anim) << "a batch of an earlier job";
    msg::Anim_Batch other = old;
    other.gen = s.anim_gen;
    other.path = "/p/b.gif";
    t.send(other);
    EXPECT_FALSE(s.anim) << "a batch of another picture";
    msg::Anim_Batch empty = old;
    empty.gen = s.anim_gen;
    empty.frames.clear();
    empty.delays.clear();
    t.send(empty);
    EXPECT_FALSE(s.anim) << "no frame: the still picture stays";
    // Moving on stops the animation: the batch of the old picture's job is stale after it.
    msg::Anim_Batch late = old;
    late.gen = s.anim_gen;
    t.send(msg::Step{1});
    EXPECT_TRUE(s.anim_path.empty());
    t.send(late);
    EXPECT_FALSE(s.anim);

    // Which names get a job: not a JPEG, not before the still is decoded, not when turned.
    State j = waiting_for("/p/a.webp");
    Cmd again = anim_want(j);
    EXPECT_EQ(kinds(again), std::vector<veska::Cmd_Kind>{}) << "already started";
    State jpeg;
    jpeg.files = {"/p/x.JPG"};
    jpeg.pics["/p/x.JPG"] = std::make_shared<Pic>();
    Cmd c = anim_want(jpeg);
    EXPECT_EQ(kinds(c), std::vector<veska::Cmd_Kind>{veska::Cmd_Kind::Cancel});
    State undecoded;
    undecoded.files = {"/p/x.gif"};
    Cmd u = anim_want(undecoded);
    EXPECT_EQ(kinds(u), std::vector<veska::Cmd_Kind>{});
    jpeg.files = {"/p/x.PNG"};
    jpeg.pics["/p/x.PNG"] = std::make_shared<Pic>();
    jpeg.turns = 1;
    Cmd turned = anim_want(jpeg);
    EXPECT_EQ(kinds(turned), std::vector<veska::Cmd_Kind>{});
}

TEST(Play, TooLargeAFrameIsNotPlayed) {
    testkit::Temp_Dir dir;
    Bytes b{'T', 'Q', 'A', 'F'};
    le(b, 5000);
    le(b, 4000);
    le(b, 3);
    picdecode::testing::spill(dir.path / "big", b);
    auto c = picdecode::child_start({"/bin/cat", (dir.path / "big").string()}, std::chrono::seconds(20));
    ASSERT_TRUE(c);
    auto f = picdecode::frames_read_header(*c, "", nullptr);
    if (!f) GTEST_SKIP() << "the stream's reader refuses the size itself";
    EXPECT_TRUE(read_all(*f, "/p/big.gif", 0).empty());
}

// A GIF of two 1 × 1 frames on a canvas of `side` × `side` (an animation of a few dozen bytes
// whose canvas alone is side² × 4 bytes).
Bytes gif_two_dots(int side) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    b.push_back(std::uint8_t(side & 0xff));
    b.push_back(std::uint8_t(side >> 8));
    b.push_back(std::uint8_t(side & 0xff));
    b.push_back(std::uint8_t(side >> 8));
    for (std::uint8_t x : {0x80, 0, 0, 255, 0, 0, 0, 0, 255}) b.push_back(x);  // two colours: red, blue
    for (std::uint8_t index : {0, 1}) {
        for (std::uint8_t x : {0x21, 0xF9, 4, 0, 10, 0, 0, 0}) b.push_back(x);         // 100 ms
        for (std::uint8_t x : {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}) b.push_back(x);       // 1 × 1 at 0, 0
        for (int x : {2, 2, index ? 0x4C : 0x44, 1, 0}) b.push_back(std::uint8_t(x));  // the one pixel
    }
    b.push_back(0x3B);
    return b;
}

// The frame child composes no canvas past its bound: an 8192² animation is refused with its
// size (the still stays, with a word), one of 256² plays; each asked at the window's side.
TEST(Play, TheFrameChildRefusesACanvasPastItsBound) {
    testkit::Temp_Dir dir;
    struct Case {
        int side;
        bool plays;
    };
    for (const Case c : {Case{8192, false}, Case{256, true}}) {
        SCOPED_TRACE(c.side);
        const fs::path gif = dir.path / ("dots" + std::to_string(c.side) + ".gif");
        picdecode::testing::spill(gif, gif_two_dots(c.side));
        State s = waiting_for(gif.string());
        Script t{s};
        auto f = picdecode::frames_open(gif.string(), nullptr, 1200);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->count, c.plays ? 2 : 0);
        if (!c.plays) {
            EXPECT_EQ(f->width, c.side);
            EXPECT_EQ(f->height, c.side);
        }
        for (auto& b : read_all(*f, gif.string(), s.anim_gen)) t.send(std::move(b));
        EXPECT_EQ(bool(s.anim), c.plays);
        EXPECT_EQ(s.toasts.size(), c.plays ? 0u : 1u);
        if (c.plays)
            EXPECT_EQ(s.anim->frames.size(), 2u);
        else
            EXPECT_NE(s.toasts[0].text.find("8192 \u00D7 8192"), std::string::npos) << s.toasts[0].text;
    }
}

// A frame child that runs out of its address space before its first frame (here a stand-in
// that asks for more than its limit and ends as the frame child's allocation handler does),
// before its header or after it, leaves the still with the sentence, in the picture's own size;
// one that ends saying nothing within its limit (no animation) leaves it without a word.
TEST(Play, AFrameChildPastItsMemoryLeavesTheStillWithAWord) {
    struct Case {
        bool header;  // it writes the header of a 4 × 4 animation of 2 frames first
        std::uint64_t asks;
        bool refused;
    };
    for (const Case c : {Case{false, std::uint64_t{1} << 30, true}, Case{true, std::uint64_t{1} << 30, true},
                         Case{false, std::uint64_t{1} << 20, false}}) {
        SCOPED_TRACE(std::to_string(c.header) + " " + std::to_string(c.asks));
        const std::string script =
            "import sys\n"
            "if " +
            std::string(c.header ? "True" : "False") +
            ":\n"
            "    sys.stdout.buffer.write(b'TQAF' + (4).to_bytes(4, 'little') * 2 + (2).to_bytes(4, 'little'))\n"
            "    sys.stdout.flush()\n"
            "try:\n"
            "    held = bytearray(" +
            std::to_string(c.asks) +
            ")\n"
            "except MemoryError:\n"
            "    sys.exit(" +
            std::to_string(picdecode::out_of_memory_status) +
            ")\n"
            "sys.exit(1)\n";
        auto child =
            picdecode::child_start({"python3", "-c", script}, std::chrono::seconds(60), std::uint64_t{256} << 20);
        ASSERT_TRUE(child);
        auto f = picdecode::frames_read_header(*child, "", nullptr);
        ASSERT_EQ(bool(f), c.refused);
        if (!c.refused) continue;
        EXPECT_EQ(f->count, c.header ? 2 : 0);
        EXPECT_EQ(f->out_of_memory, !c.header);
        State s = waiting_for("/p/big.gif");
        s.pics["/p/big.gif"]->own = {9000, 7000};
        Script t{s};
        for (auto& b : read_all(*f, "/p/big.gif", s.anim_gen)) t.send(std::move(b));
        EXPECT_FALSE(s.anim);
        ASSERT_EQ(s.toasts.size(), 1u);
        EXPECT_NE(s.toasts[0].text.find("too large to play (9000 \u00D7 7000)"), std::string::npos) << s.toasts[0].text;
    }
}

TEST(Play, FramesAreAskedAtTheWindowsSide) {
    State s;
    struct Case {
        std::array<float, 2> window;
        float scale;
        int side;
    };
    for (const Case c :
         {Case{{1200, 800}, 1, 1200}, Case{{800, 1000}, 1.5f, 1500}, Case{{3840, 2160}, 2, 4096}, Case{{0, 0}, 0, 1}}) {
        s.window = c.window;
        s.window_scale = c.scale;
        EXPECT_EQ(anim_side(s), c.side) << c.window[0] << " " << c.scale;
    }
}

// ---- turning ----

TEST(Turn, QuarterTurnsOfThePixels) {
    veska::Image img;
    img.width = 3;
    img.height = 2;
    for (std::uint8_t v = 1; v <= 6; ++v) img.pixels.insert(img.pixels.end(), {v, 0, 0, 255});
    auto red = [](const veska::Image& i) {
        std::vector<int> out;
        for (std::size_t p = 0; p < i.pixels.size(); p += 4) out.push_back(i.pixels[p]);
        return out;
    };
    auto copy = [&] {
        veska::Image c;
        c.width = img.width;
        c.height = img.height;
        c.pixels = img.pixels;
        return c;
    };
    // 1 2 3      clockwise: 4 1     half: 6 5 4    anticlockwise: 3 6
    // 4 5 6                 5 2           3 2 1                   2 5
    //                       6 3                                   1 4
    const veska::Image cw = turn_image(copy(), 1), half = turn_image(copy(), 2), ccw = turn_image(copy(), 3);
    EXPECT_EQ(cw.width, 2);
    EXPECT_EQ(cw.height, 3);
    EXPECT_EQ(red(cw), (std::vector<int>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(red(half), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(red(ccw), (std::vector<int>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(cw.version, 1u);
}

TEST(Turn, TurnsCountRoundAndLateResultsAreDropped) {
    State s;
    s.files = {"/p/a.jpg", "/p/b.jpg"};
    Script t{s};
    t.send(msg::Rotate{1});
    EXPECT_EQ(s.turns, 0) << "nothing to turn before the picture is decoded";
    EXPECT_EQ(s.turn_gen, 0);
    auto p = std::make_shared<Pic>();
    p->path = "/p/a.jpg";
    p->img.width = 300;
    p->img.height = 200;
    p->img.pixels.assign(300 * 200 * 4, 1);
    p->own = {3000, 2000};
    s.pics[p->path] = p;
    t.send(msg::Rotate{-1});
    EXPECT_EQ(s.turns, 3) << "one turn back from upright";
    t.send(msg::Rotate{1});
    EXPECT_EQ(s.turns, 0);
    EXPECT_EQ(t.jobs.size(), 1u) << "back upright: no job";
    t.jobs.clear();
    // Five turns clockwise: only the fifth's result is kept.
    for (int i = 0; i < 4; ++i) t.send(msg::Rotate{1});
    EXPECT_EQ(s.turns, 0);
    EXPECT_EQ(shown(s).image, &p->img) << "four turns: the decoded picture again";
    EXPECT_EQ(t.jobs.size(), 3u);
    t.send(msg::Rotate{1});
    ASSERT_EQ(t.jobs.size(), 4u);
    std::vector<veska::Cmd_Core> early(t.jobs.begin(), t.jobs.begin() + 3);
    t.jobs.erase(t.jobs.begin(), t.jobs.begin() + 3);
    t.run_jobs(turn_work);
    ASSERT_TRUE(s.turned);
    EXPECT_EQ(s.turned->width, 200);
    EXPECT_EQ(shown(s).width, 2000) << "the picture's own size, across";
    EXPECT_EQ(shown(s).image, s.turned.get());
    const veska::Image* kept = s.turned.get();
    t.jobs = std::move(early);
    t.run_jobs(turn_work);
    EXPECT_EQ(s.turned.get(), kept) << "results of earlier turns arrive late and are dropped";
    // After a step the turn is gone and a late result is dropped.
    t.send(msg::Rotate{1});
    t.send(msg::Step{1});
    EXPECT_EQ(s.turns, 0);
    EXPECT_FALSE(s.turned);
    t.run_jobs(turn_work);
    EXPECT_FALSE(s.turned);
}
