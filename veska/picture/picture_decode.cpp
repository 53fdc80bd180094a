// The picture decoding hub: picks one decoder by MIME type (or by sniffing the
// bytes) and refuses pictures whose headers declare sizes beyond the limits before
// any decoder allocates.
#include <turbojpeg.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/image_webp.hpp"
#include "veska/picture/jpeg_progressive.hpp"
#include "veska/picture/png_chunks.hpp"
#include "veska/picture/rows.hpp"
#include "veska/picture/sized.hpp"
#include "veska/picture/stb_decode.hpp"
#include "veska/picture/svg/svg.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t read_be16(Bytes d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}
std::uint32_t read_be32(Bytes d, std::size_t at) {
    return read_be16(d, at) << 16 | read_be16(d, at + 2);
}
std::uint32_t read_le16(Bytes d, std::size_t at) {
    return d[at] | static_cast<std::uint32_t>(d[at + 1]) << 8;
}
std::int32_t read_le32(Bytes d, std::size_t at) {
    return static_cast<std::int32_t>(read_le16(d, at) | read_le16(d, at + 2) << 16);
}
std::uint32_t read_le24(Bytes d, std::size_t at) {
    return read_le16(d, at) | static_cast<std::uint32_t>(d[at + 2]) << 16;
}

bool starts(Bytes d, std::string_view s) {
    return d.size() >= s.size() && std::memcmp(d.data(), s.data(), s.size()) == 0;
}

enum class Kind { None, Png, Jpeg, Gif, Webp, Bmp, Qoi, Tga, Pnm, Ico, Svg, Psd, Hdr };

Kind kind_of(std::string_view mime) {
    static constexpr std::pair<std::string_view, Kind> table[] = {
        {"image/png", Kind::Png},
        {"image/jpeg", Kind::Jpeg},
        {"image/jpg", Kind::Jpeg},
        {"image/pjpeg", Kind::Jpeg},
        {"image/gif", Kind::Gif},
        {"image/webp", Kind::Webp},
        {"image/bmp", Kind::Bmp},
        {"image/x-bmp", Kind::Bmp},
        {"image/x-ms-bmp", Kind::Bmp},
        {"image/qoi", Kind::Qoi},
        {"image/x-qoi", Kind::Qoi},
        {"image/tga", Kind::Tga},
        {"image/x-tga", Kind::Tga},
        {"image/x-targa", Kind::Tga},
        {"image/x-portable-anymap", Kind::Pnm},
        {"image/x-portable-pixmap", Kind::Pnm},
        {"image/x-portable-graymap", Kind::Pnm},
        {"image/x-portable-bitmap", Kind::Pnm},
        {"image/ico", Kind::Ico},
        {"image/x-icon", Kind::Ico},
        {"image/vnd.microsoft.icon", Kind::Ico},
        {"image/svg+xml", Kind::Svg},
        {"image/vnd.adobe.photoshop", Kind::Psd},
        {"image/x-photoshop", Kind::Psd},
        {"image/psd", Kind::Psd},
        {"image/vnd.radiance", Kind::Hdr},
        {"image/x-hdr", Kind::Hdr},
    };
    for (auto [name, kind] : table)
        if (name == mime) return kind;
    return Kind::None;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<Declared_Size> jpeg_size(Bytes d) {
    std::size_t p = 2;
    while (p + 9 <= d.size()) {
        if (d[p] != 0xFF) {
            p += 1;
            continue;
        }
        std::uint8_t m = d[p + 1];
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
            p += 2;
        } else if (m == 0xFF) {
            p += 1;
        } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return Declared_Size{read_be16(d, p + 7), read_be16(d, p + 5)};
        } else {
            p += 2 + read_be16(d, p + 2);
        }
    }
    return std::nullopt;
}

std::optional<Declared_Size> pnm_size(Bytes d) {
    std::int64_t numbers[2] = {0, 0};
    int found = 0;
    std::size_t p = 2;
    while (p < d.size() && found < 2) {
        std::uint8_t c = d[p];
        if (c == '#') {
            while (p < d.size() && d[p] != '\n') ++p;
            if (p >= d.size()) return std::nullopt;
            ++p;
        } else if (c >= '0' && c <= '9') {
            std::int64_t v = 0;
            while (p < d.size() && d[p] >= '0' && d[p] <= '9') {
                v = std::min<std::int64_t>(v * 10 + (d[p] - '0'), image_side_max + 1);
                ++p;
            }
            numbers[found++] = v;
        } else {
            ++p;
        }
    }
    if (found < 2) return std::nullopt;
    return Declared_Size{numbers[0], numbers[1]};
}

// Photoshop: the four length-prefixed sections, then the composite picture's compression
// and data. Raw data holds every sample; run-length data holds the table of row lengths
// and at least two bytes for every run of 128 samples it decodes.
bool psd_data_fills(Bytes d) {
    if (d.size() < 26) return true;
    const std::int64_t channels = read_be16(d, 12), h = read_be32(d, 14), w = read_be32(d, 18),
                       depth = read_be16(d, 22);
    const std::size_t p = psd_image_data_at(d);
    if (p == 0) return false;
    const std::uint32_t compression = read_be16(d, p);
    const auto left = static_cast<std::int64_t>(d.size() - p - 2);
    if (compression == 0) return left >= w * h * channels * std::max<std::int64_t>(depth / 8, 1);
    if (compression == 1)
        return left >= 2 * h * channels + std::min<std::int64_t>(channels, 4) * h * 2 * ((w + 127) / 128);
    return true;
}

