// The menu bar: its titles, the menu popover of the open one, switching between menus by
// hover and arrow keys without the popovers' transitions, and F10.
#include <algorithm>

#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"

namespace veska {

namespace {

// Multiplied with a title's node to make its popover's key. It is odd, so the wrapping 64-bit
// products of different nodes differ.
constexpr std::uint64_t menu_key_mix = 0x9E3779B97F4A7C15ull;

Menu_Bars* bars_of(Tree& t) {
    return family_find<Menu_Bars>(t, Family::Menu_Bars);
}

void install_menu_bar(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.pre_keys[static_cast<std::size_t>(Pre_Key::Menus)] = menu_bar_key;
    hk.menu_bar_hover = [](Ui& u) { menu_bar_hover_update(u); };
}

// Gives -1 for a node that is not a title of this bar; menu_bar_switch relies on that to pass over
// popovers owned by something else.
std::int64_t title_index(const Menu_Bar_State& st, Node n) {
    auto it = std::find(st.titles.begin(), st.titles.end(), n);
    return it == st.titles.end() ? -1 : std::int64_t(it - st.titles.begin());
}

// The bar and title index of a title node (or of a node inside one).
struct Title_At {
    Node bar{};
    Menu_Bar_State* st = nullptr;
    std::int64_t i = -1;
};
// Climbs from `n` to the first ancestor whose parent is a bar that lists it. For the label inside
// a title, the first round finds no bar state on the title and goes on; the second finds the bar
// and the index.
Title_At title_of(Tree& t, Node n) {
    Menu_Bars* bars = bars_of(t);
    if (!bars) return {};
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent) {
        Menu_Bar_State* st = bars->states.find(d->parent);
        if (!st) continue;
        std::int64_t i = title_index(*st, up);
        if (i >= 0) return {d->parent, st, i};
    }
    return {};
}

// The title whose open menu holds node `n`.
Title_At menu_title_of(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Node o = overlay_of(t, n);
    if (o == no_node) return {};
    // menu_bar_menu makes the title the owner of its popover's rule, so climbing from the owner
    // gives the title and its bar.
    const Dismiss_Rule* r = input_of(ui).dismiss_rules.find(o);
    return r ? title_of(t, r->owner) : Title_At{};
}

// Wraps past both ends: with 3 titles, i = -1 gives ((-1 % 3) + 3) % 3 = 2, the last title, and i
// = 3 gives 0. `at` must come from a successful search, since an empty title list would divide by
// zero.
void focus_title(Ui& ui, const Title_At& at, std::int64_t i) {
    std::int64_t n = std::int64_t(at.st->titles.size());
    set_focus(ui, at.st->titles[std::size_t(((i % n) + n) % n)], true);
}

}  // namespace

Menu_Bar_State* menu_bar_state(Tree& t, Node bar) {
    Menu_Bars* bars = bars_of(t);
    return bars && node_live(t, bar) ? bars->states.find(bar) : nullptr;
}

Menu_Bar_Look menu_bar_look(const Theme& th) {
    const Menu_Bar_Style& s = th.menu_bar;
    float xxs = space_of(th, Space_Token::xxs), xs = space_of(th, Space_Token::xs), md = space_of(th, Space_Token::md);
    Menu_Bar_Look l;
    l.fill = s.fill.value_or(th.color.surface_variant);
    l.padding = s.padding.value_or(std::array<float, 4>{xxs, xs, xxs, xs});
    l.gap = s.gap.value_or(xxs);
    l.item_padding = s.item_padding.value_or(std::array<float, 4>{xs, md, xs, md});
    // Density moves entries 0 and 2 of the padding alone, and they stop at zero: 4 with density -3
    // would be -2 and becomes 0.
    for (std::size_t i : {0u, 2u}) {
        float v = l.item_padding[i] + 2 * th.density;
        l.item_padding[i] = v > 0 ? v : 0;
    }
    l.item_radius = s.item_radius.value_or(th.radius.sm);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.open_fill = s.open_fill.value_or(th.color.primary_container);
    l.open_ink = s.open_ink.value_or(th.color.on_primary_container);
    l.text = {Text_Role::Label, s.text.size.value_or(0), s.text.weight.value_or(th.type.label.weight),
              s.text.family.value_or("")};
    return l;
}

