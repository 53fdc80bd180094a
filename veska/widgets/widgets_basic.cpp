// Labels, boxes, spacers, separators and tooltips, and the helpers every look shares.
#include <algorithm>
#include <cmath>
#include <format>

#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

// Multiplies the app's scale by the accessibility scale, with a floor of 0.5 and a ceiling of 3. A
// factor that is zero, negative or NaN counts as 1, because the test against 0 fails for it. The
// product is clamped again, since two factors in range can leave it: 2 times 2 gives 4 and is
// returned as 3.
float tree_text_scale(const Tree& t) {
    float app = t.app_text_scale > 0 ? t.app_text_scale : 1;
    float a11y = t.text_scale > 0 ? std::clamp(t.text_scale, 0.5f, 3.0f) : 1;
    float k = app * a11y;
    return std::isnan(k) ? 1 : std::clamp(k, 0.5f, 3.0f);
}

// Formats in fixed notation, which writes '.' whatever the C++ locale, then swaps that one dot for
// the tree's own decimal mark. With a mark of "," and 2 decimals, 3.14159 becomes "3,14". With 0
// decimals there is no dot and nothing is swapped. Digits are not grouped.
std::string number_format(const Tree& t, int decimals, double value) {
    std::string s = std::format("{:.{}f}", value, std::clamp(decimals, 0, 60));
    if (std::size_t dot = s.find('.'); dot != std::string::npos && t.locale.decimal != ".")
        s.replace(dot, 1, t.locale.decimal);
    return s;
}

// The result points into the theme passed in, so it must not outlive it. Body leaves the switch
// through break and shares the final return with values outside the enum.
const Text_Style& role_style(const Theme& th, Text_Role role) {
    switch (role) {
    case Text_Role::Display: return th.type.display;
    case Text_Role::Headline: return th.type.headline;
    case Text_Role::Title: return th.type.title;
    case Text_Role::Label: return th.type.label;
    case Text_Role::Caption: return th.type.caption;
    case Text_Role::Body: break;
    }
    return th.type.body;
}

// Returns 0 for "no such family": an empty name, a text system that is absent or not ready, an
// unknown name, or a family whose entry is not ok. Ids count from 1, hence the id - 1 index, and
// the check against 0 has to come before it.
Family_Id look_family(Tree& t, std::string_view name) {
    if (name.empty() || !t.text || !t.text_ops || !t.text_ops->ready || !t.text_ops->ready(t.text)) return 0;
    Family_Id id = text_family(*t.text, name);
    if (id == 0 || id > t.text->families.size() || !t.text->families[id - 1].ok) return 0;
    return id;
}

// Entries 0 and 2 change by 2 units for each density step and stop at zero; entries 1 and 3 stay
// as given. A padding of 8 at density -1 becomes 6, and at density -5 it becomes 0 instead of -2.
std::array<float, 4> density_pad(const Theme& th, std::array<float, 4> pad) {
    if (th.density == 0) return pad;
    for (int i : {0, 2}) {
        float v = pad[i] + 2 * th.density;
        pad[i] = v > 0 ? v : 0;  // NaN becomes 0 too
    }
    return pad;
}

// Hands over a complete Layout_Props, so a field the caller leaves out goes in with its default
// and does not keep the value of an earlier call.
void replace_layout(Ui& ui, Node n, const Layout_Props& l) { set_layout(ui.tree, n, l); }

void set_state(Tree& t, Node n, A11y_State s, bool on) {
    Node_Data* d = node_get(t, n);
    // Leaving early when the bit already has the wanted value lets callers set states on every
    // build without causing a repaint.
    if (!d || has_state(*d, s) == on) return;
    d->access.states = on ? std::uint16_t(d->access.states | a11y_bit(s)) : std::uint16_t(d->access.states & ~a11y_bit(s));
    mark_paint_dirty(t, n);
}

void set_fg(Ui& ui, Node n, Color c) {
    Node_Data* d = node_get(ui.tree, n);
    if (!d || d->style.fg == c) return;
    d->style.fg = c;
    mark_paint_dirty(ui.tree, n);
}

