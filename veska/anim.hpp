// Animated node properties: each is a tween over time held in the tree's `anims`.
#pragma once

#include <array>
#include <cstdint>

#include "veska/geometry.hpp"
#include "veska/node.hpp"

namespace veska {

enum class Anim_Prop : std::uint8_t { Enter, Move, Hover, Press, Focus, Opacity };
inline constexpr int anim_prop_count = 6;

struct Tween {
    float from = 0, to = 0, value = 0;
    double start_ms = 0;
    float duration = 0;  // ms
    Easing easing = Easing::Ease_Out;
    bool active = false;
};

struct Anim_Prop_State {
    bool engaged = false;
    Tween tween;
};

struct Anim_State {
    std::array<Anim_Prop_State, anim_prop_count> props{};
    Rect painted;  // the area painted last
    Anim_Prop_State& prop(Anim_Prop p) { return props[static_cast<int>(p)]; }
    const Anim_Prop_State& prop(Anim_Prop p) const { return props[static_cast<int>(p)]; }
};

float ease(Easing e, float t);
// Starts a tween from `from` to `to`; a duration of 0 or less jumps to `to`.
void tween_start(Tween& tw, float from, float to, double now_ms, float duration, Easing easing);
// Advances a tween to `now_ms`; false once it has ended.
bool tween_step(Tween& tw, double now_ms);

}  // namespace veska
