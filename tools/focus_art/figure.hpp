// The focus timer's figure, a rat whose pose follows the phase, as pictures drawn at any size.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace focus_art {

// The poses' file names, in the focus timer's order: working, working with the eyes shut for
// its blink, stretching (short breaks), dozing (long breaks) and done.
std::span<const std::string_view> files();

// Pose number `pose` drawn on a square of `side` pixels: RGBA with straight alpha, rows top
// to bottom, the figure on a transparent ground; empty for a pose that is not there or a
// side below 1.
std::vector<std::uint8_t> draw(std::size_t pose, int side);

}  // namespace focus_art