namespace {

Axis parent_axis(Ui& ui) {
    // Falls back to Column when no scope is open or the innermost scope's node is gone, so callers
    // need no check of their own.
    if (ui.scopes.empty()) return Axis::Column;
    const Node_Data* p = node_get(ui.tree, ui.scopes.back().node);
    return p ? p->layout.axis : Axis::Column;
}

// Sensitive text lives in the tree's zeroing store, so every copy it gives back is wiped.
void move_to_wipe_store(Tree& t, Node_Data& d) {
    Text_Kind* tk = d.text();
    // A string already in the wiping store is left alone, so calling this on every build of a
    // sensitive label costs one comparison.
    if (!tk || tk->str.get_allocator().resource() == &t.wipe_mem) return;
    // A polymorphic allocator is fixed when its string is constructed, so moving to another store
    // takes a new Text_Kind made with it. The fields are carried over by hand: one added to
    // Text_Kind needs its own line here, or fresh holds the default.
    Text_Kind fresh(&t.wipe_mem);
    fresh.str.assign(tk->str);
    fresh.display.assign(tk->display);
    fresh.size = tk->size;
    fresh.wrap_w = tk->wrap_w;
    fresh.weight = tk->weight;
    fresh.mono = tk->mono;
    fresh.family = tk->family;
    fresh.nowrap = tk->nowrap;
    fresh.tabular = tk->tabular;
    fresh.italic = tk->italic;
    fresh.sensitive = tk->sensitive;
    fresh.ellipsis = tk->ellipsis;
    fresh.max_lines = tk->max_lines;
    fresh.align = tk->align;
    fresh.inset_y = tk->inset_y;
    fresh.spills = tk->spills;
    fresh.drawn_h = tk->drawn_h;
    fresh.cut = tk->cut;
    // Wiping has to follow both assign calls, which read these bytes, and come before the old
    // strings can release their memory.
    secret::wipe(tk->str.data(), tk->str.size());
    secret::wipe(tk->display.data(), tk->display.size());
    d.kind = std::move(fresh);
}

}  // namespace

// Builds or updates one label: find the node, store the string, then compare the resolved style
// with the stored one. A node that is missing or has no text part is returned untouched.
Node text(Ui& ui, std::string_view s, const Text_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Text, o.key, loc, "text");
    Node_Data* d = node_get(t, r.n);
    if (!d || !d->text()) return r.n;
    // Has to run before set_text, so that the new string is written after the move to the wiping
    // store.
    if (o.sensitive) move_to_wipe_store(t, *d);
    set_sensitive(t, r.n, o.sensitive);
    set_text(t, r.n, s);
    replace_layout(ui, r.n, {.width = o.width, .min_w = o.min_width, .max_w = o.max_width, .flex = o.flex});

    const Text_Style& rs = role_style(t.theme, o.role);
    // An explicit size is multiplied by the tree's text scale, so 10 at scale 1.5 gives 15. The
    // role's size is taken as it stands in the theme. Zero or less means "use the role's size".
    float size = o.size > 0 ? o.size * tree_text_scale(t) : rs.size;
    Font_Weight weight = o.weight.value_or(rs.weight);
    // An explicit family wins. Otherwise a role whose theme entry names a family gets an id made
    // from role_family_base plus the role's number, and a role without one gets 0.
    Family_Id family = o.family != 0                ? o.family
                       : !rs.family.empty()         ? static_cast<Family_Id>(role_family_base + static_cast<int>(o.role))
                                                    : Family_Id{0};
    Text_Kind& tk = *d->text();
    undo_height_cut(tk);
    // Layout is marked dirty only when a field differs, which keeps unchanged labels cheap. A new
    // style field belongs in both this comparison and the assignments below; if it is missing
    // here, a change to it alone goes unnoticed.
    if (tk.size != size || tk.weight != weight || tk.mono != o.mono || tk.family != family || tk.nowrap != o.nowrap ||
        tk.tabular != o.tabular || tk.italic != o.italic || tk.ellipsis != o.ellipsis || tk.max_lines != o.max_lines ||
        tk.align != o.align) {
        tk.size = size;
        tk.weight = weight;
        tk.mono = o.mono;
        tk.family = family;
        tk.nowrap = o.nowrap;
        tk.tabular = o.tabular;
        tk.italic = o.italic;
        tk.ellipsis = o.ellipsis;
        tk.max_lines = o.max_lines;
        tk.align = o.align;
        mark_layout_dirty(t, r.n);
    }
    set_fg(ui, r.n, color_given(o.color) ? o.color : o.muted ? t.theme.color.on_surface_muted : t.theme.color.on_surface);
    // A secret is never exported: no accessible name, no tooltip with its full text.
    set_name(t, r.n, o.sensitive ? std::string_view{} : s);
    // The full text is shown as a tip only if display holds something and this node is the one
    // due. tooltip_show calls text() again for its own label, but that label is a different node
    // from tip_due, so the calls do not recurse further.
    if (!o.sensitive && t.tip_due == r.n && !d->text()->display.empty()) tooltip_show(ui, r.n, s, loc);
    return r.n;
}

