// The viewer's pointer: a zoom box picked after Zoom In Here, else the selected picture or
// title moved by its body and sized by its corners (a title's words change size, a shape's
// area follows the corner), an arrow or a line pointed by its ends, one undo step a drag;
// Alt and the arrows nudge it, a run of presses one step.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <format>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/titles/titles.hpp"
#include "apps/veska_clips/track/track.hpp"
#include "apps/veska_clips/viewer/viewer.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/zoom/zoom.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {

namespace {

// Measured in screen pixels: near and near_corner divide it by the view scale, so a handle is as
// easy to hit at any size. At half size it reaches 24 frame pixels.
constexpr float grab_px = 12;

// Good for differences only: nudge compares two readings, and a change to the wall clock between
// them doesn't matter.
std::int64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Screen pixels of the viewer to frame pixels: 480 across at half size is 960. The floor keeps a
// view scale of 0 from dividing by zero.
Point frame_point(const State& s, veska::Vec2 v) {
    const float k = std::max(s.view_scale, 0.0001f);
    return {v.x / k, v.y / k};
}

// The mean of the corners is the centre however the box is turned, as opposite corners lie evenly
// about it.
Point centre_of(const Quad& q) {
    return {(q[0][0] + q[1][0] + q[2][0] + q[3][0]) / 4, (q[0][1] + q[1][1] + q[2][1] + q[3][1]) / 4};
}

float length(Point a, Point b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The reach is a square along the frame's axes, even round a turned box's corner. Which corner was
// hit isn't told, as sizing works from the centre and needs no more.
bool near_corner(const State& s, const Quad& q, Point p) {
    const float reach = grab_px / std::max(s.view_scale, 0.0001f);
    return std::any_of(q.begin(), q.end(),
                       [&](Point c) { return std::fabs(c[0] - p[0]) <= reach && std::fabs(c[1] - p[1]) <= reach; });
}

// The handles work on the front of the selection alone. The pointer is into the project, so code
// that edits takes the clip's id first.
const videocore::Clip* first_clip(const State& s) {
    return s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
}

// Takes a null clip, so the result of first_clip can be passed straight in; a title id of 0 means
// the clip has no title.
const videocore::Title* title_of(const State& s, const videocore::Clip* c) {
    return c && c->title ? videocore::find_title(s.project, c->title) : nullptr;
}

bool arrow_like(const videocore::Title& t) {
    return t.style == videocore::Title_Style::Arrow || t.style == videocore::Title_Style::Line;
}

// The end is left out: a clip from 0 to 4 s holds the playhead at 0 but not at 4 s, where the next
// clip may begin.
bool on_playhead(const State& s, const videocore::Clip& c) {
    return s.playhead >= c.at && s.playhead < videocore::clip_end(c);
}

// Radians, with y running down the frame, so a positive turn looks clockwise. A quarter turn takes
// (-211.2, -162) to (162, -211.2).
Point turned(Point v, float turn) {
    const float cs = std::cos(turn), sn = std::sin(turn);
    return {v[0] * cs - v[1] * sn, v[0] * sn + v[1] * cs};
}

// A box of half-sizes hw × hh about a centre, turned, its corners in order round it.
Quad quad_about(Point centre, float hw, float hh, float turn) {
    Quad q;
    // Top left, top right, bottom right, bottom left before the turn. inside walks the edges
    // between neighbours, so an order that crossed over would break it.
    const Point corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Point v = turned(corners[i], turn);
        q[i] = {centre[0] + v[0], centre[1] + v[1]};
    }
    return q;
}

// The picture's centre in frame pixels for a title's position (0 to 1 across the frame).
Point title_centre(const State& s, const videocore::Key& k) {
    const auto [fw, fh] = frame_size(s);
    return {k.pos[0] * fw, k.pos[1] * fh};
}

// The box a title is grabbed by, or nothing when the playhead is off its clip or it is an arrow or
// a line, which sel_ends answers for. The unturned half-sizes are found first, then the key's zoom
// and the turn are put on.
std::optional<Quad> title_quad(const State& s, const videocore::Clip& c, const videocore::Title& t) {
    if (!on_playhead(s, c) || arrow_like(t)) return std::nullopt;
    const auto [fw, fh] = frame_size(s);
    float hw = 0, hh = 0;
    if (videocore::shape_style(t.style)) {
        hw = std::fabs(t.area[0]) * fw / 2;
        hh = std::fabs(t.area[1]) * fh / 2;
    } else {
        // Words take the size their picture was last shown with, in the viewer's pixels;
        // before the viewer has drawn them, their laid-out size in the frame.
        const auto it = s.drawn_sizes.find(c.id);
        if (it != s.drawn_sizes.end() && s.view_px[0] > 0) {
            // One factor from the widths serves both axes: words drawn 200 × 50 in a 640-pixel
            // view of a 1920 frame get a factor of 3, so 600 × 150 frame pixels.
            const float k = fw / float(s.view_px[0]);
            hw = float(it->second[0]) * k / 2;
            hh = float(it->second[1]) * k / 2;
        } else {
            veska::Tree* fonts = s.the_ui ? &s.the_ui->tree : nullptr;
            const auto size = title_extent(fonts, title_shown(t, c, s.playhead), int(fw), int(fh));
            // With no size to be had the words have no box, so they can't be hovered or grabbed
            // yet.
            if (!size) return std::nullopt;
            hw = float((*size)[0]) / 2;
            hh = float((*size)[1]) / 2;
        }
    }
    // Put this way round, the test turns away NaN as well as zero. A box shrunk to a point would
    // have inside say yes to every point.
    if (!(hw > 0) || !(hh > 0)) return std::nullopt;
    const auto [zoom, turn] = sel_turn(s, c, t);
    return quad_about(title_centre(s, picture_now(s, c)), hw * zoom, hh * zoom, turn);
}

bool near(const State& s, Point c, Point p) {
    const float reach = grab_px / std::max(s.view_scale, 0.0001f);
    return std::fabs(c[0] - p[0]) <= reach && std::fabs(c[1] - p[1]) <= reach;
}

// Ten screen pixels from the line itself, measured by seg_dist. The ends lie on the line too, so
// callers must test them first.
bool near_line(const State& s, const std::array<Point, 2>& e, Point p) {
    return seg_dist(e[0], e[1], p) <= 10 / std::max(s.view_scale, 0.0001f);
}

// What the pointer is over: 0 nothing, 1 the body, 2 a corner, 3 an arrow's end. Corners come
// before the body because their reach overlaps it. A shape's corner is 2 here too, though press
// gives its drag mode 4.
std::int64_t hover_of(const State& s, Point p) {
    if (const auto e = sel_ends(s)) return near(s, (*e)[0], p) || near(s, (*e)[1], p) ? 3 : near_line(s, *e, p) ? 1 : 0;
    const auto q = sel_quad(s);
    return !q ? 0 : near_corner(s, *q, p) ? 2 : inside(*q, p) ? 1 : 0;
}

// Puts the press's values back to rest. The reach goes to 1 and not 0, since drag_to divides by
// it; the hover is left for the next move to work out.
void handles_clear(State& s) {
    s.handle_drag = 0;
    s.handle_from = s.handle_pos = s.handle_area = {};
    s.handle_scale = s.handle_reach = 1;
    s.handle_turn = s.handle_zoom = 0;
    s.handle_end = 0;
}

// The press point's zoom: the box, four keys zooming into it and back out.
Cmd zoom_done(State& s, Point r) {
    // The pick is read and put away before any check, so each way out below leaves pick mode, also
    // when the zoom is refused.
    const std::uint32_t id = s.zoom_clip;
    const Point from = s.zoom_from;
    s.zoom_clip = 0;
    s.zoom_from = s.zoom_to = {};
    s.zoom_pressed = false;
    const auto [fw, fh] = frame_size(s);
    if (fw <= 1 || fh <= 1) return {};
    // Sorted, so a box dragged up or to the left works like one dragged down and to the right.
    float x0 = std::min(r[0], from[0]), x1 = std::max(r[0], from[0]);
    float y0 = std::min(r[1], from[1]), y1 = std::max(r[1], from[1]);
    // Under 12 frame pixels on either side counts as a click: the box becomes half the frame each
    // way about the release point. A release at (962, 540) in a 1920 × 1080 frame gives 482 to
    // 1442 across and 270 to 810 down.
    if (x1 - x0 < 12 || y1 - y0 < 12) {
        x0 = r[0] - fw / 4, x1 = r[0] + fw / 4;
        y0 = r[1] - fh / 4, y1 = r[1] + fh / 4;
    }
    const Point a{x0 / fw, y0 / fh}, b{x1 / fw, y1 / fh};
    // Cloned before the first key is set, as the undo step needs the project as it was. Each way
    // out from here must hand it to done or free it.
    videocore::Project before = videocore::project_clone(s.project);
    // Looked up again by id and checked again: the pick stays open over many messages, and the
    // clip may have changed or gone since zoom_pick. The track's lock is tested only here.
    const videocore::Clip* c = videocore::find_clip(s.project, id);
    if (!c) {
        done(s, std::move(before), videocore::Edit_Result::Nothing, "Zoom In");
        return {};
    }
    constexpr std::string_view not_a_picture = "Only a video or a photo zooms in (a title is sized in the panel).";
    const videocore::Media* m = c->media ? videocore::find_media(s.project, c->media) : nullptr;
    if (c->title || !m || m->kind == videocore::Media_Kind::Audio || c->follow) {
        videocore::project_free(before);
        return say(s, not_a_picture);
    }
    if (videocore::track_closed(s.project, c->track)) {
        done(s, std::move(before), videocore::Edit_Result::Locked, "Zoom In");
        return {};
    }
    const Time start = c->at, end = videocore::clip_end(*c);
    Time t0 = start, t1 = end;
    // Times are microseconds. With the playhead over a quarter of a second from both ends, the
    // zoom runs from it for 3 s or to the clip's end; otherwise it takes the whole clip. In a 4 s
    // clip, a playhead at 1 s gives 1 to 4 s, one at 0.1 s gives 0 to 4 s.
    if (start + 250'000 < s.playhead && s.playhead < end - 250'000)
        t0 = s.playhead, t1 = std::min(s.playhead + 3'000'000, end);
    const Time frame = videocore::frame_length(s.project);
    if (t1 - t0 < 2 * frame) {
        done(s, std::move(before), videocore::Edit_Result::Too_Short, "Zoom In");
        return {};
    }
    if (c->key_count > 4) {
        videocore::project_free(before);
        return say(s, std::format("A zoom needs 4 more keyframes, and a clip can have {}: take some away first.",
                                  videocore::MAX_KEYS));
    }
    // A third of the span at most, so the way in and the way out can't overlap. A 3 s span from 1
    // s ramps for 0.4 s, with keys at 1, 1.4, 3.6 and 4 s; a 0.9 s span ramps for 0.3 s.
    const Time ramp = std::min<Time>((t1 - t0) / 3, 400'000);
    auto now = [&](Time t) { return videocore::zoom_now(s.project, *videocore::find_clip(s.project, id), t); };
    auto zoomed = [&](Time t) {
        return videocore::zoom_key(s.project, *videocore::find_clip(s.project, id), now(t), a, b);
    };
    struct Put {
        Time at;
        videocore::Key k;
    };
    // All the keys are worked out before the first is set: key_set changes the clip, and a later
    // now(t) would then read this zoom's own keys instead of the picture as it was.
    std::vector<Put> puts = {{t0, now(t0)}, {t0 + ramp, zoomed(t0 + ramp)}};
    // The key that holds the zoom is left out unless it falls more than a frame after the zoomed
    // one. A span of three frames has a ramp of one, so it gets three keys.
    if (t0 + ramp + frame < t1 - ramp) puts.push_back({t1 - ramp, zoomed(t1 - ramp)});
    puts.push_back({t1, now(t1)});
    for (const Put& p : puts) {
        const auto r2 = videocore::key_set(s.project, id, p.at, p.k);
        if (r2 == videocore::Edit_Result::Wrong_Track) {
            videocore::project_free(before);
            return say(s, not_a_picture);
        }
        if (r2 != videocore::Edit_Result::Done) {
            done(s, std::move(before), r2, "Zoom In");
            return {};
        }
    }
    if (!done(s, std::move(before), videocore::Edit_Result::Done, "Zoom In")) return {};
    select_only(s, id);
    s.redraw = true;
    if (t0 == start && t1 == end)
        return say(s, "Zoomed in for the whole clip. For a moment of it instead, put the playhead there first.");
    return say(s,
               std::format("Zoomed in for {:.1f} seconds from the playhead. Its keyframes are in the panel to change.",
                           double(t1 - t0) / 1e6));
}

// Decides what a drag will do and keeps the values it starts from. Modes: 1 moves, 2 sizes a
// picture or words, 3 pulls an arrow's end, 4 sets a shape's area. A press that hits nothing
// leaves the mode 0, so later moves only hover.
void press(State& s, Point p) {
    const videocore::Clip* c = first_clip(s);
    if (!c || videocore::track_closed(s.project, c->track)) return;
    const videocore::Title* t = title_of(s, c);
    std::uint8_t mode = 0;
    std::int64_t end = 0;
    std::optional<Quad> q;
    if (const auto e = sel_ends(s)) {
        if (near(s, (*e)[0], p))
            mode = 3;
        else if (near(s, (*e)[1], p))
            mode = 3, end = 1;
        else if (near_line(s, *e, p))
            mode = 1;
    } else if ((q = sel_quad(s))) {
        if (near_corner(s, *q, p))
            mode = t && videocore::shape_style(t->style) ? 4 : 2;
        else if (inside(*q, p))
            mode = 1;
    }
    if (!mode) return;
    s.handle_drag = mode;
    // Opened before anything is edited, so the whole drag falls in one undo step; the release in
    // view_samples commits it.
    gesture_begin(s, mode == 1 ? "Move" : "Size");
    const videocore::Key k = picture_now(s, *c);
    s.handle_pos = k.pos;
    s.handle_scale = k.scale;
    s.handle_from = p;
    s.handle_end = end;
    // An arrow or a line has no quad, so its centre comes from the title's position.
    const Point centre = q ? centre_of(*q) : title_centre(s, k);
    // At least 1, as drag_to divides by it when sizing.
    s.handle_reach = std::max(length(p, centre), 1.f);
    if (t) {
        s.handle_area = t->area;
        const auto [zoom, turn] = sel_turn(s, *c, *t);
        s.handle_zoom = zoom;
        s.handle_turn = turn;
    } else {
        s.handle_area = {};
        s.handle_zoom = s.handle_turn = 0;
    }
}

// A pointer offset in frame pixels turned back by the press's turn and made a fraction of
// the frame at the title's scale.
Point area_offset(const State& s, Point d) {
    const auto [fw, fh] = frame_size(s);
    // Takes off what sel_ends puts on, in the reverse order: first the turn, then the zoom and the
    // frame's size. Unturned and at zoom 1, (100, 50) pixels in a 1920 × 1080 frame are about
    // (0.052, 0.046).
    const Point v = turned(d, -s.handle_turn);
    const float zoom = std::max(s.handle_zoom, 0.01f);
    return {v[0] / zoom / fw, v[1] / zoom / fh};
}

// Moves and arrow ends are worked out from the press's values and the whole offset since, so
// rounding doesn't pile up over a long drag. The clip's id is copied first because the edits go by
// id.
void drag_to(State& s, Point p) {
    const videocore::Clip* c = first_clip(s);
    if (!c) return;
    const std::uint32_t id = c->id;
    const videocore::Title* t = title_of(s, c);
    const auto [fw, fh] = frame_size(s);
    const Point d{p[0] - s.handle_from[0], p[1] - s.handle_from[1]};
    videocore::Key k = picture_now(s, *c);
    switch (s.handle_drag) {
        case 1:
            for (std::size_t i = 0; i < 2; ++i) {
                const float v = s.handle_pos[i] + d[i] / (i ? fh : fw);
                // A title's position is kept within the frame. A picture's is an offset from the
                // centre, and each axis within 1% of it snaps to 0: 5 pixels off in 1920 is
                // 0.0026, so it lands centred.
                k.pos[i] = t ? std::clamp(v, 0.f, 1.f) : std::fabs(v) < 0.01f ? 0.f : v;
            }
            picture_set(s, id, k);
            break;
        case 2: {
            const auto q = sel_quad(s);
            if (!q) return;
            const float r = length(p, centre_of(*q));
            // Words without keys change their type size itself; a picture, or words with keys,
            // change the scale in the key.
            if (t && c->key_count == 0) {
                videocore::Title* e = title_edit(s, t->id);
                // This size is multiplied in steps, so the reach must move on with it. From size
                // 0.1 and reach 400, a move to 200 gives 0.05, then one to 100 gives 0.025; with
                // the reach left at 400 the second would shrink it too far.
                e->size = std::clamp(e->size * r / s.handle_reach, 0.02f, 0.3f);
                s.handle_reach = std::max(r, 1.f);
            } else {
                // Starts from the press's scale each time, so the reach stays as it was: half the
                // distance from the centre is half the scale.
                k.scale = std::clamp(s.handle_scale * r / s.handle_reach, 0.1f, t ? 6.f : 4.f);
                picture_set(s, id, k);
            }
            break;
        }
        case 3: {
            if (!t) return;
            // The area is the vector from the first end to the second, so pulling the second adds
            // the offset and pulling the first takes it away.
            const Point v = area_offset(s, d);
            const float sign = s.handle_end == 1 ? 1.f : -1.f;
            title_edit(s, t->id)->area = {s.handle_area[0] + sign * v[0], s.handle_area[1] + sign * v[1]};
            // The centre goes half as far as the pointer, which keeps the other end still: pulling
            // the second end by 100 pixels adds 50 to the centre and 50 to the half-length, so the
            // first end moves 50 - 50 = 0. The centre may leave the frame by half its size.
            for (std::size_t i = 0; i < 2; ++i)
                k.pos[i] = std::clamp(s.handle_pos[i] + d[i] * 0.5f / (i ? fh : fw), -0.5f, 1.5f);
            picture_set(s, id, k);
            break;
        }
        case 4: {
            if (!t) return;
            const auto q = sel_quad(s);
            if (!q) return;
            const Point centre = centre_of(*q);
            // Measured from the centre to the pointer and doubled, so the box grows evenly about a
            // still centre. A corner 300 × 200 pixels out gives 600 / 1920 = 0.3125 by 400 / 1080
            // = 0.37. Past the centre it grows again, as the sign is dropped.
            const Point v = area_offset(s, {p[0] - centre[0], p[1] - centre[1]});
            title_edit(s, t->id)->area = {std::clamp(2 * std::fabs(v[0]), 0.02f, 1.5f),
                                          std::clamp(2 * std::fabs(v[1]), 0.02f, 1.5f)};
            break;
        }
        default:
            return;
    }
    s.redraw = true;
}

}  // namespace

std::array<float, 2> frame_size(const State& s) {
    // The index is capped at 3, so a shape value beyond that takes the size at 3 instead of
    // reading further.
    const auto& wh = videocore::SHAPE_SIZES[std::min<std::size_t>(std::size_t(s.project.shape), 3)];
    return {float(wh[0]), float(wh[1])};
}

// The zoom and the turn in radians. The key's rotation and the title's own tilt add up in degrees
// first; a scale of 0 or less counts as 1, so area_offset and the boxes have a usable zoom.
std::array<float, 2> sel_turn(const State& s, const videocore::Clip& c, const videocore::Title& t) {
    const videocore::Key k = picture_now(s, c);
    return {k.scale > 0 ? k.scale : 1.f, (k.rotate + t.tilt) * 3.1415927f / 180};
}

// The selected clip's corners in frame pixels, or nothing when there is no box to hold: no
// selection, the playhead off the clip, sound, a track that isn't video, or media without a size.
std::optional<Quad> sel_quad(const State& s) {
    const videocore::Clip* c = first_clip(s);
    if (!c || !on_playhead(s, *c)) return std::nullopt;
    if (c->title) {
        const videocore::Title* t = title_of(s, c);
        return t ? title_quad(s, *c, *t) : std::nullopt;
    }
    const videocore::Media* m = videocore::find_media(s.project, c->media);
    const videocore::Track* t = videocore::find_track(s.project, c->track);
    if (!m || m->kind == videocore::Media_Kind::Audio || !t || t->kind != videocore::Track_Kind::Video ||
        m->width <= 0 || m->height <= 0)
        return std::nullopt;
    const auto [fw, fh] = frame_size(s);
    // Fill takes the larger ratio, so the picture covers the frame; otherwise the smaller, so all
    // of it shows. A 1080 × 1920 photo in a 1920 × 1080 frame is scaled by 1.78 or by 0.5625.
    const float fit = c->look.fit == videocore::Fit_Mode::Fill ? std::max(fw / float(m->width), fh / float(m->height))
                                                               : std::min(fw / float(m->width), fh / float(m->height));
    const videocore::Key k = picture_now(s, *c);
    const float hw = float(m->width) * fit * k.scale / 2, hh = float(m->height) * fit * k.scale / 2;
    // A picture's position is an offset from the middle of the frame, where a title's runs from 0
    // to 1 across it; the two can't share title_centre.
    const Point centre{fw / 2 + k.pos[0] * fw, fh / 2 + k.pos[1] * fh};
    return quad_about(centre, hw, hh, k.rotate * 3.1415927f / 180);
}

// Signs in the area matter here, as they give the direction. A centre of (0.44, 0.58) and an area
// of (0.16, -0.2) in a 1920 × 1080 frame put the ends at (691.2, 734.4) and (998.4, 518.4).
std::optional<std::array<Point, 2>> sel_ends(const State& s) {
    const videocore::Clip* c = first_clip(s);
    const videocore::Title* t = title_of(s, c);
    if (!t || !arrow_like(*t) || !on_playhead(s, *c)) return std::nullopt;
    const auto [fw, fh] = frame_size(s);
    const auto [zoom, turn] = sel_turn(s, *c, *t);
    const Point centre = title_centre(s, picture_now(s, *c));
    const Point half = turned({t->area[0] * fw / 2 * zoom, t->area[1] * fh / 2 * zoom}, turn);
    return std::array<Point, 2>{Point{centre[0] - half[0], centre[1] - half[1]},
                                Point{centre[0] + half[0], centre[1] + half[1]}};
}

float seg_dist(Point a, Point b, Point p) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], d2 = dx * dx + dy * dy;
    // Both ends in one place: the division below would be by zero, so it is the distance to that
    // point.
    if (d2 <= 0) return length(p, a);
    // How far along the segment the nearest point lies, held to its ends. For (0, 0) to (10, 0),
    // the point (14, 3) gives 1.4, held to 1, so the distance is 5 and not 3.
    const float u = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / d2, 0.f, 1.f);
    return length(p, {a[0] + u * dx, a[1] + u * dy});
}

