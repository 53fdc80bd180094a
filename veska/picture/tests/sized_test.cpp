// Pictures decoded at the size asked: PNG and QOI row by row into the smaller picture, the
// same pixels the whole decoder and the shrinker give, and large pictures of little data
// shown at the viewer's, the thumbnailer's and the icon loader's sizes for a small cost.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <map>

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
    return &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                        static_cast<std::size_t>(x)) *
                       4];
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
        {"grey 16-bit",
         {"-alpha", "off", "-colorspace", "gray", "-depth", "16", "-define", "png:color-type=0", "PNG:"}},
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

// An animation shown as the still of its first frame (one frame here) is composed at the size
// asked a row at a time, to the pixels the whole decoder and the shrinker give: a GIF frame
// placed inside the screen, interlaced, with a transparent colour and its data ending early,
// and a WebP frame of translucent colour inside its canvas.
TEST(PictureSized, FirstFramesComposedAsTheyComeMatchTheWholeCanvasShrunk) {
    Bytes gif{'G', 'I', 'F', '8', '9', 'a', 100, 0, 60, 0, 0x81, 0, 0};
    gif.insert(gif.end(), {255, 0, 0, 0, 255, 0, 9, 9, 9, 0, 0, 255});
    gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, 2, 0});  // index 2 is transparent
    gif.insert(gif.end(), {0x2C, 7, 0, 5, 0, 60, 0, 40, 0, 0x40});
    std::vector<std::uint8_t> indices;
    for (int k = 0; k < 60 * 40 - 170; ++k) indices.push_back(static_cast<std::uint8_t>((k / 7 + k / 60) % 4));
    put_lzw(gif, indices);
    gif.push_back(0x3B);
    const Bytes webp = webp_animation(100, 60, {{.x = 10, .y = 4, .w = 50, .h = 30, .argb = 0x80FF8000}});
    // A frame of more indices than one band of them holds, its data ending part way.
    Bytes banded{'G', 'I', 'F', '8', '9', 'a', 0x60, 9, 0x40, 8, 0x81, 0, 0};
    banded.insert(banded.end(), {255, 0, 0, 0, 255, 0, 9, 9, 9, 0, 0, 255});
    banded.insert(banded.end(), {0x2C, 3, 0, 2, 0, 0x50, 9, 0x3A, 8, 0});
    indices.clear();
    for (int k = 0; k < 0x950 * 0x83A - 5000; ++k)
        indices.push_back(static_cast<std::uint8_t>((k / 13 + k / 0x950) % 4));
    put_lzw(banded, indices);
    banded.push_back(0x3B);
    for (const auto& [mime, data] :
         {std::pair{"image/gif", gif}, std::pair{"image/webp", webp}, std::pair{"image/gif", banded}}) {
        for (int side : {64, 16}) {
            SCOPED_TRACE(std::string(mime) + " at " + std::to_string(side));
            Image whole, sized;
            ASSERT_TRUE(picture_decode(mime, data, &whole));
            ASSERT_EQ(whole.frames, 0);
            ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, side));
            Declared_Size full;
            ASSERT_TRUE(picture_decode_sized(mime, data, side, &sized, image_pixels_max, &full));
            EXPECT_EQ(full.width, data.size() == banded.size() ? 0x960 : 100);
            EXPECT_EQ(full.height, data.size() == banded.size() ? 0x840 : 60);
            ASSERT_EQ(sized.width, whole.width);
            ASSERT_EQ(sized.height, whole.height);
            EXPECT_EQ(sized.pixels, whole.pixels);
        }
    }
}

// An interlaced GIF frame of more indices than a band of them holds (33.6 million): each band
// decodes the frame's data again and keeps its own rows of the four passes, to the pixels of
// the whole canvas shrunk.
TEST(PictureSized, InterlacedGifBandsMatchTheWholeCanvasShrunk) {
    constexpr int w = 5800, h = 5800;
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    put_le(gif, w, 2), put_le(gif, h, 2);
    gif.insert(gif.end(), {0x81, 0, 0, 255, 0, 0, 0, 255, 0, 9, 9, 9, 0, 0, 255});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0});
    put_le(gif, w, 2), put_le(gif, h, 2);
    gif.push_back(0x40);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * h);
    for (std::size_t k = 0; k < indices.size(); ++k) indices[k] = static_cast<std::uint8_t>((k / 97 + k / w / 3) % 4);
    put_lzw(gif, indices);
    gif.push_back(0x3B);
    Image whole, sized;
    ASSERT_TRUE(picture_decode("image/gif", gif, &whole));
    ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, 300));
    ASSERT_TRUE(picture_decode_sized("image/gif", gif, 300, &sized));
    ASSERT_EQ(sized.width, whole.width);
    ASSERT_EQ(sized.height, whole.height);
    EXPECT_EQ(sized.pixels, whole.pixels);
}

