// A zlib stream inflated a piece at a time into a buffer of its own: the PNG row reader's
// inflater. Codes up to 10 bits long are read through one table lookup, runs copied eight
// bytes at a time, a run of one byte repeated set at once; the stream's checksum is not
// summed (the image data's size and framing say enough for a picture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veska {

// One Huffman code: entries for every 10-bit prefix, each its symbol and its code's length
// (0: no code starts so; 15 < length: a longer code, read bit by bit from `count` and
// `symbol`).
struct Inflate_Code {
    std::uint16_t fast[1 << 10] = {};
    std::uint8_t fast_length[1 << 10] = {};
    std::uint16_t count[16] = {};
    std::uint16_t symbol[288] = {};
};

struct Inflate {
    // The input, one piece after another: `more` sets the next piece and returns false when
    // there is none.
    const std::uint8_t* in = nullptr;
    const std::uint8_t* in_end = nullptr;
    bool (*more)(void* context, const std::uint8_t** begin, const std::uint8_t** end) = nullptr;
    void* context = nullptr;
    std::uint64_t bits = 0;
    int bit_count = 0;
    int padding = 0;  // zero bits put in past the end of the input, at the top of `bits`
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
