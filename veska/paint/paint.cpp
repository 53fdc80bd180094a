/*
 * Paints dirty layers into lists of draw commands and records which areas changed.
 * emit_dirty_layers clears and rebuilds each dirty layer through emit_node, which settles
 * visibility and theme, and emit_body, which draws one node and goes back to emit_node for its
 * children. A nested layer is not painted inline; it leaves a Draw_Layer reference that is
 * resolved when the frame is flattened. The theme, the paint opacity and a node's abs are changed
 * in place during the walk, so they must be restored or set again before other code relies on
 * them. The closing functions keep a registry from image ids to pictures.
 */
#include "veska/paint/paint.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "veska/input/drag.hpp"
#include "veska/paint/button_paint.hpp"
#include "veska/picture/image.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/glass.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Touching edges do not count: a box spanning x 0 to 10 and one starting at x = 10 do not overlap.
bool overlaps(Rect a, Rect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
Rect moved(Rect r, Vec2 by) { return {r.x + by.x, r.y + by.y, r.w, r.h}; }
Vec2 moved(Vec2 p, Vec2 by) { return {p.x + by.x, p.y + by.y}; }
Rect rect_union(Rect a, Rect b) {
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}
Color with_alpha(Color c, float a) { return {c[0], c[1], c[2], a}; }

// Decides which nodes get the hover and press tint and which have their box dimmed when disabled.
bool interactive_role(Role r) {
    switch (r) {
    case Role::Button: case Role::Toggle_Button: case Role::Link: case Role::Checkbox: case Role::Radio:
    case Role::Switch: case Role::Slider: case Role::Spin_Button: case Role::Text_Input: case Role::Search_Box:
    case Role::Combo_Box: case Role::List_Item: case Role::Row: case Role::Column_Header: case Role::Tree_Item:
    case Role::Tab: case Role::Menu_Item:
        return true;
    default:
        return false;
    }
}

bool is_slide(Transition_Kind k) { return k == Transition_Kind::Slide_Start || k == Transition_Kind::Slide_End; }

void clear_paint_flags(Node_Data& d) {
    d.clear(Node_Flag::Dirty_Paint);
    d.clear(Node_Flag::Blink_Only);
}

// A node cut off with its subtree: nothing of it shows.
void skip_subtree(Tree& t, Node n) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    // The empty rectangle makes paint_left_behind damage the place where the node was last
    // painted, so its old pixels get redrawn.
    paint_left_behind(t, n, {});
    clear_paint_flags(*d);
    // Nested layers are left out, since their commands and dirty flags belong to a layer of their
    // own.
    for (Node c = d->first; Node_Data* cd = node_get(t, c); c = cd->next)
        if (!cd->has(Node_Flag::Layer)) skip_subtree(t, c);
}

// Whether a root node paints on glass, from its nearest deciding ancestor.
bool glass_above(const Tree& t, const Node_Data& d) {
    // With the Solid level a blurred material does not count as glass, and the ancestor is judged
    // by its background alone. If no ancestor decides, the window's own glass setting does.
    bool glassy_level = t.theme.glass != Glass_Level::Solid;
    for (const Node_Data* p = node_get(t, d.parent); p; p = node_get(t, p->parent)) {
        if (p->style.material.blur > 0 && glassy_level) return true;
        if (p->style.bg[3] >= 0.5f || p->style.bg2[3] >= 0.5f) return false;
    }
    return t.glass.on;
}

