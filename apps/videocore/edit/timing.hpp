// How clips play in time: speed, reverse, transitions, freeze frames, boomerangs and replays.
// Each acts on the clips with their linked partners.
#pragma once

#include "apps/videocore/edit/clipboard.hpp"

namespace videocore {

struct Speed_Result {
    Edit_Result result = Edit_Result::Nothing;
    bool shortened = false;  // a clip was cut where the next one starts
};

Speed_Result set_speed(Project& p, std::span<const std::uint32_t> ids, float speed);
void set_reverse(Project& p, std::span<const std::uint32_t> ids, bool on);
// A transition from the clip just before; `None` clears it.
Edit_Result set_transition(Project& p, std::uint32_t clip, Transition_Kind kind, Time length);
// Inserts a two-second still of the frame under `t`; the id is the still's.
Edit_Ids freeze_frame(Project& p, std::uint32_t clip, Time t);
// Copies after the clips that play backwards.
Edit_Ids boomerang(Project& p, std::span<const std::uint32_t> ids);
// `count` slowed-down repeats after the clips; a refusal leaves the project as it was.
Edit_Ids replay(Project& p, std::span<const std::uint32_t> ids, std::int64_t count, float speed);

}  // namespace videocore
