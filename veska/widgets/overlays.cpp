// Popovers, menus, context menus and dialogs over the window, the rows and submenus of
// menus, and their looks.
#include "veska/widgets/overlays.hpp"

#include <algorithm>

#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/scroll.hpp"

namespace veska {

namespace {

// Builds the panels that float over a window and the rows that fill its menus. Each opener returns
// false while closed; otherwise it goes through `overlay_begin`, which finds or makes a keyed box
// under the tree's overlay root and leaves a scope open on it, then sets the style, the placement
// rule and the dismiss rule, and returns true for the caller to fill the box and call `end`. Looks
// are read from the theme after `overlay_begin`, since it may change the theme in force.
// Input_State carries focus requests, dismiss rules and submenu state from one pass to the next,
// while the tree keeps the placement rules.
constexpr std::uint64_t anchor_key_mix = 0x9e3779b97f4a7c15ull;
// Stands in for a key of 0, so a context menu without a key of its own is looked up under the same
// key on every pass.
constexpr std::uint64_t context_menu_key = 0x037016c34a9ce827ull;
constexpr std::uint64_t dialog_key = 0x7090756b613d751dull;

void set_role(Tree& t, Node n, Role r) {
    if (Node_Data* d = node_get(t, n)) d->access.role = r;
}

// Saves the theme in force and builds the rest of the innermost scope with `th`.
void scope_theme(Ui& ui, const Theme& th) {
    Scope& s = ui.scopes.back();
    ui.theme_stack.push_back(ui.tree.theme);
    ui.tree.theme = th;
    // Records that this scope has an entry on `theme_stack` to restore. `popover_style` also reads
    // the flag, so it does not push a second theme over one that `overlay_begin` chose.
    s.theme_pushed = true;
}

// `th.glass` serves as the index into the material table, so it must be within its range. A blur
// of 0 in the result makes `popover_style` keep the plain fill and border.
Material popover_material(const Theme& th) {
    return th.material[static_cast<std::size_t>(th.glass)].popover;
}

// Only the weight gets a real default, from the caller; a size or family the theme does not
// override comes out as 0 or empty.
Text_Look text_look_of(Text_Role role, const Text_Override& o, Font_Weight weight) {
    return {role, o.size.value_or(0), o.weight.value_or(weight), o.family.value_or("")};
}

Node label(Ui& ui, std::string_view s, const Text_Look& look, Color ink, std::source_location loc) {
    Tree& t = ui.tree;
    Node n = text(ui, s,
                  {.role = look.role,
                   .size = look.size,
                   .color = ink,
                   .nowrap = true,
                   .weight = look.weight,
                   .family = look_family(t, look.family)},
                  loc);
    set_role(t, n, Role::None);  // the row or the panel carries the name
    return n;
}

// A square box of side `side` that centres what it holds (a row's check or radio mark).
Node mark_box(Ui& ui, float side, const Style& look, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, 0, loc, "mark_box");
    replace_layout(ui, r.n, {.width = side, .height = side, .align = Align::Center, .justify = Justify::Center});
    if (Node_Data* d = node_get(t, r.n)) {
        // Starts from the node's present style and takes just the background, radius and border
        // from `look`; other fields set in `look` have no effect here. An empty `look` clears
        // those four on a reused box.
        Style st = d->style;
        st.bg = look.bg;
        st.radius = look.radius;
        st.border_w = look.border_w;
        st.border = look.border;
        set_style(t, r.n, st);
    }
    return r.n;
}

// The menu a row being built belongs to: the overlay above the innermost scope's node.
Node menu_of_build(Ui& ui) {
    if (ui.scopes.empty()) return no_node;
    return overlay_of(ui.tree, ui.scopes.back().node);
}

// A menu the application has not named takes the name of what opens it (its button, the
// row of a submenu), as readers announce it.
void name_after(Tree& t, Node menu, Node opener) {
    // Fills an empty name only, so a name the application gave is kept. A name taken from the
    // opener also stays on later passes, even if the opener is renamed.
    const Node_Data* d = node_get(t, menu);
    const Node_Data* od = node_get(t, opener);
    if (d && od && d->access.name.empty() && !od->access.name.empty()) set_name(t, menu, od->access.name);
}

// Where the focus goes back to when a menu closes: the focus it found as it opened (the text a
// key opened it from), kept across its builds; `otherwise` when there was none or it was in
// another menu, which goes as this one comes. The focus moves into the menu once it is
// built, so the one found while it is made is the one before.
Node menu_focus_back(Ui& ui, const Reconciled& r, Node otherwise) {
    const Tree& t = ui.tree;
    if (r.created) {
        const Node_Data* held_in = node_get(t, overlay_of(t, t.focus));
        // A menu is told from other overlays by its role. Focus inside a popover, whose role is
        // Group, is therefore remembered and returned to, while focus inside another menu gives
        // `otherwise`.
        const bool in_menu = held_in && held_in->access.role == Role::Menu;
        return node_live(t, t.focus) && !in_menu ? t.focus : otherwise;
    }
    // By a later pass the focus has usually moved into the menu, so `t.focus` no longer tells
    // where it came from. The answer is read back from the rule of the previous pass, which is why
    // callers must ask before they call `set_rule`.
    const Dismiss_Rule* was = input_of(ui).dismiss_rules.find(r.n);
    return was ? was->return_focus : otherwise;
}

// The layout, name, disabled state and radius every menu row shares.
void menu_row(Ui& ui, Node row, const Menu_Look& lk, std::string_view name, bool disabled, bool created) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, row);
    if (!d) return;
    // The role and the flags are set once and stay with the node; the layout, name and disabled
    // state below are renewed on each pass, as the theme or the options may have changed.
    if (created) {
        d->access.role = Role::Menu_Item;
        d->set(Node_Flag::Relayout_Boundary);
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Keys_Only_Focus);  // a pointer works a menu without the focus ring
    }
    // Space_Between puts the lead slot at the left edge and the shortcut or the submenu's chevron
    // at the right.
    replace_layout(ui, row,
                   {.axis = Axis::Row,
                    .min_h = lk.item_min_height,
                    .padding = lk.item_padding,
                    .gap = lk.item_gap,
                    .align = Align::Center,
                    .justify = Justify::Space_Between});
    set_name(t, row, name);
    set_disabled(ui, row, disabled);
}

}  // namespace

