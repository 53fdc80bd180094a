// Pictures built to cost far more than their size: headers that declare a gigabyte over a
// few bytes of data, animations of many small frames on a large screen, style sheets whose
// selectors could be tried in exponentially many ways, drawings of many full-canvas parts.
#include <gtest/gtest.h>

#include <sodium.h>
#include <zlib.h>
#include <chrono>
#include <fstream>

#include "made.hpp"
#include "testkit/cost.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/sized.hpp"
#include "veska/picture/svg/svg.hpp"

using namespace veska;
using namespace veska::picture_test;

namespace {

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes corpus_file(std::string_view name) {
    std::ifstream in(testkit::source_dir() / "veska/picture/fuzz/corpus/picture" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A sound PNG of w × h transparent black pixels: a few kilobytes for millions of pixels.
Bytes blank_png(std::uint32_t w, std::uint32_t h) {
    const Bytes row(std::size_t{w} * 4 + 1, 0);
    return png_of_rows(w, h, 8, 6, row, row);
}

// A GIF of `frames` one-pixel frames on a sw × sh screen, each restoring what it covered.
Bytes restoring_gif(int sw, int sh, int frames) {
    Bytes g{'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            static_cast<std::uint8_t>(sw),
            static_cast<std::uint8_t>(sw >> 8),
            static_cast<std::uint8_t>(sh),
            static_cast<std::uint8_t>(sh >> 8),
            0x80,
            0,
            0,
            0,
            0,
            0,
            255,
            255,
            255};
    for (int i = 0; i < frames; ++i) {
        g.insert(g.end(), {0x21, 0xF9, 4, 3 << 2, 1, 0, 0, 0});
        g.insert(g.end(),
                 {0x2C, static_cast<std::uint8_t>(i % 7), 0, static_cast<std::uint8_t>(i % 5), 0, 1, 0, 1, 0, 0});
        g.insert(g.end(), {2, 2, 0x44, 0x01, 0});  // clear, index 0, end
    }
    g.push_back(0x3B);
    return g;
}

std::string selector_svg(int steps, int depth, std::string_view first) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'><style>" + std::string(first);
    for (int i = 1; i < steps; ++i) s += " g";
    s += " rect{fill:#f00}</style>";
    for (int i = 0; i < depth; ++i) s += "<g>";
    s += "<rect width='1' height='1'/>";
    for (int i = 0; i < depth; ++i) s += "</g>";
    return s + "</svg>";
}

// Pixels of one cell of a frame grid (or of a still picture, cell 0) whose alpha is not 0.
std::size_t seen_pixels(const Image& img, int cell, int fw, int fh) {
    const int cols = std::max(img.cols, 1);
    const int x0 = cell % cols * fw, y0 = cell / cols * fh;
    std::size_t n = 0;
    for (int y = y0; y < y0 + fh; ++y)
        for (int x = x0; x < x0 + fw; ++x)
            n += img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                             static_cast<std::size_t>(x)) *
                                4 +
                            3] != 0;
    return n;
}

// Processor time against its bound; the time is kept in the test's XML report too
// (--gtest_output=xml), so a run on a loaded machine shows how much room each bound leaves.
testing::AssertionResult cpu_within(std::chrono::nanoseconds cpu, std::chrono::nanoseconds bound,
                                    const std::string& what) {
    const auto ms = [](std::chrono::nanoseconds t) { return std::to_string(t.count() / 1'000'000) + " ms"; };
    testing::Test::RecordProperty(what, ms(cpu) + " of " + ms(bound));
    if (cpu < bound) return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << ": " << ms(cpu) << " of CPU, bound " << ms(bound);
}

}  // namespace

TEST(Hostile, HeadersDeclaringMoreThanTheDataHolds) {
    // Each declares 11,585 × 11,585 pixels (inside the hub's limit) over no pixel data.
    const auto files = testkit::fuzz_files("veska/picture/fuzz/repro/picture");
    ASSERT_GE(files.size(), 5u);
    for (const auto& f : files) {
        const std::string ext = f.path.extension().string();
        const std::string mime = ext == ".bmp"   ? "image/bmp"
                                 : ext == ".tga" ? "image/x-tga"
                                 : ext == ".qoi" ? "image/qoi"
                                                 : "image/x-portable-pixmap";
        Image img;
        bool ok = true;
        auto cost = testkit::cost_of([&] { ok = picture_decode(mime, bytes_of(f.bytes), &img); });
        EXPECT_FALSE(ok) << f.path;
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::milliseconds(500), f.path.filename().string()));
        EXPECT_LT(cost.peak_bytes, 1 << 20) << f.path;
    }
}

