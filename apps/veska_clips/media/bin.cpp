// The way media come into the project — the Add Media chooser, the command line, files
// and folders dropped on the timeline or the bin, bin cards dragged to the timeline — and
// the bin's Add and Remove; where a drop lands and which sound track is free.
#include <sys/stat.h>

#include <algorithm>
#include <format>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/edit/titles.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/sounds/sounds.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/edit/links.hpp"
#include "sys/files/ini.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

using videocore::Media_Kind;
using videocore::Track_Kind;

namespace {

// The kind carried by a dragged bin card, whose tag is the media id.
constexpr std::string_view clips_media = "clips-media";

// What the folder walk is given.
struct Folder_Ask {
    // Copied into the job, so the walk needs nothing from the state. The track and time only
    // travel along, to come back with the files found.
    std::vector<std::string> paths;
    std::uint32_t track = 0;
    Time at = 0;
};

// stat follows links, so a link to a folder counts as one. A path that can't be looked up is not a
// folder.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// empty_before has to be read before the edit. The view is fitted only when the first clips
// arrive, so later additions leave the zoom alone.
bool had_no_clips_then_some(const State& s, bool empty_before) {
    return empty_before && !s.project.clips->empty();
}

// The video track nearest the sound lanes, or the top sound track; 0 when there is none.
std::uint32_t lane0_of(State& s, Media_Kind kind) {
    return videocore::at_lane(s.project, kind == Media_Kind::Audio ? Track_Kind::Audio : Track_Kind::Video, 0, false);
}

bool suits(const videocore::Track& t, Media_Kind kind) {
    return (t.kind == Track_Kind::Audio) == (kind == Media_Kind::Audio);
}

}  // namespace

Cmd bring_in(State& s, const std::vector<std::string>& given, std::uint32_t track, Time at) {
    // A FIFO, a socket or a device among them is refused at once, the first said: reading it
    // would hold its reader.
    std::vector<std::string> paths;
    // Holds the first refusal only: once it is set, later bad paths are dropped without a word,
    // and the good ones still go in.
    Cmd refused;
    for (const std::string& p : given)
        if (const auto named = uri::file_to_open(p, uri::Takes::Files_And_Folders); named)
            paths.push_back(p);
        else if (refused.core.kind == veska::Cmd_Kind::None)
            refused = say(s, named.error());
    if (paths.empty()) return refused;
    // One folder is enough to send the whole list, plain files included, to the job. The files
    // come back through Folder_Found.
    if (std::any_of(paths.begin(), paths.end(), is_folder))
        return veska::batch(std::move(refused), veska::job<Msg>(folder_work, Folder_Ask{paths, track, at}, {}));
    import_paths(s, paths, track, at);
    return refused;
}

void folder_work(veska::Job& j) {
    auto ask = veska::job_take<Folder_Ask>(j);
    if (!ask) return;
    videocore::Dropped found = videocore::media_in_folders(ask->paths);
    veska::job_post(
        j, Msg(msg::Folder_Found{std::move(found.files), found.skipped, found.cut, std::int64_t(ask->track), ask->at}));
}

// Adds one imported file to the bin and, if it was dropped on the timeline, places its clip. The
// project is cloned first, so both make one "Add Media" step.
void media_in(State& s, Import_Job& job, const videocore::Media& m) {
    videocore::Project before = videocore::project_clone(s.project);
    const bool empty_before = s.project.clips->empty();
    job.media = videocore::media_add(s.project, m);
    if (!s.items.count(job.media)) {
        auto item = std::make_shared<Item>();
        item->media = job.media;
        item->step = videocore::Import_Step::Thumbs;
        item->dir = job.dir;
        s.items[job.media] = std::move(item);
    }
    // The group is shared by the files of one drop and its time moves on as each is placed:
    // dropped at 2 s, a 3 s clip makes the next one start at 5 s. If placing fails the time stays
    // and the media is still added.
    if (Drop_Group* g = job.group.get()) {
        std::uint32_t track = g->track;
        const videocore::Track* t = videocore::find_track(s.project, track);
        // A track of the wrong kind, or one that's gone, is replaced for this file only; g->track
        // keeps the drop's own choice for the next.
        if (!t || !suits(*t, m.kind)) track = lane0_of(s, m.kind);
        const auto placed = videocore::place(s.project, job.media, track, g->at);
        if (placed.result == videocore::Edit_Result::Done && !placed.ids.empty()) {
            select_ids(s, placed.ids);
            if (const videocore::Clip* c = videocore::find_clip(s.project, placed.ids.front()))
                g->at = videocore::clip_end(*c);
        }
    }
    if (videocore::commit(s.history, std::move(before), s.project, "Add Media", false)) {
        s.bin_pick = job.media;
        changed(s);
    }
    if (had_no_clips_then_some(s, empty_before)) zoom_fit(s);
}

