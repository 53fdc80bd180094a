// Pictures decoded at the size asked: PNG and QOI row by row into the smaller picture, the
// same pixels the whole decoder and the shrinker give, and large pictures of little data
// shown at the viewer's, the thumbnailer's and the icon loader's sizes for a small cost.
#include <gtest/gtest.h>

#include <zlib.h>
#include <chrono>

#include "made.hpp"
#include "oracles.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/sized.hpp"

using namespace veska;
using namespace veska::picture_test;

namespace {

const std::uint8_t* pixel(const Image& img, int x, int y) {
    return &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 4];
}

}  // namespace

// Every kind of PNG the row reader takes (and an interlaced one it leaves to the whole
// decoder), written by ImageMagick with every filter: the rows shrunk as they come are the
// pixels the whole decoder and the shrinker give.
TEST(PictureSized, RowsShrunkAsTheyComeMatchTheWholePictureShrunk) {
    testkit::Temp_Dir dir;
    const std::string source = (dir.path / "source.png").string();
    // Colour, a gradient of alpha and a few grey levels, 100 × 60 (shrunk to 64 without halving,
    // to 16 halved first).
    auto made = testkit::run({"magick", "-size", "100x60", "gradient:#ff0000-#0000ff", "(", "-size", "60x100",
                              "gradient:white-#00000020", "-rotate", "90", ")", "-alpha", "off", "-compose",
                              "CopyOpacity", "-composite", source});
    ASSERT_EQ(made.status, 0) << made.output;
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"rgba8", {"PNG32:"}},
        {"rgba16", {"PNG64:"}},
        {"rgb8", {"-alpha", "off", "PNG24:"}},
        {"rgb16", {"-alpha", "off", "PNG48:"}},
        {"palette with alpha", {"-define", "png:color-type=3", "PNG8:"}},
        {"grey 1-bit", {"-alpha", "off", "-colorspace", "gray", "-depth", "1", "-define", "png:color-type=0", "PNG:"}},
        {"grey 4-bit", {"-alpha", "off", "-colorspace", "gray", "-depth", "4", "-define", "png:color-type=0", "PNG:"}},
        {"grey and alpha", {"-colorspace", "gray", "-define", "png:color-type=4", "PNG:"}},
        {"grey 16-bit", {"-alpha", "off", "-colorspace", "gray", "-depth", "16", "-define", "png:color-type=0", "PNG:"}},
        {"interlaced", {"-interlace", "PNG", "PNG32:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (dir.path / "out.png").string();
        std::vector<std::string> argv{"magick", source, "-define", "png:compression-filter=5"};
        argv.insert(argv.end(), c.options.begin(), c.options.end() - 1);
        argv.push_back(c.options.back() + out);
        auto r = testkit::run(argv);
        ASSERT_EQ(r.status, 0) << r.output;
        const Bytes png = picture_test::slurp(out);
        // At 16 the rows are halved twice (to 25 × 15, an odd row dropped) before the area pass.
        for (int side : {64, 16}) {
            SCOPED_TRACE(side);
            Image whole, sized;
            ASSERT_TRUE(picture_decode("image/png", png, &whole));
            ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, side));
            Declared_Size full;
            ASSERT_TRUE(picture_decode_sized("image/png", png, side, &sized, image_pixels_max, &full));
            EXPECT_EQ(full.width, 100);
            EXPECT_EQ(full.height, 60);
            ASSERT_EQ(sized.width, whole.width);
            ASSERT_EQ(sized.height, whole.height);
            EXPECT_EQ(sized.pixels, whole.pixels);
        }
    }
    // QOI the same way.
    const std::string qoi = (dir.path / "out.qoi").string();
    ASSERT_EQ(testkit::run({"magick", source, "QOI:" + qoi}).status, 0);
    const Bytes q = picture_test::slurp(qoi);
    Image whole, sized;
    ASSERT_TRUE(picture_decode("image/qoi", q, &whole));
    ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, 64));
    ASSERT_TRUE(picture_decode_sized("image/qoi", q, 64, &sized));
    EXPECT_EQ(sized.pixels, whole.pixels);
}