// ---- looks ----

Popover_Look popover_look(const Theme& th) {
    // Each value is the theme's own popover override when set, else a general colour, radius or
    // spacing of the theme, or a fixed number.
    const Popover_Style& s = th.popover;
    Popover_Look l;
    l.fill = s.fill.value_or(th.color.surface_high);
    l.border = s.border.value_or(th.color.outline_variant);
    l.border_width = s.border_width.value_or(1);
    l.radius = s.radius.value_or(th.radius.lg);
    l.padding = s.padding.value_or(sides(space_of(th, Space_Token::sm)));
    l.gap = s.gap.value_or(space_of(th, Space_Token::xxs));
    l.anchor_gap = s.anchor_gap.value_or(6);
    l.shadow = elevation_shadow(th, s.elevation.value_or(Elevation_Level::Mid));
    return l;
}

Menu_Look menu_look(const Theme& th) {
    const Menu_Style& s = th.menu;
    // The card of a menu falls back to the finished popover look, so a theme that overrides only
    // the popover's fill or radius changes its menus too.
    Popover_Look p = popover_look(th);
    float dens = th.density;
    Menu_Look l;
    l.fill = s.fill.value_or(p.fill);
    l.border = s.border.value_or(p.border);
    l.border_width = s.border_width.value_or(p.border_width);
    l.radius = s.radius.value_or(p.radius);
    l.shadow = s.shadow.value_or(p.shadow);
    l.padding = s.padding.value_or(p.padding);
    l.gap = s.gap.value_or(p.gap);
    float sm = space_of(th, Space_Token::sm), md = space_of(th, Space_Token::md);
    l.item_padding = s.item_padding.value_or(std::array<float, 4>{sm - 1, md, sm - 1, md});
    // Density changes the top and bottom padding (indices 0 and 2) by 2 per step and leaves the
    // sides alone. With an `sm` of 8 the default is 7: density −1 gives 5, and −4 would give −1,
    // which the next step raises to 0.
    if (dens != 0)
        for (int i : {0, 2}) l.item_padding[std::size_t(i)] += 2 * dens;
    for (int i : {0, 2}) l.item_padding[std::size_t(i)] = std::max(l.item_padding[std::size_t(i)], 0.0f);
    // A minimum that is unset or not above 0 stays 0, whatever the density. Otherwise it moves by
    // 4 per step, as much as the top and bottom padding together: 32 at density −1 becomes 28.
    l.item_min_height = s.item_min_height && *s.item_min_height > 0 ? std::max(*s.item_min_height + 4 * dens, 0.0f) : 0;
    l.item_gap = s.item_gap.value_or(space_of(th, Space_Token::lg));
    l.item_radius = s.item_radius.value_or(th.radius.sm);
    l.icon_gap = s.icon_gap.value_or(sm);
    l.icon_size = s.icon_size.value_or(16);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.text = text_look_of(Text_Role::Body, s.text, th.type.body.weight);
    l.shortcut_ink = s.shortcut_ink.value_or(th.color.on_surface_muted);
    l.shortcut_text = text_look_of(Text_Role::Label, s.shortcut_text, th.type.label.weight);
    l.selected_fill = s.selected_fill.value_or(th.color.primary_container);
    l.selected_ink = s.selected_ink.value_or(th.color.on_primary_container);
    l.open_fill = s.open_fill.value_or(th.color.surface_variant);
    // A submenu is anchored to its row, which lies inside the menu's right padding. The gap must
    // cross that padding before it shows: a padding of 8 gives 10, which ends 2 beyond it.
    l.submenu_gap = l.padding[1] + 2;
    // Moves the submenu up by its top padding, so that its first row, not the edge of its card,
    // lines up with the row that opened it.
    l.submenu_nudge = {0, -l.padding[0]};
    return l;
}

