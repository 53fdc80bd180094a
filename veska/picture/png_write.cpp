// PNG encoder with its own deflate compressor: hash chains with one-step lazy
// matching, blocks of up to 32768 tokens written with their own dynamic Huffman
// codes (length-limited by a Kraft repair), or stored when that is smaller.
#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "veska/picture/deflate_tables.hpp"
#include "veska/picture/image.hpp"

namespace veska {

namespace {

using namespace deflate_tables;


struct Deflate_Bits {
    std::vector<std::uint8_t> bytes;
    std::uint64_t acc = 0;
    int count = 0;
};

void bits_put(Deflate_Bits* b, std::uint32_t value, int n) {
    b->acc |= static_cast<std::uint64_t>(value & ((1u << n) - 1)) << b->count;
    b->count += n;
    while (b->count >= 8) {
        b->bytes.push_back(static_cast<std::uint8_t>(b->acc));
        b->acc >>= 8;
        b->count -= 8;
    }
}

void bits_align(Deflate_Bits* b) {
    if (b->count > 0) bits_put(b, 0, 8 - b->count);
}

struct Deflate_Token {
    std::uint16_t value;
    std::uint16_t distance;  // 0: a literal
};

int len_code(int length) {
    int c = 28;
    while (len_base[c] > length) --c;
    return c;
}

int dist_code(int distance) {
    int c = 29;
    while (dist_base[c] > distance) --c;
    return c;
}

// Code lengths for n >= 2 symbols, limited to `limit` bits.
std::vector<std::uint8_t> huff_lengths(const std::vector<std::uint64_t>& freq, int limit) {
    const int n = static_cast<int>(freq.size());
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(n), 0);
    std::vector<int> used;
    for (int s = 0; s < n; ++s)
        if (freq[static_cast<std::size_t>(s)] > 0) used.push_back(s);
    if (used.empty()) {
        lengths[0] = lengths[1] = 1;
        return lengths;
    }
    if (used.size() == 1) {
        lengths[static_cast<std::size_t>(used[0])] = 1;
        lengths[used[0] == 0 ? 1 : 0] = 1;
        return lengths;
    }
    struct Node {
        std::uint64_t freq;
        int left, right;  // children, or -1 with the symbol in `right` for a leaf
    };
    std::vector<Node> nodes;
    std::vector<int> active;
    for (int s : used) {
        nodes.push_back(Node{freq[static_cast<std::size_t>(s)], -1, s});
        active.push_back(static_cast<int>(nodes.size()) - 1);
    }
    auto lowest = [&](int skip) {
        int best = -1;
        for (int i = 0; i < static_cast<int>(active.size()); ++i) {
            if (i == skip) continue;
            if (best < 0 || nodes[static_cast<std::size_t>(active[static_cast<std::size_t>(i)])].freq <
                                nodes[static_cast<std::size_t>(active[static_cast<std::size_t>(best)])].freq)
                best = i;
        }
        return best;
    };
    while (active.size() > 1) {
        int a = lowest(-1), b = lowest(a);
        int na = active[static_cast<std::size_t>(a)], nb = active[static_cast<std::size_t>(b)];
        nodes.push_back(Node{nodes[static_cast<std::size_t>(na)].freq + nodes[static_cast<std::size_t>(nb)].freq, na, nb});
        for (int at : {std::max(a, b), std::min(a, b)}) {
            active[static_cast<std::size_t>(at)] = active.back();
            active.pop_back();
        }
        active.push_back(static_cast<int>(nodes.size()) - 1);
    }
    std::vector<int> depth(static_cast<std::size_t>(n), 0);
    std::vector<std::pair<int, int>> stack{{active[0], 0}};
    while (!stack.empty()) {
        auto [node, d] = stack.back();
        stack.pop_back();
        const Node& nd = nodes[static_cast<std::size_t>(node)];
        if (nd.left < 0) {
            depth[static_cast<std::size_t>(nd.right)] = d;
        } else {
            stack.push_back({nd.left, d + 1});
            stack.push_back({nd.right, d + 1});
        }
    }
    std::vector<std::int64_t> count(static_cast<std::size_t>(limit) + 1, 0);
    for (int s : used) count[static_cast<std::size_t>(std::min(depth[static_cast<std::size_t>(s)], limit))]++;
    std::int64_t kraft = 0;
    for (int l = 1; l <= limit; ++l) kraft += count[static_cast<std::size_t>(l)] << (limit - l);
    while (kraft > (std::int64_t{1} << limit)) {
        count[static_cast<std::size_t>(limit)]--;
        for (int j = limit - 1; j >= 1; --j) {
            if (count[static_cast<std::size_t>(j)] > 0) {
                count[static_cast<std::size_t>(j)]--;
                count[static_cast<std::size_t>(j) + 1] += 2;
                break;
            }
        }
        kraft -= 1;
    }
    std::stable_sort(used.begin(), used.end(), [&](int x, int y) {
        auto dx = depth[static_cast<std::size_t>(x)], dy = depth[static_cast<std::size_t>(y)];
        if (dx != dy) return dx < dy;
        auto fx = freq[static_cast<std::size_t>(x)], fy = freq[static_cast<std::size_t>(y)];
        if (fx != fy) return fx > fy;
        return x < y;
    });
    std::size_t k = 0;
    for (int l = 1; l <= limit; ++l)
        for (std::int64_t c = 0; c < count[static_cast<std::size_t>(l)] && k < used.size(); ++c)
            lengths[static_cast<std::size_t>(used[k++])] = static_cast<std::uint8_t>(l);
    return lengths;
}

// Canonical codes, bit-reversed so that they go out most significant bit first.
std::vector<std::uint16_t> huff_codes(const std::vector<std::uint8_t>& lengths) {
    std::uint16_t bl_count[16] = {}, next[16] = {};
    for (auto l : lengths) bl_count[l]++;
    bl_count[0] = 0;
    std::uint16_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = static_cast<std::uint16_t>((code + bl_count[bits - 1]) << 1);
        next[bits] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        int len = lengths[s];
        if (len == 0) continue;
        std::uint16_t c = next[len]++, r = 0;
        for (int i = 0; i < len; ++i) r = static_cast<std::uint16_t>(r << 1 | ((c >> i) & 1));
        codes[s] = r;
    }
    return codes;
}

