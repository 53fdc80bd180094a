// An export asked for: refused, made to wait for sound copies still being made, or started
// with its record, its file names and its two jobs; paused, held while the timeline plays,
// and cancelled.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <format>
#include <limits>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/core/prefs.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

// Decides whether an export may begin and, if so, fills one Export_Job and hands it to two jobs,
// export_work and export_write, that share it. The start handlers and export_follow all go through
// export_start, which asks export_waiting first: an empty answer lets it go on, a broken one
// refuses, and any other queues the export for export_follow to try again, unless it is a still.
// Pause, hold and cancel are flags on the shared record, set through export_flag so that waiting
// jobs wake. The state holds one export at a time.
constexpr Time GIF_LONGEST = 60'000'000;

std::int64_t round_half_away(double v) {
    return std::int64_t(std::round(v));
}

// Even and at least 2: 2 × round(side × scale / 2).
int even_side(double side) {
    return std::max(2, int(2 * round_half_away(side / 2)));
}

bool needs_sound(Export_As p) {
    return p != Export_As::GIF && p != Export_As::Still;
}

// Start and end of the selected clips still in the project.
std::pair<Time, Time> selection_span(const State& s) {
    // With nothing selected these stay as they are, so start is past end; callers test start < end
    // to tell an empty selection.
    Time start = std::numeric_limits<Time>::max(), end = 0;
    for (std::uint32_t id : s.sel)
        if (const videocore::Clip* c = videocore::find_clip(s.project, id)) {
            start = std::min(start, c->at);
            end = std::max(end, videocore::clip_end(*c));
        }
    return {start, end};
}

// "<folder>/.<name> (exporting <pid>)<ext>"
std::string part_path_of(const std::string& path) {
    const std::filesystem::path p(path);
    // The extension stays last because ffmpeg picks the container by it: /v/a.mp4 under pid 7
    // becomes /v/.a (exporting 7).mp4.
    return std::format("{}/.{} (exporting {}){}", p.parent_path().empty() ? "." : p.parent_path().string(),
                       p.stem().string(), ::getpid(), p.extension().string());
}

// The general format of a float: the shortest text that reads back.
std::string speed_text(float v) {
    return std::format("{}", v);
}

// Both jobs carry the export's id as their tag, so each end can be matched to its record.
Msg job_ended(const veska::Ev<veska::Job_Done>& e) {
    return msg::Export_Job_Done{std::int64_t(e.tag)};
}

}  // namespace

void export_flag(Export_Job& e, std::atomic<bool>& flag, bool on) {
    flag.exchange(on);
    std::lock_guard lock(e.mu);
    e.cv.notify_all();
}

std::array<int, 2> output_size(Export_As preset, videocore::Shape shape) {
    const videocore::Export_Size z = videocore::export_size(preset, shape);
    return {int(z.w), int(z.h)};
}

std::array<int, 2> canvas_size(std::array<int, 2> size, videocore::Shape shape) {
    const auto [w, h] = videocore::SHAPE_SIZES[std::size_t(shape)];
    // The smaller ratio makes the whole shape fit inside the output. A 16:9 shape in 1080 × 1920
    // gets 1080 × 607.5, which even_side turns into 608.
    const double s = std::min(double(size[0]) / double(w), double(size[1]) / double(h));
    return {even_side(double(w) * s), even_side(double(h) * s)};
}

// Falls back to the whole project when export_part is on but no selected clip is left, so from is
// set on every path.
Time export_span(const State& s, Time& from) {
    if (s.export_part) {
        const auto [start, end] = selection_span(s);
        if (start < end) {
            from = start;
            return end - start;
        }
    }
    from = 0;
    return videocore::duration(s.project);
}

// Turns the option on but never off; a later change of preset leaves it as it is.
void gif_part(State& s) {
    if (s.export_as != Export_As::GIF) return;
    const auto [start, end] = selection_span(s);
    if (start < end) s.export_part = true;
}

