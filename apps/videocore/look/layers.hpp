// The picture layers of a timeline time, bottom first, with every timing rule applied
// (speed, reverse and hold, fades, keyframes, following, slow zoom, title animations, shake
// and transitions), so that drawing only draws.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

enum class Tr_Role : std::uint8_t { None, Out, In };

struct Layer_Ref {
    std::uint32_t clip = 0;
    std::uint32_t media = 0;  // 0 for a title clip
    std::uint32_t title = 0;  // 0 for a media clip
    Time src = 0;             // the source time to show
    float opacity = 0;
    Look look;                      // with the final pos, scale and rotate
    std::array<float, 2> offset{};  // a title's displacement from its own pos
    Transition_Kind tr = Transition_Kind::None;
    float tr_p = 0;
    Tr_Role tr_role = Tr_Role::None;
    float speed = 1;
    bool reverse = false, hold = false;
    // -1: the whole title; a typewriter title: the bytes of its text to show (whole
    // characters); a drawn shape: how far it is drawn, in thousandths.
    std::int64_t chars = -1;
    Time t = 0;
    friend bool operator==(const Layer_Ref&, const Layer_Ref&) = default;
};

// `still`: the id of a clip shown at rest (no fades, slow zoom, animation or shake), or 0.
std::vector<Layer_Ref> layers_at(const Project& p, Time t, std::uint32_t still);
Layer_Ref layer_of(const Project& p, const Clip& c, Time t, bool still);

}  // namespace videocore