TEST(Hostile, JpegsOfTooLittleDataOrTooManyScans) {
    // A 301-byte file declaring 11,585 × 11,585 pixels, once decoded into half a gigabyte
    // of grey; a 2048 × 2048 one of a thousand scans, each once a pass over the picture.
    const auto files = testkit::fuzz_files("veska/picture/fuzz/repro/jpeg");
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        Image img;
        bool ok = true;
        auto cost = testkit::cost_of([&] { ok = picture_decode("image/jpeg", bytes_of(f.bytes), &img); });
        EXPECT_FALSE(ok) << f.path;
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(2), f.path.filename().string()));
        EXPECT_LT(cost.peak_bytes, 64 << 20) << f.path;
        // Asked at a size, the same through the toolkit's progressive decoder.
        cost = testkit::cost_of([&] { ok = picture_decode_sized("image/jpeg", bytes_of(f.bytes), 256, &img); });
        EXPECT_FALSE(ok) << f.path;
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(2), f.path.filename().string() + " at a size"));
        EXPECT_LT(cost.peak_bytes, 64 << 20) << f.path;
    }
    // A file cut short still shows what it holds, as long as its first scan has begun.
    struct Case {
        const char* file;
        std::size_t keep;  // bytes; 0 for all
        bool ok;
    } cases[] = {
        {"baseline.jpg", 0, true},      {"progressive.jpg", 0, true},
        {"progressive.jpg", 300, true}, {"baseline.jpg", 286, true},  // one byte of its only scan
        {"baseline.jpg", 285, false},                                 // the scan's header and nothing after it
    };
    for (const auto& c : cases) {
        Bytes data = corpus_file(c.file);
        if (c.keep) data.resize(c.keep);
        Image img;
        EXPECT_EQ(picture_decode("image/jpeg", data, &img), c.ok) << c.file << " " << c.keep;
    }
}

TEST(Hostile, DataThatFillsThePictureStillDecodes) {
    struct Case {
        const char* file;
        const char* mime;
        std::size_t may_lose;  // bytes that can go from the end: the last row's padding
    } cases[] = {
        {"rgb24.bmp", "image/bmp", 2},
        {"palette.bmp", "image/bmp", 3},
        {"rgba.bmp", "image/bmp", 0},
        {"plain.tga", "image/x-tga", 0},
        {"rgb.ppm", "image/x-portable-pixmap", 0},
        {"grey.pgm", "image/x-portable-graymap", 0},
    };
    for (const auto& c : cases) {
        Bytes data = corpus_file(c.file);
        ASSERT_FALSE(data.empty()) << c.file;
        Image img;
        EXPECT_TRUE(picture_decode(c.mime, data, &img)) << c.file;
        Bytes short_by = data;
        short_by.resize(data.size() - c.may_lose);
        EXPECT_TRUE(picture_decode(c.mime, short_by, &img)) << c.file;
        short_by.resize(data.size() - c.may_lose - 1);
        EXPECT_FALSE(picture_decode(c.mime, short_by, &img)) << c.file << " one byte short";
    }
    // Run-length data needs at least a packet for every 128 pixels.
    Bytes rle = corpus_file("rle.tga");
    Image img;
    EXPECT_TRUE(picture_decode("image/x-tga", rle, &img));
    Bytes runs{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 24, 0};  // 256 × 2 pixels
    for (int k = 0; k < 4; ++k) runs.insert(runs.end(), {0xFF, 10, 20, 30});
    EXPECT_TRUE(picture_decode("image/x-tga", runs, &img));
    EXPECT_EQ(img.width, 256);
    runs.resize(runs.size() - 4);
    EXPECT_FALSE(picture_decode("image/x-tga", runs, &img));
}