// An empty text means the export can start. Otherwise broken tells a reason that waiting won't
// cure from work still under way. Missing or short footage is looked for first, whatever the
// preset; sound is looked at if needs is set.
std::string export_waiting(const State& s, bool needs, bool& broken) {
    broken = false;
    auto item_of = [&](std::uint32_t media) -> const Item* {
        const auto it = s.items.find(media);
        return it == s.items.end() ? nullptr : it->second.get();
    };
    auto name_of = [&](std::uint32_t media) {
        const videocore::Media* m = videocore::find_media(s.project, media);
        return m ? m->name : std::string();
    };
    for (const videocore::Clip& c : *s.project.clips) {
        const Item* it = c.title ? nullptr : item_of(c.media);
        if (it && it->missing) {
            broken = true;
            return std::format("{} can't be read.", name_of(c.media));
        }
        // An export over footage a file no longer has would be black and silent there.
        if (clip_lacks_footage(it, c))
            if (const videocore::Media* m = videocore::find_media(s.project, c.media)) {
                broken = true;
                return short_file_words(*m, *it, media_used_end(s.project, c.media));
            }
    }
    if (!needs) return {};
    for (const videocore::Sound_Key& k : videocore::needs_sound(s.project)) {
        const Item* it = item_of(k.media);
        if (!it) continue;
        if (it->missing) {
            broken = true;
            return std::format("{} can't be read.", name_of(k.media));
        }
        if (!it->sound) return std::format("Waiting for {}'s sound to be read\u2026", name_of(k.media));
        // At normal speed without clean-up the sound as read is used, so there is no variant to
        // wait for.
        if (k.speed == 1 && !k.clean) continue;
        const Variant v{k.speed, k.clean};
        if (it->variants.contains(v)) continue;
        // Fewer failures than STRETCH_TRIES still count as waiting; from that number on, the
        // export is refused.
        if (const auto f = it->failed.find(v); f != it->failed.end() && f->second.count >= STRETCH_TRIES) {
            broken = true;
            return k.clean ? std::format("{}'s sound couldn't be cleaned up.", name_of(k.media))
                           : std::format("{}'s sound couldn't be made to play at {}\u00d7.", name_of(k.media),
                                         speed_text(k.speed));
        }
        return k.clean ? std::format("Cleaning up {}'s sound\u2026", name_of(k.media))
                       : std::format("Waiting for {}'s sound at {}\u00d7\u2026", name_of(k.media), speed_text(k.speed));
    }
    return {};
}

