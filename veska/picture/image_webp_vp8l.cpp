// Lossless WebP (VP8L): the bit reader, prefix codes and their two-level tables, the
// pixel loop with backward references and the colour cache, and the inverse transforms.
// Every size is checked before it is allocated, and the tables of all codes in force
// share one budget of entries.
#include <algorithm>
#include <cstring>

#include "veska/picture/image_webp.hpp"

namespace veska {

namespace {

// The order in which the lengths of the code-length code arrive. A header that sends just four of
// them sets symbols 17, 18, 0 and 1, and the rest stay zero.
constexpr int code_length_order[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// (xi, yi) of the 120 short distance codes.
constexpr std::int8_t distance_map[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2}, {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4}, {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5}, {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2}, {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1}, {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3}, {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4}, {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5}, {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7}, {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6}, {8, 7}};

// Table entries granted on top of one per pixel, so that a tiny picture can still hold codes with
// large tables.
constexpr std::int64_t budget_extra = 1'048'576;

// Tops the window up to at least 56 valid bits, lowest bit first. Near the end of the data it goes
// byte by byte and then supplies zero bits, so reading never fails here; vp8l_overrun tells
// afterwards whether such bits were used.
void refill(Vp8l_Reader* r) {
    const std::size_t size = r->data.size();
    if (r->pos + 8 <= size) {
        std::uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = v << 8 | r->data[r->pos + static_cast<std::size_t>(k)];
        // Bits above bit_count may already hold part of the next byte. They stay lined up with the
        // byte at pos, so the next refill ORs the same values over them and changes nothing.
        if (r->bit_count < 64) r->window |= v << r->bit_count;
        // Only whole bytes that fit are counted. With 10 bits held, take is 6: pos moves on 6 and
        // bit_count becomes 58.
        const int take = (63 - r->bit_count) / 8;
        r->pos += static_cast<std::size_t>(take);
        r->bit_count += take * 8;
        return;
    }
    while (r->bit_count <= 55) {
        if (r->pos < size) {
            r->window |= static_cast<std::uint64_t>(r->data[r->pos++]) << r->bit_count;
        } else {
            // A byte past the end adds eight zero bits to the count and nothing to the window,
            // which is already zero there.
            r->overread += 1;
        }
        r->bit_count += 8;
    }
}

// Call before looking at the window. A refill gives at least 56 bits, far above the 15 of the
// longest prefix code or the 18 extra bits of the largest distance symbol.
void need(Vp8l_Reader* r, int n) {
    if (r->bit_count < n) refill(r);
}

// The bits dropped must have been secured by need first, or bit_count goes negative.
void skip(Vp8l_Reader* r, int n) {
    r->window >>= n;
    r->bit_count -= n;
}

// Remaining bits of the stream.
std::int64_t bits_left(const Vp8l_Reader& r) {
    // Unread bytes plus the bits in the window, less the zero bits made up past the end; negative
    // once those have been consumed.
    return 8 * static_cast<std::int64_t>(r.data.size() - r.pos) + r.bit_count -
           8 * static_cast<std::int64_t>(r.overread);
}

// Steps to the next canonical code, with its bits reversed because the stream is read lowest bit
// first. It adds one at bit len − 1 and carries downwards: for len 2 the keys run 0, 2, 1, 3. A
// key of all ones is the last of its length and comes back unchanged.
std::uint32_t next_key(std::uint32_t key, int len) {
    std::uint32_t step = 1u << (len - 1);
    while (key & step) step >>= 1;
    return step ? (key & (step - 1)) + step : key;
}

// Zeroes just the stretch the previous code wrote, so code_lengths_used must cover whatever
// nonzero length was stored, on failing paths too.
void clear_lengths(Vp8l_Reader* r) {
    std::fill_n(r->code_lengths.begin(), r->code_lengths_used, std::uint8_t{0});
    r->code_lengths_used = 0;
}

// Reads the code lengths of one code of `alphabet` symbols into the reader.
bool read_code_lengths(Vp8l_Reader* r, int alphabet) {
    clear_lengths(r);
    // The short form names one or two symbols outright, each given length 1. Two equal symbols
    // collapse into a code of one symbol. Symbols outside the alphabet are dropped, and if none is
    // left vp8l_build_table refuses the empty code.
    if (vp8l_read_bits(r, 1)) {
        const int count = static_cast<int>(vp8l_read_bits(r, 1)) + 1;
        const int first_bits = vp8l_read_bits(r, 1) ? 8 : 1;
        int symbols[2] = {static_cast<int>(vp8l_read_bits(r, first_bits)), -1};
        if (count == 2) symbols[1] = static_cast<int>(vp8l_read_bits(r, 8));
        for (int s : symbols) {
            // The −1 of an absent second symbol is skipped here as well.
            if (s < 0 || s >= alphabet) continue;
            r->code_lengths[static_cast<std::size_t>(s)] = 1;
            r->code_lengths_used = std::max(r->code_lengths_used, s + 1);
        }
        return true;
    }
    std::uint8_t length_lengths[19] = {};
    // Between 4 and 19 lengths follow, three bits each, so none exceeds 7. The table then needs at
    // most 128 entries and no second level.
    const int n = static_cast<int>(vp8l_read_bits(r, 4)) + 4;
    for (int i = 0; i < n; ++i) length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(vp8l_read_bits(r, 3));
    std::uint16_t table[128];
    int size = 0, root = 0;
    if (!vp8l_build_table(length_lengths, table, 128, &size, &root)) return false;
    const std::uint32_t mask = (1u << root) - 1;
    int limit = alphabet;
    // An optional limit on the number of tokens, not of symbols: one repeat token counts once
    // however many lengths it fills. With k = 1 four bits are read and the limit lies between 2
    // and 17.
    if (vp8l_read_bits(r, 1)) {
        const int k = static_cast<int>(vp8l_read_bits(r, 3));
        limit = 2 + static_cast<int>(vp8l_read_bits(r, 2 + 2 * k));
        if (limit > alphabet) return false;
    }
    auto symbol = [&] {
        need(r, 15);
        // An entry keeps the bits to consume in its top four bits and the symbol in the low
        // twelve. A code of one symbol has mask 0 and length 0, so it reads table[0] and consumes
        // nothing.
        const std::uint16_t e = table[r->window & mask];
        skip(r, e >> 12);
        return e & 0xFFF;
    };
    // A lone symbol below 16 costs no bits, so the loop below would store the same length `limit`
    // times; the fill gives that result directly. A lone repeat symbol still has extra bits to
    // read and goes through the loop.
    if (size == 1 && (table[0] & 0xFFF) < 16) {
        std::fill_n(r->code_lengths.begin(), limit, static_cast<std::uint8_t>(table[0] & 0xFFF));
        r->code_lengths_used = limit;
        return true;
    }
    int next = 0, tokens = 0;
    // A repeat that comes before any nonzero length repeats 8. Zero lengths don't replace the
    // remembered value.
    std::uint8_t previous = 8;
    while (next < alphabet && tokens < limit) {
        ++tokens;
        const int t = symbol();
        if (t < 16) {
            r->code_lengths[static_cast<std::size_t>(next++)] = static_cast<std::uint8_t>(t);
            if (t != 0) previous = static_cast<std::uint8_t>(t);
            continue;
        }
        int repeat = 0;
        std::uint8_t value = 0;
        // Symbol 16 repeats the last nonzero length 3 to 6 times, 17 writes 3 to 10 zeros, and 18
        // writes 11 to 138 zeros.
        if (t == 16) {
            repeat = 3 + static_cast<int>(vp8l_read_bits(r, 2));
            value = previous;
        } else if (t == 17) {
            repeat = 3 + static_cast<int>(vp8l_read_bits(r, 3));
        } else {
            repeat = 11 + static_cast<int>(vp8l_read_bits(r, 7));
        }
        // A repeat may not run past the alphabet. The used count is set to the whole alphabet
        // before failing so that the next clear_lengths removes what was already stored.
        if (next + repeat > alphabet) {
            r->code_lengths_used = alphabet;
            return false;
        }
        std::fill_n(r->code_lengths.begin() + next, repeat, value);
        next += repeat;
    }
    // When the token limit ends the loop early, the symbols not reached keep length zero and have
    // no code.
    r->code_lengths_used = next;
    return true;
}

// Reads one code; stores its table when `store` is set, else only validates it.
bool read_code(Vp8l_Reader* r, Vp8l_Codes* codes, int alphabet, bool store, Vp8l_Code* out) {
    if (!read_code_lengths(r, alphabet) || vp8l_overrun(*r)) return false;
    const std::span<const std::uint8_t> lengths(r->code_lengths.data(), static_cast<std::size_t>(r->code_lengths_used));
    int size = 0, root = 0;
    // A code that no pixel uses is still checked for completeness, but takes neither table space
    // nor budget.
    if (!store) return vp8l_build_table(lengths, nullptr, 4096, &size, &root);
    if (!vp8l_build_table(lengths, r->scratch.data(), 4096, &size, &root)) return false;
    // The budget is tested before the shared vector grows, and charged only once the table is in
    // it.
    if (r->budget < size) return false;
    auto& t = codes->tables;
    const std::size_t needed = t.size() + static_cast<std::size_t>(size);
    if (needed > t.capacity()) {
        // Capacity doubles to keep copying rare, but is held to what the budget could still fill.
        // That bound is never below `needed`, since the budget was just found to cover `size`.
        std::size_t grow = std::max({t.capacity() * 2, needed, std::size_t{4096}});
        grow = std::min(grow, t.size() + static_cast<std::size_t>(r->budget));
        t.reserve(grow);
    }
    // An offset rather than a pointer, because the vector may move when later codes are appended.
    out->offset = static_cast<std::int32_t>(t.size());
    out->mask = (1u << root) - 1;
    t.insert(t.end(), r->scratch.begin(), r->scratch.begin() + size);
    r->budget -= size;
    return true;
}

// Looks a symbol up in at most two steps without consuming bits. A first-level length above 8
// marks a link: the low twelve bits are then the start of a second table, counted from this code's
// base, and the length less 8 is the number of further bits that index it. A link of length 11
// uses bits 8 to 10 of the window.
int symbol_at(const std::vector<std::uint16_t>& tables, Vp8l_Code code, std::uint64_t window, int* taken) {
    const std::size_t base = static_cast<std::size_t>(code.offset);
    const std::uint16_t e = tables[base + (window & code.mask)];
    const int len = e >> 12;
    if (len <= 8) {
        *taken = len;
        return e & 0xFFF;
    }
    // Second-level entries hold only the bits beyond the first eight, hence the 8 added to the
    // length taken.
    const std::uint16_t e2 = tables[base + (e & 0xFFFu) + ((window >> 8) & ((1u << (len - 8)) - 1))];
    *taken = 8 + (e2 >> 12);
    return e2 & 0xFFF;
}

// Length or distance of a prefix symbol and its extra bits.
int prefix_value(Vp8l_Reader* r, int symbol) {
    // Symbols 0 to 3 stand for 1 to 4. From there each pair of symbols shares a count of extra
    // bits: symbol 10 has 4 and covers 33 to 48, symbol 23 has 10 and ends at 4096, the longest
    // copy.
    if (symbol < 4) return symbol + 1;
    const int extra = (symbol - 2) >> 1;
    const int offset = (2 + (symbol & 1)) << extra;
    return offset + static_cast<int>(vp8l_read_bits(r, extra)) + 1;
}

// Adds the four channels modulo 256 in two halves. Alternate bytes are summed together, so a carry
// lands in the empty byte between them and is masked off: 0xF0 + 0x20 leaves 0x10 with no effect
// on its neighbour.
std::uint32_t add_pixels(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ag = (a & 0xFF00FF00u) + (b & 0xFF00FF00u);
    const std::uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
    return (ag & 0xFF00FF00u) | (rb & 0x00FF00FFu);
}

// The average of each byte, rounded down, without widening: the shared bits plus half of the
// differing ones. Clearing each low bit before the shift keeps it from falling into the byte
// below. For 3 and 6 that is 2 + 2 = 4.
std::uint32_t average2(std::uint32_t a, std::uint32_t b) {
    return (((a ^ b) & 0xFEFEFEFEu) >> 1) + (a & b);
}

int channel(std::uint32_t v, int shift) {
    return static_cast<int>((v >> shift) & 0xFF);
}

// Chooses whichever of left and top is nearer to l + t − tl, summed over the channels. The
// distance to l reduces to |t − tl| and that to t to |l − tl|; a tie goes to the top.
std::uint32_t select(std::uint32_t l, std::uint32_t t, std::uint32_t tl) {
    int pl = 0, pt = 0;
    for (int s = 0; s < 32; s += 8) {
        pl += std::abs(channel(t, s) - channel(tl, s));
        pt += std::abs(channel(l, s) - channel(tl, s));
    }
    return pl < pt ? l : t;
}

std::uint32_t clamp_add_subtract_full(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= static_cast<std::uint32_t>(std::clamp(channel(a, s) + channel(b, s) - channel(c, s), 0, 255)) << s;
    return out;
}

std::uint32_t clamp_add_subtract_half(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const int x = channel(a, s);
        // The division rounds toward zero, which a shift would not: for 10 and 13 it gives −3 / 2
        // = −1 and a result of 9.
        out |= static_cast<std::uint32_t>(std::clamp(x + (x - channel(b, s)) / 2, 0, 255)) << s;
    }
    return out;
}

// Takes neighbours that are already restored. Mode 0 and the unassigned 14 and 15 all give opaque
// black.
std::uint32_t predict(int mode, std::uint32_t l, std::uint32_t t, std::uint32_t tr, std::uint32_t tl) {
    switch (mode) {
        case 1:
            return l;
        case 2:
            return t;
        case 3:
            return tr;
        case 4:
            return tl;
        case 5:
            return average2(average2(l, tr), t);
        case 6:
            return average2(l, tl);
        case 7:
            return average2(l, t);
        case 8:
            return average2(tl, t);
        case 9:
            return average2(t, tr);
        case 10:
            return average2(average2(l, tl), average2(t, tr));
        case 11:
            return select(l, t, tl);
        case 12:
            return clamp_add_subtract_full(l, t, tl);
        case 13:
            return clamp_add_subtract_half(average2(l, t), tl);
        default:
            return 0xFF000000u;
    }
}

// Divides by 2^bits rounding up, so a partly filled last block counts: 5 pixels in blocks of 4
// make 2.
std::size_t blocks(int size, int bits) {
    return (static_cast<std::size_t>(size) + (std::size_t{1} << bits) - 1) >> bits;
}

// Row y of the predictor transform undone in place; `above` is row y − 1 undone (none for
// the first row).
void predictor_row(const Vp8l_Transform& t, std::uint32_t* row, const std::uint32_t* above, int y) {
    const std::size_t w = static_cast<std::size_t>(t.xsize);
    const std::size_t bw = blocks(t.xsize, t.bits);
    const std::uint32_t* tiles = t.data.data() + (static_cast<std::size_t>(y) >> t.bits) * bw;
    // Must run left to right, since each prediction reads the pixel just restored to its left.
    for (std::size_t x = 0; x < w; ++x) {
        std::uint32_t p;
        // The borders ignore the tile's mode: the first pixel is predicted as opaque black, the
        // rest of the first row from the left, and the first column from above.
        if (y == 0) {
            p = x == 0 ? 0xFF000000u : row[x - 1];
        } else if (x == 0) {
            p = above[0];
        } else {
            // For the last pixel above[x + 1] lies one past the row above. Callers must therefore
            // place this row directly after it, so that the read finds this row's first pixel,
            // already restored.
            p = predict(static_cast<int>((tiles[x >> t.bits] >> 8) & 15), row[x - 1], above[x], above[x + 1],
                        above[x - 1]);
        }
        row[x] = add_pixels(row[x], p);
    }
}

void inverse_predictor(const Vp8l_Transform& t, std::uint32_t* px, int ysize) {
    const std::size_t w = static_cast<std::size_t>(t.xsize);
    // From the top down, because each row is predicted from the finished row above it.
    for (int y = 0; y < ysize; ++y) {
        std::uint32_t* row = px + static_cast<std::size_t>(y) * w;
        predictor_row(t, row, y > 0 ? row - w : nullptr, y);
    }
}

// Both factors are signed, and the product is scaled down by 32, rounding toward minus infinity:
// −16 times 10 gives −5, and −1 times 1 gives −1.
int color_delta(std::int8_t pred, std::int8_t color) {
    return (static_cast<int>(pred) * color) >> 5;
}

void color_row(const Vp8l_Transform& t, std::uint32_t* row, int y) {
    const std::size_t w = static_cast<std::size_t>(t.xsize);
    const std::size_t bw = blocks(t.xsize, t.bits);
    const std::uint32_t* tiles = t.data.data() + (static_cast<std::size_t>(y) >> t.bits) * bw;
    for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t e = tiles[x >> t.bits];
        const auto g2r = static_cast<std::int8_t>(e & 0xFF);
        const auto g2b = static_cast<std::int8_t>((e >> 8) & 0xFF);
        const auto r2b = static_cast<std::int8_t>((e >> 16) & 0xFF);
        const std::uint32_t v = row[x];
        const auto green = static_cast<std::int8_t>((v >> 8) & 0xFF);
        int red = static_cast<int>((v >> 16) & 0xFF);
        int blue = static_cast<int>(v & 0xFF);
        // Red comes first because the blue correction below needs the restored red, not the coded
        // one. Both sums wrap to eight bits.
        red = (red + color_delta(g2r, green)) & 0xFF;
        blue = (blue + color_delta(g2b, green) + color_delta(r2b, static_cast<std::int8_t>(red))) & 0xFF;
        row[x] = (v & 0xFF00FF00u) | static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(blue);
    }
}

