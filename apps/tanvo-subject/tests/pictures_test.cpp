// The subject finder's picture arithmetic: the resampling against a numpy reference, the
// eraser's cells, the bytes made from model outputs, and the choice among the decoder's masks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tanvo-subject/finder.hpp"
#include "apps/tanvo-subject/resample.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

using subjectfinder::Picture;

// Fills a w × h picture of three bytes a pixel from a linear congruential generator, so the same
// seed gives the same picture on every run. The seed's arithmetic is unsigned and wraps modulo
// 2^32.
std::vector<std::uint8_t> noise(int w, int h, std::uint32_t seed) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (auto& b : px) {
        // The byte comes from the top eight bits: with a power-of-two modulus the low bits repeat
        // after very few steps.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return px;
}

TEST(Subject_Pictures, ResamplingMatchesTheNumpyReference) {
    testkit::Temp_Dir dir{"resample"};
    struct Case {
        int w, h, side;
    };
    // A large picture shrunk, a tiny one enlarged and a tall one squeezed into a square: width and
    // height are scaled by different factors.
    for (const Case c : {Case{4000, 3000, 1024}, Case{37, 5, 1024}, Case{700, 900, 512}}) {
        const auto px = noise(c.w, c.h, static_cast<std::uint32_t>(c.w));
        const auto raw = dir.path / "picture.rgb", ref = dir.path / "reference.f32";
        // The stream is a temporary, closed and flushed at the end of this statement, so python3
        // finds the whole picture.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
        spawn::Options o;
        o.argv = {"python3",           std::string(SUBJECT_TESTS_DIR) + "/resample_reference.py",
                  raw.string(),        std::to_string(c.w),
                  std::to_string(c.h), std::to_string(c.side),
                  ref.string()};
        o.err = spawn::Output::Capture;
        const auto r = spawn::run(o, std::chrono::minutes(3));
        // An assertion, not an expectation: without a reference file the comparison below would
        // mean nothing.
        ASSERT_TRUE(r && r->exit.exited && r->exit.code == 0) << (r ? r->err : "python3 did not start");

        const std::size_t n = std::size_t(c.side) * std::size_t(c.side) * 3;
        std::vector<float> want(n), got(n);
        // The reference is raw 32-bit floats in the machine's own byte order, four bytes each and
        // three planes of side × side. Values a short file doesn't supply stay 0 in `want`.
        std::ifstream(ref, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(n * 4));
        subjectfinder::resample(Picture{px.data(), c.w, c.h}, c.side, got.data());
        double worst = 0;
        // The worst single value decides, not the average. Differences are scaled to 0..1, so the
        // limit of 1e-4 is about 0.0255 of one byte step.
        for (std::size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(double(got[k]) - double(want[k])) / 255.0);
        EXPECT_LT(worst, 1e-4) << c.w << "×" << c.h << " → " << c.side;
    }
}

TEST(Subject_Pictures, OnePixelPictureFillsEveryOutputPixel) {
    const std::uint8_t px[3] = {10, 128, 250};
    std::vector<float> out(std::size_t(512) * 512 * 3);
    subjectfinder::resample(Picture{px, 1, 1}, 512, out.data());
    // Output is planar: channel ch starts at ch * 512 * 512. A stride of 997 looks at 263 pixels
    // of each plane, in changing columns since 997 is no multiple of 512.
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (std::size_t k = 0; k < 512 * 512; k += 997) ASSERT_EQ(out[ch * 512 * 512 + k], float(px[ch]));
}

// Each value becomes (byte / 255 - mean) / deviation with its channel's own pair: 255 in the first
// gives about 2.249, 0 in the second about -2.036. The picture has one pixel, so index 5 stands
// for any place in a plane.
TEST(Subject_Pictures, FitNormalisesEachChannel) {
    const std::uint8_t px[3] = {255, 0, 128};
    std::vector<float> out(std::size_t(1024) * 1024 * 3);
    subjectfinder::fit(Picture{px, 1, 1}, out.data());
    const std::size_t plane = 1024 * 1024;
    EXPECT_NEAR(out[5], (1.0 - 0.485) / 0.229, 1e-5);
    EXPECT_NEAR(out[plane + 5], (0.0 - 0.456) / 0.224, 1e-5);
    EXPECT_NEAR(out[2 * plane + 5], (128 / 255.0 - 0.406) / 0.225, 1e-5);
}

TEST(Subject_Pictures, OneErasedPixelMarksTheCellThatCoversIt) {
    struct Case {
        int w, h, x, y;
    };
    for (const Case c :
         {Case{4000, 3000, 3999, 1234}, Case{4000, 3000, 0, 0}, Case{4, 4, 2, 3}, Case{513, 1, 512, 0}}) {
        std::vector<std::uint8_t> area(std::size_t(c.w) * std::size_t(c.h), 0);
        // 7 rather than 1 or 255: any value but zero has to count as erased.
        area[std::size_t(c.y) * std::size_t(c.w) + std::size_t(c.x)] = 7;
        std::vector<float> cells(512 * 512);
        subjectfinder::erase_cells(area, c.w, c.h, cells.data());
        // The covering cell is the coordinate scaled to 512 and rounded down. In the first case
        // column 3999 * 512 / 4000 is 511 and row 1234 * 512 / 3000 is 210.
        const std::size_t r = std::size_t(c.y) * 512 / std::size_t(c.h),
                          col = std::size_t(c.x) * 512 / std::size_t(c.w);
        EXPECT_EQ(cells[r * 512 + col], 1.0f) << c.w << "×" << c.h << " at " << c.x << "," << c.y;
        std::size_t marked = 0;
        for (float v : cells) marked += v != 0.0f;
        EXPECT_GE(marked, 1u);
        // With both sides at least 512 a pixel is no larger than a cell, so it touches at most two
        // columns and two rows. In a smaller picture one pixel spans many cells (128 × 128 of them
        // at 4 × 4), so the whole grid is the only bound.
        EXPECT_LE(marked, c.w < 512 || c.h < 512 ? std::size_t(512 * 512) : std::size_t(4));
    }
}

