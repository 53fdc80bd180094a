// What closes overlays: their dismiss rules, Escape innermost first, presses outside,
// items chosen in a chain of menus, and Escape on a panel; menu rows, submenus and the
// keys and pointer rests that open and close them.
#include <cstdio>
#include <format>
#include <string>
#include <vector>

#include "veska/input/input.hpp"

namespace veska {

namespace {

bool rect_has(const Tree& t, Node n, Vec2 p) {
    const Node_Data* d = node_get(t, n);
    return d && contains(d->abs, p);
}

// A rule can stay in the map after it has fired and while its node plays its exit, so both are
// tested here. Without that, an overlay on its way out would still count as open and hold back the
// ones around it.
bool open_overlay(const Tree& t, Node o, const Dismiss_Rule& r) {
    return !r.fired && node_live(t, o) && !node_has(t, o, Node_Flag::Exiting);
}

// Whether pos lies in an open overlay anchored inside `parent`, followed through up to
// nine levels of overlays anchored in overlays.
bool press_in_overlays_of(Ui& ui, Node parent, Vec2 pos, int depth) {
    if (depth >= 9 || parent == no_node) return false;
    Tree& t = ui.tree;
    for (auto& [o, rule] : input_of(ui).dismiss_rules) {
        // Skipping `parent` itself keeps an overlay whose anchor lies inside it from recursing
        // into itself. A dead anchor can't be traced to an overlay, so its rule is passed over.
        if (o == parent || !open_overlay(t, o, rule) || !node_live(t, rule.anchor)) continue;
        if (overlay_of(t, rule.anchor) != parent) continue;
        if (rect_has(t, rule.panel, pos) || press_in_overlays_of(ui, o, pos, depth + 1)) return true;
    }
    return false;
}

// Whether pos lies in a submenu opened from a row of `menu`, or in one of theirs.
bool press_in_submenus_of(Ui& ui, Node menu, Vec2 pos, int depth) {
    // Goes from a menu to its open submenus and on to theirs, so a press three menus deep still
    // counts as inside the first. The depth limit ends the search should the rows and submenus
    // form a loop.
    if (menu == no_node || depth >= 32) return false;
    Tree& t = ui.tree;
    for (auto& [row, sub] : input_of(ui).submenus) {
        if (!node_live(t, row) || !node_live(t, sub) || overlay_of(t, row) != menu) continue;
        if (rect_has(t, sub, pos) || press_in_submenus_of(ui, sub, pos, depth + 1)) return true;
    }
    return false;
}

std::string role_text(const Node_Data& d) {
    return std::string(role_name(d.access.role));
}

// The submenu row whose open submenu is `overlay`, or none.
Node row_of_submenu(Input_State& in, const Tree& t, Node overlay) {
    for (auto& [row, sub] : in.submenus)
        if (sub == overlay && node_live(t, row)) return row;
    return no_node;
}

constexpr std::uint16_t state_bit(A11y_State s) {
    return std::uint16_t(1u << static_cast<unsigned>(s));
}

}  // namespace

Node overlay_of(const Tree& t, Node n) {
    // Climbs until the parent is the overlay layer, so the result is the outermost node of the
    // overlay, which may be n itself. Nodes of the main tree, and the layer itself, give no_node.
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (u->parent == t.overlay) return up;
    return no_node;
}

void overlay_log(Ui& ui, Node n, std::string_view what, std::string_view why) {
    const Node_Data* d = node_get(ui.tree, n);
    if (!d || !input_of(ui).debug_events) return;
    std::fprintf(stderr, "veska/events: %s \"%s\" (node %llu) %.*s: %.*s\n", role_text(*d).c_str(),
                 d->access.name.c_str(), static_cast<unsigned long long>(n), int(what.size()), what.data(),
                 int(why.size()), why.data());
}

void set_rule(Ui& ui, Node overlay, const Dismiss_Rule& rule) {
    if (!node_live(ui.tree, overlay)) return;
    Input_State& in = input_of(ui);
    // Looked up before the indexing below, which adds an entry where there was none. A rule set
    // again for the same overlay keeps the opened_ring of its first time; a new one takes the
    // focus ring's present state.
    const Dismiss_Rule* had = in.dismiss_rules.find(overlay);
    const bool opened_ring = had ? had->opened_ring : ui.tree.focus_visible;
    Dismiss_Rule& r = in.dismiss_rules[overlay];
    r = rule;
    // Setting the rule again arms it again, so an overlay that was dismissed but is still wanted
    // can be dismissed once more.
    r.fired = false;
    r.opened_ring = opened_ring;
}

void fire_dismiss(Ui& ui, Node overlay, std::string_view why, bool by_key) {
    Input_State& in = input_of(ui);
    Dismiss_Rule* r = in.dismiss_rules.find(overlay);
    // The fired flag makes a second dismissal do nothing, so the message is queued once however
    // many causes meet, until set_rule arms the rule again.
    if (!r || r->fired) return;
    if (in.debug_events) overlay_log(ui, r->owner != no_node ? r->owner : overlay, "closed", why);
    r->fired = true;
    r->by_key = by_key;
    if (r->send) queue_msg(ui, r->msg);
    if (r->owner != no_node)
        if (bool* open = in.opens.find(r->owner)) *open = false;
    view_dirty(ui);
}

bool dismiss_escape(Ui& ui) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    bool any = false;
    if (t.tip_due != no_node) {
        // Remembering the node keeps tooltip_tick from choosing the same tip again on its next
        // run, as the pointer or the focus may still be on it.
        in.tip_hidden = t.tip_due;
        t.tip_due = no_node;
        view_dirty(ui);
        any = true;
    }
    // The open overlays are listed before one of them fires, since firing changes what counts as
    // open. With a dialog and a drop-down anchored in it, the dialog holds another, so this Escape
    // closes only the drop-down and the next one closes the dialog.
    std::vector<Node> open;
    for (auto& [o, rule] : in.dismiss_rules)
        if (open_overlay(t, o, rule)) open.push_back(o);
    std::vector<Node> innermost;
    for (Node o : open) {
        bool holds_another = false;
        for (Node k : open)
            if (k != o && overlay_of(t, in.dismiss_rules.find(k)->anchor) == o) holds_another = true;
        // Overlays that don't hold one another are all innermost, so a single Escape closes them
        // together.
        if (!holds_another) innermost.push_back(o);
    }
    for (Node o : innermost) fire_dismiss(ui, o, "Escape, innermost first", true);
    return any || !innermost.empty();
}

