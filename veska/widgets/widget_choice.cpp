// Choice groups: the segmented control with its sliding indicator, radio lists, the arrow
// keys and focus ring both share, and the drop-down select.
#include <algorithm>
#include <cmath>

#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

constexpr std::uint64_t select_key_mix = 0x9E3779B97F4A7C15ull;

Text_Look label_look(const Theme& th, const Text_Override& o) {
    return {Text_Role::Label, o.size.value_or(0), o.weight.value_or(th.type.label.weight), o.family.value_or("")};
}

Color dimmed(const Tree& t, const Node_Data& group, Color c) {
    float k = t.paint_opacity * (group.has(Node_Flag::Disabled) ? t.theme.state.disabled_alpha : 1.0f);
    return times_alpha(c, k);
}

// The rectangle of a child of the node being painted: its place in the (shifted) parent.
Rect child_rect(const Node_Data& parent, const Node_Data& child) {
    return {parent.abs.x + child.rect.x, parent.abs.y + child.rect.y, child.rect.w, child.rect.h};
}

Node label_text(Ui& ui, std::string_view s, const Text_Look& look, Color ink, bool ellipsis, std::uint64_t key,
                std::source_location loc) {
    Node n = text(ui, s,
                  {.role = look.role,
                   .size = look.size,
                   .color = ink,
                   .nowrap = true,
                   .ellipsis = ellipsis ? Ellipsis::End : Ellipsis::None,
                   .weight = look.weight,
                   .family = look_family(ui.tree, look.family),
                   .key = key},
                  loc);
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;
    return n;
}

void install_choice_key(Ui& ui) {
    input_of(ui).hooks.keys[static_cast<std::size_t>(Key_Stage::Choice)] = choice_key;
}

}  // namespace

Choices& choices_of(Tree& t) {
    return family_state<Choices>(t, Family::Choices);
}

Choice_State* choice_state(Tree& t, Node group) {
    Choices* c = family_find<Choices>(t, Family::Choices);
    return c && node_live(t, group) ? c->states.find(group) : nullptr;
}

Segmented_Look segmented_look(const Theme& th) {
    const Segmented_Style& s = th.segmented;
    Segmented_Look l;
    l.track_padding = s.track_padding.value_or(sides(3));
    l.padding_x = s.padding_x.value_or(space_of(th, Space_Token::md));
    l.min_padding_x = s.min_padding_x.value_or(space_of(th, Space_Token::xs));
    float py = s.padding_y.value_or(space_of(th, Space_Token::xs)) + 2 * th.density;
    l.padding_y = py > 0 ? py : 0;
    l.gap = s.gap.value_or(space_of(th, Space_Token::xs));
    l.icon_size = s.icon_size.value_or(16);
    l.radius = s.radius.value_or(th.radius.full);
    l.segment_radius = s.segment_radius.value_or(l.radius);
    l.text = label_look(th, s.text);
    l.ink = s.ink.value_or(th.color.on_surface_muted);
    l.selected_fill = s.selected_fill.value_or(th.color.surface_high);
    l.selected_ink = s.selected_ink.value_or(th.color.on_surface);
    l.selected_shadow = s.selected_shadow.value_or(th.elev.low);
    if (s.track) {
        l.track = *s.track;
    } else {
        // The track stands apart from the selected fill: mixed toward the ink until it does.
        Color base = th.color.surface_variant;
        l.track = base;
        if (contrast_ratio(base, l.selected_fill) < 1.18f) {
            for (float k : {0.04f, 0.08f, 0.12f, 0.16f, 0.20f, 0.24f}) {
                for (std::size_t i = 0; i < 4; ++i) l.track[i] = base[i] + (th.color.on_surface[i] - base[i]) * k;
                if (contrast_ratio(l.track, l.selected_fill) >= 1.18f) break;
            }
        }
    }
    return l;
}

// ---- choice groups ----