// Lossless WebP pictures fitted as their rows are decoded, every transform undone a row at a
// time, give the pixels of the whole picture fitted: predicted and colour-transformed rows,
// indices packed eight, four and two to a word, alpha, and a picture of copies long enough
// for the decoder's window to slide past its first rows.
TEST(PictureSized, LosslessWebpRowsMatchTheWholePictureFitted) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* name;
        std::vector<std::string> source;  // magick's arguments before the output
        int side;
    };
    const Case cases[] = {
        {"plasma", {"-size", "97x61", "plasma:", "-seed", "3"}, 40},
        {"alpha", {"-size", "81x59", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.1)"}, 20},
        {"two colours", {"-size", "75x50", "pattern:checkerboard"}, 30},
        {"four colours", {"-size", "67x45", "plasma:", "-seed", "5", "-colors", "4"}, 30},
        {"twelve colours", {"-size", "67x45", "plasma:", "-seed", "5", "-colors", "12"}, 16},
        {"copies past the window", {"-size", "1700x1400", "pattern:hexagons", "-swirl", "30"}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = (dir.path / "in.png").string(), webp = (dir.path / "out.webp").string();
        std::vector<std::string> make{"magick"};
        make.insert(make.end(), c.source.begin(), c.source.end());
        make.push_back(png);
        ASSERT_EQ(testkit::run(make).status, 0);
        auto enc = testkit::run({"cwebp", "-quiet", "-lossless", "-exact", "-z", "3", png, "-o", webp});
        ASSERT_EQ(enc.status, 0) << enc.output;
        const Bytes data = picture_test::slurp(webp);
        Image whole, sized;
        ASSERT_TRUE(picture_decode("image/webp", data, &whole));
        ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, c.side));
        ASSERT_TRUE(picture_decode_sized("image/webp", data, c.side, &sized));
        ASSERT_EQ(sized.width, whole.width);
        ASSERT_EQ(sized.height, whole.height);
        EXPECT_EQ(sized.pixels, whole.pixels);
    }
}

namespace {

// The chunks of a WebP file by their ids (the last of each).
std::map<std::string, Bytes> webp_chunks(const Bytes& file) {
    std::map<std::string, Bytes> out;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size =
            file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::size_t{file[at + 7]} << 24;
        if (size > file.size() - at - 8) break;
        out[std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 4))] =
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    return out;
}

}  // namespace

// Lossy WebP pictures fitted as their rows are decoded, a row of macroblocks at a time, give
// the pixels of the whole picture fitted: both loop filters, alpha planes raw and lossless with
// their filters, sizes that end inside a macroblock, a picture of many rows of macroblocks, and
// the same frames placed on a larger canvas as an animation's first frame.
TEST(PictureSized, LossyWebpRowsMatchTheWholePictureFitted) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* name;
        std::string size;
        std::vector<std::string> options;  // cwebp's
        int side;
    };
    const Case cases[] = {
        {"normal filter", "301x203", {"-q", "60"}, 100},
        {"simple filter", "150x97", {"-nostrong", "-f", "60"}, 64},
        {"alpha raw, gradient filter", "123x77", {"-alpha_method", "0", "-alpha_filter", "best", "-exact"}, 50},
        {"alpha lossless, fast filter", "97x131", {"-alpha_method", "1", "-alpha_filter", "fast"}, 40},
        {"many rows", "1700x1400", {"-q", "40", "-segments", "4"}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = (dir.path / "in.png").string(), webp = (dir.path / "out.webp").string();
        ASSERT_EQ(testkit::run({"magick", "-size", c.size, "plasma:", "-seed", "11", "(", "-size", c.size,
                                "gradient:white-rgba(0,0,0,0.2)", ")", "-compose", "copy_opacity", "-composite", png})
                      .status,
                  0);
        std::vector<std::string> enc{"cwebp", "-quiet"};
        enc.insert(enc.end(), c.options.begin(), c.options.end());
        enc.insert(enc.end(), {png, "-o", webp});
        auto made = testkit::run(enc);
        ASSERT_EQ(made.status, 0) << made.output;
        const Bytes still = picture_test::slurp(webp);
        auto chunks = webp_chunks(still);
        ASSERT_TRUE(chunks.contains("VP8 "));
        Image first;
        ASSERT_TRUE(picture_decode("image/webp", still, &first));
        // The frame as the one frame of an animation on a canvas larger on every side.
        const Bytes animation = webp_animation(
            first.width + 30, first.height + 14,
            {{.x = 20, .y = 8, .w = first.width, .h = first.height, .vp8 = chunks["VP8 "], .alph = chunks["ALPH"]}});
        for (const Bytes* data : {&still, &animation}) {
            SCOPED_TRACE(data == &still ? "still" : "animation");
            Image whole, sized;
            ASSERT_TRUE(picture_decode("image/webp", *data, &whole));
            ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, c.side));
            ASSERT_TRUE(picture_decode_sized("image/webp", *data, c.side, &sized));
            ASSERT_EQ(sized.width, whole.width);
            ASSERT_EQ(sized.height, whole.height);
            EXPECT_EQ(sized.pixels, whole.pixels);
        }
    }
}