// Inside when the point is on the same side of all four edges. Either order round the box will do,
// but the box must be convex.
bool inside(const Quad& q, Point p) {
    int sign = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point a = q[i], b = q[(i + 1) % 4];
        const float cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
        // On the edge's own line the point is on neither side, so a point on the border counts as
        // inside.
        if (cross == 0) continue;
        const int here = cross > 0 ? 1 : -1;
        if (sign && here != sign) return false;
        sign = here;
    }
    return true;
}

// Takes the samples in order through one of three modes: a zoom pick, then a follow pick, then the
// handles. While a pick is open the handles see nothing. Ending the zoom box or starting the
// follow returns at once, and the rest of the batch is dropped.
Cmd view_samples(State& s, const Samples& batch) {
    using K = veska::Sample_Kind;
    for (const veska::Pointer_Sample& e : batch.samples) {
        const Point p = frame_point(s, e.pos);
        s.view_pointer = p;
        if (s.zoom_clip) {
            if (e.kind == K::Press && e.button == veska::Mouse_Button::Left) {
                s.zoom_from = s.zoom_to = p;
                s.zoom_pressed = true;
            } else if (e.kind == K::Move && s.zoom_pressed) {
                s.zoom_to = p;
            } else if (e.kind == K::Release && s.zoom_pressed) {
                return zoom_done(s, p);
            }
            continue;
        }
        if (s.follow_pick) {  // the motion-follow pick takes the press
            if (e.kind == K::Press && e.button == veska::Mouse_Button::Left) return track_start(s, p);
            continue;
        }
        switch (e.kind) {
            case K::Move:
            case K::Enter:
                // During a drag the hover isn't worked out again, so it stays as it was when the
                // drag began.
                if (s.handle_drag) {
                    drag_to(s, p);
                } else {
                    s.handle_hover = hover_of(s, p);
                }
                break;
            case K::Leave:
                if (!s.handle_drag) s.handle_hover = 0;
                break;
            case K::Press:
                // A second press during a drag is passed over, as it would replace the values the
                // drag is measured from.
                if (e.button == veska::Mouse_Button::Left && !s.handle_drag) press(s, p);
                break;
            case K::Release:
                if (s.handle_drag) {
                    handles_clear(s);
                    gesture_commit(s);
                }
                break;
        }
    }
    return {};
}

