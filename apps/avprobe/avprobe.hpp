// The tag probe for the rest of the program: one audio file's length, tags and chapters
// as ordinary strings and numbers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
    bool stopped = false;  // its reading was ended at a bound: no tags, no length
};

// Where files are read: a child, the calling program started again in its tag-reading mode
// (`child_mode`), kept for one file after another. libavformat parses some forms whole in
// memory for minutes, deaf to being told to stop; a child that works on one file for more than
// `read_work_max` of processor time, or does nothing for `read_stall_max` (neither works nor
// reads: a disk that stopped answering), is ended, and its work and memory with it. A new one
// starts for the next file; while four that were ended have not gone (stuck in a read of a dead
// disk), none is started. The record ends its child.
struct Reader {
    int pid = -1;
    int pidfd = -1;           // signals reach the child through it, never a process that took its number
    int to = -1, from = -1;   // the child's standard input and output
    std::int64_t cpu_ns = 0;  // the processor time the child had taken when it was last done
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();
};
inline constexpr auto read_work_max = std::chrono::seconds(3);
inline constexpr auto read_stall_max = std::chrono::seconds(10);

// What the caller does while a file is read: `tick`, about every `every`.
struct Read_Wait {
    std::chrono::milliseconds every{250};
    std::function<void()> tick;
};

// Nothing when the file can't be read as audio; `stopped`, with no tags and no length, when
// its reading was ended at a bound (to be read again later). A cover path (empty for none)
// receives the embedded picture as stored, replaced through "<cover>.part". The second form
// reads in a child of its own.
std::optional<Probe_Info> read(Reader& reader, const std::string& path, const std::string& cover_path = {},
                               const Read_Wait& wait = {});
std::optional<Probe_Info> read(const std::string& path, const std::string& cover_path = {});
// The same in this process, without the child's bounds: what the probe's own damaged files
// and fuzz driver are read through, so that a fault of its own shows in the test.
std::optional<Probe_Info> read_here(const std::string& path, const std::string& cover_path = {});

// Serves the tag-reading mode when the first argument names it ("--read-tags": files asked for
// on standard input, their records on standard output) and ends the process; otherwise returns
// at once. Every program that reads tags calls it first in its main.
void child_mode(int argc, char** argv);

// The text trimmed of white space, then its leading ASCII digits as a number ("3/12" → 3);
// 0 when it does not begin with a digit. Saturates at the 64-bit limit.
std::int64_t leading_int(std::string_view text);

// How many files this process has probed: lets tests see which files a scan read again.
std::int64_t probes_made();

}  // namespace avprobe
