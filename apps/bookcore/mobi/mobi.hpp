// Palm database records and the text compressions of MOBI books: PalmDOC and HUFF/CDIC.
// Numbers in these files are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "apps/bookcore/archive/zip.hpp"

namespace bookcore {

// Record i spans bytes [start, end) of the file, 0 <= start <= end <= file size.
struct Record_Table {
    std::vector<std::pair<std::int64_t, std::int64_t>> entries;
    std::int64_t first = 0;  // the record that is record 0 of the book part being read
};

std::uint16_t be16(std::span<const std::uint8_t> bytes, std::int64_t offset);
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::int64_t offset);
// Record n (absolute); empty when there is none.
std::span<const std::uint8_t> record(const Record_Table& table, std::span<const std::uint8_t> file, std::int64_t n);

// Appends one PalmDOC-compressed record's text; malformed input gives fewer bytes.
void palmdoc_unpack(std::span<const std::uint8_t> record, Bytes* out);

// The most text one phrase or one record may expand to; more makes the book damaged.
inline constexpr std::size_t huff_phrase_limit = std::size_t{64} << 10;
inline constexpr std::size_t huff_record_limit = std::size_t{1} << 20;

struct Huff_Code {
    std::uint32_t terminal = 0, length = 0, max = 0;
};
struct Huff_Phrase {
    std::span<const std::uint8_t> bytes;  // into the file, or into `store` once expanded
    bool expanded = false;
};
struct Huff_State {
    std::array<Huff_Code, 256> first_level{};
    std::array<std::pair<std::uint32_t, std::uint32_t>, 33> lengths{};  // [L] = {min, max code}
    std::vector<Huff_Phrase> phrases;
    std::deque<Bytes> store;
};

// Loads the HUFF record `number` (+ table.first) and its count − 1 CDIC records.
bool huff_init(Huff_State* state, const Record_Table& table, std::span<const std::uint8_t> file, std::uint32_t number,
               std::uint32_t count);
// Appends one HUFF/CDIC-compressed record's text; false when the record is damaged, a phrase
// nests deeper than 32 or expands past the limits.
bool huff_unpack(Huff_State* state, std::span<const std::uint8_t> record, Bytes* out, int depth = 0);

}  // namespace bookcore
