/*
 * Builds a two-pane container and turns pointer and key input on its divider into size messages. A
 * build of the split stores its options and clamped size in a Split_State held per tree; its panes
 * find that record through the innermost open scope and take from it which one is fixed, flexes or
 * hides. The divider is built just before the second pane, so the panes must follow the split in
 * order. Input reaches the record later through the registered hooks. A drag or key leaves the
 * stored size alone: it sends a clamped one to the change handler, and the divider moves when the
 * application builds again with it.
 */
#include "veska/widgets/split.hpp"

#include <algorithm>
#include <cmath>

#include "veska/paint/paint.hpp"
#include "veska/tree/anim.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

struct Split_Look {
    float w = 1, iw = 3;
    Color fill{}, indicator{};
};
Split_Look split_look(const Theme& th) {
    Split_Look l;
    l.w = th.split.width.value_or(1);
    // Without a theme value the indicator is 2 wider than the line, so a line of 1 gives an
    // indicator of 3, one unit out on either side.
    l.iw = th.split.indicator_width.value_or(l.w + 2);
    l.fill = th.split.fill.value_or(th.color.outline_variant);
    l.indicator = th.split.indicator.value_or(th.color.primary);
    return l;
}

// For building and for code that already holds a split's record; the input paths start from
// splits_find instead and stop at null, since they can run in a tree without splits.
Splits& splits_of(Tree& t) {
    return family_state<Splits>(t, Family::Splits);
}

bool row_axis(const Split_State& s) {
    return s.axis != Axis::Column;
}

float along(const Split_State& s, Vec2 p) {
    return row_axis(s) ? p.x : p.y;
}

// Sends a new size through the split's handler; `sent` remembers it during a drag.
void split_send(Ui& ui, Node split, Split_State& s, float size) {
    s.sent = size;
    if (const Handler<float>* h = splits_of(ui.tree).changes.find(split)) handler_send(ui, *h, size, split);
}

// Runs on every build of a split; it assigns the same functions again, so repeating it changes
// nothing.
void hooks_register(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.split_press = split_press;
    // Every move while a divider is held belongs to the drag.
    hk.split_drag = [](Ui& u, Vec2 pos) {
        Splits* sp = splits_find(u.tree);
        if (!sp || sp->drag == no_node) return false;
        // The result is dropped on purpose: false from split_drag can mean that the size did not
        // change, and such a move must still not reach other widgets.
        split_drag(u, pos);
        return true;
    };
    hk.split_hover = split_hover_update;
    hk.split_release = split_release;
    hk.keys[static_cast<std::size_t>(Key_Stage::Split)] = split_key;
    hk.defaults[static_cast<std::size_t>(Default_Key::Split_Escape)] = split_escape;
}

// Along the axis the sized pane gets the exact size, while the other flexes but keeps `min`. When
// collapsed both flex and the stored size is ignored, because pane() hides one and the other takes
// the whole room.
Layout_Props pane_layout(const Split_State& s, bool sized, float gap, float padding, Align align) {
    Layout_Props l{.axis = Axis::Column, .padding = {padding, padding, padding, padding}, .gap = gap, .align = align};
    bool row = row_axis(s);
    if (s.collapsed) {
        l.flex = 1;
    } else if (sized) {
        (row ? l.width : l.height) = s.size;
    } else {
        l.flex = 1;
        (row ? l.min_w : l.min_h) = s.min;
    }
    return l;
}

void divider_build(Ui& ui, Node split, Split_State& s, std::source_location loc) {
    Tree& t = ui.tree;
    Split_Look look = split_look(t.theme);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, split_divider_key, loc, "split");
    Node_Data* d = node_get(t, r.n);
    if (!d) return;
    if (r.created) {
        d->access.role = Role::Separator;
        // A press or a drag gives it the keys (the arrows move it); Tab passes it by.
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Pointer_Only_Focus);
        d->kind = Custom_Kind{.paint = paint_split_divider};
    }
    // How far the indicator paints outside the divider's own box, plus one unit: a line of 1 with
    // an indicator of 3 gives (3 - 1) / 2 + 1 = 2. The max covers an indicator thinner than the
    // line.
    float overhang = std::max((look.iw - look.w) / 2, 0.0f) + 1;
    if (Custom_Kind* ck = d->custom(); ck && ck->overhang != overhang) {
        ck->overhang = overhang;
        mark_paint_dirty(t, r.n);
    }
    set_name(t, r.n, "Divider");
    d->access.value = s.size;
    d->access.value_min = s.min;
    d->access.value_max = s.max;
    d->access.has_value = true;
    // Kept for split_clamp, which takes the divider's width off the room the panes share.
    s.divider_w = look.w;
    Layout_Props l{};
    (row_axis(s) ? l.width : l.height) = look.w;
    set_layout(t, r.n, l);
    set_hidden(t, r.n, s.collapsed);
    s.divider = r.n;
    (void)split;
}

}  // namespace

