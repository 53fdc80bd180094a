// The proxy plan's arithmetic, and stills made by the real ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

TEST(VideoProxy, PieceArithmetic) {
    // Pieces are 10 s long and the count rounds up, with at least one: 20 s gives 2, a microsecond
    // more gives 3, and so does 25 s.
    EXPECT_EQ(piece_count(0), 1);
    EXPECT_EQ(piece_count(20'000'000), 2);
    EXPECT_EQ(piece_count(20'000'001), 3);
    EXPECT_EQ(piece_count(25'000'000), 3);
    EXPECT_EQ(secs(20'000'000), "20.000000");
    EXPECT_EQ(secs(1'234'567), "1.234567");
    const Media m{.duration = 25'000'000, .width = 1920, .height = 1080};
    // Piece 2 is the last of 3 and has no end, so frames past the stated duration still fall into
    // it; piece 0 below stops at 10 s.
    EXPECT_EQ(piece_filter(m, 2, 3),
              "trim=start=20.000000,scale=1280:720:flags=bicubic:out_color_matrix=bt709:out_range=tv,format=yuv420p");
    Media hd = m;
    hd.hd_709 = true;
    EXPECT_EQ(piece_filter(hd, 0, 3), "trim=start=0.000000:end=10.000000,scale=1280:720:flags=bicubic:in_color_matrix="
                                      "bt709:out_color_matrix=bt709:out_range=tv,format=yuv420p");
    Media hdr = m;
    hdr.hdr = true;
    EXPECT_NE(piece_filter(hdr, 0, 3).find(",zscale=t=linear:npl=100,"), std::string::npos);

    std::vector<bool> present{true, false, false, true, false};
    // The search starts at the piece that holds the wanted time and wraps round. 35 s lies in
    // piece 3, which is present, so 4 is next; 90 s is beyond the end and starts at the last
    // piece. Once 4 is present too, the search goes on from 0 and finds 1; -1 means nothing is
    // missing.
    EXPECT_EQ(next_piece(present, 35'000'000), 4);
    EXPECT_EQ(next_piece(present, 90'000'000), 4);
    EXPECT_EQ(next_piece(present, 0), 1);
    present[4] = true;
    EXPECT_EQ(next_piece(present, 90'000'000), 1);
    EXPECT_EQ(next_piece(std::vector<bool>(3, true), 0), -1);

    struct Fit {
        std::int64_t w, h;
        int pw, ph;
    };
    // The picture is scaled to fit 2048 on its longer side and never enlarged: 5000x20 shrinks by
    // 0.4096, and 8.19 becomes 8. Unlike proxies, sides may be odd, and an unknown size gives 1x1.
    for (const Fit& f : {Fit{4000, 3000, 2048, 1536}, Fit{5000, 20, 2048, 8}, Fit{100, 80, 100, 80}, Fit{0, 0, 1, 1}}) {
        const Size s = picture_size(Media{.width = f.w, .height = f.h});
        EXPECT_EQ(s.w, f.pw) << f.w;
        EXPECT_EQ(s.h, f.ph) << f.w;
    }
    EXPECT_NEAR(ratio("30000/1001"), 29.97002997, 1e-8);
    EXPECT_EQ(ratio("25/1"), 25);
    // A zero denominator gives 0 and not a NaN, a missing one counts as 1, and text that isn't a
    // number gives 0.
    EXPECT_EQ(ratio("0/0"), 0);
    EXPECT_EQ(ratio("25"), 25);
    EXPECT_EQ(ratio("x/2"), 0);
    EXPECT_EQ(ratio(""), 0);
}

TEST(VideoStill, PictureFileOfItsSizeWithTheDecodedPixels) {
    testkit::Temp_Dir d;
    const fs::path png = d.path / "still.png";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=300x200", "-frames:v", "1"}, png));
    const Media m = fixtures::media_at(png, Media_Kind::Image, 0, 300, 200);
    const std::string dir = (d.path / "c").string();
    ASSERT_TRUE(cache_dir_make(dir));
    ASSERT_TRUE(make_picture(m, dir, nullptr));
    // The intermediate file must be gone once the picture is published.
    EXPECT_FALSE(has(dir, "picture.raw"));
    const auto bytes = fixtures::file_bytes(dir + "/picture.rgba");
    Picture_File pic;
    ASSERT_TRUE(picture_read(bytes, pic));
    EXPECT_EQ(pic.w, 300);
    EXPECT_EQ(pic.h, 200);
    const auto theirs = fixtures::tool_out(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    ASSERT_TRUE(theirs);
    // Must hold before the comparison: std::equal with a single second iterator reads as many
    // bytes from it as the first range has.
    ASSERT_EQ(theirs->size(), pic.rgba.size());
    EXPECT_TRUE(std::equal(pic.rgba.begin(), pic.rgba.end(), theirs->begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

    // Large pictures are fitted within 2048 × 2048.
    const fs::path big = d.path / "big.png";
    ASSERT_TRUE(fixtures::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1"}, big));
    const std::string bdir = (d.path / "b").string();
    ASSERT_TRUE(cache_dir_make(bdir));
    ASSERT_TRUE(make_picture(fixtures::media_at(big, Media_Kind::Image, 0, 4000, 3000), bdir, nullptr));
    // Four bytes per pixel and the 8-byte header: 12,582,920 bytes.
    EXPECT_EQ(fs::file_size(bdir + "/picture.rgba"), 2048u * 1536 * 4 + 8);

    // A still that ffmpeg can't read publishes nothing.
    const std::string wdir = (d.path / "w").string();
    ASSERT_TRUE(cache_dir_make(wdir));
    // Only the path differs from the still that worked, so the failure comes from the unreadable
    // input.
    Media wrong = m;
    wrong.path = (d.path / "missing.png").string();
    EXPECT_FALSE(make_picture(wrong, wdir, nullptr));
    EXPECT_FALSE(has(wdir, "picture.rgba"));
}

}  // namespace