TEST(Hostile, TheCallerLimitsPixels) {
    const Bytes png = blank_png(2048, 2048);
    EXPECT_LT(png.size(), 64u << 10);
    Image img;
    auto cost = testkit::cost_of([&] { EXPECT_FALSE(picture_decode("image/png", png, &img, 1 << 20)); });
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::milliseconds(200), "limited png"));
    EXPECT_LT(cost.peak_bytes, 1 << 20);
    EXPECT_FALSE(image_load(png, 2048 * 2047));
    auto full = image_load(png, 2048 * 2048);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 2048);
    // The same limit holds for the formats sized inside their decoders.
    EXPECT_FALSE(image_load(restoring_gif(2048, 2048, 2), 1 << 20));
    EXPECT_TRUE(image_load(restoring_gif(1024, 1024, 2), 1 << 20));
    EXPECT_FALSE(image_load(bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='2000'/>"), 1 << 20));
    EXPECT_TRUE(image_load(bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'/>"), 1 << 20));
}

TEST(Hostile, GifFramesRestoringOnlyTheirRectangle) {
    // 10,000 one-pixel frames on a 2048 × 4096 screen once copied the screen for each.
    const Bytes gif = restoring_gif(2048, 4096, 10'000);
    std::optional<Image> img;
    auto cost = testkit::cost_of([&] { img = gif_decode(gif); });
    ASSERT_TRUE(img);
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(5), "restoring gif"));
    EXPECT_LT(cost.peak_bytes, 160 << 20);  // the screen and a grid of two of its frames
    ASSERT_EQ(img->frames, 2);
    // Each kept cell shows its frame's one pixel over the screen as the last frame restored it.
    auto alpha = [&](int cell, int x, int y) {
        return img->pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img->width) +
                            static_cast<std::size_t>(cell * 2048 + x)) *
                               4 +
                           3];
    };
    EXPECT_EQ(alpha(0, 0, 0), 255);
    EXPECT_EQ(alpha(0, 1, 1), 0);
    const int last_kept = 5'000;  // the grid keeps frames 0 and total / 2
    EXPECT_EQ(alpha(1, last_kept % 7, last_kept % 5), 255);
    EXPECT_EQ(alpha(1, 0, 0), last_kept % 7 == 0 && last_kept % 5 == 0 ? 255 : 0);
}

// Animations of many one-pixel frames on a 2048 × 4096 canvas, each cleared away or put
// back after it: each costs its own size. The WebP frames once cleared the whole canvas
// each (a frame after one cleared away starts afresh), the APNG ones copied it twice.
TEST(Hostile, AnimationFramesClearedAwayCostTheirOwnSize) {
    const int w = 2048, h = 4096, count = 2000;
    auto place = [](int k) { return std::pair{2 * (k * 37 % 1024), 2 * (k * 101 % 2048)}; };
    std::vector<Webp_Frame> frames;
    for (int k = 0; k < count; ++k) {
        const auto [x, y] = place(k);
        frames.push_back({.x = x, .y = y, .argb = 0xFF00FF00, .dispose = true});
    }
    const Bytes webp = webp_animation(w, h, frames);
    std::optional<Image> img;
    auto cost = testkit::cost_of([&] { img = webp_decode(webp); });
    ASSERT_TRUE(img);
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(1), "disposing webp"));
    EXPECT_LT(cost.peak_bytes, 3 * w * h * 4 + (8 << 20));  // the canvas and a grid of two of its frames
    ASSERT_EQ(img->frames, 2);
    for (int cell : {0, 1}) {
        const auto [x, y] = place(cell * count / 2);  // the grid keeps frames 0 and 1000
        EXPECT_EQ(seen_pixels(*img, cell, w, h), 1u) << cell;
        EXPECT_EQ(img->pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img->width) +
                               static_cast<std::size_t>(cell * w + x)) *
                                  4 +
                              1],
                  255)
            << cell;
    }

    const Bytes apng = apng_of_dots(w, h, count, 2, place);
    Frame_Steps s;
    ASSERT_TRUE(frames_begin(&s, apng));
    int delay = 0, stepped = 0;
    cost = testkit::cost_of([&] {
        while (stepped < count && frames_step(&s, &delay)) ++stepped;
    });
    EXPECT_EQ(stepped, count);
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(1), "restoring apng"));
    EXPECT_LT(cost.peak_bytes, w * h * 4 + (8 << 20));
    // The canvas shows the last frame alone: each frame before it put its pixel back.
    Image last;
    last.width = w;
    last.pixels = std::move(s.canvas);
    EXPECT_EQ(seen_pixels(last, 0, w, h), 1u);
}

