// The project's sound as one plan: a flat list of spans of mapped sounds in 48 kHz frames
// with linear gains and fades, crossfaded neighbours extended into each other, and a
// ducking curve that lowers the ducked tracks while the others sound; `mix_render` sums
// the plan into stereo floats for any span of time without allocating.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/model/project.hpp"

namespace videocore {

// Which sound file a clip plays: speed 1 without cleaning is "audio.pcm", any other the
// copy `stretched_name` names. The speed is as `sound_speed` gives it.
struct Sound_Key {
    std::uint32_t media = 0;
    float speed = 1;
    bool clean = false;
    auto operator<=>(const Sound_Key&) const = default;
};
Sound_Key sound_key(const Clip& c);

// The sounds the editor has mapped, shared so that a plan in use keeps its mappings
// after the editor lets a media go.
using Sound_Map = std::map<Sound_Key, std::shared_ptr<const Sound>>;

// The distinct keys of the audible clips of audio tracks, in order of first use (solo
// settings aside).
std::vector<Sound_Key> needs_sound(const Project& p);

struct Mix_Entry {
    const Sound* sound = nullptr;
    std::int64_t at = 0;      // first timeline frame
    std::int64_t src = 0;     // first frame used of the sound
    std::int64_t length = 0;  // frames
    float gain = 1;
    std::int64_t fade_in = 0, fade_out = 0;
    bool reverse = false;
    bool ducked = false;
};
inline constexpr int DUCK_WINDOW = 480;  // frames (10 ms) per ducking value
struct Mix {
    std::vector<Mix_Entry> entries;
    std::int64_t length = 0;
    std::vector<float> duck;  // empty when nothing is ducked
};
// The plan holds pointers to the sounds of `sounds`, which must stay mapped while it is used.
Mix mix_make(const Project& p, const Sound_Map& sounds);
// Sums the plan (none: silence) from timeline frame `first` into `out` (left and right
// interleaved), each value held to -1…1 when `clamp`.
void mix_render(const Mix* mix, std::int64_t first, std::span<float> out, bool clamp);

// Microseconds to 48 kHz frames, truncating.
inline std::int64_t to_frames(Time t) { return t * 48'000 / 1'000'000; }

}  // namespace videocore
