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

// Cells of the grid whose middle is not their picture's colour.
int wrong_cells(const veska::Image& img, bool report = false) {
    if (img.width < cols * cell || img.height < (pictures / cols) * cell) return pictures;
    int wrong = 0;
    for (int i = 0; i < pictures; ++i) {
        int x = (i % cols) * cell + 10, y = (i / cols) * cell + 10;
        const std::uint8_t* px = &img.pixels[(std::size_t(y) * img.width + x) * 4];
        auto c = colour_of(i);
        bool ok = std::abs(px[0] - c[0]) <= 3 && std::abs(px[1] - c[1]) <= 3 && std::abs(px[2] - c[2]) <= 3;
        if (!ok && report && wrong < 5)
            ADD_FAILURE() << "picture " << i << " shows " << int(px[0]) << "," << int(px[1]) << "," << int(px[2])
                          << " instead of " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
        wrong += !ok;
    }
    return wrong;
}

struct Shot {};
using Image_Msg = std::variant<Shot>;

TEST(Morrin_Image, MorePicturesInOneFrameThanTheCacheHoldsAllShow) {
    static SDL_Window* window = nullptr;
    auto shot = std::make_shared<veska::Image>();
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
    app.update = [seen, shot](int& frames, const Image_Msg&) -> Command {
        if (++frames < 3) return {};
        // Once frames are on screen: the window's picture, looked at again until every
        // picture shows (the X server shows a presented frame a little later), for at most
        // about five seconds.
        if (auto img = testing_x::x_window_shot(window)) {
            *shot = std::move(*img);
            seen->shots = 1;
            if (wrong_cells(*shot) > 0 && frames < 100) return cmd_delay(0.05f, Image_Msg(Shot{}));
        }
        return cmd_quit();
    };
    std::string out = testing_x::run_captured(std::move(app));
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    EXPECT_EQ(seen->entries, image_cache_max) << "the cache holds at most 256";
    EXPECT_TRUE(seen->oldest_gone) << "the 257th key evicted the oldest";
    EXPECT_TRUE(seen->newest_kept);
    ASSERT_EQ(seen->shots, 1) << out;
    const veska::Image* img = shot.get();
    ASSERT_GE(img->width, cols * cell);
    EXPECT_EQ(wrong_cells(*img, true), 0);
    // Between the pictures the background.
    const std::uint8_t* gap = &img->pixels[(std::size_t(1) * img->width + 1) * 4];
    EXPECT_LE(gap[0] + gap[1] + gap[2], 6);
}

}  // namespace

namespace {

struct Tick {};

bool blue_at_centre(const veska::Image& shot) {
    if (shot.width < 61 || shot.height < 61) return false;
    const std::uint8_t* px = &shot.pixels[(std::size_t(60) * shot.width + 60) * 4];
    return std::abs(px[0] - 30) + std::abs(px[1] - 60) + std::abs(px[2] - 230) <= 9;
}

TEST(Morrin_Image, UpdatingPixelsInPlaceShowsTheNewOnes) {
    static SDL_Window* window = nullptr;
    struct Seen {
        bool same_size = false, other_size = true, missing = true, short_bytes = true;
        std::optional<veska::Image> shot;
    };
    auto seen = std::make_shared<Seen>();
    auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, int n) {
        std::vector<std::uint8_t> px(std::size_t(n) * n * 4);
        for (int i = 0; i < n * n; ++i) {
            px[i * 4] = r;
            px[i * 4 + 1] = g;
            px[i * 4 + 2] = b;
            px[i * 4 + 3] = 255;
        }
        return px;
    };
    App<int, std::variant<Tick>> app;
    app.size = {120, 120};
    app.theme.bg = {0, 0, 0, 1};
    app.window_flags = SDL_WINDOW_VULKAN;
    app.init = [] { return 0; };
    app.on_window = [](Window& w) { window = w.handle; };
    app.view = [seen, solid](const int& frames, Ctx& ctx) {
        if (frames < 4) send(ctx, std::variant<Tick>(Tick{}));
        return View{View_Canvas{.draw = [frames, seen, solid](const Canvas_Painter& p) {
            Renderer& r = *p.r;
            if (frames == 0) image_load_pixels(r, "tile", 8, 8, solid(230, 30, 30, 8));
            if (frames == 1) {
                seen->same_size = image_update_pixels(r, "tile", 8, 8, solid(30, 60, 230, 8));
                seen->other_size = image_update_pixels(r, "tile", 4, 4, solid(0, 0, 0, 4));
                seen->missing = image_update_pixels(r, "no such tile", 8, 8, solid(0, 0, 0, 8));
                seen->short_bytes = image_update_pixels(r, "tile", 8, 8, solid(0, 0, 0, 4));
            }
            if (const Image_Entry* e = image_cache_find(r, "tile"))
                batch_push_image(r, e->dset, {20, 20}, {80, 80}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
        }}};
    };
    app.update = [seen](int& frames, const std::variant<Tick>&) -> Command {
        if (++frames < 4) return {};
        // The X server shows a presented frame a little later: look again until the new
        // pixels show, for at most about five seconds.
        seen->shot = testing_x::x_window_shot(window);
        if (!seen->shot || blue_at_centre(*seen->shot) || frames > 100) return cmd_quit();
        return cmd_delay(0.05f, std::variant<Tick>(Tick{}));
    };
    std::string out = testing_x::run_captured(std::move(app));
    EXPECT_TRUE(seen->same_size);
    EXPECT_FALSE(seen->other_size) << "a new size needs a load, not an update";
    EXPECT_FALSE(seen->missing);
    EXPECT_FALSE(seen->short_bytes);
    EXPECT_NE(out.find("morrin: image_update_pixels(tile): size mismatch (w=8 h=8, 64 bytes given)"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    ASSERT_TRUE(seen->shot);
    const std::uint8_t* px = &seen->shot->pixels[(std::size_t(60) * seen->shot->width + 60) * 4];
    EXPECT_TRUE(blue_at_centre(*seen->shot)) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
}

}  // namespace
