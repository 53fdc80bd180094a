// Pictures in copy mode through the frame memory, checked against ffmpeg's decode of the
// same frame; and the GPU buffer table with a fake GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "apps/videohelper/gpu.hpp"
#include "apps/videohelper/testing/driver.hpp"

namespace videohelper::testing {
namespace {

using namespace std::chrono_literals;

// The size is part of the file name, so clips of different sizes can share one directory. A failed
// ffmpeg run is recorded as a test failure, and the path is returned all the same.
std::string clip_in(const testkit::Temp_Dir& dir, const std::string& size, double seconds) {
    std::string path = (dir.path / ("clip-" + size + ".mkv")).string();
    EXPECT_EQ(make_clip(path, size, seconds), "");
    return path;
}

// Peak signal-to-noise ratio over the colour channels of two RGBA pictures.
double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) {
    // The inner loop stops at channel 2, so alpha never counts. A uniform difference of 10, for
    // example, gives a mean square of 100 and about 28.1 dB.
    double sum = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    double mse = sum / double(pixels * 3);
    // Identical pictures have a mean square of 0, which can't be divided by, so they score a fixed
    // 99.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The reference picture: one frame at `at`, scaled to `size`, as bare RGBA with no header, so
// 640x360 gives 921,600 bytes. Calls with the same directory write the same file, which is why the
// bytes are read into memory before returning.
std::vector<std::uint8_t> ffmpeg_rgba(const std::string& clip, const std::string& at, const std::string& size,
                                      const testkit::Temp_Dir& dir) {
    auto out = dir.path / "decoded.rgba";
    EXPECT_EQ(ffmpeg({"-ss", at, "-i", clip, "-frames:v", "1", "-s", size, "-f", "rawvideo", "-pix_fmt", "rgba",
                      out.string()}),
              "");
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Helper started() {
    auto h = start_helper();
    EXPECT_TRUE(h.has_value()) << h.error();
    EXPECT_TRUE(wait_verb(*h, "ready"));
    return std::move(*h);
}

// Waits for playback time, not wall time. The first position that arrives during this call is the
// baseline (-1 means none yet), and empty positions are skipped. Messages read meanwhile still
// land in `h.seen`, where count() finds them.
bool time_passes(Helper& h, double seconds) {
    double first = -1;
    return bool(wait_msg(h, [&](const Msg& m) {
        if (m.f[0] != "prop" || m.f[1] != "time-pos" || m.f[2].empty()) return false;
        double t = std::strtod(m.f[2].c_str(), nullptr);
        if (first < 0) first = t;
        return t - first >= seconds;
    }));
}

// Counts over everything kept in `h.seen`, so the number is a running total for the helper's life
// and not the number since the last wait.
int count(const Helper& h, std::string_view verb) {
    int n = 0;
    for (const auto& m : h.seen) n += m.f[0] == verb;
    return n;
}

TEST(VideoFrames, CopiedPictureMatchesTheDecode) {
    testkit::Temp_Dir dir("videohelper-frames");
    std::string clip = clip_in(dir, "640x360", 3);
    auto h = started();
    // Pausing comes before the load, so the picture compared below is the first of the file and
    // not one some way into it.
    ASSERT_TRUE(send(h, {"set", "pause", "yes"}));
    ASSERT_TRUE(send(h, {"load", clip}));
    ASSERT_TRUE(wait_verb(h, "restart"));
    EXPECT_EQ(count(h, "frame"), 0) << "a picture before any size";
    ASSERT_TRUE(send(h, {"size", "640", "360"}));
    auto f = wait_verb(h, "frame");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->f.size(), 5u);
    EXPECT_EQ(f->f[2], "640");
    EXPECT_EQ(f->f[3], "360");
    // Bytes in a row: 640 pixels of 4 bytes.
    EXPECT_EQ(f->f[4], "2560");
    int slot = std::atoi(f->f[1].c_str());
    ASSERT_GE(slot, 0);
    // Playback pictures use slots 0 to 2; slot 3 belongs to the seek-bar previews.
    ASSERT_LE(slot, 2);
    auto want = ffmpeg_rgba(clip, "0", "640x360", dir);
    ASSERT_EQ(want.size(), 640u * 360 * 4);
    // The slot is not given back with "done" in this test, so both comparisons read the same
    // picture.
    double p = psnr(h.slot_at(slot), want.data(), 640 * 360);
    // libmpv's and FFmpeg's colour conversions differ a little (27.8 dB here).
    EXPECT_GT(p, 25.0) << "the slot does not hold the file's first picture";
    // A plainly different frame scores far lower: the comparison means something.
    auto later = ffmpeg_rgba(clip, "2", "640x360", dir);
    double other = psnr(h.slot_at(slot), later.data(), 640 * 360);
    // The margin of 3 dB makes the result depend on the content: a score that any two test
    // pictures reach would not pass.
    EXPECT_GT(p, other + 3) << p << " against " << other;
}

TEST(VideoFrames, ThreeHeldSlotsStopPicturesUntilDone) {
    testkit::Temp_Dir dir("videohelper-frames");
    auto h = started();
    ASSERT_TRUE(send(h, {"size", "160", "90"}));
    ASSERT_TRUE(send(h, {"load", clip_in(dir, "160x90", 8)}));
    std::vector<int> slots;
    // No "done" is sent here, so each picture has to take another slot, and the wait ends at the
    // third.
    ASSERT_TRUE(wait_msg(h, [&](const Msg& m) {
        if (m.f[0] == "frame") slots.push_back(std::atoi(m.f[1].c_str()));
        return slots.size() == 3;
    }));
    // The test asks that all three slots are used, not in which order.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2}));
    // The position moves on by 0.6 s although no slot is free: holding slots stops the pictures,
    // not the playback.
    ASSERT_TRUE(time_passes(h, 0.6));
    EXPECT_EQ(count(h, "frame"), 3) << "a picture while every slot was held";
    // A number outside the slots must release nothing; the next picture then has to come in slot
    // 1, the only one given back.
    ASSERT_TRUE(send(h, {"done", "7"}));  // not a slot
    ASSERT_TRUE(send(h, {"done", "1"}));
    auto f = wait_verb(h, "frame");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->f[1], "1");
}

TEST(VideoFrames, SizeLargerThanASlotAnnouncesNothing) {
    testkit::Temp_Dir dir("videohelper-frames");
    auto h = started();
    // At 4 bytes a pixel this needs 8,306,404 bytes, while 1920x1080 needs 8,294,400, the largest
    // picture this test expects to fit.
    ASSERT_TRUE(send(h, {"size", "1921", "1081"}));
    ASSERT_TRUE(send(h, {"load", clip_in(dir, "160x90", 8)}));
    // Moving time shows that the file plays, so the count of 0 below is not just a load that has
    // yet to start.
    ASSERT_TRUE(time_passes(h, 0.6));
    EXPECT_EQ(count(h, "frame"), 0);
    // A size that fits brings pictures without a new load, so the size that was too large leaves
    // nothing blocked.
    ASSERT_TRUE(send(h, {"size", "1920", "1080"}));
    auto f = wait_verb(h, "frame");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->f[4], "7680");
}

