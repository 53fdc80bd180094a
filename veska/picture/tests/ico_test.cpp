/*
 * Checks the icon decoder against bytes worked out by hand and against pictures written or
 * extracted by ImageMagick and icotool. The hand-made inputs are built in layers: little-endian
 * fields, then a bitmap entry with header, palette, rows and mask, then a directory in front of
 * several entries. A lone entry goes to ico_dib and a whole file to ico_load or image_load, and
 * the RGBA pixels that come back are compared. The tests that run tools need magick and icotool on
 * the machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/tests/oracles.hpp"
#include "veska/picture/image.hpp"

using namespace veska;

namespace {

using picture_test::Bytes;
using picture_test::slurp;

void put16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One bitmap entry: width w, picture height h, the given bit count, palette and rows (bottom-up).
Bytes dib(int w, int h, int bits, int colours_used, const Bytes& palette, const Bytes& rows, const Bytes& mask) {
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(w));
    // The header's height counts the colour rows and the mask rows together, so it is twice the
    // picture's height. A 2x1 picture is written with height 2.
    put32(b, static_cast<std::uint32_t>(2 * h));
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(bits));
    put32(b, 0);
    for (int i = 0; i < 3; ++i) put32(b, 0);
    put32(b, static_cast<std::uint32_t>(colours_used));
    put32(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    b.insert(b.end(), mask.begin(), mask.end());
    return b;
}

Bytes container(std::uint16_t type, const std::vector<std::tuple<int, int, int, Bytes>>& entries) {
    Bytes b;
    put16(b, 0);
    put16(b, type);
    put16(b, static_cast<std::uint32_t>(entries.size()));
    // Picture data starts after the 6-byte header and 16 bytes per directory entry: with three
    // entries the first offset is 54. An 8-bit entry of 112 bytes there puts the second at 166.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (auto& [w, h, bits, data] : entries) {
        b.insert(b.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0, 0});
        put16(b, 1);
        put16(b, static_cast<std::uint32_t>(bits));
        put32(b, static_cast<std::uint32_t>(data.size()));
        put32(b, offset);
        offset += static_cast<std::uint32_t>(data.size());
    }
    // The data goes in after the whole directory and in the same order as the entries, or the
    // offsets computed above would point at the wrong pictures.
    for (auto& e : entries) b.insert(b.end(), std::get<3>(e).begin(), std::get<3>(e).end());
    return b;
}

}  // namespace

TEST(Ico, LargestEntryMatchesAnOutsideDecoder) {
    testkit::Temp_Dir dir;
    std::string ico = (dir.path / "a.ico").string();
    auto r = testkit::run({"magick", "-size", "256x256", "plasma:", "-define", "icon:auto-resize=16,32,48,256", ico});
    ASSERT_EQ(r.status, 0) << r.output;
    auto img = image_load(slurp(ico));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 256) << "the 256 entry, stored as PNG";
    std::string small = (dir.path / "s.ico").string();
    r = testkit::run({"magick", "-size", "48x48", "gradient:red-blue", "-define", "icon:auto-resize=16,48", small});
    ASSERT_EQ(r.status, 0) << r.output;
    // Entry [1] is the second picture of the icon, the 48-pixel one, written as headerless RGBA so
    // that it can be compared byte by byte.
    r = testkit::run({"magick", small + "[1]", "-depth", "8", (dir.path / "s.rgba").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    auto s = image_load(slurp(small));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->width, 48);
    Bytes want = slurp(dir.path / "s.rgba");
    ASSERT_EQ(want.size(), s->pixels.size());
    int worst = 0;
    // Keeps the largest difference found in a single channel. The size check above has to stop the
    // test first, since both buffers are indexed by the same counter.
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(want[i] - s->pixels[i]));
    EXPECT_LE(worst, 2);
}

TEST(Ico, ChoiceAndBitmapRules) {
    // 2x1 pictures: rows are padded to 4 bytes, masks too.
    Bytes pal16;
    for (int i = 0; i < 16; ++i) pal16.insert(pal16.end(), {static_cast<std::uint8_t>(i * 10), 0, 0, 0});
    Bytes eight = dib(2, 1, 8, 16, pal16, {3, 200, 0, 0}, {0, 0, 0, 0});
    // The mask holds one bit per pixel from the top bit down: 0x40 marks the second pixel
    // transparent, 0xC0 marks both. alpha1 differs by one non-zero alpha, 9, which is enough to
    // make the mask irrelevant.
    Bytes alpha0 = dib(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}, {0x40, 0, 0, 0});
    Bytes alpha1 = dib(2, 1, 32, 0, {}, {1, 2, 3, 9, 4, 5, 6, 0}, {0xC0, 0, 0, 0});
    auto e = ico_dib(eight);
    ASSERT_TRUE(e);
    EXPECT_EQ((Bytes{e->pixels.begin(), e->pixels.end()}), (Bytes{0, 0, 30, 255, 0, 0, 0, 255})) << "index 200 past 16 colours: black";
    auto a0 = ico_dib(alpha0);
    EXPECT_EQ(a0->pixels[3], 255);
    EXPECT_EQ(a0->pixels[7], 0) << "all-zero alpha: the mask decides";
    auto a1 = ico_dib(alpha1);
    EXPECT_EQ(a1->pixels[3], 9) << "any alpha: the mask is ignored";
    EXPECT_EQ(a1->pixels[7], 0);

    // Same area, the higher bit count wins; a cursor decodes like an icon.
    Bytes big8 = dib(2, 1, 8, 16, pal16, {1, 1, 0, 0}, {0, 0, 0, 0});
    // The alpha of 9 identifies alpha1 as the winner, as the other two entries give 255 there. The
    // last entry is listed as 1x1 and loses on area despite its 32 bits.
    auto pick = ico_load(container(2, {{2, 1, 8, big8}, {2, 1, 32, alpha1}, {1, 1, 32, alpha0}}));
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->pixels[3], 9);

    Bytes sixteen = dib(2, 1, 16, 0, {}, {0, 0, 0, 0}, {});
    EXPECT_FALSE(ico_dib(sixteen));
    Bytes flat = eight;
    flat[8] = 1;  // |height| 1
    EXPECT_FALSE(ico_dib(flat));
    Bytes past = container(1, {{2, 1, 8, eight}});
    // Byte 12 of the directory entry is the low byte of its data offset. It changes from 22 to
    // 240, while the file is 134 bytes long.
    past[6 + 12] = 0xF0;  // offset past the end
    EXPECT_FALSE(ico_load(past));
    EXPECT_FALSE(ico_load(Bytes{0, 0, 3, 0, 1, 0}));
}

TEST(Ico, EveryBitDepthMatchesIcotool) {
    // icotool writes bitmap entries at 1, 4, 8, 24 and 32 bits with their masks; each
    // decodes to what icotool itself extracts. The width is a multiple of 4: for other
    // widths icotool leaves out the padding that ends every bitmap row.
    testkit::Temp_Dir dir;
    auto run = [&](std::vector<std::string> argv) {
        auto r = testkit::run(argv, {}, std::chrono::seconds(60));
        // A failed ASSERT here returns from the lambda alone, so the test body carries on with its
        // next step.
        ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.output;
    };
    const std::string src = (dir.path / "src.png").string();
    run({"magick", "-size", "24x20", "plasma:", "-seed", "4", "(", "-size", "24x20", "radial-gradient:white-black", ")",
         "-compose", "copy_opacity", "-composite", src});
    struct Case {
        int bits;
        const char* colours;  // the palette the source is reduced to first
    };
    for (const Case& c : {Case{1, "2"}, Case{4, "16"}, Case{8, "200"}, Case{24, ""}, Case{32, ""}}) {
        SCOPED_TRACE(c.bits);
        const std::string base = (dir.path / ("b" + std::to_string(c.bits))).string();
        // The reduction leaves the alpha channel out, so the colours fit the palette of the bit
        // depth while the transparency stays as it was.
        if (*c.colours)
            run({"magick", src, "-channel", "RGB", "-colors", c.colours, "+channel", base + ".png"});
        else
            run({"cp", src, base + ".png"});
        run({"icotool", "-c", "-b", std::to_string(c.bits), "-o", base + ".ico", base + ".png"});
        run({"icotool", "-x", "-o", base + "_out.png", base + ".ico"});
        auto want = image_load(slurp(base + "_out.png"));
        auto got = ico_load(slurp(base + ".ico"));
        ASSERT_TRUE(want);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->width, want->width);
        ASSERT_EQ(got->height, want->height);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got->pixels.size(); i += 4) {
            // A pixel that is fully transparent on both sides counts as equal whatever colour lies
            // under it.
            const bool clear = got->pixels[i + 3] == 0 && want->pixels[i + 3] == 0;
            differ += !clear && std::memcmp(&got->pixels[i], &want->pixels[i], 4) != 0;
        }
        EXPECT_EQ(differ, 0u);
    }
}
