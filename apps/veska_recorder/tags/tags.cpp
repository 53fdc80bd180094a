// The words of a recording, kept in its own Opus comment header as TRANSCRIPT. The writer
// replaces the comment header in place: the Ogg pages are split, the new header packet is
// paged with fresh checksums, the sound pages behind it are copied byte for byte (only
// renumbered and checksummed again when the header's page count changes), and the result
// is read back from a hidden file before it takes the recording's place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opusfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <format>

#include "apps/veska_recorder/core/state.hpp"
#include "sys/files/small_file.hpp"

namespace veska_recorder {

namespace {

// Rewriting starts from the whole recording in memory. split_pages checks the framing and returns
// pages that hold offsets and views into that string, so the string has to outlive them.
// transcript_write joins the old comment packet from its pages, has tags_with build the new one
// and packet_pages frame it, then appends the sound pages. Failures before the final rename leave
// the recording untouched and come back as a phrase; an empty string means success.
constexpr std::size_t page_header = 27;

// Entry i is the remainder of byte i after eight shifts from the top. For i = 1, seven shifts give
// 0x80000000 and the eighth leaves the polynomial itself, 0x04C11DB7.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x8000'0000u) ? (r << 1) ^ 0x04C1'1DB7u : r << 1;
        t[i] = r;
    }
    return t;
}();

// Ogg's variant of CRC-32 takes the highest bit first, starts from zero and has no final
// inversion, so a common zlib-style crc32 would give other values.
std::uint32_t ogg_crc(std::string_view bytes) {
    std::uint32_t crc = 0;
    for (unsigned char c : bytes) crc = (crc << 8) ^ crc_table[((crc >> 24) ^ c) & 0xFF];
    return crc;
}

// The page at `at` in `file` with its CRC field set afresh.
void seal_page(std::string& file, std::size_t at, std::size_t size) {
    // The checksum is defined over the page with this field zero, so the old value has to go
    // before the sum is taken.
    put32(file, at + 22, 0);
    put32(file, at + 22, ogg_crc(std::string_view(file).substr(at, size)));
}

struct Page {
    std::size_t offset = 0, header = 0, body = 0;
    std::uint32_t serial = 0, sequence = 0;
    std::string_view lacing;
    std::size_t size() const { return header + body; }
    // A lace of 255 means the packet goes on, so a page without laces also counts as one where no
    // packet ends.
    unsigned last_lace() const { return lacing.empty() ? 255 : std::uint8_t(lacing.back()); }
};

// Pages must follow one another without a gap up to the last byte; a cut page or stray bytes give
// nullopt. An empty file gives an empty list, which the caller has to refuse itself.
std::optional<std::vector<Page>> split_pages(std::string_view file) {
    std::vector<Page> pages;
    std::size_t at = 0;
    while (at < file.size()) {
        // The size test comes first because the other two read bytes of the header. Subtracting
        // from the file size can't wrap here, as the loop keeps `at` below it.
        if (file.size() - at < page_header || file.substr(at, 4) != "OggS" || file[at + 4] != 0) return std::nullopt;
        const std::size_t segments = std::uint8_t(file[at + 26]);
        if (file.size() - at < page_header + segments) return std::nullopt;
        Page p{.offset = at, .header = page_header + segments};
        p.lacing = file.substr(at + page_header, segments);
        // The body length is the sum of the laces: 255, 255, 10 makes 520 bytes.
        for (char c : p.lacing) p.body += std::uint8_t(c);
        if (file.size() - at - p.header < p.body) return std::nullopt;
        p.serial = le32(file, at + 14);
        p.sequence = le32(file, at + 18);
        pages.push_back(p);
        at += p.size();
    }
    return pages;
}

std::string_view body_of(std::string_view file, const Page& p) {
    return file.substr(p.offset + p.header, p.body);
}

