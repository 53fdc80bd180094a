// PNG encoder: 8 or 16-bit grey, RGB and RGBA rows, each filtered by the cheapest of
// the five PNG filters, compressed by zlib at level 6.
#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

#include "veska/picture/image.hpp"
#include "veska/picture/png_chunks.hpp"

namespace veska {

namespace {


void be_put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    // Most significant byte first, as PNG stores its numbers: 0x01020304 is appended as 1, 2, 3,
    // 4.
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<std::uint8_t>(v >> s));
}

// Filters one row into out (filter byte first), choosing the cheapest of the five.
void png_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, int bpp, std::uint8_t* out) {
    // Predicts from the unfiltered bytes to the left (a), above (b) and above left (c), the same
    // ones a decoder has restored by then; those left of the row count as zero.
    auto filtered = [&](int type, std::size_t x) -> std::uint8_t {
        int a = x >= static_cast<std::size_t>(bpp) ? row[x - static_cast<std::size_t>(bpp)] : 0;
        int b = above[x];
        int c = x >= static_cast<std::size_t>(bpp) ? above[x - static_cast<std::size_t>(bpp)] : 0;
        int v = row[x];
        switch (type) {
            case 0: return static_cast<std::uint8_t>(v);
            // Differences wrap at 256, which the decoder's addition undoes: 5 − 10 is stored as
            // 251.
            case 1: return static_cast<std::uint8_t>(v - a);
            case 2: return static_cast<std::uint8_t>(v - b);
            case 3: return static_cast<std::uint8_t>(v - (a + b) / 2);
            default:
                return static_cast<std::uint8_t>(v - png_chunks::paeth(a, b, c));
        }
    };
    std::uint64_t best_cost = 0;
    int best = 0;
    for (int type = 0; type < 5; ++type) {
        std::uint64_t cost = 0;
        for (std::size_t x = 0; x < n; ++x) {
            std::uint8_t v = filtered(type, x);
            // Bytes count by their distance from zero as signed values, so 251 costs 5. The sum is
            // a cheap guess at how well the row will compress.
            cost += v < 128 ? v : 256 - v;
            // A filter that has reached the best cost can no longer win. Type 0 has nothing to
            // beat yet and must run to the end to set the first cost.
            if (type > 0 && cost >= best_cost) break;
        }
        // Strictly less, so on a tie the lower filter number stays.
        if (type == 0 || cost < best_cost) {
            best_cost = cost;
            best = type;
        }
    }
    out[0] = static_cast<std::uint8_t>(best);
    for (std::size_t x = 0; x < n; ++x) out[1 + x] = filtered(best, x);
}

// Rows of `src_channels` samples per pixel, of which the first `channels` are written.
std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> pixels, std::int64_t width,
                                                std::int64_t height, int src_channels, int channels, int depth,
                                                std::span<const Png_Text> text = {}) {
    // A tEXt keyword has 1 to 79 bytes, and a zero byte ends it in the chunk, so it can't hold one
    // itself.
    for (const Png_Text& t : text)
        if (t.key.empty() || t.key.size() > 79 || t.key.find('\0') != std::string_view::npos) return std::nullopt;
    constexpr std::int64_t side_limit = 16'777'216;
    if (width < 1 || width > side_limit || height < 1 || height > side_limit) return std::nullopt;
    if (depth != 8 && depth != 16) return std::nullopt;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t sample = static_cast<std::size_t>(depth / 8);
    const std::size_t src_pixel = static_cast<std::size_t>(src_channels) * sample;
    // Dividing avoids a product that could overflow. For 10 × 10 RGBA at 8 bits, 399 bytes make 99
    // pixels and 9 full rows, which is refused.
    if (pixels.size() / src_pixel / w < h) return std::nullopt;
    const int bpp = channels * depth / 8;
    const std::size_t row_bytes = w * static_cast<std::size_t>(bpp);
    // Bounds the filtered picture, filter bytes included, to 2^40 bytes before it is allocated.
    if (row_bytes + 1 > (std::size_t{1} << 40) / h) return std::nullopt;  // far beyond any PNG stream

    std::vector<std::uint8_t> filtered(h * (row_bytes + 1));
    // `previous` starts as zeros, standing for the row above the first.
    std::vector<std::uint8_t> current(row_bytes), previous(row_bytes, 0);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = &pixels[y * w * src_pixel];
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* dst = &current[x * static_cast<std::size_t>(bpp)];
            // Copies only the leading channels, which is how RGBA input loses its alpha when three
            // channels are written.
            std::memcpy(dst, src + x * src_pixel, static_cast<std::size_t>(bpp));
            if (depth == 16)  // PNG samples are big-endian
                for (int i = 0; i < bpp; i += 2) std::swap(dst[i], dst[i + 1]);
        }
        png_filter(current.data(), previous.data(), row_bytes, bpp, &filtered[y * (row_bytes + 1)]);
        // Filtering needs the unfiltered row above, so the raw row is kept, not its filtered form;
        // the other buffer is wholly overwritten next time round.
        std::swap(current, previous);
    }
    // 15 window bits ask for a 32 KiB window in the zlib wrapping that PNG requires.
    auto z = zlib_compress(filtered, 15);
    if (!z) return std::nullopt;
    filtered = {};

    std::vector<std::uint8_t> file;
    // Only a guess to save regrowth: each further IDAT adds 12 bytes of framing, and long texts
    // simply make the vector grow.
    file.reserve(z->size() + 128 + z->size() / (std::size_t{1} << 30) * 12);
    file.insert(file.end(), {137, 80, 78, 71, 13, 10, 26, 10});
    std::vector<std::uint8_t> ihdr;
    be_put32(&ihdr, static_cast<std::uint32_t>(w));
    be_put32(&ihdr, static_cast<std::uint32_t>(h));
    const std::uint8_t colour = channels == 1 ? 0 : channels == 3 ? 2 : 6;
    // The three zeros are the compression method, the filter method and no interlacing.
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), colour, 0, 0, 0});
    png_chunk(&file, "IHDR", ihdr);
    for (const Png_Text& t : text) {
        std::vector<std::uint8_t> data(t.key.begin(), t.key.end());
        data.push_back(0);
        data.insert(data.end(), t.text.begin(), t.text.end());
        png_chunk(&file, "tEXt", data);
    }
    if (channels != 1) {
        const std::uint8_t srgb[1] = {0};
        png_chunk(&file, "sRGB", srgb);
    }
    // A chunk holds at most 2^31 - 1 bytes: a larger stream goes out in several IDATs.
    constexpr std::size_t idat_max = std::size_t{1} << 30;
    std::span<const std::uint8_t> stream = *z;
    // Runs at least once, and only the last piece can be shorter than idat_max: 2.5 GiB goes out
    // as three chunks. They must follow one another directly.
    do {
        std::size_t n = std::min(stream.size(), idat_max);
        png_chunk(&file, "IDAT", stream.first(n));
        stream = stream.subspan(n);
    } while (!stream.empty());
    png_chunk(&file, "IEND", {});
    return file;
}

}  // namespace

