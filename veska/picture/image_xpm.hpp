// XPM text pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "veska/picture/image.hpp"

namespace veska {

// An RGBA8 picture from XPM text; nothing when the text is not a sound XPM picture.
std::optional<Image> image_load_xpm(std::span<const std::uint8_t> data);

}  // namespace veska