// Where a drop would land: a bar before or after the node along its list, or a ring on it.
void drop_indicator(const Tree& t, const Node_Data& d, float opacity, Layer& out) {
    const Node_Data* p = node_get(t, d.parent);
    // Without a parent, across is false and the bar lies horizontally, as in a column.
    bool across = p && (p->layout.axis == Axis::Row || p->layout.axis == Axis::Wrap);
    Color c = times_alpha(t.theme.color.primary, opacity);
    const Rect a = d.abs;
    switch (t.drag_over_pos) {
    case Drop_Position::After:
        // The bar overlaps the node's edge by half a unit: for a node spanning x 10 to 110 in a
        // row, it covers 109.5 to 112.5 here and 7.5 to 10.5 for Before.
        out.cmds.push_back(Draw_Rect{.rect = across ? Rect{a.x + a.w - 0.5f, a.y, 3, a.h} : Rect{a.x, a.y + a.h - 0.5f, a.w, 3},
                                     .color = c, .radius = 1.5f});
        break;
    case Drop_Position::Before:
        out.cmds.push_back(Draw_Rect{.rect = across ? Rect{a.x - 2.5f, a.y, 3, a.h} : Rect{a.x, a.y - 2.5f, a.w, 3},
                                     .color = c, .radius = 1.5f});
        break;
    case Drop_Position::On:
        out.cmds.push_back(Draw_Rect{.rect = rect_grow(a, 2), .radius = d.style.radius + 2, .border_w = 2, .border = c});
        break;
    }
}

