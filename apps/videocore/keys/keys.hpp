// Keyframes: a clip's position, scale, rotation and opacity over its source time, eased
// between keys.
#pragma once

#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

// The source time a timeline time shows in a clip (not clamped).
Time key_time(const Clip& c, Time t);
// The animated values at source time `s`: the look's when the clip has no keys.
Key keys_at(const Clip& c, Time s);
// Adds the key at timeline time `t`, or replaces one within a frame of it; `values.src` is
// not read.
Edit_Result key_set(Project& p, std::uint32_t clip, Time t, const Key& values);
// The timeline times the clip's keys are drawn at, within the clip.
std::vector<Time> keys_shown(const Clip& c);
void keys_sort(Clip& c);
// The eased fraction of the way to a key with `ease`, at the plain fraction `t`.
float ease_of(Key_Ease ease, float t);

}  // namespace videocore
