// Progressive JPEG pictures asked at a size, decoded a row of MCUs at a time by the toolkit's
// own decoder: the pixels of the library's whole picture fitted by the same shrinker, for
// pictures cjpeg and jpegtran write, damaged ones, and hostile ones.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <fstream>

#include "made.hpp"
#include "oracles.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/jpeg_progressive.hpp"
#include "veska/picture/sized.hpp"

using namespace veska;
using namespace veska::picture_test;

namespace {

struct Progressive_Difference {
    double mean = 0;
    int max = 0;
};

Progressive_Difference progressive_difference(const Image& a, const Image& b) {
    Progressive_Difference d;
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < a.pixels.size(); ++k) {
        const int e = std::abs(a.pixels[k] - b.pixels[k]);
        sum += e;
        d.max = std::max(d.max, e);
    }
    d.mean = a.pixels.empty() ? 0 : static_cast<double>(sum) / static_cast<double>(a.pixels.size());
    return d;
}

// The library's whole picture, fitted to `side` by the shrinker, beside the picture asked at
// `side`: the same size, and within a level or two where rounding differs. The JPEG decoder asked
// at the size, undamaged, gives the same.
void expect_progressive_matches_library(const Bytes& jpeg, int side, int* exact = nullptr) {
    SCOPED_TRACE("at " + std::to_string(side));
    Image whole, sized, scaled;
    ASSERT_TRUE(jpeg_decode_scaled(jpeg, 0, &whole));
    fit_rgba(&whole.pixels, &whole.width, &whole.height, side);
    ASSERT_TRUE(picture_decode_sized("image/jpeg", jpeg, side, &sized));
    bool damaged = true;
    ASSERT_TRUE(jpeg_decode_scaled(jpeg, side, &scaled, image_pixels_max, &damaged));
    fit_rgba(&scaled.pixels, &scaled.width, &scaled.height, side);
    EXPECT_EQ(scaled.pixels, sized.pixels);
    EXPECT_FALSE(damaged);
    ASSERT_EQ(sized.width, whole.width);
    ASSERT_EQ(sized.height, whole.height);
    const Progressive_Difference d = progressive_difference(sized, whole);
    EXPECT_LT(d.mean, 0.05);
    EXPECT_LE(d.max, 2);
    if (exact && sized.pixels == whole.pixels) ++*exact;
}

// The library's picture without its block smoothing, which estimates the low coefficients a
// picture cut short lacks from the blocks around (where the toolkit's decoder, holding one row
// of MCUs, shows the coefficients as they were decoded): RGBA, none on an error.
std::optional<Image> progressive_unsmoothed(const Bytes& jpeg) {
    struct Errors {
        jpeg_error_mgr manager;
        std::jmp_buf failed;
    } errors{};
    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->failed, 1); };
    errors.manager.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&d);
    Image img;
    if (setjmp(errors.failed) == 0) {
        jpeg_mem_src(&d, jpeg.data(), jpeg.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_RGBA;
        d.do_block_smoothing = FALSE;
        jpeg_start_decompress(&d);
        img.width = static_cast<int>(d.output_width), img.height = static_cast<int>(d.output_height);
        img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &img.pixels[static_cast<std::size_t>(d.output_scanline) * d.output_width * 4];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
    } else {
        img.pixels.clear();
    }
    jpeg_destroy_decompress(&d);
    if (img.pixels.empty()) return std::nullopt;
    img.version = 1;
    return img;
}

}  // namespace

