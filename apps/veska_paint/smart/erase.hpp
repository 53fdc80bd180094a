// The smart eraser's shaping on the worker's thread: the area a click or outline selects,
// grown by the eraser's reach, the reduced preview of a hover, the 512 × 512 picture and
// fill mask sent with "ERASE", and the finder's filled picture laid back into the crop with
// the grain of the picture around the hole.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "apps/imagecore/imagecore.hpp"

namespace veska_paint {

// "Around it" in the Remove tool's options, by segment: "Close", "Normal", "Wide".
inline constexpr std::array<imagecore::Erase_Reach, 3> REACH_CHOICES = {
    imagecore::Erase_Reach::Close, imagecore::Erase_Reach::Normal, imagecore::Erase_Reach::Wide};

// An erase waiting for its layer's readback: the layer, the region in picture pixels, its
// fill mask (one byte per region pixel) and the history serial it started from.
struct Erase_Region {
    std::uint32_t layer = 0;
    imagecore::Rect r;
    std::vector<std::uint8_t> mask;
    std::uint64_t state = 0;
};
// The part of a w × h picture an erase of `box` works on: the box and a square of at least
// 512 centred on it, moved inside the picture and clipped to it.
imagecore::Rect erase_window(const imagecore::Rect& box, std::int64_t w, std::int64_t h);

// A click's mask (w × h bytes) kept within `keep` pixels of the drawn outline (at least 3
// points); when what is left covers under a tenth of the outline, the outline itself.
void erase_outline(std::span<std::uint8_t> mask, std::int64_t w, std::int64_t h,
                   std::span<const std::array<float, 2>> outline, float keep);
// Specks cleared and the mask grown by the reach: the bounds of what is to be erased,
// empty (zero or negative width) when nothing was found.
imagecore::Rect erase_area(const veska::Mask& m, imagecore::Erase_Reach reach);
inline constexpr std::string_view erase_nothing_found = "Nothing was found there to erase: paint over it instead.";

// A hover's answer (mw × mh) as a preview of a picture of w × h, at most 768 a side, its
// contrast stretched; for the eraser cleaned and grown as a click would be.
struct Preview {
    std::vector<std::uint8_t> alpha;
    std::int64_t w = 0, h = 0;
};
Preview hover_preview(std::span<const std::uint8_t> answer, std::int64_t mw, std::int64_t mh, std::int64_t w,
                      std::int64_t h, bool eraser, imagecore::Erase_Reach reach);

// The 512 × 512 picture (RGB) and fill bytes of an "ERASE" from a crop of w × h pixels and
// its fill mask; all zero for a bad size or short buffers.
struct Erase_Data {
    std::vector<std::uint8_t> rgb, fill;
};
Erase_Data erase_data(std::span<const std::uint8_t> pixels, std::int64_t w, std::int64_t h,
                      gpu::Canvas_Format format, std::span<const std::uint8_t> fill);

// Lays the finder's filled picture (pw × ph RGB) into the crop where its fill mask is set,
// blended at the hole's edge and with the surrounding grain added, the same for the same
// serial. Empty words on success.
inline constexpr std::string_view erase_nothing = "There was nothing to erase.";
inline constexpr std::string_view erase_senseless = "The eraser's answer didn't make sense.";
std::string_view erase_lay_back(std::span<std::uint8_t> pixels, std::int64_t w, std::int64_t h,
                                gpu::Canvas_Format format, std::span<const std::uint8_t> fill,
                                std::span<const std::uint8_t> answer, std::int64_t pw, std::int64_t ph,
                                std::uint64_t serial);

}  // namespace veska_paint
