// The image cache: mip chains in linear light, least-recently-used eviction, and pictures
// drawn on a real X server, screenshot with ImageMagick's import (the swapchain images
// cannot be read back), with more pictures in one frame than the cache holds.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>

#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/renderer.hpp"
#include "morrin/testing/x_run.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

using namespace morrin;

namespace {

TEST(Morrin_Image, MipChainsHalveDownToOnePixel) {
    EXPECT_EQ(mip_levels(1, 1), 1u);
    EXPECT_EQ(mip_levels(300, 200), 9u);
    EXPECT_EQ(mip_levels(2, 1), 2u);
    EXPECT_EQ(mip_levels(1, 1024), 11u);
}

TEST(Morrin_Image, LevelsAverageInLinearLight) {
    // Black and white side by side: their mean light is sRGB 188, not 128.
    std::vector<std::uint8_t> src = {0, 0, 0, 255, 255, 255, 255, 255};
    std::vector<std::uint8_t> dst(4);
    downsample_mip(src, 2, 1, dst, 1, 1);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{188, 188, 188, 255}));
    // A 3 × 1 picture's second level averages columns 0 and 1, never 2.
    std::vector<std::uint8_t> three = {10, 20, 30, 100, 10, 20, 30, 200, 250, 250, 250, 0};
    downsample_mip(three, 3, 1, dst, 1, 1);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{10, 20, 30, 150}));
    // Alpha is averaged as bytes, rounded.
    std::vector<std::uint8_t> quad = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2};
    downsample_mip(quad, 2, 2, dst, 1, 1);
    EXPECT_EQ(dst[3], 2);
}

std::array<std::uint8_t, 3> colour_of(int i) {
    return {std::uint8_t((i * 37) % 256), std::uint8_t((i * 91 + 40) % 256), std::uint8_t((i * 13 + 200) % 256)};
}

constexpr int pictures = 300, cols = 20, cell = 20;

struct Shot {};
using Image_Msg = std::variant<Shot>;

TEST(Morrin_Image, MorePicturesInOneFrameThanTheCacheHoldsAllShow) {
    testkit::Temp_Dir dir;
    std::string png = (dir.path / "shot.png").string();
    static SDL_Window* window = nullptr;
    struct Seen {
        std::size_t entries = 0;
        bool oldest_gone = false, newest_kept = false;
        int shots = 0;
    };
    auto seen = std::make_shared<Seen>();
    App<int, Image_Msg> app;
    app.title = "pictures";
    app.size = {cols * cell, (pictures / cols) * cell};
    app.theme.bg = {0, 0, 0, 1};
    app.window_flags = SDL_WINDOW_VULKAN;  // not resizable: the grid stays put
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.view = [seen](const int& frames, Ctx& ctx) {
        if (frames < 3) send(ctx, Image_Msg(Shot{}));
        return View{View_Canvas{.draw = [seen](const Canvas_Painter& p) {
            Renderer& r = *p.r;
            for (int i = 0; i < pictures; ++i) {
                auto c = colour_of(i);
                std::vector<std::uint8_t> px(4 * 4 * 4);
                for (int k = 0; k < 16; ++k) {
                    px[k * 4 + 0] = c[0];
                    px[k * 4 + 1] = c[1];
                    px[k * 4 + 2] = c[2];
                    px[k * 4 + 3] = 255;
                }
                std::string key = "picture " + std::to_string(i);
                if (!image_cache_find(r, key)) image_load_pixels(r, key, 4, 4, px);
                const Image_Entry* e = image_cache_find(r, key);
                if (!e) continue;
                float x = float((i % cols) * cell + 2), y = float((i / cols) * cell + 2);
                batch_push_image(r, e->dset, {x, y}, {16, 16}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
            }
            seen->entries = r.images.entries.size();
            seen->oldest_gone = !image_cache_find(r, "picture 0");
            seen->newest_kept = image_cache_find(r, "picture 299") != nullptr;
        }}};
    };
    app.update = [seen, png](int& frames, const Image_Msg&) -> Command {
        if (++frames < 3) return {};
        // The third frame is on screen: take the window's picture.
        auto id = SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        char wid[32];
        std::snprintf(wid, sizeof wid, "0x%llx", static_cast<unsigned long long>(id));
        auto shot = testkit::run({"import", "-window", wid, "png:" + png});
        seen->shots += shot.status == 0;
        return cmd_quit();
    };
    std::string out = testing_x::run_captured(std::move(app));
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    EXPECT_EQ(seen->entries, image_cache_max) << "the cache holds at most 256";
    EXPECT_TRUE(seen->oldest_gone) << "the 257th key evicted the oldest";
    EXPECT_TRUE(seen->newest_kept);
    ASSERT_EQ(seen->shots, 1) << out;
    std::string bytes = files::read_small_file(png, 64 << 20);
    auto img = veska::image_load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(img);
    ASSERT_GE(img->width, cols * cell);
    int wrong = 0;
    for (int i = 0; i < pictures; ++i) {
        int x = (i % cols) * cell + 10, y = (i / cols) * cell + 10;
        const std::uint8_t* px = &img->pixels[(std::size_t(y) * img->width + x) * 4];
        auto c = colour_of(i);
        bool ok = std::abs(px[0] - c[0]) <= 3 && std::abs(px[1] - c[1]) <= 3 && std::abs(px[2] - c[2]) <= 3;
        if (!ok && wrong++ < 5)
            ADD_FAILURE() << "picture " << i << " shows " << int(px[0]) << "," << int(px[1]) << "," << int(px[2])
                          << " instead of " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    }
    EXPECT_EQ(wrong, 0);
    // Between the pictures the background.
    const std::uint8_t* gap = &img->pixels[(std::size_t(1) * img->width + 1) * 4];
    EXPECT_LE(gap[0] + gap[1] + gap[2], 6);
}

}  // namespace
