// The composer: placement matrices, the look chain, transitions and region effects, all as
// canvas operations on the composer's `out`.
#include "apps/veska_clips/compose/compose.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "apps/veska_clips/compose/shaders.hpp"

namespace veska_clips {

using videocore::Look;
using videocore::Tr_Role;
using videocore::Transition_Kind;

namespace {

// Draws a stack of layers, bottom first, into one frame canvas. compose_frame must have made that
// canvas at the wanted size, since compose returns at once without it. For each layer compose
// first turns the transition into an opacity, an offset or a mask. It then sends regions to
// region_effect, titles through title_matrix, and pictures through look_chain and layer_matrix.
// Scratch canvases come from work, two slots per layer index, and stay in the Composer between
// frames until a size changes or compose_free drops them.
gpu::Canvas_Format format_of(const Composer& c) {
    return c.deep ? gpu::Canvas_Format::RGBA16 : gpu::Canvas_Format::RGBA8;
}

// A handle can outlive its canvas, so a non-zero value is not enough: the host must still hold an
// entry for it. Reuse and destruction both go through this test.
bool alive(const Composer& c, veska::Canvas k) {
    return k != 0 && veska::canvas_entry(c.gpu.host, k) != nullptr;
}

// x' = a·x + b·y + tx, y' = c·x + d·y + ty, by columns.
std::array<float, 9> affine(float a, float b, float c, float d, float tx, float ty) {
    // The nine numbers are stored column by column, so b sits at index 3 and tx at index 6, which
    // is how apply reads them.
    return {a, c, 0, b, d, 0, tx, ty, 1};
}

// The bottom row is taken to be 0, 0, 1, as affine builds it, so there is no division by a third
// coordinate.
std::array<float, 2> apply(const std::array<float, 9>& m, float x, float y) {
    return {m[0] * x + m[3] * y + m[6], m[1] * x + m[4] * y + m[7]};
}

// Runs the colour matrix of the look on a canvas in place.
void matrix_pass(Composer& c, veska::Canvas k, int w, int h, const Look& look) {
    gpu::Filter f;
    f.kind = gpu::Filter_Kind::Matrix;
    f.colors = look_matrix(look);
    veska::canvas_filter_run(c.gpu.host, k, 0, 0, w, h, k, 0, 0, f, 0);
}

// The result lands at the same x and y in dst as it had in src, so region_effect can go on using
// frame coordinates on its scratch canvas. On false the callers do not use dst.
bool blur(Composer& c, veska::Canvas src, int x, int y, int w, int h, veska::Canvas dst, float sigma) {
    gpu::Filter f;
    f.kind = gpu::Filter_Kind::Blur;
    f.sigma = sigma;
    return veska::canvas_filter_run(c.gpu.host, src, x, y, w, h, dst, x, y, f, 0);
}

// The flag is set before the attempt, so a shader that cannot be made is tried once and not on
// every frame. Callers compare the result with an empty Shader and take their fallback;
// compose_free clears the flag.
gpu::Shader shader_once(Composer& c, gpu::Shader& sh, bool& tried, std::span<const std::uint32_t> code) {
    if (!tried) {
        tried = true;
        if (!code.empty()) sh = veska::shader_create(c.gpu, code);
    }
    return sh;
}

// Appends the raw bytes of v with no padding. The callers here push arrays of four floats, so the
// uniform data grows in steps of 16 bytes.
template <class T>
void put(std::vector<std::uint8_t>& b, const T& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// The look chain of picture layer i: the canvas to place (its own when the look needs nothing).
veska::Canvas look_chain(Composer& c, const Compose_Layer& l, std::size_t i) {
    // The source canvas is only read, because its owner may show it again in a later frame. Every
    // step works on the two scratch slots of layer i, and a step that fails is left out, so the
    // picture still appears without it.
    const Look& look = l.ref.look;
    if (!look_needs_work(look)) return l.canvas;
    const int pw = l.w, ph = l.h;
    const veska::Canvas A = work(c, 2 * i, pw, ph);
    if (A == 0) return l.canvas;
    bool keyed = false;
    if (look.key) {
        const gpu::Shader sh = shader_once(c, c.key_shader, c.key_tried, key_spirv());
        if (sh != gpu::Shader{}) {
            std::vector<std::uint8_t> u;
            const std::array<float, 4> key = look.key_blue ? std::array<float, 4>{0.1f, 0.2f, 0.95f, 1}
                                                           : std::array<float, 4>{0.15f, 0.8f, 0.2f, 1};
            put(u, key);
            // The added constants keep tolerance and softness above zero when the look has them at
            // 0: tolerance 0.5 gives 0.15 + 0.04 = 0.19, softness 0.5 gives 0.1 + 0.01 = 0.11.
            put(u, std::array<float, 4>{look.key_tol * 0.3f + 0.04f, look.key_soft * 0.2f + 0.01f, 0.8f, 0});
            const veska::Canvas in[1]{l.canvas};
            keyed = veska::canvas_shader(c.gpu, sh, A, pw, ph, in, u);
        }
    }
    // Without a successful key pass A holds nothing of this picture yet, so it is copied in. The
    // later steps can then edit A whichever way it was filled.
    if (!keyed) veska::canvas_copy(c.gpu.host, l.canvas, 0, 0, pw, ph, A, 0, 0);
    veska::Canvas current = A;
    // With all these fields at zero the matrix would be the identity, so the pass is skipped.
    if (look.bw || look.bright != 0 || look.contrast != 0 || look.saturation != 0 || look.warmth != 0 || look.fade != 0)
        matrix_pass(c, A, pw, ph, look);
    if (look.film > 0.001f || look.vignette > 0.001f || look.grain > 0.001f) {
        const gpu::Shader sh = shader_once(c, c.film_shader, c.film_tried, film_spirv());
        const veska::Canvas B = sh != gpu::Shader{} ? work(c, 2 * i + 1, pw, ph) : 0;
        if (B != 0) {
            // The time is cut to milliseconds and wrapped at 997, which keeps it small enough for
            // a float to hold exactly: 1,500,000 becomes 1500 and then 503.
            std::vector<std::uint8_t> u;
            put(u, std::array<float, 4>{std::clamp(look.film, 0.f, 1.f), std::clamp(look.vignette, 0.f, 1.f),
                                        std::clamp(look.grain, 0.f, 1.f), float((l.ref.t / 1000) % 997)});
            const veska::Canvas in[1]{current};
            if (veska::canvas_shader(c.gpu, sh, B, pw, ph, in, u)) current = B;
        }
    }
    if (look.blur > 0.001f) {
        // Takes whichever slot does not hold the current picture, so the blur does not read and
        // write the same canvas. The sigma is a share of the picture's height: 1000 rows at blur
        // 0.5 give 10 pixels.
        const veska::Canvas other = current == A ? work(c, 2 * i + 1, pw, ph) : A;
        if (other != 0 && blur(c, current, 0, 0, pw, ph, other, float(ph) * look.blur * 0.02f)) current = other;
    }
    return current;
}

// Reads what the layers below have already put into out, alters it on scratch canvases and lays it
// back over the same place. The region therefore depends on its position in the layer order.
void region_effect(Composer& c, const Compose_Layer& l, std::size_t i, std::array<float, 2> offset, float opacity) {
    const std::array<float, 9> m = title_matrix(l, c.w, c.h, offset);
    // Collects the bounding box of the four transformed corners. A turned region thus affects its
    // upright box, not the slanted shape.
    float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (auto [px, py] : {std::array<float, 2>{0, 0}, {float(l.w), 0}, {float(l.w), float(l.h)}, {0, float(l.h)}}) {
        const auto [X, Y] = apply(m, px, py);
        lx = std::min(lx, X), ly = std::min(ly, Y), hx = std::max(hx, X), hy = std::max(hy, Y);
    }
    const int x0 = std::clamp(int(std::floor(lx)), 0, c.w), x1 = std::clamp(int(std::ceil(hx)), 0, c.w);
    const int y0 = std::clamp(int(std::floor(ly)), 0, c.h), y1 = std::clamp(int(std::ceil(hy)), 0, c.h);
    // Clamping to the frame collapses a region that lies wholly outside to zero width or height,
    // which ends here too.
    if (x1 - x0 <= 1 || y1 - y0 <= 1) return;
    const veska::Canvas A = work(c, 2 * i, c.w, c.h);
    if (A == 0) return;
    const float a = std::clamp(l.amount, 0.f, 1.f), op = std::clamp(opacity, 0.f, 1.f);
    const auto blur_box = [&](float sigma) {
        // The blur reads about three sigma around a pixel, so the box is widened by that much to
        // give its edges real neighbours: sigma 4.2 adds 13 pixels on each side, as far as the
        // frame reaches.
        const int m = int(3 * sigma) + 1;
        const int bx0 = std::max(0, x0 - m), by0 = std::max(0, y0 - m);
        const int bx1 = std::min(c.w, x1 + m), by1 = std::min(c.h, y1 + m);
        return blur(c, c.out, bx0, by0, bx1 - bx0, by1 - by0, A, sigma);
    };
    const int bw = x1 - x0, bh = y1 - y0;
    if (!l.pixelate) {
        if (!blur_box((a * 0.03f + 0.006f) * float(c.h))) return;
        // Only the inner box is copied back, not the margin. The identity matrix is enough because
        // the blur kept frame coordinates.
        veska::canvas_transform(c.gpu.host, A, x0, y0, bw, bh, c.out, affine(1, 0, 0, 1, 0, 0),
                                veska::Resample::Nearest, 0, op);
        return;
    }
    const veska::Canvas B = work(c, 2 * i + 1, c.w, c.h);
    if (B == 0) return;
    // The block side follows the frame height, with a floor of 3 pixels: amount 0.5 at height 720
    // gives 0.037 × 720 = 26.64.
    const float b = std::max((a * 0.05f + 0.012f) * float(c.h), 3.f);
    // The shrink below takes a single sample per block, so blurring first makes that sample stand
    // for its surroundings and not for one stray pixel.
    if (!blur_box(0.4f * b)) return;
    // Rounds to a whole number of blocks and then stretches them to fill the box exactly: a width
    // of 100 with blocks of 26.64 gives 4 columns of 25 pixels.
    const int nx = std::max(1, int(float(bw) / b + 0.5f)), ny = std::max(1, int(float(bh) / b + 0.5f));
    const float dx = float(bw) / float(nx), dy = float(bh) / float(ny);
    // Shrinks the box to nx × ny pixels in the top left corner of B, one pixel per block.
    veska::canvas_transform(c.gpu.host, A, x0, y0, bw, bh, B,
                            affine(1 / dx, 0, 0, 1 / dy, -float(x0) / dx, -float(y0) / dy), veska::Resample::Nearest,
                            0, 1);
    // Enlarges those pixels again; nearest sampling keeps the block edges hard.
    veska::canvas_transform(c.gpu.host, B, 0, 0, nx, ny, c.out, affine(dx, 0, 0, dy, float(x0), float(y0)),
                            veska::Resample::Nearest, 0, op);
}

}  // namespace

// These tests mirror the conditions and thresholds of the steps in look_chain. A field that gets a
// step there must be listed here as well, or a look with just that field set is placed unchanged.
bool look_needs_work(const Look& l) {
    return l.bright != 0 || l.contrast != 0 || l.saturation != 0 || l.warmth != 0 || l.fade != 0 || l.film > 0.001f ||
           l.vignette > 0.001f || l.grain > 0.001f || l.blur > 0.001f || l.key || l.bw;
}

// Folds brightness, contrast, saturation, warmth and fade into one map, in that order. Nothing is
// clamped between the steps, so a value pushed above 1 by one step can be brought back by a later
// one.
std::array<std::array<float, 5>, 4> look_matrix(const Look& look) {
    // Affine maps of RGB as 3 × 4 (the last column added), applied in order.
    using M = std::array<std::array<float, 4>, 3>;
    // The product applies done first. Its offsets pass through next's factors, and next's own
    // offset is added in the last column alone.
    const auto then = [](const M& next, const M& done) {
        M r{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                float v = j == 3 ? next[i][3] : 0;
                for (int k = 0; k < 3; ++k) v += next[i][k] * done[k][j];
                r[i][j] = v;
            }
        }
        return r;
    };
    const auto scale_add = [](std::array<float, 3> s, std::array<float, 3> add) {
        M m{};
        for (int i = 0; i < 3; ++i) m[i][i] = s[i], m[i][3] = add[i];
        return m;
    };
    M m = scale_add({1, 1, 1}, {0.25f * look.bright, 0.25f * look.bright, 0.25f * look.bright});
    const float k = 1 + look.contrast;
    // Contrast turns about mid grey, so 0.5 maps to itself. With bright 0.4 and contrast 0.2 the
    // offsets combine to 1.2 × 0.1 − 0.1 = 0.02.
    m = then(scale_add({k, k, k}, {0.5f - 0.5f * k, 0.5f - 0.5f * k, 0.5f - 0.5f * k}), m);
    // Black and white overrides saturation: with s at 0 all three rows become the luma weights and
    // the result is grey.
    const float s = look.bw ? 0 : 1 + look.saturation;
    const std::array<float, 3> luma{0.2126f, 0.7152f, 0.0722f};
    M sat{};
    // Every row sums to 1, so greys pass through unchanged at any saturation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sat[i][j] = (1 - s) * luma[j] + (i == j ? s : 0);
    m = then(sat, m);
    const float w = look.warmth;
    m = then(scale_add({1 + 0.12f * w, 1 + 0.024f * w, 1 - 0.12f * w}, {0, 0, 0}), m);
    const float f = look.fade;
    // Fade lifts black and lowers white: at 1, black becomes 0.14 and white 0.78 + 0.14 = 0.92.
    m = then(scale_add({1 - 0.22f * f, 1 - 0.22f * f, 1 - 0.22f * f}, {0.14f * f, 0.14f * f, 0.14f * f}), m);
    std::array<std::array<float, 5>, 4> out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i][j] = m[i][j];
        out[i][4] = m[i][3];
    }
    out[3][3] = 1;
    return out;
}