void emit_body(Tree& t, Node node, Node_Data& d, Layer& out, bool is_root, bool on_glass_in, Rect clip,
               float opacity, Vec2 shift) {
    const float margin = focus_ring_margin(t.theme);
    const Theme& th = t.theme;

    // Only a reference is written, and the layer's commands are rebuilt separately in
    // emit_dirty_layers. That lets this layer be repainted without touching the nested one, and
    // the other way round.
    if (!is_root && d.has(Node_Flag::Layer)) {
        if (overlaps(moved(paint_bounds(t, node, margin), shift), clip)) {
            float o = opacity * (node == t.drag_source ? 0.35f : 1.0f);
            out.cmds.push_back(Draw_Layer{node, o, shift, false});
        }
        return;
    }

    // Opacity and offsets.
    const Style& st = d.style;
    // An opacity of 0 is read as unset and becomes 1, so a style cannot hide a node this way.
    float op = opacity * (st.opacity > 0 ? st.opacity : 1);
    // A drag source that is a layer root already gets 0.35 from the reference to it; applying it
    // here too would give 0.1225.
    if (!is_root && node == t.drag_source) op *= 0.35f;
    // At m = 1 the node is painted the full move_from away from its laid-out place, and at 0
    // exactly on it. The shift is passed on, so children travel along.
    if (d.move_from != Vec2{}) {
        float m = anim_value(t, node, Anim_Prop::Move);
        shift = {shift.x + d.move_from.x * m, shift.y + d.move_from.y * m};
    }
    float content = op, box = op;
    bool exiting = d.has(Node_Flag::Exiting);
    if (st.enter.kind != Transition_Kind::None || st.exit.kind != Transition_Kind::None || exiting) {
        const Transition& tr = exiting ? st.exit : st.enter;
        // Reduced motion sets the duration to 0 instead of skipping the tween, so the end state is
        // still reached through the same path.
        float dur = th.motion.reduce ? 0 : (tr.duration > 0 ? tr.duration : th.motion.base);
        Anim_Prop_State& e = t.anims[node].prop(Anim_Prop::Enter);
        tween_step(e.tween, t.now_ms);
        // A node that never ran a transition leaves from fully shown. One caught halfway through
        // entering, say at 0.4, leaves from 0.4, which avoids a jump.
        if (exiting) {
            if (!e.engaged) {
                e.engaged = true;
                tween_start(e.tween, 1, 0, t.now_ms, dur, st.exit.easing);
            } else if (e.tween.to != 0) {
                tween_start(e.tween, e.tween.value, 0, t.now_ms, dur, st.exit.easing);
            }
        } else if (st.enter.kind != Transition_Kind::None) {
            if (!e.engaged) {
                e.engaged = true;
                e.tween = {};
            }
            // Starting from the current value lets a node whose exit was interrupted come back
            // from where it stood. Once the target is 1, later paints do not restart the tween.
            if (e.tween.to != 1) tween_start(e.tween, e.tween.value, 1, t.now_ms, dur, st.enter.easing);
        } else if (!e.engaged) {
            e.engaged = true;
            tween_start(e.tween, 1, 1, t.now_ms, 0, st.exit.easing);
        }
        if (e.tween.active) t.anim_active = true;
        float v = e.tween.value;
        // Slides keep full opacity while they travel and others fade. At v = 0.5 with op = 1, a
        // slide has content 1 and a fade 0.5. With tr.whole the box stays at op while only the
        // content fades.
        content = is_slide(tr.kind) ? (v > 0.002f ? op : 0) : op * v;
        box = tr.whole ? op : content;
        Vec2 off = transition_offset(tr.kind, v, d.abs.w);
        shift = {shift.x + off.x, shift.y + off.y};
    }

    // Nothing would be visible, so the whole subtree is dropped, but its former area is still
    // damaged.
    if (content <= 0.002f) {
        skip_subtree(t, node);
        return;
    }

    // Glow and paint bounds.
    bool glassy = st.material.blur > 0 && th.glass != Glass_Level::Solid;
    Glow glow = th.material[static_cast<std::size_t>(th.glass)].glow;
    bool glow_active = glow.radius > 0 && glow.color[3] > 0;
    bool on_glass = on_glass_in;
    // A layer root is called with on_glass false because its caller does not know its
    // surroundings, so the ancestors are asked here. Other nodes inherit the answer from their
    // parent.
    if (is_root && glow_active) on_glass = glass_above(t, d);
    if (glassy) on_glass = true;
    else if (st.bg[3] >= 0.5f || st.bg2[3] >= 0.5f) on_glass = false;
    // A glow set on the style itself wins over the theme's glow and applies even away from glass.
    if (st.glow.radius > 0 && st.glow.color[3] > 0) {
        glow = st.glow;
        glow_active = true;
        on_glass = true;
    }
    bool had_glows = d.has(Node_Flag::Glows);
    Kind_Tag kt = kind_tag(d.kind);
    // The flag has to be up to date before paint_bounds runs on the next line.
    d.put(Node_Flag::Glows, glow_active && on_glass && (kt == Kind_Tag::Text || kt == Kind_Tag::Custom));
    Rect bounds = paint_bounds(t, node, margin);
    // A node that has just lost its glow keeps the wider rectangle for this paint, so the damage
    // still reaches where the glow was drawn.
    if (had_glows && !d.has(Node_Flag::Glows)) bounds = rect_union(bounds, rect_grow(d.abs, 9));
    bounds = moved(bounds, shift);
    if (!overlaps(bounds, clip)) {
        skip_subtree(t, node);
        return;
    }

    Rect visible = rect_clip(bounds, clip);
    // A caret-only repaint damages where the caret blinks, once the field has said where.
    bool caret_only = false;
    // The flags are cleared here in both cases, but the damage for a caret-only repaint waits
    // until the field has been painted further down.
    if (d.has(Node_Flag::Dirty_Paint)) {
        caret_only = d.has(Node_Flag::Blink_Only);
        if (!caret_only) {
            if (t.debug_damage && !t.damage_off) damage_log(t, node, "painted", visible);
            damage_add(t, visible);
        }
        clear_paint_flags(d);
    }
    paint_left_behind(t, node, visible);
    t.stats.paint_nodes += 1;
    // An empty bounds rectangle is replaced rather than united, since a union with {0, 0, 0, 0}
    // would stretch the bounds to the origin.
    if (out.bounds.w <= 0 || out.bounds.h <= 0) out.bounds = visible;
    else if (visible.w > 0 && visible.h > 0) out.bounds = rect_union(out.bounds, visible);

    // Paint callbacks read d.abs, so it holds the shifted place while this node is painted and is
    // put back at the end. Returning early after this point would leave the node displaced.
    const Rect saved_abs = d.abs;
    d.abs = moved(d.abs, shift);
    const std::size_t own_first = out.cmds.size();
    t.paint_opacity = content;
    const Rect abs = d.abs;

    bool interactive = interactive_role(d.access.role);
    bool disabled = d.has(Node_Flag::Disabled);
    bool dim = disabled && interactive && kt != Kind_Tag::Custom;
    float dim_k = dim ? th.state.disabled_alpha : 1.0f;

    // State layer.
    Color bg = st.bg;
    bool bg_changed = false;
    if (!d.has(Node_Flag::Quiet) && interactive && kt != Kind_Tag::Custom) {
        bool pressed = d.has(Node_Flag::Pressed);
        // Hover heads for 0 while the node is pressed, so the settled press tint does not have the
        // hover tint added on top.
        float hv = anim_target(t, node, Anim_Prop::Hover, Easing::Ease_Out,
                               d.has(Node_Flag::Hovered) && !pressed && !disabled ? 1 : 0, th.motion.fast);
        float pr = anim_target(t, node, Anim_Prop::Press, Easing::Ease_Out, pressed && !disabled ? 1 : 0,
                               th.motion.fast * 0.6f);
        float k = pr * th.state.press + hv * th.state.hover;
        if (k > 0) {
            // A visible background moves toward on_surface by k: with k = 0.1, a channel at 0.5
            // and on_surface at 1 it becomes 0.55. A transparent one turns into on_surface with
            // alpha k.
            if (bg[3] > 0) {
                for (int i = 0; i < 4; ++i) bg[i] = bg[i] + (th.color.on_surface[i] - bg[i]) * k;
            } else {
                bg = with_alpha(th.color.on_surface, k);
            }
            bg_changed = true;
        }
    }

    // Box: backdrop, shadow, tint, fill.
    bool has_shadow = st.shadow.blur > 0 && st.shadow.color[3] > 0;
    auto backdrop = [&] {
        out.cmds.push_back(Draw_Backdrop{abs, st.radius, st.material, st.square, 1 - box});
        // The node's own rectangle is passed as a hole, because this shadow comes after the glass
        // and would otherwise cover it.
        if (has_shadow) out.cmds.push_back(node_shadow(t, d, dim, box, abs));
    };
    auto tint = [&] {
        out.cmds.push_back(Draw_Rect{.rect = abs, .color = with_alpha(st.material.tint, box), .radius = st.radius,
                                     .square = st.square});
    };
    // Glass brings its shadow along through backdrop(). Without glass the shadow goes first, with
    // no hole, and the tint or fill covers it; if both fills are transparent, no shadow is drawn
    // and only the tint remains.
    if (has_shadow && bg[3] > 0 && glassy) {
        backdrop();
    } else if (has_shadow && !glassy && (bg[3] > 0 || st.bg2[3] > 0)) {
        out.cmds.push_back(node_shadow(t, d, dim, box, {}));
        if (st.material.blur > 0) tint();
    } else if (st.material.blur > 0) {
        glassy ? backdrop() : tint();
    }
    if (bg[3] > 0 || st.bg2[3] > 0 || (st.border_w > 0 && st.border[3] > 0)) {
        Color bg2 = st.bg2;
        // The second colour follows the state change halfway: bg2 at 0.2 with bg at 0.6 becomes
        // 0.4.
        if (bg2[3] > 0 && bg_changed)
            for (int i = 0; i < 4; ++i) bg2[i] = bg2[i] + (bg[i] - bg2[i]) * 0.5f;
        Color border = st.border;
        // states is a bit set indexed by A11y_State. An invalid node without a border does not
        // gain one.
        if ((d.access.states & (1u << unsigned(A11y_State::Invalid))) && st.border_w > 0) border = th.color.danger;
        float k = box * dim_k;
        out.cmds.push_back(Draw_Rect{abs, times_alpha(bg, k), times_alpha(bg2, k), st.radius, st.border_w,
                                     times_alpha(border, k), false, st.square});
    }

    if (!t.button_opts.empty()) paint_button_mark(t, node, d, out, content, dim);

    // Focus ring.
    if (d.has(Node_Flag::Focusable) && !d.has(Node_Flag::Ring_Inside)) {
        bool show = d.has(Node_Flag::Focused) && t.focus_visible && t.keyboard_on;
        // The animation is asked for even when the ring should not show, so that it fades out
        // after focus leaves.
        float f = anim_target(t, node, Anim_Prop::Focus, Easing::Ease_Out, show ? 1 : 0, th.motion.fast);
        if (f > 0.01f) {
            float width = th.focus_ring.width.value_or(2);
            // With the defaults the reach is 1 + 2 = 3, so a corner radius of 8 gives a ring
            // radius of 11, and the ring's curve stays parallel to the box.
            float reach = th.focus_ring.gap.value_or(1) + width;
            Color ring = th.focus_ring.color.value_or(th.color.focus_ring);
            out.cmds.push_back(Draw_Rect{.rect = rect_grow(abs, reach), .radius = st.radius + reach,
                                         .border_w = width, .border = times_alpha(ring, f * content),
                                         .square = st.square});
        }
    }

    if (node == t.drag_over) drop_indicator(t, d, content, out);

    // Glow in force for the content.
    bool glow_pushed = false;
    // An empty Glow is pushed when the node leaves glass, which switches off the glow its parent
    // had in force. The matching pop comes after the children.
    if (glow_active && (is_root || on_glass != on_glass_in)) {
        out.cmds.push_back(Draw_Glow_Push{on_glass ? glow : Glow{}});
        glow_pushed = true;
    }

    if (Text_Kind* tk = d.text(); tk && !tk->str.empty()) {
        float k = content;
        // Text dims when the node or an ancestor is disabled. The break applies the factor once,
        // however many of them are disabled.
        for (const Node_Data* a = &d; a; a = node_get(t, a->parent))
            if (a->has(Node_Flag::Disabled)) {
                k *= th.state.disabled_alpha;
                break;
            }
        if (tk->spills) {
            // Only the sides are really cut: with y = 100 and h = 20 the clip runs from 80 to 140,
            // leaving one height of room above and below the text box.
            float h = std::max(tk->drawn_h, abs.h);
            out.cmds.push_back(Draw_Clip_Push{{abs.x, abs.y - h, abs.w, 3 * h}});
        }
        std::string_view s = tk->display.empty() ? std::string_view(tk->str) : std::string_view(tk->display);
        out.cmds.push_back(Draw_Text{.pos = {abs.x, abs.y + tk->inset_y},
                                     .str = layer_keep(out, s),
                                     .size = tk->size,
                                     .color = times_alpha(st.fg, k),
                                     .wrap_w = tk->wrap_w,
                                     .weight = tk->weight,
                                     .mono = tk->mono,
                                     .italic = tk->italic,
                                     .tabular = tk->tabular,
                                     .align = tk->align,
                                     .box_w = abs.w,
                                     .family = tk->family});
        if (tk->spills) out.cmds.push_back(Draw_Clip_Pop{});
    }

    if (Custom_Kind* ck = d.custom(); ck && ck->paint) ck->paint(t, node, d, out);
    // Reset just before the field paints, so that a value set afterwards belongs to this field and
    // not to an earlier one.
    if (caret_only) t.blink_said = false;
    if (kt == Kind_Tag::Text_Input) paint_text_input(t, node, d, out);
    if (caret_only) {
        // If the field did not report a caret place, the whole visible area is damaged instead.
        Rect caret = t.blink_said ? rect_clip(t.blink_rect, clip) : visible;
        if (t.debug_damage && !t.damage_off) damage_log(t, node, "caret", caret);
        damage_add(t, caret);
    }

    Rect child_clip = clip;
    bool clips = d.has(Node_Flag::Clips);
    // The clip is pushed after the node's own box, shadow and ring, so they may reach outside abs.
    // Children and everything drawn over them stay inside it.
    if (clips) {
        out.cmds.push_back(Draw_Clip_Push{abs});
        child_clip = rect_clip(clip, abs);
    }

    if (t.debug_bounds) bounds_check(t, d, std::span(out.cmds).subspan(own_first), bounds, clip);

    for (Node c = d.first; Node_Data* cd = node_get(t, c);) {
        // Read before the child is emitted, so the walk does not use cd again after other code has
        // run on the tree.
        Node next = cd->next;
        emit_node(t, c, out, false, on_glass, child_clip, content, shift);
        c = next;
    }

    const std::size_t over_first = out.cmds.size();
    if (Custom_Kind* ck = d.custom(); ck && ck->paint_over) {
        // Emitting the children has overwritten the shared paint opacity with theirs, so this
        // node's value is set again.
        t.paint_opacity = content;
        ck->paint_over(t, node, d, out);
    }
    if (!t.button_progress.empty())
        paint_button_progress(t, node, d, out, d.has(Node_Flag::Disabled), content);
    if (!t.button_badges.empty()) paint_button_badge(t, node, d, out, content, dim, shift);
    t.paint_opacity = content;
    if (d.has(Node_Flag::Scroll_V)) emit_scrollbar(t, node, out, true);
    // A horizontal bar appears only next to a vertical one; a node that scrolls sideways alone
    // gets edge fades instead.
    if (d.has(Node_Flag::Scroll_H)) {
        if (d.has(Node_Flag::Scroll_V))
            emit_scrollbar(t, node, out, false);
        else
            emit_scroll_fades(t, node, out);
    }
    if (t.debug_bounds) bounds_check(t, d, std::span(out.cmds).subspan(over_first), bounds, child_clip);

    if (clips) out.cmds.push_back(Draw_Clip_Pop{});
    if (glow_pushed) out.cmds.push_back(Draw_Glow_Pop{});
    d.abs = saved_abs;
}

}  // namespace

