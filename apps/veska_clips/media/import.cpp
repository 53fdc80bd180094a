// The media import: a queue of jobs, at most two running, each probing its file, making
// its cache folder and then its sound and proxy (or picture) through the sandboxed ffmpeg
// children of the project model, and reporting through the app's mailbox; the UI side files
// the reports into the media's item and adds a new file to the project.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/export/export.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/media/sound.hpp"
#include "sys/files/small_file.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace fs = std::filesystem;
using videocore::Import_Step;
using videocore::Media_Kind;

namespace {

// Work is split between the UI thread, which owns the queue in State, and job threads, which each
// fill one Import_Job. import_start and import_paths only queue; imports_follow has to run
// afterwards to start anything. A job posts messages carrying its own address, and the handlers
// look that address up in s.imports before touching it. The strip, sound, proxy and picture are
// skipped when the cache folder already has them, so a project's media can be imported again
// cheaply. A running job stays listed until its Import_Done, even once it is stale.
constexpr int running_at_most = 2;

// Runs on the job thread for each step. The folder and the strip are announced once each, ahead of
// the step itself, so the item has its folder when the step's handler looks there for the sound.
// The media is cloned because the job goes on reading its own record.
void report(videocore::Import& imp) {
    auto& job = *static_cast<Import_Job*>(imp.user);
    if (!job.sent && !imp.dir.empty()) {
        job.sent = true;
        veska::job_post(*job.j, Msg(msg::Import_Probed{&job, videocore::media_clone(imp.media), imp.dir}));
    }
    // Uses the order of Import_Step: the first report at Sound or later sends this, so a file
    // without sound sends it at Proxy or Done.
    if (!job.strip && !imp.dir.empty() && imp.step >= Import_Step::Sound) {
        job.strip = true;
        veska::job_post(*job.j, Msg(msg::Import_Ready{&job}));
    }
    veska::job_post(*job.j, Msg(msg::Import_Step{&job, imp.step, imp.percent}));
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out << text);
}

