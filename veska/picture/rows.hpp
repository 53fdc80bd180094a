// Pictures read one row at a time, top to bottom: the QOI, PNG, TGA, Photoshop and Radiance
// row readers and the shrinker that takes their rows into a smaller picture, so that a large
// picture shown small never needs its whole buffer.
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
    int orientation = 1;
    Orientation_Steps turned;  // where the output's pixels go
    std::vector<std::uint8_t> pixels;
};
// With an EXIF orientation (1..8), each output row is written turned as it is finished, and the
// output is the turned picture.
void row_shrink_begin(Row_Shrink* s, int width, int height, int max_side, int orientation = 1);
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

// A byte of the data, zero past its end: the general decoder reads the TGA, Photoshop and
// Radiance pixels a short file lacks so.
inline std::uint8_t byte_or_zero(std::span<const std::uint8_t> d, std::size_t at) {
    return at < d.size() ? d[at] : 0;
}

// TGA data (true colour, grey or colour-mapped, raw or run-length) read a row at a time from
// the top, whichever way the file stores its rows: the pixels the general decoder gives.
// Run-length packets may run on from one row into the next, so the state at the start of
// each stored row is kept when the rows are begun.
struct Tga_Rows {
    struct Row_Start {
        std::size_t at = 0;  // the next byte
        int left = 0;        // pixels left in the packet the row starts in
        bool repeating = false;
        std::uint8_t pixel[4] = {};  // the packet's pixel, as stored
    };
    std::span<const std::uint8_t> data;
    int width = 0, height = 0;
    int channels = 0;     // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    int index_bytes = 0;  // colour-mapped: bytes of an index (1 or 2)
    int pixel_bytes = 0;  // bytes a stored pixel or index takes
    bool rgb16 = false;   // 5-5-5 colour (of the pixels or of the map)
    bool run_length = false, bottom_up = false;
    std::vector<std::uint8_t> map;  // colour-mapped: entries × channels, as stored (BGR order)
    std::vector<Row_Start> starts;  // run-length: the state at each stored row
    std::size_t pixels_at = 0;
};
// False for data that isn't a TGA the general decoder reads or holds more than `max_pixels`.
bool tga_rows_begin(Tga_Rows* t, std::span<const std::uint8_t> data, std::int64_t max_pixels);
// Row y from the top as RGBA8.
bool tga_row(Tga_Rows* t, int y, std::uint8_t* rgba);

// The composite picture of an RGB Photoshop file, 8 or 16 bits, raw or run-length coded,
// read a row at a time: each of the first four channels from its own place in the data
// (run-length channels follow one another, each one run of width × height samples).
struct Psd_Rows {
    struct Channel {
        std::size_t at = 0;  // the next byte
        int left = 0;        // samples left in the current packet
        bool literal = false;
        std::uint8_t value = 0;
    };
    std::span<const std::uint8_t> data;
    int width = 0, height = 0, channels = 0, depth = 8;
    bool run_length = false;
    Channel planes[4];
    int rows_read = 0;
};
// Where a Photoshop file's composite picture begins (its compression word); 0 when the
// sections before it run past the data.
std::size_t psd_image_data_at(std::span<const std::uint8_t> data);
// False for data that isn't such a picture, holds more than `max_pixels` pixels, or whose
// run-length data does not decode to every sample.
bool psd_rows_begin(Psd_Rows* p, std::span<const std::uint8_t> data, std::int64_t max_pixels);
bool psd_row(Psd_Rows* p, std::uint8_t* rgba);

// Radiance pictures: text lines up to an empty one, then "-Y height +X width".
struct Hdr_Header {
    std::int64_t width = 0, height = 0;
    std::size_t data_at = 0;
};
std::optional<Hdr_Header> hdr_header(std::span<const std::uint8_t> data);
// A Radiance picture of run-length coded scanlines read one at a time and tone-mapped to
// 8 bits as the general decoder maps it.
struct Hdr_Rows {
    std::span<const std::uint8_t> data;
    int width = 0, height = 0;
    std::size_t at = 0;
    std::vector<std::uint8_t> scanline;  // RGBE
    std::uint8_t last_rgbe[4] = {0, 0, 0, 0}, last_rgba[4] = {0, 0, 0, 255};
};
// False for data whose scanlines aren't run-length coded (narrow pictures, flat data) or
// that holds more than `max_pixels` pixels: the general decoder reads those.
bool hdr_rows_begin(Hdr_Rows* h, std::span<const std::uint8_t> data, std::int64_t max_pixels);
enum class Hdr_Row : std::uint8_t { Read, Damaged, Flat };
// Flat: this scanline is not run-length coded, and the general decoder reads the data
// from here on as flat pixels over the whole picture again. A null `rgba` only walks over
// the scanline.
Hdr_Row hdr_row(Hdr_Rows* h, std::uint8_t* rgba);

}  // namespace veska