// A paint server filling every square of a fan-out of 10^5 copies is read once, not once a
// square: its stops' styles were computed again each time (14 s for 10 stops, over a
// minute for 100).
TEST(Hostile, SvgPaintServersAreReadOncePerDrawing) {
    const std::string solid = fanned_squares("", "#f00");
    auto solid_cost = testkit::best_cpu([&] { (void)svg_render(solid, 64, 64); }, 1);
    for (int stops : {10, 100}) {
        SCOPED_TRACE(std::to_string(stops) + " stops");
        const std::string filled = fanned_squares(gradient_of_stops(stops), "url(#g)");
        std::optional<Image> img;
        auto cost = testkit::cost_of([&] { img = svg_render(filled, 64, 64); });
        ASSERT_TRUE(img);
        EXPECT_GT(img->pixels[3], 0);
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(5), std::to_string(stops) + " stops"));
        // Each square fills with its own copy of the gradient: about what a colour costs.
        EXPECT_LT(static_cast<double>(testkit::best_cpu([&] { (void)svg_render(filled, 64, 64); }, 1).count()),
                  3.0 * static_cast<double>(solid_cost.count()));
    }
    // The fuzz driver's reproducers of the same shape, drawn as small as its tests draw them.
    int files = 0;
    for (const auto& f : testkit::fuzz_files("veska/picture/fuzz/repro/svg")) {
        if (f.path.filename().string().find("fanned-copies") == std::string::npos) continue;
        SCOPED_TRACE(f.path.filename().string());
        ++files;
        std::optional<Image> img;
        auto cost = testkit::cost_of([&] { img = svg_render(f.bytes, 8, 8); });
        ASSERT_TRUE(img);
        EXPECT_GT(img->pixels[3], 0);
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(5), f.path.filename().string()));
        EXPECT_LT(cost.peak_bytes, 16 << 20);
    }
    EXPECT_EQ(files, 2);
    // One square of 20,000 stops: each stop's style is one step from its gradient's.
    const std::string many = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>" + gradient_of_stops(20'000) +
                             "<rect width='1' height='1' fill='url(#g)'/></svg>";
    std::optional<Image> img;
    auto cost = testkit::cost_of([&] { img = svg_render(many, 16, 16); });
    ASSERT_TRUE(img);
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(1), "20000 stops"));
    EXPECT_GT(img->pixels[0], 200);                 // red at the left
    EXPECT_GT(img->pixels[(16 - 1) * 4 + 2], 200);  // blue at the right
}

// Pictures whose headers declare 11,585 × 11,585 pixels (inside the hub's limit) over data
// that stops long before: the buffers grow with what the data fills, so each fails having
// made a few megabytes, where the whole picture (537 MB of words, 201 MB of planes) was
// once made first.
TEST(Hostile, DeclaredHugePicturesGrowWithTheirData) {
    int tried = 0;
    for (const auto& f : testkit::fuzz_files("veska/picture/fuzz/repro/webp")) {
        const std::string name = f.path.filename().string();
        if (name.find("declares") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ++tried;
        const Bytes data = bytes_of(f.bytes);
        ASSERT_TRUE(image_declared_size("image/webp", data));
        EXPECT_EQ(image_declared_size("image/webp", data)->width, 11585);
        Image img;
        bool ok = true;
        auto cost = testkit::cost_of([&] { ok = picture_decode("image/webp", data, &img); });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::milliseconds(500), name));
        EXPECT_LT(cost.peak_bytes, 8 << 20);
    }
    EXPECT_GE(tried, 3);
    // What data does fill still decodes: 4096 × 2048 of one colour takes no bits at all.
    const Bytes solid = riff("VP8L", vp8l_solid(4096, 2048, 0xFF2040C0));
    auto img = webp_decode(solid);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 4096);
    EXPECT_EQ(img->pixels[img->pixels.size() - 4], 0x20);
    EXPECT_EQ(img->pixels[img->pixels.size() - 2], 0xC0);
}

// A PNG decoded whole holds the picture and a few rows: the general decoder held the image
// data inflated and unfiltered beside it, 16-bit samples included (2.1 GB for 11585²).
TEST(Hostile, PngDecodedWholeHoldsOnlyThePicture) {
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const Bytes png = halves_png(11585, 1000, depth);
        Image img;
        auto cost = testkit::cost_of([&] { ASSERT_TRUE(picture_decode("image/png", png, &img)); });
        const std::int64_t picture = std::int64_t{11585} * 1000 * 4;
        if (testkit::heap_meter_available()) {
            EXPECT_LT(cost.peak_bytes, picture + (2 << 20));
        }
        EXPECT_EQ(img.pixels[0], 255);
        EXPECT_EQ(img.pixels[img.pixels.size() - 2], 255);
    }
}

