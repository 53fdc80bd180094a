/*
 * Reads big-endian numbers and records out of a book file held in memory and expands the two text
 * compressions its records use. Reads outside the data give zero or an empty span, so the decoders
 * work on damaged files without a check at each read. PalmDOC records need no state, while
 * HUFF/CDIC needs huff_init to succeed before huff_unpack is called with the same state. The
 * phrases loaded there are views into the file, which must outlive the state, and unpacking
 * rewrites them in place as they are first used.
 */
#include "apps/bookcore/mobi/mobi.hpp"

#include <algorithm>
#include <cstring>

namespace bookcore {

std::uint16_t be16(std::span<const std::uint8_t> b, std::int64_t at) {
    // The sign is tested before the cast: -1 as unsigned plus 2 would wrap to 1 and pass the size
    // test.
    if (at < 0 || static_cast<std::uint64_t>(at) + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>(b[static_cast<std::size_t>(at)] << 8 | b[static_cast<std::size_t>(at) + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::int64_t at) {
    if (at < 0 || static_cast<std::uint64_t>(at) + 4 > b.size()) return 0;
    const auto i = static_cast<std::size_t>(at);
    return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 | b[i + 3];
}

std::span<const std::uint8_t> record(const Record_Table& table, std::span<const std::uint8_t> file, std::int64_t n) {
    if (n < 0 || static_cast<std::size_t>(n) >= table.entries.size()) return {};
    const auto [start, end] = table.entries[static_cast<std::size_t>(n)];
    // The entry is checked against the file again, so a table that breaks its own rule gives an
    // empty record instead of a span outside the file.
    if (start < 0 || end < start || static_cast<std::uint64_t>(end) > file.size()) return {};
    return file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

void palmdoc_unpack(std::span<const std::uint8_t> rec, Bytes* out) {
    // Copies may reach back only to this point, the start of this record's text, not into what
    // `out` held before.
    const std::size_t begin = out->size();
    for (std::size_t i = 0; i < rec.size();) {
        const std::uint8_t b = rec[i++];
        // Bytes 0x01 to 0x08 announce that many literal bytes. Zero and the rest of 0x09 to 0x7F
        // stand for themselves, 0x80 to 0xBF start a two-byte copy, and 0xC0 and up mean a space
        // and a character.
        if (b == 0 || b >= 0x09) {
            if (b < 0x80) {
                out->push_back(b);
            } else if (b < 0xC0) {
                if (i >= rec.size()) return;
                const unsigned pair = unsigned(b) << 8 | rec[i++];
                // The pair holds 11 bits of distance and 3 bits of length less 3: 0x800F gives
                // distance 1 and length 10.
                const std::size_t distance = pair >> 3 & 0x7FF, length = (pair & 7) + 3;
                if (distance == 0 || distance > out->size() - begin) continue;
                // One byte at a time, because the source may overlap what is being written:
                // distance 1 repeats the last byte `length` times.
                for (std::size_t k = 0; k < length; ++k) out->push_back((*out)[out->size() - distance]);
            } else {
                out->push_back(' ');
                out->push_back(b & 0x7F);
            }
        } else {
            // A run that claims more bytes than remain is cut to the end of the record.
            const std::size_t n = std::min<std::size_t>(b, rec.size() - i);
            out->insert(out->end(), rec.begin() + static_cast<std::ptrdiff_t>(i), rec.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        }
    }
}

bool huff_init(Huff_State* state, const Record_Table& table, std::span<const std::uint8_t> file, std::uint32_t number,
               std::uint32_t count) {
    *state = Huff_State{};
    const std::int64_t at = table.first + number;
    const auto huff = record(table, file, at);
    if (huff.size() < 16 || std::memcmp(huff.data(), "HUFF", 4) != 0) return false;
    const std::uint64_t o1 = be32(huff, 8), o2 = be32(huff, 12);
    // 256 entries of 4 bytes and 32 pairs of 8. The offsets are 64-bit, so the sums cannot wrap.
    if (o1 + 1024 > huff.size() || o2 + 256 > huff.size()) return false;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t v = be32(huff, static_cast<std::int64_t>(o1 + 4 * i));
        // Bits 0 to 4 are the code length, bit 7 the terminal flag, the upper 24 bits the largest
        // code: 0xFF88 gives length 8, terminal, 255.
        state->first_level[i] = {v >> 7 & 1, v & 0x1F, v >> 8};
    }
    for (std::size_t l = 1; l <= 32; ++l) {
        const auto off = static_cast<std::int64_t>(o2 + 8 * (l - 1));
        state->lengths[l] = {be32(huff, off), be32(huff, off + 4)};
    }
    if (count < 2) return false;
    for (std::uint32_t r = 1; r < count; ++r) {
        const auto cdic = record(table, file, at + r);
        if (cdic.size() < 16 || std::memcmp(cdic.data(), "CDIC", 4) != 0) return false;
        const std::uint64_t h = be32(cdic, 4), total = be32(cdic, 8), bits = be32(cdic, 12);
        if (h > cdic.size() || bits > 31) return false;
        // `total` counts the phrases of the whole dictionary, so a record adds at most what is
        // still missing. With 5 announced and 2 per record, three records add 2, 2 and 1. A
        // negative value adds none.
        const std::int64_t missing = static_cast<std::int64_t>(total) - static_cast<std::int64_t>(state->phrases.size());
        const std::int64_t k = std::min<std::int64_t>(std::int64_t{1} << bits, missing);
        const auto area = cdic.subspan(static_cast<std::size_t>(h));
        for (std::int64_t i = 0; i < k; ++i) {
            // The offset table and the phrases share `area`. At `p` stands a word with the
            // phrase's length in 15 bits and, in the top bit, whether it is plain text already.
            const std::uint64_t p = be16(area, 2 * i);
            const std::uint16_t word = be16(area, static_cast<std::int64_t>(p));
            const std::uint64_t length = word & 0x7FFF;
            if (p + 2 + length > area.size()) return false;
            state->phrases.push_back({area.subspan(static_cast<std::size_t>(p + 2), static_cast<std::size_t>(length)),
                                      (word & 0x8000) != 0});
        }
    }
    return !state->phrases.empty();
}

bool huff_unpack(Huff_State* state, std::span<const std::uint8_t> rec, Bytes* out, int depth) {
    // This also ends cycles: a phrase is marked expanded only once it is finished, so one that
    // names itself keeps recursing until it gets here.
    if (depth > 32) return false;
    if (rec.empty()) return true;
    const std::uint64_t bit_count = std::uint64_t{8} * rec.size();
    const std::size_t begin = out->size();
    // Expanding a phrase is one level deeper and bounded by the phrase limit; the record
    // itself by the record limit.
    const std::size_t limit = depth == 0 ? huff_record_limit : huff_phrase_limit;
    for (std::uint64_t p = 0;;) {
        std::uint64_t window = 0;  // 40 bits from the byte that holds bit p
        for (std::uint64_t k = 0; k < 5; ++k) {
            const std::uint64_t byte = p / 8 + k;
            window = window << 8 | (byte < rec.size() ? rec[static_cast<std::size_t>(byte)] : 0);
        }
        // Drops the p % 8 bits already used and keeps the next 32. For p = 11 the window starts at
        // byte 1, the shift is 5, and the cast cuts the 3 used bits off the top.
        const auto x = static_cast<std::uint32_t>(window >> (8 - p % 8));
        const Huff_Code& e = state->first_level[x >> 24];
        std::uint32_t length = e.length, max = e.max;
        // A code of no length would never advance `p`, and `top` would shift by 32.
        if (length == 0) return false;
        auto top = [&](std::uint32_t l) { return l >= 32 ? x : x >> (32 - l); };
        if (!e.terminal) {
            while (length < 32 && top(length) < state->lengths[length].first) ++length;
            max = state->lengths[length].second;
        }
        p += length;
        // The last code runs past the record, so its bits are padding and the text is complete.
        if (p > bit_count) return true;
        // Codes count down from the largest: max 255 and code 253 give phrase 2. A code above
        // `max` wraps to a huge number, which the next test rejects.
        const std::uint64_t i = static_cast<std::uint64_t>(max) - top(length);
        if (i >= state->phrases.size()) return false;
        Huff_Phrase& phrase = state->phrases[static_cast<std::size_t>(i)];
        if (!phrase.expanded) {
            Bytes expanded;
            expanded.reserve(3 * phrase.bytes.size());
            if (!huff_unpack(state, phrase.bytes, &expanded, depth + 1)) return false;
            Huff_Phrase& again = state->phrases[static_cast<std::size_t>(i)];
            // From here on the span points into `store` instead of the file, and later uses copy
            // the text without decoding it again.
            again.bytes = state->store.emplace_back(std::move(expanded));
            again.expanded = true;
        }
        const Huff_Phrase& done = state->phrases[static_cast<std::size_t>(i)];
        // Tested before the bytes are appended and counted from this call's start, so text already
        // in `out` does not use up the limit.
        if (out->size() - begin + done.bytes.size() > limit) return false;
        out->insert(out->end(), done.bytes.begin(), done.bytes.end());
        if (p == bit_count) return true;
    }
}

}  // namespace bookcore
