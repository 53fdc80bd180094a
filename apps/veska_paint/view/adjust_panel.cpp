/*
 * Builds the controls for one adjustment and draws the two pictures among them, the histogram
 * strip and the curve. The panel shows the values it is given and changes none of them: a control
 * sends a message, and a number's message carries a packed tag that says which value was moved.
 * The adjustment's kind decides which rows appear, and one channel choice in the State serves all
 * the kinds that have a switch. The pictures are kept in the State and are drawn again only when
 * their key or size differs from the last drawing.
 */
#include "apps/veska_paint/view/adjust_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;
using imagecore::Adjust_Kind;

// Sizes before the display scale. The pictures are drawn at these times the scale, and the layout
// uses them as they are.
constexpr float strip_w = 276, strip_h = 70, curve_side = 200;

// Packs which number a slider stands for into one value: the field from bit 16 up, the row in the
// next byte and the index in the lowest. Row and index must stay below 256 or they would spill
// into their neighbour. For example tag_of(10, 2, 1) is 0x0A0201.
constexpr std::uint32_t tag_of(std::uint32_t field, std::uint32_t row = 0, std::uint32_t index = 0) {
    return field << 16 | row << 8 | index;
}

// The Levels black and white points are shown on the 0..255 scale and stored on 0..1.
bool on_255_scale(std::uint32_t tag) {
    // Field 2 is Levels, and its index 2 is the midtones, which are shown as stored. The row is
    // not looked at, so this holds for all channels.
    return (tag >> 16) == 2 && (tag & 0xFF) != 2;
}

// Undoes the scaling that `levels` applies for display: a black point dragged to 51 is sent as 51
// / 255 = 0.2. Other fields go out as shown.
Msg num_moved(const Ev<float>& ev) {
    const auto tag = std::uint32_t(ev.tag);
    return msg::Adjust{msg::Adjust_Num{on_255_scale(tag) ? ev.value / 255 : ev.value, tag}};
}
// Sent when the slider commits. It needs no value, as the moves before it have carried them.
Msg num_released(const Ev<float>&) {
    return msg::Adjust{msg::Adjust_Done{}};
}
// The tag is the switch itself as a number, put there by `flag`, and is cast back here.
Msg flag_set(const Ev<bool>& ev) {
    return msg::Adjust{msg::Adjust_Flag{msg::Adjust_Switch(ev.tag), ev.value}};
}
Msg channel_chosen(const Ev<std::int64_t>& ev) {
    return msg::Adjust{msg::Adj_Channel{int(ev.value)}};
}
// The area's size goes along with the samples, so that their positions can be read as fractions of
// the square.
Msg curve_sampled(const Ev<Pointer_Samples>& ev) {
    return msg::Adjust{
        msg::Curve_Samples{{ev.value.samples.begin(), ev.value.samples.end()}, {ev.value.size.x, ev.value.size.y}}};
}

Msg_Box adjust_box(msg::Adjust_Msg m) {
    return box_msg(Msg{msg::Adjust{std::move(m)}});
}

// A number row: its label, the slider over the range, and the value as text (the given
// format, else the value rounded half away from zero).
void num(Ui& ui, std::string_view label, std::uint32_t tag, float value, float lo, float hi,
         const char* format = nullptr) {
    // The keys are made from the tag, so two rows of one panel must not share a tag. Saturation
    // has the same one in two kinds of adjustment, which are never shown together and edit the
    // same value.
    row(ui, {.gap = 6.0f, .align = Align::Center}, 0xad0000 + tag);
    text(ui, label, {.role = Text_Role::Caption, .width = 96});
    slider(ui, value, lo, hi, handler_fn(num_moved),
           {.flex = 1, .label = label, .on_commit = handler_fn(num_released), .tag = tag, .key = 0xad0000 + tag});
    char shown[32];
    if (format)
        std::snprintf(shown, sizeof shown, format, double(value));
    else
        std::snprintf(shown, sizeof shown, "%d", int(std::lround(value)));
    text(ui, shown, {.role = Text_Role::Caption, .muted = true, .width = 36});
    end(ui);
}

void flag(Ui& ui, std::string_view label, msg::Adjust_Switch which, bool on) {
    checkbox(ui, on, label, handler_fn(flag_set),
             {.tag = std::uint64_t(which), .key = 0xad1000 + std::uint64_t(which)});
}

// The number of names is part of the key, so a switch of three segments and one of four have
// different keys, 0xad2003 and 0xad2004.
void channel_switch(Ui& ui, std::string_view label, std::span<const std::string_view> names, int selected) {
    segmented(ui, selected, names, handler_fn(channel_chosen), {.label = label, .key = 0xad2000 + names.size()});
}

