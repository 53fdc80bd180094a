// The follow pick answered: the job's ask made from the state at the pick and the job
// started, or the reason it can't be.
#include <algorithm>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/track/track.hpp"
#include "apps/veska_clips/viewer/viewer.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/track/follow.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips {

namespace {

// Where the clip is at the playhead, as its position (its path's when it follows already).
std::array<float, 2> position_now(const State& s, const videocore::Clip& c) {
    // A `follow` of 0 means no path; an id with no entry in the list falls through to the clip's
    // own position.
    for (const videocore::Follow& f : *s.project.follows)
        if (c.follow != 0 && f.id == c.follow) return videocore::follow_at(f, videocore::key_time(c, s.playhead));
    return picture_now(s, c).pos;
}

}  // namespace

Cmd track_start(State& s, std::array<float, 2> at) {
    const std::uint32_t id = s.follow_pick;
    // Cleared before any check, so a refused pick is used up too and picking has to be started
    // again.
    s.follow_pick = 0;
    const videocore::Clip* c = videocore::find_clip(s.project, id);
    // `follow_clip` stays non-zero while a follow runs, so a second one can't start over it.
    if (!c || s.follow_clip != 0) return {};
    const std::optional<videocore::Clip> video = video_under(s, *c, s.playhead);
    if (!video) return say(s, "Put the playhead where the thing's in the picture: there's no video under this there.");
    const videocore::Media* media = videocore::find_media(s.project, video->media);
    const auto item = s.items.find(video->media);
    if (!media || item == s.items.end() || !item->second || !item->second->proxy || item->second->dir.empty() ||
        item->second->proxy_size.w < 2 || item->second->proxy_size.h < 2)
        return say(s, "Its video is still being made ready to follow: try again when it's in the bin.");
    const auto [fw, fh] = frame_size(s);
    Track_Ask a;
    a.project = videocore::project_clone(s.project);
    a.clip = c->id;
    a.video = video->id;
    a.dir = item->second->dir;
    // Rounded up so that a part-filled last piece counts: a duration of 2.5 pieces gives 3, and 0
    // still gives 1.
    a.pieces = int(std::max<Time>(1, (media->duration + videocore::PIECE - 1) / videocore::PIECE));
    a.width = int(item->second->proxy_size.w);
    a.height = int(item->second->proxy_size.h);
    a.frame_w = int(fw);
    a.frame_h = int(fh);
    a.t0 = s.playhead;
    // As fractions of the frame: (288, 528) in 1920 × 1080 becomes (0.15, 0.489), which
    // `track_run` multiplies back by the same frame size.
    a.pick = {at[0] / fw, at[1] / fh};
    // Each traced point is this position plus the feature's movement since the pick, so the clip
    // keeps its offset and doesn't jump onto the feature.
    a.anchor = position_now(s, *c);
    // Only the time both clips cover is traced: 0–5 s over 2–8 s gives 2–5 s, the end itself
    // excluded.
    a.start = std::max(c->at, video->at);
    a.end = std::min(videocore::clip_end(*c), videocore::clip_end(*video));
    // With a path there already, `track_run` skips the backward pass and reports the pick's key
    // time as `from`.
    a.has_path = c->follow != 0;
    s.follow_clip = std::int64_t(c->id);
    s.follow_pct = 0;
    s.follow_stopped = false;
    return veska::job<Msg>(track_work, std::move(a), {}, FOLLOW_JOB_TAG);
}

}  // namespace veska_clips