// ---- overlays ----

Reconciled overlay_begin(Ui& ui, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    bool reopened = false;
    const Node_Data* root = node_get(t, t.overlay);
    // Looks for a box with this key that is still playing its exit transition, before
    // `reconcile_child` takes it up again. The walk ends at the first node that cannot be found,
    // so an absent root or an empty list finds nothing.
    for (Node c = root ? root->first : no_node; const Node_Data* cd = node_get(t, c); c = cd->next)
        if (cd->key == key && kind_tag(cd->kind) == Kind_Tag::Box && cd->has(Node_Flag::Exiting)) reopened = true;
    // Overlays stay in the order they are built in: the cursor is the first one not built yet.
    scope_open(ui, t.overlay, loc, {.keep_rest = true});
    Scope& os = ui.scopes.back();
    // Boxes whose epoch is the current one were already built in this pass and are stepped over.
    // With M built and X not yet, a new box goes between them, so a submenu begun while its menu
    // is being filled comes after that menu.
    while (const Node_Data* cd = node_get(t, os.cursor)) {
        if (cd->epoch != ui.epoch) break;
        os.cursor = cd->next;
    }
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "overlay_begin");
    // The scope on the overlay root served only to place the box. The one opened next, on the box
    // itself, is left for the caller.
    close_scope(ui);
    scope_open(ui, r.n, loc);
    Theme popup;
    // A theme for the box's popup comes first, then the base theme when the build is inside a
    // theme area; otherwise the theme in force stays. The choice belongs to the scope just opened,
    // so the overlay's content is built with it too.
    if (popup_theme(t, r.n, popup))
        scope_theme(ui, popup);
    else if (ui.theme_area_depth >= 1)
        scope_theme(ui, ui.theme_area_base);  // overlays never take a theme area's theme
    // A box caught during its exit counts as new, so that callers repeat their opening work:
    // transitions, the focus request and the place the focus returns to.
    r.created = r.created || reopened;
    return r;
}

