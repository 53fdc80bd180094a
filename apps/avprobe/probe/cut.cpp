#include "apps/avprobe/probe/cut.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

extern "C" {
#include <libavutil/crc.h>
}

#include "apps/avprobe/probe/probe.hpp"

namespace avprobe {

namespace {

// Of a tag's bytes, no more than this is read to be cut down (a cover and then some).
constexpr std::size_t tag_bytes_max = cover_bytes_max + (1u << 20);
// A whole comment packet, Tags element or ilst atom read to be cut down: libavformat takes
// no larger one (no block of its own past 64 MiB).
constexpr std::size_t block_max = 64u << 20;

bool pread_all(int fd, void* buf, std::size_t n, std::int64_t at) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got, n -= std::size_t(got), at += got;
    }
    return true;
}

std::uint32_t le32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
std::uint32_t be32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}
std::string le32_bytes(std::uint32_t n) {
    return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)};
}
std::string be32_bytes(std::uint32_t n) {
    return {char(n >> 24), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)};
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    return out;
}

// Which entries of a tag are shown: the first of each kind, always for the kinds the probe
// reads, and of the others as many as make up `tag_entries_max`.
struct Keep {
    std::unordered_set<std::string> kinds;
    int kept = 0;
    bool take(std::string kind, bool wanted) {
        if ((kept >= tag_entries_max && !wanted) || !kinds.insert(std::move(kind)).second) return false;
        ++kept;
        return true;
    }
};

// The names of the text tags the probe reads (Vorbis comments, Matroska's tags, MP4's
// freeform atoms), upper case.
bool wanted_name(std::string_view name) {
    static constexpr std::string_view names[] = {
        "TITLE",    "ARTIST", "ALBUMARTIST",           "ALBUM ARTIST", "ALBUM_ARTIST", "ALBUM",      "GENRE",
        "DATE",     "YEAR",   "TRACKNUMBER",           "TRACK",        "PART_NUMBER",  "DISCNUMBER", "DISC",
        "COMPOSER", "AUTHOR", "METADATA_BLOCK_PICTURE"};
    return std::ranges::find(names, name) != std::end(names);
}

// A cover in a comment is base64: a third larger than the picture.
constexpr std::size_t comment_picture_max = cover_bytes_max / 3 * 4 + 4096;

// ---- ID3v2 ----

std::uint32_t syncsafe(const unsigned char* b) {
    return std::uint32_t(b[0] & 0x7F) << 21 | std::uint32_t(b[1] & 0x7F) << 14 | std::uint32_t(b[2] & 0x7F) << 7 |
           std::uint32_t(b[3] & 0x7F);
}

struct Tag_Shape {
    int version = 0;  // 2, 3 or 4
    unsigned flags = 0;
    std::int64_t body = 0;     // bytes after the header
    std::int64_t frames = 10;  // where the first frame is
    int header = 10;           // a frame's header
};

// The frame at `at` of `data`: its whole length (header included), or 0 at the padding or
// when it runs past the data.
std::size_t frame_length(const Tag_Shape& t, const unsigned char* data, std::size_t at, std::size_t end) {
    const auto h = std::size_t(t.header);
    if (at + h > end || data[at] == 0) return 0;
    const unsigned char* b = data + at;
    const std::size_t body = t.version == 2   ? std::size_t(b[3]) << 16 | std::size_t(b[4]) << 8 | b[5]
                             : t.version == 4 ? syncsafe(b + 4)
                                              : be32(b + 4);
    return body <= end - at - h ? h + body : 0;
}

// Where the ID3v2 tag at `base` ends (its footer included), or -1 when there is none there.
std::int64_t id3_end(const Cut_View& v, std::int64_t base, Tag_Shape* shape = nullptr) {
    unsigned char h[10];
    if (!pread_all(v.fd, h, 10, base) || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4) return -1;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return -1;
    Tag_Shape t{.version = h[3], .flags = h[5], .body = syncsafe(h + 6)};
    t.header = t.version == 2 ? 6 : 10;
    if (shape) *shape = t;
    return std::min(base + 10 + t.body + (t.version == 4 && (t.flags & 0x10) ? 10 : 0), v.size);
}

