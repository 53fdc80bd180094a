// The camera's built-in background looks ("studio", "warm", "calm", "dusk") as pictures
// drawn at any size: soft, out-of-focus scenes that sit well behind a person.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace camera_looks {

// The looks' names, which are their files' names without ".jpg", in the order of the
// camera's tiles.
std::span<const std::string_view> names();

// Look number `look` drawn at width × height: RGBA, rows top to bottom; empty for a look
// that is not there or an empty size.
std::vector<std::uint8_t> draw(std::size_t look, int width, int height);

}  // namespace camera_looks
