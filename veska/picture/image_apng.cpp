// Animated PNG: each frame's image data rebuilt as a small PNG of its own, decoded by the
// PNG decoder and composed on the canvas with its dispose and blend operations; and the
// choice of a stepper for an animation's bytes.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "veska/picture/frames.hpp"
#include "veska/picture/png_chunks.hpp"
#include "veska/picture/stb_decode.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;
using namespace png_chunks;

// The source pixel over the canvas pixel, straight alpha, in integers.
void over(std::uint8_t* d, const std::uint8_t* src) {
    const std::uint32_t sa = src[3];
    // Leaving early also keeps `a` above zero for the division below.
    if (sa == 0) return;
    if (sa == 255) {
        std::memcpy(d, src, 4);
        return;
    }
    // The canvas pixel's share, scaled by 255. A source of 200 at alpha 128 over an opaque 100
    // gives g = 127 × 255 = 32385, a = 255 and (25600 + 12700) / 255 = 150.
    const std::uint32_t g = (255 - sa) * d[3];
    const std::uint32_t a = sa + g / 255;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((src[c] * sa + g * d[c] / 255) / a);
    d[3] = static_cast<std::uint8_t>(a);
}

}  // namespace

// Walks the chunks once and records where things lie; nothing is decoded until `apng_step`. The
// kind is set at the end, after the checks on size, control chunks and frame data have passed.
bool apng_begin(Frame_Steps* s, Bytes d, std::int64_t max_pixels) {
    *s = Frame_Steps{};
    if (d.size() < 16 || std::memcmp(d.data(), signature, 8) != 0) return false;
    std::int64_t width = 0, height = 0;
    bool control = false, ihdr = false;
    for (std::size_t at = 8; at + 8 <= d.size();) {
        const std::size_t end = chunk_end(d, at);
        // A chunk whose end cannot be found stops the walk without failing it, so the frames
        // gathered so far still go to the final checks.
        if (end == 0) break;
        const std::int64_t len = be32(d, at);
        const std::size_t data = at + 8;
        if (type_is(d, at, "IHDR")) {
            // `apng_step` copies exactly 13 bytes from this place.
            if (len != 13) return false;
            s->ihdr_at = data;
            width = be32(d, data);
            height = be32(d, data + 4);
            ihdr = true;
        } else if (type_is(d, at, "PLTE")) {
            s->plte_at = data, s->plte_size = static_cast<std::size_t>(len);
        } else if (type_is(d, at, "tRNS")) {
            s->trns_at = data, s->trns_size = static_cast<std::size_t>(len);
        } else if (type_is(d, at, "acTL")) {
            if (s->frames.empty()) control = true;
        } else if (type_is(d, at, "fcTL")) {
            // The last field read is the byte at offset 25, hence at least 26 bytes.
            if (!control || len < 26) return false;
            Frame_Record f;
            const std::int64_t w = be32(d, data + 4), h = be32(d, data + 8), x = be32(d, data + 12),
                               y = be32(d, data + 16);
            // Keeping each rectangle inside the canvas is what lets `apng_step` write rows without
            // clipping.
            if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > width || y + h > height) return false;
            f.w = static_cast<int>(w), f.h = static_cast<int>(h), f.x = static_cast<int>(x), f.y = static_cast<int>(y);
            const std::uint32_t num = be16(d, data + 20), den = be16(d, data + 22);
            // The delay is a fraction of a second, and a zero denominator counts as 100: 5/0 gives
            // 50 ms and 1/30 gives 33 ms.
            f.delay_ms = static_cast<int>(num * 1000u / (den == 0 ? 100u : den));
            f.dispose = d[data + 24];
            f.blend = d[data + 25];
            // The first frame has no earlier canvas to go back to, so its area is cleared instead.
            if (s->frames.empty() && f.dispose == 2) f.dispose = 1;
            s->frames.push_back(f);
        } else if (type_is(d, at, "IDAT") || type_is(d, at, "fdAT")) {
            // The animation control must come before the image data; image data before the
            // first frame control is a default picture outside the animation.
            if (!control) return false;
            if (!s->frames.empty()) {
                Frame_Record& f = s->frames.back();
                // `data_at` is the start of the first data chunk, header included, and `data_size`
                // counts chunks, not bytes. The loop in `apng_step` depends on both meanings.
                if (f.data_size == 0) f.data_at = at;
                ++f.data_size;
            }
        } else if (type_is(d, at, "IEND")) {
            break;
        }
        at = end;
    }
    // The side limits are tested before the product, so width × height stays within 2^40.
    if (!ihdr || !control || s->frames.empty() || width < 1 || height < 1 || width > image_side_max ||
        height > image_side_max || width * height > std::min(max_pixels, image_pixels_max))
        return false;
    for (const Frame_Record& f : s->frames)
        if (f.data_size == 0) return false;
    s->kind = Frames_Kind::Apng;
    s->width = static_cast<int>(width);
    s->height = static_cast<int>(height);
    s->data = d;
    return true;
}

