// Reading ZIP archives held in memory: the central directory walked once, stored and
// deflated members read with a size limit and checked against their CRC-32. Nothing is
// written or extracted to disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ziparchive {

using Bytes = std::vector<std::uint8_t>;

// One central-directory record; `name` points into the archive, which must outlive it.
struct Zip_Entry {
    std::string_view name;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint16_t flags = 0;   // bit 0: encrypted
    std::uint32_t crc = 0;
    std::uint64_t packed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // of the member's local header
};

// The records of the central directory, in order, up to the first broken one; `whole` is
// false when a record was missing or ran past the directory. None when the archive has no
// end record (one within the last 65,557 bytes) or its directory does not fit before it.
struct Zip_Directory {
    std::vector<Zip_Entry> entries;
    bool whole = true;
};
std::optional<Zip_Directory> zip_directory(std::span<const std::uint8_t> archive);
// The whole central directory; none when any record is broken.
std::optional<std::vector<Zip_Entry>> zip_entries(std::span<const std::uint8_t> archive);
// The first entry of exactly this name (case-sensitive), by a scan.
std::optional<Zip_Entry> zip_find(std::span<const Zip_Entry> entries, std::string_view name);
// The entry's data, checked against its CRC-32; an entry larger than `limit` is refused
// before anything is allocated, and so are encrypted ones and methods other than 0 and 8.
std::optional<Bytes> zip_read(std::span<const std::uint8_t> archive, const Zip_Entry& entry, std::uint64_t limit);
// A raw deflate stream that must inflate to exactly `size` bytes.
std::optional<Bytes> inflate_raw(std::span<const std::uint8_t> bytes, std::uint64_t size);
// The little-endian u32 at `offset`; 0 when its four bytes are not all in the buffer.
std::uint32_t u32le(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace ziparchive