// Radiance scanlines hold four bytes a pixel, or, run-length coded, a four-byte mark and at
// least two bytes for every run of 127 samples of each of the four components.
bool hdr_data_fills(Bytes d) {
    auto h = hdr_header(d);
    if (!h) return true;
    const auto left = static_cast<std::int64_t>(d.size() - std::min(d.size(), h->data_at));
    // Narrow and very wide pictures are stored flat, and so is one whose first scanline
    // lacks the run-length mark: four bytes a pixel, all of which must be there (the
    // decoder leaves a pixel it can't read unset).
    const std::size_t at = h->data_at;
    const bool flat =
        h->width < 8 || h->width >= 32768 || at + 2 >= d.size() || d[at] != 2 || d[at + 1] != 2 || (d[at + 2] & 0x80);
    if (flat) return left >= 4 * h->width * h->height;
    const std::int64_t row = std::min<std::int64_t>(4 * h->width, 4 + 8 * ((h->width + 126) / 127));
    if (left < row * h->height) return false;
    // A scanline further down without the mark makes the decoder read the whole picture
    // again, flat, from that scanline on: the same four bytes a pixel must be there.
    Hdr_Rows rows;
    if (!hdr_rows_begin(&rows, d, std::numeric_limits<std::int64_t>::max())) return true;
    for (int y = 0; y < rows.height; ++y) {
        const std::size_t scanline_at = rows.at;
        switch (hdr_row(&rows, nullptr)) {
            case Hdr_Row::Read:
                break;
            case Hdr_Row::Damaged:
                return true;  // the decoder refuses it itself
            case Hdr_Row::Flat:
                return static_cast<std::int64_t>(d.size() - scanline_at) >= 4 * h->width * h->height;
        }
    }
    return true;
}

// Whether the declared size is within `max_pixels`. Radiance pictures decoded whole go through
// floats of 12 bytes a pixel and get a quarter of them; read by rows (`whole` false) each row
// costs its own floats, and they get them all.
bool declared_size_ok(Kind kind, std::string_view mime, Bytes data, std::int64_t max_pixels, bool whole = true) {
    if (kind == Kind::Ico || kind == Kind::Svg) return true;
    auto size = image_declared_size(mime, data);
    if (!size) return true;  // the decoder alone decides
    if (kind == Kind::Hdr && whole) max_pixels /= 4;
    return size->width >= 1 && size->width <= image_side_max && size->height >= 1 && size->height <= image_side_max &&
           size->width * size->height <= max_pixels;
}

// ---- whether the data can fill the picture its header declares ----
// Uncompressed rows must all be there, and run-length data must hold at least one packet
// for every longest run: otherwise a few bytes could declare a canvas of a gigabyte that
// the decoder would fill with nothing. Headers these checks do not read pass; the decoder
// then decides.

bool bmp_data_fills(Bytes d) {
    if (d.size() < 30) return true;
    const std::int64_t header = read_le32(d, 14);
    std::int64_t w = 0, h = 0, bpp = 0, compression = 0;
    if (header == 12) {
        w = read_le16(d, 18), h = read_le16(d, 20), bpp = read_le16(d, 24);
    } else {
        if (d.size() < 34) return true;
        w = std::abs(static_cast<std::int64_t>(read_le32(d, 18)));
        h = std::abs(static_cast<std::int64_t>(read_le32(d, 22)));
        bpp = read_le16(d, 28);
        compression = read_le32(d, 30);
    }
    if ((compression != 0 && compression != 3) || bpp < 1 || bpp > 32 || w < 1 || h < 1) return true;
    const auto size = static_cast<std::int64_t>(d.size());
    std::int64_t start = static_cast<std::uint32_t>(read_le32(d, 10));
    if (header < 12 || start < 14 + header || start > size)
        start = std::min<std::int64_t>(14 + std::max<std::int64_t>(header, 12), size);
    const std::int64_t stride = (w * bpp + 31) / 32 * 4;
    return size - start >= stride * (h - 1) + (w * bpp + 7) / 8;
}

bool tga_data_fills(Bytes d) {
    if (d.size() < 18) return true;
    const int type = d[2] & ~8;  // bit 3: run-length encoded
    const std::int64_t bytes_per_pixel = (d[16] + 7) / 8;
    if (type < 1 || type > 3 || bytes_per_pixel == 0) return true;
    const std::int64_t map = d[1] ? std::int64_t{read_le16(d, 5)} * ((d[7] + 7) / 8) : 0;
    const std::int64_t start = 18 + d[0] + map, pixels = std::int64_t{read_le16(d, 12)} * read_le16(d, 14);
    const std::int64_t need = d[2] & 8 ? (pixels + 127) / 128 * (1 + bytes_per_pixel) : pixels * bytes_per_pixel;
    return start <= static_cast<std::int64_t>(d.size()) && static_cast<std::int64_t>(d.size()) - start >= need;
}

