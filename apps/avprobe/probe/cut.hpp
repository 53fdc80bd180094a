// A file as libavformat is shown it: its bytes with the tags of more entries than a song's,
// or of more bytes than any song's, cut down. libavformat keeps every entry in a dictionary
// that each new one searches, so its time goes with the square of their number (100,000
// small entries took minutes in every container), and it parses some blocks whole in memory,
// deaf to being told to stop. A tag of more than `tag_entries_max` entries, or of more than
// 32 MiB, is shown cut down to the first entry of each kind, those the probe reads always
// kept, read from at most its first 64 MiB: an ID3v2 tag (each of those in front of the file,
// and a WAVE or AIFF file's ID3 chunk), FLAC's comment block, the comment packet of an Ogg
// Vorbis, Opus or FLAC stream (on pages of its own, their checksums made anew), Matroska's
// Tags and MP4's ilst atom. Where the container's offsets point past the tag (Matroska,
// MP4), what was cut is shown as padding of the container's own kind, so that every byte
// after it keeps its place. Headers are walked in a small window, whatever their number,
// and every read of the cut counts against one budget for the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avprobe {

inline constexpr int tag_entries_max = 1024;

// The file's bytes [at, at + len) shown as `bytes`, then `zeros` zero bytes.
struct Splice {
    std::int64_t at = 0;
    std::int64_t len = 0;
    std::string bytes;
    std::int64_t zeros = 0;
    std::int64_t shown = 0;  // where it begins in the view
};

struct Cut_View {
    int fd = -1;                  // not owned
    std::int64_t size = 0;        // of the file
    std::vector<Splice> splices;  // in file order, apart
};

// The view of the regular file open at `fd` of `size` bytes: its tags read (headers first,
// the few bytes of a tag's count) and those of too many entries or bytes cut down.
Cut_View cut_view(int fd, std::int64_t size);

// The length of the view, and up to `n` of its bytes from `pos`: how many were read (0 at
// its end), or -errno.
std::int64_t view_size(const Cut_View& v);
std::int64_t view_read(const Cut_View& v, std::int64_t pos, void* buf, std::size_t n);

}  // namespace avprobe