// A drawing asked for at a size is drawn at that size, not at its own and then shrunk.
TEST(Hostile, DrawingsAreDrawnAtTheSizeShown) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='2048'><filter id='f'><feGaussianBlur "
        "stdDeviation='8'/></filter><rect x='0' width='2048' height='2048' fill='#f00' filter='url(#f)'/>"
        "<rect x='2048' width='2048' height='2048' fill='#00f'/></svg>";
    Image img;
    Declared_Size full;
    auto cost = testkit::cost_of(
        [&] { ASSERT_TRUE(picture_decode_sized("image/svg+xml", bytes_of(svg), 256, &img, image_pixels_max, &full)); });
    EXPECT_EQ(img.width, 256);
    EXPECT_EQ(img.height, 128);
    EXPECT_EQ(full.width, 4096);
    EXPECT_EQ(full.height, 2048);
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::milliseconds(500), "drawn at 256"));
    EXPECT_LT(cost.peak_bytes, 8 << 20);
    EXPECT_EQ(img.pixels[(64 * 256 + 64) * 4], 255);       // red, blurred only at its edges
    EXPECT_EQ(img.pixels[(64 * 256 + 192) * 4 + 2], 255);  // blue
}

TEST(Hostile, DescendantSelectorsOverDeepGroups) {
    // 24 steps over 47 nested groups: once every way of placing the steps on the ancestors.
    // (The fan-outs of 10^5 copies, which take their time from the copies a drawing may
    // visit, are bounded with the paint servers they fill.)
    const auto files = testkit::fuzz_files("veska/picture/fuzz/repro/svg");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        if (f.path.filename().string().find("fanned-copies") != std::string::npos) continue;
        std::optional<Image> img;
        auto cost = testkit::cost_of([&] { img = svg_render(f.bytes, 8, 8); });
        ASSERT_TRUE(img) << f.path;
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(2), f.path.filename().string()));
        EXPECT_LT(cost.peak_bytes, 16 << 20) << f.path;
    }
    // The same shape matched and not matched, and its time growing with the selector.
    auto red = [](const std::string& svg) {
        auto img = svg_render(svg, 4, 4);
        return img && img->pixels[0] == 255 && img->pixels[1] == 0;
    };
    EXPECT_TRUE(red(selector_svg(24, 40, "g")));
    EXPECT_FALSE(red(selector_svg(24, 40, "x")));
    EXPECT_FALSE(red(selector_svg(41, 40, "g"))) << "more steps than ancestors";
    const std::string small = selector_svg(24, 47, "x"), big = selector_svg(240, 470, "x");
    EXPECT_LT(testkit::cpu_ratio([&] { (void)svg_render(small, 4, 4); }, [&] { (void)svg_render(big, 4, 4); }), 30);
}

TEST(Hostile, SvgEntitiesGrowTheDocumentAFewTimesAtMost) {
    // 36 KB: an entity of 7,500 empty groups named 2,000 times, once 15 million elements.
    std::ifstream in(testkit::source_dir() / "veska/picture/fuzz/repro/svg/entity-of-many-groups.svg");
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(text.size(), 30'000u);
    auto cost = testkit::cost_of([&] { (void)svg_render(text, 8, 8); });
    EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(2), "entity of many groups"));
    EXPECT_LT(cost.peak_bytes, 32 << 20);
    // Entities of elements within the bound still expand.
    const std::string square =
        "<!DOCTYPE svg [<!ENTITY r \"<rect width='1' height='1' fill='#f00'/>\">]>"
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>&r;&r;</svg>";
    auto img = svg_render(square, 4, 4);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 255);
    EXPECT_EQ(img->pixels[3], 255);
}

TEST(Hostile, SvgPaintingFollowsTheCanvasNotTheFile) {
    // Each element covers the canvas; a translucent group paints two more canvases.
    auto drawing = [](int n, std::string_view element) {
        std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'>";
        for (int i = 0; i < n; ++i) s += element;
        return s + "</svg>";
    };
    for (std::string_view element :
         {"<g opacity='0.5'><rect width='1' height='1'/></g>", "<rect width='1' height='1'/>"}) {
        const std::string small = drawing(1'000, element), big = drawing(10'000, element);
        std::optional<Image> img;
        auto cost = testkit::cost_of([&] { img = svg_render(big, 128, 128); });
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixels[3], 255) << element;  // the first ones are drawn
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(8), std::string(element)));
        EXPECT_LT(cost.peak_bytes, 32 << 20) << element;
        // Both are cut at the same budget: ten times the elements cost little more.
        EXPECT_LT(
            testkit::cpu_ratio([&] { (void)svg_render(small, 128, 128); }, [&] { (void)svg_render(big, 128, 128); }, 1),
            3)
            << element;
    }
    // A drawing of many small parts is drawn to its end.
    std::string parts = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>";
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            parts +=
                "<rect x='" + std::to_string(x) + "' y='" + std::to_string(y) + "' width='1' height='1' fill='#0f0'/>";
    auto all = svg_render(parts + "</svg>", 100, 100);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->pixels[(99 * 100 + 99) * 4 + 1], 255);
}

