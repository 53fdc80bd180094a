// Drawn pixels against a small CPU evaluation of the UI fragment shader: rounded rectangles,
// borders, gradients, lines, highlights, glyph coverage and picture sampling.
#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

struct V2 {
    float x, y;
};
float length(V2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// p is measured from the centre and h is half the size; the result is negative inside. With y
// growing downwards, the bits of square run 0 top left, 1 top right, 2 bottom right, 3 bottom
// left. For h {20, 8} and r 8, the point {20, 0} gives q {8, 0} and so 0 + 8 - 8 = 0, exactly on
// the edge.
float sd_round_rect_c(V2 p, V2 h, float r, unsigned square) {
    unsigned corner = p.x < 0 && p.y < 0 ? 0 : p.x < 0 ? 3 : p.y < 0 ? 1 : 2;
    // r is a local copy, so a square corner sharpens only the quadrant p lies in; the other three
    // keep their rounding.
    if (square & (1u << corner)) r = 0;
    V2 q{std::abs(p.x) - h.x + r, std::abs(p.y) - h.y + r};
    // The first term counts only where both parts of q are negative, the second only where one is
    // positive, so they never add up to a double distance.
    return std::min(std::max(q.x, q.y), 0.0f) + length({std::max(q.x, 0.0f), std::max(q.y, 0.0f)}) - r;
}

// The straight colour and coverage the UI shader gives a pixel centre for one command.
gpu::Vec4 shade(const gpu::Cmd& cmd, V2 p) {
    if (auto* q = std::get_if<gpu::Quad>(&cmd)) {
        // Rectangles are x, y, width, height; the distance function wants the centre and half
        // sizes.
        V2 h{q->rect[2] / 2, q->rect[3] / 2};
        V2 c{q->rect[0] + h.x, q->rect[1] + h.y};
        // The radius cannot exceed half the shorter side: 100 on a 40 by 16 quad becomes 8, which
        // makes the short ends half circles.
        float r = std::clamp(q->radius, 0.0f, std::min(h.x, h.y));
        float d = sd_round_rect_c({p.x - c.x, p.y - c.y}, h, r, q->square.bits);
        gpu::Vec4 col = q->color;
        // An all-zero second colour means a plain fill, so it can't serve as the end of a
        // gradient.
        if (q->color2 != gpu::Vec4{0, 0, 0, 0}) {
            // The ramp starts one pixel above the rectangle and ends one below it. For y 2 and
            // height 34 it runs from 1 to 37, so the first row's centre, 2.5, has t = 1.5 / 36 and
            // not 0.
            float y0 = q->rect[1] - 1, y1 = q->rect[1] + q->rect[3] + 1;
            float t = (p.y - y0) / (y1 - y0);
            for (int i = 0; i < 4; ++i) col[i] = q->color[i] + (q->color2[i] - q->color[i]) * t;
        }
        if (q->border_w > 0) {
            // This is 1 deeper inside than the border and 0 within it. A border of 50 on a quad 12
            // high never gets there, since d is at least -6, so the border colour fills the quad.
            float inner = coverage(d + q->border_w);
            float a = q->border[3] + (col[3] - q->border[3]) * inner;
            for (int i = 0; i < 3; ++i) {
                // Fill and border are mixed with their colours multiplied by alpha, so that a
                // fainter one weighs less, then divided back to a straight colour. The floor on
                // the divisor covers a mix with no alpha at all.
                float pre = q->border[i] * q->border[3] + (col[i] * col[3] - q->border[i] * q->border[3]) * inner;
                col[i] = pre / std::max(a, 0.000001f);
            }
            // Stored only after the loop, because each channel above still reads the fill's own
            // alpha from col[3].
            col[3] = a;
        }
        // The outer edge fades alpha alone; the colour stays straight and is multiplied when
        // compared.
        col[3] *= coverage(d);
        return col;
    }
    if (auto* l = std::get_if<gpu::Line>(&cmd)) {
        V2 a{l->a[0], l->a[1]}, b{l->b[0], l->b[1]}, ba{b.x - a.x, b.y - a.y}, pa{p.x - a.x, p.y - a.y};
        float len2 = ba.x * ba.x + ba.y * ba.y;
        // Clamping t to the segment gives the nearest point on it, which rounds the ends. If both
        // ends coincide, the floor on len2 leaves t at 0 and the distance is that to a point: a
        // disc.
        float t = std::clamp((pa.x * ba.x + pa.y * ba.y) / std::max(len2, 0.000001f), 0.0f, 1.0f);
        float d = length({pa.x - ba.x * t, pa.y - ba.y * t}) - l->width / 2;
        // Flat ends cut the shape to the stretch between the two points by taking the larger
        // distance. From x 8 to 40, a centre at 40.5 lies 32.5 along a length of 32, so d is at
        // least 0.5 and nothing is drawn there.
        if (l->flat) {
            float len = std::sqrt(len2), along = (pa.x * ba.x + pa.y * ba.y) / len;
            d = std::max(d, std::max(-along, along - len));
        }
        gpu::Vec4 col = l->color;
        col[3] *= coverage(d);
        return col;
    }
    if (auto* sh = std::get_if<gpu::Shadow>(&cmd)) {
        // The shadow is a rounded box blurred by a Gaussian: solved in closed form along x for one
        // row, then summed over four rows along y.
        V2 h{sh->rect[2] / 2, sh->rect[3] / 2};
        V2 c{sh->rect[0] + h.x, sh->rect[1] + h.y};
        V2 q{p.x - c.x, p.y - c.y};
        float r = std::clamp(sh->radius, 0.0f, std::min(h.x, h.y));
        // The radius is chosen by the quadrant of the pixel, not of the row sampled, and holds for
        // all four samples.
        unsigned corner = q.x < 0 && q.y < 0 ? 0 : q.x < 0 ? 3 : q.y < 0 ? 1 : 2;
        if (sh->square.bits & (1u << corner)) r = 0;
        // Blur 6 gives a sigma of 3. The floor keeps a blur of 0 from dividing by zero further
        // down.
        float sigma = std::max(sh->blur * 0.5f, 0.25f);
        // A rational approximation, not the library function: t is squared here and again in the
        // return, so the result is the sign times 1 - 1/t^4. At 0 the sign is 0 and so is the
        // result.
        auto erf = [](float x) {
            float s = x < 0 ? -1.0f : x > 0 ? 1.0f : 0.0f, a = std::abs(x);
            float t = 1 + (0.278393f + (0.230389f + 0.078108f * a * a) * a) * a;
            t *= t;
            return s - s / (t * t);
        };
        // The share of the Gaussian's weight that falls inside the box on one row. On straight
        // rows delta is 0 and the half width is h.x; in the corner rows it shrinks along the arc,
        // down to h.x - r at the very top and bottom. The inner max keeps the square root defined
        // beyond that.
        auto shadow_x = [&](float x, float y) {
            float delta = std::min(h.y - r - std::abs(y), 0.0f);
            float curved = h.x - r + std::sqrt(std::max(0.0f, r * r - delta * delta));
            float k = 0.70710677f / sigma;
            return (0.5f + 0.5f * erf((x + curved) * k)) - (0.5f + 0.5f * erf((x - curved) * k));
        };
        // Offsets from the pixel that still land inside the box, cut to three sigmas each way. Far
        // from the box both ends clamp to the same value, so step and the whole sum are 0: with
        // h.y 10, q.y 30 and sigma 3, both become 20.
        float low = q.y - h.y, high = q.y + h.y;
        float start = std::clamp(-3 * sigma, low, high), end = std::clamp(3 * sigma, low, high);
        // Samples sit in the middle of four equal strips.
        float step = (end - start) / 4, y = start + step / 2, a = 0;
        for (int i = 0; i < 4; ++i) {
            a += shadow_x(q.x, q.y - y) * std::exp(-(y * y) / (2 * sigma * sigma)) / (2.5066283f * sigma) * step;
            y += step;
        }
        gpu::Vec4 col = sh->color;
        col[3] *= a;
        return col;
    }
    if (auto* h = std::get_if<gpu::Highlight>(&cmd)) {
        // Only the top rim is drawn at all.
        if (p.y > h->rect[1] + std::min(h->rect[3] + 1, std::max(h->radius, h->width) + 2)) return {0, 0, 0, 0};
        V2 half{h->rect[2] / 2, h->rect[3] / 2};
        V2 c{h->rect[0] + half.x, h->rect[1] + half.y};
        float r = std::clamp(h->radius, 0.0f, std::min(half.x, half.y));
        float outer = coverage(sd_round_rect_c({p.x - c.x, p.y - c.y}, half, r, h->square.bits));
        // The same shape moved down by the rim's width; what the first covers and this does not is
        // the rim. With y 4 and width 2, centres 4.5 and 5.5 are lit in the straight part, while
        // 6.5 is already covered by the moved shape.
        float lower = coverage(sd_round_rect_c({p.x - c.x, p.y - c.y - h->width}, half, r, h->square.bits));
        gpu::Vec4 col = h->color;
        col[3] *= outer * (1 - lower);
        return col;
    }
    // Other kinds of command count as drawing nothing; the cases compared below are quads, lines,
    // shadows and highlights.
    return {0, 0, 0, 0};
}

// Compares every pixel of a frame of one command over opaque black with the CPU evaluation.
void expect_matches(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, const gpu::Cmd& cmd,
                    const char* what) {
    // Checked first because the loops index the whole frame; an empty readback ends here instead
    // of being read.
    ASSERT_EQ(px.size(), std::size_t(w) * h * 4) << what;
    int worst = 0;
    std::uint32_t wx = 0, wy = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            gpu::Vec4 c = shade(cmd, {x + 0.5f, y + 0.5f});
            auto got = gpu_test::pixel(px, w, x, y);
            int g[3] = {got.r, got.g, got.b};
            for (int i = 0; i < 3; ++i) {
                // Over black, blending leaves colour times alpha in linear light, and only then is
                // it encoded. White at half alpha is therefore about 188, not 128. The target's
                // own alpha isn't compared.
                int want = gpu_test::byte_of(gpu_test::srgb_encode(c[i] * c[3]));
                if (std::abs(want - g[i]) > worst) {
                    worst = std::abs(want - g[i]);
                    wx = x;
                    wy = y;
                }
            }
        }
    // One report per frame, naming the first pixel with the largest error; two steps out of 255
    // allow for rounding.
    EXPECT_LE(worst, 2) << what << ": worst at " << wx << "," << wy;
}

