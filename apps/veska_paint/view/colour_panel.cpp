/*
 * Builds the colour picker from the state: two swatches, a hex field, a saturation and value
 * square, a hue strip and rows of ready colours. Input does not change the colour here; handlers
 * turn pointer samples, typed text and clicks into messages. What the code does write to the state
 * is its two cached pictures, which ensure_pictures must bring up to date before the image nodes
 * point at them. The foreground and background are held as linear light, while the square, the hex
 * digits and the recent colours work in sRGB-encoded values, so the code converts at each
 * crossing.
 */
#include "apps/veska_paint/view/colour_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// Layout units, not pixels: the nodes use them as they are, and the pictures multiply them by the
// display scale.
constexpr float square_w = 276, square_h = 150, hue_strip_h = 14;

// The last press, or move with the left button held, of a batch; a point that is not a
// number (which the update step drops) when there is none.
std::array<float, 2> picked_at(const Pointer_Samples& p) {
    std::array<float, 2> at{std::nanf(""), std::nanf("")};
    for (const Pointer_Sample& e : p.samples)
        if (e.kind == Sample_Kind::Press || (e.kind == Sample_Kind::Move && e.buttons.has(Mouse_Button::Left)))
            at = {e.pos.x, e.pos.y};
    return at;
}
// Only the horizontal place counts, so a drag that drifts above or below the strip still sets the
// hue. The strip's width travels along to give the position its range.
Msg hue_sampled(const Ev<Pointer_Samples>& ev) {
    return msg::Pick_Hue{picked_at(ev.value)[0], ev.value.size.x};
}
Msg sv_sampled(const Ev<Pointer_Samples>& ev) {
    return msg::Pick_SV{picked_at(ev.value), {ev.value.size.x, ev.value.size.y}};
}
Msg hex_typed(const Ev<std::string_view>& ev) {
    return msg::Hex_Set{std::string(ev.value)};
}

// Writes one opaque RGBA pixel, rounding to the nearest byte: 0.5 becomes 128. The position is not
// checked, so x and y must lie inside the size last given to resize.
void put(Image& img, int x, int y, const std::array<float, 3>& rgb) {
    std::uint8_t* p = &img.pixels[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::clamp(rgb[std::size_t(k)], 0.0f, 1.0f) * 255 + 0.5f);
    p[3] = 255;
}

// The version goes up even when the size stays the same, since the picture keeps its address while
// its pixels change. The pixels start as transparent black, and the caller fills all of them
// before the picture is shown.
void resize(Image& img, int w, int h) {
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    img.version += 1;
}

// Redrawn only when the hue or the display scale changed.
void ensure_pictures(State& s, float scale) {
    // The square depends on hue and scale, the strip on scale alone, so dragging the hue redraws
    // just the square. The remembered values are compared exactly and stored after drawing.
    if (s.sv_hue != s.pick_hue || s.sv_scale != scale) {
        // Rounded to whole pixels: at a scale of 1.25 the square is 345 by 188.
        const int w = int(square_w * scale + 0.5f), h = int(square_h * scale + 0.5f);
        resize(s.sv_picture, w, h);
        // Saturation runs from 0 at the left column to 1 at the right, and value from 1 in the top
        // row to 0 in the bottom one. Dividing by the size less one makes the edges reach both
        // ends exactly. The marker in colour_panel relies on this same layout.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                put(s.sv_picture, x, y, hsv_rgb(s.pick_hue, float(x) / float(std::max(w - 1, 1)),
                                                1 - float(y) / float(std::max(h - 1, 1))));
        s.sv_hue = s.pick_hue;
        s.sv_scale = scale;
    }
    if (s.hue_scale != scale) {
        const int w = int(square_w * scale + 0.5f), h = int(hue_strip_h * scale + 0.5f);
        resize(s.hue_picture, w, h);
        for (int x = 0; x < w; ++x) {
            // A column has one hue, so it is worked out once and copied down. The hue runs from 0
            // to 360, so both ends are red.
            const auto rgb = hsv_rgb(float(x) / float(std::max(w - 1, 1)) * 360, 1, 1);
            for (int y = 0; y < h; ++y) put(s.hue_picture, x, y, rgb);
        }
        s.hue_scale = scale;
    }
}

void swatch(Ui& ui, const std::array<float, 4>& c, float size, Msg msg, std::string_view label, std::uint64_t key) {
    Node n = container(ui, {.width = size, .height = size, .bg = c, .radius = size > 24 ? 6.0f : 4.0f}, key);
    clickable(ui, n, {.on_click = box_msg(std::move(msg)), .label = label});
    end(ui);
}

}  // namespace

