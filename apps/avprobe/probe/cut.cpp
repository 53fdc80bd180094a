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

// Of one tag, no more than this is read to be cut down: libavformat takes no larger block.
constexpr std::size_t tag_read_max = 64u << 20;
// A tag of more bytes than this is shown cut down whatever its count (libavformat's buffer
// for an Ogg packet doubles past it into a block it refuses), and what is kept of a tag is
// held to it.
constexpr std::size_t tag_kept_max = 32u << 20;
// Every read of one file's cut, headers walked and tags read: past this it cuts no more.
constexpr std::int64_t cut_read_max = std::int64_t{256} << 20;
// A header is looked at through a window of this many bytes of the file.
constexpr std::size_t window_bytes = 4096;

// The file as the cut reads it: headers through a small window, so that walking many small
// ones costs one read every few kilobytes, and every byte read counted against the budget.
struct Source {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t spent = 0;  // bytes read
    std::int64_t window_at = 0;
    std::string window;  // the file's bytes from `window_at`

    // `n` bytes at `at`; false when the file ends before them, a read fails or the budget is spent.
    bool read(void* buf, std::size_t n, std::int64_t at) {
        if (at < 0 || n > std::size_t(size) || at > size - std::int64_t(n)) return false;
        if (std::int64_t(n) > cut_read_max - spent) return false;
        spent += std::int64_t(n);
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            const ssize_t got = ::pread(fd, p, n, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got, n -= std::size_t(got), at += got;
        }
        return true;
    }
    // `n` bytes at `at` (n ≤ window_bytes), valid until the next look; null as `read` fails.
    const unsigned char* peek(std::int64_t at, std::size_t n) {
        if (at < 0 || n > window_bytes || at > size - std::int64_t(n)) return nullptr;
        if (at < window_at || at + std::int64_t(n) > window_at + std::int64_t(window.size())) {
            window.resize(std::size_t(std::min<std::int64_t>(std::int64_t(window_bytes), size - at)));
            if (!read(window.data(), window.size(), at)) {
                window.clear();
                return nullptr;
            }
            window_at = at;
        }
        return reinterpret_cast<const unsigned char*>(window.data()) + (at - window_at);
    }
};

