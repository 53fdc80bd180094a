// The list row: its look from the theme's `list_row` style and the one-call builder.
#include "veska/views/list_row.hpp"

#include <algorithm>
#include <format>

#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

float non_negative(float v) {
    return v > 0 ? v : 0;
}  // NaN becomes 0

// Child keys inside a row and inside its tile.
enum : std::uint64_t {
    // Fixed keys tie each optional part to its own node across rebuilds: the value keeps key_value
    // whether or not an icon or badge is built beside it, so a part that comes or goes does not
    // renumber the others.
    key_tile = 1,
    key_icon,
    key_theme_icon,
    key_glyph,
    key_image,
    key_text,
    key_value,
    key_badge,
    key_switch,
    key_check,
    key_hint,
};
enum : std::uint64_t { key_title = 1, key_detail, key_detail_row };
enum : std::uint64_t { key_before = 1, key_mark, key_after };
enum : std::uint64_t { key_keycap = 1, key_keycap_text, key_hint_rest };

// Resolves a text look in steps: the theme's override, then the row's default passed in, then the
// role's weight. Size has no role step and stays 0 when neither is given. A tiled title without
// overrides becomes 14 and Medium, a plain one 0 with the weight of Body.
Text_Look look_of(const Theme& th, Text_Role role, const Text_Override& o, Opt_Size size = {},
                  std::optional<Font_Weight> weight = {}) {
    return {role, o.size.value_or(size.value_or(0)), o.weight.value_or(weight.value_or(role_style(th, role).weight)),
            o.family.value_or("")};
}

// A line of the row: shown, not exposed on its own (the row carries the name).
Node row_text(Ui& ui, std::string_view s, const Text_Look& look, Color ink, std::uint64_t key, std::source_location loc,
              bool nowrap = false) {
    Node n = text(ui, s,
                  {.role = look.role,
                   .size = look.size,
                   .color = ink,
                   .nowrap = nowrap,
                   .weight = look.weight,
                   .family = look_family(ui.tree, look.family),
                   .key = key},
                  loc);
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;
    return n;
}

// A plain box of a row's parts, hidden from assistive technology.
Node part_box(Ui& ui, std::uint64_t key, const Layout_Props& l, const Style& look, std::source_location loc) {
    // Opens the box's scope and leaves it open, so each caller must pair this with close_scope.
    // The scope is opened even when the node is absent, which keeps that pairing valid.
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "list_row");
    if (Node_Data* d = node_get(ui.tree, r.n)) {
        d->access.role = Role::None;
        set_layout(ui.tree, r.n, l);
        // Starts from the node's present style and writes these four fields each time, even at
        // their defaults, so a tile that held a bordered icon and now holds a glyph loses the
        // border while the other fields stay.
        Style st = d->style;
        st.bg = look.bg;
        st.radius = look.radius;
        st.border = look.border;
        st.border_w = look.border_w;
        set_style(ui.tree, r.n, st);
    }
    scope_open(ui, r.n, loc);
    return r.n;
}

void hide_from_access(Ui& ui, Node n) {
    if (Node_Data* d = node_get(ui.tree, n)) d->access.role = Role::None;
}

