// The update step: every message to its arm, then the render pass. Here are the arms of
// the tools, brush, colours, selection, theme, undo and redo, layers and the viewport, and
// the canvas's pointer samples.
#include <algorithm>
#include <cmath>
#include <limits>

#include "apps/veska_sketch/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_sketch {

namespace {

// Indices arrive in messages and -1 stands for none in renaming and deleting, so this check must
// come before any cast to std::size_t.
bool valid_layer(const State& s, int i) {
    return i >= 0 && i < int(s.doc.layers.size());
}

// The index of the layer with run-time id `id`, from the bottom; -1 for none.
int layer_index(const State& s, int id) {
    // layer_ids runs parallel to doc.layers, so a position found here is also the layer's index.
    // Code that adds, moves or removes a layer must change both vectors alike.
    auto it = std::ranges::find(s.layer_ids, id);
    return it == s.layer_ids.end() ? -1 : int(it - s.layer_ids.begin());
}

// The history holds layer ids, not strokes: an entry means the last stroke of that layer. With
// strokes on layers A, B, A the list is A, B, A, and undoing takes the last of A, then that of B,
// then the first of A.
void undo(State& s) {
    // The stroke in progress is the last on its layer and stroke_add appends to that last stroke.
    // Taking it away mid-stroke would send further samples into the stroke before it.
    if (s.undo.empty() || s.drawing) return;
    int id = s.undo.back();
    s.undo.pop_back();
    int i = layer_index(s, id);
    if (i < 0 || s.doc.layers[std::size_t(i)].strokes.empty()) return;
    auto& strokes = s.doc.layers[std::size_t(i)].strokes;
    s.redo.push_back({.layer_id = id, .stroke = std::move(strokes.back())});
    strokes.pop_back();
    s.dirty = s.stale = true;
}

// Pushes the undo entry itself instead of calling record_stroke, which would empty the rest of the
// redo list. The layer's visibility and the active layer play no part.
void redo(State& s) {
    if (s.redo.empty() || s.drawing) return;
    Edit e = std::move(s.redo.back());
    s.redo.pop_back();
    int i = layer_index(s, e.layer_id);
    if (i < 0) return;
    s.doc.layers[std::size_t(i)].strokes.push_back(std::move(e.stroke));
    s.undo.push_back(e.layer_id);
    s.dirty = s.stale = true;
}

void layer_add(State& s) {
    // The counter goes up before the name is made, so a stored 3 gives "Layer 4". The run-time id
    // has its own counter, and the two numbers may differ.
    s.doc.next_layer_id += 1;
    s.doc.layers.push_back({.name = std::format("Layer {}", s.doc.next_layer_id), .visible = true, .strokes = {}});
    s.layer_ids.push_back(++s.last_layer_id);
    s.doc.active = int(s.doc.layers.size()) - 1;
    s.dirty = true;
}

// Swaps two layers, so a step larger than 1 would exchange the ends and leave those between in
// place. A target outside the list changes nothing.
void layer_move(State& s, int i, int by) {
    int j = i + by;
    if (!valid_layer(s, i) || !valid_layer(s, j)) return;
    std::swap(s.doc.layers[std::size_t(i)], s.doc.layers[std::size_t(j)]);
    std::swap(s.layer_ids[std::size_t(i)], s.layer_ids[std::size_t(j)]);
    // The active layer is kept as an index, so it has to follow its layer when either of the two
    // swapped is the active one.
    if (s.doc.active == i)
        s.doc.active = j;
    else if (s.doc.active == j)
        s.doc.active = i;
    s.dirty = true;
}

void rename_done(State& s, std::string_view name) {
    // The rename is closed before any check, so it ends even when the name is refused, and a
    // second call finds -1 and does nothing.
    int i = std::exchange(s.renaming, -1);
    if (!valid_layer(s, i)) return;
    constexpr std::string_view space = " \t\n\r\f\v";
    std::size_t a = name.find_first_not_of(space);
    if (a == std::string_view::npos) return;
    // Both ends are inclusive, hence the + 1: for "  Sky \t" the first is 2 and the last 4, which
    // gives length 3.
    std::string_view t = name.substr(a, name.find_last_not_of(space) - a + 1);
    Layer& l = s.doc.layers[std::size_t(i)];
    if (t == l.name) return;
    l.name = std::string(t);
    s.dirty = true;
}

void layer_delete(State& s) {
    int i = std::exchange(s.deleting, -1);
    // Checked here as well as when the question was asked, so that the document keeps at least one
    // layer.
    if (!valid_layer(s, i) || s.doc.layers.size() < 2) return;
    int id = s.layer_ids[std::size_t(i)];
    // Entries of the deleted layer leave both lists. Otherwise undo and redo would spend a step on
    // a layer that layer_index no longer finds.
    std::erase(s.undo, id);
    std::erase_if(s.redo, [&](const Edit& e) { return e.layer_id == id; });
    // Must come before the erase, while the index still names this layer.
    layer_free(s.doc.layers[std::size_t(i)]);
    s.doc.layers.erase(s.doc.layers.begin() + i);
    s.layer_ids.erase(s.layer_ids.begin() + i);
    // The size is already the new one. Active 2 with layer 0 deleted becomes 1, the same layer.
    // Active 2 deleted from three layers becomes 1, the one below. Active 0 deleted stays 0, now
    // the layer that was above.
    if (s.doc.active > i || s.doc.active >= int(s.doc.layers.size())) s.doc.active = std::max(s.doc.active - 1, 0);
    s.dirty = true;
}

// Stores the values unchecked, so callers must pass a zoom above zero: to_drawing and zoom_about
// divide by it.
void set_zoom(State& s, float zoom, Vec2f offset) {
    s.doc.viewport_zoom = zoom;
    s.doc.viewport_offset = offset;
}

// Undoes canvas = drawing × zoom + offset. At zoom 2 with offset (30, 20), canvas (40, 30) is
// drawing (5, 5).
Vec2f to_drawing(const State& s, veska::Vec2 p) {
    float z = s.doc.viewport_zoom;
    return {(p.x - s.doc.viewport_offset[0]) / z, (p.y - s.doc.viewport_offset[1]) / z};
}

}  // namespace