// Gives the offset still left at progress v, zero when v is 1. At v = 0.25, Fade_Up gives y = 9,
// and Slide_Start over a width of 200 gives x = -150. flatten_layer subtracts the same result, so
// both have to use the same v and width.
Vec2 transition_offset(Transition_Kind k, float v, float width) {
    float u = 1 - v;
    switch (k) {
    case Transition_Kind::Fade_Up: return {0, 12 * u};
    case Transition_Kind::Fade_Down: return {0, -12 * u};
    case Transition_Kind::Slide_Start: return {-u * width, 0};
    case Transition_Kind::Slide_End: return {u * width, 0};
    default: return {};
    }
}

Rect rect_clip(Rect r, Rect clip) {
    float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
    float x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
    // Rectangles that only touch give an empty result, and the negated comparisons send NaN the
    // same way.
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string_view layer_keep(Layer& out, std::string_view s) {
    if (s.empty()) return {};
    auto& chunks = out.strings;
    std::size_t& used = out.strings_used;
    // Appending within a chunk's capacity moves none of the bytes kept before.
    auto keep_in = [&](std::pmr::string& chunk) {
        std::size_t at = chunk.size();
        chunk.append(s);
        return std::string_view(chunk.data() + at, s.size());
    };
    // The last chunk in use is tried first. If the string does not fit, the search moves on to
    // unused chunks kept from earlier paints, passing over those that are too small.
    if (used > 0 && chunks[used - 1].capacity() - chunks[used - 1].size() >= s.size()) return keep_in(chunks[used - 1]);
    while (used < chunks.size() && chunks[used].capacity() < s.size()) ++used;
    if (used == chunks.size()) {
        chunks.emplace_back();
        // Reserving up front keeps the append from reallocating. A 10-byte string opens a
        // 1024-byte chunk that later strings can share, while a 3000-byte one gets at least 3000.
        chunks.back().reserve(std::max<std::size_t>(s.size(), 1024));
    }
    return keep_in(chunks[used++]);
}

Layer& Layer::operator=(Layer&& o) noexcept {
    if (this != &o) {
        // The old contents go through layer_clear first, so replaced text is zeroed just as in a
        // normal clear.
        layer_clear(*this);
        cmds = std::move(o.cmds);
        bounds = o.bounds;
        strings = std::move(o.strings);
        strings_used = std::exchange(o.strings_used, 0);
    }
    return *this;
}

Layer::~Layer() { layer_clear(*this); }

// Ends the life of every view handed out by layer_keep, so the commands that hold them are dropped
// in the same call. The chunks keep their capacity for the next paint.
void layer_clear(Layer& out) {
    for (std::size_t i = 0; i < std::min(out.strings_used, out.strings.size()); ++i) {
        // clear() on its own only resets the length, so the bytes in use are overwritten first.
        std::memset(out.strings[i].data(), 0, out.strings[i].size());
        out.strings[i].clear();
    }
    out.strings_used = 0;
    out.cmds.clear();
    out.bounds = {};
}

// Reads nd.abs, which emit_body has already shifted, so only the shadow's own offset is added
// here.
Draw_Shadow node_shadow(const Tree& t, const Node_Data& nd, bool dim, float opacity, Rect hole) {
    const Shadow_Style& sh = nd.style.shadow;
    float k = opacity * (dim ? t.theme.state.disabled_alpha : 1.0f);
    return {moved(nd.abs, sh.offset), nd.style.radius, sh.blur, times_alpha(sh.color, k), nd.style.square, hole};
}

Draw_Cmd shifted(const Draw_Cmd& cmd, Vec2 by) {
    Draw_Cmd c = cmd;
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            // Shadows come before the generic rect branch, which would move the rectangle but
            // leave its hole behind.
            if constexpr (std::is_same_v<T, Draw_Shadow>) {
                x.rect = moved(x.rect, by);
                if (x.hole.w > 0) x.hole = moved(x.hole, by);
            } else if constexpr (std::is_same_v<T, Draw_Line>) {
                x.a = moved(x.a, by);
                x.b = moved(x.b, by);
            } else if constexpr (requires { x.rect; }) {
                x.rect = moved(x.rect, by);
            } else if constexpr (requires { x.pos; }) {
                x.pos = moved(x.pos, by);
            }
        },
        c);
    return c;
}