void popover_style(Ui& ui, Node n, bool created, Node anchor, Placement placement, float min_width, bool, bool scrolls,
                   bool menu) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    // Applies the in-app theme when popups are off and `overlay_begin` pushed no theme. It goes on
    // the innermost scope, so the overlay's own scope must be open by now. The flag is set or
    // cleared on each pass, and so follows a change of these conditions.
    if (t.in_app_theme_ok && !ui.scopes.empty() && !t.popups_on && !ui.scopes.back().theme_pushed) {
        scope_theme(ui, t.in_app_theme);
        d->set(Node_Flag::Glass_In_App);
    } else {
        d->clear(Node_Flag::Glass_In_App);
    }
    // Callers refine these opening values afterwards: menus replace the Group role with Menu, and
    // `submenu` removes both transitions.
    if (created) {
        d->access.role = Role::Group;
        d->style.enter = {Transition_Kind::Fade_Scale, 140, Easing::Ease_Out, true};
        d->style.exit = {Transition_Kind::Fade, 100, Easing::Ease_Out, true};
        set_layer(t, n, true);
    }
    // A reference to the tree's theme, taken after the possible push above so that the looks below
    // match the theme the content is built with.
    const Theme& th = t.theme;
    Popover_Look pl = popover_look(th);
    Menu_Look ml = menu ? menu_look(th) : Menu_Look{};
    Color fill = menu ? ml.fill : pl.fill, border = menu ? ml.border : pl.border;
    float radius = menu ? ml.radius : pl.radius, border_w = menu ? ml.border_width : pl.border_width;
    Shadow_Style shadow = menu ? ml.shadow : pl.shadow;
    Style st = d->style;
    st.bg = fill;
    st.radius = radius;
    st.border_w = border_w;
    st.border = border;
    st.shadow = shadow;
    st.material = {};
    // The gap comes from the popover look for menus as well, since a menu look has none.
    // `popover`, `context_menu` and `submenu` set their own rule after this one, so they must call
    // this function first.
    set_overlay_rule(t, n, {.anchor = anchor, .placement = placement, .gap = pl.anchor_gap});
    // Asked once the rule is set, so the first build already knows.
    bool popup = t.popups_on && t.popup_candidate && t.popup_candidate(t, n);
    // Glass replaces the fill and border with a tinted, blurred material. Inside the window the
    // tint's alpha is at least 0.55, so 0.3 is raised to 0.55 and 0.8 is kept.
    if (Material m = popover_material(th); m.blur > 0) {
        st.bg = {};
        st.border_w = 0;
        // On a surface of its own that the desktop does not blur the card is opaque: a
        // translucent tint over a sharp, unmeasured backdrop reads as it happens to.
        if (!popup) m.tint[3] = std::max(m.tint[3], 0.55f);
        else if (!t.glass.popups) m.tint[3] = 1;
        st.material = m;
        // The material's own shadow replaces the look's only if it would be visible, with both
        // blur and alpha above 0.
        if (m.shadow.blur > 0 && m.shadow.color[3] > 0) st.shadow = m.shadow;
    }
    set_style(t, n, st);
    // Done only on opening, so that a menu the user has scrolled keeps its position across passes.
    // One reopened during its exit starts again with a fresh scroll state.
    if (created && scrolls) {
        d->set(Node_Flag::Clips);
        d->set(Node_Flag::Scroll_V);
        t.scrolls[n] = Scroll_State{};
    }
    replace_layout(ui, n,
                   {.axis = Axis::Column,
                    .min_w = min_width,
                    .padding = menu ? ml.padding : pl.padding,
                    .gap = menu ? ml.gap : pl.gap,
                    .align = Align::Stretch});
}