void media_held_flush(State& s) {
    // Both lists are taken out and emptied before any file is handled, so the loop works on its
    // own copies and a second flush finds nothing to add again.
    auto media = std::move(s.held_media);
    auto jobs = std::move(s.held_jobs);
    s.held_media.clear();
    s.held_jobs.clear();
    // The lists go in pairs by index. A job that went stale or already has its media is skipped.
    for (std::size_t i = 0; i < media.size() && i < jobs.size(); ++i)
        if (!jobs[i]->stale && jobs[i]->media == 0) media_in(s, *jobs[i], media[i]);
}

// Returns the time under the pointer and sets track to the one under it, for the kind of lane
// asked for.
Time drop_place(State& s, bool audio, std::uint32_t& track, veska::Vec2 at) {
    const Time t = knife_time(s, at.x);
    const Track_Kind kind = audio ? Track_Kind::Audio : Track_Kind::Video;
    track = videocore::at_lane(s.project, kind, lane_at(s, kind, at.y), false);
    return t;
}

// The first sound track with no clip in the span, or a new one. At least a second is tested, so
// media of unknown length, 0, still needs room: at 5 s it asks for 5 to 6 s, and a clip ending
// exactly at 5 s is not in the way.
std::uint32_t free_audio_track(State& s, Time at, Time length) {
    const Time span = std::max<Time>(length, 1'000'000);
    for (const videocore::Track& t : *s.project.tracks) {
        if (t.kind != Track_Kind::Audio) continue;
        const bool busy = std::any_of(s.project.clips->begin(), s.project.clips->end(), [&](const videocore::Clip& c) {
            return c.track == t.id && c.at < at + span && at < videocore::clip_end(c);
        });
        if (!busy) return t.id;
    }
    videocore::track_add(s.project, Track_Kind::Audio);
    return s.project.tracks->back().id;
}

// The kind decides: bin cards, rows of the sound list, titles, then files from outside. The order
// matters, as any "clips-" kind still left after the titles is ignored and not taken for files.
Cmd dropped(State& s, const veska::Drop& d, bool on_board) {
    if (d.kind == clips_media) {
        const videocore::Media* m = videocore::find_media(s.project, std::uint32_t(d.tag));
        if (!m || !on_board || holds_snapshot(s.drag)) return {};
        // Copied out because m points into the project, which is about to change.
        const std::uint32_t id = m->id;
        const bool empty_before = s.project.clips->empty();
        videocore::Project before = videocore::project_clone(s.project);
        std::uint32_t track = 0;
        const Time t = drop_place(s, m->kind == Media_Kind::Audio, track, d.at);
        const auto placed = videocore::place(s.project, id, track, t);
        if (done(s, std::move(before), placed.result, "Add Clip")) select_ids(s, placed.ids);
        if (had_no_clips_then_some(s, empty_before)) zoom_fit(s);
        return {};
    }
    if (d.kind == "clips-sound" || d.kind == "clips-file") {
        // The tag's upper 32 bits are the sound list's generation, the lower 32 the row. A drag
        // begun on an older list is ignored, as its row may now be another sound.
        if (!on_board || std::uint32_t(d.tag >> 32) != s.snd_gen) return {};
        const std::int64_t row = std::int64_t(d.tag & 0xffffffffu);
        std::uint32_t track = 0;
        const Time t = drop_place(s, true, track, d.at);
        if (d.kind == "clips-sound")
            return snd_get(s, row, track ? std::make_shared<Drop_Group>(Drop_Group{track, t}) : nullptr);
        // Rows count the search results first, then the user's own files: with 10 results, row 12
        // is mine[2].
        const std::int64_t i = row - std::int64_t(s.snd_results.size());
        if (i >= 0 && i < std::int64_t(s.mine.size())) import_paths(s, {s.mine[std::size_t(i)]}, track, t);
        return {};
    }
    if (on_board && title_dropped(s, d)) return {};
    if (d.kind.starts_with("clips-") || d.files.empty()) return {};
    // Off the timeline there's no lane or time to read, so both are 0, as they are from the file
    // chooser.
    if (!on_board) return bring_in(s, d.files, 0, 0);
    std::uint32_t track = 0;
    const Time t = drop_place(s, false, track, d.at);
    return bring_in(s, d.files, track, t);
}