// The ID3v2 tag at `base` cut down, when it has more than `tag_entries_max` frames: the first
// frame of each kind from its first `tag_bytes_max` bytes, chapters up to `max_chapters`.
// Counting reads frame headers only.
std::optional<Splice> cut_id3(const Cut_View& v, std::int64_t base) {
    Tag_Shape t;
    const std::int64_t rest = id3_end(v, base, &t);
    if (rest < 0) return {};
    const std::int64_t end = 10 + t.body;
    if (t.flags & 0x40) {  // an extended header (in 2.2: compression, which is not read here)
        unsigned char e[4];
        if (t.version == 2 || !pread_all(v.fd, e, 4, base + 10)) return {};
        // Its size counts itself in 2.4, not in 2.3.
        t.frames = t.version == 4 ? 10 + std::int64_t(syncsafe(e)) : 14 + std::int64_t(be32(e));
    }
    int frames = 0;
    for (std::int64_t at = t.frames; frames <= tag_entries_max; ++frames) {
        unsigned char f[10];
        if (at + t.header > end || !pread_all(v.fd, f, std::size_t(t.header), base + at)) break;
        const std::size_t n = frame_length(t, f, 0, std::size_t(end - at));
        if (n == 0) break;
        at += std::int64_t(n);
    }
    if (frames <= tag_entries_max) return {};

    const std::size_t span = std::size_t(std::min<std::int64_t>(end, v.size - base) - t.frames);
    std::string data(std::min(span, tag_bytes_max), '\0');
    if (!pread_all(v.fd, data.data(), data.size(), base + t.frames)) return {};
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    // The frames the probe reads (2.2's names, then 2.3's and 2.4's), wherever they are.
    static constexpr std::string_view read_here[] = {"TT2",  "TP1",  "TP2",  "TAL",  "TCO",  "TYE",  "TRK",  "TPA",
                                                     "TCM",  "PIC",  "TIT2", "TPE1", "TPE2", "TALB", "TCON", "TDRC",
                                                     "TYER", "TRCK", "TPOS", "TCOM", "APIC", "CTOC"};
    std::string kept;
    Keep keep;
    int chapters = 0;
    for (std::size_t at = 0, n; (n = frame_length(t, d, at, data.size())) != 0; at += n) {
        const std::string_view id(data.data() + at, t.version == 2 ? 3 : 4);
        const bool chapter = id == "CHAP" || id == "CHA";
        const bool wanted = std::ranges::find(read_here, id) != std::end(read_here);
        if (chapter ? chapters++ < max_chapters : keep.take(std::string(id), wanted)) kept.append(data, at, n);
    }
    const std::size_t len = kept.size();
    Splice s{.at = base, .len = rest - base, .bytes = std::string("ID3", 3)};
    s.bytes += char(t.version);
    s.bytes += '\0';
    s.bytes += char(t.flags & 0x80);  // unsynchronisation stays; the extended header and footer go
    for (int shift : {21, 14, 7, 0}) s.bytes += char(len >> shift & 0x7F);
    s.bytes += kept;
    return s;
}

// ---- Vorbis comments: FLAC's block, Ogg's packets ----

// `body` (the vendor's length and name, the count, the comments) cut down when it lists more
// than `tag_entries_max` comments: the first of each name, chapters up to two comments each.
std::optional<std::string> cut_comments(std::string_view body) {
    if (body.size() < 8) return {};
    const std::uint32_t vendor = le32(body.data());
    if (vendor > body.size() - 8) return {};
    const std::uint32_t listed = le32(body.data() + 4 + vendor);
    if (listed <= std::uint32_t(tag_entries_max)) return {};
    std::string kept;
    Keep keep;
    std::uint32_t count = 0, chapters = 0;
    for (std::size_t p = 8 + vendor, left = listed; left > 0 && p + 4 <= body.size(); --left) {
        const std::size_t size = le32(body.data() + p);
        if (size > body.size() - p - 4) break;
        const std::string_view entry = body.substr(p + 4, size);
        p += 4 + size;
        std::string name = upper(entry.substr(0, entry.find('=')));
        if (name.starts_with("CHAPTER")) {
            if (chapters++ >= 2u * max_chapters) continue;
        } else {
            if (name == "METADATA_BLOCK_PICTURE" && size > comment_picture_max) continue;
            const bool wanted = wanted_name(name);
            if (!keep.take(std::move(name), wanted)) continue;
        }
        kept.append(entry.data() - 4, 4 + size);
        ++count;
    }
    return std::string(body.substr(0, 4 + vendor)) + le32_bytes(count) + kept;
}