void inverse_color(const Vp8l_Transform& t, std::uint32_t* px, int ysize) {
    for (int y = 0; y < ysize; ++y)
        color_row(t, px + static_cast<std::size_t>(y) * static_cast<std::size_t>(t.xsize), y);
}

void inverse_subtract_green(std::uint32_t* px, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Green is added back to red and blue. The addend is zero in the alpha and green bytes, so
        // those two pass through.
        const std::uint32_t g = (px[i] >> 8) & 0xFF;
        px[i] = add_pixels(px[i], g << 16 | g);
    }
}

// The colour table of an indexing transform, its entries stored as differences.
void indexing_table(const Vp8l_Transform& t, std::uint32_t* table) {
    // All 256 entries are set, so an index past the stored colours reads as zero and indexing_row
    // needs no range check.
    std::fill(table, table + 256, 0u);
    // Each entry adds its difference, channel by channel, to the entry before it, so the order is
    // ascending.
    for (std::size_t i = 0; i < t.data.size() && i < 256; ++i)
        table[i] = i == 0 ? t.data[0] : add_pixels(t.data[i], table[i - 1]);
}

// One row of indices, packed several to a word when the table is small, into t.xsize words
// of colour; `out` may start where `packed` starts or after it.
void indexing_row(const Vp8l_Transform& t, const std::uint32_t* table, const std::uint32_t* packed,
                  std::uint32_t* out) {
    // With bits 3, 2, 1 and 0 an index takes 1, 2, 4 or 8 bits, and a word holds 8, 4, 2 or 1 of
    // them.
    const int width_bits = 8 >> t.bits;
    const std::uint32_t mask = (1u << width_bits) - 1;
    const std::size_t per = std::size_t{1} << t.bits;
    // Right to left, because a word is packed at or before the place its colours go to; the other
    // direction would overwrite indices not yet read.
    for (std::size_t x = static_cast<std::size_t>(t.xsize); x-- > 0;) {
        // The indices sit in the green byte, lowest bits first. With t.bits 2, pixel 5 comes from
        // packed[1], bits 2 and 3.
        const std::uint32_t index = (packed[x / per] >> 8) & 0xFF;
        out[x] = table[(index >> (width_bits * static_cast<int>(x & (per - 1)))) & mask];
    }
}

