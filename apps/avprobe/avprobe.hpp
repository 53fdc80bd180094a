// The tag probe for the rest of the program: one audio file's length, tags and chapters
// as ordinary strings and numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avprobe {

struct Probe_Chapter {
    double start = 0;  // seconds
    std::string title;
};

struct Probe_Info {
    double duration = 0;  // seconds, as the file claims
    double held = 0;      // seconds of sound the file holds: less than `duration` when it is cut short
    std::string title, artist, album_artist, author, album, genre;
    std::int64_t year = 0, track = 0, disc = 0;
    std::vector<Probe_Chapter> chapters;
    bool picture = false;  // the cover file was written
    bool stopped = false;  // libavformat was stopped still reading the file: no tags, no length
};

// Nothing when the file can't be read as audio; `stopped`, with no tags and no length, when
// libavformat was stopped still reading it after a few seconds (to be read again later). A cover path (empty for none)
// receives the embedded picture as stored, replaced through "<cover>.part".
std::optional<Probe_Info> read(const std::string& path, const std::string& cover_path = {});

// The text trimmed of white space, then its leading ASCII digits as a number ("3/12" → 3);
// 0 when it does not begin with a digit. Saturates at the 64-bit limit.
std::int64_t leading_int(std::string_view text);

// How many files this process has probed: lets tests see which files a scan read again.
std::int64_t probes_made();

}  // namespace avprobe