// GPU start on a node that does not exist falls back to copy mode, and "done" then
// releases copy slots.
TEST(VideoFrames, GpuFallbackReleasesCopySlots) {
    testkit::Temp_Dir dir("videohelper-frames");
    auto h = started();
    ASSERT_TRUE(send(h, {"frames", "gpu", "/dev/dri/renderD250", "875708993", "0x0,72057594037927937"}));
    auto f = wait_verb(h, "frames");
    ASSERT_TRUE(f);
    // The third field gives the reason for the fallback, with the system's own error text.
    EXPECT_EQ(f->f, (std::vector<std::string>{
                        "frames", "copy", "the card /dev/dri/renderD250 can't be opened: No such file or directory"}));
    ASSERT_TRUE(send(h, {"size", "160", "90"}));
    ASSERT_TRUE(send(h, {"thumb"}));  // copy mode: nothing
    ASSERT_TRUE(send(h, {"load", clip_in(dir, "160x90", 8)}));
    int frames = 0;
    ASSERT_TRUE(wait_msg(h, [&](const Msg& m) {
        // Five pictures are given back and the sixth ends the wait. With three slots, a fourth
        // picture can only come if "done" really frees copy slots after the fallback.
        if (m.f[0] == "frame" && ++frames < 6) send(h, {"done", m.f[1]});
        return frames == 6;
    }));
    EXPECT_EQ(count(h, "thumb"), 0);
}

// ---- The buffer table with a fake GPU ----

struct Fake {
    // Announcements and withdrawals share one list, so a test can check their order against each
    // other.
    std::vector<std::string> said;
    int made = 0, freed = 0;
    // Makes the next creations fail, as a GPU that refuses a buffer would.
    bool fail = false;
};

