// Where things lie on the timeline board: lanes from the top, x of a time and back, the
// clip, edge, fade handle, volume line and key mark under the pointer, the lanes' scroll
// bar, and the time labels.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/veska_clips/board/board.hpp"
#include "apps/videocore/edit/markers.hpp"
#include "apps/videocore/keys/keys.hpp"

namespace veska_clips {

using videocore::Track_Kind;

// Turns the project and the view into places on the board, and pointer positions back into times,
// clips and handles. lanes() stacks the tracks below the ruler and the vertical tests build on it,
// while x_of and time_at share tl_left, the second at the left edge, and px_per_sec. Times are
// whole microseconds. Nothing is cached, so a result holds only until zoom, scroll or project
// change. Hit tests take the first matching clip in list order and answer with id 0 when there is
// none.
std::vector<Lane> lanes(const State& s) {
    std::vector<Lane> out;
    float y = ruler_h - s.heads_top;
    const auto& ts = *s.project.tracks;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const float h = ts[i].kind == Track_Kind::Video ? video_lane_h : sound_lane_h;
        out.push_back({ts[i].id, ts[i].kind, y, h});
        y += h;
        // The gap comes only where a sound track directly follows a video track. Unscrolled, two
        // video tracks and a sound track have their tops at 28, 86 and 152; the 8 px before 152
        // belong to no lane.
        if (ts[i].kind == Track_Kind::Video && i + 1 < ts.size() && ts[i + 1].kind == Track_Kind::Audio) y += kinds_gap;
    }
    return out;
}

std::optional<Lane> lane_under(const State& s, float y) {
    for (const Lane& l : lanes(s))
        if (y >= l.top && y < l.top + l.h) return l;
    return std::nullopt;
}

float lanes_height(const State& s) {
    const auto all = lanes(s);
    // Taking off the first lane's top cancels the scroll: in that example 152 + 46 - 28 = 170 at
    // any heads_top.
    return all.empty() ? 0 : all.back().top + all.back().h - (ruler_h - s.heads_top);
}

double x_of(const State& s, Time t) {
    return (double(t) / 1e6 - s.tl_left) * double(s.px_per_sec);
}

Time time_at(const State& s, float x) {
    // The inverse of x_of, cut to a whole microsecond. It is neither clamped nor put on the frame
    // grid, so an x left of time 0 gives a negative time.
    return Time((double(x) / double(s.px_per_sec) + s.tl_left) * 1e6);
}

namespace {

double fps_of(const State& s) {
    // A rate below 1 counts as 1, which keeps the divisions by it finite.
    return std::max(s.project.fps, 1.0);
}

}  // namespace

Time frame_offset(const State& s, Time d) {
    const double fps = fps_of(s);
    // Rounds to a frame number first and then works out its time, so the result is on the grid. At
    // 30 fps, 50000 is 1.5 frames, becomes 2 and gives 66667; negative offsets round the same way,
    // away from zero at a half.
    const double frames = std::round(double(d) * fps / 1e6);
    return Time(std::round(frames * 1e6 / fps));
}

Time frame_snap(const State& s, Time t) {
    return frame_offset(s, std::max<Time>(t, 0));
}

std::optional<Box> clip_box(const State& s, const videocore::Clip& c) {
    for (const Lane& l : lanes(s)) {
        if (l.track != c.track) continue;
        const float x0 = float(x_of(s, c.at)), x1 = float(x_of(s, videocore::clip_end(c)));
        // The box starts 2 px below the lane's top and ends 3 px above its foot: 58 - 5 = 53 and
        // 46 - 5 = 41. fade_hit takes the same 2 px off again, so the two must change together.
        return Box{x0, l.top + 2, x1 - x0, l.kind == Track_Kind::Video ? 53.f : 41.f};
    }
    return std::nullopt;
}