namespace {

// A TGA of `pixels` (each `bytes` long, as stored), run-length coded over the whole picture
// when `run_length` (runs of two or more repeated, the rest in literal packets, packets
// running on from one row into the next), after a colour map when given.
Bytes tga_of(int type, int bits, int w, int h, bool top_down, const Bytes& pixels, int bytes, bool run_length,
             const Bytes& map = {}, int map_entries = 0, int map_bits = 0) {
    Bytes t{0, static_cast<std::uint8_t>(map.empty() ? 0 : 1), static_cast<std::uint8_t>(type), 0, 0};
    put_le(t, static_cast<std::uint32_t>(map_entries), 2);
    t.push_back(static_cast<std::uint8_t>(map_bits));
    put_le(t, 0, 4);
    put_le(t, static_cast<std::uint32_t>(w), 2), put_le(t, static_cast<std::uint32_t>(h), 2);
    t.push_back(static_cast<std::uint8_t>(bits));
    t.push_back(top_down ? 0x20 : 0);
    t.insert(t.end(), map.begin(), map.end());
    if (!run_length) {
        t.insert(t.end(), pixels.begin(), pixels.end());
        return t;
    }
    const auto n = pixels.size() / static_cast<std::size_t>(bytes), b = static_cast<std::size_t>(bytes);
    auto same = [&](std::size_t i, std::size_t j) {
        return std::equal(&pixels[i * b], &pixels[i * b] + b, &pixels[j * b]);
    };
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            t.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            t.insert(t.end(), &pixels[i * b], &pixels[i * b] + b);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < n && literal < 128 && !(i + literal + 1 < n && same(i + literal, i + literal + 1)))
            ++literal;
        t.push_back(static_cast<std::uint8_t>(literal - 1));
        t.insert(t.end(), &pixels[i * b], &pixels[i * b] + literal * b);
        i += literal;
    }
    return t;
}

// w × h stored pixels of `bytes` each: stripes of runs across rows, and noise.
Bytes tga_pixels(int w, int h, int bytes) {
    Bytes p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bytes; ++k)
                p.push_back(
                    static_cast<std::uint8_t>(y % 3 == 0 ? (x * 37 + y * 11 + k * 71) % 251 : (y * 29 + k * 50) % 256));
    return p;
}

// A Radiance picture of run-length scanlines of plasma-like colour, its scanline `flat_from`
// on stored flat.
Bytes hdr_of(int w, int h, int flat_from = -1) {
    const std::string header =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    Bytes d(header.begin(), header.end());
    for (int y = 0; y < h; ++y) {
        auto component = [&](int x, int k) {
            return static_cast<std::uint8_t>(k == 3 ? 120 + (x / 9 + y) % 20 : (x * (k + 3) + y * 7) % 200 + 30);
        };
        if (y == flat_from) {
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k)
                    d.push_back(static_cast<std::uint8_t>(component(x, k) | (k == 0 ? 0x80 : 0)));
            continue;
        }
        d.insert(d.end(), {2, 2, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 255)});
        for (int k = 0; k < 4; ++k) {
            // Runs of the exponent, literal dumps of the colour.
            for (int x = 0; x < w;) {
                const int n = std::min(k == 3 ? 127 : 128, w - x);
                if (k == 3) {
                    d.push_back(static_cast<std::uint8_t>(128 + n));
                    d.push_back(component(x, k));
                } else {
                    d.push_back(static_cast<std::uint8_t>(n));
                    for (int i = 0; i < n; ++i) d.push_back(component(x + i, k));
                }
                x += n;
            }
        }
    }
    return d;
}

}  // namespace