Splits* splits_find(Tree& t) {
    return family_find<Splits>(t, Family::Splits);
}

Split_State* split_state(Tree& t, Node split) {
    Splits* s = splits_find(t);
    return s ? s->states.find(split) : nullptr;
}

Node split(Ui& ui, const Split_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "split");
    if (Node_Data* d = node_get(t, r.n)) {
        if (r.created) d->access.role = Role::Group;
        Splits& all = splits_of(t);
        d->tag = o.tag;
        float gap = space_size(t.theme.space, o.gap);
        set_layout(t, r.n,
                   {.axis = o.axis,
                    .width = o.width,
                    .height = o.height,
                    .flex = o.flex,
                    .gap = gap,
                    .align = Align::Stretch});
        // An existing record is kept, so hover, a running drag and `shown_detail` survive the
        // rebuilds that a drag's own messages bring about. The options below are written over it
        // each time.
        Split_State& s = all.states.items.try_emplace(r.n, tree_allocator(t)).first->second;
        s.axis = o.axis;
        s.gap = gap;
        s.min = std::max(o.min, 0.0f);
        s.max = o.max;
        // Clamped against the options alone, as the split's extent is not consulted here. With min
        // 100 and max 300, a given 50 becomes 100 and 400 becomes 300; a max of 0 or less sets no
        // limit.
        s.size = std::max(o.size, s.min);
        if (s.max > 0) s.size = std::min(s.size, s.max);
        s.sized = o.sized;
        s.count = 0;
        // During a drag the last sent size must outlive the rebuild, since split_drag compares the
        // next move with it.
        if (!s.dragging) s.sent = 0;
        s.collapsed = o.collapse == Collapse::Always;
        s.detail = s.collapsed && o.detail;
        if (s.back_label != o.back_label) s.back_label.assign(o.back_label);
        all.changes[r.n] = o.on_change;
        // An empty message leaves no entry, so the back button and Escape need only test whether
        // one exists.
        if (o.on_close.empty())
            all.closes.erase(r.n);
        else
            all.closes[r.n] = o.on_close;
        hooks_register(ui);
    }
    scope_open(ui, r.n, loc);
    return r.n;
}

Node pane(Ui& ui, const Pane_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Node split = ui.scopes.empty() ? no_node : ui.scopes.back().node;
    Split_State* s = split_state(t, split);
    float gap = space_size(t.theme.space, o.gap), pad = space_size(t.theme.space, o.padding);
    // A pane without a split still becomes a plain column and opens a scope, so that the caller's
    // `end` has something to close.
    if (!s) {
        diag(t, loc, "pane outside a split");
        Node n = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "pane").n;
        set_layout(t, n, {.axis = Axis::Column, .padding = {pad, pad, pad, pad}, .gap = gap, .align = o.align});
        if (Node_Data* d = node_get(t, n)) {
            Style st = d->style;
            st.bg = o.bg;
            set_style(t, n, st);
        }
        scope_open(ui, n, loc);
        return n;
    }
    // split() sets the count back to 0, so the index is the pane's place in this build. Place 1
    // puts the divider in first, which keeps it between the two; a third pane is reported but
    // still built.
    int index = s->count++;
    if (index == 1) divider_build(ui, split, *s, loc);
    if (index >= 2) diag(t, loc, "a split takes two panes");
    bool first = index == 0;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key ? o.key : std::uint64_t(index + 1), loc, "pane");
    if (Node_Data* d = node_get(t, r.n)) {
        if (r.created) d->set(Node_Flag::Clips);
        // True for the first pane when First is sized and for the second when Second is: with
        // Second, the first pane compares true with false and flexes, the second false with false
        // and is sized.
        bool sized = first == (s->sized == Split_Sized::First);
        set_layout(t, r.n, pane_layout(*s, sized, gap, pad, o.align));
        // Collapsed, `detail` hides the first pane and its absence hides the second, so one of the
        // two shows.
        set_hidden(t, r.n, s->collapsed && (first ? s->detail : !s->detail));
        Style st = d->style;
        st.bg = o.bg;
        // The style starts as a copy of the node's last one, so a material from an earlier build
        // has to be cleared before glass is considered.
        st.material = {};
        if (o.glass) {
            const Material& m = t.theme.material[static_cast<std::size_t>(t.theme.glass)].sidebar;
            // With glass working, the background is emptied in favour of the material. Otherwise
            // the material's tint at full opacity stands in, unless the caller gave a colour.
            if (t.glass.on && m.blur > 0) {
                st.material = m;
                st.bg = {};
            } else if (!color_given(o.bg)) {
                st.bg = {m.tint[0], m.tint[1], m.tint[2], 1};
            }
        }
        set_style(t, r.n, st);
        d->access.role = o.label.empty() ? Role::None : Role::Group;
        set_name(t, r.n, o.label);
        (first ? s->first : s->second) = r.n;
    }
    scope_open(ui, r.n, loc);
    if (!first) {
        bool showing = s->collapsed && s->detail;
        // The entrance plays on the change from list to detail, not on later rebuilds of an open
        // detail. The pane may have been in the tree all along, merely hidden, so the animation is
        // restarted explicitly.
        if (showing && !s->shown_detail) {
            const Motion& m = t.theme.motion;
            if (Node_Data* d = node_get(t, r.n)) {
                Style st = d->style;
                st.enter = {.kind = Transition_Kind::Fade_Up, .duration = m.base, .easing = Easing::Ease_Out};
                set_style(t, r.n, st);
            }
            anim_restart(t, r.n, Anim_Prop::Enter, Easing::Ease_Out, 0, 1, m.base);
        }
        // The pane's scope is already open and the caller has added nothing yet, so the back row
        // lands above the pane's content.
        if (showing) {
            if (const Msg_Box* back = splits_of(t).closes.find(split)) {
                row(ui, {.align = Align::Start}, split_back_key, loc);
                button(ui, s->back_label, *back, {.variant = Button_Variant::Ghost, .icon = Icon::Chevron_Left}, loc);
                end(ui, loc);
            }
        }
        s->shown_detail = showing;
    }
    return r.n;
}

