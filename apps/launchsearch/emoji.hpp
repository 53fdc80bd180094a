// The launchers' emoji table: 1150 emoji in a fixed order, each with its lower-case English
// name; the launchers search the names and keep the order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace launchsearch {

struct Emoji_Row {
    std::string_view emoji, name;
    std::uint16_t flags = 0;  // low byte the group; bit 8 takes a skin tone
};
std::span<const Emoji_Row> emoji_table();

}  // namespace launchsearch
