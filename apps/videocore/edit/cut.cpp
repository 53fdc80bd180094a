/*
 * Places media on tracks, empties spans of a track and splits clips in two. Placing and splitting
 * look for locked tracks before they change anything. A placed clip is added first, and then the
 * span under it is cleared with the new ids spared. Clearing and splitting trim in source time: a
 * timeline length is converted with source_span, taken off the head or tail, and the clip's end is
 * then pulled back if rounding left it too late.
 */
#include "apps/videocore/edit/cut.hpp"

#include <algorithm>
#include <unordered_map>

namespace videocore {

static bool has(std::span<const std::uint32_t> ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Works on its own copy because the pointer goes into the list that push_back is about to change.
std::uint32_t title_copy(Project& p, std::uint32_t title) {
    const Title* t = find_title(p, title);
    if (!t) return 0;
    Title copy = *t;
    copy.id = take_id(p);
    p.titles.edit().push_back(std::move(copy));
    return p.titles->back().id;
}

// For example 1920x1080 (1.78) is Wide, 1080x1920 (0.56) Tall, 1080x1350 (0.8) Portrait and equal
// sides Square. Tall must be tested before Portrait, whose limit it also meets. An unknown size
// counts as Wide.
static Shape shape_of(const Media& m) {
    if (m.width <= 0 || m.height <= 0) return Shape::Wide;
    const double ratio = double(m.width) / double(m.height);
    if (ratio >= 1.4) return Shape::Wide;
    if (ratio <= 0.65) return Shape::Tall;
    if (ratio <= 0.9) return Shape::Portrait;
    return Shape::Square;
}

Edit_Ids place(Project& p, std::uint32_t media, std::uint32_t track, Time at) {
    const Media* m = find_media(p, media);
    const Track* t = find_track(p, track);
    if (!m || !t) return {};
    // Audio goes only on audio tracks, and video and images only on the others.
    if ((m->kind == Media_Kind::Audio) != (t->kind == Track_Kind::Audio)) return {Edit_Result::Wrong_Track, {}};
    if (t->locked) return {Edit_Result::Locked, {}};
    const int lane = lane_of(p, track);
    const bool partner = m->kind == Media_Kind::Video && m->has_audio;
    if (partner) {
        // Only looks for the sound lane; a lane that does not exist yet cannot be locked and is
        // created further down, once nothing can refuse the edit.
        const std::uint32_t sound = at_lane(p, Track_Kind::Audio, lane, false);
        if (sound && track_closed(p, sound)) return {Edit_Result::Locked, {}};
    }
    // An image has no length of its own and gets 5 s; other media play in full, and one with no
    // duration is refused.
    const Time length = m->kind == Media_Kind::Image ? 5'000'000 : m->duration;
    if (length < 1) return {Edit_Result::Too_Short, {}};

    const Media item = *m;  // the lists may move below
    // The first video placed sets the project's shape and frame rate. Images and sounds leave them
    // open, and later videos find shaped already set.
    if (item.kind == Media_Kind::Video && !p.shaped) {
        p.shape = shape_of(item);
        p.fps = rate_of(item.fps);
        p.shaped = true;
    }
    const std::uint32_t sound_track = partner ? at_lane(p, Track_Kind::Audio, lane, true) : 0;

    Clip c;
    c.id = take_id(p);
    c.media = media;
    c.track = track;
    c.at = std::max<Time>(at, 0);
    c.src_out = length;
    c.opacity = 1.0f;
    if (item.kind == Media_Kind::Image) {
        c.look.kb = true;
        c.look.kb_from = {{0, 0}, 1.0f};
        c.look.kb_to = {{0.015f, -0.01f}, 1.1f};
    }
    Edit_Ids out{Edit_Result::Done, {c.id}};
    auto cs = p.clips.edit();
    if (partner) {
        // The link is set before the copy is made, so picture and sound share it along with the
        // same times; only id and track differ.
        c.link = take_id(p);
        Clip s = c;
        s.id = take_id(p);
        s.track = sound_track;
        out.ids.push_back(s.id);
        cs.push_back(c);
        cs.push_back(s);
    } else {
        cs.push_back(c);
    }
    for (std::uint32_t id : out.ids) {
        const Clip& made = *find_clip(p, id);
        clear_range(p, made.track, made.at, clip_end(made), out.ids);
    }
    return out;
}

void cut_head(Clip& c, Time k) {
    if (c.reverse)
        c.src_out -= k;
    else
        c.src_in += k;
}
void cut_tail(Clip& c, Time k) {
    if (c.reverse)
        c.src_in += k;
    else
        c.src_out -= k;
}

// Steps by one unit of source, as it is meant for the small overrun that rounding leaves. At least
// one unit of source remains, so a clip that starts at or after the limit still ends beyond it.
void end_by(Clip& c, Time limit) {
    while (clip_end(c) > limit && c.src_out - c.src_in > 1) cut_tail(c, 1);
}

void clear_range(Project& p, std::uint32_t track, Time from, Time to, std::span<const std::uint32_t> keep) {
    const Time half = half_frame(p);
    // The index advances only when a clip stays, because erasing brings the next clip into its
    // place. A right-hand piece added at the end starts at `to`, so the loop passes over it.
    for (std::size_t i = 0; i < p.clips->size();) {
        const Clip& seen = (*p.clips)[i];
        const Time end = clip_end(seen);
        // The ranges are half-open, so a clip that only touches the cleared span is left alone.
        if (seen.track != track || has(keep, seen.id) || from >= end || seen.at >= to) {
            ++i;
            continue;
        }
        auto cs = p.clips.edit();
        if (seen.at >= from && end <= to) {
            cs.erase(i);
            continue;
        }
        Clip& c = cs[i];
        if (c.at >= from) {
            // The head is covered: clearing 4 to 6 s cuts a clip at 5 to 9 s down to 6 to 9 s. The
            // amount to cut is worked out from the old start, so c.at changes afterwards.
            cut_head(c, source_span(c, to - c.at));
            c.at = to;
            end_by(c, end);
        } else if (end <= to) {
            // The tail is covered: with the same span, a clip at 2 to 5 s keeps 2 to 4 s.
            cut_tail(c, source_span(c, end - from));
            end_by(c, from);
        } else {
            // The span lies inside the clip: 2 to 9 s becomes 2 to 4 s and 6 to 9 s. The right
            // piece is copied before the left is trimmed, because it needs the source at the
            // clip's end.
            Clip right = c;
            right.id = take_id(p);
            right.at = to;
            cut_head(right, source_span(c, to - c.at));
            end_by(right, end);
            cut_tail(c, source_span(c, end - from));
            end_by(c, from);
            if (clip_length(right) >= half) cs.push_back(right);
        }
        // A remainder shorter than half a frame is dropped, the same rule as for the right piece.
        if (clip_length(c) < half)
            cs.erase(i);
        else
            ++i;
    }
    tidy_links(p);
}

Edit_Ids split(Project& p, std::span<const std::uint32_t> ids, Time t, bool alone) {
    Ids chosen;
    // Strict on both sides, so a cut at a clip's edge makes no empty half.
    const auto spans = [&](const Clip& c) { return c.at < t && t < clip_end(c); };
    if (!ids.empty()) {
        for (std::uint32_t id : group_of(p, ids, alone)) {
            const Clip& c = *find_clip(p, id);
            if (!spans(c)) continue;
            // A clip asked for by id on a closed track refuses the whole split; with no ids given,
            // such clips are just skipped.
            if (track_closed(p, c.track)) return {Edit_Result::Locked, {}};
            chosen.push_back(id);
        }
    } else {
        for (const auto& c : *p.clips)
            if (spans(c) && !track_closed(p, c.track)) chosen.push_back(c.id);
    }
    if (chosen.empty()) return {};

    Edit_Ids out{Edit_Result::Done, {}};
    std::unordered_map<std::uint32_t, std::uint32_t> fresh_links;
    for (std::uint32_t id : chosen) {
        Clip right = *find_clip(p, id);
        // A clip at 2 to 10 s cut at 5 s gives d = 3 s, taken off the right half's head, and r = 5
        // s, taken off the left half's tail.
        const Time d = t - right.at;
        const Time old_end = clip_end(right);
        const Time r = old_end - t;
        right.id = take_id(p);
        right.at = t;
        cut_head(right, source_span(right, d));
        end_by(right, old_end);
        // The right half starts at the cut, so it loses the fade-in and transition; the left half
        // loses its fade-out below.
        right.fade_in = 0;
        right.transition = Transition_Kind::None;
        right.transition_len = 0;
        if (right.title) {
            const std::uint32_t own = title_copy(p, right.title);
            if (own) right.title = own;
        }
        if (right.link) {
            // The right halves of linked clips share one new link, while the left halves keep the
            // old one, so each side stays a group of its own.
            auto [it, added] = fresh_links.try_emplace(right.link, 0);
            if (added) it->second = take_id(p);
            right.link = it->second;
        }
        auto cs = p.clips.edit();
        // The left half is looked up again by id because `right` is a copy and the list itself has
        // to change.
        Clip& left = cs[std::size_t(clip_index(p, id))];
        cut_tail(left, source_span(left, r));
        end_by(left, t);
        left.fade_out = 0;
        cs.push_back(right);
        out.ids.push_back(right.id);
    }
    tidy_links(p);
    return out;
}

}  // namespace videocore
