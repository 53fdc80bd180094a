// Placing media on the timeline, clearing a span of a track and splitting clips.
#pragma once

#include "apps/videocore/edit/links.hpp"

namespace videocore {

// An edit's status with the ids of the clips it made.
struct Edit_Ids {
    Edit_Result result = Edit_Result::Nothing;
    Ids ids;
};

// Cut `k` of source from a clip's head or tail, as the clip plays them (a reversed clip's
// head is its source's end).
void cut_head(Clip& c, Time k);
void cut_tail(Clip& c, Time k);
// Ends a clip by `limit` at the latest, taking source off its tail: away from normal speed
// the rounding of a cut clip's length can leave it a microsecond over its neighbour.
void end_by(Clip& c, Time limit);

// Gives a copy of a title a new id; 0 when there is no such title.
std::uint32_t title_copy(Project& p, std::uint32_t title);

// Puts a media item on a track at a time, over what is there; a video with sound brings its
// linked sound on the audio lane of the same number. The ids: the clip, then its sound.
Edit_Ids place(Project& p, std::uint32_t media, std::uint32_t track, Time at);
// Empties [from, to) of a track, but for the clips in `keep`.
void clear_range(Project& p, std::uint32_t track, Time from, Time to, std::span<const std::uint32_t> keep);
// Cuts clips (with their partners unless `alone`; every clip when `ids` is empty) at `t`.
// The ids: the new right-hand halves.
Edit_Ids split(Project& p, std::span<const std::uint32_t> ids, Time t, bool alone);

}  // namespace videocore
