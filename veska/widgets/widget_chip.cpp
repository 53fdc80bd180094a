// Chips that can be selected and removed, menu chips and round icon toggles.
#include <algorithm>
#include <cmath>

#include "veska/widgets/chips.hpp"

namespace veska {

namespace {

// Gives the builders a reference to write through; chip_key and paint_icon_toggle use family_find
// instead and handle null.
Chips& chips_of(Tree& t) {
    return family_state<Chips>(t, Family::Chips);
}

// Density moves only the top and bottom padding, by 2 per step and never below 0. At density -1,
// {4, 6, 4, 10} becomes {2, 6, 2, 10}; at -3 the vertical values would be -2 and become 0.
std::array<float, 4> density_clamped(const Theme& th, std::array<float, 4> pad) {
    if (th.density == 0) return pad;
    for (std::size_t i : {0u, 2u}) {
        float v = pad[i] + 2 * th.density;
        pad[i] = v > 0 ? v : 0;
    }
    return pad;
}

// Each theme override wins on its own; size and weight fall back to the arguments, and a missing
// family becomes an empty name.
Text_Look look_text(const Text_Override& o, float size, Font_Weight weight) {
    return {Text_Role::Label, o.size.value_or(size), o.weight.value_or(weight), o.family.value_or("")};
}

Node chip_text(Ui& ui, std::string_view s, const Text_Look& look, Color ink, std::uint64_t key,
               std::source_location loc) {
    Node n = text(ui, s,
                  {.role = Text_Role::Label,
                   .size = look.size,
                   .color = ink,
                   .nowrap = true,
                   .weight = look.weight,
                   .family = look_family(ui.tree, look.family),
                   .key = key},
                  loc);
    // The chip node already carries the label as its accessible name, so the text inside drops its
    // role to avoid presenting it twice.
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;
    return n;
}

// Starts from a copy of the current style so that the other fields survive, and writes it back
// through set_style. Callers pass the node's present values for whatever should stay as it is.
void restyle(Tree& t, Node n, Color bg, float radius, Color border, float border_w) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    Style s = d->style;
    s.bg = bg;
    s.radius = radius;
    s.border = border;
    s.border_w = border_w;
    set_style(t, n, s);
}

}  // namespace

// Resolves each value from the theme's chip style, then from the shared colours, spacing and
// radius or a fixed default. It is worked out anew on each call, so a theme change shows at the
// next build.
Chip_Look chip_look(const Theme& th) {
    const Chip_Style& s = th.chip;
    const Color_Roles& c = th.color;
    float xs = space_of(th, Space_Token::xs), sm = space_of(th, Space_Token::sm);
    Chip_Look l;
    l.padding = density_clamped(th, s.padding.value_or(std::array<float, 4>{xs, sm, xs, sm}));
    l.gap = s.gap.value_or(xs);
    l.radius = s.radius.value_or(th.radius.full);
    l.fill = s.fill.value_or(c.surface_high);
    l.ink = s.ink.value_or(c.on_surface);
    l.border = s.border.value_or(c.outline_variant);
    l.border_width = s.border_width.value_or(1);
    l.selected_fill = s.selected_fill.value_or(c.primary_container);
    l.selected_ink = s.selected_ink.value_or(c.on_primary_container);
    l.icon_size = s.icon_size.value_or(14);
    l.close_size = s.close_size.value_or(18);
    l.close_icon_size = s.close_icon_size.value_or(12);
    l.text = look_text(s.text, 0, th.type.label.weight);
    return l;
}

Menu_Chip_Look menu_chip_look(const Theme& th) {
    const Menu_Chip_Style& s = th.menu_chip;
    Menu_Chip_Look l;
    // The default has 10 on the left beside the label and 6 on the right beside the chevron.
    l.padding = density_clamped(th, s.padding.value_or(std::array<float, 4>{4, 6, 4, 10}));
    l.gap = s.gap.value_or(space_of(th, Space_Token::xs));
    l.radius = s.radius.value_or(th.radius.full);
    l.fill = s.fill.value_or(th.color.fill_strong);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.icon_size = s.icon_size.value_or(14);
    l.text = look_text(s.text, 12, Font_Weight::Medium);
    return l;
}

Icon_Toggle_Look icon_toggle_look(const Theme& th) {
    const Icon_Toggle_Style& s = th.icon_toggle;
    Icon_Toggle_Look l;
    l.size = s.size.value_or(34);
    // Zero means no fixed icon size; paint_icon_toggle then derives one from the painted width.
    l.icon_size = s.icon_size.value_or(0);
    // Each density step changes the size by 4, but never below the icon or 16. From 34, density -2
    // gives 26, while -5 gives 14 and is raised to 16. At density 0 the themed size is taken
    // unchanged.
    if (th.density != 0) l.size = std::max({l.size + 4 * th.density, l.icon_size, 16.0f});
    l.fill = s.fill.value_or(th.color.fill_strong);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.pressed_fill = s.pressed_fill.value_or(th.color.primary);
    l.pressed_ink = s.pressed_ink.value_or(th.color.on_primary);
    return l;
}

