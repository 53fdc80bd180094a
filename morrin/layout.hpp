// Measuring and layout: sizes worked out bottom-up on demand, and the boxes containers give
// their children while they are drawn. Nothing is kept between calls.
#pragma once

#include <array>
#include <vector>

#include "morrin/morrin.hpp"

namespace morrin {

using Size = std::array<float, 2>;

Size view_size(Renderer& r, const View& v);
float view_height_for_width(Renderer& r, const View& v, float width);
float wrap_row_measure_height(Renderer& r, const View_Wrap_Row& row, float width);
// The height of a line of text at that size and face.
float line_height(Renderer& r, Font font, float size);

// The boxes of a container's children when it is drawn in `at`.
std::vector<Rect> stack_layout(Renderer& r, const View_Stack& stack, Rect at);
std::vector<Rect> wrap_row_layout(Renderer& r, const View_Wrap_Row& row, Rect at);
// The two panes; both empty for an unknown direction.
std::array<Rect, 2> split_panes(const View_Split& split, Rect at);

}  // namespace morrin
