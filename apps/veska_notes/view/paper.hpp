// The six paper tints of a note and the three colours a note is drawn with.
#pragma once

#include <array>
#include <string_view>

#include "veska/theme/theme.hpp"

namespace veska_notes {

struct Tint {
    std::string_view name;
    std::array<float, 3> paper, ink;  // sRGB
};
inline constexpr std::array<Tint, 6> tints = {{
    {"Theme", {}, {}},
    {"Yellow", {1.00f, 0.98f, 0.56f}, {0.12f, 0.11f, 0.04f}},
    {"Pink", {1.00f, 0.76f, 0.95f}, {0.16f, 0.06f, 0.13f}},
    {"Blue", {0.66f, 0.81f, 1.00f}, {0.05f, 0.10f, 0.18f}},
    {"Cyan", {0.66f, 1.00f, 0.95f}, {0.04f, 0.16f, 0.15f}},
    {"Green", {0.74f, 1.00f, 0.72f}, {0.06f, 0.15f, 0.05f}},
}};

struct Paper {
    veska::Color paper, edge, ink;  // linear
};
// Tint 0 (and a tint out of range) follows the theme; the others are the same in every theme.
Paper paper_of(const veska::Theme& th, int tint);
veska::Color linear(std::array<float, 3> srgb);

}  // namespace veska_notes