bool popover(Ui& ui, Node anchor, bool open, const Msg_Box& dismiss, const Popover_Options& o,
             std::source_location loc) {
    if (!open) return false;
    // A key of 0 is replaced by one derived from the anchor, so each pass finds the same box
    // again. Multiplying by an odd constant spreads the node numbers over 64 bits, and `| 1` keeps
    // the result from being 0: anchor 2 gives 0x3c6ef372fe94f82a, then 0x3c6ef372fe94f82b.
    std::uint64_t key = o.key ? o.key : (static_cast<std::uint64_t>(anchor) * anchor_key_mix) | 1;
    Reconciled r = overlay_begin(ui, key, loc);
    popover_style(ui, r.n, r.created, anchor, o.placement, o.min_width, o.glass, false, false);
    // `popover_style` has just set a rule without the alignment. This takes a copy of it, adds the
    // alignment and sets it again, which keeps the anchor, placement and gap.
    if (const Overlay_Rule* now = ui.tree.overlay_rules.find(r.n)) {
        Overlay_Rule rule = *now;
        rule.align = o.align;
        set_overlay_rule(ui.tree, r.n, rule);
    }
    // One that takes the keys is a panel readers enter: it is called what opened it.
    if (o.takes_keys) name_after(ui.tree, r.n, anchor);
    // Asked for on opening only; repeating it on each pass would pull the focus back to the start
    // while the user moves through the panel.
    if (o.takes_keys && r.created) input_of(ui).focus_into = r.n;
    set_rule(ui, r.n,
             {.msg = dismiss, .anchor = anchor, .panel = r.n, .return_focus = o.takes_keys ? anchor : no_node});
    return true;
}

bool menu(Ui& ui, Node anchor, bool open, const Msg_Box& dismiss, const Menu_Options& o, std::source_location loc) {
    // Noted before the test of `open`, because a press has to find the button while its menu is
    // still closed. The epoch tells in which pass the button was last built.
    if (o.button && node_live(ui.tree, anchor)) input_of(ui).menu_buttons[anchor] = ui.epoch;
    if (!open) return false;
    std::uint64_t key = o.key ? o.key : (static_cast<std::uint64_t>(anchor) * anchor_key_mix) | 1;
    Reconciled r = overlay_begin(ui, key, loc);
    popover_style(ui, r.n, r.created, anchor, o.placement, o.min_width, false, true, true);
    // Must follow `popover_style`, which gives a newly opened overlay the role Group.
    set_role(ui.tree, r.n, Role::Menu);
    name_after(ui.tree, r.n, anchor);
    const Node back = menu_focus_back(ui, r, anchor);
    if (r.created) input_of(ui).focus_into = r.n;
    set_rule(ui, r.n, {.msg = dismiss, .anchor = anchor, .panel = r.n, .return_focus = back});
    return true;
}

bool context_menu(Ui& ui, bool open, const Msg_Box& dismiss, float min_width, std::uint64_t key,
                  std::source_location loc) {
    if (!open) return false;
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled r = overlay_begin(ui, key ? key : context_menu_key, loc);
    // Where it opened stays where it is: a pointer that moves on does not take it along.
    Vec2 at = in.action_at_set ? in.action_at : in.pointer_pos;
    // Reads the old position before `popover_style` overwrites the rule. A menu opened at (120,
    // 80) stays there when the pointer has moved to (300, 200) by the next pass; one that is new
    // or reopened takes the new point.
    if (const Overlay_Rule* was = t.overlay_rules.find(r.n); was && !r.created) at = was->at;
    popover_style(ui, r.n, r.created, no_node, Placement::Below, min_width, false, false, true);
    // Replaces the anchored rule from `popover_style` with a fixed point, as there is no anchor to
    // hang from. For the same reason the focus has no fallback to return to below.
    set_overlay_rule(t, r.n, {.fixed = true, .at = at});
    set_role(t, r.n, Role::Menu);
    const Node back = menu_focus_back(ui, r, no_node);
    if (r.created) in.focus_into = r.n;
    set_rule(ui, r.n, {.msg = dismiss, .panel = r.n, .return_focus = back});
    return true;
}

