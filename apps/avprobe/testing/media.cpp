/*
 * Makes audio files for tests: ffmpeg produces a short tone, and where ffmpeg can't write the
 * wanted tags itself, their bytes are built by hand and spliced into its container. The splicing
 * makers write a ".plain" file beside the target, read it into memory, delete it, edit the bytes
 * and write the result to the target path. Small encoders turn numbers and text into each format's
 * own fields, and the with_* functions insert them and repair the sizes, flags and checksums
 * around them. An empty string means success from a make_* function, but an unusable layout from a
 * with_* function.
 */
#include "apps/avprobe/testing/media.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "testkit/testkit.hpp"

namespace avprobe::testing {

std::string ffmpeg(const std::vector<std::string>& args) {
    // -nostdin keeps ffmpeg from waiting for input, and -y from asking before it overwrites a
    // file.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv, {}, std::chrono::seconds(120));
    return r.status == 0 ? std::string() : "ffmpeg failed (" + std::to_string(r.status) + "): " + r.output;
}

namespace {

// Seven bits to a byte with the top bit clear, high byte first: 300 is 2 * 128 + 44, so 00 00 02
// 2C. Only 28 bits fit; a size of 256 MiB or more loses its high bits.
std::string syncsafe(std::size_t n) {
    return {char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
}
// The size leaves out the ten-byte frame header, whose last two bytes are flags. ID3v2.4 has
// syncsafe frame sizes where v2.3 has plain ones, so the tag header must say version 4.
std::string id3_frame(std::string_view id, std::string_view data) {
    return std::string(id) + syncsafe(data.size()) + std::string(2, '\0') + std::string(data);
}
// The leading 3 says UTF-8. It and the closing NUL count in the size: "Big Song" gives 1 + 8 + 1 =
// 10 data bytes, a frame of 20.
std::string id3_text(std::string_view id, std::string_view text) {
    return id3_frame(id, "\x03" + std::string(text) + '\0');
}

// Low byte first: 300 becomes 2C 01 00 00. Bits above the 32nd are dropped.
std::string le32(std::size_t n) {
    return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
}

// The FLAC file's bytes with its comment block replaced by `comments`.
std::string with_flac_comments(const std::string& flac, const std::vector<std::string>& comments) {
    // A one-byte vendor string comes first, then the number of comments, then each comment after
    // its own length.
    std::string body = le32(1) + "x" + le32(comments.size());
    for (const std::string& c : comments) body += le32(c.size()) + c;
    std::string out = "fLaC";
    std::size_t at = 4;
    bool last = false;
    // Walks the metadata blocks, each a four-byte header and a body of the 24-bit length in it,
    // until one has the last-block flag. Afterwards `at` is where the sound frames begin.
    while (!last && at + 4 <= flac.size()) {
        const auto type = static_cast<unsigned char>(flac[at]);
        last = type & 0x80;
        const std::size_t len = std::size_t(static_cast<unsigned char>(flac[at + 1])) << 16 |
                                std::size_t(static_cast<unsigned char>(flac[at + 2])) << 8 |
                                static_cast<unsigned char>(flac[at + 3]);
        if ((type & 0x7F) != 4) out += flac.substr(at, 4 + len);
        at += 4 + len;
    }
    // The comments become the last block.
    for (std::size_t i = 4; i < out.size();) {
        const std::size_t len = std::size_t(static_cast<unsigned char>(out[i + 1])) << 16 |
                                std::size_t(static_cast<unsigned char>(out[i + 2])) << 8 |
                                static_cast<unsigned char>(out[i + 3]);
        // The flag that marks the last block is cleared wherever it was, or a reader would stop
        // before the comments appended below.
        out[i] = char(out[i] & 0x7F);
        i += 4 + len;
    }
    // 0x80, the last-block flag, with type 4, the comment block. The length after it has 24 bits,
    // so the body must stay under 16 MiB.
    out += char(0x84);
    out += {char(body.size() >> 16 & 0xFF), char(body.size() >> 8 & 0xFF), char(body.size() & 0xFF)};
    return out + body + flac.substr(at);
}

std::string be32(std::size_t n) {
    return {char(n >> 24 & 0xFF), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)};
}

// An MP4 box: its size, its kind, its body.
std::string box(std::string_view kind, std::string_view body) {
    // The size counts its own eight-byte header: a box with an empty body has size 8.
    return be32(8 + body.size()) + std::string(kind) + std::string(body);
}

// The MP4 file's bytes with `atoms` added to the end of its moov/udta/meta/ilst, the boxes
// around grown to match. ffmpeg writes the moov after the sound, so no offset moves.
std::string with_ilst_atoms(std::string mp4, const std::string& atoms) {
    std::vector<std::size_t> outer;  // where the boxes that hold the ilst begin
    // Each box found narrows the search to its inside: `at` moves to its first child and `end` to
    // its end. After "ilst", `end` is where the new atoms go.
    std::size_t at = 0, end = mp4.size();
    for (std::string_view want : {"moov", "udta", "meta", "ilst"}) {
        for (;;) {
            if (at + 8 > end) return {};
            const std::size_t size = std::size_t(static_cast<unsigned char>(mp4[at])) << 24 |
                                     std::size_t(static_cast<unsigned char>(mp4[at + 1])) << 16 |
                                     std::size_t(static_cast<unsigned char>(mp4[at + 2])) << 8 |
                                     static_cast<unsigned char>(mp4[at + 3]);
            // Sizes 0 and 1 have special meanings in MP4 and aren't handled. Refusing anything
            // under 8 also keeps the walk moving forward.
            if (size < 8 || at + size > end) return {};
            if (std::string_view(mp4).substr(at + 4, 4) == want) {
                outer.push_back(at);
                end = at + size;
                // A full box has four bytes of version and flags after its header, so its children
                // begin at 12.
                at += want == "meta" ? 12 : 8;  // meta is a full box
                break;
            }
            at += size;
        }
    }
    // Each enclosing box grows by the same amount: with 80 bytes of atoms, a moov of 1000 becomes
    // 1080. Four bytes replace four, so the offsets collected above and `end` hold until the
    // insert.
    for (std::size_t o : outer) {
        const std::size_t size = std::size_t(static_cast<unsigned char>(mp4[o])) << 24 |
                                 std::size_t(static_cast<unsigned char>(mp4[o + 1])) << 16 |
                                 std::size_t(static_cast<unsigned char>(mp4[o + 2])) << 8 |
                                 static_cast<unsigned char>(mp4[o + 3]);
        mp4.replace(o, 4, be32(size + atoms.size()));
    }
    return mp4.insert(end, atoms);
}

// Ogg's checksum starts at zero, takes the high bit first and has no final inversion, so the
// common zlib CRC-32 can't stand in for it.
std::uint32_t ogg_crc(std::string_view page) {
    std::uint32_t crc = 0;
    for (char c : page) {
        crc ^= std::uint32_t(static_cast<unsigned char>(c)) << 24;
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The page's sequence number set and its checksum made anew.
void ogg_seal(std::string& page, std::uint32_t seq) {
    // The order matters: the checksum covers the whole page, the new number included, with its own
    // four bytes taken as zero.
    page.replace(18, 4, le32(seq));
    page.replace(22, 4, std::string(4, '\0'));
    page.replace(22, 4, le32(ogg_crc(page)));
}

// The Ogg Vorbis or Opus file's bytes with its comment packet replaced by `comment`, the
// header packets laid out anew (Vorbis's setup packet begins on the page where the comment
// packet ends), the audio's pages renumbered.
std::string with_ogg_comment(const std::string& ogg, const std::string& comment, int header_packets) {
    // A page is 27 fixed bytes, a table of segment lengths and the segments: two segments of 255
    // and 10 bytes make 27 + 2 + 265 = 294.
    const auto page_length = [&](std::size_t at) {
        const std::size_t segs = static_cast<unsigned char>(ogg[at + 26]);
        std::size_t n = 27 + segs;
        for (std::size_t i = 0; i < segs; ++i) n += static_cast<unsigned char>(ogg[at + 27 + i]);
        return n;
    };
    if (ogg.size() < 27 || ogg.compare(0, 4, "OggS") != 0) return {};
    const std::size_t first = page_length(0);
    // The pages built below must carry the stream's serial number to belong to it.
    const std::string serial = ogg.substr(14, 4);
    std::vector<std::string> packets(1);
    std::size_t at = first;
    // The last entry is the packet still being filled, so reading goes on until there is one entry
    // more than the header packets: three for Vorbis, which are comment, setup and an empty one.
    while (int(packets.size()) <= header_packets) {
        if (at + 27 > ogg.size() || ogg.compare(at, 4, "OggS") != 0) return {};
        const std::size_t segs = static_cast<unsigned char>(ogg[at + 26]);
        std::size_t from = at + 27 + segs;
        for (std::size_t i = 0; i < segs; ++i) {
            const std::size_t n = static_cast<unsigned char>(ogg[at + 27 + i]);
            packets.back() += ogg.substr(from, n);
            from += n;
            // A length under 255 ends a packet. One of 255 means it goes on, if need be into the
            // next page.
            if (n < 255) packets.emplace_back();
        }
        at += page_length(at);
    }
    // Drops the empty entry begun when the last header packet ended. Sound starts on a page of its
    // own, so nothing of it was gathered here.
    packets.pop_back();
    packets[0] = comment;
    std::string out = ogg.substr(0, first);
    // The first page is kept unchanged as number 0.
    std::uint32_t seq = 1;
    // As encoders lay them out: one packet right after the other, a page holding the end of
    // one and the start of the next, the last page of the headers ending with them.
    std::string lacing, body;
    bool continued = false;
    const auto flush = [&] {
        std::string page = "OggS" + std::string(1, '\0') + std::string(1, continued ? '\x01' : '\0') +
                           std::string(8, '\0') + serial + std::string(8, '\0') + char(lacing.size()) + lacing + body;
        ogg_seal(page, seq++);
        out += page;
        // A page that ends on 255 has cut its packet, and the next page's header must then say
        // that it continues one.
        continued = !lacing.empty() && lacing.back() == '\xFF';
        lacing.clear();
        body.clear();
    };
    for (const std::string& packet : packets) {
        // Lacing values of 255 but the last, which is less (0 when the packet fills them).
        for (std::size_t from = 0;;) {
            // 600 bytes give 255, 255, 90; 510 bytes give 255, 255, 0. Without that final 0 the
            // packet would run into the next one.
            const std::size_t n = std::min<std::size_t>(packet.size() - from, 255);
            lacing += char(n);
            body += packet.substr(from, n);
            from += n;
            // The segment count is one byte, so a page is full at 255 segments.
            if (lacing.size() == 255) flush();
            if (n < 255) break;
        }
    }
    if (!lacing.empty()) flush();
    // The headers may now take more or fewer pages than before, and a gap in the numbers would
    // look like lost pages. A new number needs a new checksum.
    for (; at + 27 <= ogg.size(); at += page_length(at)) {
        std::string page = ogg.substr(at, page_length(at));
        ogg_seal(page, seq++);
        out += page;
    }
    return out;
}

// Ends without the closing framing byte, which Vorbis needs and Opus doesn't have; the caller adds
// it.
std::string vorbis_comments(const std::vector<std::string>& comments) {
    std::string body = le32(1) + "x" + le32(comments.size());
    for (const std::string& c : comments) body += le32(c.size()) + c;
    return body;
}

// The first byte, 01, announces an eight-byte size, which leaves seven for the value: 300 becomes
// 01 00 00 00 00 00 01 2C. The fixed width spares choosing a length for each size.
std::string ebml_size8(std::size_t n) {
    std::string s(1, '\x01');
    for (int shift = 48; shift >= 0; shift -= 8) s += char(n >> shift & 0xFF);
    return s;
}
std::string ebml(std::string_view id, std::string_view body) {
    return std::string(id) + ebml_size8(body.size()) + std::string(body);
}

// The Matroska file's bytes with `element` in front of its first cluster, the segment's
// size grown to match; its seek head becomes a Void element, as the offsets it gives after
// the new element would be wrong.
std::string with_mkv_element(std::string mkv, const std::string& element) {
    // An element's size: its value and the bytes it takes.
    const auto size_at = [&](std::size_t at) {
        // The position of the first set bit gives the length, and the bits after it begin the
        // value: for 41 2C, the 40 bit means two bytes, and 01 2C is 300.
        const auto first = static_cast<unsigned char>(mkv[at]);
        int len = 1;
        while (len <= 8 && !(first & (0x80 >> (len - 1)))) ++len;
        std::uint64_t v = first & (0xFF >> len);
        for (int i = 1; i < len; ++i) v = v << 8 | static_cast<unsigned char>(mkv[at + std::size_t(i)]);
        return std::pair{v, std::size_t(len)};
    };
    // An ID's length is marked the same way, but the marker stays part of the ID.
    const auto id_len = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(mkv[at]);
        return first & 0x80 ? 1u : first & 0x40 ? 2u : first & 0x20 ? 3u : 4u;
    };
    if (mkv.size() < 16 || mkv.compare(0, 4, "\x1A\x45\xDF\xA3") != 0) return {};
    const auto [head, head_len] = size_at(4);
    const std::size_t segment = 4 + head_len + head;
    if (mkv.compare(segment, 4, "\x18\x53\x80\x67") != 0) return {};
    const auto [seg_size, seg_len] = size_at(segment + 4);
    std::size_t at = segment + 4 + seg_len;
    // Goes from one child of the segment to the next until the first cluster; running out of bytes
    // first is a failure.
    while (at + 8 < mkv.size() && mkv.compare(at, 4, "\x1F\x43\xB6\x75") != 0) {
        const std::size_t idl = id_len(at);
        const auto [size, len] = size_at(at + idl);
        const std::size_t whole = idl + len + size;
        // Nine bytes, a one-byte ID and an eight-byte size, are overwritten in place, so the
        // element keeps its full length and `whole` still leads to the next one: 60 bytes become a
        // Void with a body of 51.
        if (mkv.compare(at, 4, "\x11\x4D\x9B\x74") == 0 && whole >= 9)
            mkv.replace(at, 9, "\xEC" + ebml_size8(whole - 9));
        at += whole;
    }
    if (at + 8 >= mkv.size()) return {};
    // The segment's size in as many bytes as it took.
    std::uint64_t grown = seg_size + element.size();
    // Writes the size from its last byte back, which wipes the length marker in the first byte;
    // the next line restores it.
    for (std::size_t i = seg_len; i-- > 0; grown >>= 8) mkv[segment + 4 + i] = char(grown & 0xFF);
    mkv[segment + 4] = char(static_cast<unsigned char>(mkv[segment + 4]) | (0x80 >> (seg_len - 1)));
    return mkv.insert(at, element);
}

// A Tags element of `tags` (name, value).
std::string mkv_tags(const std::vector<std::pair<std::string, std::string>>& tags) {
    std::string simple;
    for (const auto& [name, value] : tags) simple += ebml("\x67\xC8", ebml("\x45\xA3", name) + ebml("\x44\x87", value));
    // The empty element in front of the simple tags names no target, so they apply to the whole
    // file, not to one track or chapter.
    return ebml("\x12\x54\xC3\x67", ebml("\x73\x73", ebml("\x63\xC0", "") + simple));
}

}  // namespace

std::string make_song_with_entries(const std::string& path, int entries, std::size_t value_bytes) {
    const auto is = [&](std::string_view ending) { return path.ends_with(ending); };
    // ".id3.flac" also ends in ".flac", so it must be ruled out here, or it would get FLAC
    // comments in place of the ID3 tag.
    const bool id3_flac = is(".id3.flac"), flac = is(".flac") && !id3_flac, mp4 = is(".m4a") || is(".m4b");
    const bool wave = is(".wav");
    const bool aiff = is(".aiff"), vorbis = is(".ogg"), opus = is(".opus"), mka = is(".mka"), two = is(".two.mp3");
    // The path needs a dot, or substr throws. Keeping the last ending lets ffmpeg choose the same
    // container: "a.mp3" is first made as "a.mp3.plain.mp3".
    const std::string ending = path.substr(path.rfind('.'));
    const std::string plain = path + ".plain" + ending;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=d=1"};
    // An MP4 gets its title from ffmpeg, as the atoms added later hold none.
    if (mp4) args.insert(args.end(), {"-metadata", "title=Big Song"});
    if (is(".mp3") || id3_flac) args.insert(args.end(), {"-id3v2_version", "0"});
    if (vorbis) args.insert(args.end(), {"-c:a", "libvorbis"});
    if (opus) args.insert(args.end(), {"-c:a", "libopus"});
    if (mka) args.insert(args.end(), {"-c:a", "flac"});
    args.push_back(plain);
    if (std::string e = ffmpeg(args); !e.empty()) return e;
    std::ifstream in(plain, std::ios::binary);
    const std::string audio{std::istreambuf_iterator<char>(in), {}};
    std::remove(plain.c_str());
    std::ofstream out(path, std::ios::binary);
    // Text entries of another name each, between the three the probe reads first and the
    // album artist last.
    const auto value_of = [&](std::size_t usual) { return std::string(value_bytes ? value_bytes : usual, 'v'); };
    const auto texts = [&](std::size_t usual) {
        const std::string value = value_of(usual);
        std::vector<std::pair<std::string, std::string>> t = {
            {"TITLE", "Big Song"}, {"ARTIST", "Tagger"}, {"ALBUM", "Huge Tags"}};
        for (int i = 0; i < entries; ++i) t.emplace_back("NOTE" + std::to_string(i), value);
        t.emplace_back(mka ? "ALBUM_ARTIST" : "ALBUMARTIST", "The Band");
        return t;
    };
    const auto comments = [&] {
        std::vector<std::string> c;
        for (const auto& [k, v] : texts(80)) c.push_back(k + "=" + v);
        return c;
    };
    const auto id3_tag = [&](std::size_t usual) {
        const std::string value = value_of(usual);
        std::string body = id3_text("TIT2", "Big Song") + id3_text("TPE1", "Tagger") + id3_text("TALB", "Huge Tags");
        // A NUL parts an entry's name from its value. With a one-byte value, "note100" takes 1 + 7
        // + 1 + 1 = 10 data bytes, 20 with the header.
        for (int i = 0; i < entries; ++i)
            body += id3_frame("TXXX", "\x03note" + std::to_string(i) + std::string(1, '\0') + value);
        body += id3_text("TPE2", "The Band");
        return "ID3\x04" + std::string(2, '\0') + syncsafe(body.size()) + body;
    };
    std::string song;
    if (mp4) {
        // Freeform ("----") atoms, each of another name.
        const auto freeform = [](std::string_view name, std::string_view value) {
            // Four bytes of version and flags open the first two boxes; the third opens with type
            // 1, UTF-8 text, and four zero bytes. The explicit 8 is needed because the literal
            // starts with a NUL and would otherwise be taken as empty.
            return box("----", box("mean", std::string(4, '\0') + "com.apple.iTunes") +
                                   box("name", std::string(4, '\0') + std::string(name)) +
                                   box("data", std::string("\0\0\0\x01\0\0\0\0", 8) + std::string(value)));
        };
        std::string atoms = freeform("ARTIST", "Tagger") + freeform("ALBUM", "Huge Tags");
        const std::string value = value_of(1);
        for (int i = 0; i < entries; ++i) atoms += freeform("n" + std::to_string(i), value);
        atoms += freeform("album_artist", "The Band");
        song = with_ilst_atoms(audio, atoms);
    } else if (flac) {
        song = with_flac_comments(audio, comments());
    } else if (vorbis || opus) {
        const std::string body = vorbis_comments(comments());
        // Vorbis has two header packets after its first page, comment and setup, while Opus has
        // only the comment.
        song = with_ogg_comment(audio, vorbis ? "\x03vorbis" + body + "\x01" : "OpusTags" + body, vorbis ? 2 : 1);
    } else if (mka) {
        song = with_mkv_element(audio, mkv_tags(texts(60)));
    } else if (wave || aiff) {
        // The tag as the file's last chunk, the RIFF or FORM size grown to hold it.
        const std::string tag = id3_tag(1);
        // WAVE sizes are little-endian, AIFF sizes big-endian. Chunks are padded to an even
        // length, and the pad isn't counted in the chunk's size: a 101-byte tag says 101 but adds
        // 8 + 101 + 1 = 110 bytes to the file.
        std::string file = audio + (wave ? "id3 " + le32(tag.size()) : "ID3 " + be32(tag.size())) + tag +
                           (tag.size() % 2 ? std::string(1, '\0') : "");
        // The size at byte 4 counts all that follows the first eight bytes, the pad included.
        file.replace(4, 4, wave ? le32(file.size() - 8) : be32(file.size() - 8));
        song = file;
    } else {
        // In front of a FLAC stream, the smallest frames: the more of them in as many bytes.
        song = id3_tag(id3_flac ? 1 : 80);
        // Two tags one after the other: a small one, then the big one.
        if (two) {
            const std::string small = id3_text("TCON", "Small Tag");
            song = "ID3\x04" + std::string(2, '\0') + syncsafe(small.size()) + small + song;
        }
        song += audio;
    }
    if (song.empty()) return "couldn't add the tags to ffmpeg's " + plain;
    out << song;
    // Flushing first brings a failed write to light here; a file that couldn't be opened ends here
    // too.
    return out.flush() ? std::string() : "couldn't write " + path;
}

std::string make_flac_after_padding(const std::string& path, int entries, int blocks, std::size_t padding_bytes) {
    const std::string plain = path + ".plain.flac";
    if (std::string e = ffmpeg({"-f", "lavfi", "-i", "sine=d=1", plain}); !e.empty()) return e;
    std::ifstream in(plain, std::ios::binary);
    const std::string audio{std::istreambuf_iterator<char>(in), {}};
    std::remove(plain.c_str());
    std::vector<std::string> comments = {"TITLE=Big Song", "ARTIST=Tagger", "ALBUM=Huge Tags"};
    for (int i = 0; i < entries; ++i) comments.push_back("NOTE" + std::to_string(i) + "=" + std::string(80, 'v'));
    comments.push_back("ALBUMARTIST=The Band");
    std::string song = with_flac_comments(audio, comments);
    // The padding goes right after STREAMINFO, before every other block.
    std::string padding;
    for (int i = 0; i < blocks; ++i) {
        // The first block takes the remainder: 10 bytes in 3 blocks are 4, 3 and 3. With no blocks
        // the loop doesn't run and no padding is added.
        const std::size_t n = padding_bytes / std::size_t(blocks) + (i == 0 ? padding_bytes % std::size_t(blocks) : 0);
        if (n >= 1u << 24) return "a padding block of 16 MiB or more";
        // Type 1 is padding; the last-block flag stays clear because the comments still follow.
        padding += {char(1), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)};
        padding += std::string(n, '\0');
    }
    if (song.size() < 42 || song.compare(0, 4, "fLaC") != 0) return "no STREAMINFO in ffmpeg's " + plain;
    // 42 is the four-byte marker, a four-byte block header and STREAMINFO's 34 bytes. STREAMINFO
    // must stay the first block.
    song.insert(42, padding);
    std::ofstream out(path, std::ios::binary);
    out << song;
    return out.flush() ? std::string() : "couldn't write " + path;
}

std::string make_song_with_chapters(const std::string& path, int chapters) {
    const std::string plain = path + ".plain.mka";
    if (std::string e =
            ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "flac", "-metadata", "title=Many Chapters", plain});
        !e.empty())
        return e;
    std::ifstream in(plain, std::ios::binary);
    const std::string audio{std::istreambuf_iterator<char>(in), {}};
    std::remove(plain.c_str());
    std::string atoms;
    // Numbers fall to 1, never 0, while start times rise: three chapters get numbers 3, 2, 1 and
    // starts 0, 1, 2. Matroska counts these starts in nanoseconds, so they all lie at the very
    // beginning of the song.
    for (int i = 0; i < chapters; ++i)
        atoms += ebml("\xB6", ebml("\x73\xC4", be32(std::size_t(chapters - i))) + ebml("\x91", be32(std::size_t(i))));
    const std::string song = with_mkv_element(audio, ebml("\x10\x43\xA7\x70", ebml("\x45\xB9", atoms)));
    if (song.empty()) return "no cluster in ffmpeg's " + plain;
    std::ofstream out(path, std::ios::binary);
    out << song;
    return out.flush() ? std::string() : "couldn't write " + path;
}

std::string make_song(const std::string& path, const Tags& tags, double seconds, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& extra) {
    char tone[64];
    std::snprintf(tone, sizeof tone, "sine=frequency=440:sample_rate=8000:duration=%.3f", seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", tone};
    // The tone is input 0 and these count from 1, which matters to any -map in `extra`. ffmpeg
    // applies options to the next file named, so the output path must come last.
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const auto& [key, value] : tags) {
        // "s:title" becomes a title tag on the first audio stream, so a container tag's own name
        // can't begin with "s:".
        if (key.starts_with("s:"))
            args.insert(args.end(), {"-metadata:s:a:0", key.substr(2) + "=" + value});
        else
            args.insert(args.end(), {"-metadata", key + "=" + value});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    return ffmpeg(args);
}

std::string make_picture(const std::string& path, const std::string& colour) {
    // The colour source has no end of its own; one frame stops it.
    return ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=16x16", "-frames:v", "1", path});
}

}  // namespace avprobe::testing
