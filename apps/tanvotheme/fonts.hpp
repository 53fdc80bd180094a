// The CJK fallback: the first usable CJK system face added behind the renderer's default
// face, collections cut down to their first face first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "morrin/morrin.hpp"

namespace tanvotheme {

inline constexpr std::string_view cjk_fonts[] = {
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/unifont/unifont.ttf",
};

// Once per process: the first of cjk_fonts that loads becomes the default face's fallback.
void register_cjk_fallback(morrin::Renderer& r);
// The search itself over the given files; the face's handle, or -1 when none would do.
morrin::Font add_cjk_fallback(morrin::Renderer& r, std::span<const std::string_view> paths);

// A standalone font of a collection's first face; nothing when the collection is malformed.
std::optional<std::vector<std::uint8_t>> ttc_first_font(std::span<const std::uint8_t> ttc);
// The big-endian number at `offset`; 0 when the four bytes do not all lie inside.
std::uint32_t rd_u32be(std::span<const std::uint8_t> bytes, std::int64_t offset);

}  // namespace tanvotheme