// A picture wins over everything. Without one, a plain row shows the theme icon or else the icon,
// plus any glyph; a tile holds one thing only, in the order theme icon, glyph, icon.
void leading_visual(Ui& ui, const List_Row_Opts& o, const List_Row_Look& look, std::source_location loc) {
    Tree& t = ui.tree;
    float side = look.tile_size;
    if (o.image) {  // a picture takes the tile's place, in every variant
        Node n = image(
            ui, o.image,
            {.width = side, .height = side, .radius = o.image_round ? side / 2 : look.image_radius, .key = key_image},
            loc);
        hide_from_access(ui, n);
        return;
    }
    bool has_theme_icon = !o.theme_icon.empty(), has_glyph = !o.glyph.empty(), has_icon = o.icon != Icon::None;
    if (o.variant == Row_Variant::Plain) {
        if (has_theme_icon) {
            hide_from_access(ui, theme_icon(ui, o.theme_icon, look.icon_size, look.ink, o.icon, key_theme_icon, loc));
        } else if (has_icon) {
            icon(ui, o.icon, {.size = look.icon_size, .color = look.ink, .key = key_icon}, loc);
        }
        if (has_glyph) row_text(ui, o.glyph, look.plain.title, look.ink, key_glyph, loc, true);
        return;
    }
    // A row without a visual gets no empty tile, so its text starts right at the row's padding.
    if (!has_theme_icon && !has_glyph && !has_icon) return;
    bool accent = o.variant == Row_Variant::Accent;
    Color ink = accent ? look.tile_accent_ink : look.tile_ink;
    Style st{.radius = look.tile_radius};
    // Accent tiles are filled whatever they hold. Otherwise a theme icon stands on no fill, a
    // glyph on the fill alone, and an icon on the fill with a border of 1.
    if (accent) {
        st.bg = look.tile_accent_fill;
    } else if (!has_theme_icon) {
        st.bg = look.tile_fill;
        if (!has_glyph) {
            st.border = look.tile_border;
            st.border_w = 1;
        }
    }
    part_box(ui, key_tile,
             {.axis = Axis::Row, .width = side, .height = side, .align = Align::Center, .justify = Justify::Center}, st,
             loc);
    if (has_theme_icon) {
        float s = accent ? look.tile_icon_size : look.tile_app_icon_size;
        hide_from_access(ui, theme_icon(ui, o.theme_icon, s, ink, o.icon, 1, loc));
    } else if (has_glyph) {
        row_text(ui, o.glyph, {Text_Role::Body, look.tile_glyph_size, role_style(t.theme, Text_Role::Body).weight, {}},
                 ink, 2, loc, true);
    } else {
        icon(ui, o.icon, {.size = look.tile_icon_size, .color = ink, .key = 3}, loc);
    }
    close_scope(ui);
}

void text_column(Ui& ui, std::string_view label, const List_Row_Opts& o, const List_Row_Look& look,
                 const List_Row_Variant_Look& v, std::source_location loc) {
    // Of the row's children this is the one with flex, so it takes the width left over and pushes
    // the value, badge and end accessory to the trailing edge.
    part_box(ui, key_text, {.axis = Axis::Column, .flex = 1, .align = Align::Stretch}, {}, loc);
    row_text(ui, label, o.size == Row_Size::Normal ? v.title : look.title_large, look.ink, key_title, loc);
    if (!o.detail.empty()) {
        // The mark is a half-open byte range, so its ends must lie between characters. For the
        // detail "Open file" and the mark {5, 9} the pieces are "Open " and a marked "file", with
        // nothing after, since 9 is the length. The default {0, 0} fails a < b and the line is
        // drawn whole.
        std::int64_t len = std::ssize(o.detail), a = o.detail_mark[0], b = o.detail_mark[1];
        if (0 <= a && a < b && b <= len) {
            part_box(ui, key_detail_row, {.axis = Axis::Row}, {}, loc);
            auto at = [&](std::int64_t i) { return static_cast<std::size_t>(i); };
            if (a > 0) row_text(ui, o.detail.substr(0, at(a)), v.detail, look.detail_ink, key_before, loc);
            Text_Look marked = v.detail;
            marked.weight = Font_Weight::Semibold;
            row_text(ui, o.detail.substr(at(a), at(b - a)), marked, look.ink, key_mark, loc);
            if (b < len) row_text(ui, o.detail.substr(at(b)), v.detail, look.detail_ink, key_after, loc);
            close_scope(ui);
        } else {
            row_text(ui, o.detail, v.detail, look.detail_ink, key_detail, loc);
        }
    }
    close_scope(ui);
}