// FLAC's comment block (the stream begins at `base`, after any ID3 tag) cut down.
std::optional<Splice> cut_flac(const Cut_View& v, std::int64_t base) {
    unsigned char b[4];
    if (!pread_all(v.fd, b, 4, base) || std::memcmp(b, "fLaC", 4) != 0) return {};
    std::int64_t at = base + 4;
    std::size_t len = 0;
    for (int blocks = 0;; ++blocks) {
        if (blocks == 128 || at - base > std::int64_t(tag_bytes_max) || !pread_all(v.fd, b, 4, at)) return {};
        len = std::size_t(b[1]) << 16 | std::size_t(b[2]) << 8 | b[3];
        if ((b[0] & 0x7F) == 4) break;
        if (b[0] & 0x80) return {};  // the last block, and no comments
        at += 4 + std::int64_t(len);
    }
    unsigned char n[8];
    if (len < 8 || !pread_all(v.fd, n, 4, at + 4)) return {};
    const std::uint32_t vendor = le32(n);
    if (vendor > len - 8 || !pread_all(v.fd, n + 4, 4, at + 8 + vendor) ||
        le32(n + 4) <= std::uint32_t(tag_entries_max))
        return {};
    std::string data(len, '\0');
    if (!pread_all(v.fd, data.data(), len, at + 4)) return {};
    const auto body = cut_comments(data);
    if (!body) return {};
    Splice s{.at = at, .len = 4 + std::int64_t(len), .bytes = std::string(1, char(b[0]))};
    for (int shift : {16, 8, 0}) s.bytes += char(body->size() >> shift & 0xFF);
    s.bytes += *body;
    return s;
}

// The comment packet of an Ogg Vorbis, Opus or FLAC stream, cut down in place: the packet
// keeps its length (what was cut becomes zeros after the comments, which the formats allow),
// so every page keeps its place and its lacing; the pages that hold it get new checksums.
std::optional<Splice> cut_ogg(const Cut_View& v) {
    unsigned char h[27 + 255];
    const auto page_at = [&](std::int64_t at, std::size_t& payload) {
        if (!pread_all(v.fd, h, 27, at) || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 ||
            !pread_all(v.fd, h + 27, h[26], at + 27))
            return false;
        payload = 0;
        for (int i = 0; i < h[26]; ++i) payload += h[27 + i];
        return true;
    };
    std::size_t payload = 0;
    if (!page_at(0, payload) || !(h[5] & 0x02) || h[26] == 0 || h[27 + h[26] - 1] == 255 || payload < 8) return {};
    const std::uint32_t serial = le32(h + 14);
    unsigned char id[8];
    if (!pread_all(v.fd, id, 8, 27 + h[26])) return {};
    std::string_view magic;  // of the comment packet
    std::size_t skip = 0;    // its bytes before the comments
    bool framing = false;    // it ends in a framing byte
    if (std::memcmp(id, "\x01vorbis", 7) == 0) {
        magic = "\x03vorbis", skip = 7, framing = true;
    } else if (std::memcmp(id, "OpusHead", 8) == 0) {
        magic = "OpusTags", skip = 8;
    } else if (std::memcmp(id,
                           "\x7F"
                           "FLAC",
                           5) == 0) {
        skip = 4;  // a metadata block's header, of a comment block
    } else {
        return {};
    }
    struct Page {
        std::int64_t at;
        std::size_t header, length, bytes;  // the comment packet's bytes, from the payload's start
    };
    std::vector<Page> pages;
    const std::int64_t start = 27 + h[26] + std::int64_t(payload);
    std::int64_t at = start;
    std::size_t packet = 0;
    bool done = false;
    for (int walked = 0; !done; ++walked) {
        // Pages of other streams between the packet's are kept as they are, within bounds.
        if (walked == 65536 || at - start > std::int64_t(2 * block_max) || !page_at(at, payload)) return {};
        const std::size_t header = 27u + h[26];
        if (le32(h + 14) == serial) {
            if (bool(h[5] & 0x01) != (packet > 0)) return {};  // a continuation only after its start
            std::size_t bytes = 0;
            for (int i = 0; i < h[26] && !done; ++i) {
                bytes += h[27 + i];
                done = h[27 + i] < 255;
            }
            pages.push_back({at, header, header + payload, bytes});
            packet += bytes;
            if (packet > block_max) return {};
        }
        at += std::int64_t(header + payload);
        if (at > v.size) return {};
    }
    std::string range(std::size_t(at - start), '\0');
    if (!pread_all(v.fd, range.data(), range.size(), start)) return {};
    std::string pk;
    pk.reserve(packet);
    for (const Page& p : pages) pk.append(range, std::size_t(p.at - start) + p.header, p.bytes);
    if (pk.size() < skip + (framing ? 1 : 0) || pk.compare(0, magic.size(), magic) != 0) return {};
    if (magic.empty() && (pk[0] & 0x7F) != 4) return {};
    const std::size_t end = pk.size() - (framing ? 1 : 0);
    const auto body = cut_comments(std::string_view(pk).substr(skip, end - skip));
    if (!body || body->size() > end - skip) return {};
    std::memcpy(pk.data() + skip, body->data(), body->size());
    std::memset(pk.data() + skip + body->size(), 0, end - skip - body->size());
    const AVCRC* crc = av_crc_get_table(AV_CRC_32_IEEE);
    std::size_t from = 0;
    for (const Page& p : pages) {
        char* page = range.data() + (p.at - start);
        std::memcpy(page + p.header, pk.data() + from, p.bytes);
        from += p.bytes;
        std::memset(page + 22, 0, 4);
        // libavutil's table of this polynomial gives the sum byte-swapped: its big-endian
        // bytes are the little-endian bytes the page stores.
        const std::uint32_t sum = av_crc(crc, 0, reinterpret_cast<const std::uint8_t*>(page), p.length);
        std::memcpy(page + 22, be32_bytes(sum).data(), 4);
    }
    return Splice{.at = start, .len = std::int64_t(range.size()), .bytes = std::move(range)};
}

