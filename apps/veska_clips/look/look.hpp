// A clip's look: the inspector's edits of picture, colour, sound, speed, transitions and
// titles (each gesture one undo step), flips and the reset, the copied look pasted onto
// other clips, and the keyframe commands; the placement at the playhead they share.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

// The undo step of each inspector field, in Fx_Field order.
extern const std::array<std::string_view, 67> FX_NAMES;

// The six colours of a title's words, outline and bubble; the twelve of a colour card; the
// four tails of a bubble (↙ ↘ ↖ ↗).
inline constexpr std::array<videocore::Rgba, 6> TITLE_COLOURS{{{1, 1, 1, 1},
                                                               {0.08f, 0.08f, 0.08f, 1},
                                                               {1, 0.85f, 0.2f, 1},
                                                               {0.95f, 0.3f, 0.25f, 1},
                                                               {0.3f, 0.6f, 1, 1},
                                                               {0.35f, 0.85f, 0.45f, 1}}};
inline constexpr std::array<videocore::Rgba, 12> CARD_COLOURS{{{0.02f, 0.02f, 0.03f, 1},
                                                               {0.16f, 0.17f, 0.2f, 1},
                                                               {0.03f, 0.04f, 0.08f, 1},
                                                               {0.12f, 0.2f, 0.42f, 1},
                                                               {0.35f, 0.15f, 0.5f, 1},
                                                               {0.05f, 0.45f, 0.5f, 1},
                                                               {1, 1, 1, 1},
                                                               {0.15f, 0.5f, 0.25f, 1},
                                                               {0.75f, 0.12f, 0.12f, 1},
                                                               {0.95f, 0.5f, 0.1f, 1},
                                                               {1, 0.83f, 0.2f, 1},
                                                               {0.95f, 0.45f, 0.65f, 1}}};
inline constexpr std::array<std::array<float, 2>, 4> BUBBLE_TAILS{
    {{-0.45f, 1.1f}, {0.45f, 1.1f}, {-0.45f, -2.6f}, {0.45f, -2.6f}}};

// ---- the placement at the playhead (look/picture.cpp) ----
// Position, scale, rotation and opacity at the playhead: from the keys at the clip's source
// time, else the look (a title: its position, scale 1); a scale of 0 or less reads as 1.
videocore::Key picture_now(const State& s, const videocore::Clip& c);
// Writes a placement: the key at the playhead when the clip has keys (false when refused:
// the playhead off the clip, a locked track, or 8 keys and none here), else the look (a
// title's position) and the opacity.
bool picture_set(State& s, std::uint32_t clip, const videocore::Key& k);
// The index of the clip's key within a frame of the playhead's source time, the nearest
// (the earlier of two as near); -1 when none.
std::ptrdiff_t key_at_playhead(const State& s, const videocore::Clip& c);
// The clip with that id, made this project's own to change; it must exist.
videocore::Clip& clip_edit(State& s, std::uint32_t id);
// The title with that id, made this project's own to change; null when there is none.
videocore::Title* title_edit(State& s, std::uint32_t id);
// The title styles that carry words, in enum order.
std::span<const videocore::Title_Style> word_styles();

// ---- inspector edits (look/fx.cpp) ----
Cmd fx_set(State& s, Fx_Field field, float value, bool commit);
void fx_commit(State& s);
void fx_reset(State& s);
Cmd fx_toggle(State& s, Fx_Field field);
Cmd flip_sel(State& s, bool upside_down);
Cmd normalised(State& s, std::uint32_t clip, float gain, bool ok);

// ---- look copy and paste (look/paste.cpp) ----
Cmd look_copy(State& s);
Cmd look_paste(State& s);

// ---- keyframes (look/keys.cpp) ----
Cmd key_here(State& s);
Cmd key_remove(State& s);
void key_jump(State& s, int direction);
void keys_clear(State& s);
void key_ease_pick(State& s, int ease);

}  // namespace veska_clips