// Appends one whole chunk. `data` must not point into `out`, which may move as it grows, and its
// size must fit PNG's 31-bit length.
void png_chunk(std::vector<std::uint8_t>* out, const char type[4], std::span<const std::uint8_t> data) {
    be_put32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so it starts here.
    std::size_t crc_from = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = crc_from; at < out->size();) {
        // crc32 takes a 32-bit count, so long chunks are summed in pieces, each carrying on from
        // the last value.
        auto n = static_cast<uInt>(std::min<std::size_t>(out->size() - at, UINT_MAX / 2));
        crc = crc32(crc, out->data() + at, n);
        at += n;
    }
    be_put32(out, static_cast<std::uint32_t>(crc));
}

std::optional<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes, int window_bits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out(deflateBound(&z, bytes.size()));
    // zlib counts in 32 bits: the input and output go through in slices.
    constexpr std::size_t slice = std::size_t{1} << 30;
    // Both count the bytes handed to zlib so far, not those it has used.
    std::size_t in_at = 0, out_at = 0;
    int rc = Z_OK;
    do {
        if (z.avail_in == 0) {
            std::size_t n = std::min(bytes.size() - in_at, slice);
            z.next_in = const_cast<Bytef*>(bytes.data() + in_at);
            z.avail_in = static_cast<uInt>(n);
            in_at += n;
        }
        if (z.avail_out == 0) {
            std::size_t n = std::min(out.size() - out_at, slice);
            // With no room left, `rc` is still Z_OK, so the check after the loop turns this into a
            // failure.
            if (n == 0) break;
            z.next_out = out.data() + out_at;
            z.avail_out = static_cast<uInt>(n);
            out_at += n;
        }
        // Z_FINISH starts once the last input slice is handed over and stays for the calls after
        // it, as zlib demands. Empty input finishes from the first call.
        rc = deflate(&z, in_at == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
    } while (rc == Z_OK);
    // Takes off the unused part of the last output slice: 1000 bytes handed over with 300 left
    // means 700 written.
    const std::size_t produced = out_at - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<std::vector<std::uint8_t>> png_encode_samples(const Png_Samples& s) {
    // Two channels are refused here, because `encode` would label anything but 1 or 3 as RGBA.
    if (s.channels != 1 && s.channels != 3 && s.channels != 4) return std::nullopt;
    return encode(s.pixels, s.width, s.height, s.channels, s.channels, s.depth, s.text);
}

std::optional<std::vector<std::uint8_t>> image_encode_png(const Image& img) {
    if (img.width < 1 || img.height < 1) return std::nullopt;
    const auto pixels = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    if (img.pixels.size() / 4 < pixels || img.pixels.size() / 4 / static_cast<std::size_t>(img.width) <
                                              static_cast<std::size_t>(img.height))
        return std::nullopt;
    bool alpha = false;
    // Stops at the first pixel that isn't opaque; a fully opaque picture is written as RGB, a
    // quarter less data to filter and compress.
    for (std::size_t i = 3; i < pixels * 4 && !alpha; i += 4) alpha = img.pixels[i] != 255;
    return encode(img.pixels, img.width, img.height, 4, alpha ? 4 : 3, 8);
}

}  // namespace veska
