// The desktop's wallpapers: each design draws a picture of several shades (no flat fill, no
// bands of one colour across it) the same every time, and the build leaves every design
// as a 3840 × 2160 PNG in share/tanvo/wallpapers, where the desktop looks for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/wallpapers/designs.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace fs = std::filesystem;

std::size_t colours(const std::vector<std::uint8_t>& px) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
        seen.insert(std::uint32_t(px[i]) << 16 | std::uint32_t(px[i + 1]) << 8 | px[i + 2]);
    return seen.size();
}

TEST(Wallpapers, EachDesignDrawsTheSameOpaquePictureOfSeveralShades) {
    const auto names = wallpapers::names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Tanvo") << "the default comes first";
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto px = wallpapers::draw(i, 384, 216);
        ASSERT_EQ(px.size(), std::size_t(384) * 216 * 4);
        EXPECT_EQ(px, wallpapers::draw(i, 384, 216));
        for (std::size_t k = 3; k < px.size(); k += 4) ASSERT_EQ(px[k], 255) << "opaque";
        EXPECT_GT(colours(px), 8u) << "shades, not a flat fill (Pellet's dark greys are few)";
        // The rows differ from top to bottom: something is drawn down the picture.
        auto row = [&](int y) {
            return std::vector<std::uint8_t>(px.begin() + y * 384 * 4, px.begin() + (y + 1) * 384 * 4);
        };
        EXPECT_NE(row(5), row(210));
    }
    EXPECT_TRUE(wallpapers::draw(names.size(), 10, 10).empty());
    EXPECT_TRUE(wallpapers::draw(0, 0, 10).empty());
}

TEST(Wallpapers, TheBuildLeavesEveryDesignInItsShareFolder) {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const fs::path folder = build / "share/tanvo/wallpapers";
    for (std::string_view name : wallpapers::names()) {
        SCOPED_TRACE(std::string(name));
        std::ifstream in(folder / (std::string(name) + ".png"), std::ios::binary);
        ASSERT_TRUE(in) << folder;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        veska::Image img;
        ASSERT_TRUE(veska::picture_decode("image/png", bytes, &img));
        EXPECT_EQ(img.width, 3840);
        EXPECT_EQ(img.height, 2160);
    }
}

}  // namespace
