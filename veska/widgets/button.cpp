// Push and toggle buttons: a row with a variant's colours, pictures and a label.
#include <algorithm>
#include <cmath>

#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

float non_negative_size(float v) { return v > 0 ? v : 0; }  // NaN becomes 0

// Only the default size is the caller's; an unset weight falls back to the theme's label weight.
Text_Look size_text(const Theme& th, const Text_Override& o, float dflt_size) {
    return {Text_Role::Label, o.size.value_or(dflt_size), o.weight.value_or(th.type.label.weight), o.family.value_or("")};
}

}  // namespace

// Settles the theme's button style into plain values: what the style sets wins, and the rest comes
// from the theme's spacing, radii and colours or from fixed numbers. The icon size has to be
// settled before the icon-only paddings, which are computed from it. Both `button` and
// `button_options` call this, so they start from the same sizes.
Button_Look button_look(const Theme& th) {
    const Button_Style& s = th.button;
    const Color_Roles& c = th.color;
    Button_Look l;
    l.radius = s.radius.value_or(th.radius.md);
    l.gap = s.gap.value_or(space_of(th, Space_Token::xs));
    l.icon_size = s.icon_size.value_or(16);
    l.image_size = s.image_size.value_or(20);
    l.image_radius = s.image_radius.value_or(th.radius.xs);

    float sm = space_of(th, Space_Token::sm), md = space_of(th, Space_Token::md), lg = space_of(th, Space_Token::lg);
    l.regular.padding = s.regular.padding.value_or(std::array<float, 4>{sm - 1, lg - 2, sm - 1, lg - 2});
    // The padding is half of what the icon leaves of the wanted size: 32 with a 16 icon gives 8 on
    // each side. An icon larger than that size gives 0, not a negative padding.
    l.regular.icon_only_padding = s.regular.icon_only_size
                                      ? sides(std::max((*s.regular.icon_only_size - l.icon_size) / 2, 0.0f))
                                      : sides(sm - 1);
    l.regular.text = size_text(th, s.regular.text, 0);
    l.small.padding = s.small.padding.value_or(std::array<float, 4>{5, md - 2, 5, md - 2});
    // With both defaults this is (26 - 16) / 2 = 5.
    l.small.icon_only_padding = sides(std::max((s.small.icon_only_size.value_or(26) - l.icon_size) / 2, 0.0f));
    l.small.text = size_text(th, s.small.text, 12);
    // Density comes last, so it also shifts paddings the style set itself. Ordinary padding
    // changes only in entries 0 and 2, icon-only padding in all four to stay even. A density of -1
    // turns the small 5 into 3, and -3 would give -1, which is held at 0.
    if (th.density != 0) {
        float k = 2 * th.density;
        for (Button_Size_Look* z : {&l.regular, &l.small}) {
            z->padding[0] = non_negative_size(z->padding[0] + k);
            z->padding[2] = non_negative_size(z->padding[2] + k);
            for (float& v : z->icon_only_padding) v = non_negative_size(v + k);
        }
    }

    // All four channels are mixed, alpha included: a channel of 1 over a background of 0 becomes
    // 0.82.
    auto lift = [&](Color fill) {  // the fill mixed 18% toward the background
        Color b{};
        for (int i = 0; i < 4; ++i) b[i] = fill[i] + (c.bg[i] - fill[i]) * 0.18f;
        return b;
    };
    // These pointers pair by index with `base` below, and `button_state` uses the variant's enum
    // value as the index into the result. Reordering one without the others gives buttons the
    // wrong colours.
    const std::array<const Button_Colors*, 7> styles{&s.primary, &s.secondary, &s.outline, &s.ghost,
                                                     &s.danger,  &s.pressed,   &s.unpressed};
    // Entries 0 and 4, primary and danger, are the ones with a lifted bottom colour, which is why
    // the loop below tests for those two indices.
    const std::array<Button_Look_Colors, 7> base{{
        {.fill = c.primary, .fill_bottom = lift(c.primary), .ink = c.on_primary, .shadow = th.elev.low},
        {.fill = c.primary_container, .ink = c.on_primary_container},
        {.ink = c.on_surface, .border = c.outline, .border_width = 1},
        {.ink = c.accent_text},
        {.fill = c.danger, .fill_bottom = lift(c.danger), .ink = c.on_danger, .shadow = th.elev.low},
        {.fill = c.primary_container, .ink = c.on_primary_container},
        {.fill = c.surface_high, .ink = c.on_surface},
    }};
    for (std::size_t i = 0; i < 7; ++i) {
        Button_Look_Colors b = base[i];
        // A primary or danger fill set by the style lifts from that fill.
        if ((i == 0 || i == 4) && styles[i]->fill && !styles[i]->fill_bottom) b.fill_bottom = lift(*styles[i]->fill);
        l.colors[i] = button_colors_look(*styles[i], b);
    }

    l.mark_thickness = s.mark_thickness.value_or(3);
    l.progress_thickness = s.progress_thickness.value_or(3);
    l.ring_thickness = s.ring_thickness.value_or(2);
    l.ring_gap = s.ring_gap.value_or(2);
    l.progress_fill = s.progress_fill.value_or(c.primary);
    l.progress_track = s.progress_track.value_or(times_alpha(c.on_surface, 0.25f));
    l.badge_fill = s.badge_fill.value_or(c.primary);
    l.badge_ink = s.badge_ink.value_or(c.on_primary);
    l.badge_dot = s.badge_dot.value_or(8);
    l.badge_height = s.badge_height.value_or(16);
    l.badge_padding = s.badge_padding.value_or(4);
    l.badge_text = {Text_Role::Label, s.badge_text.size.value_or(10), s.badge_text.weight.value_or(Font_Weight::Semibold),
                    s.badge_text.family.value_or("")};
    return l;
}

