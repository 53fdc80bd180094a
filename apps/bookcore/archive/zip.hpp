// A book's ZIP archive (an EPUB or a comic book) held in memory: indexed once, members
// found by exact or case-folded name and read whole with a size limit and a CRC check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/ziparchive/ziparchive.hpp"

namespace bookcore {

using ziparchive::Bytes;
using ziparchive::Zip_Entry;

// Member size limits of the book formats.
inline constexpr std::uint64_t container_limit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t package_limit = std::uint64_t{16} << 20;
inline constexpr std::uint64_t encryption_limit = std::uint64_t{4} << 20;
inline constexpr std::uint64_t part_limit = std::uint64_t{256} << 20;

struct Zip {
    std::span<const std::uint8_t> data;  // borrowed from the caller
    std::vector<Zip_Entry> entries;      // members in directory order, folders left out
    std::unordered_map<std::string_view, int> by_name;  // the first member of each name
    std::unordered_map<std::string, int> folded;        // the same, names lower-cased
};

// Indexes `data` into `zip` (filled whole); true when at least one member was indexed. A
// directory that claims more records than it holds keeps those read before the break.
bool zip_open(Zip* zip, std::span<const std::uint8_t> data);
// By exact name, then by the name lower-cased; a zeroed entry and false when absent.
std::pair<Zip_Entry, bool> zip_find(const Zip& zip, std::string_view name);
// The member's bytes, or empty and false: absent, over `limit`, encrypted, an unknown
// method, truncated, or failing its CRC.
std::pair<Bytes, bool> zip_read_named(const Zip& zip, std::string_view name, std::uint64_t limit);

}  // namespace bookcore
