// Animations stepped one frame at a time: GIF, animated WebP and APNG. Each frame is
// composed on one canvas of the whole picture, so the canvas always shows the picture as it
// is seen at that frame. A player takes the frames as they come (the frame grids of
// `gif_decode` and `webp_decode` are filled the same way).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "veska/picture/image.hpp"

namespace veska {

struct Row_Shrink;

enum class Frames_Kind : std::uint8_t { None, Gif, Webp, Apng };

// The most frame records a GIF or WebP file is read for.
inline constexpr std::size_t frames_records_max = 100000;

// One frame as the file lays it out. Offsets are into the file's bytes.
struct Frame_Record {
    int x = 0, y = 0, w = 0, h = 0;
    int delay_ms = 0;         // as the file gives it (0 included)
    int dispose = 0;          // GIF: disposal 0-7; WebP: 1 clears to transparent; APNG: dispose_op
    int blend = 0;            // WebP: 1 draws without blending; APNG: blend_op
    int transparent = -1;     // GIF: the transparent index
    bool interlaced = false;  // GIF
    bool complete = true;     // GIF: its image data ends with a terminator
    bool afresh = false;      // WebP: it was drawn on a cleared canvas
    int code_size = 0;        // GIF: LZW minimum code size
    std::size_t palette_at = 0, palette_size = 0;  // GIF: its colour table (the global one when it has none)
    std::size_t data_at = 0, data_size = 0;  // GIF: first sub-block; WebP: frame data; APNG: first chunk, chunk count
};

// The stepping state of one animation; the bytes are borrowed and must outlive it.
struct Frame_Steps {
    Frames_Kind kind = Frames_Kind::None;
    int width = 0, height = 0;  // the canvas
    std::span<const std::uint8_t> data;
    std::vector<Frame_Record> frames;  // every frame the file holds, in file order
    std::size_t next = 0;              // the frame `frames_step` draws next
    std::vector<std::uint8_t> canvas;  // width × height RGBA, made by the first step that draws
    // WebP: x0, y0, x1, y1 of what was drawn since the canvas was last cleared whole (all
    // else is transparent black), so that clearing it whole clears only that.
    std::array<int, 4> drawn{};
    // What the frame drawn last leaves behind for the next one.
    std::vector<std::uint8_t> saved;    // GIF and APNG: its rectangle before it
    std::vector<std::uint8_t> indices;  // GIF: LZW output, reused
    std::size_t ihdr_at = 0, plte_at = 0, plte_size = 0, trns_at = 0, trns_size = 0;  // APNG chunk data
};

// Reads the frame records: a GIF (one image or more), a WebP with the animation flag, or a
// PNG whose animation control comes before its image data. False when the bytes are none
// of those, hold no frame, or the canvas has more than `max_pixels` pixels.
bool frames_begin(Frame_Steps* s, std::span<const std::uint8_t> data, std::int64_t max_pixels = image_pixels_max);
// Keeps the frames from the first up to the one before the frames' pixels together pass
// `pixels_total`: a decoder that composes every frame in one call bounds its work so, while
// one that steps frame by frame takes them all, since each step costs one frame.
void frames_keep_within(Frame_Steps* s, std::int64_t pixels_total);
// Composes the next frame on the canvas; its display time as the file gives it. False after
// the last frame or at one that cannot be decoded (the canvas then keeps the frame before,
// but for a WebP frame, composed row by row as it is decoded, that fails part way: the
// canvas then holds its first rows and is not to be shown).
bool frames_step(Frame_Steps* s, int* delay_ms);

// Whether `gif_decode` and `webp_decode` give the animation as the still of its first frame
// (it has one frame, or a canvas too large for a grid of frames); keeps the frames they keep.
// GIF and WebP only.
bool frames_shown_still(Frame_Steps* s);
// That still's rows, the first frame on a clear canvas, handed to the shrinker one by one
// as they are made: what those decoders give, shrunk, without the canvas. False when the
// frame cannot be decoded.
bool frames_first_shrunk(Frame_Steps* s, Row_Shrink* shrink);

// A frame's rectangle (clipped to the canvas) cleared to transparent black; copied into
// `saved`; set back to what `saved` holds when it holds that rectangle. A frame that
// restores or clears what it covered costs its own size, not the canvas's.
void frames_clear(Frame_Steps* s, const Frame_Record& f);
void frames_save(Frame_Steps* s, const Frame_Record& f);
void frames_restore(Frame_Steps* s, const Frame_Record& f);

// Makes the canvas (transparent black) unless it is made: each step does once its frame
// has decoded (a WebP step at its frame's first row), so that a first frame that cannot be
// decoded costs no canvas.
void frames_canvas(Frame_Steps* s);

// The same for one kind each.
bool gif_begin(Frame_Steps* s, std::span<const std::uint8_t> data, std::int64_t max_pixels);
bool gif_step(Frame_Steps* s, int* delay_ms);
bool gif_shown_still(Frame_Steps* s);
bool gif_first_shrunk(Frame_Steps* s, Row_Shrink* shrink);
bool webp_begin(Frame_Steps* s, std::span<const std::uint8_t> data, std::int64_t max_pixels);
bool webp_step(Frame_Steps* s, int* delay_ms);
bool webp_shown_still(Frame_Steps* s);
bool webp_first_shrunk(Frame_Steps* s, Row_Shrink* shrink);
bool apng_begin(Frame_Steps* s, std::span<const std::uint8_t> data, std::int64_t max_pixels);
bool apng_step(Frame_Steps* s, int* delay_ms);

}  // namespace veska