// Strokes on hidden layers count too, unlike in drawing_bounds.
bool has_strokes(const Doc& doc) {
    return std::ranges::any_of(doc.layers, [](const Layer& l) { return !l.strokes.empty(); });
}

// Keeps the list newest first and without duplicates among its used entries.
void promote_recent(Brush& b, const Color& c) {
    // The count bounds the iterators below, so a value outside 0 to 6 must not get through.
    int n = std::clamp(b.recent_count, 0, 6);
    auto first = b.recent_colors.begin();
    auto it = std::find(first, first + n, c);
    if (it != first + n) {
        // Turns just the part up to the match: A, B, C, D with C picked becomes C, A, B, D.
        std::rotate(first, it, it + 1);
        return;
    }
    // Moves entries one to five along by one and brings the sixth to the front, where the next
    // line overwrites it.
    std::rotate(first, first + 5, first + 6);  // the sixth falls off the end
    b.recent_colors[0] = c;
    b.recent_count = std::min(n + 1, 6);
}

// Needs a valid active layer, which stroke_begin has checked. A new stroke makes the undone ones
// unreachable, so redo is emptied.
void record_stroke(State& s) {
    s.redo.clear();
    s.undo.push_back(s.layer_ids[std::size_t(s.doc.active)]);
    s.dirty = true;
}

// Puts the new stroke into the active layer at once with its first sample, so it is part of the
// document while being drawn and stroke_add can extend it in place. Returns false, with document,
// brush and history unchanged, when there is no valid active layer or it is hidden.
bool stroke_begin(State& s, Vec2f at, float pressure, bool eraser_end) {
    if (!valid_layer(s, s.doc.active)) return false;
    Layer& layer = s.doc.layers[std::size_t(s.doc.active)];
    if (!layer.visible) {
        constexpr std::string_view hidden = "This layer's hidden: show it to draw on it.";
        // Compares by text, so repeated presses on a hidden layer do not stack up the same toast.
        if (std::ranges::none_of(s.toasts, [&](const Toast& t) { return t.text == hidden; })) toast(s, hidden, false);
        return false;
    }
    bool erasing = eraser_end || s.brush.kind == Brush_Kind::Eraser;
    Color c = erasing ? ERASER_COLOR : s.brush.color;
    if (!erasing) promote_recent(s.brush, c);
    bool lock = s.brush.thickness_lock;
    Stroke st{.color = c,
              .width = lock ? s.brush.size : s.brush.size / s.doc.viewport_zoom,
              .screen_constant = lock,
              .kind = s.brush.kind,
              .pressure_curve = s.brush.pressure_curve,
              .samples = {}};
    st.samples.reserve(8);
    st.samples.push_back({at, pressure});
    layer.strokes.push_back(std::move(st));
    record_stroke(s);
    s.doc_version += 1;
    s.stroke_layer_id = s.layer_ids[std::size_t(s.doc.active)];
    s.drawing = true;
    return true;
}