Node choice_group(Ui& ui, std::int64_t selected, std::int64_t count, bool seg, std::string_view label, bool disabled,
                  std::uint64_t tag, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "choice_group");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Custom_Kind want{.paint = paint_choice_under,
                     .overhang = seg ? 4.0f : 0.0f,
                     .paint_over = paint_choice_over,
                     .measure = seg ? segmented_measure : nullptr};
    const Custom_Kind* ck = d->custom();
    if (r.created || !ck || ck->measure != want.measure || ck->overhang != want.overhang) {
        d->access.role = Role::Radio_Group;
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Ring_Inside);
        d->kind = want;
        mark_layout_dirty(t, r.n);
    }
    Input_State& in = input_of(ui);
    if (!in.choices.contains(r.n)) in.choices[r.n] = true;
    install_choice_key(ui);
    Choice_State& st = choices_of(t).states[r.n];
    d->tag = tag;
    set_name(t, r.n, label);
    set_disabled(ui, r.n, disabled);
    st.items.clear();
    if (st.selected != selected) mark_paint_dirty(t, r.n);
    st.selected = selected;
    st.count = count;
    st.segmented = seg;
    if (selected < 0 || selected >= count) d->access.active = no_node;
    return r.n;
}

Node choice_item(Ui& ui, Node group, std::int64_t i, bool picked, const Handler<std::int64_t>& on_change,
                 std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(i + 1), loc, "choice_item");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) d->access.role = Role::Radio;
    if (const Node* g = in.choice_of.find(r.n); !g || *g != group) in.choice_of[r.n] = group;
    d->tag = std::uint64_t(i);
    set_checked(ui, r.n, picked);
    if (picked)
        if (Node_Data* gd = node_get(t, group)) gd->access.active = r.n;
    change_int(ui, r.n, on_change);
    if (Choice_State* st = choice_state(t, group)) st->items.push_back(r.n);
    return r.n;
}

bool choice_key(Ui& ui, Key key, Mods) {
    Tree& t = ui.tree;
    Choice_State* st = choice_state(t, t.focus);
    if (!st || st->count <= 0 || node_has(t, t.focus, Node_Flag::Disabled)) return false;
    std::int64_t s = st->selected, n = st->count, to = 0;
    switch (key) {
        case Key::Right:
        case Key::Down:
            to = (s + 1) % n;
            break;
        case Key::Left:
        case Key::Up:
            to = (s + n - 1) % n;
            break;
        case Key::Home:
            to = 0;
            break;
        case Key::End:
            to = n - 1;
            break;
        default:
            return false;
    }
    if (to == s) return true;
    if (const Handler<std::int64_t>* h = input_of(ui).on_change_int.find(t.focus)) handler_send(ui, *h, to, t.focus);
    return true;
}

// ---- the segmented control ----

Node segmented(Ui& ui, std::int64_t selected, std::span<const std::string_view> labels,
               const Handler<std::int64_t>& on_change, const Segmented_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Segmented_Look look = segmented_look(t.theme);
    Node g = choice_group(ui, selected, std::int64_t(labels.size()), true, o.label, o.disabled, o.tag, o.key, loc);
    Node_Data* d = node_get(t, g);
    if (!d) return g;
    set_layout(
        t, g,
        {.axis = Axis::Row, .width = o.width, .flex = o.flex, .padding = look.track_padding, .align = Align::Center});
    Choice_State& st = *choice_state(t, g);
    bool hug = !(o.width > 0);
    if (st.hug != hug) mark_paint_dirty(t, g);
    st.hug = hug;
    Style style = d->style;
    style.bg = hug ? Color{} : look.track;
    style.radius = look.radius;
    set_style(t, g, style);
    change_int(ui, g, on_change);
    scope_open(ui, g, loc);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        bool picked = std::int64_t(i) == selected;
        Node seg = choice_item(ui, g, std::int64_t(i), picked, on_change, loc);
        set_name(t, seg, labels[i]);
        set_layout(t, seg,
                   {.axis = Axis::Row,
                    .padding = {look.padding_y, look.min_padding_x, look.padding_y, look.min_padding_x},
                    .gap = look.gap,
                    .align = Align::Center,
                    .justify = Justify::Center});
        if (Node_Data* sd = node_get(t, seg)) {
            Style ss = sd->style;
            ss.bg = {};
            ss.radius = look.segment_radius;
            set_style(t, seg, ss);
        }
        scope_open(ui, seg, loc);
        Color ink = picked ? look.selected_ink : look.ink;
        if (i < o.icons.size() && o.icons[i] != Icon::None)
            icon(ui, o.icons[i], {.size = look.icon_size, .color = ink, .key = 3}, loc);
        label_text(ui, labels[i], look.text, ink, true, 5, loc);
        close_scope(ui);
    }
    close_scope(ui);
    return g;
}

