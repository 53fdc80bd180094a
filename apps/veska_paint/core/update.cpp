// The update step: one frame around every message (the handler, then the composite
// brought up to date), the messages of the program as a whole, new pictures, zoom and
// pan, and the layer, mask and history commands.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Turns messages into changes of the State plus commands to run. update visits a message with
// Handle, whose overloads do small jobs in place and hand larger ones to other functions; it then
// redraws stale text, refreshes the composite and adds follow-up commands. A running free
// transform is applied beforehand unless keeps_transform names the message. When unsaved work is
// at stake, the wanted follow-up is parked in ask_then for go_on to carry out. Layer commands
// share the guard layers_shut, and the history commands share busy.
std::array<float, 2> view_centre(const State& s) {
    return {s.view_size[0] / 2, s.view_size[1] / 2};
}

Layer* active_layer(State& s) {
    return s.doc ? layer(*s.doc, s.doc->active) : nullptr;
}

// Painting goes to the mask only while the active layer has one.
void fix_mask_target(State& s) {
    const Layer* l = active_layer(s);
    // Run after commands that may change the active layer or drop its mask. It can only clear the
    // flag, so mask painting does not come on by itself.
    if (!l || l->mask == 0) s.on_mask = false;
}

// Edits a copy of the layer's properties and hands the whole set to layer_set, together with the
// name of the step. An id without a layer does nothing.
void set_prop(State& s, std::uint32_t id, std::string_view step, std::uint64_t key, auto change) {
    Layer* l = layer(*s.doc, id);
    if (!l) return;
    Props p = l->props;
    change(p);
    layer_set(*s.doc, id, p, step, key);
}

// The stack runs from bottom to top, with a group's entry after its members. In A, B (in G), G, C,
// moving A up skips B, whose parent differs, and takes A past G, so it clears the whole group in
// one step.
void layer_up(State& s) {
    Document& d = *s.doc;
    const std::int64_t i = stack_index(d, d.active);
    if (i < 0) return;
    const std::uint32_t p = d.stack[std::size_t(i)].parent;
    for (std::size_t j = std::size_t(i) + 1; j < d.stack.size(); ++j) {
        if (d.stack[j].id == p) return;  // the top of its own group
        if (d.stack[j].parent != p) continue;
        layer_move(d, d.active, d.stack[j].id, false);
        return;
    }
}

void layer_down(State& s) {
    Document& d = *s.doc;
    const std::int64_t i = stack_index(d, d.active);
    if (i < 0) return;
    // A group's own entry sits above its members, so the neighbour below is found from the start
    // of the whole span, not from the entry itself.
    const std::int64_t start = span_start(d, d.active);
    if (start <= 0) return;
    const Stack_Entry below = d.stack[std::size_t(start - 1)];
    // A neighbour with another parent means the layer is already at the bottom of its group: in A,
    // B (in G), G, moving B down does nothing.
    if (below.parent == d.stack[std::size_t(i)].parent) layer_move(d, d.active, below.id, true);
}

// The visitor that update makes for a message. std::visit needs an overload for every message
// type, so a new message must get a handler here. Messages come by mutable reference, which lets a
// handler move strings out of them.
struct Handle {
    State& s;
    Cmd none() { return {}; }

