// SVG text drawn on several threads at once, built with the thread sanitizer: the first
// reads of the built-in faces race for them, and every drawing parses its own fonts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "veska/picture/svg/svg.hpp"

using namespace veska;

TEST(SvgTextThreads, DrawingsOnManyThreadsAgree) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'><text x='2' y='20' font-size='14'>Ab "
        "<tspan font-style='italic' font-weight='700'>cd</tspan><tspan font-family='monospace'> "
        "ef</tspan></text></svg>";
    constexpr int threads = 4;
    std::vector<std::optional<Image>> out(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] { out[static_cast<std::size_t>(i)] = svg_render(svg, 64, 32); });
    for (auto& t : pool) t.join();
    ASSERT_TRUE(out[0]);
    std::int64_t ink = 0;
    for (std::size_t k = 3; k < out[0]->pixels.size(); k += 4) ink += out[0]->pixels[k];
    EXPECT_GT(ink, 255 * 50);
    for (const auto& img : out) {
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixels, out[0]->pixels);
    }
}
