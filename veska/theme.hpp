// The look a tree builds and paints with. Only the members the node tree and layout
// read live here so far; the theme generator fills the rest.
#pragma once

#include <array>
#include <optional>

#include "veska/geometry.hpp"
#include "veska/node.hpp"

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

// Colour roles, linear RGBA.
struct Color_Roles {
    Color on_surface{0.87f, 0.87f, 0.89f, 1};
    Color primary{0.33f, 0.52f, 0.98f, 1};
    Color danger{0.80f, 0.12f, 0.10f, 1};
    Color focus_ring{0.33f, 0.52f, 0.98f, 1};
    friend bool operator==(const Color_Roles&, const Color_Roles&) = default;
};

// Tints of interaction states, and the factor for content inside a disabled subtree.
struct State_Layers {
    float hover = 0.08f, press = 0.12f, disabled_alpha = 0.38f;
    friend bool operator==(const State_Layers&, const State_Layers&) = default;
};

// How see-through glass surfaces are.
enum class Glass_Level : std::uint8_t { Clear, Frosted, Solid };

// The materials of one glass level.
struct Materials {
    Glow glow;  // under text and icons drawn on glass
    friend bool operator==(const Materials&, const Materials&) = default;
};

struct Theme {
    bool dark = true;
    Color_Roles color;
    State_Layers state;
    Glass_Level glass = Glass_Level::Solid;
    std::array<Materials, 3> material{};  // by glass level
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