// Leaves the bar's scope open, because menu_bar_menu takes its bar from the top of the scope
// stack. The titles are gathered afresh in each build.
Node menu_bar(Ui& ui, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    install_menu_bar(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "menu_bar");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Menu_Bars& bars = family_state<Menu_Bars>(t, Family::Menu_Bars);
    if (r.created) {
        d->access.role = Role::Menu_Bar;
        set_name(t, r.n, "Menu bar");
    }
    Menu_Bar_State& st = bars.states[r.n];
    Menu_Bar_Look look = menu_bar_look(t.theme);
    set_layout(t, r.n, {.axis = Axis::Row, .padding = look.padding, .gap = look.gap, .align = Align::Center});
    Style s = d->style;
    s.bg = look.fill;
    set_style(t, r.n, s);
    // A switch leaves `open` at −1 until the next title opens; focus_back survives it.
    bool asked = false;
    // Reads the flags of the previous build's titles, so it has to run before the list is cleared.
    for (Node title : st.titles)
        if (const bool* f = input_of(ui).opens.find(title); f && *f) asked = true;
    // With no menu open and none asked for, the saved focus is dropped, and the next opening
    // records a new one.
    if (st.open < 0 && !asked) st.focus_back = no_node;
    st.count = 0;
    st.titles.clear();
    scope_open(ui, r.n, loc);
    return r.n;
}

bool menu_bar_menu(Ui& ui, std::string_view title, std::source_location loc) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (ui.scopes.empty()) return false;
    Node bar = ui.scopes.back().node;
    Menu_Bar_State* st = menu_bar_state(t, bar);
    if (!st) return false;
    // The index also makes the key, 1 for the first title, so a title is known by its place in the
    // bar and not by its text.
    std::int64_t n = st->count++;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(n + 1), loc, "menu_bar_menu");
    Node_Data* d = node_get(t, r.n);
    if (!d) return false;
    if (r.created) {
        d->access.role = Role::Menu_Item;
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Keys_Only_Focus);
        in.opens[r.n] = false;
    }
    st->titles.push_back(r.n);
    set_name(t, r.n, title);

    // The flag in `opens` is the request and st->open the index of the open menu; the branches
    // below bring the second in line with the first.
    const bool* flag = in.opens.find(r.n);
    bool set = flag && *flag;
    if (set && st->open != n) {
        for (Node other : st->titles)
            if (other != r.n)
                if (bool* f = in.opens.find(other); f && *f) {
                    *f = false;
                    mark_paint_dirty(t, other);
                }
        st->open = n;
    } else if (!set && st->open == n) {
        st->open = -1;
    }
    bool open = st->open == n;
    set_state(t, r.n, A11y_State::Has_Popup, true);
    set_state(t, r.n, A11y_State::Expanded, open);
    set_state(t, r.n, A11y_State::Collapsed, !open);

    Menu_Bar_Look look = menu_bar_look(t.theme);
    set_layout(t, r.n, {.axis = Axis::Row, .padding = look.item_padding, .align = Align::Center});
    Style s = d->style;
    s.bg = open ? look.open_fill : Color{};
    s.radius = look.item_radius;
    set_style(t, r.n, s);
    scope_open(ui, r.n, loc);
    Node label = text(ui, title,
                      {.role = look.text.role,
                       .size = look.text.size,
                       .color = open ? look.open_ink : look.ink,
                       .nowrap = true,
                       .weight = look.text.weight,
                       .family = look_family(t, look.text.family)},
                      loc);
    if (Node_Data* ld = node_get(t, label)) ld->access.role = Role::None;
    close_scope(ui);
    if (!open) return false;

    // The key depends on the title's node alone, so it stays the same from build to build; | 1
    // keeps it from being zero.
    Reconciled pop = overlay_begin(ui, (static_cast<std::uint64_t>(r.n) * menu_key_mix) | 1, loc);
    popover_style(ui, pop.n, pop.created, r.n, Placement::Below, 200, false, false, true);
    Node_Data* pd = node_get(t, pop.n);
    if (pd) pd->access.role = Role::Menu;
    set_name(t, pop.n, title);  // a reader says the menu it is in by its title
    if (pop.created) {
        in.focus_into = pop.n;
        // After a switch the new popover's transitions are replaced. The mark is used up here, so
        // a later opening that is not a switch keeps the popover's own transitions.
        if (st->switched && pd) {
            pd->style.enter = {};
            pd->style.exit = {Transition_Kind::Fade, 0, Easing::Ease_Out, true};
            st->switched = false;
        }
    }
    // Set at the first opening and kept through switches: going from one menu to the next and then
    // closing returns the focus to where it was before the first menu.
    if (st->focus_back == no_node) st->focus_back = t.focus;
    // The owner is what menu_title_of and menu_bar_switch use to get from a popover back to its
    // title.
    set_rule(
        ui, pop.n,
        {.send = false, .owner = r.n, .anchor = r.n, .panel = pop.n, .return_focus = st->focus_back, .key_focus = r.n});
    return true;
}