// ---- a WAVE or AIFF file's ID3 chunk ----

// The chunk holding an ID3v2 tag of more than `tag_entries_max` frames, shown with the tag cut
// down and its size to match.
std::optional<Splice> cut_chunk_id3(const Cut_View& v) {
    unsigned char h[12];
    if (!pread_all(v.fd, h, 12, 0)) return {};
    const bool wave = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
    const bool aiff =
        std::memcmp(h, "FORM", 4) == 0 && (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0);
    if (!wave && !aiff) return {};
    std::int64_t at = 12;
    for (int chunks = 0; chunks < 128 && at + 8 <= v.size; ++chunks) {
        unsigned char c[8];
        if (!pread_all(v.fd, c, 8, at)) return {};
        const std::int64_t len = wave ? le32(c + 4) : be32(c + 4);
        if (std::memcmp(c, "id3 ", 4) == 0 || std::memcmp(c, "ID3 ", 4) == 0) {
            if (auto tag = cut_id3(v, at + 8)) {
                const auto n = std::uint32_t(tag->bytes.size());
                Splice s{.at = at, .len = std::min(8 + len + (len & 1), v.size - at)};
                s.bytes = std::string(reinterpret_cast<const char*>(c), 4) + (wave ? le32_bytes(n) : be32_bytes(n));
                s.bytes += tag->bytes;
                if (n & 1) s.bytes += '\0';
                return s;
            }
        }
        at += 8 + len + (len & 1);
    }
    return {};
}

// ---- Matroska ----

struct Ebml {
    std::uint32_t id = 0;
    std::uint64_t size = 0;
    std::size_t header = 0;  // the ID's and the size's bytes
    bool unknown = false;    // a size of all ones
};

std::optional<Ebml> ebml_at(std::string_view b) {
    if (b.empty() || b[0] == 0) return {};
    const auto first = static_cast<unsigned char>(b[0]);
    const std::size_t id_len = std::size_t(std::countl_zero(first)) + 1;
    if (id_len > 4 || b.size() < id_len + 1 || b[id_len] == 0) return {};
    Ebml e;
    for (std::size_t i = 0; i < id_len; ++i) e.id = e.id << 8 | static_cast<unsigned char>(b[i]);
    const auto s0 = static_cast<unsigned char>(b[id_len]);
    const std::size_t size_len = std::size_t(std::countl_zero(s0)) + 1;
    if (b.size() < id_len + size_len) return {};
    const unsigned mask = 0xFFu >> size_len;
    e.size = s0 & mask;
    e.unknown = e.size == mask;
    for (std::size_t i = 1; i < size_len; ++i) {
        const auto c = static_cast<unsigned char>(b[id_len + i]);
        e.size = e.size << 8 | c;
        e.unknown = e.unknown && c == 0xFF;
    }
    e.header = id_len + size_len;
    return e;
}

