// The drawn signature: strokes in pad units (the pad's height is one unit, it is three
// wide), taken from pointer samples, kept in the state folder's "signature" file (0600), and
// drawn into RGBA pictures (the ink colour everywhere, the drawing in the alpha alone): the
// pad's own, and the tight picture placed as a stamp or shown inside a certificate signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/input/input.hpp"

namespace veska_documents {

using Pad_Point = std::array<float, 2>;
using Stroke = std::vector<Pad_Point>;

inline constexpr float stroke_width = 0.022f;
inline constexpr float pad_width = 480, pad_height = 160;  // logical pixels
inline constexpr std::array<std::uint8_t, 3> ink = {26, 46, 110};
inline constexpr int placed_width = 680;  // the tight picture's width for a stamp
inline constexpr int inside_width = 600;  // and inside a certificate signature

// The signature file's text: a line a stroke, "x,y" points with four decimals.
std::string strokes_text(std::span<const Stroke> strokes);
// Its lines read back: empty lines skipped, fields that are not two numbers dropped.
std::vector<Stroke> parse_strokes(std::string_view text);
// "signature" in the state folder; empty when there is none.
std::string signature_path();
// Reads the file (no strokes when it can't be read).
std::vector<Stroke> signature_load();
// Writes the strokes (mode 0600), or removes the file when `keep` is false.
void signature_save(std::span<const Stroke> strokes, bool keep);

// Pointer samples on the pad, in its logical pixels, added to the strokes: a left press
// starts one, moves with the left button held extend it (points nearer than 0.004 units to
// the last dropped), samples outside the pad are skipped.
void pad_samples(std::vector<Stroke>& strokes, std::span<const veska::Pointer_Sample> samples);

// Draws the strokes into an RGBA picture at `scale` pixels a pad unit, `origin` in pad units
// at its top-left corner.
void strokes_raster(std::span<const Stroke> strokes, std::span<std::uint8_t> rgba, int width, int height, float scale,
                    Pad_Point origin);

struct Signature_Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// The drawing framed tightly (its box grown by a stroke's width), `target_width` pixels
// wide at most; none when there is no point.
std::optional<Signature_Picture> signature_picture(std::span<const Stroke> strokes, int target_width);
// "W,H,BASE64" of the picture's RGBA, as the helper reads pictures.
std::string picture_text(const Signature_Picture& p);

// The helper request that places the drawing as a stamp with its top-left at `at` (points),
// 170 points wide; none without a point.
std::optional<std::vector<std::string>> stamp_request(std::span<const Stroke> strokes, int page, Pad_Point at);

}  // namespace veska_documents