    Cmd operator()(msg::Gpu_Ready& m) {
        // Must come first, since new_document makes its canvases on the host stored here.
        gpu_arrived(s, m.g);
        new_document(s, 1920, 1080, gpu::Canvas_Format::RGBA8, false);
        if (s.open_pending.empty()) return none();
        // Taken out and cleared before opening, so that the same file is not opened again by a
        // later Gpu_Ready.
        std::string named = std::move(s.open_pending);
        s.open_pending.clear();
        return open_argument_file(s, named);
    }
    Cmd operator()(msg::Pan_By& m) {
        pan_by(s, m.s);
        return none();
    }
    Cmd operator()(msg::Zoom_At& m) {
        if (!std::isfinite(m.delta)) return none();
        // A delta of 48 zooms in by 1.2 and -48 out by the same ratio. The pointer is the fixed
        // point while it is over the view, otherwise the centre.
        zoom_about(s, std::pow(1.2f, m.delta / 48), s.pointer_in ? s.pointer : view_centre(s));
        return none();
    }
    Cmd operator()(msg::Zoom_Step& m) {
        // Only the direction counts here: a factor above 1 steps in, anything else steps out,
        // however large it is.
        zoom_preset(s, m.factor > 1, view_centre(s));
        return none();
    }
    Cmd operator()(msg::Zoom_Fit&) {
        s.fit_pending = true;
        return none();
    }
    Cmd operator()(msg::Zoom_Actual&) {
        zoom_to(s, 1.0f, view_centre(s));
        return none();
    }
    Cmd operator()(msg::Key_Held& m) { return key_held(s, m.k); }
    Cmd operator()(msg::Samples& m) { return canvas_samples(s, m.samples); }
    Cmd operator()(msg::Cancel_Stroke&) {
        xf_cancel(s);
        canvas_cancel(s);
        return subject_stop(s);
    }
    Cmd operator()(msg::Xform_Start&) { return xf_start(s, std::nullopt); }
    Cmd operator()(msg::Xform_Turn& m) {
        // The turn is an index into XF_TURNS; one past the end is ignored.
        if (m.turn >= XF_TURNS.size()) return none();
        return xf_start(s, XF_TURNS[m.turn]);
    }
    Cmd operator()(msg::Xform_Read& m) { return xf_read(s, m.read); }
    Cmd operator()(msg::Xform_Apply&) {
        xf_apply(s);
        return none();
    }
    Cmd operator()(msg::Xform_Cancel&) {
        xf_cancel(s);
        return none();
    }
    // The width or height in percent of the untransformed box; the other side follows
    // unless the aspect is free.
    void xf_side(std::size_t axis, float percent) {
        if (!s.xf_active || std::isnan(percent)) return;
        // At least 0.1 percent, so that a side typed as 0 or below does not collapse the box.
        const float t = std::max(percent, 0.1f) / 100;
        if (s.xf_free) {
            // The sign of a scale carries the flip, so the new size takes over the old sign.
            s.xf_scale[axis] = std::signbit(s.xf_scale[axis]) ? -t : t;
        } else {
            // Both sides get one positive factor, which keeps aspect and flips: scales {2, -1}
            // with the width set to 100 percent give k = 0.5 and {1, -0.5}.
            const float k = t / std::max(std::abs(s.xf_scale[axis]), 0.001f);
            s.xf_scale = {s.xf_scale[0] * k, s.xf_scale[1] * k};
        }
        xf_show(s);
    }
    Cmd operator()(msg::Xform_W& m) {
        xf_side(0, m.percent);
        return none();
    }
    Cmd operator()(msg::Xform_H& m) {
        xf_side(1, m.percent);
        return none();
    }
    Cmd operator()(msg::Xform_Angle& m) {
        if (!s.xf_active || !std::isfinite(m.degrees)) return none();
        s.xf_angle = m.degrees * std::numbers::pi_v<float> / 180;
        xf_show(s);
        return none();
    }
    Cmd operator()(msg::Xform_Filter& m) {
        if (!s.xf_active) return none();
        s.xf_filter = std::uint8_t(std::clamp<std::int64_t>(m.n, 0, 3));
        xf_show(s);
        return none();
    }
    Cmd operator()(msg::Xform_Flip& m) {
        if (!s.xf_active) return none();
        float& k = s.xf_scale[m.horizontal ? 0 : 1];
        k = -k;
        xf_show(s);
        return none();
    }
    Cmd operator()(msg::Xform_Free& m) {
        // Changes no scale by itself; xf_side reads it when the next width or height is entered.
        s.xf_free = m.on;
        return none();
    }
    Cmd operator()(msg::Canvas_Double&) {
        if (s.xf_active && s.pointer_in && xf_inside(s, picture_point(s, s.pointer))) xf_apply(s);
        return none();
    }
    Cmd operator()(msg::Select_All&) {
        if (s.doc) select_all(*s.doc);
        return none();
    }
    Cmd operator()(msg::Deselect&) {
        if (s.doc) deselect(*s.doc);
        return none();
    }
    Cmd operator()(msg::Select_Inverse&) {
        if (s.doc) select_invert(*s.doc);
        return none();
    }
    Cmd operator()(msg::Fill_With& m) {
        if (!s.doc) return none();
        if (!fill_selection(*s.doc, s.doc->active, s.on_mask, stored(s, m.bg ? s.bg : s.fg))) return say(s, locked_why(s));
        return none();
    }
    Cmd operator()(msg::Clear_Sel&) {
        if (!s.doc || !s.doc->sel_on) return none();
        if (!clear_selection(*s.doc, s.doc->active, s.on_mask)) return say(s, locked_why(s));
        return none();
    }
    Cmd operator()(msg::Sel_Shape_Set& m) {
        s.sel_ellipse = m.ellipse;
        return none();
    }
    Cmd operator()(msg::Sel_Op_Set& m) {
        // A value beyond the last operation is ignored, so sel_op stays one the selection code
        // knows.
        if (std::uint8_t(m.op) <= std::uint8_t(Select_Op::Intersect)) s.sel_op = m.op;
        return none();
    }
    Cmd operator()(msg::Lasso_Poly_Set& m) {
        s.lasso_poly = m.on;
        return none();
    }
    Cmd operator()(msg::Sel_Feather_Set& m) {
        // Not a number means no feather here, unlike the brush settings, which keep their old
        // value.
        s.sel_feather = std::isnan(m.v) ? 0.0f : std::clamp(m.v, 0.0f, 250.0f);
        return none();
    }
    Cmd operator()(msg::Enter_Key&) {
        // One press finishes one thing, in this order: a transform, an open polygon, a crop, and
        // last the selection under the Move tool. A new use of Enter has to take its place in the
        // chain.
        if (s.xf_active) {
            xf_apply(s);
        } else if (s.selecting && s.poly_open) {
            select_finish(s);
            // Ends the drag along with the polygon; left set, it would keep busy() true and hold
            // back undo and copy.
            s.drag = Canvas_Drag::None;
        } else if (s.crop.active && tool_in_effect(s) == Tool::Crop && s.drag == Canvas_Drag::None) {
            crop_commit(s);
        } else if (s.doc && s.doc->sel_on && tool_in_effect(s) == Tool::Move && s.drag == Canvas_Drag::None) {
            deselect(*s.doc);
        }
        return none();
    }
    Cmd operator()(msg::Nudge& m) {
        if (s.xf_active) {
            // During a transform the arrow moves the box being transformed and leaves nudge()
            // alone.
            s.xf_offset = {s.xf_offset[0] + float(m.d[0]), s.xf_offset[1] + float(m.d[1])};
            xf_show(s);
            return none();
        }
        nudge(s, m.d);
        return none();
    }
    Cmd operator()(msg::Ants_Tick&) {
        s.ants_phase = (s.ants_phase + 1) % 8;
        return none();
    }
    Cmd operator()(msg::Sel_Read& m) {
        sel_read(s, m.read, m.version);
        return none();
    }
    Cmd operator()(msg::Pick_Tool& m) {
        if (std::size_t(m.tool) >= tool_count) return none();
        const bool changed = s.tool != m.tool;
        s.tool = m.tool;
        // Choosing a tool ends a loan from a held key, so the choice takes effect at once.
        s.tool_held = false;
        // The finder looks at the picture ahead of the Object tool's first click, and of
        // the Remove tool's hover previews.
        if (changed) hover_forget(s);
        if (changed && s.doc && (m.tool == Tool::Object || m.tool == Tool::Remove))
            return object_look(s, m.tool == Tool::Remove);
        return none();
    }
    // Settings: a value that is not a number changes nothing.
    static void keep_within(float& field, float v, float lo, float hi) {
        if (!std::isnan(v)) field = std::clamp(v, lo, hi);
    }
    Cmd operator()(msg::Brush_Size& m) {
        keep_within(s.brush_size, m.v, 1, 1000);
        return none();
    }
    Cmd operator()(msg::Brush_Hardness& m) {
        keep_within(s.brush_hardness, m.v, 0, 1);
        return none();
    }
    Cmd operator()(msg::Brush_Opacity& m) {
        keep_within(s.brush_opacity, m.v, 0.01f, 1);
        return none();
    }
    Cmd operator()(msg::Brush_Flow& m) {
        keep_within(s.brush_flow, m.v, 0.01f, 1);
        return none();
    }
    Cmd operator()(msg::Size_Pressure& m) {
        s.size_pressure = m.on;
        return none();
    }
    Cmd operator()(msg::Flow_Pressure& m) {
        s.flow_pressure = m.on;
        return none();
    }
    Cmd operator()(msg::Size_Step& m) {
        const float z = s.brush_size;
        // The step follows the size before the change and holds for the whole message: from 45,
        // one step gives 50 and three give 60. Going back need not retrace: 50 steps down by 10 to
        // 40.
        const float step = z < 10 ? 1 : z < 50 ? 5 : z < 100 ? 10 : z < 300 ? 25 : 50;
        keep_within(s.brush_size, z + step * float(std::clamp<std::int64_t>(m.n, -1000, 1000)), 1, 1000);
        return none();
    }
    Cmd operator()(msg::Set_Colour& m) {
        // One bad channel rejects the whole colour, so no half-changed colour is stored.
        if (std::ranges::any_of(m.c, [](float v) { return !std::isfinite(v); })) return none();
        set_editing(s, m.c);
        return none();
    }
    Cmd operator()(msg::Edit_Bg& m) {
        s.editing_bg = m.on;
        // The colour now being edited is another one, so it is passed through set_editing again;
        // swapping and resetting do the same.
        set_editing(s, s.editing_bg ? s.bg : s.fg);
        return none();
    }
    Cmd operator()(msg::Hex_Set& m) {
        hex_submitted(s, m.text);
        return none();
    }
    Cmd operator()(msg::Pick_Hue& m) {
        hue_picked(s, m.x, m.width);
        return none();
    }
    Cmd operator()(msg::Pick_SV& m) {
        sv_picked(s, m.at, m.size);
        return none();
    }
    Cmd operator()(msg::Swap_Colours&) {
        std::swap(s.fg, s.bg);
        set_editing(s, s.editing_bg ? s.bg : s.fg);
        return none();
    }
    Cmd operator()(msg::Reset_Colours&) {
        s.fg = {0, 0, 0, 1};
        s.bg = {1, 1, 1, 1};
        set_editing(s, s.editing_bg ? s.bg : s.fg);
        return none();
    }
    Cmd switched(bool& which) {
        // The switch is flipped before saving, so it holds for this session even when the save
        // fails and only the note is shown.
        which = !which;
        if (prefs_save(s)) return none();
        return say(s, "The view settings could not be kept for the next start");
    }
    Cmd operator()(msg::Show_Rulers&) { return switched(s.rulers); }
    Cmd operator()(msg::Show_Grid&) { return switched(s.pixel_grid); }
    Cmd operator()(msg::Task_Bar_Toggle&) { return switched(s.task_bar); }
    Cmd operator()(msg::Picked& m) {
        picked(s, m.read);
        return none();
    }
    Cmd operator()(msg::Tolerance_Set& m) {
        keep_within(s.tolerance, m.v, 0, 255);
        return none();
    }
    // Layer commands: nothing without a document, nor while a brush stroke is laid on it (the
    // window's chords reach here mid-drag).
    bool layers_shut() const { return !s.doc || s.doc->stroke.active; }
    Cmd operator()(msg::Layer_Select& m) {
        if (layers_shut()) return none();
        // An unknown id leaves the active layer as it was, but the steps below still run.
        if (stack_index(*s.doc, m.id) >= 0) s.doc->active = m.id;
        // Choosing another layer accepts the name typed so far, as if it had been confirmed.
        if (s.rename_id != 0 && s.rename_id != m.id) rename_finish(s, s.rename_text);
        fix_mask_target(s);
        // With the Text tool, a text layer chosen is a text layer to type in.
        if (s.tool == Tool::Text && (!s.text_editing || s.text_loaded != s.doc->active)) text_session(s);
        return none();
    }
    Cmd operator()(msg::Layer_Visible& m) {
        if (!layers_shut()) set_prop(s, m.id, m.on ? "Show Layer" : "Hide Layer", 0, [&](Props& p) { p.visible = m.on; });
        return none();
    }
    Cmd operator()(msg::Layer_Opacity& m) {
        if (layers_shut() || !std::isfinite(m.v)) return none();
        const std::uint32_t id = s.doc->active;
        // The layer's id fills the high half and the serial the low half: id 3 with serial 5 gives
        // 0x0000000300000005. Changes to one layer share a key until Layer_Opacity_Done raises the
        // serial.
        const std::uint64_t key = (std::uint64_t(id) << 32) | (std::uint64_t(s.opacity_serial) & 0xFFFFFFFFu);
        set_prop(s, id, "Opacity", key, [&](Props& p) { p.opacity = std::clamp(m.v, 0.0f, 1.0f); });
        return none();
    }
    Cmd operator()(msg::Layer_Opacity_Done&) {
        if (layers_shut()) return none();
        s.opacity_serial += 1;
        return none();
    }
    Cmd operator()(msg::Layer_Mode& m) {
        if (layers_shut()) return none();
        const Layer* l = active_layer(s);
        if (!l) return none();
        const bool group = l->kind == Layer_Kind::Group;
        set_prop(s, l->id, "Blend Mode", 0, [&](Props& p) {
            if (group) {
                // A group's list has pass-through at 0, which shifts the blend modes by one: 3
                // means mode 2 for a group but mode 3 for another layer. Choosing 0 keeps the
                // group's stored mode.
                p.pass_through = m.v == 0;
                if (m.v >= 1) p.mode = gpu::Blend_Mode(std::clamp<std::int64_t>(m.v - 1, 0, gpu::blend_mode_count - 1));
            } else {
                p.mode = gpu::Blend_Mode(std::clamp<std::int64_t>(m.v, 0, gpu::blend_mode_count - 1));
            }
        });
        return none();
    }
    Cmd operator()(msg::Layer_New& m) {
        // Kinds past Shape are turned away before they reach layer_add.
        if (layers_shut() || std::uint8_t(m.kind) > std::uint8_t(Layer_Kind::Shape)) return none();
        layer_add(*s.doc, m.kind, "");
        s.on_mask = false;
        return none();
    }
    Cmd operator()(msg::Layer_Duplicate&) {
        if (!layers_shut()) layer_duplicate(*s.doc, s.doc->active);
        return none();
    }
    Cmd operator()(msg::Layer_Delete&) {
        if (layers_shut()) return none();
        layer_delete(*s.doc, s.doc->active);
        fix_mask_target(s);
        return none();
    }
    Cmd operator()(msg::Layer_Up&) {
        if (!layers_shut()) layer_up(s);
        return none();
    }
    Cmd operator()(msg::Layer_Down&) {
        if (!layers_shut()) layer_down(s);
        return none();
    }
    Cmd operator()(msg::Layer_Group&) {
        if (!layers_shut()) layer_group(*s.doc, s.doc->active);
        return none();
    }
    Cmd operator()(msg::Layer_Ungroup&) {
        if (layers_shut()) return none();
        const Layer* l = active_layer(s);
        if (l && l->kind == Layer_Kind::Group) layer_ungroup(*s.doc, l->id);
        return none();
    }
    Cmd operator()(msg::Merge_Down&) {
        if (layers_shut()) return none();
        merge_down(*s.doc, s.doc->active);
        fix_mask_target(s);
        return none();
    }
    Cmd operator()(msg::Flatten&) {
        if (layers_shut()) return none();
        flatten(*s.doc);
        fix_mask_target(s);
        return none();
    }
    Cmd operator()(msg::Mask_Add&) {
        // The switch to the mask waits for mask_add to succeed; on failure painting stays where it
        // was.
        if (!layers_shut() && mask_add(*s.doc, s.doc->active)) s.on_mask = true;
        return none();
    }
    Cmd operator()(msg::Mask_Delete&) {
        if (layers_shut()) return none();
        mask_delete(*s.doc, s.doc->active);
        s.on_mask = false;
        return none();
    }
    Cmd operator()(msg::Mask_Paint& m) {
        if (layers_shut()) return none();
        const Layer* l = active_layer(s);
        // Asking for the mask of a layer without one selects its pixels instead.
        s.on_mask = m.on && l && l->mask != 0;
        return none();
    }
    Cmd operator()(msg::Layer_Lock& m) {
        if (!layers_shut())
            set_prop(s, s.doc->active, m.on ? "Lock Layer" : "Unlock Layer", 0, [&](Props& p) { p.locked = m.on; });
        return none();
    }
    Cmd operator()(msg::Rename_Start& m) {
        const Layer* l = layers_shut() ? nullptr : layer(*s.doc, m.id);
        if (!l) return none();
        s.doc->active = m.id;
        s.rename_text = l->props.name;
        // A nonzero id marks a rename as open. The text is set to the current name first, so
        // finishing without typing changes nothing.
        s.rename_id = m.id;
        return none();
    }
    Cmd operator()(msg::Rename_Text& m) {
        s.rename_text = std::move(m.text);
        return none();
    }
    Cmd operator()(msg::Rename_Done& m) {
        if (!layers_shut()) rename_finish(s, m.text);
        return none();
    }
    Cmd operator()(msg::Rename_Cancel&) {
        if (!layers_shut()) s.rename_id = 0;
        return none();
    }
    // The history holds still while a stroke or move is in progress.
    bool busy() const {
        return s.drag != Canvas_Drag::None || s.xf_reads > 0 ||
               (s.doc && (s.doc->stroke.active || s.doc->move.active || s.doc->xform.active));
    }
    Cmd operator()(msg::Undo&) {
        if (s.xf_active) {  // cancels the transform and undoes nothing
            xf_cancel(s);
            return none();
        }
        if (busy()) return none();
        if (s.doc) undo(*s.doc);
        // A step taken back may remove the mask being painted on or change the active layer.
        fix_mask_target(s);
        return none();
    }
    Cmd operator()(msg::Redo&) {
        if (busy()) return none();
        if (s.doc) redo(*s.doc);
        fix_mask_target(s);
        return none();
    }
    Cmd operator()(msg::History_Go& m) {
        if (!s.doc || busy()) return none();
        // Walks one step at a time from the cursor to the wanted place: from 7 to 4 is three
        // undos. It stops early if undo or redo reports false, so an index out of range ends at
        // the last step reached.
        std::int64_t at = history_names(*s.doc).cursor;
        while (at > m.n && undo(*s.doc)) at -= 1;
        while (at < m.n && redo(*s.doc)) at += 1;
        fix_mask_target(s);
        return none();
    }
    Cmd operator()(msg::New_Create&) {
        s.new_open = false;
        if (s.doc && !is_clean(*s.doc)) {
            s.ask_open = true;
            // Answered reads this once the question about unsaved changes is settled.
            s.ask_then = Then::New_Picture;
            return none();
        }
        return go_on(s, Then::New_Picture);
    }
    Cmd operator()(msg::Close_Ask&) {
        if (s.doc && !is_clean(*s.doc)) {
            s.ask_open = true;
            s.ask_then = Then::Close;
            return none();
        }
        // With nothing unsaved, the recovery data is dropped before the program quits.
        recovery_forget();
        return veska::quit<Msg>();
    }
    Cmd operator()(msg::Answered& m) {
        const Then then = s.ask_then;
        s.ask_open = false;
        if (m.a == Answer::Cancel) {
            s.ask_then = Then::None;
            // The path waiting to be opened goes too, so that a later question does not start from
            // it.
            s.ask_path.clear();
            return none();
        }
        // Saved: the follow-up waits for the save to be written (or is dropped with it).
        if (m.a == Answer::Save) {
            if (s.saving) {
                // The running save was not started for this question, so the follow-up is dropped
                // instead of being tied to it.
                s.ask_then = Then::None;
                return say(s, "A save is under way; try again once it is done.");
            }
            return save(s, false);
        }
        return go_on(s, then);
    }
    Cmd operator()(msg::Open_Ask&) { return open_dialog(s); }
    Cmd operator()(msg::Open_Chosen& m) {
        if (m.path.empty()) return none();
        return open_path(s, m.path);
    }
    Cmd operator()(msg::Opened& m) {
        // A message without a job carries no result and is ignored; Saved and Exported follow the
        // same rule.
        if (!m.job) return none();
        return opened(s, *m.job);
    }
    Cmd operator()(msg::Save&) { return save(s, false); }
    Cmd operator()(msg::Save_As&) { return save(s, true); }
    Cmd operator()(msg::Save_Chosen& m) { return save_chosen(s, std::move(m.path)); }
    Cmd operator()(msg::Read_Done& m) { return read_done(s, m.r, m.tag); }
    Cmd operator()(msg::Saved& m) {
        if (!m.job) return none();
        return saved(s, *m.job);
    }
    Cmd operator()(msg::Export_Ask& m) {
        export_ask(s, m.kind);
        return none();
    }
    Cmd operator()(msg::Export_Go&) { return export_go(s); }
    Cmd operator()(msg::Copy& m) {
        if (busy()) return none();
        return copy_start(s, m.cut, m.merged);
    }
    Cmd operator()(msg::Copy_Read& m) { return copy_read(s, m.r, m.tag); }
    Cmd operator()(msg::Autosave_Tick& m) { return autosave_tick(s, m.n); }
    Cmd operator()(msg::Gpu_Reset&) { return gpu_reset(s); }
    Cmd operator()(msg::Reset_Ok&) {
        s.reset_note.clear();
        return none();
    }
    Cmd operator()(msg::Recover_Pick& m) { return recover_pick(s, m.index); }
    Cmd operator()(msg::Paste&) { return paste_start(s); }
    Cmd operator()(msg::Pasted& m) {
        // The clipboard answers later, and a drag may have begun since; the paste is then dropped.
        if (busy()) return none();
        return pasted(s, m.p);
    }
    Cmd operator()(msg::Export_Cancel&) {
        s.export_open = false;
        return none();
    }
    Cmd operator()(msg::Export_Chosen& m) { return export_chosen(s, m.path); }
    Cmd operator()(msg::Exported& m) {
        if (!m.job) return none();
        return exported(s, *m.job);
    }
    Cmd operator()(msg::Appearance_Changed&) {
        veska::Theme t = veskatheme::tanvo_theme();
        // Replaces the theme only when its name differs; the name is kept as the key for the next
        // comparison.
        if (t.name != s.theme_key) {
            s.theme_key = t.name;
            s.theme = std::move(t);
        }
        return none();
    }
    Cmd operator()(msg::Note_Clear& m) {
        // The serial ties the timer to its note: the timer of note 4 leaves note 5 standing.
        if (m.serial == s.status_serial) s.status.clear();
        return none();
    }
    Cmd operator()(msg::Window_Changed& m) {
        s.window = m.state.size;
        s.window_scale = m.state.scale;
        return none();
    }
    Cmd operator()(msg::Image& m) { return image_msg(s, m.m); }
    Cmd operator()(msg::Filter& m) { return filter_msg(s, m.m); }
    Cmd operator()(msg::Adjust& m) { return adjust_msg(s, m.m); }
    Cmd operator()(msg::Fill& m) { return fill_msg(s, m.m); }
    Cmd operator()(msg::Smart& m) { return smart_msg(s, m.m); }
    Cmd operator()(msg::Vector& m) {
        vector_msg(s, m.m);
        return none();
    }
    Cmd operator()(msg::Export_Set& m) {
        export_settings_msg(s, m.m);
        return none();
    }
    Cmd operator()(msg::Crop& m) { return crop_msg(s, m.m); }
    Cmd operator()(msg::Side_Tab& m) {
        s.side_tab = std::clamp<std::int64_t>(m.tab, 0, 1);
        return none();
    }
    Cmd operator()(msg::Help_Open& m) {
        // Every negative topic becomes -1, and larger ones stop at help_sheet.
        s.help_topic = m.topic < 0 ? -1 : std::min<std::int64_t>(m.topic, help_sheet);
        return none();
    }
    Cmd operator()(msg::New_Picture& m) {
        new_msg(s, m.m);
        return none();
    }
};

}  // namespace