void colour_panel(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    text(ui, "Colour", {.role = Text_Role::Label, .weight = Font_Weight::Semibold});
    column(ui, {.gap = 8.0f, .align = Align::Start}, 0xc010);
    row(ui, {.gap = 9.0f, .align = Align::Center}, 1);
    swatch(ui, s.fg, 30, msg::Edit_Bg{false}, "Edit the foreground colour", 1);
    swatch(ui, s.bg, 30, msg::Edit_Bg{true}, "Edit the background colour", 2);
    text(ui, s.editing_bg ? "Background" : "Foreground", {.role = Text_Role::Caption, .muted = true, .flex = 1});
    text(ui, "#", {.role = Text_Role::Caption, .muted = true});
    text_input(ui, {.on_submit = handler_fn(hex_typed),
                    .label = "Hex colour",
                    .width = 84,
                    .initial = s.hex_text,
                    .compact = true,
                    .key = 0x4e0000 + s.hex_serial});  // made again with the colour's digits
    end(ui);

    // A window scale below 1 still gives pictures of full layout size, so they never shrink to
    // nothing.
    const float scale = std::max(s.window_scale, 1.0f);
    ensure_pictures(s, scale);
    const std::array<float, 4>& c = s.editing_bg ? s.bg : s.fg;
    // The marker's place is worked out from encoded values, matching the picture under it. Encoded
    // (0.8, 0.4, 0.4) gives value 0.8 and saturation 0.4 / 0.8 = 0.5. Black would divide by zero,
    // so it gets 0 for both and sits in the bottom left corner.
    const std::array<float, 3> e{srgb_encode(c[0]), srgb_encode(c[1]), srgb_encode(c[2])};
    const float v = std::max({e[0], e[1], e[2]});
    const float sat = v > 0 ? (v - std::min({e[0], e[1], e[2]})) / v : 0, val = v > 0 ? v : 0;
    Node square = container(ui, {.axis = Axis::Stack, .width = square_w, .height = square_h, .radius = 6}, 2);
    pointer_samples(ui, square, handler_fn(sv_sampled), false);
    pointer_area(ui, square, {.cursor = Cursor::Crosshair});
    image(ui, &s.sv_picture, {.width = square_w, .height = square_h, .fit = Image_Fit::Stretch});
    // Taking off 8, half the marker's width, centres it on the colour: saturation 0.5 and value
    // 0.8 give the offset (130, 22). The three nested discs leave a dark rim of 1 and a white ring
    // of 2 around the colour itself, so the marker shows on light and dark parts alike.
    container(ui, {.axis = Axis::Stack, .width = 16, .height = 16, .bg = {0, 0, 0, 0.6f}, .radius = 8,
                   .offset = {sat * square_w - 8, (1 - val) * square_h - 8}}, 3);
    container(ui, {.axis = Axis::Stack, .width = 14, .height = 14, .bg = {1, 1, 1, 1}, .radius = 7, .offset = {1, 1}});
    container(ui, {.width = 10, .height = 10, .bg = {c[0], c[1], c[2], 1}, .radius = 5, .offset = {2, 2}});
    end(ui);
    end(ui);
    end(ui);
    end(ui);

    Node strip = container(ui, {.axis = Axis::Stack, .width = square_w, .height = hue_strip_h, .radius = 4}, 4);
    pointer_samples(ui, strip, handler_fn(hue_sampled), false);
    image(ui, &s.hue_picture, {.width = square_w, .height = hue_strip_h, .fit = Image_Fit::Stretch});
    // The handle follows the stored hue, not one derived from the colour, so it has a place even
    // for a grey, which has no hue. It is 4 wide and stands out 2 above and below the strip.
    container(ui, {.width = 4, .height = 18, .bg = {1, 1, 1, 1}, .radius = 2,
                   .offset = {s.pick_hue / 360 * square_w - 2, -2}}, 5);
    end(ui);
    end(ui);

    container(ui, {.axis = Axis::Wrap, .gap = 4.0f, .width = square_w}, 6);
    for (std::size_t i = 0; i < PLAIN_COLOURS.size(); ++i) {
        const std::uint32_t v32 = PLAIN_COLOURS[i];
        // Exactly enough for the hash, six digits and the closing null.
        char label[8];
        std::snprintf(label, sizeof label, "#%06X", unsigned(v32));
        const Color lin = rgb(v32);
        swatch(ui, lin, 20, msg::Set_Colour{lin}, label, 10 + i);
    }
    end(ui);

    if (!s.recent_colours.empty()) {
        row(ui, {.gap = 4.0f, .align = Align::Center}, 7);
        text(ui, "Recent", {.role = Text_Role::Caption, .muted = true, .width = 48});
        for (std::size_t i = 0; i < s.recent_colours.size(); ++i) {
            // Recent colours are stored encoded: their hex digits come straight from them, but the
            // swatch and the message need linear values. Alpha is set to 1 whatever was stored.
            // This `e` hides the array of the same name above.
            const std::array<float, 4>& e = s.recent_colours[i];
            const std::string label = "#" + hex_of(e[0], e[1], e[2]);
            const Color lin{srgb_decode(e[0]), srgb_decode(e[1]), srgb_decode(e[2]), 1};
            swatch(ui, lin, 20, msg::Set_Colour{lin}, label, 40 + i);
        }
        end(ui);
    }
    (void)th;
    end(ui);
}

}  // namespace veska_paint