void write_stored(Deflate_Bits* out, std::span<const std::uint8_t> bytes, bool final_block) {
    std::size_t at = 0;
    do {
        std::size_t n = std::min<std::size_t>(bytes.size() - at, 65535);
        bool last = at + n == bytes.size();
        bits_put(out, final_block && last ? 1 : 0, 1);
        bits_put(out, 0, 2);
        bits_align(out);
        bits_put(out, static_cast<std::uint32_t>(n), 16);
        bits_put(out, static_cast<std::uint32_t>(~n & 0xFFFF), 16);
        out->bytes.insert(out->bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < bytes.size());
}

void block_write(Deflate_Bits* out, const std::vector<Deflate_Token>& tokens, std::span<const std::uint8_t> bytes,
                 bool final_block) {
    std::vector<std::uint64_t> lit_freq(286, 0), dist_freq(30, 0);
    for (const auto& t : tokens) {
        if (t.distance == 0) {
            lit_freq[t.value]++;
        } else {
            lit_freq[257 + static_cast<std::size_t>(len_code(t.value))]++;
            dist_freq[static_cast<std::size_t>(dist_code(t.distance))]++;
        }
    }
    lit_freq[256]++;
    auto lit_len = huff_lengths(lit_freq, 15);
    auto dist_len = huff_lengths(dist_freq, 15);
    int hlit = 286, hdist = 30;
    while (hlit > 257 && lit_len[static_cast<std::size_t>(hlit) - 1] == 0) --hlit;
    while (hdist > 1 && dist_len[static_cast<std::size_t>(hdist) - 1] == 0) --hdist;

    std::vector<std::uint8_t> seq(lit_len.begin(), lit_len.begin() + hlit);
    seq.insert(seq.end(), dist_len.begin(), dist_len.begin() + hdist);
    struct Pair {
        std::uint8_t symbol;
        std::uint8_t extra;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < seq.size();) {
        std::uint8_t v = seq[i];
        std::size_t run = 1;
        while (i + run < seq.size() && seq[i + run] == v) ++run;
        std::size_t r = run;
        if (v == 0) {
            while (r >= 11) {
                std::size_t k = std::min<std::size_t>(r, 138);
                pairs.push_back({18, static_cast<std::uint8_t>(k - 11)});
                r -= k;
            }
            if (r >= 3) {
                pairs.push_back({17, static_cast<std::uint8_t>(r - 3)});
                r = 0;
            }
            for (; r > 0; --r) pairs.push_back({0, 0});
        } else {
            pairs.push_back({v, 0});
            r -= 1;
            while (r >= 3) {
                std::size_t k = std::min<std::size_t>(r, 6);
                pairs.push_back({16, static_cast<std::uint8_t>(k - 3)});
                r -= k;
            }
            for (; r > 0; --r) pairs.push_back({v, 0});
        }
        i += run;
    }
    std::vector<std::uint64_t> cl_freq(19, 0);
    for (auto p : pairs) cl_freq[p.symbol]++;
    auto cl_len = huff_lengths(cl_freq, 7);
    int hclen = 19;
    while (hclen > 4 && cl_len[cl_order[hclen - 1]] == 0) --hclen;

    auto extra_bits = [](std::uint8_t symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; };
    std::uint64_t dynamic_bits = 17 + 3 * static_cast<std::uint64_t>(hclen);
    for (auto p : pairs) dynamic_bits += cl_len[p.symbol] + static_cast<std::uint64_t>(extra_bits(p.symbol));
    for (const auto& t : tokens) {
        if (t.distance == 0) {
            dynamic_bits += lit_len[t.value];
        } else {
            int lc = len_code(t.value), dc = dist_code(t.distance);
            dynamic_bits += lit_len[257 + static_cast<std::size_t>(lc)] + len_extra[lc] +
                            dist_len[static_cast<std::size_t>(dc)] + dist_extra[dc];
        }
    }
    dynamic_bits += lit_len[256];
    std::uint64_t stored_bits =
        8 * bytes.size() + 40 * std::max<std::uint64_t>(1, (bytes.size() + 65534) / 65535) + 8;
    if (stored_bits < dynamic_bits) {
        write_stored(out, bytes, final_block);
        return;
    }

    auto lit_code = huff_codes(lit_len), dcode = huff_codes(dist_len), cl_code = huff_codes(cl_len);
    bits_put(out, final_block ? 1 : 0, 1);
    bits_put(out, 2, 2);
    bits_put(out, static_cast<std::uint32_t>(hlit - 257), 5);
    bits_put(out, static_cast<std::uint32_t>(hdist - 1), 5);
    bits_put(out, static_cast<std::uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) bits_put(out, cl_len[cl_order[i]], 3);
    for (auto p : pairs) {
        bits_put(out, cl_code[p.symbol], cl_len[p.symbol]);
        if (int e = extra_bits(p.symbol)) bits_put(out, p.extra, e);
    }
    for (const auto& t : tokens) {
        if (t.distance == 0) {
            bits_put(out, lit_code[t.value], lit_len[t.value]);
            continue;
        }
        int lc = len_code(t.value), dc = dist_code(t.distance);
        bits_put(out, lit_code[257 + static_cast<std::size_t>(lc)], lit_len[257 + static_cast<std::size_t>(lc)]);
        if (len_extra[lc]) bits_put(out, static_cast<std::uint32_t>(t.value - len_base[lc]), len_extra[lc]);
        bits_put(out, dcode[static_cast<std::size_t>(dc)], dist_len[static_cast<std::size_t>(dc)]);
        if (dist_extra[dc]) bits_put(out, static_cast<std::uint32_t>(t.distance - dist_base[dc]), dist_extra[dc]);
    }
    bits_put(out, lit_code[256], lit_len[256]);
}

struct Matcher {
    std::span<const std::uint8_t> d;
    std::vector<std::int32_t> head = std::vector<std::int32_t>(32768, -1);
    std::vector<std::int32_t> prev = std::vector<std::int32_t>(32768, -1);

    std::uint32_t hash(std::size_t i) const {
        std::uint32_t v = d[i] | d[i + 1] << 8 | static_cast<std::uint32_t>(d[i + 2]) << 16;
        return (v * 0x9E3779B1u) >> 17;
    }
    void insert(std::size_t i) {
        if (i + 3 > d.size()) return;
        std::uint32_t h = hash(i);
        prev[i & 32767] = head[h];
        head[h] = static_cast<std::int32_t>(i);
    }
    // The longest earlier match at i: (length, distance); length 0 when under 3.
    std::pair<int, int> longest(std::size_t i) const {
        if (d.size() - i < 3) return {0, 0};
        const std::size_t allowed = std::min<std::size_t>(d.size() - i, 258);
        std::int64_t cand = head[hash(i)];
        std::size_t best = 0, best_dist = 0;
        for (int steps = 0; cand >= 0; ++steps) {
            auto c = static_cast<std::size_t>(cand);
            if (c + 32767 < i || steps >= 96) break;
            if (c < i && d[c + best] == d[i + best]) {
                std::size_t len = 0;
                while (len < allowed && d[c + len] == d[i + len]) ++len;
                if (len > best) {
                    best = len;
                    best_dist = i - c;
                    if (best > 127 || i + best == d.size()) break;
                }
            }
            std::int64_t next = prev[c & 32767];
            if (next >= cand) break;
            cand = next;
        }
        if (best < 3) return {0, 0};
        return {static_cast<int>(best), static_cast<int>(best_dist)};
    }
};

void deflate(std::span<const std::uint8_t> data, Deflate_Bits* out) {
    Matcher m{.d = data};
    std::vector<Deflate_Token> tokens;
    std::size_t pos = 0, block_start = 0;
    auto take = [&](std::size_t k, int len, int dist) {
        tokens.push_back({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(dist)});
        for (std::size_t j = k; j < k + static_cast<std::size_t>(len); ++j) m.insert(j);
        pos = k + static_cast<std::size_t>(len);
    };
    while (pos < data.size()) {
        auto [len, dist] = m.longest(pos);
        if (len < 3) {
            tokens.push_back({data[pos], 0});
            m.insert(pos);
            pos += 1;
        } else if (len >= 128) {
            take(pos, len, dist);
        } else {
            m.insert(pos);
            auto [len2, dist2] = m.longest(pos + 1);
            if (len >= len2) {
                tokens.push_back({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(dist)});
                for (std::size_t j = pos + 1; j < pos + static_cast<std::size_t>(len); ++j) m.insert(j);
                pos += static_cast<std::size_t>(len);
            } else {
                tokens.push_back({data[pos], 0});
                take(pos + 1, len2, dist2);
            }
        }
        if (tokens.size() >= 32768) {
            block_write(out, tokens, data.subspan(block_start, pos - block_start), false);
            tokens.clear();
            block_start = pos;
        }
    }
    block_write(out, tokens, data.subspan(block_start, data.size() - block_start), true);
}

std::uint32_t adler32_of(std::span<const std::uint8_t> data) {
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < data.size();) {
        std::size_t n = std::min<std::size_t>(data.size() - i, 5552);
        for (std::size_t k = 0; k < n; ++k) {
            a += data[i + k];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        i += n;
    }
    return b << 16 | a;
}

void be_put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<std::uint8_t>(v >> s));
}

