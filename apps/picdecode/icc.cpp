// Embedded colour profiles found in a picture file's own bytes: PNG iCCP, JPEG APP2 pieces,
// WebP ICCP, the first TIFF IFD's tag 34675 and ISO base media "colr" boxes.
#include <zlib.h>

#include <cstring>
#include <map>
#include <string_view>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Profile = std::optional<std::vector<std::uint8_t>>;

// The subtraction happens only once at is known to lie within the bytes, so nothing wraps even for
// an offset or length near the top of 64 bits; at + n could wrap and pass.
bool has(Bytes b, std::uint64_t at, std::uint64_t n) {
    return at <= b.size() && n <= b.size() - at;
}
// Neither this nor le32 checks bounds: the four bytes must have been proved present with has.
std::uint32_t be32(Bytes b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint32_t le32(Bytes b, std::size_t at) {
    return std::uint32_t(b[at + 3]) << 24 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 1]) << 8 | b[at];
}
bool tag_is(Bytes b, std::size_t at, std::string_view tag) {
    return has(b, at, tag.size()) && std::memcmp(b.data() + at, tag.data(), tag.size()) == 0;
}
// Ranges taken straight from a file may be passed in: an empty one, one over icc_max or one
// running past the end gives none.
Profile copy(Bytes b, std::size_t at, std::size_t n) {
    if (n == 0 || n > icc_max || !has(b, at, n)) return std::nullopt;
    return std::vector<std::uint8_t>(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

// The output buffer is exactly icc_max and inflate is called once with Z_FINISH, so a profile that
// would expand past the limit never reaches Z_STREAM_END and is refused like a truncated or
// corrupt one.
Profile inflate_profile(Bytes z) {
    std::vector<std::uint8_t> out(icc_max);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return std::nullopt;
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = uInt(z.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    const int r = inflate(&s, Z_FINISH);
    const std::size_t n = s.total_out;
    inflateEnd(&s);
    if (r != Z_STREAM_END || n == 0) return std::nullopt;
    out.resize(n);
    return out;
}

Profile png_profile(Bytes b) {
    // Chunks follow the 8-byte signature; 12 is a chunk's length, type and CRC, and having them
    // keeps the subtraction below from wrapping.
    for (std::size_t at = 8; has(b, at, 12);) {
        const std::uint64_t len = be32(b, at);
        if (len > b.size() - at - 12) return std::nullopt;
        // PNG places iCCP before the image data, so the search need not go past the first IDAT.
        if (tag_is(b, at + 4, "IDAT") || tag_is(b, at + 4, "IEND")) return std::nullopt;
        if (tag_is(b, at + 4, "iCCP")) {
            const Bytes data = b.subspan(at + 8, len);
            std::size_t name = 0;
            while (name < data.size() && name < 81 && data[name] != 0) ++name;
            // The name may take at most 80 bytes and must be followed by its zero and by
            // compression method 0. For a 3-byte name the zero is data[3], the method data[4], and
            // the zlib stream starts at data[5].
            if (name >= data.size() || name >= 81 || name + 1 >= data.size() || data[name + 1] != 0)
                return std::nullopt;
            return inflate_profile(data.subspan(name + 2));
        }
        at += len + 12;
    }
    return std::nullopt;
}

Profile jpeg_profile(Bytes b) {
    // Keyed by sequence number, so pieces stored out of order are still joined in order; they are
    // views into b until then.
    std::map<int, Bytes> pieces;
    int count = 0;
    for (std::size_t at = 2; has(b, at, 4);) {
        // Leaving the loop, here or at a malformed segment, still lets the pieces gathered so far
        // be joined.
        if (b[at] != 0xFF) break;
        while (has(b, at + 1, 1) && b[at + 1] == 0xFF) ++at;
        if (!has(b, at, 4)) break;
        const int marker = b[at + 1];
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t len = std::size_t(b[at + 2]) << 8 | b[at + 3];
        // The length counts its own two bytes, so a value below 2 would make len - 2 wrap.
        if (len < 2 || !has(b, at + 2, len)) break;
        const Bytes data = b.subspan(at + 4, len - 2);
        // 16 is the length field, the 12-byte tag with its closing zero, and the sequence and
        // count bytes.
        if (marker == 0xE2 && len >= 16 && tag_is(data, 0, std::string_view("ICC_PROFILE\0", 12))) {
            const int seq = data[12], n = data[13];
            // The first piece accepted fixes the count; pieces announcing another are ignored, and
            // a repeated number replaces the earlier piece.
            if (seq != 0 && seq <= n && (count == 0 || n == count)) {
                count = n;
                pieces[seq] = data.subspan(14);
            }
        }
        at += 2 + len;
    }
    if (count == 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (int s = 1; s <= count; ++s) {
        auto it = pieces.find(s);
        // A missing number means a partial profile, which is never handed out.
        if (it == pieces.end()) return std::nullopt;
        out.insert(out.end(), it->second.begin(), it->second.end());
        if (out.size() > icc_max) return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

Profile webp_profile(Bytes b) {
    for (std::size_t at = 12; has(b, at, 8);) {
        const std::uint64_t size = le32(b, at + 4);
        if (size > b.size() - at - 8) return std::nullopt;
        if (tag_is(b, at, "ICCP")) return copy(b, at + 8, std::size_t(size));
        // RIFF payloads are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Reads b[0] unchecked, so the caller must have matched the header first.
Profile tiff_profile(Bytes b) {
    const bool little = b[0] == 'I';
    auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (!has(b, at, 2)) return std::nullopt;
        return little ? std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 : std::uint32_t(b[at]) << 8 | b[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (!has(b, at, 4)) return std::nullopt;
        return little ? le32(b, at) : be32(b, at);
    };
    const auto ifd = u32(4);
    if (!ifd || *ifd < 8) return std::nullopt;
    const auto n = u16(*ifd);
    if (!n) return std::nullopt;
    for (std::uint32_t i = 0; i < *n; ++i) {
        // Entries of 12 bytes follow the 2-byte entry count: with the directory at 8, entry 2
        // starts at 8 + 2 + 24 = 34. The check below makes the unguarded dereferences valid.
        const std::size_t e = std::size_t(*ifd) + 2 + 12 * std::size_t(i);
        if (!has(b, e, 12)) return std::nullopt;
        if (*u16(e) != 34675) continue;
        const std::uint32_t count = *u32(e + 4), offset = *u32(e + 8);
        // TIFF keeps values of up to four bytes inside the entry itself, so only from 5 bytes on
        // is the last field an offset.
        if (count < 5 || count > icc_max) return std::nullopt;
        return copy(b, offset, count);
    }
    return std::nullopt;
}

}  // namespace

// Walks the sibling boxes in [start, end), descending into containers, and returns the first
// profile met. A container that yields nothing does not stop the walk; a malformed box ends its
// own level.
Profile icc_isobmff(Bytes b, std::uint64_t start, std::uint64_t end, int depth) {
    if (depth > 4 || end > b.size() || start > end || end - start < 8) return std::nullopt;
    for (std::uint64_t p = start; p + 8 <= end;) {
        std::uint64_t size = be32(b, std::size_t(p)), header = 8;
        // Size 1 means a 64-bit size follows the type, accepted only with its high word zero; size
        // 0 means the box runs to the end of its enclosing range.
        if (size == 1) {
            if (p + 16 > end || be32(b, std::size_t(p + 8)) != 0) return std::nullopt;
            size = be32(b, std::size_t(p + 12));
            header = 16;
        } else if (size == 0) {
            size = end - p;
        }
        // A size of at least the header also guarantees that p advances, so the loop ends.
        if (size < header || size > end - p) return std::nullopt;
        const std::size_t type = std::size_t(p + 4);
        Profile found;
        // meta carries four bytes of version and flags before its child boxes, which the plain
        // containers below do not.
        if (tag_is(b, type, "meta") && size >= header + 4) {
            found = icc_isobmff(b, p + header + 4, p + size, depth + 1);
        } else if (tag_is(b, type, "iprp") || tag_is(b, type, "ipco")) {
            found = icc_isobmff(b, p + header, p + size, depth + 1);
        } else if (tag_is(b, type, "colr") && size - header > 4 &&
                   (tag_is(b, std::size_t(p + header), "prof") || tag_is(b, std::size_t(p + header), "rICC"))) {
            found = copy(b, std::size_t(p + header + 4), std::size_t(size - header - 4));
        }
        if (found) return found;
        p += size;
    }
    return std::nullopt;
}

// The format is chosen by leading bytes alone, and the size checks here cover what the walkers
// read without checking.
Profile icc_profile(Bytes b) {
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 20 && std::memcmp(b.data(), png, 8) == 0) return png_profile(b);
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return jpeg_profile(b);
    if (b.size() >= 20 && tag_is(b, 0, "RIFF") && tag_is(b, 8, "WEBP")) return webp_profile(b);
    if (b.size() >= 8 && (tag_is(b, 0, std::string_view("II\x2A\0", 4)) || tag_is(b, 0, std::string_view("MM\0\x2A", 4))))
        return tiff_profile(b);
    if (b.size() >= 12 && tag_is(b, 4, "ftyp")) return icc_isobmff(b, 0, b.size(), 0);
    return std::nullopt;
}

}  // namespace picdecode