namespace {

// Appends a sample to the stroke in progress unless it repeats the last position exactly.
void stroke_add(State& s, Vec2f at, float pressure) {
    // An active layer changed in mid-stroke would redirect the samples, since the stroke is found
    // through the active index and not through stroke_layer_id.
    if (!valid_layer(s, s.doc.active)) return;
    auto& strokes = s.doc.layers[std::size_t(s.doc.active)].strokes;
    if (strokes.empty()) return;
    auto& samples = strokes.back().samples;
    if (samples.empty() || samples.back().pos != at) samples.push_back({at, pressure});
}

// The order of the branches is the priority: the middle button pans whatever is held, then for the
// left button Space wins over Z, and Z over the tool.
void press(State& s, const veska::Pointer_Sample& p, Vec2f at, float pressure) {
    s.pointer_inside = true;
    if (p.button == veska::Mouse_Button::Middle) {
        // Ends a stroke in progress without a further sample. The stroke stays in the layer with
        // its undo entry.
        s.drawing = false;
        s.panning = true;
    } else if (p.button != veska::Mouse_Button::Left) {
    } else if (s.space_held) {
        s.drawing = false;
        s.panning = true;
    } else if (s.z_held) {
        s.drawing = false;
        s.zoom_dragging = true;
        // Kept in canvas pixels, as zoom_about expects, and fixed for the whole drag so that the
        // drawing grows around the pressed point.
        s.zoom_anchor = {p.pos.x, p.pos.y};
    } else if (s.tool == Tool::Select) {
        s.has_selection = false;
        s.selecting = true;
        // Kept in drawing units, so the selection stays on the same part of the drawing when the
        // view moves.
        s.sel_start = s.sel_end = at;
    } else {
        stroke_begin(s, at, pressure, p.tool == veska::Pen_Tool::Eraser);
    }
}

void release(State& s, const veska::Pointer_Sample& p, Vec2f at, float pressure) {
    bool left = p.button == veska::Mouse_Button::Left;
    if (s.panning) {
        if (left || p.button == veska::Mouse_Button::Middle) s.panning = false;
    } else if (s.zoom_dragging) {
        if (left) s.zoom_dragging = false;
    } else if (s.selecting) {
        if (!left) return;
        s.selecting = false;
        s.sel_end = at;
        float z = s.doc.viewport_zoom;
        // Multiplying by the zoom turns the sides back into screen pixels, so the least drag is 4
        // × 4 pixels at any zoom.
        s.has_selection = std::abs(s.sel_end[0] - s.sel_start[0]) * z >= 4 &&
                          std::abs(s.sel_end[1] - s.sel_start[1]) * z >= 4;
    } else if (s.drawing && left) {
        stroke_add(s, at, pressure);
        s.drawing = false;
    }
}

}  // namespace

void canvas_samples(State& s, const msg::Canvas_Samples& m) {
    if (m.size.x > 0 && m.size.y > 0) s.area = {m.size.x, m.size.y};
    for (const veska::Pointer_Sample& p : m.ps) {
        // Worked out anew for each sample, because a pan or zoom earlier in the same batch has
        // already changed the viewport.
        Vec2f at = to_drawing(s, p.pos);
        float pressure = p.tool == veska::Pen_Tool::Mouse ? 0.5f : std::clamp(p.pressure, 0.0f, 1.0f);
        // std::clamp lets NaN through, since its comparisons with NaN are false, so it is caught
        // afterwards.
        if (std::isnan(pressure)) pressure = 0.5f;
        Vec2f before = s.last_pointer;
        switch (p.kind) {
            case veska::Sample_Kind::Press:
                press(s, p, at, pressure);
                break;
            case veska::Sample_Kind::Move:
                if (s.panning) {
                    // The offset is in canvas pixels, so the travel is added without dividing by
                    // the zoom.
                    s.doc.viewport_offset[0] += p.pos.x - before[0];
                    s.doc.viewport_offset[1] += p.pos.y - before[1];
                } else if (s.zoom_dragging) {
                    zoom_about(s, s.zoom_anchor, std::pow(1.01f, before[1] - p.pos.y));
                } else if (s.selecting) {
                    s.sel_end = at;
                } else if (s.drawing) {
                    stroke_add(s, at, pressure);
                }
                break;
            case veska::Sample_Kind::Release:
                release(s, p, at, pressure);
                break;
            case veska::Sample_Kind::Enter:
                s.pointer_inside = true;
                break;
            case veska::Sample_Kind::Leave:
                s.pointer_inside = false;
                break;
        }
        // Set after the switch, since a move needs the previous position for its travel. It is set
        // for every kind of sample, so a drag starts counting from its press.
        s.last_pointer = {p.pos.x, p.pos.y};
    }
}