// Probe steps: the file, ffprobe, the record and its cache folder. False when it fails.
bool probe_into(Import_Job& job) {
    // A failure before imp.dir is set leaves it empty, and report then never sends Import_Probed.
    videocore::Import& imp = job.imp;
    struct stat st{};
    if (::stat(job.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Whole seconds become nanoseconds before the rest is added: 2 s and 5 ns give 2,000,000,005.
    const File_Facts facts{st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    const auto probed = videocore::probe(job.path, &imp.cancel);
    if (!probed) return false;
    auto m = media_of(job.path, *probed, facts, videocore::credit_read(job.path));
    if (!m || job.cache_root.empty()) return false;
    imp.media = std::move(*m);
    const std::string dir = videocore::cache_dir(job.cache_root, imp.media);
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    // The origin is written once per folder, while "used" below is rewritten with the current time
    // at every import.
    if (!videocore::has(dir, "source"))
        write_text(dir + "/source", std::format("{}\n{}\n{}\n", job.path, facts.size, facts.mtime));
    write_text(dir + "/used", std::format("{}\n", std::time(nullptr)));
    imp.dir = dir;
    struct stat ds{};
    // The error from create_directories is not looked at; whether a folder stands there now
    // decides.
    return ::stat(dir.c_str(), &ds) == 0 && S_ISDIR(ds.st_mode);
}

}  // namespace

std::vector<std::string> thumbs_command(const videocore::Media& m, const std::string& dir) {
    const videocore::Thumb_Size t = videocore::thumb_size(m);
    // Tone mapping works on linear light in floating point, so HDR is first made linear, then
    // moved to BT.709 primaries, compressed, and only then given the BT.709 curve and limited
    // range.
    const char* tone = m.hdr ? "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                               "zscale=t=bt709:m=bt709:r=tv,"
                             : "";
    // The picture is scaled to cover the cell and the overhang cropped: 1920x1080 into a 100x100
    // cell becomes about 178x100 and loses 78 columns.
    const std::string scale =
        std::format("{}scale={}:{}:force_original_aspect_ratio=increase:{}flags=bicubic,crop={}:{}", tone, t.w, t.h,
                    m.hd_709 ? "in_color_matrix=bt709:" : "", t.w, t.h);
    std::vector<std::string> argv = {"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    // Times are in microseconds, so videos longer than 20 s decode key frames only. The option
    // must stand before -i to apply to the input.
    if (m.kind == Media_Kind::Video && m.duration >= 20'000'001) argv.insert(argv.end(), {"-skip_frame", "nokey"});
    argv.insert(argv.end(), {"-i", videocore::media_input(m.path), "-map", "0:v:0", "-an", "-sn", "-dn"});
    // A still, or a sound's cover art (one picture the fps filter would drop): one thumbnail.
    if (m.kind != Media_Kind::Video)
        argv.insert(argv.end(), {"-frames:v", "1", "-vf", scale});
    else
        argv.insert(argv.end(), {"-vf", std::format("fps=1000000/{},{}", t.every, scale)});
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", dir + "/thumbs.part", "-progress", "pipe:1"});
    return argv;
}

namespace {

// The filmstrip, "thumbs.rgb": thumbnails one per interval, renamed into place when whole.
bool make_thumbs(videocore::Import& imp) {
    const videocore::Media& m = imp.media;
    const videocore::Follow_Job job{.argv = thumbs_command(m, imp.dir), .readable = m.path, .writable = imp.dir,
                                    .cancel = &imp.cancel};
    if (!videocore::follow(job)) return false;
    std::error_code ec;
    const auto size = fs::file_size(imp.dir + "/thumbs.part", ec);
    // A child that ended well may still have written too little, so a file holding no whole
    // thumbnail counts as a failure.
    if (ec || videocore::thumbs_count(std::int64_t(size), videocore::thumb_size(m)) == 0) return false;
    return videocore::finish(imp.dir, "thumbs.part", "thumbs.rgb");
}

// A failed stage is noted but does not stop the later ones, and a later failure replaces an
// earlier one in imp.failed. Stopping through imp.cancel is not recorded as a failure. Each stage
// looks for its finished file first.
void make_all(Import_Job& job) {
    videocore::Import& imp = job.imp;
    const videocore::Media& m = imp.media;
    const std::string& dir = imp.dir;
    if (!imp.cancel && !videocore::has(dir, "thumbs.rgb")) {
        videocore::import_report(imp, Import_Step::Thumbs, 0);
        if (!make_thumbs(imp) && !imp.cancel) imp.failed = Import_Step::Thumbs;
    }
    // Read back before the Sound step's report, whose Import_Ready hands it over.
    if (!imp.cancel) job.film = strip_read(dir, m);
    const bool sound = (m.kind == Media_Kind::Video || m.kind == Media_Kind::Audio) && m.has_audio;
    if (sound && !imp.cancel && !videocore::has(dir, "peaks.bin")) {
        videocore::import_report(imp, Import_Step::Sound, 0);
        if (!videocore::make_sound(m, dir, &imp.cancel, videocore::sound_progress, &imp) && !imp.cancel)
            imp.failed = Import_Step::Sound;
    }
    if (m.kind == Media_Kind::Video && !imp.cancel && !imp.no_proxy && !videocore::proxy_whole(dir)) {
        // Too little room is kept apart from failure: imp.failed stays as it was, and the UI gets
        // no_room to explain why there is no proxy.
        if (videocore::free_space(dir) < proxy_room(m.duration)) {
            imp.no_room = true;
            return;
        }
        videocore::import_report(imp, Import_Step::Proxy, 0);
        if (!videocore::make_pieces(m, dir, imp) && !imp.cancel) imp.failed = Import_Step::Proxy;
    }
    // A still has no proxy, so its picture is reported under the Proxy step.
    if (m.kind == Media_Kind::Image && !imp.cancel && !videocore::has(dir, "picture.rgba")) {
        videocore::import_report(imp, Import_Step::Proxy, 0);
        if (!videocore::make_picture(m, dir, &imp.cancel) && !imp.cancel) imp.failed = Import_Step::Proxy;
    }
}

// Leaves job.picture empty when the file is absent, over the limit of 16,777,224 bytes or not
// readable as a picture. Has to finish before Import_Done is posted, since that handler moves the
// pixels out.
void take_picture(Import_Job& job) {
    bool ok = false;
    const std::string bytes = files::read_small_file(job.imp.dir + "/picture.rgba", std::size_t(2048) * 2048 * 4 + 8, &ok);
    if (!ok) return;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    videocore::Picture_File pic;
    if (!videocore::picture_read(data, pic)) return;
    job.picture.assign(pic.rgba.begin(), pic.rgba.end());
    job.picture_w = pic.w;
    job.picture_h = pic.h;
}

// Compares addresses without following the pointer, because a message can arrive after its job has
// left the list. Null then means the message is to be ignored.
Import_Job* find_job(State& s, const Import_Job* job) {
    for (const auto& j : s.imports)
        if (j.get() == job) return j.get();
    return nullptr;
}

Item* item_of(State& s, std::uint32_t media) {
    const auto it = s.items.find(media);
    return it == s.items.end() ? nullptr : it->second.get();
}

}  // namespace

Time clip_source_end(const videocore::Clip& c) {
    // A held clip shows the single frame at src_in, so it needs the file to reach just one
    // microsecond past it.
    return c.hold ? c.src_in + 1 : c.src_out;
}

bool clip_lacks_footage(const Item* item, const videocore::Clip& c) {
    // A tenth of a second of slack: a container's length and its streams' differ by a frame.
    constexpr Time slack = 100'000;
    // Title clips read no file, and a length of -1 means not probed yet; neither is ever short.
    // With a file of 10,000,000 µs, a clip ending at 10,100,000 passes and one ending at
    // 10,100,001 does not.
    return item && item->file_length >= 0 && c.title == 0 && clip_source_end(c) > item->file_length + slack;
}

// Gives 0 when no clip uses the media.
Time media_used_end(const videocore::Project& p, std::uint32_t media) {
    Time end = 0;
    for (const videocore::Clip& c : *p.clips)
        if (c.title == 0 && c.media == media) end = std::max(end, clip_source_end(c));
    return end;
}

bool media_lacks_footage(const State& s, std::uint32_t media) {
    const Item* item = item_of(s, media);
    return std::ranges::any_of(
        *s.project.clips, [&](const videocore::Clip& c) { return c.media == media && clip_lacks_footage(item, c); });
}

std::string short_file_words(const videocore::Media& m, const Item& item, Time used_end) {
    return std::format(
        "{} is shorter than its clips: its file is {} long now, and they use it up to {}. Those parts "
        "have no picture or sound, so it can't be exported until you find the right file "
        "(right-click the clip: Find the File\u2026).",
        m.name, clock(item.file_length, false, 30), clock(used_end, false, 30));
}

std::int64_t proxy_room(videocore::Time duration) {
    // A minute of media needs 60,000,000 + 2,147,483,648 = 2,207,483,648 bytes free. A negative
    // duration counts as 0.
    return std::max<std::int64_t>(duration, 0) + (std::int64_t{1} << 31);
}

// With a media id, a new Item replaces the old one, which drops its sound, strip and proxy state
// until the import files them again. With id 0 there is no item yet.
void import_start(State& s, const std::string& path, std::uint32_t media, std::shared_ptr<Drop_Group> group,
                  bool relinked) {
    auto job = std::make_shared<Import_Job>();
    job->path = path;
    job->relinked = relinked;
    job->media = media;
    job->cache_root = s.cache_root;
    job->group = std::move(group);
    s.imports.push_back(job);
    if (media != 0) {
        auto item = std::make_shared<Item>();
        item->media = media;
        s.items[media] = std::move(item);
    }
}

void import_paths(State& s, const std::vector<std::string>& paths, std::uint32_t track, Time at) {
    // All files of one drop share this group, so each placement can move `at` on for the next
    // file.
    auto group = track != 0 ? std::make_shared<Drop_Group>(Drop_Group{track, at}) : nullptr;
    for (const std::string& p : paths) {
        if (p.size() >= 6 && p.ends_with(".clips")) continue;
        if (!group) {
            const bool known = std::any_of(s.project.media->begin(), s.project.media->end(),
                                           [&](const videocore::Media& m) { return m.path == p; });
            // Stale jobs don't count, as their reports are ignored and would add nothing. A path
            // given twice in one call is caught here too, since the first has been queued by then.
            const bool queued = std::any_of(s.imports.begin(), s.imports.end(),
                                            [&](const auto& j) { return !j->stale && !j->group && j->path == p; });
            if (known || queued) continue;
        }
        import_start(s, p, 0, group);
    }
}

Cmd imports_follow(State& s) {
    Cmd out;
    // Cancelled jobs that have not ended still hold a slot. With one running and three queued,
    // only one more starts.
    int running = int(std::count_if(s.imports.begin(), s.imports.end(), [](const auto& j) { return j->running; }));
    for (const auto& j : s.imports) {
        if (running >= running_at_most) break;
        if (j->running) continue;
        // Set here and not on the job thread, so that another call before the thread begins can't
        // start the same job twice.
        j->running = true;
        ++running;
        out = veska::batch(std::move(out), veska::job<Msg>(import_work, j, {}));
    }
    return out;
}

void import_work(veska::Job& j) {
    // This shared pointer keeps the job alive for the whole run, whatever happens to the list.
    auto owned = veska::job_take<std::shared_ptr<Import_Job>>(j);
    if (!owned || !*owned) return;
    Import_Job& job = **owned;
    videocore::Import& imp = job.imp;
    // report reaches the job through imp.user and posts through job.j, so both must be set before
    // the first report.
    job.j = &j;
    imp.user = &job;
    const char* no_proxy = std::getenv("TQ_CLIPS_NO_PROXY");
    imp.no_proxy = no_proxy && std::string_view(no_proxy) == "1";
    imp.on_step = report;
    imp.step = Import_Step::Probe;
    imp.percent = 0;
    report(imp);
    if (!probe_into(job)) {
        imp.failed = Import_Step::Probe;
    } else {
        make_all(job);
    }
    // Sent after a failure as well. When everything was cached and no stage reported, this report
    // is the one that hands over the folder and the strip.
    imp.step = Import_Step::Done;
    imp.percent = 0;
    report(imp);
    if (imp.media.kind == Media_Kind::Image && imp.failed == Import_Step::None) take_picture(job);
    // Must be the last use of the job here: its handler takes the picture and removes the job from
    // the list.
    veska::job_post(j, Msg(msg::Import_Done{&job}));
}

void imports_reset(State& s) {
    // Queued jobs go at once. Running ones are told to stop and stay listed until they report
    // Import_Done, so the imports queued below may have to wait for their slots.
    std::erase_if(s.imports, [](const std::shared_ptr<Import_Job>& j) {
        if (!j->running) return true;
        j->stale = true;
        j->imp.cancel.exchange(true);
        return false;
    });
    s.items.clear();
    // Makes sounds_follow rebuild the table, which still holds the sounds of the items just
    // cleared.
    s.sounds_changed = true;
    for (const videocore::Media& m : *s.project.media) import_start(s, m.path, m.id);
}

void imports_cancel(State& s) {
    for (const auto& j : s.imports) {
        j->stale = true;
        j->imp.cancel.exchange(true);
    }
    std::erase_if(s.imports, [](const std::shared_ptr<Import_Job>& j) { return !j->running; });
}

void sounds_follow(State& s) {
    if (!s.sounds_changed) return;
    s.sounds_changed = false;
    videocore::Sound_Map sounds;
    for (const auto& [id, item] : s.items) {
        // The key is media, speed and cleaned; the untouched sound is speed 1, not cleaned. An
        // item with its sound and one copy at speed 2 gives two entries.
        if (item->sound) sounds[{id, 1, false}] = item->sound;
        for (const auto& [v, sound] : item->variants) sounds[{id, v.speed, v.clean}] = sound;
    }
    s.sounds = std::move(sounds);
    s.mix_dirty = true;
}

// ---- the reports, on the UI thread ----

namespace handle {

Cmd on(State& s, msg::Import_Probed& m) {
    Import_Job* job = find_job(s, m.job);
    if (!job || job->stale) return {};
    job->dir = m.dir;
    // Taken before media_in runs, as that can give the job its media id.
    const bool in_project = job->media != 0;
    if (!in_project) {
        // The project is left alone during a drag. Media and job are held in two lists that must
        // stay in step, and the shared pointer keeps the job after Import_Done has removed it from
        // the queue.
        if (s.drag != Drag_Kind::None) {
            s.held_media.push_back(std::move(m.m));
            s.held_jobs.push_back(*std::find_if(s.imports.begin(), s.imports.end(),
                                                [&](const auto& j) { return j.get() == job; }));
        } else {
            media_in(s, *job, m.m);
        }
    }
    Item* item = item_of(s, job->media);
    if (!item) return {};
    if (item->dir.empty()) item->dir = m.dir;
    // A media of the project whose file is now shorter than its clips use: said at once.
    if (!in_project || m.m.kind == Media_Kind::Image) return {};
    item->file_length = m.m.duration;
    s.redraw = true;
    if (!media_lacks_footage(s, job->media)) return {};
    const videocore::Media* media = videocore::find_media(s.project, job->media);
    return media ? say(s, short_file_words(*media, *item, media_used_end(s.project, job->media))) : Cmd{};
}

Cmd on(State& s, msg::Import_Step& m) {
    Import_Job* job = find_job(s, m.job);
    if (!job || job->stale) return {};
    Item* item = item_of(s, job->media);
    if (!item) return {};
    item->step = m.step;
    item->percent = int(m.percent);
    // The sound is opened as soon as the sound stage is behind, so it can be used while a long
    // proxy is still being made. "peaks.bin" is the same mark make_all takes for a finished sound.
    if (!item->sound && m.step >= Import_Step::Proxy && !item->dir.empty() && videocore::has(item->dir, "peaks.bin"))
        if (auto sound = videocore::sound_open_file(item->dir + "/audio.pcm")) {
            item->sound = std::make_shared<const videocore::Sound>(std::move(*sound));
            s.sounds_changed = true;
        }
    return {};
}

namespace {

// The filmstrip the job read, once, into the item.
void take_film(Item& item, Import_Job& job) {
    // Both Import_Ready and Import_Done come here; an item that has its strip keeps it. The job
    // thread fills job.film before the first of these messages and leaves it alone afterwards.
    if (item.thumbs.count > 0 || job.film.thumbs.count == 0) return;
    item.thumbs = job.film.thumbs;
    item.strip = std::move(job.film.atlas);
    job.film = {};
}

}  // namespace

Cmd on(State& s, msg::Import_Ready& m) {
    Import_Job* job = find_job(s, m.job);
    if (!job || job->stale) return {};
    if (Item* item = item_of(s, job->media)) take_film(*item, *job);
    s.redraw = true;
    return {};
}

Cmd on(State& s, msg::Import_Done& m) {
    Import_Job* job = find_job(s, m.job);
    if (!job) return {};
    Cmd out;
    // Only a failed probe makes the file unreadable; a failed strip, sound or proxy brings no
    // message here.
    const bool failed = job->imp.failed == Import_Step::Probe;
    // No media id means the file has not entered the project, so there is no item to mark and the
    // message uses the file's name.
    if (!job->stale && job->media == 0) {
        if (failed)
            out = say(s, std::format("{} couldn't be read: it isn't a video, photo or sound Clips knows.",
                                     std::filesystem::path(job->path).filename().string()));
    } else if (!job->stale) {
        const videocore::Media* media = videocore::find_media(s.project, job->media);
        if (Item* item = item_of(s, job->media)) {
            item->done = true;
            item->step = Import_Step::Done;
            item->missing = failed;
            item->no_room = job->imp.no_room;
            if (media && !item->dir.empty()) {
                item->proxy = media->kind == Media_Kind::Video && videocore::proxy_whole(item->dir);
                if (item->proxy) item->proxy_size = videocore::proxy_size(*media);
                // Second chance for a sound that the step reports did not open.
                if (!item->sound && media->has_audio && videocore::has(item->dir, "peaks.bin"))
                    if (auto sound = videocore::sound_open(item->dir))
                        item->sound = std::make_shared<const videocore::Sound>(std::move(*sound));
            }
            // Needed when Import_Ready came before the media had an item, as when a drag held it
            // back.
            take_film(*item, *job);
            item->picture = std::move(job->picture);
            item->picture_w = job->picture_w;
            item->picture_h = job->picture_h;
        }
        // The order picks one message: a file the user has just found gets its own wording, and
        // lack of room is mentioned only when the file could be read.
        if (failed && media && job->relinked)
            out = say(s, std::format("{} couldn't be read either: find another.", media->name));
        else if (failed && media)
            out = say(s, std::format("{} isn't where it was: right-click its clip (or its card in Media) and choose "
                                     "Find the File\u2026.",
                                     media->name));
        else if (job->imp.no_room)
            out = say(s, "The disk is nearly full, so this clip plays from its strip until there's room.");
        s.sounds_changed = true;
        s.redraw = true;
    }
    // Last, because it may free the job: `job` must not be used after this. It also frees a slot
    // for imports_follow.
    std::erase_if(s.imports, [&](const std::shared_ptr<Import_Job>& j) { return j.get() == job; });
    return out;
}

}  // namespace handle

}  // namespace veska_clips
