// Structural check of PNG data: chunk framing, a plausible header, and image data
// that forms one complete zlib stream inflating to exactly the expected size. It
// walks the deflate codes without producing output, with the inflater's bit reader and
// code tables.
#include <cstring>

#include "veska/picture/deflate_tables.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/inflate.hpp"

namespace veska {

namespace {

using namespace deflate_tables;

// The walk over the stream: its bits (the inflater's reader over the gathered image data),
// the bytes it would inflate, and the most it may.
struct Inflate_Walk {
    Inflate_Bits in;
    std::uint64_t out = 0;
    std::uint64_t expected = 0;
};

// Reads n bits (n <= 16), least significant first; false past the end of the input.
bool bits(Inflate_Walk* s, int n, std::uint32_t* v) {
    inflate_fill(&s->in);
    *v = inflate_take(&s->in, n);
    return !inflate_overrun(s->in);
}

// The tables of a code the check takes: not over-subscribed, and complete, empty or of one
// symbol (`complete` asks for a full code, as the code-length code must be).
bool code_of(Inflate_Code* c, const std::uint8_t* lengths, int n, bool complete) {
    const Code_Space space = inflate_code_space(lengths, n);
    int used = 0;
    for (int i = 0; i < n; ++i) used += lengths[i] != 0;
    if (space.left < 0 || (space.left > 0 && (complete || used > 1))) return false;
    inflate_code_make(c, lengths, n);
    return true;
}

// A symbol of the code; −1 when the bits start none or pass the end of the input.
int symbol(Inflate_Walk* s, const Inflate_Code& c) {
    inflate_fill(&s->in);
    const int sym = inflate_symbol(&s->in, c);
    return inflate_overrun(s->in) ? -1 : sym;
}

// One refill a symbol: 56 bits hold the longest symbol with its extra bits and distance
// (15 + 5 + 15 + 13); bits used past the end of the input are caught once it is read.
bool check_codes(Inflate_Walk* s, const Inflate_Code& lit, const Inflate_Code& dist) {
    Inflate_Bits* b = &s->in;
    for (;;) {
        inflate_fill(b);
        int sym = inflate_symbol(b, lit);
        if (sym < 0 || inflate_overrun(*b)) return false;
        if (sym < 256) {
            s->out += 1;
        } else if (sym == 256) {
            return true;
        } else {
            sym -= 257;
            if (sym >= 29) return false;
            const std::uint64_t length = len_base[sym] + inflate_take(b, len_extra[sym]);
            const int dsym = inflate_symbol(b, dist);
            if (dsym < 0 || dsym >= 30) return false;
            const std::uint64_t distance = dist_base[dsym] + inflate_take(b, dist_extra[dsym]);
            if (inflate_overrun(*b) || distance > s->out) return false;
            s->out += length;
        }
        if (s->out > s->expected) return false;
    }
}

bool stored_block(Inflate_Walk* s) {
    Inflate_Bits* b = &s->in;
    std::uint32_t len, nlen;
    inflate_take(b, b->count % 8);
    if (!bits(s, 16, &len) || !bits(s, 16, &nlen)) return false;
    if (len != (~nlen & 0xFFFF)) return false;
    // The bytes read ahead into the bits first, then the input's.
    const auto buffered = static_cast<std::uint32_t>((b->count - b->padding) / 8);
    if (len <= buffered) {
        for (std::uint32_t k = 0; k < len; ++k) inflate_take(b, 8);
    } else {
        const std::size_t rest = len - buffered;
        if (b->padding > 0 || static_cast<std::size_t>(b->in_end - b->in) < rest) return false;
        b->in += rest;
        b->bits = 0, b->count = 0;
    }
    s->out += len;
    return true;
}

bool fixed_block(Inflate_Walk* s) {
    const Inflate_Codes fixed = inflate_fixed_codes();
    return check_codes(s, fixed.literals, fixed.distances);
}

bool dynamic_block(Inflate_Walk* s) {
    std::uint32_t hlit, hdist, hclen;
    if (!bits(s, 5, &hlit) || !bits(s, 5, &hdist) || !bits(s, 4, &hclen)) return false;
    if (hlit >= 30) return false;
    hlit += 257;
    hdist += 1;
    if (hdist > 30) return false;
    hclen += 4;
    std::uint8_t lengths[320] = {};
    for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t v;
        if (!bits(s, 3, &v)) return false;
        lengths[cl_order[i]] = static_cast<std::uint8_t>(v);
    }
    Inflate_Code lencode, lit, dist;
    if (!code_of(&lencode, lengths, 19, true)) return false;
    std::uint32_t index = 0;
    while (index < hlit + hdist) {
        int sym = symbol(s, lencode);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[index++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        std::uint32_t repeat = 0, extra = 0;
        if (sym == 16) {
            if (index == 0) return false;
            value = lengths[index - 1];
            if (!bits(s, 2, &extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!bits(s, 3, &extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!bits(s, 7, &extra)) return false;
            repeat = 11 + extra;
        }
        if (index + repeat > hlit + hdist) return false;
        while (repeat--) lengths[index++] = value;
    }
    if (lengths[256] == 0) return false;
    if (!code_of(&lit, lengths, static_cast<int>(hlit), false)) return false;
    if (!code_of(&dist, lengths + hlit, static_cast<int>(hdist), false)) return false;
    return check_codes(s, lit, dist);
}

std::uint32_t load_be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}  // namespace

bool zlib_sound(std::span<const std::uint8_t> stream, std::uint64_t expected) {
    if (stream.size() < 6) return false;
    std::uint8_t cmf = stream[0], flg = stream[1];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256u + flg) % 31 != 0) return false;
    Inflate_Walk s{.in = {.in = stream.data() + 2, .in_end = stream.data() + stream.size()}, .expected = expected};
    for (;;) {
        std::uint32_t final_bit, type;
        if (!bits(&s, 1, &final_bit) || !bits(&s, 2, &type)) return false;
        bool ok = type == 0 ? stored_block(&s) : type == 1 ? fixed_block(&s) : type == 2 ? dynamic_block(&s) : false;
        if (!ok || inflate_overrun(s.in) || s.out > expected) return false;
        if (final_bit) break;
    }
    // The checksum's four bytes: whole bytes read ahead into the bits, and the input's.
    const std::size_t left = static_cast<std::size_t>((s.in.count - s.in.padding) / 8) +
                             (s.in.in ? static_cast<std::size_t>(s.in.in_end - s.in.in) : 0);
    return s.out == expected && left >= 4;
}

bool png_chunk_types_sound(std::span<const std::uint8_t> data) {
    bool palette = false, seen_idat = false, last_idat = false;
    for (std::size_t p = 8; data.size() > p && data.size() - p >= 12;) {
        const std::uint64_t len = load_be32(&data[p]);
        const std::uint8_t* type = &data[p + 4];
        for (int k = 0; k < 4; ++k)
            if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z'))) return false;
        const bool idat = std::memcmp(type, "IDAT", 4) == 0;
        if (idat && seen_idat && !last_idat) return false;
        seen_idat = seen_idat || idat;
        last_idat = idat;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            if (palette) return false;
            palette = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (!(type[0] & 0x20) && !idat && std::memcmp(type, "IHDR", 4) != 0) {
            return false;  // critical (its first letter upper case), and no reader knows it
        }
        if (len + 12 > data.size() - p) break;  // what a chunk cut short means is the reader's to say
        p += static_cast<std::size_t>(len) + 12;
    }
    return true;
}

bool png_sound(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() < 20 || std::memcmp(data.data(), signature, 8) != 0 || !png_chunk_types_sound(data)) return false;
    bool have_header = false;
    std::uint32_t width = 0, height = 0;
    std::uint8_t depth = 0, colour = 0, interlace = 0;
    std::vector<std::uint8_t> idat;
    std::size_t p = 8;
    while (data.size() - p >= 12) {
        std::uint64_t len = load_be32(&data[p]);
        if (len + 12 > data.size() - p) return false;
        const std::uint8_t* type = &data[p + 4];
        const std::uint8_t* body = &data[p + 8];
        const bool is_idat = std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len < 13) return false;
            have_header = true;
            width = load_be32(body);
            height = load_be32(body + 4);
            depth = body[8];
            colour = body[9];
            interlace = body[12];
        } else if (is_idat) {
            idat.insert(idat.end(), body, body + len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        p += static_cast<std::size_t>(len) + 12;
    }
    if (!have_header || width == 0 || height == 0 || interlace > 1) return false;
    int samples = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (samples == 0 || !(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) return false;
    const std::uint64_t bpp = static_cast<std::uint64_t>(depth) * static_cast<std::uint64_t>(samples);
    auto pass_bytes = [&](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
        if (w == 0 || h == 0) return 0;
        return h * ((w * bpp + 7) / 8 + 1);
    };
    std::uint64_t expected = 0;
    if (interlace == 0) {
        expected = pass_bytes(width, height);
    } else {
        static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : passes) {
            std::uint64_t pw = (width + static_cast<std::uint64_t>(pass[2] - 1 - pass[0])) / static_cast<std::uint64_t>(pass[2]);
            std::uint64_t ph = (height + static_cast<std::uint64_t>(pass[3] - 1 - pass[1])) / static_cast<std::uint64_t>(pass[3]);
            expected += pass_bytes(pw, ph);
        }
    }
    if (expected < 1 || expected > (std::uint64_t{1} << 31)) return false;
    return zlib_sound(idat, expected);
}

}  // namespace veska
