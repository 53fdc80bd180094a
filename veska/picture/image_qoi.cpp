// QOI: a small lossless format, read here a row at a time into RGBA8.
#include <cstring>

#include "veska/picture/rows.hpp"

namespace veska {

namespace {

std::uint32_t u32_be(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
           static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

}  // namespace

// One byte holds a run of at most 62 pixels, so data too short for the declared size is
// refused before any row is made.
bool qoi_begin(Qoi_Rows* q, std::span<const std::uint8_t> d, std::int64_t max_pixels) {
    *q = Qoi_Rows{};
    // The 14 header bytes and 8 closing bytes must be there, or the unsigned subtractions below
    // would wrap.
    if (d.size() < 14 + 8 || std::memcmp(d.data(), "qoif", 4) != 0) return false;
    const std::uint32_t w = u32_be(d, 4), h = u32_be(d, 8);
    const std::uint8_t channels = d[12];
    if (w < 1 || h < 1 || w > image_side_max || h > image_side_max || static_cast<std::int64_t>(w) * h > max_pixels ||
        (channels != 3 && channels != 4))
        return false;
    // A 100 × 100 picture needs 162 bytes of packets, as 161 × 62 is only 9982.
    if ((d.size() - 14 - 8) * 62 < static_cast<std::size_t>(w) * h) return false;
    q->data = d;
    q->width = static_cast<int>(w);
    q->height = static_cast<int>(h);
    q->end = d.size() - 8;
    return true;
}

// The pixel, run and index carry over in `q`, so rows come strictly in order. A false return may
// leave `rgba` partly written.
bool qoi_row(Qoi_Rows* q, std::uint8_t* rgba) {
    const std::span<const std::uint8_t> d = q->data;
    std::uint8_t* px = q->px;
    for (int x = 0; x < q->width; ++x, rgba += 4) {
        if (q->run > 0) {
            --q->run;
        } else {
            if (q->at >= q->end) return false;
            const std::uint8_t b = d[q->at++];
            // Tested before the two-bit tags, since both bytes also carry the top bits of a run.
            // 0xFE leaves the alpha as it was.
            if (b == 0xFE || b == 0xFF) {
                const std::size_t n = b == 0xFE ? 3 : 4;
                if (q->end - q->at < n) return false;
                for (std::size_t k = 0; k < n; ++k) px[k] = d[q->at++];
            } else if ((b & 0xC0) == 0x00) {
                std::memcpy(px, q->index[b], 4);
            } else if ((b & 0xC0) == 0x40) {
                // Each two-bit field is a change of −2 to 1 that wraps within a byte: 0 less 2
                // gives 254.
                px[0] = static_cast<std::uint8_t>(px[0] + ((b >> 4) & 3) - 2);
                px[1] = static_cast<std::uint8_t>(px[1] + ((b >> 2) & 3) - 2);
                px[2] = static_cast<std::uint8_t>(px[2] + (b & 3) - 2);
            } else if ((b & 0xC0) == 0x80) {
                if (q->at >= q->end) return false;
                const std::uint8_t b2 = d[q->at++];
                // Red and blue move relative to green: the bytes 0xA5 0x7A give green +5, red 5 −
                // 8 + 7 = +4 and blue 5 − 8 + 10 = +7.
                const int vg = (b & 0x3F) - 32;
                px[0] = static_cast<std::uint8_t>(px[0] + vg - 8 + ((b2 >> 4) & 0x0F));
                px[1] = static_cast<std::uint8_t>(px[1] + vg);
                px[2] = static_cast<std::uint8_t>(px[2] + vg - 8 + (b2 & 0x0F));
            } else {
                // The count is stored less one and this pixel is written below, so 0xC0 leaves
                // nothing over. What is left may run on into later rows.
                q->run = b & 0x3F;
            }
            std::memcpy(q->index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
        }
        std::memcpy(rgba, px, 4);
    }
    return true;
}

}  // namespace veska
