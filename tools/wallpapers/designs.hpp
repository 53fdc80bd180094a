// The desktop's own wallpapers as pictures drawn at any size.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wallpapers {

// The designs' names, which are their files' names without ".png".
std::span<const std::string_view> names();

// Design number `design` drawn at width × height: RGBA, rows top to bottom; empty for a
// design that is not there or an empty size.
std::vector<std::uint8_t> draw(std::size_t design, int width, int height);

}  // namespace wallpapers