// TGA, Photoshop and Radiance pictures fitted as their rows are read give the pixels of the
// whole picture the general decoder gives, fitted: rows stored bottom up and top down, raw and
// run-length, packets running across rows, colour maps (an index past the map's end), 5-5-5
// colour, grey and alpha; Photoshop's channels raw and run-length, 8 and 16 bits, with the white
// matte of translucent pixels; Radiance's run-length scanlines, and one stored flat that makes
// the whole picture read again.
TEST(PictureSized, TgaPsdAndRadianceRowsMatchTheWholePictureFitted) {
    struct Case {
        std::string name;
        const char* mime;
        Bytes data;
    };
    std::vector<Case> cases;
    constexpr int w = 41, h = 27;
    const Bytes map24{0, 0, 255, 0, 255, 0, 255, 0, 0, 40, 80, 120};
    Bytes indices;
    for (int k = 0; k < w * h; ++k)
        indices.push_back(static_cast<std::uint8_t>((k / 5 + k / w) % 5));  // 4 is past the map
    Bytes map16;
    for (std::uint32_t e : {0x7C00u, 0x03E0u, 0x001Fu, 0x4210u, 0xFFFFu}) put_le(map16, e, 2);
    for (bool run_length : {false, true}) {
        const std::string how = run_length ? "run-length " : "raw ";
        const std::uint8_t rle = run_length ? 8 : 0;
        cases.push_back({how + "BGRA bottom up", "image/tga",
                         tga_of(2 | rle, 32, w, h, false, tga_pixels(w, h, 4), 4, run_length)});
        cases.push_back(
            {how + "BGR top down", "image/tga", tga_of(2 | rle, 24, w, h, true, tga_pixels(w, h, 3), 3, run_length)});
        cases.push_back(
            {how + "5-5-5", "image/tga", tga_of(2 | rle, 16, w, h, false, tga_pixels(w, h, 2), 2, run_length)});
        cases.push_back(
            {how + "grey", "image/tga", tga_of(3 | rle, 8, w, h, false, tga_pixels(w, h, 1), 1, run_length)});
        cases.push_back(
            {how + "grey and alpha", "image/tga", tga_of(3 | rle, 16, w, h, true, tga_pixels(w, h, 2), 2, run_length)});
        cases.push_back(
            {how + "mapped", "image/tga", tga_of(1 | rle, 8, w, h, false, indices, 1, run_length, map24, 4, 24)});
        cases.push_back(
            {how + "mapped 5-5-5", "image/tga", tga_of(1 | rle, 8, w, h, true, indices, 1, run_length, map16, 5, 16)});
    }
    cases.push_back({"Radiance", "image/vnd.radiance", hdr_of(w * 3, h * 2)});
    // A scanline without the run-length mark makes the whole picture read again flat from
    // there: with the data for it, the picture is drawn from what there is.
    Bytes flat_later = hdr_of(w * 3, h * 2, 5);
    flat_later.resize(flat_later.size() + std::size_t(4 * (w * 3) * (h * 2)), 0x81);
    cases.push_back({"Radiance, a flat scanline", "image/vnd.radiance", flat_later});
    // Photoshop files and a Radiance picture written by ImageMagick.
    testkit::Temp_Dir dir;
    const std::string plasma = (dir.path / "plasma.png").string(),
                      translucent = (dir.path / "translucent.png").string();
    ASSERT_EQ(testkit::run({"magick", "-seed", "3", "-size", "67x45", "plasma:", plasma}).status, 0);
    ASSERT_EQ(
        testkit::run({"magick", "-size", "67x45", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.1)", translucent}).status,
        0);
    const std::pair<const char*, std::vector<std::string>> written[] = {
        {"Photoshop run-length", {plasma, "-depth", "8", "-compress", "RLE"}},
        {"Photoshop raw", {plasma, "-depth", "8", "-compress", "None"}},
        {"Photoshop run-length translucent", {translucent, "-depth", "8", "-compress", "RLE"}},
        {"Photoshop raw translucent", {translucent, "-depth", "8", "-compress", "None"}},
        {"Photoshop raw 16-bit translucent", {translucent, "-depth", "16", "-compress", "None"}},
        // Runs of 16-bit samples, which the general decoder reads as 8-bit ones.
        {"Photoshop run-length 16-bit", {plasma, "-depth", "16", "-compress", "RLE"}},
        {"Radiance by ImageMagick", {plasma}},
    };
    for (const auto& [name, argv] : written) {
        const bool psd = std::string_view(name).starts_with("Photoshop");
        const std::string out = (dir.path / (psd ? "out.psd" : "out.hdr")).string();
        std::vector<std::string> make{"magick"};
        make.insert(make.end(), argv.begin(), argv.end());
        make.push_back(out);
        auto r = testkit::run(make);
        ASSERT_EQ(r.status, 0) << r.output;
        cases.push_back({name, psd ? "image/vnd.adobe.photoshop" : "image/vnd.radiance", picture_test::slurp(out)});
    }
    for (const Case& c : cases) {
        for (int side : {30, 12}) {
            SCOPED_TRACE(c.name + " at " + std::to_string(side));
            Image whole, sized;
            // What the general decoder refuses is refused too.
            if (!picture_decode(c.mime, c.data, &whole)) {
                EXPECT_EQ(c.name, "Photoshop run-length 16-bit");
                EXPECT_FALSE(picture_decode_sized(c.mime, c.data, side, &sized));
                continue;
            }
            const int width = whole.width, height = whole.height;
            ASSERT_TRUE(fit_rgba(&whole.pixels, &whole.width, &whole.height, side));
            Declared_Size full;
            ASSERT_TRUE(picture_decode_sized(c.mime, c.data, side, &sized, image_pixels_max, &full));
            EXPECT_EQ(full.width, width);
            EXPECT_EQ(full.height, height);
            ASSERT_EQ(sized.width, whole.width);
            ASSERT_EQ(sized.height, whole.height);
            EXPECT_EQ(sized.pixels, whole.pixels);
        }
    }
    // A run of nothing in a Radiance scanline is refused, as the whole decoder refuses it.
    Bytes hdr = hdr_of(w * 3, h * 2);
    hdr[hdr.size() - 2] = 128;
    Image img;
    EXPECT_FALSE(picture_decode("image/vnd.radiance", hdr, &img));
    EXPECT_FALSE(picture_decode_sized("image/vnd.radiance", hdr, 12, &img));
    // Pixels stored flat (a narrow picture, or a first scanline without the run-length mark)
    // take four bytes each: data short of that is refused, not drawn with pixels the
    // decoder left unset.
    const std::string narrow_header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 40 +X 5\n";
    Bytes narrow(narrow_header.begin(), narrow_header.end());
    narrow.resize(narrow.size() + 40 * 5 * 2, 0x81);
    Bytes flat_first = hdr_of(w * 3, h * 2, 0);
    flat_first.resize(flat_first.size() - (flat_first.size() - hdr_of(w * 3, 1).size()) / 2);
    // Also a scanline further down without the mark, with only the run-length data after it.
    Bytes flat_later_short = hdr_of(w * 3, h * 2, 5);
    for (const Bytes* short_data : {&narrow, &flat_first, &flat_later_short}) {
        EXPECT_FALSE(picture_decode("image/vnd.radiance", *short_data, &img));
        EXPECT_FALSE(picture_decode_sized("image/vnd.radiance", *short_data, 12, &img));
    }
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

namespace {

// A GIF of a w × h screen holding one frame of 2 × 2 in its top left corner.
Bytes gif_of_corner(std::uint32_t w, std::uint32_t h) {
    Bytes g{'G', 'I', 'F', '8', '9', 'a'};
    put_le(g, w, 2), put_le(g, h, 2);
    g.insert(g.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255});  // a global table of red and blue
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0});
    put_lzw(g, {0, 1, 1, 0});
    g.push_back(0x3B);
    return g;
}

