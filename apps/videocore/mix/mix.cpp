/*
 * Turns a project's clips into a mix plan and sums that plan into samples. `needs_sound` and
 * `mix_make` build their keys with the same function, so what the first asks for is what the
 * second looks up; a clip whose sound is not mapped is left out. `mix_make` settles position,
 * gain, fades and crossfade extensions first and works out the ducking curve last, because the
 * curve reads the finished entries. `mix_render` keeps nothing between calls, so spans can be
 * rendered in any order.
 */
#include "apps/videocore/mix/mix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace videocore {

namespace {

bool audible_track(const Track* t) { return t && t->kind == Track_Kind::Audio && !t->hidden; }

// The ducking curve of a plan whose un-ducked entries are heard.
std::vector<float> duck_curve(const Mix& mix) {
    // One window more than the whole ones covers a partial last window: 1,000 frames give n = 2
    // and windows 0 to 2.
    const std::int64_t n = mix.length / DUCK_WINDOW;
    std::vector<float> levels(std::size_t(n + 1), 0.0f);
    for (const Mix_Entry& e : mix.entries) {
        if (e.ducked) continue;
        const std::int64_t end = e.at + e.length;
        for (std::int64_t w = std::max<std::int64_t>(e.at, 0) / DUCK_WINDOW; w <= n && w * DUCK_WINDOW < end; ++w) {
            const std::int64_t from = std::max(e.at, w * DUCK_WINDOW), to = std::min(end, (w + 1) * DUCK_WINDOW);
            double sum = 0;
            int count = 0;
            // Every 16th frame is enough for a level: a full window takes 30 frames, 60 values.
            for (std::int64_t t = from; t < to; t += 16) {
                const std::int64_t f = e.reverse ? e.src + e.length - 1 - (t - e.at) : e.src + (t - e.at);
                if (f < 0 || f >= e.sound->frames) continue;
                sum += std::abs(int(e.sound->samples[std::size_t(2 * f)])) +
                       std::abs(int(e.sound->samples[std::size_t(2 * f + 1)]));
                count += 2;
            }
            if (count == 0) continue;
            const float level = static_cast<float>(sum / count / 32768.0) * e.gain;
            // The loudest entry sets the window's level; entries are not summed, and their fades
            // are not counted.
            levels[std::size_t(w)] = std::max(levels[std::size_t(w)], level);
        }
    }
    std::vector<float> curve(levels.size());
    // The last loud window at or before each window, and the first at or after it.
    std::vector<std::int64_t> before(levels.size()), after(levels.size());
    // Far enough back that no window counts as close to a loud one before the first is met; `next`
    // does the same for the other direction.
    std::int64_t last = -1'000'000;
    for (std::int64_t w = 0; w <= n; ++w) {
        if (levels[std::size_t(w)] >= 0.015f) last = w;
        before[std::size_t(w)] = last;
    }
    std::int64_t next = 1'000'000'000'000;
    for (std::int64_t w = n; w >= 0; --w) {
        if (levels[std::size_t(w)] >= 0.015f) next = w;
        after[std::size_t(w)] = next;
    }
    float g = 1;
    for (std::int64_t w = 0; w <= n; ++w) {
        // Ducking holds for 40 windows (400 ms) after the last loud one and starts 15 windows (150
        // ms) ahead of the next.
        const bool active = w - before[std::size_t(w)] <= 40 || after[std::size_t(w)] - w <= 15;
        // The fall from 1 to 0.3 takes 0.7 / 0.035 = 20 windows (200 ms), the return 0.7 / 0.00875
        // = 80 (800 ms).
        g = active ? std::max(g - 0.035f, 0.3f) : std::min(g + 0.00875f, 1.0f);
        curve[std::size_t(w)] = g;
    }
    return curve;
}

}  // namespace

Sound_Key sound_key(const Clip& c) { return {c.media, sound_speed(c.speed), c.clean}; }

std::vector<Sound_Key> needs_sound(const Project& p) {
    std::vector<Sound_Key> out;
    for (const Clip& c : *p.clips) {
        if (!audible_track(find_track(p, c.track)) || c.muted) continue;
        const Sound_Key k = sound_key(c);
        if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    }
    return out;
}

