// The export's source readers on files made by ffmpeg: a reversed clip's frames equal the
// same span decoded forwards and taken last first; a picture is decoded once; the chunk
// length of reversed decoding follows the frame size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_clips/export/export.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips::readers_test {
namespace {

namespace fs = std::filesystem;
namespace fx = videocore::fixtures;

// Peak signal-to-noise ratio in dB over two whole frames. Buffers of unequal length, or empty
// ones, score 0 and so fail the lower bound; identical ones score 99, which avoids dividing by a
// zero error. A uniform difference of 1 per byte gives about 48.1 dB.
double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double mse = 0;
    for (std::size_t i = 0; i < a.size(); ++i) mse += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    mse /= double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Clips_Export_Readers, AReversedClipIsTheForwardFramesLastFirst) {
    testkit::Temp_Dir d;
    const fs::path clip = d.path / "count.mp4";
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=2", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                clip));
    videocore::Media m = fx::media_at(clip, videocore::Media_Kind::Video, 2'000'000, 320, 180);
    m.fps = 30;
    videocore::Clip c;
    c.id = 4;
    c.media = m.id;
    c.src_out = 1'500'000;
    c.reverse = true;
    const std::array<int, 2> canvas{320, 180};
    const std::array<int, 2> size = reader_size(m, c, canvas);
    ASSERT_GT(size[0], 0);
    // A yuv420p frame is a full luma plane plus two quarter-size chroma planes, so 320x180 would
    // take 86400 bytes.
    const std::size_t len = std::size_t(size[0]) * size[1] * 3 / 2;

    // The span [0, 1.5 s) forwards at the reader's size, frame by frame.
    const fs::path raw = d.path / "forward.yuv";
    // Scaling happens here with lanczos and an explicit output matrix, as in the reader's own
    // arguments, so that a low score points to a wrong frame rather than to a different
    // conversion.
    ASSERT_TRUE(fx::ffmpeg_make({"-i", clip.string(), "-t", "1.5", "-vf",
                                 std::format("scale={}:{}:flags=lanczos:out_color_matrix=bt709:out_range=tv,format=yuv420p",
                                             size[0], size[1]),
                                 "-fps_mode", "cfr", "-r", "30", "-f", "rawvideo"},
                                raw));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> forward{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t n = forward.size() / len;
    // 1.5 s at 30 fps is 45 frames. Another count would shift the index that pairs the frames
    // below.
    ASSERT_EQ(n, 45u);

    Readers rs;
    videocore::Layer_Ref ref;
    ref.clip = c.id;
    ref.media = m.id;
    ref.reverse = true;
    // Reading starts at the end of the span. The same ref goes into each fetch, so stepping back
    // one frame per call is left to the reader's own state.
    ref.src = 1'500'000;
    ref.speed = 1;
    double least = 99;
    for (std::size_t k = 0; k < n; ++k) {
        const std::vector<std::uint8_t> px = reader_fetch(rs, ref, m, c, canvas, 30);
        ASSERT_EQ(px.size(), len) << "frame " << k;
        // Fetch k is paired with forward frame n - 1 - k: fetch 0 with frame 44, fetch 44 with
        // frame 0.
        const std::span<const std::uint8_t> want(forward.data() + (n - 1 - k) * len, len);
        least = std::min(least, psnr(px, want));
    }
    // 35 dB allows a mean squared error of about 20.6, or 4.5 levels per byte. Judging the worst
    // frame keeps a single misplaced one from hiding in an average.
    EXPECT_GT(least, 35) << "the worst frame";
    EXPECT_TRUE(reader_fetch(rs, ref, m, c, canvas, 30).empty()) << "the clip's start was reached";
    // An exhausted reader stays in the list with its decoder ended, until readers_close empties
    // the list.
    EXPECT_FALSE(rs.front().alive);
    readers_close(rs);
    EXPECT_TRUE(rs.empty());
}

TEST(Clips_Export_Readers, APictureIsDecodedOnceAndKept) {
    testkit::Temp_Dir d;
    const fs::path pic = d.path / "red.png";
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "color=red:size=40x30", "-frames:v", "1"}, pic));
    videocore::Media m = fx::media_at(pic, videocore::Media_Kind::Image, 0, 40, 30);
    videocore::Clip c;
    c.id = 2;
    c.media = m.id;
    c.src_out = 1'000'000;
    videocore::Layer_Ref ref;
    ref.clip = 2;
    ref.media = m.id;
    Readers rs;
    const auto first = reader_fetch(rs, ref, m, c, {40, 30}, 30);
    // A picture comes as four bytes per pixel, unlike the one and a half of a video frame.
    ASSERT_EQ(first.size(), rs.front().size[0] * std::size_t(rs.front().size[1]) * 4);
    EXPECT_GE(first[0], 250) << "red";
    EXPECT_LE(first[1], 5);
    EXPECT_FALSE(rs.front().alive) << "its decoder is gone after the first frame";
    // With no decoder left, the second fetch has to return the pixels kept from the first.
    EXPECT_EQ(reader_fetch(rs, ref, m, c, {40, 30}, 30), first);
    // A reader not used in a frame is closed at its end.
    rs.front().used = false;
    readers_sweep(rs, 1);
    EXPECT_TRUE(rs.empty());
}