// A swatch of an sRGB-encoded colour.
void swatch(Ui& ui, const std::array<float, 3>& c, std::uint64_t key) {
    // The background is given as linear light, hence the decoding: an encoded 0.5 becomes about
    // 0.21.
    container(
        ui,
        {.width = 24, .height = 24, .bg = {srgb_decode(c[0]), srgb_decode(c[1]), srgb_decode(c[2]), 1}, .radius = 4},
        key);
    end(ui);
}

void small_button(Ui& ui, std::string_view label, msg::Adjust_Msg m,
                  Button_Variant variant = Button_Variant::Secondary) {
    button(ui, label, adjust_box(std::move(m)), {.variant = variant, .size = Button_Size::Small});
}

void caption(Ui& ui, std::string_view words) {
    text(ui, words, {.role = Text_Role::Caption, .muted = true});
}

// Falls back to 1 when the window has no scale yet or reports one that isn't positive.
float display_scale(const State& s) {
    return s.window_scale > 0 ? s.window_scale : 1;
}

// The picture is brought up to date before the image refers to it. The image is given its address,
// which is why it lives in the State and not in a local.
void histo_strip(State& s, Ui& ui, int channel) {
    histo_strip_draw(s, channel, display_scale(s), ui.tree.theme.color.on_surface_muted);
    image(ui, &s.histo_picture, {.width = strip_w, .height = strip_h, .label = "Histogram", .fit = Image_Fit::Stretch});
}

void curve_editor(State& s, Ui& ui, const imagecore::Adjust& a, int channel) {
    curve_picture_draw(s, a, channel, display_scale(s));
    // The container stacks its children and takes the pointer itself, so the drag positions are
    // measured in the same square that the curve picture fills.
    Node area = container(
        ui,
        {.axis = Axis::Stack, .width = curve_side, .height = curve_side, .bg = ui.tree.theme.color.fill, .radius = 4},
        0xad3000);
    pointer_samples(ui, area, handler_fn(curve_sampled), false);
    pointer_area(ui, area, {.cursor = Cursor::Crosshair});
    image(ui, &s.curve_picture,
          {.width = curve_side, .height = curve_side, .label = "Curve", .fit = Image_Fit::Stretch});
    end(ui);
}

// The order is that of the channel numbers: 0 is the composite and 1 to 3 are red, green and blue.
// The shorter table below starts at red, so its numbers are one lower.
constexpr std::string_view channel_names[] = {"RGB", "Red", "Green", "Blue"};
constexpr std::string_view rgb_names[] = {"Red", "Green", "Blue"};

void levels(State& s, Ui& ui, const imagecore::Adjust& a, int ch) {
    channel_switch(ui, "Channel", channel_names, ch);
    histo_strip(s, ui, ch);
    const auto& l = a.levels[std::size_t(ch)];
    const auto r = std::uint32_t(ch);
    // The index in each tag is the position in the stored values, not the order on screen: black
    // 0, white 1, midtones 2, output black 3, output white 4. The four points are multiplied by
    // 255 for display, and on_255_scale has to agree with that choice.
    num(ui, "Input black", tag_of(2, r, 0), l[0] * 255, 0, 254);
    num(ui, "Midtones", tag_of(2, r, 2), l[2], 0.1f, 9.99f, "%.2f");
    num(ui, "Input white", tag_of(2, r, 1), l[1] * 255, 1, 255);
    num(ui, "Output black", tag_of(2, r, 3), l[3] * 255, 0, 255);
    num(ui, "Output white", tag_of(2, r, 4), l[4] * 255, 0, 255);
}