Vec2 segmented_measure(Ui& ui, Node n, Constraints c) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    Choice_State* st = choice_state(t, n);
    if (!d) return c.min;
    Segmented_Look look = segmented_look(t.theme);
    const std::array<float, 4> pad = d->layout.padding;  // top, right, bottom, left
    float extra = 2 * (look.padding_x - look.min_padding_x);

    struct Seg {
        Node n;
        float w;
    };
    std::vector<Seg> segs;
    float natural = 0, tallest = 0;
    for (Node k = d->first; Node_Data* kd = node_get(t, k); k = kd->next) {
        if (kd->has(Node_Flag::Hidden)) {
            layout_node(ui, k, {{0, 0}, {0, 0}});
            continue;
        }
        Vec2 s = layout_node(ui, k, {{0, 0}, {unbounded, unbounded}});
        segs.push_back({k, s.x});
        natural += s.x + extra;
        tallest = std::max(tallest, s.y);
    }
    float o = natural;
    if (!is_unbounded(c.max.x)) {
        float avail = std::max(0.0f, c.max.x - pad[3] - pad[1]);
        if (st && st->hug)
            o = std::isnan(natural) ? avail : std::min(avail, natural);
        else
            o = avail;
    }
    std::size_t m = segs.size();
    std::vector<float> r(m, 0);
    if (m > 0) {
        float sum = 0, widest = 0;
        for (const Seg& s : segs) {
            sum += s.w;
            widest = std::max(widest, s.w);
        }
        float fm = float(m);
        std::vector<bool> sized(m, false);
        // The unsized segments share what is left equally.
        auto share_rest = [&](float rest, std::size_t left) {
            for (std::size_t i = 0; i < m; ++i)
                if (!sized[i]) r[i] = left > 0 ? rest / float(left) : 0;
        };
        if (o / fm >= widest + extra) {
            std::ranges::fill(r, o / fm);
        } else if (o >= sum + fm * extra) {
            float rest = o;
            std::size_t left = m;
            while (left > 0) {
                std::size_t pick = m;
                for (std::size_t i = 0; i < m; ++i)
                    if (!sized[i] && (pick == m || segs[i].w > segs[pick].w)) pick = i;
                if (rest / float(left) >= segs[pick].w + extra) break;
                r[pick] = segs[pick].w + extra;
                sized[pick] = true;
                rest -= r[pick];
                --left;
            }
            share_rest(rest, left);
        } else if (o >= sum) {
            float cut = (sum + fm * extra - o) / fm;
            for (std::size_t i = 0; i < m; ++i) r[i] = segs[i].w + extra - cut;
        } else {
            float rest = o;
            std::size_t left = m;
            while (left > 0) {
                std::size_t pick = m;
                for (std::size_t i = 0; i < m; ++i)
                    if (!sized[i] && (pick == m || segs[i].w < segs[pick].w)) pick = i;
                if (segs[pick].w > std::max(rest, 0.0f) / float(left)) break;
                r[pick] = segs[pick].w;
                sized[pick] = true;
                rest -= r[pick];
                --left;
            }
            share_rest(std::max(rest, 0.0f), left);
        }
    }
    float h = std::clamp(pad[0] + tallest + pad[2], c.min.y, std::max(c.min.y, c.max.y));
    float y = pad[0] + std::max(0.0f, h - pad[0] - pad[2] - tallest) / 2;
    float x = pad[3];
    for (std::size_t i = 0; i < m; ++i) {
        float w = std::max(r[i], 0.0f);
        layout_node(ui, segs[i].n, {{w, tallest}, {w, tallest}});
        if (Node_Data* kd = node_get(t, segs[i].n)) {
            kd->rect.x = x;
            kd->rect.y = y;
        }
        x += w;
    }
    float w = std::clamp(pad[3] + o + pad[1], c.min.x, std::max(c.min.x, c.max.x));
    if (std::isnan(w)) w = c.min.x;
    return {w, h};
}