Cmd export_start(State& s, bool still) {
    Export_As preset = Export_As::Still;
    if (still) {
        s.export_open = false;
        if (s.export_job) return say(s, "It's exporting already.");
        if (s.project.clips->empty()) return say(s, "There's nothing on the timeline to save a picture of yet.");
    } else {
        preset = s.export_as;
        Time from = 0;
        // Exactly 60,000,000 µs passes. The refusal comes before export_open is cleared, so the
        // dialog stays open for another choice.
        if (preset == Export_As::GIF && export_span(s, from) > GIF_LONGEST)
            return say(s, "A GIF can be a minute long at most. Select the moment you want on the timeline, then "
                          "export Only the part selected.");
        s.export_open = false;
        if (s.export_job) return {};
    }

    bool broken = false;
    if (std::string why = export_waiting(s, needs_sound(preset), broken); !why.empty()) {
        // A still is told why and not queued, since export_follow starts queued exports as
        // s.export_as.
        if (!still && !broken) {
            s.export_queued = true;
            why += " It exports as soon as that's done.";
        }
        return say(s, why);
    }
    s.export_queued = false;

    if (!still && preset != Export_As::GIF && preset != Export_As::Sound_Only && preset != s.export_pref) {
        s.export_pref = preset;
        (void)pref_set("export_preset", videocore::PRESET_KEYS[std::size_t(preset)]);
    }

    auto e = std::make_shared<Export_Job>();
    e->id = ++s.export_serial;
    e->preset = preset;
    e->loud = s.export_loud;
    e->cpu = s.export_cpu;
    e->project = videocore::project_clone(s.project);
    for (const auto& [id, item] : s.items)
        if (!item->dir.empty()) e->sounds[id] = item->dir;
    e->size = output_size(preset, s.project.shape);
    e->canvas = canvas_size(e->size, s.project.shape);
    e->fps = preset == Export_As::GIF ? std::min(s.project.fps, 15.0) : s.project.fps;
    e->length = videocore::duration(e->project);
    e->from = 0;
    if (!still) e->length = export_span(s, e->from);
    // Rounded up so a part frame at the end is kept: 500,001 µs at 30 a second gives 16 frames.
    // The small subtraction keeps a product a hair above 30 from becoming 31.
    e->frames = std::int64_t(std::ceil(double(e->length) * e->fps / 1e6 - 0.000001));

    if (still) {
        const double f = std::max(e->fps, 1.0);
        const Time frame = round_half_away(1e6 / f);
        // The playhead is moved to the nearest frame, then held to the last one: at 5 s in a 1 s
        // project at 30 a second, a frame is 33,333 µs and from becomes 966,667.
        const Time t = round_half_away(double(round_half_away(f * double(s.playhead) / 1e6)) * 1e6 / f);
        e->from = std::min(std::max<Time>(t, 0), std::max<Time>(e->length - frame, 0));
        e->length = frame;
        e->frames = 1;
        const std::string name =
            std::format("{} at {}m{:02}s", project_name(s), e->from / 60'000'000, (e->from / 1'000'000) % 60);
        e->path = videocore::export_path(videocore::pictures_folder(), name, Export_As::Still);
    } else {
        e->path = export_target(s, preset);
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(e->path).parent_path();
    std::filesystem::create_directories(folder.empty() ? "." : folder, ec);
    e->part_path = part_path_of(e->path);
    // Cleared after export_target has had its chance to use it; a still leaves the chosen name for
    // the next export.
    if (!still) s.export_dest.clear();
    e->sound_path = std::format("{}/export-{}-{}.f32", s.cache_root, ::getpid(), e->id);
    e->log_path = std::format("{}/export-{}-{}.log", s.cache_root, ::getpid(), e->id);
    std::filesystem::create_directories(s.cache_root, ec);

    e->slots.release(EXPORT_SLOTS);
    // One for each job in the batch below; the two numbers have to change together.
    e->jobs_left = 2;
    s.export_job = e;
    const auto tag = std::uint64_t(e->id);
    return veska::batch(veska::job<Msg>(export_work, e, veska::handler_fn<Msg>(job_ended), tag),
                        veska::job<Msg>(export_write, e, veska::handler_fn<Msg>(job_ended), tag));
}

// A flag apart from hold, so the end of playback doesn't lift a pause the user asked for.
void export_pause(State& s, bool paused) {
    if (s.export_job) export_flag(*s.export_job, s.export_job->paused, paused);
}

void export_cancel(State& s) {
    if (!s.export_job) return;
    // The flag goes up before the slots are released, so a job woken from waiting for a slot finds
    // the cancel already set.
    export_flag(*s.export_job, s.export_job->cancel, true);
    s.export_job->slots.release(EXPORT_SLOTS);
}

Cmd export_follow(State& s) {
    // Compared first, so the lock and the wake-up are spent on real changes of playing.
    if (s.export_job && s.export_job->hold.load() != s.playing) export_flag(*s.export_job, s.export_job->hold, s.playing);
    if (!s.export_queued) return {};
    bool broken = false;
    std::string why = export_waiting(s, needs_sound(s.export_as), broken);
    if (broken) {
        // Without this the same refusal would be said again at the next call. While the wait is
        // merely unfinished, the queue stays and nothing is said.
        s.export_queued = false;
        return say(s, why);
    }
    return why.empty() ? export_start(s, false) : Cmd{};
}

namespace handle {

Cmd on(State& s, msg::Export_Start&) {
    return export_start(s, false);
}
Cmd on(State& s, msg::Save_Still&) {
    stop(s);
    return export_start(s, true);
}
Cmd on(State& s, msg::Export_Pause& m) {
    export_pause(s, m.on);
    return {};
}
Cmd on(State& s, msg::Export_Cancel&) {
    export_cancel(s);
    return {};
}
Cmd on(State& s, msg::Export_Progress& m) {
    // The id check drops progress still on its way from an earlier export.
    if (s.export_job && s.export_job->id == m.id) {
        s.export_job->phase = m.phase;
        s.export_job->done = m.done;
    }
    return {};
}

}  // namespace handle

}  // namespace veska_clips
