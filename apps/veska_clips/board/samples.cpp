// The timeline's pointer gestures. A drag that edits the project keeps the project as it
// was at the press (`drag_before`); every later sample restores that copy and applies the
// whole offset since the press, so nothing accumulates and a refused sample leaves the
// project as at the press. The copy is cheap: the project's lists are shared until changed.
#include <algorithm>
#include <cmath>
#include <format>
#include <unordered_map>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/edit/links.hpp"
#include "apps/videocore/edit/markers.hpp"
#include "apps/videocore/keys/keys.hpp"

namespace veska_clips {

using veska::Mod;
using veska::Mouse_Button;
using veska::Sample_Kind;
using videocore::Clip;
using videocore::Project;
using videocore::Track_Kind;

namespace {

bool in_sel(const State& s, std::uint32_t id) {
    return std::ranges::find(s.sel, id) != s.sel.end();
}

// Pressing a clip that is already selected keeps the whole selection, so several clips can be
// dragged by any one of them.
void select_if_needed(State& s, std::uint32_t id) {
    if (!in_sel(s, id)) select_only(s, id);
}

void seek_x(State& s, float x) {
    stop(s);
    seek(s, frame_snap(s, time_at(s, x)));
}

void take_snapshot(State& s) {
    s.drag_before = videocore::project_clone(s.project);
}

// The snapshot is cloned, not moved out, because the next sample needs it again and `release`
// hands it to the history as the state before the edit.
void restore(State& s) {
    s.project = videocore::project_clone(s.drag_before);
}

// Turns the pixel reach into microseconds. At 100 pixels per second one pixel is 10,000 µs, so
// zooming in makes the reach shorter in time while it stays the same on screen.
double snap_reach(const State& s) {
    return snap_px / s.px_per_sec * 1e6;
}

bool snapping(const State& s, veska::Mods mods) {
    return s.snap && !mods.has(Mod::Shift);
}

// The candidate for edge e within reach; ties keep the earlier one.
std::optional<Time> snap_of(const std::vector<Time>& candidates, Time e, double reach) {
    std::optional<Time> best;
    for (Time c : candidates) {
        const double d = std::fabs(double(c - e));
        // With candidates 100 and 140, an edge at 120 and a reach of 30, both are 20 away; the
        // strict comparison leaves 100 in place.
        if (d <= reach && (!best || d < std::fabs(double(*best - e)))) best = c;
    }
    return best;
}

// Null for a clip whose media id is zero as well as for a failed lookup, so callers test the
// result before use.
const videocore::Media* media_of(const Project& p, const Clip& c) {
    return c.media ? videocore::find_media(p, c.media) : nullptr;
}

bool is_picture(const Project& p, const Clip& c) {
    const auto* m = media_of(p, c);
    return m && m->kind == videocore::Media_Kind::Image;
}

// Frees the snapshot according to the current drag kind. A caller that has already given the
// snapshot away or freed it must set `drag` to None first, as `release` does.
void clear_drag(State& s) {
    if (holds_snapshot(s.drag)) videocore::project_free(s.drag_before);
    const auto pointer = s.tl_pointer;
    const auto lane = s.press_lane;
    const bool bar = s.hover_bar;
    s.drag = Drag_Kind::None;
    s.drag_from = s.drag_to = {};
    s.drag_clip = 0;
    s.drag_end = s.drag_alone = s.drag_moved = s.drag_adds = s.drag_copy = false;
    s.drag_lane = 0;
    s.drag_refused = Drag_Outcome::Done;
    s.drag_marker = 0;
    s.drag_key_at = 0;
    s.bar_from = 0;
    s.tl_pointer = pointer;
    s.press_lane = lane;
    s.hover_bar = bar;
}

// ---- press ----

void press_lanes(State& s, const veska::Pointer_Sample& p, const Lane& lane) {
    // Tests run from the smallest target to the largest: keyframe, fade handle, clip edge, volume
    // line, clip body. The first that matches settles the drag kind, and `drag_update` later acts
    // on that kind alone.
    const float x = p.pos.x, y = p.pos.y;
    const bool shift = p.mods.has(Mod::Shift), ctrl = p.mods.has(Mod::Ctrl), alt = p.mods.has(Mod::Alt);
    s.press_lane = lane.track;
    if (s.tool == Tool::Knife) {
        const Time t = knife_time(s, x);
        // The knife edits at the press and starts no drag, so it takes its own copy from before
        // the cut. That copy either goes to `done` or, when no clip was hit, is freed here.
        Project before = videocore::project_clone(s.project);
        if (shift) {
            auto r = videocore::split(s.project, {}, t, false);
            done(s, std::move(before), r.result, "Cut");
            return;
        }
        const Hit h = hit(s, lane.track, x);
        if (!h.clip) {
            videocore::project_free(before);
            return;
        }
        const std::uint32_t ids[] = {h.clip};
        auto r = videocore::split(s.project, ids, t, alt);
        done(s, std::move(before), r.result, "Cut");
        return;
    }
    if (s.tool == Tool::Slip) {
        const Hit h = hit(s, lane.track, x);
        const Clip* c = h.clip ? videocore::find_clip(s.project, h.clip) : nullptr;
        // With no clip, or a still image that has no source range to shift, the press falls back
        // to a click or a selection box.
        if (!c || is_picture(s.project, *c)) {
            s.drag = Drag_Kind::Maybe_Box;
            return;
        }
        s.drag = Drag_Kind::Slip;
        s.drag_clip = c->id;
        s.drag_lane = lane.track;
        select_if_needed(s, c->id);
        // Brings the playhead inside the clip if it is elsewhere. The end counts as outside,
        // matching the half-open range clips use for time.
        if (s.playhead < c->at || s.playhead >= videocore::clip_end(*c)) seek(s, std::max<Time>(c->at, 0));
        take_snapshot(s);
        return;
    }
    // The track is not checked for being closed here; `key_drag` checks it and returns Locked,
    // which lets `release` tell the user why nothing moved.
    if (Key_Hit k = key_hit(s, lane.track, x, y); k.clip) {
        s.drag = Drag_Kind::Key;
        s.drag_clip = k.clip;
        s.drag_key_at = k.at;
        // Copying is decided by Shift at the press and stays so for the whole drag, unlike Alt in
        // a move, trim or slip, which is read again with each sample.
        s.drag_copy = shift;
        select_if_needed(s, k.clip);
        take_snapshot(s);
        return;
    }
    // On a closed track the fade and volume handles are passed over, so the press reaches the clip
    // beneath and starts a move or trim, which is then refused as Locked.
    const bool open = !videocore::track_closed(s.project, lane.track);
    if (Fade_Hit f = fade_hit(s, lane.track, x, y); f.clip && open) {
        s.drag = Drag_Kind::Fade;
        s.drag_clip = f.clip;
        s.drag_end = f.out;
        select_if_needed(s, f.clip);
        take_snapshot(s);
        return;
    }
    const Hit h = hit(s, lane.track, x);
    // An edge takes precedence over the volume line, so a clip can still be trimmed where the line
    // meets its end.
    if (!h.edge && open) {
        if (std::uint32_t v = vol_hit(s, lane.track, x, y)) {
            s.drag = Drag_Kind::Volume;
            s.drag_clip = v;
            select_if_needed(s, v);
            take_snapshot(s);
            return;
        }
    }
    if (!h.clip) {
        s.drag = Drag_Kind::Maybe_Box;
        return;
    }
    s.drag_clip = h.clip;
    s.drag_alone = alt;
    if (!h.edge) {
        s.drag_lane = lane.track;
        if (ctrl) {
            // Ctrl on a selected clip takes it out and returns with the drag kind still None from
            // `clear_drag`, so moving the pointer afterwards does nothing. Ctrl on an unselected
            // clip adds it and goes on to a move.
            if (in_sel(s, h.clip)) {
                std::erase(s.sel, h.clip);
                return;
            }
            s.sel.push_back(h.clip);
        } else if (shift) {
            if (!in_sel(s, h.clip)) s.sel.push_back(h.clip);
        } else {
            select_if_needed(s, h.clip);
        }
        s.drag = Drag_Kind::Move;
    } else {
        s.drag = Drag_Kind::Trim;
        s.drag_end = h.end;
        select_if_needed(s, h.clip);
    }
    take_snapshot(s);
}

void press(State& s, const veska::Pointer_Sample& p) {
    // Also frees the snapshot of an earlier drag whose release did not arrive, before a new one
    // overwrites it.
    clear_drag(s);
    const float x = p.pos.x, y = p.pos.y;
    s.drag_from = s.drag_to = {x, y};
    // Remembered from the press, since `release` uses it to choose between replacing the selection
    // and adding to it, whatever keys are down by then.
    s.drag_adds = p.mods.has(Mod::Shift) || p.mods.has(Mod::Ctrl);
    if (y < ruler_h) {
        s.drag = Drag_Kind::Scrub;
        stop(s);
        if (y <= marker_strip) {
            const auto& ms = *s.project.markers;
            for (std::size_t i = 0; i < ms.size(); ++i) {
                // The first marker in list order within reach wins. It turns the scrub into a
                // marker drag, which needs a snapshot; a plain scrub edits nothing and takes none.
                if (std::fabs(float(x_of(s, ms[i].at)) - x) > marker_px) continue;
                seek(s, ms[i].at);
                s.drag = Drag_Kind::Marker;
                s.drag_marker = std::int64_t(i);
                take_snapshot(s);
                return;
            }
        }
        seek_x(s, x);
        return;
    }
    const Bar bar = vbar(s);
    if (bar.exists && x >= s.tl_width - bar_strip) {
        const float visible = s.tl_height - ruler_h;
        // A page is the visible height less 46 pixels, but at least half of it: 400 visible gives
        // 354, while 60 gives 30 where the subtraction alone would leave 14.
        const float page = std::max(visible / 2, visible - 46);
        if (y < bar.thumb.y) {
            s.heads_top -= page;
        } else if (y >= bar.thumb.y + bar.thumb.h) {
            s.heads_top += page;
        } else {
            s.drag = Drag_Kind::Bar;
            // The scroll position at the press is the base for `bar_drag`, so the view follows the
            // total pointer travel.
            s.bar_from = s.heads_top;
        }
        s.hover_bar = true;
        clamp_view(s);
        return;
    }
    auto lane = lane_under(s, y);
    if (!lane) {
        s.drag = Drag_Kind::Maybe_Box;
        return;
    }
    press_lanes(s, p, *lane);
}

// ---- drag ----

Drag_Outcome move_drag(State& s, float dx, float y, veska::Mods mods) {
    // Works out one time offset and one lane offset for the whole group, then runs its checks
    // before the first edit. An early return therefore leaves the project just as restored.
    restore(s);
    // 50 pixels at 100 pixels per second is 500,000 µs before `frame_offset` is applied.
    Time dt = frame_offset(s, Time(double(dx) / s.px_per_sec * 1e6));
    const videocore::Track* pressed = videocore::find_track(s.project, s.drag_lane);
    int dl = 0;
    if (pressed) dl = lane_at(s, pressed->kind, y) - videocore::lane_of(s.project, s.drag_lane);
    const videocore::Ids moving = videocore::with_links(s.project, s.sel);
    if (snapping(s, mods)) {
        const auto points = videocore::snap_points(s.project, moving, s.playhead);
        std::optional<Time> best_fix;
        // Both ends of the moving clips look for a snap point, and the smallest correction wins.
        // If a start needs +30,000 and an end needs -10,000, the group shifts by -10,000; one
        // shared correction keeps the clips' spacing.
        for (std::uint32_t id : moving) {
            const Clip& c = *videocore::find_clip(s.project, id);
            for (Time e : {c.at, videocore::clip_end(c)}) {
                auto snapped = snap_of(points, e + dt, snap_reach(s));
                if (!snapped) continue;
                const Time fix = *snapped - (e + dt);
                if (!best_fix || std::llabs(fix) < std::llabs(*best_fix)) best_fix = fix;
            }
        }
        if (best_fix) dt += *best_fix;
    }
    s.drag_alone = mods.has(Mod::Alt);
    const videocore::Ids group = videocore::group_of(s.project, s.sel, s.drag_alone);
    if (group.empty()) return Drag_Outcome::Nothing;
    for (std::uint32_t id : group) {
        const Clip& c = *videocore::find_clip(s.project, id);
        if (videocore::track_closed(s.project, c.track)) return Drag_Outcome::Locked;
        // The clip nearest the start limits the whole group. Clips at 2 s and 5 s dragged back by
        // 3 s move by 2 s, to 0 and 3 s. Lanes are limited the same way, so none goes below lane
        // 0.
        dt = std::max(dt, -c.at);
        dl = std::max(dl, -videocore::lane_of(s.project, c.track));
    }
    if (dt == 0 && dl == 0) return Drag_Outcome::Nothing;
    struct Target {
        std::uint32_t id;
        Track_Kind kind;
        int lane;
    };
    std::vector<Target> targets;
    for (std::uint32_t id : group) {
        const Clip& c = *videocore::find_clip(s.project, id);
        const Track_Kind kind = videocore::find_track(s.project, c.track)->kind;
        const int lane = videocore::lane_of(s.project, c.track) + dl;
        // This pass passes `false` and accepts a zero id for a lane without a track. The later
        // pass with `true` has its result assigned to clips unchecked, so it must yield a track
        // id. Splitting the two keeps a Locked return from leaving half a move behind.
        if (std::uint32_t t = videocore::at_lane(s.project, kind, lane, false);
            t && videocore::find_track(s.project, t)->locked)
            return Drag_Outcome::Locked;
        targets.push_back({id, kind, lane});
    }
    std::unordered_map<std::uint32_t, std::uint32_t> to_track;
    // Destinations are settled for the whole group before a clip changes track, because the lanes
    // in `targets` were worked out from the tracks as they stood at the press.
    for (const Target& t : targets) to_track[t.id] = videocore::at_lane(s.project, t.kind, t.lane, true);
    s.project.clips.change_if([&](const Clip& c) { return to_track.contains(c.id); },
                              [&](Clip& c) {
                                  c.at += dt;
                                  c.track = to_track.at(c.id);
                              });
    for (std::uint32_t id : group) {
        // A copy, not a reference, because `clear_range` works on the clip list that a reference
        // would point into. The loop runs after the whole group has moved, so the ranges are the
        // final ones.
        const Clip c = *videocore::find_clip(s.project, id);
        videocore::clear_range(s.project, c.track, c.at, videocore::clip_end(c), group);
    }
    return Drag_Outcome::Done;
}

// Source room in timeline time.
Time timeline_of(const Clip& c, Time source) {
    // Four seconds of source at speed 2 fill two seconds of timeline.
    const double speed = videocore::speed_factor(c);
    return speed == 1 ? source : Time(double(source) / speed);
}

// Gathers the clips that share the dragged edge, narrows one range of allowed offsets over them,
// clamps the offset to it and applies the same timeline offset to them all, so the edges stay
// together.
Drag_Outcome trim_drag(State& s, float dx, veska::Mods mods) {
    restore(s);
    const Clip* pressed = videocore::find_clip(s.project, s.drag_clip);
    if (!pressed) return Drag_Outcome::Nothing;
    Time dt = frame_offset(s, Time(double(dx) / s.px_per_sec * 1e6));
    const Time e = s.drag_end ? videocore::clip_end(*pressed) : pressed->at;
    if (snapping(s, mods)) {
        const std::uint32_t one[] = {s.drag_clip};
        const auto points = videocore::snap_points(s.project, videocore::with_links(s.project, one), s.playhead);
        // Replaces the offset outright, so the edge lands exactly on the snap point even where
        // that is off the frame grid.
        if (auto snapped = snap_of(points, e + dt, snap_reach(s))) dt = *snapped - e;
    }
    s.drag_alone = mods.has(Mod::Alt);
    std::vector<std::uint32_t> list{pressed->id};
    if (!s.drag_alone && pressed->link) {
        // A linked clip joins only if its matching edge is at exactly the same time. Sound already
        // trimmed to a different end stays as it is.
        for (const auto& c : *s.project.clips)
            if (c.id != pressed->id && c.link == pressed->link && (s.drag_end ? videocore::clip_end(c) : c.at) == e)
                list.push_back(c.id);
    }
    Time lo = INT64_MIN, hi = INT64_MAX;
    const Time frame = videocore::frame_length(s.project);
    for (std::uint32_t id : list) {
        const Clip& c = *videocore::find_clip(s.project, id);
        if (videocore::track_closed(s.project, c.track)) return Drag_Outcome::Locked;
        const Time len = videocore::clip_length(c), start = c.at, end = videocore::clip_end(c);
        // `INT64_MAX` stands for no later neighbour, while 0 makes the start of the timeline act
        // as the earlier one.
        Time next = INT64_MAX, prev = 0;
        for (const auto& o : *s.project.clips) {
            if (o.id == c.id || o.track != c.track) continue;
            if (o.at >= end) next = std::min(next, o.at);
            if (videocore::clip_end(o) <= start) prev = std::max(prev, videocore::clip_end(o));
        }
        const auto* m = media_of(s.project, c);
        // Images, held clips and clips without media have no source that can run out, so only
        // neighbours and the minimum length limit them.
        const bool bounded = m && m->kind != videocore::Media_Kind::Image && !c.hold;
        if (s.drag_end) {
            // One frame must remain: a clip of ten frames can lose at most nine, from either side.
            lo = std::max(lo, -(len - frame));
            if (next != INT64_MAX) hi = std::min(hi, next - end);
            // The unused source past the clip limits its growth. With 10 s of media, `src_out` at
            // 7 s and speed 2, the end can move out by 1.5 s. A reversed clip ends at `src_in`, so
            // its room is what lies before that.
            if (bounded) hi = std::min(hi, timeline_of(c, c.reverse ? c.src_in : m->duration - c.src_out));
        } else {
            lo = std::max(lo, prev - start);
            if (bounded) lo = std::max(lo, -timeline_of(c, c.reverse ? m->duration - c.src_out : c.src_in));
            hi = std::min(hi, len - frame);
        }
    }
    // Tested before the clamp, since `std::clamp` requires the lower bound not to exceed the
    // upper.
    if (hi < lo) return Drag_Outcome::No_Room;
    dt = std::clamp(dt, lo, hi);
    if (dt == 0) return Drag_Outcome::Nothing;
    s.project.clips.change_if([&](const Clip& c) { return std::ranges::find(list, c.id) != list.end(); },
                              [&](Clip& c) {
                                  const double speed = videocore::speed_factor(c);
                                  // The cast drops the fraction, so half a unit is added away from
                                  // zero first: at speed 1.5, an offset of 3 gives 5 and -3 gives
                                  // -5, the same in both directions.
                                  const Time k = speed == 1 ? dt : Time(double(dt) * speed + (dt < 0 ? -0.5 : 0.5));
                                  if (s.drag_end) {
                                      // A reversed clip plays from `src_out` down to `src_in`, so
                                      // its end on the timeline is tied to `src_in`, and extending
                                      // it lowers that value. The start is mirrored in the same
                                      // way below.
                                      if (c.reverse)
                                          c.src_in -= k;
                                      else
                                          c.src_out += k;
                                  } else {
                                      if (c.reverse)
                                          c.src_out -= k;
                                      else
                                          c.src_in += k;
                                      // The start moves along with the source cut, so the clip's
                                      // far end keeps its place.
                                      c.at += dt;
                                  }
                              });
    return Drag_Outcome::Done;
}

// Needs no `restore`: the fade is set from the pointer's distance to the clip's edge, not from an
// offset, so repeated samples cannot add up.
void fade_drag(State& s, float x) {
    const Clip* c = videocore::find_clip(s.project, s.drag_clip);
    auto box = c ? clip_box(s, *c) : std::nullopt;
    if (!box) return;
    const Time len = videocore::clip_length(*c);
    const float px = s.drag_end ? box->x + box->w - x : x - box->x;
    Time fade = Time(double(px) / s.px_per_sec * 1e6);
    // Half the clip is the limit, so the two fades cannot overlap. Anything under 60,000 µs
    // becomes no fade: at 100 pixels per second, 25 pixels give 0.25 s and 5 pixels give none. A
    // clip shorter than 120,000 µs thus gets no fade.
    fade = std::clamp<Time>(fade, 0, len / 2);
    if (fade < 60000) fade = 0;
    const bool out = s.drag_end;
    s.project.clips.change_if([&](const Clip& k) { return k.id == s.drag_clip; },
                              [&](Clip& k) { (out ? k.fade_out : k.fade_in) = fade; });
    s.redraw = s.mix_dirty = true;
}

Drag_Outcome slip_drag(State& s, float dx, veska::Mods mods) {
    restore(s);
    const Clip* pressed = videocore::find_clip(s.project, s.drag_clip);
    if (!pressed) return Drag_Outcome::Nothing;
    // Pointer travel becomes source time through the speed. Dragging right by one second at speed
    // 2 shifts a forward clip's source by -2 s, bringing earlier material into view; a reversed
    // clip shifts by +2 s.
    double d = double(dx) / s.px_per_sec * 1e6 * videocore::speed_factor(*pressed);
    if (!pressed->reverse) d = -d;
    Time dt = frame_offset(s, Time(d));
    s.drag_alone = mods.has(Mod::Alt);
    const std::uint32_t one[] = {s.drag_clip};
    const videocore::Ids group = videocore::group_of(s.project, one, s.drag_alone);
    for (std::uint32_t id : group) {
        const Clip& c = *videocore::find_clip(s.project, id);
        const auto* m = media_of(s.project, c);
        // One clip in the group that cannot slip, or sits on a closed track, refuses the whole
        // sample, so linked clips do not drift apart.
        if (!m || m->kind == videocore::Media_Kind::Image) return Drag_Outcome::No_Slip;
        if (videocore::track_closed(s.project, c.track)) return Drag_Outcome::Locked;
        // Both source ends must stay inside the media. A clip using 2 s to 9 s of a 10 s source
        // can shift from -2 s to +1 s, and the tightest clip limits the group. The inner maximum
        // with 0 keeps the upper limit from forcing a backward shift.
        dt = std::max(dt, -std::min(c.src_in, c.src_out));
        dt = std::min(dt, std::max<Time>(0, m->duration - ((c.hold || c.src_out < c.src_in) ? c.src_in : c.src_out)));
    }
    s.project.clips.change_if([&](const Clip& c) { return std::ranges::find(group, c.id) != group.end(); },
                              [&](Clip& c) {
                                  c.src_in += dt;
                                  c.src_out += dt;
                              });
    s.redraw = s.mix_dirty = true;
    return Drag_Outcome::Done;
}

void volume_drag(State& s, float y) {
    const Clip* c = videocore::find_clip(s.project, s.drag_clip);
    auto box = c ? clip_box(s, *c) : std::nullopt;
    if (!box) return;
    // The clip's height maps to -30 dB at the bottom and +12 dB at the top, so 0 dB lies at 30/42,
    // about 71 percent of the way up. The floor of one pixel prevents a division by zero on a very
    // low lane.
    const float bottom = box->y + box->h - 3, top = box->y + 18;
    const float f = std::clamp((bottom - y) / std::max(bottom - top, 1.f), 0.f, 1.f);
    float db = f * 42 - 30;
    // Within 0.8 dB the line sticks to exactly 0, which is hard to hit by pixels alone.
    if (std::fabs(db) < 0.8f) db = 0;
    s.project.clips.change_if([&](const Clip& k) { return k.id == s.drag_clip; }, [&](Clip& k) { k.volume_db = db; });
    s.mix_dirty = true;
}

void marker_drag(State& s, float x, veska::Mods mods) {
    // Restoring also brings back the marker order of the press. `drag_marker` is an index, and the
    // sort at the end of the last sample may have moved the marker elsewhere in the list.
    restore(s);
    const auto& ms = *s.project.markers;
    if (s.drag_marker < 0 || std::size_t(s.drag_marker) >= ms.size()) return;
    Time t = frame_snap(s, time_at(s, x));
    if (snapping(s, mods)) {
        std::vector<Time> points{0};
        for (const auto& c : *s.project.clips) {
            points.push_back(c.at);
            points.push_back(videocore::clip_end(c));
        }
        // `snap_of` keeps the first of two equally near points, so sorting makes that the earlier
        // time.
        std::sort(points.begin(), points.end());
        if (auto snapped = snap_of(points, t, snap_reach(s))) t = *snapped;
    }
    t = std::max<Time>(t, 0);
    const Time frame = std::max<Time>(videocore::frame_length(s.project), 1);
    // Two markers may not share a time. With others at frames 10 and 11, a drop on 10 moves to 11
    // and then 12. The scan repeats until it finds no clash, and the minimum step of 1 guarantees
    // that it advances.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < ms.size(); ++i)
            if (std::int64_t(i) != s.drag_marker && ms[i].at == t) {
                t += frame;
                again = true;
            }
    }
    auto& edit = s.project.markers.edit();
    edit[std::size_t(s.drag_marker)].at = t;
    videocore::markers_sort(s.project);
    s.playhead = t;
    s.redraw = true;
}

Drag_Outcome key_drag(State& s, float dx) {
    restore(s);
    const Clip* c = videocore::find_clip(s.project, s.drag_clip);
    if (!c) return Drag_Outcome::Nothing;
    if (videocore::track_closed(s.project, c->track)) return Drag_Outcome::Locked;
    const Time frame = videocore::frame_length(s.project);
    // Keyframes are stored in source time, so the pressed timeline position is converted before
    // looking for the nearest key. One further than a frame away does not count.
    const Time pressed_src = videocore::key_time(*c, s.drag_key_at);
    std::int64_t pressed = -1;
    for (std::int64_t k = 0; k < c->key_count; ++k) {
        const Time d = std::llabs(c->keys[std::size_t(k)].src - pressed_src);
        if (d <= frame && (pressed < 0 || d < std::llabs(c->keys[std::size_t(pressed)].src - pressed_src))) pressed = k;
    }
    if (pressed < 0) return Drag_Outcome::Nothing;
    const Time t = std::clamp(frame_snap(s, s.drag_key_at + Time(double(dx) / s.px_per_sec * 1e6)), c->at,
                              videocore::clip_end(*c));
    const Time src = videocore::key_time(*c, t);
    // The keys are rearranged in a copy that is written back at the end, so the Key_Limit return
    // leaves the project untouched.
    videocore::Clip moved = *c;
    const videocore::Key values = moved.keys[std::size_t(pressed)];
    if (!s.drag_copy) {
        // Closes the gap left by the moved key and blanks the freed last slot. Its values were
        // saved above, before this loop overwrites them.
        for (std::int64_t k = pressed; k + 1 < moved.key_count; ++k)
            moved.keys[std::size_t(k)] = moved.keys[std::size_t(k + 1)];
        moved.keys[std::size_t(--moved.key_count)] = {};
    }
    std::int64_t near = -1;
    // A key dropped within a frame of another replaces it: with keys at 0, 1 and 2 s, moving the
    // first onto 2 s leaves two. When copying, the original is still in the list, so a copy
    // dropped within a frame of it just retimes it.
    for (std::int64_t k = 0; k < moved.key_count; ++k)
        if (std::llabs(moved.keys[std::size_t(k)].src - src) <= frame) near = k;
    if (near >= 0) {
        moved.keys[std::size_t(near)] = values;
        moved.keys[std::size_t(near)].src = src;
    } else {
        // Only a copy can meet this limit, as a move has already taken one key out.
        if (moved.key_count >= videocore::MAX_KEYS) return Drag_Outcome::Key_Limit;
        moved.keys[std::size_t(moved.key_count)] = values;
        moved.keys[std::size_t(moved.key_count++)].src = src;
    }
    videocore::keys_sort(moved);
    s.project.clips.change_if([&](const Clip& k) { return k.id == moved.id; }, [&](Clip& k) { k = moved; });
    s.playhead = std::max<Time>(t, 0);
    s.redraw = true;
    return Drag_Outcome::Done;
}

void bar_drag(State& s, float y) {
    const Bar bar = vbar(s);
    const float travel = std::max(bar.track.h - bar.thumb.h, 1.f);
    // Scales pointer travel to scroll distance: with 600 pixels of overflow and 200 of travel, 10
    // pixels scroll by 30. The floor of 1 avoids dividing by zero when the thumb fills its track.
    s.heads_top = s.bar_from + (y - s.drag_from[1]) * std::max(bar.overflow, 0.f) / travel;
    clamp_view(s);
}

void drag_update(State& s, const veska::Pointer_Sample& p) {
    const float x = p.pos.x, y = p.pos.y;
    s.drag_to = {x, y};
    if (!s.drag_moved) {
        // Once the pointer has gone past the slop, the gesture stays a drag even if it comes back
        // to the press point, so `release` will not take it for a click.
        if (std::fabs(x - s.drag_from[0]) < slop && std::fabs(y - s.drag_from[1]) < slop) return;
        s.drag_moved = true;
    }
    const float dx = x - s.drag_from[0];
    switch (s.drag) {
        case Drag_Kind::Scrub:
            s.playhead = frame_snap(s, time_at(s, x));
            s.redraw = true;
            break;
        case Drag_Kind::Maybe_Box:
            s.drag = Drag_Kind::Box;
            break;
        case Drag_Kind::Move:
            // Each sample overwrites the outcome, so `release` reports a refusal only if the last
            // one was refused.
            s.drag_refused = move_drag(s, dx, y, p.mods);
            s.redraw = true;
            break;
        case Drag_Kind::Trim:
            s.drag_refused = trim_drag(s, dx, p.mods);
            if (s.drag_refused == Drag_Outcome::Done) s.redraw = true;
            break;
        case Drag_Kind::Fade:
            fade_drag(s, x);
            break;
        case Drag_Kind::Slip:
            s.drag_refused = slip_drag(s, dx, p.mods);
            break;
        case Drag_Kind::Volume:
            volume_drag(s, y);
            break;
        case Drag_Kind::Marker:
            marker_drag(s, x, p.mods);
            break;
        case Drag_Kind::Key:
            s.drag_refused = key_drag(s, dx);
            break;
        case Drag_Kind::Bar:
            bar_drag(s, y);
            break;
        default:
            break;
    }
}

// ---- release ----

void box_select(State& s) {
    // A box can be drawn in any direction, so its corners are put in order first.
    const float x0 = std::min(s.drag_from[0], s.drag_to[0]), x1 = std::max(s.drag_from[0], s.drag_to[0]);
    const float y0 = std::min(s.drag_from[1], s.drag_to[1]), y1 = std::max(s.drag_from[1], s.drag_to[1]);
    const auto all = lanes(s);
    for (const auto& c : *s.project.clips) {
        auto lane = std::ranges::find(all, c.track, &Lane::track);
        if (lane == all.end()) continue;
        const float cx0 = float(x_of(s, c.at)), cx1 = float(x_of(s, videocore::clip_end(c)));
        // Touching is enough: a clip is skipped only when it lies wholly to one side of the box.
        if (x0 > cx1 || x1 < cx0 || y0 > lane->top + lane->h || y1 < lane->top) continue;
        if (!in_sel(s, c.id)) s.sel.push_back(c.id);
    }
}

std::string_view step_name(const State& s) {
    switch (s.drag) {
        case Drag_Kind::Move:
            return "Move";
        case Drag_Kind::Trim:
            return "Trim";
        case Drag_Kind::Fade:
            return "Fade";
        case Drag_Kind::Slip:
            return "Slip";
        case Drag_Kind::Volume:
            return "Volume";
        case Drag_Kind::Marker:
            return "Move Marker";
        default:
            // Reached for keyframe drags, since `release` asks for a name only when the kind holds
            // a snapshot and the other such kinds have their own case.
            return s.drag_copy ? "Copy Keyframe" : "Move Keyframe";
    }
}

Cmd release(State& s, const veska::Pointer_Sample& p) {
    Cmd out;
    switch (s.drag) {
        case Drag_Kind::Maybe_Box:
            if (!s.drag_adds) s.sel.clear();
            seek_x(s, p.pos.x);
            break;
        case Drag_Kind::Box:
            if (!s.drag_adds) s.sel.clear();
            box_select(s);
            break;
        case Drag_Kind::Bar: {
            const Bar bar = vbar(s);
            s.hover_bar = bar.exists && p.pos.y >= ruler_h && p.pos.x >= s.tl_width - bar_strip;
            break;
        }
        default:
            if (!holds_snapshot(s.drag)) break;
            if (s.drag_moved) {
                // The name is read from the drag state, so the commit has to come before `drag` is
                // reset below. The snapshot is moved into the call and then replaced by an empty
                // project.
                if (videocore::commit(s.history, std::move(s.drag_before), s.project, step_name(s), false)) changed(s);
                s.drag_before = {};
                if (s.drag_refused == Drag_Outcome::Locked) out = say(s, "That track is locked.");
                if (s.drag_refused == Drag_Outcome::Key_Limit)
                    out = say(s, std::format("A clip can have {} keyframes: take one away to add another.",
                                             videocore::MAX_KEYS));
            } else {
                // A press without movement edited nothing, so the snapshot is dropped and the
                // gesture counts as a click: on a keyframe it seeks there, on a clip to the
                // pointer. With Shift or Ctrl a clip click changes just the selection.
                videocore::project_free(s.drag_before);
                if (s.drag == Drag_Kind::Key) stop_and_seek(s, s.drag_key_at);
                if (s.drag == Drag_Kind::Move && !s.drag_adds) seek_x(s, p.pos.x);
            }
            break;
    }
    s.drag = Drag_Kind::None;  // the snapshot is gone already
    clear_drag(s);
    media_held_flush(s);
    return out;
}

void hover(State& s, const veska::Pointer_Sample& p) {
    const float x = p.pos.x, y = p.pos.y;
    s.tl_pointer = {x, y};
    s.tl_inside = true;
    s.hover_edge = s.hover_volume = false;
    s.hover_key = false;
    if (y <= marker_strip)
        for (const auto& m : *s.project.markers)
            if (std::fabs(float(x_of(s, m.at)) - x) <= marker_px) s.hover_key = true;
    const Bar bar = vbar(s);
    if (bar.exists && y >= ruler_h) {
        s.hover_bar = x >= s.tl_width - bar_strip;
        // The scroll bar lies over the lanes, so the clip parts beneath it must not light up.
        if (s.hover_bar) return;
    } else {
        s.hover_bar = false;
    }
    auto lane = lane_under(s, y);
    if (!lane || s.tool != Tool::Select || y < ruler_h) return;
    // Follows the precedence used at the press, with a keyframe before an edge or fade and those
    // before the volume line, so that at most one of the three flags is set here.
    s.hover_key = key_hit(s, lane->track, x, y).clip != 0;
    if (hit(s, lane->track, x).edge || fade_hit(s, lane->track, x, y).clip)
        s.hover_edge = !s.hover_key;
    else if (!s.hover_key)
        s.hover_volume = vol_hit(s, lane->track, x, y) != 0;
}

}  // namespace

