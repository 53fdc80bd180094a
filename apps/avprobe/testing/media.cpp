#include "apps/avprobe/testing/media.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "testkit/testkit.hpp"

namespace avprobe::testing {

std::string ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv, {}, std::chrono::seconds(120));
    return r.status == 0 ? std::string() : "ffmpeg failed (" + std::to_string(r.status) + "): " + r.output;
}

namespace {

std::string syncsafe(std::size_t n) {
    return {char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
}
std::string id3_frame(std::string_view id, std::string_view data) {
    return std::string(id) + syncsafe(data.size()) + std::string(2, '\0') + std::string(data);
}
std::string id3_text(std::string_view id, std::string_view text) {
    return id3_frame(id, "\x03" + std::string(text) + '\0');
}

std::string le32(std::size_t n) {
    return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
}

// The FLAC file's bytes with its comment block replaced by `comments`.
std::string with_flac_comments(const std::string& flac, const std::vector<std::string>& comments) {
    std::string body = le32(1) + "x" + le32(comments.size());
    for (const std::string& c : comments) body += le32(c.size()) + c;
    std::string out = "fLaC";
    std::size_t at = 4;
    bool last = false;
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
        out[i] = char(out[i] & 0x7F);
        i += 4 + len;
    }
    out += char(0x84);
    out += {char(body.size() >> 16 & 0xFF), char(body.size() >> 8 & 0xFF), char(body.size() & 0xFF)};
    return out + body + flac.substr(at);
}

std::string be32(std::size_t n) {
    return {char(n >> 24 & 0xFF), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)};
}

// An MP4 box: its size, its kind, its body.
std::string box(std::string_view kind, std::string_view body) {
    return be32(8 + body.size()) + std::string(kind) + std::string(body);
}

// The MP4 file's bytes with `atoms` added to the end of its moov/udta/meta/ilst, the boxes
// around grown to match. ffmpeg writes the moov after the sound, so no offset moves.
std::string with_ilst_atoms(std::string mp4, const std::string& atoms) {
    std::vector<std::size_t> outer;  // where the boxes that hold the ilst begin
    std::size_t at = 0, end = mp4.size();
    for (std::string_view want : {"moov", "udta", "meta", "ilst"}) {
        for (;;) {
            if (at + 8 > end) return {};
            const std::size_t size = std::size_t(static_cast<unsigned char>(mp4[at])) << 24 |
                                     std::size_t(static_cast<unsigned char>(mp4[at + 1])) << 16 |
                                     std::size_t(static_cast<unsigned char>(mp4[at + 2])) << 8 |
                                     static_cast<unsigned char>(mp4[at + 3]);
            if (size < 8 || at + size > end) return {};
            if (std::string_view(mp4).substr(at + 4, 4) == want) {
                outer.push_back(at);
                end = at + size;
                at += want == "meta" ? 12 : 8;  // meta is a full box
                break;
            }
            at += size;
        }
    }
    for (std::size_t o : outer) {
        const std::size_t size = std::size_t(static_cast<unsigned char>(mp4[o])) << 24 |
                                 std::size_t(static_cast<unsigned char>(mp4[o + 1])) << 16 |
                                 std::size_t(static_cast<unsigned char>(mp4[o + 2])) << 8 |
                                 static_cast<unsigned char>(mp4[o + 3]);
        mp4.replace(o, 4, be32(size + atoms.size()));
    }
    return mp4.insert(end, atoms);
}

}  // namespace

std::string make_song_with_entries(const std::string& path, int entries) {
    const bool flac = path.ends_with(".flac"), mp4 = path.ends_with(".m4a");
    const bool id3_flac = path.ends_with(".id3.flac"), wave = path.ends_with(".wav");
    const std::string plain = path + (mp4 ? ".plain.m4a" : flac ? ".plain.flac" : wave ? ".plain.wav" : ".plain.mp3");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=d=1"};
    if (mp4) args.insert(args.end(), {"-metadata", "title=Big Song"});
    if (!flac && !mp4 && !wave) args.insert(args.end(), {"-id3v2_version", "0"});
    args.push_back(plain);
    if (std::string e = ffmpeg(args); !e.empty()) return e;
    std::ifstream in(plain, std::ios::binary);
    const std::string audio{std::istreambuf_iterator<char>(in), {}};
    std::remove(plain.c_str());
    std::ofstream out(path, std::ios::binary);
    if (mp4) {
        // Freeform ("----") atoms, each of another name.
        const auto freeform = [](std::string_view name, std::string_view value) {
            return box("----", box("mean", std::string(4, '\0') + "com.apple.iTunes") +
                                   box("name", std::string(4, '\0') + std::string(name)) +
                                   box("data", std::string("\0\0\0\x01\0\0\0\0", 8) + std::string(value)));
        };
        std::string atoms = freeform("ARTIST", "Tagger") + freeform("ALBUM", "Huge Tags");
        for (int i = 0; i < entries; ++i) atoms += freeform("n" + std::to_string(i), "v");
        atoms += freeform("album_artist", "The Band");
        const std::string song = with_ilst_atoms(audio, atoms);
        if (song.empty()) return "no ilst in ffmpeg's " + plain;
        out << song;
    } else if (flac && !id3_flac) {
        std::vector<std::string> comments = {"TITLE=Big Song", "ARTIST=Tagger", "ALBUM=Huge Tags"};
        for (int i = 0; i < entries; ++i) comments.push_back("NOTE" + std::to_string(i) + "=" + std::string(80, 'v'));
        comments.push_back("ALBUMARTIST=The Band");
        out << with_flac_comments(audio, comments);
    } else {
        std::string body = id3_text("TIT2", "Big Song") + id3_text("TPE1", "Tagger") + id3_text("TALB", "Huge Tags");
        // In front of a FLAC stream, the smallest frames: the more of them in as many bytes.
        const std::string value = id3_flac || wave ? "v" : std::string(80, 'v');
        for (int i = 0; i < entries; ++i)
            body += id3_frame("TXXX", "\x03note" + std::to_string(i) + std::string(1, '\0') + value);
        body += id3_text("TPE2", "The Band");
        const std::string tag = "ID3\x04" + std::string(2, '\0') + syncsafe(body.size()) + body;
        if (wave) {
            // The tag as the WAVE file's last chunk, the RIFF size grown to hold it.
            std::string riff = audio + "id3 " + le32(tag.size()) + tag + (tag.size() % 2 ? "\0" : "");
            riff.replace(4, 4, le32(riff.size() - 8));
            out << riff;
        } else {
            out << tag << audio;
        }
    }
    return out.flush() ? std::string() : "couldn't write " + path;
}

std::string make_song(const std::string& path, const Tags& tags, double seconds, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& extra) {
    char tone[64];
    std::snprintf(tone, sizeof tone, "sine=frequency=440:sample_rate=8000:duration=%.3f", seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", tone};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const auto& [key, value] : tags) {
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
    return ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=16x16", "-frames:v", "1", path});
}

}  // namespace avprobe::testing
