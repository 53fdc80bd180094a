// The canvas's pointer input: samples mapped to picture pixels and handed to the tool in
// effect, the drags they start (strokes, pans, moves), the end of every stroke as one
// named step, Escape, and the pointer's look over the canvas.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

constexpr std::string_view outside_note =
    "Only what's selected can be painted. Select \u203a Deselect (Ctrl+D) lets go of the selection.";

// The zoom counts device pixels to a picture pixel; dividing by the device scale turns that into
// points, the unit of pointer positions. Zoom 2 at a device scale of 2 gives 1.
float points_per_pixel(const State& s) {
    return effective_zoom(s) / device_scale(s);
}

// Halves away from zero.
std::int64_t round_half_out(float v) {
    return std::int64_t(std::lround(v));
}

// Linear light to the sRGB curve: 0.5 becomes about 0.735. Negative input takes the straight
// branch, so pow never gets a negative base.
float to_srgb(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
}

void remember_colour(State& s) {
    std::array<float, 4> c{to_srgb(s.fg[0]), to_srgb(s.fg[1]), to_srgb(s.fg[2]), 1};
    // Removing near matches before the insert moves a colour used again to the front instead of
    // listing it twice. 0.002 is about half a step of an 8-bit channel.
    std::erase_if(s.recent_colours, [&](const std::array<float, 4>& e) {
        return std::abs(e[0] - c[0]) < 0.002f && std::abs(e[1] - c[1]) < 0.002f && std::abs(e[2] - c[2]) < 0.002f;
    });
    s.recent_colours.insert(s.recent_colours.begin(), c);
    if (s.recent_colours.size() > 8) s.recent_colours.resize(8);
}

// Runs one batch of samples against the state. s.drag says what a press started and outlives the
// batch, so that moves and releases in later batches find it; commands gather in `out`, in order,
// for canvas_samples to join.
struct Dispatch {
    State& s;
    std::vector<Cmd> out;

    void note(std::string_view text) { out.push_back(say(s, text)); }

    void press(const veska::Pointer_Sample& p, std::array<float, 2> at, float pressure) {
        if (s.drag != Canvas_Drag::None) return;  // a second button during a drag
        // A press on the editor over the canvas is the editor's.
        if (const auto e = text_editor_box(s); e && p.pos.x >= (*e)[0] && p.pos.x < (*e)[0] + (*e)[2] &&
                                               p.pos.y >= (*e)[1] && p.pos.y < (*e)[1] + (*e)[3])
            return;
        const Tool tool = tool_in_effect(s);
        // Tested ahead of the left-button check and the transform, so the middle button pans with
        // any tool and during a transform. The centre at the press is kept because `moved`
        // measures the pan from it.
        if (p.button == veska::Mouse_Button::Middle || tool == Tool::Hand) {
            s.drag = Canvas_Drag::Pan;
            s.pan_from = {p.pos.x, p.pos.y};
            s.pan_centre = effective_centre(s);
            return;
        }
        if (p.button != veska::Mouse_Button::Left) return;
        if (s.xf_active) {
            xf_press(s, {p.pos.x, p.pos.y}, at);
            s.drag = Canvas_Drag::Transform;
            return;
        }
        switch (tool) {
            case Tool::Brush:
            case Tool::Eraser:
                stroke_press(p, at, pressure, tool == Tool::Eraser);
                break;
            case Tool::Move:
                if (move_begin(*s.doc)) {
                    s.move_from = at;
                    s.drag = Canvas_Drag::Move;
                } else {
                    note(locked_why(s));
                }
                break;
            case Tool::Eyedropper:
                s.drag = Canvas_Drag::Pick;
                out.push_back(pick_at(s, at));
                break;
            case Tool::Clone:
            case Tool::Heal:
                // One repair at a time: a press while one runs is ignored.
                if (!s.fix_job && clone_press(s, p.mods, at, pressure)) s.drag = Canvas_Drag::Stroke;
                break;
            case Tool::Marquee:
            case Tool::Lasso:
                s.drag = Canvas_Drag::Select;
                select_press(s, p, at);
                break;
            case Tool::Zoom:
                zoom_preset(s, !s.alt_held, {p.pos.x, p.pos.y});
                break;
            case Tool::Object:
                out.push_back(object_click(s, at, p.mods));
                break;
            case Tool::Remove: {
                // Magic Erase's marks, taken away at the release.
                if (s.fix_job) break;
                const Brush b{.size = s.brush_size, .hardness = std::max(s.brush_hardness, 0.6f), .flow = 1.0f,
                              .spacing = 0.1f};
                if (!stroke_begin(*s.doc, b, false, false, {0.9f, 0.15f, 0.2f, 1.0f}, 0.55f)) {
                    note(locked_why(s));
                    break;
                }
                s.drag = Canvas_Drag::Stroke;
                stroke_to(*s.doc, at, 1.0f);
                break;
            }
            case Tool::Wand:
            case Tool::Bucket:
                out.push_back(flood_start(s, tool == Tool::Wand ? Flood_For::Wand : Flood_For::Bucket, p.mods, at));
                break;
            case Tool::Text:
                text_press(s, at);
                break;
            case Tool::Shape:
                shape_press(s, at);
                break;
            case Tool::Crop:
                s.drag = Canvas_Drag::Crop;
                crop_press(s, at);
                break;
            case Tool::Gradient:
                s.drag = Canvas_Drag::Gradient;
                s.gradient_preview = true;
                s.gradient_from = s.gradient_to = at;
                s.view_version += 1;
                break;
            default:
                break;
        }
    }