// Keeps the drawing point under canvas point a in place: that point is (a - o) / z, and the new
// offset is a minus nz times it. From zoom 1 and offset 0, a factor of 1.25 about 400 gives 400 -
// 500 = -100. At a zoom limit nz equals z and the offset stays, apart from rounding.
void zoom_about(State& s, Vec2f a, float f) {
    float z = s.doc.viewport_zoom;
    float nz = std::clamp(z * f, zoom_min, zoom_max);
    // An infinite product is clamped to a limit, but NaN passes through the clamp and would spoil
    // the zoom and the offset for good.
    if (!std::isfinite(nz)) return;
    Vec2f o = s.doc.viewport_offset;
    set_zoom(s, nz, {a[0] - nz * (a[0] - o[0]) / z, a[1] - nz * (a[1] - o[1]) / z});
}

void canvas_scroll(State& s, const veska::Scroll& sc) {
    Vec2f at{sc.pos.x, sc.pos.y};
    if (!sc.precise) {
        // Negative steps zoom in: -2 gives 1.15² = 1.3225.
        if (sc.steps[1] != 0) zoom_about(s, at, std::pow(1.15f, -float(sc.steps[1])));
    } else if (sc.mods.has(veska::Mod::Ctrl)) {
        // A precise delta of 48 counts as much as one wheel step, the same scale canvas_pinch
        // uses.
        zoom_about(s, at, std::pow(1.15f, -sc.delta.y / 48));
    } else {
        s.doc.viewport_offset[0] -= sc.delta.x;
        s.doc.viewport_offset[1] -= sc.delta.y;
    }
}

void canvas_pinch(State& s, float amount) {
    // last_pointer keeps its value after the pointer leaves, so the centre of the area is used
    // then instead of a stale position.
    Vec2f at = s.pointer_inside ? s.last_pointer : Vec2f{s.area[0] * 0.5f, s.area[1] * 0.5f};
    zoom_about(s, at, std::pow(1.15f, amount / 48));
}

// With no samples on visible layers the start values remain and left stays greater than right.
// Callers must test for that before using the box.
Bounds drawing_bounds(const Doc& doc) {
    constexpr float big = std::numeric_limits<float>::max();
    Bounds b{big, big, -big, -big};
    for (const Layer& l : doc.layers) {
        if (!l.visible) continue;
        for (const Stroke& st : l.strokes) {
            // A screen-constant width is in pixels and has no fixed size in drawing units, so such
            // a stroke counts by its sample points alone.
            float h = st.screen_constant ? 0 : st.width * 0.5f;
            for (const Sample& sm : st.samples) {
                b.left = std::min(b.left, sm.pos[0] - h);
                b.top = std::min(b.top, sm.pos[1] - h);
                b.right = std::max(b.right, sm.pos[0] + h);
                b.bottom = std::max(b.bottom, sm.pos[1] + h);
            }
        }
    }
    return b;
}

Viewport fit(const State& s, Vec2f area) {
    Bounds b = drawing_bounds(s.doc);
    if (b.left > b.right || !(area[0] > 0 && area[1] > 0)) return {};
    // A single dot has no extent, so the least side of 1 keeps the division below from dividing by
    // zero.
    float w = std::max(b.right - b.left, 1.0f), h = std::max(b.bottom - b.top, 1.0f);
    // Leaves 32 pixels free on each side, and the tighter axis decides: a unit box in 800 × 600
    // gives min(736, 536) = 536. An area below 64 pixels makes the quotient negative, and the
    // clamp lifts it to zoom_min.
    float z = std::clamp(std::min((area[0] - 64) / w, (area[1] - 64) / h), zoom_min, zoom_max);
    return {.offset = {area[0] * 0.5f - z * (b.left + b.right) * 0.5f, area[1] * 0.5f - z * (b.top + b.bottom) * 0.5f},
            .zoom = z,
            .valid = true};
}