void paint_choice_under(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Choice_State* st = choice_state(t, n);
    if (!st || !st->segmented || st->items.empty()) return;
    Segmented_Look look = segmented_look(t.theme);
    const Node_Data* first = node_get(t, st->items.front());
    const Node_Data* last = node_get(t, st->items.back());
    if (!first || !last) return;
    Rect a = child_rect(nd, *first), b = child_rect(nd, *last);
    if (st->hug) {
        float x0 = a.x - nd.layout.padding[3], x1 = b.x + b.w + nd.layout.padding[1];
        out.cmds.push_back(Draw_Rect{.rect = {x0, nd.abs.y, x1 - x0, nd.abs.h},
                                     .color = dimmed(t, nd, look.track),
                                     .radius = std::min(look.radius, nd.abs.h / 2)});
    }
    std::int64_t count = std::max<std::int64_t>(st->count, 1);
    float target = float(std::clamp<std::int64_t>(st->selected, 0, count - 1));
    float v = anim_target(t, n, Anim_Prop::Value, Easing::Ease_Out, target, t.theme.motion.base);
    std::int64_t items = std::int64_t(st->items.size());
    std::int64_t i = std::clamp<std::int64_t>(std::int64_t(std::trunc(v)), 0, std::min(count, items) - 1);
    std::int64_t j = std::min(i + 1, std::min(count, items) - 1);
    float f = std::clamp(v - float(i), 0.0f, 1.0f);
    const Node_Data* di = node_get(t, st->items[std::size_t(i)]);
    const Node_Data* dj = node_get(t, st->items[std::size_t(j)]);
    if (!di || !dj) return;
    Rect ri = child_rect(nd, *di), rj = child_rect(nd, *dj);
    Rect ind{ri.x + (rj.x - ri.x) * f, ri.y, ri.w + (rj.w - ri.w) * f, ri.h};
    Rect clipped = rect_clip(ind, nd.abs);
    if (clipped.w <= 0 || clipped.h <= 0) return;
    float radius = std::min(look.segment_radius, clipped.h / 2);
    if (clipped == ind) {
        const Shadow_Style& sh = look.selected_shadow;
        out.cmds.push_back(Draw_Shadow{.rect = {ind.x + sh.offset.x, ind.y + sh.offset.y, ind.w, ind.h},
                                       .radius = radius,
                                       .blur = sh.blur,
                                       .color = dimmed(t, nd, sh.color)});
    }
    out.cmds.push_back(Draw_Rect{.rect = clipped, .color = dimmed(t, nd, look.selected_fill), .radius = radius});
}

void paint_choice_over(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Choice_State* st = choice_state(t, n);
    if (!st || t.focus != n || !t.focus_visible || !t.keyboard_on) return;
    if (st->selected < 0 || st->selected >= std::int64_t(st->items.size())) return;
    const Node_Data* item = node_get(t, st->items[std::size_t(st->selected)]);
    if (!item) return;
    float a = anim_target(t, n, Anim_Prop::Focus, Easing::Ease_Out, 1, t.theme.motion.fast);
    float width = t.theme.focus_ring.width.value_or(2);
    float r = width + t.theme.focus_ring.gap.value_or(1);
    Color ring = t.theme.focus_ring.color.value_or(t.theme.color.focus_ring);
    Rect ir = child_rect(nd, *item);
    float corner = st->segmented ? std::min(segmented_look(t.theme).segment_radius, ir.h / 2) : item->style.radius;
    out.cmds.push_back(Draw_Rect{.rect = rect_grow(ir, r),
                                 .radius = corner + r,
                                 .border_w = width,
                                 .border = times_alpha(ring, a * t.paint_opacity)});
}

// ---- radio lists ----