// Each child of an element's body, whole (`element`) and its body: false when the body is
// damaged (a child runs past it, or is of unknown size), after the children before it.
bool ebml_children(std::string_view body,
                   const std::function<void(const Ebml&, std::string_view element, std::string_view content)>& each) {
    for (std::size_t at = 0; at < body.size();) {
        const auto e = ebml_at(body.substr(at, 12));
        if (!e || e->unknown || e->size > body.size() - at - e->header) return false;
        each(*e, body.substr(at, e->header + e->size), body.substr(at + e->header, e->size));
        at += e->header + e->size;
    }
    return true;
}

std::string ebml_size8(std::uint64_t n) {
    std::string s(1, '\x01');
    for (int shift = 48; shift >= 0; shift -= 8) s += char(n >> shift & 0xFF);
    return s;
}

constexpr std::uint32_t ebml_void = 0xEC, ebml_crc = 0xBF, mkv_tags = 0x1254C367, mkv_tag = 0x7373,
                        mkv_simple_tag = 0x67C8, mkv_tag_name = 0x45A3;

// A Tags element's body cut down when it holds more than `tag_entries_max` simple tags, of the
// same length: each Tag with its first simple tag of each name, a Void element after them.
std::optional<std::string> cut_mkv_tags(std::string_view body) {
    int simple = 0;
    ebml_children(body, [&](const Ebml& e, std::string_view, std::string_view content) {
        if (e.id == mkv_tag)
            ebml_children(content,
                          [&](const Ebml& c, std::string_view, std::string_view) { simple += c.id == mkv_simple_tag; });
    });
    if (simple <= tag_entries_max) return {};
    std::string out;
    Keep keep;
    ebml_children(body, [&](const Ebml& e, std::string_view, std::string_view content) {
        if (e.id != mkv_tag) return;
        std::string inner;
        bool any = false;
        ebml_children(content, [&](const Ebml& c, std::string_view element, std::string_view tag) {
            if (c.id == ebml_void || c.id == ebml_crc) return;
            if (c.id != mkv_simple_tag) {
                inner += element;  // its targets
                return;
            }
            std::string name;
            ebml_children(tag, [&](const Ebml& n, std::string_view, std::string_view text) {
                if (n.id == mkv_tag_name && name.empty()) name = upper(text.substr(0, text.find('\0')));
            });
            const bool wanted = wanted_name(name);
            if (!keep.take(std::move(name), wanted)) return;
            inner += element;
            any = true;
        });
        if (any) out += "\x73\x73" + ebml_size8(inner.size()) + inner;
    });
    if (out.size() > body.size()) return {};
    const std::size_t room = body.size() - out.size();
    if (room >= 9) {
        out += "\xEC" + ebml_size8(room - 9);
    } else if (room >= 2) {
        out += char(ebml_void);
        out += char(0x80 | (room - 2));
    } else if (room == 1) {
        return {};
    }
    out.resize(body.size(), '\0');
    return out;
}