    void stroke_press(const veska::Pointer_Sample& p, std::array<float, 2> at, float pressure, bool eraser) {
        // The note is a hint, not a refusal: the stroke is still begun below.
        if (outside_selection(s, at)) note(outside_note);
        Brush b{.size = s.brush_size,
                .hardness = s.brush_hardness,
                .flow = s.brush_flow,
                .spacing = 0.1f,
                .angle = 0,
                .size_pressure = s.size_pressure,
                .flow_pressure = s.flow_pressure};
        // A pen's eraser end erases with the Brush tool in effect too.
        const bool erase = eraser || p.tool == veska::Pen_Tool::Eraser;
        // On a refusal no drag is set, so the moves that follow draw nothing.
        if (!stroke_begin(*s.doc, b, erase, s.on_mask, stored(s, s.fg), s.brush_opacity)) {
            note(locked_why(s));
            return;
        }
        s.drag = Canvas_Drag::Stroke;
        stroke_to(*s.doc, at, pressure);
    }

    void moved(const veska::Pointer_Sample& p, std::array<float, 2> at, float pressure) {
        switch (s.drag) {
            case Canvas_Drag::None: {
                if (s.selecting && s.poly_open) select_move(s, p, at);  // the polygon's rubber band
                const Tool tool = tool_in_effect(s);
                if (tool != Tool::Object && tool != Tool::Remove) break;
                // Where the hover preview is asked for.
                const bool on = at[0] >= 0 && at[1] >= 0 && at[0] < float(s.doc->size[0]) && at[1] < float(s.doc->size[1]);
                // {0, 0} is also a real picture position, so hover_valid has to be read to tell
                // the two cases apart.
                s.hover_at = on ? at : std::array<float, 2>{0, 0};
                s.hover_valid = on;
                break;
            }
            case Canvas_Drag::Select:
                select_move(s, p, at);
                break;
            case Canvas_Drag::Pick:
                out.push_back(pick_at(s, at));
                break;
            case Canvas_Drag::Transform:
                xf_drag(s, at, p.mods);
                break;
            case Canvas_Drag::Gradient:
                gradient_drag(s, at, p.mods);
                break;
            case Canvas_Drag::Shape:
                shape_drag(s, at, p.mods);
                break;
            case Canvas_Drag::Crop:
                crop_drag(s, at);
                break;
            case Canvas_Drag::Stroke:
                stroke_to(*s.doc, at, pressure);
                break;
            case Canvas_Drag::Pan: {
                const float per = points_per_pixel(s);
                // Stores the zoom in effect and calls off a pending fit, so that the position
                // panned to by hand stands.
                s.zoom = effective_zoom(s);
                s.fit_pending = false;
                const auto size = s.doc->size;
                for (int i = 0; i < 2; ++i) {
                    // The centre moves against the pointer and is worked out from the press, not
                    // from the last move, so errors don't build up. At 2 points a pixel, 100
                    // points to the right take a centre of 500 to 450. The clamp keeps the centre
                    // on the picture, and NaN becomes 0.
                    float c = s.pan_centre[i] - ((i ? p.pos.y : p.pos.x) - s.pan_from[i]) / per;
                    s.pan[i] = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, float(size[i]));
                }
                break;
            }
            case Canvas_Drag::Move: {
                Move& m = s.doc->move;
                // The offset is in whole pixels from the press: 0.4 rounds to 0 and 0.5 to 1. The
                // document is marked for redrawing just when the rounded value changes, not on
                // each sample.
                std::array<std::int64_t, 2> d{round_half_out(at[0] - s.move_from[0]),
                                              round_half_out(at[1] - s.move_from[1])};
                if (m.active && d != m.offset) {
                    m.offset = d;
                    s.doc->dirty = doc_rect(*s.doc);
                }
                break;
            }
            default:
                break;
        }
    }

    // Finishes whatever s.drag names. Each path then reaches the reset to None at the end, without
    // which `press` would ignore every later press.
    void released() {
        switch (s.drag) {
            case Canvas_Drag::Select:
                // An open polygon goes on after the button is up; `moved` then feeds it through
                // its None case.
                if (s.selecting && !s.poly_open) select_finish(s);
                break;
            case Canvas_Drag::Transform:
                s.xf_mode = 0;
                xf_show(s);
                break;
            case Canvas_Drag::Stroke:
                if (tool_in_effect(s) == Tool::Heal)
                    out.push_back(heal_release(s));
                else if (tool_in_effect(s) == Tool::Remove)
                    out.push_back(erase_release(s));
                else
                    stroke_end();
                break;
            case Canvas_Drag::Gradient:
                out.push_back(gradient_release(s));
                break;
            case Canvas_Drag::Shape:
                shape_release(s);
                break;
            case Canvas_Drag::Crop:
                crop_release(s);
                break;
            case Canvas_Drag::Move: {
                Document& d = *s.doc;
                if (!d.move.active) break;
                const bool floating = d.move.floating;
                // A release at the starting offset counts as a click, even after a drag there and
                // back: the move is cancelled instead of ended. If the selection was floating and
                // the press fell outside it, the click puts it down by deselecting.
                if (d.move.offset != std::array<std::int64_t, 2>{0, 0}) {
                    move_end(d);
                    if (floating) note("Moved. Press Enter, or click outside it, to put it down and paint anywhere again.");
                } else {
                    move_cancel(d);
                    if (floating && d.sel_on && outside_selection(s, s.move_from)) {
                        deselect(d);
                        note("Put down.");
                    }
                }
                break;
            }
            default:
                break;
        }
        s.drag = Canvas_Drag::None;
    }

    // `st` refers into the document, so the name and `plain` are settled before stroke_commit
    // runs. The order of the tests decides the name: erasing on a mask is a Paint Mask step. The
    // colour is remembered when the commit succeeds and the stroke neither erased nor cloned.
    void stroke_end() {
        Document& d = *s.doc;
        const Stroke& st = d.stroke;
        if (!st.active) return;
        const bool plain = !st.erase && !st.clone;
        std::string_view name = st.clone ? "Clone Stamp" : st.on_mask ? "Paint Mask" : st.erase ? "Eraser" : "Brush";
        if (stroke_commit(d, name) && plain) remember_colour(s);
    }
};

}  // namespace