Node radio_list(Ui& ui, std::int64_t selected, std::span<const std::string_view> labels,
                const Handler<std::int64_t>& on_change, std::string_view label, const Radio_List_Options& o,
                std::source_location loc) {
    Tree& t = ui.tree;
    Check_Look look = check_look(t.theme);
    Node g = choice_group(ui, selected, std::int64_t(labels.size()), false, label, o.disabled, o.tag, o.key, loc);
    if (!node_live(t, g)) return g;
    set_layout(t, g, {.axis = Axis::Column, .gap = look.radio_gap});
    change_int(ui, g, on_change);
    scope_open(ui, g, loc);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        Node item = choice_item(ui, g, std::int64_t(i), std::int64_t(i) == selected, on_change, loc);
        set_name(t, item, labels[i]);
        set_layout(t, item,
                   {.axis = Axis::Row, .padding = look.radio_padding, .gap = look.gap, .align = Align::Center});
        if (Node_Data* id = node_get(t, item)) {
            Style s = id->style;
            s.bg = {};
            s.radius = look.radius;
            set_style(t, item, s);
        }
        scope_open(ui, item, loc);
        Reconciled dot = reconcile_child(ui, Kind_Tag::Custom, 0, loc, "radio_list");
        if (Node_Data* dd = node_get(t, dot.n)) {
            Vec2 size{look.indicator_size, look.indicator_size};
            const Custom_Kind* ck = dd->custom();
            if (dot.created || !ck || ck->size != size) {
                dd->kind = Custom_Kind{.size = size, .paint = paint_radio_dot};
                mark_layout_dirty(t, dot.n);
            }
        }
        label_text(ui, labels[i], look.text, look.ink, false, 0, loc);
        close_scope(ui);
    }
    close_scope(ui);
    return g;
}

void paint_radio_dot(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Node_Data* item = node_get(t, nd.parent);
    if (!item) return;
    float v = anim_target(t, n, Anim_Prop::Value, Easing::Ease_Out, has_state(*item, A11y_State::Checked) ? 1 : 0,
                          t.theme.motion.fast);
    Check_Look look = check_look(t.theme);
    const Node_Data* group = node_get(t, item->parent);
    bool disabled = item->has(Node_Flag::Disabled) || (group && group->has(Node_Flag::Disabled));
    Color ring{};
    for (std::size_t i = 0; i < 4; ++i) ring[i] = look.border[i] + (look.selected_fill[i] - look.border[i]) * v;
    ring[3] *= t.paint_opacity * (disabled ? t.theme.state.disabled_alpha : 1.0f);
    Rect r = nd.abs;
    out.cmds.push_back(Draw_Rect{.rect = r, .radius = r.w / 2, .border_w = look.radio_border_width, .border = ring});
    if (v <= 0.01f) return;
    float dia = v * r.w / 2;
    Color dot = look.selected_fill;
    dot[3] = ring[3] * t.paint_opacity / std::max(dot[3], 0.001f) * dot[3];
    out.cmds.push_back(
        Draw_Rect{.rect = {r.x + (r.w - dia) / 2, r.y + (r.h - dia) / 2, dia, dia}, .color = dot, .radius = dia / 2});
}

// ---- the drop-down select ----

float text_widest(Tree& t, std::string_view s, Font_Weight weight, Family_Id family, float size) {
    if (!(size > 0) || size > 4096) return 0;
    if (t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text) && t.text_ops->lines)
        return t.text_ops->lines(t.text, s, weight, false, false, family, false, size, 0).widest;
    std::size_t points = 0;
    for (unsigned char c : s) points += (c & 0xC0) != 0x80;
    return float(points) * 0.5f * size;
}