bool dialog(Ui& ui, bool open, const Msg_Box& dismiss, std::string_view title, const Dialog_Options& o,
            std::source_location loc) {
    if (!open) return false;
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled scrim = overlay_begin(ui, o.key ? o.key : dialog_key, loc);
    const Theme& th = t.theme;
    const Dialog_Style& s = th.dialog;
    Color scrim_color = s.scrim.value_or(th.color.scrim);
    // The caller's width wins if it is above 0, then the theme's, then 420.
    float width = o.width > 0 ? o.width : s.width.value_or(420);
    Text_Look title_look = text_look_of(Text_Role::Title, s.title_text, th.type.title.weight);
    if (Node_Data* d = node_get(t, scrim.n); d && scrim.created) {
        d->style.enter = d->style.exit = {Transition_Kind::Fade, th.motion.base, Easing::Ease_Out, false};
    }
    replace_layout(ui, scrim.n, {.axis = Axis::Stack, .align = Align::Center});
    set_overlay_rule(t, scrim.n, {.cover = true});
    if (Node_Data* d = node_get(t, scrim.n)) {
        Style st = d->style;
        st.bg = scrim_color;
        set_style(t, scrim.n, st);
    }

    // A panel that keeps its top edge hangs from the top of a box of the tallest height.
    const bool hangs = o.tallest > 0;
    // In a window 800 high with `tallest` at 400, the frame runs from 200 to 600 and the panel
    // starts at 200 whatever its height. Without the frame a panel 150 high would start at 325 and
    // shift as it grew.
    if (hangs) {
        // Key 2 keeps the frame distinct from the panel, which has key 1 and is itself a child of
        // the scrim when there is no frame.
        Reconciled frame = reconcile_child(ui, Kind_Tag::Box, 2, loc, "dialog");
        replace_layout(ui, frame.n, {.axis = Axis::Column, .height = o.tallest, .align = Align::Center});
        scope_open(ui, frame.n, loc);
    }
    Reconciled panel = reconcile_child(ui, Kind_Tag::Box, 1, loc, "dialog");
    if (Node_Data* d = node_get(t, panel.n); d && panel.created) {
        d->access.role = Role::Dialog;
        d->access.states |= a11y_bit(A11y_State::Modal);
        d->style.enter = {Transition_Kind::Fade_Scale, th.motion.base, Easing::Ease_Out, true};
        d->style.exit = {Transition_Kind::Fade, th.motion.base, Easing::Ease_Out, true};
        // The focus is noted before the request on the next line moves it into the panel, so that
        // it can go back there.
        in.modal_return = t.focus;
        in.focus_into = panel.n;
    }
    set_name(t, panel.n, title);
    replace_layout(ui, panel.n,
                   {.axis = Axis::Column,
                    .width = width,
                    .padding = s.padding.value_or(sides(space_of(th, Space_Token::xl))),
                    .gap = s.gap.value_or(space_of(th, Space_Token::md)),
                    .align = Align::Stretch});
    if (Node_Data* d = node_get(t, panel.n)) {
        Style st = d->style;
        st.bg = s.fill.value_or(th.color.surface_high);
        st.radius = s.radius.value_or(th.radius.xl);
        st.border = s.border.value_or(th.color.outline_variant);
        st.border_w = s.border_width.value_or(1);
        st.shadow = elevation_shadow(th, s.elevation.value_or(Elevation_Level::High));
        st.material = {};
        // Unlike a popover, the panel keeps its border and the shadow of its elevation when it is
        // glass; only the fill gives way to the material.
        if (Material m = th.material[static_cast<std::size_t>(th.glass)].sheet; m.blur > 0) {
            st.bg = {};
            m.tint[3] = std::max(m.tint[3], 0.55f);
            st.material = m;
        }
        set_style(t, panel.n, st);
    }
    in.modal = panel.n;
    // The rule belongs to the scrim, the overlay's outermost box, but names the panel as the
    // inside. A press on the scrim around the panel therefore counts as outside.
    set_rule(ui, scrim.n, {.msg = dismiss, .panel = panel.n, .keep_outside = !o.dismiss_outside});
    // The caller calls `end` once, yet the scrim's scope, and the frame's if there is one, are
    // open beneath the panel's. The extra ends close those: 1 for the scrim alone, 2 with the
    // frame.
    scope_open(ui, panel.n, loc, {.extra_ends = std::uint8_t(hangs ? 2 : 1)});
    if (!title.empty()) {
        Node head = text(ui, title,
                         {.role = Text_Role::Title,
                          .size = title_look.size,
                          .weight = title_look.weight,
                          .family = look_family(t, title_look.family)},
                         loc);
        set_role(t, head, Role::None);  // the dialog is named by it
    }
    return true;
}