// Binary grey and colour maps (the ones the decoder reads): the header's three numbers,
// one white-space byte, then every sample.
bool pnm_data_fills(Bytes d) {
    if (d.size() < 3 || d[0] != 'P' || (d[1] != '5' && d[1] != '6')) return true;
    std::int64_t numbers[3] = {};
    std::size_t p = 2;
    for (auto& n : numbers) {
        for (;;) {
            while (p < d.size() && (d[p] == ' ' || (d[p] >= '\t' && d[p] <= '\r'))) ++p;
            if (p >= d.size() || d[p] != '#') break;
            while (p < d.size() && d[p] != '\n' && d[p] != '\r') ++p;
        }
        if (p >= d.size() || d[p] < '0' || d[p] > '9') return true;
        while (p < d.size() && d[p] >= '0' && d[p] <= '9')
            n = std::min<std::int64_t>(n * 10 + (d[p++] - '0'), image_side_max + 1);
    }
    const std::int64_t samples = numbers[0] * numbers[1] * (d[1] == '6' ? 3 : 1) * (numbers[2] > 255 ? 2 : 1);
    return static_cast<std::int64_t>(d.size()) - static_cast<std::int64_t>(p) - 1 >= samples;
}

// Huffman-coded JPEG data spends at least one bit on every unit of its first scan (the
// code of each block's first coefficient), so data shorter than that cannot fill the
// frame it declares, and the decoder would make the whole canvas out of nothing. A photo
// cut short still holds most of its units. Arithmetic coding has no such floor; those
// files, and headers this does not read, are left to the decoder.
bool jpeg_data_fills(Bytes d) {
    struct Component {
        int id, h, v;
    };
    Component components[4] = {};
    int count = 0, h_max = 1, v_max = 1;
    std::int64_t w = 0, h = 0;
    std::size_t p = 2;
    while (p + 4 <= d.size() && d[p] == 0xFF) {
        const int m = d[p + 1];
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            p += 2;
            continue;
        }
        const std::size_t len = read_be16(d, p + 2);
        if (m == 0xD9 || len < 2 || len > d.size() - p - 2) return true;
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame && count == 0) {
            if (m >= 0xC9 || len < 8) return true;
            h = read_be16(d, p + 5), w = read_be16(d, p + 7), count = d[p + 9];
            if (count < 1 || count > 4 || len < 8 + 3 * static_cast<std::size_t>(count) || w == 0 || h == 0)
                return true;
            for (int i = 0; i < count; ++i) {
                const std::size_t at = p + 10 + 3 * static_cast<std::size_t>(i);
                components[i] = {d[at], d[at + 1] >> 4, d[at + 1] & 15};
                if (components[i].h == 0 || components[i].v == 0) return true;
                h_max = std::max(h_max, components[i].h);
                v_max = std::max(v_max, components[i].v);
            }
        } else if (m == 0xDA) {
            if (count == 0 || len < 3) return true;
            const std::size_t in_scan = d[p + 4];
            if (in_scan < 1 || in_scan > 4 || len < 6 + 2 * in_scan || d[p + 5 + 2 * in_scan] != 0) return true;
            auto blocks = [](std::int64_t n, std::int64_t per) { return (n + per - 1) / per; };
            std::int64_t units = blocks(w, 8 * h_max) * blocks(h, 8 * v_max);
            if (in_scan == 1) {
                const Component* c =
                    std::find_if(components, components + count, [&](const Component& k) { return k.id == d[p + 5]; });
                if (c == components + count) return true;
                units = blocks(blocks(w * c->h, h_max), 8) * blocks(blocks(h * c->v, v_max), 8);
            }
            return static_cast<std::int64_t>(d.size() - p - 2 - len) * 8 >= units;
        }
        p += 2 + len;
    }
    return true;
}

// The library's progressive decoder holds every coefficient of a picture whatever the scale, two
// bytes each: 3 bytes a pixel at 4:2:0, 6 with full chroma. Asked at a size, a progressive
// picture the toolkit's own decoder does not read (arithmetic coded, 12-bit, RGB, CMYK) may take
// as much for them as a photo of 8000² at full chroma and the decoder's other buffers (374 MiB;
// 120 megapixels at 4:2:0); past it the picture is refused before anything is allocated, where
// one declaring 11,585² took 457 MB asked at 4096 and would take a gigabyte in CMYK.
constexpr int jpeg_coefficients_mib_max = static_cast<int>((std::int64_t{8000} * 8000 * 6 >> 20) + 8);

// The decoded size for a target side: the smallest of the library's scales (none above
// 1/1) whose larger side still reaches it; the full size for a target of 0.
std::pair<int, int> jpeg_scaled_size(int w, int h, int target, tjscalingfactor* chosen) {
    *chosen = {1, 1};
    if (target <= 0) return {w, h};
    int count = 0;
    const tjscalingfactor* factors = tj3GetScalingFactors(&count);
    std::pair<int, int> best{w, h};
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom || f.num < 1) continue;
        const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
        if (std::max(sw, sh) < target) continue;
        if (std::int64_t{sw} * sh < std::int64_t{best.first} * best.second) {
            best = {sw, sh};
            *chosen = f;
        }
    }
    return best;
}