// Carries out what was waiting behind the question about unsaved changes. ask_then is cleared
// first, so that the follow-up runs once; the value to act on is the parameter.
Cmd go_on(State& s, Then then) {
    s.ask_then = Then::None;
    switch (then) {
        case Then::Close: recovery_forget(); return veska::quit<Msg>();
        case Then::New_Picture: {
            // Held between 1 and size_most, then cut to whole pixels: 640.9 becomes 640.
            const auto w = std::int64_t(std::clamp(s.new_size[0], 1.0f, size_most));
            const auto h = std::int64_t(std::clamp(s.new_size[1], 1.0f, size_most));
            static constexpr gpu::Canvas_Format depths[] = {gpu::Canvas_Format::RGBA8, gpu::Canvas_Format::RGBA16,
                                                            gpu::Canvas_Format::RGBA32F};
            // 0 gives a white background, 1 a transparent picture and 2 the current background
            // colour.
            const std::int64_t bg = std::clamp<std::int64_t>(s.new_bg, 0, 2);
            new_document(s, w, h, depths[std::clamp<std::int64_t>(s.new_depth, 0, 2)], bg == 1,
                         bg == 2 ? std::optional(s.bg) : std::nullopt);
            return {};
        }
        case Then::Open: {
            // Moved to a local and the field cleared before opening, so that open_path starts with
            // no path left waiting.
            std::string path = std::move(s.ask_path);
            s.ask_path.clear();
            return path.empty() ? Cmd{} : open_path(s, path, false);
        }
        default: return {};
    }
}