// ---- menu rows ----

void menu_lead_open(Ui& ui, const Menu_Look& lk, Node menu, bool shows, std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled slot = reconcile_child(ui, Kind_Tag::Box, 0, loc, "menu_lead_open");
    const bool* leads = in.menu_leads.find(menu);
    float width = lk.icon_size + lk.icon_gap;
    // A row without a lead is indented by what a lead would take, if the menu is known to have
    // one. With an icon of 16 and a gap of 8, its label starts at 24, just as it does after an
    // icon.
    float left = !shows && leads && *leads ? width : 0;
    replace_layout(ui, slot.n,
                   {.axis = Axis::Row, .padding = {0, 0, 0, left}, .gap = lk.icon_gap, .align = Align::Center});
    scope_open(ui, slot.n, loc);
    // Each row reports whether it shows a lead and how wide one is, because a row built before the
    // first one with an icon cannot yet know that the menu needs the indent.
    if (node_live(t, slot.n)) in.lead_rows.push_back({menu, slot.n, shows, width});
}

Node menu_item(Ui& ui, std::string_view text_, const Msg_Box& on_click, const Menu_Item_Options& o,
               std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled row = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "menu_item");
    Node_Data* d = node_get(t, row.n);
    if (!d) return row.n;
    Menu_Look lk = menu_look(t.theme);
    menu_row(ui, row.n, lk, text_, o.disabled, row.created);
    d->tag = o.tag;
    // These two test whether `checked` was given, not its value: an unchecked row is still a check
    // or radio row. The value itself goes into the Checked state below.
    d->put(Node_Flag::Check_Item, o.checked && !o.radio);
    d->put(Node_Flag::Radio_Item, o.checked && o.radio);
    set_state(t, row.n, A11y_State::Checked, o.checked.value_or(false));
    Style st = d->style;
    st.radius = lk.item_radius;
    set_style(t, row.n, st);
    // Rows are reused between passes, so a row that no longer has a message must drop its old one,
    // or a click would still send it.
    if (on_click.empty())
        in.click_msgs.erase(row.n);
    else
        in.click_msgs[row.n] = on_click;
    Node menu = menu_of_build(ui);
    if (menu != no_node) in.close_owner_of[row.n] = menu;

    scope_open(ui, row.n, loc);
    bool shows = !o.theme_icon.empty() || o.icon != Icon::None || o.checked.has_value();
    // The row's scope is now the innermost, so the one below it is the scope the row is built in.
    // It groups the leads of rows that are in no overlay.
    menu_lead_open(ui, lk, menu != no_node ? menu : ui.scopes[ui.scopes.size() - 2].node, shows, loc);
    // A check or radio mark takes precedence over both kinds of icon. Its box is built even when
    // unchecked, so the label does not move as the mark comes and goes.
    if (o.checked) {
        Node mark = mark_box(ui, lk.icon_size, {}, loc);
        scope_open(ui, mark, loc);
        // The radio dot is 7 wide with a radius of 3.5, which makes it a circle; an unchecked
        // radio row shows an empty box.
        if (o.radio) {
            if (*o.checked) mark_box(ui, 7, {.bg = lk.ink, .radius = 3.5f}, loc);
        } else {
            Check_Look ck = check_look(t.theme);
            // Each layer is 2 smaller than the one around it: an icon size of 16 gives a frame of
            // 14 and a check of 12.
            Node frame = mark_box(
                ui, lk.icon_size - 2,
                {.radius = std::max(ck.indicator_radius, 1.0f), .border_w = ck.border_width, .border = lk.ink}, loc);
            scope_open(ui, frame, loc);
            if (*o.checked) icon(ui, Icon::Check, {.size = lk.icon_size - 4, .color = lk.ink}, loc);
            end(ui, loc);
        }
        end(ui, loc);
    } else if (!o.theme_icon.empty()) {
        theme_icon(ui, o.theme_icon, lk.icon_size, lk.ink, o.icon, 0, loc);
    } else if (o.icon != Icon::None) {
        icon(ui, o.icon, {.size = lk.icon_size, .color = lk.ink}, loc);
    }
    label(ui, text_, lk.text, lk.ink, loc);
    end(ui, loc);  // the lead slot
    if (!o.shortcut.empty()) label(ui, o.shortcut, lk.shortcut_text, lk.shortcut_ink, loc);
    // A row reused without a shortcut loses its binding, and the stored string is rewritten only
    // when the text differs.
    if (o.shortcut.empty())
        t.key_bindings.erase(row.n);
    else if (std::string* keys = &t.key_bindings[row.n]; *keys != o.shortcut)
        keys->assign(o.shortcut);  // told to readers as the row's key binding
    end(ui, loc);  // the row
    return row.n;
}