// The middle of the view shows the effective centre, and distances from it are divided by the
// points per pixel. In a view of 800 × 600 centred on (128, 128) at 2 points a pixel, (500, 300)
// maps to (178, 128).
std::array<float, 2> picture_point(const State& s, std::array<float, 2> view) {
    const auto c = effective_centre(s);
    const float per = points_per_pixel(s);
    return {c[0] + (view[0] - s.view_size[0] * 0.5f) / per, c[1] + (view[1] - s.view_size[1] * 0.5f) / per};
}

Cmd canvas_samples(State& s, std::span<const veska::Pointer_Sample> samples) {
    if (!s.doc) return {};
    Dispatch d{s, {}};
    for (const veska::Pointer_Sample& p : samples) {
        s.pointer = {p.pos.x, p.pos.y};
        // Crossing the edge touches just the pointer and hover fields, so a drag goes on while the
        // pointer is outside.
        if (p.kind == veska::Sample_Kind::Enter || p.kind == veska::Sample_Kind::Leave) {
            s.pointer_in = p.kind == veska::Sample_Kind::Enter;
            if (!s.pointer_in) {
                s.hover_at = {0, 0};
                s.hover_valid = false;
            }
            continue;
        }
        s.pointer_in = true;
        // Mapped anew for each sample, because a pan earlier in the same batch can have moved the
        // centre.
        const auto at = picture_point(s, s.pointer);
        // Mouse samples count as full pressure, whatever pressure they carry.
        const float pressure = p.tool == veska::Pen_Tool::Mouse ? 1.0f : p.pressure;
        switch (p.kind) {
            case veska::Sample_Kind::Press:
                d.press(p, at, pressure);
                break;
            case veska::Sample_Kind::Move:
                d.moved(p, at, pressure);
                break;
            case veska::Sample_Kind::Release:
                // A drag ends when the last button is up, which goes with `press` ignoring a
                // second button during a drag.
                if (p.buttons.empty()) d.released();
                break;
            default:
                break;
        }
    }
    // Asked once for the batch, after its last sample has settled the hover position.
    if (const Tool t = tool_in_effect(s); t == Tool::Object || t == Tool::Remove) d.out.push_back(hover_ask(s));
    // Empty commands are dropped first, so a batch is built just for two or more; a single command
    // is returned as it is.
    std::erase_if(d.out, [](const Cmd& c) { return c.core.kind == veska::Cmd_Kind::None; });
    if (d.out.empty()) return {};
    if (d.out.size() == 1) return std::move(d.out[0]);
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : d.out) b.core.cmds.push_back(std::move(c.core));
    return b;
}

