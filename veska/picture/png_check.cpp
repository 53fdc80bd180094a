// Structural check of PNG data: chunk framing, a plausible header, and image data
// that forms one complete zlib stream inflating to exactly the expected size. It
// walks the deflate codes without producing output.
#include <cstring>

#include "veska/picture/deflate_tables.hpp"
#include "veska/picture/image.hpp"

namespace veska {

namespace {

using namespace deflate_tables;

struct Huff {
    std::uint16_t count[16] = {};
    std::uint16_t symbol[288] = {};
};

struct Inflate_Walk {
    std::span<const std::uint8_t> in;
    std::size_t pos = 0;
    std::uint32_t bitbuf = 0;
    int bitcnt = 0;
    bool exhausted = false;
    std::uint64_t out = 0;
    std::uint64_t expected = 0;
};

// Reads n bits (n <= 16), least significant first; sets `exhausted` past the end.
bool bits(Inflate_Walk* s, int n, std::uint32_t* v) {
    while (s->bitcnt < n) {
        if (s->pos >= s->in.size()) {
            s->exhausted = true;
            return false;
        }
        s->bitbuf |= static_cast<std::uint32_t>(s->in[s->pos++]) << s->bitcnt;
        s->bitcnt += 8;
    }
    *v = s->bitbuf & ((1u << n) - 1);
    s->bitbuf >>= n;
    s->bitcnt -= n;
    return true;
}

// Builds a canonical table; the result is < 0 when over-subscribed, 0 when
// complete and > 0 when incomplete.
int huff_build(Huff* h, const std::uint8_t* lengths, int n) {
    std::memset(h->count, 0, sizeof h->count);
    for (int i = 0; i < n; ++i) h->count[lengths[i]]++;
    if (h->count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) return left;
    }
    std::uint16_t offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h->count[len]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0) h->symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
    return left;
}

int huff_decode(Inflate_Walk* s, const Huff& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        std::uint32_t b;
        if (!bits(s, 1, &b)) return -1;
        code |= static_cast<int>(b);
        int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -2;
}


bool check_codes(Inflate_Walk* s, const Huff& lit, const Huff& dist) {
    for (;;) {
        int sym = huff_decode(s, lit);
        if (sym < 0) return false;
        if (sym < 256) {
            s->out += 1;
        } else if (sym == 256) {
            return true;
        } else {
            sym -= 257;
            if (sym >= 29) return false;
            std::uint32_t extra = 0;
            if (!bits(s, len_extra[sym], &extra)) return false;
            std::uint64_t length = len_base[sym] + extra;
            int dsym = huff_decode(s, dist);
            if (dsym < 0 || dsym >= 30) return false;
            if (!bits(s, dist_extra[dsym], &extra)) return false;
            std::uint64_t distance = dist_base[dsym] + extra;
            if (distance > s->out) return false;
            s->out += length;
        }
        if (s->out > s->expected) return false;
    }
}

bool stored_block(Inflate_Walk* s) {
    s->bitbuf = 0;
    s->bitcnt = 0;
    if (s->in.size() - s->pos < 4) {
        s->exhausted = true;
        return false;
    }
    std::uint32_t len = s->in[s->pos] | s->in[s->pos + 1] << 8;
    std::uint32_t nlen = s->in[s->pos + 2] | s->in[s->pos + 3] << 8;
    s->pos += 4;
    if (len != (~nlen & 0xFFFF)) return false;
    if (s->in.size() - s->pos < len) {
        s->exhausted = true;
        return false;
    }
    s->pos += len;
    s->out += len;
    return true;
}

bool fixed_block(Inflate_Walk* s) {
    static const auto tables = [] {
        struct T {
            Huff lit, dist;
        } t;
        std::uint8_t lengths[288];
        int i = 0;
        for (; i < 144; ++i) lengths[i] = 8;
        for (; i < 256; ++i) lengths[i] = 9;
        for (; i < 280; ++i) lengths[i] = 7;
        for (; i < 288; ++i) lengths[i] = 8;
        huff_build(&t.lit, lengths, 288);
        for (i = 0; i < 30; ++i) lengths[i] = 5;
        huff_build(&t.dist, lengths, 30);
        return t;
    }();
    return check_codes(s, tables.lit, tables.dist);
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
    Huff lencode, lit, dist;
    if (huff_build(&lencode, lengths, 19) != 0) return false;
    std::uint32_t index = 0;
    while (index < hlit + hdist) {
        int sym = huff_decode(s, lencode);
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
    auto single_code = [](const std::uint8_t* l, std::uint32_t n) {
        std::uint32_t used = 0;
        for (std::uint32_t i = 0; i < n; ++i) used += l[i] != 0;
        return used == 1;
    };
    int left = huff_build(&lit, lengths, static_cast<int>(hlit));
    if (left < 0 || (left > 0 && !single_code(lengths, hlit))) return false;
    left = huff_build(&dist, lengths + hlit, static_cast<int>(hdist));
    if (left < 0 || (left > 0 && !single_code(lengths + hlit, hdist))) return false;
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
    Inflate_Walk s{.in = stream, .pos = 2, .expected = expected};
    for (;;) {
        std::uint32_t final_bit, type;
        if (!bits(&s, 1, &final_bit) || !bits(&s, 2, &type)) return false;
        bool ok = type == 0 ? stored_block(&s) : type == 1 ? fixed_block(&s) : type == 2 ? dynamic_block(&s) : false;
        if (!ok || s.exhausted || s.out > expected) return false;
        if (final_bit) break;
    }
    return s.out == expected && s.in.size() - s.pos >= 4;
}

bool png_sound(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() < 20 || std::memcmp(data.data(), signature, 8) != 0) return false;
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
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len < 13) return false;
            have_header = true;
            width = load_be32(body);
            height = load_be32(body + 4);
            depth = body[8];
            colour = body[9];
            interlace = body[12];
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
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
