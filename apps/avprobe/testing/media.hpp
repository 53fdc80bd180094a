// Audio files made by ffmpeg for the tests of the probe and of the programs on it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace avprobe::testing {

using Tags = std::vector<std::pair<std::string, std::string>>;

// Runs ffmpeg with these arguments (quiet, overwriting); empty on success, else its output.
std::string ffmpeg(const std::vector<std::string>& args);

// A sine tone of `seconds` at `path` (the container and codec follow its extension) with
// container tags, and stream tags for the keys written "s:key". `extra` goes before the
// output path (more -i inputs come first through `inputs`).
std::string make_song(const std::string& path, const Tags& tags, double seconds = 1.0,
                      const std::vector<std::string>& inputs = {}, const std::vector<std::string>& extra = {});

// A one-second song whose tag holds `entries` small entries of user text, each of another
// name, by the path's ending: ".mp3" an ID3v2.4 tag (about 100 bytes an entry), ".two.mp3"
// alike after a small ID3 tag of its own, ".flac" FLAC comments (alike), ".ogg" and ".opus"
// the comment packet of Vorbis and Opus (alike), ".mka" Matroska simple tags (alike),
// ".id3.flac" an ID3v2.4 tag of 20-byte frames in front of a FLAC stream, ".wav" and ".aiff"
// alike as a WAVE or AIFF file's ID3 chunk, ".m4a" MP4 freeform atoms of about 80 bytes. The
// entries come between the title ("Big Song"), artist ("Tagger") and album ("Huge Tags") at
// the start and the album artist ("The Band") at the end; ".m4b" is an MP4 alike. With
// `value_bytes`, each entry's value is of that many bytes instead (a tag of any size).
std::string make_song_with_entries(const std::string& path, int entries, std::size_t value_bytes = 0);

// A one-second FLAC song whose comment block of `entries` comments (as above) comes after
// `blocks` padding blocks of `padding_bytes` in all.
std::string make_flac_after_padding(const std::string& path, int entries, int blocks, std::size_t padding_bytes);

// A one-second Matroska song titled "Many Chapters" of `chapters` chapters whose numbers
// fall: libavformat takes time with the square of their number over them, parsing in
// memory where its time bound doesn't reach (300,000 took 72 s).
std::string make_song_with_chapters(const std::string& path, int chapters);

// A small PNG picture (a solid colour) for covers.
std::string make_picture(const std::string& path, const std::string& colour = "red");

}  // namespace avprobe::testing