bool from_jpeg(Bytes data, Image* out, std::int64_t max_pixels) {
    if (!jpeg_decode_scaled(data, 0, out, max_pixels)) return false;
    image_orient(out, jpeg_orientation(data));
    return true;
}

// A picture read row after row straight into its pixels: `next_row(rgba)` reads the next.
// The pixels grow a row at a time into the room reserved for them, so each row is zeroed
// while it is in the cache, just before it is written, not in a pass over the whole
// picture before the first (for a 537 MB picture that pass was a fifth of what the
// decoder added to inflating).
template <class Next_Row>
bool whole_from_rows(int width, int height, Next_Row&& next_row, Image* out) {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rgba.resize(rgba.size() + row);
        if (!next_row(&rgba[row * static_cast<std::size_t>(y)])) return false;
    }
    out->width = width;
    out->height = height;
    out->pixels = std::move(rgba);
    out->version = 1;
    return true;
}

bool from_qoi(Bytes d, Image* out, std::int64_t max_pixels) {
    Qoi_Rows q;
    return qoi_begin(&q, d, max_pixels) &&
           whole_from_rows(q.width, q.height, [&](std::uint8_t* rgba) { return qoi_row(&q, rgba); }, out);
}

// A palette picture's chunks with the palette filled out to 256 entries of opaque black,
// for the general decoder, which leaves entries past the palette's end unset: an index
// past it is drawn as libpng draws it, as the row reader does. Alphas for more entries
// than the palette has, or before it, are left out, as libpng ignores them.
std::vector<std::uint8_t> png_palette_filled(Bytes d) {
    using namespace png_chunks;
    std::vector<std::uint8_t> out(d.begin(), d.begin() + 8);
    std::size_t entries = 0;
    for (std::size_t at = 8, next; (next = chunk_end(d, at)) != 0; at = next) {
        const Bytes body = d.subspan(at + 8, next - at - 12);
        const char type[4] = {static_cast<char>(d[at + 4]), static_cast<char>(d[at + 5]), static_cast<char>(d[at + 6]),
                              static_cast<char>(d[at + 7])};
        if (type_is(d, at, "PLTE")) {
            std::uint8_t palette[768] = {};
            std::memcpy(palette, body.data(), std::min<std::size_t>(body.size(), 768));
            entries = body.size() / 3;
            png_chunk(&out, type, palette);
        } else if (!type_is(d, at, "tRNS") || body.size() <= entries) {
            png_chunk(&out, type, body);
        }
        if (type_is(d, at, "IEND")) break;
    }
    return out;
}

// Sound PNG data (it fills the picture its header declares) read row by row into the
// picture, with no copy of the whole image data inflated or unfiltered beside it; the
// general decoder reads what the row reader does not (interlaced pictures).
bool from_png(Bytes d, Image* out, std::int64_t max_pixels) {
    if (!png_sound(d)) return false;
    Png_Rows p;
    if (png_rows_begin(&p, d, max_pixels))
        return whole_from_rows(p.width, p.height, [&](std::uint8_t* rgba) { return png_row(&p, rgba); }, out);
    if (d[8 + 8 + 9] == 3) return stb_decode_png(png_palette_filled(d), out);
    return stb_decode_png(d, out);
}

std::string_view text_of(Bytes d) {
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// An SVG document's own size in whole pixels, rounded half up, at least 1.
std::optional<std::pair<std::int64_t, std::int64_t>> svg_pixels(Bytes d) {
    auto size = svg_size(text_of(d));
    if (!size) return std::nullopt;
    auto side = [](float v) { return std::max(1, static_cast<int>(std::min(std::floor(v + 0.5f), 1e7f))); };
    return std::pair<std::int64_t, std::int64_t>{side((*size)[0]), side((*size)[1])};
}

bool svg_picture(Bytes d, int w, int h, Image* out) {
    auto img = svg_render(text_of(d), w, h);
    if (!img) return false;
    *out = std::move(*img);
    return true;
}

bool svg_text(Bytes d) {
    Bytes window = d.first(std::min<std::size_t>(d.size(), 1024));
    std::size_t p = 0;
    if (starts(window, "\xEF\xBB\xBF")) p = 3;
    while (p < window.size() && (window[p] == ' ' || window[p] == '\t' || window[p] == '\n' || window[p] == '\r')) ++p;
    Bytes rest = window.subspan(p);
    if (rest.size() < 4) return false;
    if (starts(rest, "<svg")) return true;
    if (!starts(rest, "<?xml") && !starts(rest, "<!--") && !starts(rest, "<!DOCTYPE")) return false;
    std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    return text.find("<svg", 1) != std::string_view::npos;
}

}  // namespace

