/*
 * Applies the camera effects to an RGBA frame in place. fx_apply shrinks the frame to a small
 * picture, gets a person mask for it, smooths that over time and optionally crops the frame. The
 * guided filter then turns the mask into two coefficient grids, from which composite_part computes
 * each pixel's share of person and background. All passes work on buffers in the one Fx, split
 * among the crew by rows or columns, and each pass needs the results of those before it.
 */
#include "apps/camfx/engine/fx.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "apps/camfx/pictures/pictures.hpp"

namespace camfx {

namespace {

constexpr int G = grid_side;

float luma_of(float r, float g, float b) { return (0.299f * r + 0.587f * g + 0.114f * b) / 255.f; }

}  // namespace

// Bilinear lookup in grid cells, whole numbers being cell centres. Positions outside are moved to
// the edge, so callers may pass -0.5 and the like.
float grid_at(const std::vector<float>& grid, float x, float y) {
    x = std::clamp(x, 0.f, float(G - 1));
    y = std::clamp(y, 0.f, float(G - 1));
    int x0 = int(x), y0 = int(y);
    int x1 = std::min(x0 + 1, G - 1), y1 = std::min(y0 + 1, G - 1);
    float fx = x - x0, fy = y - y0;
    float top = grid[y0 * G + x0] * (1 - fx) + grid[y0 * G + x1] * fx;
    float bottom = grid[y1 * G + x0] * (1 - fx) + grid[y1 * G + x1] * fx;
    return top * (1 - fy) + bottom * fy;
}

namespace {

// The small picture: the source rectangle squeezed into 256 × 256 by integer means.
void squash_part(void* user, int part, int parts) {
    auto& fx = *static_cast<Fx*>(user);
    int x_first[G], x_end[G];
    for (int i = 0; i < G; ++i) {
        // Both ends are kept inside the frame and at least one pixel apart, so a cell is never
        // empty and the division by n below holds. A width of 1280 gives cell 1 the pixels 5 to 9;
        // a width of 100 makes neighbouring cells share pixels.
        x_first[i] = std::min(int((float(i) / G * fx.rect_scale + fx.rect_x) * fx.w), fx.w - 1);
        x_end[i] = std::min(std::max(int((float(i + 1) / G * fx.rect_scale + fx.rect_x) * fx.w), x_first[i] + 1), fx.w);
    }
    auto rows = crew_share(G, part, parts);
    for (int j = rows.first; j < rows.end; ++j) {
        int y0 = std::min(int((float(j) / G * fx.rect_scale + fx.rect_y) * fx.h), fx.h - 1);
        int y1 = std::min(std::max(int((float(j + 1) / G * fx.rect_scale + fx.rect_y) * fx.h), y0 + 1), fx.h);
        for (int i = 0; i < G; ++i) {
            std::uint64_t r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* p = fx.src + (std::size_t(y) * fx.w + x_first[i]) * 4;
                for (int x = x_first[i]; x < x_end[i]; ++x, p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            std::uint64_t n = std::uint64_t(y1 - y0) * (x_end[i] - x_first[i]);
            std::uint8_t* o = &fx.small[(std::size_t(j) * G + i) * 3];
            o[0] = std::uint8_t(r / n);
            o[1] = std::uint8_t(g / n);
            o[2] = std::uint8_t(b / n);
        }
    }
}

// Steadies the mask over time. The first two masks after a start or a gap are taken as they are,
// as the median needs two earlier ones.
void smooth_mask(Fx& fx) {
    bool follow = fx.mask_valid && fx.history == 2;
    for (int k = 0; k < grid_cells; ++k) {
        if (follow) {
            int a = fx.mask[k], b = fx.prev[k], c = fx.prev2[k];
            // The median of the last three masks: a cell that reads 0, 0 and then 255 stays at 0,
            // so a flicker of one frame is dropped, at the cost of one frame's delay.
            float m = float(std::max(std::min(a, b), std::min(std::max(a, b), c))) / 255.f;
            float d = m - fx.smoothed[k];
            // Larger changes are followed faster: a difference of 0.2 moves by 0.7 of itself,
            // 0.14, while one of 0.5 or more is taken over whole.
            fx.smoothed[k] += d * std::clamp(std::abs(d) + 0.5f, 0.f, 1.f);
        } else {
            fx.smoothed[k] = fx.mask[k] / 255.f;
        }
    }
    // The swap moves the previous mask into prev2 without a copy; the oldest one, now in prev, is
    // then overwritten.
    std::swap(fx.prev2, fx.prev);
    fx.prev = fx.mask;
    fx.history = std::min(fx.history + 1, 2);
    fx.mask_valid = true;
}

// Fits the mask `p` as a * brightness + b around each cell. Evaluated later with the brightness of
// the full-size pixels, the coefficients give the coarse mask edges that follow the picture.
// fx.small must show the same view as `p`, or the two don't line up.
void guided_filter(Fx& fx, const std::vector<float>& p) {
    for (int k = 0; k < grid_cells; ++k) {
        const std::uint8_t* s = &fx.small[std::size_t(k) * 3];
        fx.luma[k] = luma_of(s[0], s[1], s[2]);
    }
    box(fx.luma.data(), fx.mean_i.data(), fx.scratch.data());
    box(p.data(), fx.mean_p.data(), fx.scratch.data());
    // mean_a serves as a work buffer for the products until the end, when it receives its real
    // content.
    for (int k = 0; k < grid_cells; ++k) fx.mean_a[k] = fx.luma[k] * fx.luma[k];
    box(fx.mean_a.data(), fx.corr_i.data(), fx.scratch.data());
    for (int k = 0; k < grid_cells; ++k) fx.mean_a[k] = fx.luma[k] * p[k];
    box(fx.mean_a.data(), fx.corr_ip.data(), fx.scratch.data());
    for (int k = 0; k < grid_cells; ++k) {
        // Covariance over variance. Where brightness is nearly constant the 0.004 outweighs the
        // variance, so a goes to 0 and b to the mask's local mean; it also keeps a flat area from
        // dividing by zero.
        float a = (fx.corr_ip[k] - fx.mean_i[k] * fx.mean_p[k]) / (fx.corr_i[k] - fx.mean_i[k] * fx.mean_i[k] + 0.004f);
        // From here corr_i and corr_ip hold a and b. Each cell's old values are used up by now, so
        // no further grids are needed.
        fx.corr_i[k] = a;
        fx.corr_ip[k] = fx.mean_p[k] - a * fx.mean_i[k];
    }
    box(fx.corr_i.data(), fx.mean_a.data(), fx.scratch.data());
    box(fx.corr_ip.data(), fx.mean_b.data(), fx.scratch.data());
}

// The quarter picture: mean colours, each weighted so that the person hardly counts.
void quarter_part(void* user, int part, int parts) {
    auto& fx = *static_cast<Fx*>(user);
    auto rows = crew_share(fx.sh, part, parts);
    for (int y = rows.first; y < rows.end; ++y) {
        // Integer bounds leave no gap between neighbouring blocks, and the max keeps a block at
        // least one pixel high when the frame is smaller than four pixels.
        int y0 = fx.h * y / fx.sh, y1 = std::max(fx.h * (y + 1) / fx.sh, y0 + 1);
        float my = (y + 0.5f) * G / fx.sh - 0.5f;
        for (int x = 0; x < fx.sw; ++x) {
            int x0 = fx.w * x / fx.sw, x1 = std::max(fx.w * (x + 1) / fx.sw, x0 + 1);
            std::uint64_t r = 0, g = 0, b = 0;
            for (int yy = y0; yy < y1; ++yy) {
                const std::uint8_t* p = fx.src + (std::size_t(yy) * fx.w + x0) * 4;
                for (int xx = x0; xx < x1; ++xx, p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            float n = float(std::uint64_t(y1 - y0) * (x1 - x0));
            float mr = r / n, mg = g / n, mb = b / n;
            float mx = (x + 0.5f) * G / fx.sw - 0.5f;
            // Uses the coefficient grids, so guided_filter must have run for this frame. fx_apply
            // ensures it by choosing the blur only with a valid mask.
            float person = grid_at(fx.mean_a, mx, my) * luma_of(mr, mg, mb) + grid_at(fx.mean_b, mx, my);
            // A value of 0.25 or less keeps the full weight, 0.5 leaves 0.5 squared = 0.25, and
            // from 0.75 up only the 0.0001 remains.
            float keep = 1 - std::clamp((person - 0.25f) * 2, 0.f, 1.f);
            // The small constant keeps the later division by the blurred weight defined in areas
            // that are all person.
            float weight = keep * keep + 0.0001f;
            float* q = &fx.quarter[(std::size_t(y) * fx.sw + x) * 4];
            // Colours are stored multiplied by their weight, so the blur can add them up and
            // blur_prepare can divide by the weight blurred alongside. This keeps the person's
            // colours from bleeding into the background.
            q[0] = mr * weight;
            q[1] = mg * weight;
            q[2] = mb * weight;
            q[3] = weight;
        }
    }
}

// The mean within the radius of `n` records of four floats `step` records apart.
void blur_line(const float* in, float* out, int n, std::size_t step, int radius) {
    // A running sum: each record enters and leaves once, so the cost doesn't depend on the radius.
    // At the ends the window shrinks: with radius 2, record 0 is the mean of records 0 to 2. `in`
    // and `out` must not overlap, as records already passed are read again to be subtracted.
    float sum[4] = {0, 0, 0, 0};
    int lo = 0, hi = 0;  // records [lo, hi) in the sum
    for (int i = 0; i < n; ++i) {
        int want_lo = std::max(i - radius, 0), want_hi = std::min(i + radius + 1, n);
        for (; hi < want_hi; ++hi)
            for (int c = 0; c < 4; ++c) sum[c] += in[hi * step * 4 + c];
        for (; lo < want_lo; ++lo)
            for (int c = 0; c < 4; ++c) sum[c] -= in[lo * step * 4 + c];
        float count = float(hi - lo);
        for (int c = 0; c < 4; ++c) out[i * step * 4 + c] = sum[c] / count;
    }
}

void blur_rows_part(void* user, int part, int parts) {
    auto& fx = *static_cast<Fx*>(user);
    auto rows = crew_share(fx.sh, part, parts);
    for (int y = rows.first; y < rows.end; ++y) {
        std::size_t at = std::size_t(y) * fx.sw * 4;
        blur_line(&fx.quarter[at], &fx.quarter_twin[at], fx.sw, 1, fx.radius);
    }
}

void blur_columns_part(void* user, int part, int parts) {
    auto& fx = *static_cast<Fx*>(user);
    // Split by columns, since each line runs down the whole height. Records of different columns
    // never coincide, so the parts don't write to the same place.
    auto cols = crew_share(fx.sw, part, parts);
    for (int x = cols.first; x < cols.end; ++x)
        blur_line(&fx.quarter_twin[std::size_t(x) * 4], &fx.quarter[std::size_t(x) * 4], fx.sh, fx.sw, fx.radius);
}

void blur_prepare(Fx& fx) {
    crew_run(*fx.crew, quarter_part);
    fx.radius = blur_radius(fx.settings.blur);
    // Three rounds of a plain mean come close to a Gaussian blur. Each round goes from quarter to
    // quarter_twin and back, so the result ends up in quarter.
    for (int i = 0; i < 3; ++i) {
        crew_run(*fx.crew, blur_rows_part);
        crew_run(*fx.crew, blur_columns_part);
    }
    // Only after the last round: dividing earlier would lose the weights that the following rounds
    // need.
    for (std::size_t k = 0; k < fx.quarter.size(); k += 4)
        for (int c = 0; c < 3; ++c) fx.quarter[k + c] /= fx.quarter[k + 3];
}

// Blends person and background for its rows. src and dst may be the same frame, because a pixel is
// read from src only at its own position before it is written.
void composite_part(void* user, int part, int parts) {
    auto& fx = *static_cast<Fx*>(user);
    // Every part has its own row buffers, so the threads don't overwrite each other's.
    auto& s = fx.parts[part];
    auto rows = crew_share(fx.h, part, parts);
    for (int r = rows.first; r < rows.end; ++r) {
        // The vertical interpolation is done once per row; the pixel loop then interpolates only
        // between two columns.
        if (fx.mask_valid) {
            float my = std::clamp((r + 0.5f) * G / fx.h - 0.5f, 0.f, float(G - 1));
            int y0 = int(my), y1 = std::min(y0 + 1, G - 1);
            float f = my - y0;
            for (int i = 0; i < G; ++i) {
                s.row_a[i] = fx.mean_a[y0 * G + i] * (1 - f) + fx.mean_a[y1 * G + i] * f;
                s.row_b[i] = fx.mean_b[y0 * G + i] * (1 - f) + fx.mean_b[y1 * G + i] * f;
            }
        }
        if (fx.mode == 1) {
            float qy = std::clamp(fx.sh * (r + 0.5f) / fx.h - 0.5f, 0.f, float(fx.sh - 1));
            int y0 = int(qy), y1 = std::min(y0 + 1, fx.sh - 1);
            float f = qy - y0;
            for (int x = 0; x < fx.sw; ++x)
                for (int c = 0; c < 3; ++c)
                    s.row_q[x * 3 + c] = fx.quarter[(std::size_t(y0) * fx.sw + x) * 4 + c] * (1 - f) +
                                         fx.quarter[(std::size_t(y1) * fx.sw + x) * 4 + c] * f;
        }
        const std::uint8_t* in = fx.src + std::size_t(r) * fx.w * 4;
        std::uint8_t* out = fx.dst + std::size_t(r) * fx.w * 4;
        for (int c = 0; c < fx.w; ++c) {
            float px[3] = {float(in[c * 4]), float(in[c * 4 + 1]), float(in[c * 4 + 2])};
            // Without a mask the whole frame counts as person and gets the person's light table.
            float p = 1;
            if (fx.mask_valid) {
                int l = fx.to_grid.left[c], rt = fx.to_grid.right[c];
                float f = fx.to_grid.fraction[c];
                float a = s.row_a[l] * (1 - f) + s.row_a[rt] * f;
                float b = s.row_b[l] * (1 - f) + s.row_b[rt] * f;
                p = person_weight(a * luma_of(px[0], px[1], px[2]) + b);
            }
            float person[3] = {px[0], px[1], px[2]};
            float bg[3] = {px[0], px[1], px[2]};
            if (fx.settings.light)
                for (int k = 0; k < 3; ++k) {
                    person[k] = fx.person_table[k][in[c * 4 + k]];
                    bg[k] = fx.background_table[k][in[c * 4 + k]];
                }
            // A picture or blur replaces the background completely, including the value from the
            // light's background table.
            if (fx.mode == 2) {
                const std::uint8_t* q = &fx.covered[(std::size_t(r) * fx.w + c) * 4];
                for (int k = 0; k < 3; ++k) bg[k] = q[k];
            } else if (fx.mode == 1) {
                int l = fx.to_quarter.left[c], rt = fx.to_quarter.right[c];
                float f = fx.to_quarter.fraction[c];
                for (int k = 0; k < 3; ++k) bg[k] = s.row_q[l * 3 + k] * (1 - f) + s.row_q[rt * 3 + k] * f;
            }
            // p = 1 gives the person's colour and p = 0 the background's; 0.5 is added to round to
            // the nearest value.
            for (int k = 0; k < 3; ++k)
                out[c * 4 + k] = std::uint8_t(std::clamp(bg[k] + (person[k] - bg[k]) * p + 0.5f, 0.f, 255.f));
            out[c * 4 + 3] = 255;
        }
    }
}

}  // namespace

// Integer arithmetic turns the setting into a radius in quarter-size pixels: 1 gives 0 + 1 = 1, 50
// gives 6 + 1 = 7 and 100 gives 13. Settings outside 1 to 100 are clamped first.
int blur_radius(int blur) { return std::clamp(blur, 1, 100) * 12 / 100 + 1; }

// Steepens the matte's soft edge: up to 0.25 is all background, 0.5 stays 0.5, and from 0.75 on is
// all person.
float person_weight(float matte) { return std::clamp((matte - 0.25f) * 2, 0.f, 1.f); }

// For each of `n` pixels, the two of `m` cells around its centre and the share of the right one.
// With 1280 pixels on 256 cells, pixel 5 lies at 5.5 * 0.2 - 0.5 = 0.6: cells 0 and 1, fraction
// 0.6. At the right edge both are the last cell.
void columns(int n, int m, Column_Table& t) {
    t.left.resize(n);
    t.right.resize(n);
    t.fraction.resize(n);
    for (int c = 0; c < n; ++c) {
        float x = std::clamp((c + 0.5f) * m / n - 0.5f, 0.f, float(m - 1));
        t.left[c] = int(x);
        t.right[c] = std::min(t.left[c] + 1, m - 1);
        t.fraction[c] = x - t.left[c];
    }
}

// The mean over 7 x 7 cells, done as rows and then columns. At the border only cells inside the
// grid count: a corner is the mean of 4 x 4. `scratch` must be separate from the other two, as it
// holds the whole row pass.
void box(const float* src, float* dst, float* scratch) {
    constexpr int R = 3;
    for (int y = 0; y < G; ++y)
        for (int x = 0; x < G; ++x) {
            int lo = std::max(x - R, 0), hi = std::min(x + R, G - 1);
            float sum = 0;
            for (int i = lo; i <= hi; ++i) sum += src[y * G + i];
            scratch[y * G + x] = sum / float(hi - lo + 1);
        }
    for (int y = 0; y < G; ++y) {
        int lo = std::max(y - R, 0), hi = std::min(y + R, G - 1);
        for (int x = 0; x < G; ++x) {
            float sum = 0;
            for (int i = lo; i <= hi; ++i) sum += scratch[i * G + x];
            dst[y * G + x] = sum / float(hi - lo + 1);
        }
    }
}

// Sizes every buffer and table once for this frame size, with sides of at least 1; the size is
// fixed for the life of the Fx.
Fx_Ptr fx_make(int w, int h, const Fx_Settings& settings, int processors) {
    Fx_Ptr fx(new Fx);
    fx->w = std::max(w, 1);
    fx->h = std::max(h, 1);
    fx->settings = settings;
    fx->small.assign(small_bytes, 0);
    for (auto* m : {&fx->mask, &fx->prev, &fx->prev2}) m->assign(grid_cells, 0);
    for (auto* g : {&fx->smoothed, &fx->luma, &fx->mean_i, &fx->mean_p, &fx->corr_i, &fx->corr_ip, &fx->mean_a,
                    &fx->mean_b, &fx->scratch})
        g->assign(grid_cells, 0.f);
    fx->cropped_mask.assign(grid_cells, 0.f);
    fx->sw = std::max(fx->w / 4, 1);
    fx->sh = std::max(fx->h / 4, 1);
    fx->quarter.assign(std::size_t(fx->sw) * fx->sh * 4, 0.f);
    fx->quarter_twin.assign(fx->quarter.size(), 0.f);
    columns(fx->w, G, fx->to_grid);
    columns(fx->w, fx->sw, fx->to_quarter);
    for (auto& p : fx->parts) {
        p.row_a.assign(G, 0.f);
        p.row_b.assign(G, 0.f);
        p.row_q.assign(std::size_t(fx->sw) * 3, 0.f);
    }
    // Points at the seg inside the heap object, which keeps its address when the Fx_Ptr is moved.
    fx->masks = seg_masks(fx->seg);
    fx->crew = crew_make(processors, fx.get());
    return fx;
}

void Fx_Free::operator()(Fx* fx) const {
    if (!fx) return;
    // The crew goes first: its threads are joined here, while the Fx they were given still exists.
    fx->crew.reset();
    seg_end(fx->seg, {});
    delete fx;
}

// Gives no mask while the segmenter isn't ready, which fx_apply treats like a failed one.
Mask_Source seg_masks(Seg& seg) {
    return {&seg, [](void* user, const std::uint8_t* picture, std::uint8_t* mask) {
                auto& s = *static_cast<Seg*>(user);
                return seg_ready(s) && seg_mask(s, picture, mask);
            }};
}

void fx_settings_change(Fx& fx, const Fx_Settings& settings) {
    fx.settings = settings;
    // Both rectangles go back to the default, so framing starts from the uncropped picture when
    // switched on again.
    if (!settings.framing) fx.view_rect = fx.target_rect = Frame_Rect{};
    // No remaining effect needs a mask, so the segmenter is ended.
    if (settings.background == Background::None && !settings.framing && !settings.light) seg_end(fx.seg, {});
    // Switched on again, the light starts from fresh targets.
    if (!settings.light) fx.light_valid = false;
}

// An empty string means nothing to report. With every effect off, earlier failures are not
// mentioned, and a segmenter's reason comes before a picture that failed to open.
std::string fx_status(const Fx& fx) {
    const auto& s = fx.settings;
    if (s.background == Background::None && !s.light && !s.framing) return {};
    if (!fx.seg.why.empty()) return fx.seg.why;
    if (s.background == Background::Picture && fx.picture_failed) return "The background picture couldn't be opened.";
    return {};
}

void fx_apply(Fx& fx, std::span<std::uint8_t> frame) {
    const Mask_Source masks = fx.masks;
    const std::size_t bytes = std::size_t(fx.w) * fx.h * 4;
    // A frame that is too short is left untouched; bytes beyond the needed size are ignored.
    if (frame.size() < bytes) return;
    fx.src = frame.data();
    fx.dst = frame.data();
    fx.rect_x = fx.rect_y = 0;
    fx.rect_scale = 1;
    crew_run(*fx.crew, squash_part);

    if (masks.get && masks.get(masks.user, fx.small.data(), fx.mask.data())) {
        smooth_mask(fx);
        if (fx.settings.framing) fx.target_rect = framing_target(fx.target_rect, fx.smoothed.data());
    } else {
        // A gap in the masks restarts the smoothing, so the next mask isn't mixed with outdated
        // ones. The framing target stays, and the view goes on gliding towards it.
        fx.mask_valid = false;
        fx.history = 0;
    }
    // Framing: from here on the crop is the source and the cropped mask the mask grid.
    const std::vector<float>* grid = &fx.smoothed;
    if (fx.settings.framing) {
        fx.view_rect = framing_step(fx.view_rect, fx.target_rect);
        if (fx.view_rect != Frame_Rect{}) {
            framing_crop(fx);
            fx.src = fx.crop.data();
            // The small picture is made again from the crop, so that its brightness matches
            // cropped_mask in the guided filter and the light is measured on what is shown.
            crew_run(*fx.crew, squash_part);
            grid = &fx.cropped_mask;
        }
    }
    const bool cropped = fx.src != frame.data();
    // For the exits without compositing: the crop lives in its own buffer and must still reach the
    // caller's frame.
    auto crop_only = [&] {
        if (cropped) std::memcpy(frame.data(), fx.crop.data(), bytes);
    };
    if (fx.settings.background == Background::None && !fx.settings.light) return crop_only();

    if (fx.mask_valid) guided_filter(fx, *grid);
    if (fx.settings.light) light_update(fx, light_targets(fx.small.data(), fx.mask_valid ? grid->data() : nullptr));
    // Without a mask nothing is known of the background; a picture that can't be read is
    // replaced by the blur.
    fx.mode = 0;
    // With a mask and a background chosen, 2 is the picture if it is ready, and 1 the blur.
    if (fx.mask_valid && fx.settings.background != Background::None)
        fx.mode = fx.settings.background == Background::Picture && picture_ready(fx) ? 2 : 1;
    if (fx.mode == 0 && !fx.settings.light) return crop_only();
    // Must run after guided_filter, whose grids weight the quarter picture, and before the
    // composite that reads it.
    if (fx.mode == 1) blur_prepare(fx);
    crew_run(*fx.crew, composite_part);
}

}  // namespace camfx