std::uint32_t le32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
std::uint32_t be32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}
std::uint64_t le64(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::uint64_t(le32(b)) | std::uint64_t(le32(b + 4)) << 32;
}
std::string le32_bytes(std::uint32_t n) {
    return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)};
}
std::string le64_bytes(std::uint64_t n) {
    return le32_bytes(std::uint32_t(n)) + le32_bytes(std::uint32_t(n >> 32));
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
// reads, and of the others as many as make up `tag_entries_max`, within `tag_kept_max` bytes.
struct Keep {
    std::unordered_set<std::string> kinds;
    int kept = 0;
    std::size_t bytes = 0;
    // Room for `n` more bytes, taken.
    bool room(std::size_t n) {
        if (n > tag_kept_max - bytes) return false;
        bytes += n;
        return true;
    }
    bool take(std::string kind, bool wanted, std::size_t n) {
        if ((kept >= tag_entries_max && !wanted) || kinds.contains(kind) || !room(n)) return false;
        kinds.insert(std::move(kind));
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
std::int64_t id3_end(Source& src, std::int64_t base, Tag_Shape* shape = nullptr) {
    const unsigned char* h = src.peek(base, 10);
    if (!h || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4) return -1;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return -1;
    Tag_Shape t{.version = h[3], .flags = h[5], .body = syncsafe(h + 6)};
    t.header = t.version == 2 ? 6 : 10;
    if (shape) *shape = t;
    return std::min(base + 10 + t.body + (t.version == 4 && (t.flags & 0x10) ? 10 : 0), src.size);
}

// The ID3v2 tag at `base` cut down, when it has more than `tag_entries_max` frames or more
// than `tag_kept_max` bytes: the first frame of each kind from its first `tag_read_max`
// bytes, chapters up to `max_chapters`. Counting reads frame headers only.
std::optional<Splice> cut_id3(Source& src, std::int64_t base) {
    Tag_Shape t;
    const std::int64_t rest = id3_end(src, base, &t);
    if (rest < 0) return {};
    const std::int64_t end = 10 + t.body;
    if (t.flags & 0x40) {  // an extended header (in 2.2: compression, which is not read here)
        const unsigned char* e = src.peek(base + 10, 4);
        if (t.version == 2 || !e) return {};
        // Its size counts itself in 2.4, not in 2.3.
        t.frames = t.version == 4 ? 10 + std::int64_t(syncsafe(e)) : 14 + std::int64_t(be32(e));
    }
    int frames = 0;
    for (std::int64_t at = t.frames; frames <= tag_entries_max; ++frames) {
        const unsigned char* f = at + t.header > end ? nullptr : src.peek(base + at, std::size_t(t.header));
        const std::size_t n = f ? frame_length(t, f, 0, std::size_t(end - at)) : 0;
        if (n == 0) break;
        at += std::int64_t(n);
    }
    const std::int64_t span = std::min<std::int64_t>(end, src.size - base) - t.frames;
    if (span <= 0 || (frames <= tag_entries_max && span <= std::int64_t(tag_kept_max))) return {};

    std::string data(std::size_t(std::min<std::int64_t>(span, std::int64_t(tag_read_max))), '\0');
    if (!src.read(data.data(), data.size(), base + t.frames)) return {};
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
        bool shown;
        if (chapter) {
            shown = chapters < max_chapters && keep.room(n);
            chapters += shown;
        } else {
            shown = keep.take(std::string(id), wanted, n);
        }
        if (shown) kept.append(data, at, n);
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

// A vendor's name longer than this is left out of comments that are cut down.
constexpr std::size_t vendor_max = 4096;

// `body` (the vendor's length and name, the count, the comments; perhaps only the start of
// them) cut down when it lists more than `tag_entries_max` comments, or whatever it lists
// when `always`: the first of each name, chapters up to two comments each, as far as `body`
// holds them whole.
std::optional<std::string> cut_comments(std::string_view body, bool always) {
    std::uint32_t listed = 0;
    std::size_t p = body.size();
    std::string head = le32_bytes(0);  // no vendor's name
    if (body.size() >= 8 && le32(body.data()) <= body.size() - 8) {
        const std::uint32_t vendor = le32(body.data());
        listed = le32(body.data() + 4 + vendor);
        p = 8 + vendor;
        if (vendor <= vendor_max) head = body.substr(0, 4 + vendor);
    } else if (!always) {
        return {};
    }
    if (listed <= std::uint32_t(tag_entries_max) && !always) return {};
    std::string kept;
    Keep keep;
    std::uint32_t count = 0, chapters = 0;
    for (std::size_t left = listed; left > 0 && p + 4 <= body.size(); --left) {
        const std::size_t size = le32(body.data() + p);
        if (size > body.size() - p - 4) break;
        const std::string_view entry = body.substr(p + 4, size);
        p += 4 + size;
        std::string name = upper(entry.substr(0, entry.find('=')));
        if (name.starts_with("CHAPTER")) {
            if (chapters >= 2u * max_chapters || !keep.room(4 + size)) continue;
            ++chapters;
        } else {
            if (name == "METADATA_BLOCK_PICTURE" && size > comment_picture_max) continue;
            const bool wanted = wanted_name(name);
            if (!keep.take(std::move(name), wanted, 4 + size)) continue;
        }
        kept.append(entry.data() - 4, 4 + size);
        ++count;
    }
    return head + le32_bytes(count) + kept;
}

// FLAC's comment block (the stream begins at `base`, after any ID3 tag) cut down. The blocks
// before it are walked by their headers, however many and however large.
std::optional<Splice> cut_flac(Source& src, std::int64_t base) {
    const unsigned char* b = src.peek(base, 4);
    if (!b || std::memcmp(b, "fLaC", 4) != 0) return {};
    std::int64_t at = base + 4;
    std::size_t len = 0;
    unsigned char type = 0;
    for (;;) {
        if (!(b = src.peek(at, 4))) return {};
        type = b[0];
        len = std::size_t(b[1]) << 16 | std::size_t(b[2]) << 8 | b[3];
        if ((type & 0x7F) == 4) break;
        if (type & 0x80) return {};  // the last block, and no comments
        at += 4 + std::int64_t(len);
    }
    const unsigned char* n = len < 8 ? nullptr : src.peek(at + 4, 4);
    const std::uint32_t vendor = n ? le32(n) : 0;
    if (!n || vendor > len - 8 || !(n = src.peek(at + 8 + vendor, 4)) || le32(n) <= std::uint32_t(tag_entries_max))
        return {};
    std::string data(len, '\0');
    if (!src.read(data.data(), len, at + 4)) return {};
    const auto body = cut_comments(data, false);
    if (!body) return {};
    Splice s{.at = at, .len = 4 + std::int64_t(len), .bytes = std::string(1, char(type))};
    for (int shift : {16, 8, 0}) s.bytes += char(body->size() >> shift & 0xFF);
    s.bytes += *body;
    return s;
}

struct Ogg_Page {
    std::int64_t at = 0;
    std::size_t header = 0, payload = 0;
    unsigned char flags = 0;
    std::uint32_t serial = 0, seq = 0;
    std::uint64_t granule = 0;
    std::string lacing;
    std::int64_t end() const { return at + std::int64_t(header + payload); }
};

std::optional<Ogg_Page> ogg_page_at(Source& src, std::int64_t at) {
    const unsigned char* h = src.peek(at, 27);
    if (!h || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return {};
    Ogg_Page p{.at = at,
               .header = 27u + h[26],
               .flags = h[5],
               .serial = le32(h + 14),
               .seq = le32(h + 18),
               .granule = le64(h + 6)};
    const std::size_t segments = h[26];
    if (segments > 0) {
        const unsigned char* l = src.peek(at + 27, segments);
        if (!l) return {};
        p.lacing.assign(reinterpret_cast<const char*>(l), segments);
    }
    for (char c : p.lacing) p.payload += static_cast<unsigned char>(c);
    if (p.end() > src.size) return {};
    return p;
}

// An Ogg page of `serial` holding `lacing` and `payload`, its checksum made.
std::string ogg_page(unsigned char flags, std::uint64_t granule, std::uint32_t serial, std::uint32_t seq,
                     std::string_view lacing, std::string_view payload) {
    std::string page = "OggS";
    page += '\0';
    page += char(flags);
    page += le64_bytes(granule) + le32_bytes(serial) + le32_bytes(seq) + std::string(4, '\0');
    page += char(lacing.size());
    page += lacing;
    page += payload;
    // libavutil's table of this polynomial gives the sum byte-swapped: its big-endian bytes
    // are the little-endian bytes the page stores.
    const std::uint32_t sum =
        av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
    page.replace(22, 4, be32_bytes(sum));
    return page;
}

// The packet laid out on pages of its own from sequence number `seq`: the last page, where
// it ends, of granule position `granule`, the others of none.
std::string ogg_pages(std::string_view packet, std::uint32_t serial, std::uint32_t seq, std::uint64_t granule) {
    std::string out;
    std::size_t from = 0;
    bool continued = false, ended = false;
    while (!ended) {
        std::string lacing;
        const std::size_t start = from;
        while (lacing.size() < 255 && !ended) {
            const std::size_t n = std::min<std::size_t>(packet.size() - from, 255);
            lacing += char(n);
            from += n;
            ended = n < 255;
        }
        out += ogg_page(continued ? 0x01 : 0x00, ended ? granule : ~std::uint64_t{0}, serial, seq++, lacing,
                        packet.substr(start, from - start));
        continued = true;
    }
    return out;
}

// The comment packet of an Ogg Vorbis, Opus or FLAC stream cut down, on pages of its own
// where its pages were: of those pages, the one where the packet ends keeps the packets after
// it on a page of its own. Ogg keeps no offsets, so nothing after it has to keep its place;
// the pages of other streams between the packet's stay as they are (within bounds).
std::vector<Splice> cut_ogg(Source& src) {
    const auto first = ogg_page_at(src, 0);
    if (!first || !(first->flags & 0x02) || first->lacing.empty() || first->lacing.back() == '\xFF' ||
        first->payload < 8)
        return {};
    const std::uint32_t serial = first->serial;
    const unsigned char* id = src.peek(std::int64_t(first->header), 8);
    if (!id) return {};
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
    // The packet's pages, by their headers: it begins the second page of its stream.
    std::vector<Ogg_Page> pages;
    std::vector<std::size_t> holds;  // the packet's bytes each page holds
    std::size_t ending = 0;          // the segments of the last page that are the packet's
    std::uint64_t packet = 0;
    int others = 0;
    bool done = false;
    for (std::int64_t at = first->end(); !done;) {
        auto p = ogg_page_at(src, at);
        if (!p) return {};
        at = p->end();
        if (p->serial != serial) {
            if (++others > 1024) return {};
            continue;
        }
        if (bool(p->flags & 0x01) != !pages.empty()) return {};  // a continuation only after its start
        std::size_t bytes = 0, i = 0;
        while (i < p->lacing.size() && !done) {
            const auto n = static_cast<unsigned char>(p->lacing[i++]);
            bytes += n;
            done = n < 255;
        }
        ending = i;
        packet += bytes;
        holds.push_back(bytes);
        pages.push_back(std::move(*p));
    }
    // Its bytes [from, from + n), gathered from the pages.
    const auto packet_bytes = [&](std::uint64_t from, std::size_t n) -> std::optional<std::string> {
        std::string out;
        out.reserve(n);
        for (std::size_t i = 0; i < pages.size() && out.size() < n; ++i) {
            if (from >= holds[i]) {
                from -= holds[i];
                continue;
            }
            std::string part(std::min<std::size_t>(holds[i] - std::size_t(from), n - out.size()), '\0');
            if (!src.read(part.data(), part.size(), pages[i].at + std::int64_t(pages[i].header + from))) return {};
            out += part;
            from = 0;
        }
        if (out.size() != n) return {};
        return out;
    };
    if (packet < skip + (framing ? 1 : 0) + 8) return {};
    const std::uint64_t body = packet - skip - (framing ? 1 : 0);
    const auto head = packet_bytes(0, skip + 4);
    if (!head || head->compare(0, magic.size(), magic) != 0) return {};
    if (magic.empty() && ((*head)[0] & 0x7F) != 4) return {};
    const bool huge = body > tag_kept_max;
    if (!huge) {
        // Only the count is read to see whether it needs cutting.
        const std::uint32_t vendor = le32(head->data() + skip);
        const auto count = vendor <= body - 8 ? packet_bytes(skip + 4 + vendor, 4) : std::nullopt;
        if (!count || le32(count->data()) <= std::uint32_t(tag_entries_max)) return {};
    }
    const auto start = packet_bytes(skip, std::size_t(std::min<std::uint64_t>(body, tag_read_max)));
    if (!start) return {};
    const auto comments = cut_comments(*start, huge);
    if (!comments) return {};
    std::string pk = head->substr(0, skip);
    if (magic.empty())  // FLAC's block header, of the new length
        for (int i = 0, shift = 16; i < 3; ++i, shift -= 8)
            pk[std::size_t(1 + i)] = char(comments->size() >> shift & 0xFF);
    pk += *comments;
    if (framing) pk += '\x01';

    // What follows the packet on its last page goes on a page of its own.
    const Ogg_Page& last = pages.back();
    std::string after;
    if (ending < last.lacing.size()) {
        std::string rest(last.payload - holds.back(), '\0');
        if (!src.read(rest.data(), rest.size(), last.at + std::int64_t(last.header + holds.back()))) return {};
        after = ogg_page(static_cast<unsigned char>(last.flags & ~0x01), last.granule, serial, last.seq,
                         std::string_view(last.lacing).substr(ending), rest);
    }
    std::vector<Splice> out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string bytes;
        if (i == 0) bytes = ogg_pages(pk, serial, pages[0].seq, after.empty() ? last.granule : 0);
        if (i + 1 == pages.size()) bytes += after;
        const std::int64_t len = pages[i].end() - pages[i].at;
        if (!out.empty() && out.back().at + out.back().len == pages[i].at) {
            out.back().len += len;
            out.back().bytes += bytes;
        } else {
            out.push_back({.at = pages[i].at, .len = len, .bytes = std::move(bytes)});
        }
    }
    return out;
}

// ---- a WAVE or AIFF file's ID3 chunk ----

// The chunk holding an ID3v2 tag that needs cutting, shown with the tag cut down and its size
// to match. The chunks before it are walked by their headers, however many.
std::optional<Splice> cut_chunk_id3(Source& src) {
    const unsigned char* h = src.peek(0, 12);
    if (!h) return {};
    const bool wave = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
    const bool aiff =
        std::memcmp(h, "FORM", 4) == 0 && (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0);
    if (!wave && !aiff) return {};
    for (std::int64_t at = 12; at + 8 <= src.size;) {
        const unsigned char* c = src.peek(at, 8);
        if (!c) return {};
        const std::string name(reinterpret_cast<const char*>(c), 4);
        const std::int64_t len = wave ? le32(c + 4) : be32(c + 4);
        if (name == "id3 " || name == "ID3 ") {
            if (auto tag = cut_id3(src, at + 8)) {
                const auto n = std::uint32_t(tag->bytes.size());
                Splice s{.at = at, .len = std::min(8 + len + (len & 1), src.size - at)};
                s.bytes = name + (wave ? le32_bytes(n) : be32_bytes(n));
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
// damaged (a child runs past it, or is of unknown size), after the children before it. With
// `cut_short` (the body was read only in part) a last child that runs past it is given as
// well, with what there is of it.
bool ebml_children(std::string_view body,
                   const std::function<void(const Ebml&, std::string_view element, std::string_view content)>& each,
                   bool cut_short = false) {
    for (std::size_t at = 0; at < body.size();) {
        const auto e = ebml_at(body.substr(at, 12));
        if (!e || e->unknown) return false;
        if (e->size > body.size() - at - e->header) {
            if (cut_short) each(*e, body.substr(at), body.substr(at + e->header));
            return false;
        }
        each(*e, body.substr(at, e->header + e->size), body.substr(at + e->header, e->size));
        at += e->header + e->size;
    }
    return true;
}

// An element's size in `bytes` bytes (1 to 8).
std::string ebml_size(std::uint64_t n, int bytes) {
    std::string s;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) s += char(n >> shift & 0xFF);
    s[0] = char(static_cast<unsigned char>(s[0]) | 0x80 >> (bytes - 1));
    return s;
}

constexpr std::uint32_t ebml_void = 0xEC, ebml_crc = 0xBF, mkv_tags = 0x1254C367, mkv_tag = 0x7373,
                        mkv_simple_tag = 0x67C8, mkv_tag_name = 0x45A3;

// The simple tags of a Tags element's body (perhaps only its start), of its Tag elements.
int mkv_simple_tags(std::string_view body) {
    int simple = 0;
    ebml_children(
        body,
        [&](const Ebml& e, std::string_view, std::string_view content) {
            if (e.id == mkv_tag)
                ebml_children(content, [&](const Ebml& c, std::string_view, std::string_view) {
                    simple += c.id == mkv_simple_tag;
                });
        },
        true);
    return simple;
}

// A Tags element's body (perhaps only its start) cut down: each Tag with its first simple
// tag of each name (among those of every Tags element of the file, `keep`).
std::string cut_mkv_tags(std::string_view body, Keep& keep) {
    std::string out;
    ebml_children(
        body,
        [&](const Ebml& e, std::string_view, std::string_view content) {
            if (e.id != mkv_tag) return;
            std::string inner;
            bool any = false;
            ebml_children(content, [&](const Ebml& c, std::string_view element, std::string_view tag) {
                if (c.id == ebml_void || c.id == ebml_crc) return;
                if (c.id != mkv_simple_tag) {
                    if (keep.room(element.size())) inner += element;  // its targets
                    return;
                }
                std::string name;
                ebml_children(tag, [&](const Ebml& n, std::string_view, std::string_view text) {
                    if (n.id == mkv_tag_name && name.empty()) name = upper(text.substr(0, text.find('\0')));
                });
                const bool wanted = wanted_name(name);
                if (!keep.take(std::move(name), wanted, element.size())) return;
                inner += element;
                any = true;
            });
            if (any) out += "\x73\x73" + ebml_size(inner.size(), 8) + inner;
        },
        true);
    return out;
}

// The Tags element at `at` (its whole length `len`) shown as `body` in a Tags element, then a
// Void element up to the next one.
std::optional<Splice> mkv_shown_as(std::int64_t at, std::int64_t len, const std::string& body) {
    std::string tags = "\x12\x54\xC3\x67" + ebml_size(body.size(), 8) + body;
    // One byte left over is no element: the size of one byte less makes it two.
    if (len - std::int64_t(tags.size()) == 1) tags = "\x12\x54\xC3\x67" + ebml_size(body.size(), 7) + body;
    const std::int64_t room = len - std::int64_t(tags.size());
    if (room < 0) return {};
    Splice s{.at = at, .len = len, .bytes = std::move(tags)};
    if (room >= 9) {
        s.bytes += char(ebml_void) + ebml_size(std::uint64_t(room - 9), 8);
        s.zeros = room - 9;
    } else if (room >= 2) {
        s.bytes += char(ebml_void) + ebml_size(std::uint64_t(room - 2), 1);
        s.zeros = room - 2;
    }
    return s;
}

// The Tags elements of a Matroska file, as libavformat finds them (before the first cluster,
// and where the seek heads point), cut down together when they hold more than
// `tag_entries_max` simple tags in all or one is of more than `tag_kept_max` bytes: each is
// shown as a Tags element of what is kept of it, and a Void element after it to its end. One
// that can't be read within the budget keeps nothing.
std::vector<Splice> cut_matroska(Source& src) {
    const auto element_at = [&](std::int64_t at) -> std::optional<Ebml> {
        const std::size_t n = std::size_t(std::clamp<std::int64_t>(src.size - at, 0, 12));
        const unsigned char* b = n < 2 ? nullptr : src.peek(at, n);
        if (!b) return {};
        return ebml_at(std::string_view(reinterpret_cast<const char*>(b), n));
    };
    const auto head = element_at(0);
    if (!head || head->id != 0x1A45DFA3 || head->unknown) return {};
    const std::int64_t segment = std::int64_t(head->header + head->size);
    const auto seg = element_at(segment);
    if (!seg || seg->id != 0x18538067) return {};
    const std::int64_t data = segment + std::int64_t(seg->header);
    const std::int64_t end = seg->unknown ? src.size : std::min<std::int64_t>(src.size, data + std::int64_t(seg->size));
    std::vector<std::int64_t> tags;
    for (std::int64_t at = data; at < end;) {
        const auto e = element_at(at);
        if (!e || e->unknown || e->id == 0x1F43B675) break;
        if (e->id == mkv_tags) tags.push_back(at);
        if (e->id == 0x114D9B74 && e->size <= (1u << 20)) {
            std::string heads(e->size, '\0');
            if (src.read(heads.data(), heads.size(), at + std::int64_t(e->header)))
                ebml_children(heads, [&](const Ebml& s, std::string_view, std::string_view seek) {
                    if (s.id != 0x4DBB) return;
                    bool of_tags = false;
                    std::uint64_t pos = 0;
                    ebml_children(seek, [&](const Ebml& f, std::string_view, std::string_view value) {
                        if (f.id == 0x53AB) of_tags = value == "\x12\x54\xC3\x67";
                        if (f.id == 0x53AC && value.size() <= 8)
                            for (char c : value) pos = pos << 8 | static_cast<unsigned char>(c);
                    });
                    if (of_tags && pos < std::uint64_t(src.size)) tags.push_back(data + std::int64_t(pos));
                });
        }
        at += std::int64_t(e->header + e->size);
    }
    std::ranges::sort(tags);
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    struct Found {
        std::int64_t at = 0, len = 0;
        std::optional<std::string> body;  // as far as it was read
    };
    std::vector<Found> found;
    int simple = 0;
    bool cut = false;
    for (std::int64_t at : tags) {
        if (found.size() == 64) break;
        const auto e = element_at(at);
        if (!e || e->id != mkv_tags || e->unknown || e->size > std::uint64_t(src.size - at) - e->header) continue;
        if (!found.empty() && at < found.back().at + found.back().len) continue;
        Found f{.at = at, .len = std::int64_t(e->header + e->size)};
        std::string body(std::size_t(std::min<std::uint64_t>(e->size, tag_read_max)), '\0');
        if (src.read(body.data(), body.size(), at + std::int64_t(e->header))) {
            simple += mkv_simple_tags(body);
            f.body = std::move(body);
        }
        cut = cut || !f.body || e->size > tag_kept_max;
        found.push_back(std::move(f));
    }
    if (!cut && simple <= tag_entries_max) return {};
    std::vector<Splice> out;
    Keep keep;
    for (const Found& f : found)
        if (auto s = mkv_shown_as(f.at, f.len, f.body ? cut_mkv_tags(*f.body, keep) : std::string()))
            out.push_back(std::move(*s));
    return out;
}

// ---- MP4 ----

struct Box {
    std::int64_t at = 0, size = 0;
    int header = 8;
};

// The first box of `type` among those in [from, end), walked by their headers.
std::optional<Box> mp4_child(Source& src, std::int64_t from, std::int64_t end, std::string_view type) {
    while (from + 8 <= end) {
        const unsigned char* b = src.peek(from, from + 16 <= end ? 16 : 8);
        if (!b) return {};
        Box box{.at = from, .size = be32(b)};
        const std::string kind(reinterpret_cast<const char*>(b + 4), 4);
        if (box.size == 1) {
            if (from + 16 > end) return {};
            const std::uint64_t big = std::uint64_t(be32(b + 8)) << 32 | be32(b + 12);
            if (big > std::uint64_t(end - from)) return {};
            box.size = std::int64_t(big), box.header = 16;
        } else if (box.size == 0) {
            box.size = end - from;
        }
        if (box.size < box.header || box.size > end - from) return {};
        if (kind == type) return box;
        from += box.size;
    }
    return {};
}

// The MP4 file's moov/udta/meta/ilst atom cut down when it holds more than `tag_entries_max`
// entries or more than `tag_kept_max` bytes: the first of each kind (a freeform atom's kind
// is its name) from its first `tag_read_max` bytes, a free atom after it in the meta atom to
// keep its length.
std::optional<Splice> cut_mp4(Source& src) {
    const unsigned char* t = src.peek(0, 8);
    if (!t || std::memcmp(t + 4, "ftyp", 4) != 0) return {};
    auto moov = mp4_child(src, 0, src.size, "moov");
    if (!moov) return {};
    auto udta = mp4_child(src, moov->at + moov->header, moov->at + moov->size, "udta");
    if (!udta) return {};
    auto meta = mp4_child(src, udta->at + udta->header, udta->at + udta->size, "meta");
    if (!meta) return {};
    // A full box (version and flags first), but for QuickTime's, whose first child follows.
    std::int64_t children = meta->at + meta->header;
    const unsigned char* m = src.peek(children, 8);
    if (!m) return {};
    if (std::memcmp(m + 4, "hdlr", 4) != 0) children += 4;
    auto ilst = mp4_child(src, children, meta->at + meta->size, "ilst");
    if (!ilst) return {};
    const std::int64_t from = ilst->at + ilst->header, to = ilst->at + ilst->size;
    if (to - from <= std::int64_t(tag_kept_max)) {
        // Only the atoms' headers are read to see whether it needs cutting.
        int atoms = 0;
        for (std::int64_t at = from; at + 8 <= to && atoms <= tag_entries_max; ++atoms) {
            const unsigned char* a = src.peek(at, 8);
            if (!a || be32(a) < 8 || be32(a) > to - at) break;
            at += be32(a);
        }
        if (atoms <= tag_entries_max) return {};
    }
    std::string body(std::size_t(std::min<std::int64_t>(to - from, std::int64_t(tag_read_max))), '\0');
    if (!src.read(body.data(), body.size(), from)) return {};
    std::string kept;
    Keep keep;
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
        const bool wanted = std::ranges::find(read_here, kind) != std::end(read_here) || wanted_name(kind);
        if (keep.take(std::move(kind), wanted, size)) kept.append(body, at, size);
        at += size;
    }
    const std::int64_t room = ilst->size - 8 - std::int64_t(kept.size());
    if (room != 0 && room < 8) return {};
    Splice s{.at = ilst->at, .len = ilst->size, .bytes = be32_bytes(std::uint32_t(8 + kept.size())) + "ilst" + kept};
    if (room > std::int64_t(UINT32_MAX)) {
        s.bytes += be32_bytes(1) + "free" + be32_bytes(std::uint32_t(room >> 32)) + be32_bytes(std::uint32_t(room));
        s.zeros = room - 16;
    } else if (room != 0) {
        s.bytes += be32_bytes(std::uint32_t(room)) + "free";
        s.zeros = room - 8;
    }
    return s;
}

std::int64_t shown_length(const Splice& s) {
    return std::int64_t(s.bytes.size()) + s.zeros;
}

}  // namespace

Cut_View cut_view(int fd, std::int64_t size) {
    Cut_View v{.fd = fd, .size = size};
    Source src{.fd = fd, .size = size};
    // The ID3v2 tags in front of the file, one after another as libavformat reads them.
    std::int64_t after_id3 = 0;
    for (int n = 0; n < 16; ++n) {
        const std::int64_t end = id3_end(src, after_id3);
        if (end < 0) break;
        if (auto s = cut_id3(src, after_id3)) v.splices.push_back(std::move(*s));
        after_id3 = end;
    }
    if (auto s = cut_flac(src, after_id3)) {
        v.splices.push_back(std::move(*s));
    } else if (after_id3 == 0) {
        if (auto o = cut_ogg(src); !o.empty())
            v.splices = std::move(o);
        else if (auto c = cut_chunk_id3(src))
            v.splices.push_back(std::move(*c));
        else if (auto m = cut_mp4(src))
            v.splices.push_back(std::move(*m));
        else
            v.splices = cut_matroska(src);
    }
    std::int64_t moved = 0;
    for (Splice& s : v.splices) {
        s.shown = s.at + moved;
        moved += shown_length(s) - s.len;
    }
    return v;
}

std::int64_t view_size(const Cut_View& v) {
    std::int64_t n = v.size;
    for (const Splice& s : v.splices) n += shown_length(s) - s.len;
    return n;
}

std::int64_t view_read(const Cut_View& v, std::int64_t pos, void* buf, std::size_t n) {
    if (pos < 0) return -EINVAL;
    // The first splice that ends past `pos` in the view: `pos` is in it, or in the file before it.
    const auto s = std::ranges::lower_bound(v.splices, pos, std::less{},
                                            [](const Splice& x) { return x.shown + shown_length(x) - 1; });
    std::int64_t file = pos;
    if (s != v.splices.end()) {
        if (pos >= s->shown) {
            const std::int64_t off = pos - s->shown;
            const std::int64_t k = std::min<std::int64_t>(std::int64_t(n), shown_length(*s) - off);
            const std::int64_t copied = std::clamp<std::int64_t>(std::int64_t(s->bytes.size()) - off, 0, k);
            if (copied > 0) std::memcpy(buf, s->bytes.data() + off, std::size_t(copied));
            std::memset(static_cast<char*>(buf) + copied, 0, std::size_t(k - copied));
            return k;
        }
        n = std::size_t(std::min<std::int64_t>(std::int64_t(n), s->shown - pos));
        file = s->at - (s->shown - pos);
    } else if (!v.splices.empty()) {
        const Splice& last = v.splices.back();
        file = last.at + last.len + (pos - (last.shown + shown_length(last)));
    }
    ssize_t got;
    do got = ::pread(v.fd, buf, n, file);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : got;
}

}  // namespace avprobe
