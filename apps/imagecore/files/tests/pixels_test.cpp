// PNG encoding of every depth and channel count, and pixels of every canvas format as floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <zlib.h>

#include "apps/imagecore/files/files.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace pixels_test {

using namespace imagecore;
using gpu::Canvas_Format;

namespace {

// PNG stores its integers most significant byte first. There is no bounds check, so at + 3 must
// lie inside b.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Chunk types in order, and the inflated IDAT data.
struct Png_Parts {
    std::vector<std::string> types;
    Bytes ihdr;
    // Each row is one filter type byte followed by the row's filtered samples; the filters are not
    // undone.
    Bytes filtered;
};

// raw_size must be the exact inflated size, h * (1 + row bytes). If it is too small, uncompress
// fails; if it is too large, the check on n fails.
Png_Parts parts_of(const Bytes& png, std::size_t raw_size) {
    Png_Parts p;
    Bytes idat;
    // The walk starts past the 8-byte PNG signature. Besides its data, a chunk takes 12 bytes:
    // length, type and CRC, 4 each.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::size_t len = be32(png, at);
        std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        p.types.push_back(type);
        if (type == "IHDR") p.ihdr.assign(png.begin() + long(at + 8), png.begin() + long(at + 8 + len));
        // A PNG may split one zlib stream over several IDAT chunks, so their data is joined before
        // inflating.
        if (type == "IDAT") idat.insert(idat.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + len));
        at += 12 + len;
    }
    p.filtered.resize(raw_size);
    uLongf n = raw_size;
    EXPECT_EQ(uncompress(p.filtered.data(), &n, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(n, raw_size);
    return p;
}

template <class T>
Bytes samples(std::initializer_list<T> v) {
    Bytes b(v.size() * sizeof(T));
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}

TEST(Png_Encode, HeaderAndChunksForEveryChannelCountAndDepth) {
    struct Case {
        // The colour is the PNG colour type: 6 is RGB with alpha, 0 is greyscale.
        int channels, depth, colour;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {4, 8, 6, {"IHDR", "sRGB", "IDAT", "IEND"}},
        {4, 16, 6, {"IHDR", "sRGB", "IDAT", "IEND"}},
        {1, 8, 0, {"IHDR", "IDAT", "IEND"}},
        {1, 16, 0, {"IHDR", "IDAT", "IEND"}},
    };
    testkit::Temp_Dir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, depth " << c.depth);
        const int w = 37, h = 11;
        Bytes px(std::size_t(w * h * c.channels * c.depth / 8));
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7 + i / 97);
        auto png = png_encode(w, h, c.channels, c.depth, px);
        ASSERT_TRUE(png);
        // One filter byte precedes each row: for 4 channels at depth 8 that is 11 * (1 + 148) =
        // 1639 bytes.
        auto parts = parts_of(*png, std::size_t(h) * (1 + std::size_t(w * c.channels * c.depth / 8)));
        EXPECT_EQ(parts.types, c.types);
        // IHDR holds width at 0, height at 4, depth at 8 and colour type at 9. The size is
        // asserted first because the reads below index without checks.
        ASSERT_EQ(parts.ihdr.size(), 13u);
        EXPECT_EQ(be32(parts.ihdr, 0), std::uint32_t(w));
        EXPECT_EQ(be32(parts.ihdr, 4), std::uint32_t(h));
        EXPECT_EQ(parts.ihdr[8], c.depth);
        EXPECT_EQ(parts.ihdr[9], c.colour);
        EXPECT_TRUE(veska::png_sound(*png));
        auto file = dir.path / "out.png";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before pngcheck opens the file.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), long(png->size()));
        auto r = testkit::run({"pngcheck", file.string()});
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST(Png_Encode, SixteenBitSamplesAreStoredBigEndian) {
    auto png = png_encode(1, 1, 1, 16, samples<std::uint16_t>({0x1234}));
    ASSERT_TRUE(png);
    // Three bytes: the filter type, here 0, and one 16-bit sample.
    auto parts = parts_of(*png, 3);
    EXPECT_EQ(parts.filtered, (Bytes{0, 0x12, 0x34}));
}

