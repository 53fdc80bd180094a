// Motion following around its job: the pick in the viewer asked for, the traced path taken
// in as the clip's follow track (joined to the earlier points when followed again from the
// middle), and following stopped with the position at the playhead fixed into the clip.
#include <algorithm>
#include <format>
#include <utility>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/videocore/edit/links.hpp"
#include "apps/videocore/track/follow.hpp"

namespace veska_clips {

using videocore::Edit_Result;

namespace {

// Searches through the read-only view and calls edit() only for the clip it found, so a miss
// leaves the list untouched.
videocore::Clip* clip_of(videocore::Project& p, std::uint32_t id) {
    for (std::size_t i = 0; i < p.clips.size(); ++i)
        if (p.clips[i].id == id) return &p.clips.edit()[i];
    return nullptr;
}

const videocore::Follow* follow_of(const videocore::Project& p, std::uint32_t id) {
    if (id == 0) return nullptr;
    for (const videocore::Follow& f : *p.follows)
        if (f.id == id) return &f;
    return nullptr;
}

// The clip's source time at the timeline time t.
Time source_at(const videocore::Clip& c, Time t) {
    // A held clip ignores speed and direction. With at 2, src_in 1, src_out 10 and speed 2, the
    // timeline time 5 gives a source time of 7, or 4 when reversed, and also 4 when held. A speed
    // of zero or less counts as 1.
    if (c.hold) return c.src_in + (t - c.at);
    const Time k = c.speed == 1.0f || c.speed <= 0 ? t - c.at : Time(double(t - c.at) * c.speed + 0.5);
    return c.reverse ? c.src_out - k : c.src_in + k;
}

Cmd follow_pick(State& s) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c || holds_snapshot(s.drag)) return say(s, "Select the title or picture that should follow something first.");
    // One follow job at a time: follow_clip stays set until track_done clears it.
    if (s.follow_clip != 0) return say(s, "It's following something already: wait, or Stop it.");
    if (!video_under(s, *c, s.playhead))
        return say(s, "Put the playhead where the thing's in the picture: there's no video under this there.");
    // Only remembers which clip is to follow; the tracing waits for the click in the viewer.
    s.follow_pick = c->id;
    return say(s, "Click what it should follow, in the picture (Esc: never mind).");
}

Cmd track_done(State& s, msg::Track_Done& m) {
    // Cleared before the outcome is looked at, so that a failed or stopped job also lets the next
    // pick through.
    s.follow_clip = 0;
    s.follow_pct = 0;
    const bool stopped = std::exchange(s.follow_stopped, false);
    // A job that was stopped and has no path ends quietly. One that was stopped but still reports
    // ok goes on, and its points are used.
    if (!m.ok && stopped) return {};
    if (!m.ok) return say(s, "It couldn't follow that: click something with a clear shape (a figure, not sky or snow).");
    std::vector<videocore::Follow_Point> points = std::move(m.points);
    const videocore::Clip* found = videocore::find_clip(s.project, std::uint32_t(m.clip));
    // A start time of 0 or more means the clip was followed again from there: older points before
    // it are kept and the rest replaced. With old points at 0, 1, 2 and 3 seconds and a start at
    // 2, those at 0 and 1 stay and the new ones follow.
    if (m.from >= 0 && found)
        if (const videocore::Follow* old = follow_of(s.project, found->follow)) {
            std::vector<videocore::Follow_Point> joined;
            for (const videocore::Follow_Point& p : old->points)
                if (p.src < m.from) joined.push_back(p);
            joined.insert(joined.end(), points.begin(), points.end());
            points = std::move(joined);
        }
    videocore::Project before = videocore::project_clone(s.project);
    Edit_Result r = Edit_Result::Done;
    const videocore::Track* track = found ? videocore::find_track(s.project, found->track) : nullptr;
    // The clip may have been deleted while the job ran. Nothing makes done drop the clone without
    // a notice.
    if (!found || points.empty())
        r = Edit_Result::Nothing;
    else if (track && track->locked)
        r = Edit_Result::Locked;
    else {
        videocore::follow_sort(points);
        // The path is stored under a new id, and the clip is pointed at it before f is moved into
        // the list, while f.id can still be read.
        videocore::Follow f{videocore::take_id(s.project), std::move(points)};
        clip_of(s.project, found->id)->follow = f.id;
        s.project.follows.edit().push_back(std::move(f));
        videocore::tidy_links(s.project);
    }
    if (!done(s, std::move(before), r, "Follow")) return {};
    // A negative lost time means the path never broke off.
    if (m.lost < 0) return say(s, "It follows it now. Drag it to place it (above a head, say): it keeps following.");
    return say(s, std::format("It lost it at {} (it stays there after): put the playhead there and use Follow Again "
                              "From Here.",
                              clock(m.lost, true, s.project.fps)));
}

// Turns the followed position at the playhead into a fixed one, so the clip stays where it's seen
// at that moment instead of jumping back to its old place.
void follow_stop(State& s) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c || c->follow == 0) return;
    videocore::Project before = videocore::project_clone(s.project);
    videocore::Clip& clip = *clip_of(s.project, c->id);
    if (const videocore::Follow* f = follow_of(s.project, clip.follow)) {
        const std::array<float, 2> p = videocore::follow_at(*f, source_at(clip, s.playhead));
        bool in_title = false;
        // A title clip keeps its position in its Title, other clips in their look. The look is
        // also used when the title id finds no Title.
        if (clip.title != 0)
            for (videocore::Title& t : s.project.titles.edit())
                if (t.id == clip.title) {
                    t.pos = p;
                    in_title = true;
                }
        if (!in_title) clip.look.pos = p;
        // Each keyframe has a position of its own, so all of them get the fixed one too; otherwise
        // they would still carry the old places.
        for (videocore::Key& k : clip.keys) k.pos = p;
    }
    // Cleared only after the path has been read, because the path is found through this id.
    clip.follow = 0;
    videocore::tidy_links(s.project);
    if (videocore::commit(s.history, std::move(before), s.project, "Stop Following", false)) changed(s);
}

}  // namespace

namespace handle {

Cmd on(State& s, msg::Follow_Pick&) {
    return follow_pick(s);
}
Cmd on(State& s, msg::Follow_Stop&) {
    follow_stop(s);
    return {};
}
Cmd on(State& s, msg::Track_Done& m) {
    return track_done(s, m);
}

}  // namespace handle

}  // namespace veska_clips
