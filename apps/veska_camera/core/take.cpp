// The shutter: a photo of the newest frame written by a photo job, with the flash and the
// shutter sound, or the start and stop of a recording.
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/veska_camera/core/state.hpp"
#include "apps/veska_camera/folders/folders.hpp"
#include "apps/veska_camera/photo/photo.hpp"
#include "apps/veska_camera/thumbs/thumbs.hpp"
#include "apps/veska_camera/video/video.hpp"

namespace veska_camera {

namespace {

// Turns a press of the shutter into work on a job. `take` gathers what the job needs into a
// Photo_Job or a Video_Job, and the work functions run with that alone and answer through
// messages. A photo job owns a copy of the pixels, so later frames can't change it, while a
// recording shares the live exchange and goes on reading it. `rec_stop` only asks for the end:
// nothing here clears `recording`.
struct Photo_Job {
    std::vector<std::uint8_t> pixels;  // never mirrored
    int w = 0, h = 0;
    std::string dir;
    std::int64_t now = 0;
};

void photo_work(veska::Job& job) {
    std::unique_ptr<Photo_Job> d = veska::job_take<Photo_Job>(job);
    if (!d) return;
    // The thumbnail doesn't depend on the saving, so a failed photo is answered with one too, and
    // `why` tells the two apart.
    Thumb t = thumb_of(d->pixels, d->w, d->h);
    Photo_Result r = photo_save(d->pixels, d->w, d->h, d->dir, d->now);
    veska::job_post(job, Msg{msg::Photo_Saved{std::move(r.path), std::move(r.why), std::move(t.pixels), t.w, t.h}});
}

struct Video_Job {
    std::string dir;
    std::int64_t now = 0;
    std::shared_ptr<Exchange> exchange;
    std::string audio;  // TANVO_CAMERA_AUDIO at the start
};

void rec_work(veska::Job& job) {
    std::unique_ptr<Video_Job> d = veska::job_take<Video_Job>(job);
    if (!d) return;
    std::error_code ec;
    // The error of this call is passed over: the check below decides, and it passes a folder that
    // was there before as well as a new one.
    std::filesystem::create_directories(d->dir, ec);
    if (!std::filesystem::is_directory(d->dir, ec)) {
        veska::job_post(job, Msg{msg::Rec_Saved{"", std::format("{} couldn't be made", d->dir)}});
        return;
    }
    // The name is held by an empty file until the finished video is renamed over it.
    auto name = reserve_name(d->dir, "Video", ".mp4", d->now);
    if (!name) {
        veska::job_post(job,
                        Msg{msg::Rec_Saved{"", name.error() == Name_Error::None_Free ? "there's no name free for it"
                                                                                     : "it couldn't be saved"}});
        return;
    }
    const std::string path = d->dir + "/" + *name;
    std::string why = video_record(
        path, *d->exchange, d->audio, job.stop,
        {.note = [&](std::string text) { veska::job_post(job, Msg{msg::Rec_Note{std::move(text)}}); },
         .first_frame = [&](Thumb t) { veska::job_post(job, Msg{msg::Rec_Thumb{std::move(t.pixels), t.w, t.h}}); }});
    if (!why.empty()) {
        std::error_code gone;
        // Only the empty file that held the name is removed. A file with bytes in it stays, even
        // after a failure, and a size that can't be read doesn't count as 0.
        if (std::filesystem::is_regular_file(path, gone) && std::filesystem::file_size(path, gone) == 0)
            std::filesystem::remove(path, gone);
    }
    veska::job_post(job, Msg{msg::Rec_Saved{path, std::move(why)}});
}

Cmd take_video(State& s) {
    Save_Dir where = save_dir(s.set, true);
    if (!where.note.empty()) toast_add(s, where.note, veska::Tone::Warning);
    s.recording = true;
    s.rec_stopping = false;
    s.rec_start = mono_now();
    s.rec_seconds = 0;
    // A second owner next to the job's own, so the exchange outlives the live job letting go of
    // it.
    s.rec_exchange = s.exchange;
    const char* audio = std::getenv("TANVO_CAMERA_AUDIO");
    return veska::job<Msg>(rec_work, Video_Job{where.dir, wall_now(), s.exchange, audio ? audio : ""},
                           veska::handler_msg<veska::Job_Done>(Msg{msg::Rec_Done{}}), rec_tag);
}

}  // namespace

Cmd take(State& s) {
    if (!s.exchange || !s.has_frame) return {};
    if (s.set.video) return take_video(s);
    // Copied at the press, before the sound and the folder check, so the photo is the frame of
    // that moment.
    Photo_Job job{.pixels = exchange_copy(*s.exchange), .w = s.exchange->w, .h = s.exchange->h};
    if (s.set.sound) shutter_sound();
    Save_Dir where = save_dir(s.set, false);
    if (!where.note.empty()) toast_add(s, where.note, veska::Tone::Warning);
    job.dir = std::move(where.dir);
    job.now = wall_now();
    Cmd flash;
    if (s.set.flash && !s.reduce_motion) {
        s.flash_on = true;
        flash = veska::delay<Msg>(140, Msg{msg::Flash_Off{}});
    }
    // Without a flash the second command is empty. The job has no done message: Photo_Saved is its
    // whole answer.
    return veska::batch(veska::job<Msg>(photo_work, std::move(job), {}, photo_tag), std::move(flash));
}

Cmd rec_stop(State& s) {
    // A second stop, or one with nothing running, cancels nothing.
    if (!s.recording || s.rec_stopping) return {};
    s.rec_stopping = true;
    return veska::cancel<Msg>(rec_tag);
}

std::string rec_clock(int seconds) {
    return std::format("{}:{:02}", seconds / 60, seconds % 60);
}

}  // namespace veska_camera