// Widens the divider's box by half the grab size on both sides: at 24, a divider 1 wide at x = 200
// is caught from 188 up to, but not including, 213. Walking up from the hit node lets the inner of
// two nested splits win.
Node split_at(Ui& ui, Node hit, Vec2 pos) {
    Tree& t = ui.tree;
    float g = t.touch ? 24 : std::clamp(t.theme.min_target, 8.0f, 24.0f);
    for (Node up = hit; const Node_Data* d = node_get(t, up); up = d->parent) {
        const Split_State* s = split_state(t, up);
        if (!s || s->collapsed) continue;
        const Node_Data* dv = node_get(t, s->divider);
        if (!dv) continue;
        Rect band = dv->abs;
        if (row_axis(*s)) {
            band.x -= g / 2;
            band.w += g;
        } else {
            band.y -= g / 2;
            band.h += g;
        }
        if (pos.x >= band.x && pos.y >= band.y && pos.x < band.x + band.w && pos.y < band.y + band.h) return up;
    }
    return no_node;
}

bool split_hover_update(Ui& ui, Node hit, Vec2 pos) {
    Tree& t = ui.tree;
    Splits* all = splits_find(t);
    if (!all) return false;
    // While a divider is held no split counts as hovered; the `dragging` flag keeps its indicator
    // lit instead.
    Node now = all->drag != no_node ? no_node : split_at(ui, hit, pos);
    if (now == all->hover) return false;
    if (Split_State* old = all->states.find(all->hover)) {
        old->hover = false;
        mark_paint_dirty(t, old->divider);
    }
    all->hover = now;
    if (Split_State* s = all->states.find(now)) {
        s->hover = true;
        mark_paint_dirty(t, s->divider);
    }
    return true;
}

bool split_press(Ui& ui, Node hit, Vec2 pos) {
    Tree& t = ui.tree;
    Node sp = split_at(ui, hit, pos);
    Split_State* s = split_state(t, sp);
    if (!s) return false;
    s->dragging = true;
    // Moves are measured from these two press values rather than from the previous move, so
    // clamping at a limit adds no drift: the divider picks up again where the pointer comes back.
    s->start_pos = along(*s, pos);
    s->start_size = s->size;
    s->sent = 0;
    Node divider = s->divider;
    splits_of(t).drag = sp;
    set_focus(ui, divider, false);
    mark_paint_dirty(t, divider);
    return true;
}

bool split_drag(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Splits* all = splits_find(t);
    if (!all) return false;
    Node sp = all->drag;
    Split_State* s = all->states.find(sp);
    // The split can be gone from the map in mid-drag; the drag then ends here.
    if (!s) {
        all->drag = no_node;
        return false;
    }
    float delta = along(*s, pos) - s->start_pos;
    // The second pane grows towards the start: from 200, a move of 30 to the right asks for 170.
    if (s->sized == Split_Sized::Second) delta = -delta;
    float v = split_clamp(ui, sp, s->start_size + delta);
    // The stored size lags until the application rebuilds, so the last sent one is compared first;
    // otherwise a still pointer would send the same size again.
    float last = s->sent > 0 ? s->sent : s->size;
    if (v == last) return false;
    split_send(ui, sp, *s, v);
    return true;
}