// Colour beside clear pixels (transparent black): shrunk, the pixels across the edge keep
// the colour with part of its alpha, row by row and whole, with and without halving.
TEST(PictureSized, ClearPixelsLendAnEdgeNoColour) {
    Bytes first(1 + 101 * 4, 0), rest(first.size(), 0);
    rest[0] = 2;
    // Red over 51 columns: halving pairs column 50 with the first clear one.
    for (std::size_t x = 0; x < 51; ++x) first[1 + x * 4] = first[4 + x * 4] = 255;
    const Bytes png = png_of_rows(101, 50, 8, 6, first, rest);
    for (int side : {20, 40}) {
        Image rows, whole;
        ASSERT_TRUE(picture_decode_sized("image/png", png, side, &rows));
        ASSERT_TRUE(picture_decode("image/png", png, &whole));
        ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, side));
        for (const Image* img : {&rows, &whole}) {
            SCOPED_TRACE(std::to_string(side) + (img == &rows ? " by rows" : " whole"));
            int partial = 0;
            for (int x = 0; x < img->width; ++x) {
                const std::uint8_t* p = pixel(*img, x, img->height / 2);
                if (p[3] == 0) continue;
                partial += p[3] < 255;
                EXPECT_GE(p[0], 250) << x << ": darkened by the clear pixels";
                EXPECT_EQ(p[1], 0);
            }
            if (img == &rows) {
                EXPECT_GE(partial, 1) << "the edge falls inside an output pixel";
            }
        }
    }
}

// Data cut short, a row of an unknown filter, a palette picture without its palette: refused,
// not drawn from whatever the buffers held.
TEST(PictureSized, DamagedRowsAreRefused) {
    const Bytes good = halves_png(300, 200, 8);
    Image img;
    ASSERT_TRUE(picture_decode_sized("image/png", good, 64, &img));
    // Cut inside the image data: a whole chunk of its first 40 bytes, and nothing after.
    Bytes cut(good.begin(), good.begin() + 33 + 8 + 40 + 4);
    const std::uint32_t left = 40;
    for (int k = 0; k < 4; ++k) cut[33 + k] = static_cast<std::uint8_t>(left >> (8 * (3 - k)));
    EXPECT_FALSE(picture_decode_sized("image/png", cut, 64, &img));
    EXPECT_TRUE(img.pixels.empty());
    // The second row's filter byte is 9.
    Bytes first(201, 7), second(201, 7);
    first[0] = 0, second[0] = 9;
    const Bytes png = png_of_rows(200, 2, 8, 0, first, second);
    EXPECT_FALSE(picture_decode_sized("image/png", png, 64, &img));
    Bytes paletted = png;
    paletted[8 + 8 + 9] = 3;  // colour type: palette, and none given
    EXPECT_FALSE(picture_decode_sized("image/png", paletted, 64, &img));
}

// Pictures of up to the hub's pixel limit over a few megabytes of data, shown at the image
// viewer's largest side, a thumbnail's and an icon's: each costs what the size shown
// needs, not the 537 MB to 1 GB of the whole picture.
TEST(PictureSized, LargePicturesOfLittleDataCostTheSizeShown) {
    struct Case {
        const char* name;
        const char* mime;
        Bytes data;
        int width, height;
    };
    const Case cases[] = {
        {"PNG 11585² RGBA", "image/png", halves_png(11585, 11585, 8), 11585, 11585},
        {"PNG 16-bit", "image/png", halves_png(11585, 5000, 16), 11585, 5000},
        {"QOI of runs", "image/qoi", halves_qoi(11585, 11585), 11585, 11585},
    };
    for (const Case& c : cases) {
        for (int side : {4096, 256, 48}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(side));
            Image img;
            Declared_Size full;
            auto cost = testkit::cost_of(
                [&] { ASSERT_TRUE(picture_decode_sized(c.mime, c.data, side, &img, image_pixels_max, &full)); });
            ASSERT_EQ(std::max(img.width, img.height), side);
            EXPECT_EQ(full.width, c.width);
            EXPECT_EQ(full.height, c.height);
            // The output picture and its two rows of sums, and the inflater's window.
            const std::int64_t shown = std::int64_t{img.width} * img.height * 4;
            if (testkit::heap_meter_available()) {
                EXPECT_LT(cost.peak_bytes, shown + (4 << 20));
            }
            // Under 2 s in the product's build; the sanitized one is some times slower, and
            // slower again on a machine loaded by the rest of the suite (8.1 s seen).
            EXPECT_LT(cost.cpu, std::chrono::seconds(16));
            const std::uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
            EXPECT_EQ(0, std::memcmp(pixel(img, 0, 0), red, 4));
            EXPECT_EQ(0, std::memcmp(pixel(img, img.width - 1, img.height - 1), blue, 4));
        }
    }
}