// Picks the colour entry and the accessible role. An unset `pressed` means a plain button, which
// differs from false, a toggle that is up. Primary and danger keep their own colours when down,
// outline and ghost when up; the other cases use the shared pressed or unpressed entry. A ghost
// toggle is thus ghost when up and pressed-coloured when down, while a secondary toggle never
// shows its own colours.
Button_State button_state(Button_Variant v, std::optional<bool> pressed) {
    auto own = static_cast<std::size_t>(v);
    if (!pressed) return {own, Role::Button};
    bool strong = v == Button_Variant::Primary || v == Button_Variant::Danger;
    if (*pressed) return {strong ? own : button_colors_pressed, Role::Toggle_Button};
    bool light = v == Button_Variant::Outline || v == Button_Variant::Ghost;
    return {light ? own : button_colors_unpressed, Role::Toggle_Button};
}

// Reconciles the button's node, rewrites its look, access data and handlers from the options, then
// builds its pictures and label as children in display order. The children carry fixed keys, by
// which `button_options` finds them again after this returns.
Node button(Ui& ui, std::string_view label, const Msg_Box& on_click, const Button_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "button");
    Button_Look look = button_look(t.theme);
    const Button_Size_Look& sz = o.size == Button_Size::Small ? look.small : look.regular;
    Button_State bs = button_state(o.variant, o.pressed);
    const Button_Look_Colors& col = look.colors[bs.colors];

    if (Node_Data* d = node_get(t, r.n)) {
        // These fields are written straight into the node, not through `set_layout`, so the layout
        // is marked dirty by hand. The padding is provisional: the one for the button's size and
        // icon-only mode replaces it further down in the same build.
        if (r.created) {
            d->access.role = Role::Button;
            d->set(Node_Flag::Focusable);
            d->layout.axis = Axis::Row;
            d->layout.align = Align::Center;
            d->layout.justify = Justify::Center;
            d->layout.padding = look.regular.padding;
            mark_layout_dirty(t, r.n);
        }
        d->put(Node_Flag::Keys_Only_Focus, !o.focus_on_click);
        // Starting from a copy keeps the style fields that a button does not set.
        Style st = d->style;
        st.bg = col.fill;
        st.bg2 = col.fill_bottom;
        st.fg = col.ink;
        st.border = col.border;
        st.border_w = col.border_width;
        st.shadow = col.shadow;
        st.radius = look.radius;
        set_style(t, r.n, st);
        d->tag = o.tag;
        set_name(t, r.n, o.access_name.empty() ? label : o.access_name);
        d->access.role = bs.role;
        constexpr auto pressed_bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Pressed));
        constexpr auto default_bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Default));
        // Only the two bits owned here are cleared and set again; other states, such as the Busy
        // that `button_options` sets, stay as they are. An unset `pressed` clears the pressed bit,
        // so a toggle can become a plain button.
        std::uint16_t states = d->access.states & ~(pressed_bit | default_bit);
        if (o.pressed.value_or(false)) states |= pressed_bit;
        if (o.is_default) states |= default_bit;
        if (states != d->access.states) {
            d->access.states = states;
            mark_paint_dirty(t, r.n);
        }
        set_disabled(ui, r.n, o.disabled);
        clickable(ui, r.n,
                  {.on_click = on_click, .on_context = o.on_context, .on_scroll = o.on_scroll,
                   .focus_on_click = o.focus_on_click, .tag = o.tag},
                  loc);
        middle_click(ui, r.n, o.on_middle_click);
        // Working on a copy of the current layout preserves `max_w`, which `button_options` may
        // have stored there after an earlier build.
        Layout_Props l = d->layout;
        l.padding = o.icon_only ? sz.icon_only_padding : sz.padding;
        l.gap = look.gap;
        set_layout(t, r.n, l);
    }
    scope_open(ui, r.n, loc);

    // Extras a caller attached with `button_options` after an earlier build.
    const Button_Opts* opts = t.button_opts.find(r.n);
    // A button without a record counts as not quiet.
    if (Node_Data* d = node_get(t, r.n); d && d->has(Node_Flag::Quiet) != (opts && opts->quiet)) {
        d->put(Node_Flag::Quiet, opts && opts->quiet);
        mark_paint_dirty(t, r.n);
    }
    // Zero stands for "not set" in both the width and the icon size, hence the tests for values
    // above 0. These choices must match those at the end of `button_options`, or the children
    // would change between a build and that call.
    Ellipsis ellipsis = opts && opts->max_width > 0 ? Ellipsis::End : Ellipsis::None;
    bool italic = opts && opts->italic;
    float icon_size = opts && opts->icon_size > 0 ? opts->icon_size : look.icon_size;
    Color icon_color = opts && color_given(opts->icon_color) ? opts->icon_color : col.ink;
    if (o.image) {
        // One size override serves icons and image alike; without it they differ, 16 and 20 unless
        // the style says otherwise.
        float side = opts && opts->icon_size > 0 ? opts->icon_size : look.image_size;
        image(ui, o.image,
              {.width = side, .height = side, .radius = look.image_radius, .fit = Image_Fit::Cover,
               .key = button_key_image},
              loc);
    }
    // With a theme icon given, the plain icon serves as its fallback below; building it here as
    // well could show it twice.
    if (o.icon != Icon::None && o.theme_icon.empty())
        icon(ui, o.icon, {.size = icon_size, .color = icon_color, .key = button_key_icon}, loc);
    // The key follows the position in the list, so a skipped `Icon::None` does not shift the later
    // ones: in {None, X}, X keeps `button_key_icons` + 1.
    for (std::size_t i = 0; i < o.icons.size(); ++i)
        if (o.icons[i] != Icon::None)
            icon(ui, o.icons[i], {.size = icon_size, .color = icon_color, .key = button_key_icons + i}, loc);
    // The fallback icon is drawn when the desktop theme has no such icon.
    if (!o.theme_icon.empty()) theme_icon(ui, o.theme_icon, icon_size, icon_color, o.icon, button_key_theme_icon, loc);
    if (!o.icon_only) {
        Node lab = text(ui, label,
                        {.role = Text_Role::Label, .size = sz.text.size, .color = col.ink, .nowrap = true,
                         .ellipsis = ellipsis, .weight = sz.text.weight, .family = look_family(t, sz.text.family),
                         .italic = italic, .key = button_key_label},
                        loc);
        // The button itself carries the accessible name, so its text child takes no role of its
        // own.
        if (Node_Data* ld = node_get(t, lab)) ld->access.role = Role::None;
    }
    close_scope(ui);
    return r.n;
}

