// Passwords and answers typed on the login screens: held only in page-locked secret bytes
// of a fixed room, stored whole or not at all.
#pragma once

#include <cstddef>
#include <string_view>

#include "sys/secret/secret.hpp"

namespace loginlook {

// Room of one secret buffer: a password or an answer is at most 512 bytes.
inline constexpr std::size_t secret_room = 513;

// Locked bytes with their whole room reserved, so that storing never moves them.
secret::Buffer locked_buffer();
// Wipes the buffer, then puts `text` in it; false (the buffer left empty) when the text
// does not fit the room or the buffer has no locked memory.
bool store(secret::Buffer& b, std::string_view text);

}  // namespace loginlook