// The callbacks capture nothing and reach the fake through `ctx`, so `f` has to outlive the
// returned table of operations.
Buf_Ops fake_ops(Fake& f) {
    Buf_Ops ops;
    ops.ctx = &f;
    ops.make = [](Buf& b, int, int, void* c) {
        auto& f = *static_cast<Fake*>(c);
        if (f.fail) return false;
        ++f.made;
        // The running count starts at 1, so each made buffer gets its own number and none gets 0.
        b.fbo = unsigned(f.made);
        return true;
    };
    ops.release = [](Buf&, void* c) { ++static_cast<Fake*>(c)->freed; };
    ops.tell = [](const Buf& b, void* c) {
        static_cast<Fake*>(c)->said.push_back("buffer " + std::to_string(b.id) + " " + std::to_string(b.w) + "x" +
                                              std::to_string(b.h));
    };
    ops.forget = [](int id, void* c) { static_cast<Fake*>(c)->said.push_back("forget " + std::to_string(id)); };
    return ops;
}

TEST(VideoGpuBuffers, FourASizeThenDropped) {
    Fake f;
    auto ops = fake_ops(f);
    Buf_Table t;
    std::vector<int> ids;
    // A chosen buffer stays busy until buf_release(), so four calls in a row must give four
    // different buffers.
    for (int i = 0; i < 4; ++i) {
        Buf* b = buf_choose(t, 64, 36, ops);
        ASSERT_NE(b, nullptr);
        ids.push_back(b->id);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(buf_choose(t, 64, 36, ops), nullptr) << "a fifth buffer of one size";
    EXPECT_EQ(f.made, 4);
    buf_release(t, 3);
    // The size is unchanged, so the free buffer is taken as it is: the same id comes back and
    // `made` stays at 4.
    Buf* again = buf_choose(t, 64, 36, ops);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 3) << "a released buffer is drawn into again";
    EXPECT_EQ(f.made, 4);
}

TEST(VideoGpuBuffers, ResizeForgetsFreeBuffersAndBusyOnesLater) {
    Fake f;
    auto ops = fake_ops(f);
    Buf_Table t;
    buf_choose(t, 64, 36, ops);  // id 1, busy
    buf_choose(t, 64, 36, ops);  // id 2, busy
    buf_release(t, 1);
    // Drops the announcements of buffers 1 and 2, leaving only what the new size causes.
    f.said.clear();
    Buf* b = buf_choose(t, 1280, 720, ops);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, 3);
    // The free buffer of the old size goes before the new one is announced. Buffer 2 is still
    // busy, so it is neither freed nor forgotten yet.
    EXPECT_EQ(f.said, (std::vector<std::string>{"forget 1", "buffer 3 1280x720"}));
    EXPECT_EQ(f.freed, 1);
    buf_release(t, 3);
    // Releasing buffer 2 does not free it at once: it goes at the next buf_choose(), which finds
    // it idle and of the wrong size.
    buf_release(t, 2);
    f.said.clear();
    b = buf_choose(t, 1280, 720, ops);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, 3);
    EXPECT_EQ(f.said, (std::vector<std::string>{"forget 2"})) << "the busy old buffer once it was released";
    EXPECT_EQ(f.freed, 2);
}

TEST(VideoGpuBuffers, FailedMakeAndTableFull) {
    Fake f;
    auto ops = fake_ops(f);
    Buf_Table t;
    f.fail = true;
    EXPECT_EQ(buf_choose(t, 64, 36, ops), nullptr);
    // A buffer that could not be made is not announced. It must not use up an entry either, since
    // sixteen more have to fit below.
    EXPECT_TRUE(f.said.empty());
    f.fail = false;
    // 16 entries in all: four sizes held busy fill the table.
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 4; ++i) ASSERT_NE(buf_choose(t, 100 + s, 100, ops), nullptr);
    // The size is new and creation works again, so only the full table can be the reason for null:
    // no entry is idle and could be dropped.
    EXPECT_EQ(buf_choose(t, 500, 500, ops), nullptr);
    EXPECT_EQ(f.made, 16);
    // Nothing was released before this call, so all 16 buffers are busy and still have to be
    // freed.
    buf_free_all(t, ops);
    EXPECT_EQ(f.freed, 16);
}

TEST(VideoGpuBuffers, ExtensionWords) {
    // The first "EGL_B" found is the start of a longer word, so the search has to go on to the
    // whole word at the end.
    EXPECT_TRUE(has_word("EGL_A EGL_B_long EGL_B", "EGL_B"));
    EXPECT_FALSE(has_word("EGL_A EGL_B_long", "EGL_B"));
    // A match at the end of a longer word does not count either.
    EXPECT_FALSE(has_word("XEGL_B", "EGL_B"));
    EXPECT_FALSE(has_word(nullptr, "EGL_B"));
}

}  // namespace
}  // namespace videohelper::testing