Placement layer_matrix(const Look& look, int sw, int sh, int W, int H, std::array<float, 2> offset) {
    // The crop is given for the sides as seen after flipping, so a flip swaps the opposite values
    // to find the sides of the source.
    float cl = look.flip_x ? look.crop[2] : look.crop[0], cr = look.flip_x ? look.crop[0] : look.crop[2];
    float ct = look.flip_y ? look.crop[3] : look.crop[1], cb = look.flip_y ? look.crop[1] : look.crop[3];
    cl = std::clamp(cl, 0.f, 0.9f);
    // The second side yields so that at least a tenth of the picture remains: 0.6 on the left
    // limits the right to 0.3.
    cr = std::min(std::max(cr, 0.f), 0.9f - cl);
    ct = std::clamp(ct, 0.f, 0.9f);
    cb = std::min(std::max(cb, 0.f), 0.9f - ct);
    // Whole pixels, a hair over so that fractions like 0.1 + 0.3 of 100 keep their 60.
    const auto whole = [](float v) { return int(v + 1e-3f); };
    // The floor of 2 pixels also keeps the divisions below away from zero.
    const int vw = std::max(whole((1 - cl - cr) * float(sw)), 2), vh = std::max(whole((1 - ct - cb) * float(sh)), 2);
    const int cx = whole(cl * float(sw)), cy = whole(ct * float(sh));
    const float fw = float(W) / float(vw), fh = float(H) / float(vh);
    // The larger ratio covers the frame, the smaller fits inside it: 1920 × 1080 in 720 × 1280 has
    // ratios 0.375 and about 1.185, so fitting gives 720 × 405.
    const float f = look.fit == videocore::Fit_Mode::Fill ? std::max(fw, fh) : std::min(fw, fh);
    const float k = (look.scale > 0 ? look.scale : 1) * f;
    const float sx = look.flip_x ? -k : k, sy = look.flip_y ? -k : k;
    const float th = look.rotate * std::numbers::pi_v<float> / 180;
    const float a = sx * std::cos(th), b = -sy * std::sin(th), c = sx * std::sin(th), d = sy * std::cos(th);
    // The visible rectangle's own centre is the fixed point for scaling, flipping and turning. The
    // translation below puts it at the frame's centre plus pos and offset, both counted in
    // fractions of the frame.
    const float ux = float(cx) + float(vw) / 2, uy = float(cy) + float(vh) / 2;
    const float X = (0.5f + look.pos[0] + offset[0]) * float(W), Y = (0.5f + look.pos[1] + offset[1]) * float(H);
    return {affine(a, b, c, d, X - (a * ux + b * uy), Y - (c * ux + d * uy)), {cx, cy, vw, vh}};
}