Mix mix_make(const Project& p, const Sound_Map& sounds) {
    Mix mix;
    const bool solo = std::any_of(p.tracks->begin(), p.tracks->end(),
                                  [](const Track& t) { return t.kind == Track_Kind::Audio && t.solo; });
    const Time half_us = half_frame(p);
    auto near = [&](Time a, Time b) { return std::abs(a - b) <= half_us; };
    for (const Clip& c : *p.clips) {
        const Track* track = find_track(p, c.track);
        if (!audible_track(track) || (solo && !track->solo) || c.muted) continue;
        const Sound_Key key = sound_key(c);
        const auto found = sounds.find(key);
        if (found == sounds.end() || !found->second) continue;
        const Sound& sound = *found->second;
        const Time span = clip_length(c);
        // The mapped file is already stretched, so a media time is divided by the speed: 3 s at
        // speed 1.5 is 2 s into the file, frame 96,000.
        std::int64_t src = to_frames(static_cast<Time>(double(c.src_in) / double(key.speed)));
        // The second test drops clips shorter than one frame, whose length would truncate to 0.
        if (src >= sound.frames || span * 48'000 < 1'000'000) continue;
        Mix_Entry e{.sound = &sound,
                    .at = to_frames(c.at),
                    .src = src,
                    .length = std::min(to_frames(span), sound.frames - src),
                    .gain = std::pow(10.0f, (c.volume_db + track->volume_db) / 20.0f),
                    .fade_in = to_frames(c.fade_in),
                    .fade_out = to_frames(c.fade_out),
                    .reverse = c.reverse,
                    .ducked = track->duck};
        // Taken before any extension changes the length. Lead-in and tail-out draw on opposite
        // ends of the sound, so neither uses up the other's frames.
        const std::int64_t tail = sound.frames - src - e.length;
        if (c.transition != Transition_Kind::None && c.transition_len > 0) {
            // The transition belongs to the later clip, and without a neighbour ending within half
            // a video frame of its start it has no effect.
            const bool before = std::any_of(p.clips->begin(), p.clips->end(), [&](const Clip& o) {
                return o.id != c.id && o.track == c.track && near(clip_end(o), c.at);
            });
            if (before) {
                const std::int64_t half = to_frames(c.transition_len / 2);
                const std::int64_t ext = std::min(half, c.reverse ? tail : e.src);
                e.at -= ext;
                // The fade runs from the extended start to half a transition after the cut: with 1
                // s and enough sound, 24,000 + 24,000 frames.
                e.fade_in = std::max(e.fade_in, half + ext);
                e.length += ext;
                // A reversed clip begins at the end of its span, so a greater length alone adds
                // the lead-in and `src` stays.
                if (!c.reverse) e.src -= ext;
            }
        }
        const auto after = std::find_if(p.clips->begin(), p.clips->end(), [&](const Clip& o) {
            return o.id != c.id && o.track == c.track && near(o.at, c.at + span);
        });
        if (after != p.clips->end() && after->transition != Transition_Kind::None && after->transition_len > 0) {
            const std::int64_t half = to_frames(after->transition_len / 2);
            const std::int64_t ext = std::min(half, c.reverse ? e.src : tail);
            e.fade_out = std::max(e.fade_out, half + ext);
            e.length += ext;
            if (c.reverse) e.src -= ext;
        }
        mix.length = std::max(mix.length, e.at + e.length);
        mix.entries.push_back(e);
    }
    const bool ducking = std::any_of(mix.entries.begin(), mix.entries.end(), [](const Mix_Entry& e) { return e.ducked; });
    if (ducking && mix.length > 0) mix.duck = duck_curve(mix);
    return mix;
}

void mix_render(const Mix* mix, std::int64_t f0, std::span<float> out, bool clamp) {
    std::fill(out.begin(), out.end(), 0.0f);
    if (!mix) return;
    const std::int64_t frames = static_cast<std::int64_t>(out.size() / 2);
    const std::int64_t curve_n = static_cast<std::int64_t>(mix->duck.size());
    for (const Mix_Entry& e : mix->entries) {
        const std::int64_t from = std::max(f0, e.at), to = std::min(f0 + frames, e.at + e.length);
        if (from >= to) continue;
        const float scale = e.gain / 32768.0f;
        const std::int16_t* s = e.sound->samples.data();
        float* o = out.data();
        // With a constant factor and forward order, left and right can be summed as one run of
        // values.
        if (e.fade_in <= 0 && e.fade_out <= 0 && !e.reverse && !e.ducked) {
            const std::int16_t* in = s + 2 * (e.src - e.at + from);
            float* dst = o + 2 * (from - f0);
            for (std::int64_t i = 0, n = 2 * (to - from); i < n; ++i) dst[i] += float(in[i]) * scale;
            continue;
        }
        for (std::int64_t t = from; t < to; ++t) {
            // Frames left including this one: `length` at the first and 1 at the last, so a
            // reversed entry reads from `src + length - 1` down to `src`.
            const std::int64_t r = e.at + e.length - t;
            const float fi = e.fade_in > 0 && t - e.at < e.fade_in ? float(t - e.at) / float(e.fade_in) : 1.0f;
            const float fo = e.fade_out > 0 && r < e.fade_out ? float(r) / float(e.fade_out) : 1.0f;
            // The smaller fade wins; multiplying them would dip twice where they overlap on a
            // short clip.
            float factor = std::min(fi, fo);
            if (e.ducked && curve_n > 0) {
                const std::int64_t w0 = std::clamp<std::int64_t>(t / DUCK_WINDOW, 0, curve_n - 1);
                const std::int64_t w1 = std::min(w0 + 1, curve_n - 1);
                const float a = mix->duck[std::size_t(w0)], b = mix->duck[std::size_t(w1)];
                // Interpolating between windows avoids a step in gain every 10 ms: frame 720 lies
                // halfway between the values of windows 1 and 2.
                factor *= a + (b - a) * float(t % DUCK_WINDOW) / float(DUCK_WINDOW);
            }
            const std::int64_t f = e.reverse ? e.src + r - 1 : e.src + t - e.at;
            const float k = factor * scale;
            o[2 * (t - f0)] += float(s[2 * f]) * k;
            o[2 * (t - f0) + 1] += float(s[2 * f + 1]) * k;
        }
    }
    // Clamped only after all entries are summed, since a later one may bring a value back into
    // range.
    if (clamp)
        for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
}

}  // namespace videocore
