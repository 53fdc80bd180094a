// Media import: what ffprobe said of a file made into the project's media record — its
// kind, picture size after rotation, colour, rate, length and name.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"
#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/child.hpp"
#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/sounds/library.hpp"
#include "platform/requests.hpp"
#include "veska/picture/image.hpp"

namespace veska {
struct Job;
struct Drop;
}  // namespace veska

namespace veska_clips {

// A filmstrip as an atlas, min(count, 16) pictures to a row; a count of 0 when there is
// none or it is not whole.
struct Strip {
    videocore::Thumbs thumbs;
    veska::Image atlas;
};
// A sound copy that could not be made: how often, and the steady-clock time (ms) before
// which it is not tried again.
struct Stretch_Failure {
    int count = 0;
    std::int64_t retry_at_ms = 0;
};
inline constexpr int STRETCH_TRIES = 3;  // failures after which a copy is given up

// The media bin's state of one media id: how far its import got and what it made.
struct Item {
    std::uint32_t media = 0;
    std::string dir;  // its cache folder; empty until probed
    videocore::Import_Step step = videocore::Import_Step::Probe;
    int percent = 0;
    bool missing = false;   // the file can't be read
    Time file_length = -1;  // the length of the file now there, once probed; -1 until then
    bool no_room = false;   // no proxy for lack of disk space
    bool done = false;
    std::shared_ptr<const videocore::Sound> sound;  // the mapped "audio.pcm"
    bool proxy = false;
    videocore::Size proxy_size;
    std::vector<std::uint8_t> picture;  // a still's RGBA
    int picture_w = 0, picture_h = 0;
    // The filmstrip: `thumbs` gives its pictures' size and count (no pixels), `strip` holds
    // them as an atlas, min(count, 16) to a row.
    videocore::Thumbs thumbs;
    veska::Image strip;
    // The waveform levels of "peaks.bin", read by the board the first time one of its clips
    // shows a waveform; a failed read is not tried again.
    videocore::Peaks peaks;
    bool peaks_tried = false, peaks_ok = false;
    // Its sound at other speeds or cleaned (media/stretch.cpp): the mapped copies made, the
    // ones being made, and the failed ones with when they may be tried again.
    std::map<Variant, std::shared_ptr<const videocore::Sound>> variants;
    std::map<Variant, bool> pending;
    std::map<Variant, Stretch_Failure> failed;
};

// The bin's item of a medium; nil when it has none.
inline const Item* item_of(const State& s, std::uint32_t media) {
    const auto it = s.items.find(media);
    return it == s.items.end() ? nullptr : it->second.get();
}

// The furthest a clip reads into its media (its source end; a held frame's start).
Time clip_source_end(const videocore::Clip& c);
// Whether a clip reads past the end of its media's file as probed now (a file swapped for a
// shorter one): those parts have no picture or sound.
bool clip_lacks_footage(const Item* item, const videocore::Clip& c);
// The furthest the project's clips read into a media.
Time media_used_end(const videocore::Project& p, std::uint32_t media);
// Whether some clip of the media reads past the end of its file.
bool media_lacks_footage(const State& s, std::uint32_t media);
// "long.mp4 is shorter than its clips: …", the sentence for a media whose file is shorter.
std::string short_file_words(const videocore::Media& m, const Item& item, Time used_end);

// Where the media of one drop or placing request land: the track, and the time the next
// file of the group starts at (the end of the clip placed last). Its jobs share it.
struct Drop_Group {
    std::uint32_t track = 0;
    Time at = 0;
};

// One queued or running import. The job thread writes only `imp`, `j`, `sent`, `strip`
// and the picture until it posts Import_Done; the UI thread owns the rest.
struct Import_Job {
    std::string path;
    std::uint32_t media = 0;  // 0 until the probed file is in the project
    std::string cache_root;
    std::shared_ptr<Drop_Group> group;  // null unless dropped on the timeline
    std::string dir;                    // the cache folder, once probed
    videocore::Import imp;
    veska::Job* j = nullptr;
    bool running = false, stale = false, sent = false, strip = false;
    bool relinked = false;  // the media was pointed at a file the user found
    std::vector<std::uint8_t> picture;
    int picture_w = 0, picture_h = 0;
    Strip film;  // the filmstrip read back, handed over with Import_Ready
};

// ---- the import queue (media/import.cpp) ----
// Queues an import of `path`; with a media id, the item starts afresh. A group places the
// media on the timeline when it is probed; `relinked`, the file was found by the user.
void import_start(State& s, const std::string& path, std::uint32_t media, std::shared_ptr<Drop_Group> group = {},
                  bool relinked = false);
// The Add Media chooser's filters: the media Clips reads, then every file.
std::vector<platform::File_Filter> media_filters();
// Queues the files added or dropped, never projects; a track puts them on the timeline one
// after the other from `at` (files in the project already are brought again), without one
// files in the project already are left out.
void import_paths(State& s, const std::vector<std::string>& paths, std::uint32_t track = 0, Time at = 0);
// Starts queued imports while fewer than two run.
Cmd imports_follow(State& s);
// The project was replaced: running imports are cancelled and their reports ignored,
// queued ones dropped, the items freed, and the new project's media imported again.
void imports_reset(State& s);
// Closing: every import is cancelled, its ffmpeg children with it.
void imports_cancel(State& s);
// The work of one import on its job thread: probe, cache folder, sound, proxy or picture.
void import_work(veska::Job& j);
// The ffmpeg command of a media's filmstrip in its folder (before the sandbox).
std::vector<std::string> thumbs_command(const videocore::Media& m, const std::string& dir);
// The room a proxy needs: a byte per µs of media and 2 GiB to spare.
std::int64_t proxy_room(videocore::Time duration);
// The filmstrip of a media's cache folder.
Strip strip_read(const std::string& dir, const videocore::Media& m);
// The picture of a filmstrip that stands for the media (a tenth of the way in) and its cell
// in the atlas.
struct Thumb_Cell {
    int index = 0, col = 0, row = 0;
};
Thumb_Cell thumb_cell(int count);

// The sound table of the items, when one changed.
void sounds_follow(State& s);

// ---- the way in and the media bin (media/bin.cpp) ----
// Imports paths: any folder among them is walked on a job first (the command returned).
Cmd bring_in(State& s, const std::vector<std::string>& paths, std::uint32_t track, Time at);
// The walk of dropped or chosen folders on its job thread; posts Folder_Found.
void folder_work(veska::Job& j);
// A probed new media into the project ("Add Media"), placed when its job carries a group.
void media_in(State& s, Import_Job& job, const videocore::Media& m);
// Puts in the probed media held back while a timeline drag ran.
void media_held_flush(State& s);
// The time a drop at a board point stands for, and the track of the kind under it (0 when
// beyond that kind's lanes).
Time drop_place(State& s, bool audio, std::uint32_t& track, veska::Vec2 at);
Cmd dropped(State& s, const veska::Drop& d, bool on_board);
// A sound track with nothing in [at, at + max(length, 1 s)), one added when none is free.
std::uint32_t free_audio_track(State& s, Time at, Time length);
void bin_add(State& s, std::uint32_t media);
Cmd media_remove(State& s, std::uint32_t media);
// "video", "photo", "sound" by media kind.
inline constexpr std::array<std::string_view, 3> KIND_WORDS{"video", "photo", "sound"};
// ---- sound at other speeds and cleaned (media/stretch.cpp) ----
// Starts a job for every copy the clips need that is neither made, being made, nor waiting
// out its back-off after a failure (`now_ms` on the steady clock).
Cmd stretch_follow(State& s, std::int64_t now_ms);
// The job: makes one copy in the media's cache folder and posts Stretched.
void stretch_work(veska::Job& j);
// The noise floor (dB) of 16-bit stereo samples: the tenth percentile of the 50 ms block
// levels of the left channel plus 2 dB, held to -80…-20; -60 for less than one block.
double noise_floor(std::span<const std::int16_t> samples);
// The ffmpeg filters of a copy: cleaning first, then the tempo change.
std::string stretch_filters(const Variant& v, double floor_db);
// Files a finished job's copy (or its failure, at `now_ms`) in the item.
void stretched(State& s, const msg::Stretched& m, std::int64_t now_ms);

// ---- loudness (media/loudness.cpp) ----
// Starts measuring the first selected clip's loudness, when it has sound.
Cmd normalise(State& s);
// The integrated loudness in ffmpeg's ebur128 summary (the last "I:" and a number); none
// when there is no such number.
std::optional<double> loudness_of(std::string_view ffmpeg_log);
// The job of `normalise`.
void normalise_work(veska::Job& j);

// The file as `stat` saw it.
struct File_Facts {
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // ns since the epoch
};

// The media of a probed file; nullopt when it has no usable stream or (but for a still) no
// length. `credit` is the side file of a downloaded sound, when there is one.
std::optional<videocore::Media> media_of(const std::string& path, const videocore::Probed& probed,
                                         const File_Facts& file, const std::optional<videocore::Sound_Credit>& credit);

// A media's name: the file's base name, or a downloaded sound's cleaned title — never a
// name that could stand for a folder ("", ".", "..").
std::string media_name(const std::string& path, const std::optional<videocore::Sound_Credit>& credit);

// The media cache kept in check (space.cpp): tidied once a run, measured for the free-space
// dialog, cleared of every folder the open project and the bin's items don't use.
enum class Space_Task { Tidy, Measure, Clear };
struct Space_Ask {
    std::string root;               // the media cache root
    std::vector<std::string> keep;  // folders never touched
    Space_Task task = Space_Task::Tidy;
};
// The folders to keep: the project's media's, then the items' not among them.
Space_Ask space_ask(const State& s, Space_Task task);
// Does the task at `now` (seconds since the epoch); Space_Tidied, Space_Sized or Space_Cleared,
// counting as freed only the bytes really removed.
Msg space_run(const Space_Ask& ask, std::int64_t now);
// A byte count in words: "0 KB", "1 KB", "1024 KB", "1 MB", "1.5 GB", "11 GB".
std::string bytes_words(std::int64_t n);
// The task on a job, posting space_run's message.
Cmd space_job(const State& s, Space_Task task);

}  // namespace veska_clips
