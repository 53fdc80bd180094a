/*
 * Turns a note's tint and the theme into the linear colours the note is drawn with.
 */
#include "apps/veska_notes/view/paper.hpp"

#include <algorithm>
#include <cmath>

namespace veska_notes {

veska::Color linear(std::array<float, 3> c) {
    auto f = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return {f(c[0]), f(c[1]), f(c[2]), 1.0f};
}

Paper paper_of(const veska::Theme& th, int tint) {
    // Entry 0 of the table holds no colours, so it must not reach the lookup.
    if (tint <= 0 || tint > 5) return {th.color.surface, th.color.surface_variant, th.color.on_surface};
    const Tint& t = tints[std::size_t(tint)];
    std::array<float, 3> edge{};
    // Darkened while still sRGB, before linear: Green's red of 0.74 gives 0.6512.
    for (std::size_t i = 0; i < 3; ++i) edge[i] = std::clamp(t.paper[i] * 0.88f, 0.0f, 1.0f);
    return {linear(t.paper), linear(edge), linear(t.ink)};
}

}  // namespace veska_notes
