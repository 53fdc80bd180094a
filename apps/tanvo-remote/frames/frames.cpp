/*
 * Prepares captured pictures for the encoder and picks a graphics capability set. downscale_4bpp
 * writes a scaled copy, changed_rows compares a picture with the last one kept and narrows the
 * work to a band of rows, and choose_caps ranks the client's offers. None of them keeps state of
 * its own: the previous picture belongs to the caller.
 */
#include "apps/tanvo-remote/frames/frames.hpp"

#include <algorithm>
#include <cstring>

namespace remote {

// `out` must hold out_w × out_h × 4 bytes; with a size of zero or less it is left untouched.
void downscale_4bpp(Picture_View src, std::uint8_t* out, int out_w, int out_h) {
    if (src.width <= 0 || src.height <= 0 || out_w <= 0 || out_h <= 0) return;
    // Source pixels per output pixel in 16.16: from 1080 rows to 720, sy is 98304, that is 1.5.
    // Output row 1 then falls at 1.5, so y0 is 1, fy is 128, and rows 1 and 2 are mixed in equal
    // parts.
    const std::uint32_t sx = static_cast<std::uint32_t>((static_cast<std::uint64_t>(src.width) << 16) / out_w);
    const std::uint32_t sy = static_cast<std::uint32_t>((static_cast<std::uint64_t>(src.height) << 16) / out_h);
    for (int j = 0; j < out_h; ++j) {
        std::uint64_t py = static_cast<std::uint64_t>(j) * sy;
        int y0 = std::min(static_cast<int>(py >> 16), src.height - 1);
        // On the last row the neighbour is the row itself, so nothing past the picture is read.
        int y1 = std::min(y0 + 1, src.height - 1);
        std::uint32_t fy = (py >> 8) & 0xFF;
        const std::uint8_t* r0 = src.data + static_cast<std::size_t>(y0) * src.stride;
        const std::uint8_t* r1 = src.data + static_cast<std::size_t>(y1) * src.stride;
        std::uint8_t* o = out + static_cast<std::size_t>(j) * out_w * 4;
        for (int i = 0; i < out_w; ++i) {
            std::uint64_t px = static_cast<std::uint64_t>(i) * sx;
            int x0 = std::min(static_cast<int>(px >> 16), src.width - 1);
            int x1 = std::min(x0 + 1, src.width - 1);
            std::uint32_t fx = (px >> 8) & 0xFF;
            for (int c = 0; c < 4; ++c) {
                std::uint32_t top = (256 - fx) * r0[x0 * 4 + c] + fx * r0[x1 * 4 + c];
                std::uint32_t bottom = (256 - fx) * r1[x0 * 4 + c] + fx * r1[x1 * 4 + c];
                // The weights add up to 256 in each direction, 65536 together, which the shift by
                // 16 takes out again; the largest sum, 255 × 65536, fits 32 bits.
                o[i * 4 + c] = static_cast<std::uint8_t>(((256 - fy) * top + fy * bottom) >> 16);
            }
        }
    }
}

std::optional<Rows> changed_rows(Picture_View pic, std::vector<std::uint8_t>& previous) {
    // Only the visible bytes are compared and copied; the padding that stride may add does not
    // count as a change.
    const std::size_t row = static_cast<std::size_t>(pic.width) * 4;
    const std::size_t size = row * static_cast<std::size_t>(pic.height);
    auto copy = [&] {
        for (int y = 0; y < pic.height; ++y)
            std::memcpy(previous.data() + y * row, pic.data + static_cast<std::size_t>(y) * pic.stride, row);
    };
    if (previous.size() != size) {
        previous.assign(size, 0);
        copy();
        return Rows{0, pic.height};
    }
    int first = -1, last = -1;
    for (int y = 0; y < pic.height; ++y) {
        if (std::memcmp(previous.data() + y * row, pic.data + static_cast<std::size_t>(y) * pic.stride, row) != 0) {
            if (first < 0) first = y;
            // `last` is one past the changed row. If rows 10 and 20 differ, the result is {10,
            // 21}, unchanged rows between them included.
            last = y + 1;
        }
    }
    if (first < 0) return std::nullopt;
    copy();
    return Rows{first, last};
}

int choose_caps(std::span<const Gfx_Caps> offered) {
    static constexpr std::uint32_t preference[] = {0x000A0701, 0x000A0600, 0x000A0502, 0x000A0400, 0x000A0301,
                                                   0x000A0200, 0x000A0100, 0x000A0002, 0x00080105, 0x00080004};
    if (offered.empty()) return -1;
    // The server's order is the outer loop, so the client's order matters only between sets of the
    // same version, where the first wins.
    for (std::uint32_t v : preference)
        for (std::size_t i = 0; i < offered.size(); ++i)
            if (offered[i].version == v) return static_cast<int>(i);
    return 0;
}

}  // namespace remote