TEST(Png_Encode, EachRowTakesTheCheapestFilterAndTiesKeepTheLowerType) {
    const int w = 8, h = 4;
    Bytes flat(w * h * 4, 0);
    // Every pixel is 60, 61, 62, 63. In the first row Sub leaves only the first pixel non-zero,
    // and Paeth gives the same bytes but has the higher type. In later rows Up leaves all zeros,
    // again tied with Paeth.
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = std::uint8_t(60 + i % 4);
    auto parts = parts_of(*png_encode(w, h, 4, 8, flat), h * (1 + w * 4));
    EXPECT_EQ(parts.filtered[0], 1) << "first row of one colour: Sub";
    for (int y = 1; y < h; ++y) EXPECT_EQ(parts.filtered[std::size_t(y) * (1 + w * 4)], 2) << "row " << y << ": Up";

    // With all samples zero every filter yields the same zero bytes, so the tie goes to None, the
    // lowest type.
    Bytes zero(w * h * 4, 0);
    parts = parts_of(*png_encode(w, h, 4, 8, zero), h * (1 + w * 4));
    for (int y = 0; y < h; ++y) EXPECT_EQ(parts.filtered[std::size_t(y) * (1 + w * 4)], 0) << "row " << y << ": None";
}

TEST(Png_Encode, RefusesBadArguments) {
    // 64 bytes are more than any full-span call here needs, so those refusals come from the
    // dimensions, channels or depth. Both short calls need 32 bytes: 4 * 2 * 4 and 2 * 2 * 4 * 2.
    Bytes px(64, 1);
    EXPECT_FALSE(png_encode(0, 1, 4, 8, px));
    EXPECT_FALSE(png_encode(1, -1, 4, 8, px));
    EXPECT_FALSE(png_encode(1, 1, 3, 8, px)) << "RGB is no canvas layout";
    EXPECT_FALSE(png_encode(1, 1, 2, 8, px));
    EXPECT_FALSE(png_encode(1, 1, 4, 12, px));
    EXPECT_FALSE(png_encode(4, 2, 4, 8, std::span(px).first(31))) << "one byte short";
    EXPECT_FALSE(png_encode(2, 2, 4, 16, std::span(px).first(31)));
    EXPECT_TRUE(png_encode(4, 2, 4, 8, std::span(px).first(32)));
}

TEST(Png_Encode, DecodesBackToTheSamePixels) {
    const int w = 19, h = 13;
    Bytes px(w * h * 4);
    // Alpha varies along with the colours, so a round trip that dropped or premultiplied it would
    // not match.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 31) ^ (i >> 3));
    auto png = png_encode(w, h, 4, 8, px);
    ASSERT_TRUE(png);
    auto img = veska::image_load(*png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->pixels, px);
}

TEST(Deflate_Bits, ZlibAndRawStreamsInflateBack) {
    Bytes data(200000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i % 251 < 100 ? 7 : i * 13);
    // Window bits 15 give a zlib-wrapped stream, which uncompress requires; the negative value
    // below gives raw deflate with no header or checksum.
    auto z = deflate_bits(data, 15);
    ASSERT_TRUE(z);
    EXPECT_LT(z->size(), data.size());
    Bytes back(data.size());
    uLongf n = back.size();
    ASSERT_EQ(uncompress(back.data(), &n, z->data(), z->size()), Z_OK);
    EXPECT_EQ(back, data);

    auto raw = deflate_bits(data, -15);
    ASSERT_TRUE(raw);
    EXPECT_EQ(inflate_raw(*raw, data.size()), data);
    EXPECT_FALSE(inflate_raw(*raw, data.size() - 1)) << "more data than declared";
    EXPECT_FALSE(inflate_raw(*raw, data.size() + 1)) << "less data than declared";

    auto empty = deflate_bits({}, -15);
    ASSERT_TRUE(empty);
    // An empty result is a success holding zero bytes, distinct from the failures above.
    EXPECT_EQ(inflate_raw(*empty, 0), Bytes{});
    EXPECT_FALSE(deflate_bits(data, 3)) << "a window zlib refuses";
}