std::optional<Declared_Size> image_declared_size(std::string_view mime, Bytes d) {
    switch (kind_of(lower(mime))) {
        case Kind::Png:
            if (d.size() < 24) return std::nullopt;
            return Declared_Size{read_be32(d, 16), read_be32(d, 20)};
        case Kind::Qoi:
            if (d.size() < 12) return std::nullopt;
            return Declared_Size{read_be32(d, 4), read_be32(d, 8)};
        case Kind::Gif:
            if (d.size() < 10) return std::nullopt;
            return Declared_Size{read_le16(d, 6), read_le16(d, 8)};
        case Kind::Tga:
            if (d.size() < 16) return std::nullopt;
            return Declared_Size{read_le16(d, 12), read_le16(d, 14)};
        case Kind::Bmp: {
            if (d.size() < 26) return std::nullopt;
            if (read_le32(d, 14) == 12) return Declared_Size{read_le16(d, 18), read_le16(d, 20)};
            return Declared_Size{std::abs(static_cast<std::int64_t>(read_le32(d, 18))),
                                 std::abs(static_cast<std::int64_t>(read_le32(d, 22)))};
        }
        case Kind::Webp:
            if (d.size() < 30) return std::nullopt;
            if (std::memcmp(&d[12], "VP8X", 4) == 0) return Declared_Size{1 + read_le24(d, 24), 1 + read_le24(d, 27)};
            if (std::memcmp(&d[12], "VP8 ", 4) == 0)
                return Declared_Size{read_le16(d, 26) & 0x3FFF, read_le16(d, 28) & 0x3FFF};
            if (std::memcmp(&d[12], "VP8L", 4) == 0) {
                auto bits = static_cast<std::uint32_t>(read_le32(d, 21));
                return Declared_Size{1 + (bits & 0x3FFF), 1 + ((bits >> 14) & 0x3FFF)};
            }
            return std::nullopt;
        case Kind::Jpeg:
            if (d.size() < 11) return std::nullopt;
            return jpeg_size(d);
        case Kind::Pnm:
            if (d.size() < 3) return std::nullopt;
            return pnm_size(d);
        case Kind::Psd:
            if (d.size() < 26) return std::nullopt;
            return Declared_Size{read_be32(d, 18), read_be32(d, 14)};
        case Kind::Hdr: {
            auto h = hdr_header(d);
            if (!h) return std::nullopt;
            return Declared_Size{h->width, h->height};
        }
        default:
            return std::nullopt;
    }
}

std::string_view image_sniff(Bytes d) {
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) return "image/png";
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return "image/jpeg";
    if (starts(d, "qoif")) return "image/qoi";
    if (starts(d, "GIF87a") || starts(d, "GIF89a")) return "image/gif";
    if (d.size() >= 16 && starts(d, "RIFF") && std::memcmp(&d[8], "WEBP", 4) == 0) return "image/webp";
    if (starts(d, "BM")) return "image/bmp";
    if (d.size() >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
        (d[2] == ' ' || d[2] == '\t' || d[2] == '\n' || d[2] == '\r'))
        return "image/x-portable-anymap";
    if (d.size() >= 18 && std::memcmp(&d[d.size() - 18], "TRUEVISION-XFILE.\0", 18) == 0) return "image/tga";
    if (d.size() >= 22 && d[0] == 0 && d[1] == 0 && (read_le16(d, 2) == 1 || read_le16(d, 2) == 2) &&
        (d[4] | d[5]) != 0 && d[9] == 0)
        return "image/vnd.microsoft.icon";
    if (d.size() >= 6 && starts(d, "8BPS") && read_be16(d, 4) == 1) return "image/vnd.adobe.photoshop";
    if (starts(d, "#?RADIANCE\n") || starts(d, "#?RGBE\n")) return "image/vnd.radiance";
    if (svg_text(d)) return "image/svg+xml";
    return {};
}

bool picture_decode(std::string_view mime, Bytes data, Image* out, std::int64_t max_pixels) {
    image_destroy(out);
    if (data.empty()) return false;
    max_pixels = std::min(max_pixels, image_pixels_max);
    std::string type = lower(mime);
    Kind kind = kind_of(type);
    if (kind == Kind::None || !declared_size_ok(kind, type, data, max_pixels)) return false;
    switch (kind) {
        case Kind::Png:
            return from_png(data, out, max_pixels);
        case Kind::Bmp:
            return bmp_data_fills(data) && stb_decode_bmp(data, out);
        case Kind::Tga:
            return tga_data_fills(data) && stb_decode_tga(data, out);
        case Kind::Pnm:
            return pnm_data_fills(data) && stb_decode_pnm(data, out);
        case Kind::Jpeg:
            return from_jpeg(data, out, max_pixels);
        case Kind::Qoi:
            return from_qoi(data, out, max_pixels);
        case Kind::Psd:
            return psd_data_fills(data) && stb_decode_psd(data, out);
        case Kind::Hdr:
            return hdr_data_fills(data) && stb_decode_hdr(data, out);
        case Kind::Ico: {
            auto img = ico_load(data, max_pixels);
            if (!img) return false;
            *out = std::move(*img);
            return true;
        }
        case Kind::Gif: {
            auto img = gif_decode(data, max_pixels);
            if (!img) return false;
            *out = std::move(*img);
            return true;
        }
        case Kind::Webp: {
            auto img = webp_decode(data, max_pixels);
            if (!img) return false;
            *out = std::move(*img);
            return true;
        }
        case Kind::Svg: {
            auto size = svg_pixels(data);
            if (!size || size->first * size->second > max_pixels) return false;
            return svg_picture(data, static_cast<int>(size->first), static_cast<int>(size->second), out);
        }
        default:
            return false;
    }
}

