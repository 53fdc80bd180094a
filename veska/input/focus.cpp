// Focus: moving it, the Tab order and its scopes, first focus, default buttons, focus
// requests by key and restoration when a dialog or popup goes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "veska/input/input.hpp"
#include "veska/tree/reveal.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/edit/text_area.hpp"

namespace veska {

namespace {

constexpr std::uint16_t state_bit(A11y_State s) { return std::uint16_t(1u << static_cast<unsigned>(s)); }

}  // namespace

std::string_view role_name(Role r) {
    static constexpr std::string_view names[] = {
        "None", "Window", "Generic", "Group", "Region", "Text", "Heading", "Label", "Image", "Button",
        "Toggle_Button", "Link", "Checkbox", "Radio", "Radio_Group", "Switch", "Slider", "Spin_Button", "Text_Input",
        "Search_Box", "Combo_Box", "List", "List_Item", "Table", "Row", "Cell", "Column_Header", "Tree",
        "Tree_Item", "Tab_List", "Tab", "Tab_Panel", "Menu_Bar", "Menu", "Menu_Item", "Dialog", "Alert", "Status",
        "Progress", "Tooltip", "Separator", "Scroll_Area", "Toolbar", "Terminal", "Page", "Canvas"};
    auto i = static_cast<std::size_t>(r);
    return i < std::size(names) ? names[i] : "?";
}

namespace {

void mark_focused(Tree& t, Node n, bool on) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    d->put(Node_Flag::Focused, on);
    d->access.states = on ? (d->access.states | state_bit(A11y_State::Focused))
                          : (d->access.states & ~state_bit(A11y_State::Focused));
    mark_paint_dirty(t, n);
}

// Whether n lies in the overlay o: walking up from n, the node right under the overlay
// root is o. A dead node on the way, or no overlay root above, is not inside.
bool in_overlay(const Tree& t, Node n, Node o) {
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (u->parent == t.overlay) return up == o;
    return false;
}

// Whether n is scope or lies under it.
bool lies_in(const Tree& t, Node n, Node scope) {
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (up == scope) return true;
    return false;
}

void visit(const Tree& t, Node n, std::vector<Node>& out, bool stops);

// The focusable rows of a node of arrow rows, in order.
std::vector<Node> arrow_rows_of(const Tree& t, const Node_Data& group) {
    std::vector<Node> rows;
    for (Node c = group.first; const Node_Data* cd = node_get(t, c); c = cd->next) visit(t, c, rows, false);
    return rows;
}

// The focusable nodes under n in Tab order; with `stops`, a node of arrow rows gives only
// the row that stands for it (the focused one, else the selected or checked one, else the
// first), and a menu bar its focused title, else its first: its titles are one stop, the
// arrow keys moving among them.
void visit(const Tree& t, Node n, std::vector<Node>& out, bool stops) {
    const Node_Data* d = node_get(t, n);
    constexpr std::uint64_t skip = bit(Node_Flag::Exiting) | bit(Node_Flag::Inert) | bit(Node_Flag::Hidden);
    if (!d || (d->flags & skip)) return;
    if (d->has(Node_Flag::Focusable) && !d->has(Node_Flag::Disabled) && !d->has(Node_Flag::Pointer_Only_Focus))
        out.push_back(n);
    if (stops && (d->has(Node_Flag::Arrow_Rows) || d->access.role == Role::Menu_Bar)) {
        std::vector<Node> rows = arrow_rows_of(t, *d);
        if (rows.empty()) return;
        auto held = std::ranges::find(rows, t.focus);
        constexpr std::uint16_t chosen = state_bit(A11y_State::Selected) | state_bit(A11y_State::Checked);
        if (held == rows.end())
            held = std::ranges::find_if(rows, [&](Node r) { return (node_get(t, r)->access.states & chosen) != 0; });
        out.push_back(held != rows.end() ? *held : rows.front());
        return;
    }
    for (bool first_pass : {true, false})
        for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next)
            if (cd->has(Node_Flag::Tab_First) == first_pass) visit(t, c, out, stops);
}

