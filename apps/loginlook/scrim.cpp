/*
 * Draws a vertical fade as a column of flat black bands. scrim asks scrim_bands for the count and
 * scrim_band for each height and alpha; both rest on band_step, so the heights add up to the
 * whole.
 */
#include <algorithm>
#include <cmath>

#include "apps/loginlook/loginlook.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"

namespace loginlook {

namespace {
float band_step(float h) {
    // A step just over a 64th of the height: 1080 gives 17, so 63 full bands and one of 9.
    return std::floor(h * 0.015625f) + 1;
}
}  // namespace

int scrim_bands(float h) {
    // Written this way round, the test also catches NaN.
    if (!(h > 0)) return 1;
    return static_cast<int>(h / band_step(h)) + 1;
}

Band scrim_band(float h, float top, float bottom, int i) {
    float step = band_step(std::max(h, 0.0f));
    int count = scrim_bands(h) - 1;
    float t = std::clamp((static_cast<float>(i) + 0.5f) / static_cast<float>(count + 1), 0.0f, 1.0f);
    Band b;
    // The last band gets what is left, possibly nothing.
    b.height = std::max(0.0f, std::min(step, h - static_cast<float>(i) * step));
    b.alpha = top + (bottom - top) * t * t * (3 - 2 * t);
    return b;
}

void scrim(veska::Ui& ui, float w, float h, float top, float bottom) {
    veska::column(ui,
                  {.align = veska::Align::Stretch, .width = w, .height = h, .animate = false});  // bands never glide
    int bands = scrim_bands(h);
    for (int i = 0; i < bands; ++i) {
        Band b = scrim_band(h, top, bottom, i);
        veska::container(ui, {.width = w, .height = b.height, .bg = {0, 0, 0, b.alpha}},
                         static_cast<std::uint64_t>(i) + 1);
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace loginlook
