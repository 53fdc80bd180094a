// Pictures the picture tests and benchmarks write themselves: PNG chunks, a PNG of one
// first row and one row repeated after it (megapixels out of a few kilobytes), the halves
// pictures (left half opaque red, right half opaque blue, as PNG and as QOI), and WebP
// files written bit by bit (lossless bitstreams, flat lossy frames through a boolean coder of
// their own, and animations of such frames), animated
// PNGs of one-pixel frames, SVG drawings of many copies of one square, a GIF of many frames
// through an LZW encoder of its own and one of a frame over its whole screen, and a Radiance
// picture of one grey.
#pragma once

#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veska/picture/image_webp_vp8_tables.hpp"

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

// Bits least significant first, as lossless streams are written.
struct Bit_Writer {
    Bytes out;
    int used = 0;
    void put(std::uint32_t v, int n) {
        for (int k = 0; k < n; ++k) {
            if (used == 0) out.push_back(0);
            out.back() |= static_cast<std::uint8_t>(((v >> k) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    // A simple code of one 8-bit symbol.
    void one_symbol(int s) { put(1, 1), put(0, 1), put(1, 1), put(static_cast<std::uint32_t>(s), 8); }
    // A normal code of one-bit codes for symbols a < c of an alphabet: the code-length
    // code holds lengths 0 and 1 (one bit each), then one token per symbol.
    void two_symbols(int alphabet, int a, int c) {
        put(0, 1), put(0, 4);
        put(0, 3), put(0, 3), put(1, 3), put(1, 3);  // 17, 18, 0, 1
        put(0, 1);                                   // no token limit
        for (int k = 0; k < alphabet; ++k) put(k == a || k == c, 1);
    }
};

inline void put_le(Bytes& b, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A chunk: its id, size and payload, and the pad byte after an odd size.
inline void put_webp_chunk(Bytes& out, std::string_view id, const Bytes& payload) {
    out.insert(out.end(), id.begin(), id.end());
    put_le(out, static_cast<std::uint32_t>(payload.size()), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0);
}

// The RIFF header's size of what follows it.
inline void set_riff_size(Bytes& out) {
    const auto size = static_cast<std::uint32_t>(out.size() - 8);
    for (int k = 0; k < 4; ++k) out[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (8 * k));
}

// A WebP file of one chunk.
inline Bytes riff(std::string_view id, const Bytes& payload) {
    Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    put_webp_chunk(out, id, payload);
    set_riff_size(out);
    return out;
}

// A lossless header of w × h, version `version`.
inline Bit_Writer vp8l_header(int w, int h, int version = 0) {
    Bit_Writer b;
    b.put(0x2F, 8);
    b.put(static_cast<std::uint32_t>(w - 1), 14), b.put(static_cast<std::uint32_t>(h - 1), 14), b.put(0, 1);
    b.put(static_cast<std::uint32_t>(version), 3);
    return b;
}

// Five one-symbol codes: every pixel is the word 0xAARRGGBB, taking no bits.
inline void solid_codes(Bit_Writer& b, std::uint32_t argb) {
    b.put(0, 1);  // no colour cache
    b.put(0, 1);  // no meta codes
    b.one_symbol(static_cast<int>((argb >> 8) & 0xFF));
    b.one_symbol(static_cast<int>((argb >> 16) & 0xFF));
    b.one_symbol(static_cast<int>(argb & 0xFF));
    b.one_symbol(static_cast<int>(argb >> 24));
    b.one_symbol(0);
}

// A lossless frame of w × h pixels all of the word 0xAARRGGBB.
inline Bytes vp8l_solid(int w, int h, std::uint32_t argb) {
    Bit_Writer b = vp8l_header(w, h);
    b.put(0, 1);  // no transform
    solid_codes(b, argb);
    return b.out;
}

// VP8's boolean coder as an encoder writes a partition: each bit in the range its
// probability (of a zero, in 256ths) gives it.
struct Bool_Writer {
    Bytes out;
    std::uint32_t range = 255, bottom = 0;
    int bit_count = 24;
    void carry() {
        for (std::size_t k = out.size(); k-- > 0;) {
            if (out[k] != 255) {
                ++out[k];
                return;
            }
            out[k] = 0;
        }
    }
    void put(bool bit, int prob) {
        const std::uint32_t split = 1 + (((range - 1) * static_cast<std::uint32_t>(prob)) >> 8);
        if (bit) {
            bottom += split;
            range -= split;
        } else {
            range = split;
        }
        while (range < 128) {
            range <<= 1;
            if (bottom & (1u << 31)) carry();
            bottom <<= 1;
            if (--bit_count == 0) {
                out.push_back(static_cast<std::uint8_t>(bottom >> 24));
                bottom &= (1u << 24) - 1;
                bit_count = 8;
            }
        }
    }
    void literal(std::uint32_t v, int n) {
        while (n-- > 0) put((v >> n) & 1, 128);
    }
    // The entries a tree's walk to its leaf `value` takes (pairs of entries as the decoder's
    // tables hold them): each the index of a pair and the bit taken there.
    static bool tree_path(const std::int8_t* t, int value, int at, std::vector<std::pair<int, int>>* path) {
        for (int bit = 0; bit < 2; ++bit) {
            const int next = t[at + bit];
            path->emplace_back(at, bit);
            if ((next <= 0 && -next == value) || (next > 0 && tree_path(t, value, next, path))) return true;
            path->pop_back();
        }
        return false;
    }
    void tree(const std::vector<std::pair<int, int>>& path, const std::uint8_t* probs) {
        for (auto [at, bit] : path) put(bit != 0, probs[at / 2]);
    }
    Bytes finish() {
        for (int k = 0; k < 32; ++k) put(false, 128);
        return out;
    }
};

// A lossy key frame of w × h whose macroblocks all predict DC and carry no coefficients: flat
// grey at about 3.5 bits a macroblock (230 KB for 11585²), through the normal loop filter.
inline Bytes vp8_flat(int w, int h) {
    using namespace vp8_tables;
    Bool_Writer first;
    first.put(false, 128), first.put(false, 128);  // colour space, clamping
    first.put(false, 128);                         // no segments
    first.put(false, 128);                         // the normal filter
    first.literal(20, 6), first.literal(0, 3);     // its level and sharpness
    first.put(false, 128);                         // no filter deltas
    first.literal(0, 2);                           // one token partition
    first.literal(40, 7);                          // the quantiser
    for (int k = 0; k < 5; ++k) first.put(false, 128);
    first.put(false, 128);  // refresh entropy probabilities
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 3; ++c)
                for (int n = 0; n < 11; ++n) first.put(false, coeff_update_probs[t][b][c][n]);
    constexpr int skip_false = 1;
    first.put(true, 128), first.literal(skip_false, 8);
    const int mbs = ((w + 15) / 16) * ((h + 15) / 16);
    std::vector<std::pair<int, int>> dc_luma, dc_chroma;
    Bool_Writer::tree_path(kf_ymode_tree, 0, 0, &dc_luma);
    Bool_Writer::tree_path(uv_mode_tree, 0, 0, &dc_chroma);
    for (int k = 0; k < mbs; ++k) {
        first.put(true, skip_false);
        first.tree(dc_luma, kf_ymode_prob);
        first.tree(dc_chroma, kf_uv_mode_prob);
    }
    const Bytes part = first.finish(), tokens = Bool_Writer{}.finish();
    const auto tag = static_cast<std::uint32_t>(part.size()) << 5 | 0x10;  // a key frame, shown
    Bytes f;
    put_le(f, tag, 3);
    f.insert(f.end(), {0x9D, 0x01, 0x2A});
    put_le(f, static_cast<std::uint32_t>(w), 2), put_le(f, static_cast<std::uint32_t>(h), 2);
    f.insert(f.end(), part.begin(), part.end());
    f.insert(f.end(), tokens.begin(), tokens.end());
    return f;
}

// A lossless alpha plane (the ALPH chunk's payload) of one value, unfiltered.
inline Bytes alpha_solid(std::uint8_t alpha) {
    Bit_Writer b;
    b.put(0, 1);  // no transform
    solid_codes(b, static_cast<std::uint32_t>(alpha) << 8);
    Bytes a{1};  // lossless, no filter
    a.insert(a.end(), b.out.begin(), b.out.end());
    return a;
}

// A still WebP in the extended layout: a w × h canvas, an alpha chunk (when given) and the
// frame's chunk.
inline Bytes webp_extended(int w, int h, const Bytes& alph, std::string_view id, const Bytes& frame) {
    Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    Bytes vp8x{static_cast<std::uint8_t>(alph.empty() ? 0 : 0x10), 0, 0, 0};
    put_le(vp8x, static_cast<std::uint32_t>(w - 1), 3);
    put_le(vp8x, static_cast<std::uint32_t>(h - 1), 3);
    put_webp_chunk(out, "VP8X", vp8x);
    if (!alph.empty()) put_webp_chunk(out, "ALPH", alph);
    put_webp_chunk(out, id, frame);
    set_riff_size(out);
    return out;
}

// One frame of an animation: its place (even), a lossless picture of its size (or the lossy
// frame and alpha plane given), its time, whether it is cleared away after it, and whether it
// is drawn without blending.
struct Webp_Frame {
    int x = 0, y = 0, w = 1, h = 1;
    std::uint32_t argb = 0xFF000000;
    int ms = 100;
    bool dispose = false, no_blend = false;
    Bytes vp8 = {}, alph = {};
};

// An animated WebP of a w × h canvas.
inline Bytes webp_animation(int w, int h, const std::vector<Webp_Frame>& frames) {
    Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    Bytes vp8x{2, 0, 0, 0};
    put_le(vp8x, static_cast<std::uint32_t>(w - 1), 3);
    put_le(vp8x, static_cast<std::uint32_t>(h - 1), 3);
    put_webp_chunk(out, "VP8X", vp8x);
    put_webp_chunk(out, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
    for (const Webp_Frame& f : frames) {
        Bytes anmf;
        put_le(anmf, static_cast<std::uint32_t>(f.x / 2), 3);
        put_le(anmf, static_cast<std::uint32_t>(f.y / 2), 3);
        put_le(anmf, static_cast<std::uint32_t>(f.w - 1), 3);
        put_le(anmf, static_cast<std::uint32_t>(f.h - 1), 3);
        put_le(anmf, static_cast<std::uint32_t>(f.ms), 3);
        anmf.push_back(static_cast<std::uint8_t>((f.no_blend ? 2 : 0) | (f.dispose ? 1 : 0)));
        if (!f.alph.empty()) put_webp_chunk(anmf, "ALPH", f.alph);
        if (f.vp8.empty())
            put_webp_chunk(anmf, "VP8L", vp8l_solid(f.w, f.h, f.argb));
        else
            put_webp_chunk(anmf, "VP8 ", f.vp8);
        put_webp_chunk(out, "ANMF", anmf);
    }
    set_riff_size(out);
    return out;
}

// An animated PNG of one-pixel RGBA frames on a sw × sh canvas, frame k at `place(k)`, each
// with the dispose operation `dispose` (2: back to what was there before it).
template <class Place>
Bytes apng_of_dots(std::uint32_t sw, std::uint32_t sh, int frames, int dispose, Place place) {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header, control;
    put_be32(header, sw);
    put_be32(header, sh);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    put_chunk(png, "IHDR", header);
    put_be32(control, static_cast<std::uint32_t>(frames));
    put_be32(control, 0);
    put_chunk(png, "acTL", control);
    const Bytes dot{0, 0, 255, 0, 255};  // filter byte, then one opaque green pixel
    Bytes z(64);
    uLongf n = static_cast<uLongf>(z.size());
    compress(z.data(), &n, dot.data(), static_cast<uLong>(dot.size()));
    z.resize(n);
    std::uint32_t sequence = 0;
    for (int k = 0; k < frames; ++k) {
        const auto [x, y] = place(k);
        Bytes fc;
        put_be32(fc, sequence++);
        put_be32(fc, 1), put_be32(fc, 1), put_be32(fc, static_cast<std::uint32_t>(x)),
            put_be32(fc, static_cast<std::uint32_t>(y));
        fc.insert(fc.end(), {0, 1, 0, 10, static_cast<std::uint8_t>(dispose), 0});
        put_chunk(png, "fcTL", fc);
        if (k == 0) {
            put_chunk(png, "IDAT", z);
        } else {
            Bytes fd;
            put_be32(fd, sequence++);
            fd.insert(fd.end(), z.begin(), z.end());
            put_chunk(png, "fdAT", fd);
        }
    }
    put_chunk(png, "IEND", {});
    return png;
}

// `<use>` copies fanned out tenfold over five levels: 10^5 one-unit squares (as many as a
// drawing visits), each filled with `fill`, defined in `servers`.
inline std::string fanned_squares(std::string_view servers, std::string_view fill) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><defs>" + std::string(servers) +
                    "<rect id='a0' width='1' height='1' fill='" + std::string(fill) + "'/>";
    for (int level = 1; level <= 5; ++level) {
        s += "<g id='a" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i)
            s += "<use href='#a" + std::to_string(level - 1) + "' " + (level % 2 ? "x" : "y") + "='" +
                 std::to_string(i * (level < 3 ? 1 : 10)) + "'/>";
        s += "</g>";
    }
    return s + "</defs><use href='#a5'/></svg>";
}

// A linear gradient `g` of `stops` stops from red to blue.
inline std::string gradient_of_stops(int stops) {
    std::string s = "<linearGradient id='g'>";
    for (int i = 0; i < stops; ++i) {
        const int blue = stops > 1 ? 255 * i / (stops - 1) : 0;
        s += "<stop offset='" + std::to_string(stops > 1 ? static_cast<double>(i) / (stops - 1) : 0) +
             "' stop-color='rgb(" + std::to_string(255 - blue) + ",0," + std::to_string(blue) + ")'/>";
    }
    return s + "</linearGradient>";
}

// Packed LZW codes as a GIF image's data: the minimum code size (8), sub-blocks of up to 255
// bytes, the empty block that ends them.
inline void put_gif_blocks(Bytes& out, const Bytes& packed) {
    out.push_back(8);
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

// LZW codes of 8-bit indices as GIF packs them: least significant bit first, in sub-blocks
// of up to 255 bytes, a clear code whenever the table fills.
inline void put_lzw(Bytes& out, const std::vector<std::uint8_t>& indices) {
    constexpr int clear = 256, end = 257;
    static std::vector<std::uint16_t> table(4096 * 256);  // (prefix code, byte) to code; 0 for none
    std::fill(table.begin(), table.end(), 0);
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0, size = 9, next = 258;
    auto emit = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits));
    };
    emit(clear);
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const int c = indices[i];
        const std::size_t key = static_cast<std::size_t>(prefix) * 256 + static_cast<std::size_t>(c);
        if (table[key] != 0) {
            prefix = table[key];
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[key] = static_cast<std::uint16_t>(next);
            if (next++ == (1 << size) && size < 12) ++size;
        } else {
            emit(clear);
            std::fill(table.begin(), table.end(), 0);
            size = 9, next = 258;
        }
        prefix = c;
    }
    emit(prefix);
    emit(end);
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    put_gif_blocks(out, packed);
}

