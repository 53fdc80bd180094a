// Text layers drawn again from their properties: each stale layer typeset with the
// toolkit's text engine into a coverage mask that the document paints in the layer's colour.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory_resource>
#include <vector>

#include "apps/veska_paint/core/state.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/rich/document.hpp"
#include "veska/text/typeset.hpp"

namespace veska_paint {

namespace {

// Typesets the layer's text and fills its coverage; false draws the layer empty.
bool text_cover(veska::Tree& fonts, const imagecore::Text_Props& t, std::pmr::memory_resource* arena,
                std::pmr::vector<std::uint8_t>& alpha, veska::Mask& out) {
    const std::string_view text = imagecore::text_of(t);
    if (text.empty()) return false;
    veska::Typeset_Options o;
    o.family = imagecore::family_of(t);
    o.size = t.size;
    o.weight = t.weight;
    o.italic = t.italic;
    o.align = veska::Text_Align(std::min<std::uint8_t>(t.align, 2));
    o.tracking = t.tracking;
    o.line = t.line > 0 ? t.size * t.line : 0;
    o.width = t.width;
    veska::Typeset ts;
    if (!veska::typeset(fonts, text, o, arena, ts)) return false;
    // The box keeps at least one spare pixel around the ink. Ink from 10.8 to 31.0 gives x = 9 and
    // w = 21 + 3 = 24, so the mask spans 9 to 33.
    const double x = std::floor(double(t.at[0]) + ts.ink.x) - 1, y = std::floor(double(t.at[1]) + ts.ink.y) - 1;
    const double w = std::max(std::ceil(double(ts.ink.w)) + 3, 1.0), h = std::max(std::ceil(double(ts.ink.h)) + 3, 1.0);
    constexpr double side = std::numeric_limits<int>::max();
    // Checked in double before the casts below, since turning an out-of-range double into an int
    // is undefined. NaN fails these comparisons too, and the layer is then drawn empty.
    const bool fits = std::isfinite(x) && std::isfinite(y) && std::abs(x) < side && std::abs(y) < side && w < side &&
                      h < side && w * h < double(std::numeric_limits<std::int32_t>::max());
    if (fits) {
        alpha.assign(std::size_t(w * h), 0);
        out = {.origin = {int(x), int(y)}, .size = {int(w), int(h)}, .alpha = alpha};
        veska::typeset_cover(ts, out, t.at);
        veska::typeset_color(ts, nullptr, &out, t.at, 1);
    }
    // Reached whether or not the mask fits, so a finished typeset is released on both paths.
    veska::typeset_destroy(ts);
    return fits;
}

}  // namespace

// Works through the stack from its start and stops after text_render_limit layers; those still
// stale wait for a later call. Layers that come out empty count towards the limit and the result
// too.
std::int64_t text_render_doc(imagecore::Document& doc, veska::Tree* fonts) {
    if (!fonts) return 0;
    std::int64_t drawn = 0;
    for (const imagecore::Stack_Entry& e : doc.stack) {
        if (drawn >= text_render_limit) break;
        const imagecore::Layer* l = imagecore::layer(doc, e.id);
        if (!l || !imagecore::text_stale(*l)) continue;
        // Glyph paths and the mask of one layer come from one arena, freed at once.
        std::pmr::monotonic_buffer_resource arena(1 << 20);
        // Declared after the arena, so it is destroyed before the memory it lives in.
        std::pmr::vector<std::uint8_t> alpha(&arena);
        veska::Mask mask;
        const bool covered = text_cover(*fonts, l->props.text, &arena, alpha, mask);
        // A null mask reports the layer as drawn with nothing in it, which is how empty text and
        // oversized boxes end.
        imagecore::text_drawn(doc, e.id, covered ? &mask : nullptr);
        ++drawn;
    }
    return drawn;
}

// Looks for a visible text layer under the point, topmost first, and opens it for typing. Where
// there is none, it adds a new layer at the point.
void text_press(State& s, std::array<float, 2> at) {
    if (!s.doc) return;
    imagecore::Document& doc = *s.doc;
    for (auto e = doc.stack.rbegin(); e != doc.stack.rend(); ++e) {
        const imagecore::Layer* l = imagecore::layer(doc, e->id);
        if (!l || l->kind != imagecore::Layer_Kind::Text || !l->props.visible) continue;
        const imagecore::Rect& r = l->drawn_rect;
        // The right and bottom edges are outside: x 10 with width 5 takes 10 up to, but not
        // including, 15.
        if (at[0] >= float(r.x) && at[0] < float(r.x + r.w) && at[1] >= float(r.y) && at[1] < float(r.y + r.h)) {
            doc.active = e->id;
            text_session(s);
            return;
        }
    }
    // Inside an edit that is already open, the new layer joins that edit; otherwise the begin and
    // end here make one of their own.
    const bool own_edit = doc.history.depth == 0;
    if (own_edit) imagecore::edit_begin(doc, "New Text Layer");
    const auto id = imagecore::layer_add(doc, imagecore::Layer_Kind::Text, "Text");
    if (id) {
        imagecore::Text_Props& t = imagecore::layer(doc, *id)->props.text;
        const auto c = stored(s, s.fg);
        // A twelfth of the shorter side, but at least 8: a 400 by 300 picture gives 25, a 60 by 60
        // one gives 8 rather than 5.
        t.size = std::max(std::round(float(std::min(doc.size[0], doc.size[1])) / 12), 8.0f);
        t.weight = 400;
        t.colour = {c[0], c[1], c[2], 1};
        t.at = at;
        imagecore::family_set(t, s.font_family);
    }
    if (own_edit) imagecore::edit_end(doc);
    if (id) text_session(s);
}

void text_load(State& s, const imagecore::Layer& l) {
    // The deleter runs document_destroy before delete, so the last holder of the pointer releases
    // the contents as well as the object.
    s.text_doc = std::shared_ptr<veska::Document>(new veska::Document(veska::document_make(imagecore::text_of(l.props.text))),
                                                  [](veska::Document* d) {
                                                      veska::document_destroy(d);
                                                      delete d;
                                                  });
    // text_render and text_editor_box compare against this id to tell whether the editor still
    // belongs to a layer.
    s.text_loaded = l.id;
    s.text_synced = imagecore::text_of(l.props.text);
    s.text_serial += 1;
}

// Works on the active layer, so callers set doc.active first. It does nothing unless that is a
// text layer.
void text_session(State& s) {
    if (!s.doc) return;
    const imagecore::Layer* l = imagecore::layer(*s.doc, s.doc->active);
    if (!l || l->kind != imagecore::Layer_Kind::Text) return;
    text_load(s, *l);
    s.text_focus = true;
    s.text_editing = true;
    s.view_version += 1;
}

std::optional<std::array<float, 4>> text_editor_box(const State& s) {
    if (!s.text_editing || !s.doc) return std::nullopt;
    const imagecore::Layer* l = imagecore::layer(*s.doc, s.text_loaded);
    if (!l || l->kind != imagecore::Layer_Kind::Text) return std::nullopt;
    const imagecore::Text_Props& t = l->props.text;
    const imagecore::Rect& r = l->drawn_rect;
    // Under the drawn words (or a line under where empty words start); above them when
    // there is no room below.
    const bool empty = imagecore::rect_empty(r);
    const std::array<float, 2> top{empty ? t.at[0] : float(r.x), empty ? t.at[1] : float(r.y)};
    const float bottom = empty ? t.at[1] + t.size : float(r.y + r.h);
    // View points per picture pixel: zoom 2 on a device scale of 2 gives 1.
    const float per = effective_zoom(s) / device_scale(s);
    const auto c = effective_centre(s);
    const auto [w, h] = text_editor_size;
    const auto view_y = [&](float y) { return s.view_size[1] / 2 + (y - c[1]) * per; };
    float x = s.view_size[0] / 2 + (top[0] - c[0]) * per, y = view_y(bottom) + 6;
    // In a view 600 high, words ending at 560 put the box at 566; if it is taller than 34 it moves
    // above their top instead.
    if (y + h > s.view_size[1]) y = view_y(top[1]) - 6 - h;
    if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow; a
    // box wider than the view sits at 0.
    x = std::clamp(x, 0.0f, std::max(s.view_size[0] - w, 0.0f));
    y = std::clamp(y, 0.0f, std::max(s.view_size[1] - h, 0.0f));
    return std::array<float, 4>{x, y, w, h};
}

// Called by update after the handler and ahead of the composite, so that changed words show in the
// same frame.
void text_render(State& s) {
    // The editor closes once its layer is no longer the active text layer, or another
    // tool is chosen.
    if (s.text_editing) {
        const imagecore::Layer* l = s.doc ? imagecore::layer(*s.doc, s.doc->active) : nullptr;
        if (!l || l->id != s.text_loaded || l->kind != imagecore::Layer_Kind::Text || s.tool != Tool::Text) {
            s.text_editing = false;
            s.view_version += 1;
        }
    }
    if (s.doc) text_render_doc(*s.doc, s.fonts);
}

}  // namespace veska_paint
