/*
 * Tests how pictures are built, turned, recognised, decoded and written as PNG, and how animation
 * frames are laid out in one grid. Inputs are assembled byte by byte by small helpers or made by
 * ImageMagick, then passed to the decoders, the PNG checks or the encoder. Results are held
 * against values worked out by hand or against zlib, libpng, pngcheck, ImageMagick and the
 * stb-based decoder. Pseudo-random inputs use fixed seeds, so a failure can be repeated. Several
 * tests need the magick or pngcheck command.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <cstring>
#include <fstream>
#include <random>
#include <zlib.h>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"
#include "veska/picture/stb_decode.hpp"
#include "veska/picture/tests/made.hpp"
#include "veska/picture/tests/oracles.hpp"

using namespace veska;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A picture made by ImageMagick from its own pseudo-image syntax.
Bytes magick(const std::vector<std::string>& args, const std::string& out_name) {
    testkit::Temp_Dir dir;
    std::vector<std::string> argv{"magick"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The output path goes last on the command line, and its extension tells ImageMagick which
    // format to write.
    argv.push_back((dir.path / out_name).string());
    auto r = testkit::run(argv);
    // EXPECT is used because the ASSERT macros return without a value and so can't stand in a
    // function that returns bytes. After a failure the function still goes on to read the output
    // path.
    EXPECT_EQ(r.status, 0) << r.output;
    return read_file(dir.path / out_name);
}

// Makes a picture whose channels vary differently, so swapped channels or rows show up. Values
// wrap at 256: x = 37 gives red 259, stored as 3. With alpha the values run from 255 at the
// top-left corner down to 56 at the lowest, so the first pixel is opaque even then. The sizes must
// be ones image_from_rgba accepts, as its result is used without a check.
Image gradient(int w, int h, bool alpha) {
    Bytes px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 3);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 5);
            p[3] = alpha ? static_cast<std::uint8_t>(255 - (x + y) % 200) : 255;
        }
    return std::move(*image_from_rgba(w, h, px));
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The concatenated IDAT data of a PNG file.
Bytes idat_of(const Bytes& png) {
    Bytes out;
    // Steps from chunk to chunk after the 8-byte signature. A chunk takes 12 bytes besides its
    // data: length, type and CRC. IHDR with 13 data bytes therefore moves p from 8 to 33.
    for (std::size_t p = 8; p + 12 <= png.size();) {
        std::uint32_t len = be32(png, p);
        if (std::memcmp(&png[p + 4], "IDAT", 4) == 0) out.insert(out.end(), &png[p + 8], &png[p + 8 + len]);
        p += 12 + len;
    }
    return out;
}

// A PNG file built from raw filtered rows compressed by zlib (an outside compressor).
Bytes png_from_stream(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour, const Bytes& zstream,
                      bool with_iend = true) {
    Bytes f = {137, 80, 78, 71, 13, 10, 26, 10};
    auto chunk = [&](const char* type, const Bytes& data) {
        // The length is written most significant byte first and counts the data alone, without the
        // type or the CRC.
        for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(data.size() >> s));
        f.insert(f.end(), type, type + 4);
        f.insert(f.end(), data.begin(), data.end());
        // The CRC runs over the type and then the data; the length stays outside it.
        uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(type), 4);
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
        for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(crc >> s));
    };
    Bytes ihdr;
    for (auto v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    // The last three bytes are the compression method, the filter method and the interlace flag,
    // so this helper makes non-interlaced files.
    ihdr.insert(ihdr.end(), {depth, colour, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", zstream);
    if (with_iend) chunk("IEND", {});
    return f;
}

Bytes zlib_compress(const Bytes& raw, int level = 6) {
    // compressBound gives the worst-case size, so the buffer is big enough for one call. compress2
    // then replaces n with the real size, and the buffer is cut to it.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
    out.resize(n);
    return out;
}

// zlib's verdict on a stream: inflates to exactly `expected` bytes, Adler-32 aside.
bool zlib_accepts(const Bytes& stream, std::size_t expected) {
    z_stream z{};
    inflateInit(&z);
    // The spare byte makes a stream that is too long visible: it can write expected + 1 bytes, and
    // then the total no longer equals expected.
    Bytes out(expected + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    // zlib compares the checksum after inflating all the data, so this one error message still
    // means the data itself was sound. Other data errors are a refusal. The message is tested
    // before inflateEnd closes the stream.
    bool ok = (rc == Z_STREAM_END || (rc == Z_DATA_ERROR && z.msg && std::string(z.msg) == "incorrect data check")) &&
              z.total_out == expected;
    inflateEnd(&z);
    return ok;
}

}  // namespace

TEST(Image, FromRgbaLimits) {
    Bytes px(16, 9);
    EXPECT_FALSE(image_from_rgba(0, 1, px));
    EXPECT_FALSE(image_from_rgba(1'048'577, 1, px));
    // 2 x 2 pixels need 16 bytes, so 15 is one short.
    EXPECT_FALSE(image_from_rgba(2, 2, Bytes(15)));
    auto img = image_from_rgba(1, 2, px);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels.size(), 8u) << "only width x height x 4 bytes are copied";
    EXPECT_EQ(img->version, 1u);
    EXPECT_EQ(img->frames, 0);
    EXPECT_TRUE(image_drawable(*img));
    EXPECT_EQ(img->id, 0u);
    // The id is 0 until image_id is first asked for it. After that the same picture keeps giving
    // the same number.
    auto id = image_id(&*img);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(image_id(&*img), id);
    image_destroy(&*img);
    EXPECT_FALSE(image_drawable(*img));
    // Destroying a picture a second time has to be harmless.
    image_destroy(&*img);
}

TEST(Image, FromDecodedSamples) {
    // Grey and alpha, 16-bit samples: the high bytes count.
    std::uint16_t samples[4] = {0x1234, 0xFF00, 0xAB01, 0x0102};
    auto img = image_from_decoded(Decoded_Picture{.width = 2, .height = 1, .channels = 2, .depth = 16,
                                                  .samples = std::span(reinterpret_cast<const std::uint8_t*>(samples), 8)});
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (Bytes{0x12, 0x12, 0x12, 0xFF, 0xAB, 0xAB, 0xAB, 0x01}));
    std::uint8_t rgb[3] = {1, 2, 3};
    auto c = image_from_decoded(Decoded_Picture{.width = 1, .height = 1, .channels = 3, .samples = rgb});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixels, (Bytes{1, 2, 3, 255}));
    // Two RGB pixels need 6 bytes and the span holds 3.
    EXPECT_FALSE(image_from_decoded(Decoded_Picture{.width = 2, .height = 1, .channels = 3, .samples = rgb}));
}

TEST(Image, FrameGridShapes) {
    // The expected values agree with a grid of at most 4096 x 4096 pixels. Frames of 1000 x 1000
    // get 4 columns and 4 rows, as a fifth would reach 5000, so 16 of the 1000 are kept. Two
    // frames of 3000 fit neither side by side nor stacked, and 4097 is too wide by itself. The
    // column count keeps the grid near square: nine 10 x 40 frames go in 6 columns and 2 rows, 60
    // x 80.
    struct Case {
        int w, h, total;
        bool ok;
        int cells, cols, grid_w, grid_h;
    } cases[] = {
        {100, 100, 100, true, 100, 10, 1000, 1000},
        {3000, 3000, 5, false},
        {2048, 4096, 7, true, 2, 2, 4096, 4096},
        {1000, 1000, 1000, true, 16, 4, 4000, 4000},
        {10, 10, 3, true, 3, 2, 20, 20},
        {10, 40, 9, true, 9, 6, 60, 80},
        {4097, 1, 2, false},
    };
    for (const auto& c : cases) {
        Anim_Grid g;
        ASSERT_EQ(anim_grid_begin(&g, c.w, c.h, c.total), c.ok) << c.w << "x" << c.h;
        // The refused rows leave out the grid fields, so there is nothing more to compare.
        if (!c.ok) continue;
        EXPECT_EQ(g.cells, c.cells);
        EXPECT_EQ(g.cols, c.cols);
        EXPECT_EQ(g.width, c.grid_w);
        EXPECT_EQ(g.height, c.grid_h);
    }
}

TEST(Image, FrameGridKeepsEvenlySpacedFramesAndSumsDelays) {
    Anim_Grid g;
    ASSERT_TRUE(anim_grid_begin(&g, 1000, 1000, 1000));
    Bytes frame(1000 * 1000 * 4);
    std::vector<int> kept;
    for (int i = 0; i < 1000; ++i) {
        // The first byte marks which source frame this is, so the finished grid can be asked later
        // which frame a cell shows.
        frame[0] = static_cast<std::uint8_t>(i % 251);
        int before = g.cell;
        anim_grid_frame(&g, i, frame, 100);
        // A change of g.cell shows that the frame was given a cell. Frame 0 is counted separately,
        // because this does not rely on the cell number changing for the first one.
        if (i == 0 || g.cell != before) kept.push_back(i);
    }
    ASSERT_EQ(kept.size(), 16u);
    // Kept frames are spread evenly with integer division: 0, 62, 125, 187, up to 937 for k = 15.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(kept[static_cast<std::size_t>(k)], k * 1000 / 16);
    Image img = anim_grid_end(&g);
    EXPECT_EQ(img.frames, 16);
    EXPECT_EQ(img.cols, 4);
    ASSERT_EQ(img.delays.size(), 16u);
    int total = 0;
    for (auto d : img.delays) {
        // A kept frame also carries the delays of the dropped frames that follow it. The gaps
        // between kept frames are 62 or 63 frames of 100 each, so the playing time stays at 1000 x
        // 100 in total.
        EXPECT_TRUE(d == 6200 || d == 6300) << d;
        total += d;
    }
    EXPECT_EQ(total, 100000);
    // Cell 5 shows source frame 312.
    std::size_t at = (static_cast<std::size_t>(1) * 1000 * 4000 + 1000) * 4;
    EXPECT_EQ(img.pixels[at], 312 % 251);

    Anim_Grid d;
    ASSERT_TRUE(anim_grid_begin(&d, 2, 2, 2));
    Bytes small(16, 7);
    anim_grid_frame(&d, 0, small, 0);
    anim_grid_frame(&d, 1, small, 10);
    Image two = anim_grid_end(&d);
    // Very short delays are replaced: 0 becomes 100 and 10 becomes 20.
    EXPECT_EQ(two.delays, (std::vector<std::uint16_t>{100, 20}));

    Anim_Grid one;
    ASSERT_TRUE(anim_grid_begin(&one, 3, 2, 1));
    anim_grid_frame(&one, 0, Bytes(24, 5), 40);
    Image still = anim_grid_end(&one);
    // A single frame ends as a still picture, with 0 frames and the frame's own size and pixels.
    EXPECT_EQ(still.frames, 0);
    EXPECT_EQ(still.width, 3);
    EXPECT_EQ(still.height, 2);
    EXPECT_EQ(still.pixels, Bytes(24, 5));
}

TEST(Image, OrientationTransforms) {
    // 4 x 2 with pixel value = index; every orientation against its mapping.
    Bytes px(32);
    for (int i = 0; i < 8; ++i) px[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(i);
    auto at = [](const Image& img, int x, int y) { return img.pixels[static_cast<std::size_t>(y * img.width + x) * 4]; };
    for (int o = 1; o <= 8; ++o) {
        // A fresh copy is made for each orientation, since image_orient changes the picture in
        // place.
        Image img = std::move(*image_from_rgba(4, 2, px));
        image_orient(&img, o);
        const int W = 4, H = 2;
        // Orientations 5 to 8 exchange the sides, so the 4 x 2 source becomes 2 x 4.
        ASSERT_EQ(img.width, o < 5 ? 4 : 2) << o;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // (sx, sy) is the source pixel that must land at (x, y). Orientation 1 has no case
                // and keeps the identity. For orientation 6 the output pixel (0, 0) comes from (0,
                // 1), whose index is 1 * 4 + 0 = 4.
                int sx = x, sy = y;
                switch (o) {
                    case 2: sx = W - 1 - x; break;
                    case 3: sx = W - 1 - x, sy = H - 1 - y; break;
                    case 4: sy = H - 1 - y; break;
                    case 5: sx = y, sy = x; break;
                    case 6: sx = y, sy = H - 1 - x; break;
                    case 7: sx = W - 1 - y, sy = H - 1 - x; break;
                    case 8: sx = W - 1 - y, sy = x; break;
                }
                EXPECT_EQ(at(img, x, y), sy * W + sx) << "orientation " << o;
            }
    }
    Image six = std::move(*image_from_rgba(4, 2, px));
    image_orient(&six, 6);
    EXPECT_EQ(at(six, 0, 0), 4) << "the source's bottom-left pixel lands top-left";
    Image anim = std::move(*image_from_rgba(4, 2, px));
    // A picture with frames is not turned: its width stays 4, where a still picture would become 2
    // wide.
    anim.frames = 2;
    anim.cols = 2;
    image_orient(&anim, 6);
    EXPECT_EQ(anim.width, 4);
}

TEST(Image, JpegOrientationWalk) {
    // Wraps the given segments between the start-of-image marker and a start-of-scan marker
    // followed by the end marker.
    auto jpeg = [](std::vector<Bytes> segments) {
        Bytes d{0xFF, 0xD8};
        for (auto& s : segments) d.insert(d.end(), s.begin(), s.end());
        d.insert(d.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
        return d;
    };
    auto app1 = [](Bytes body) {
        // The segment length counts its own two bytes but not the marker, hence the + 2.
        Bytes s{0xFF, 0xE1, static_cast<std::uint8_t>((body.size() + 2) >> 8), static_cast<std::uint8_t>(body.size() + 2)};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    // Builds an Exif body with one directory entry in either byte order. After the "Exif" prefix
    // come the order mark, the number 42 and the directory's offset of 8, which is counted from
    // the order mark and not from the start of the body.
    auto exif = [](bool big, std::uint16_t tag, std::uint16_t type, std::uint16_t value) {
        Bytes b{'E', 'x', 'i', 'f', 0, 0};
        auto u16 = [&](std::uint16_t v) {
            if (big) b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
            else b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        };
        b.insert(b.end(), big ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
        u16(42);
        if (big) b.insert(b.end(), {0, 0, 0, 8});
        else b.insert(b.end(), {8, 0, 0, 0});
        u16(1);
        u16(tag);
        u16(type);
        b.insert(b.end(), {0, 0, 0, 1});
        u16(value);
        // Two of these zeros fill up the entry's 4-byte value field, which holds a 16-bit value.
        // The other four are the offset of the next directory, 0 for none.
        b.insert(b.end(), {0, 0, 0, 0, 0, 0});
        return b;
    };
    Bytes xmp{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e'};
    EXPECT_EQ(jpeg_orientation(jpeg({app1(exif(false, 274, 3, 6))})), 6);
    EXPECT_EQ(jpeg_orientation(jpeg({app1(exif(true, 274, 3, 8))})), 8);
    // Orientation 1, upright, is the answer whenever the entry can't be used: here a value outside
    // 1 to 8, and next a field type of 4 where 3, the 16-bit type, is expected.
    EXPECT_EQ(jpeg_orientation(jpeg({app1(exif(false, 274, 3, 9))})), 1);
    EXPECT_EQ(jpeg_orientation(jpeg({app1(exif(false, 274, 4, 6))})), 1);
    // The walk has to pass an APP1 segment that is not Exif, and the extra 0xFF bytes before the
    // following marker, to reach the orientation.
    EXPECT_EQ(jpeg_orientation(jpeg({app1(xmp), {0xFF, 0xFF}, app1(exif(false, 274, 3, 3))})), 3);
    // Metadata after the start of scan is not looked at, so the orientation of 6 placed there has
    // no effect.
    Bytes sos_first{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    Bytes later = app1(exif(false, 274, 3, 6));
    sos_first.insert(sos_first.end(), later.begin(), later.end());
    EXPECT_EQ(jpeg_orientation(sos_first), 1);
    EXPECT_EQ(jpeg_orientation(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}), 1) << "a segment past the end";
}

TEST(Image, JpegDecodesUprightFromExif) {
    Bytes plain = magick({"-size", "100x50", "xc:red", "-strip"}, "o.jpg");
    // An Exif segment saying "turn 90 degrees clockwise", right after the start of image.
    Bytes app1{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
               1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    // The segment goes straight after the two bytes of the start marker. Its length, 0x22 = 34, is
    // 2 for itself, 6 for the prefix and 26 for the directory data.
    Bytes jpg(plain.begin(), plain.begin() + 2);
    jpg.insert(jpg.end(), app1.begin(), app1.end());
    jpg.insert(jpg.end(), plain.begin() + 2, plain.end());
    ASSERT_EQ(jpeg_orientation(jpg), 6);
    auto img = image_load(jpg);
    ASSERT_TRUE(img);
    // The 100 x 50 source comes out as 50 x 100, so image_load has already applied the turn and a
    // caller must not apply it again.
    EXPECT_EQ(img->width, 50);
    EXPECT_EQ(img->height, 100);
    // JPEG is lossy, so red is tested against a bound and not for exactly 255.
    EXPECT_GT(img->pixels[0], 200);
}

TEST(PngCheck, RealFilesAndBrokenOnes) {
    Bytes png = magick({"-size", "37x21", "gradient:red-blue", "-interlace", "PNG"}, "a.png");
    EXPECT_TRUE(png_sound(png));
    Bytes plain = magick({"-size", "64x9", "plasma:", "-depth", "16"}, "b.png");
    EXPECT_TRUE(png_sound(plain));

    Bytes extra = plain;
    extra.insert(extra.end(), {1, 2, 3, 4, 5});
    EXPECT_TRUE(png_sound(extra)) << "bytes after IEND";
    // An empty IEND chunk is 12 bytes, so this removes exactly that chunk. Its absence is
    // tolerated.
    Bytes no_iend(plain.begin(), plain.end() - 12);
    EXPECT_TRUE(png_sound(no_iend));
    Bytes bad_crc = plain;
    for (std::size_t p = 8; p + 12 <= bad_crc.size();) {
        std::uint32_t len = be32(bad_crc, p);
        // Damages the first CRC byte of each chunk the walk reaches. The file still counts as
        // sound, so the check does not depend on chunk CRCs.
        bad_crc[p + 8 + len] ^= 0x55;
        p += 12 + len;
    }
    EXPECT_TRUE(png_sound(bad_crc));
    // Cutting into the chunks themselves is refused. The shortest cut, 40 bytes, ends just behind
    // the 33 bytes of signature and IHDR.
    for (std::size_t cut : {plain.size() / 2, plain.size() - 20, std::size_t{40}}) {
        Bytes cutp(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(png_sound(cutp)) << cut;
    }
}

TEST(PngCheck, HeaderAndStreamCases) {
    const std::uint32_t w = 4, h = 3;
    // A row is 4 x 3 sample bytes plus a filter byte in front, 13 in all, so three rows are 39
    // bytes. The loop below sets the filter bytes to 0, as 0x11 is not a PNG filter type.
    Bytes raw(h * (w * 3 + 1), 0x11);
    for (std::uint32_t y = 0; y < h; ++y) raw[y * (w * 3 + 1)] = 0;
    Bytes z = zlib_compress(raw);
    EXPECT_TRUE(png_sound(png_from_stream(w, h, 8, 2, z)));
    // PNG has no depth of 3 and no colour type 5, so these two headers are refused although the
    // stream is good.
    EXPECT_FALSE(png_sound(png_from_stream(w, h, 3, 2, z)));
    EXPECT_FALSE(png_sound(png_from_stream(w, h, 8, 5, z)));
    EXPECT_FALSE(png_sound(png_from_stream(w, h + 1, 8, 2, z))) << "inflates one row short";
    EXPECT_FALSE(png_sound(png_from_stream(w, h - 1, 8, 2, z))) << "inflates too much";
    Bytes one_more = raw;
    one_more.push_back(0);
    // The same length rule tested on the stream alone: 40 bytes where 39 are expected, then 38.
    // The inflated size has to match exactly in both directions.
    EXPECT_FALSE(zlib_sound(zlib_compress(one_more), raw.size()));
    one_more.pop_back();
    one_more.pop_back();
    EXPECT_FALSE(zlib_sound(zlib_compress(one_more), raw.size()));

    Bytes dict = z;
    // Replacing the second header byte leaves the compressed data and the trailing checksum as
    // they were, so the header flag alone decides between the two results.
    dict[1] = 0x20;  // 0x7820 is a multiple of 31 with the preset-dictionary bit set
    EXPECT_FALSE(zlib_sound(dict, raw.size()));
    dict[1] = 0x01;  // the same stream without it
    EXPECT_TRUE(zlib_sound(dict, raw.size()));

    // Stored block: header, LEN, NLEN.
    Bytes stored{0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0, 0, 0, 0};
    // The last four bytes stand where the Adler-32 belongs and are zero, which is not the checksum
    // of "abc". The stream is accepted all the same, so the checksum is not part of the test.
    EXPECT_TRUE(zlib_sound(stored, 3));
    // NLEN must be the bitwise complement of LEN. For a length of 3 that is 0xFFFC, and this makes
    // it 0xFFFD.
    stored[5] = 0xFD;
    EXPECT_FALSE(zlib_sound(stored, 3));
    // Fixed codes: literal 'a', then a match of length 3 at distance 1 (sound) or 2 (before the start).
    auto fixed_stream = [](int distance_code) {
        Bytes out{0x78, 0x01};
        std::uint32_t acc = 0;
        int n = 0;
        // Deflate fills bytes from the lowest bit up. New bits are added above the n bits still
        // waiting, and full bytes are moved out.
        auto put = [&](std::uint32_t v, int bits) {
            acc |= v << n;
            n += bits;
            while (n >= 8) out.push_back(static_cast<std::uint8_t>(acc)), acc >>= 8, n -= 8;
        };
        auto code = [&](std::uint32_t c, int bits) {  // Huffman codes go most significant bit first
            // Feeding the code one bit at a time from the top reverses it against the packing
            // order of put, as deflate requires for Huffman codes but not for plain fields.
            for (int i = bits - 1; i >= 0; --i) put((c >> i) & 1, 1);
        };
        // The first bit says this is the last block, and the next two, value 1, choose the fixed
        // codes.
        put(1, 1);
        put(1, 2);
        // Fixed codes for literals 0 to 143 start at 0x30 and are 8 bits long, so 'a' (97) is
        // 0x91.
        code(0x30 + 'a', 8);
        code(1, 7);  // length 3
        code(static_cast<std::uint32_t>(distance_code), 5);
        code(0, 7);  // end of block
        // The codes add up to 30 bits, so two zero bits complete the fourth byte before the
        // checksum is appended.
        if (n > 0) put(0, 8 - n);
        out.insert(out.end(), {0, 0, 0, 0});
        return out;
    };
    EXPECT_TRUE(zlib_sound(fixed_stream(0), 4));
    // Distance code 1 means two bytes back, while just one byte has been written so far. Code 0
    // means one byte back and repeats the 'a', giving 4 bytes.
    EXPECT_FALSE(zlib_sound(fixed_stream(1), 4));
    EXPECT_FALSE(zlib_sound(fixed_stream(0), 5));
}

TEST(PngCheck, SplitImageDataAndSingleDistanceCode) {
    // A stream with one distance code of length 1 (zlib makes these for runs).
    Bytes raw(1 + 200, 0);
    // The bytes repeat with period 3, so the compressor can copy with a single distance. raw[0]
    // stays 0 and serves as the row's filter byte.
    for (std::size_t i = 1; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i % 3);
    Bytes z = zlib_compress(raw, 9);
    EXPECT_TRUE(zlib_sound(z, raw.size()));
    Bytes png = png_from_stream(200, 1, 8, 0, z);
    // The image data split into two chunks inside the stream's header; then with a text
    // chunk between them, which the format does not allow.
    for (bool text_between : {false, true}) {
        // The signature takes 8 bytes and the IHDR chunk 25, so the copy stops right where the
        // image data would begin.
        Bytes split(png.begin(), png.begin() + 33);
        auto chunk = [&](const char* type, const Bytes& data) {
            for (int s = 24; s >= 0; s -= 8) split.push_back(static_cast<std::uint8_t>(data.size() >> s));
            split.insert(split.end(), type, type + 4);
            split.insert(split.end(), data.begin(), data.end());
            // Zeros stand in the place of the CRC, which png_sound does not hold against the file.
            split.insert(split.end(), {0, 0, 0, 0});
        };
        // Five bytes are the two-byte zlib header and the first three bytes of the block, so the
        // reader must carry a half-read block header across chunks.
        chunk("IDAT", Bytes(z.begin(), z.begin() + 5));
        if (text_between) chunk("tEXt", Bytes{'k', 0, 'v'});
        chunk("IDAT", Bytes(z.begin() + 5, z.end()));
        chunk("IEND", {});
        EXPECT_EQ(png_sound(split), !text_between);
    }
}

// Mutated streams: whatever zlib inflates exactly, the check accepts.
TEST(PngCheck, AgreesWithZlibOnMutations) {
    std::mt19937 rng(77);
    Bytes raw(3 * (40 * 4 + 1));
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng() % 7);
    Bytes z = zlib_compress(raw, 9);
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        Bytes m = z;
        int flips = 1 + static_cast<int>(rng() % 3);
        // The offset leaves the two header bytes and the four checksum bytes untouched, so the
        // flips land in the compressed blocks. Two flips can hit the same bit and cancel out.
        for (int k = 0; k < flips; ++k) m[2 + rng() % (m.size() - 6)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        bool zl = zlib_accepts(m, raw.size());
        bool ours = zlib_sound(m, raw.size());
        // Both directions are tested: the check may not refuse what zlib inflates to the right
        // size, nor accept what zlib refuses.
        if (zl) {
            EXPECT_TRUE(ours) << "mutation " << i;
            ++accepted;
        }
        if (ours) {
            EXPECT_TRUE(zl) << "mutation " << i << " accepted by the check but not by zlib";
        }
    }
    // Without at least one accepted mutation the first of the two comparisons above would never
    // have run.
    EXPECT_GT(accepted, 0);
}

TEST(PngWrite, RoundTripsThroughOutsideDecoders) {
    for (bool alpha : {false, true}) {
        Image img = gradient(61, 33, alpha);
        auto png = image_encode_png(img);
        ASSERT_TRUE(png);
        // Byte 25 is the colour type: 8 bytes of signature, 8 of length and type, 4 each for width
        // and height, 1 for depth. 2 is RGB and 6 is RGBA, so alpha is stored just when the
        // picture needs it.
        EXPECT_EQ((*png)[25], alpha ? 6 : 2) << "colour type";
        EXPECT_TRUE(png_sound(*png));
        testkit::Temp_Dir dir;
        write_file(dir.path / "x.png", *png);
        auto check = testkit::run({"pngcheck", "-q", (dir.path / "x.png").string()});
        EXPECT_EQ(check.status, 0) << check.output;
        // ImageMagick reads it back to the same pixels.
        auto r = testkit::run({"magick", (dir.path / "x.png").string(), "-depth", "8", (dir.path / "x.rgba").string()});
        ASSERT_EQ(r.status, 0) << r.output;
        // PNG is lossless, so the pixels must match exactly. For the opaque picture this includes
        // the alpha of 255, which the file itself does not hold.
        EXPECT_EQ(read_file(dir.path / "x.rgba"), img.pixels);
        auto back = image_load(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixels, img.pixels);
    }
}

TEST(PngWrite, ColourTypeAndLimits) {
    Bytes px{10, 20, 30, 255};
    auto opaque = image_encode_png(*image_from_rgba(1, 1, px));
    EXPECT_EQ((*opaque)[25], 2);
    // An alpha of 254 is the smallest step away from opaque, and it already calls for RGBA.
    px[3] = 254;
    EXPECT_EQ((*image_encode_png(*image_from_rgba(1, 1, px)))[25], 6);
    Image last = gradient(5, 5, false);
    last.pixels.back() = 0;
    EXPECT_EQ((*image_encode_png(last))[25], 6) << "the only translucent pixel is the last one";
    Image none;
    EXPECT_FALSE(image_encode_png(none));
    Image short_buf = gradient(4, 4, false);
    // A pixel buffer one byte shorter than width x height x 4 is refused, as is the empty picture
    // above.
    short_buf.pixels.pop_back();
    EXPECT_FALSE(image_encode_png(short_buf));
}

TEST(PngWrite, TextChunksFollowTheHeaderAsPngcheckReadsThem) {
    Image img = gradient(8, 4, true);
    const Png_Text text[] = {{"Thumb::URI", "file:///a%20b/%C3%A9.png"}, {"Thumb::MTime", "1700000000"}};
    auto png = png_encode_samples({.pixels = img.pixels, .width = 8, .height = 4, .channels = 4, .text = text});
    ASSERT_TRUE(png);
    // 33 bytes of signature and IHDR and 4 bytes of chunk length come before the type, so it
    // stands at 37 to 40.
    EXPECT_EQ(std::string(png->begin() + 37, png->begin() + 41), "tEXt") << "right after the 33 bytes of IHDR";
    EXPECT_TRUE(png_sound(*png));
    testkit::Temp_Dir dir;
    write_file(dir.path / "t.png", *png);
    auto check = testkit::run({"pngcheck", "-t", (dir.path / "t.png").string()});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Thumb::URI:\n    file:///a%20b/%C3%A9.png"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("Thumb::MTime:\n    1700000000"), std::string::npos) << check.output;
    EXPECT_EQ(image_load(*png)->pixels, img.pixels);
    // A PNG keyword has 1 to 79 bytes and is ended by a zero byte. The three bad keys are
    // therefore an empty one, one with a zero inside, and one of 80 bytes.
    const std::string long_key(80, 'k');
    for (std::string_view bad : {std::string_view(), std::string_view("a\0b", 3), std::string_view(long_key)}) {
        const Png_Text one[] = {{bad, "x"}};
        EXPECT_FALSE(png_encode_samples({.pixels = img.pixels, .width = 8, .height = 4, .channels = 4, .text = one}));
    }
}

TEST(PngWrite, CompressesRunsAndStoresNoise) {
    // Long runs shrink to almost nothing; noise is stored, barely larger than raw.
    Image flat = std::move(*image_from_rgba(300, 300, Bytes(300 * 300 * 4, 255)));
    auto small = image_encode_png(flat);
    ASSERT_TRUE(small);
    EXPECT_LT(small->size(), 2000u);
    EXPECT_TRUE(png_sound(*small));

    std::mt19937 rng(5);
    Bytes noise(256 * 256 * 4);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    auto big = image_encode_png(*image_from_rgba(256, 256, noise));
    ASSERT_TRUE(big);
    // Noise can't be compressed, so the file may exceed its 262,400 raw bytes by 1 % and 200 bytes
    // at most, which leaves room for block and chunk headers. Raw means 256 rows of 1024 bytes and
    // a filter byte.
    std::size_t raw = 256 * (256 * 4 + 1);
    EXPECT_LT(big->size(), raw + raw / 100 + 200);
    EXPECT_TRUE(png_sound(*big));
    Bytes stream = idat_of(*big);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    // The lowest bit of a block is the last-block flag and the next two are its type, where 0
    // means stored.
    EXPECT_EQ((stream[2] >> 1) & 3, 0) << "first block stored";
    auto back = image_load(*big);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, noise);
}

TEST(PngWrite, ManyBlocksStillDecode) {
    // Enough literals for several 32768-token blocks.
    std::mt19937 rng(9);
    Bytes px(400 * 300 * 4);
    // The colour channels take the values 0, 60, 120 and 180, and alpha takes 15, 75, 135 and 195.
    // No pixel is opaque, so the file is RGBA and a raw row has 400 * 4 + 1 bytes.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(rng() % 4 * 60 + (i % 4 == 3 ? 15 : 0));
    auto png = image_encode_png(*image_from_rgba(400, 300, px));
    ASSERT_TRUE(png);
    Bytes stream = idat_of(*png);
    EXPECT_TRUE(zlib_accepts(stream, 300 * (400 * 4 + 1)));
    auto back = image_load(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, px);
}

TEST(Hub, MimeTypesAndSniffing) {
    Bytes png = *image_encode_png(gradient(3, 2, false));
    Image out;
    // The type is matched without regard to case, but a parameter after it, as in the next call,
    // makes it unknown.
    EXPECT_TRUE(picture_decode("IMAGE/PNG", png, &out));
    EXPECT_EQ(out.width, 3);
    EXPECT_FALSE(picture_decode("image/png; charset=x", png, &out));
    EXPECT_EQ(out.width, 0) << "a failure leaves a zeroed record";
    EXPECT_FALSE(picture_decode("image/jpeg", png, &out)) << "no fall-back to sniffing";
    EXPECT_FALSE(picture_decode("image/bmp", png, &out));
    EXPECT_FALSE(picture_decode("image/tga", png, &out));
    EXPECT_FALSE(picture_decode("", png, &out));
    EXPECT_FALSE(picture_decode("image/png", {}, &out));

    using namespace std::literals;
    auto as = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // An empty type means the data was not recognised. The SVG case with 1500 spaces shows that
    // the root element is looked for within a limited distance only. The RIFF text needs the sv
    // suffix, because its zero bytes would end an ordinary string early.
    struct Case {
        Bytes data;
        std::string_view mime;
    } cases[] = {
        {png, "image/png"},
        {Bytes{0xFF, 0xD8, 0xFF, 0xE0}, "image/jpeg"},
        {as("qoifxxxx"), "image/qoi"},
        {as("GIF89a...."), "image/gif"},
        {as("RIFF\x10\0\0\0WEBPVP8 "sv), "image/webp"},
        {as("BM"), "image/bmp"},
        {as("P6\n1 1\n255\n"), "image/x-portable-anymap"},
        {as("  \n<svg xmlns='http://www.w3.org/2000/svg'/>"), "image/svg+xml"},
        {as("\xEF\xBB\xBF<svg/>"), "image/svg+xml"},
        {as("<?xml version='1.0'?>\n<svg/>"), "image/svg+xml"},
        {as("<?xml version='1.0'?>" + std::string(1500, ' ') + "<svg/>"), ""},
        {as("hello"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(image_sniff(c.data), c.mime);
    // 22 bytes are a 6-byte icon header and one 16-byte directory entry. Setting the type and the
    // count to 1 is enough for it to be recognised, without picture data.
    Bytes ico(22, 0);
    ico[2] = 1;
    ico[4] = 1;
    EXPECT_EQ(image_sniff(ico), "image/vnd.microsoft.icon");
}

TEST(Hub, DeclaredSizeLimits) {
    auto png_header = [](std::uint32_t w, std::uint32_t h) {
        // The stream is a valid but empty one, so what these cases exercise is the size in the
        // header.
        return png_from_stream(w, h, 8, 2, Bytes{0x78, 0x01, 0x03, 0x00, 0, 0, 0, 1});
    };
    auto size = image_declared_size("image/png", png_header(1'048'577, 1));
    ASSERT_TRUE(size);
    // The declared size is reported even for a picture that decoding refuses.
    EXPECT_EQ(size->width, 1'048'577);
    Image out;
    EXPECT_FALSE(picture_decode("image/png", png_header(1'048'577, 1), &out));
    // 16384 x 8193 is just over 2^27 pixels, although both sides are far below the width tried
    // above.
    EXPECT_FALSE(picture_decode("image/png", png_header(16384, 8193), &out));

    Bytes bmp(54, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    bmp[14] = 40;
    bmp[18] = 0x20, bmp[19] = 0x03;                              // 800
    // A negative height in a bitmap means its rows run from the top down. The size is still
    // reported as a positive 600.
    std::int32_t neg = -600;
    std::memcpy(&bmp[22], &neg, 4);
    size = image_declared_size("image/bmp", bmp);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 800);
    EXPECT_EQ(size->height, 600);

    // After the frame marker come the length 17, the precision 8, then the height 0x20 before the
    // width 0x40, the reverse of the usual order.
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00, 0x40, 0x03};
    size = image_declared_size("image/jpeg", jpeg);
    ASSERT_TRUE(size) << "a fill byte before the frame header";
    EXPECT_EQ(size->width, 64);
    EXPECT_EQ(size->height, 32);

    // The number in the comment line must be skipped, or 9999 would be taken for the width.
    std::string pnm = "P6\n# comment 9999\n12 7\n255\n";
    size = image_declared_size("image/x-portable-pixmap", Bytes(pnm.begin(), pnm.end()));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 12);
    EXPECT_EQ(size->height, 7);
    EXPECT_FALSE(image_declared_size("image/png", Bytes(20, 0)));
}

TEST(Hub, GeneralFormatsFromRealFiles) {
    struct Case {
        std::vector<std::string> args;
        std::string name;
        std::string mime;  // given explicitly when sniffing cannot tell
    } cases[] = {
        {{"-size", "9x7", "xc:#336699"}, "a.bmp", ""},
        {{"-size", "9x7", "xc:#336699"}, "a.ppm", ""},
        {{"-size", "9x7", "xc:#336699"}, "a.tga", "image/x-tga"},
        {{"-size", "9x7", "xc:#336699", "-depth", "16", "-colorspace", "Gray"}, "g.png", ""},
    };
    for (const auto& c : cases) {
        Bytes data = magick(c.args, c.name);
        Image img;
        // Without a given type the data goes through image_load, which has to recognise it. TGA
        // has no signature at its start, so that case names its type and calls picture_decode.
        // Both ways leave the picture in img.
        bool ok = c.mime.empty() ? [&] {
            auto r = image_load(data);
            if (r) img = std::move(*r);
            return bool(r);
        }()
                                 : picture_decode(c.mime, data, &img);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_EQ(img.width, 9);
        EXPECT_EQ(img.height, 7);
        if (c.name == "g.png") {
            // A 16-bit grey file comes out as 8-bit RGBA with equal colour channels and full
            // alpha.
            EXPECT_EQ(img.pixels[0], img.pixels[1]);
            EXPECT_EQ(img.pixels[3], 255);
        } else {
            EXPECT_EQ(img.pixels[0], 0x33) << c.name;
            EXPECT_EQ(img.pixels[1], 0x66) << c.name;
            EXPECT_EQ(img.pixels[2], 0x99) << c.name;
        }
    }
}

TEST(Hub, Qoi) {
    // 3 x 2: an RGB op, a run of 1, a diff, a luma, an index back to the first colour, RGBA.
    Bytes q{'q', 'o', 'i', 'f', 0, 0, 0, 3, 0, 0, 0, 2, 4, 0};
    q.insert(q.end(), {0xFE, 100, 150, 200});  // (100,150,200,255)
    // The run length is stored less one, so the low bits 0 repeat the previous pixel once.
    q.push_back(0xC0);                          // run 1
    // The three differences are stored with 2 added. 3, 1 and 2 thus mean +1, -1 and 0, and (100,
    // 150, 200) becomes (101, 149, 200).
    q.push_back(0x40 | (3 << 4) | (1 << 2) | 2);  // dr +1, dg -1, db 0
    // Green is stored with 32 added, so it changes by +4. Red and blue are given relative to that
    // with 8 added: +1 makes red +5, and -2 makes blue +2. The result is (106, 153, 202).
    q.insert(q.end(), {static_cast<std::uint8_t>(0x80 | (32 + 4)), static_cast<std::uint8_t>((8 + 1) << 4 | (8 - 2))});
    // This is the format's hash for the slot of a seen colour. For the first pixel the sum is
    // 5255, which gives slot 7, and a byte below 64 refers to that slot.
    std::uint8_t h = static_cast<std::uint8_t>((100 * 3 + 150 * 5 + 200 * 7 + 255 * 11) % 64);
    q.push_back(h);
    q.insert(q.end(), {0xFF, 1, 2, 3, 4});
    q.insert(q.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    auto img = image_load(q);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels, (Bytes{100, 150, 200, 255, 100, 150, 200, 255, 101, 149, 200, 255,
                                  106, 153, 202, 255, 100, 150, 200, 255, 1,   2,   3,   4}));
    // 14 bytes are the 8-byte end marker, the 5-byte RGBA op and the index op, so the last two
    // pixels are missing.
    Bytes cut(q.begin(), q.end() - 14);
    EXPECT_FALSE(image_load(cut));
}

// The hub reads non-interlaced PNG row by row straight into the picture; it gives what the
// general decoder gives, for every colour type and depth, with and without transparency.
TEST(Hub, PngRowsMatchTheWholeDecoder) {
    struct Case {
        int colour, depth;
        bool transparency;
    };
    std::vector<Case> cases;
    for (int depth : {1, 2, 4, 8, 16}) {
        for (int colour : {0, 2, 3, 4, 6}) {
            // Lets through the pairs PNG permits: grey at all five depths, palette up to 8 bits,
            // the rest at 8 and 16.
            const bool ok = colour == 0 || (colour == 3 ? depth <= 8 : depth >= 8);
            if (!ok) continue;
            cases.push_back({colour, depth, false});
            // Colour types 4 and 6 carry their own alpha and may not have a tRNS chunk. That makes
            // 15 plain cases and 11 with transparency.
            if (colour <= 3) cases.push_back({colour, depth, true});
        }
    }
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.colour) + " depth " + std::to_string(c.depth) +
                     (c.transparency ? " tRNS" : ""));
        const std::uint32_t w = 13, h = 9;
        static constexpr int channels_of[7] = {1, 0, 3, 1, 2, 0, 4};
        // Rows are rounded up to whole bytes: 13 grey pixels of 1 bit take (13 + 7) / 8 = 2 bytes.
        // The odd width leaves unused bits at the end of the row at depths below 8.
        const std::size_t stride = (std::size_t{w} * channels_of[c.colour] * c.depth + 7) / 8;
        Bytes raw;
        for (std::uint32_t y = 0; y < h; ++y) {
            // The filter byte cycles through the five PNG filters, so nine rows use all of them,
            // including those that look at the row above.
            raw.push_back(static_cast<std::uint8_t>(y % 5));
            for (std::size_t k = 0; k < stride; ++k)
                // Grey and RGB samples now and then equal to the transparent one (zero).
                raw.push_back(c.colour != 3 && next() % 4 == 0 ? 0 : next());
        }
        Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
        picture_test::put_be32(header, w);
        picture_test::put_be32(header, h);
        header.insert(header.end(), {static_cast<std::uint8_t>(c.depth), static_cast<std::uint8_t>(c.colour), 0, 0, 0});
        picture_test::put_chunk(png, "IHDR", header);
        if (c.colour == 3) {
            Bytes palette;
            // The palette has an entry for each index the depth can express, so random indices
            // can't run past it.
            for (int k = 0; k < (1 << c.depth); ++k) palette.insert(palette.end(), {next(), next(), next()});
            picture_test::put_chunk(png, "PLTE", palette);
        }
        if (c.transparency) {
            // With a palette the chunk holds one alpha per entry. For grey and RGB it names one
            // transparent colour in 16-bit samples, 2 or 6 bytes, here zero.
            Bytes alphas = c.colour == 3 ? Bytes{0, 128, 255, 7} : c.colour == 0 ? Bytes{0, 0} : Bytes(6, 0);
            // A 1-bit palette has two entries, so the list of four alphas is shortened to two.
            if (c.colour == 3) alphas.resize(std::min<std::size_t>(alphas.size(), std::size_t{1} << c.depth));
            picture_test::put_chunk(png, "tRNS", alphas);
        }
        Bytes z(compressBound(static_cast<uLong>(raw.size())));
        uLongf n = static_cast<uLongf>(z.size());
        compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
        z.resize(n);
        picture_test::put_chunk(png, "IDAT", z);
        picture_test::put_chunk(png, "IEND", {});
        Image rows, whole;
        ASSERT_TRUE(picture_decode("image/png", png, &rows));
        ASSERT_TRUE(stb_decode_png(png, &whole));
        EXPECT_EQ(rows.width, whole.width);
        EXPECT_EQ(rows.pixels, whole.pixels);
    }
    for (const char* name : {"rgba.png", "palette.png", "grey16.png", "interlaced.png"}) {
        const Bytes png = picture_test::slurp(testkit::source_dir() / "veska/picture/fuzz/corpus/picture" / name);
        Image rows, whole;
        ASSERT_TRUE(picture_decode("image/png", png, &rows)) << name;
        ASSERT_TRUE(stb_decode_png(png, &whole)) << name;
        EXPECT_EQ(rows.pixels, whole.pixels) << name;
    }
}

namespace {

// libpng's RGBA8 pixels of a PNG; none when it refuses the file.
std::optional<Bytes> libpng_rgba(const Bytes& png) {
    png_image image{};
    // libpng requires the version before the first call. The pixel format is set after the header
    // is read and before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    png_image_free(&image);
    if (!ok) return std::nullopt;
    return rgba;
}

// A PNG of its chunks, each given as type and body, between the signature and IEND.
Bytes png_of_chunks(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const auto& [type, body] : chunks) picture_test::put_chunk(png, type, body);
    picture_test::put_chunk(png, "IEND", {});
    return png;
}

Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int colour, int interlace = 0) {
    Bytes header;
    picture_test::put_be32(header, w);
    picture_test::put_be32(header, h);
    header.insert(header.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0,
                                 static_cast<std::uint8_t>(interlace)});
    return header;
}

Bytes deflated(const Bytes& raw) {
    Bytes z(compressBound(static_cast<uLong>(raw.size())));
    // n goes in as the room available and comes back as the number of bytes written, to which the
    // buffer is then cut.
    uLongf n = static_cast<uLongf>(z.size());
    compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(n);
    return z;
}

}  // namespace

// What libpng refuses as an error in the format is refused too, through the row reader and
// the general decoder (an interlaced picture) alike: an unknown critical chunk, a chunk type
// that is not four letters, a second palette, image data split by another chunk. The same
// files with those chunks made ancillary, or the split made whole, are read by both.
TEST(Hub, PngFormatErrorsAreRefusedAsLibpngRefusesThem) {
    Bytes palette_rows;
    for (int y = 0; y < 8; ++y) {
        palette_rows.push_back(0);
        // The indices stay within 0 to 2 because the palette below has three entries.
        for (int x = 0; x < 8; ++x) palette_rows.push_back(static_cast<std::uint8_t>((x + y) % 3));
    }
    const Bytes plte{255, 0, 0, 0, 255, 0, 0, 0, 255}, text{'k', 0, 'v'};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> chunks;
        bool sound;
    };
    for (int interlace : {0, 1}) {
        // An interlaced 8 × 8 picture of one byte a pixel holds the same bytes in another order;
        // what matters here is only that its data is sound for its size.
        Bytes rows = palette_rows;
        if (interlace) {
            rows.clear();
            // The seven Adam7 passes, as first x, first y, step in x and step in y.
            static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
            for (const auto& pass : passes)
                for (int y = pass[1]; y < 8; y += pass[3]) {
                    // Each pass row starts with its own filter byte. The seven passes have 15
                    // rows, so the data is 64 + 15 = 79 bytes, against 72 without interlacing.
                    rows.push_back(0);
                    for (int x = pass[0]; x < 8; x += pass[2]) rows.push_back(palette_rows[9 * y + 1 + x]);
                }
        }
        const Bytes data = deflated(rows), head = ihdr(8, 8, 8, 3, interlace);
        const Bytes half1(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2)),
            half2(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2), data.end());
        // A capital first letter makes a chunk critical, which is the whole difference between
        // "tEXt" and "TEXt". "vpAg" starts with a small letter and may be skipped.
        const Case cases[] = {
            {"sound", {{"IHDR", head}, {"PLTE", plte}, {"IDAT", data}}, true},
            {"image data in two chunks", {{"IHDR", head}, {"PLTE", plte}, {"IDAT", half1}, {"IDAT", half2}}, true},
            {"unknown ancillary chunk", {{"IHDR", head}, {"tEXt", text}, {"PLTE", plte}, {"vpAg", text}, {"IDAT", data}},
             true},
            {"unknown critical chunk", {{"IHDR", head}, {"PLTE", plte}, {"TEXt", text}, {"IDAT", data}}, false},
            {"type with a digit", {{"IHDR", head}, {"PLTE", plte}, {"tEX1", text}, {"IDAT", data}}, false},
            {"type with a byte past z", {{"IHDR", head}, {"PLTE", plte}, {"tEX\x7f", text}, {"IDAT", data}}, false},
            {"second palette", {{"IHDR", head}, {"PLTE", plte}, {"PLTE", plte}, {"IDAT", data}}, false},
            {"image data split by a chunk",
             {{"IHDR", head}, {"PLTE", plte}, {"IDAT", half1}, {"tEXt", text}, {"IDAT", half2}},
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (interlace ? " interlaced" : ""));
            const Bytes png = png_of_chunks(c.chunks);
            Image img;
            EXPECT_EQ(picture_decode("image/png", png, &img), c.sound);
            // Decoding with a requested size must give the same verdict, so a damaged file can't
            // slip through by that way.
            EXPECT_EQ(picture_decode_sized("image/png", png, 4, &img), c.sound);
            // libpng is asked as well, so the verdicts written in the table are themselves tested.
            EXPECT_EQ(libpng_rgba(png).has_value(), c.sound) << "libpng's answer";
        }
    }
}

// A palette index past the palette's end is drawn opaque black, as libpng draws it, through
// the row reader and the general decoder; alphas for more entries than the palette has are
// ignored as libpng ignores them.
TEST(Hub, PngPaletteIndexPastTheEndAsLibpngDrawsIt) {
    struct Case {
        const char* name;
        int depth;
        Bytes trns;
    };
    const Case cases[] = {
        {"8-bit", 8, {}},
        {"8-bit, alphas for the palette", 8, {128}},
        {"8-bit, alphas past the palette", 8, {128, 64, 32}},
        {"2-bit, alphas for the palette", 2, {0, 200}},
    };
    const Bytes plte{10, 20, 30, 40, 50, 60};  // two entries
    for (const Case& c : cases) {
        // top is the highest index the depth can hold, 255 or 3. The palette has just two entries,
        // so indices 2 and top both point past it.
        const int w = 8, h = 2, top = (1 << c.depth) - 1;
        Bytes indices;
        // The indices repeat as 0, 1, 2, top, which puts a far index at pixel 3 of the first row.
        for (int k = 0; k < w * h; ++k) indices.push_back(static_cast<std::uint8_t>(k % 4 == 3 ? top : k % 4));
        for (int interlace : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (interlace ? " interlaced" : ""));
            // Rows of packed indices (every pixel of each pass, in pass order when interlaced).
            Bytes raw;
            auto row_of = [&](const std::vector<int>& xs, int y) {
                raw.push_back(0);
                const std::size_t start = raw.size();
                raw.resize(start + (xs.size() * static_cast<std::size_t>(c.depth) + 7) / 8, 0);
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    // Indices are packed from the high bits down. At depth 2 the second pixel of a
                    // row starts at bit 2 and is shifted by 8 - 2 - 2 = 4, so index 3 becomes
                    // 0x30.
                    const std::size_t bit = i * static_cast<std::size_t>(c.depth);
                    raw[start + bit / 8] |= static_cast<std::uint8_t>(
                        indices[static_cast<std::size_t>(y * w + xs[i])] << (8 - c.depth - static_cast<int>(bit % 8)));
                }
            };
            static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
            for (int p = 0; p < (interlace ? 7 : 1); ++p) {
                const int x0 = interlace ? passes[p][0] : 0, y0 = interlace ? passes[p][1] : 0,
                          dx = interlace ? passes[p][2] : 1, dy = interlace ? passes[p][3] : 1;
                std::vector<int> xs;
                for (int x = x0; x < w; x += dx) xs.push_back(x);
                // A pass without columns contributes nothing to the data, not even filter bytes. A
                // pass without rows is covered by the loop below, which then does not run.
                if (xs.empty()) continue;
                for (int y = y0; y < h; y += dy) row_of(xs, y);
            }
            std::vector<std::pair<std::string, Bytes>> chunks{{"IHDR", ihdr(w, h, c.depth, 3, interlace)},
                                                              {"PLTE", plte}};
            if (!c.trns.empty()) chunks.emplace_back("tRNS", c.trns);
            chunks.emplace_back("IDAT", deflated(raw));
            const Bytes png = png_of_chunks(chunks);
            const auto theirs = libpng_rgba(png);
            ASSERT_TRUE(theirs);
            Image ours;
            ASSERT_TRUE(picture_decode("image/png", png, &ours));
            EXPECT_EQ(ours.pixels, *theirs);
            const std::uint8_t black[4] = {0, 0, 0, 255};
            // Pixel 3 is also compared with a fixed value, so the expected black does not rest on
            // libpng alone.
            EXPECT_EQ(0, std::memcmp(&ours.pixels[3 * 4], black, 4));
        }
    }
}

namespace {

// An RGBA8 PNG of w × h whose image data is `z`, cut into chunks of `chunk` bytes (0: one).
Bytes png_of_stream(std::uint32_t w, std::uint32_t h, const Bytes& z, std::size_t chunk) {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
    picture_test::put_be32(header, w);
    picture_test::put_be32(header, h);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    picture_test::put_chunk(png, "IHDR", header);
    const std::size_t step = chunk == 0 ? std::max<std::size_t>(z.size(), 1) : chunk;
    // The last chunk takes whatever is left. An empty stream gives a file without image data
    // chunks.
    for (std::size_t at = 0; at < z.size(); at += step)
        picture_test::put_chunk(png, "IDAT",
                                Bytes(z.begin() + static_cast<std::ptrdiff_t>(at),
                                      z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + step))));
    picture_test::put_chunk(png, "IEND", {});
    return png;
}

// Every row through the row reader; false when one can't be read.
bool png_rows_all(const Bytes& png) {
    // Reading has to begin with png_rows_begin, which fills in the size that the buffer and the
    // loop depend on. The rows then come in order into one buffer, so an error deep in the data
    // shows up at the row that needs it.
    Png_Rows p;
    if (!png_rows_begin(&p, png, image_pixels_max)) return false;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width) * 4);
    for (int y = 0; y < p.height; ++y)
        if (!png_row(&p, row.data())) return false;
    return true;
}

}  // namespace

// The row reader inflates image data of every shape zlib writes as the general decoder
// does: stored, fixed and dynamic blocks, runs of one byte and runs reaching 32 KB back,
// a small window, and chunks of any size down to one byte (a block's header, a code or
// a stored block split across them). Data cut short, or a run reaching before the first
// byte, is refused.
TEST(Hub, PngImageDataOfEveryDeflateShape) {
    const std::uint32_t w = 241, h = 173;  // rows of 965 bytes: 34 rows are 32 KB
    const std::size_t line = std::size_t{w} * 4 + 1;
    std::uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        if (y > 40 && y % 3 == 0) {  // a row seen 34 rows before, close to 32 KB back
            raw.insert(raw.end(), raw.end() - static_cast<std::ptrdiff_t>(34 * line),
                       raw.end() - static_cast<std::ptrdiff_t>(33 * line));
            continue;
        }
        raw.push_back(static_cast<std::uint8_t>(y % 5));
        for (std::size_t k = 0; k + 1 < line; ++k)
            raw.push_back(y % 4 == 1 ? 7 : y % 4 == 2 ? static_cast<std::uint8_t>(next() % 4) : next());
    }
    struct Shape {
        const char* name;
        int level, strategy, window_bits;
        std::size_t chunk;
    };
    const Shape shapes[] = {
        {"stored", 0, Z_DEFAULT_STRATEGY, 15, 0},
        {"fixed codes", 6, Z_FIXED, 15, 0},
        {"codes only", 6, Z_HUFFMAN_ONLY, 15, 0},
        {"runs", 6, Z_RLE, 15, 0},
        {"dynamic codes", 9, Z_DEFAULT_STRATEGY, 15, 0},
        {"a 512-byte window", 9, Z_DEFAULT_STRATEGY, 9, 0},
        {"chunks of one byte", 6, Z_DEFAULT_STRATEGY, 15, 1},
        {"stored in chunks of 7", 0, Z_DEFAULT_STRATEGY, 15, 7},
        {"chunks of 8192", 9, Z_DEFAULT_STRATEGY, 15, 8192},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        z_stream zs{};
        ASSERT_EQ(deflateInit2(&zs, shape.level, Z_DEFLATED, shape.window_bits, 8, shape.strategy), Z_OK);
        // deflateBound must be asked after the settings are made, since it depends on them. With
        // that much room a single call with Z_FINISH writes the whole stream.
        Bytes z(deflateBound(&zs, static_cast<uLong>(raw.size())));
        zs.next_in = raw.data();
        zs.avail_in = static_cast<uInt>(raw.size());
        zs.next_out = z.data();
        zs.avail_out = static_cast<uInt>(z.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        z.resize(zs.total_out);
        deflateEnd(&zs);
        const Bytes png = png_of_stream(w, h, z, shape.chunk);
        Image rows, whole;
        ASSERT_TRUE(picture_decode("image/png", png, &rows));
        ASSERT_TRUE(stb_decode_png(png, &whole));
        EXPECT_EQ(rows.pixels, whole.pixels);
        // The first two cuts leave part or all of the zlib header and no blocks. The last one
        // drops the 4-byte checksum and 4 bytes of compressed data before it, since losing the
        // checksum alone would leave the pixels complete.
        for (std::size_t keep : {std::size_t{1}, std::size_t{2}, z.size() / 3, z.size() - 8}) {
            SCOPED_TRACE(keep);
            EXPECT_FALSE(png_rows_all(
                png_of_stream(w, h, Bytes(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(keep)), shape.chunk)));
        }
    }
    // A fixed block whose first code is a run of three from one byte back.
    EXPECT_FALSE(png_rows_all(png_of_stream(w, h, {0x78, 0x01, 0x03, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 0)));
}