// 10,000 frames of 128 × 96 on one screen: bands that drift from frame to frame with a
// little noise over them, about three kilobytes of codes a frame.
inline Bytes many_frames_gif() {
    constexpr int w = 128, h = 96, frames = 10'000;
    Bytes g{'G', 'I', 'F', '8', '9', 'a', w, 0, h, 0, 0xF7, 0, 0};
    for (int k = 0; k < 256; ++k)
        g.insert(g.end(),
                 {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(k * 7)});
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * h);
    std::uint32_t seed = 1;
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = (seed >> 16) % 16 == 0 ? static_cast<int>(seed >> 24) % 3 : 0;
                indices[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(((x + f) / 6 + (y + 2 * f) / 9 + noise) % 64);
            }
        g.insert(g.end(), {0x21, 0xF9, 4, 0, 4, 0, 0, 0});
        g.insert(g.end(), {0x2C, 0, 0, 0, 0, w, 0, h, 0, 0});
        put_lzw(g, indices);
    }
    g.push_back(0x3B);
    return g;
}

// A 1920 × 1080 dithered still, or a 480 × 270 animation of 40 frames where each frame
// changes part of the picture (ImageMagick's frame optimisation leaves sub-rectangles
// and transparency, as real animated GIFs have).

// A progressive JPEG of w × h written bit by bit, its left half red and its right half blue: a
// DC scan of the three components interleaved, then (with `ac_scans`) one AC scan for each
// component that ends every block's band in runs of end-of-bands, `refinements` scans refining
// the luma's AC coefficients that add nothing in the same runs, and `empty_scans` scans with no
// data at all. Chroma at 4:2:0, or at full resolution. 1.6 MB for 11,585² at 4:2:0, written
// in a few megabytes where an encoder holds every coefficient.
inline Bytes progressive_halves_jpeg(int w, int h, bool full_chroma, bool ac_scans = true, int empty_scans = 0,
                                     int refinements = 0) {
    Bytes j{0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    j.insert(j.end(), 64, 8);  // a DC of 8 levels a step: a block's DC is its mean less 128
    const int hy = full_chroma ? 1 : 2;
    j.insert(j.end(), {0xFF, 0xC2, 0, 17, 8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                       static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 3, 1,
                       static_cast<std::uint8_t>(hy * 17), 0, 2, 0x11, 0, 3, 0x11, 0});
    // Codes of four bits: DC sizes 0..11, AC end-of-band runs of 2^0..2^14 blocks.
    j.insert(j.end(), {0xFF, 0xC4, 0, 31, 0x00, 0, 0, 0, 12});
    j.insert(j.end(), 12, 0);
    for (int k = 0; k < 12; ++k) j.push_back(static_cast<std::uint8_t>(k));
    j.insert(j.end(), {0xFF, 0xC4, 0, 34, 0x10, 0, 0, 0, 15});
    j.insert(j.end(), 12, 0);
    for (int k = 0; k < 15; ++k) j.push_back(static_cast<std::uint8_t>(k << 4));
    std::uint64_t acc = 0;
    int held = 0;
    auto put = [&](std::uint32_t v, int bits) {
        acc = acc << bits | v;
        for (held += bits; held >= 8; held -= 8) {
            const auto byte = static_cast<std::uint8_t>(acc >> (held - 8));
            j.push_back(byte);
            if (byte == 0xFF) j.push_back(0);
        }
    };
    auto flush = [&] {
        if (held) put((1u << (8 - held)) - 1, 8 - held);
    };
    j.insert(j.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 0, 0});
    const int mcu = 8 * hy, mcus_wide = (w + mcu - 1) / mcu, mcus_high = (h + mcu - 1) / mcu;
    // Y, Cb, Cr less 128 of red and of blue.
    constexpr int red[3] = {76 - 128, 85 - 128, 255 - 128}, blue[3] = {29 - 128, 255 - 128, 107 - 128};
    int predictors[3] = {};
    for (int my = 0; my < mcus_high; ++my)
        for (int mx = 0; mx < mcus_wide; ++mx)
            for (int c = 0; c < 3; ++c) {
                const int n = c == 0 ? hy : 1, block = c == 0 ? 8 : mcu;
                for (int b = 0; b < n * n; ++b) {
                    const int x = mx * mcu + (b % n) * block;
                    const int dc = x < w / 2 ? red[c] : blue[c], diff = dc - predictors[c];
                    predictors[c] = dc;
                    int size = 0;
                    while ((diff < 0 ? -diff : diff) >> size) ++size;
                    put(static_cast<std::uint32_t>(size), 4);
                    if (size) put(static_cast<std::uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff), size);
                }
            }
    flush();
    // A scan of one component's AC coefficients (a first one, or a refinement of them) whose
    // end-of-band runs cover every block.
    auto bands_ended = [&](int c, std::uint8_t successive) {
        j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, static_cast<std::uint8_t>(c + 1), 0, 1, 63, successive});
        const int n = c == 0 ? hy : 1;
        const int wide = ((w * n + hy - 1) / hy + 7) / 8, high = ((h * n + hy - 1) / hy + 7) / 8;
        for (std::int64_t left = std::int64_t{wide} * high; left > 0;) {
            const int run = static_cast<int>(std::min<std::int64_t>(left, 32767));
            int r = 0;
            while (run >> (r + 1)) ++r;
            put(static_cast<std::uint32_t>(r), 4);
            put(static_cast<std::uint32_t>(run - (1 << r)), r);
            left -= run;
        }
        flush();
    };
    for (int c = 0; ac_scans && c < 3; ++c) bands_ended(c, 0);
    for (int k = 0; k < refinements; ++k) bands_ended(0, 0x10);
    for (int k = 0; k < empty_scans; ++k) j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 63, 0x10});
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// A GIF whose one frame covers its whole w × h screen in index 0 (red), LZW codes made as
// `put_lzw` makes them for so long a run without the run in memory: strings of one index
// more each code, a clear code whenever the table fills.
inline Bytes gif_of_screen(std::uint32_t w, std::uint32_t h, bool interlaced) {
    Bytes g{'G', 'I', 'F', '8', '9', 'a'};
    put_le(g, w, 2), put_le(g, h, 2);
    g.insert(g.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255});
    g.insert(g.end(), {0x2C, 0, 0, 0, 0});
    put_le(g, w, 2), put_le(g, h, 2);
    g.push_back(interlaced ? 0x40 : 0);
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0, size = 9, next = 258;
    auto emit = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits));
    };
    auto code_of = [](std::uint64_t length) { return length == 1 ? 0 : static_cast<int>(258 + length - 2); };
    emit(256);
    std::uint64_t left = std::uint64_t{w} * h, longest = 1;
    while (left > longest) {
        emit(code_of(longest));
        left -= longest;
        if (next < 4096) {
            ++longest;
            if (next++ == (1 << size) && size < 12) ++size;
        } else {
            emit(256);
            size = 9, next = 258, longest = 1;
        }
    }
    emit(code_of(left));
    emit(257);
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    put_gif_blocks(g, packed);
    g.push_back(0x3B);
    return g;
}

// A Radiance picture of w × h of one colour, each component of each scanline in runs of 127.
inline Bytes grey_hdr(std::uint32_t w, std::uint32_t h) {
    const std::string header =
        "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    Bytes d(header.begin(), header.end());
    for (std::uint32_t y = 0; y < h; ++y) {
        d.insert(d.end(), {2, 2, static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 255)});
        for (const std::uint8_t value : {128, 128, 128, 128})
            for (std::uint32_t x = 0; x < w; x += 127)
                d.insert(d.end(), {static_cast<std::uint8_t>(128 + std::min(127u, w - x)), value});
    }
    return d;
}

}  // namespace veska::picture_test