// Only prepares the switch: it sets the flags and marks the view dirty, and the next build opens
// the target in menu_bar_menu. `to` wraps, so 4 among 4 titles is 0 and -1 is 3.
void menu_bar_switch(Ui& ui, Node bar, std::int64_t to, bool focus_title) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Menu_Bar_State* st = menu_bar_state(t, bar);
    if (!st || st->titles.empty()) return;
    std::int64_t n = std::int64_t(st->titles.size());
    std::size_t target = std::size_t(((to % n) + n) % n);
    bool was_open = false;
    for (auto& [o, rule] : in.dismiss_rules) {
        if (title_index(*st, rule.owner) < 0) continue;
        // Popovers already leaving keep the exit they have begun. Finding another one tells that
        // this is a switch and not a first opening.
        if (Node_Data* od = node_get(t, o); od && !od->has(Node_Flag::Exiting)) {
            od->style.exit = {};
            was_open = true;
        }
    }
    st->switched = was_open;
    for (std::size_t i = 0; i < st->titles.size(); ++i) {
        in.opens[st->titles[i]] = i == target;
        mark_paint_dirty(t, st->titles[i]);
    }
    // Until the next build no index is open, which also makes menu_bar_hover_update do nothing in
    // between.
    st->open = -1;
    view_dirty(ui);
    if (focus_title) set_focus(ui, st->titles[target], true);
}

bool menu_bar_hover_update(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (!in.pointer_in) return false;
    Title_At at = title_of(t, in.hot);
    if (!at.st || at.st->open < 0 || at.st->open == at.i) return false;
    menu_bar_switch(ui, at.bar, at.i, false);
    return true;
}

bool menu_bar_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Menu_Bars* bars = bars_of(t);
    if (!bars || bars->states.empty()) return false;
    if (key == Key::F10) {
        if (mods.has(Mod::Shift)) return false;
        // The first bar in the tree's order that has titles.
        std::vector<Node> stack{t.root};
        while (!stack.empty()) {
            Node n = stack.back();
            stack.pop_back();
            const Node_Data* d = node_get(t, n);
            if (!d) continue;
            if (const Menu_Bar_State* st = bars->states.find(n); st && !st->titles.empty()) {
                set_focus(ui, st->titles.front(), true);
                return true;
            }
            // The children go on the stack in order and are then reversed, so of A, B, C it is A
            // that comes off first; the walk thus meets nodes in tree order.
            std::size_t at = stack.size();
            for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next) stack.push_back(c);
            std::reverse(stack.begin() + std::ptrdiff_t(at), stack.end());
        }
        return false;
    }
    if (key != Key::Left && key != Key::Right && key != Key::Down) return false;
    std::int64_t step = key == Key::Left ? -1 : 1;
    if (Title_At at = title_of(t, t.focus); at.st && at.st->titles[std::size_t(at.i)] == t.focus) {
        if (key == Key::Down) {
            if (at.st->open != at.i) menu_bar_switch(ui, at.bar, at.i, false);
            return true;
        }
        // While a menu is open the arrows carry it to the neighbour; otherwise they move just the
        // focus.
        if (at.st->open >= 0)
            menu_bar_switch(ui, at.bar, at.i + step, true);
        else
            focus_title(ui, at, at.i + step);
        return true;
    }
    if (key == Key::Down) return false;
    Title_At at = menu_title_of(ui, t.focus);
    if (!at.st) return false;
    menu_bar_switch(ui, at.bar, at.i + step, true);
    return true;
}

}  // namespace veska
