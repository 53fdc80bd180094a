// The PNG row reader's inflater (RFC 1950 and 1951): pieces of a zlib stream inflated into
// a window that keeps the 32 KB a run may refer back to.
#include "veska/picture/inflate.hpp"

#include <algorithm>
#include <cstring>

#include "veska/picture/deflate_tables.hpp"

namespace veska {

namespace {

using namespace deflate_tables;

constexpr std::size_t history = 32768;
constexpr int fast_bits = Inflate_Code::fast_bits;
constexpr std::uint8_t long_code = Inflate_Code::long_code;
// Room past what was asked: the last run may pass it by up to 257 bytes, and runs are
// copied eight bytes at a time.
constexpr std::size_t slack = 258 + 16;

}  // namespace

void inflate_refill(Inflate_Bits* b) {
    while (b->count <= 56) {
        if (b->in_end - b->in >= 8) {
            inflate_refill_word(&b->bits, &b->count, &b->in);
            return;
        }
        if (b->in == b->in_end && !(b->more && b->more(b->context, &b->in, &b->in_end))) {
            b->in = b->in_end = nullptr;
            b->count += 8;
            b->padding += 8;
            continue;
        }
        if (b->in == b->in_end) continue;
        b->bits |= std::uint64_t{*b->in++} << b->count;
        b->count += 8;
    }
}

Code_Space inflate_code_space(const std::uint8_t* lengths, int n) {
    int count[16] = {};
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    Code_Space space{.left = 1};
    for (int len = 1; len < 16; ++len) {
        space.left = 2 * space.left - count[len];
        if (space.left < 0) return space;
        if (count[len]) space.longest = len;
    }
    return space;
}

void inflate_code_make(Inflate_Code* c, const std::uint8_t* lengths, int n) {
    std::memset(c->count, 0, sizeof c->count);
    for (int i = 0; i < n; ++i) ++c->count[lengths[i]];
    c->count[0] = 0;
    std::uint16_t offsets[16] = {};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + c->count[len]);
    std::memset(c->fast_length, 0, sizeof c->fast_length);
    // Codes in canonical order; each code's bits read first-bit-first, so its table index is
    // the code reversed.
    std::uint32_t code = 0;
    int index = 0;
    for (int len = 1; len < 16; ++len) {
        for (int k = 0; k < c->count[len]; ++k, ++code) {
            std::uint32_t reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            if (len <= fast_bits) {
                for (std::uint32_t at = reversed; at < (1u << fast_bits); at += 1u << len) {
                    c->fast_length[at] = static_cast<std::uint8_t>(len);
                    c->fast[at] = static_cast<std::uint16_t>(index);  // filled with symbols below
                }
            } else {
                c->fast_length[reversed & ((1u << fast_bits) - 1)] = long_code;
            }
            ++index;
        }
        code <<= 1;
    }
    for (int i = 0; i < n; ++i)
        if (lengths[i]) c->symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    for (std::size_t at = 0; at < (1u << fast_bits); ++at)
        if (c->fast_length[at] && c->fast_length[at] != long_code) c->fast[at] = c->symbol[c->fast[at]];
}

