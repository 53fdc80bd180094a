// A zlib stream inflated a piece at a time into a buffer of its own: the PNG row reader's
// inflater. Codes up to 10 bits long are read through one table lookup, runs copied eight
// bytes at a time, a run of one byte repeated set at once; the stream's checksum is not
// summed (the image data's size and framing say enough for a picture). Its bit reader and
// code tables are also what the PNG check walks a stream with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace veska {

// One Huffman code: entries for every 10-bit prefix, each its symbol and its code's length
// (0: no code starts so; 15 < length: a longer code, read bit by bit from `count` and
// `symbol`).
struct Inflate_Code {
    static constexpr int fast_bits = 10;
    static constexpr std::uint8_t long_code = 16;
    std::uint16_t fast[1 << fast_bits] = {};
    std::uint8_t fast_length[1 << fast_bits] = {};
    std::uint16_t count[16] = {};
    std::uint16_t symbol[288] = {};
};

// The bits of a deflate stream, first bit first, over input that comes one piece after
// another: `more` sets the next piece and returns false when there is none.
struct Inflate_Bits {
    const std::uint8_t* in = nullptr;
    const std::uint8_t* in_end = nullptr;
    bool (*more)(void* context, const std::uint8_t** begin, const std::uint8_t** end) = nullptr;
    void* context = nullptr;
    std::uint64_t bits = 0;
    int count = 0;
    int padding = 0;  // zero bits put in past the end of the input, at the top of `bits`
};
// At least 56 bits in `bits`.
void inflate_refill(Inflate_Bits* b);
// Eight bytes of input into the bits (of which those that fit are counted): at least 56.
inline void inflate_refill_word(std::uint64_t* bits, int* count, const std::uint8_t** in) {
    std::uint64_t word;
    std::memcpy(&word, *in, 8);
    *bits |= word << *count;
    *in += (63 - *count) >> 3;
    *count |= 56;
}
// The same, inline where eight bytes of the piece are left.
inline void inflate_fill(Inflate_Bits* b) {
    if (b->count > 56) return;
    if (b->in_end - b->in >= 8)
        inflate_refill_word(&b->bits, &b->count, &b->in);
    else
        inflate_refill(b);
}
inline std::uint32_t inflate_take(Inflate_Bits* b, int n) {
    const auto v = static_cast<std::uint32_t>(b->bits & ((std::uint64_t{1} << n) - 1));
    b->bits >>= n;
    b->count -= n;
    return v;
}
// Whether bits past the end of the input were used.
inline bool inflate_overrun(const Inflate_Bits& b) {
    return b.count < b.padding;
}
// The next symbol of a code, or −1 for bits that start no code; `bits` holds at least 15.
int inflate_decode(Inflate_Bits* b, const Inflate_Code& c);
// The symbol of a code of at most 10 bits that starts `bits`, its length in *length (0: no
// code starts so; `long_code`: a longer one, for inflate_decode).
inline int inflate_lookup(std::uint64_t bits, const Inflate_Code& c, int* length) {
    const std::size_t at = bits & ((1u << Inflate_Code::fast_bits) - 1);
    *length = c.fast_length[at];
    return c.fast[at];
}
// inflate_decode with the short codes inline.
inline int inflate_symbol(Inflate_Bits* b, const Inflate_Code& c) {
    int length;
    const int sym = inflate_lookup(b->bits, c, &length);
    if (length == 0 || length == Inflate_Code::long_code) return inflate_decode(b, c);
    b->bits >>= length;
    b->count -= length;
    return sym;
}

// How much of the code space a canonical code of `n` lengths leaves unused (0: complete;
// below 0: over-subscribed), and the longest length.
struct Code_Space {
    int left = 0, longest = 0;
};
Code_Space inflate_code_space(const std::uint8_t* lengths, int n);
// The tables of a code that is not over-subscribed (which incomplete codes a stream may
// use is the caller's rule; bits that start no code decode to −1).
void inflate_code_make(Inflate_Code* c, const std::uint8_t* lengths, int n);

// A block's two codes; the fixed ones of RFC 1951 (all 32 distance codes, so the code is
// complete; the last two stand for no distance) are made once.
struct Inflate_Codes {
    const Inflate_Code& literals;
    const Inflate_Code& distances;
};
Inflate_Codes inflate_fixed_codes();

struct Inflate {
    Inflate_Bits reader;
    // The last 32 KB inflated before `start`, then what is inflated and not handed out yet.
    std::vector<std::uint8_t> window;
    std::size_t start = 0, end = 0, piece_max = 0;
    enum class Block : std::uint8_t { None, Stored, Coded } block = Block::None;
    bool last = false, failed = false, header = false;
    std::size_t stored_left = 0;
    bool fixed = false;  // the block uses the fixed codes, not its own below
    Inflate_Code literals, distances;
};

// Starts a zlib stream over the first piece of input; pieces handed out are at most
// `piece_max` bytes.
void inflate_begin(Inflate* s, std::span<const std::uint8_t> first, std::size_t piece_max,
                   bool (*more)(void*, const std::uint8_t**, const std::uint8_t**), void* context);
// The next `n` bytes inflated (n at most `piece_max`), valid until the next call; null when
// the stream is bad or ends before them.
const std::uint8_t* inflate_next(Inflate* s, std::size_t n);

}  // namespace veska