// Every row, last first: a row's packed indices lie before its colours, and before those of
// every row after it.
void inverse_indexing(const Vp8l_Transform& t, std::uint32_t* px, int ysize) {
    // The buffer must already hold t.xsize words for each row, though only the packed words at its
    // start are filled; decode_image extends it to that size.
    std::uint32_t table[256];
    indexing_table(t, table);
    const std::size_t w = static_cast<std::size_t>(t.xsize), packed_w = blocks(t.xsize, t.bits);
    for (std::size_t y = static_cast<std::size_t>(ysize); y-- > 0;)
        indexing_row(t, table, px + y * packed_w, px + y * w);
}

// Reads one entropy-coded image: cache size, then codes, then pixels, in stream order. The result
// is `words` long, which exceeds the coded pixels when an indexing transform has narrowed the
// image, and is empty on failure.
bool decode_image(Vp8l_Reader* r, int xsize, int ysize, bool allow_meta, std::vector<std::uint32_t>* out,
                  std::size_t words) {
    Vp8l_Codes codes;
    bool ok = vp8l_read_cache_bits(r, &codes) && vp8l_read_codes(r, &codes, xsize, ysize, allow_meta);
    if (ok)
        ok =
            vp8l_decode_pixels(r, codes, out, static_cast<std::size_t>(xsize) * static_cast<std::size_t>(ysize), xsize);
    // Runs on failure as well, since codes read before the error have been charged to the budget.
    vp8l_free_huff(r, &codes);
    if (ok) webp_grow(out, words, words);
    if (!ok) *out = {};
    return ok;
}

}  // namespace