// Closes the rename first, so it ends even when the name is blank or unchanged. The text may be a
// view of s.rename_text, as when another layer is chosen, so that string must not change before
// the name is copied.
void rename_finish(State& s, std::string_view text) {
    const std::uint32_t id = s.rename_id;
    s.rename_id = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty() || !s.doc) return;
    const Layer* l = layer(*s.doc, id);
    // The same name again makes no "Rename Layer" step.
    if (!l || l->props.name == text) return;
    Props p = l->props;
    p.name = std::string(text);
    layer_set(*s.doc, id, p, "Rename Layer", 0);
}

// Shows a note and returns the timer that clears it after five seconds. The caller has to pass the
// command on, or the note stays until something else replaces it.
Cmd say(State& s, std::string_view text) {
    s.status = std::string(text);
    s.status_serial += 1;
    return veska::delay<Msg>(5000, Msg{msg::Note_Clear{s.status_serial}});
}

void gpu_arrived(State& s, veska::Gpu g) {
    s.gpu = g;
    s.gpu_ready = true;
    s.recovery = recovery_find();
}

// Builds the whole picture apart from the State and installs it last, so a failure leaves the open
// document as it was and returns false with a note. The colour counts only when the picture is not
// transparent; without one the fill is white.
bool new_document(State& s, std::int64_t w, std::int64_t h, gpu::Canvas_Format format, bool transparent,
                  std::optional<std::array<float, 4>> colour) {
    const std::array<float, 4> fill = colour ? stored(s, *colour) : std::array<float, 4>{1, 1, 1, 1};
    Doc_Ptr d = doc_blank(s.gpu.host, w, h, format, gpu::Color_Space::sRGB);
    std::optional<std::uint32_t> id;
    if (d) id = layer_make(*d, Layer_Kind::Pixels, transparent ? "Layer 1" : "Background");
    // Empty both when the document could not be made and when its layer could not, so one branch
    // serves the two.
    if (!id) {
        s.status = "There isn't the memory for a picture that size.";
        s.status_serial += 1;
        return false;
    }
    // A single entry with parent 0, which means it belongs to no group.
    d->stack = {{*id, 0}};
    d->active = *id;
    if (!transparent) veska::canvas_fill(d->host, layer(*d, *id)->canvas, 0, 0, w, h, fill);
    // Marks the full area for drawing. It has to be set before d is moved into the State below.
    d->dirty = doc_rect(*d);
    set_document(s, std::move(d), "", "Untitled");
    s.opened_from.clear();
    return true;
}