// Builds or updates the chip's node, then its icon, label and optional close box inside one scope.
// Role and focusability are set on creation only; everything that depends on the arguments is
// written again on each call.
Node chip(Ui& ui, std::string_view label, bool selected, const Handler<bool>& on_change, const Chip_Options& o,
          std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    // Routes the chip key stage to chip_key, which needs the close messages stored further down.
    in.hooks.keys[static_cast<std::size_t>(Key_Stage::Chip)] = [](Ui& u, Key k, Mods) { return chip_key(u, k); };
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "chip");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Toggle_Button;
        d->set(Node_Flag::Focusable);
    }
    d->tag = o.tag;
    set_name(t, r.n, label);
    set_disabled(ui, r.n, o.disabled);
    set_state(t, r.n, A11y_State::Pressed, selected);
    // Without a handler the entry is erased, so one left by an earlier build cannot still fire.
    if (!on_change.empty())
        in.on_change_bool[r.n] = on_change;
    else
        in.on_change_bool.erase(r.n);
    Chip_Look look = chip_look(t.theme);
    set_layout(t, r.n, {.axis = Axis::Row, .padding = look.padding, .gap = look.gap, .align = Align::Center});
    // Selection shows through the fill, so the border width drops to 0.
    restyle(t, r.n, selected ? look.selected_fill : look.fill, look.radius, look.border,
            selected ? 0 : look.border_width);
    Color ink = selected ? look.selected_ink : look.ink;

    scope_open(ui, r.n, loc);
    // While selected, the check mark takes the place of the chip's own icon.
    if (selected)
        veska_icon(ui, Icon::Check, look.icon_size, ink, loc, 0);
    else if (o.icon != Icon::None)
        veska_icon(ui, o.icon, look.icon_size, ink, loc, 1);
    chip_text(ui, label, look.text, ink, 5, loc);
    Chips& ch = chips_of(t);
    // The message is stored twice: under the close box for clicks, and under the chip itself for
    // Backspace and Delete.
    if (o.on_close) {
        Reconciled c = reconcile_child(ui, Kind_Tag::Box, 6, loc, "chip");
        if (Node_Data* cd = node_get(t, c.n)) {
            if (c.created) {
                cd->access.role = Role::Button;
                cd->set(Node_Flag::Focusable);
            }
            std::string name = "Remove ";
            name += label;
            set_name(t, c.n, name);
            set_layout(t, c.n,
                       {.axis = Axis::Row,
                        .width = look.close_size,
                        .height = look.close_size,
                        .align = Align::Center,
                        .justify = Justify::Center});
            // Only the radius changes here; half of close_size makes the square box a circle, 9
            // for the default 18.
            restyle(t, c.n, cd->style.bg, look.close_size / 2, cd->style.border, cd->style.border_w);
            in.click_msgs[c.n] = *o.on_close;
            scope_open(ui, c.n, loc);
            veska_icon(ui, Icon::X, look.close_icon_size, ink, loc, 0);
            close_scope(ui);
        }
        ch.close[r.n] = *o.on_close;
    } else {
        // A chip that has lost its close option must also stop answering the removal keys.
        ch.close.erase(r.n);
    }
    close_scope(ui);
    return r.n;
}

// Returns true only when a message was queued, so other keys, and focus on a node without a close
// entry, are reported as not handled. The lookup uses the focused node, which has to be the chip,
// not its close box.
bool chip_key(Ui& ui, Key key) {
    if (key != Key::Backspace && key != Key::Delete) return false;
    Chips* ch = family_find<Chips>(ui.tree, Family::Chips);
    const Msg_Box* m = ch ? ch->close.find(ui.tree.focus) : nullptr;
    if (!m) return false;
    queue_msg(ui, *m);
    return true;
}

// Follows the same pattern as chip but keeps no state in Chips: the caller owns open and gets
// on_click when the chip is clicked.
Node menu_chip(Ui& ui, std::string_view label, bool open, const Msg_Box& on_click, bool disabled, std::uint64_t tag,
               std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "menu_chip");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Button;
        d->set(Node_Flag::Focusable);
    }
    d->tag = tag;
    set_name(t, r.n, label);
    set_disabled(ui, r.n, disabled);
    set_state(t, r.n, A11y_State::Has_Popup, true);
    // Expanded and Collapsed are written as a pair, so exactly one of them is set after each
    // build.
    set_state(t, r.n, A11y_State::Expanded, open);
    set_state(t, r.n, A11y_State::Collapsed, !open);
    input_of(ui).click_msgs[r.n] = on_click;
    Menu_Chip_Look look = menu_chip_look(t.theme);
    set_layout(t, r.n, {.axis = Axis::Row, .padding = look.padding, .gap = look.gap, .align = Align::Center});
    restyle(t, r.n, look.fill, look.radius, d->style.border, 0);
    scope_open(ui, r.n, loc);
    chip_text(ui, label, look.text, look.ink, 5, loc);
    icon(ui, Icon::Chevron_Down, {.size = look.icon_size, .color = look.ink, .key = 3}, loc);
    close_scope(ui);
    return r.n;
}

