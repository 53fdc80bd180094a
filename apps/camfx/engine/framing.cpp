// "Keep me in frame": a target rectangle from each new mask (the head near the top, the body
// filling the picture), the shown rectangle gliding 7 % of the way there each frame, and the
// frame and its mask cropped to the shown rectangle before the other effects.
#include <algorithm>
#include <cmath>

#include "apps/camfx/engine/fx.hpp"

namespace camfx {

namespace {

constexpr int G = grid_side;

// The scale goes first because it bounds the position: at 0.8 the corner may lie between 0 and
// 0.2, which keeps the rectangle inside the frame.
Frame_Rect clamped(Frame_Rect r) {
    r.scale = std::clamp(r.scale, 0.5f, 1.0f);
    r.x = std::clamp(r.x, 0.f, 1 - r.scale);
    r.y = std::clamp(r.y, 0.f, 1 - r.scale);
    return r;
}

// The crop: each output pixel samples the frame bilinearly inside the shown rectangle.
void crop_part(void* user, int part, int parts) {
    auto& fx = *static_cast<Fx*>(user);
    const Frame_Rect v = fx.view_rect;
    const Column_Table& t = fx.crop_columns;
    auto rows = crew_share(fx.h, part, parts);
    for (int r = rows.first; r < rows.end; ++r) {
        // The halves map pixel centres to pixel centres. With height 720, scale 0.5 and y 0.25,
        // row 0 samples at 0.25 + 180 - 0.5 = 179.75, a quarter of row 179 and three quarters of
        // row 180.
        const float sy = std::clamp((float(r) + 0.5f) * v.scale + v.y * float(fx.h) - 0.5f, 0.f, float(fx.h - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, fx.h - 1);
        const float ty = sy - float(y0);
        const std::uint8_t* top = fx.src + std::size_t(y0) * std::size_t(fx.w) * 4;
        const std::uint8_t* bottom = fx.src + std::size_t(y1) * std::size_t(fx.w) * 4;
        std::uint8_t* out = &fx.crop[std::size_t(r) * std::size_t(fx.w) * 4];
        for (int c = 0; c < fx.w; ++c) {
            const int l = t.left[c] * 4, rt = t.right[c] * 4;
            const float f = t.fraction[c];
            for (int k = 0; k < 4; ++k) {
                float a = float(top[l + k]) * (1 - f) + float(top[rt + k]) * f;
                float b = float(bottom[l + k]) * (1 - f) + float(bottom[rt + k]) * f;
                out[c * 4 + k] = std::uint8_t(std::min(a * (1 - ty) + b * ty + 0.5f, 255.f));
            }
        }
    }
}

}  // namespace

// Measures the person in the mask, cells above 0.5 counting, and fits a rectangle in fractions of
// the frame.
Frame_Rect framing_aim(const float* mask) {
    int count[G];
    int top = -1, bottom = -1, total = 0;
    for (int r = 0; r < G; ++r) {
        count[r] = 0;
        for (int c = 0; c < G; ++c) count[r] += mask[r * G + c] > 0.5f;
        total += count[r];
        // A row with a single cell is taken for noise and can't become the top or bottom, though
        // it counts in the total.
        if (count[r] >= 2) {
            if (top < 0) top = r;
            bottom = r;
        }
    }
    // 656 cells are about 1 % of a 256 x 256 grid. With less than that the default rectangle is
    // returned, which fx_apply shows uncropped.
    if (top < 0 || total < 656) return {};
    // The head is taken as the top quarter of the body: rows 60 to 220 give 60 to 100. Centring on
    // it keeps an outstretched arm from pulling the view sideways.
    const int head_end = std::min(top + std::max((bottom - top) / 4, 2), G - 1);
    long sum = 0;
    int n = 0;
    for (int r = top; r <= head_end; ++r)
        for (int c = 0; c < G; ++c)
            if (mask[r * G + c] > 0.5f) {
                sum += c;
                ++n;
            }
    const float cx = 0.5f + float(sum) / float(n < 2 ? 1 : n);
    Frame_Rect aim;
    // A body over rows 64 to 191 is 0.5 of the height and gives 0.5 * 1.25 + 0.1 = 0.725. The top
    // of the head then lies 12 % of the view below its upper edge, unless the frame's edge forbids
    // it.
    aim.scale = std::clamp((float(bottom + 1) / G - float(top) / G) * 1.25f + 0.1f, 0.5f, 1.0f);
    aim.x = std::clamp(cx / G - 0.5f * aim.scale, 0.f, 1 - aim.scale);
    aim.y = std::clamp(float(top) / G - 0.12f * aim.scale, 0.f, 1 - aim.scale);
    return aim;
}

// Keeps the old target until the new aim differs enough, so small changes of the mask don't move
// the view. The tolerance shrinks with the view: at scale 0.5 a shift of 0.02 of the frame is the
// limit.
Frame_Rect framing_target(Frame_Rect target, const float* mask) {
    const Frame_Rect aim = framing_aim(mask);
    const bool moved = std::abs(aim.x - target.x) > 0.04f * target.scale ||
                       std::abs(aim.y - target.y) > 0.04f * target.scale ||
                       std::abs(aim.scale - target.scale) > 0.05f * target.scale;
    return moved ? aim : target;
}

Frame_Rect framing_step(Frame_Rect now, Frame_Rect target) {
    target = clamped(target);  // so that a settled view is exactly the target
    now.x += (target.x - now.x) * 0.07f;
    now.y += (target.y - now.y) * 0.07f;
    now.scale += (target.scale - now.scale) * 0.07f;
    // Steps of 7 % only ever approach the target, so the last bit is jumped. Without that the view
    // would not become exactly the default rectangle, the test by which fx_apply stops cropping.
    if (std::abs(now.x - target.x) <= 0.0005f && std::abs(now.y - target.y) <= 0.0005f &&
        std::abs(now.scale - target.scale) <= 0.0005f)
        now = target;
    return clamped(now);
}

void framing_crop(Fx& fx) {
    const Frame_Rect v = fx.view_rect;
    const std::size_t bytes = std::size_t(fx.w) * std::size_t(fx.h) * 4;
    if (fx.crop.size() != bytes) fx.crop.assign(bytes, 0);
    Column_Table& t = fx.crop_columns;
    t.left.resize(std::size_t(fx.w));
    t.right.resize(std::size_t(fx.w));
    t.fraction.resize(std::size_t(fx.w));
    // The horizontal positions are the same for every row, so they are worked out once here,
    // before crew_run, and the parts only read them.
    for (int c = 0; c < fx.w; ++c) {
        const float x = std::clamp((float(c) + 0.5f) * v.scale + v.x * float(fx.w) - 0.5f, 0.f, float(fx.w - 1));
        t.left[c] = int(x);
        t.right[c] = std::min(t.left[c] + 1, fx.w - 1);
        t.fraction[c] = x - float(t.left[c]);
    }
    crew_run(*fx.crew, crop_part);
    // Each cell's centre goes through the same rectangle as the pixels, so the mask stays aligned
    // with the cropped picture. Without a valid mask the old values stay and must not be used.
    if (fx.mask_valid)
        for (int r = 0; r < G; ++r)
            for (int c = 0; c < G; ++c)
                fx.cropped_mask[r * G + c] = grid_at(fx.smoothed, -0.5f + G * (v.x + v.scale * (float(c) + 0.5f) / G),
                                                     -0.5f + G * (v.y + v.scale * (float(r) + 0.5f) / G));
}

}  // namespace camfx