std::vector<Splice> cut_matroska(const Cut_View& v) {
    std::string b(16, '\0');
    const auto element_at = [&](std::int64_t at) -> std::optional<Ebml> {
        const std::size_t n = std::size_t(std::clamp<std::int64_t>(v.size - at, 0, 16));
        if (n < 2 || !pread_all(v.fd, b.data(), n, at)) return {};
        return ebml_at(std::string_view(b).substr(0, n));
    };
    const auto head = element_at(0);
    if (!head || head->id != 0x1A45DFA3 || head->unknown) return {};
    const std::int64_t segment = std::int64_t(head->header + head->size);
    const auto seg = element_at(segment);
    if (!seg || seg->id != 0x18538067) return {};
    const std::int64_t data = segment + std::int64_t(seg->header);
    const std::int64_t end = seg->unknown ? v.size : std::min<std::int64_t>(v.size, data + std::int64_t(seg->size));
    // The Tags elements before the first cluster and those the seek heads point to, as
    // libavformat finds them.
    std::vector<std::int64_t> tags;
    for (std::int64_t at = data, n = 0; at < end && n < 1024; ++n) {
        const auto e = element_at(at);
        if (!e || e->unknown || e->id == 0x1F43B675) break;
        if (e->id == mkv_tags) tags.push_back(at);
        if (e->id == 0x114D9B74 && e->size <= (1u << 20)) {
            std::string heads(e->size, '\0');
            if (pread_all(v.fd, heads.data(), heads.size(), at + std::int64_t(e->header)))
                ebml_children(heads, [&](const Ebml& s, std::string_view, std::string_view seek) {
                    if (s.id != 0x4DBB) return;
                    bool of_tags = false;
                    std::uint64_t pos = 0;
                    ebml_children(seek, [&](const Ebml& f, std::string_view, std::string_view value) {
                        if (f.id == 0x53AB) of_tags = value == "\x12\x54\xC3\x67";
                        if (f.id == 0x53AC && value.size() <= 8)
                            for (char c : value) pos = pos << 8 | static_cast<unsigned char>(c);
                    });
                    if (of_tags && pos < std::uint64_t(v.size)) tags.push_back(data + std::int64_t(pos));
                });
        }
        at += std::int64_t(e->header + e->size);
    }
    std::ranges::sort(tags);
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    std::vector<Splice> out;
    for (std::int64_t at : tags) {
        if (out.size() == 4) break;
        const auto e = element_at(at);
        if (!e || e->id != mkv_tags || e->unknown || e->size > block_max ||
            std::int64_t(e->size) > v.size - at - std::int64_t(e->header))
            continue;
        if (!out.empty() && at < out.back().at + out.back().len) continue;
        std::string body(e->size, '\0');
        if (!pread_all(v.fd, body.data(), body.size(), at + std::int64_t(e->header))) continue;
        if (auto cut = cut_mkv_tags(body))
            out.push_back(
                {.at = at + std::int64_t(e->header), .len = std::int64_t(body.size()), .bytes = std::move(*cut)});
    }
    return out;
}

// ---- MP4 ----

struct Box {
    std::int64_t at = 0, size = 0;
    int header = 8;
};

// The first box of `type` among those in [from, end), looking at no more than 1,024.
std::optional<Box> mp4_child(const Cut_View& v, std::int64_t from, std::int64_t end, std::string_view type) {
    for (int n = 0; n < 1024 && from + 8 <= end; ++n) {
        unsigned char b[16];
        if (!pread_all(v.fd, b, 8, from)) return {};
        Box box{.at = from, .size = be32(b)};
        if (box.size == 1) {
            if (from + 16 > end || !pread_all(v.fd, b + 8, 8, from + 8)) return {};
            const std::uint64_t big = std::uint64_t(be32(b + 8)) << 32 | be32(b + 12);
            if (big > std::uint64_t(end - from)) return {};
            box.size = std::int64_t(big), box.header = 16;
        } else if (box.size == 0) {
            box.size = end - from;
        }
        if (box.size < box.header || box.size > end - from) return {};
        if (std::string_view(reinterpret_cast<const char*>(b + 4), 4) == type) return box;
        from += box.size;
    }
    return {};
}

