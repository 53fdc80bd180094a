// Pictures: straight-alpha RGBA8 records, still or animated as a grid of frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace veska {

constexpr int image_side_max = 1'048'576;
constexpr std::int64_t image_pixels_max = std::int64_t{1} << 27;

// One picture. The record owns its buffers; nodes and paint records hold plain
// pointers to it. It moves but never copies, so exactly one owner frees it.
struct Image {
    int width = 0;  // of the whole buffer (for an animation: the frame grid)
    int height = 0;
    std::vector<std::uint8_t> pixels;   // RGBA8, not premultiplied, rows top to bottom
    int frames = 0;                     // 0 still; otherwise at least 2
    int cols = 0;                       // columns of the frame grid
    std::vector<std::uint16_t> delays;  // display time per frame, ms
    bool secret = false;                // wipe the pixels before release
    std::uint64_t version = 0;          // content generation; 1 when new
    std::uint64_t id = 0;               // cache identity; 0 until assigned
    std::array<int, 4> dirty{};         // x0, y0, x1, y1 changed in place since the last upload
    std::uint64_t touched = 0;          // counter of in-place changes

    Image() = default;
    ~Image();
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

struct Image_Key {
    std::uint64_t id = 0;
    std::uint64_t version = 0;
    friend bool operator==(const Image_Key&, const Image_Key&) = default;
};

// Pixels and size a consumer can use; anything else is treated as gone.
bool image_drawable(const Image& img);
// The record's cache identity, handed out from a process-wide counter on first use.
std::uint64_t image_id(Image* img);

std::optional<Image> image_from_rgba(int width, int height, std::span<const std::uint8_t> rgba);

// A general decoder's result: 8- or 16-bit samples (16-bit ones native u16).
struct Decoded_Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 8;
    std::span<const std::uint8_t> samples;  // bytes
};
std::optional<Image> image_from_decoded(const Decoded_Picture& decoded);

// Frees the buffers (wiping secret pixels first) and zeroes the record.
void image_destroy(Image* img);

// The frame grid that animation decoders fill: begin, every frame in order, end.
struct Anim_Grid {
    int frame_w = 0, frame_h = 0;
    int total = 0;
    int cols = 0;
    int cells = 0;
    int width = 0, height = 0;
    int cell = 0;
    int next = 0;
    int pending_ms = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint16_t> delays;
};
bool anim_grid_begin(Anim_Grid* grid, int frame_w, int frame_h, int total);
// Whether frames of that size make a grid of two or more (the grid's sides are 4096 at most).
bool anim_grid_possible(int frame_w, int frame_h);
void anim_grid_frame(Anim_Grid* grid, int index, std::span<const std::uint8_t> rgba, int delay_ms);
Image anim_grid_end(Anim_Grid* grid);

// Rewrites a still JPEG picture upright for an EXIF orientation (1..8).
int jpeg_orientation(std::span<const std::uint8_t> data);
std::optional<int> exif_orientation(std::span<const std::uint8_t> exif);
void image_orient(Image* img, int orientation);
// Where an EXIF orientation (1..8) puts the pixels of a w × h picture: pixel (x, y) goes to
// pixel first + x × across + y × down of the turned picture, counted in pixels (the turned
// picture is h wide for orientations 5 to 8).
struct Orientation_Steps {
    std::int64_t first = 0, across = 1, down = 0;
};
Orientation_Steps orientation_steps(int orientation, int w, int h);

// GIF87a and GIF89a pictures and animations; none when the screen has more than
// `max_pixels` pixels.
std::optional<Image> gif_decode(std::span<const std::uint8_t> data, std::int64_t max_pixels = image_pixels_max);

// WebP pictures, lossy or lossless, still or animated; none when the canvas has more
// than `max_pixels` pixels.
std::optional<Image> webp_decode(std::span<const std::uint8_t> data, std::int64_t max_pixels = image_pixels_max);

// Windows icon and cursor files (the largest entry), and one bitmap entry of them.
std::optional<Image> ico_load(std::span<const std::uint8_t> data, std::int64_t max_pixels = image_pixels_max);
std::optional<Image> ico_dib(std::span<const std::uint8_t> entry, std::int64_t max_pixels = image_pixels_max);
// The entry `ico_load` reads (the largest, the deepest of those), and whether it holds PNG data.
std::optional<std::span<const std::uint8_t>> ico_entry(std::span<const std::uint8_t> data);
bool ico_entry_is_png(std::span<const std::uint8_t> entry);

// Structural soundness of PNG data, and of a zlib stream of a known inflated size.
bool png_sound(std::span<const std::uint8_t> data);
// Whether a PNG's chunks (after the signature) are of types and in an order the format
// allows: four letters each, no critical chunk but the four every reader knows, one palette,
// the image data in consecutive chunks. What breaks these is an error in the format, not
// damage to a chunk a reader may skip. Checksums are not checked: a damaged file still
// shows what it holds.
bool png_chunk_types_sound(std::span<const std::uint8_t> data);
bool zlib_sound(std::span<const std::uint8_t> stream, std::uint64_t expected);

// The decoding hub: by MIME type, or by the bytes themselves. A picture of more than
// `max_pixels` pixels is refused before it is decoded: the caller says what it can use
// (an icon far less than a photo).
bool picture_decode(std::string_view mime, std::span<const std::uint8_t> data, Image* out,
                    std::int64_t max_pixels = image_pixels_max);
std::optional<Image> image_load(std::span<const std::uint8_t> data, std::int64_t max_pixels = image_pixels_max);
struct Declared_Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
std::optional<Declared_Size> image_declared_size(std::string_view mime, std::span<const std::uint8_t> data);
// The MIME type the bytes look like, or empty.
std::string_view image_sniff(std::span<const std::uint8_t> data);

// A PNG file of the picture (RGB when every pixel is opaque, else RGBA).
std::optional<std::vector<std::uint8_t>> image_encode_png(const Image& img);
// A JPEG file of RGBA8 pixels (rows top to bottom, no padding; alpha not stored) at a
// quality of 1 to 100. None for bad sizes, a short buffer or a bad quality.
std::optional<std::vector<std::uint8_t>> image_encode_jpeg(std::span<const std::uint8_t> rgba, int width, int height,
                                                           int quality);

// A tEXt chunk: a Latin-1 key of 1 to 79 bytes and its text.
struct Png_Text {
    std::string_view key;
    std::string_view text;
};
// A PNG file of raw samples: 1 (grey), 3 (RGB) or 4 (RGBA) channels of 8 or 16 bits,
// rows without padding, 16-bit samples in native byte order. The text chunks come right
// after the header, in order; RGB and RGBA files carry an sRGB chunk. None for bad sizes,
// a short buffer or a key that is empty, too long or holds a NUL.
struct Png_Samples {
    std::span<const std::uint8_t> pixels;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 4;
    int depth = 8;
    std::span<const Png_Text> text = {};
};
std::optional<std::vector<std::uint8_t>> png_encode_samples(const Png_Samples& s);

// Appends one PNG chunk: length, type, data and the CRC-32 of type and data.
void png_chunk(std::vector<std::uint8_t>* out, const char type[4], std::span<const std::uint8_t> data);

// zlib compression at level 6 of any amount of bytes: window bits 15 make a zlib
// stream, -15 raw deflate. None when zlib fails.
std::optional<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes, int window_bits);

}  // namespace veska