bool split_release(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Splits* all = splits_find(t);
    if (!all || all->drag == no_node) return false;
    Node sp = all->drag;
    // Cleared before the hover update below, which finds no split as long as a drag is set.
    all->drag = no_node;
    if (Split_State* s = all->states.find(sp)) {
        s->dragging = false;
        mark_paint_dirty(t, s->divider);
    }
    split_hover_update(ui, hit_test(ui, pos), pos);
    return true;
}

float split_clamp(Ui& ui, Node sp, float value) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, sp);
    const Split_State* s = split_state(t, sp);
    if (!d || !s) return value;
    float extent = row_axis(*s) ? d->abs.w : d->abs.h;
    // Two gaps, as the divider sits between the panes with one on either side. An extent of 500,
    // divider 1, gap 8 and min 100 leave 500 - 1 - 16 - 100 = 383.
    float upper = extent - s->divider_w - 2 * s->gap - s->min;
    if (s->max > 0) upper = std::isnan(upper) ? s->max : std::min(s->max, upper);
    // Too little room makes `upper` smaller than `min`, even negative; `min` wins then. A NaN
    // extent or value also falls back to `min` unless a max is given for the former.
    float hi = std::isnan(upper) ? s->min : std::max(s->min, upper);
    float v = std::isnan(value) || value < s->min ? s->min : value;
    return std::min(hi, v);
}

bool split_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Splits* all = splits_find(t);
    if (!all || t.focus == no_node) return false;
    Node sp = no_node;
    for (auto& [n, s] : all->states)
        if (s.divider == t.focus) {
            sp = n;
            break;
        }
    Split_State* s = all->states.find(sp);
    if (!s) return false;
    float step = mods.has(Mod::Shift) ? 32 : 8, size = s->size, target;
    bool row = row_axis(*s), arrow = true;
    switch (key) {
        case Key::Left:
        case Key::Right:
            if (!row) return false;
            target = size + (key == Key::Right ? step : -step);
            break;
        case Key::Up:
        case Key::Down:
            if (row) return false;
            target = size + (key == Key::Down ? step : -step);
            break;
        case Key::Home:
            target = s->min;
            arrow = false;
            break;
        case Key::End:
            // Far beyond any real extent, leaving split_clamp to bring it down to the largest
            // allowed size.
            target = 1e30f;
            arrow = false;
            break;
        default:
            return false;
    }
    // An arrow moves the divider, so for a sized second pane the step is mirrored: Right from 200
    // gives 208, then 192. Home and End speak of the pane's size itself and stay as they are.
    if (arrow && s->sized == Split_Sized::Second) target = size - (target - size);
    float v = split_clamp(ui, sp, target);
    if (v != size) split_send(ui, sp, *s, v);
    // The key counts as handled even at a limit, where nothing is sent.
    return true;
}

bool split_escape(Ui& ui) {
    Splits* all = splits_find(ui.tree);
    if (!all) return false;
    // Stops at the first split that shows its detail and has a close message, so one Escape closes
    // one detail.
    for (auto& [n, s] : all->states) {
        if (!s.collapsed || !s.detail) continue;
        if (const Msg_Box* m = all->closes.find(n)) {
            queue_msg(ui, *m);
            return true;
        }
    }
    return false;
}

void paint_split_divider(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Split_Look l = split_look(t.theme);
    float op = t.paint_opacity;
    out.cmds.push_back(Draw_Rect{.rect = nd.abs, .color = times_alpha(l.fill, op)});
    const Split_State* s = split_state(t, nd.parent);
    float h = s && (s->hover || s->dragging) ? 1 : 0;
    // Glides between 0 and 1 as hover or drag changes; reduced motion gives a duration of 0. The
    // value scales the indicator's alpha, and near 0 the plain line is enough.
    float v = anim_target(t, n, Anim_Prop::Hover, Easing::Ease_Out, h, t.theme.motion.reduce ? 0 : t.theme.motion.fast);
    if (v <= 0.01f) return;
    float grow = (l.iw - l.w) / 2;
    Rect r = nd.abs;
    if (!s || row_axis(*s)) {
        r.x -= grow;
        r.w += 2 * grow;
    } else {
        r.y -= grow;
        r.h += 2 * grow;
    }
    out.cmds.push_back(Draw_Rect{.rect = r, .color = times_alpha(l.indicator, v * op), .radius = l.iw / 2});
}

}  // namespace veska