// The previous frame is disposed of at the start of the next call, not at the end of its own, so
// that the canvas shows the finished frame between calls. The disposal also runs on the call that
// finds no frame left.
bool apng_step(Frame_Steps* s, int* delay_ms) {
    if (s->next > 0) {
        const Frame_Record& last = s->frames[s->next - 1];
        if (last.dispose == 2)
            frames_restore(s, last);
        else if (last.dispose == 1)
            frames_clear(s, last);
    }
    if (s->next >= s->frames.size()) return false;
    const Frame_Record& f = s->frames[s->next++];
    const Bytes d = s->data;
    std::vector<std::uint8_t> png(signature, signature + 8);
    std::uint8_t ihdr[13];
    // Depth, colour type and the other settings are shared with the whole file; the first eight
    // bytes are then replaced by the frame's own size, high byte first. A width of 300 becomes 0,
    // 0, 1, 44.
    std::memcpy(ihdr, &d[s->ihdr_at], 13);
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(f.w) >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(f.h) >> (24 - 8 * i));
    }
    png_chunk(&png, "IHDR", ihdr);
    // The palette goes before the transparency chunk, and both before the image data, as PNG
    // requires.
    if (s->plte_size) png_chunk(&png, "PLTE", d.subspan(s->plte_at, s->plte_size));
    if (s->trns_size) png_chunk(&png, "tRNS", d.subspan(s->trns_at, s->trns_size));
    std::size_t emitted = 0;
    for (std::size_t at = f.data_at; emitted < f.data_size && at + 8 <= d.size();) {
        const std::size_t end = chunk_end(d, at);
        if (end == 0) break;
        // Twelve bytes of a chunk are not data: four each for length, type and checksum.
        const std::size_t len = end - at - 12;
        if (type_is(d, at, "IDAT")) {
            png_chunk(&png, "IDAT", d.subspan(at + 8, len));
            ++emitted;
        } else if (type_is(d, at, "fdAT") && len >= 4) {
            // An fdAT chunk starts with a 4-byte sequence number. Without it the rest is ordinary
            // image data, and `png_chunk` computes a checksum to match the new type.
            png_chunk(&png, "IDAT", d.subspan(at + 12, len - 4));
            ++emitted;
        }
        at = end;
    }
    png_chunk(&png, "IEND", {});
    Image frame;
    // The size must match because the row copies below read f.w × f.h pixels from the decoded
    // frame.
    if (!png_sound(png) || !stb_decode_png(png, &frame) || frame.width != f.w || frame.height != f.h) return false;
    // The canvas has to exist before the save, since `area_of` reports nothing without one, and
    // the save has to come before the drawing it is meant to undo.
    frames_canvas(s);
    if (f.dispose == 2) frames_save(s, f);
    const auto row = static_cast<std::size_t>(f.w) * 4;
    for (int y = 0; y < f.h; ++y) {
        std::uint8_t* to = &s->canvas[(static_cast<std::size_t>(f.y + y) * static_cast<std::size_t>(s->width) +
                                       static_cast<std::size_t>(f.x)) *
                                      4];
        const std::uint8_t* from = &frame.pixels[static_cast<std::size_t>(y) * row];
        // Blend 0 replaces the pixels, alpha included, so a transparent source pixel makes a hole;
        // other values draw over the canvas.
        if (f.blend == 0) {
            std::memcpy(to, from, row);
            continue;
        }
        for (int x = 0; x < f.w; ++x) over(to + 4 * x, from + 4 * x);
    }
    *delay_ms = f.delay_ms;
    return true;
}