bool is_paged(const Ui& ui, Node n) {
    const Input_State* in = input_find(ui);
    return in && in->hooks.is_paged && in->hooks.is_paged(ui, n);
}

}  // namespace

bool set_focus(Ui& ui, Node n, bool ring) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (n != no_node && !focusable(t, n)) {
        if (in.debug_events) {
            if (const Node_Data* d = node_get(t, n))
                std::fprintf(stderr,
                             "veska/events: focus refused: node %llu (%.*s \"%s\", built at %s) cannot take the "
                             "keyboard\n",
                             static_cast<unsigned long long>(n), int(role_name(d->access.role).size()),
                             role_name(d->access.role).data(), d->access.name.c_str(), loc_text(d->loc).c_str());
            else
                std::fprintf(stderr, "veska/events: focus refused: node %llu is gone\n",
                             static_cast<unsigned long long>(n));
        }
        return false;
    }
    bool moved = n != t.focus;
    if (moved) {
        mark_focused(t, t.focus, false);
        if (in.ime.node != no_node && in.ime.node != n) ime_clear(ui);
        reveals_touch(t, t.focus, n);
        t.focus = n;
        mark_focused(t, n, true);
    }
    if (ring && n != no_node) scroll_rect_into_view(ui, n, false, node_get(t, n)->abs);
    if (ring != t.focus_visible) {
        t.focus_visible = ring;
        mark_paint_dirty(t, t.focus);
    } else if (!moved) {
        return false;
    }
    if (in.debug_events) {
        if (const Node_Data* d = node_get(t, n))
            std::fprintf(stderr, "veska/events: focus → node %llu (%.*s \"%s\"), ring %s\n",
                         static_cast<unsigned long long>(n), int(role_name(d->access.role).size()),
                         role_name(d->access.role).data(), d->access.name.c_str(), ring ? "true" : "false");
        else
            std::fputs("veska/events: focus cleared\n", stderr);
    }
    return true;
}

void collect_focusable(const Ui& ui, Node n, std::vector<Node>& out) {
    visit(ui.tree, n, out, true);
}

bool arrow_rows_key(Ui& ui, Key key) {
    Tree& t = ui.tree;
    Node group = no_node;
    for (Node up = t.focus; const Node_Data* u = node_get(t, up); up = u->parent)
        if (up != t.focus && u->has(Node_Flag::Arrow_Rows)) {
            group = up;
            break;
        }
    if (group == no_node) return false;
    std::vector<Node> rows = arrow_rows_of(t, *node_get(t, group));
    auto at = std::ranges::find(rows, t.focus);
    if (at == rows.end()) return false;
    std::size_t i = std::size_t(at - rows.begin()), to = i;
    // Rows laid out across (a row of cards or swatches) move with Left and Right too.
    const Axis axis = node_get(t, group)->layout.axis;
    const bool across = axis == Axis::Row || axis == Axis::Wrap;
    switch (key) {
        case Key::Left:
            if (!across) return false;
            [[fallthrough]];
        case Key::Up:
            to = i > 0 ? i - 1 : 0;
            break;
        case Key::Right:
            if (!across) return false;
            [[fallthrough]];
        case Key::Down:
            to = std::min(i + 1, rows.size() - 1);
            break;
        case Key::Home:
            to = 0;
            break;
        case Key::End:
            to = rows.size() - 1;
            break;
        default:
            return false;
    }
    if (to != i) {
        set_focus(ui, rows[to], true);
        click(ui, rows[to]);
    }
    return true;  // at either end the key stays with the rows
}

void focus_from_start(Ui& ui, Node n) {
    Input_State& in = input_of(ui);
    if (in.start_focus_done) return;
    in.start_focus_done = true;
    if (ui.tree.focus != no_node || node_live(ui.tree, in.focus_asked) || !node_live(ui.tree, n)) return;
    in.focus_asked = n;
    in.focus_asked_ring = false;
}

Node focus_home(Ui& ui) {
    const Tree& t = ui.tree;
    const Input_State& in = input_of(ui);
    if (!node_live(t, in.focus_home) || !focusable(t, in.focus_home)) return no_node;
    if (node_live(t, in.modal) && !lies_in(t, in.focus_home, in.modal)) return no_node;
    return in.focus_home;
}

