// The font data compiled into every toolkit program, reachable without a text engine.
#pragma once

#include <cstdint>
#include <span>

namespace veska {

// The built-in colour emoji face (Twemoji Mozilla, COLR version 0).
std::span<const std::uint8_t> builtin_emoji_face();

}  // namespace veska
