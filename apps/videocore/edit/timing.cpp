/*
 * Changes how clips play in time: their speed, direction and transitions, and the stills and
 * repeats made from them. The edits to speed, direction and transitions widen the ids with
 * with_links and refuse the whole group when one of its tracks is closed. Boomerangs and replays
 * start from duplicate and then alter only the copies. Clips are looked up by id again for each
 * write.
 */
#include "apps/videocore/edit/timing.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "apps/videocore/keys/keys.hpp"

namespace videocore {

namespace {

// Each id must name a clip, as the lookup is dereferenced untested; with_links guarantees that.
bool any_closed(const Project& p, const Ids& group) {
    return std::any_of(group.begin(), group.end(),
                       [&](std::uint32_t id) { return track_closed(p, find_clip(p, id)->track); });
}

// Media clips that play in time: not pictures, titles or stills.
bool timed(const Project& p, const Clip& c) {
    const Media* m = find_media(p, c.media);
    return m && m->kind != Media_Kind::Image && !c.hold;
}

bool has_clip_before(const Project& p, const Clip& c) {
    const Time half = half_frame(p);
    return std::any_of(p.clips->begin(), p.clips->end(), [&](const Clip& o) {
        // The other clip's end may miss this start by up to half a frame on either side, so small
        // rounding gaps and overlaps still count as touching.
        return o.id != c.id && o.track == c.track && std::llabs(clip_end(o) - c.at) <= half;
    });
}

}  // namespace

Speed_Result set_speed(Project& p, std::span<const std::uint32_t> ids, float speed) {
    const Ids group = with_links(p, ids);
    if (group.empty()) return {};
    if (any_closed(p, group)) return {Edit_Result::Locked, false};
    const float s = std::clamp(speed, 0.25f, 4.0f);
    // Normal speed is stored as 0, not 1.
    const float stored = s == 1.0f ? 0.0f : s;
    Speed_Result out{Edit_Result::Done, false};
    for (std::uint32_t id : group) {
        const Clip& c = *find_clip(p, id);
        if (!timed(p, c)) continue;
        // Taken before the speed changes, so that the clips which followed the old end are the
        // ones looked for as a limit.
        const Time old_end = clip_end(c);
        Time next = std::numeric_limits<Time>::max();
        bool found = false;
        for (const auto& o : *p.clips)
            if (o.id != id && o.track == c.track && o.at >= old_end) {
                next = std::min(next, o.at);
                found = true;
            }
        Clip& e = p.clips.edit()[std::size_t(clip_index(p, id))];
        e.speed = stored;
        // With a 4 s clip at 0 and the next at 5 s, half speed makes it 8 s long, so 3 s are over.
        // source_span is asked after the new speed is stored, since those 3 s on the timeline are
        // only 1.5 s of source.
        const Time over = clip_end(e) - next;
        if (found && over > 0) {
            cut_tail(e, source_span(e, over));
            end_by(e, next);
            out.shortened = true;
        }
    }
    return out;
}

void set_reverse(Project& p, std::span<const std::uint32_t> ids, bool on) {
    const Ids group = with_links(p, ids);
    if (group.empty() || any_closed(p, group)) return;
    for (std::uint32_t id : group) {
        if (!timed(p, *find_clip(p, id)) || find_clip(p, id)->reverse == on) continue;
        p.clips.edit()[std::size_t(clip_index(p, id))].reverse = on;
    }
}

Edit_Result set_transition(Project& p, std::uint32_t clip, Transition_Kind kind, Time length) {
    const Clip* c = find_clip(p, clip);
    if (!c) return Edit_Result::Nothing;
    const bool before = has_clip_before(p, *c);
    // Any kind but None needs a clip that ends where this one starts; clearing works without one.
    if (!before && kind != Transition_Kind::None) return Edit_Result::Nothing;
    const bool clearing = kind == Transition_Kind::None || !before;
    const std::uint32_t one[] = {clip};
    const Ids group = with_links(p, one);
    if (any_closed(p, group)) return Edit_Result::Locked;
    // At least two frames and at most five seconds: at 25 frames a second, a length of 0 becomes
    // 80 ms.
    const Time len = std::min<Time>(std::max<Time>(length, 2 * frame_length(p)), 5'000'000);
    for (std::uint32_t id : group) {
        const Clip& g = *find_clip(p, id);
        // A linked partner with nothing before it is passed over, and the rest of the group still
        // gets its transition.
        if (!clearing && !has_clip_before(p, g)) continue;
        const bool audio = find_track(p, g.track)->kind == Track_Kind::Audio;
        Clip& e = p.clips.edit()[std::size_t(clip_index(p, id))];
        // Sound gets a crossfade whatever kind was asked for the picture.
        e.transition = clearing ? kind : audio ? Transition_Kind::Crossfade : kind;
        e.transition_len = clearing ? 0 : len;
    }
    return Edit_Result::Done;
}

Edit_Ids freeze_frame(Project& p, std::uint32_t clip, Time t) {
    const Clip* found = find_clip(p, clip);
    if (!found) return {};
    const Media* m = find_media(p, found->media);
    if (!m || m->kind != Media_Kind::Video || found->hold) return {Edit_Result::Wrong_Track, {}};
    if (track_closed(p, found->track)) return {Edit_Result::Locked, {}};
    // A copy, because the split, the gap and the new clip below all change the list that `found`
    // points into.
    const Clip c = *found;
    const Time tf = std::clamp(t, c.at, clip_end(c));
    const Time d = source_span(c, tf - c.at);
    // A reversed clip runs down from src_out: 3 s into source 10 to 20 s at normal speed, it shows
    // 17 s, not 13 s.
    const Time s = c.reverse ? c.src_out - d : c.src_in + d;
    Look look = c.look;
    float opacity = c.opacity;
    // The still gets no keys of its own, so the animated values at this moment are fixed into its
    // look and opacity.
    if (c.key_count > 0) {
        const Key k = keys_at(c, key_time(c, tf));
        look.pos = k.pos;
        look.scale = k.scale;
        look.rotate = k.rotate;
        opacity = k.opacity;
    }
    // At either edge of the clip there is nothing to divide, so only a time strictly inside splits
    // it.
    if (c.at < tf && tf < clip_end(c)) {
        const std::uint32_t one[] = {clip};
        split(p, one, tf, false);
    }
    open_gap(p, tf, 2'000'000);
    Clip still;
    still.id = take_id(p);
    still.media = c.media;
    still.track = c.track;
    still.at = tf;
    still.src_in = s;
    still.src_out = s + 2'000'000;
    still.hold = true;
    still.look = look;
    still.opacity = opacity;
    p.clips.edit().push_back(still);
    // Where something held the track the gap did not open there: the still goes over it
    // rather than on top of it.
    const std::uint32_t keep[] = {still.id};
    // The still is already in the list, so its id is passed as one to keep.
    clear_range(p, still.track, still.at, clip_end(still), keep);
    return {Edit_Result::Done, {still.id}};
}

Edit_Ids boomerang(Project& p, std::span<const std::uint32_t> ids) {
    Edit_Ids r = duplicate(p, ids);
    if (r.result != Edit_Result::Done) return {r.result, {}};
    for (std::uint32_t id : r.ids) {
        if (!timed(p, *find_clip(p, id))) continue;
        Clip& e = p.clips.edit()[std::size_t(clip_index(p, id))];
        // Flipped rather than set, so the copy of a clip that already plays backwards plays
        // forwards.
        e.reverse = !e.reverse;
    }
    return r;
}

static Edit_Ids replay_in(Project& p, std::span<const std::uint32_t> ids, std::int64_t count, float speed) {
    count = std::max<std::int64_t>(count, 1);
    const float s = std::clamp(speed, 0.25f, 4.0f);
    Edit_Ids out{Edit_Result::Done, {}};
    Ids current(ids.begin(), ids.end());
    // Each pass copies the copies of the pass before, so the repeats follow one another and only
    // the first needs its speed set.
    for (std::int64_t i = 0; i < count; ++i) {
        Edit_Ids r = duplicate(p, current);
        if (r.result != Edit_Result::Done) return {r.result, {}};
        if (i == 0 && speed != 1.0f) {
            Time g = std::numeric_limits<Time>::max(), h = 0;
            for (std::uint32_t id : r.ids) {
                const Clip& c = *find_clip(p, id);
                g = std::min(g, c.at);
                h = std::max(h, clip_end(c));
            }
            // A 2 s span at half speed needs 4 s, so 2 s more are opened after it. This comes
            // before set_speed, which would otherwise cut the slowed copies where the next clip
            // starts. At speeds above 1 the value is negative and no gap is opened.
            const Time extra = Time(double(h - g) / double(s)) - (h - g);
            if (extra > 0) open_gap(p, h, extra);
            set_speed(p, r.ids, speed);
        }
        out.ids.insert(out.ids.end(), r.ids.begin(), r.ids.end());
        current = std::move(r.ids);
    }
    return out;
}

Edit_Ids replay(Project& p, std::span<const std::uint32_t> ids, std::int64_t count, float speed) {
    // Worked on a copy and kept only when every repeat was made, so that a refusal changes nothing.
    Project work = project_clone(p);
    Edit_Ids r = replay_in(work, ids, count, speed);
    if (r.result == Edit_Result::Done) p = std::move(work);
    return r;
}

}  // namespace videocore
