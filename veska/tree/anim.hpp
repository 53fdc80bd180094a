// Animated node properties: each is a tween over time held in the tree's `anims`.
// Widgets name the value they want while they paint (`anim_target`); `anim_tick`
// advances every tween once per frame.
#pragma once

#include <array>
#include <cstdint>

#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Ui;

// Indexes the per-node arrays; `Height` relayouts its node on every step and `Move` is
// the layout's glide (scaled `move_from`); the others are read by painting.
enum class Anim_Prop : std::uint8_t {
    Hover, Press, Focus, Opacity, Scroll, Value, Mark_Length, Mark_Color,
    Badge, Height, Enter, Move, Hide, Progress, Progress_On, Progress_Spin,
};
inline constexpr int anim_prop_count = 16;

struct Tween {
    float from = 0, to = 0, value = 0;
    double start_ms = 0;
    float duration = 0;  // ms
    Easing easing = Easing::Ease_Out;
    bool active = false;
};

struct Anim_Prop_State {
    bool engaged = false;  // ever targeted or started
    Tween tween;
};

struct Anim_State {
    std::array<Anim_Prop_State, anim_prop_count> props{};
    Rect painted;  // the area painted last
    Anim_State() { props[static_cast<int>(Anim_Prop::Opacity)].tween = {1, 1, 1}; }
    Anim_Prop_State& prop(Anim_Prop p) { return props[static_cast<int>(p)]; }
    const Anim_Prop_State& prop(Anim_Prop p) const { return props[static_cast<int>(p)]; }
};

// The curve at t, the fraction of the duration elapsed (clamped into [0, 1]).
float ease(Easing e, float t);
// Starts a tween from `from` to `to`; a duration of 0 or less jumps to `to`.
void tween_start(Tween& tw, float from, float to, double now_ms, float duration, Easing easing);
// Advances a tween to `now_ms`; false once it has ended.
bool tween_step(Tween& tw, double now_ms);

// The node's animation state, made on first use.
Anim_State& anim_state(Tree& t, Node n);
// Starts a tween from `from` to `to` now and repaints the node; jumps under reduced motion.
void anim_restart(Tree& t, Node n, Anim_Prop p, Easing e, float from, float to, float duration);
// Retargets a property and returns its current value; the first target is taken at once.
float anim_target(Tree& t, Node n, Anim_Prop p, Easing e, float to, float duration);
// The property's current value; 0 for a node without animation state (none is made).
float anim_value(const Tree& t, Node n, Anim_Prop p);
bool anim_running(const Tree& t, Node n, Anim_Prop p);

// Advances the tree's timers, smooth scrolls, flings, tweens and animated pictures to
// `now_ms`; true while anything still moves (also stored in the tree's `anim_active`).
bool anim_tick(Ui& ui, double now_ms);

}  // namespace veska