TEST_F(Gpu, ShapesMatchTheShaderArithmetic) {
    constexpr std::uint32_t w = 48, h = 40;
    gpu::Target t = offscreen(w, h);
    struct Case {
        const char* what;
        gpu::Cmd cmd;
    } cases[] = {
        {"a radius above half the height is a stadium",
         gpu::Quad{.rect = {4, 8, 40, 16}, .color = {1, 0.5f, 0, 1}, .radius = 100}},
        {"a square corner bit makes only that corner sharp",
         gpu::Quad{.rect = {4, 4, 36, 30}, .color = {0.2f, 0.6f, 1, 1}, .radius = 10, .square = {gpu::Corner::Top_Left}}},
        {"a border", gpu::Quad{.rect = {6, 6, 30, 24}, .color = {1, 1, 1, 1}, .radius = 6, .border_w = 3,
                               .border = {1, 0, 0, 0.8f}}},
        {"a border wider than the quad fills it",
         gpu::Quad{.rect = {6, 6, 20, 12}, .color = {0, 1, 0, 1}, .border_w = 50, .border = {0, 0, 1, 1}}},
        {"a vertical gradient",
         gpu::Quad{.rect = {2, 2, 40, 34}, .color = {1, 0, 0, 1}, .color2 = {0, 0, 1, 0.5f}, .radius = 4}},
        {"a round-ended line", gpu::Line{.a = {8, 10}, .b = {40, 30}, .width = 6, .color = {1, 1, 0, 1}}},
        {"a flat-ended line", gpu::Line{.a = {8, 20}, .b = {40, 20}, .width = 5, .color = {0, 1, 1, 1}, .flat = true}},
        {"a line from a point to itself is a disc", gpu::Line{.a = {20, 20}, .b = {20, 20}, .width = 12,
                                                            .color = {1, 1, 1, 1}}},
        {"a soft shadow", gpu::Shadow{.rect = {10, 8, 24, 20}, .radius = 5, .blur = 6, .color = {1, 1, 1, 0.9f}}},
        {"a shadow with a square corner",
         gpu::Shadow{.rect = {8, 8, 30, 22}, .radius = 8, .square = {gpu::Corner::Bottom_Right}, .blur = 2,
                     .color = {0.5f, 1, 0.5f, 1}}},
        {"a highlight rim", gpu::Highlight{.rect = {4, 4, 40, 30}, .radius = 8, .color = {1, 1, 1, 1}, .width = 2}},
    };
    for (const Case& c : cases) {
        // Each command is drawn alone, since shade knows nothing of overlap between commands.
        auto px = draw(t, std::span(&c.cmd, 1));
        expect_matches(px, w, h, c.cmd, c.what);
    }
}