// Compares the new visible area with the one remembered from the last paint and damages the old
// one if it differs. Nodes without animation state have nothing remembered and are passed over.
void paint_left_behind(Tree& t, Node node, Rect visible) {
    Anim_State* a = t.anims.find(node);
    if (!a) return;
    if (a->painted.w > 0 && !(a->painted == visible)) {
        if (t.debug_damage && !t.damage_off) damage_log(t, node, "left behind", a->painted);
        damage_add(t, a->painted);
    }
    a->painted = visible;
}

void emit_node(Tree& t, Node node, Layer& out, bool is_root, bool on_glass, Rect clip, float opacity, Vec2 shift) {
    Node_Data* d = node_get(t, node);
    if (!d) return;
    if (d->has(Node_Flag::Hidden)) {
        clear_paint_flags(*d);
        return;
    }
    if (!reveal_visible(t, node)) {  // hover reveal: shown only with its owner
        skip_subtree(t, node);
        return;
    }
    // At most one saved theme for the whole node.
    bool pushed = false;
    // Both checks below may swap the theme, but only the first swap saves, so a single pop brings
    // back the caller's theme.
    auto use_theme = [&](const Theme& th) {
        if (!pushed) t.theme_saves.push_back(t.theme);
        pushed = true;
        t.theme = th;
    };
    if (d->has(Node_Flag::Glass_In_App) && t.in_app_theme_ok) use_theme(t.in_app_theme);
    else if (d->has(Node_Flag::Backdrop_Area) && t.glass_theme_ok && !(t.theme.color == t.glass_theme.color))
        use_theme(t.glass_theme);
    // Tested last, so a node's own theme area wins over the glass themes.
    if (d->has(Node_Flag::Theme_Area))
        if (const Theme* area = t.theme_areas.find(node)) use_theme(*area);
    emit_body(t, node, *d, out, is_root, on_glass, clip, opacity, shift);
    if (pushed) {
        t.theme = t.theme_saves.back();
        t.theme_saves.pop_back();
    }
}

