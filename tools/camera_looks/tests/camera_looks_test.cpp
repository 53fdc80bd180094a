// The camera's built-in looks: each draws the same opaque picture of many shades, each of
// its own colour (warm is redder than calm, dusk darkest at its foot), and the build leaves
// them as 1920 × 1080 JPEGs in share/tanvo/camera/backgrounds under the names the camera
// asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/camera_looks/looks.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace fs = std::filesystem;

// Average red, green and blue on the 0..255 scale; alpha is left out.
struct Mean {
    double r = 0, g = 0, b = 0;
};
// Takes byte offsets, not pixel numbers: both must be multiples of 4, with `to` beyond `from`, as
// an empty range would divide by zero.
Mean mean(const std::vector<std::uint8_t>& px, std::size_t from, std::size_t to) {
    Mean m;
    for (std::size_t i = from; i < to; i += 4) {
        m.r += px[i];
        m.g += px[i + 1];
        m.b += px[i + 2];
    }
    const double n = double(to - from) / 4;
    return {m.r / n, m.g / n, m.b / n};
}

TEST(CameraLooks, EachLookDrawsTheSameOpaquePictureOfItsOwnColour) {
    const auto names = camera_looks::names();
    // Fatal on mismatch, because the fixed indices into names and means below rely on four looks
    // in this order.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "studio") << "the one an empty choice stands for comes first";
    const int w = 192, h = 108;
    std::vector<Mean> means;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto px = camera_looks::draw(i, w, h);
        ASSERT_EQ(px.size(), std::size_t(w) * h * 4);
        // A second drawing must match byte for byte, which rules out randomness or state carried
        // between calls.
        EXPECT_EQ(px, camera_looks::draw(i, w, h));
        std::set<std::uint32_t> shades;
        for (std::size_t k = 0; k < px.size(); k += 4) {
            ASSERT_EQ(px[k + 3], 255);
            // Packs the three channels into one 24-bit key, so the set counts distinct colours:
            // 255, 214, 160 becomes 0xffd6a0.
            shades.insert(std::uint32_t(px[k]) << 16 | std::uint32_t(px[k + 1]) << 8 | px[k + 2]);
        }
        EXPECT_GT(shades.size(), 50u) << "soft shades, not a flat fill";
        means.push_back(mean(px, 0, px.size()));
    }
    EXPECT_GT(means[1].r - means[1].b, 60) << "warm is warm";
    EXPECT_GT(means[2].b - means[2].r, 20) << "calm is cool";
    EXPECT_LT(std::abs(means[0].r - means[0].b), 12) << "studio is near grey";
    const auto dusk = camera_looks::draw(3, w, h);
    // Averages the last five rows, 3840 bytes at this width. They start about 0.96 down the
    // picture, below the lowest point of the ridge, so hill colour alone is measured.
    EXPECT_LT(mean(dusk, dusk.size() - std::size_t(w) * 4 * 5, dusk.size()).r, 80) << "dark hills at dusk's foot";
    // The first index past the end and a zero width must both give an empty vector.
    EXPECT_TRUE(camera_looks::draw(names.size(), 10, 10).empty());
    EXPECT_TRUE(camera_looks::draw(0, 0, 10).empty());
}

TEST(CameraLooks, TheBuildLeavesEveryLookInItsShareFolder) {
    // Finds the build tree from the running executable through Linux's /proc, so the working
    // directory doesn't matter. The binary must sit exactly one folder below the build root, and
    // the images must have been generated before this test runs.
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const fs::path folder = build / "share/tanvo/camera/backgrounds";
    for (std::string_view name : camera_looks::names()) {
        SCOPED_TRACE(std::string(name));
        std::ifstream in(folder / (std::string(name) + ".jpg"), std::ios::binary);
        ASSERT_TRUE(in) << folder;
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto img = veska::image_load(bytes);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, 1920);
        EXPECT_EQ(img->height, 1080);
    }
}

}  // namespace
