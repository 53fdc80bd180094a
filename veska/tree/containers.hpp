// The builders that group other widgets: containers, rows, columns, scroll areas and
// cards. Each matches its box at the call site, stores its layout and look, and opens a
// build scope that the matching `end(ui)` closes.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>

#include "veska/tree/node.hpp"
#include "veska/theme/theme.hpp"

namespace veska {

struct Ui;

struct Container_Opts {
    Axis axis = Axis::Column;
    Space gap, padding;  // padding on all four sides
    Align align = Align::Start;
    Justify justify = Justify::Start;
    float width = 0, height = 0, flex = 0;
    Color bg{};
    float radius = 0;
    Color border{};  // drawn only with a visible colour and a positive width
    float border_width = 0;
    Material material;
    Vec2 offset;  // inside a Stack parent
    float max_width = 0, max_height = 0;
    // The least width: of a flexible child in a wrapping row, the width it takes to find
    // its line before it grows into the rest.
    float min_width = 0;
};
Node container(Ui& ui, const Container_Opts& o = {}, std::uint64_t key = 0,
               std::source_location loc = std::source_location::current());

struct Line_Opts {
    Space gap, padding;
    Align align = Align::Start;
    Justify justify = Justify::Start;
    float width = 0, height = 0, flex = 0;
    float max_width = 0, max_height = 0;
    Color bg{};
    float radius = 0;
    Color border{};
    float border_width = 0;
    Material material;
    Vec2 offset;
    bool animate = false;   // children glide to new places
    bool vertical = false;  // rows only: lay the row out as a column
    std::uint64_t tag = 0;  // delivered with the node's handler events
};
Node row(Ui& ui, const Line_Opts& o = {}, std::uint64_t key = 0,
         std::source_location loc = std::source_location::current());
Node column(Ui& ui, const Line_Opts& o = {}, std::uint64_t key = 0,
            std::source_location loc = std::source_location::current());

struct Scroll_Opts {
    Axis axis = Axis::Column;
    Space gap, padding;
    Align align = Align::Start;
    float width = 0, height = 0, flex = 0;
    Color bg{};
    float max_width = 0, max_height = 0;
    bool follow_end = false;  // stay at the end while the content grows
    bool gutter = false;      // room on the right for a hovered scrollbar
    float content_width = 0;  // above 0: scrolls sideways over at least this width
};
Node scroll(Ui& ui, const Scroll_Opts& o = {}, std::uint64_t key = 0,
            std::source_location loc = std::source_location::current());

// Unset members take the theme's card style, then the theme's own values.
struct Card_Opts {
    std::optional<Space> gap, padding;
    std::optional<Align> align;  // Stretch when unset
    float width = 0, height = 0, flex = 0;
    float max_width = 0, max_height = 0;
    std::optional<Elevation_Level> elevation;
    bool glass = false;  // the panel material of the theme's glass level
    Vec2 offset;
};
Node card(Ui& ui, const Card_Opts& o = {}, std::uint64_t key = 0,
          std::source_location loc = std::source_location::current());

}  // namespace veska