namespace {

// The direct child of the overlay root at or above n; none outside the overlay.
Node overlay_child(const Tree& t, Node n) {
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, n)) {
        if (d->parent == t.overlay) return n;
        n = d->parent;
    }
    return no_node;
}

}  // namespace

std::int64_t emit_dirty_layers(Tree& t) {
    std::vector<Node>& dirty = t.layers_to_emit;
    // Dirty layers are collected before painting, so the loop over t.layers is finished by the
    // time paint code runs. Each one is then looked up again in case it has gone.
    dirty.clear();
    for (auto& [n, layer] : t.layers)
        if (node_has(t, n, Node_Flag::Layer_Dirty)) dirty.push_back(n);
    for (Node n : dirty) {
        Layer* layer = t.layers.find(n);
        if (!layer) continue;
        layer_clear(*layer);
        // Under an overlay that shows on a surface of its own nothing damages this one;
        // under one drawn as in-window glass the whole layer takes the in-window theme.
        Node top = t.popups_on || t.in_app_theme_ok ? overlay_child(t, n) : no_node;
        bool own_surface = top != no_node && t.popups_on && t.popup_candidate && t.popup_candidate(t, top);
        bool in_app =
            top != no_node && !own_surface && t.in_app_theme_ok && node_has(t, top, Node_Flag::Glass_In_App);
        t.damage_off = own_surface;
        // A popup surface's layer is drawn in the glass theme of its own backdrop.
        Theme popup;
        bool own_theme = own_surface && popup_theme(t, top, popup);
        if (in_app || own_theme) {
            t.theme_saves.push_back(t.theme);
            t.theme = own_theme ? std::move(popup) : t.in_app_theme;
        }
        // The clip spans -5e29 to 5e29 and so cuts nothing: the layer is recorded whole at full
        // opacity, and its place and fading are added when it is flattened.
        emit_node(t, n, *layer, true, false, {-5e29f, -5e29f, 1e30f, 1e30f}, 1, {});
        if (in_app || own_theme) {
            t.theme = t.theme_saves.back();
            t.theme_saves.pop_back();
        }
        t.damage_off = false;
        // The drag's floating mirror shows this layer too.
        if (n == t.drag_source) drag_ghost_damage(t);
        if (Node_Data* d = node_get(t, n)) d->clear(Node_Flag::Layer_Dirty);
        t.stats.layers_rebuilt += 1;
    }
    return static_cast<std::int64_t>(dirty.size());
}