int inflate_decode(Inflate_Bits* b, const Inflate_Code& c) {
    int len;
    const int sym = inflate_lookup(b->bits, c, &len);
    if (len == 0) return -1;
    if (len != long_code) {
        b->bits >>= len;
        b->count -= len;
        return sym;
    }
    int code = 0, first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
        code |= static_cast<int>(inflate_take(b, 1));
        const int count = c.count[l];
        if (code - count < first) return c.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

Inflate_Codes inflate_fixed_codes() {
    struct Both {
        Inflate_Code literals, distances;
    };
    static const Both codes = [] {
        Both both;
        std::uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        inflate_code_make(&both.literals, lengths, 288);
        std::fill(lengths, lengths + 32, 5);
        inflate_code_make(&both.distances, lengths, 32);
        return both;
    }();
    return {codes.literals, codes.distances};
}

namespace {

// A code the inflater takes: not over-subscribed, and complete but for one code of one bit
// (as zlib takes them) or none; `complete` asks for a full code, as the code-length code
// must be.
bool build(Inflate_Code* c, const std::uint8_t* lengths, int n, bool complete) {
    const Code_Space space = inflate_code_space(lengths, n);
    if (space.left < 0 || (space.left > 0 && (complete || space.longest > 1))) return false;
    inflate_code_make(c, lengths, n);
    return true;
}

bool dynamic_codes(Inflate* s) {
    Inflate_Bits* b = &s->reader;
    inflate_refill(b);
    const int literal_count = static_cast<int>(inflate_take(b, 5)) + 257,
              distance_count = static_cast<int>(inflate_take(b, 5)) + 1,
              length_count = static_cast<int>(inflate_take(b, 4)) + 4;
    if (literal_count > 286 || distance_count > 30) return false;
    std::uint8_t lengths[320] = {};
    for (int i = 0; i < length_count; ++i) {
        inflate_refill(b);
        lengths[cl_order[i]] = static_cast<std::uint8_t>(inflate_take(b, 3));
    }
    Inflate_Code length_code;
    if (!build(&length_code, lengths, 19, true)) return false;
    std::memset(lengths, 0, sizeof lengths);
    for (int i = 0; i < literal_count + distance_count;) {
        inflate_refill(b);
        if (inflate_overrun(*b)) return false;
        const int sym = inflate_decode(b, length_code);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        int repeat;
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(inflate_take(b, 2));
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(inflate_take(b, 3));
        } else {
            repeat = 11 + static_cast<int>(inflate_take(b, 7));
        }
        if (i + repeat > literal_count + distance_count) return false;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    if (lengths[256] == 0) return false;
    return build(&s->literals, lengths, literal_count, false) &&
           build(&s->distances, lengths + literal_count, distance_count, false);
}

// A block's header: its kind, and its codes or its stored length.
bool block_begin(Inflate* s) {
    Inflate_Bits* b = &s->reader;
    inflate_refill(b);
    s->last = inflate_take(b, 1) != 0;
    const std::uint32_t kind = inflate_take(b, 2);
    if (kind == 0) {
        inflate_take(b, b->count % 8);
        inflate_refill(b);
        const std::uint32_t len = inflate_take(b, 16), nlen = inflate_take(b, 16);
        if (len != (~nlen & 0xFFFF)) return false;
        s->stored_left = len;
        s->block = Inflate::Block::Stored;
    } else if (kind == 1) {
        s->fixed = true;
        s->block = Inflate::Block::Coded;
    } else if (kind == 2) {
        s->fixed = false;
        if (!dynamic_codes(s)) return false;
        s->block = Inflate::Block::Coded;
    } else {
        return false;
    }
    return !inflate_overrun(*b);
}

// Stored bytes up to `until`: first those already in `bits`, then straight from the input.
bool stored(Inflate* s, std::size_t until) {
    Inflate_Bits* b = &s->reader;
    std::uint8_t* out = s->window.data();
    while (s->stored_left > 0 && s->end < until) {
        if (b->count >= 8) {
            out[s->end++] = static_cast<std::uint8_t>(inflate_take(b, 8));
            --s->stored_left;
            continue;
        }
        if (b->padding > 0) return false;
        b->bits = 0;  // what a wider refill read ahead is read again from the input below
        if (b->in == b->in_end && !(b->more && b->more(b->context, &b->in, &b->in_end))) return false;
        const std::size_t n = std::min({s->stored_left, until - s->end, static_cast<std::size_t>(b->in_end - b->in)});
        std::memcpy(out + s->end, b->in, n);
        b->in += n, s->end += n, s->stored_left -= n;
    }
    if (inflate_overrun(*b)) return false;
    if (s->stored_left == 0) s->block = Inflate::Block::None;
    return true;
}

// Coded symbols until `until` is reached (passing it by one run at most) or the block ends.
// The bit reader is held in locals meanwhile: the output is written through a byte pointer,
// which may point anywhere, so its fields in `s` would be loaded again after every byte.
bool coded(Inflate* s, std::size_t until) {
    const Inflate_Codes codes = s->fixed ? inflate_fixed_codes() : Inflate_Codes{s->literals, s->distances};
    std::uint8_t* const out = s->window.data();
    std::size_t end = s->end;
    std::uint64_t bits = s->reader.bits;
    int count = s->reader.count, padding = s->reader.padding;
    const std::uint8_t* in = s->reader.in;
    const std::uint8_t* in_end = s->reader.in_end;
    auto take = [&](int n) {
        const auto v = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    };
    auto symbol = [&](const Inflate_Code& c) {
        int len;
        const int sym = inflate_lookup(bits, c, &len);
        if (len != 0 && len != long_code) {
            bits >>= len;
            count -= len;
            return sym;
        }
        s->reader.bits = bits, s->reader.count = count;
        const int slow = inflate_decode(&s->reader, c);
        bits = s->reader.bits, count = s->reader.count;
        return slow;
    };
    bool bad = false;
    while (end < until) {
        if (count <= 56) {
            if (in_end - in >= 8) {
                inflate_refill_word(&bits, &count, &in);
            } else {
                s->reader.bits = bits, s->reader.count = count, s->reader.in = in;
                inflate_refill(&s->reader);
                bits = s->reader.bits, count = s->reader.count, padding = s->reader.padding, in = s->reader.in,
                in_end = s->reader.in_end;
            }
        }
        if (count < padding) {  // bits past the end of the input were used
            bad = true;
            break;
        }
        const int sym = symbol(codes.literals);
        if (sym < 256) {
            if (sym < 0) {
                bad = true;
                break;
            }
            out[end++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        if (sym == 256) {
            s->block = Inflate::Block::None;
            break;
        }
        const int l = sym - 257;
        if (l >= 29) {
            bad = true;
            break;
        }
        const std::size_t len = len_base[l] + take(len_extra[l]);
        const int d = symbol(codes.distances);
        if (d < 0 || d >= 30) {
            bad = true;
            break;
        }
        const std::size_t dist = dist_base[d] + take(dist_extra[d]);
        if (dist > end) {
            bad = true;
            break;
        }
        std::uint8_t* to = out + end;
        const std::uint8_t* from = to - dist;
        if (dist >= 8) {
            // Eight bytes at a time; the last word may write past the run into the slack.
            for (std::size_t k = 0; k < len; k += 8) std::memcpy(to + k, from + k, 8);
        } else if (dist == 1) {
            std::memset(to, *from, len);
        } else {
            for (std::size_t k = 0; k < len; ++k) to[k] = from[k];
        }
        end += len;
    }
    s->reader.bits = bits, s->reader.count = count, s->reader.in = in, s->reader.in_end = in_end;
    s->end = end;
    return !bad && !inflate_overrun(s->reader);
}

}  // namespace

void inflate_begin(Inflate* s, std::span<const std::uint8_t> first, std::size_t piece_max,
                   bool (*more)(void*, const std::uint8_t**, const std::uint8_t**), void* context) {
    s->reader.in = first.data();
    s->reader.in_end = first.data() + first.size();
    s->reader.more = more;
    s->reader.context = context;
    s->reader.bits = 0, s->reader.count = 0, s->reader.padding = 0;
    s->piece_max = piece_max;
    s->window.assign(history + piece_max + slack, 0);
    s->start = s->end = 0;
    s->block = Inflate::Block::None;
    s->last = false, s->failed = false, s->header = false;
    s->stored_left = 0;
}

const std::uint8_t* inflate_next(Inflate* s, std::size_t n) {
    if (s->failed || n > s->piece_max) return nullptr;
    if (!s->header) {
        // CM 8, a window of at most 32 KB, no preset dictionary.
        inflate_refill(&s->reader);
        const std::uint32_t cmf = inflate_take(&s->reader, 8), flg = inflate_take(&s->reader, 8);
        s->header = true;
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0 ||
            inflate_overrun(s->reader)) {
            s->failed = true;
            return nullptr;
        }
    }
    // Room for n more: what is kept moves to the front (32 KB of history and what was
    // inflated past the last piece).
    if (s->start + n + slack > s->window.size()) {
        const std::size_t keep_from = s->end > history ? std::min(s->start, s->end - history) : 0;
        std::memmove(s->window.data(), s->window.data() + keep_from, s->end - keep_from);
        s->start -= keep_from, s->end -= keep_from;
    }
    const std::size_t until = s->start + n;
    while (s->end < until) {
        bool ok;
        if (s->block == Inflate::Block::None) {
            if (s->last) {
                s->failed = true;
                return nullptr;
            }
            ok = block_begin(s);
        } else {
            ok = s->block == Inflate::Block::Stored ? stored(s, until) : coded(s, until);
        }
        if (!ok) {
            s->failed = true;
            return nullptr;
        }
    }
    const std::uint8_t* piece = s->window.data() + s->start;
    s->start += n;
    return piece;
}

}  // namespace veska