void controls(State& s, Ui& ui, const imagecore::Adjust& a) {
    using Sw = msg::Adjust_Switch;
    // One stored choice serves the switches of four and of three segments. It is clamped to 0..3
    // and wrapped for the shorter ones, so Blue in Curves (3) becomes the first tone in Colour
    // Balance and not an index past the end.
    const int ch = std::clamp(s.adjust_channel, 0, 3), third = ch % 3;
    switch (a.kind) {
        case Adjust_Kind::Brightness_Contrast:
            num(ui, "Brightness", tag_of(0), a.brightness, -150, 150);
            num(ui, "Contrast", tag_of(1), a.contrast, -50, 100);
            break;
        case Adjust_Kind::Levels:
            levels(s, ui, a, ch);
            break;
        case Adjust_Kind::Curves:
            channel_switch(ui, "Channel", channel_names, ch);
            curve_editor(s, ui, a, ch);
            caption(ui, "Drag a point; click to add one; drag one out to take it away.");
            break;
        case Adjust_Kind::Exposure:
            num(ui, "Exposure", tag_of(3), a.exposure, -5, 5, "%+.2f");
            num(ui, "Offset", tag_of(4), a.offset, -0.5f, 0.5f, "%+.3f");
            num(ui, "Gamma", tag_of(5), a.gamma, 0.1f, 3, "%.2f");
            break;
        case Adjust_Kind::Hue_Saturation:
            num(ui, "Hue", tag_of(6), a.hue, -180, 180);
            num(ui, "Saturation", tag_of(7), a.saturation, -100, 100);
            num(ui, "Lightness", tag_of(8), a.lightness, -100, 100);
            flag(ui, "Colorize", Sw::Colorize, a.colorize);
            break;
        case Adjust_Kind::Vibrance:
            num(ui, "Vibrance", tag_of(9), a.vibrance, -100, 100);
            num(ui, "Saturation", tag_of(7), a.saturation, -100, 100);
            break;
        case Adjust_Kind::Colour_Balance: {
            constexpr std::string_view tones[] = {"Shadows", "Midtones", "Highlights"};
            channel_switch(ui, "Tone", tones, third);
            const auto& b = a.balance[std::size_t(third)];
            const auto t = std::uint32_t(third);
            num(ui, "Cyan \u2013 Red", tag_of(10, t, 0), b[0], -100, 100);
            num(ui, "Magenta \u2013 Green", tag_of(10, t, 1), b[1], -100, 100);
            num(ui, "Yellow \u2013 Blue", tag_of(10, t, 2), b[2], -100, 100);
            flag(ui, "Preserve luminosity", Sw::Keep_Light, a.keep_light);
            break;
        }
        case Adjust_Kind::Black_White: {
            constexpr std::string_view colours[] = {"Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
            // The colour's number goes into the row part of the tag, and the names must stay in
            // the order of the values in `bw`.
            for (std::uint32_t i = 0; i < 6; ++i) num(ui, colours[i], tag_of(11, i), a.bw[i], -200, 300);
            flag(ui, "Tint", Sw::Colorize, a.colorize);
            // The button is shown only while the tint is on, as the colour has no use without it.
            if (a.colorize) small_button(ui, "Tint with the foreground colour", msg::Adjust_Tint{});
            break;
        }
        case Adjust_Kind::Photo_Filter:
            row(ui, {.gap = 8.0f, .align = Align::Center}, 0xad4000);
            swatch(ui, a.tint, 1);
            small_button(ui, "Use the foreground colour", msg::Adjust_Tint{});
            end(ui);
            num(ui, "Density", tag_of(12), a.density, 0, 100);
            flag(ui, "Preserve luminosity", Sw::Keep_Light, a.keep_light);
            break;
        case Adjust_Kind::Channel_Mixer: {
            channel_switch(ui, "Output", rgb_names, third);
            // In monochrome the sliders show and edit the first row of the mixer, whichever output
            // is chosen. The tag is made from the same row, so the message reaches the values on
            // screen.
            const std::uint32_t r = a.monochrome ? 0 : std::uint32_t(third);
            constexpr std::string_view inputs[] = {"Red", "Green", "Blue", "Constant"};
            for (std::uint32_t i = 0; i < 4; ++i) num(ui, inputs[i], tag_of(13, r, i), a.mixer[r][i], -200, 200);
            flag(ui, "Monochrome", Sw::Monochrome, a.monochrome);
            break;
        }
        case Adjust_Kind::Gradient_Map:
            row(ui, {.gap = 8.0f, .align = Align::Center}, 0xad4001);
            // The two swatches are siblings in one row, so they need keys of their own.
            swatch(ui, a.map_from, 1);
            text(ui, "\u2192", {});
            swatch(ui, a.map_to, 2);
            end(ui);
            // The flag says which way round the two colours are taken; the second button sends the
            // reverse.
            small_button(ui, "Foreground \u2192 background colour", msg::Adjust_Map{false});
            small_button(ui, "Background \u2192 foreground colour", msg::Adjust_Map{true}, Button_Variant::Ghost);
            break;
        case Adjust_Kind::Invert:
            caption(ui, "Every colour becomes its opposite.");
            break;
        case Adjust_Kind::Threshold:
            histo_strip(s, ui, 0);
            num(ui, "Level", tag_of(14), a.threshold, 1, 255);
            break;
        case Adjust_Kind::Posterize:
            num(ui, "Levels", tag_of(15), a.steps, 2, 64);
            break;
        case Adjust_Kind::None:
            break;
    }
}

// The counts of a channel (0 the composite, the fourth table; k the k-th) and the
// largest of them, at least 1.
struct Counts {
    // Points into the State's histogram and doesn't own it, so it must not outlive a change to
    // that. Null means there is no histogram. The top count starts at 1, so dividing by it works
    // for an empty picture too.
    const std::uint32_t* bins = nullptr;
    double top = 1;
};
Counts counts_of(const State& s, int channel) {
    // A histogram that hasn't been filled gives null bins, which `bars` takes as nothing to draw.
    if (s.histogram.size() < histo_bins) return {};
    // Red, green and blue are tables 0 to 2, and the composite is table 3. Channel 2 therefore
    // starts at entry 256 and channel 0 at 768. Numbers outside 1..3 get the composite as well.
    const std::size_t table = channel <= 0 || channel > 3 ? 3 : std::size_t(channel) - 1;
    Counts c{s.histogram.data() + table * 256, 1};
    for (std::size_t i = 0; i < 256; ++i) c.top = std::max(c.top, double(c.bins[i]));
    return c;
}

// A zeroed w × h picture, kept when it already has that size.
void blank(Image& img, int w, int h) {
    // Reuses the memory when the size fits; a redraw during a drag then allocates nothing for the
    // picture.
    if (img.width == w && img.height == h && img.pixels.size() == std::size_t(w) * std::size_t(h) * 4) {
        std::ranges::fill(img.pixels, 0);
        return;
    }
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
}

// Bars of `counts` from the bottom of each column, `height` pixels at the top count.
void bars(Image& img, const Counts& c, int height, const std::array<std::uint8_t, 4>& colour) {
    if (!c.bins) return;
    const int w = img.width, h = img.height;
    for (int x = 0; x < w; ++x) {
        // Spreads the 256 counts over the width: in a strip of 276 columns the last one, 275,
        // takes bin 255. A picture wider than 256 repeats some bins, and a narrower one skips
        // some.
        const std::size_t bin = std::size_t(x) * 256 / std::size_t(w);
        // With a height of 70, a count of half the top gives a bar of 35 rows. Rows are numbered
        // from the top, so the bar starts at h - 35. The pixels are overwritten and not blended,
        // so the colour's alpha ends up in the picture.
        const int bar = int(double(height) * std::clamp(double(c.bins[bin]) / c.top, 0.0, 1.0));
        for (int y = h - std::min(bar, h); y < h; ++y)
            std::copy(colour.begin(), colour.end(),
                      &img.pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]);
    }
}