void close_owner(Ui& ui, Node owner) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    // Each step climbs one menu; a chain longer than this is a cycle of rules.
    for (int depth = 0; depth < 64 && owner != no_node; ++depth) {
        Dismiss_Rule* r = in.dismiss_rules.find(owner);
        // An owner without a rule is no overlay but something that keeps its own open flag, so
        // clearing that flag closes it and the climb ends.
        if (!r) {
            if (bool* open = in.opens.find(owner)) {
                if (*open) overlay_log(ui, owner, "closed", "an item in it was chosen");
                *open = false;
                view_dirty(ui);
            }
            return;
        }
        fire_dismiss(ui, owner, "an item in it was chosen", false);
        Node row = r->owner;
        if (row == no_node || !in.submenus.contains(row)) return;
        // The overlay was a submenu: its row forgets it, and the climb goes on with the menu that
        // holds the row. An item chosen two submenus deep closes the inner submenu, then the outer
        // one, then the menu, and stops where the owner is not a submenu row.
        in.submenus[row] = no_node;
        owner = overlay_of(t, row);
    }
}

bool press_outside(Ui& ui, Vec2 pos) {
    Input_State& in = input_of(ui);
    if (in.dismiss_rules.empty()) return false;
    Tree& t = ui.tree;
    std::vector<Node> hit;
    for (auto& [o, rule] : in.dismiss_rules) {
        if (!open_overlay(t, o, rule) || rule.keep_outside) continue;
        // A press on the anchor is not outside. The anchor's own click closes the overlay, and
        // firing here as well would let that click open it again.
        if (rect_has(t, rule.panel, pos) || rect_has(t, rule.anchor, pos)) continue;
        if (press_in_submenus_of(ui, rule.panel, pos, 0) || press_in_overlays_of(ui, o, pos, 0)) continue;
        // Only collected here, because the nested tests above read the fired flags: firing in the
        // loop would make the result depend on the order of the map.
        hit.push_back(o);
    }
    if (hit.empty()) return false;
    std::string why = in.debug_events ? std::format("a press outside it at ({}, {})", pos.x, pos.y) : std::string();
    for (Node o : hit) fire_dismiss(ui, o, why, false);
    // With true, pointer_button ends the press here, so the press that closes a menu doesn't also
    // work what lies under it.
    return true;
}