// Only opens the pick: the keys are made by zoom_done when the box is let go. A clip that couldn't
// take the zoom is refused now, before the user draws anything.
Cmd zoom_pick(State& s) {
    const videocore::Clip* c = first_clip(s);
    const videocore::Media* m = c && c->media ? videocore::find_media(s.project, c->media) : nullptr;
    if (!c || holds_snapshot(s.drag) || c->title || !m || m->kind == videocore::Media_Kind::Audio)
        return say(s, "Select the video or photo to zoom in on first.");
    if (c->follow) return say(s, "It's following something: Stop Following it to zoom in on it.");
    if (c->key_count > 4)
        return say(s, std::format("It has {} keyframes already: a zoom needs 4 more (a clip can have {}).",
                                  c->key_count, videocore::MAX_KEYS));
    // Brings the playhead onto the clip, so its picture is the one the box is drawn over.
    if (s.playhead < c->at || s.playhead >= videocore::clip_end(*c)) {
        seek(s, std::max<Time>(c->at, 0));
        s.redraw = true;
    }
    // An id other than 0 is what puts view_samples in pick mode. It is kept as an id because the
    // pick outlives this message.
    s.zoom_clip = c->id;
    s.zoom_from = s.zoom_to = {};
    s.zoom_pressed = false;
    return say(s, "Drag a box round the part to zoom in on, in the picture (Esc: never mind).");
}