// Goes through a signed integer because converting a negative float straight to an unsigned type
// is undefined. 0.5 gives 500, and differences below a thousandth may be lost.
std::uint64_t thousandths(float v) {
    return std::uint64_t(std::int64_t(v * 1000));
}

}  // namespace

bool histo_strip_draw(State& s, int channel, float scale, Color ink) {
    // Written as a negation so that a NaN scale is caught along with zero and negative ones.
    if (!(scale > 0)) scale = 1;
    // Rounded to the nearest pixel: at a scale of 1.25 the strip is 345 by 88.
    const int w = int(strip_w * scale + 0.5f), h = int(strip_h * scale + 0.5f);
    Image& img = s.histo_picture;
    // Returns false when the strip already shows this histogram and channel at this width, so
    // calling it for each build of the panel costs little.
    if (s.histo_key == s.histo_picture_key && channel == s.histo_picture_channel && w == img.width) return false;
    blank(img, w, h);
    // The ink comes as linear light while the picture holds encoded bytes. The clamp keeps the
    // result within a byte before the cast.
    const std::array<std::uint8_t, 4> colour{std::uint8_t(std::clamp(srgb_encode(ink[0]), 0.0f, 1.0f) * 255),
                                             std::uint8_t(std::clamp(srgb_encode(ink[1]), 0.0f, 1.0f) * 255),
                                             std::uint8_t(std::clamp(srgb_encode(ink[2]), 0.0f, 1.0f) * 255), 200};
    bars(img, counts_of(s, channel), h, colour);
    img.version += 1;
    s.histo_picture_key = s.histo_key;
    s.histo_picture_channel = channel;
    return true;
}

