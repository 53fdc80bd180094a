// A renderer on the software driver with the validation layer on; any validation error
// fails the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "gpu/internal.hpp"

namespace gpu_test {

// Gives each test a renderer of its own, with helpers to draw and to check pixels. A test makes a
// target with `offscreen`, passes it to `draw` and picks colours from the returned bytes with
// `pixel`; the sRGB functions and `byte_of` help work out the expected values. Validation errors
// are counted after `destroy`, so those raised while tearing down fail the test too.
struct Gpu : testing::Test {
    std::unique_ptr<gpu::Renderer> owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;

    void SetUp() override {
        setenv("VESKA_VALIDATE", "1", 1);
        auto ok = gpu::init(r, {});
        ASSERT_TRUE(ok) << ok.error();
        ASSERT_TRUE(r.validation) << "the validation layer is not installed";
    }
    void TearDown() override {
        gpu::destroy(r);
        EXPECT_EQ(r.validation_errors, 0) << "validation errors (see the gpu: lines above)";
    }

    gpu::Target offscreen(std::uint32_t w, std::uint32_t h, bool transparent = false) {
        auto t = gpu::target_add_offscreen(r, {w, h}, transparent);
        EXPECT_TRUE(t) << r.last_error;
        // A failed creation is recorded and yields an empty target, as ASSERT macros cannot be
        // used in a function returning a value.
        return t ? *t : gpu::Target{};
    }

    // Draws one frame and reads the image back.
    std::vector<std::uint8_t> draw(gpu::Target t, std::span<const gpu::Cmd> cmds, gpu::Vec4 clear = {0, 0, 0, 1}) {
        EXPECT_EQ(gpu::render(r, t, cmds, clear, {}), gpu::Render_Result::OK) << r.last_error;
        auto px = gpu::target_read(r, t);
        EXPECT_TRUE(px) << px.error();
        return px ? *px : std::vector<std::uint8_t>{};
    }
};

inline float srgb_encode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x < 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}
inline float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
inline int byte_of(float x) { return int(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); }

struct Rgba {
    int r, g, b, a;
};
inline Rgba pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    // Rows are tightly packed, four bytes a pixel: with w = 4, pixel (1, 2) starts at (2 * 4 + 1)
    // * 4 = 36.
    const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace gpu_test