TEST(Clips_Export_Readers, AClipShowingSoonIsOpenedAheadAndKeptUntilItsFrame) {
    testkit::Temp_Dir d;
    const fs::path clip = d.path / "later.mp4";
    ASSERT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30:duration=1", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                clip));
    Export_Job e;
    e.project = videocore::project_new();
    const std::uint32_t media = videocore::media_add(e.project, fx::media_at(clip, videocore::Media_Kind::Video,
                                                                             1'000'000, 64, 36));
    videocore::Clip c;
    c.id = videocore::take_id(e.project);
    c.media = media;
    c.track = (*e.project.tracks)[0].id;
    // The integer division gives 333333, so the clip starts at 333334 µs. Frame 10 lies at
    // 333333.3 µs, just before it, and frame 11 at 366666.7 µs is the first inside.
    c.at = 10 * 1'000'000 / 30 + 1;  // just after frame 10: shows from frame 11 on
    c.src_out = 500'000;
    c.opacity = 1;
    e.project.clips.edit().push_back(c);
    e.fps = 30;
    e.frames = 40;
    e.canvas = {64, 36};
    Readers rs;
    readers_ahead(rs, e, 0);
    ASSERT_EQ(rs.size(), 1u) << "15 frames of look-ahead reach frame 11";
    EXPECT_EQ(rs[0].start_frame, 11);
    EXPECT_TRUE(rs[0].alive);
    // Frame 5 is before start_frame 11, which protects the unused reader; at frame 11 that
    // protection ends.
    readers_sweep(rs, 5);
    EXPECT_EQ(rs.size(), 1u) << "not swept before its frame";
    readers_sweep(rs, 11);
    EXPECT_TRUE(rs.empty()) << "swept once its frame passed unused";
    Export_Job last;
    last.fps = 30;
    last.frames = 40;
    readers_ahead(rs, last, 39);
    EXPECT_TRUE(rs.empty()) << "no look-ahead at the last frame";
}

TEST(Clips_Export_Readers, ReversedChunksFollowTheFrameSize) {
    // A 1080p frame is 3110400 bytes, so 250e6 bytes hold about 80 frames, or 2.7 s at 30 fps,
    // which is cut to the upper bound of 2 s.
    EXPECT_EQ(reverse_chunk({1920, 1080}, 30), 2.0);
    EXPECT_NEAR(reverse_chunk({3840, 2160}, 60), 250e6 / (3840.0 * 2160 * 1.5) / 60, 1e-9);
    // Only about five frames fit here, 0.04 s at 120 fps, so the lower bound of 0.25 s applies.
    EXPECT_EQ(reverse_chunk({7680, 4320}, 120), 0.25);
    EXPECT_EQ(reverse_chunk({160, 90}, 0.5), 2.0) << "a rate below 1 counts as 1";
    const std::string slow = [] {
        std::string s;
        // Half speed has to double the timestamps, which dividing PTS by 0.5 does. The start of
        // 250000 µs becomes -ss 0.25.
        for (const auto& w : reader_argv(videocore::Media{}, {64, 36}, 250'000, 30, 0.5f)) s += w + " ";
        return s;
    }();
    EXPECT_NE(slow.find("-ss 0.250000"), std::string::npos) << slow;
    EXPECT_NE(slow.find("-vf setpts=PTS/0.5000,scale=64:36:flags=lanczos:out_color_matrix"), std::string::npos) << slow;
    EXPECT_NE(slow.find("-fps_mode cfr -r 30.000000 -f rawvideo pipe:1"), std::string::npos) << slow;
}

}  // namespace
}  // namespace veska_clips