bool menus_close(Ui& ui, std::string_view why) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    std::vector<Node> menus;
    for (auto& [o, rule] : in.dismiss_rules) {
        const Node_Data* d = node_get(t, o);
        if (d && d->access.role == Role::Menu && open_overlay(t, o, rule)) menus.push_back(o);
    }
    for (Node o : menus) fire_dismiss(ui, o, why, false);
    return !menus.empty();
}

bool panel_escape(Ui& ui) {
    Input_State& in = input_of(ui);
    // Left alone while the program has a shortcut on plain Escape: default_key then answers false
    // and the key can reach shortcut_fire.
    if (!in.panel_surface || !ui.tree.keyboard_on || shortcut_registered(ui, Key::Escape, {})) return false;
    set_focus(ui, no_node, false);
    in.release_keyboard = true;
    return true;
}

// ---- menus ----

void submenu_open(Ui& ui, Node row, bool from_keyboard) {
    Input_State& in = input_of(ui);
    // Nothing is built here: the open flag and the dirty view let the next build make the submenu.
    // submenu_focus notes that the keyboard asked for it.
    in.opens[row] = true;
    if (from_keyboard) in.submenu_focus = row;
    view_dirty(ui);
    mark_paint_dirty(ui.tree, row);
}

void submenu_close(Ui& ui, Node row) {
    Input_State& in = input_of(ui);
    if (Node* sub = in.submenus.find(row); sub && node_live(ui.tree, *sub)) {
        Node s = *sub;
        fire_dismiss(ui, s, "its submenu row closed it", false);
        in.submenus[row] = no_node;
    }
    in.opens[row] = false;
    view_dirty(ui);
    mark_paint_dirty(ui.tree, row);
}

Node menu_row_of(Ui& ui, Node n) {
    Input_State& in = input_of(ui);
    for (Node up = n; const Node_Data* d = node_get(ui.tree, up); up = d->parent)
        if (in.submenus.contains(up) || in.close_owner_of.contains(up)) return up;
    return no_node;
}

int menu_current(Ui& ui, std::span<const Node> order) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    auto index = [&](Node n) {
        auto it = std::ranges::find(order, n);
        return it == order.end() ? -1 : int(it - order.begin());
    };
    // The current row is the focused one while the ring shows, else the one under the pointer,
    // else a focused row that is marked selected. A focus or pointer outside `order` falls through
    // to the next source; -1 means no row is current.
    if (t.focus_visible)
        if (int i = index(t.focus); i >= 0) return i;
    if (in.pointer_in)
        if (int i = index(menu_row_of(ui, hit_test(ui, in.pointer_pos))); i >= 0) return i;
    if (const Node_Data* f = node_get(t, t.focus); f && (f->access.states & state_bit(A11y_State::Selected)))
        return index(t.focus);
    return -1;
}

namespace {

// The overlay holding the focus and its focusable nodes in Tab order.
Node focus_overlay(Ui& ui, std::vector<Node>& order) {
    Node top = overlay_of(ui.tree, ui.tree.focus);
    if (top != no_node) collect_focusable(ui, top, order);
    return top;
}

bool is_menu(const Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    return d && d->access.role == Role::Menu;
}

}  // namespace

bool menu_nav(Ui& ui, bool forward) {
    std::vector<Node> order;
    if (focus_overlay(ui, order) == no_node || order.empty()) return false;
    int n = int(order.size());
    int c = menu_current(ui, order);
    // Wraps at both ends. With five rows, Down from row 4 gives (4 + 1) % 5 = 0 and Up from row 0
    // gives (0 + 5 - 1) % 5 = 4. With no current row, Down starts at the first and Up at the last.
    int to = c < 0 ? (forward ? 0 : n - 1) : forward ? (c + 1) % n : (c + n - 1) % n;
    set_focus(ui, order[std::size_t(to)], true);
    return true;
}

bool menu_end(Ui& ui, bool last) {
    std::vector<Node> order;
    Node top = focus_overlay(ui, order);
    // Unlike menu_nav, which works in whatever overlay holds the focus, this needs a real menu, so
    // Home and End in a dialog go on to the other handlers.
    if (!is_menu(ui.tree, top) || order.empty()) return false;
    set_focus(ui, last ? order.back() : order.front(), true);
    return true;
}

bool menu_unlit_key(Ui& ui) {
    std::vector<Node> order;
    Node top = focus_overlay(ui, order);
    // With the ring showing, the focused row is the one meant, and false lets click_rule work it.
    if (!is_menu(ui.tree, top) || ui.tree.focus_visible) return false;
    if (int c = menu_current(ui, order); c >= 0) click(ui, order[std::size_t(c)]);
    return true;  // nothing else happens to Enter or Space in a menu worked by the pointer
}

