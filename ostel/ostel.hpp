// Paragraph layout: one paragraph of UTF-8 text to wrapped lines of positioned glyphs in
// visual order; and the variation axes of a font.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "ostel/cache.hpp"
#include "ostel/shape/shape.hpp"

namespace ostel {

struct Font;

enum class Direction : std::uint8_t { Auto, LTR, RTL };

struct Layout_Options {
    std::span<const Font* const> fonts;  // in order of preference; the first is the primary
    float size = 0;                      // pixels per em
    Direction direction = Direction::Auto;
    float max_width = 0;  // 0 or less: wrap only at mandatory breaks
    std::span<const Feature_Setting> features;
    shape::Feature_Set feature_flags;
};

struct Paragraph_Glyph {
    const Font* font = nullptr;
    std::uint16_t glyph_id = 0;
    std::uint32_t cluster = 0;  // byte offset in the paragraph
    float x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
    std::uint8_t level = 0;
};

struct Line {
    std::pmr::vector<Paragraph_Glyph> glyphs;  // visual order, left to right
    float width = 0;
    float height = 0;
    float baseline = 0;  // from the top of the line
};

enum class Layout_Status : std::uint8_t { Ok = 0, Bad_Options = 2 };

struct Layout_Result {
    std::pmr::vector<Line> lines;
    Layout_Status status = Layout_Status::Ok;
};

// With a cache, only the cache's owner may call this.
Layout_Result layout_paragraph(std::string_view text, const Layout_Options& options, Cache* cache,
                               std::pmr::memory_resource* mem = std::pmr::get_default_resource());

struct Font_Axis {
    std::uint32_t tag = 0;
    float minimum = 0, default_value = 0, maximum = 0;
};

// One entry per fvar axis, in fvar order; empty without fvar.
std::vector<Font_Axis> font_axes(const Font& font);

}  // namespace ostel