Cmd update_inner(State& s, Msg& m) {
    Cmd out{};
    // File messages are tried first, and one that is taken there skips all the arms below.
    if (file_message(s, m, out)) return out;
    if (auto* cs = std::get_if<msg::Canvas_Samples>(&m)) {
        canvas_samples(s, *cs);
    } else if (auto* sc = std::get_if<msg::Canvas_Scroll>(&m)) {
        canvas_scroll(s, sc->sc);
    } else if (auto* pi = std::get_if<msg::Canvas_Pinch>(&m)) {
        canvas_pinch(s, pi->amount);
    } else if (auto* kh = std::get_if<msg::Key_Held>(&m)) {
        if (kh->k.key == veska::Key::Z) {
            s.z_held = kh->k.down;
            if (!kh->k.down) s.zoom_dragging = false;
        } else if (kh->k.key == veska::Key::Space) {
            s.space_held = kh->k.down;
        }
    } else if (std::holds_alternative<msg::Appearance_Changed>(m)) {
        veska::Theme t = veskatheme::tanvo_theme();
        // Themes are compared by name, so one with the same name is not replaced. The name must be
        // copied before the theme is moved from.
        if (t.name != s.theme_key) {
            s.theme_key = t.name;
            s.theme = std::move(t);
        }
    } else if (auto* ws = std::get_if<msg::Window_Scale>(&m)) {
        // The canvases are drawn again at the screen's own pixels.
        const float scale = std::isfinite(ws->scale) ? std::clamp(ws->scale, 1.0f, 8.0f) : 1.0f;
        if (scale != s.device_scale) {
            s.device_scale = scale;
            s.stale = true;
        }
    } else if (auto* td = std::get_if<msg::Toast_Done>(&m)) {
        std::erase_if(s.toasts, [&](const Toast& t) { return t.id == td->id; });
    } else if (auto* tp = std::get_if<msg::Tool_Pick>(&m)) {
        s.tool = tp->tool;
        s.drawing = false;
    } else if (auto* kp = std::get_if<msg::Kind_Pick>(&m)) {
        s.brush.kind = kp->kind;
        s.tool = Tool::Draw;
    } else if (auto* ss = std::get_if<msg::Size_Set>(&m)) {
        // NaN is tested first because std::clamp would hand it back unchanged.
        s.brush.size = std::isnan(ss->size) ? 1.0f : std::clamp(ss->size, 1.0f, 50.0f);
    } else if (auto* pp = std::get_if<msg::Pressure_Pick>(&m)) {
        s.brush.pressure_curve = PRESSURE_ORDER[std::size_t(std::clamp(pp->position, 0, 2))];
    } else if (std::holds_alternative<msg::Lock_Toggle>(m)) {
        s.brush.thickness_lock = !s.brush.thickness_lock;
    } else if (std::holds_alternative<msg::Grid_Toggle>(m)) {
        s.brush.grid_visible = !s.brush.grid_visible;
    } else if (std::holds_alternative<msg::Chrome_Toggle>(m)) {
        s.brush.chrome_visible = !s.brush.chrome_visible;
    } else if (auto* cl = std::get_if<msg::Colour_Set>(&m)) {
        s.brush.color = cl->c;
        if (s.brush.kind == Brush_Kind::Eraser) s.brush.kind = Brush_Kind::Pencil;
    } else if (auto* cr = std::get_if<msg::Colour_Recent>(&m)) {
        if (cr->index >= 0 && cr->index < std::min(s.brush.recent_count, 6))
            s.brush.color = s.brush.recent_colors[std::size_t(cr->index)];
        // Stands outside the index check: a pick beyond the list keeps the colour but still leaves
        // the eraser.
        if (s.brush.kind == Brush_Kind::Eraser) s.brush.kind = Brush_Kind::Pencil;
    } else if (std::holds_alternative<msg::Undo>(m)) {
        undo(s);
    } else if (std::holds_alternative<msg::Redo>(m)) {
        redo(s);
    } else if (std::holds_alternative<msg::Zoom_Reset>(m)) {
        set_zoom(s, 1, {0, 0});
        s.stale = true;
    } else if (std::holds_alternative<msg::Zoom_Fit>(m)) {
        Viewport v = fit(s, s.area);
        if (v.valid) set_zoom(s, v.zoom, v.offset);
        // Marked stale even when there is nothing to fit and the viewport stays as it was.
        s.stale = true;
    } else if (auto* zs = std::get_if<msg::Zoom_Step>(&m)) {
        // 0.8 is 1 / 1.25, so a step in and a step out cancel, apart from rounding and the zoom
        // limits.
        zoom_about(s, {s.area[0] * 0.5f, s.area[1] * 0.5f}, zs->direction > 0 ? 1.25f : 0.8f);
    } else if (std::holds_alternative<msg::Select_Clear>(m)) {
        s.has_selection = s.selecting = false;
    } else if (std::holds_alternative<msg::Escape>(m)) {
        // One press undoes one thing: the selection or its drag first, and the Select tool on the
        // next press.
        if (s.has_selection || s.selecting)
            s.has_selection = s.selecting = false;
        else if (s.tool == Tool::Select)
            s.tool = Tool::Draw;
    } else if (std::holds_alternative<msg::Layer_Add>(m)) {
        layer_add(s);
    } else if (auto* lp = std::get_if<msg::Layer_Pick>(&m)) {
        if (valid_layer(s, lp->index)) s.doc.active = lp->index;
    } else if (auto* lv = std::get_if<msg::Layer_Visible>(&m)) {
        if (valid_layer(s, lv->index)) {
            Layer& l = s.doc.layers[std::size_t(lv->index)];
            l.visible = !l.visible;
            s.dirty = s.stale = true;
        }
    } else if (auto* lm = std::get_if<msg::Layer_Move>(&m)) {
        layer_move(s, lm->i, lm->by);
    } else if (auto* lr = std::get_if<msg::Layer_Rename>(&m)) {
        if (valid_layer(s, lr->index)) {
            s.renaming = lr->index;
            veska::text_set(s.rename_text, s.doc.layers[std::size_t(lr->index)].name);
        }
    } else if (auto* rd = std::get_if<msg::Layer_Rename_Done>(&m)) {
        rename_done(s, rd->name);
    } else if (std::holds_alternative<msg::Layer_Rename_Cancel>(m)) {
        s.renaming = -1;
    } else if (auto* ad = std::get_if<msg::Layer_Ask_Delete>(&m)) {
        if (s.doc.layers.size() >= 2 && valid_layer(s, ad->index)) {
            s.deleting = ad->index;
            if (s.doc.layers[std::size_t(ad->index)].strokes.empty()) {
                Msg del{msg::Layer_Delete{}};
                // An empty layer is deleted without a question by running the delete message at
                // once. It reads the index just stored in deleting, and the recursion goes one
                // level deep.
                return update_inner(s, del);
            }
        }
    } else if (std::holds_alternative<msg::Layer_Delete>(m)) {
        layer_delete(s);
    } else if (auto* g = std::get_if<msg::Gpu_Ready>(&m)) {
        s.gpu = g->g;
        s.gpu_ready = s.stale = true;
    } else {
        export_message(s, m, out);
    }
    // Render_Tick and Render_More only drive the render pass.
    return out;
}

Cmd update(State& s, Msg m) {
    // The message is passed by reference because the render pass needs it afterwards. The arms
    // must run first, so that the pass sees the state they leave, with stale already set.
    Cmd first = update_inner(s, m);
    Cmd more{};
    render_pass(s, m, more);
    if (g_debug) {
        // Remembered between calls, so a line is printed just when it differs from the last one.
        // It is shared by all State objects in the process.
        static std::string last;
        std::string line = debug_line(s);
        if (line != last) {
            std::fprintf(stderr, "%s\n", line.c_str());
            last = std::move(line);
        }
    }
    // When the render pass asks for nothing, the arm's command is returned as it is, without a
    // batch around it.
    if (more.core.kind == veska::Cmd_Kind::None) return first;
    return veska::batch<Msg>(std::move(first), std::move(more));
}

}  // namespace veska_sketch