// A file renamed over the path shows up as another inode, and a write in place as another size or
// modification time.
struct File_Id {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const File_Id& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
std::optional<File_Id> file_id(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return File_Id{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// write may take only part of the bytes, so the rest is offered again. An interrupted call is
// retried, while a result of zero counts as failure rather than looping forever.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

// The casts to uint8_t keep bytes above 127 from being sign-extended into the higher ones. Callers
// must make sure that four bytes exist at `at`.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char(v >> (8 * i) & 0xFF);
}

// Builds a new comment packet with the vendor string and other comments in their old order and the
// transcript last. Gives nullopt when a stored length runs past the packet.
std::optional<std::string> tags_with(std::string_view packet, std::string_view text) {
    if (packet.size() < 12) return std::nullopt;
    const std::size_t vendor = le32(packet, 8);
    if (vendor > packet.size() - 12 || packet.size() - 12 - vendor < 4) return std::nullopt;
    const std::size_t count = le32(packet, 12 + vendor);
    std::size_t at = 16 + vendor;
    // Each comment takes at least its four length bytes, so a count above the bytes left is
    // refused before the loop.
    if (packet.size() - at < count) return std::nullopt;
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < count; ++i) {
        if (packet.size() - at < 4) return std::nullopt;
        const std::size_t len = le32(packet, at);
        if (packet.size() - at - 4 < len) return std::nullopt;
        const std::string_view c = packet.substr(at + 4, len);
        at += 4 + len;
        // Without an equals sign the key is the whole comment; the npos test below then keeps such
        // an entry.
        const std::string_view key = c.substr(0, c.find('='));
        constexpr std::string_view ours = "TRANSCRIPT";
        const bool transcript =
            c.find('=') != std::string_view::npos && key.size() == ours.size() &&
            std::equal(key.begin(), key.end(), ours.begin(), [](char a, char b) { return std::toupper(a) == b; });
        if (!transcript) kept.push_back(c);
    }
    // By the Opus header rules, data after the comments is to be preserved only if the lowest bit
    // of its first byte is set. Other padding is dropped.
    std::string_view trailing = packet.substr(at);
    if (trailing.empty() || !(std::uint8_t(trailing[0]) & 1)) trailing = {};

    std::string out(packet.substr(0, 12 + vendor));
    auto add32 = [&](std::size_t v) {
        out.append(4, '\0');
        put32(out, out.size() - 4, std::uint32_t(v));
    };
    // Empty text adds no entry, so writing it removes the transcript.
    add32(kept.size() + (text.empty() ? 0 : 1));
    for (std::string_view c : kept) {
        add32(c.size());
        out += c;
    }
    if (!text.empty()) {
        add32(11 + text.size());
        out += "TRANSCRIPT=";
        out += text;
    }
    out += trailing;
    return out;
}

std::size_t packet_pages(std::string& out, std::string_view packet, std::uint32_t serial) {
    // A packet ends with a lace below 255, even if that is zero: 510 bytes give 255, 255, 0. For
    // 70,000 bytes there are 275 laces, 255 on the first page and 20 on the second.
    std::string lacing(packet.size() / 255, char(255));
    lacing += char(packet.size() % 255);
    std::size_t pages = 0, body_at = 0;
    for (std::size_t seg = 0; seg < lacing.size(); seg += 255, ++pages) {
        const std::string_view laces = std::string_view(lacing).substr(seg, 255);
        const bool last = seg + laces.size() == lacing.size();
        std::size_t body = 0;
        for (char c : laces) body += std::uint8_t(c);
        const std::size_t at = out.size();
        out += "OggS";
        out += char(0);
        // The flag 0x01 marks a page that continues a packet from the page before.
        out += char(pages == 0 ? 0x00 : 0x01);
        // The granule position is all ones on a page where no packet ends, and zero on the last
        // header page.
        out.append(8, last ? char(0) : char(0xFF));
        out.append(12, '\0');
        put32(out, at + 14, serial);
        // Page 0 is the identification header, so the comment pages count from 1.
        put32(out, at + 18, std::uint32_t(1 + pages));
        out += char(laces.size());
        out += laces;
        out += packet.substr(body_at, body);
        body_at += body;
        seal_page(out, at, out.size() - at);
    }
    return pages;
}

// Counts samples per channel at 48 kHz over the whole file; a negative result means that the
// length isn't known.
std::int64_t opus_length(const std::string& path) {
    int err = 0;
    OggOpusFile* f = op_open_file(path.c_str(), &err);
    if (!f) return -1;
    const std::int64_t n = op_pcm_total(f, -1);
    op_free(f);
    return n;
}

std::string transcript_read(const std::string& path) {
    int err = 0;
    OggOpusFile* f = op_open_file(path.c_str(), &err);
    if (!f) return {};
    const char* v = opus_tags_query(op_tags(f, -1), "TRANSCRIPT", 0);
    // The tags belong to the open file, so the text is copied before op_free. It is read as a C
    // string and ends at the first NUL.
    std::string r = v ? v : "";
    op_free(f);
    return r;
}

std::string transcript_write(const std::string& path, std::string_view text) {
    // Taken before the bytes are read, so that a replacement during the read is noticed too.
    const std::optional<File_Id> read_as = file_id(path);
    bool read_ok = false;
    const std::string file = files::read_small_file(path, std::size_t(1) << 32, &read_ok);
    if (!read_ok || !read_as) return "it couldn't be read";
    const std::optional<std::vector<Page>> pages = split_pages(file);
    constexpr std::string_view not_ours = "it isn't a recording that can be added to";
    if (!pages || pages->size() < 3) return std::string(not_ours);
    const Page& head = (*pages)[0];
    if (head.body < 19 || body_of(file, head).substr(0, 8) != "OpusHead" || head.last_lace() >= 255)
        return "it isn't an Opus recording";
    std::string old_packet;
    std::size_t first_sound = 0;
    for (std::size_t i = 1; i < pages->size(); ++i) {
        const Page& p = (*pages)[i];
        if (p.serial != head.serial) return "it has more than one stream in it";
        old_packet += body_of(file, p);
        if (p.last_lace() < 255) {
            // A smaller lace before the last one means another packet begins on this page. Its
            // bytes would be lost when the comment pages are replaced.
            for (std::size_t k = 0; k + 1 < p.lacing.size(); ++k)
                if (std::uint8_t(p.lacing[k]) != 255) return "its tags share a page with its sound";
            first_sound = i + 1;
            break;
        }
    }
    // Zero can stand for not found, since the earliest possible value is 2.
    if (first_sound == 0) return "its tags couldn't be read";
    if (old_packet.size() < 16 || !old_packet.starts_with("OpusTags")) return "its tags couldn't be read";
    for (std::size_t i = first_sound; i < pages->size(); ++i)
        if ((*pages)[i].serial != head.serial) return "it has more than one stream in it";
    const std::optional<std::string> packet = tags_with(old_packet, text);
    if (!packet) return "its tags couldn't be read";

    std::string out;
    out.reserve(file.size() + packet->size() + 1024);
    out += std::string_view(file).substr(0, head.size());
    // New comment pages minus old ones: growing from one to two gives 1, so sound page 2 becomes
    // 3.
    const std::int64_t shift = std::int64_t(packet_pages(out, *packet, head.serial)) - std::int64_t(first_sound - 1);
    for (std::size_t i = first_sound; i < pages->size(); ++i) {
        const Page& p = (*pages)[i];
        const std::size_t at = out.size();
        out += std::string_view(file).substr(p.offset, p.size());
        if (shift != 0) {
            put32(out, at + 18, std::uint32_t(std::int64_t(p.sequence) + shift));
            seal_page(out, at, p.size());
        }
    }

    const std::int64_t length = opus_length(path);
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // The same folder keeps the later rename within one file system, where it swaps the files in
    // one step.
    const std::string tmp = std::format("{}/.{}.{}.tagging.opus", dir, display_name(path), ::getpid());
    // O_EXCL makes an existing file of this name an error, and returning here without unlink
    // leaves that file alone.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "it couldn't be written to";
    const bool written = write_all(fd, out);
    // The data has to reach the disk before the rename, or a crash could leave the recording's
    // name on an incomplete file.
    const bool flushed = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!flushed) {
        ::unlink(tmp.c_str());
        return "the disk is full";
    }
    if (length < 0 || opus_length(tmp) != length || transcript_read(tmp) != text) {
        ::unlink(tmp.c_str());
        return "it didn't read back as it should, so it was left as it was";
    }
    // A trim or another write that replaced the recording meanwhile is not undone.
    if (file_id(path) != read_as) {
        ::unlink(tmp.c_str());
        // A recording that has vanished ends up here as well, because nullopt differs from the
        // identity taken at the start.
        return "it was changed while its words were being added, so it was left as it was";
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return "it couldn't be written to";
    }
    return {};
}

}  // namespace veska_recorder