void png_chunk(std::vector<std::uint8_t>* out, const char type[4], std::span<const std::uint8_t> data) {
    be_put32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t crc_from = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    // Chunks are far below 4 GiB: the stream size is checked before assembly.
    crc = crc32(crc, out->data() + crc_from, static_cast<uInt>(out->size() - crc_from));
    be_put32(out, static_cast<std::uint32_t>(crc));
}

int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters one row into out (filter byte first), choosing the cheapest of the five.
void png_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, int bpp, std::uint8_t* out) {
    auto filtered = [&](int type, std::size_t x) -> std::uint8_t {
        int a = x >= static_cast<std::size_t>(bpp) ? row[x - static_cast<std::size_t>(bpp)] : 0;
        int b = above[x];
        int c = x >= static_cast<std::size_t>(bpp) ? above[x - static_cast<std::size_t>(bpp)] : 0;
        int v = row[x];
        switch (type) {
            case 0: return static_cast<std::uint8_t>(v);
            case 1: return static_cast<std::uint8_t>(v - a);
            case 2: return static_cast<std::uint8_t>(v - b);
            case 3: return static_cast<std::uint8_t>(v - (a + b) / 2);
            default: return static_cast<std::uint8_t>(v - paeth(a, b, c));
        }
    };
    std::uint64_t best_cost = 0;
    int best = 0;
    for (int type = 0; type < 5; ++type) {
        std::uint64_t cost = 0;
        for (std::size_t x = 0; x < n; ++x) {
            std::uint8_t v = filtered(type, x);
            cost += v < 128 ? v : 256 - v;
            if (type > 0 && cost >= best_cost) break;
        }
        if (type == 0 || cost < best_cost) {
            best_cost = cost;
            best = type;
        }
    }
    out[0] = static_cast<std::uint8_t>(best);
    for (std::size_t x = 0; x < n; ++x) out[1 + x] = filtered(best, x);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> image_encode_png(const Image& img) {
    constexpr std::int64_t side_limit = 16'777'216;
    if (img.width < 1 || img.width > side_limit || img.height < 1 || img.height > side_limit) return std::nullopt;
    const auto w = static_cast<std::size_t>(img.width), h = static_cast<std::size_t>(img.height);
    if (img.pixels.size() / 4 / w < h) return std::nullopt;

    bool alpha = false;
    for (std::size_t i = 3; i < w * h * 4 && !alpha; i += 4) alpha = img.pixels[i] != 255;
    const int bpp = alpha ? 4 : 3;
    const std::size_t row_bytes = w * static_cast<std::size_t>(bpp);
    if (row_bytes + 1 > (std::size_t{1} << 40) / h) return std::nullopt;  // far beyond any PNG stream

    std::vector<std::uint8_t> filtered(h * (row_bytes + 1));
    std::vector<std::uint8_t> current(row_bytes), previous(row_bytes, 0);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = &img.pixels[y * w * 4];
        for (std::size_t x = 0; x < w; ++x)
            std::memcpy(&current[x * static_cast<std::size_t>(bpp)], src + x * 4, static_cast<std::size_t>(bpp));
        png_filter(current.data(), previous.data(), row_bytes, bpp, &filtered[y * (row_bytes + 1)]);
        std::swap(current, previous);
    }

    Deflate_Bits z;
    z.bytes.push_back(0x78);
    z.bytes.push_back(0x9C);
    deflate(filtered, &z);
    bits_align(&z);
    be_put32(&z.bytes, adler32_of(filtered));
    // One IDAT: its length field is 32 bits and PNG allows at most 2^31 - 1.
    if (z.bytes.size() >= (std::size_t{1} << 31)) return std::nullopt;

    std::vector<std::uint8_t> file = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<std::uint8_t> ihdr;
    be_put32(&ihdr, static_cast<std::uint32_t>(w));
    be_put32(&ihdr, static_cast<std::uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    png_chunk(&file, "IHDR", ihdr);
    const std::uint8_t srgb[1] = {0};
    png_chunk(&file, "sRGB", srgb);
    png_chunk(&file, "IDAT", z.bytes);
    png_chunk(&file, "IEND", {});
    return file;
}

}  // namespace veska