// Merges extras into a button that is already built; a field left unset keeps its stored value,
// and a node that is no button is ignored. Size, colour and text extras go into `button_opts`,
// which `button` reads in later builds, so the caller need not repeat them.
void button_options(Ui& ui, Node n, const Button_Extras& o) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d || (d->access.role != Role::Button && d->access.role != Role::Toggle_Button)) return;
    const Button_Opts* had = t.button_opts.find(n);
    Button_Opts opts = had ? *had : Button_Opts{};
    if (o.max_width) opts.max_width = non_negative_size(*o.max_width);
    if (o.icon_size) opts.icon_size = non_negative_size(*o.icon_size);
    if (o.icon_color) opts.icon_color = *o.icon_color;
    if (o.mark && !(*o.mark == opts.mark)) {
        opts.mark = *o.mark;
        mark_paint_dirty(t, n);
    }
    // A button without a size has not been laid out yet, so a badge or progress it gets this early
    // does not restart the animation.
    bool laid_out = d->abs.w != 0 || d->abs.h != 0;
    if (o.badge) {
        const Button_Badge& b = *o.badge;
        bool empty = b.text.empty() && !b.dot;
        Button_Badge_Use* use = t.button_badges.find(n);
        // An empty badge makes no record, and an unchanged one causes no repaint. Clearing an
        // existing badge empties `badge` but leaves `shown` alone: after "3" and then an empty
        // badge, `shown` still holds "3".
        if ((use || !empty) && !(use && use->badge == b)) {
            if (!use) {
                use = &t.button_badges[n];
                if (laid_out) anim_restart(t, n, Anim_Prop::Badge, Easing::Ease_Out, 0, 0, 0);
            }
            use->badge = b;
            if (!empty) use->shown = b;
            mark_paint_dirty(t, n);
        }
    }
    if (o.progress || o.progress_style || o.indeterminate) {
        const Button_Progress_Use* had_p = t.button_progress.find(n);
        Button_Progress_Use p = had_p ? *had_p : Button_Progress_Use{};
        // A negative progress switches the display off, and anything above 1 is held at 1.
        // `indeterminate` is applied afterwards and can switch it on again, so -1 together with
        // true ends up on and busy. Setting `indeterminate` to false ends only the busy state and
        // leaves the display on.
        if (o.progress) {
            if (*o.progress < 0) {
                p.on = p.busy = false;
            } else {
                p.on = true;
                p.value = std::min(*o.progress, 1.0f);
            }
        }
        if (o.progress_style) p.style = *o.progress_style;
        if (o.indeterminate) {
            p.busy = *o.indeterminate;
            if (p.busy) p.on = true;
        }
        if (!had_p && p.on && laid_out) anim_restart(t, n, Anim_Prop::Progress_On, Easing::Ease_Out, 0, 0, 0);
        if (!had_p || !(*had_p == p)) {
            t.button_progress[n] = p;
            // A busy button has no meaningful fraction, so it reports Busy in place of a value;
            // otherwise the value is reported in the range 0 to 1.
            bool value = p.on && !p.busy;
            d->access.has_value = value;
            if (value) {
                d->access.value = p.value;
                d->access.value_min = 0;
                d->access.value_max = 1;
            }
            set_state(t, n, A11y_State::Busy, p.on && p.busy);
            mark_paint_dirty(t, n);
        }
    }
    // This goes only into the node's flag, not into the record, and `button` rewrites that flag
    // from its own options in each build. It therefore has to be given again after every build.
    if (o.focus_on_click) d->put(Node_Flag::Keys_Only_Focus, !*o.focus_on_click);
    if (o.italic) opts.italic = *o.italic;
    if (o.quiet && *o.quiet != opts.quiet) {
        opts.quiet = *o.quiet;
        if (d->has(Node_Flag::Quiet) != opts.quiet) {
            d->put(Node_Flag::Quiet, opts.quiet);
            mark_paint_dirty(t, n);
        }
    }
    // A record equal to the defaults is dropped, since `button` treats a missing one the same way.
    if (opts == Button_Opts{})
        t.button_opts.erase(n);
    else if (!had || !(*had == opts))
        t.button_opts[n] = opts;
    if (d->layout.max_w != opts.max_width) {
        Layout_Props l = d->layout;
        l.max_w = opts.max_width;
        set_layout(t, n, l);
    }

    // The children built in this pass take the options at once.
    Button_Look look = button_look(t.theme);
    // The button's own ink is the fallback for icons, so clearing a colour override brings them
    // back to it.
    Color fg = node_get(t, n)->style.fg;
    for (Node c = node_get(t, n)->first; Node_Data* cd = node_get(t, c); c = cd->next) {
        std::uint64_t k = cd->key;
        // Children are told apart by key, and the range from `button_key_icons` upward covers the
        // whole icon list. Children with other keys are left untouched.
        if (Custom_Kind* ck = cd->custom();
            ck && (k == button_key_image || k == button_key_icon || k == button_key_theme_icon || k >= button_key_icons)) {
            float s = opts.icon_size > 0 ? opts.icon_size : k == button_key_image ? look.image_size : look.icon_size;
            if (ck->size != Vec2{s, s}) {
                ck->size = {s, s};
                mark_layout_dirty(t, c);
            }
            // An image keeps its own colours, so only icons are tinted.
            if (k != button_key_image) set_fg(ui, c, color_given(opts.icon_color) ? opts.icon_color : fg);
        } else if (Text_Kind* tk = cd->text(); tk && k == button_key_label) {
            Ellipsis e = opts.max_width > 0 ? Ellipsis::End : Ellipsis::None;
            if (tk->ellipsis != e || tk->italic != opts.italic) {
                tk->ellipsis = e;
                tk->italic = opts.italic;
                mark_layout_dirty(t, c);
            }
        }
    }
}

}  // namespace veska
