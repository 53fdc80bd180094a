// The subject finder's picture arithmetic: a picture stretched to a square by bilinear
// resampling at half-pixel centres (planar output, all R, then G, then B), the model
// input made from it, the erase area shrunk to the eraser's cells, and the bytes made from
// the models' outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace subjectfinder {

struct Picture {
    const std::uint8_t* rgb = nullptr;  // R, G, B per pixel, rows top to bottom
    int width = 0, height = 0;
};

// side × side × 3 planar values on the 0 to 255 scale into `out`.
void resample(const Picture& p, int side, float* out);
// The subject model's and the encoder's input: resampled to 1024², divided by 255, less
// each channel's mean, over its standard deviation.
void fit(const Picture& p, float* out);
// The eraser's 512 × 512 mask: 1 where any area byte under the cell is non-zero.
void erase_cells(std::span<const std::uint8_t> area, int width, int height, float* out);

// A logit as a mask byte: the logistic function scaled to 255 and rounded.
std::uint8_t mask_byte(float logit);
// An eraser value on the 0 to 255 scale as a byte, clamped and rounded.
std::uint8_t picture_byte(float v);

}  // namespace subjectfinder