namespace {

// What a w × h picture's coefficients take at least, two bytes a sample of each component at
// its subsampling (blocks' padding aside); 0 for a subsampling the library doesn't name.
std::int64_t jpeg_coefficient_bytes(tjhandle tj, std::int64_t w, std::int64_t h) {
    // Chroma samples a pixel, in quarters, for each subsampling the library names.
    std::int64_t chroma_quarters = 0;
    switch (tj3Get(tj, TJPARAM_SUBSAMP)) {
        case TJSAMP_444:
            chroma_quarters = 4;
            break;
        case TJSAMP_422:
        case TJSAMP_440:
            chroma_quarters = 2;
            break;
        case TJSAMP_420:
        case TJSAMP_411:
        case TJSAMP_441:
            chroma_quarters = 1;
            break;
        case TJSAMP_GRAY:
            chroma_quarters = 0;
            break;
        default:
            return 0;
    }
    const int space = tj3Get(tj, TJPARAM_COLORSPACE);
    const std::int64_t full = space == TJCS_CMYK || space == TJCS_YCCK ? 2 : 1;  // Y, and K
    return w * h * 2 * (4 * full + 2 * chroma_quarters) / 4;
}

// A JPEG decoder's handle with the header read and the scale chosen for `target`; none for
// data that can't fill its frame, a header it refuses or a size past the limits.
struct Jpeg_Scaled {
    std::unique_ptr<void, void (*)(void*)> handle{nullptr, tj3Destroy};
    int width = 0, height = 0;  // scaled
};
std::optional<Jpeg_Scaled> jpeg_begin_scaled(Bytes data, int target, std::int64_t max_pixels) {
    if (!jpeg_data_fills(data)) return std::nullopt;
    Jpeg_Scaled j;
    j.handle.reset(tj3Init(TJINIT_DECOMPRESS));
    tjhandle tj = j.handle.get();
    if (!tj || tj3DecompressHeader(tj, data.data(), data.size()) != 0) return std::nullopt;
    const int w = tj3Get(tj, TJPARAM_JPEGWIDTH), h = tj3Get(tj, TJPARAM_JPEGHEIGHT);
    if (w < 1 || h < 1 || w > image_side_max || h > image_side_max ||
        static_cast<std::int64_t>(w) * h > std::min(max_pixels, image_pixels_max))
        return std::nullopt;
    tjscalingfactor factor;
    std::tie(j.width, j.height) = jpeg_scaled_size(w, h, target, &factor);
    if (tj3SetScalingFactor(tj, factor) != 0) return std::nullopt;
    tj3Set(tj, TJPARAM_STOPONWARNING, 0);
    tj3Set(tj, TJPARAM_SCANLIMIT, jpeg_scans_max);
    if (target > 0) {
        // The decoder refuses the coefficients past the limit itself; a picture plainly past it
        // is refused here, before its output is made.
        if (tj3Get(tj, TJPARAM_PROGRESSIVE) == 1 &&
            jpeg_coefficient_bytes(tj, w, h) > std::int64_t{jpeg_coefficients_mib_max} << 20)
            return std::nullopt;
        tj3Set(tj, TJPARAM_MAXMEMORY, jpeg_coefficients_mib_max);
    }
    return j;
}

// Decodes into `rgba` (rows of the scaled width); warnings (a truncated tail, say) still leave
// a usable picture and set `*damaged`.
bool jpeg_decompress(Jpeg_Scaled& j, Bytes data, std::uint8_t* rgba, bool* damaged) {
    if (tj3Decompress8(j.handle.get(), data.data(), data.size(), rgba, 0, TJPF_RGBA) == 0) return true;
    if (tj3GetErrorCode(j.handle.get()) != TJERR_WARNING) return false;
    *damaged = true;
    return true;
}

// The scaled rows decoded at once for a picture that is fitted after.
constexpr std::size_t jpeg_band_bytes = std::size_t{16} << 20;

}  // namespace

bool jpeg_decode_scaled(Bytes data, int target, Image* out, std::int64_t max_pixels, bool* damaged) {
    image_destroy(out);
    bool warned = false;
    if (damaged) *damaged = false;
    if (target > 0 && jpeg_data_fills(data)) {
        bool handled = false;
        auto img = jpeg_progressive_fitted(data, target, 1, max_pixels, &handled, damaged);
        if (handled) {
            if (!img) return false;
            *out = std::move(*img);
            return true;
        }
    }
    auto j = jpeg_begin_scaled(data, target, max_pixels);
    if (!j) return false;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(j->width) * static_cast<std::size_t>(j->height) * 4);
    if (!jpeg_decompress(*j, data, rgba.data(), &warned)) return false;
    if (damaged) *damaged = warned;
    out->width = j->width;
    out->height = j->height;
    out->pixels = std::move(rgba);
    out->version = 1;
    return true;
}