bool curve_picture_draw(State& s, const imagecore::Adjust& a, int channel, float scale) {
    if (!(scale > 0)) scale = 1;
    const int ch = std::clamp(channel, 0, 3);
    const int side = int(curve_side * scale + 0.5f);
    const auto& points = a.curve[std::size_t(ch)];
    // The stored count is held to the size of the array, so a count that is too large can't read
    // past its end.
    const std::size_t n = std::min<std::size_t>(a.curve_n[std::size_t(ch)], points.size());
    // Starts from the channel and the histogram's key, since the bars behind the curve depend on
    // them. A new histogram thus redraws the picture even when the points haven't moved.
    std::uint64_t hash = (std::uint64_t(ch) << 60) ^ s.histo_key;
    std::size_t i = 0;
    // Folds two points at a time. It equals doing the step below the loop twice, as 961 = 31 * 31
    // and 31279 = 31 * 1009, so the multipliers have to be changed together. An odd last point is
    // left for the single step.
    for (; i + 1 < n; i += 2) {
        const auto &p = points[i], &q = points[i + 1];
        hash = hash * 961 + thousandths(p[0]) * 31279 + thousandths(p[1]) * 31 + thousandths(q[0]) * 1009 +
               thousandths(q[1]);
    }
    if (i < n) hash = hash * 31 + thousandths(points[i][0]) * 1009 + thousandths(points[i][1]);
    Image& img = s.curve_picture;
    if (hash == s.curve_picture_hash && side == img.width) return false;
    blank(img, side, side);
    // The bars go in first, so that the grid and the curve lie over them.
    bars(img, counts_of(s, ch), side, {128, 128, 128, 70});

    const float S = float(side);
    std::vector<std::uint8_t> cover(std::size_t(side) * std::size_t(side), 0);
    Mask mask{.origin = {0, 0}, .size = {side, side}, .alpha = cover};
    Path grid;
    grid.tolerance = 0.05f;
    // Lines at the quarters, at 50, 100 and 150 for a side of 200. The diagonal drawn after them
    // is the curve that changes nothing; it runs from the bottom left to the top right because y
    // grows downwards.
    for (int j = 1; j <= 3; ++j) {
        path_move(&grid, {S * float(j) / 4, 0});
        path_line(&grid, {S * float(j) / 4, S});
        path_move(&grid, {0, S * float(j) / 4});
        path_line(&grid, {S, S * float(j) / 4});
    }
    path_move(&grid, {0, S});
    path_line(&grid, {S, 0});
    path_stroke(grid, &mask, 1, Line_Join::Miter, Line_Cap::Butt, {}, 0);
    image_paint(&img, mask, {0.5f, 0.5f, 0.5f, 0.5f});

    // The same coverage buffer serves the second pass. Without clearing it the grid would be
    // painted again in the curve's colour.
    std::ranges::fill(cover, 0);
    Path curve, dots;
    curve.tolerance = dots.tolerance = 0.05f;
    // The value is turned over because row 0 is the top: an output of 0.75 on a side of 200 lies
    // at y = 50. Sixty-four straight pieces stand in for the curve.
    path_move(&curve, {0, (1 - imagecore::curve_at(a, ch, 0)) * S});
    for (int k = 1; k <= 64; ++k) {
        const float x = float(k) / 64;
        path_line(&curve, {x * S, (1 - imagecore::curve_at(a, ch, x)) * S});
    }
    path_stroke(curve, &mask, 2, Line_Join::Round, Line_Cap::Round, {}, 0);
    // The dots go into the same mask as the line, so both are painted in one go and no overlap
    // shows. Their count is the limited one from above.
    for (std::size_t k = 0; k < n; ++k) path_ellipse(&dots, {points[k][0] * S, (1 - points[k][1]) * S}, {4, 4});
    path_fill(dots, &mask);
    // In the order of the channels, a light grey first for the composite. The values are
    // sRGB-encoded and are decoded for painting.
    static constexpr std::array<std::array<float, 3>, 4> inks{
        {{0.9f, 0.9f, 0.9f}, {0.95f, 0.3f, 0.3f}, {0.3f, 0.85f, 0.35f}, {0.35f, 0.55f, 1.0f}}};
    const auto& c = inks[std::size_t(ch)];
    image_paint(&img, mask, {srgb_decode(c[0]), srgb_decode(c[1]), srgb_decode(c[2]), 1});
    img.version += 1;
    // Stored once the picture is done, together with the raised version, so the next call with the
    // same input returns early.
    s.curve_picture_hash = hash;
    return true;
}

void adjust_panel(State& s, Ui& ui, const imagecore::Adjust& a) {
    // The kind serves as an index into the names. Kind 0 and a number past the table get no title,
    // but the controls are still built.
    const auto k = std::size_t(a.kind);
    if (k > 0 && k < imagecore::ADJUST_NAMES.size())
        text(ui, imagecore::ADJUST_NAMES[k], {.role = Text_Role::Label, .weight = Font_Weight::Semibold});
    column(ui, {.gap = 6.0f, .align = Align::Stretch}, 0xad0001);
    controls(s, ui, a);
    end(ui);
}

}  // namespace veska_paint
