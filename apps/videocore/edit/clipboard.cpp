/*
 * Copies, pastes, duplicates and removes groups of linked clips, and shifts the later part of the
 * timeline to open or close gaps. A copied group holds times relative to its earliest clip; paste
 * turns them back into timeline times and gives the clips new ids, links and titles. Duplicating
 * is a copy followed by an inserting paste, and removing with ripple closes the gaps it leaves.
 * Both gap functions share one routine, which decides track by track what may move. Pasting and
 * removing check for locked tracks before they change the project.
 */
#include "apps/videocore/edit/clipboard.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace videocore {

Clipboard copy_clips(const Project& p, std::span<const std::uint32_t> ids) {
    Clipboard out;
    for (std::uint32_t id : with_links(p, ids)) out.push_back(*find_clip(p, id));
    // min_element on an empty list returns end, which must not be dereferenced, so this return has
    // to come first.
    if (out.empty()) return out;
    const Time first =
        std::min_element(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return a.at < b.at; })->at;
    // Clips at 5 s and 8 s become 0 and 3 s. Ids, tracks and links still name the originals; paste
    // replaces or checks them.
    for (Clip& c : out) c.at -= first;
    return out;
}

// The track a clipboard clip goes to: its own when it still exists, else lane 0 of its kind.
static Track_Kind kind_for(const Project& p, const Clip& c) {
    // A clip without a media item, or whose item is gone, counts as video.
    const Media* m = find_media(p, c.media);
    return m && m->kind == Media_Kind::Audio ? Track_Kind::Audio : Track_Kind::Video;
}

Edit_Ids paste(Project& p, const Clipboard& board, Time t, bool insert) {
    if (board.empty()) return {};
    const Time at = std::max<Time>(t, 0);
    // Every check first, so that a refusal leaves the project as it was.
    if (insert)
        for (const Clip& c : board)
            if (const Track* tr = find_track(p, c.track); tr && tr->locked) return {Edit_Result::Locked, {}};
    for (const Clip& c : board) {
        // A missing media item ends the paste with the default result, Nothing. A media of 0 means
        // the clip has none and passes.
        if (c.media && !find_media(p, c.media)) return {};
        if (const Track* tr = find_track(p, c.track)) {
            if (tr->locked) return {Edit_Result::Locked, {}};
            continue;
        }
        // The last argument is false, so this check only looks for the lane and does not create
        // it. 0 means there is none yet, which is no obstacle: the loop after the gap passes true.
        const std::uint32_t lane0 = at_lane(p, kind_for(p, c), 0, false);
        if (lane0 && track_closed(p, lane0)) return {Edit_Result::Locked, {}};
    }

    if (insert) {
        // The gap is as long as the whole board, inner spaces included: clips at 0 to 2 s and 3 to
        // 5 s need 5 s.
        Time span = 0;
        for (const Clip& c : board) span = std::max(span, c.at + clip_length(c));
        // Runs before the new clips exist, or they would be pushed along too. A track with a clip
        // across the paste point is not shifted; there the paste overwrites, through clear_range
        // below.
        open_gap(p, at, span);
    }
    std::vector<std::uint32_t> tracks;
    for (const Clip& c : board)
        tracks.push_back(find_track(p, c.track) ? c.track : at_lane(p, kind_for(p, c), 0, true));

    Edit_Ids out{Edit_Result::Done, {}};
    // Maps each old link to one new link, so pasted partners stay tied to each other but not to
    // the clips they were copied from.
    std::unordered_map<std::uint32_t, std::uint32_t> fresh_links;
    for (std::size_t i = 0; i < board.size(); ++i) {
        Clip c = board[i];
        c.id = take_id(p);
        c.at = board[i].at + at;
        c.track = tracks[i];
        if (c.title && find_title(p, c.title)) c.title = title_copy(p, c.title);
        if (c.link) {
            auto [it, added] = fresh_links.try_emplace(c.link, 0);
            if (added) it->second = take_id(p);
            c.link = it->second;
        }
        p.clips.edit().push_back(c);
        out.ids.push_back(c.id);
    }
    // Clearing waits until all the clips are in, so that out.ids protects every one of them from
    // being cut by another.
    for (std::uint32_t id : out.ids) {
        const Clip made = *find_clip(p, id);
        clear_range(p, made.track, made.at, clip_end(made), out.ids);
    }
    return out;
}

