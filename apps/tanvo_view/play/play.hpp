// Animation playback and quarter turns of the current picture. An animation is read by one
// job (tag `anim_tag`) from the frame child of apps/picdecode, its frames packed against
// the one before (a key frame every 16) and posted in batches: the first frame alone, then
// what arrived in each 120 ms. The update step plays what arrived by unpacking one frame at
// a time into `anim_img`. A turn is made by a job from a copy of the decoded pixels; the file
// is never written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "apps/picdecode/picdecode.hpp"
#include "apps/tanvo_view/core/state.hpp"
#include "veska/run/job.hpp"

namespace tanvo_view {

inline constexpr std::uint64_t anim_tag = 42007;
inline constexpr int anim_key_every = 16;
inline constexpr std::int64_t anim_batch_ms = 120;
inline constexpr std::int64_t anim_pixels_most = 16777216;
inline constexpr std::int64_t anim_bytes_most = std::int64_t{96} << 20;  // packed frames kept

// The commands that start (or cancel) the animation job for the current picture: only once
// its still picture is decoded, unturned, and its name ends in .gif, .png, .apng or .webp.
Cmd anim_want(State& s);
// Ends the animation of the current picture; every message of its job is stale after it.
void anim_stop(State& s);
// Draws frame k (clamped to the frames received) into anim_img.
void anim_show(State& s, int k);
// The next tick (one more anim_tick) after the shown frame's delay, while playback runs.
Cmd anim_next(State& s);
// The same without raising the tick: what a handler returns to go on playing.
Cmd anim_schedule(const State& s);

struct Anim_Job {
    std::string path;
    std::int64_t gen = 0;
    int side = 0;  // the frames fitted to it: the window's longer side in pixels
};
// The side an animation's frames are asked at: the window's longer side in pixels, at most the
// decoder's.
int anim_side(const State& s);
void anim_work(veska::Job& job);
// The reading of an open frame stream into batches, each handed to `post`; ends early when
// `stop` is set (posting nothing more) and always closes the stream.
void anim_read(picdecode::Frames& f, const std::string& path, std::int64_t gen, const std::atomic<bool>* stop,
               const std::function<void(msg::Anim_Batch&&)>& post);

// ---- turning ----

struct Turn_Job {
    std::string path;
    int turns = 0;
    std::int64_t gen = 0;
    veska::Image img;  // a copy of the decoded picture
};
// The EXIF orientation that turns a picture by quarter turns clockwise (0 to 3).
int turn_orientation(int turns);
void turn_work(veska::Job& job);
// The picture turned, made from a copy of the decoded one.
veska::Image turn_image(veska::Image img, int turns);

}  // namespace tanvo_view
