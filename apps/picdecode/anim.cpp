// Animations: telling them from still pictures, and stepping them frame by frame with the
// toolkit's GIF, WebP and APNG steppers under this package's limits.
#include <cstring>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode {

namespace {

using Bytes = std::span<const std::uint8_t>;

// A big-endian 32-bit value, or −1 when fewer than 4 bytes remain or its top bit is set.
std::int64_t be32(Bytes d, std::size_t at) {
    // `at` is compared first because the unsigned subtraction would wrap if it lay past the end.
    if (at > d.size() || d.size() - at < 4) return -1;
    const std::uint32_t v = static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
                            static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
    return v & 0x80000000u ? -1 : std::int64_t{v};
}

// The frame count the acTL chunk of a PNG announces before its image data; 0 without one.
std::int64_t apng_frames(Bytes d) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() < 16 || std::memcmp(d.data(), signature, 8) != 0) return 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, 12 bytes besides
    // the data. A 13-byte IHDR at 8 thus puts the next chunk at 33.
    for (std::size_t at = 8; at + 8 <= d.size();) {
        const std::int64_t len = be32(d, at);
        // Added in 64 bits so a huge length can't wrap; a chunk that runs past the end means no
        // animation.
        if (len < 0 || static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(len) + 12 > d.size()) return 0;
        const char* type = reinterpret_cast<const char*>(&d[at + 4]);
        // The count is the first word of the data; one that `be32` rejects becomes 0.
        if (std::memcmp(type, "acTL", 4) == 0) return len >= 8 ? std::max<std::int64_t>(be32(d, at + 8), 0) : 0;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return 0;
        at += static_cast<std::size_t>(len) + 12;
    }
    return 0;
}

bool gif_signature(Bytes d) {
    return d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0);
}

}  // namespace

int gif_count(Bytes d) {
    veska::Frame_Steps s;
    if (!veska::gif_begin(&s, d, veska::image_pixels_max)) return 0;
    int n = 0;
    // Adds 1 for each complete frame, so a cut-off last frame isn't counted.
    for (const veska::Frame_Record& f : s.frames) n += f.complete;
    return n;
}

Anim_Kind anim_kind(Bytes d) {
    if (d.size() < 6) return Anim_Kind::None;
    if (gif_signature(d)) return gif_count(d) >= 2 ? Anim_Kind::Gif : Anim_Kind::None;
    if (d.size() <= 7) return Anim_Kind::None;
    if (apng_frames(d) >= 2) return Anim_Kind::Apng;
    // The flags byte sits at 20, after the 12-byte RIFF header and the 8-byte chunk header; its
    // bit 2 marks an animation.
    if (d.size() >= 21 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(&d[8], "WEBPVP8X", 8) == 0)
        return (d[20] & 2) ? Anim_Kind::Webp : Anim_Kind::None;
    return Anim_Kind::None;
}

// `a` is reset first and filled only after every check, so after a failure its kind is None and
// `anim_next` gives nothing.
bool anim_open(Bytes d, Anim* a) {
    *a = Anim{};
    const Anim_Kind kind = anim_kind(d);
    if (kind == Anim_Kind::None) return false;
    veska::Frame_Steps s;
    if (!veska::frames_begin(&s, d, pixels_max)) return false;
    std::int64_t count = static_cast<std::int64_t>(s.frames.size());
    // For a GIF only complete frames count: with 5 records and 4 complete, playing ends when
    // `steps.next` reaches 4.
    if (kind == Anim_Kind::Gif) count = gif_count(d);
    if (s.width < 1 || s.height < 1 || s.width > anim_side_max || s.height > anim_side_max ||
        std::int64_t{s.width} * s.height > pixels_max || count < 2 || count > anim_frames_max)
        return false;
    a->kind = kind;
    a->width = s.width;
    a->height = s.height;
    a->count = static_cast<int>(count);
    a->steps = std::move(s);
    return true;
}

std::optional<int> anim_next(Anim* a) {
    if (a->kind == Anim_Kind::None || a->steps.next >= static_cast<std::size_t>(a->count)) return std::nullopt;
    int delay = 0;
    if (!veska::frames_step(&a->steps, &delay)) return std::nullopt;
    // Delays below 20 become 100: 10 gives 100, while 20 and 40 stay.
    return delay < 20 ? 100 : delay;
}

// Leaves the same state as a failed open, so closing twice does no harm.
void anim_close(Anim* a) { *a = Anim{}; }

}  // namespace picdecode