// Takes the next n bits, the first one read being the lowest. Past the end of the data the bits
// are zero and no error is returned, so callers must ask vp8l_overrun before relying on what they
// read.
std::uint32_t vp8l_read_bits(Vp8l_Reader* r, int n) {
    if (n == 0) return 0;
    need(r, n);
    const auto v = static_cast<std::uint32_t>(r->window & ((std::uint64_t{1} << n) - 1));
    skip(r, n);
    return v;
}

bool vp8l_overrun(const Vp8l_Reader& r) {
    // The made-up zero bits sit at the top of the window, so some have been used as soon as fewer
    // bits remain than were made up: with 3 such bytes and 20 bits left, 4 were consumed.
    return static_cast<std::size_t>(r.bit_count) < 8 * r.overread;
}

int vp8l_read_symbol(Vp8l_Reader* r, const std::vector<std::uint16_t>& tables, Vp8l_Code code) {
    // No code is longer than 15 bits, so one check covers both table levels.
    need(r, 15);
    int taken = 0;
    const int s = symbol_at(tables, code, r->window, &taken);
    skip(r, taken);
    return s;
}

bool vp8l_read_cache_bits(Vp8l_Reader* r, Vp8l_Codes* codes) {
    codes->cache_bits = 0;
    if (!vp8l_read_bits(r, 1)) return true;
    const int bits = static_cast<int>(vp8l_read_bits(r, 4));
    // The upper bound matches the 2048 words of the cache in vp8l_decode_pixels. Zero is refused
    // because an absent cache is told by the flag above.
    if (bits < 1 || bits > 11) return false;
    codes->cache_bits = bits;
    return true;
}