void bin_add(State& s, std::uint32_t media) {
    const videocore::Media* m = videocore::find_media(s.project, media);
    if (!m || holds_snapshot(s.drag)) return;
    const bool empty_before = s.project.clips->empty();
    // Cloned before the track is chosen, since free_audio_track may add one; it then belongs to
    // the same step as the clip.
    videocore::Project before = videocore::project_clone(s.project);
    const std::uint32_t track =
        m->kind == Media_Kind::Audio ? free_audio_track(s, s.playhead, m->duration) : lane0_of(s, m->kind);
    const auto placed = videocore::place(s.project, media, track, s.playhead);
    if (done(s, std::move(before), placed.result, "Add Clip")) select_ids(s, placed.ids);
    if (had_no_clips_then_some(s, empty_before)) zoom_fit(s);
}

// All or nothing: one clip of this media on a closed track refuses the whole removal. Otherwise
// its clips go with it, and the links are tidied once they're gone.
Cmd media_remove(State& s, std::uint32_t media) {
    if (!videocore::find_media(s.project, media)) return {};
    videocore::Project before = videocore::project_clone(s.project);
    const bool closed = std::any_of(s.project.clips->begin(), s.project.clips->end(), [&](const videocore::Clip& c) {
        return c.media == media && videocore::track_closed(s.project, c.track);
    });
    // Stands unless the removal below is carried out, so done() is told of the refusal.
    videocore::Edit_Result r = videocore::Edit_Result::Locked;
    if (!closed) {
        s.project.clips.edit().erase_if([&](const videocore::Clip& c) { return c.media == media; });
        std::erase_if(s.project.media.edit(), [&](const videocore::Media& m) { return m.id == media; });
        videocore::tidy_links(s.project);
        r = videocore::Edit_Result::Done;
    }
    if (done(s, std::move(before), r, "Remove Media") && s.bin_pick == media) s.bin_pick = 0;
    return {};
}

std::vector<platform::File_Filter> media_filters() {
    return {{"Videos, photos and sounds",
             {"*.mp4",  "*.mov", "*.mkv",  "*.webm", "*.avi", "*.m4v",  "*.mts", "*.jpg",  "*.jpeg", "*.png",
              "*.webp", "*.gif", "*.heic", "*.mp3",  "*.wav", "*.flac", "*.ogg", "*.opus", "*.m4a",  "*.aac"}},
            {"Every file", {"*"}}};
}

namespace handle {

namespace {
Msg picked(const veska::Ev<veska::Files>& e) {
    return msg::Media_Picked{e.value};
}
}  // namespace

Cmd on(State&, msg::Add_Media&) {
    return veska::open_files<Msg>(veska::handler_fn<Msg>(picked), "Add videos, photos and sounds", true, false,
                                  media_filters());
}

Cmd on(State& s, msg::Media_Picked& m) {
    // Nothing happens unless the chooser's answer is ok.
    return m.f.ok ? bring_in(s, m.f.paths, 0, 0) : Cmd{};
}

Cmd on(State& s, msg::Dropped& m) {
    return dropped(s, m.d, m.on_board);
}

Cmd on(State& s, msg::Folder_Found& m) {
    std::uint32_t track = std::uint32_t(m.track);
    // Checked again because the track may have been removed while the folders were walked. The
    // number is tested against the 32-bit range too; anything unfit becomes 0, no track.
    if (m.track <= 0 || m.track > UINT32_MAX || !videocore::find_track(s.project, track)) track = 0;
    import_paths(s, m.files, track, m.at);
    const std::string skipped =
        m.skipped == 0 ? std::string()
        : m.skipped == 1
            ? std::string("1 file in it isn't a video, photo or sound, so it was left out.")
            : std::format("{} files in it aren't videos, photos or sounds, so they were left out.", m.skipped);
    // One notice at most: an empty find comes first, then the cut at MAX_DROPPED, then the files
    // left out.
    if (m.files.empty()) return say(s, "There are no videos, photos or sounds in that folder.");
    if (m.more)
        return say(s, files::trim_ascii(std::format("Bringing in the first {} (there are more). {}",
                                                    videocore::MAX_DROPPED, skipped)));
    if (!skipped.empty()) return say(s, skipped);
    return {};
}

Cmd on(State& s, msg::Bin_Add& m) {
    bin_add(s, m.media);
    return {};
}

Cmd on(State& s, msg::Bin_Remove& m) {
    return media_remove(s, m.media);
}

}  // namespace handle

}  // namespace veska_clips
