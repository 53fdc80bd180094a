// Canvas nodes in the paint list: the canvas page sampled in place, or on the reference
// path an sRGB copy of the texels that is made again only when the canvas changed.
#include <algorithm>
#include <cmath>

#include "veska/paint/paint.hpp"
#include "veska/paint/picture.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/canvas_texel.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Adds one draw command for a canvas node: a page reference when the host has an `r`, an image
// otherwise. For the image, each texel is decoded to floats, brought to linear light with sRGB
// primaries, clamped, encoded and rounded to bytes. The copy is owned by the canvas entry and
// remembers the version it was made from, so an unchanged canvas costs only a comparison.
std::uint8_t byte_of(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Linear light of the canvas's space with sRGB primaries.
std::array<float, 3> display_linear(Texel c, gpu::Color_Space s) {
    using S = gpu::Color_Space;
    float r = c[0], g = c[1], b = c[2];
    switch (s) {
        case S::Linear: return {r, g, b};
        // The transfer curve is undone first, because mixing primaries is only right in linear
        // light. Each row of factors sums to 1, so greys stay grey. Saturated colours can leave
        // the range: pure green gives a red of about -0.398, which the caller clamps.
        case S::Adobe_RGB: {
            r = to_linear(r, s), g = to_linear(g, s), b = to_linear(b, s);
            return {1.3983557f * r - 0.3983557f * g, g, -0.0429290f * g + 1.0429290f * b};
        }
        // Display P3 shares the sRGB transfer curve, so only the primaries differ.
        case S::Display_P3: {
            r = to_linear(r, S::sRGB), g = to_linear(g, S::sRGB), b = to_linear(b, S::sRGB);
            return {1.2249402f * r - 0.2249402f * g, -0.0420570f * r + 1.0420570f * g,
                    -0.0196376f * r - 0.0786360f * g + 1.0982736f * b};
        }
        // Any other space is read as sRGB.
        default: return {to_linear(r, S::sRGB), to_linear(g, S::sRGB), to_linear(b, S::sRGB)};
    }
}

}  // namespace

// The returned image belongs to the entry, so the caller must not free it.
Image* canvas_display(Canvas_Entry& e) {
    if (!e.display) e.display = std::make_unique<Image>();
    Image& img = *e.display;
    // The test for empty pixels forces the first build even if the version numbers already agree.
    if (!img.pixels.empty() && e.shown == e.version) return &img;
    auto w = int(e.size[0]), h = int(e.size[1]);
    if (img.width != w || img.height != h) {
        // The id is carried over the reset, so the image keeps its identity when the canvas
        // changes size.
        std::uint64_t id = img.id;
        img = Image{};
        img.id = id;
        img.width = w;
        img.height = h;
    }
    std::size_t n = std::size_t(w) * std::size_t(h), b = gpu::texel_bytes(e.format);
    img.pixels.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        Texel c = canvas_decode(e.format, e.pixels.data() + i * b);
        auto lin = display_linear(c, e.space);
        std::uint8_t* o = img.pixels.data() + i * 4;
        // Clamped before encoding, since the change of primaries can give values below 0 or above
        // 1.
        for (int k = 0; k < 3; ++k) o[k] = byte_of(from_linear(std::clamp(lin[k], 0.0f, 1.0f), gpu::Color_Space::sRGB));
        // Alpha is not light and takes no transfer curve.
        o[3] = byte_of(c[3]);
    }
    // Draw commands carry this number, which tells a remade copy from the one before it.
    img.version += 1;
    e.shown = e.version;
    return &img;
}

void paint_canvas(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Canvas_Shown* shown = t.canvases.find(n);
    if (!shown) return;
    Canvas_Entry* e = canvas_entry(shown->host, shown->canvas);
    if (!e) return;
    float opacity = paint_opacity_of(t, n);
    // The low byte of the node's tag holds the fit.
    auto fit = Image_Fit(nd.tag & 0xff);
    auto pixels = gpu::Pixels(shown->pixels);
    if (!shown->host->r) {
        // Must run before the command is built, so that the command carries the version of the
        // refreshed copy.
        Image* img = canvas_display(*e);
        out.cmds.push_back(Draw_Image{.rect = nd.abs,
                                      .id = picture_register_canvas(t, shown->host, shown->canvas, *img),
                                      .version = img->version,
                                      .radius = nd.style.radius,
                                      .color = {1, 1, 1, opacity},
                                      .fit = fit,
                                      .size = e->size,
                                      .square = nd.style.square,
                                      .source = shown->source,
                                      .pixels = pixels,
                                      .pixel_grid = shown->pixel_grid});
        return;
    }
    // White as the colour leaves the canvas's own colours alone; only the opacity acts.
    out.cmds.push_back(Draw_Canvas{.rect = nd.abs,
                                   .page = std::uint32_t(e->page),
                                   .size = e->size,
                                   .radius = nd.style.radius,
                                   .square = nd.style.square,
                                   .color = {1, 1, 1, opacity},
                                   .fit = fit,
                                   .source = shown->source,
                                   .pixels = pixels,
                                   .pixel_grid = shown->pixel_grid});
}

}  // namespace veska
