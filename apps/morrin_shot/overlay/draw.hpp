// Drawing the overlay: on every output its frozen picture, the shade around the selection
// or the window under the pointer, the hint, the loupe, the annotations, the typed text
// and the toolbar.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "apps/morrin_shot/cli/shell.hpp"
#include "apps/morrin_shot/overlay/model.hpp"
#include "morrin/morrin.hpp"

namespace morrin_shot {

// Where the picture of window `id` goes for its raised view.
std::string raise_path(const Work_Dir& dir, std::int64_t id);
// One frame on every output that has a window.
void ov_render(morrin::Renderer& r, Ov& o, const std::array<std::unique_ptr<morrin::Window>, ov_max_outputs>& windows,
               const morrin::Theme& theme, const Work_Dir& dir);
// The loupe's box for a pointer at `local` on an output of `size`: its top-left corner.
std::array<float, 2> loupe_origin(std::array<float, 2> local, std::array<float, 2> size);

}  // namespace morrin_shot