namespace {

// A region flag changes what the surface sends with its next frame.
void area_flag(Tree& t, Node n, Node_Data& d, Node_Flag f, bool on) {
    if (d.has(f) == on) return;
    d.put(f, on);
    mark_paint_dirty(t, n);
}

}  // namespace

Node box(Ui& ui, const Box_Options& o, std::source_location loc) {
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "box");
    Node_Data* d = node_get(ui.tree, r.n);
    if (!d) return r.n;
    replace_layout(ui, r.n, {.width = o.width, .height = o.height, .flex = o.flex});
    // Starts from the current style so that fields without a box option, such as the text colour
    // and the shadow, keep their values.
    Style st = d->style;
    st.bg = o.bg;
    st.radius = o.radius;
    st.border_w = o.border_width;
    st.border = o.border;
    set_style(ui.tree, r.n, st);
    d->tag = o.tag;
    // Both flags are written on every call. One switched on through input_area() or
    // backdrop_area() is therefore cleared by the next box() for the same node, unless the options
    // ask for it too.
    area_flag(ui.tree, r.n, *d, Node_Flag::Input_Area, o.input_area);
    area_flag(ui.tree, r.n, *d, Node_Flag::Backdrop_Area, o.backdrop_area);
    return r.n;
}

void input_area(Ui& ui, Node n, bool on) {
    if (Node_Data* d = node_get(ui.tree, n)) area_flag(ui.tree, n, *d, Node_Flag::Input_Area, on);
}

// Sets the flag and, when switched on, also changes the theme for what is built next. The theme
// part needs n to be the node of the innermost open scope, so call this right after opening it.
// Switching off clears the flag but does not bring the earlier theme back here.
void backdrop_area(Ui& ui, Node n, bool on) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    area_flag(t, n, *d, Node_Flag::Backdrop_Area, on);
    if (!on || !t.glass_theme_ok || ui.scopes.empty()) return;
    Scope& s = ui.scopes.back();
    // theme_pushed limits each scope to one saved theme; a second push would save the glass theme
    // as if it were the outer one.
    if (s.node != n || s.theme_pushed) return;
    // The current theme has to be saved before the next line overwrites it.
    ui.theme_stack.push_back(t.theme);
    t.theme = t.glass_theme;
    s.theme_pushed = true;
}

// A positive size is fixed along the parent's axis: 8 in a row sets the width to 8, in a column
// the height. Zero, a negative size or NaN gives flex 1 instead, which takes a share of the free
// space.
Node spacer(Ui& ui, float size, std::uint64_t key, std::source_location loc) {
    Axis axis = parent_axis(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "spacer");
    Layout_Props l;
    if (size > 0)
        (axis == Axis::Row ? l.width : l.height) = size;
    else
        l.flex = 1;
    replace_layout(ui, r.n, l);
    return r.n;
}

Node separator(Ui& ui, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Axis axis = parent_axis(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "separator");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) d->access.role = Role::Separator;
    float thick = t.theme.separator.thickness.value_or(1);
    Color fill = t.theme.separator.fill.value_or(t.theme.color.outline_variant);
    // The line runs across the parent's axis. In a row the thickness is therefore a width; in a
    // column it is a height, with an offset of the smallest spacing step.
    if (axis == Axis::Row)
        replace_layout(ui, r.n, {.width = thick});
    else
        replace_layout(ui, r.n, {.offset = {0, t.theme.space[static_cast<int>(Space_Token::xxs)]}, .height = thick});
    Style st = d->style;
    st.bg = fill;
    set_style(t, r.n, st);
    return r.n;
}

const Shadow_Style& elevation_shadow(const Theme& th, Elevation_Level e) {
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller reads it.
    static const Shadow_Style none{};
    switch (e) {
    case Elevation_Level::Low: return th.elev.low;
    case Elevation_Level::Mid: return th.elev.mid;
    case Elevation_Level::High: return th.elev.high;
    case Elevation_Level::None: break;
    }
    return none;
}

// ---- tooltips ----