namespace {

// The messages that leave a free transform running; every other one puts it down first.
bool keeps_transform(const Msg& m) {
    // The histogram's readback and count arrive on their own; they leave a transform be.
    if (const auto* a = std::get_if<msg::Adjust>(&m))
        return std::holds_alternative<msg::Histo_Read>(a->m) || std::holds_alternative<msg::Histo_Made>(a->m);
    // Types left out of this list end the transform by applying it, Redo among them. Messages that
    // arrive without the user, such as readbacks, ticks and finished jobs, need to be listed, or
    // they would apply it mid-work. Undo is listed because its handler cancels the transform
    // instead.
    return std::visit(
        []<class T>(const T&) {
            return std::is_same_v<T, msg::Samples> || std::is_same_v<T, msg::Pan_By> ||
                   std::is_same_v<T, msg::Zoom_At> || std::is_same_v<T, msg::Zoom_Step> ||
                   std::is_same_v<T, msg::Zoom_Fit> || std::is_same_v<T, msg::Zoom_Actual> ||
                   std::is_same_v<T, msg::Key_Held> || std::is_same_v<T, msg::Undo> ||
                   std::is_same_v<T, msg::Cancel_Stroke> || std::is_same_v<T, msg::Appearance_Changed> ||
                   std::is_same_v<T, msg::Note_Clear> || std::is_same_v<T, msg::Ants_Tick> ||
                   std::is_same_v<T, msg::Enter_Key> || std::is_same_v<T, msg::Nudge> ||
                   std::is_same_v<T, msg::Xform_Start> || std::is_same_v<T, msg::Xform_Read> ||
                   std::is_same_v<T, msg::Xform_Apply> || std::is_same_v<T, msg::Xform_Cancel> ||
                   std::is_same_v<T, msg::Xform_W> || std::is_same_v<T, msg::Xform_H> ||
                   std::is_same_v<T, msg::Xform_Angle> || std::is_same_v<T, msg::Xform_Filter> ||
                   std::is_same_v<T, msg::Xform_Flip> || std::is_same_v<T, msg::Xform_Free> ||
                   std::is_same_v<T, msg::Canvas_Double> || std::is_same_v<T, msg::Window_Changed> ||
                   std::is_same_v<T, msg::Sel_Read> || std::is_same_v<T, msg::Picked> ||
                   std::is_same_v<T, msg::Read_Done> || std::is_same_v<T, msg::Saved> ||
                   std::is_same_v<T, msg::Exported> || std::is_same_v<T, msg::Copy_Read> ||
                   std::is_same_v<T, msg::Autosave_Tick> || std::is_same_v<T, msg::Show_Rulers> ||
                   std::is_same_v<T, msg::Show_Grid> || std::is_same_v<T, msg::Side_Tab> ||
                   std::is_same_v<T, msg::Opened>;
        },
        static_cast<const Msg_Variant&>(m));
}

}  // namespace