std::array<float, 9> title_matrix(const Compose_Layer& l, int W, int H, std::array<float, 2> offset) {
    const Look& look = l.ref.look;
    const float s = l.scale > 0 ? l.scale : 1;
    // The look's scale goes into the matrix but not into where the pivot lands, so scaling a title
    // leaves its pivot in place. With at 100, pivot 200 and s 0.5 it stays at x = 200.
    const float k = (look.scale > 0 ? look.scale : 1) * s;
    const float sx = look.flip_x ? -k : k, sy = look.flip_y ? -k : k;
    const float th = (look.rotate + l.tilt) * std::numbers::pi_v<float> / 180;
    const float a = sx * std::cos(th), b = -sy * std::sin(th), c = sx * std::sin(th), d = sy * std::cos(th);
    // p ↦ M·(p − pivot) + at + s·pivot + offset·(W, H)
    const float tx = l.at[0] + s * l.pivot[0] + offset[0] * float(W) - (a * l.pivot[0] + b * l.pivot[1]);
    const float ty = l.at[1] + s * l.pivot[1] + offset[1] * float(H) - (c * l.pivot[0] + d * l.pivot[1]);
    return affine(a, b, c, d, tx, ty);
}

bool compose_frame(Composer& c, int w, int h) {
    if (alive(c, c.out) && c.w == w && c.h == h) return true;
    if (alive(c, c.out)) veska::canvas_destroy(c.gpu.host, c.out);
    if (alive(c, c.mask)) veska::canvas_destroy(c.gpu.host, c.mask);
    // The mask has to match the size of out, so it goes with the old frame; the next wipe makes a
    // new one.
    c.mask = 0;
    c.out = c.gpu.host && w >= 1 && h >= 1
                ? veska::canvas_create(c.gpu.host, w, h, format_of(c), gpu::Color_Space::sRGB, true)
                : 0;
    // The size is recorded even when creation fails. The next call still tries again, because the
    // test at the top also needs a live canvas.
    c.w = w;
    c.h = h;
    return c.out != 0;
}