void canvas_cancel(State& s) {
    if (s.doc) {
        if (s.doc->stroke.active) stroke_clear(*s.doc);
        move_cancel(*s.doc);
    }
    // Has to come before the resets below, since it reads the flags to see whether a preview was
    // up.
    if (s.selecting || s.gradient_preview || s.shape_preview || s.crop.active) s.view_version += 1;
    s.crop.active = false;
    s.crop.moving = false;
    s.text_editing = false;
    s.selecting = false;
    s.gradient_preview = false;
    s.shape_preview = false;
    s.poly_open = false;
    s.drag = Canvas_Drag::None;
}

// Gives the reason after stroke_begin or move_begin has refused. The kind is tested before the
// lock, so a locked group gets the group's message; pixel layers are the ones that reach the lock
// test.
std::string_view locked_why(const State& s) {
    const Layer* l = s.doc ? layer(*s.doc, s.doc->active) : nullptr;
    if (!l) return "Choose a layer to paint on.";
    switch (l->kind) {
        case Layer_Kind::Text:
        case Layer_Kind::Shape:
            return "Text and shapes stay editable: Layer \u203a Rasterize makes them pixels to paint on.";
        case Layer_Kind::Group:
            return "A group can't be painted on: choose one of its layers.";
        case Layer_Kind::Adjustment:
            return "An adjustment layer has no pixels: paint on its mask, or choose another layer.";
        case Layer_Kind::Pixels:
            break;
    }
    if (l->props.locked) return "This layer is locked.";
    return "This layer can't be painted on.";
}