// Height and minimum width are both 18 by default and the radius is 9, so a narrow count sits in a
// circle; wider ones stretch it, with 5 of padding on each side. The caller builds it only for
// counts above 0.
void unread_badge(Ui& ui, std::int64_t unread, const List_Row_Look& look, std::source_location loc) {
    part_box(ui, key_badge,
             {.axis = Axis::Row,
              .height = look.badge_size,
              .min_w = look.badge_size,
              .padding = {0, look.badge_padding_x, 0, look.badge_padding_x},
              .align = Align::Center,
              .justify = Justify::Center},
             {.bg = look.badge_fill, .radius = look.badge_radius}, loc);
    // 99 is written out, 100 becomes "99+".
    std::string count = unread > 99 ? std::string("99+") : std::to_string(unread);
    row_text(ui, count, look.badge_text, look.badge_ink, 1, loc, true);
    close_scope(ui);
}

// The keycap shows the hint up to its first space; the rest follows as text.
void hint_keys(Ui& ui, std::string_view hint, const List_Row_Look& look, std::source_location loc) {
    std::size_t space = hint.find(' ');
    std::string_view cap = hint.substr(0, space);
    // The npos test matters: npos + 1 wraps to 0, and a hint without a space would be shown whole
    // a second time after its keycap. "Enter open" gives the cap "Enter" and the rest "open";
    // blanks around the rest are trimmed.
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : hint.substr(space + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    part_box(ui, key_hint, {.axis = Axis::Row, .gap = look.hint_gap, .align = Align::Center}, {}, loc);
    part_box(ui, key_keycap,
             {.axis = Axis::Row,
              .height = look.keycap_height,
              .padding = {0, look.keycap_padding_x, 0, look.keycap_padding_x},
              .align = Align::Center},
             {.bg = look.keycap_fill, .radius = look.keycap_radius, .border_w = 1, .border = look.keycap_border}, loc);
    row_text(ui, cap, look.keycap_text, look.ink, key_keycap_text, loc, true);
    close_scope(ui);
    if (!rest.empty()) row_text(ui, rest, look.hint_text, look.detail_ink, key_hint_rest, loc, true);
    close_scope(ui);
}

// The selection bar along the row's leading edge: kept (at length 0) once the row had
// one, so that deselecting lets it shrink away.
void selection_bar(Tree& t, Node n, bool selected, float min_h, const List_Row_Look& look) {
    const Node_Data* d = node_get(t, n);
    const Button_Opts* had = t.button_opts.find(n);
    if (!d || (!selected && !had)) return;
    float h = d->rect.h > 0 ? d->rect.h : min_h;  // before the first layout: the least it will be
    // The bar is inset at both ends: a row 56 high with the default inset of 9 gets 56 - 18 = 38.
    // A row shorter than both insets gets 0 instead of a negative length.
    Button_Mark mark{.side = platform::Edge::Left,
                     .length = selected ? non_negative(h - 2 * look.indicator_inset) : 0.0f,
                     .thickness = look.indicator_width,
                     .color = look.indicator};
    // An unchanged mark returns here, so rebuilding a row does not ask for a repaint each time.
    if (had && had->mark == mark) return;
    Button_Opts opts = had ? *had : Button_Opts{};
    opts.mark = mark;
    t.button_opts[n] = opts;
    mark_paint_dirty(t, n);
}

void install_list_row_hooks(Ui& ui) {
    input_of(ui).hooks.defaults[static_cast<std::size_t>(Default_Key::Context)] = view_context_key;
}

}  // namespace