// A reused canvas keeps its earlier contents, so callers must write what they later read. Asking
// for another size destroys the slot's old canvas, and handles to it must not be kept.
veska::Canvas work(Composer& c, std::size_t slot, int w, int h) {
    if (c.work.size() <= slot) c.work.resize(slot + 1);
    Sized_Canvas& s = c.work[slot];
    if (alive(c, s.canvas) && s.w == w && s.h == h) return s.canvas;
    if (alive(c, s.canvas)) veska::canvas_destroy(c.gpu.host, s.canvas);
    s.canvas = w >= 1 && h >= 1 ? veska::canvas_create(c.gpu.host, w, h, format_of(c)) : 0;
    s.w = w;
    s.h = h;
    return s.canvas;
}

// When the device is lost the handles are just forgotten, as their objects went with it. Otherwise
// each one is destroyed first.
void compose_free(Composer& c, bool lost) {
    if (!lost) {
        for (veska::Canvas k : {c.out, c.mask})
            if (alive(c, k)) veska::canvas_destroy(c.gpu.host, k);
        for (const Sized_Canvas& s : c.work)
            if (alive(c, s.canvas)) veska::canvas_destroy(c.gpu.host, s.canvas);
        for (gpu::Shader sh : {c.key_shader, c.film_shader, c.yuv_shader, c.i420_shader})
            if (sh != gpu::Shader{}) veska::shader_destroy(c.gpu, sh);
    }
    c.work = {};
    c.out = c.mask = 0;
    c.w = c.h = 0;
    c.key_shader = c.film_shader = c.yuv_shader = c.i420_shader = gpu::Shader{};
    // With the flags cleared, the shaders are created afresh on the next use.
    c.key_tried = c.film_tried = c.yuv_tried = c.i420_tried = false;
}

