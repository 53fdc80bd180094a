// Shadow pictures drawn on the CPU beside pixman: both sides make the same premultiplied
// ARGB picture of a soft shadow — a rounded box (radius 12) inset by sigma 22, blurred
// with a Gaussian of sigma / 2 — at 1920² and 4096². The compositor evaluates the blur in
// closed form (shader_fx.cpp); pixman fills the box and blurs it with its
// separable-convolution filter of the same Gaussian, one pass across and one down. The label gives both times per
// picture and their ratio (above 1: pixman is faster).
#include <benchmark/benchmark.h>

#include "comp/effects/shader_fx.hpp"

#include <pixman.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace comp;

namespace {

constexpr int radius = 12;
constexpr float sigma = 22;

// The rounded box in an a8 mask, then blurred into the picture with pixman's filter.
void pixman_shadow(int side, std::vector<std::uint8_t>& mask, std::vector<std::uint32_t>& out) {
    const int stride = (side + 3) & ~3;
    mask.assign(static_cast<std::size_t>(stride) * side, 0);
    const double x0 = sigma, x1 = side - sigma, r = radius;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (px < x0 || px > x1 || py < x0 || py > x1) continue;
            const double cx = std::clamp(px, x0 + r, x1 - r), cy = std::clamp(py, x0 + r, x1 - r);
            if (std::hypot(px - cx, py - cy) <= r) mask[static_cast<std::size_t>(y) * stride + x] = 255;
        }
    std::vector<std::uint8_t> across(mask.size());
    // pixman's Gaussian kernel has a deviation of √2 / 2 at scale 1; one pass each way, as
    // the filter is separable (one two-dimensional pass would take every tap of both).
    const auto blur = [&](std::uint8_t* from, std::uint8_t* to, bool horizontal) {
        pixman_image_t* src =
            pixman_image_create_bits(PIXMAN_a8, side, side, reinterpret_cast<std::uint32_t*>(from), stride);
        pixman_image_t* dst =
            pixman_image_create_bits(PIXMAN_a8, side, side, reinterpret_cast<std::uint32_t*>(to), stride);
        const pixman_fixed_t wide = pixman_double_to_fixed(sigma / 2 / std::sqrt(0.5)), one = pixman_fixed_1;
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, horizontal ? wide : one, horizontal ? one : wide, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
            horizontal ? PIXMAN_KERNEL_GAUSSIAN : PIXMAN_KERNEL_IMPULSE,
            horizontal ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_GAUSSIAN, 1, 1);
        pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, side, side);
        free(params);
        pixman_image_unref(src);
        pixman_image_unref(dst);
    };
    blur(mask.data(), across.data(), true);
    blur(across.data(), mask.data(), false);
    // The blurred coverage as a black premultiplied picture.
    pixman_image_t* cover =
        pixman_image_create_bits(PIXMAN_a8, side, side, reinterpret_cast<std::uint32_t*>(mask.data()), stride);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, out.data(), side * 4);
    pixman_color_t black = {0, 0, 0, 0xffff};
    pixman_image_t* colour = pixman_image_create_solid_fill(&black);
    pixman_image_composite32(PIXMAN_OP_SRC, colour, cover, dst, 0, 0, 0, 0, 0, 0, side, side);
    pixman_image_unref(colour);
    pixman_image_unref(cover);
    pixman_image_unref(dst);
}

void shadow_picture_vs_pixman(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const Shadow_Key key = {side, side, radius, sigma, {0, 0, 0, 1}, {}, {}};
    std::vector<std::uint32_t> ours(static_cast<std::size_t>(side) * side), theirs(ours.size());
    std::vector<std::uint8_t> mask;
    double ours_s = 0, theirs_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        shadow_pixels(key, ours.data(), side);
        const auto t1 = std::chrono::steady_clock::now();
        pixman_shadow(side, mask, theirs);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        theirs_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    // How far apart the two pictures are, so the rows are seen to do the same work.
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(ours[i] >> 24) - static_cast<int>(theirs[i] >> 24)));
    char label[200];
    std::snprintf(label, sizeof label,
                  "closed form %.1f ms, pixman fill+blur %.1f ms, ratio %.3f; alpha apart by %d/255 at most",
                  ours_s / n * 1e3, theirs_s / n * 1e3, ours_s / theirs_s, worst);
    state.SetLabel(label);
}
BENCHMARK(shadow_picture_vs_pixman)->Arg(1920)->Arg(4096)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
