// Pictures the picture tests and benchmarks write themselves: PNG chunks, a PNG of one
// first row and one row repeated after it (megapixels out of a few kilobytes), and the
// halves pictures: left half opaque red, right half opaque blue, as PNG and as QOI.
#pragma once

#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace veska::picture_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_be32(Bytes& b, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

inline void put_chunk(Bytes& png, std::string_view type, const Bytes& body) {
    put_be32(png, static_cast<std::uint32_t>(body.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    put_be32(png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A non-interlaced PNG of w × h in colour type `colour` and `depth` bits: `first` (its filter
// byte first) and then `rest` h − 1 times, deflated at level 9 as they come.
inline Bytes png_of_rows(std::uint32_t w, std::uint32_t h, int depth, int colour, const Bytes& first,
                         const Bytes& rest) {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
    put_be32(header, w);
    put_be32(header, h);
    header.insert(header.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour), 0, 0, 0});
    put_chunk(png, "IHDR", header);
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out(1 << 16), stream;
    for (std::uint32_t y = 0; y <= h; ++y) {
        const Bytes& row = y == 0 ? first : rest;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    put_chunk(png, "IDAT", stream);
    put_chunk(png, "IEND", {});
    return png;
}

// RGBA of 8 or 16 bits, every row after the first filtered "up" to nothing: half a
// megabyte for 11585² pixels.
inline Bytes halves_png(std::uint32_t w, std::uint32_t h, int depth) {
    const std::size_t bytes = static_cast<std::size_t>(depth / 8);
    Bytes first(1 + std::size_t{w} * 4 * bytes, 0), rest(first.size(), 0);
    rest[0] = 2;
    for (std::size_t x = 0; x < w; ++x) {
        std::uint8_t* p = &first[1 + x * 4 * bytes];
        std::fill(p + (x < w / 2 ? 0 : 2) * bytes, p + (x < w / 2 ? 1 : 3) * bytes, 0xFF);
        std::fill(p + 3 * bytes, p + 4 * bytes, 0xFF);
    }
    return png_of_rows(w, h, depth, 6, first, rest);
}

// The same halves as QOI: each half's colour, then runs of 62.
inline Bytes halves_qoi(std::uint32_t w, std::uint32_t h) {
    Bytes q{'q', 'o', 'i', 'f'};
    put_be32(q, w);
    put_be32(q, h);
    q.insert(q.end(), {4, 0});
    auto run = [&](std::uint64_t n) {
        for (; n >= 62; n -= 62) q.push_back(0xC0 | 61);
        if (n) q.push_back(static_cast<std::uint8_t>(0xC0 | (n - 1)));
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        q.insert(q.end(), {0xFF, 255, 0, 0, 255});
        run(w / 2 - 1);
        q.insert(q.end(), {0xFF, 0, 0, 255, 255});
        run(w - w / 2 - 1);
    }
    q.insert(q.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return q;
}

}  // namespace veska::picture_test