// `<use>` copies that fan out tenfold a level: the bounding box a clip, a mask or a filter
// needs walks no more of them than drawing does.
TEST(Hostile, SvgBoxesOfFannedOutCopiesStopWhereDrawingStops) {
    auto fanned = [](int levels, std::string_view applied) {
        std::string s =
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><defs>"
            "<g id='a0'><rect width='1' height='1'/></g>";
        for (int level = 1; level <= levels; ++level) {
            s += "<g id='a" + std::to_string(level) + "'>";
            for (int i = 0; i < 10; ++i) s += "<use href='#a" + std::to_string(level - 1) + "'/>";
            s += "</g>";
        }
        s += "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='1'/></clipPath>"
             "<mask id='m'><rect width='10' height='10' fill='white'/></mask>"
             "<filter id='f'><feGaussianBlur stdDeviation='0.5'/></filter></defs>";
        return s + "<use href='#a" + std::to_string(levels) + "' " + std::string(applied) + "/></svg>";
    };
    for (std::string_view applied : {"clip-path='url(#c)'", "mask='url(#m)'", "filter='url(#f)'"}) {
        SCOPED_TRACE(applied);
        const std::string copies5 = fanned(5, applied), copies9 = fanned(9, applied);
        std::optional<Image> img;
        // Unbounded, the box alone took minutes: here both walks together make 10^5 visits
        // (about two seconds in the sanitized build, a fraction of one in the product's).
        auto cost = testkit::cost_of([&] { img = svg_render(copies9, 48, 48); });
        ASSERT_TRUE(img);
        EXPECT_TRUE(cpu_within(cost.cpu, std::chrono::seconds(6), std::string(applied)));
        EXPECT_LT(cost.peak_bytes, 64 << 20);
        // Ten thousand times the copies cost no more: both stop at the same budget (one
        // measure each, so a bound of three leaves room for a loaded machine's noise, where
        // an unbounded walk would cost thousands of times more).
        EXPECT_LT(testkit::cpu_ratio([&] { (void)svg_render(copies5, 48, 48); },
                                     [&] { (void)svg_render(copies9, 48, 48); }, 1),
                  3);
    }
}

