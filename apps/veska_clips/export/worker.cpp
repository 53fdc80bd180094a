// The export worker: the span's sound mixed into a raw float file (and measured when the
// loudness is evened out), then every frame's layers gathered from the source readers and
// posted to the UI thread, at most four frames ahead of the encoder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/media/sound.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

constexpr std::int64_t CHUNK = 4800;  // sample frames, 0.1 s

// Loops because write may take only part of the bytes. An interrupted call is retried; a result of
// 0 counts as failure, since repeating it could loop forever.
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

// The sounds the exported clips play, mapped from the media's cache folders.
videocore::Sound_Map open_sounds(const Export_Job& e) {
    // A sound whose folder is unknown or whose file doesn't open is left out of the map; that
    // alone doesn't fail the export.
    videocore::Sound_Map out;
    for (const videocore::Sound_Key& k : videocore::needs_sound(e.project)) {
        const auto dir = e.sounds.find(k.media);
        if (dir == e.sounds.end()) continue;
        const std::string file = k.speed == 1 && !k.clean ? dir->second + "/audio.pcm"
                                                          : dir->second + "/" + videocore::stretched_name(k.clean, k.speed);
        if (auto s = videocore::sound_open_file(file)) out[k] = std::make_shared<const videocore::Sound>(std::move(*s));
    }
    return out;
}

// Either side can end the work: cancel stops both jobs, and writer_ended is raised by write_end
// when the export failed.
bool stopping(const Export_Job& e) {
    return e.cancel.load() || e.writer_ended.load();
}

// Waits while paused or held for playback; false when the export is to stop.
bool wait_unpaused(Export_Job& e) {
    if (!e.paused.load() && !e.hold.load()) return !stopping(e);
    std::unique_lock lock(e.mu);
    // The condition also holds when the export is to stop, so a paused export can still be
    // cancelled.
    e.cv.wait(lock, [&] { return (!e.paused.load() && !e.hold.load()) || stopping(e); });
    return !stopping(e);
}

// Sets 1 for success or 2 for failure; export_write waits while the state is 0. The change is made
// under the mutex of that wait, so the wake-up can't fall between its check and its sleep.
void publish_sound(Export_Job& e, bool ok) {
    std::lock_guard lock(e.mu);
    e.sound_state = ok ? 1 : 2;
    e.cv.notify_all();
}

}  // namespace

// The gain in dB that brings the measured loudness to -14. A reading of -20 gives +6, while -40
// would need +26 and is held at +20. At -70 or below there is nothing useful to raise, so no gain
// is returned.
std::optional<double> loudness_gain(std::string_view log) {
    const auto m = loudness_of(log);
    if (!m || *m <= -70) return std::nullopt;
    return std::clamp(-14 - *m, -30.0, 20.0);
}

bool export_sound(Export_Job& e, const videocore::Sound_Map& sounds) {
    const videocore::Mix plan = videocore::mix_make(e.project, sounds);
    const int fd = ::open(e.sound_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const std::int64_t n = videocore::to_frames(e.length), first = videocore::to_frames(e.from);
    std::vector<float> buf(std::size_t(2 * CHUNK));
    bool ok = true;
    for (std::int64_t u = 0; u < n && ok; u += CHUNK) {
        if (e.cancel.load()) ok = false;
        if (!ok) break;
        // The last chunk may be short: 10000 frames are written as 4800, 4800 and 400. Each frame
        // is two floats, hence the factor 2 in the buffer sizes.
        const std::int64_t count = std::min(CHUNK, n - u);
        const std::span<float> out(buf.data(), std::size_t(2 * count));
        videocore::mix_render(&plan, first + u, out, false);
        ok = write_all(fd, reinterpret_cast<const std::uint8_t*>(out.data()), out.size_bytes());
    }
    // A delayed write error may be reported only by close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    if (!ok || !e.loud) return ok;
    spawn::Options o;
    // The raw file has no header, so format, rate and channels must be spelled out to match what
    // was written. The loudness summary is logged at info level, which a quieter -v would drop.
    o.argv = {"ffmpeg", "-nostdin", "-v", "info", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", e.sound_path,
              "-af", "ebur128=framelog=quiet", "-f", "null", "-"};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Capture;
    o.cancel = &e.cancel;
    // A failed measurement doesn't fail the sound: gain_db keeps its earlier value and the mix is
    // used with that.
    if (const auto r = spawn::run(o); r && r->exit.exited && r->exit.code == 0)
        if (const auto g = loudness_gain(r->err)) e.gain_db = *g;
    return !e.cancel.load();
}

void export_work(veska::Job& j) {
    auto* held = veska::job_peek<std::shared_ptr<Export_Job>>(j.data);
    if (!held || !*held) return;
    Export_Job& e = **held;

    const bool with_sound = e.preset != Export_As::GIF && e.preset != Export_As::Still;
    bool sound_ok = true;
    if (with_sound) {
        const videocore::Sound_Map sounds = open_sounds(e);
        veska::job_post(j, Msg(msg::Export_Progress{e.id, Export_Phase::Sound, 0}));
        sound_ok = export_sound(e, sounds);
    }
    // Published for GIF and Still as well, because export_write won't start its encoder until the
    // state has left 0.
    publish_sound(e, sound_ok);
    if (!sound_ok || e.preset == Export_As::Sound_Only) return;

    Readers readers;
    std::map<std::uint32_t, std::int64_t> lacked;  // clip → frames it had no picture for
    for (std::int64_t k = 0; k < e.frames; ++k) {
        if (stopping(e) || !wait_unpaused(e)) break;
        for (Export_Reader& r : readers) r.used = false;
        const auto refs = videocore::layers_at(e.project, frame_time(e, k), 0);
        std::vector<Export_Layer> layers;
        layers.reserve(refs.size());
        for (const videocore::Layer_Ref& ref : refs) {
            // A title has no source to read, so its layer carries only the ref, kept in its place
            // in the layer order.
            if (ref.title != 0) {
                layers.push_back({ref, {}, {0, 0}, false});
                continue;
            }
            const videocore::Media* m = videocore::find_media(e.project, ref.media);
            const videocore::Clip* c = videocore::find_clip(e.project, ref.clip);
            if (!m || !c) continue;
            std::vector<std::uint8_t> px = reader_fetch(readers, ref, *m, *c, e.canvas, e.fps);
            if (px.empty()) {
                e.lacking_frames.fetch_add(1);
                // The frame is still posted without this layer. Only a clip that exceeds the
                // allowance marks its media as lacking, and the exchange from 0 keeps the first
                // one marked. write_end then refuses the finished video.
                if (++lacked[c->id] > LACKING_FRAMES_ALLOWED) {
                    std::uint32_t none = 0;
                    e.lacking_media.compare_exchange_strong(none, m->id);
                }
                continue;
            }
            const Export_Reader& r = reader_for(readers, c->id);
            layers.push_back({ref, std::move(px), r.size, m->kind != videocore::Media_Kind::Image});
        }
        readers_ahead(readers, e, k);
        readers_sweep(readers, k);
        // Blocks until the writer has consumed a frame. A failing write_end also releases slots to
        // free this wait, which is why stopping is checked again before posting.
        e.slots.acquire();
        if (stopping(e)) break;
        veska::job_post(j, Msg(msg::Export_Frame{e.id, k, std::move(layers)}));
    }
    readers_close(readers);
}

}  // namespace veska_clips
