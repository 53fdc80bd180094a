// The animation job and the playing of what it sent: frames packed as they arrive, posted
// in batches, unpacked one at a time into the one picture the window shows.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/play/play.hpp"
#include "ostel/ucd/ucd.hpp"

namespace tanvo_view {

namespace {

// Goes by the name alone, in any letter case: "x.PNG" passes, a name without a dot doesn't. A
// still PNG passes too, and only opening it shows whether there are frames to play.
bool animated_name(const std::string& path) {
    const std::string_view name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = ostel::ucd::lower_case(name.substr(dot));
    return ext == ".gif" || ext == ".png" || ext == ".apng" || ext == ".webp";
}

// A view of the same memory, not a copy: writing through it changes the picture, and it dangles
// once the vector is resized.
std::span<std::uint32_t> words_of(std::vector<std::uint8_t>& pixels) {
    return {reinterpret_cast<std::uint32_t*>(pixels.data()), pixels.size() / 4};
}

}  // namespace

// Raising the generation is what makes batches and ticks already on their way stale. Clearing the
// path lets anim_want start the same picture again later.
void anim_stop(State& s) {
    ++s.anim_gen;
    s.anim_scrubbing = false;
    s.anim.reset();
    s.anim_img.reset();
    s.anim_path.clear();
}

Cmd anim_want(State& s) {
    if (s.files.empty()) return {};
    const std::string& path = current_path(s);
    if (!s.pics.contains(path) || s.turns != 0) return {};
    // Already started for this picture, so calling this after each update doesn't restart the job.
    if (s.anim_path == path) return {};
    if (!animated_name(path)) return veska::cancel<Msg>(anim_tag);
    // Comes before the path is set and the job is built: it clears anim_path, and the job must
    // carry the raised generation.
    anim_stop(s);
    s.anim_path = path;
    return veska::batch(veska::cancel<Msg>(anim_tag),
                        veska::job<Msg>(anim_work, Anim_Job{path, s.anim_gen, anim_side(s)}, {}, anim_tag));
}

int anim_side(const State& s) {
    const float scale = s.window_scale > 0 ? s.window_scale : 1;
    const float side = std::ceil(std::max(s.window[0], s.window[1]) * scale);
    // The cap is applied while the value is still a float, so a huge window can't overflow the
    // int. An 800 by 1000 window at scale 1.5 gives 1500; an empty window gives 1.
    return std::clamp(static_cast<int>(std::min(side, float(decode_side))), 1, decode_side);
}

// Frames are stored as differences from the one before, so a frame can be reached only from its
// predecessor or from the key frame at or before it.
void anim_show(State& s, int k) {
    if (!s.anim || !s.anim_img || s.anim->frames.empty()) return;
    const int received = static_cast<int>(s.anim->frames.size());
    k = std::clamp(k, 0, received - 1);
    if (k == s.anim_frame) return;
    const auto px = words_of(s.anim_img->pixels);
    // The cheap case of normal playback: one difference onto what is shown. A key frame never
    // takes it, because it was packed against nothing and needs a zeroed canvas.
    if (k % anim_key_every != 0 && s.anim_frame >= 0 && k == s.anim_frame + 1) {
        s.anim_frame = picdecode::unpack_onto(px, s.anim->frames[static_cast<std::size_t>(k)]) ? k : -1;
    } else {
        std::memset(s.anim_img->pixels.data(), 0, s.anim_img->pixels.size());
        s.anim_frame = k;
        // Frame 37 starts at 37 - 5 = 32 and unpacks six frames, 32 to 37. If one fails, the shown
        // frame becomes -1: no tick is scheduled from it, and the next call rebuilds from a key
        // frame.
        for (int i = k - k % anim_key_every; i <= k; ++i)
            if (!picdecode::unpack_onto(px, s.anim->frames[static_cast<std::size_t>(i)])) {
                s.anim_frame = -1;
                break;
            }
    }
    // Raised after a failure as well, since the pixels were changed in place either way.
    ++s.anim_img->version;
}

Cmd anim_schedule(const State& s) {
    if (!s.anim || s.anim_paused || s.anim_scrubbing || s.anim_frame < 0 ||
        s.anim_frame >= static_cast<int>(s.anim->delays.size()))
        return {};
    // The tick carries the generation and tick number of this moment, so its handler can tell
    // whether it still belongs to the running chain.
    return veska::delay<Msg>(s.anim->delays[static_cast<std::size_t>(s.anim_frame)],
                             Msg{msg::Anim_Tick{s.anim_gen, s.anim_tick}});
}

Cmd anim_next(State& s) {
    // A tick still pending now carries the old number, so pausing and resuming leaves a single
    // chain running.
    ++s.anim_tick;
    return anim_schedule(s);
}

void anim_read(picdecode::Frames& f, const std::string& path, std::int64_t gen, const std::atomic<bool>* stop,
               const std::function<void(msg::Anim_Batch&&)>& post) {
    using clock = std::chrono::steady_clock;
    if (f.count == 0) {
        // Refused: too large a canvas to compose, or the child ran out of its memory (no size
        // then). The still (its first frame) stays, with a word.
        msg::Anim_Batch b{.path = path, .gen = gen, .w = f.width, .h = f.height, .done = true, .too_large = true};
        post(std::move(b));
        return;
    }
    // Multiplied in 64 bits, as the product of two large sides could overflow an int. A canvas of
    // 5000 by 4000 is 20,000,000 pixels, over the limit, and ends without any batch.
    const std::int64_t pixels = std::int64_t(f.width) * std::int64_t(f.height);
    if (f.width < 1 || f.height < 1 || pixels > anim_pixels_most) {
        picdecode::frames_close(f);
        return;
    }
    // Two whole frames at four bytes a pixel, swapped after each one, so the frame before is at
    // hand without a copy.
    std::vector<std::uint8_t> current(static_cast<std::size_t>(pixels) * 4), previous(current.size());
    auto fresh = [&] {
        msg::Anim_Batch b;
        b.path = path;
        b.gen = gen;
        b.w = f.width;
        b.h = f.height;
        b.n = f.count;
        return b;
    };
    msg::Anim_Batch batch = fresh();
    auto started = clock::now();
    std::int64_t total = 0;
    const int count = f.count;
    int k = 0;
    while (k < count) {
        if (stop && stop->load(std::memory_order_acquire)) {
            picdecode::frames_close(f);
            return;
        }
        const std::optional<int> delay = picdecode::frames_next(f, current);
        // No delay means no frame: the stream ended or failed before the announced count, and k <
        // count marks the last batch as cut short.
        if (!delay) break;
        const bool key = k % anim_key_every == 0;
        std::vector<std::uint32_t> packed =
            picdecode::pack_frame(words_of(current), key ? std::span<const std::uint32_t>{} : words_of(previous));
        total += 4 * static_cast<std::int64_t>(packed.size());
        batch.frames.push_back(std::move(packed));
        batch.delays.push_back(*delay);
        ++k;
        // Checked after the frame is stored, so the one that crosses the limit is kept. If it was
        // also the last, k equals count and nothing counts as cut short.
        if (total > anim_bytes_most) break;
        // The clock is looked at only when a frame arrives. After a pause in the stream, the frame
        // that ends it goes out together with those that waited.
        if (k == 1 || clock::now() - started >= std::chrono::milliseconds(anim_batch_ms)) {
            post(std::move(batch));
            batch = fresh();
            started = clock::now();
        }
        // This frame becomes the one the next is packed against, and the older buffer is free to
        // be overwritten.
        std::swap(current, previous);
    }
    const bool out_of_memory = f.out_of_memory;
    picdecode::frames_close(f);
    // Asked again because a stop can also end the loop through a failed read; without this a
    // cancelled job would still post a last batch.
    if (stop && stop->load(std::memory_order_acquire)) return;
    // The last batch is posted even when it holds no frames, since it alone says that reading is
    // over.
    batch.done = true;
    batch.cut_short = k < count;
    if (k == 0 && out_of_memory) {
        // The child ran out of its memory before its first frame: as a canvas too large (its
        // size is the picture's own).
        batch.w = batch.h = 0;
        batch.too_large = true;
    }
    post(std::move(batch));
}

void anim_work(veska::Job& job) {
    std::unique_ptr<Anim_Job> in = veska::job_take<Anim_Job>(job);
    if (!in) return;
    std::optional<picdecode::Frames> f =
        picdecode::frames_open(in->path, &job.stop, in->side > 0 ? in->side : decode_side);
    // Nothing opened, nothing posted: the still picture simply stays.
    if (!f) return;
    anim_read(*f, in->path, in->gen, &job.stop, [&](msg::Anim_Batch&& b) { veska::job_post(job, Msg{std::move(b)}); });
}

}  // namespace tanvo_view