void tab_after(Ui& ui, Node group, Node anchor) {
    input_of(ui).tab_after.push_back({group, anchor});
}

void focus_when_none(Ui& ui, Node n) {
    Input_State& in = input_of(ui);
    if (!node_live(ui.tree, n)) return;
    in.focus_home = n;
    // What holds the focus may be what this build drops (a page's button the next page's
    // replaces): the node takes it after the build if nothing holds it then.
    if (node_live(ui.tree, ui.tree.focus) || node_live(ui.tree, in.focus_asked)) {
        in.focus_fallback = n;
        return;
    }
    in.focus_asked = n;
    in.focus_asked_ring = false;
}

void key_area(Ui& ui, Node n, std::string_view name) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    if (!d->has(Node_Flag::Key_Area) || d->access.role != Role::Canvas) {
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Key_Area);
        d->access.role = Role::Canvas;
        mark_paint_dirty(t, n);
    }
    set_name(t, n, name);
    focus_when_none(ui, n);
}

namespace {

bool inside(const Tree& t, Node n, Node group) {
    for (const Node_Data* d = node_get(t, n); d; n = d->parent, d = node_get(t, n))
        if (n == group) return true;
    return false;
}

// Moves the controls of each `tab_after` group to follow their anchor's.
void order_tab_after(const Ui& ui, std::vector<Node>& order) {
    const Tree& t = ui.tree;
    for (const auto& [group, anchor] : ui.input->tab_after) {
        if (inside(t, anchor, group) || inside(t, group, anchor)) continue;
        auto in_anchor = [&](Node n) { return inside(t, n, anchor); };
        if (std::ranges::none_of(order, in_anchor)) continue;
        std::vector<Node> moved;
        std::erase_if(order, [&](Node n) { return inside(t, n, group) && (moved.push_back(n), true); });
        const auto after = std::ranges::find_last_if(order, in_anchor).begin() + 1;
        order.insert(after, moved.begin(), moved.end());
    }
}

}  // namespace

bool focus_next(Ui& ui, bool backward) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    std::vector<Node> order;
    if (node_live(t, in.modal))
        collect_focusable(ui, in.modal, order);
    else if (node_live(t, in.keyboard_popup))
        collect_focusable(ui, in.keyboard_popup, order);
    else {
        collect_focusable(ui, t.root, order);
        collect_focusable(ui, t.overlay, order);
    }
    order_tab_after(ui, order);
    if (order.empty()) return false;
    std::size_t k = order.size(), target;
    auto it = std::ranges::find(order, t.focus);
    if (t.focus != no_node && it != order.end()) {
        std::size_t i = std::size_t(it - order.begin());
        target = backward ? (i + k - 1) % k : (i + 1) % k;
    } else {
        target = backward ? k - 1 : 0;
    }
    if (k >= 2 && order[target] == t.drag_source) target = backward ? (target + k - 1) % k : (target + 1) % k;
    set_focus(ui, order[target], true);
    return true;
}

bool is_view(const Ui& ui, Node n) {
    if (ui.tree.tables.contains(n) || ui.tree.icon_views.contains(n)) return true;
    const Input_State* in = input_find(ui);
    return in && in->hooks.is_view && in->hooks.is_view(ui, n);
}

void focus_initial(Ui& ui, Node scope) {
    Tree& t = ui.tree;
    std::vector<Node> order;
    collect_focusable(ui, scope, order);
    if (order.empty()) return;
    Role first = node_get(t, order[0])->access.role;
    // A field first, or a choice of one (a radio row of arrow rows), takes the focus before
    // the default button: it is what the scope asks first.
    bool choice = false;
    if (first == Role::Radio)
        for (Node up = order[0]; const Node_Data* u = node_get(t, up); up = u->parent)
            if (up != order[0] && u->has(Node_Flag::Arrow_Rows)) choice = true;
    if (first != Role::Spin_Button && first != Role::Text_Input && first != Role::Search_Box && !choice)
        for (Node n : order)
            if (node_get(t, n)->access.states & state_bit(A11y_State::Default)) {
                set_focus(ui, n, t.focus_visible);
                return;
            }
    bool ring = false;
    Node top{};
    for (Node up = order[0]; const Node_Data* u = node_get(t, up); up = u->parent) {
        if (u->parent == t.overlay) top = up;
        if (up != order[0] && is_paged(ui, up)) ring = t.focus_visible;
    }
    if (const Node_Data* td = node_get(t, top); td && td->access.role == Role::Menu) ring = t.focus_visible;
    set_focus(ui, order[0], ring);
}

