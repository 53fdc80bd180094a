/*
 * Converts between timeline and source time and works out a clip's animated values. Keys are
 * stored in source time: key_set() converts the timeline time it is given with key_time(), and
 * keys_shown() does the reverse for drawing. keys_at() looks for the two keys around a time and
 * blends them with ease_of(), which depends on the keys being in time order; key_set() keeps them
 * so by calling keys_sort() after adding one.
 */
#include "apps/videocore/keys/keys.hpp"

#include <algorithm>
#include <cstdlib>

namespace videocore {

Time key_time(const Clip& c, Time t) {
    // A held clip shows one picture, so its keys run on timeline time at one to one, without speed
    // or reverse.
    if (c.hold) return c.src_in + (t - c.at);
    const Time d = source_span(c, t - c.at);
    return c.reverse ? c.src_out - d : c.src_in + d;
}

// Halfway there, at t = 0.5, Smooth and Steady give 0.5, Speeds_Up 0.125, Slows_Down 0.875 and
// Jump 0.
float ease_of(Key_Ease ease, float t) {
    switch (ease) {
        case Key_Ease::Smooth:
            return t * t * (3 - 2 * t);
        case Key_Ease::Steady:
            return t;
        case Key_Ease::Speeds_Up:
            return t * t * t;
        case Key_Ease::Slows_Down:
            return 1 - (1 - t) * (1 - t) * (1 - t);
        case Key_Ease::Jump:
            return t >= 1 ? 1.0f : 0.0f;
    }
    return t;
}

Key keys_at(const Clip& c, Time s) {
    const auto n = std::size_t(std::clamp<std::int64_t>(c.key_count, 0, MAX_KEYS));
    if (n == 0)
        return Key{s, c.look.pos, c.look.scale > 0 ? c.look.scale : 1.0f, c.look.rotate, c.opacity, Key_Ease::Smooth};
    // Before the first key and after the last the values stand still. The key comes back as
    // stored, with its own src instead of `s`.
    if (s <= c.keys[0].src) return c.keys[0];
    if (s >= c.keys[n - 1].src) return c.keys[n - 1];
    // Finds the first key at or after `s`. The two checks above place `s` strictly between the
    // first and last key, so `i` ends at n - 1 at the latest.
    std::size_t i = 1;
    while (i < n - 1 && c.keys[i].src < s) ++i;
    const Key& p = c.keys[i - 1];
    const Key& k = c.keys[i];
    const double x = double(s - p.src) / double(std::max<Time>(k.src - p.src, 1));
    // The key being approached sets the easing. With keys at 1 s and 3 s and `s` at 1.5 s, x is
    // 0.25; Smooth turns that into about 0.16, so an opacity going from 0 to 1 is then about 0.16.
    const float u = ease_of(k.ease, float(x));
    const auto mix = [u](float a, float b) { return a * (1 - u) + b * u; };
    return Key{s,
               {mix(p.pos[0], k.pos[0]), mix(p.pos[1], k.pos[1])},
               mix(p.scale, k.scale),
               mix(p.rotate, k.rotate),
               mix(p.opacity, k.opacity),
               k.ease};
}

Edit_Result key_set(Project& p, std::uint32_t clip, Time t, const Key& values) {
    const Clip* found = find_clip(p, clip);
    if (!found) return Edit_Result::Nothing;
    if (!found->media && !found->title) return Edit_Result::Wrong_Track;
    if (track_closed(p, found->track)) return Edit_Result::Locked;
    if (t < found->at || t > clip_end(*found)) return Edit_Result::Nothing;
    const Time s = key_time(*found, t);
    const Time frame = frame_length(p);
    const auto n = std::size_t(std::clamp<std::int64_t>(found->key_count, 0, MAX_KEYS));
    std::ptrdiff_t nearest = -1;
    Time best = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Time d = std::llabs(found->keys[i].src - s);
        if (d <= frame && (nearest < 0 || d < best)) {
            nearest = std::ptrdiff_t(i);
            best = d;
        }
    }
    // Tested after the search, so a clip with all slots taken can still have an existing key
    // replaced. It also keeps keys[n] below within the array.
    if (nearest < 0 && n >= MAX_KEYS) return Edit_Result::Too_Many_Keys;

    Clip& c = p.clips.edit()[std::size_t(clip_index(p, clip))];
    if (nearest >= 0) {
        Key& k = c.keys[std::size_t(nearest)];
        // The key moves to `s` but keeps its ease. No sort is needed: a key between its old time
        // and `s` would have been nearer and chosen instead.
        k = Key{s, values.pos, values.scale, values.rotate, values.opacity, k.ease};
        return Edit_Result::Done;
    }
    // A new key takes the ease of the last key before it, and the caller's when there is none:
    // between a Jump key at 1 s and a Smooth one at 4 s, a key at 2 s becomes Jump.
    Key_Ease ease = values.ease;
    for (std::size_t i = 0; i < n; ++i)
        if (c.keys[i].src < s) ease = c.keys[i].ease;
    c.keys[n] = Key{s, values.pos, values.scale, values.rotate, values.opacity, ease};
    c.key_count = std::int64_t(n) + 1;
    keys_sort(c);
    // layer_of() applies the slow zoom on top of the keys, so leaving it on would shift the values
    // just set.
    c.look.kb = false;
    return Edit_Result::Done;
}

std::vector<Time> keys_shown(const Clip& c) {
    std::vector<Time> out;
    const double f = speed_factor(c);
    const Time end = clip_end(c);
    for (std::int64_t i = 0; i < std::clamp<std::int64_t>(c.key_count, 0, MAX_KEYS); ++i) {
        const Time src = c.keys[std::size_t(i)].src;
        Time t;
        if (c.hold)
            t = src + (c.at - c.src_in);
        else if (c.reverse)
            t = c.at + Time(double(c.src_out - src) / f);
        else
            t = c.at + Time(double(src - c.src_in) / f);
        // Keys outside the clip's present range are skipped but stay stored, so positions in the
        // result need not match indexes in c.keys.
        if (t >= c.at && t <= end) out.push_back(t);
    }
    return out;
}

void keys_sort(Clip& c) {
    const auto n = std::clamp<std::int64_t>(c.key_count, 0, MAX_KEYS);
    if (n < 2) return;
    std::sort(c.keys.begin(), c.keys.begin() + n, [](const Key& a, const Key& b) { return a.src < b.src; });
}

}  // namespace videocore