// Turns code lengths into a lookup table of one or two levels and reports its entries and
// first-level bits. With a null table it only validates, and then leaves size at 0 for a code of
// two or more symbols. False means an empty, incomplete or oversubscribed code, or one that needs
// more than `capacity` entries.
bool vp8l_build_table(std::span<const std::uint8_t> lengths, std::uint16_t* table, int capacity, int* size,
                      int* root_bits) {
    *size = 0;
    *root_bits = 0;
    int count[16] = {};
    int used = 0, last = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        count[lengths[s] & 15] += 1;
        if (lengths[s]) ++used, last = static_cast<int>(s);
    }
    if (used == 0) return false;
    // A lone symbol costs no bits whatever its length says: its entry has length 0 and root_bits
    // stays 0, which gives the mask 0 that vp8l_read_codes looks for.
    if (used == 1) {
        if (table) table[0] = static_cast<std::uint16_t>(last);
        *size = 1;
        return true;
    }
    int sum = 0, longest = 0;
    for (int l = 1; l < 16; ++l) {
        // Each code is weighted by its share of the 32768 patterns of 15 bits. Lengths 1, 2, 2
        // give 16384 + 8192 + 8192, an exact fit. Less would leave table slots unfilled, and more
        // would make codes overlap.
        sum += count[l] << (15 - l);
        if (count[l]) longest = l;
    }
    if (sum != 32768) return false;
    if (!table) return true;
    // A code whose longest length is under 8 gets a smaller table and no second level.
    const int root = std::min(longest, 8);
    if ((1 << root) > capacity) return false;
    // Symbols sorted by length, then by number.
    int offset[16] = {};
    for (int l = 1; l < 15; ++l) offset[l + 1] = offset[l] + count[l];
    std::uint16_t sorted[vp8l_green_max];
    // Walking the symbols in rising order keeps those of equal length in numeric order, as
    // canonical codes require.
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    int at = 0;
    std::uint32_t key = 0;
    for (int len = 1; len <= root; ++len) {
        for (int n = count[len]; n > 0; --n) {
            const auto entry = static_cast<std::uint16_t>(len << 12 | sorted[at++]);
            // A short code fills the slots of all values its following bits can take. With root 3,
            // a code of length 2 and key 1 goes into slots 1 and 5.
            for (std::uint32_t k = key; k < (1u << root); k += 1u << len) table[k] = entry;
            key = next_key(key, len);
        }
    }
    int total = 1 << root;
    // Matches no index, so the first long code opens a second-level table.
    std::uint32_t low = ~0u;
    int sub_start = 0, sub_bits = 0;
    for (int len = root + 1; len <= 15; ++len) {
        // Counting down as codes are placed matters: the sizing loop below must see only those
        // still to come.
        for (; count[len] > 0; --count[len]) {
            const std::uint32_t index = key & ((1u << root) - 1);
            if (index != low) {
                // Finds how many bits the new table needs by extending the length until the
                // remaining codes fill it. With root 8, one code of 9 bits and then two of 10,
                // `left` goes 2, 1, 2, 0, so l is 10 and the table has 4 entries.
                int l = len, left = 1 << (len - root);
                while (l < 15) {
                    left -= count[l];
                    if (left <= 0) break;
                    ++l;
                    left <<= 1;
                }
                sub_bits = l - root;
                if (total + (1 << sub_bits) > capacity) return false;
                sub_start = total;
                total += 1 << sub_bits;
                // The length stored in a link is above 8, which is how symbol_at tells it from a
                // symbol. Within 4096 entries the start fits the low twelve bits.
                table[index] = static_cast<std::uint16_t>((sub_bits + root) << 12 | sub_start);
                low = index;
            }
            const auto entry = static_cast<std::uint16_t>((len - root) << 12 | sorted[at++]);
            // The root bits already chose this table, so the slots are indexed by the bits above
            // them and the entry stores only the remaining length.
            for (std::uint32_t k = key >> root; k < (1u << sub_bits); k += 1u << (len - root))
                table[static_cast<std::uint32_t>(sub_start) + k] = entry;
            key = next_key(key, len);
        }
    }
    *size = total;
    *root_bits = root;
    return true;
}

// Reads the groups of five prefix codes, with a choice of group per block when allow_meta permits.
// cache_bits must be set beforehand, as it widens the first alphabet. On failure the tables stored
// so far remain charged, so the caller must still pass `codes` to vp8l_free_huff.
bool vp8l_read_codes(Vp8l_Reader* r, Vp8l_Codes* codes, int xsize, int ysize, bool allow_meta) {
    int group_count = 1;
    std::vector<std::int32_t> slots;
    int slot_count = 1;
    if (allow_meta && vp8l_read_bits(r, 1)) {
        codes->prefix_bits = static_cast<int>(vp8l_read_bits(r, 3)) + 2;
        const int ew = static_cast<int>(blocks(xsize, codes->prefix_bits));
        const int eh = static_cast<int>(blocks(ysize, codes->prefix_bits));
        codes->entropy_width = ew;
        // This image is read without groups of its own, so the recursion goes one level deep.
        if (!vp8l_decode_sub_image(r, ew, eh, &codes->entropy)) return false;
        int largest = -1;
        // The group number is the sixteen bits of the red and green bytes.
        for (auto& w : codes->entropy) largest = std::max(largest, static_cast<int>((w >> 8) & 0xFFFF));
        group_count = largest + 1;
        if (group_count < 1) group_count = 1;
        // A group takes at least 20 bits, five codes of four bits in the shortest form. A count
        // the remaining data can't hold is refused before anything is allocated for it.
        if (std::int64_t{group_count} * 20 > bits_left(*r)) return false;
        slots.assign(static_cast<std::size_t>(group_count), -1);
        slot_count = 0;
        // Groups in use are renumbered in order of first appearance, and the words are rewritten
        // to match. Words naming 7, 2, 7 become 0, 1, 0, and two groups are kept out of eight.
        for (auto& w : codes->entropy) {
            auto& s = slots[(w >> 8) & 0xFFFF];
            if (s < 0) s = slot_count++;
            w = static_cast<std::uint32_t>(s);
        }
        if (slot_count == 0) slot_count = 1;
    }
    codes->groups.assign(static_cast<std::size_t>(slot_count), Vp8l_Group{});
    const int cache_size = codes->cache_bits ? 1 << codes->cache_bits : 0;
    // Groups that no block names must still be read, because the next one starts where they end;
    // their slot is −1 and their codes are only checked.
    for (int g = 0; g < group_count; ++g) {
        const int slot = slots.empty() ? 0 : slots[static_cast<std::size_t>(g)];
        Vp8l_Group scratch_group;
        Vp8l_Group& group = slot >= 0 ? codes->groups[static_cast<std::size_t>(slot)] : scratch_group;
        for (int c = 0; c < 5; ++c) {
            const int alphabet = vp8l_alphabets[c] + (c == 0 ? cache_size : 0);
            if (!read_code(r, codes, alphabet, slot >= 0, &group.codes[c])) return false;
        }
        if (slot < 0) continue;
        // Mask 0 means one symbol that costs no bits, so its value can be fetched once in advance.
        auto single = [&](int c) { return group.codes[c].mask == 0; };
        auto value = [&](int c) {
            return static_cast<std::uint32_t>(codes->tables[static_cast<std::size_t>(group.codes[c].offset)] & 0xFFF);
        };
        // With red, blue and alpha fixed, a literal needs just its green symbol. If green is fixed
        // too and below 256, the whole pixel is constant and reads no bits; a value from 256 up is
        // a copy or a cache key and can't be precomputed.
        if (single(1) && single(2) && single(3)) {
            group.packed = value(3) << 24 | value(1) << 16 | value(2);
            group.trivial_literal = true;
            if (single(0) && value(0) < 256) {
                group.packed |= value(0) << 8;
                group.trivial_code = true;
            }
        }
    }
    return true;
}

