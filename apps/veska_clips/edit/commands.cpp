/*
 * Edits the project at the playhead or on the selection. Each edit takes the same path: the
 * project is cloned, s.project is changed in place, and the clone goes to done or commit as the
 * state to undo to. Edits that close a gap then name the tracks whose clips stayed where they
 * were. Plain copying, the search for the next cut and the context menu leave the project as it
 * is, though the menu may change the selection.
 */
#include "apps/veska_clips/edit/commands.hpp"

#include <algorithm>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/videocore/edit/cut.hpp"

namespace veska_clips {

using videocore::Edit_Result;
using videocore::Project;

namespace {
// Declared ahead because delete_sel needs it before the definition further down.
std::vector<std::uint32_t> tracks_of(const Project& p, const std::vector<std::uint32_t>& clips);
}

bool split_here(State& s) {
    Project before = videocore::project_clone(s.project);
    auto r = videocore::split(s.project, s.sel, s.playhead, false);
    return done(s, std::move(before), r.result, "Split");
}

// With nothing selected, a ripple delete closes the gap at the playhead instead, and a plain
// delete does nothing.
void delete_sel(State& s, bool ripple) {
    if (s.sel.empty()) {
        if (ripple) close_gap_here(s);
        return;
    }
    Project before = videocore::project_clone(s.project);
    auto r = videocore::remove(s.project, s.sel, ripple);
    if (!done(s, std::move(before), r.result, ripple ? "Ripple Delete" : "Delete")) return;
    s.sel.clear();
    // r.ids names the clips the ripple left in place. They're still in the project after the edit,
    // so their tracks can be looked up for the notice.
    if (auto held = tracks_of(s.project, r.ids); !held.empty()) tell(s, held_words(s, held));
}

void copy_sel(State& s, bool cut) {
    if (s.sel.empty()) return;
    // The copy has to come before the delete, which takes the clips out of the project. A cut is a
    // plain delete, so it leaves its gap open.
    s.clipboard = videocore::copy_clips(s.project, s.sel);
    if (cut) delete_sel(s, false);
}

void paste_here(State& s) {
    Project before = videocore::project_clone(s.project);
    auto r = videocore::paste(s.project, s.clipboard, s.playhead, false);
    if (done(s, std::move(before), r.result, "Paste")) select_ids(s, r.ids);
}

namespace {

// The tracks of the clips a ripple edit left in place, each once, in order.
std::vector<std::uint32_t> tracks_of(const Project& p, const std::vector<std::uint32_t>& clips) {
    std::vector<std::uint32_t> out;
    // An id with no clip is skipped. Clips on tracks 3, 5 and 3 give 3, 5.
    for (std::uint32_t id : clips)
        if (auto* c = videocore::find_clip(p, id); c && std::ranges::find(out, c->track) == out.end())
            out.push_back(c->track);
    return out;
}

// Both ends are excluded, because a cut exactly on an edge would leave an empty piece. A clip from
// 1 to 4 seconds holds 2 but neither 1 nor 4.
bool holds(const videocore::Clip& c, Time t) {
    return c.at < t && t < videocore::clip_end(c);
}

// The clip a trim acts on: the first selected one under the playhead, else the last one
// under it on the first shown track that has one.
const videocore::Clip* trim_target(const State& s) {
    for (std::uint32_t id : s.sel)
        if (auto* c = videocore::find_clip(s.project, id); c && holds(*c, s.playhead)) return c;
    for (const auto& t : *s.project.tracks) {
        // Hidden tracks are passed over only in this search; a selected clip under the playhead is
        // taken above even when its track is hidden.
        if (t.hidden) continue;
        const videocore::Clip* last = nullptr;
        for (const auto& c : *s.project.clips)
            if (c.track == t.id && holds(c, s.playhead)) last = &c;
        if (last) return last;
    }
    return nullptr;
}

}  // namespace

// Splits the target at the playhead and ripple-removes the unwanted piece, both against one clone,
// so a single undo brings the clip back. With a clip from 1 to 5 seconds and the playhead at 3,
// trimming the start removes 1 to 3 and trimming the end removes 3 to 5.
Cmd trim_to_here(State& s, bool start) {
    if (holds_snapshot(s.drag)) return {};
    const videocore::Clip* target = trim_target(s);
    if (!target) return say(s, "Put the playhead inside a clip to trim it there.");
    // Copied out now, because target points into the clip list that the split is about to change.
    const std::uint32_t id = target->id, track = target->track;
    Project before = videocore::project_clone(s.project);
    const std::uint32_t ids[] = {id};
    auto cut = videocore::split(s.project, ids, s.playhead, false);
    if (cut.result != Edit_Result::Done) {
        done(s, std::move(before), cut.result, start ? "Trim the Start" : "Trim the End");
        return {};
    }
    std::uint32_t kept = id;
    videocore::Edit_Ids removed;
    if (start) {
        // The left piece keeps the old id and cut.ids holds the new right ones. Pieces on other
        // tracks may be among them, so the track tells which one is the target's own.
        for (std::uint32_t right : cut.ids)
            if (auto* c = videocore::find_clip(s.project, right); c && c->track == track) kept = right;
        removed = videocore::remove(s.project, ids, true);
    } else {
        removed = videocore::remove(s.project, cut.ids, true);
    }
    if (!done(s, std::move(before), removed.result, start ? "Trim the Start" : "Trim the End")) return {};
    select_only(s, kept);
    if (start) {
        // Closing the gap can move the kept piece back, so its start is looked up again and the
        // playhead follows it: from 3 seconds to 1 in the example above. After an end trim the
        // playhead already stands at the cut.
        if (auto* c = videocore::find_clip(s.project, kept)) seek(s, c->at);
    }
    if (auto held = tracks_of(s.project, removed.ids); !held.empty()) return say(s, held_words(s, held));
    return {};
}

void close_gap_here(State& s) {
    std::uint32_t lane = 0;
    if (videocore::find_track(s.project, s.press_lane)) {
        lane = s.press_lane;
    } else {
        const auto& ts = *s.project.tracks;
        const auto videos = std::count_if(
            ts.begin(), ts.end(), [](const videocore::Track& t) { return t.kind == videocore::Track_Kind::Video; });
        if (videos == 0) return;
        // The count gives the last video track only while the video tracks stand first in the
        // list: with two of them, index 1.
        lane = ts[std::size_t(videos - 1)].id;
    }
    // The gap runs from the latest clip end at or before the playhead to the earliest start after
    // it. With clips at 0 to 2 and 5 to 7 seconds and the playhead at 3, that's 2 to 5. A clip
    // under the playhead means there's no gap here.
    Time from = 0;
    std::optional<Time> to;
    for (const auto& c : *s.project.clips) {
        if (c.track != lane) continue;
        const Time end = videocore::clip_end(c);
        if (c.at <= s.playhead && s.playhead < end) return;
        if (end <= s.playhead) from = std::max(from, end);
        if (c.at > s.playhead) to = to ? std::min(*to, c.at) : c.at;
    }
    // No clip follows on this track, so there's nothing to pull back.
    if (!to) return;
    Project before = videocore::project_clone(s.project);
    auto held = tracks_of(s.project, videocore::close_gap(s.project, from, *to));
    if (!videocore::commit(s.history, std::move(before), s.project, "Close Gap", false)) return;
    changed(s);
    if (!held.empty()) tell(s, held_words(s, held));
}

// The comparisons are strict, so a playhead already on a cut moves past it: with edges at 0, 2 and
// 5 seconds and the playhead at 2, back gives 0 and on gives 5. With no edge left that way, the
// result is the project's start or end.
Time cut_near(const State& s, int direction) {
    const Time end = videocore::duration(s.project);
    if (direction == 0) return end;
    std::optional<Time> best;
    for (const auto& c : *s.project.clips) {
        for (Time e : {c.at, videocore::clip_end(c)}) {
            if (direction < 0 && e < s.playhead && (!best || e > *best)) best = e;
            if (direction > 0 && e > s.playhead && (!best || e < *best)) best = e;
        }
    }
    return best ? *best : direction < 0 ? 0 : end;
}

namespace {

template <class Change>
void project_setting(State& s, std::string_view name, Change change) {
    Project before = videocore::project_clone(s.project);
    change(s.project);
    // Set between the clone and the commit, so undoing the setting takes this flag back too.
    s.project.shaped = true;
    if (videocore::commit(s.history, std::move(before), s.project, name, false)) changed(s);
}

}  // namespace

void set_shape(State& s, videocore::Shape shape) {
    project_setting(s, "Project Shape", [&](Project& p) { p.shape = shape; });
}

void set_rate(State& s, float fps) {
    project_setting(s, "Frame Rate", [&](Project& p) { p.fps = double(fps); });
}

void board_context(State& s) {
    const float px = s.tl_pointer[0], py = s.tl_pointer[1];
    if (py <= marker_strip) {
        const auto& ms = *s.project.markers;
        for (std::size_t i = 0; i < ms.size(); ++i) {
            if (std::fabs(float(x_of(s, ms[i].at)) - px) <= marker_px) {
                // The marker's index is stored plus one, which leaves 0 to mean that the menu
                // isn't about a marker.
                s.menu = Menu{true, 0, 0, std::int64_t(i) + 1};
                return;
            }
        }
    }
    if (py < ruler_h) return;
    auto lane = lane_under(s, py);
    if (!lane) return;
    for (const auto& c : *s.project.clips) {
        if (c.track != lane->track) continue;
        // The right edge is excluded, so where two clips touch, the pointer falls on the later one
        // only.
        if (float(x_of(s, c.at)) <= px && px < float(x_of(s, videocore::clip_end(c)))) {
            if (c.id == 0) return;
            s.menu = Menu{true, 0, c.id, 0};
            // A clip already in the selection keeps the whole selection, so the menu can act on
            // all of it.
            if (std::ranges::find(s.sel, c.id) == s.sel.end()) select_only(s, c.id);
            return;
        }
    }
}

}  // namespace veska_clips