// Filter buffers hold only what can reach the output. A small blurred element on a large
// canvas: they cover its region, not the canvas. A blur over the whole of a large canvas, in
// linear RGB: a region too large for the filter's store is given up before any buffer is
// made, and one that runs out of it part way holds only the buffers made until then (given
// up, the element stays as drawn). The filtered element's own layer is one more canvas.
TEST(Hostile, SvgFilterBuffersHoldOnlyWhatCanReachTheOutput) {
    struct Case {
        const char* name;
        int side;
        const char* view;     // viewBox side
        const char* filter;   // the filter's attributes and primitives
        const char* element;  // drawn with the filter, before the closing "/>"
        int buffers;          // canvases of filter buffers allowed
        bool given_up;
    };
    const Case cases[] = {
        {"a small element", 2048, "1000", "><feGaussianBlur stdDeviation='2'/><feOffset dx='1'/>",
         "<circle cx='500' cy='500' r='10' fill='#f00'", 0, false},
        {"too large for the store", 3000, "10",
         " x='0' y='0' width='1' height='1'><feGaussianBlur stdDeviation='0.1'/>",
         "<rect width='10' height='10' fill='#f00'", 0, true},
        {"out of store part way", 2500, "10", " x='0' y='0' width='1' height='1'><feGaussianBlur stdDeviation='0.1'/>",
         "<rect width='10' height='10' fill='#f00'", 2, true},
        // The layer is the blur's source: the blur holds one buffer beside it, not two.
        {"a blur over the whole canvas", 1024, "1024", "><feGaussianBlur stdDeviation='4'/>",
         "<rect width='1024' height='1024' fill='#f00'", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawing = [&](std::string_view applied) {
            return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 " + std::string(c.view) + " " + c.view +
                   "'><filter id='f'" + c.filter + "</filter>" + c.element + " " + std::string(applied) + "/></svg>";
        };
        std::optional<Image> plain, filtered;
        auto without = testkit::cost_of([&] { plain = svg_render(drawing(""), c.side, c.side); });
        auto with = testkit::cost_of([&] { filtered = svg_render(drawing("filter='url(#f)'"), c.side, c.side); });
        ASSERT_TRUE(plain && filtered);
        if (c.given_up) {
            EXPECT_EQ(filtered->pixels, plain->pixels);
        } else {
            const std::size_t centre = (std::size_t(c.side / 2) * std::size_t(c.side) + std::size_t(c.side / 2)) * 4;
            EXPECT_EQ(filtered->pixels[centre], 255);  // drawn, blurred only at its edge
            EXPECT_GT(filtered->pixels[centre + 3], 0);
        }
        const std::int64_t canvas = std::int64_t{c.side} * c.side * 16;
        if (testkit::heap_meter_available()) {
            EXPECT_LT(with.peak_bytes, without.peak_bytes + (1 + c.buffers) * canvas + (8 << 20))
                << "filter buffers of the whole canvas (" << (canvas >> 20) << " MiB each)";
        }
        if (c.given_up && c.buffers == 0) {
            // Given up before any buffer, the filter costs next to nothing: the best of a few
            // renders each, so a busy machine's one slow run doesn't count.
            const auto with_best = std::min(
                with.cpu, testkit::best_cpu([&] { (void)svg_render(drawing("filter='url(#f)'"), c.side, c.side); }, 2));
            const auto without_best =
                std::min(without.cpu, testkit::best_cpu([&] { (void)svg_render(drawing(""), c.side, c.side); }, 2));
            // (Filtering the whole canvas instead costs about three times the plain render.)
            EXPECT_LT(with_best, 2 * without_best + std::chrono::milliseconds(300));
        }
    }
}

// A fill, a stroke or a viewport's clip over the whole of a large canvas holds its coverage a
// band of rows at a time: the drawing costs its canvas, which is its output (4 bytes a pixel),
// and its layers (16), not one more plane of the canvas's size. The pixels are what the shapes
// draw.
TEST(Hostile, SvgFillsOverTheWholeCanvasHoldABandOfCoverage) {
    struct Case {
        const char* name;
        const char* body;
        int layers;  // canvases besides the drawing's own
        std::array<int, 2> red, clear;
    };
    const Case cases[] = {
        {"a fill", "<rect width='2048' height='2048' fill='#f00'/>", 0, {1024, 1024}, {-1, -1}},
        {"a stroke",
         "<rect x='100' y='100' width='1848' height='1848' fill='none' stroke='#f00' stroke-width='60'/>",
         0,
         {100, 1024},
         {1024, 1024}},
        {"a nested viewport's clip",
         "<svg width='1024' height='2048'><rect width='2048' height='2048' fill='#f00'/></svg>",
         1,
         {512, 1024},
         {1536, 1024}},
    };
    constexpr int side = 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'>" + std::string(c.body) + "</svg>";
        std::optional<Image> img;
        auto cost = testkit::cost_of([&] { img = svg_render(svg, side, side); });
        ASSERT_TRUE(img);
        auto alpha = [&](std::array<int, 2> p) {
            return img->pixels[(std::size_t(p[1]) * side + std::size_t(p[0])) * 4 + 3];
        };
        EXPECT_EQ(img->pixels[(std::size_t(c.red[1]) * side + std::size_t(c.red[0])) * 4], 255);
        EXPECT_EQ(alpha(c.red), 255);
        if (c.clear[0] >= 0) EXPECT_EQ(alpha(c.clear), 0);
        const std::int64_t pixels = std::int64_t{side} * side, layer = pixels * 16, output = pixels * 4;
        if (testkit::heap_meter_available()) {
            EXPECT_LT(cost.peak_bytes, output + c.layers * layer + (4 << 20))
                << "a coverage plane of the whole canvas (" << (output >> 20) << " MiB), or a canvas beside the output";
        }
    }
}

