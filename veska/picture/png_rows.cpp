// PNG pictures row by row: the image data inflated as it is read, each row unfiltered
// against the one before and turned into RGBA8.
#include <algorithm>
#include <cstring>

#include "veska/picture/png_chunks.hpp"
#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

using namespace png_chunks;

// A chunk's length, or −1 when its header or data would pass the end of the data.
std::int64_t chunk_length(Bytes d, std::size_t at) {
    return chunk_end(d, at) ? be32(d, at) : -1;
}

// The next image data chunk's bytes, for the inflater; false when the chunk after the
// current one isn't image data.
bool next_data(void* context, const std::uint8_t** begin, const std::uint8_t** end) {
    // png_rows_begin hands the reader itself over as the context, with `chunk` on the first IDAT
    // whose length it has already checked, so `len` here is not negative.
    auto* p = static_cast<Png_Rows*>(context);
    const std::int64_t len = chunk_length(p->data, p->chunk);
    // The 12 bytes are the chunk's length, type and CRC, four each: a chunk at 33 with 100 bytes
    // of data is followed by one at 145.
    const std::size_t next = p->chunk + static_cast<std::size_t>(len) + 12;
    const std::int64_t n = chunk_length(p->data, next);
    // The first chunk of another type ends the image data for good: `chunk` stays where it is, so
    // asking again gives the same answer.
    if (n < 0 || !type_is(p->data, next, "IDAT")) return false;
    p->chunk = next;
    *begin = &p->data[next + 8];
    *end = *begin + n;
    return true;
}

// A row's samples from its filtered bytes `raw` and the row above.
bool unfilter(std::uint8_t* __restrict row, const std::uint8_t* __restrict raw, const std::uint8_t* __restrict above,
              std::size_t n, int filter, std::size_t step) {
    // A row's first pixel has no left neighbour, which PNG counts as zero, so filters 1, 3 and 4
    // treat its `step` bytes apart.
    const std::size_t lead = std::min(step, n);
    switch (filter) {
        case 0:
            std::memcpy(row, raw, n);
            return true;
        case 1:
            std::memcpy(row, raw, lead);
            // Each byte needs the finished one `step` before it, so this must run left to right.
            // Sums wrap at 256: 200 + 100 gives 44.
            for (std::size_t i = step; i < n; ++i) row[i] = static_cast<std::uint8_t>(raw[i] + row[i - step]);
            return true;
        case 2: {
            // Sixteen bytes at a time (a sanitized build checks each block once rather than
            // each byte).
            using Block = std::uint8_t __attribute__((vector_size(16)));
            std::size_t i = 0;
            // This filter looks only upwards, so no byte waits for another in its row. The copies
            // through `a` and `b` spare the pointers any alignment, and the byte lanes wrap as the
            // scalar tail does.
            for (; i + 16 <= n; i += 16) {
                Block a, b;
                std::memcpy(&a, raw + i, 16);
                std::memcpy(&b, above + i, 16);
                a += b;
                std::memcpy(row + i, &a, 16);
            }
            for (; i < n; ++i) row[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
            return true;
        }
        case 3:
            for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(raw[i] + (above[i] >> 1));
            // The sum is taken as an int before halving, so its carry survives: 200 and 101
            // average to 150.
            for (std::size_t i = step; i < n; ++i)
                row[i] = static_cast<std::uint8_t>(raw[i] + ((row[i - step] + above[i]) >> 1));
            return true;
        case 4:
            // With left and upper left both zero the Paeth predictor is the byte above, so plain
            // addition does.
            for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
            for (std::size_t i = step; i < n; ++i)
                row[i] = static_cast<std::uint8_t>(raw[i] + paeth(row[i - step], above[i], above[i - step]));
            return true;
        default:
            return false;
    }
}

// Sample k of a row: the raw value (up to 16 bits) and its 8-bit form.
struct Sample {
    int raw;
    std::uint8_t byte;
};
// `raw` serves as palette index and for matching the transparent colour, `byte` for output.
Sample sample(const Png_Rows& p, const std::uint8_t* s, std::size_t k) {
    if (p.depth == 8) return {s[k], s[k]};
    if (p.depth == 16) return {s[2 * k] << 8 | s[2 * k + 1], s[2 * k]};
    const std::size_t bit = k * static_cast<std::size_t>(p.depth);
    const int mask = (1 << p.depth) - 1;
    // Samples are packed from the high bits down. At depth 2, sample 5 starts at bit 10, so byte 1
    // is shifted right by 4 and masked with 3.
    const int v = s[bit / 8] >> (8 - p.depth - static_cast<int>(bit % 8)) & mask;
    // 255 / mask is exact for depths 1, 2 and 4 (255, 85, 17), so the largest sample becomes 255;
    // at depth 2 a 2 becomes 170.
    return {v, static_cast<std::uint8_t>(v * (255 / mask))};
}

}  // namespace

