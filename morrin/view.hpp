// Drawing a view tree into the renderer's current target.
#pragma once

#include "morrin/morrin.hpp"

namespace morrin {

// Draws `v` into the box `at` (the allotted size is the box's).
void render_view(Renderer& r, const View& v, Rect at);

}  // namespace morrin