TEST(Subject_Pictures, OutputBytes) {
    struct Case {
        float v;
        int mask, picture;
    };
    // The mask bytes follow the logistic curve times 255: 0 gives 127.5, rounded to 128, and -3
    // gives 12. Picture bytes are rounded and clamped to 0..255. NaN has to give 0 in both.
    for (const Case c :
         {Case{0.0f, 128, 0}, Case{40.0f, 255, 40}, Case{-40.0f, 0, 0}, Case{-3.0f, 12, 0}, Case{300.0f, 255, 255},
          Case{127.5f, 255, 128}, Case{NAN, 0, 0}, Case{INFINITY, 255, 255}, Case{-INFINITY, 0, 0}}) {
        EXPECT_EQ(subjectfinder::mask_byte(c.v), c.mask) << c.v;
        EXPECT_EQ(subjectfinder::picture_byte(c.v), c.picture) << c.v;
    }
}

// M masks of 256 × 256: mask k positive on its first area[k] values.
std::vector<float> masks_with(std::initializer_list<std::size_t> areas) {
    std::vector<float> m;
    for (std::size_t a : areas)
        for (std::size_t i = 0; i < 65536; ++i) m.push_back(i < a ? 2.0f : -2.0f);
    return m;
}

// Mask 0 is kept unless its score is low and another mask is both confident and large enough. A
// tie goes to the earlier mask, and an area of exactly a tenth (1000 of 10000) still qualifies.
TEST(Subject_Pictures, MaskChoiceByScoreAndArea) {
    struct Case {
        std::vector<float> scores;
        std::vector<float> masks;
        int want;
    };
    const std::vector<Case> cases = {
        {{0.2f, 0.9f, 0.95f}, masks_with({10000, 1000, 1000}), 2},
        {{0.2f, 0.95f, 0.95f}, masks_with({10000, 1000, 1000}), 1},
        {{0.2f, 0.9f, 0.95f}, masks_with({10000, 999, 999}), 0},    // under a tenth of mask 0
        {{0.3f, 0.9f, 0.95f}, masks_with({10000, 5000, 5000}), 0},  // mask 0 scores well enough
        {{0.1f, 0.84f, 0.86f}, masks_with({100, 100, 100}), 2},
        {{0.1f, 0.99f}, masks_with({0, 0}), 1},                // two masks, no area at all
        {{0.1f, 0.8f, 0.8f}, masks_with({100, 100, 100}), 0},  // none confident
    };
    for (const Case& c : cases) {
        const auto choice = subjectfinder::choose_mask(c.masks, c.scores, static_cast<int>(c.scores.size()));
        EXPECT_EQ(choice.index, c.want) << c.scores[0] << " " << c.scores[1];
    }
    // Fewer scores or mask values than masks: nothing past them is read.
    const auto few = masks_with({1, 1});
    // Two scores for three masks, then three scores but values for only two masks: either shortage
    // gives mask 0, although mask 1 scores 0.9.
    EXPECT_EQ(subjectfinder::choose_mask(few, std::vector<float>{0.1f, 0.9f}, 3).index, 0);
    EXPECT_EQ(subjectfinder::choose_mask(few, std::vector<float>{0.1f, 0.9f, 0.9f}, 3).index, 0);
}

TEST(Subject_Pictures, ModelsFolder) {
    testkit::Temp_Dir dir{"models"};
    const auto data = dir.path / "data";
    std::filesystem::create_directories(data / "tanvo/models");
    std::vector<std::string> a = {"--models", "/one", "x", "--models", "/two"};
    std::vector<char*> args;
    // These pointers lead into the strings of `a`, which must stay unchanged while `args` is used.
    for (auto& s : a) args.push_back(s.data());
    using subjectfinder::models_folder;
    // The last --models wins, and the option comes before the environment's folder.
    EXPECT_EQ(models_folder(args, "/env", nullptr, nullptr), "/two");
    EXPECT_EQ(models_folder(std::span(args).first(2), "/env", nullptr, nullptr), "/one");
    EXPECT_EQ(models_folder(std::span(args).subspan(3, 1), "/env", nullptr, nullptr), "/env") << "a bare --models";
    EXPECT_EQ(models_folder({}, "/env", nullptr, nullptr), "/env");
    // The folder exists but is still empty, so it is passed over; an empty environment value
    // counts as unset.
    EXPECT_EQ(models_folder({}, "", data.c_str(), "/nowhere"), prefix::data("models")) << "no model there";
    std::ofstream(data / "tanvo/models/erase.onnx") << "x";
    // One model file is enough to make the folder count, here erase.onnx and below subject.onnx.
    EXPECT_EQ(models_folder({}, nullptr, data.c_str(), "/nowhere"), (data / "tanvo/models").string());
    std::filesystem::create_directories(dir.path / "home/.local/share/tanvo/models");
    std::ofstream(dir.path / "home/.local/share/tanvo/models/subject.onnx") << "x";
    EXPECT_EQ(models_folder({}, nullptr, "", (dir.path / "home").c_str()),
              (dir.path / "home/.local/share/tanvo/models").string());
}

}  // namespace