// The MP4 file's moov/udta/meta/ilst atom cut down when it holds more than `tag_entries_max`
// entries: the first of each kind (a freeform atom's kind is its name), a free atom after it
// in the meta atom to keep its length.
std::optional<Splice> cut_mp4(const Cut_View& v) {
    unsigned char t[8];
    if (!pread_all(v.fd, t, 8, 0) || std::memcmp(t + 4, "ftyp", 4) != 0) return {};
    auto moov = mp4_child(v, 0, v.size, "moov");
    if (!moov) return {};
    auto udta = mp4_child(v, moov->at + moov->header, moov->at + moov->size, "udta");
    if (!udta) return {};
    auto meta = mp4_child(v, udta->at + udta->header, udta->at + udta->size, "meta");
    if (!meta) return {};
    // A full box (version and flags first), but for QuickTime's, whose first child follows.
    std::int64_t children = meta->at + meta->header;
    unsigned char m[8];
    if (!pread_all(v.fd, m, 8, children)) return {};
    if (std::memcmp(m + 4, "hdlr", 4) != 0) children += 4;
    auto ilst = mp4_child(v, children, meta->at + meta->size, "ilst");
    if (!ilst || std::size_t(ilst->size) > block_max) return {};
    std::string body(std::size_t(ilst->size - ilst->header), '\0');
    if (!pread_all(v.fd, body.data(), body.size(), ilst->at + ilst->header)) return {};
    // The atoms: each one's kind, and where it is.
    struct Atom {
        std::size_t at, size;
        std::string kind;
    };
    std::vector<Atom> atoms;
    for (std::size_t at = 0; at + 8 <= body.size();) {
        const std::size_t size = be32(body.data() + at);
        if (size < 8 || size > body.size() - at) break;
        std::string kind = body.substr(at + 4, 4);
        if (kind == "----") {
            // Its name atom (after the version and flags) names it.
            for (std::size_t in = at + 8; in + 12 <= at + size;) {
                const std::size_t n = be32(body.data() + in);
                if (n < 8 || n > at + size - in) break;
                if (body.compare(in + 4, 4, "name") == 0 && n >= 12) {
                    kind = upper(std::string_view(body).substr(in + 12, n - 12));
                    break;
                }
                in += n;
            }
        }
        atoms.push_back({at, size, std::move(kind)});
        at += size;
    }
    if (atoms.size() <= std::size_t(tag_entries_max)) return {};
    static constexpr std::string_view read_here[] = {"\xA9nam",
                                                     "\xA9"
                                                     "ART",
                                                     "aART",
                                                     "\xA9"
                                                     "alb",
                                                     "\xA9gen",
                                                     "\xA9"
                                                     "day",
                                                     "trkn",
                                                     "disk",
                                                     "\xA9wrt",
                                                     "covr"};
    std::string kept;
    Keep keep;
    for (Atom& a : atoms) {
        const bool wanted = std::ranges::find(read_here, a.kind) != std::end(read_here) || wanted_name(a.kind);
        if (keep.take(std::move(a.kind), wanted)) kept.append(body, a.at, a.size);
    }
    const std::size_t room = std::size_t(ilst->size) - 8 - kept.size();
    if (room != 0 && room < 8) return {};
    Splice s{.at = ilst->at, .len = ilst->size, .bytes = be32_bytes(std::uint32_t(8 + kept.size())) + "ilst" + kept};
    if (room != 0) s.bytes += be32_bytes(std::uint32_t(room)) + "free" + std::string(room - 8, '\0');
    return s;
}

}  // namespace

int open_regular(const char* path, std::int64_t& size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = st.st_size;
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

Cut_View cut_view(int fd, std::int64_t size) {
    Cut_View v{.fd = fd, .size = size};
    // The ID3v2 tags in front of the file, one after another as libavformat reads them.
    std::int64_t after_id3 = 0;
    for (int n = 0; n < 16; ++n) {
        const std::int64_t end = id3_end(v, after_id3);
        if (end < 0) break;
        if (auto s = cut_id3(v, after_id3)) v.splices.push_back(std::move(*s));
        after_id3 = end;
    }
    if (auto s = cut_flac(v, after_id3)) {
        v.splices.push_back(std::move(*s));
    } else if (after_id3 == 0) {
        if (auto o = cut_ogg(v))
            v.splices.push_back(std::move(*o));
        else if (auto c = cut_chunk_id3(v))
            v.splices.push_back(std::move(*c));
        else if (auto m = cut_mp4(v))
            v.splices.push_back(std::move(*m));
        else
            v.splices = cut_matroska(v);
    }
    return v;
}

std::int64_t view_size(const Cut_View& v) {
    std::int64_t n = v.size;
    for (const Splice& s : v.splices) n += std::int64_t(s.bytes.size()) - s.len;
    return n;
}

std::int64_t view_read(const Cut_View& v, std::int64_t pos, void* buf, std::size_t n) {
    // The file up to each splice, the splice's bytes, and so on, then the rest of the file.
    std::int64_t shown = 0, file = 0;  // where the piece begins in the view and in the file
    for (const Splice& s : v.splices) {
        if (pos < shown + (s.at - file)) {
            n = std::size_t(std::min<std::int64_t>(std::int64_t(n), shown + (s.at - file) - pos));
            break;
        }
        shown += s.at - file;
        const auto len = std::int64_t(s.bytes.size());
        if (pos < shown + len) {
            const std::size_t k = std::size_t(std::min<std::int64_t>(std::int64_t(n), shown + len - pos));
            std::memcpy(buf, s.bytes.data() + (pos - shown), k);
            return std::int64_t(k);
        }
        shown += len;
        file = s.at + s.len;
    }
    ssize_t got;
    do got = ::pread(v.fd, buf, n, file + (pos - shown));
    while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : got;
}

}  // namespace avprobe