// A JPEG of w × h written a row at a time (quality 75, 4:2:0 or full chroma), baseline or
// progressive, Huffman or arithmetic coded: its left half red and its right half blue (about a megabyte for 11585²), or
// colour that changes from pixel to pixel.
Bytes jpeg_of(std::uint32_t w, std::uint32_t h, bool halves, bool progressive = false, bool full_chroma = false,
              bool arithmetic = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w, c.image_height = h, c.input_components = 3, c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    if (full_chroma) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t{w} * 3, 0);
    for (JSAMPROW rows[1] = {row.data()}; c.next_scanline < h;) {
        const std::uint32_t y = c.next_scanline;
        for (std::uint32_t x = 0; x < w; ++x) {
            JSAMPLE* p = &row[x * 3];
            if (halves) {
                p[x < w / 2 ? 0 : 2] = 255;
            } else {
                p[0] = static_cast<JSAMPLE>((x * 7 + y) % 256), p[1] = static_cast<JSAMPLE>((y * 5) % 256);
                p[2] = static_cast<JSAMPLE>((x ^ y) % 256);
            }
        }
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes jpeg(out, out + size);
    std::free(out);
    return jpeg;
}

// The JPEG with an EXIF segment giving its orientation (1..8) after its start marker.
Bytes with_orientation(const Bytes& jpeg, int orientation) {
    Bytes app1{0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3};
    app1.insert(app1.end(), {0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0});
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// An icon file of one entry holding PNG data.
Bytes ico_of_png(const Bytes& png) {
    Bytes i{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    put_le(i, static_cast<std::uint32_t>(png.size()), 4);
    put_le(i, 22, 4);
    i.insert(i.end(), png.begin(), png.end());
    return i;
}

// A run-length TGA of w × h opaque red in packets of 128 that run across the rows: 5 MB
// for 11585².
Bytes red_tga(std::uint32_t w, std::uint32_t h) {
    Bytes t{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_le(t, w, 2), put_le(t, h, 2);
    t.insert(t.end(), {32, 0x28});
    for (std::uint64_t left = std::uint64_t{w} * h; left > 0;) {
        const auto n = static_cast<std::uint8_t>(std::min<std::uint64_t>(left, 128));
        t.insert(t.end(), {static_cast<std::uint8_t>(0x80 | (n - 1)), 0, 0, 255, 255});
        left -= n;
    }
    return t;
}

// A run-length Photoshop file of w × h opaque red, each row of each channel in runs of 128.
Bytes red_psd(std::uint32_t w, std::uint32_t h) {
    Bytes p{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 4};
    put_be32(p, h), put_be32(p, w);
    p.insert(p.end(), {0, 8, 0, 3});
    for (int section = 0; section < 3; ++section) put_be32(p, 0);
    p.insert(p.end(), {0, 1});
    const std::uint32_t packets = (w + 127) / 128;
    for (std::uint32_t k = 0; k < h * 4; ++k)
        p.insert(p.end(), {static_cast<std::uint8_t>(packets * 2 >> 8), static_cast<std::uint8_t>(packets * 2)});
    for (const std::uint8_t value : {255, 0, 0, 255})
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; x += 128)
                p.insert(p.end(), {static_cast<std::uint8_t>(257 - std::min(128u, w - x)), value});
    return p;
}

// A drawing of side × side: a red square over its left half, a translucent blue one over it.
Bytes svg_of_side(std::uint32_t side) {
    const std::string n = std::to_string(side), half = std::to_string(side / 2);
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + n + "' height='" + n +
                            "'><rect width='" + half + "' height='" + n + "' fill='red'/><rect width='" + n +
                            "' height='" + half + "' fill='blue' fill-opacity='0.5'/></svg>";
    return Bytes(svg.begin(), svg.end());
}

struct Little_Data {
    const char* name;
    const char* mime;
    Bytes data;
    std::uint32_t side = 11585;  // declared, square
    std::uint32_t height = 0;    // declared when not square
};

// Asked at 4096, the picture is 4096 on its larger side, tells its declared size, and takes no
// more than 128 MB.
void expect_size_asked_costs_little(const Little_Data& c) {
    SCOPED_TRACE(c.name);
    Image img;
    Declared_Size full;
    auto cost = testkit::cost_of(
        [&] { ASSERT_TRUE(picture_decode_sized(c.mime, c.data, 4096, &img, image_pixels_max, &full)); });
    EXPECT_EQ(std::max(img.width, img.height), 4096);
    EXPECT_EQ(full.width, c.side);
    EXPECT_EQ(full.height, c.height ? c.height : c.side);
    if (testkit::heap_meter_available()) {
        EXPECT_LE(cost.peak_bytes, std::int64_t{128} << 20);
    }
    EXPECT_LT(cost.cpu, std::chrono::seconds(16));  // as above: some times slower sanitized and loaded
}

constexpr std::uint32_t declared_side = 11585;

}  // namespace

// The formats the hub decodes whose little data may declare 11,585² pixels (537 MB of RGBA),
// asked at 4096: none takes more than 128 MB, whatever its header declares (PNG and QOI are
// measured so above, at three sizes). Animations shown as their first frame and an icon here,
// the formats read by rows and bands below (two cases, so that they run side by side).
TEST(PictureSized, OtherFormatsOfLittleDataCostTheSizeAsked) {
    constexpr std::uint32_t side = declared_side;
    const Little_Data cases[] = {
        {"GIF, a small frame", "image/gif", gif_of_corner(side, side)},
        {"WebP animated, small frames", "image/webp",
         webp_animation(side, side, {{.w = 16, .h = 16, .argb = 0xFFFF0000}, {.x = 16, .w = 16, .h = 16}})},
        {"WebP lossless", "image/webp", riff("VP8L", vp8l_solid(side, side, 0xFFFF0000))},
        {"WebP animated, a lossless frame of the whole canvas", "image/webp",
         webp_animation(side, side, {{.w = side, .h = side, .argb = 0xFFFF0000}, {.w = 16, .h = 16}})},
        {"icon of a PNG", "image/vnd.microsoft.icon", ico_of_png(halves_png(side, side, 8))},
        {"SVG, drawn at the size asked", "image/svg+xml", svg_of_side(side)},
        {"JPEG turned by its orientation", "image/jpeg", with_orientation(jpeg_of(side, side, true), 6)},
    };
    for (const Little_Data& c : cases) expect_size_asked_costs_little(c);
}

// Lossy WebP frames, decoded a row of macroblocks at a time into the shrinker: still, with an
// alpha plane, as an animation's first frame, and at the widest side VP8 codes (two cases, so
// that they run side by side).
TEST(PictureSized, LossyWebpOfLittleDataCostsTheSizeAsked) {
    constexpr int s = static_cast<int>(declared_side);
    const Little_Data cases[] = {
        {"WebP lossy", "image/webp", riff("VP8 ", vp8_flat(s, s))},
        {"WebP lossy 16383 × 8192", "image/webp", riff("VP8 ", vp8_flat(16383, 8192)), 16383, 8192},
    };
    for (const Little_Data& c : cases) expect_size_asked_costs_little(c);
}

TEST(PictureSized, LossyWebpWithAlphaOfLittleDataCostsTheSizeAsked) {
    constexpr int s = static_cast<int>(declared_side);
    const Bytes flat = vp8_flat(s, s);
    const Little_Data cases[] = {
        {"WebP lossy with an alpha plane", "image/webp", webp_extended(s, s, alpha_solid(0x80), "VP8 ", flat)},
        {"WebP animated, a lossy frame of the whole canvas", "image/webp",
         webp_animation(s, s, {{.w = s, .h = s, .vp8 = flat, .alph = alpha_solid(200)}, {.w = 16, .h = 16}})},
    };
    for (const Little_Data& c : cases) expect_size_asked_costs_little(c);
}

TEST(PictureSized, FormatsReadByRowsAndBandsOfLittleDataCostTheSizeAsked) {
    constexpr std::uint32_t side = declared_side;
    const Little_Data cases[] = {
        {"GIF, a frame of the whole screen", "image/gif", gif_of_screen(side, side, false)},
        {"GIF, an interlaced frame of the whole screen", "image/gif", gif_of_screen(side, side, true)},
        {"TGA run-length", "image/x-tga", red_tga(side, side)},
        {"Photoshop run-length", "image/vnd.adobe.photoshop", red_psd(side, side)},
        {"Radiance", "image/vnd.radiance", grey_hdr(side, side)},
        {"JPEG", "image/jpeg", jpeg_of(side, side, true)},
    };
    for (const Little_Data& c : cases) expect_size_asked_costs_little(c);
}

// A JPEG whose scaled picture is larger than a band of rows decoded at once is fitted a band at
// a time, the bands' edges inside the blocks and the colour's upsampled rows, to the pixels of
// the scaled picture fitted whole.
TEST(PictureSized, JpegBandsMatchTheScaledPictureFitted) {
    const Bytes jpeg = jpeg_of(3000, 2400, false);
    // 2700 is past the 7/8 scale's 2625, so the picture is decoded at full size, in two bands; at
    // 1000 the half scale is small enough to decode whole.
    for (int side : {2700, 1000}) {
        SCOPED_TRACE(side);
        Image whole, sized;
        ASSERT_TRUE(jpeg_decode_scaled(jpeg, side, &whole));
        fit_rgba(&whole.pixels, &whole.width, &whole.height, side);
        Declared_Size full;
        ASSERT_TRUE(picture_decode_sized("image/jpeg", jpeg, side, &sized, image_pixels_max, &full));
        EXPECT_EQ(full.width, 3000);
        EXPECT_EQ(full.height, 2400);
        ASSERT_EQ(sized.width, whole.width);
        ASSERT_EQ(sized.height, whole.height);
        EXPECT_EQ(sized.pixels, whole.pixels);
    }
}

// A JPEG turned by its EXIF orientation is turned as its bands are fitted, each output row
// written where the turned picture has it: the pixels of the scaled picture fitted whole and
// then turned, for orientations that swap the axes (with and without a mirror) and ones that
// don't, fitted and at its own size; and a progressive one, by rows of MCUs, the same (its
// picture at the size comes fitted already).
TEST(PictureSized, JpegTurnedAsItIsFittedMatchesTheWholePictureTurned) {
    struct Case {
        const char* name;
        Bytes stored;
        int orientation;
    };
    const Bytes baseline = jpeg_of(3000, 2400, false);
    const Case cases[] = {
        {"6", baseline, 6},
        {"8", baseline, 8},
        {"5", baseline, 5},
        {"7", baseline, 7},
        {"3", baseline, 3},
        {"2", baseline, 2},
        {"progressive, 6", jpeg_of(3000, 2400, false, true), 6},
    };
    for (const Case& c : cases) {
        const int orientation = c.orientation;
        const Bytes jpeg = with_orientation(c.stored, orientation);
        // At 3000 the picture needs no fitting, and is decoded in bands only to be turned.
        for (int side : {2700, 3000}) {
            if (side == 3000 && orientation != 6 && orientation != 3) continue;
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(side));
            Image whole, sized;
            ASSERT_TRUE(jpeg_decode_scaled(jpeg, side, &whole));
            fit_rgba(&whole.pixels, &whole.width, &whole.height, side);
            image_orient(&whole, orientation);
            Declared_Size full;
            ASSERT_TRUE(picture_decode_sized("image/jpeg", jpeg, side, &sized, image_pixels_max, &full));
            EXPECT_EQ(full.width, orientation >= 5 ? 2400 : 3000);
            EXPECT_EQ(full.height, orientation >= 5 ? 3000 : 2400);
            ASSERT_EQ(sized.width, whole.width);
            ASSERT_EQ(sized.height, whole.height);
            EXPECT_EQ(sized.pixels, whole.pixels);
        }
    }
}

