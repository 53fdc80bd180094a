// The text and shape layers' settings: each change of the active layer one named step,
// every number held within its range on arrival.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using imagecore::Layer_Kind;

float held(float v, float lo, float hi) {
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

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
    imagecore::Shape_Props o{.kind = s.shape.kind, .radius = s.shape.radius, .fill_on = s.shape.fill_on,
                             .stroke_on = s.shape.stroke_on, .stroke_w = s.shape.stroke_w};
    change(o);
    s.shape = {.kind = o.kind, .fill_on = o.fill_on, .stroke_on = o.stroke_on, .stroke_w = o.stroke_w,
               .radius = o.radius};
    imagecore::Layer* l = active_of(s, Layer_Kind::Shape);
    if (!l) return;
    imagecore::Props p = l->props;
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
        s.font_open = m.open;
    }
    void operator()(msg::Font_Pick& m) {
        if (!active_of(s, Layer_Kind::Text)) return;
        text_change(s, "Font", [&](imagecore::Text_Props& t) { imagecore::family_set(t, m.family); });
        s.font_family = std::move(m.family);
        s.font_open = false;
    }
    void operator()(msg::Shape_Kind_Set& m) {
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

}  // namespace

void vector_msg(State& s, msg::Vector_Msg& m) {
    std::visit(Vector_Handle{s}, m);
}

}  // namespace veska_paint