TEST_F(Gpu, GlyphCoverageIsHeavierForDarkText) {
    gpu::Target t = offscreen(8, 4);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {1, 1});
    const std::uint8_t half = 128;
    // A single texel gives the same coverage wherever the glyph is sampled, so any pixel within it
    // will do.
    gpu::atlas_upload(r, p, 0, 0, 1, 1, {&half, 1});
    std::vector<gpu::Cmd> cmds{gpu::Glyph{.rect = {0, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = p, .color = {0, 0, 0, 1}},
                               gpu::Glyph{.rect = {4, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = p, .color = {1, 1, 1, 1}}};
    auto px = draw(t, cmds, {1, 0, 0, 1});
    float a = 128 / 255.0f;
    // Black text over red: the red left is 1 − a^0.62; white text over red: green is a.
    int dark = gpu_test::byte_of(gpu_test::srgb_encode(1 - std::pow(a, 0.62f)));
    // Light text uses coverage as it is, about 0.50, while black text is strengthened to about
    // 0.65 and leaves about 0.35 of the red.
    int light = gpu_test::byte_of(gpu_test::srgb_encode(a));
    EXPECT_NEAR(gpu_test::pixel(px, 8, 1, 1).r, dark, 2);
    EXPECT_NEAR(gpu_test::pixel(px, 8, 5, 1).g, light, 2);
}

// Glow of a fully covered page: the share of the Gaussian's weight whose taps land in the source box.
TEST_F(Gpu, GlowSpreadsAroundItsSourceBox) {
    constexpr std::uint32_t w = 40, h = 40;
    gpu::Target t = offscreen(w, h);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {4, 4});
    std::vector<std::uint8_t> full(16, 255);
    gpu::atlas_upload(r, p, 0, 0, 4, 4, full);
    // The source box is the middle of a page that is full everywhere. Taps outside the box must
    // count as nothing even though the texels there are covered.
    gpu::Glow g{.rect = {12, 12, 16, 16}, .uv = {0.25f, 0.25f, 0.75f, 0.75f}, .page = p, .color = {1, 1, 1, 1},
                .radius = 4};
    std::vector<gpu::Cmd> cmds{g};
    auto px = draw(t, cmds);
    ASSERT_FALSE(px.empty());
    // How far one screen pixel moves in the page: 0.5 / 16 = 0.03125 each way.
    float du = (g.uv[2] - g.uv[0]) / g.rect[2], dv = (g.uv[3] - g.uv[1]) / g.rect[3];
    float sigma = std::max(g.radius * 0.5f, 0.25f), reach = 3 * sigma;
    int worst = 0;
    double total = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            float px_x = x + 0.5f, px_y = y + 0.5f;
            float u = g.uv[0] + (px_x - g.rect[0]) * du, v = g.uv[1] + (px_y - g.rect[1]) * dv;
            // A turn of the tap pattern derived from the pixel's position. It has to follow the
            // shader's arithmetic, or the taps would land elsewhere and the edge pixels would
            // differ.
            float f = px_x * 0.06711056f + px_y * 0.00583715f;
            float spin = 6.2831853f * (52.982918f * (f - std::floor(f)) - std::floor(52.982918f * (f - std::floor(f))));
            float sum = 0, wsum = 0;
            for (int i = 0; i < 48; ++i) {
                // The square root spreads the taps evenly by area. With radius 4, sigma is 2 and
                // reach 6, so distances go from about 0.61 to 5.97 pixels.
                float d = reach * std::sqrt((i + 0.5f) / 48), angle = i * 2.3999631f + spin;
                float qu = u + std::cos(angle) * d * du, qv = v + std::sin(angle) * d * dv;
                bool in = qu >= g.uv[0] && qv >= g.uv[1] && qu <= g.uv[2] && qv <= g.uv[3];
                float wt = std::exp(-(d * d) / (2 * sigma * sigma));
                // wsum takes every tap and sum only those in the box, so a pixel whose taps all
                // land inside gets exactly 1.
                sum += in ? wt : 0;
                wsum += wt;
            }
            // Nothing is drawn further than 6 pixels outside the rectangle, which equals the reach
            // for this radius.
            bool drawn = px_x >= g.rect[0] - 6 && px_x <= g.rect[0] + g.rect[2] + 6 && px_y >= g.rect[1] - 6 &&
                         px_y <= g.rect[1] + g.rect[3] + 6;
            int want = drawn ? gpu_test::byte_of(gpu_test::srgb_encode(sum / wsum)) : 0;
            int diff = std::abs(want - gpu_test::pixel(px, w, x, y).r);
            worst = std::max(worst, diff);
            total += diff;
        }
    // A tap near the box edge may fall either side in the two float paths; the field as a whole agrees.
    EXPECT_LE(worst, 12);
    // The mean error must stay under half a step, which a shifted or wrongly scaled glow would
    // exceed even if no single pixel stood out.
    EXPECT_LT(total / (w * h), 0.5);
    // The centre 20.5 is at least 7.5 pixels from each edge, beyond the reach of 6, so all taps
    // are inside; 2.5 lies before 12 - 6 and is not drawn.
    EXPECT_EQ(gpu_test::pixel(px, w, 20, 20).r, 255);
    EXPECT_EQ(gpu_test::pixel(px, w, 2, 2).r, 0);
}