// Turns a linear colour into the values the document keeps: unchanged in a linear document,
// sRGB-encoded otherwise, and also when no document is open. Alpha is never encoded.
std::array<float, 4> stored(const State& s, std::array<float, 4> c) {
    if (s.doc && s.doc->space == gpu::Color_Space::Linear) return c;
    return {to_srgb(c[0]), to_srgb(c[1]), to_srgb(c[2]), c[3]};
}

namespace {

// A dark ring of the brush's diameter d (device pixels) with a light one just outside it,
// on a square picture whose side is a multiple of 8 at least 5 pixels more than d.
void brush_ring(veska::Image& img, std::int64_t d) {
    // Adds 10 and rounds down to a multiple of 8, which leaves 3 to 10 pixels beyond d for the
    // rings: d = 13 gives 16, d = 14 gives 24.
    const int n = int(8 * ((d + 10) / 8));
    img.width = img.height = n;
    img.pixels.assign(std::size_t(n) * std::size_t(n) * 4, 0);
    const float half = float(d) / 2;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float r = std::hypot(float(x) + 0.5f - float(n) / 2, float(y) + 0.5f - float(n) / 2);
            std::uint8_t* p = &img.pixels[(std::size_t(y) * std::size_t(n) + std::size_t(x)) * 4];
            // Distances are taken from pixel centres. For d = 20 the dark ring covers radii from
            // 9.4 to 10.6 and the light one goes on to 11.6; where both tests hold, the dark one
            // wins by coming first.
            if (std::abs(r - half) < 0.6f) {
                p[0] = p[1] = p[2] = 0;
                p[3] = 220;
            } else if (std::abs(r - (half + 1)) < 0.6f) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 200;
            }
        }
    img.version = 1;
}

}  // namespace

veska::Cursor canvas_cursor(State& s) {
    using C = veska::Cursor;
    // A running pan is tested first, because the middle button can pan under any tool and during a
    // transform.
    if (s.drag == Canvas_Drag::Pan) return C::Grabbing;
    if (s.xf_active && tool_in_effect(s) != Tool::Hand) {
        switch (s.xf_mode) {
            case 1:
                return C::Move;
            case 3:
                return C::Grabbing;
            case 2:
                return xf_resize_cursor(s, s.xf_handle);
            default:
                // Handles are tried before the inside test, so a handle that overlaps the box
                // still gets its resize cursor.
                if (auto h = xf_handle_at(s, s.pointer)) return xf_resize_cursor(s, *h);
                return xf_inside(s, picture_point(s, s.pointer)) ? C::Move : C::Grab;
        }
    }
    switch (tool_in_effect(s)) {
        case Tool::Move:
            return C::Move;
        case Tool::Brush:
        case Tool::Clone:
        case Tool::Heal:
        case Tool::Remove:
        case Tool::Eraser: {
            const float z = s.doc ? effective_zoom(s) : 1.0f;
            // The brush's diameter on screen in device pixels: size 20 at zoom 1.5 gives 30. Below
            // 6 or above 256 the crosshair is used and no ring is drawn.
            const auto d = std::int64_t(s.brush_size * z + 0.5f);
            if (d < 6 || d > 256) return C::Crosshair;
            if (d != s.brush_cursor_px) {
                brush_ring(s.brush_cursor, d);
                s.brush_cursor_px = d;
            }
            return C::Picture;
        }
        case Tool::Text:
            return C::Text;
        case Tool::Hand:
            return C::Grab;
        default:
            return C::Crosshair;
    }
}

}  // namespace veska_paint