// Progressive pictures of a plasma with noise, written by cjpeg (every subsampling, grey, sizes
// that end inside an MCU, restart markers every row of MCUs and every few MCUs, a scan script of
// spectral selection and successive approximation with DC scans of one component and of two,
// scripts that leave coefficients' low bits unrefined or never send some of them, which the
// library's block smoothing estimates) and by jpegtran from a baseline picture, fitted with and
// without halving, and at their own size.
TEST(PictureProgressiveJpeg, FittedRowsMatchTheLibrarysWholePictureFitted) {
    testkit::Temp_Dir dir;
    const std::string script = (dir.path / "scans.txt").string();
    std::ofstream(script) << "0: 0-0, 0, 1;\n1 2: 0-0, 0, 1;\n0: 1-9, 0, 3;\n2: 1-63, 0, 1;\n0: 10-63, 0, 3;\n"
                             "1: 1-63, 0, 1;\n0: 1-63, 3, 2;\n0 1 2: 0-0, 1, 0;\n0: 1-63, 2, 1;\n2: 1-63, 1, 0;\n"
                             "1: 1-63, 1, 0;\n0: 1-63, 1, 0;\n";
    // Scripts a picture is whole by, its end marker and all, that leave coefficients inexact:
    // the DC and the luma's first AC ones a bit or two short, the chroma's AC a bit short; the
    // chroma's AC never sent (its DC smoothed too); the luma's AC past the fifth never sent.
    const std::string unrefined = (dir.path / "unrefined.txt").string(),
                      dc_chroma = (dir.path / "dc-chroma.txt").string(), five = (dir.path / "five.txt").string();
    std::ofstream(unrefined) << "0 1 2: 0-0, 0, 1;\n0: 1-5, 0, 2;\n0: 6-63, 0, 0;\n1: 1-63, 0, 1;\n2: 1-63, 0, 1;\n"
                                "0: 1-5, 2, 1;\n";
    std::ofstream(dc_chroma) << "0 1 2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n";
    std::ofstream(five) << "0 1 2: 0-0, 0, 0;\n0: 1-5, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n";
    struct Case {
        const char* name;
        const char* size;
        std::vector<std::string> cjpeg;  // options; none: jpegtran -progressive of a baseline
        std::vector<std::string> jpegtran = {};
    };
    const Case cases[] = {
        {"4:2:0", "301x203", {"-sample", "2x2"}},
        {"4:2:2", "250x171", {"-sample", "2x1"}},
        {"4:4:4", "199x133", {"-sample", "1x1"}},
        {"4:4:0", "161x117", {"-sample", "1x2"}},
        {"grey", "203x151", {"-grayscale"}},
        {"restart every row of MCUs", "237x149", {"-restart", "1"}},
        {"restart every 3 MCUs, 4:4:4", "131x97", {"-sample", "1x1", "-restart", "3B"}},
        {"scan script", "221x163", {"-scans", script}},
        {"scan script, 4:4:4 quality 97", "150x111", {"-scans", script, "-sample", "1x1", "-quality", "97"}},
        {"quality 5, tables of 16-bit steps", "143x101", {"-quality", "5"}},
        {"low bits unrefined, a last row of MCUs half real", "229x167", {"-scans", unrefined}},
        {"low bits unrefined, two rows of MCUs", "44x23", {"-scans", unrefined}},
        {"low bits unrefined, 4:4:4, restarts", "141x99", {"-scans", unrefined, "-sample", "1x1", "-restart", "2"}},
        {"low bits unrefined, 4:2:2, narrow", "19x67", {"-scans", unrefined, "-sample", "2x1"}},
        {"chroma of its DC alone", "203x133", {"-scans", dc_chroma}},
        {"chroma of its DC alone, 4:4:0", "77x150", {"-scans", dc_chroma, "-sample", "1x2"}},
        {"luma's first five AC alone", "187x121", {"-scans", five}},
        {"jpegtran", "260x190", {"-baseline"}, {"-progressive", "-restart", "2"}},
        {"narrow chroma", "3x41", {"-sample", "2x2"}},
        {"one pixel", "1x1", {}},
    };
    const std::string ppm = (dir.path / "in.ppm").string(), out = (dir.path / "out.jpg").string(),
                      moved = (dir.path / "moved.jpg").string();
    int exact = 0, compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(testkit::run({"magick", "-seed", "4", "-size", c.size, "plasma:", "-attenuate", "0.4", "+noise",
                                "Gaussian", ppm})
                      .status,
                  0);
        std::vector<std::string> argv{"cjpeg"};
        if (c.jpegtran.empty()) argv.push_back("-progressive");
        argv.insert(argv.end(), c.cjpeg.begin(), c.cjpeg.end());
        argv.insert(argv.end(), {"-outfile", out, ppm});
        auto made = testkit::run(argv);
        ASSERT_EQ(made.status, 0) << made.output;
        if (!c.jpegtran.empty()) {
            std::vector<std::string> tran{"jpegtran"};
            tran.insert(tran.end(), c.jpegtran.begin(), c.jpegtran.end());
            tran.insert(tran.end(), {"-outfile", moved, out});
            auto r = testkit::run(tran);
            ASSERT_EQ(r.status, 0) << r.output;
            std::filesystem::rename(moved, out);
        }
        const Bytes jpeg = slurp(out);
        Image whole;
        ASSERT_TRUE(jpeg_decode_scaled(jpeg, 0, &whole));
        const int longest = std::max(whole.width, whole.height);
        // Area resampled alone, then halved first (when the picture is large enough to).
        for (int side : {std::max(1, longest * 3 / 4), std::max(1, longest / 3)}) {
            if (side >= longest && longest > 1) continue;
            expect_progressive_matches_library(jpeg, side, &exact);
            ++compared;
        }
        // Asked at its own size, its rows are the library's whole picture, byte for byte.
        bool handled = false;
        const std::optional<Image> own = jpeg_progressive_fitted(jpeg, longest, 1, image_pixels_max, &handled);
        ASSERT_TRUE(handled);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->width, whole.width);
        EXPECT_EQ(own->height, whole.height);
        EXPECT_TRUE(own->pixels == whole.pixels);
    }
    std::printf("progressive JPEG: %d of %d pictures equal to the library's fitted\n", exact, compared);
}