bool submenu_key(Ui& ui, Key key, Mods) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    Node f = t.focus;
    // The ring must show, so that a row focused without it doesn't take the key. On a closed
    // submenu the key opens it; on one already open it moves the focus to its first row.
    if ((key == Key::Enter || key == Key::Space || key == Key::Right) && in.submenus.contains(f) &&
        !node_has(t, f, Node_Flag::Disabled) && t.focus_visible) {
        if (Node sub = *in.submenus.find(f); node_live(t, sub)) {
            std::vector<Node> order;
            collect_focusable(ui, sub, order);
            if (!order.empty()) set_focus(ui, order.front(), true);
        } else {
            submenu_open(ui, f, true);
        }
        return true;
    }
    if (key == Key::Escape || key == Key::Left) {
        Node row = row_of_submenu(in, t, overlay_of(t, f));
        // A top-level menu hangs from no submenu row. False then lets Escape go on to
        // dismiss_escape and Left to the arrow rows.
        if (row == no_node) return false;
        submenu_close(ui, row);
        set_focus(ui, row, true);
        return true;
    }
    return false;
}

void menu_hover_tick(Ui& ui, double now_ms) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    Node row = in.pointer_in ? menu_row_of(ui, in.hot) : no_node;
    // A new row restarts the 180 ms rest. The wake is needed because a pointer lying still sends
    // no events that would bring the tick round again.
    if (row != in.menu_hover_row) {
        in.menu_hover_row = row;
        in.menu_hover_since = now_ms;
        in.menu_hover_done = no_node;
        if (row != no_node) wake_at(t, row, now_ms + 180, false);
    }
    if (row == no_node || row == in.menu_hover_done || now_ms - in.menu_hover_since < 180) return;
    // Marks this rest as dealt with. Otherwise a submenu closed by Left under a resting pointer
    // would open again at the next tick.
    in.menu_hover_done = row;
    Node menu = overlay_of(t, row);
    std::vector<Node> siblings;
    for (auto& [r, sub] : in.submenus)
        if (r != row && node_live(t, sub) && overlay_of(t, r) == menu) siblings.push_back(r);
    // The siblings are gathered first because submenu_close writes to the map that the loop above
    // walks. A plain item without a submenu also gets here, so resting on it closes its
    // neighbours' submenus.
    for (Node r : siblings) submenu_close(ui, r);
    if (const Node* sub = in.submenus.find(row); sub && !node_live(t, *sub) && !node_has(t, row, Node_Flag::Disabled))
        submenu_open(ui, row, false);
}

bool menu_button_press(Ui& ui, Node n) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    const std::uint32_t* built = in.menu_buttons.find(n);
    if (!built || *built != ui.epoch) return false;  // not said to be a menu button by the last build
    for (auto& [o, rule] : in.dismiss_rules)
        if (rule.anchor == n && open_overlay(t, o, rule)) return false;  // open: the click closes it
    overlay_log(ui, n, "pressed", "its menu opens while it is held");
    click(ui, n);
    // Tells left_release that this press has had its click already, so the release goes to
    // menu_button_release instead of clicking the button again.
    in.menu_press = n;
    return true;
}

void menu_button_release(Ui& ui, Node button) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    Node item = in.hot;
    const Node* menu = in.close_owner_of.find(item);
    // Released on the button itself, on something that is no menu item, or on a disabled item:
    // nothing is chosen and the menu stays open for an ordinary click.
    if (item == button || !menu || node_has(t, item, Node_Flag::Disabled)) return;
    // The item's menu hangs from the button, or from a submenu row of a menu that does.
    Node m = *menu;
    for (int depth = 0; depth < 32; ++depth) {
        const Dismiss_Rule* r = in.dismiss_rules.find(m);
        if (!r || !open_overlay(t, m, *r)) return;
        if (r->anchor == button) {
            overlay_log(ui, item, "chosen", "the press on its menu button was released on it");
            click(ui, item);
            return;
        }
        if (r->owner == no_node || !in.submenus.contains(r->owner)) return;
        // One menu up. For an item in a submenu, the first rule is anchored elsewhere but owned by
        // a submenu row; the menu holding that row is tried next, until one is anchored at the
        // button.
        m = overlay_of(t, r->owner);
    }
}

}  // namespace veska
