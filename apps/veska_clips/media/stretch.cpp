// Sound at another speed or with its noise removed: one copy per (speed, clean) a clip on an
// audio track needs, made once by ffmpeg beside the media's "audio.pcm" and kept mapped in its
// bin item, where playback and the export find it. A copy that fails is tried again after a
// back-off, and given up after a few failures so that an export waiting for it is told.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/media/sound.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

// Carries its own copy of the folder, so the job doesn't read State; the media id leads the answer
// back to the bin item.
struct Stretch_Job {
    std::uint32_t media = 0;
    Variant v;
    std::string dir;
};

// The key under which a copy is made and found: clips of one media with the same sound speed and
// clean flag share a copy.
Variant variant_of(const videocore::Clip& c) {
    return {videocore::sound_speed(c.speed), c.clean};
}

// A steady clock, so setting the system time doesn't move the retry times.
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two seconds after the first failure, then four, then given up.
std::int64_t backoff_ms(int failures) {
    // Needs failures of at least 1, since a negative shift is undefined; the cap of 8 stops the
    // wait at 512 s.
    return 2000LL << std::min(failures - 1, 8);
}

}  // namespace

// Estimates the noise level in dB below full scale from interleaved stereo. Each block's level is
// measured, and the one a tenth of the way up the sorted list, plus 2 dB, is the answer: of 30
// blocks that is the fourth quietest, and -62 gives -60.
double noise_floor(std::span<const std::int16_t> samples) {
    constexpr std::size_t block = 2400;
    const std::size_t frames = samples.size() / 2;
    // Less than one block leaves no levels to pick from, so a fixed value is returned.
    if (frames < block) return -60;
    std::vector<double> levels;
    for (std::size_t b = 0; b + block <= frames; b += block) {
        double sum = 0;
        int n = 0;
        // Takes the first channel of every fourth frame, 600 values a block.
        for (std::size_t f = b; f < b + block; f += 4, ++n) sum += double(samples[2 * f]) * samples[2 * f];
        // The least RMS of 1 keeps log10 away from 0: pure silence comes to about -90 dB, which
        // the final clamp lifts to -80.
        const double rms = std::max(std::sqrt(sum / n), 1.0);
        levels.push_back(20 * std::log10(rms / 32768));
    }
    std::ranges::sort(levels);
    return std::clamp(levels[levels.size() / 10] + 2, -80.0, -20.0);
}

std::string stretch_filters(const Variant& v, double floor_db) {
    std::string f;
    // Cleaning comes before the tempo change, so the floor measured on the plain sound fits what
    // the filter hears. A floor of -47.6 is written as -48.
    if (v.clean) f = std::format("highpass=f=70,afftdn=nr=20:nf={}", int(std::round(std::clamp(floor_db, -80.0, -20.0))));
    if (v.speed != 1.0f) f += std::format("{}rubberband=tempo={:.3f}:pitchq=quality", f.empty() ? "" : ",", v.speed);
    return f;
}

// Can be called again and again: it starts a job only for a copy that is not mapped, not under way
// and not waiting out a failure.
Cmd stretch_follow(State& s, std::int64_t now_ms) {
    Cmd out;
    for (const videocore::Clip& c : *s.project.clips) {
        const Variant v = variant_of(c);
        if (v == Variant{} || c.muted) continue;
        const videocore::Track* t = videocore::find_track(s.project, c.track);
        if (!t || t->kind != videocore::Track_Kind::Audio) continue;
        const auto it = s.items.find(c.media);
        if (it == s.items.end()) continue;
        Item& item = *it->second;
        if (!item.sound || item.dir.empty()) continue;
        if (item.variants.contains(v) || item.pending[v]) continue;
        // now_ms must come from the same clock as the one given to stretched, which sets the retry
        // time. Once the count reaches STRETCH_TRIES, time no longer matters.
        if (const auto f = item.failed.find(v);
            f != item.failed.end() && (f->second.count >= STRETCH_TRIES || now_ms < f->second.retry_at_ms))
            continue;
        // Set inside the loop, so a second clip with the same variant doesn't start a second job
        // for the same file.
        item.pending[v] = true;
        out = veska::batch(std::move(out), veska::job<Msg>(stretch_work, Stretch_Job{c.media, v, item.dir}, {}));
    }
    return out;
}

void stretch_work(veska::Job& j) {
    auto job = veska::job_take<Stretch_Job>(j);
    if (!job) return;
    namespace fs = std::filesystem;
    const std::string target = job->dir + "/" + videocore::stretched_name(job->v.clean, job->v.speed);
    // ffmpeg writes here and the finished file is renamed, so a target that exists is a complete
    // one and can be reused without a run.
    const std::string part = target + ".part";
    const std::string plain = job->dir + "/audio.pcm";
    std::error_code ec;
    bool ok = fs::exists(target, ec);
    if (!ok) {
        double floor_db = -60;
        if (job->v.clean)
            if (auto sound = videocore::sound_open_file(plain)) floor_db = noise_floor(sound->samples);
        std::vector<std::string> argv{"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le",
                                      "-ar", std::to_string(videocore::SOUND_RATE), "-ac", "2", "-i",
                                      videocore::media_input(plain), "-af", stretch_filters(job->v, floor_db), "-f",
                                      "s16le", part};
        spawn::Options o;
        o.argv = videocore::sandbox(std::move(argv), {plain}, {job->dir});
        o.out = spawn::Output::Null;
        o.err = spawn::Output::Capture;
        o.cancel = &j.stop;
        const auto r = spawn::run(o);
        // The rename is reached only after a clean exit with code 0; any failure removes the part
        // file.
        ok = r && r->exit.exited && r->exit.code == 0 && !::rename(part.c_str(), target.c_str());
        if (!ok) fs::remove(part, ec);
    }
    // Failure is posted too, because stretched must clear the pending mark before the copy can be
    // tried again.
    veska::job_post(j, Msg(msg::Stretched{job->media, job->v, ok}));
}

void stretched(State& s, const msg::Stretched& m, std::int64_t now_ms) {
    const auto it = s.items.find(std::uint32_t(m.media));
    if (it == s.items.end()) return;
    Item& item = *it->second;
    item.pending.erase(m.v);
    std::optional<videocore::Sound> sound;
    // A file that was made but can't be opened is counted as a failure as well.
    if (m.ok) sound = videocore::sound_open_file(item.dir + "/" + videocore::stretched_name(m.v.clean, m.v.speed));
    if (!sound) {
        Stretch_Failure& f = item.failed[m.v];
        ++f.count;
        // The count has been raised already, so the first failure passes 1 and waits 2 s.
        f.retry_at_ms = now_ms + backoff_ms(f.count);
        return;
    }
    item.failed.erase(m.v);
    item.variants[m.v] = std::make_shared<const videocore::Sound>(std::move(*sound));
    s.sounds_changed = true;
}

namespace handle {

Cmd on(State& s, msg::Stretched& m) {
    stretched(s, m, steady_ms());
    return {};
}

}  // namespace handle

}  // namespace veska_clips
