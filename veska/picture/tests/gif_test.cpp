/*
 * Tests the GIF decoder in two ways: animated and still files made by the `magick` command are
 * compared with that tool's own decoding, and a tiny file packed by hand is decoded whole, cut
 * short and with bytes changed. A decoded animation is one image holding its frames in a grid, so
 * each frame is copied out of its cell before it is compared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/tests/oracles.hpp"
#include "veska/picture/image.hpp"

using namespace veska;

namespace {

using picture_test::Bytes;
using picture_test::slurp;

// The cell of frame k of an animation record.
Bytes cell(const Image& img, int k, int fw, int fh) {
    Bytes out;
    // Frames fill the grid row by row: with 2 columns of 40x30 cells, frame 3 starts at x 40, y
    // 30. `cols` divides here, so it must not be 0.
    int cx = (k % img.cols) * fw, cy = (k / img.cols) * fh;
    for (int y = 0; y < fh; ++y) {
        // The stride is the whole grid's width, not the cell's.
        auto at = (static_cast<std::size_t>(cy + y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(cx)) * 4;
        out.insert(out.end(), img.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                   img.pixels.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(fw) * 4));
    }
    return out;
}

}  // namespace

TEST(Gif, FramesMatchAnOutsideDecoder) {
    testkit::Temp_Dir dir;
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"magick"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = testkit::run(argv, {}, std::chrono::seconds(60));
        ASSERT_EQ(r.status, 0) << r.output;
    };
    std::string gif = (dir.path / "a.gif").string();
    // Three frames with each disposal, a transparent colour and an interlaced frame.
    run({"-size", "40x30", "-delay", "7", "-dispose", "none", "xc:red", "-dispose", "background", "-size", "20x10",
         "-page", "+5+5", "xc:blue", "-dispose", "previous", "-page", "+10+10", "xc:lime", "-page", "+0+0", "-size",
         "40x30", "gradient:yellow-purple", "-interlace", "GIF", gif});
    // Coalescing writes each frame as the full canvas shown at that moment, which is what a grid
    // cell holds.
    run({gif, "-coalesce", "-depth", "8", (dir.path / "f%d.rgba").string()});
    auto img = gif_decode(slurp(gif));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->frames, 4);
    for (int k = 0; k < 4; ++k) {
        Bytes want = slurp(dir.path / ("f" + std::to_string(k) + ".rgba"));
        Bytes got = cell(*img, k, 40, 30);
        ASSERT_EQ(got.size(), want.size());
        std::size_t diff = 0;
        // Pixels transparent on both sides are skipped, as their colour never shows. Others count
        // when red or alpha is off by more than 8.
        for (std::size_t i = 0; i < got.size(); i += 4)
            if (want[i + 3] != 0 || got[i + 3] != 0) diff += std::abs(got[i] - want[i]) > 8 || std::abs(got[i + 3] - want[i + 3]) > 8;
        EXPECT_EQ(diff, 0u) << "frame " << k;
    }
    // GIF delays are in hundredths of a second: 7 becomes 70 ms.
    EXPECT_EQ(img->delays[0], 70);

    std::string still = (dir.path / "s.gif").string();
    run({"-size", "17x9", "plasma:", "-colors", "64", still});
    run({still, "-depth", "8", (dir.path / "s.rgba").string()});
    auto s = image_load(slurp(still));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames, 0);
    // Exact, because the reference is read from the GIF after its colours were reduced.
    EXPECT_EQ(s->pixels, slurp(dir.path / "s.rgba"));
}

TEST(Gif, DamagedAndHostileData) {
    // Header, a 4-entry global table, one 4x2 frame of LZW data, trailer.
    Bytes g{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x81, 0, 0,
            255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
            0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0};
    // Code size 2: clear(4) 0 0 1 1 2 2 3 3 end(5), 3-bit codes packed LSB first.
    std::vector<int> codes{4, 0, 0, 1, 1, 2, 2, 3, 3, 5};
    Bytes packed;
    std::uint32_t acc = 0;
    // Codes start one bit wider than the code size, and 6 is the first free entry after clear and
    // end.
    int bits = 0, size = 3, next = 6;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        acc |= static_cast<std::uint32_t>(codes[i]) << bits;
        bits += size;
        while (bits >= 8) packed.push_back(static_cast<std::uint8_t>(acc)), acc >>= 8, bits -= 8;
        // The first code after a clear adds no entry. Here `next` reaches 8 at i = 3, so later
        // codes take 4 bits.
        if (i >= 2 && codes[i] < 4) {
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
    }
    // The codes take 36 bits: four full bytes and 4 bits left for a fifth.
    if (bits) packed.push_back(static_cast<std::uint8_t>(acc));
    Bytes whole = g;
    whole.push_back(2);
    whole.push_back(static_cast<std::uint8_t>(packed.size()));
    whole.insert(whole.end(), packed.begin(), packed.end());
    whole.insert(whole.end(), {0, 0x3B});
    auto img = gif_decode(whole);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ((std::array<int, 4>{img->pixels[0], img->pixels[1], img->pixels[2], img->pixels[3]}), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(img->pixels[7 * 4 + 2], 255) << "last pixel white";

    Bytes half = whole;
    // Drops the terminator, the trailer and 2 of the 5 data bytes; the 24 bits left hold six of
    // the eight pixels.
    half.resize(whole.size() - 2 - packed.size() / 2);
    auto cut = gif_decode(half);
    ASSERT_TRUE(cut) << "a shortened frame still decodes";

    EXPECT_FALSE(gif_decode(Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0, 0, 0, 0x3B})) << "no frame";
    Bytes zero = g;
    // The width's high byte is already 0, so this makes the width 0.
    zero[6] = 0;
    EXPECT_FALSE(gif_decode(zero));
    Bytes bad_code = whole;
    bad_code[g.size()] = 12;  // minimum code size out of range: the scan ends at that frame
    EXPECT_FALSE(gif_decode(bad_code));
}