// A drawing is composited straight into its output: it never holds a canvas and its output
// whole at once (read from the process's resident memory, beside what a canvas of floats alone
// makes resident), and translucent paint over opaque comes out as it is blended.
TEST(Hostile, SvgIsDrawnStraightIntoItsOutput) {
    constexpr int side = 2048;
    const std::int64_t output = std::int64_t{side} * side * 4;
    if (!testkit::resident_peak_reset()) GTEST_SKIP() << "no resident peak to read";
    auto rise = [](auto&& work) {
        testkit::resident_peak_reset();
        const std::int64_t before = testkit::resident().now;
        work();
        return testkit::resident().peak - before;
    };
    const std::int64_t canvas = rise([&] {
        std::vector<float> pixels(std::size_t{side} * side * 4, 0.5f);
        asm volatile("" : : "r"(pixels.data()) : "memory");  // kept, as the drawing keeps its canvas
    });
    std::optional<Image> img;
    const std::int64_t drawing = rise([&] {
        img = svg_render(
            "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' "
            "fill='#f00'/><rect x='2' y='2' width='4' height='4' fill='#00f' fill-opacity='0.5'/></svg>",
            side, side);
    });
    ASSERT_TRUE(img);
    auto at = [&](int x, int y) { return &img->pixels[(std::size_t(y) * side + std::size_t(x)) * 4]; };
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(side - 1, side - 1)[3], 255);
    EXPECT_EQ(at(side / 2, side / 2)[0], 128);  // half the blue over the red
    EXPECT_EQ(at(side / 2, side / 2)[2], 128);
    EXPECT_LT(drawing, canvas + output / 2) << "the canvas (" << (canvas >> 20) << " MiB resident) and its output ("
                                            << (output >> 20) << " MiB) held whole at once";
}

TEST(Hostile, EmbeddedPicturesPassTheHubsLimits) {
    auto embedded = [](const Bytes& png) {
        std::string b64(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), png.data(), png.size(), sodium_base64_VARIANT_ORIGINAL);
        b64.resize(b64.find('\0'));
        return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' viewBox='0 0 1 1'>"
               "<image width='1' height='1' preserveAspectRatio='none' xlink:href='data:image/png;base64," +
               b64 + "'/></svg>";
    };
    // One row of opaque grey pixels, so that a drawn picture shows.
    auto opaque = [](std::uint32_t w) {
        Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header, raw{0};
        put_be32(header, w);
        put_be32(header, 1);
        header.insert(header.end(), {8, 0, 0, 0, 0});
        put_chunk(png, "IHDR", header);
        raw.resize(w + 1, 200);
        raw[0] = 0;
        Bytes z(compressBound(static_cast<uLong>(raw.size())));
        uLongf n = static_cast<uLongf>(z.size());
        compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
        z.resize(n);
        put_chunk(png, "IDAT", z);
        put_chunk(png, "IEND", {});
        return png;
    };
    auto shown = svg_render(embedded(opaque(16)), 4, 4);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixels[3], 255);
    auto refused = svg_render(embedded(opaque(image_side_max + 1)), 4, 4);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->pixels[3], 0) << "wider than any picture may be";
}

TEST(SvgCascade, CombinatorsTakeTheNearestPlaceThatFits) {
    // a.p > b.q > c.x > d.q > e.p > f (element names stand for their ids).
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg'><g id='a' class='p'><g id='b' class='q'><g id='c' class='x'>"
        "<g id='d' class='q'><g id='e' class='p'><rect id='f'/></g></g></g></g></g></svg>";
    Svg_Doc doc;
    ASSERT_TRUE(svg_open(&doc, text, nullptr));
    auto f = svg_ref(doc, "#f");
    ASSERT_TRUE(f);
    struct Case {
        const char* selector;
        bool matches;
    } cases[] = {
        {".p > .q rect", true},          // the run fits at a > b, above the nearer q
        {".q > .p > rect", true},        // d > e > f
        {".p > .q > .x rect", true},     // a > b > c
        {".x > .p rect", false},         // no p has an x parent
        {".q .q .p rect", true},         // b, d, e
        {".q .q .q rect", false},        // only two q
        {".p .q > .p > rect", true},     // a, then d > e > f
        {".q > .p .p rect", false},      // the only q > p is d > e, and no p lies between e and f
        {"#a > .q .x > #d rect", true},  // a > b, then c > d
        {"#b > #c > #d rect", true},    {"#a > #c rect", false},
    };
    for (const auto& c : cases) {
        doc.rules.clear();
        doc.decl_lists.clear();
        svg_read_sheet(&doc, std::string(c.selector) + "{fill:red}");
        ASSERT_EQ(doc.rules.size(), 1u) << c.selector;
        EXPECT_EQ(svg_match_from(doc, *f, doc.rules[0].steps, doc.rules[0].steps.size() - 1), c.matches) << c.selector;
    }
}
