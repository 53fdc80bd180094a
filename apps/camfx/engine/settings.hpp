// The effects chosen for the live picture, as camera.conf keeps them.
#pragma once

#include <cstdint>
#include <string>

namespace camfx {

enum class Background : std::uint8_t { None, Blur, Picture };

struct Fx_Settings {
    Background background = Background::None;
    int blur = 60;        // 1..100
    std::string picture;  // a background picture's path; empty is the first built-in look
    bool light = false;
    bool framing = false;
    bool operator==(const Fx_Settings&) const = default;
};

}  // namespace camfx
