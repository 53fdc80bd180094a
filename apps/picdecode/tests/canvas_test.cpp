// Large canvases at a size, through the decode child as the file manager's thumbnails (256)
// and the viewer (4096) ask for them: an animation's first frame on a canvas of 8192² costs
// the child the picture asked, never the canvas, and an animation's frames come fitted to the
// side asked; a Radiance picture of 8192² and a TGA without the footer of its second version
// (typed by its name) are decoded at a size.
#include <gtest/gtest.h>

#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/tests/made.hpp"

namespace picdecode_canvas_test {

namespace fs = std::filesystem;
using namespace picdecode;
using picdecode::testing::spill;
using veska::picture_test::Bytes;

constexpr std::int64_t child_max = std::int64_t{128} << 20;
constexpr int canvas = 8192;

// A TGA of w × h in run-length packets of one colour (BGR), bottom to top, without a footer.
Bytes footless_tga(int w, int h, std::array<std::uint8_t, 3> bgr) {
    Bytes t{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    veska::picture_test::put_le(t, static_cast<std::uint32_t>(w), 2);
    veska::picture_test::put_le(t, static_cast<std::uint32_t>(h), 2);
    t.insert(t.end(), {24, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 128)
            t.insert(t.end(), {static_cast<std::uint8_t>(127 + std::min(128, w - x)), bgr[0], bgr[1], bgr[2]});
    return t;
}

struct Case {
    const char* name;
    Bytes bytes;
    std::array<std::uint8_t, 3> rgb;
};

// Each picture decoded at both sides in the sandboxed child: fitted, of its own size and of its
// colour. The child of a thumbnail stays within 128 MB; at 4096 a child of the sanitized test
// build holds the sanitizer's quarantine of what it freed besides, so there the decoder's own
// heap is measured, in this process, where the meter counts it.
void expect_sized_and_small(const std::vector<Case>& cases) {
    testkit::Temp_Dir dir;
    ASSERT_TRUE(sandbox_available());
    for (const Case& c : cases) {
        const fs::path p = dir.path / c.name;
        spill(p, c.bytes);
        for (int side : {256, 4096}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(side));
            std::optional<Picture> got;
            const testkit::Tree_Peak peak = testkit::tree_resident_peak([&] { got = decode(p.string(), side); });
            ASSERT_TRUE(got);
            EXPECT_EQ(got->width, side);
            EXPECT_EQ(got->full_width, canvas);
            const std::uint8_t* mid =
                &got->pixels[(std::size_t(got->height / 2) * std::size_t(got->width) + std::size_t(got->width / 2)) * 4];
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], c.rgb[std::size_t(k)], 2) << k;
            if (side == 256) {
                EXPECT_LE(peak.below, child_max) << peak.below / (1 << 20) << " MiB";
            }
            got.reset();
            const testkit::Cost cost = testkit::cost_of([&] { got = decode_here(p.string(), side); });
            ASSERT_TRUE(got);
            if (testkit::heap_meter_available()) {
                EXPECT_LE(cost.peak_bytes, child_max) << cost.peak_bytes / (1 << 20) << " MiB";
            }
        }
    }
}

TEST(Canvas, FirstFramesOfALargeCanvasCostThePictureAsked) {
    using namespace veska::picture_test;
    expect_sized_and_small({
        {"one.gif", gif_of_screen(canvas, canvas, false), {255, 0, 0}},
        {"anim.webp",
         webp_animation(canvas, canvas, {{.w = canvas, .h = canvas, .argb = 0xFF0000FF}, {.w = 16, .h = 16}}),
         {0, 0, 255}},
    });
}

TEST(Canvas, RadianceAndAFootlessTgaAtASize) {
    using namespace veska::picture_test;
    // The grey the tone mapping gives, from a small picture of it.
    testkit::Temp_Dir dir;
    spill(dir.path / "small.hdr", grey_hdr(64, 64));
    auto small = decode_here((dir.path / "small.hdr").string(), 64);
    ASSERT_TRUE(small);
    const std::array<std::uint8_t, 3> grey{small->pixels[0], small->pixels[1], small->pixels[2]};
    expect_sized_and_small({
        {"grey.hdr", grey_hdr(canvas, canvas), grey},
        {"green.tga", footless_tga(canvas, canvas, {0, 200, 0}), {0, 200, 0}},
    });
}

// The TGA's type comes from its name only where the bytes can't tell, and its header decides:
// the same bytes under another name are nothing, and bytes that are no TGA under its name too.
TEST(Canvas, ATgaIsTypedByItsNameAndItsHeaderDecides) {
    testkit::Temp_Dir dir;
    const Bytes tga = footless_tga(30, 20, {0, 0, 255});
    struct Named {
        const char* name;
        Bytes bytes;
        bool read;
    };
    const Named cases[] = {
        {"red.tga", tga, true},
        {"RED.TGA", tga, true},
        {"red.bin", tga, false},
        {"junk.tga", Bytes(64, 0xEE), false},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(c.name);
        spill(dir.path / c.name, c.bytes);
        auto got = decode_here((dir.path / c.name).string(), 16);
        EXPECT_EQ(got.has_value(), c.read);
        if (got) {
            EXPECT_EQ(got->pixels[0], 255);
        }
    }
}

// The frames of an animation on a canvas larger than the side asked come fitted to it; asked
// at no size they come as the canvas.
TEST(Canvas, AnAnimationsFramesComeFittedToTheSideAsked) {
    using namespace veska::picture_test;
    testkit::Temp_Dir dir;
    const fs::path p = dir.path / "anim.webp";
    spill(p, webp_animation(
                 2000, 1000,
                 {{.w = 2000, .h = 1000, .argb = 0xFFFF0000}, {.x = 0, .w = 1000, .h = 1000, .argb = 0xFF00FF00}}));
    struct Asked {
        int side, w, h;
    };
    for (const Asked& a : {Asked{500, 500, 250}, Asked{0, 2000, 1000}, Asked{4096, 2000, 1000}}) {
        SCOPED_TRACE(a.side);
        auto f = frames_open(p.string(), nullptr, a.side);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->width, a.w);
        EXPECT_EQ(f->height, a.h);
        std::vector<std::uint8_t> px(std::size_t(a.w) * std::size_t(a.h) * 4);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(frames_next(*f, px)) << k;
            // The right half stays red; the left half turns green at the second frame.
            EXPECT_EQ(px[std::size_t(a.w - 1) * 4], 255);
            EXPECT_EQ(px[1], k == 1 ? 255 : 0);
        }
        frames_close(*f);
    }
}

}  // namespace picdecode_canvas_test