namespace {

// A JPEG at the scale that covers `target`, fitted to it and turned for its EXIF `orientation`
// as it is decoded, a band of rows at a time into the shrinker: the scaled picture is never
// whole, nor a copy of it turned. None when the picture needs neither fitting nor turning, is
// small, or is progressive (whose decoder holds every coefficient and would read them all
// again for each band; the toolkit's own decoder reads most of those): `*banded` is then false
// and the whole scaled picture is the way.
std::optional<Image> jpeg_fitted(Bytes data, int target, int orientation, std::int64_t max_pixels, bool* banded) {
    *banded = false;
    auto j = jpeg_begin_scaled(data, target, max_pixels);
    if (!j) return std::nullopt;
    const auto row = static_cast<std::size_t>(j->width) * 4;
    if ((std::max(j->width, j->height) <= target && orientation < 2) ||
        row * static_cast<std::size_t>(j->height) <= jpeg_band_bytes ||
        tj3Get(j->handle.get(), TJPARAM_PROGRESSIVE) == 1)
        return std::nullopt;
    *banded = true;
    const int band_rows = static_cast<int>(jpeg_band_bytes / row);
    std::vector<std::uint8_t> band(row * static_cast<std::size_t>(band_rows));
    Row_Shrink shrink;
    row_shrink_begin(&shrink, j->width, j->height, target, orientation);
    bool warned = false;
    for (int y = 0; y < j->height; y += band_rows) {
        const int rows = std::min(band_rows, j->height - y);
        if (tj3SetCroppingRegion(j->handle.get(), tjregion{0, y, j->width, rows}) != 0 ||
            !jpeg_decompress(*j, data, band.data(), &warned))
            return std::nullopt;
        for (int r = 0; r < rows; ++r) row_shrink_add(&shrink, &band[row * static_cast<std::size_t>(r)]);
    }
    return row_shrink_end(&shrink);
}

}  // namespace

namespace {

// Rows from `next_row(rgba)`, top to bottom, shrunk into a picture that fits `target`; none
// when a row cannot be read.
template <class Next_Row>
std::optional<Image> shrink_rows(int w, int h, int target, Next_Row&& next_row) {
    Row_Shrink shrink;
    row_shrink_begin(&shrink, w, h, target);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        if (!next_row(row.data())) return std::nullopt;
        row_shrink_add(&shrink, row.data());
    }
    return row_shrink_end(&shrink);
}

// A whole picture fitted to `target` and turned for an EXIF orientation through the shrinker,
// which holds the output beside it and nothing more, where fitting it whole holds a resampled
// copy as well and turning it after one more: the scaled picture of a progressive JPEG the
// library decodes.
void fit_and_turn(Image* img, int target, int orientation) {
    Row_Shrink shrink;
    row_shrink_begin(&shrink, img->width, img->height, target, orientation);
    const auto row = static_cast<std::size_t>(img->width) * 4;
    for (int y = 0; y < img->height; ++y) row_shrink_add(&shrink, &img->pixels[row * static_cast<std::size_t>(y)]);
    if (auto fitted = row_shrink_end(&shrink)) *img = std::move(*fitted);
}

// A picture of the formats read a row at a time, shrunk as its rows are read; none when the
// data can't be read so (an interlaced PNG, a flat Radiance picture: the general decoder
// reads those) and `*readable` is then false, or when it is damaged.
std::optional<Image> rows_fitted(Kind kind, Bytes data, int target, std::int64_t max_pixels, bool* readable) {
    *readable = false;
    switch (kind) {
        case Kind::Png: {
            Png_Rows png;
            if (!(*readable = png_rows_begin(&png, data, max_pixels))) return std::nullopt;
            return shrink_rows(png.width, png.height, target, [&](std::uint8_t* rgba) { return png_row(&png, rgba); });
        }
        case Kind::Qoi: {
            Qoi_Rows qoi;
            if (!(*readable = qoi_begin(&qoi, data, max_pixels))) return std::nullopt;
            return shrink_rows(qoi.width, qoi.height, target, [&](std::uint8_t* rgba) { return qoi_row(&qoi, rgba); });
        }
        case Kind::Tga: {
            Tga_Rows tga;
            if (!(*readable = tga_rows_begin(&tga, data, max_pixels))) return std::nullopt;
            int y = 0;
            return shrink_rows(tga.width, tga.height, target,
                               [&](std::uint8_t* rgba) { return tga_row(&tga, y++, rgba); });
        }
        case Kind::Psd: {
            Psd_Rows psd;
            if (!(*readable = psd_rows_begin(&psd, data, max_pixels))) return std::nullopt;
            return shrink_rows(psd.width, psd.height, target, [&](std::uint8_t* rgba) { return psd_row(&psd, rgba); });
        }
        case Kind::Hdr: {
            Hdr_Rows hdr;
            if (!(*readable = hdr_rows_begin(&hdr, data, max_pixels))) return std::nullopt;
            return shrink_rows(hdr.width, hdr.height, target, [&](std::uint8_t* rgba) {
                const Hdr_Row r = hdr_row(&hdr, rgba);
                // A scanline stored flat makes the general decoder read the whole picture
                // again from it on.
                if (r == Hdr_Row::Flat) *readable = false;
                return r == Hdr_Row::Read;
            });
        }
        default:
            return std::nullopt;
    }
}

