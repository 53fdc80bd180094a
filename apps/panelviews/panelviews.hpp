// Panel layouts drawn small, with the toolkit's builders: a preset as a box with its bars
// and docks in the theme's colours.
#pragma once

#include <cstdint>

#include "apps/panelconf/panelconf.hpp"

namespace veska {
struct Ui;
}

namespace panelviews {

// Adds the preset's diagram, a box 148 × 84 times `scale`, to the view being built; `key`
// is the box's key, and its parts take keys of their own under it.
void layout_diagram(veska::Ui& ui, panelconf::Preset preset, std::uint64_t key, float scale = 1);

}  // namespace panelviews
