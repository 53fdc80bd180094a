// The WebP decoder's stages: the container (image_webp.cpp), lossless frames and alpha
// planes (image_webp_vp8l.cpp) and lossy frames (image_webp_vp8.cpp). Internal to the
// picture library and its tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "veska/picture/image.hpp"

namespace veska {

using Webp_Bytes = std::span<const std::uint8_t>;

// Makes `v` `need` long, its capacity growing at least twofold but never past `full`: a
// buffer that grows with the data decoded, so that data that stops short never has the
// whole picture made for it, and one that reaches its end holds no more than it needs.
template <class T>
void webp_grow(std::vector<T>* v, std::size_t need, std::size_t full) {
    if (need > v->capacity()) v->reserve(std::min(full, std::max(need, 2 * v->capacity())));
    v->resize(need);
}

// ---- lossless bitstream ----

// Pixels of one frame the lossy and lossless decoders take at most.
inline constexpr std::int64_t webp_frame_pixels_max = std::int64_t{1} << 27;

inline constexpr int vp8l_alphabets[5] = {280, 256, 256, 256, 40};  // green (+cache), red, blue, alpha, distance
inline constexpr int vp8l_green_max = 280 + 2048;

struct Vp8l_Transform {
    int kind = 0;  // 0 predictor, 1 colour, 2 subtract green, 3 colour indexing
    int bits = 0;
    int xsize = 0;
    std::vector<std::uint32_t> data;
};

struct Vp8l_Reader {
    Webp_Bytes data;
    std::size_t pos = 0;
    std::uint64_t window = 0;
    int bit_count = 0;
    std::size_t overread = 0;  // bytes a refill wanted past the end, read as zeros
    std::int64_t budget = 0;   // table entries that may still be stored
    std::array<Vp8l_Transform, 4> transforms;
    int transform_count = 0;
    std::array<std::uint8_t, vp8l_green_max> code_lengths{};
    int code_lengths_used = 0;
    std::array<std::uint16_t, 4096> scratch{};
};

struct Vp8l_Code {
    std::int32_t offset = 0;
    std::uint32_t mask = 0;  // 2^root - 1; 0 for a code of one symbol
};

struct Vp8l_Group {
    Vp8l_Code codes[5];
    std::uint32_t packed = 0;
    bool trivial_literal = false;
    bool trivial_code = false;
};

struct Vp8l_Codes {
    std::vector<std::uint16_t> tables;  // every stored code's table; entry: length << 12 | value
    std::vector<Vp8l_Group> groups;
    std::vector<std::uint32_t> entropy;  // group slot of each block, or empty
    int prefix_bits = 0;
    int entropy_width = 0;
    int cache_bits = 0;
};

std::uint32_t vp8l_read_bits(Vp8l_Reader* r, int n);
bool vp8l_overrun(const Vp8l_Reader& r);
bool vp8l_read_cache_bits(Vp8l_Reader* r, Vp8l_Codes* codes);
bool vp8l_read_codes(Vp8l_Reader* r, Vp8l_Codes* codes, int xsize, int ysize, bool allow_meta);
// Builds (or with no table only validates) the lookup table of one code.
bool vp8l_build_table(std::span<const std::uint8_t> lengths, std::uint16_t* table, int capacity, int* size, int* root);
int vp8l_read_symbol(Vp8l_Reader* r, const std::vector<std::uint16_t>& tables, Vp8l_Code code);
void vp8l_free_huff(Vp8l_Reader* r, Vp8l_Codes* codes);

// Rows handed out as they are decoded: `row` gets each row's words in turn, top first;
// false from it stops the decoding.
struct Vp8l_Row_Sink {
    bool (*row)(void* context, const std::uint32_t* words) = nullptr;
    void* context = nullptr;
};

bool vp8l_decode_main(Vp8l_Reader* r, int xsize, int ysize, std::vector<std::uint32_t>* out);
bool vp8l_decode_sub_image(Vp8l_Reader* r, int xsize, int ysize, std::vector<std::uint32_t>* out);
// Decodes `count` words into `out`, which grows as they come.
// With a sink, each row goes to it as it is finished and `out` holds only the words a copy
// may still reach back to.
bool vp8l_decode_pixels(Vp8l_Reader* r, const Vp8l_Codes& codes, std::vector<std::uint32_t>* out, std::size_t count,
                        int xsize, Vp8l_Row_Sink* sink = nullptr);
void vp8l_free_transforms(Vp8l_Reader* r);

struct Webp_Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// A "VP8L" chunk's payload into RGBA8.
bool vp8l_decode_frame(Webp_Bytes payload, Webp_Pixels* out);
// A "VP8L" chunk's payload row by row, each row of ARGB words (the picture's width of them)
// handed to `out` as it is decoded: what `vp8l_decode_frame` gives, without the picture.
bool vp8l_decode_rows(Webp_Bytes payload, Vp8l_Row_Sink* out);
// A lossless alpha plane of a known size row by row: each row's words (the green channel
// is the alpha) handed to `out` as it is decoded.
bool vp8l_decode_alpha_rows(Webp_Bytes data, int width, int height, Vp8l_Row_Sink* out);

// ---- lossy bitstream ----

// A "VP8 " chunk's payload (with its pad byte) decoded a row of macroblocks at a time: each `vp8_rows_next` decodes the
// next row of macroblocks and gives the rows of opaque RGBA8 it finished (whole rows of the frame's width, top first),
// which stay until the next call; an empty band once every row was given, false for damaged data.
struct Vp8_Decoder;
void vp8_free(Vp8_Decoder* d);
struct Vp8_Rows {
    std::unique_ptr<Vp8_Decoder, void (*)(Vp8_Decoder*)> d{nullptr, vp8_free};
    int width = 0, height = 0;
};
// False for a payload that isn't a key frame of a size within the frame bound, or whose
// header is damaged.
bool vp8_rows_begin(Vp8_Rows* rows, Webp_Bytes padded);
bool vp8_rows_next(Vp8_Rows* rows, std::span<const std::uint8_t>* band);

// ---- container ----

struct Row_Shrink;

struct Webp_Chunk {
    std::array<char, 4> id{};
    Webp_Bytes payload;
    Webp_Bytes padded;
};
std::uint32_t webp_le24(Webp_Bytes data, std::size_t pos);
bool webp_chunk(Webp_Bytes data, std::size_t* pos, Webp_Chunk* out);
// One "VP8 " or "VP8L" chunk, with the alpha payload of a lossy frame (none when null).
bool webp_frame(const Webp_Bytes* alpha, const Webp_Chunk& chunk, Webp_Pixels* out);
// A still picture, lossless or lossy (with its alpha plane), fitted to a largest side of
// `target` as its rows are decoded, so that it never has its whole canvas made, and its own
// size; `*still_picture` false (and none) for an animation, which is composed otherwise.
std::optional<Image> webp_still_fitted(std::span<const std::uint8_t> data, int target, std::int64_t max_pixels,
                                       bool* still_picture, Declared_Size* size);

}  // namespace veska
