// Pictures read one row at a time, top to bottom: the QOI and PNG row readers and the
// shrinker that takes their rows into a smaller picture, so that a large picture shown
// small never needs its whole buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "veska/picture/image.hpp"
#include "veska/picture/inflate.hpp"
#include "veska/picture/sized.hpp"

namespace veska {

// Rows of a picture shrunk to fit a largest side as they come, giving what `fit_rgba` gives
// the whole picture: halved by 2 × 2 averages while at least twice too large (each level
// holding one row until its pair comes), then area resampled from width × height into
// out_w × out_h, holding the sums of the two output rows a halved row can fall into.
struct Row_Shrink {
    struct Half {
        int width = 0, rows_kept = 0, rows = 0;  // rows_kept: an odd last row is dropped
        std::vector<std::uint8_t> pending, out;
    };
    int source_width = 0;
    std::vector<Half> halves;
    int width = 0, height = 0, out_w = 0, out_h = 0;  // of the area pass
    Area_Taps across, down;
    std::vector<std::size_t> down_at;  // where each output row's weights start in down.weights
    std::vector<std::uint8_t> row;     // one source row across, out_w pixels
    std::vector<std::uint32_t> sums[2];
    int y = 0;     // the next halved row
    int open = 0;  // the first output row not yet finished
    std::vector<std::uint8_t> pixels;
};
void row_shrink_begin(Row_Shrink* s, int width, int height, int max_side);
// Takes the next source row (it is premultiplied in place).
void row_shrink_add(Row_Shrink* s, std::uint8_t* rgba);
// The output picture once every source row was added.
std::optional<Image> row_shrink_end(Row_Shrink* s);

// QOI data whose header was read; `qoi_row` decodes the next row into width × 4 bytes.
struct Qoi_Rows {
    std::span<const std::uint8_t> data;
    int width = 0, height = 0;
    std::size_t at = 14, end = 0, run = 0;
    std::uint8_t index[64][4] = {};
    std::uint8_t px[4] = {0, 0, 0, 255};
};
// False for a bad header, sides or pixels beyond the limits, or data too short for them.
bool qoi_begin(Qoi_Rows* q, std::span<const std::uint8_t> data, std::int64_t max_pixels);
bool qoi_row(Qoi_Rows* q, std::uint8_t* rgba);

// A PNG picture's image data inflated as it is read, chunk by chunk, and each row
// unfiltered and turned into RGBA8 (16-bit samples by their high byte, as the whole
// decoder does). Interlaced pictures are not read so.
struct Png_Rows {
    std::span<const std::uint8_t> data;
    int width = 0, height = 0;
    int depth = 0, colour = 0, channels = 0;
    std::size_t stride = 0;  // bytes of a row after its filter byte
    int step = 1;            // bytes between a sample and the one the filter refers to
    std::uint8_t palette[256][4] = {};
    int transparent[3] = {-1, -1, -1};  // grey or RGB sample marked transparent
    std::size_t chunk = 0;              // the image data chunk being inflated
    Inflate inflate;
    std::vector<std::uint8_t> row, previous;  // the row unfiltered last and the one above it
    int rows_read = 0;
};
// False for data that isn't a non-interlaced PNG or holds more than `max_pixels` pixels.
bool png_rows_begin(Png_Rows* p, std::span<const std::uint8_t> data, std::int64_t max_pixels);
bool png_row(Png_Rows* p, std::uint8_t* rgba);
// The next row of a 16-bit picture as RGBA of native u16 samples (width × 4 of them);
// false for a picture of another depth.
bool png_row16(Png_Rows* p, std::uint16_t* rgba);

}  // namespace veska
