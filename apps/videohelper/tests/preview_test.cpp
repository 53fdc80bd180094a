// Seek-bar previews through slot 3 and still pictures on standard output, on clips of
// several shapes made by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "apps/videohelper/preview.hpp"
#include "apps/videohelper/testing/driver.hpp"

namespace videohelper::testing {
namespace {

using namespace std::chrono_literals;

// Asks for one preview and returns all fields of the answer: the verb, the time text as sent,
// width, height and bytes in a row. Without an answer the result is empty.
std::vector<std::string> preview(Helper& h, const std::string& t, int w) {
    EXPECT_TRUE(send(h, {"preview", t, std::to_string(w)}));
    auto m = wait_verb(h, "preview");
    EXPECT_TRUE(m) << "no preview for " << t;
    return m ? m->f : std::vector<std::string>{};
}

// Returns once the file is loaded, paused so that playback does not move on during the previews.
// The requests go out without waiting for "ready".
Helper loaded(const std::string& path) {
    auto h = start_helper();
    EXPECT_TRUE(h.has_value()) << h.error();
    EXPECT_TRUE(send(*h, {"set", "pause", "yes"}));
    EXPECT_TRUE(send(*h, {"load", path}));
    EXPECT_TRUE(wait_verb(*h, "loaded"));
    return std::move(*h);
}

TEST(VideoPreview, WidthsAndShapes) {
    testkit::Temp_Dir dir("videohelper-preview");
    auto wide = (dir.path / "wide.mkv").string();
    auto square = (dir.path / "four-three.mkv").string();
    auto anamorphic = (dir.path / "anamorphic.mkv").string();
    ASSERT_EQ(make_clip(wide, "640x360", 3), "");
    ASSERT_EQ(make_clip(square, "320x240", 3), "");
    ASSERT_EQ(make_clip(anamorphic, "480x360", 3, {"-vf", "setsar=4/3"}), "");  // shown 640 × 360

    auto h = loaded(wide);
    // The height follows the clip's shape: 320 × 360 / 640 = 180, with rows of 320 × 4 = 1280
    // bytes.
    EXPECT_EQ(preview(h, "1.0", 320), (std::vector<std::string>{"preview", "1.0", "320", "180", "1280"}));
    // A width of 5 is raised to 16. The height would be 9 and is rounded down to the even 8.
    EXPECT_EQ(preview(h, "1.0", 5), (std::vector<std::string>{"preview", "1.0", "16", "8", "64"}));
    // A width above the clip's own is held to 640, so a preview is never enlarged here.
    EXPECT_EQ(preview(h, "2", 2000), (std::vector<std::string>{"preview", "2", "640", "360", "2560"}));
    // The picture in slot 3 is the clip's: testsrc2 is not one flat colour.
    const std::uint8_t* px = h.slot_at(3);
    int distinct = 0;
    // Compares every 97th pixel with its left neighbour, without alpha, at 2,376 places. A flat or
    // blank slot would give 0.
    for (int i = 1; i < 640 * 360; i += 97) distinct += std::memcmp(px + i * 4, px + (i - 1) * 4, 3) != 0;
    EXPECT_GT(distinct, 100);

    auto g = loaded(square);
    EXPECT_EQ(preview(g, "1", 320)[3], "240");
    auto a = loaded(anamorphic);
    // The shown shape counts, not the stored one: 480x360 alone would give 240.
    EXPECT_EQ(preview(a, "1", 320)[3], "180");
}

TEST(VideoPreview, AudioOnlyAnswersZeros) {
    testkit::Temp_Dir dir("videohelper-preview");
    auto song = (dir.path / "song.ogg").string();
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", song}), "");
    auto h = loaded(song);
    // A file without a picture still gets an answer, so a player waiting for one is not left
    // hanging. The second request shows that this holds again for another time.
    EXPECT_EQ(preview(h, "1", 320), (std::vector<std::string>{"preview", "1", "0", "0", "0"}));
    EXPECT_EQ(preview(h, "2", 320), (std::vector<std::string>{"preview", "2", "0", "0", "0"}));
}

TEST(VideoPreview, HeightRule) {
    EXPECT_EQ(preview_height(320, 1920, 1080, 1, 1), 180);
    // A pixel shape of 0 counts as square: 320 × 480 / 640 = 240.
    EXPECT_EQ(preview_height(320, 640, 480, 0, 1), 240);
    // Pixels of 64:45 widen 720 to 1024, and 320 × 576 / 1024 = 180.
    EXPECT_EQ(preview_height(320, 720, 576, 64, 45), 180);
    // The exact height is 0.16; the result does not go below 2.
    EXPECT_EQ(preview_height(16, 100, 1, 1, 1), 2);
    EXPECT_EQ(preview_height(321, 1000, 1000, 1, 1), 320) << "rounded down to even";
}

struct Still {
    int status = -1;
    int w = 0, h = 0;
    double duration = 0;
    std::vector<std::uint8_t> px;
};

// Runs the helper for one still and splits its output: a text line with width, height and
// duration, then raw RGBA. The paths are passed as shell arguments, so spaces in them do no harm,
// and `exec` makes the exit status the helper's own.
Still still(const std::string& path, const std::string& t, const std::string& w) {
    testkit::Temp_Dir dir("videohelper-still");
    auto out = dir.path / "out";
    std::string cmd = "exec \"$0\" --still=" + t + " --width=" + w + " \"$1\" > \"$2\"";
    auto r = testkit::run({"/bin/sh", "-c", cmd, helper_path().string(), path, out.string()});
    Still s;
    s.status = r.status;
    std::ifstream in(out, std::ios::binary);
    std::string head;
    std::getline(in, head);
    // With no output nothing is converted and the fields keep their zeros, which is how the
    // missing file is checked below.
    std::sscanf(head.c_str(), "%d %d %lf", &s.w, &s.h, &s.duration);
    // getline() has taken the newline, so the rest is pixels only.
    s.px.assign(std::istreambuf_iterator<char>(in), {});
    return s;
}

// Compares as many pixels as both pictures have, again without alpha. The mean is folded into the
// logarithm, and a sum of 0 gives 99.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    std::size_t n = std::min(a.size(), b.size()) / 4;
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n * 3) / sum);
}