void vp8l_free_huff(Vp8l_Reader* r, Vp8l_Codes* codes) {
    // Gives back exactly what read_code charged. Emptying the codes afterwards makes a second call
    // harmless.
    r->budget += static_cast<std::int64_t>(codes->tables.size());
    *codes = Vp8l_Codes{};
}

namespace {

const std::uint32_t* px_row(const std::uint32_t* px, std::size_t base, int row, int xsize) {
    // The row must not start before `base`, the first word still in the window.
    return px + (static_cast<std::size_t>(row) * static_cast<std::size_t>(xsize) - base);
}

}  // namespace

// Decodes `count` words, literals, copies and cache hits, into `out`. With a sink, `out` is only a
// working window and must not be taken for the picture. False covers a reference outside the
// picture, a key outside the cache, data that ran out and a sink that refuses a row.
bool vp8l_decode_pixels(Vp8l_Reader* r, const Vp8l_Codes& codes, std::vector<std::uint32_t>* out, std::size_t count,
                        int xsize, Vp8l_Row_Sink* sink) {
    *out = {};
    if (count == 0) return !vp8l_overrun(*r);
    // The words grow as they are decoded, so data that stops short never had the whole
    // picture made for it; room for a longest copy is kept ahead of the next word.
    constexpr std::size_t copy_max = 4096, first_room = std::size_t{1} << 16;
    // Handed to a sink, each row goes as it is finished, and the words are a window that
    // slides over the picture: what the farthest copy reaches back to (a code's 2^20 − 120
    // words, or seven rows and eight words), the row being decoded, and a stretch to fill
    // before the next slide.
    const std::size_t keep =
        std::max<std::size_t>((std::size_t{1} << 20) - 120, 7 * static_cast<std::size_t>(xsize) + 8) +
        static_cast<std::size_t>(xsize) + copy_max;
    // The stretch of 2^20 words beyond `keep` means the window slides about once per million
    // words, not at each row.
    const std::size_t cap = sink ? std::min(count, keep + (std::size_t{1} << 20)) : count;
    std::size_t base = 0;  // the picture's word that px[0] holds
    int rows_out = 0;
    // One copy can finish several rows, so this hands over whatever is complete and not yet sent,
    // in order and once each.
    auto hand_rows = [&](int upto) {
        for (; rows_out < upto; ++rows_out)
            if (!sink->row(sink->context, px_row(out->data(), base, rows_out, xsize))) return false;
        return true;
    };
    webp_grow(out, std::min(cap, first_room), cap);
    std::uint32_t* px = out->data();
    std::size_t room = out->size();
    std::uint32_t cache[2048] = {};
    const int cache_bits = codes.cache_bits;
    const std::size_t cache_size = cache_bits ? std::size_t{1} << cache_bits : 0;
    std::size_t cached = 0;  // words up to here are in the cache
    auto bring_cache = [&](std::size_t upto) {
        if (!cache_bits) return;
        // The slot is the top bits of a multiplicative hash, and a later word replaces an earlier
        // one. Words are entered in batches but in picture order, and before each lookup, so
        // lookups see the same cache as if each word had gone in at once. Without a cache the
        // early return also avoids a shift by 32.
        for (; cached < upto; ++cached) cache[(px[cached] * 0x1e35a7bdu) >> (32 - cache_bits)] = px[cached];
    };
    const bool meta = !codes.entropy.empty();
    // Without groups the mask is 0, so the block test below holds for each pixel and choose() does
    // nothing.
    const int block_mask = meta ? (1 << codes.prefix_bits) - 1 : 0;
    int x = 0, y = 0;
    std::size_t i = 0;
    const Vp8l_Group* group = &codes.groups[0];
    auto choose = [&] {
        if (meta)
            group = &codes.groups[codes.entropy[static_cast<std::size_t>(x >> codes.prefix_bits) +
                                                static_cast<std::size_t>(y >> codes.prefix_bits) *
                                                    static_cast<std::size_t>(codes.entropy_width)]];
    };
    const auto& t = codes.tables;
    while (base + i < count) {
        if (room - i < copy_max && room < cap) {
            webp_grow(out, std::min(cap, std::max(2 * room, i + copy_max)), cap);
            // Growing may move the words, so the pointer is fetched again.
            px = out->data();
            room = out->size();
        } else if (room - i < copy_max && cap < count) {
            // The words about to be dropped must enter the cache first, as they can't be hashed
            // afterwards.
            bring_cache(i);
            // Here the window is at its full size with under 4096 words free, so i is well above
            // `keep` and the shift is positive. Afterwards 2^20 words are free again.
            const std::size_t shift = i - keep;
            std::memmove(px, px + shift, keep * sizeof(std::uint32_t));
            base += shift, i -= shift, cached = cached > shift ? cached - shift : 0;
        }
        if ((x & block_mask) == 0) choose();
        if (group->trivial_code) {
            px[i++] = group->packed;
        } else {
            const int green = vp8l_read_symbol(r, t, group->codes[0]);
            if (green < 256) {
                if (group->trivial_literal) {
                    px[i++] = static_cast<std::uint32_t>(green) << 8 | group->packed;
                } else {
                    // The stream order is green, red, blue, alpha, so these reads can't be
                    // reordered.
                    const auto red = static_cast<std::uint32_t>(vp8l_read_symbol(r, t, group->codes[1]));
                    const auto blue = static_cast<std::uint32_t>(vp8l_read_symbol(r, t, group->codes[2]));
                    const auto alpha = static_cast<std::uint32_t>(vp8l_read_symbol(r, t, group->codes[3]));
                    px[i++] = alpha << 24 | red << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
                }
            } else if (green < 280) {
                const int length = prefix_value(r, green - 256);
                const int dist_symbol = vp8l_read_symbol(r, t, group->codes[4]);
                const int code = prefix_value(r, dist_symbol);
                std::int64_t distance;
                // Codes up to 120 name a nearby pixel by column and row offset: code 1 is (0, 1),
                // the pixel above, at distance xsize. In a picture one pixel wide (−1, 1) would
                // give 0, so the distance is raised to 1.
                if (code <= 120) {
                    distance = std::int64_t{distance_map[code - 1][1]} * xsize + distance_map[code - 1][0];
                    if (distance < 1) distance = 1;
                } else {
                    distance = code - 120;
                }
                // Refuses a copy that starts before the first pixel or runs past the last. The
                // distance is measured against the whole picture, and `keep` ensures that its
                // source is still in the window.
                if (static_cast<std::uint64_t>(distance) > base + i ||
                    static_cast<std::size_t>(length) > count - base - i)
                    return false;
                const std::size_t from = i - static_cast<std::size_t>(distance);
                if (static_cast<std::size_t>(distance) >= static_cast<std::size_t>(length)) {
                    std::memmove(px + i, px + from, static_cast<std::size_t>(length) * 4);
                } else {
                    // When source and target overlap, the copy must repeat words it has just
                    // written: distance 1 and length 5 lay down the last word five times. A
                    // memmove would copy the old contents instead.
                    for (int k = 0; k < length; ++k)
                        px[i + static_cast<std::size_t>(k)] = px[from + static_cast<std::size_t>(k)];
                }
                i += static_cast<std::size_t>(length);
                x += length;
                if (x >= xsize) {
                    // Zero bits past the end still decode to something, so this test once per
                    // finished row is what stops a stream cut short.
                    if (vp8l_overrun(*r)) return false;
                    // At width 10, a copy of 15 from x = 7 reaches 22: two rows are finished and x
                    // is 2.
                    y += x / xsize;
                    x %= xsize;
                    if (sink && !hand_rows(y)) return false;
                }
                // A copy can end in the middle of another block, whose group must be chosen now;
                // at a block's first column the top of the loop does it.
                if (base + i < count && (x & block_mask) != 0) choose();
                bring_cache(i);
                continue;
            } else {
                const auto key = static_cast<std::size_t>(green - 280);
                // With no cache cache_size is 0 and any key fails.
                if (key >= cache_size) return false;
                bring_cache(i);
                px[i] = cache[key];
                ++i;
            }
        }
        if (++x == xsize) {
            if (vp8l_overrun(*r)) return false;
            ++y;
            x = 0;
            bring_cache(i);
            if (sink && !hand_rows(y)) return false;
        }
    }
    return !vp8l_overrun(*r);
}

