// Subtitle cleaning of the video helper: text tracks that show leftover markup (WebVTT
// tags, ASS override blocks) are written again as a cleaned SubRip copy. The copies live
// in a private folder under the user's runtime folder that is removed when the helper ends;
// what a killed helper left is removed by the next one to start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace videohelper {

inline constexpr std::size_t clean_capacity = 16384;

// Whether some "<" of the text starts a tag the cleaner knows.
bool has_markup(std::string_view text);
// The text with WebVTT and ASS markup turned into SubRip's few tags (<i>, <b>, <u>, <s>,
// <font color>, {\anN}) or dropped; at most `cap` - 1 bytes; trailing spaces and line
// breaks removed.
std::string clean_text(std::string_view in, std::size_t cap = clean_capacity);
// The text of an ASS dialogue line ("Dialogue:" and its nine fields, or FFmpeg's eight).
std::string_view dialogue_text(std::string_view line);
// "HH:MM:SS,mmm"; negative times as 0.
std::string srt_time(long long ms);

struct Clean_Job {
    int track = 0;    // libmpv's track id
    std::string in;   // the file to read
    int stream = -1;  // its stream index; -1: the best subtitle stream
    int out_fd = -1;  // the cleaned copy, made and owned by the job until it ends
    std::string out;  // its path
    std::string title, lang;
    bool ok = false;
    std::string error;  // the failure text
};

// A new cleaned-copy file for a track in the private folder; false when it can't be made.
bool clean_copy_create(Clean_Job& job);
// Reads the track and writes the cleaned copy (on the job's own thread).
void clean_track(Clean_Job& job);
// A UTF-8 copy, in the private folder under the file's own name, of a subtitle file written
// in UTF-16 without a byte-order mark (which libmpv takes for UTF-8 and can't read); empty
// when the file is not such or can't be copied.
std::string utf16_subtitle_copy(const std::string& path);
// What one subtitle file may hold: libmpv keeps every cue of a file it reads at once (a
// SubRip file of a million cues took over a gigabyte), and any line may be a cue.
inline constexpr std::int64_t subtitle_lines_max = 200'000;
inline constexpr std::uint64_t subtitle_bytes_max = 64u << 20;
// Whether the subtitle file at `path` holds more than either limit, read through in pieces
// and never past them; false for a file that can't be read (libmpv refuses that itself).
bool subtitle_too_long(const std::string& path);
// The subtitle files beside a video, as libmpv would look for them: the files in its folder
// and the folders named Subs, Subtitles or Sub (either case) whose names hold the video's
// own without its extension.
std::vector<std::string> subtitles_beside(const std::string& video);
// Where the helpers' private folders are: "tanvo-video-helper" in the user's runtime
// folder, else "tanvo-video-helper-UID" in TMPDIR or /tmp; made when missing, and only a
// folder of this user's alone. Empty when there is none.
std::string helpers_folder();
// Removes the private folders that no running helper holds (a killed helper's).
void clean_remove_leftovers();
// Removes every cleaned copy and the private folder.
void clean_remove_copies();

}  // namespace videohelper