// The registry keeps a plain pointer, so the image has to stay alive and in place until
// picture_forget is called or the id is registered again.
std::uint64_t picture_register(Tree& t, Image& img) {
    std::uint64_t id = image_id(&img);
    t.pictures[id] = {.img = &img};
    return id;
}

std::uint64_t picture_register_canvas(Tree& t, Canvas_Host* host, std::uint32_t canvas, Image& display) {
    std::uint64_t id = image_id(&display);
    // Stores the host and canvas number instead of a pointer to the display image, so picture_find
    // looks up the current image on every call.
    t.pictures[id] = {.host = host, .canvas = canvas};
    return id;
}

void picture_forget(Tree& t, std::uint64_t id) { t.pictures.erase(id); }

// Returns null for an unknown id and for a canvas whose display image no longer carries this id,
// so callers have to handle null.
const Image* picture_find(const Tree& t, std::uint64_t id) {
    auto it = t.pictures.find(id);
    if (it == t.pictures.end()) return nullptr;
    const Registered_Picture& p = it->second;
    if (!p.host) return p.img;
    // The canvas may have gone, or its slot may hold another canvas with a copy of its own.
    const Canvas_Entry* e = canvas_entry(p.host, p.canvas);
    return e && e->display && e->display->id == id ? e->display.get() : nullptr;
}

}  // namespace veska
