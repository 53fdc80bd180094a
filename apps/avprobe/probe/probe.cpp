#include "apps/avprobe/probe/probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "ostel/ucd/ucd.hpp"
#include "veska/picture/image.hpp"

namespace avprobe {

std::size_t fit_utf8(const char* text, std::size_t len, std::size_t room) {
    if (len <= room) return len;
    const std::string_view s(text, len);
    std::size_t at = 0;
    while (at < len) {
        const std::size_t next = at + ostel::ucd::decode_strict(s, at).size;
        if (next > room) break;
        at = next;
    }
    return at;
}

namespace {

constexpr std::size_t max_block = 64u << 20;

void put(char* field, std::size_t size, const char* value) {
    if (!value) return;
    const std::size_t n = fit_utf8(value, std::strlen(value), size - 1);
    std::memcpy(field, value, n);
    field[n] = '\0';
}

const char* dict_value(AVDictionary* d, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
    return e && e->value && *e->value ? e->value : nullptr;
}

// The file's own value of the key, else the chosen stream's.
const char* tag(const AVFormatContext* fc, int stream, const char* key) {
    if (const char* v = dict_value(fc->metadata, key)) return v;
    if (stream >= 0) return dict_value(fc->streams[stream]->metadata, key);
    return nullptr;
}

int audio_stream(const AVFormatContext* fc) {
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* st = fc->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

double seconds(std::int64_t t, AVRational base) {
    return base.den ? static_cast<double>(t) * base.num / base.den : 0.0;
}

// Whether an attached picture's bytes are a cover worth keeping: within the bound, and
// a picture of a kind covers come in whose declared size is within the decoder's. A tag
// frame can carry anything under a picture's name (tens of megabytes of it).
bool cover_sound(const AVPacket& pic) {
    if (pic.size <= 0 || static_cast<std::size_t>(pic.size) > cover_bytes_max) return false;
    const std::span<const std::uint8_t> data(pic.data, static_cast<std::size_t>(pic.size));
    const std::string_view mime = veska::image_sniff(data);
    if (mime != "image/jpeg" && mime != "image/png" && mime != "image/gif" && mime != "image/webp" &&
        mime != "image/bmp")
        return false;
    const auto size = veska::image_declared_size(mime, data);
    return !size || (size->width >= 1 && size->height >= 1 && size->width * size->height <= veska::image_pixels_max);
}

void write_cover(const AVFormatContext* fc, const char* cover_path, Probe* out) {
    const AVPacket* pic = nullptr;
    for (unsigned i = 0; i < fc->nb_streams && !pic; ++i) {
        const AVStream* st = fc->streams[i];
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && cover_sound(st->attached_pic)) pic = &st->attached_pic;
    }
    if (!pic) return;
    const std::string part = std::string(cover_path) + ".part";
    if (part.size() >= 4096) return;
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return;
    const std::size_t wrote = std::fwrite(pic->data, 1, static_cast<std::size_t>(pic->size), f);
    const bool closed = std::fclose(f) == 0;
    if (!closed || wrote != static_cast<std::size_t>(pic->size) || std::rename(part.c_str(), cover_path) != 0) {
        std::remove(part.c_str());
        return;
    }
    out->picture_written = 1;
}

// A FLAC stream's STREAMINFO (its extradata: 34 bytes, or 42 after a "fLaC" marker and
// a block header) gives its least and greatest block sizes, 16 to 65,535 samples.
bool flac_blocks_sound(const AVCodecParameters* par) {
    if (par->codec_id != AV_CODEC_ID_FLAC) return true;
    const std::uint8_t* d = par->extradata;
    int n = par->extradata_size;
    if (n >= 42 && std::memcmp(d, "fLaC", 4) == 0) d += 8, n -= 8;
    if (n < 34) return true;  // no header to judge by: the decoder reads the frames'
    const int least = d[0] << 8 | d[1], most = d[2] << 8 | d[3];
    return least >= 16 && most >= least;
}

// The seconds of sound the file holds. A file cut short keeps the index of every sample
// where the index comes first (an MP4's), and the last ones point past its end: the sound
// ends at the last sample wholly inside the file.
double held_seconds(AVFormatContext* fc, int stream, double claimed) {
    AVStream* st = fc->streams[stream];
    const int n = avformat_index_get_entries_count(st);
    const std::int64_t size = fc->pb ? avio_size(fc->pb) : -1;
    if (n <= 0 || size <= 0) return claimed;
    const auto inside = [&](int i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        return e && e->pos >= 0 && e->pos <= size - e->size;
    };
    if (inside(n - 1)) return claimed;
    int i = n - 1;
    while (i >= 0 && !inside(i)) --i;
    if (i < 0) return 0;
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVIndexEntry* after = avformat_index_get_entry(st, i + 1);
    return std::clamp(seconds((after ? after->timestamp : e->timestamp) - start, st->time_base), 0.0, claimed);
}

// Tags of more entries than a song's take. libavformat keeps every entry in a dictionary
// that each new one searches, so the time goes with the square of their number: 100,000
// small ID3v2 frames take minutes, and a FLAC file's comments alike. A tag of more than
// `tag_frames_max` entries is shown to it cut down: the first entry of each kind (chapters
// up to `max_chapters`) from the first `tag_bytes_max` bytes of the tag, the rest left out.
constexpr int tag_frames_max = 1024;
constexpr std::size_t tag_bytes_max = cover_bytes_max + (1u << 20);

// However a file's tags are laid out, libavformat is given this long to read what the probe
// needs of it; a file it is still reading then is a song known by its name alone.
constexpr auto probe_time_max = std::chrono::seconds(3);

struct File_Io {
    int fd = -1;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + probe_time_max;
    std::int64_t head_at = 0;  // where the file's own tag begins
    std::string head;          // the cut-down tag, header and all; empty when the file's own is read
    std::int64_t rest = 0;     // where the file goes on after its own tag
    std::int64_t size = 0;     // of the file
    std::int64_t pos = 0;      // in the stream shown to libavformat
    AVIOContext* io = nullptr;
    ~File_Io() {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }
    bool late() const { return std::chrono::steady_clock::now() >= deadline; }
};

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
    const std::size_t body = t.version == 2 ? std::size_t(b[3]) << 16 | std::size_t(b[4]) << 8 | b[5]
                             : t.version == 4
                                 ? syncsafe(b + 4)
                                 : std::size_t(b[4]) << 24 | std::size_t(b[5]) << 16 | std::size_t(b[6]) << 8 | b[7];
    return body <= end - at - h ? h + body : 0;
}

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

// Fills `cut` when the file's ID3v2 tag has more than `tag_frames_max` frames; false when it
// has fewer, or none. Counting reads frame headers only.
bool cut_id3(File_Io& cut, std::int64_t base = 0) {
    unsigned char h[10];
    if (!pread_all(cut.fd, h, 10, base) || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4) return false;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return false;
    Tag_Shape t{.version = h[3], .flags = h[5], .body = syncsafe(h + 6)};
    t.header = t.version == 2 ? 6 : 10;
    const std::int64_t end = 10 + t.body;
    cut.head_at = base;
    cut.rest = std::min(base + end + (t.version == 4 && (t.flags & 0x10) ? 10 : 0), cut.size);
    if (t.flags & 0x40) {  // an extended header (in 2.2: compression, which is not read here)
        unsigned char e[4];
        if (t.version == 2 || !pread_all(cut.fd, e, 4, base + 10)) return false;
        // Its size counts itself in 2.4, not in 2.3.
        t.frames = t.version == 4 ? 10 + std::int64_t(syncsafe(e))
                                  : 14 + (std::int64_t(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3]);
    }
    int frames = 0;
    for (std::int64_t at = t.frames; frames <= tag_frames_max; ++frames) {
        unsigned char f[10];
        if (at + t.header > end || !pread_all(cut.fd, f, std::size_t(t.header), base + at)) break;
        const std::size_t n = frame_length(t, f, 0, std::size_t(end - at));
        if (n == 0) break;
        at += std::int64_t(n);
    }
    if (frames <= tag_frames_max) return false;

    const std::size_t span = std::size_t(std::min<std::int64_t>(end, cut.size - base) - t.frames);
    std::string data(std::min(span, tag_bytes_max), '\0');
    if (!pread_all(cut.fd, data.data(), data.size(), base + t.frames)) return false;
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    // The frames the probe reads (2.2's names, then 2.3's and 2.4's), wherever they are;
    // of the others, as many kinds as make up `tag_frames_max`.
    static constexpr std::string_view read_here[] = {"TT2",  "TP1",  "TP2",  "TAL",  "TCO",  "TYE",  "TRK",  "TPA",
                                                     "TCM",  "PIC",  "TIT2", "TPE1", "TPE2", "TALB", "TCON", "TDRC",
                                                     "TYER", "TRCK", "TPOS", "TCOM", "APIC", "CTOC"};
    std::string kept;
    std::unordered_set<std::string_view> kinds;
    int chapters = 0, kept_frames = 0;
    for (std::size_t at = 0, n; (n = frame_length(t, d, at, data.size())) != 0; at += n) {
        const std::string_view id(data.data() + at, t.version == 2 ? 3 : 4);
        const bool chapter = id == "CHAP" || id == "CHA";
        const bool wanted = kept_frames < tag_frames_max || std::ranges::find(read_here, id) != std::end(read_here);
        if (chapter ? chapters++ >= max_chapters : !wanted || !kinds.insert(id).second) continue;
        kept.append(data, at, n);
        ++kept_frames;
    }
    const std::size_t len = kept.size();
    cut.head = std::string("ID3", 3);
    cut.head += char(t.version);
    cut.head += '\0';
    cut.head += char(t.flags & 0x80);  // unsynchronisation stays; the extended header and footer go
    for (int shift : {21, 14, 7, 0}) cut.head += char(len >> shift & 0x7F);
    cut.head += kept;
    return true;
}

std::uint32_t le32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Fills `cut` when the FLAC file's comment block has more than `tag_frames_max` comments:
// the blocks before it as they are, then the block with the first comment of each name.
bool cut_flac(File_Io& cut) {
    constexpr std::int64_t before_max = std::int64_t(tag_bytes_max);  // of the blocks before the comments
    unsigned char b[4];
    if (!pread_all(cut.fd, b, 4, 0) || std::memcmp(b, "fLaC", 4) != 0) return false;
    std::int64_t at = 4;
    std::size_t len = 0;
    for (int blocks = 0;; ++blocks) {
        if (blocks == 128 || at > before_max || !pread_all(cut.fd, b, 4, at)) return false;
        len = std::size_t(b[1]) << 16 | std::size_t(b[2]) << 8 | b[3];
        if ((b[0] & 0x7F) == 4) break;
        if (b[0] & 0x80) return false;  // the last block, and no comments
        at += 4 + std::int64_t(len);
    }
    const std::int64_t block = at;
    unsigned char n[4];
    if (len < 8 || !pread_all(cut.fd, n, 4, block + 4)) return false;
    const std::uint32_t vendor = le32(n);
    if (vendor > len - 8 || !pread_all(cut.fd, n, 4, block + 8 + vendor) || le32(n) <= std::uint32_t(tag_frames_max))
        return false;
    std::string data(len, '\0');
    if (!pread_all(cut.fd, data.data(), len, block + 4)) return false;
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    // The names the probe reads wherever they are (chapters too, up to two comments each);
    // of the others, as many as make up `tag_frames_max`.
    static constexpr std::string_view read_here[] = {
        "TITLE",      "ARTIST", "ALBUMARTIST", "ALBUM ARTIST", "ALBUM",
        "GENRE",      "DATE",   "YEAR",        "TRACKNUMBER",  "TRACK",
        "DISCNUMBER", "DISC",   "COMPOSER",    "AUTHOR",       "METADATA_BLOCK_PICTURE"};
    std::string kept;
    std::unordered_set<std::string> names;
    std::uint32_t count = 0, chapters = 0;
    for (std::size_t p = 8 + vendor, left = le32(d + 4 + vendor); left > 0 && p + 4 <= len; --left) {
        const std::size_t size = le32(d + p);
        if (size > len - p - 4) break;
        const std::string_view entry(data.data() + p + 4, size);
        p += 4 + size;
        std::string name(entry.substr(0, entry.find('=')));
        for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        const bool chapter = name.starts_with("CHAPTER");
        const bool wanted =
            count < std::uint32_t(tag_frames_max) || std::ranges::find(read_here, name) != std::end(read_here);
        if (chapter ? chapters++ >= 2u * max_chapters : !wanted || !names.insert(std::move(name)).second) continue;
        kept.append(entry.data() - 4, 4 + size);
        ++count;
    }
    std::string body = data.substr(0, 4 + vendor);
    for (int shift : {0, 8, 16, 24}) body += char(count >> shift & 0xFF);
    body += kept;
    cut.head.assign(std::size_t(block), '\0');
    if (!pread_all(cut.fd, cut.head.data(), cut.head.size(), 0)) return false;
    cut.head += char(b[0]);
    for (int shift : {16, 8, 0}) cut.head += char(body.size() >> shift & 0xFF);
    cut.head += body;
    cut.rest = block + 4 + std::int64_t(len);
    return true;
}

// Fills `cut` when the WAVE file's ID3 chunk holds an ID3v2 tag of more than `tag_frames_max`
// frames: the chunk is shown with the cut-down tag, its size to match.
bool cut_wave_id3(File_Io& cut) {
    unsigned char h[12];
    if (!pread_all(cut.fd, h, 12, 0) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    std::int64_t at = 12;
    for (int chunks = 0; chunks < 128 && at + 8 <= cut.size; ++chunks) {
        unsigned char c[8];
        if (!pread_all(cut.fd, c, 8, at)) return false;
        const std::int64_t len = le32(c + 4);
        if ((std::memcmp(c, "id3 ", 4) == 0 || std::memcmp(c, "ID3 ", 4) == 0) && cut_id3(cut, at + 8)) {
            const std::size_t n = cut.head.size();
            cut.head.insert(0,
                            std::string(reinterpret_cast<const char*>(c), 4) +
                                std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)});
            if (n & 1) cut.head += '\0';
            cut.head_at = at;
            cut.rest = std::min(at + 8 + len + (len & 1), cut.size);
            return true;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}

int cut_read(void* opaque, std::uint8_t* buf, int size) {
    auto& c = *static_cast<File_Io*>(opaque);
    if (c.late()) return AVERROR_EXIT;
    const auto head = std::int64_t(c.head.size());
    // The file up to its tag, then the cut-down tag, then the file after its tag.
    if (c.pos < c.head_at) size = int(std::min<std::int64_t>(size, c.head_at - c.pos));
    if (c.pos >= c.head_at && c.pos < c.head_at + head) {
        const int n = int(std::min<std::int64_t>(size, c.head_at + head - c.pos));
        std::memcpy(buf, c.head.data() + (c.pos - c.head_at), std::size_t(n));
        c.pos += n;
        return n;
    }
    const std::int64_t from = c.pos < c.head_at ? c.pos : c.rest + c.pos - c.head_at - head;
    ssize_t got;
    do got = ::pread(c.fd, buf, std::size_t(size), from);
    while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    c.pos += got;
    return int(got);
}

std::int64_t cut_seek(void* opaque, std::int64_t offset, int whence) {
    auto& c = *static_cast<File_Io*>(opaque);
    if (c.late()) return AVERROR_EXIT;
    const std::int64_t total = c.head_at + std::int64_t(c.head.size()) + c.size - c.rest;
    if (whence & AVSEEK_SIZE) return total;
    std::int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = c.pos + offset;
            break;
        case SEEK_END:
            to = total + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    c.pos = to;
    return to;
}

// libavformat's context reading the file through one descriptor, the cut-down tag in front
// when it needs one. Null for anything but a regular file: a FIFO named like a song would
// hold the reader until some other program wrote to it.
AVFormatContext* open_context(const char* path, File_Io& cut) {
    cut.fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    if (cut.fd < 0 || ::fstat(cut.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    cut.size = st.st_size;
    if (!cut_id3(cut) && !cut_flac(cut) && !cut_wave_id3(cut)) cut.head.clear(), cut.head_at = cut.rest = 0;
    constexpr int buffer = 64 << 10;
    auto* bytes = static_cast<unsigned char*>(av_malloc(buffer));
    AVFormatContext* fc = bytes ? avformat_alloc_context() : nullptr;
    cut.io = fc ? avio_alloc_context(bytes, buffer, 0, &cut, cut_read, nullptr, cut_seek) : nullptr;
    if (!cut.io) {
        av_free(bytes);
        avformat_free_context(fc);
        return nullptr;
    }
    fc->pb = cut.io;
    fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Checked between the packets of avformat_find_stream_info; the reads above check it too.
    fc->interrupt_callback = {[](void* c) { return int(static_cast<File_Io*>(c)->late()); }, &cut};
    return fc;
}

}  // namespace

std::size_t zvo_probe_size() {
    return sizeof(Probe);
}

int zvo_probe(const char* path, Probe* out, const char* cover_path) {
    std::memset(out, 0, sizeof *out);
    // A tag's size field is the file's word: a few bytes of a WAVE file's INFO list can ask
    // the demuxer for gigabytes. No one block of libav's is allowed past `max_block` in a
    // process that probes (cover pictures and audio frames stay far below it).
    static std::once_flag capped;
    std::call_once(capped, [] { av_max_alloc(max_block); });
    av_log_set_level(AV_LOG_QUIET);
    File_Io io;  // outlives the context, which reads through it
    AVFormatContext* fc = open_context(path, io);
    // A file libavformat was stopped on (its reads and its stream search fail with
    // AVERROR_EXIT once the time is up) is a song of no tags, so that it is still listed.
    const auto give_up = [&] {
        avformat_close_input(&fc);
        return io.late() ? 0 : -1;
    };
    if (!fc) return -1;
    if (avformat_open_input(&fc, path, nullptr, nullptr) < 0) return give_up();
    int stream = audio_stream(fc);
    double duration = 0;
    if (stream >= 0) {
        const AVStream* st = fc->streams[stream];
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            duration = seconds(st->duration, st->time_base);
        else if (fc->duration > 0)
            duration = static_cast<double>(fc->duration) / AV_TIME_BASE;
    }
    if (stream < 0 || duration <= 0 || fc->streams[stream]->codecpar->sample_rate <= 0) {
        if (avformat_find_stream_info(fc, nullptr) < 0) return give_up();
        if (fc->duration > 0) duration = static_cast<double>(fc->duration) / AV_TIME_BASE;
        if (stream < 0) {
            stream = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (stream < 0) return give_up();
        }
    }
    // A stream of no known codec, or of no length, is no song: random bytes the demuxer
    // took for one. Nor is a FLAC stream whose header says its blocks hold no samples: no
    // decoder takes it.
    const AVCodecParameters* par = fc->streams[stream]->codecpar;
    if (!(duration > 0) || par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 || !flac_blocks_sound(par))
        return give_up();
    out->duration = duration;
    out->held = held_seconds(fc, stream, duration);
    put(out->title, sizeof out->title, tag(fc, stream, "title"));
    put(out->artist, sizeof out->artist, tag(fc, stream, "artist"));
    put(out->album_artist, sizeof out->album_artist, tag(fc, stream, "album_artist"));
    for (const char* key : {"artist", "album_artist", "author", "composer"}) {
        if (const char* v = tag(fc, stream, key)) {
            put(out->author, sizeof out->author, v);
            break;
        }
    }
    put(out->album, sizeof out->album, tag(fc, stream, "album"));
    put(out->genre, sizeof out->genre, tag(fc, stream, "genre"));
    const char* date = tag(fc, stream, "date");
    put(out->date, sizeof out->date, date ? date : tag(fc, stream, "year"));
    put(out->track, sizeof out->track, tag(fc, stream, "track"));
    put(out->disc, sizeof out->disc, tag(fc, stream, "disc"));
    for (unsigned i = 0; i < fc->nb_chapters && out->chapter_count < max_chapters; ++i) {
        const AVChapter* ch = fc->chapters[i];
        const int n = out->chapter_count++;
        out->chapter_start[n] = seconds(ch->start, ch->time_base);
        put(out->chapter_title[n], sizeof out->chapter_title[n], dict_value(ch->metadata, "title"));
    }
    if (cover_path) write_cover(fc, cover_path, out);
    avformat_close_input(&fc);
    return 0;
}

}  // namespace avprobe