Tooltip_Look tooltip_look(const Theme& th) {
    // Each field the theme leaves unset gets a fallback from the general palette, radii and
    // spacing, so the caller has no optionals to handle.
    const Tooltip_Style& s = th.tooltip;
    Tooltip_Look l;
    l.fill = s.fill.value_or(th.color.surface_high);
    // The theme's own ink is taken unchecked. With a custom fill but no ink, the normal text
    // colour is passed through ensure_contrast with a ratio of 4.5 against that fill. With
    // neither, on_surface is used as it is.
    l.ink = s.ink ? *s.ink : s.fill ? ensure_contrast(th.color.on_surface, *s.fill, 4.5f) : th.color.on_surface;
    l.border = s.border.value_or(th.color.outline_variant);
    l.border_width = s.border_width.value_or(1);
    l.radius = s.radius.value_or(th.radius.sm);
    l.padding = s.padding.value_or(std::array<float, 4>{space_of(th, Space_Token::xs), space_of(th, Space_Token::sm),
                                                        space_of(th, Space_Token::xs), space_of(th, Space_Token::sm)});
    l.max_width = s.max_width.value_or(320);
    l.anchor_gap = s.anchor_gap.value_or(6);
    l.shadow = elevation_shadow(th, s.elevation.value_or(Elevation_Level::Mid));
    l.text.role = Text_Role::Label;
    // Size 0 makes text() use the role's size, and an empty family makes look_family() return 0,
    // which leaves the choice to the role.
    l.text.size = s.text.size.value_or(0);
    l.text.weight = s.text.weight.value_or(th.type.label.weight);
    l.text.family = s.text.family.value_or("");
    return l;
}

// Description and tips entry are set on every call, so the anchor is described even while no card
// shows. The card is built only when tip_due names this anchor.
void tooltip(Ui& ui, Node anchor, std::string_view tip, std::source_location loc) {
    Tree& t = ui.tree;
    if (!node_live(t, anchor)) return;
    set_describe(t, anchor, tip);
    t.tips[anchor] = 1;
    if (t.tip_due == anchor) tooltip_show(ui, anchor, tip, loc);
}

Node tooltip_show(Ui& ui, Node anchor, std::string_view tip, std::source_location loc, Tip_Place place) {
    Tree& t = ui.tree;
    // Read from the theme in force at the call, so a tip built inside a glass scope gets the glass
    // look.
    Tooltip_Look look = tooltip_look(t.theme);
    // The key comes from the anchor, so the same anchor finds its card again on the next build.
    // Setting the lowest bit keeps the key from being 0.
    Reconciled card = overlay_begin(ui, (static_cast<std::uint64_t>(anchor) * 0xd1b54a32d192ed03ull) | 1, loc);
    if (Node_Data* d = node_get(t, card.n)) {
        // Role, hit flag and fade are set once, on creation; name, colours and placement below are
        // renewed on each call and follow the theme.
        if (card.created) {
            d->access.role = Role::Tooltip;
            d->set(Node_Flag::Hit_Transparent);
            d->style.enter = d->style.exit = {Transition_Kind::Fade, t.theme.motion.fast, Easing::Ease_Out, false};
        }
        set_name(t, card.n, tip);
        Style st = d->style;
        st.bg = look.fill;
        st.radius = look.radius;
        st.border_w = look.border_width;
        st.border = look.border;
        st.shadow = look.shadow;
        set_style(t, card.n, st);
        replace_layout(ui, card.n, {.axis = Axis::Row, .max_w = look.max_width, .padding = look.padding});
        // A fixed place uses the caller's position and avoid area and ignores the anchor.
        // Otherwise the card sits centred above the anchor at the theme's gap.
        Overlay_Rule rule =
            place.fixed
                ? Overlay_Rule{.fixed = true, .at = place.at, .at_avoid = place.at_avoid}
                : Overlay_Rule{
                      .anchor = anchor, .placement = Placement::Above, .gap = look.anchor_gap, .align = Align::Center};
        set_overlay_rule(t, card.n, rule);
        Node label = text(ui, tip,
                          {.role = look.text.role,
                           .size = look.text.size,
                           .color = look.ink,
                           .weight = look.text.weight,
                           .family = look_family(t, look.text.family)},
                          loc);
        // The card already carries the tip as its name. Clearing the label's role keeps the same
        // words from being offered twice to assistive technology.
        if (Node_Data* ld = node_get(t, label)) ld->access.role = Role::None;
    }
    // Stays outside the if, so that the scope opened by overlay_begin is closed even when the
    // card's node cannot be fetched.
    end(ui, loc);
    return card.n;
}

}  // namespace veska