TEST_F(Gpu, ColourGlyphsDrawTheirTexels) {
    gpu::Target t = offscreen(4, 4);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {1, 1});
    const std::uint8_t texel[4] = {0, 0, 255, 255};
    gpu::atlas_upload(r, p, 0, 0, 1, 1, texel);
    // The text colour is red but the texel is blue, so any red in the result would show that the
    // tint was applied.
    std::vector<gpu::Cmd> cmds{gpu::Glyph{.rect = {0, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = p, .color = {1, 0, 0, 0.5f}}};
    auto px = draw(t, cmds, {0, 1, 0, 1});
    auto c = gpu_test::pixel(px, 4, 2, 2);
    // The text colour gives only its alpha: half blue over green.
    EXPECT_EQ(c.r, 0);
    EXPECT_NEAR(c.b, gpu_test::byte_of(gpu_test::srgb_encode(0.5f)), 2);
    EXPECT_NEAR(c.g, gpu_test::byte_of(gpu_test::srgb_encode(0.5f)), 2);
}

TEST_F(Gpu, MagnifiedPicturesTurnNearestFromFourTimes) {
    gpu::Target t = offscreen(24, 8);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {2, 1});
    const std::uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    gpu::atlas_upload(r, p, 0, 0, 2, 1, texels);
    // Two texels across 8 pixels make 4 times; the last picture, 6 pixels wide, makes 3.
    std::vector<gpu::Cmd> cmds{
        gpu::Image{.rect = {0, 0, 8, 4}, .uv = {0, 0, 1, 1}, .page = p, .pixels = gpu::Pixels::Auto},
        gpu::Image{.rect = {8, 0, 8, 4}, .uv = {0, 0, 1, 1}, .page = p, .pixels = gpu::Pixels::Hard},
        gpu::Image{.rect = {16, 0, 8, 4}, .uv = {0, 0, 1, 1}, .page = p, .pixels = gpu::Pixels::Smooth},
        // 3× magnification in auto mode: half linear, half nearest.
        gpu::Image{.rect = {0, 4, 6, 3}, .uv = {0, 0, 1, 1}, .page = p, .pixels = gpu::Pixels::Auto}};
    auto px = draw(t, cmds);
    auto red = [&](int x, int y) { return gpu_test::pixel(px, 24, x, y).r; };
    // At 4× auto is nearest: the texel boundary is sharp, like hard mode.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(red(x, 1), x < 4 ? 0 : 255) << x;
        EXPECT_EQ(red(8 + x, 1), x < 4 ? 0 : 255) << x;
    }
    // Smooth mode blends across the boundary.
    EXPECT_GT(red(16 + 3, 1), 0);
    // The centres of pixels 3 and 4 blend to 0.375 and 0.625, so neither may be pure black or
    // white.
    EXPECT_LT(red(16 + 4, 1), 255);
    // At 3×, pixel 2 (u = 2.5 / 6) is linear 1/6·½ + nearest 0·½ in linear light.
    float lin = 0.5f * (2.5f / 6 * 2 - 0.5f);
    // The blend between the texels is 2.5 / 6 · 2 - 0.5 = 1/3, and the nearest half adds 0,
    // leaving 1/6.
    EXPECT_NEAR(red(2, 5), gpu_test::byte_of(gpu_test::srgb_encode(lin)), 3);
}