namespace {

// A frame's rectangle clipped to the canvas (none while no canvas is made, and none at all
// for a frame wholly off the canvas, so that no row of it is walked).
struct Area {
    // The far edges x1 and y1 are exclusive.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    std::size_t row_bytes() const { return empty() ? 0 : static_cast<std::size_t>(x1 - x0) * 4; }
    std::size_t bytes() const { return empty() ? 0 : row_bytes() * static_cast<std::size_t>(y1 - y0); }
};

Area area_of(const Frame_Steps& s, const Frame_Record& f) {
    if (s.canvas.empty()) return {};
    // On a canvas 100 wide, a frame at x = -10 with width 30 covers columns 0 to 19: x0 = 0 and x1
    // = 20.
    const Area a{std::max(f.x, 0), std::max(f.y, 0), std::min(f.x + f.w, s.width), std::min(f.y + f.h, s.height)};
    return a.empty() ? Area{} : a;
}

// `y` counts rows of the canvas, not of the frame, and must lie inside a non-empty area.
std::uint8_t* canvas_row(Frame_Steps* s, const Area& a, int y) {
    return &s->canvas[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s->width) +
                       static_cast<std::size_t>(a.x0)) *
                      4];
}

}  // namespace

// Zero bytes make the area fully transparent, not black.
void frames_clear(Frame_Steps* s, const Frame_Record& f) {
    const Area a = area_of(*s, f);
    for (int y = a.y0; y < a.y1; ++y) std::memset(canvas_row(s, a, y), 0, a.row_bytes());
}

// There is one saved area at a time, and a new save overwrites it. Rows are packed without gaps,
// so `frames_restore` must be given the same frame to lay them out again.
void frames_save(Frame_Steps* s, const Frame_Record& f) {
    const Area a = area_of(*s, f);
    s->saved.resize(a.bytes());
    for (int y = a.y0; y < a.y1; ++y)
        std::memcpy(&s->saved[static_cast<std::size_t>(y - a.y0) * a.row_bytes()], canvas_row(s, a, y), a.row_bytes());
}

void frames_restore(Frame_Steps* s, const Frame_Record& f) {
    const Area a = area_of(*s, f);
    // A size that does not match means the saved bytes belong to another area; the canvas is then
    // left as it is.
    if (s->saved.size() != a.bytes()) return;
    for (int y = a.y0; y < a.y1; ++y)
        std::memcpy(canvas_row(s, a, y), &s->saved[static_cast<std::size_t>(y - a.y0) * a.row_bytes()], a.row_bytes());
}

// Keeps the longest run of leading frames whose areas add up to at most the limit. With 100 × 100
// frames and a limit of 25000, two remain; once one frame goes over, later smaller ones are
// dropped too.
void frames_keep_within(Frame_Steps* s, std::int64_t pixels_total) {
    std::int64_t total = 0;
    std::size_t kept = 0;
    for (const Frame_Record& f : s->frames) {
        total += std::int64_t{f.w} * f.h;
        if (total > pixels_total) break;
        ++kept;
    }
    s->frames.resize(kept);
}

// The formats are tried in turn until one accepts the data. `apng_begin` resets the state first,
// so nothing from the earlier attempts reaches it.
bool frames_begin(Frame_Steps* s, Bytes data, std::int64_t max_pixels) {
    return gif_begin(s, data, max_pixels) || webp_begin(s, data, max_pixels) || apng_begin(s, data, max_pixels);
}

// Made on first need and starting transparent; later calls keep what has been drawn.
void frames_canvas(Frame_Steps* s) {
    if (s->canvas.empty())
        s->canvas.assign(static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height) * 4, 0);
}

// APNG has no such shortcut here, so false is the answer for it.
bool frames_shown_still(Frame_Steps* s) {
    switch (s->kind) {
        case Frames_Kind::Gif: return gif_shown_still(s);
        case Frames_Kind::Webp: return webp_shown_still(s);
        default: return false;
    }
}

bool frames_first_shrunk(Frame_Steps* s, Row_Shrink* shrink) {
    switch (s->kind) {
        case Frames_Kind::Gif: return gif_first_shrunk(s, shrink);
        case Frames_Kind::Webp: return webp_first_shrunk(s, shrink);
        default: return false;
    }
}

// The delay is zeroed before any step runs, so the caller has a defined value even when the result
// is false.
bool frames_step(Frame_Steps* s, int* delay_ms) {
    *delay_ms = 0;
    if (s->kind == Frames_Kind::None) return false;
    switch (s->kind) {
        case Frames_Kind::Gif: return gif_step(s, delay_ms);
        case Frames_Kind::Webp: return webp_step(s, delay_ms);
        case Frames_Kind::Apng: return apng_step(s, delay_ms);
        case Frames_Kind::None: break;
    }
    return false;
}

}  // namespace veska
