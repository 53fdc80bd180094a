#include "apps/avprobe/probe/probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "apps/avprobe/probe/cut.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/named.hpp"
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

// Of the file as it is shown, libavformat reads no more than this: the headers, the tags cut
// down, the cover and what it looks at of the sound come to far less. A file it reads on
// past it is a song known by its name alone.
constexpr std::int64_t probe_read_max = std::int64_t{512} << 20;

struct File_Io {
    int fd = -1;
    Cut_View view;         // the file with its tags of too many entries cut down
    std::int64_t pos = 0;  // in the view
    std::int64_t read = 0;
    AVIOContext* io = nullptr;
    ~File_Io() {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }
    bool spent() const { return read > probe_read_max; }
};

int cut_read(void* opaque, std::uint8_t* buf, int size) {
    auto& c = *static_cast<File_Io*>(opaque);
    if (c.spent()) return AVERROR_EXIT;
    const std::int64_t got = view_read(c.view, c.pos, buf, std::size_t(size));
    if (got < 0) return AVERROR(int(-got));
    if (got == 0) return AVERROR_EOF;
    c.pos += got;
    c.read += got;
    return int(got);
}

std::int64_t cut_seek(void* opaque, std::int64_t offset, int whence) {
    auto& c = *static_cast<File_Io*>(opaque);
    if (c.spent()) return AVERROR_EXIT;
    const std::int64_t total = view_size(c.view);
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

// libavformat's context reading the file through one descriptor, its tags of too many
// entries cut down. Null for anything but a regular file: a FIFO named like a song would
// hold the reader until some other program wrote to it.
AVFormatContext* open_context(const char* path, File_Io& cut) {
    struct stat st{};
    auto opened = files::open_regular(path, &st);
    if (!opened) return nullptr;
    cut.fd = *opened;
    cut.view = cut_view(cut.fd, std::int64_t(st.st_size));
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
    fc->interrupt_callback = {[](void* c) { return int(static_cast<File_Io*>(c)->spent()); }, &cut};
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
    // AVERROR_EXIT once it has read too much) is not judged: its tags are to be read again.
    const auto give_up = [&] {
        avformat_close_input(&fc);
        return io.spent() ? 1 : -1;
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