// The step is in frame pixels, so 1 across a 1920 frame adds 1/1920 to the position, whatever the
// view scale. It is refused during a drag, whose undo step is still open.
Cmd nudge(State& s, Point step) {
    const videocore::Clip* c = first_clip(s);
    if (!c || holds_snapshot(s.drag) || s.handle_drag) return {};
    if (videocore::track_closed(s.project, c->track)) return say(s, "That track is locked.");
    videocore::Project before = videocore::project_clone(s.project);
    const auto [fw, fh] = frame_size(s);
    videocore::Key k = picture_now(s, *c);
    k.pos[0] += step[0] / fw;
    k.pos[1] += step[1] / fh;
    const std::uint32_t id = c->id;
    if (!picture_set(s, id, k)) {
        videocore::project_free(before);
        return say(s, "Put the playhead on the clip to move it there (it has keyframes).");
    }
    const std::int64_t now = monotonic_ns();
    // Joins the last step for the same clip under 2 s after the last press. The time is renewed at
    // each press, so a long run stays one step however long it lasts.
    const bool join = id == s.nudge_clip && now - s.nudge_at < 2'000'000'000;
    s.nudge_clip = id;
    s.nudge_at = now;
    if (videocore::commit(s.history, std::move(before), s.project, "Nudge", join)) changed(s);
    return {};
}

namespace handle {

Cmd on(State& s, msg::View_Samples& m) {
    return view_samples(s, m.s);
}
Cmd on(State& s, msg::Zoom_Pick&) {
    return zoom_pick(s);
}
Cmd on(State& s, msg::Nudge& m) {
    return nudge(s, m.step);
}

}  // namespace handle

}  // namespace veska_clips