int lane_at(const State& s, Track_Kind kind, float y) {
    const auto all = lanes(s);
    int count = 0;
    for (const Lane& l : all) count += l.kind == kind;
    if (all.empty()) return 0;
    // Above all lanes for video, or below all for sound, the answer is the number of lanes of that
    // kind, 2 with two video tracks. The gap and lanes of the other kind give 0.
    if (kind == Track_Kind::Video && y < all.front().top) return count;
    if (kind == Track_Kind::Audio && y >= all.back().top + all.back().h) return count;
    for (const Lane& l : all)
        if (y >= l.top && y < l.top + l.h)
            return l.kind == kind ? std::max(videocore::lane_of(s.project, l.track), 0) : 0;
    return 0;
}

Hit hit(const State& s, std::uint32_t track, float x) {
    for (const auto& c : *s.project.clips) {
        if (c.track != track) continue;
        const float x0 = float(x_of(s, c.at)), x1 = float(x_of(s, videocore::clip_end(c)));
        if (x < x0 || x >= x1) continue;
        // An edge zone takes at most a third of the clip, so a short one can still be grabbed in
        // the middle: 12 px split into 4, 4 and 4, while 30 px have edges of 7.
        const float edge = std::min((x1 - x0) / 3, edge_px);
        if (x < x0 + edge) return {c.id, true, false};
        if (x >= x1 - edge) return {c.id, true, true};
        return {c.id, false, false};
    }
    return {};
}

Fade_Hit fade_hit(const State& s, std::uint32_t track, float x, float y) {
    for (const auto& c : *s.project.clips) {
        if (c.track != track) continue;
        auto box = clip_box(s, c);
        if (!box || box->w < 24) continue;
        const float lane_top = box->y - 2;
        if (y < lane_top + 2 || y > lane_top + 14) continue;
        // A handle stays at least 5 px inside its end, so a clip without a fade still has one to
        // grab. At 100 px/s a fade of 0.5 s puts it 50 px in. Where both handles are in reach, the
        // fade-in wins.
        const float in_x = std::max(box->x + 5, box->x + float(double(c.fade_in) / 1e6 * s.px_per_sec));
        const float out_x =
            std::min(box->x + box->w - 5, box->x + box->w - float(double(c.fade_out) / 1e6 * s.px_per_sec));
        if (std::fabs(x - in_x) <= edge_px) return {c.id, false};
        if (std::fabs(x - out_x) <= edge_px) return {c.id, true};
    }
    return {};
}

float vol_line_y(const Box& b, float volume_db) {
    const float bottom = b.y + b.h - 3, top = b.y + 18;
    // The 42 dB range maps linearly onto the line's travel. In a box at y 0 and 41 high it runs
    // from 38 up to 18, and 0 dB lies at 38 - 30/42 × 20, about 23.7.
    return bottom - (std::clamp(volume_db, -30.f, 12.f) + 30) / 42 * (bottom - top);
}

std::uint32_t vol_hit(const State& s, std::uint32_t track, float x, float y) {
    const videocore::Track* t = videocore::find_track(s.project, track);
    if (!t || t->kind != Track_Kind::Audio) return 0;
    for (const auto& c : *s.project.clips) {
        if (c.track != track) continue;
        auto box = clip_box(s, c);
        // The 8 px left out at each side keep the line clear of the edge zones, which are up to 7
        // px wide.
        if (!box || box->h < 31 || x < box->x + 8 || x > box->x + box->w - 8) continue;
        if (std::fabs(y - vol_line_y(*box, c.volume_db)) <= 4) return c.id;
    }
    return 0;
}

Key_Hit key_hit(const State& s, std::uint32_t track, float x, float y) {
    for (const auto& c : *s.project.clips) {
        if (c.track != track || c.key_count <= 0) continue;
        auto box = clip_box(s, c);
        if (!box) continue;
        // The marks sit at the foot of the visible part of the clip, so a box cut off by the
        // board's foot still shows them. With no height known yet, the box's own foot is used.
        const float bottom = std::min(box->y + box->h, s.tl_height > 0 ? s.tl_height : box->y + box->h);
        if (bottom - std::max(box->y, ruler_h) <= 20) continue;
        const float mark_y = bottom - 8;
        for (Time at : videocore::keys_shown(c)) {
            if (std::fabs(float(x_of(s, at)) - x) <= edge_px && std::fabs(mark_y - y) <= edge_px) return {c.id, at};
        }
    }
    return {};
}