// Used for transform data and the group map, whose size in words is just their pixel count.
bool vp8l_decode_sub_image(Vp8l_Reader* r, int xsize, int ysize, std::vector<std::uint32_t>* out) {
    return decode_image(r, xsize, ysize, false, out, static_cast<std::size_t>(xsize) * static_cast<std::size_t>(ysize));
}

void vp8l_free_transforms(Vp8l_Reader* r) {
    // Empties the entries as well as the count, which releases their sub-images.
    for (int k = 0; k < r->transform_count; ++k) r->transforms[static_cast<std::size_t>(k)] = {};
    r->transform_count = 0;
}

namespace {

// The transforms before the main image; `xsize` becomes the width it is coded at.
bool read_transforms(Vp8l_Reader* r, int* width, int ysize) {
    int& xsize = *width;
    int seen = 0;
    while (vp8l_read_bits(r, 1)) {
        const int kind = static_cast<int>(vp8l_read_bits(r, 2));
        // Each kind may come once, so there are at most four transforms and the loop ends.
        if (seen & (1 << kind)) return false;
        seen |= 1 << kind;
        auto& t = r->transforms[static_cast<std::size_t>(r->transform_count++)];
        t.kind = kind;
        // The width at this point is the one the inverse restores. For a picture 100 wide with 4
        // colours, the indexing transform keeps 100, and whatever is read after it sees 25.
        t.xsize = xsize;
        if (kind == 0 || kind == 1) {
            t.bits = static_cast<int>(vp8l_read_bits(r, 3)) + 2;
            if (!vp8l_decode_sub_image(r, static_cast<int>(blocks(xsize, t.bits)),
                                       static_cast<int>(blocks(ysize, t.bits)), &t.data))
                return false;
        } else if (kind == 3) {
            const int colors = static_cast<int>(vp8l_read_bits(r, 8)) + 1;
            // Up to 2, 4 or 16 colours pack 8, 4 or 2 indices into a word; above that each index
            // has its own word.
            t.bits = colors <= 2 ? 3 : colors <= 4 ? 2 : colors <= 16 ? 1 : 0;
            // The colour table is itself coded as an image one row high.
            if (!vp8l_decode_sub_image(r, colors, 1, &t.data)) return false;
            xsize = static_cast<int>(blocks(xsize, t.bits));
        }
    }
    return true;
}

// The main image's rows as they come, each with the transforms undone (last read first) and
// handed on to `out`.
struct Undo_Rows {
    // State carried from row to row. Rows must come in order from the top, since y and the row
    // kept in `predicted` advance by one per call.
    const Vp8l_Reader* r = nullptr;
    Vp8l_Row_Sink* out = nullptr;
    int coded_width = 0, y = 0;
    std::vector<std::uint32_t> work;       // the row, as wide as the picture
    std::vector<std::uint32_t> predicted;  // the row above and the row, for the predictor
    std::uint32_t table[256] = {};
};

bool undo_row(void* context, const std::uint32_t* coded) {
    auto* u = static_cast<Undo_Rows*>(context);
    std::uint32_t* row = u->work.data();
    // Works on a copy, because later backward references still read the coded words in the window.
    std::copy_n(coded, u->coded_width, row);
    for (int k = u->r->transform_count; k-- > 0;) {
        const auto& t = u->r->transforms[static_cast<std::size_t>(k)];
        const auto w = static_cast<std::size_t>(t.xsize);
        switch (t.kind) {
            case 0: {
                // Above the row as in the whole picture: its last pixel's upper right is the
                // row's own first.
                std::uint32_t* pair = u->predicted.data();
                std::copy_n(row, w, pair + w);
                predictor_row(t, pair + w, pair, u->y);
                std::copy_n(pair + w, w, row);
                // The row is kept as this stage leaves it, before the remaining transforms change
                // it, for that is what the next row was predicted from.
                std::copy_n(pair + w, w, pair);
                break;
            }
            case 1:
                color_row(t, row, u->y);
                break;
            case 2:
                inverse_subtract_green(row, w);
                break;
            default:
                // Widens the row in place, which works because indexing_row goes from right to
                // left.
                indexing_row(t, u->table, row, row);
                break;
        }
    }
    ++u->y;
    // A refusal from the receiver travels back through hand_rows and ends the decoding.
    return u->out->row(u->out->context, row);
}

}  // namespace

