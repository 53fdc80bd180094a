// On-demand clipboard forms on one thread: which pictures are offered and what PNG they
// become, and what files still being made hand out for each outcome and deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "veska/clip/clip_later.hpp"

using namespace veska;

namespace {

Image picture(int w, int h, std::uint8_t alpha, std::size_t short_by = 0) {
    Image img;
    img.width = w;
    img.height = h;
    std::size_t n = std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)) * 4;
    img.pixels.assign(n - std::min(n, short_by), 0x40);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = alpha;
    return img;
}

std::string text(std::span<const std::uint8_t> b) {
    return {b.begin(), b.end()};
}

}  // namespace

TEST(Clip_Later, APictureBecomesAPngOfItsOwnPixelsWhenItsSizeIsSound) {
    struct Case {
        const char* name;
        Image img;
        bool offered;
        std::uint8_t colour_type = 0;  // IHDR's: 2 RGB, 6 RGBA
    };
    Case cases[] = {
        {"opaque", picture(3, 2, 255), true, 2},
        {"translucent", picture(2, 2, 128), true, 6},
        {"no width", picture(0, 4, 255), false},
        {"pixels short of its size", picture(4, 4, 255, 1), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Clip_Later* l = clip_picture_make(c.img);
        ASSERT_EQ(l != nullptr, c.offered);
        if (!l) continue;
        c.img.pixels.assign(c.img.pixels.size(), 0);  // the form keeps a copy of its own
        std::span<const std::uint8_t> png = l->wait(*l);
        ASSERT_GT(png.size(), 33u);
        EXPECT_TRUE(png_sound(png));
        EXPECT_EQ(png[25], c.colour_type);
        EXPECT_NE(text(png).find("sRGB"), std::string::npos);
        std::optional<Image> back = image_load(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, c.img.width);
        EXPECT_EQ(back->pixels[0], 0x40);
        platform::clip_later_drop(l);  // the encoder let go of its own
    }
}

TEST(Clip_Later, ASideBeyondTwoToTheTwentiethIsNotOfferedWithoutOverflowing) {
    // 2^20 + 1 by 2^11 needs more than 2^32 bytes: a 32-bit product would wrap to a small
    // number that a short buffer satisfies.
    Image img;
    img.width = (1 << 20) + 1;
    img.height = 1 << 11;
    img.pixels.resize(64);
    EXPECT_EQ(clip_picture_make(img), nullptr);
    img.width = 1 << 20;
    img.height = 1 << 10;  // 2^32 bytes asked, 64 there
    EXPECT_EQ(clip_picture_make(img), nullptr);
}

TEST(Clip_Later, FilesStillBeingMadeAreHandedOutOnlyOnceReady) {
    struct Case {
        const char* name;
        int outcome;  // 1 ready, 2 failed, 0 none before the deadline
        bool handed;
    };
    const Case cases[] = {{"ready", 1, true}, {"failed", 2, false}, {"past the deadline", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files_Wait* w = files_wait_make();
        files_wait_deadline(*w, monotonic_ns() + 20'000'000);  // 20 ms
        files_wait_deadline(*w, monotonic_ns() + files_wait_ns);
        EXPECT_LT(w->deadline.load(), monotonic_ns() + 1'000'000'000) << "the first deadline holds";
        std::string uris = "file:///tmp/a%20b\r\n";
        platform::Clip_Later* f = file_form_make({uris.begin(), uris.end()}, w);
        ASSERT_NE(f, nullptr);
        if (c.outcome) {
            EXPECT_TRUE(files_wait_announce(*w, c.outcome == 1));
            EXPECT_FALSE(files_wait_announce(*w, c.outcome != 1)) << "only the first outcome counts";
        }
        EXPECT_EQ(text(f->wait(*f)), c.handed ? uris : "");
        files_wait_release(w);  // the producer's reference; the form still holds one
        EXPECT_EQ(text(f->wait(*f)), c.handed ? uris : "");
        platform::clip_later_drop(f);
    }
}
