// The CPU conversion of I420 pictures: its formula per colour kind, and a testsrc2
// picture against ffmpeg's own conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_clips/compose/compose.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips {

// Checks yuv_to_rgba in two ways. First a table of single colours, each spread over a 2x2 picture,
// is compared with known RGB values. Then ffmpeg writes one I420 picture to a temporary directory
// and converts that same file to RGB, and our conversion of it must come close to ffmpeg's. The
// second half runs the ffmpeg program, so the test fails where it can't be started.
TEST(Yuv, TheConversionMatchesItsFormulaAndFfmpeg) {
    const struct {
        std::array<std::uint8_t, 3> yuv;
        Yuv_Kind kind;
        std::array<int, 3> rgb;
    } cases[] = {
        {{16, 128, 128}, Yuv_Kind::BT709, {0, 0, 0}},
        {{235, 128, 128}, Yuv_Kind::BT709, {255, 255, 255}},
        {{0, 128, 128}, Yuv_Kind::BT709_Full, {0, 0, 0}},
        {{255, 128, 128}, Yuv_Kind::BT601_Full, {255, 255, 255}},
        {{81, 90, 240}, Yuv_Kind::BT601, {255, 0, 0}},
        {{63, 102, 240}, Yuv_Kind::BT709, {255, 0, 0}},
        {{173, 42, 26}, Yuv_Kind::BT709, {0, 255, 0}},
    };
    for (const auto& c : cases) {
        // The smallest I420 picture: four equal luma bytes, then one U and one V that all four
        // pixels share, so looking at the first pixel is enough.
        std::vector<std::uint8_t> in{c.yuv[0], c.yuv[0], c.yuv[0], c.yuv[0], c.yuv[1], c.yuv[2]};
        std::vector<std::uint8_t> out(16);
        yuv_to_rgba(in, 2, 2, c.kind, out);
        // The tolerance covers rounding. Full-range chroma 128 gives 128/255 - 0.5 = 0.002, not
        // zero, so full-range black comes out as 1, 0, 1.
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(out[std::size_t(q)], c.rgb[std::size_t(q)], 2) << int(c.yuv[0]) << " " << q;
        EXPECT_EQ(out[3], 255);
    }
    // A testsrc2 picture through ffmpeg's BT.601 conversion and through ours.
    testkit::Temp_Dir d;
    const auto yuv = d.path / "f.yuv", rgb = d.path / "f.rgb";
    ASSERT_TRUE(videocore::fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=160x90", "-frames:v", "1",
                                                  "-pix_fmt", "yuv420p", "-f", "rawvideo"},
                                                 yuv));
    // The matrix and range match Yuv_Kind::BT601, and nearest-neighbour scaling repeats chroma
    // samples as yuv_to_rgba does instead of blending them.
    ASSERT_TRUE(videocore::fixtures::ffmpeg_make({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "160x90", "-i",
                                                  yuv.string(), "-vf", "scale=in_color_matrix=bt601:in_range=tv:flags=neighbor",
                                                  "-pix_fmt", "rgb24", "-f", "rawvideo"},
                                                 rgb));
    const auto in = videocore::fixtures::file_bytes(yuv), want = videocore::fixtures::file_bytes(rgb);
    ASSERT_EQ(in.size(), 160u * 90 * 3 / 2);
    ASSERT_EQ(want.size(), 160u * 90 * 3);
    std::vector<std::uint8_t> got(160 * 90 * 4);
    yuv_to_rgba(in, 160, 90, Yuv_Kind::BT601, got);
    double se = 0;
    for (std::size_t i = 0; i < 160 * 90; ++i)
        for (std::size_t q = 0; q < 3; ++q) se += std::pow(double(got[i * 4 + q]) - double(want[i * 3 + q]), 2);
    // The floor of 1e-9 keeps the division defined when both pictures are equal. 35 dB allows a
    // mean squared error of about 20.6, or 4.5 levels.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(se / (160 * 90 * 3), 1e-9));
    EXPECT_GT(psnr, 35) << "dB";
}

}  // namespace veska_clips