// The time is in the file name, so two decodes in one directory stay apart. The scale is fixed at
// 320x180 to match the stills.
std::vector<std::uint8_t> decoded(const std::string& clip, const std::string& at, const testkit::Temp_Dir& dir) {
    auto out = dir.path / ("at-" + at + ".rgba");
    EXPECT_EQ(ffmpeg({"-ss", at, "-i", clip, "-frames:v", "1", "-vf", "scale=320:180", "-f", "rawvideo", "-pix_fmt",
                      "rgba", out.string()}),
              "");
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VideoPreview, StillMode) {
    testkit::Temp_Dir dir("videohelper-preview");
    auto clip = (dir.path / "every-frame-a-key.mkv").string();
    // Every frame is a key frame, so a seek that lands on key frames can still reach the frame
    // asked for.
    ASSERT_EQ(make_clip(clip, "640x360", 4, {"-g", "1"}), "");
    // The clip is 640 wide, yet the still is held to 320: the limit is tighter than for previews.
    Still wide = still(clip, "1", "1000");
    EXPECT_EQ(wide.status, 0);
    EXPECT_EQ(wide.w, 320);
    EXPECT_EQ(wide.h, 180);
    EXPECT_NEAR(wide.duration, 4.0, 0.1);
    EXPECT_EQ(wide.px.size(), 320u * 180 * 4);
    // Past the end: the picture one second before it, not the last one.
    Still late = still(clip, "60", "320");
    ASSERT_EQ(late.status, 0);
    // The clip lasts 4 s, so a request for 60 s should give the picture at 3 s. The one at 3.96 s
    // stands for the end of the file and has to match less well.
    double one_before = psnr(late.px, decoded(clip, "3", dir));
    double last = psnr(late.px, decoded(clip, "3.96", dir));
    EXPECT_GT(one_before, last + 2) << one_before << " against " << last;
    EXPECT_GT(one_before, 25);

    Still missing = still((dir.path / "none.mkv").string(), "1", "320");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.px.empty());
    EXPECT_EQ(missing.w, 0) << "printed something on failure";
}

}  // namespace
}  // namespace videohelper::testing