// The copies start at the latest end in the group. Clips at 2 to 4 s and 5 to 6 s give copies at 6
// to 8 s and 9 to 10 s, and later clips on free tracks move by 4 s.
Edit_Ids duplicate(Project& p, std::span<const std::uint32_t> ids) {
    const Clipboard board = copy_clips(p, ids);
    if (board.empty()) return {};
    Time end = 0;
    for (std::uint32_t id : with_links(p, ids)) end = std::max(end, clip_end(*find_clip(p, id)));
    return paste(p, board, end, true);
}

Edit_Ids remove(Project& p, std::span<const std::uint32_t> ids, bool ripple) {
    const Ids group = with_links(p, ids);
    if (group.empty()) return {};
    for (std::uint32_t id : group)
        if (track_closed(p, find_clip(p, id)->track)) return {Edit_Result::Locked, {}};
    // The spans are noted now because the clips are gone once the gaps get closed.
    std::vector<std::pair<Time, Time>> spans;
    for (std::uint32_t id : group) {
        const Clip& c = *find_clip(p, id);
        spans.emplace_back(c.at, clip_end(c));
    }
    p.clips.edit().erase_if([&](const Clip& c) { return std::find(group.begin(), group.end(), c.id) != group.end(); });
    tidy_links(p);
    if (!ripple) return {Edit_Result::Done, {}};

    // With the spans sorted by start, each needs comparing only with the last merged one. Touching
    // spans join: 0 to 2, 2 to 4 and 6 to 7 become 0 to 4 and 6 to 7.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<Time, Time>> merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    Edit_Ids out{Edit_Result::Done, {}};
    // Goes from the last gap to the first, since closing an early gap would move the later ones
    // away from their noted times. A clip that stays put for several gaps is listed once.
    for (auto it = merged.rbegin(); it != merged.rend(); ++it)
        for (std::uint32_t id : close_gap(p, it->first, it->second))
            if (std::find(out.ids.begin(), out.ids.end(), id) == out.ids.end()) out.ids.push_back(id);
    return out;
}

// Moves every clip at or after `b` on the tracks that nothing holds by `delta`, and the
// markers at or after `b` when a clip moved. `in_way` says which clips hold their track.
template <class In_Way>
static Ids shift_after(Project& p, Time b, Time delta, In_Way in_way) {
    std::unordered_set<std::uint32_t> held;
    for (const auto& t : *p.tracks)
        if (t.locked) held.insert(t.id);
    for (const auto& c : *p.clips)
        if (in_way(c)) held.insert(c.track);
    // Partners move together or not at all.
    for (bool changed = true; changed;) {
        // Holding one track can block partners on another, so passes repeat until one adds
        // nothing. Each change holds at least one more track, so the loop ends.
        changed = false;
        for (const auto& c : *p.clips) {
            if (!c.link || held.contains(c.track) || c.at < b) continue;
            for (const auto& o : *p.clips) {
                if (&o == &c || o.link != c.link) continue;
                if (held.contains(o.track) || o.at < b) {
                    held.insert(o.track);
                    held.insert(c.track);
                    changed = true;
                    break;
                }
            }
        }
    }
    bool moved = false;
    p.clips.change_if([&](const Clip& c) { return c.at >= b && !held.contains(c.track); },
                      [&](Clip& c) {
                          c.at += delta;
                          moved = true;
                      });
    // Asks for the editable marker list only when a marker will really move.
    if (moved && std::any_of(p.markers->begin(), p.markers->end(), [&](const Marker& m) { return m.at >= b; })) {
        auto& ms = p.markers.edit();
        for (auto& m : ms)
            if (m.at >= b) m.at += delta;
        // A closed gap can bring later markers before ones inside it: the list stays in time order.
        std::stable_sort(ms.begin(), ms.end(), [](const Marker& x, const Marker& y) { return x.at < y.at; });
    }
    Ids stayed;
    for (const auto& c : *p.clips)
        if (held.contains(c.track) && c.at >= b) stayed.push_back(c.id);
    return stayed;
}

Ids close_gap(Project& p, Time from, Time to) {
    if (to <= from) return {};
    // Any clip overlapping the gap holds its track. For a gap of 4 to 6 s, a clip at 5 to 7 s
    // blocks its track, while elsewhere a clip at 6 s moves to 4 s.
    return shift_after(p, to, -(to - from), [&](const Clip& c) { return c.at < to && clip_end(c) > from; });
}

Ids open_gap(Project& p, Time t, Time length) {
    if (length <= 0) return {};
    // Only a clip strictly across the point blocks its track: one starting at t moves, and one
    // ending at t does not matter.
    return shift_after(p, t, length, [&](const Clip& c) { return c.at < t && clip_end(c) > t; });
}

}  // namespace videocore
