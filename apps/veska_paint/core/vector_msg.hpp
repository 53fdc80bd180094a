// The text and shape layers' settings, carried in the program's message as one
// alternative (`msg::Vector`), so that adding one here leaves the program's other
// visitors alone.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "apps/imagecore/imagecore.hpp"

namespace veska_paint {

// What a new shape starts with; the same settings of an active shape layer follow them.
struct Shape_Options {
    imagecore::Shape_Kind kind = imagecore::Shape_Kind::Rectangle;
    bool fill_on = true, stroke_on = false;
    float stroke_w = 2;  // 0..500
    float radius = 8;    // 0..1000
};

namespace msg {
// The active text layer's style.
struct Text_Size {
    float size;
};
struct Text_Bold {
    bool on;
};
struct Text_Italic {
    bool on;
};
struct Text_Align {
    int align;
};
struct Text_Line {
    float line;
};
// The text takes the foreground colour.
struct Text_Colour {};
struct Font_Open {
    bool open;
};
struct Font_Pick {
    std::string family;
};
// The options for new shapes, and the active shape layer's.
struct Shape_Kind_Set {
    imagecore::Shape_Kind kind;
};
struct Shape_Fill_Set {
    bool on;
};
struct Shape_Stroke_Set {
    bool on;
};
struct Shape_Width_Set {
    float width;
};
struct Shape_Radius_Set {
    float radius;
};
// The active shape's fill takes the foreground colour, or its stroke the background one.
struct Shape_Colours {
    bool fill;
};
// The active text or shape layer becomes a pixel layer.
struct Rasterize {};
// The text panel's words changed: the active text layer takes them.
struct Text_Edit {};
// The font list's filter text.
struct Font_Filter {
    std::string text;
};
using Vector_Msg = std::variant<Text_Size, Text_Bold, Text_Italic, Text_Align, Text_Line, Text_Colour, Font_Open,
                                Font_Pick, Shape_Kind_Set, Shape_Fill_Set, Shape_Stroke_Set, Shape_Width_Set,
                                Shape_Radius_Set, Shape_Colours, Rasterize, Text_Edit, Font_Filter>;
struct Vector {
    Vector_Msg m;
};
}  // namespace msg

}  // namespace veska_paint