// Reads the chunks up to the first IDAT and sets the inflater up there. `p` is also the context
// for next_data, so it must stay at its address while rows are read, and the data, held only as a
// view, must outlive it.
bool png_rows_begin(Png_Rows* p, Bytes d, std::int64_t max_pixels) {
    *p = Png_Rows{};
    // 25 bytes are a whole IHDR chunk, 13 of data and 12 around them, so the fixed offsets read
    // below stay inside the data.
    if (d.size() < 8 + 25 || std::memcmp(d.data(), signature, 8) != 0 || !png_chunk_types_sound(d)) return false;
    std::size_t at = 8;
    std::int64_t len = chunk_length(d, at);
    if (len != 13 || !type_is(d, at, "IHDR")) return false;
    const std::int64_t w = be32(d, at + 8), h = be32(d, at + 12);
    const int depth = d[at + 16], colour = d[at + 17];
    if (d[at + 18] != 0 || d[at + 19] != 0 || d[at + 20] != 0) return false;  // zlib, adaptive, not interlaced
    // Indexed by colour type; the zeros mark types 1 and 5, which PNG does not define.
    static constexpr int channels_of[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colour > 6 || channels_of[colour] == 0) return false;
    const bool depth_ok = colour == 0   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                          : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                                        : (depth == 8 || depth == 16);
    // The caller can lower the pixel limit but not raise it above image_pixels_max.
    if (!depth_ok || w < 1 || h < 1 || w > image_side_max || h > image_side_max ||
        std::int64_t{w} * h > std::min(max_pixels, image_pixels_max))
        return false;
    p->width = static_cast<int>(w), p->height = static_cast<int>(h);
    p->depth = depth, p->colour = colour, p->channels = channels_of[colour];
    const std::size_t bits = static_cast<std::size_t>(depth) * static_cast<std::size_t>(p->channels);
    // Rows are padded to whole bytes: 10 pixels of 2 bits are 20 bits, so 3 bytes.
    p->stride = (static_cast<std::size_t>(w) * bits + 7) / 8;
    // Pixels smaller than a byte are filtered against the byte before; 16-bit RGB gives 6.
    p->step = static_cast<int>(std::max<std::size_t>(1, bits / 8));
    // Indices past the palette's end are opaque black, as libpng draws them.
    for (auto& entry : p->palette) entry[3] = 255;
    bool palette = false;
    std::size_t entries = 0;
    for (at += 25;; at += static_cast<std::size_t>(len) + 12) {
        len = chunk_length(d, at);
        if (len < 0 || type_is(d, at, "IEND")) return false;
        const std::size_t body = at + 8, n = static_cast<std::size_t>(len);
        if (type_is(d, at, "PLTE")) {
            if (n % 3 != 0 || n > 768) return false;
            for (std::size_t i = 0; i < n / 3; ++i)
                p->palette[i][0] = d[body + 3 * i], p->palette[i][1] = d[body + 3 * i + 1],
                p->palette[i][2] = d[body + 3 * i + 2];
            palette = true, entries = n / 3;
        } else if (type_is(d, at, "tRNS")) {
            // libpng ignores alphas for more entries than the palette has (or before it).
            if (colour == 3 && n <= entries) {
                // Entries without an alpha of their own keep the 255 set above.
                for (std::size_t i = 0; i < n; ++i) p->palette[i][3] = d[body + i];
            } else if (colour == 0 && n >= 2) {
                // Kept at the file's own depth, since it is compared with raw samples; the default
                // −1 can match none of them.
                p->transparent[0] = static_cast<int>(be16(d, body));
            } else if (colour == 2 && n >= 6) {
                for (std::size_t c = 0; c < 3; ++c) p->transparent[c] = static_cast<int>(be16(d, body + 2 * c));
            }
        } else if (type_is(d, at, "IDAT")) {
            // `at` and `len` still describe this chunk, and the inflater's first input below is
            // taken from them.
            break;
        }
    }
    if (colour == 3 && !palette) return false;
    p->data = d;
    p->chunk = at;
    const std::size_t line = p->stride + 1;
    // The size given is at least one whole line, filter byte included, because next_line asks for
    // a line in one piece.
    inflate_begin(&p->inflate, d.subspan(at + 8, static_cast<std::size_t>(len)), std::max<std::size_t>(line, 512 << 10),
                  next_data, p);
    // next_line swaps the two before unfiltering, so the zeros in `row` become the row above the
    // first one, as PNG defines it.
    p->row.assign(p->stride, 0);
    p->previous.assign(p->stride, 0);
    return true;
}