void compose(Composer& c, std::span<const Compose_Layer> layers) {
    if (!alive(c, c.out)) return;
    ++c.composed;
    veska::Canvas_Host* host = c.gpu.host;
    // The opaque black shows wherever no layer covers the frame, such as beside a fitted picture.
    veska::canvas_fill(host, c.out, 0, 0, c.w, c.h, {0, 0, 0, 1});
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Compose_Layer& l = layers[i];
        if (l.canvas == 0 && !l.region) continue;
        float opacity = l.ref.opacity;
        std::array<float, 2> offset = l.ref.offset;
        const float p = l.ref.tr_p;
        const Tr_Role role = l.ref.tr_role;
        bool draw = true;
        veska::Canvas mask = 0;
        switch (l.ref.tr) {
            case Transition_Kind::Crossfade:
                // The outgoing picture stays at full opacity beneath, so the frame does not darken
                // midway. This relies on the incoming layer coming later in the list.
                if (role == Tr_Role::In) opacity *= p;
                break;
            case Transition_Kind::Dip_Black:
            case Transition_Kind::Dip_White:
                // The two pictures swap at the halfway point, when the dip colour painted below
                // covers everything.
                if ((role == Tr_Role::In && p < 0.5f) || (role == Tr_Role::Out && p >= 0.5f)) draw = false;
                break;
            case Transition_Kind::Slide:
                // The two pictures stay exactly one frame width apart: at p = 0.25 the outgoing
                // one is at −0.25 and the incoming one at 0.75.
                if (role == Tr_Role::Out)
                    offset[0] -= p;
                else
                    offset[0] += 1 - p;
                break;
            case Transition_Kind::Wipe:
                if (role != Tr_Role::In) break;
                if (!alive(c, c.mask))
                    c.mask = veska::canvas_create(host, c.w, c.h, gpu::Canvas_Format::R8);
                if (c.mask != 0) {
                    // The mask is redrawn for each use because p moves: a width of 720 at p = 0.25
                    // opens the left 180 columns.
                    veska::canvas_fill(host, c.mask, 0, 0, c.w, c.h, {0, 0, 0, 0});
                    const int ww = std::min(int(float(c.w) * p), c.w);
                    if (ww > 0) veska::canvas_fill(host, c.mask, 0, 0, ww, c.h, {1, 1, 1, 1});
                    mask = c.mask;
                } else {
                    // Without a mask the wipe falls back to a crossfade.
                    opacity *= p;
                }
                break;
            case Transition_Kind::None: break;
        }
        if (draw && opacity > 0.001f) {
            const float op = std::clamp(opacity, 0.f, 1.f);
            if (l.region) {
                region_effect(c, l, i, offset, opacity);
            } else if (l.title) {
                veska::canvas_transform(host, l.canvas, 0, 0, l.w, l.h, c.out, title_matrix(l, c.w, c.h, offset),
                                        c.resample, mask, op);
            } else {
                // The chain keeps the picture's size, so the placement worked out from l.w and l.h
                // fits whichever canvas comes back.
                const veska::Canvas src = look_chain(c, l, i);
                const Placement pl = layer_matrix(l.ref.look, l.w, l.h, c.w, c.h, offset);
                veska::canvas_transform(host, src, pl.crop[0], pl.crop[1], pl.crop[2], pl.crop[3], c.out, pl.m,
                                        c.resample, mask, op);
            }
        }
        const bool dip = l.ref.tr == Transition_Kind::Dip_Black || l.ref.tr == Transition_Kind::Dip_White;
        if (dip && role == Tr_Role::In) {
            // The colour's strength rises to 1 at p = 0.5 and falls again, so 0.25 and 0.75 both
            // give 0.5. It is painted outside the draw test because the incoming layer must tint
            // the frame even in the first half, when its own picture is not drawn.
            const float d = std::clamp(p < 0.5f ? 2 * p : 2 - 2 * p, 0.f, 1.f);
            const float v = l.ref.tr == Transition_Kind::Dip_White ? 1.f : 0.f;
            veska::canvas_paint(host, c.out, 0, 0, c.w, c.h, {v, v, v, 1}, d, gpu::Blend_Mode::Normal, 0, false);
        }
    }
}

}  // namespace veska_clips