Cmd update(State& s, Msg m) {
    // Applied before the handler runs, so that the handler works on the finished picture.
    if (s.xf_active && !keeps_transform(m)) xf_apply(s);
    Cmd out = std::visit(Handle{s}, static_cast<Msg_Variant&>(m));
    // Text goes before the composite, which is then built with the freshly drawn words.
    text_render(s);
    if (s.doc) composite_update(*s.doc);
    // The follow-ups are asked for after the handler, so they see the new State. An empty command
    // is replaced and not batched, which keeps a frame with nothing to do at Cmd_Kind::None.
    if (Cmd tick = autosave_watch(s); tick.core.kind != veska::Cmd_Kind::None)
        out = out.core.kind == veska::Cmd_Kind::None ? std::move(tick) : veska::batch(std::move(out), std::move(tick));
    if (Cmd histo = histo_follow(s); histo.core.kind != veska::Cmd_Kind::None)
        out = out.core.kind == veska::Cmd_Kind::None ? std::move(histo) : veska::batch(std::move(out), std::move(histo));
    Cmd ants = ants_request(s);
    if (ants.core.kind == veska::Cmd_Kind::None) return out;
    if (out.core.kind == veska::Cmd_Kind::None) return ants;
    return veska::batch(std::move(out), std::move(ants));
}

}  // namespace veska_paint
