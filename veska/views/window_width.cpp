/*
 * Records the width a build read and asks for a new view once the viewport strays more than a
 * quarter pixel from it.
 */
#include "veska/views/window_width.hpp"

#include <cmath>

#include "veska/input/input.hpp"
#include "veska/views/view_maps.hpp"

namespace veska {

float window_width(Ui& ui) {
    const float w = ui.tree.viewport.x;
    view_maps(ui.tree).width_seen = w;
    return w;
}

void window_width_tick(Ui& ui) {
    const View_Maps* vm = view_maps_find(ui.tree);
    if (vm && vm->width_seen >= 0 && std::abs(ui.tree.viewport.x - vm->width_seen) > 0.25f) view_dirty(ui);
}

}  // namespace veska