// Builds a custom-painted node. The icon is kept in Chips under the node, because the paint
// callback is handed only the tree, the node and its data.
Node icon_toggle(Ui& ui, Icon ic, bool on, std::string_view label, const Handler<bool>& on_change,
                 const Icon_Toggle_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "icon_toggle");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Toggle_Button;
        d->set(Node_Flag::Focusable);
    }
    float s = o.size > 0 ? o.size : icon_toggle_look(t.theme).size;
    const Custom_Kind* ck = d->custom();
    // The kind is replaced only when the size or painter differs, so an unchanged toggle does not
    // dirty the layout at each build.
    if (r.created || !ck || ck->size != Vec2{s, s} || ck->paint != paint_icon_toggle) {
        d->kind = Custom_Kind{.size = {s, s}, .paint = paint_icon_toggle};
        d->style.radius = s / 2;
        mark_layout_dirty(t, r.n);
    }
    d->tag = o.tag;
    set_name(t, r.n, label);
    set_state(t, r.n, A11y_State::Pressed, on);
    set_disabled(ui, r.n, o.disabled);
    Chips& ch = chips_of(t);
    // The icon is not part of the custom kind, so a change must mark the node for repainting
    // itself. A first build finds no entry and takes the same path.
    if (const Icon* had = ch.icons.find(r.n); !had || *had != ic) {
        ch.icons[r.n] = ic;
        mark_paint_dirty(t, r.n);
    }
    change_bool(ui, r.n, on_change);
    return r.n;
}

void paint_icon_toggle(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Theme& th = t.theme;
    Icon_Toggle_Look look = icon_toggle_look(th);
    // Reduced motion makes the durations zero.
    float fast = th.motion.reduce ? 0 : th.motion.fast;
    bool disabled = nd.has(Node_Flag::Disabled);
    float v = anim_target(t, n, Anim_Prop::Value, Easing::Ease_Out, has_state(nd, A11y_State::Pressed) ? 1 : 0, fast);
    bool held = nd.has(Node_Flag::Pressed);
    // The hover target falls to 0 while the button is held, so the press tint takes over from the
    // hover tint instead of adding to it once both settle.
    float hover = anim_target(t, n, Anim_Prop::Hover, Easing::Ease_Out,
                              !disabled && nd.has(Node_Flag::Hovered) && !held ? 1 : 0, fast);
    float press = anim_target(t, n, Anim_Prop::Press, Easing::Ease_Out, !disabled && held ? 1 : 0, 0.6f * fast);
    float w = press * th.state.press + hover * th.state.hover;
    Color body, ink;
    for (std::size_t i = 0; i < 4; ++i) {
        // Blends linearly from the resting to the pressed colours: 0.2 and 0.8 at v 0.5 give 0.5.
        body[i] = look.fill[i] + v * (look.pressed_fill[i] - look.fill[i]);
        ink[i] = look.ink[i] + v * (look.pressed_ink[i] - look.ink[i]);
    }
    if (w > 0) {
        // A mostly opaque body is tinted towards on_surface. A fainter one keeps its colour and
        // gains opacity instead: alpha 0.2 with w 0.1 becomes 0.28.
        if (body[3] >= 0.5f)
            for (std::size_t i = 0; i < 4; ++i) body[i] += w * (th.color.on_surface[i] - body[i]);
        else
            body[3] += (1 - body[3]) * w;
    }
    float k = t.paint_opacity * (disabled ? th.state.disabled_alpha : 1);
    Rect b = nd.abs;
    out.cmds.push_back(Draw_Rect{.rect = b, .color = times_alpha(body, k), .radius = b.w / 2});
    Chips* ch = family_find<Chips>(t, Family::Chips);
    const Icon* ic = ch ? ch->icons.find(n) : nullptr;
    // The disc is already queued at this point, so a toggle without an icon still shows its body.
    if (!ic || *ic == Icon::None) return;
    // Without a themed size the icon takes half the width, rounded to a whole number: 34 gives 17
    // and 35 gives 18.
    float m = look.icon_size > 0 ? look.icon_size : std::floor(b.w / 2 + 0.5f);
    out.cmds.push_back(Draw_Icon{
        .pos = {b.x + (b.w - m) / 2, b.y + (b.h - m) / 2}, .icon = *ic, .size = m, .color = times_alpha(ink, k)});
}

}  // namespace veska
