// The text and shape layers' settings: each change of the active layer one named step,
// every number held within its range on arrival.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/veska_paint/core/state.hpp"
#include "veska/rich/document.hpp"

namespace veska_paint {

namespace {

using imagecore::Layer_Kind;

// Handles each message for the text and shape layers and the drag that draws a new shape. A
// message arrives at vector_msg, is dispatched to Vector_Handle, and changes a copy of the active
// layer's properties, which imagecore::layer_set then puts in place under a step name. Shape
// settings are also kept in s.shape, so a later shape starts with them. Drawing runs from
// shape_press through shape_drag to shape_release, sharing shape_from and shape_to. Numbers pass
// through held, which turns NaN into the low bound because std::clamp would let it through.
float held(float v, float lo, float hi) {
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// A result other than null also proves that s.doc is set, so callers dereference s.doc without a
// second test.
imagecore::Layer* active_of(State& s, Layer_Kind kind) {
    if (!s.doc) return nullptr;
    imagecore::Layer* l = imagecore::layer(*s.doc, s.doc->active);
    return l && l->kind == kind ? l : nullptr;
}

// Changes the active text layer's properties as one step.
template <class F>
void text_change(State& s, std::string_view step, F change) {
    imagecore::Layer* l = active_of(s, Layer_Kind::Text);
    if (!l) return;
    imagecore::Props p = l->props;
    change(p.text);
    imagecore::layer_set(*s.doc, l->id, p, step, 0);
}

// Sets a shape option and, on an active shape layer, the same property.
template <class F>
void shape_change(State& s, F change) {
    // Only these five settings travel back into s.shape; anything else `change` wrote to `o` would
    // be lost.
    imagecore::Shape_Props o{.kind = s.shape.kind, .radius = s.shape.radius, .fill_on = s.shape.fill_on,
                             .stroke_on = s.shape.stroke_on, .stroke_w = s.shape.stroke_w};
    change(o);
    s.shape = {.kind = o.kind, .fill_on = o.fill_on, .stroke_on = o.stroke_on, .stroke_w = o.stroke_w,
               .radius = o.radius};
    imagecore::Layer* l = active_of(s, Layer_Kind::Shape);
    if (!l) return;
    imagecore::Props p = l->props;
    // `change` runs a second time here, so it must not move from what it captured. The layer takes
    // just the one setting: a new width leaves an active ellipse an ellipse, whatever kind the
    // options hold.
    change(p.shape);
    imagecore::layer_set(*s.doc, l->id, p, "Shape", 0);
}

struct Vector_Handle {
    State& s;
    void operator()(msg::Text_Size& m) {
        text_change(s, "Text Size", [&](imagecore::Text_Props& t) { t.size = held(m.size, 1, 4000); });
    }
    void operator()(msg::Text_Bold& m) {
        text_change(s, "Text Weight", [&](imagecore::Text_Props& t) { t.weight = m.on ? 700 : 400; });
    }
    void operator()(msg::Text_Italic& m) {
        text_change(s, "Text Style", [&](imagecore::Text_Props& t) { t.italic = m.on; });
    }
    void operator()(msg::Text_Align& m) {
        // Clamped as an int before narrowing: 256 becomes 2, where narrowing first would wrap it
        // to 0.
        text_change(s, "Text Alignment", [&](imagecore::Text_Props& t) { t.align = std::uint8_t(std::clamp(m.align, 0, 2)); });
    }
    void operator()(msg::Text_Line& m) {
        text_change(s, "Line Spacing", [&](imagecore::Text_Props& t) { t.line = held(m.line, 0, 5); });
    }
    void operator()(msg::Text_Colour&) {
        const auto c = stored(s, s.fg);
        text_change(s, "Text Colour", [&](imagecore::Text_Props& t) { t.colour = {c[0], c[1], c[2], 1}; });
    }
    void operator()(msg::Font_Open& m) {
        if (!s.doc) return;
        // The filter is cleared only on the change from closed to open, so a repeated open message
        // keeps what was typed.
        if (m.open && !s.font_open) s.font_filter.clear();
        s.font_open = m.open;
    }
    void operator()(msg::Font_Filter& m) {
        if (s.doc) s.font_filter = std::move(m.text);
    }
    // The panel's words go to the layer they were loaded from, and to no other.
    void operator()(msg::Text_Edit&) {
        imagecore::Layer* l = active_of(s, Layer_Kind::Text);
        if (!l || !s.text_doc || s.text_loaded != l->id) return;
        imagecore::Props p = l->props;
        imagecore::text_set(p.text, veska::document_text(*s.text_doc));
        // Read back from the properties after the set, so the layer's name and text_synced follow
        // the text the layer holds, not the panel's copy.
        const std::string_view kept = imagecore::text_of(p.text);
        // The layer is named after its first line, cut by cut_at_char with a limit of 40.
        // "Hello\nWorld" gives "Hello"; a text that starts with a line break keeps the old name.
        if (const std::string_view first = kept.substr(0, kept.find('\n')); !first.empty())
            p.name = std::string(imagecore::cut_at_char(first, 40));
        // The layer's id fills the high half and the serial the low half: id 3 with serial 5 gives
        // 12884901893. The cast to 32 bits keeps a negative serial from spilling into the id.
        const std::uint64_t key = std::uint64_t(l->id) << 32 | std::uint32_t(s.text_serial);
        imagecore::layer_set(*s.doc, l->id, p, "Edit Text", key);
        s.text_synced = kept;
    }
    void operator()(msg::Font_Pick& m) {
        // text_change would return silently without a text layer, but the lines after it would
        // still replace font_family and close the list.
        if (!active_of(s, Layer_Kind::Text)) return;
        text_change(s, "Font", [&](imagecore::Text_Props& t) { imagecore::family_set(t, m.family); });
        // Moved only after the change above has read the name.
        s.font_family = std::move(m.family);
        s.font_open = false;
    }
    void operator()(msg::Shape_Kind_Set& m) {
        // Kinds above 4 become 4, the last index of SHAPE_NAMES.
        const auto k = imagecore::Shape_Kind(std::min<std::uint8_t>(std::uint8_t(m.kind), 4));
        shape_change(s, [&](imagecore::Shape_Props& p) { p.kind = k; });
    }
    void operator()(msg::Shape_Fill_Set& m) {
        shape_change(s, [&](imagecore::Shape_Props& p) { p.fill_on = m.on; });
    }
    void operator()(msg::Shape_Stroke_Set& m) {
        shape_change(s, [&](imagecore::Shape_Props& p) { p.stroke_on = m.on; });
    }
    void operator()(msg::Shape_Width_Set& m) {
        shape_change(s, [&](imagecore::Shape_Props& p) { p.stroke_w = held(m.width, 0, 500); });
    }
    void operator()(msg::Shape_Radius_Set& m) {
        shape_change(s, [&](imagecore::Shape_Props& p) { p.radius = held(m.radius, 0, 1000); });
    }
    // Colours aren't part of s.shape, so this changes the layer alone and skips shape_change.
    // Giving a colour also turns that fill or stroke on.
    void operator()(msg::Shape_Colours& m) {
        imagecore::Layer* l = active_of(s, Layer_Kind::Shape);
        if (!l) return;
        imagecore::Props p = l->props;
        const auto c = stored(s, m.fill ? s.fg : s.bg);
        if (m.fill) {
            p.shape.fill = {c[0], c[1], c[2], 1};
            p.shape.fill_on = true;
        } else {
            p.shape.stroke = {c[0], c[1], c[2], 1};
            p.shape.stroke_on = true;
        }
        imagecore::layer_set(*s.doc, l->id, p, "Shape", 0);
    }
    void operator()(msg::Rasterize&) {
        if (s.doc) imagecore::rasterize(*s.doc, s.doc->active);
    }
};

// Indexed by the kind's number, so the order must match imagecore::Shape_Kind.
constexpr std::string_view SHAPE_NAMES[] = {"Rectangle", "Rounded Rectangle", "Ellipse", "Line", "Arrow"};

bool is_line(imagecore::Shape_Kind k) {
    return k == imagecore::Shape_Kind::Line || k == imagecore::Shape_Kind::Arrow;
}

}  // namespace

// Turns the end point to the nearest multiple of 45 degrees about `from` and keeps the length:
// from (0, 0), the point (10, 2) becomes about (10.2, 0). Equal points give `from` back.
std::array<float, 2> snap_45(std::array<float, 2> from, std::array<float, 2> to) {
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    const float quarter = std::numbers::pi_v<float> / 4;
    const float angle = std::round(std::atan2(dy, dx) / quarter) * quarter, length = std::hypot(dx, dy);
    return {from[0] + length * std::cos(angle), from[1] + length * std::sin(angle)};
}

void shape_press(State& s, std::array<float, 2> at) {
    s.drag = Canvas_Drag::Shape;
    s.shape_preview = true;
    // Both ends start at the same point, so a click without a drag has no size and shape_release
    // adds nothing.
    s.shape_from = s.shape_to = at;
    s.view_version += 1;
}

void shape_drag(State& s, std::array<float, 2> at, veska::Mods mods) {
    s.shape_to = at;
    if (mods.has(veska::Mod::Shift)) {
        if (is_line(s.shape.kind)) {
            s.shape_to = snap_45(s.shape_from, at);
        } else {
            const float dx = at[0] - s.shape_from[0], dy = at[1] - s.shape_from[1];
            // The longer side sets both, each keeping its own direction: a drag of (10, -4) gives
            // (10, -10).
            const float side = std::max(std::abs(dx), std::abs(dy));
            s.shape_to = {s.shape_from[0] + std::copysign(side, dx), s.shape_from[1] + std::copysign(side, dy)};
        }
    }
    s.view_version += 1;
}

void shape_release(State& s) {
    // The preview ends before the early returns, so a drag that makes no layer still clears it.
    s.shape_preview = false;
    s.view_version += 1;
    if (!s.doc) return;
    const float dx = s.shape_to[0] - s.shape_from[0], dy = s.shape_to[1] - s.shape_from[1];
    // One side of a pixel or more is enough, which lets a level line through. Written as a
    // negation so that NaN distances are refused too.
    if (!(std::abs(dx) >= 1 || std::abs(dy) >= 1)) return;
    imagecore::Document& doc = *s.doc;
    const Shape_Options& o = s.shape;
    // Inside an edit that is already open, the new layer joins it, and closing is left to whoever
    // opened it.
    const bool own_edit = doc.history.depth == 0;
    if (own_edit) imagecore::edit_begin(doc, "New Shape Layer");
    if (auto id = imagecore::layer_add(doc, Layer_Kind::Shape, SHAPE_NAMES[std::min<std::size_t>(std::size_t(o.kind), 4)])) {
        imagecore::Shape_Props& p = imagecore::layer(doc, *id)->props.shape;
        const auto fg = stored(s, s.fg), bg = stored(s, s.bg);
        // Lines and arrows are drawn by their stroke: it takes the foreground colour and is on
        // whatever the option says. Other shapes fill with the foreground and stroke with the
        // background.
        const bool line = is_line(o.kind);
        const auto outline = line ? fg : bg;
        p = {.kind = o.kind,
             .a = s.shape_from,
             .b = s.shape_to,
             .radius = o.radius,
             .fill_on = o.fill_on,
             .fill = {fg[0], fg[1], fg[2], 1},
             .stroke_on = o.stroke_on || line,
             .stroke = {outline[0], outline[1], outline[2], 1},
             .stroke_w = o.stroke_w};
        imagecore::shape_sound(p);
    }
    // Outside the test above, so the edit is closed even when no layer could be added.
    if (own_edit) imagecore::edit_end(doc);
}

// The message is taken by mutable reference because the font handlers move strings out of it. A
// new alternative in Vector_Msg won't compile until Vector_Handle accepts it.
void vector_msg(State& s, msg::Vector_Msg& m) {
    std::visit(Vector_Handle{s}, m);
}

}  // namespace veska_paint