// Progressive pictures asked at a size are decoded a row of MCUs at a time, so that one of
// 11,585² (4:2:0 and full chroma) and a photo of 8000² at full chroma, whose coefficients alone
// take 402 MB to 805 MB in the library, cost what the size asked needs (two cases, so that they
// run side by side).
TEST(PictureSized, ProgressiveJpegsOfLittleDataCostTheSizeAsked) {
    constexpr std::uint32_t side = declared_side;
    const Little_Data cases[] = {
        {"JPEG progressive 4:2:0", "image/jpeg", progressive_halves_jpeg(side, side, false)},
        {"JPEG progressive 4:4:4", "image/jpeg", progressive_halves_jpeg(side, side, true)},
    };
    for (const Little_Data& c : cases) expect_size_asked_costs_little(c);
}

TEST(PictureSized, ProgressiveJpegPhotoCostsTheSizeAsked) {
    expect_size_asked_costs_little(
        {"JPEG progressive photo 8000² at full chroma", "image/jpeg", jpeg_of(8000, 8000, false, true, true), 8000});
}

// The library alone decodes what the toolkit's decoder does not (arithmetic coding, here), and it
// holds every coefficient of a progressive picture whatever the scale: asked at a size, one past
// the coefficients' limit (11,585² at 4:2:0, 402 MB of them) is refused before anything is made
// for it. The whole picture is still the caller's to ask for.
TEST(PictureSized, ProgressiveJpegsOnlyTheLibraryReadsPastTheCoefficientLimitAreRefusedAtASize) {
    Bytes huge = jpeg_of(64, 64, false, true, false, true);
    for (std::size_t k = 2; k + 9 < huge.size(); ++k)
        if (huge[k] == 0xFF && huge[k + 1] == 0xCA) {  // progressive, arithmetic coded
            huge[k + 5] = huge[k + 7] = declared_side >> 8;
            huge[k + 6] = huge[k + 8] = declared_side & 0xFF;
            break;
        }
    ASSERT_EQ(image_declared_size("image/jpeg", huge)->width, declared_side);
    Image img;
    auto cost = testkit::cost_of([&] { EXPECT_FALSE(picture_decode_sized("image/jpeg", huge, 4096, &img)); });
    EXPECT_TRUE(img.pixels.empty());
    if (testkit::heap_meter_available()) {
        EXPECT_LT(cost.peak_bytes, std::int64_t{16} << 20);
    }
    ASSERT_TRUE(picture_decode("image/jpeg", jpeg_of(3000, 2000, false, true, true), &img));
    EXPECT_EQ(img.width, 3000);
}
