// The focus timer's figure: each pose draws the same rat on a transparent ground every time,
// the poses differ, the blink shuts the eyes and changes nothing else, and the build leaves
// every pose as a 512 × 512 PNG in share/tanvo/focus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/focus_art/figure.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int side = 128;

std::uint8_t alpha(const std::vector<std::uint8_t>& px, int x, int y) {
    return px[(std::size_t(y) * side + std::size_t(x)) * 4 + 3];
}

TEST(Focus_Art, EachPoseDrawsTheSameFigureOnATransparentGround) {
    const auto files = focus_art::files();
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files.front(), "focus-working.png");
    std::vector<std::vector<std::uint8_t>> drawn;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(std::string(files[i]));
        const auto px = focus_art::draw(i, side);
        ASSERT_EQ(px.size(), std::size_t(side) * side * 4);
        EXPECT_EQ(px, focus_art::draw(i, side));
        for (auto [x, y] : {std::pair{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}})
            EXPECT_EQ(alpha(px, x, y), 0) << "corner " << x << "," << y;
        std::size_t solid = 0;
        for (std::size_t k = 3; k < px.size(); k += 4) solid += px[k] == 255;
        const double share = double(solid) / (side * side);
        EXPECT_GT(share, 0.15) << "a figure fills the middle";
        EXPECT_LT(share, 0.7) << "on a ground of its own";
        EXPECT_EQ(alpha(px, side / 2, side * 7 / 10), 255) << "the body in the middle";
        for (const auto& other : drawn) EXPECT_NE(px, other) << "each pose its own";
        drawn.push_back(px);
    }
    EXPECT_TRUE(focus_art::draw(files.size(), side).empty());
    EXPECT_TRUE(focus_art::draw(0, 0).empty());
}

// The blink is shown for a moment in place of the working pose: only the eyes change, so
// the figure doesn't jump.
TEST(Focus_Art, TheBlinkShutsTheEyesAndChangesNothingElse) {
    const auto open = focus_art::draw(0, side), shut = focus_art::draw(1, side);
    int top = side, bottom = -1, changed = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::size_t at = (std::size_t(y) * side + std::size_t(x)) * 4;
            if (std::equal(open.begin() + long(at), open.begin() + long(at) + 4, shut.begin() + long(at))) continue;
            ++changed;
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GT(changed, 20);
    EXPECT_GE(top, side * 30 / 100) << "the eyes' rows only";
    EXPECT_LE(bottom, side * 40 / 100);
}

TEST(Focus_Art, TheBuildLeavesEveryPoseInItsShareFolder) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const fs::path folder = build / "share/tanvo/focus";
    for (std::string_view name : focus_art::files()) {
        SCOPED_TRACE(std::string(name));
        std::ifstream in(folder / std::string(name), std::ios::binary);
        ASSERT_TRUE(in) << folder;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        veska::Image img;
        ASSERT_TRUE(veska::picture_decode("image/png", bytes, &img));
        EXPECT_EQ(img.width, 512);
        EXPECT_EQ(img.height, 512);
    }
}

}  // namespace