Node default_button_of(const Ui& ui, Node scope) {
    std::vector<Node> order;
    collect_focusable(ui, scope, order);
    for (Node n : order)
        if (node_get(ui.tree, n)->access.states & state_bit(A11y_State::Default)) return n;
    return no_node;
}

bool enter_to_default(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (!node_live(t, in.modal)) return false;
    Node def = default_button_of(ui, in.modal);
    if (def == no_node) return false;
    if (const Node_Data* f = node_get(t, t.focus); f && t.focus != def) {
        switch (f->access.role) {
            case Role::Button:
            case Role::Toggle_Button:
            case Role::Link:
            case Role::Combo_Box:
            case Role::Tab:
            case Role::Menu_Item: return false;
            default: break;
        }
    }
    return click(ui, def);
}

void focus_after_build(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (node_live(t, in.focus_into)) {
        Node scope = in.focus_into;
        in.focus_into = no_node;
        in.focus_first_want = false;
        focus_initial(ui, scope);
    } else if (in.focus_first_want) {
        in.focus_first_want = false;
        std::vector<Node> order;
        collect_focusable(ui, t.root, order);
        if (!order.empty()) set_focus(ui, order[0], true);
    } else if (node_live(t, in.modal) && t.focus == no_node) {
        focus_initial(ui, in.modal);
    }
    in.focus_into = no_node;
    in.pressed_since_build = in.popup_left_since_build = false;
    // A dialog that holds the keys keeps them from a control outside it that asked for them.
    Node asked = std::exchange(in.focus_asked, no_node);
    bool held_off = node_live(t, in.modal) && !lies_in(t, asked, in.modal);
    if (node_live(t, asked) && !held_off) set_focus(ui, asked, in.focus_asked_ring);
    // A field or area that asked for the focus while it was built gets it now.
    if (t.text_areas) {
        Node asked = t.text_areas->focus_request;
        t.text_areas->focus_request = no_node;
        if (node_live(t, asked)) set_focus(ui, asked, false);
    }
    Node fallback = std::exchange(in.focus_fallback, no_node);
    if (!node_live(t, t.focus) && node_live(t, fallback) &&
        !(node_live(t, in.modal) && !lies_in(t, fallback, in.modal)))
        set_focus(ui, fallback, false);
}

void focus_overlay_dropped(Ui& ui, Node child) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    // Asked again after each move: a focus the modal's return took is not moved twice.
    auto lost = [&] { return t.focus == no_node || in_overlay(t, t.focus, child); };
    const Node_Data* m = node_get(t, in.modal);
    if (in.modal == child || (m && m->parent == child)) {
        in.modal = no_node;
        Node back = in.modal_return;
        in.modal_return = no_node;
        if (node_live(t, back) && lost()) set_focus(ui, back, false);
    }
    if (const Dismiss_Rule* r = in.dismiss_rules.find(child)) {
        Node back = r->by_key && r->key_focus != no_node ? r->key_focus : r->return_focus;
        // The focus goes back as it was when the overlay opened: one the pointer opened gets
        // no ring, whatever keys worked inside it (Escape among them).
        if (node_live(t, back) && lost()) set_focus(ui, back, t.focus_visible && r->opened_ring);
        // An overlay that would give the focus back into this one (a submenu to its row, when
        // a choice in it closes the whole chain) gives it where this one does, as it goes after.
        const Node to = r->return_focus;
        for (auto& [other, rule] : in.dismiss_rules) {
            if (other == child) continue;
            if (in_overlay(t, rule.return_focus, child)) rule.return_focus = to;
            if (in_overlay(t, rule.key_focus, child)) rule.key_focus = to;
        }
        in.dismiss_rules.erase(child);
    }
}

}  // namespace veska