// Decodes the whole image and undoes its transforms in place. The transforms stay in the reader
// whatever the result, so the caller must call vp8l_free_transforms.
bool vp8l_decode_main(Vp8l_Reader* r, int xsize, int ysize, std::vector<std::uint32_t>* out) {
    *out = {};
    const int full = xsize;
    if (!read_transforms(r, &xsize, ysize)) return false;
    // xsize may have been narrowed by indexing, while `full` sizes the buffer for the picture as
    // it will be once widened.
    if (!decode_image(r, xsize, ysize, true, out, static_cast<std::size_t>(full) * static_cast<std::size_t>(ysize)))
        return false;
    for (int k = r->transform_count; k-- > 0;) {
        const auto& t = r->transforms[static_cast<std::size_t>(k)];
        switch (t.kind) {
            case 0:
                inverse_predictor(t, out->data(), ysize);
                break;
            case 1:
                inverse_color(t, out->data(), ysize);
                break;
            case 2:
                inverse_subtract_green(out->data(),
                                       static_cast<std::size_t>(t.xsize) * static_cast<std::size_t>(ysize));
                break;
            default:
                inverse_indexing(t, out->data(), ysize);
                break;
        }
    }
    return true;
}

namespace {

// A lossless frame's header: its size, within the frame bound, and the reader at its
// transforms with the frame's budget. False for a frame that isn't one.
bool vp8l_begin(Webp_Bytes payload, Vp8l_Reader* r, int* width, int* height) {
    // After the first byte the header fields take 14 + 14 + 1 + 3 bits, four bytes exactly, so a
    // shorter payload is refused before any read.
    if (payload.size() <= 4 || payload[0] != 0x2F) return false;
    r->data = payload.subspan(1);
    *width = static_cast<int>(vp8l_read_bits(r, 14)) + 1;
    *height = static_cast<int>(vp8l_read_bits(r, 14)) + 1;
    (void)vp8l_read_bits(r, 1);
    if (vp8l_read_bits(r, 3) != 0) return false;
    // Dividing instead of multiplying keeps the test from overflowing; it holds exactly when width
    // times height exceeds the bound.
    if (*width - 1 >= webp_frame_pixels_max / *height) return false;
    r->budget = std::int64_t{*width} * *height + budget_extra;
    return true;
}

}  // namespace

bool vp8l_decode_frame(Webp_Bytes payload, Webp_Pixels* out) {
    *out = {};
    Vp8l_Reader r;
    int width = 0, height = 0;
    if (!vp8l_begin(payload, &r, &width, &height)) return false;
    std::vector<std::uint32_t> words;
    const bool ok = vp8l_decode_main(&r, width, height, &words);
    // Done before the result is tested, so a failed decode releases its transforms too.
    vp8l_free_transforms(&r);
    if (!ok) return false;
    out->width = width;
    out->height = height;
    out->rgba.resize(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t w = words[i];
        // A word holds alpha, red, green, blue from its top byte down; the output bytes run red,
        // green, blue, alpha.
        out->rgba[i * 4] = static_cast<std::uint8_t>(w >> 16);
        out->rgba[i * 4 + 1] = static_cast<std::uint8_t>(w >> 8);
        out->rgba[i * 4 + 2] = static_cast<std::uint8_t>(w);
        out->rgba[i * 4 + 3] = static_cast<std::uint8_t>(w >> 24);
    }
    return true;
}

namespace {

// The main image of a reader at its transforms, row by row into `out`.
bool decode_rows(Vp8l_Reader* r, int width, int height, Vp8l_Row_Sink* out) {
    // `xsize` shrinks to the coded width, while `width` remains that of the rows handed out.
    int xsize = width;
    Vp8l_Codes codes;
    bool ok = read_transforms(r, &xsize, height) && vp8l_read_cache_bits(r, &codes) &&
              vp8l_read_codes(r, &codes, xsize, height, true);
    if (ok) {
        Undo_Rows u{.r = r, .out = out, .coded_width = xsize};
        // As wide as the picture, not the coded row, so that indexing can spread the row out in
        // place.
        u.work.resize(static_cast<std::size_t>(width));
        u.predicted.resize(2 * static_cast<std::size_t>(width));
        // The colour table is built once here rather than for each row; a stream can have only one
        // indexing transform.
        for (int k = 0; k < r->transform_count; ++k)
            if (r->transforms[static_cast<std::size_t>(k)].kind == 3)
                indexing_table(r->transforms[static_cast<std::size_t>(k)], u.table);
        Vp8l_Row_Sink undo{.row = undo_row, .context = &u};
        std::vector<std::uint32_t> window;
        ok = vp8l_decode_pixels(r, codes, &window, static_cast<std::size_t>(xsize) * static_cast<std::size_t>(height),
                                xsize, &undo);
    }
    // Reached on failure at any step, since the codes may be partly filled.
    vp8l_free_huff(r, &codes);
    vp8l_free_transforms(r);
    return ok;
}

}  // namespace

// Rows reach `out` as they are decoded, so a false result can follow rows already delivered, and
// the receiver must be ready to discard them.
bool vp8l_decode_rows(Webp_Bytes payload, Vp8l_Row_Sink* out) {
    Vp8l_Reader r;
    int width = 0, height = 0;
    return vp8l_begin(payload, &r, &width, &height) && decode_rows(&r, width, height, out);
}

bool vp8l_decode_alpha_rows(Webp_Bytes data, int width, int height, Vp8l_Row_Sink* out) {
    // This data carries no header, so the size comes from the caller and is checked here. Testing
    // for values below 1 first also rules out a division by zero.
    if (width < 1 || height < 1 ||
        static_cast<std::uint32_t>(width) >
            static_cast<std::uint32_t>(webp_frame_pixels_max) / static_cast<std::uint32_t>(height))
        return false;
    Vp8l_Reader r;
    r.data = data;
    r.budget = std::int64_t{width} * height + budget_extra;
    return decode_rows(&r, width, height, out);
}

}  // namespace veska
