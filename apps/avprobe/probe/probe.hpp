// The probe unit: one audio file's length, text tags, chapters and, on request, its
// embedded cover, read with libavformat into one fixed-size record. Text fields are
// NUL-terminated UTF-8, cut on a character boundary to fit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace avprobe {

inline constexpr int max_chapters = 1024;
// An embedded cover of more bytes than this is not written.
inline constexpr std::size_t cover_bytes_max = 16u << 20;

struct Probe {
    double duration;  // seconds
    double held;      // seconds of sound the file holds: less than `duration` when it is cut short
    char title[256];
    char artist[256];
    char album_artist[256];
    char author[256];  // the first of artist, album_artist, author, composer
    char album[256];
    char genre[256];
    char date[32];   // date, else year
    char track[32];  // as stored: "3/12"
    char disc[32];
    std::int32_t chapter_count;    // 0 … max_chapters
    std::int32_t picture_written;  // 1: the cover file was written
    double chapter_start[max_chapters];
    char chapter_title[max_chapters][128];
};

inline constexpr std::size_t probe_bytes = 140920;
static_assert(sizeof(Probe) == probe_bytes);

// 0 on success, -1 when the file can't be opened as media or holds no audio, 1 when
// libavformat was stopped still reading it past far more than a song's headers, tags and
// sound take: the record holds no tags and no length. A cover path
// (null for none) receives the first attached picture's bytes as stored, when they are a
// picture (JPEG, PNG, GIF, WebP or BMP) of at most `cover_bytes_max` bytes.
int zvo_probe(const char* path, Probe* out, const char* cover_path);
std::size_t zvo_probe_size();

// The longest prefix of `text` of at most `room` bytes that ends on a character boundary.
std::size_t fit_utf8(const char* text, std::size_t len, std::size_t room);

}  // namespace avprobe
