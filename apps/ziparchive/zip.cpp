// Reading ZIP archives held in memory: the central directory indexed once, stored and
// deflated entries extracted with a size limit and checked against their CRC-32.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <zlib.h>

#include "apps/ziparchive/ziparchive.hpp"

namespace ziparchive {

namespace {

std::uint16_t u16le(std::span<const std::uint8_t> b, std::uint64_t at) {
    // Tests `at` against the size first, so the subtraction can't wrap.
    if (at > b.size() || b.size() - at < 2) return 0;
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

constexpr std::uint32_t end_sig = 0x06054B50, dir_sig = 0x02014B50, local_sig = 0x04034B50;
constexpr std::size_t slice = std::size_t{1} << 30;  // zlib counts in 32 bits

std::uint32_t crc_of(std::span<const std::uint8_t> data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < data.size();) {
        std::size_t n = std::min(data.size() - at, slice);
        // The running value goes back in with the next piece, which gives the same CRC as a single
        // pass.
        crc = crc32(crc, data.data() + at, static_cast<uInt>(n));
        at += n;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::uint32_t u32le(std::span<const std::uint8_t> b, std::uint64_t at) {
    if (at > b.size() || b.size() - at < 4) return 0;
    // Widened before the shift: as an int, a top byte of 0x80 or more would reach the sign bit.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::optional<Zip_Directory> zip_directory(std::span<const std::uint8_t> archive) {
    const std::uint64_t size = archive.size();
    if (size < 22) return std::nullopt;
    // The end record is 22 bytes plus a comment of up to 65,535, so it can't start further back.
    // The scan runs backwards and takes the signature nearest the end; in an archive of 100 bytes
    // it goes from 78 down to 0.
    const std::uint64_t lowest = size >= 22 + 65535 ? size - 22 - 65535 : 0;
    std::optional<std::uint64_t> end;
    for (std::uint64_t at = size - 22;; --at) {
        if (u32le(archive, at) == end_sig) {
            end = at;
            break;
        }
        // Checked before the decrement, so `at` doesn't wrap below 0.
        if (at == lowest) break;
    }
    if (!end) return std::nullopt;
    const std::uint64_t count = u16le(archive, *end + 10);
    const std::uint64_t dir_size = u32le(archive, *end + 12), dir_at = u32le(archive, *end + 16);
    // Both are 32-bit values held in 64 bits, so the sum can't wrap.
    if (dir_at + dir_size > *end) return std::nullopt;
    const std::uint64_t dir_end = dir_at + dir_size;

    Zip_Directory dir;
    // The count is a 16-bit field, so this reserves at most 65,535 entries.
    dir.entries.reserve(count);
    std::uint64_t at = dir_at;
    for (std::uint64_t i = 0; i < count; ++i) {
        // `at` stays at or below dir_end, so the subtraction can't wrap. 46 bytes is the fixed
        // part of a record.
        if (dir_end - at < 46 || u32le(archive, at) != dir_sig) {
            dir.whole = false;
            break;
        }
        const std::uint64_t name_len = u16le(archive, at + 28), extra_len = u16le(archive, at + 30),
                            comment_len = u16le(archive, at + 32);
        const std::uint64_t next = at + 46 + name_len + extra_len + comment_len;
        // This also keeps the name view inside the archive, since the name ends at or before
        // `next`.
        if (next > dir_end) {
            dir.whole = false;
            break;
        }
        dir.entries.push_back(Zip_Entry{
            .name = std::string_view(reinterpret_cast<const char*>(archive.data() + at + 46), name_len),
            .method = u16le(archive, at + 10),
            .flags = u16le(archive, at + 8),
            .crc = u32le(archive, at + 16),
            .packed_size = u32le(archive, at + 20),
            .size = u32le(archive, at + 24),
            .offset = u32le(archive, at + 42),
        });
        at = next;
    }
    return dir;
}

std::optional<std::vector<Zip_Entry>> zip_entries(std::span<const std::uint8_t> archive) {
    auto dir = zip_directory(archive);
    if (!dir || !dir->whole) return std::nullopt;
    return std::move(dir->entries);
}

std::optional<Zip_Entry> zip_find(std::span<const Zip_Entry> entries, std::string_view name) {
    for (const Zip_Entry& e : entries)
        if (e.name == name) return e;
    return std::nullopt;
}

std::optional<Bytes> zip_read(std::span<const std::uint8_t> archive, const Zip_Entry& e, std::uint64_t limit) {
    // The declared size is what inflate_raw() allocates and may not exceed, so the limit bounds
    // the output too.
    if (e.size > limit || (e.flags & 1) != 0) return std::nullopt;
    const std::uint64_t size = archive.size();
    if (e.offset > size || size - e.offset < 30 || u32le(archive, e.offset) != local_sig) return std::nullopt;
    // The lengths come from the local header, whose extra field may differ from the directory's.
    // With an offset of 0, a name of 5 bytes and no extra field, the data starts at 35.
    const std::uint64_t data_at = e.offset + 30 + u16le(archive, e.offset + 26) + u16le(archive, e.offset + 28);
    if (data_at > size || size - data_at < e.packed_size) return std::nullopt;
    const auto packed = archive.subspan(data_at, e.packed_size);
    std::optional<Bytes> out;
    if (e.method == 8) {
        out = inflate_raw(packed, e.size);
    } else if (e.method == 0 && e.packed_size == e.size) {
        // Stored data is copied as it is, so the two sizes must agree; otherwise `out` stays empty
        // and the entry is refused below.
        out = Bytes(packed.begin(), packed.end());
    }
    if (!out || crc_of(*out) != e.crc) return std::nullopt;
    return out;
}

std::optional<Bytes> inflate_raw(std::span<const std::uint8_t> bytes, std::uint64_t size) {
    z_stream z{};
    // A negative window size tells zlib to expect raw deflate without header or checksum; 15
    // allows the full 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    Bytes out(size);
    std::uint8_t none = 0;  // zlib wants an output pointer even for an empty entry
    z.next_out = &none;
    std::size_t in_at = 0, out_at = 0;
    int rc = Z_OK;
    do {
        // Input and output are refilled independently, once the piece in hand is used up.
        if (z.avail_in == 0 && in_at < bytes.size()) {
            std::size_t n = std::min(bytes.size() - in_at, slice);
            z.next_in = const_cast<Bytef*>(bytes.data() + in_at);
            z.avail_in = static_cast<uInt>(n);
            in_at += n;
        }
        if (z.avail_out == 0 && out_at < out.size()) {
            std::size_t n = std::min(out.size() - out_at, slice);
            z.next_out = out.data() + out_at;
            z.avail_out = static_cast<uInt>(n);
            out_at += n;
        }
        // With no input left or no room for output, inflate() makes no progress and returns
        // Z_BUF_ERROR, which ends the loop for cut-off and overlong streams.
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    // The stream must have ended and filled the buffer exactly. For a size of 10, a stream of 8
    // bytes leaves avail_out at 2, and one of 12 stops with Z_BUF_ERROR once the buffer is full.
    const bool whole = rc == Z_STREAM_END && z.avail_out == 0 && out_at == out.size();
    // Comes before the check so that zlib's state is freed on success and failure alike.
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

}  // namespace ziparchive