// Minified pictures average a mip level instead of aliasing.
TEST_F(Gpu, MinifiedPicturesSampleTheMipChain) {
    gpu::Target t = offscreen(8, 4);
    gpu::Page p = gpu::picture_create(r, {16, 16});
    // Page numbers start at 1, hence the index less one. The five levels are 16, 8, 4, 2 and 1.
    ASSERT_EQ(r.pages[std::uint32_t(p) - 1].levels, 5u);
    std::vector<std::uint8_t> checker(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t v = (x + y) % 2 ? 255 : 0;
            std::uint8_t* texel = &checker[(y * 16 + x) * 4];
            texel[0] = texel[1] = texel[2] = v;
            texel[3] = 255;
        }
    gpu::atlas_upload(r, p, 0, 0, 16, 16, checker);
    std::vector<gpu::Cmd> cmds{gpu::Image{.rect = {0, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = p},
                               gpu::Image{.rect = {4, 0, 4, 4}, .uv = {0, 0, 1, 1}, .page = p,
                                          .pixels = gpu::Pixels::Smooth}};
    auto px = draw(t, cmds);
    // Black and white average to half in linear light, which encodes to about 188; averaging the
    // encoded bytes would give about 128 and fail.
    int grey = gpu_test::byte_of(gpu_test::srgb_encode(0.5f));
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_NEAR(gpu_test::pixel(px, 8, x, y).r, grey, 3) << x << "," << y;
}

// The grid over texel edges shows from 8 screen pixels a texel and is full at 24.
TEST_F(Gpu, PixelGridOverMagnifiedTexels) {
    gpu::Target t = offscreen(72, 64);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {2, 2});
    // With black texels, any light in the frame comes from the grid.
    const std::uint8_t black[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    gpu::atlas_upload(r, p, 0, 0, 2, 2, black);
    std::vector<gpu::Cmd> cmds{
        gpu::Image{.rect = {0, 0, 64, 64}, .uv = {0, 0, 1, 1}, .page = p, .pixel_grid = true},
        gpu::Image{.rect = {64, 0, 8, 8}, .uv = {0, 0, 1, 1}, .page = p, .pixel_grid = true}};
    auto px = draw(t, cmds);
    // At 32 pixels a texel the line is white at up to 35 % over black; the pixel centre half a
    // pixel from the edge at x = 32 gets half of that.
    int line = gpu_test::byte_of(gpu_test::srgb_encode(0.5f * 0.35f));
    EXPECT_NEAR(gpu_test::pixel(px, 72, 31, 10).r, line, 3) << "beside the edge at x = 32";
    EXPECT_EQ(gpu_test::pixel(px, 72, 16, 10).r, 0) << "inside a texel";
    // 8 pixels for 2 texels is below the threshold of 8 a texel, so even the edge at x = 68 stays
    // black.
    for (std::uint32_t x = 64; x < 72; ++x) EXPECT_EQ(gpu_test::pixel(px, 72, x, 4).r, 0) << "4 pixels a texel";
}

TEST_F(Gpu, ClipsCutDrawing) {
    gpu::Target t = offscreen(16, 16);
    std::vector<gpu::Cmd> cmds{gpu::Clip_Push{{4, 4, 8, 8}}, gpu::Quad{.rect = {0, 0, 16, 16}, .color = {1, 1, 1, 1}},
                               gpu::Clip_Pop{}, gpu::Quad{.rect = {0, 0, 2, 2}, .color = {0, 1, 0, 1}}};
    auto px = draw(t, cmds);
    EXPECT_EQ(gpu_test::pixel(px, 16, 3, 3).r, 0);
    // The clip covers 4 up to but not including 12: pixels 4 and 11 are drawn, 3 and 12 are not.
    EXPECT_EQ(gpu_test::pixel(px, 16, 4, 4).r, 255);
    EXPECT_EQ(gpu_test::pixel(px, 16, 11, 11).r, 255);
    EXPECT_EQ(gpu_test::pixel(px, 16, 12, 12).r, 0);
    // This pixel lies outside the popped clip, so green here shows that the pop gave back the
    // whole target.
    EXPECT_EQ(gpu_test::pixel(px, 16, 0, 0).g, 255);
}

// A picture in a batch of plain kinds, drawn by the shaders without the other kinds, comes
// out as the full shaders draw it in a batch that holds another kind: at its size, shown
// smaller, magnified less than twice, rounded and tinted, and smooth when magnified more.
TEST_F(Gpu, PlainPicturesLookTheSameInEitherShader) {
    constexpr std::uint32_t side = 8;
    gpu::Target t = offscreen(32, 64);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {side, side});
    std::vector<std::uint8_t> texels(side * side * 4);
    // Every texel differs, so a shifted sample shows up. Green runs from 255 down to 66 and never
    // reaches 0, which the last check relies on; every third texel is partly see-through, so
    // blending is compared too.
    for (std::uint32_t i = 0; i < side * side; ++i) {
        std::uint8_t* t = &texels[i * 4];
        t[0] = std::uint8_t(i * 4), t[1] = std::uint8_t(255 - i * 3), t[2] = std::uint8_t((i * 37) & 255);
        t[3] = std::uint8_t(i % 3 ? 255 : 160);
    }
    gpu::atlas_upload(r, p, 0, 0, side, side, texels);
    struct Case {
        const char* name;
        gpu::Image image;  // at the top left; drawn again 32 pixels below
    };
    const gpu::Vec4 uv{0, 0, 1, 1};
    const Case cases[] = {
        {"at its size", {.rect = {0, 0, 8, 8}, .uv = uv, .page = p}},
        {"shown smaller", {.rect = {0, 0, 5, 3}, .uv = uv, .page = p}},
        {"magnified 1.75 times", {.rect = {0, 0, 14, 14}, .uv = uv, .page = p}},
        {"rounded and tinted", {.rect = {0, 0, 12, 12}, .uv = uv, .page = p, .radius = 4, .color = {1, 0.5f, 0.25f, 0.75f}}},
        {"smooth, magnified 3 times", {.rect = {0, 0, 24, 24}, .uv = uv, .page = p, .pixels = gpu::Pixels::Smooth}},
        {"a part of the page", {.rect = {0, 0, 4, 4}, .uv = {0.25f, 0.5f, 0.75f, 1}, .page = p}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::Image below = c.image;
        // A move by whole pixels keeps each pixel centre at the same place in the picture, so both
        // copies sample alike.
        below.rect[1] += 32;
        // The clip puts the second in a batch of its own, which the highlight makes one of
        // the full shaders.
        std::vector<gpu::Cmd> cmds{c.image, gpu::Clip_Push{{0, 32, 32, 32}}, below,
                                   gpu::Highlight{.rect = {28, 60, 3, 3}, .color = {1, 1, 1, 1}, .width = 1},
                                   gpu::Clip_Pop{}};
        gpu::build_batches(r, cmds, {32, 64});
        // Without this split both copies could go through the same shaders, and their agreement
        // would prove nothing.
        ASSERT_EQ(r.batches.size(), 2u);
        ASSERT_TRUE(r.batches[0].plain);
        ASSERT_FALSE(r.batches[1].plain);
        auto px = draw(t, cmds, {0, 0, 0, 1});
        ASSERT_EQ(px.size(), 32u * 64 * 4);
        // 26 covers the largest picture, 24, with a margin of empty pixels, and stops short of the
        // highlight at x 28.
        for (std::uint32_t y = 0; y < 26; ++y)
            for (std::uint32_t x = 0; x < 26; ++x) {
                auto a = gpu_test::pixel(px, 32, x, y), b = gpu_test::pixel(px, 32, x, y + 32);
                EXPECT_NEAR(a.r, b.r, 1) << x << "," << y;
                EXPECT_NEAR(a.g, b.g, 1) << x << "," << y;
                EXPECT_NEAR(a.b, b.b, 1) << x << "," << y;
            }
        // Two blank halves would agree as well, so this makes sure the picture is there.
        EXPECT_GT(gpu_test::pixel(px, 32, 1, 1).g, 0) << "something was drawn";
    }
}

}  // namespace