namespace {

// The next row's samples, inflated and unfiltered; null when the data ends short of it or
// holds a bad filter.
const std::uint8_t* next_line(Png_Rows* p) {
    if (p->rows_read >= p->height) return nullptr;
    const std::uint8_t* raw = inflate_next(&p->inflate, p->stride + 1);
    if (!raw) return nullptr;
    // The row finished last becomes the one above, and the older buffer is overwritten. The
    // pointer returned is therefore good only until the next call.
    std::swap(p->row, p->previous);
    if (!unfilter(p->row.data(), raw + 1, p->previous.data(), p->stride, raw[0], static_cast<std::size_t>(p->step)))
        return nullptr;
    ++p->rows_read;
    return p->row.data();
}

}  // namespace

bool png_row16(Png_Rows* p, std::uint16_t* rgba) {
    // Another depth is refused before next_line runs, so no row is used up and png_row can still
    // read it.
    const std::uint8_t* s = p->depth == 16 ? next_line(p) : nullptr;
    if (!s) return false;
    auto at = [&](std::size_t k) { return static_cast<std::uint16_t>(s[2 * k] << 8 | s[2 * k + 1]); };
    const auto ch = static_cast<std::size_t>(p->channels);
    for (std::size_t x = 0; x < static_cast<std::size_t>(p->width); ++x, rgba += 4) {
        const std::size_t k = x * ch;
        if (p->colour == 0 || p->colour == 4) {
            rgba[0] = rgba[1] = rgba[2] = at(k);
            // The sample is compared as an int from 0 to 65535, so an unset key of −1 leaves every
            // pixel opaque.
            rgba[3] = p->colour == 4 ? at(k + 1) : at(k) == p->transparent[0] ? 0 : 65535;
        } else {
            rgba[0] = at(k), rgba[1] = at(k + 1), rgba[2] = at(k + 2);
            const bool clear =
                rgba[0] == p->transparent[0] && rgba[1] == p->transparent[1] && rgba[2] == p->transparent[2];
            rgba[3] = p->colour == 6 ? at(k + 3) : clear ? 0 : 65535;
        }
    }
    return true;
}

bool png_row(Png_Rows* p, std::uint8_t* rgba) {
    const std::uint8_t* s = next_line(p);
    if (!s) return false;
    const auto w = static_cast<std::size_t>(p->width);
    // The common layouts without a transparent colour, sample by sample (16-bit ones by
    // their high byte); the rest through the general case below.
    const bool opaque_key = p->transparent[0] < 0;
    // Zero for depths below 8, which sends packed samples to the general case.
    const std::size_t bytes = static_cast<std::size_t>(p->depth) / 8;
    // Such a row is already laid out as the output, with a stride of width × 4.
    if (p->colour == 6 && p->depth == 8) {
        std::memcpy(rgba, s, p->stride);
        return true;
    }
    if ((p->colour == 6 || ((p->colour == 2 || p->colour == 0) && opaque_key)) && (bytes == 1 || bytes == 2)) {
        const std::size_t ch = static_cast<std::size_t>(p->channels);
        for (std::size_t x = 0; x < w; ++x, rgba += 4, s += ch * bytes) {
            if (ch == 1) {
                rgba[0] = rgba[1] = rgba[2] = s[0];
                rgba[3] = 255;
                continue;
            }
            // Samples are big-endian, so the first byte of each is the high one: with two bytes
            // per sample, red, green and blue come from s[0], s[2] and s[4].
            rgba[0] = s[0], rgba[1] = s[bytes], rgba[2] = s[2 * bytes];
            rgba[3] = ch == 4 ? s[3 * bytes] : 255;
        }
        return true;
    }
    const auto ch = static_cast<std::size_t>(p->channels);
    for (std::size_t x = 0; x < w; ++x, rgba += 4) {
        const std::size_t k = x * ch;
        switch (p->colour) {
            case 0: {
                const Sample g = sample(*p, s, k);
                rgba[0] = rgba[1] = rgba[2] = g.byte;
                // The match uses the full sample: 0x1234 and 0x1235 both come out as 0x12, but
                // only the one equal to the key turns clear.
                rgba[3] = g.raw == p->transparent[0] ? 0 : 255;
                break;
            }
            case 3:
                // An index has at most 8 bits, so it cannot pass the 256 entries, whatever the
                // length of the file's palette.
                std::memcpy(rgba, p->palette[sample(*p, s, k).raw], 4);
                break;
            case 4:
                rgba[0] = rgba[1] = rgba[2] = sample(*p, s, k).byte;
                rgba[3] = sample(*p, s, k + 1).byte;
                break;
            default: {
                const Sample r = sample(*p, s, k), g = sample(*p, s, k + 1), b = sample(*p, s, k + 2);
                rgba[0] = r.byte, rgba[1] = g.byte, rgba[2] = b.byte;
                const bool clear =
                    r.raw == p->transparent[0] && g.raw == p->transparent[1] && b.raw == p->transparent[2];
                rgba[3] = p->colour == 6 ? sample(*p, s, k + 3).byte : clear ? 0 : 255;
            }
        }
    }
    return true;
}

}  // namespace veska
