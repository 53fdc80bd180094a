// The Layers panel in the side panel's lower part: the active layer's blend mode and
// opacity, the Paint on switch, the layers as a tree (the top of the stack first, only
// the rows in sight built) and the buttons that act on the active layer.
#pragma once

#include <array>
#include <string_view>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// The blend modes' names, in the order of the canvas's modes.
extern const std::array<std::string_view, 27> BLEND_MODE_LABELS;

// The options a layer's blend list offers ("Pass Through" first for a group) and the one
// it shows chosen.
std::span<const std::string_view> blend_choices(const imagecore::Layer& l);
std::int64_t blend_chosen(const imagecore::Layer& l);
// How deep a layer lies in groups: 0 at the top level, or without a place in the stack.
int layer_depth(const imagecore::Document& d, std::uint32_t id);
// The percentage shown for an opacity, rounded half up.
int opacity_percent(float opacity);

void layers_panel(State& s, veska::Ui& ui);

}  // namespace veska_paint
