// Named colour looks for clips and the default look of each title style.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "apps/videocore/model/project.hpp"

namespace videocore {

enum class Colour_Look : std::uint8_t { None, Warm, Cool, Punchy, Faded, Vintage, Film, Black_White, Old_Photo };

inline constexpr std::array<std::string_view, 17> TITLE_STYLE_NAMES{
    "Plain",      "Lower third",      "Big",       "Subtitle",    "Speech bubble", "Thought bubble",
    "Comic bang", "Sticker or emoji", "Blur",      "Pixelate",    "Arrow",         "Line",
    "Box",        "Circle",           "Spotlight", "Colour card", "Timer"};

// Sets the colour fields (bright to grain, bw) to a named look; every other field stays.
void colour_look(Look& look, Colour_Look named);
// The named look the colour fields match, and whether one does.
std::pair<Colour_Look, bool> colour_look_of(const Look& look);
// A style's default title: id 0, no text or font.
Title title_look(Title_Style style);
// Shape styles (Blur to Colour) draw no text.
bool shape_style(Title_Style style);

}  // namespace videocore