Cmd tl_samples(State& s, const Samples& batch) {
    // Stored before the loop because the press and hover tests for the scroll bar use the current
    // width and height.
    s.tl_width = batch.size.x;
    s.tl_height = batch.size.y;
    Cmd out;
    for (const veska::Pointer_Sample& p : batch.samples) {
        switch (p.kind) {
            case Sample_Kind::Press:
                if (p.button == Mouse_Button::Left)
                    press(s, p);
                else if (p.button == Mouse_Button::Right)
                    s.tl_pointer = {p.pos.x, p.pos.y};
                break;
            case Sample_Kind::Release:
                // A batch may hold more than one release, so their commands are joined and an
                // earlier one is not lost.
                if (p.button == Mouse_Button::Left) out = veska::batch(std::move(out), release(s, p));
                break;
            case Sample_Kind::Move:
            case Sample_Kind::Enter:
                if (!p.buttons.empty()) {
                    // A button can be held with no drag under way, as after Ctrl takes a clip out
                    // of the selection; such moves are ignored.
                    if (s.drag != Drag_Kind::None) drag_update(s, p);
                } else {
                    hover(s, p);
                }
                break;
            case Sample_Kind::Leave:
                s.tl_inside = s.hover_edge = s.hover_volume = s.hover_key = false;
                // A scroll bar drag goes on while the pointer is outside, so its highlight stays
                // until `release` tests the position again.
                if (s.drag != Drag_Kind::Bar) s.hover_bar = false;
                break;
        }
    }
    return out;
}

}  // namespace veska_clips