bool submenu(Ui& ui, std::string_view text_, const Submenu_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Reconciled row = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "submenu");
    Node_Data* d = node_get(t, row.n);
    if (!d) return false;
    // A new row starts closed. Later passes only read this entry here, so whether the submenu is
    // open outlasts each build.
    if (row.created) in.opens[row.n] = false;
    Menu_Look lk = menu_look(t.theme);
    menu_row(ui, row.n, lk, text_, o.disabled, row.created);
    const bool* opens = in.opens.find(row.n);
    // Disabling the row closes its submenu without changing the stored entry.
    bool open = opens && *opens && !o.disabled;
    set_state(t, row.n, A11y_State::Has_Popup, true);
    set_state(t, row.n, A11y_State::Expanded, open);
    set_state(t, row.n, A11y_State::Collapsed, !open);
    Style st = d->style;
    st.radius = lk.item_radius;
    st.bg = open ? lk.open_fill : Color{};
    set_style(t, row.n, st);
    // Cleared first and filled in at the end only if the submenu is built, so a closed row never
    // points to an overlay from an earlier pass.
    in.submenus[row.n] = no_node;

    Node menu = menu_of_build(ui);
    scope_open(ui, row.n, loc);
    menu_lead_open(ui, lk, menu != no_node ? menu : ui.scopes[ui.scopes.size() - 2].node,
                   o.icon != Icon::None || !o.theme_icon.empty(), loc);
    if (!o.theme_icon.empty())
        theme_icon(ui, o.theme_icon, lk.icon_size, lk.ink, o.icon, 0, loc);
    else if (o.icon != Icon::None)
        icon(ui, o.icon, {.size = lk.icon_size, .color = lk.ink}, loc);
    label(ui, text_, lk.text, lk.ink, loc);
    end(ui, loc);  // the lead slot
    icon(ui, Icon::Chevron_Right, {.size = lk.icon_size, .color = lk.shortcut_ink}, loc);
    end(ui, loc);  // the row
    // The row's scopes are both closed by now, so a false result leaves nothing for the caller to
    // end.
    if (!open) return false;

    Reconciled sub = overlay_begin(ui, (static_cast<std::uint64_t>(row.n) * anchor_key_mix) | 1, loc);
    popover_style(ui, sub.n, sub.created, row.n, Placement::Right, o.min_width, false, false, true);
    if (Node_Data* sd = node_get(t, sub.n)) sd->style.enter = sd->style.exit = {};  // submenus come and go at once
    // Replaces the rule from `popover_style`, whose gap is measured for ordinary anchors, with the
    // menu look's gap and upward nudge.
    set_overlay_rule(
        t, sub.n, {.anchor = row.n, .placement = Placement::Right, .gap = lk.submenu_gap, .nudge = lk.submenu_nudge});
    set_role(t, sub.n, Role::Menu);
    name_after(t, sub.n, row.n);
    // The focus enters the submenu only if it was requested for this very row. The request is then
    // used up, so it cannot act again on a later opening.
    if (sub.created && in.submenu_focus == row.n) {
        in.focus_into = sub.n;
        in.submenu_focus = no_node;
    }
    // The submenu has no message of its own from the application, hence `send = false`; `owner`
    // names the row whose entry in `opens` governs it.
    set_rule(ui, sub.n, {.send = false, .owner = row.n, .anchor = row.n, .panel = sub.n, .return_focus = row.n});
    in.submenus[row.n] = sub.n;
    return true;
}

}  // namespace veska
