// Windows icon and cursor files: the largest entry, as PNG or as a device-independent bitmap.
#include <cstring>

#include "veska/picture/image.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Neither this nor the two readers below check bounds, so callers must first make sure that every
// byte read lies inside `d`.
std::uint32_t u16(Bytes d, std::size_t at) { return d[at] | static_cast<std::uint32_t>(d[at + 1]) << 8; }
std::uint32_t u32(Bytes d, std::size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }
std::int32_t i32(Bytes d, std::size_t at) { return static_cast<std::int32_t>(u32(d, at)); }

}  // namespace

// Decodes a headered bitmap whose colour rows are followed by a 1-bit mask. All offsets are worked
// out and checked against the data before the pixel loops, which do no checks of their own.
std::optional<Image> ico_dib(Bytes d, std::int64_t max_pixels) {
    if (d.size() < 40) return std::nullopt;
    // Held in 64 bits so that negating the lowest 32-bit height cannot overflow.
    const std::int64_t header = i32(d, 0), width = i32(d, 4), height = i32(d, 8);
    const std::uint32_t bits = u16(d, 14);
    const std::int32_t compression = i32(d, 16), colours_used = i32(d, 32);
    // The stored height counts colour and mask rows together: 64 means a picture 32 rows high.
    const std::int64_t abs_height = height < 0 ? -height : height, h = abs_height / 2;
    if (header < 40 || header > static_cast<std::int64_t>(d.size())) return std::nullopt;
    if (width < 1 || width > image_side_max || abs_height < 2 || abs_height > 2'097'153 || width * h > max_pixels)
        return std::nullopt;
    bool ok = (compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) ||
              (compression == 3 && bits == 32);
    if (!ok) return std::nullopt;
    std::int64_t palette = 0;
    if (bits <= 8) {
        std::int64_t full = std::int64_t{1} << bits;
        // A count of 0 or one out of range means a full table, so 4 bits with 0 gives 16 entries.
        palette = colours_used >= 1 && colours_used <= full - 1 ? colours_used : full;
    }
    // With compression 3, 12 more bytes sit between header and pixels; they are skipped unread.
    const std::int64_t pal_at = header + (compression == 3 ? 12 : 0);
    const std::int64_t rows_at = pal_at + 4 * palette;
    // Rows are padded to whole 4-byte units: 17 pixels of 1 bit give 48 / 8 / 4 * 4 = 4 bytes.
    const std::int64_t stride = (width * bits + 31) / 8 / 4 * 4;
    const std::int64_t mask_stride = (width + 31) / 8 / 4 * 4;
    const std::int64_t mask_at = rows_at + stride * h;
    // This covers the palette too, since it lies before the rows.
    if (mask_at > static_cast<std::int64_t>(d.size())) return std::nullopt;
    const auto W = static_cast<std::size_t>(width), H = static_cast<std::size_t>(h);
    std::vector<std::uint8_t> out(W * H * 4);
    bool any_alpha = false;
    for (std::size_t r = 0; r < H; ++r) {
        // A positive height means the bottom row is stored first: of 32 rows, output row 0 reads
        // stored row 31.
        std::size_t stored = height < 0 ? r : H - 1 - r;
        const std::uint8_t* row = d.data() + rows_at + static_cast<std::int64_t>(stored) * stride;
        for (std::size_t x = 0; x < W; ++x) {
            std::uint8_t* o = &out[(r * W + x) * 4];
            if (bits == 24 || bits == 32) {
                const std::uint8_t* p = row + x * (bits / 8);
                o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = bits == 32 ? p[3] : 255;
                any_alpha |= bits == 32 && p[3] != 0;
            } else {
                std::size_t bit = x * bits;
                // The leftmost pixel is in the highest bits: at 4 bits, x = 2 starts at bit 8 and
                // takes byte 1 shifted down by 4.
                unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (static_cast<std::int64_t>(index) < palette) {
                    const std::uint8_t* c = d.data() + pal_at + 4 * static_cast<std::int64_t>(index);
                    o[0] = c[2], o[1] = c[1], o[2] = c[0], o[3] = 255;
                } else {
                    o[0] = o[1] = o[2] = 0, o[3] = 255;
                }
            }
        }
    }
    // 32-bit pixels with any non-zero alpha keep it; otherwise a set mask bit makes a pixel
    // transparent and a clear one opaque. If the mask does not fit in the data, the alpha already
    // written stays.
    const bool mask_applies = !(bits == 32 && any_alpha);
    if (mask_applies && mask_at + mask_stride * h <= static_cast<std::int64_t>(d.size())) {
        for (std::size_t r = 0; r < H; ++r) {
            std::size_t stored = height < 0 ? r : H - 1 - r;
            const std::uint8_t* row = d.data() + mask_at + static_cast<std::int64_t>(stored) * mask_stride;
            for (std::size_t x = 0; x < W; ++x) out[(r * W + x) * 4 + 3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    }
    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(h);
    img.pixels = std::move(out);
    img.version = 1;
    return img;
}

// Picks the entry with the largest area, then the most bits; the first wins a full tie. The result
// is a view into `d`, not a copy.
std::optional<Bytes> ico_entry(Bytes d) {
    if (d.size() < 6 || u16(d, 0) != 0 || (u16(d, 2) != 1 && u16(d, 2) != 2)) return std::nullopt;
    const std::uint32_t count = u16(d, 4);
    if (count == 0 || d.size() < 6 + 16 * static_cast<std::size_t>(count)) return std::nullopt;
    std::optional<std::size_t> best;
    std::uint32_t best_area = 0, best_bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
        // 64-bit values keep offset + size from wrapping, and an entry that does not fit is passed
        // over without failing the file.
        std::uint64_t size = u32(d, e + 8), offset = u32(d, e + 12);
        if (size == 0 || offset < 6 || offset + size > d.size()) continue;
        // A side byte of 0 stands for 256.
        std::uint32_t w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256, area = w * h, bits = u16(d, e + 6);
        if (!best || area > best_area || (area == best_area && bits > best_bits)) {
            best = e;
            best_area = area;
            best_bits = bits;
        }
    }
    if (!best) return std::nullopt;
    return d.subspan(u32(d, *best + 12), u32(d, *best + 8));
}

bool ico_entry_is_png(Bytes entry) {
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return entry.size() >= 8 && std::memcmp(entry.data(), png, 8) == 0;
}

// The entry's own first bytes decide the decoder, and the picture's size comes from the entry's
// data, not from the directory.
std::optional<Image> ico_load(Bytes d, std::int64_t max_pixels) {
    const auto entry = ico_entry(d);
    if (!entry) return std::nullopt;
    if (ico_entry_is_png(*entry)) {
        Image img;
        if (!picture_decode("image/png", *entry, &img, max_pixels)) return std::nullopt;
        return img;
    }
    return ico_dib(*entry, max_pixels);
}

}  // namespace veska