Bar vbar(const State& s) {
    Bar b;
    const float visible = s.tl_height - ruler_h;
    b.overflow = lanes_height(s) - visible;
    // The track is 6 px shorter than the visible height, so a board this low would leave it no
    // length.
    if (b.overflow < 0.5f || visible <= 6) return b;
    b.exists = true;
    const float w = s.hover_bar || s.drag == Drag_Kind::Bar ? 10 : 6;
    b.track = {s.tl_width - w - 3, ruler_h + 3, w, visible - 6};
    // The thumb is to the track as the visible part is to the whole: 300 px visible and 100 hidden
    // give 300 × 294 / 400 = 220.5. Scrolled by 50, it lies halfway down the 73.5 px left over.
    const float len = std::max(visible * b.track.h / (visible + b.overflow), std::min(b.track.h, 24.f));
    const float at = b.track.y + (b.track.h - len) * std::clamp(s.heads_top / b.overflow, 0.f, 1.f);
    b.thumb = {b.track.x, at, w, len};
    return b;
}

namespace {

// The nearest candidate within `reach` of t; ties keep the earlier one.
std::optional<Time> nearest(const std::vector<Time>& candidates, Time t, double reach) {
    std::optional<Time> best;
    for (Time c : candidates) {
        const double d = std::fabs(double(c - t));
        if (d <= reach && (!best || d < std::fabs(double(*best - t)))) best = c;
    }
    return best;
}

}  // namespace

Time knife_time(const State& s, float x) {
    Time t = frame_snap(s, time_at(s, x));
    if (s.snap) {
        const auto points = videocore::snap_points(s.project, {}, s.playhead);
        // The reach is 10 px turned into time, 100000 at 100 px/s. A snap point in reach replaces
        // the frame-rounded time as it is, even when it lies off the frame grid.
        if (auto n = nearest(points, t, snap_px / s.px_per_sec * 1e6)) t = *n;
    }
    return t;
}

void clamp_view(State& s) {
    s.tl_left = std::max(s.tl_left, 0.0);
    // When the lanes fit, the upper limit is 0 and the scroll returns to the top. The horizontal
    // scroll has no upper limit.
    s.heads_top = std::min(std::max(s.heads_top, 0.f), std::max(0.f, lanes_height(s) - (s.tl_height - ruler_h)));
}

std::string clock(Time t, bool frames, double fps) {
    const double secs = double(std::max<Time>(t, 0)) / 1e6;
    const long long n = (long long)secs;
    // Minutes lose those already counted as hours: 3675 s are 61 minutes, so 1 hour, 1 minute and
    // 15 seconds.
    const long long h = n / 3600, m = n / 60 - 60 * h, sec = n % 60;
    const long long ff = (long long)(fps * (secs - std::trunc(secs)) + 0.000001);
    char buf[48];
    if (n >= 3600) {
        if (frames)
            std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld:%02lld", h, m, sec, ff);
        else
            std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, sec);
    } else {
        if (frames)
            std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", m, sec, ff);
        else
            std::snprintf(buf, sizeof buf, "%lld:%02lld", m, sec);
    }
    return buf;
}

void seek(State& s, Time t) {
    s.playhead = std::max<Time>(t, 0);
    // The playhead must be set before this, since playback goes on from it.
    if (s.playing) play_at(s, s.rate);
    s.redraw = true;
}

void stop_and_seek(State& s, Time t) {
    // Stopping comes first because seek starts playback again if it finds s.playing set.
    stop(s);
    seek(s, t);
}

}  // namespace veska_clips

namespace veska_clips {

double ruler_step(double fps, float px_per_sec) {
    fps = std::max(fps, 1.0);
    // At 30 fps and 3000 px/s one frame is 100 px wide and is the step; at 100 px/s ten frames are
    // only 33 px, 0.5 s is 50, and the step becomes 1 s.
    for (double frames : {1.0, 2.0, 5.0, 10.0})
        if (frames / fps * px_per_sec >= 90) return frames / fps;
    for (double secs : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0})
        if (secs * px_per_sec >= 90) return secs;
    return 3600;
}

}  // namespace veska_clips