std::string join_parts(std::initializer_list<std::string_view> parts) {
    std::string out;
    int seen = 0;
    for (std::string_view p : parts) {
        if (seen++ == 8) break;
        if (p.empty()) continue;
        // Testing the output rather than the position keeps a skipped first part from leaving a
        // leading comma: {"", "On"} gives "On".
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

// Gives each field the theme's override where there is one and a default otherwise. It keeps no
// state, so a changed theme shows the next time a row is built.
List_Row_Look list_row_look(const Theme& th) {
    const List_Row_Style& s = th.list_row;
    const Color_Roles& c = th.color;
    float xxs = space_of(th, Space_Token::xxs), sm = space_of(th, Space_Token::sm);
    List_Row_Look l;
    // A height from the theme is taken as given; only the default follows the density, so a
    // density of -1 gives 34 and 0 gives 38. A strongly negative density ends at 0.
    l.min_height = s.min_height ? *s.min_height : th.density != 0 ? non_negative(38 + 4 * th.density) : 38;
    l.plain.gap = s.plain.gap.value_or(xxs + sm);
    l.plain.padding = s.plain.padding.value_or(density_pad(th, {sm, xxs + sm, sm, xxs + sm}));
    l.plain.radius = s.plain.radius.value_or(th.radius.md);
    l.plain.title = look_of(th, Text_Role::Body, s.plain.title);
    l.plain.detail = look_of(th, Text_Role::Caption, s.plain.detail);
    l.tiled.gap = s.tiled.gap.value_or(13);
    l.tiled.padding = s.tiled.padding.value_or(density_pad(th, {9, 12, 9, 12}));
    l.tiled.radius = s.tiled.radius.value_or(10);
    l.tiled.title = look_of(th, Text_Role::Body, s.tiled.title, 14.0f, Font_Weight::Medium);
    l.tiled.detail = look_of(th, Text_Role::Caption, s.tiled.detail, 12.5f);
    l.title_large = look_of(th, Text_Role::Body, s.title_large, 23.0f, Font_Weight::Semibold);
    l.icon_size = s.icon_size.value_or(16);
    l.image_radius = s.image_radius.value_or(th.radius.sm);
    l.ink = s.ink.value_or(c.on_surface);
    l.detail_ink = s.detail_ink.value_or(c.on_surface_muted);
    l.selected_fill = s.selected_fill.value_or(Color{c.primary[0], c.primary[1], c.primary[2], 0.16f});
    l.indicator = s.indicator.value_or(c.primary);
    l.indicator_width = s.indicator_width.value_or(3);
    l.indicator_inset = s.indicator_inset.value_or(9);
    const List_Row_Tile_Style& tile = s.tile;
    l.tile_size = tile.size.value_or(36);
    l.tile_radius = tile.radius.value_or(9);
    l.tile_icon_size = tile.icon_size.value_or(18);
    l.tile_app_icon_size = tile.app_icon_size.value_or(32);
    l.tile_glyph_size = tile.glyph_size.value_or(22);
    l.tile_fill = tile.fill.value_or(c.fill);
    l.tile_ink = tile.ink.value_or(c.on_surface_muted);
    l.tile_border = tile.border.value_or(c.outline_variant);
    l.tile_accent_fill = tile.accent_fill.value_or(Color{c.primary[0], c.primary[1], c.primary[2], 0.18f});
    l.tile_accent_ink = tile.accent_ink.value_or(c.accent_text);
    const List_Row_Badge_Style& badge = s.badge;
    l.badge_size = badge.size.value_or(18);
    l.badge_radius = badge.radius.value_or(9);
    l.badge_padding_x = badge.padding_x.value_or(5);
    l.badge_fill = badge.fill.value_or(c.primary);
    l.badge_ink = badge.ink.value_or(c.on_primary);
    l.badge_text = look_of(th, Text_Role::Caption, badge.text, 11.0f, Font_Weight::Semibold);
    const List_Row_Hint_Style& hint = s.hint;
    l.hint_gap = hint.gap.value_or(7);
    l.keycap_height = hint.keycap_height.value_or(19);
    l.keycap_radius = hint.keycap_radius.value_or(5);
    l.keycap_padding_x = hint.keycap_padding_x.value_or(5);
    l.keycap_fill = hint.keycap_fill.value_or(Color{c.on_surface[0], c.on_surface[1], c.on_surface[2], 0.07f});
    l.keycap_border = hint.keycap_border.value_or(c.outline_variant);
    l.keycap_text = look_of(th, Text_Role::Caption, hint.keycap_text, 11.0f);
    l.hint_text = look_of(th, Text_Role::Caption, hint.text, 12.0f);
    return l;
}

// Opens and closes the row's scope itself, so unlike table_row it needs no end from the caller.
// The parts are built in order from the leading to the trailing edge.
Node list_row(Ui& ui, std::string_view label, const List_Row_Opts& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "list_row");
    Node_Data* d = node_get(t, r.n);
    // Leaves before scope_open, so no scope is left unbalanced.
    if (!d) return r.n;
    List_Row_Look look = list_row_look(t.theme);
    // Accent shares the tiled spacing and text; it differs only in leading_visual.
    const List_Row_Variant_Look& v = o.variant == Row_Variant::Plain ? look.plain : look.tiled;

    if (r.created) d->set(Node_Flag::Focusable);
    d->access.role = o.end == Row_End::Check ? Role::Radio : o.end == Row_End::Switch ? Role::Switch : Role::Button;
    d->tag = o.tag;
    set_name(t, r.n, label);
    // The row's texts have no role of their own, so the detail and the value are passed on here as
    // the description.
    set_describe(t, r.n, join_parts({o.detail, o.value}));
    // `on` counts only together with an end accessory; without one the row is never checked.
    set_checked(ui, r.n, o.end != Row_End::None && o.on);
    set_disabled(ui, r.n, o.disabled);
    if (((d->access.states & a11y_state_bit(A11y_State::Selected)) != 0) != o.selected) {
        d->access.states ^= a11y_state_bit(A11y_State::Selected);
        mark_paint_dirty(t, r.n);
    }

    // On touch the row is at least 44 high: with the default of 38 the larger value wins, and a
    // theme's min_target above 44 wins over both.
    float target = std::max(t.theme.min_target, t.touch ? 44.0f : 0.0f);
    float min_h = std::max(look.min_height, target);
    set_layout(t, r.n, {.axis = Axis::Row, .min_h = min_h, .padding = v.padding, .gap = v.gap, .align = Align::Center});
    Style st = d->style;
    st.bg = o.selected ? look.selected_fill : Color{};
    st.radius = v.radius;
    set_style(t, r.n, st);
    selection_bar(t, r.n, o.selected, min_h, look);

    Input_State& in = input_of(ui);
    install_list_row_hooks(ui);
    // An empty message must erase the entry, or the row would go on sending the one from an
    // earlier build.
    if (o.on_click.empty())
        in.click_msgs.erase(r.n);
    else
        in.click_msgs[r.n] = o.on_click;
    context_area(ui, r.n, o.on_context);

    scope_open(ui, r.n, loc);
    leading_visual(ui, o, look, loc);
    text_column(ui, label, o, look, v, loc);
    if (!o.value.empty()) row_text(ui, o.value, v.detail, look.detail_ink, key_value, loc, true);
    if (o.unread > 0) unread_badge(ui, o.unread, look, loc);
    if (o.end == Row_End::Switch) {
        Reconciled sw = reconcile_child(ui, Kind_Tag::Custom, key_switch, loc, "list_row");
        if (Node_Data* sd = node_get(t, sw.n)) {
            Toggle_Look tl = toggle_look(t.theme);
            Vec2 size{tl.track_width, tl.track_height};
            const Custom_Kind* ck = sd->custom();
            // The kind is replaced only when the size or the painter differs, so a plain rebuild
            // causes no new layout, while a theme with another track size does.
            if (!ck || ck->size != size || ck->paint != paint_toggle) {
                sd->kind = Custom_Kind{.size = size, .paint = paint_toggle, .overhang = 7};
                mark_layout_dirty(t, sw.n);
            }
            // The row already carries the switch role and its state.
            sd->access.role = Role::None;
        }
    } else if (o.end == Row_End::Check && o.on) {
        icon(ui, Icon::Check, {.size = look.icon_size, .color = t.theme.color.accent_text, .key = key_check}, loc);
    }
    if (o.selected && !o.hint.empty()) hint_keys(ui, o.hint, look, loc);
    close_scope(ui);
    return r.n;
}

}  // namespace veska