Node select(Ui& ui, std::int64_t selected, std::span<const std::string_view> options,
            const Handler<std::int64_t>& on_change, const Select_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "select");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Combo_Box;
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Clips);
        in.opens[r.n] = false;
        mark_layout_dirty(t, r.n);
    }
    d->tag = o.tag;
    set_name(t, r.n, o.label.empty() ? o.placeholder : o.label);
    set_disabled(ui, r.n, o.disabled);
    const bool* flag = in.opens.find(r.n);
    bool open = flag && *flag;
    set_state(t, r.n, A11y_State::Has_Popup, true);
    set_state(t, r.n, A11y_State::Expanded, open);
    set_state(t, r.n, A11y_State::Collapsed, !open);
    Field_Look f = field_look(t.theme);

    Family_Id family = look_family(t, f.text_family);
    float w = o.width;
    if (w == 0) {
        float widest = text_widest(t, o.placeholder, f.text_weight, family, f.text_size);
        for (std::string_view opt : options)
            widest = std::max(widest, text_widest(t, opt, f.text_weight, family, f.text_size));
        w = f.dropdown_padding[1] + f.dropdown_padding[3] + widest +
            text_widest(t, "⌄", f.text_weight, family, f.text_size) + f.gap + 1;
        w = std::min(w, 420.0f);
    }
    set_layout(t, r.n,
               {.axis = Axis::Row,
                .width = w,
                .min_h = f.min_height,
                .padding = f.dropdown_padding,
                .gap = f.gap,
                .align = Align::Center,
                .justify = Justify::Space_Between});
    Style st = d->style;
    st.bg = f.fill;
    st.radius = f.radius;
    st.border_w = open ? f.focus_border_width : f.border_width;
    st.border = open ? f.focus_border : f.border;
    set_style(t, r.n, st);

    scope_open(ui, r.n, loc);
    bool chosen = selected >= 0 && selected < std::int64_t(options.size());
    set_value_text(t, r.n, chosen ? options[std::size_t(selected)] : std::string_view());
    float size = f.text_size == t.theme.type.body.size ? 0 : f.text_size / tree_text_scale(t);
    auto label = [&](std::string_view s, Color ink, Ellipsis e) {
        Node n = text(ui, s,
                      {.role = Text_Role::Body,
                       .size = size,
                       .color = ink,
                       .nowrap = true,
                       .ellipsis = e,
                       .weight = f.text_weight,
                       .family = family},
                      loc);
        if (Node_Data* ld = node_get(t, n)) ld->access.role = Role::None;
    };
    label(chosen ? options[std::size_t(selected)] : o.placeholder, chosen ? f.ink : f.placeholder, Ellipsis::End);
    label(open ? "⌃" : "⌄", f.icon, Ellipsis::None);
    close_scope(ui);
    if (!open || o.disabled) return r.n;

    Reconciled pop = overlay_begin(ui, (static_cast<std::uint64_t>(r.n) * select_key_mix) | 1, loc);
    popover_style(ui, pop.n, pop.created, r.n, Placement::Below, d->abs.w, false, true, true);
    if (Node_Data* pd = node_get(t, pop.n)) {
        pd->access.role = Role::Menu;
        if (pop.created) {  // it holds the focus while no option is chosen, outside the Tab order
            pd->set(Node_Flag::Focusable);
            pd->set(Node_Flag::Pointer_Only_Focus);
            pd->set(Node_Flag::Ring_Inside);
        }
    }
    set_rule(ui, pop.n, {.send = false, .owner = r.n, .anchor = r.n, .panel = pop.n, .return_focus = r.n});
    Menu_Look ml = menu_look(t.theme);
    Node focus_row{};
    for (std::size_t i = 0; i < options.size(); ++i) {
        Reconciled row = reconcile_child(ui, Kind_Tag::Box, i + 1, loc, "select");
        Node_Data* rd = node_get(t, row.n);
        if (!rd) continue;
        if (row.created) {
            rd->access.role = Role::Menu_Item;
            rd->set(Node_Flag::Focusable);
        }
        bool is = std::int64_t(i) == selected;
        set_layout(
            t, row.n,
            {.axis = Axis::Row, .min_h = ml.item_min_height, .padding = ml.item_padding, .align = Align::Center});
        rd->tag = i;
        set_name(t, row.n, options[i]);
        set_state(t, row.n, A11y_State::Selected, is);
        Style rs = rd->style;
        rs.bg = is ? ml.selected_fill : Color{};
        rs.radius = ml.item_radius;
        set_style(t, row.n, rs);
        change_int(ui, row.n, on_change);
        in.select_of[row.n] = r.n;
        in.close_owner_of[row.n] = pop.n;
        scope_open(ui, row.n, loc);
        label_text(ui, options[i], ml.text, is ? ml.selected_ink : ml.ink, false, 0, loc);
        close_scope(ui);
        if (is) focus_row = row.n;
    }
    if (pop.created) {
        in.focus_asked = focus_row != no_node ? focus_row : pop.n;
        in.focus_asked_ring = t.focus_visible;
        if (focus_row != no_node) t.reveal = focus_row;
    }
    end(ui, loc);
    return r.n;
}

}  // namespace veska
