// The look a tree builds and paints with. Only the members the node tree and layout
// read live here so far; the theme generator fills the rest.
#pragma once

#include <array>
#include <optional>

#include "veska/geometry.hpp"

namespace veska {

struct Motion {
    float fast = 120, base = 220, slow = 360;  // milliseconds
    bool reduce = false;                         // reduced motion: animations jump to their end
    friend bool operator==(const Motion&, const Motion&) = default;
};

struct Focus_Ring_Style {
    std::optional<float> width, gap;
    std::optional<Color> color;
    friend bool operator==(const Focus_Ring_Style&, const Focus_Ring_Style&) = default;
};

struct Theme {
    bool dark = true;
    float min_target = 0;  // smallest size of interactive targets
    std::array<float, 9> space{0, 2, 4, 8, 12, 16, 24, 32, 48};
    Motion motion;
    Focus_Ring_Style focus_ring;
    float field_text_size = 14;  // text size of single-line fields
    friend bool operator==(const Theme&, const Theme&) = default;
};

// Margin around a node that covers its focus ring: ring width + gap (2 and 1 when unset), plus 1.
float focus_ring_margin(const Theme& t);

}  // namespace veska
