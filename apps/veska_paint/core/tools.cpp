// The eyedropper and the clone stamp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Carries the eyedropper's round trip and starts clone strokes. pick_at asks for one pixel of the
// composite, picked_msg wraps the answer in a message, and picked decodes it into the foreground
// colour. clone_press shares its source and offset through the State: an Alt press sets the
// source, and a later press fixes the offset and begins the stroke.
Msg picked_msg(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Picked{ev.value};
}

// The sRGB curve undone: 0.5 becomes about 0.214.
float from_srgb(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

Cmd pick_at(State& s, std::array<float, 2> at) {
    if (!s.doc) return {};
    const Document& d = *s.doc;
    const float fx = std::floor(at[0]), fy = std::floor(at[1]);
    // Written as a negated test so that NaN coordinates are turned away too, before the casts to
    // integers.
    if (!(fx >= 0 && fy >= 0 && fx < float(d.size[0]) && fy < float(d.size[1]))) return {};
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
    c.core.host = d.host;
    c.core.canvas = d.composite;
    c.core.x = std::int64_t(fx);
    c.core.y = std::int64_t(fy);
    c.core.w = c.core.h = 1;
    c.core.on_canvas_read = veska::handler_fn(picked_msg);
    return c;
}

void picked(State& s, const veska::Canvas_Read& read) {
    if (!read.ok || read.pixels.empty()) return;
    std::array<float, 4> c{};
    const auto& px = read.pixels;
    switch (gpu::Canvas_Format(read.format)) {
        case gpu::Canvas_Format::RGBA8:
            if (px.size() < 4) return;
            for (int i = 0; i < 4; ++i) c[std::size_t(i)] = float(px[std::size_t(i)]) / 255;
            break;
        case gpu::Canvas_Format::RGBA16:
            if (px.size() < 8) return;
            // Two bytes per channel, low byte first: 0x34, 0x12 reads as 0x1234, or 4660 / 65535.
            for (int i = 0; i < 4; ++i)
                c[std::size_t(i)] = float(px[std::size_t(2 * i)] | (px[std::size_t(2 * i + 1)] << 8)) / 65535;
            break;
        case gpu::Canvas_Format::RGBA32F:
            if (px.size() < 16) return;
            std::memcpy(c.data(), px.data(), 16);
            break;
        default:
            return;
    }
    // A fully transparent pixel has no colour to take, so the foreground stays.
    if (!(c[3] > 0)) return;
    if (!(s.doc && s.doc->space == gpu::Color_Space::Linear))
        for (int i = 0; i < 3; ++i) c[std::size_t(i)] = from_srgb(c[std::size_t(i)]);
    s.fg = {c[0], c[1], c[2], 1};
}

// Returns true only when a stroke has begun. The caller must have a document open.
bool clone_press(State& s, veska::Mods mods, std::array<float, 2> at, float pressure) {
    if (mods.has(veska::Mod::Alt)) {
        s.clone_source = at;
        s.clone_source_set = true;
        s.clone_offset = {0, 0};
        s.clone_aligned = false;
        return false;
    }
    if (!s.clone_source_set) {
        s.status = "Alt + click where to copy from first.";
        s.status_serial += 1;
        return false;
    }
    // The offset stays for later strokes until a new Alt press clears clone_aligned.
    if (!s.clone_aligned) {
        s.clone_offset = {std::int64_t(at[0] - s.clone_source[0]), std::int64_t(at[1] - s.clone_source[1])};
        s.clone_aligned = true;
    }
    Brush b{.size = s.brush_size,
            .hardness = s.brush_hardness,
            .flow = s.brush_flow,
            .spacing = 0.1f,
            .angle = 0,
            .size_pressure = s.size_pressure,
            .flow_pressure = s.flow_pressure};
    if (!stroke_begin(*s.doc, b, false, false, {0, 0, 0, 1}, s.brush_opacity)) {
        s.status = std::string(locked_why(s));
        s.status_serial += 1;
        return false;
    }
    // Set between stroke_begin and the first stroke_to, so that the first dab already copies.
    s.doc->stroke.clone = true;
    s.doc->stroke.clone_offset = s.clone_offset;
    stroke_to(*s.doc, at, pressure);
    return true;
}

}  // namespace veska_paint