// Whether the general decoder would be handed the data: its declared size within the
// limits and, for the formats of little data, enough data for it.
bool data_fills(Kind kind, Bytes data) {
    switch (kind) {
        case Kind::Tga:
            return tga_data_fills(data);
        case Kind::Psd:
            return psd_data_fills(data);
        case Kind::Hdr:
            return hdr_data_fills(data);
        default:
            return true;
    }
}

}  // namespace

bool picture_decode_sized(std::string_view mime, Bytes data, int target, Image* out, std::int64_t max_pixels,
                          Declared_Size* full) {
    image_destroy(out);
    const Kind kind = kind_of(lower(mime));
    max_pixels = std::min(max_pixels, image_pixels_max);
    const auto declared = image_declared_size(mime, data);
    const bool fits = declared && declared->width <= target && declared->height <= target;
    const bool by_rows =
        kind == Kind::Png || kind == Kind::Qoi || kind == Kind::Tga || kind == Kind::Psd || kind == Kind::Hdr;
    if (target > 0 && !fits && by_rows && declared_size_ok(kind, lower(mime), data, max_pixels, false) &&
        data_fills(kind, data)) {
        bool readable = false;
        auto img = rows_fitted(kind, data, target, max_pixels, &readable);
        if (readable) {
            if (!img) return false;
            if (full) *full = *declared;
            *out = std::move(*img);
            return true;
        }
    }
    // An animation shown as the still of its first frame is composed at the size asked, a row
    // at a time, so that a canvas of any size costs the frame and the rows of the output.
    if (target > 0 && !fits && (kind == Kind::Gif || kind == Kind::Webp)) {
        Frame_Steps s;
        if (frames_begin(&s, data, max_pixels) && frames_shown_still(&s)) {
            Row_Shrink shrink;
            row_shrink_begin(&shrink, s.width, s.height, target);
            if (!frames_first_shrunk(&s, &shrink)) return false;
            auto img = row_shrink_end(&shrink);
            if (!img) return false;
            if (full) *full = {s.width, s.height};
            *out = std::move(*img);
            return true;
        }
    }
    if (target > 0 && !fits && kind == Kind::Webp) {
        bool still = false;
        Declared_Size size;
        auto img = webp_still_fitted(data, target, max_pixels, &still, &size);
        if (still) {
            if (!img) return false;
            if (full) *full = size;
            *out = std::move(*img);
            return true;
        }
    }
    // An icon's PNG entry is read as any PNG.
    if (target > 0 && kind == Kind::Ico) {
        const auto entry = ico_entry(data);
        if (entry && ico_entry_is_png(*entry))
            return picture_decode_sized("image/png", *entry, target, out, max_pixels, full);
    }
    // A drawing is drawn at the size it is shown at.
    if (target > 0 && kind == Kind::Svg) {
        auto size = svg_pixels(data);
        if (!size) return false;
        const auto [w, h] = fitted_size(static_cast<int>(size->first), static_cast<int>(size->second), target);
        if (std::int64_t{w} * h > max_pixels || !svg_picture(data, w, h, out)) return false;
        if (full) *full = {size->first, size->second};
        return true;
    }
    if (target > 0 && kind == Kind::Jpeg) {
        const int orientation = jpeg_orientation(data);
        bool banded = false;
        // A progressive picture to fit or turn is decoded by the toolkit's own decoder, a row of
        // MCUs at a time, where the library would hold all its coefficients.
        std::optional<Image> img;
        if ((!fits || orientation >= 2) && jpeg_data_fills(data))
            img = jpeg_progressive_fitted(data, target, orientation, max_pixels, &banded);
        if (!banded) img = jpeg_fitted(data, target, orientation, max_pixels, &banded);
        if (banded) {
            if (!img) return false;
            *out = std::move(*img);
        } else if (!jpeg_decode_scaled(data, target, out, max_pixels)) {
            return false;
        }
        if (full) {
            // The size as it is shown: the declared one turned, else the output's (turned already
            // when it was made in bands).
            *full = declared.value_or(Declared_Size{out->width, out->height});
            if (orientation >= 5 && (declared || !banded)) std::swap(full->width, full->height);
        }
        if (!banded && std::max(out->width, out->height) > target)
            fit_and_turn(out, target, orientation);
        else if (!banded)
            image_orient(out, orientation);
        return true;
    }
    if (!picture_decode(mime, data, out, max_pixels)) return false;
    if (full) *full = {out->width, out->height};
    if (target > 0 && out->frames == 0) fit_rgba(&out->pixels, &out->width, &out->height, target);
    return true;
}

std::optional<Image> image_load(Bytes data, std::int64_t max_pixels) {
    Image img;
    if (!picture_decode(image_sniff(data), data, &img, max_pixels)) return std::nullopt;
    return img;
}

}  // namespace veska