TEST(Be32_At, StoresBigEndianAndGrowsTheBuffer) {
    // Writing 4 bytes at offset 1 needs 5, so the buffer grows from 2; the byte before the offset
    // stays.
    Bytes b(2, 0xAA);
    be32_at(&b, 1, 0x01020304);
    EXPECT_EQ(b, (Bytes{0xAA, 1, 2, 3, 4}));
}

TEST(To_Rgba8, EveryFormat) {
    struct Case {
        Canvas_Format format;
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {Canvas_Format::RGBA8, {1, 2, 3, 4, 9}, {1, 2, 3, 4}},
        {Canvas_Format::RGBA16, samples<std::uint16_t>({65535, 32768, 128, 0}), {255, 128, 0, 0}},
        {Canvas_Format::RGBA32F, samples<float>({1.7f, -0.2f, 0.5f, NAN}), {255, 0, 128, 0}},
        {Canvas_Format::R8, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {Canvas_Format::R16, samples<std::uint16_t>({65535, 32768}), {255, 255, 255, 255, 128, 128, 128, 255}},
        {Canvas_Format(9), {5, 5, 5, 5}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        EXPECT_EQ(to_rgba8(c.in, c.format), c.out);
    }
    // An RGBA16 pixel takes 8 bytes, so 15 bytes hold one whole pixel.
    EXPECT_EQ(to_rgba8(Bytes(15, 1), Canvas_Format::RGBA16).size(), 4u) << "a partial pixel is left out";
}

TEST(Texel, PutClampsExceptFloatAndGetReadsBack) {
    // 2 and -1 fall outside 0..1 to show the clamping; 0.5 shows the rounding, reading back as 128
    // / 255 from 8 bits.
    const std::array<float, 4> v{2, -1, 0.5f, 1};
    struct Case {
        Canvas_Format format;
        Bytes written;
        std::array<float, 4> read;
    };
    const Case cases[] = {
        {Canvas_Format::RGBA8, {255, 0, 128, 255}, {1, 0, 128 / 255.0f, 1}},
        {Canvas_Format::RGBA16, samples<std::uint16_t>({65535, 0, 32768, 65535}), {1, 0, 32768 / 65535.0f, 1}},
        {Canvas_Format::RGBA32F, samples<float>({2, -1, 0.5f, 1}), v},
        {Canvas_Format::R8, {255}, {1, 1, 1, 1}},
        {Canvas_Format::R16, samples<std::uint16_t>({65535}), {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        // The 0x55 fill occurs in no expected result, so a byte that texel_put leaves unwritten
        // shows up.
        Bytes px(pixel_bytes(c.format), 0x55);
        texel_put(px, c.format, v);
        EXPECT_EQ(px, c.written);
        auto back = texel_get(px, c.format);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(back[i], c.read[i]) << i;
    }
    Bytes px(4, 9);
    texel_put(px, Canvas_Format::RGBA8, {NAN, NAN, NAN, NAN});
    EXPECT_EQ(px, (Bytes{0, 0, 0, 0})) << "not a number counts 0";
    // px still holds zeros from the NaN write, so any stored 1 would be visible.
    texel_put(px, Canvas_Format(9), {1, 1, 1, 1});
    EXPECT_EQ(px, (Bytes{0, 0, 0, 0})) << "an unknown format is not written";
    EXPECT_EQ(texel_get(Bytes{9, 9, 9, 9}, Canvas_Format(9)), (std::array<float, 4>{}));
    EXPECT_EQ(texel_get(Bytes{1, 2}, Canvas_Format::RGBA8), (std::array<float, 4>{})) << "less than one pixel";
}

}  // namespace

}  // namespace pixels_test
