// The built-in faces: their paths, the compiled-in emoji face and the bytes read once.
#include "veska/text/fonts/builtin_faces.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace veska {

// Reports Missing only when the path does not exist, and other failures to open as Unreadable. An
// empty file is Unreadable as well, so None means at least one byte was read.
Read_Error read_font_file(std::string_view path, std::pmr::vector<std::uint8_t>& out) {
    std::string p(path);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Read_Error::Missing : Read_Error::Unreadable;
    struct stat st {};
    // Examining the open descriptor rather than the path ties the type and size to the file
    // actually read. The type check matters because open also succeeds on a directory.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read_Error::Unreadable;
    }
    if (st.st_size > max_font_file) {
        ::close(fd);
        return Read_Error::Too_Large;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // An error or an early end keeps what has arrived, and out is cut to that length below.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return got == 0 ? Read_Error::Unreadable : Read_Error::None;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::int64_t at) {
    if (at < 0 || at + 4 > static_cast<std::int64_t>(b.size())) return 0;
    // Each of the upper bytes is widened before its shift; a promoted int would overflow for a top
    // byte of 0x80 or more.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Works in two passes for a collection: the first checks every table range and adds up the size,
// the second copies the tables and rewrites their offsets. Any failed check returns with ok false
// and nothing copied.
Face_Bytes sfnt_face_extract(std::span<const std::uint8_t> data, int face, std::pmr::memory_resource* mem) {
    Face_Bytes r{std::pmr::vector<std::uint8_t>(mem), {}, false, false};
    if (data.size() < 4 || std::memcmp(data.data(), "ttcf", 4) != 0) {
        // A plain font is only viewed, so data must outlive the result; face is ignored here.
        r.bytes = data;
        r.ok = data.size() >= 12;
        return r;
    }
    const auto size = static_cast<std::int64_t>(data.size());
    if (face < 0 || face >= static_cast<std::int64_t>(be32(data, 8)) || size < 16 + 4 * std::int64_t{face}) return r;
    std::int64_t o = be32(data, 12 + 4 * std::int64_t{face});
    if (o + 12 > size) return r;
    // The table count is the upper half of this word: 0x000C0080 gives 12.
    std::int64_t n = be32(data, o + 4) >> 16;
    if (n < 1 || n > sfnt_max_tables || o + 12 + 16 * n > size) return r;
    // The tables may overlap inside the file, but a face never needs more than the file
    // holds: their sum is bounded by the file's length.
    std::int64_t total = 12 + 16 * n;
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t rec = o + 12 + 16 * i;
        std::int64_t off = be32(data, rec + 8), len = be32(data, rec + 12);
        if (off + len > size) return r;
        // Tables start on 4-byte boundaries, so a length of 5 takes 8 bytes.
        total += (len + 3) & ~std::int64_t{3};
        // The extra 4 * n leaves room for padding, at most 3 bytes a table, that the source file
        // may not have.
        if (total > size + 4 * n) return r;
    }
    // Filling with zeros first makes the padding between tables zero.
    r.owned_bytes.assign(static_cast<std::size_t>(total), 0);
    std::memcpy(r.owned_bytes.data(), data.data() + o, static_cast<std::size_t>(12 + 16 * n));
    std::int64_t at = 12 + 16 * n;
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t rec = o + 12 + 16 * i;
        std::int64_t off = be32(data, rec + 8), len = be32(data, rec + 12);
        std::memcpy(r.owned_bytes.data() + at, data.data() + off, static_cast<std::size_t>(len));
        // The offset is the third word of a record, so for table 1 it sits at 12 + 16 + 8 = 36.
        // Tags, checksums and lengths stay as copied.
        std::uint8_t* field = r.owned_bytes.data() + 12 + 16 * i + 8;
        field[0] = static_cast<std::uint8_t>(at >> 24);
        field[1] = static_cast<std::uint8_t>(at >> 16);
        field[2] = static_cast<std::uint8_t>(at >> 8);
        field[3] = static_cast<std::uint8_t>(at);
        at += (len + 3) & ~std::int64_t{3};
    }
    // The view points into the result's own vector: a copy of the struct would still view the
    // original's bytes.
    r.bytes = r.owned_bytes;
    r.owned = r.ok = true;
    return r;
}

namespace {

// The colour emoji face (Twemoji Mozilla 0.7.0, COLR version 0) is compiled in; its
// licence is beside it.
const unsigned char emoji_face[] = {
#embed "TwemojiMozilla.ttf"
};

// The text engine reads each slot's own copy, so every slot is an independent Font. An
// empty path is the compiled-in emoji face.
constexpr std::array<std::string_view, font_slot_count> builtins{{
    "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable-Italic.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable-Italic.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable-Italic.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "",
}};

// A once_flag can be neither copied nor moved, so the slots are made in place and stay there.
struct Slot_Bytes {
    std::once_flag once;
    std::pmr::vector<std::uint8_t> bytes;
};

}  // namespace

std::string_view builtin_font_path(Font_Slot slot) {
    return builtins[static_cast<std::size_t>(slot)];
}

std::string_view builtin_family_name(bool mono) {
    return mono ? "JetBrains Mono" : "Inter Variable";
}

std::span<const std::uint8_t> builtin_emoji_face() {
    return emoji_face;
}

std::span<const std::uint8_t> builtin_face_bytes(Font_Slot slot) {
    const auto i = static_cast<std::size_t>(slot);
    if (i >= font_slot_count) return {};
    if (builtins[i].empty()) return emoji_face;
    // Kept for the program's life: fonts parsed from them point into them.
    static auto* faces = new std::array<Slot_Bytes, font_slot_count>;
    Slot_Bytes& f = (*faces)[i];
    // Threads asking for the same slot wait for the one that reads, while other slots load
    // independently. A failed read counts as done: the slot stays empty and is not tried again.
    std::call_once(f.once, [&] {
        if (read_font_file(builtins[i], f.bytes) != Read_Error::None) f.bytes.clear();
    });
    return f.bytes;
}

}  // namespace veska