// Pictures cut short (inside scans, and of only their end marker, with and without restart
// markers) show what could be decoded, told as damaged: the library's picture without its block
// smoothing, pixel for pixel (with it, 0.6 to 1.3 levels apart on average). One whose data is
// overwritten inside a scan is still shown, nothing read past the data.
TEST(PictureProgressiveJpeg, PicturesCutShortShowWhatWasDecoded) {
    testkit::Temp_Dir dir;
    const std::string ppm = (dir.path / "in.ppm").string(), out = (dir.path / "out.jpg").string();
    ASSERT_EQ(testkit::run({"magick", "-seed", "9", "-size", "230x170", "plasma:", ppm}).status, 0);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-restart", "1"}}) {
        std::vector<std::string> argv{"cjpeg", "-progressive"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-outfile", out, ppm});
        ASSERT_EQ(testkit::run(argv).status, 0);
        const Bytes jpeg = slurp(out);
        // Inside scans, and the last scan whole with only the end marker cut off.
        const std::size_t n = jpeg.size();
        for (std::size_t kept : {n * 3 / 10, n * 55 / 100, n * 8 / 10, n - 2}) {
            SCOPED_TRACE(std::to_string(kept) + " of " + std::to_string(n) + (options.empty() ? "" : " with restarts"));
            const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(kept));
            auto whole = progressive_unsmoothed(cut);
            ASSERT_TRUE(whole);
            fit_rgba(&whole->pixels, &whole->width, &whole->height, 150);
            Image sized;
            ASSERT_TRUE(picture_decode_sized("image/jpeg", cut, 150, &sized));
            ASSERT_EQ(sized.width, whole->width);
            ASSERT_EQ(sized.height, whole->height);
            EXPECT_EQ(sized.pixels, whole->pixels);
            // The JPEG decoder at a size (the thumbnailers') gives the same picture, as damaged.
            Image scaled;
            bool damaged = false;
            ASSERT_TRUE(jpeg_decode_scaled(cut, 150, &scaled, image_pixels_max, &damaged));
            EXPECT_EQ(scaled.pixels, sized.pixels);
            EXPECT_TRUE(damaged);
        }
        Bytes damaged = jpeg;
        for (std::size_t k = damaged.size() / 2; k < damaged.size() / 2 + 40; ++k) damaged[k] = 0x5A;
        SCOPED_TRACE("overwritten");
        Image img;
        ASSERT_TRUE(picture_decode_sized("image/jpeg", damaged, 150, &img));
        EXPECT_EQ(img.width, 150);
    }
}

// Hostile data: a scan naming a Huffman table never defined is refused, as the library refuses
// it; scans with no data at all decode as nothing added; a picture of 11,585² with a hundred
// empty scans takes little time.
TEST(PictureProgressiveJpeg, HostileScansAreRefusedOrCostLittle) {
    const Bytes small = progressive_halves_jpeg(300, 200, false);
    // The second scan (the first AC one) names AC table 1, which no DHT defines.
    Bytes missing = small;
    std::size_t sos = 0;
    for (std::size_t k = 0, seen = 0; k + 1 < missing.size(); ++k)
        if (missing[k] == 0xFF && missing[k + 1] == 0xDA && ++seen == 2) {
            sos = k;
            break;
        }
    ASSERT_NE(sos, 0u);
    missing[sos + 6] = 0x01;
    Image img;
    EXPECT_FALSE(picture_decode("image/jpeg", missing, &img));
    EXPECT_FALSE(picture_decode_sized("image/jpeg", missing, 100, &img));
    // Empty scans after the real ones change nothing.
    Image plain, with_empty;
    ASSERT_TRUE(picture_decode_sized("image/jpeg", small, 100, &plain));
    ASSERT_TRUE(
        picture_decode_sized("image/jpeg", progressive_halves_jpeg(300, 200, false, true, 5), 100, &with_empty));
    EXPECT_EQ(plain.pixels, with_empty.pixels);
    expect_progressive_matches_library(small, 100);
    // More scans than any encoder writes are refused.
    EXPECT_FALSE(picture_decode_sized("image/jpeg", progressive_halves_jpeg(300, 200, false, true, 100), 100, &img));
    const Bytes huge = progressive_halves_jpeg(11585, 11585, false, false, 95);
    auto cost = testkit::cost_of([&] { ASSERT_TRUE(picture_decode_sized("image/jpeg", huge, 256, &img)); });
    EXPECT_EQ(img.width, 256);
    if (testkit::heap_meter_available()) {
        EXPECT_LT(cost.peak_bytes, std::int64_t{8} << 20);
    }
    EXPECT_LT(cost.cpu, std::chrono::seconds(16));
}

// Refinements over every block of 11,585² at full chroma, each in a few hundred bytes, visit
// only the coefficients already nonzero: the picture takes as long as one without them.
TEST(PictureProgressiveJpeg, RefinementsOfEveryBlockCostLittle) {
    const Bytes refined = progressive_halves_jpeg(11585, 11585, true, true, 0, 96);
    Image img;
    auto cost = testkit::cost_of([&] { ASSERT_TRUE(picture_decode_sized("image/jpeg", refined, 256, &img)); });
    EXPECT_EQ(img.width, 256);
    EXPECT_LT(cost.cpu, std::chrono::seconds(16));
}
