// A completed click: the registrations of the clicked node, looked up in a fixed order.
#include <cmath>
#include <cstdio>

#include "veska/input/input.hpp"

namespace veska {

namespace {

// A click on a submenu row opens its submenu (an open one stays open).
Click_Claim submenu_click(Ui& ui, Node n) {
    // A row counts as a submenu row when the submenus map has an entry for it. A live mapped node
    // means the submenu is already open, so nothing is opened again, yet the click is still Taken
    // and no later step sees it.
    Input_State& in = input_of(ui);
    const Node* sub = in.submenus.find(n);
    if (!sub) return Click_Claim::Pass;
    if (!node_live(ui.tree, *sub)) {
        overlay_log(ui, n, "opened", "a click on it");
        submenu_open(ui, n, false);
    }
    return Click_Claim::Taken;
}

// Runs the click steps from first to last (inclusive); Pass when none claims the node.
Click_Claim run_stages(Ui& ui, Node n, Click_Stage first, Click_Stage last) {
    // The stage values index the hook table directly, so the enum's order is the order of the
    // steps. A stage without a hook is skipped, except Submenu, which falls back to submenu_click.
    // The first answer other than Pass stops the loop.
    Input_State& in = input_of(ui);
    for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i) {
        Click_Proc p = in.hooks.clicks[i];
        if (!p && i == static_cast<std::size_t>(Click_Stage::Submenu)) p = submenu_click;
        if (!p) continue;
        Click_Claim c = p(ui, n);
        if (c != Click_Claim::Pass) return c;
    }
    return Click_Claim::Pass;
}

// The enumerator's value is the bit position, so a state with value 3 gives 8. The mask has 16
// bits, so a value of 16 or more would give 0.
constexpr std::uint16_t state_bit(A11y_State s) { return std::uint16_t(1u << static_cast<unsigned>(s)); }

// Pairs this click with the node's last one for its double-click message.
void pair_click(Ui& ui, Node n) {
    // Call this only for a node that has an entry in double_click_msgs, because the lookup below
    // is dereferenced unchecked.
    Input_State& in = input_of(ui);
    double t = in.event_ms;
    Vec2 p = in.pointer_pos;
    auto ull = static_cast<unsigned long long>(n);
    if (Click_Pair* pr = in.click_pairs.find(n)) {
        float dist = std::max(std::abs(p.x - pr->pos.x), std::abs(p.y - pr->pos.y));
        // Both limits are inclusive and each axis is measured on its own. After a click at 1000
        // ms, one at 1400 ms that lies 3 px right and 4 px down pairs with it, while one at 1401
        // ms does not. A time earlier than the stored one never pairs.
        bool dbl = pr->t <= t && t - pr->t <= 400 && std::abs(p.x - pr->pos.x) <= 4 && std::abs(p.y - pr->pos.y) <= 4;
        if (in.debug_events)
            std::fprintf(stderr, "veska/events: node %llu %s — %.0f ms and %.1f px from the click before it\n", ull,
                         dbl ? "double-clicked" : "NOT a double-click", t - pr->t, double(dist));
        if (dbl) {
            queue_msg(ui, *in.double_click_msgs.find(n));
            // Forgetting the pair makes a third quick click the first of a new one, so clicks at
            // 0, 200 and 400 ms send one double-click message. A click that fails to pair replaces
            // the stored one instead and can pair with the next.
            in.click_pairs.erase(n);
        } else {
            *pr = {t, p};
        }
        return;
    }
    if (in.debug_events)
        std::fprintf(stderr, "veska/events: node %llu clicked at %.0f ms (%g, %g) — the first of a possible pair\n", ull,
                     t, double(p.x), double(p.y));
    in.click_pairs[n] = {t, p};
}

bool click_messages(Ui& ui, Node n) {
    // The node must be live, as its data is used without a check. The lookups exclude each other:
    // a node with a click message never reaches its change handlers or its open flag.
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    Node_Data& d = *node_get(t, n);
    if (const Msg_Box* m = in.click_msgs.find(n)) {
        queue_msg(ui, *m);
        // The plain message goes out for both clicks of a pair, so a double click queues two click
        // messages and then the double-click one.
        if (in.double_click_msgs.contains(n)) pair_click(ui, n);
        return true;
    }
    if (const Handler<bool>* h = in.on_change_bool.find(n)) {
        // The handler gets the state the click asks for: true when none of the three bits is set,
        // false when one is. The bits themselves are not changed here.
        std::uint16_t on = state_bit(A11y_State::Checked) | state_bit(A11y_State::Expanded) |
                           state_bit(A11y_State::Pressed);
        return handler_send(ui, *h, (d.access.states & on) == 0, n);
    }
    if (const Handler<std::int64_t>* h = in.on_change_int.find(n)) {
        // The event names the owning group or select instead of the clicked item. When both maps
        // know the node, select_of wins because it is read last.
        Node ev = n;
        if (const Node* g = in.choice_of.find(n)) ev = *g;
        if (const Node* s = in.select_of.find(n)) ev = *s;
        return handler_send(ui, *h, static_cast<std::int64_t>(d.tag), ev);
    }
    if (bool* open = in.opens.find(n)) {
        overlay_log(ui, n, *open ? "closed" : "opened", "a click on it");
        *open = !*open;
        view_dirty(ui);
        mark_paint_dirty(t, n);
        return true;
    }
    return false;
}

}  // namespace

bool click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Disabled)) return false;
    Input_State& in = input_of(ui);
    // These steps run before any focus change below. A claim that is neither Pass nor Taken also
    // ends the click, but reports false.
    if (Click_Claim c = run_stages(ui, n, Click_Stage::Chrome, Click_Stage::Tree_Row); c != Click_Claim::Pass)
        return c == Click_Claim::Taken;
    if (const Node* g = in.choice_of.find(n)) set_focus(ui, *g, false);
    // A click on the choice group itself, not on one of its items, only focuses it and counts as
    // not taken.
    if (in.choices.contains(n)) {
        set_focus(ui, n, false);
        return false;
    }
    if (Click_Claim c = run_stages(ui, n, Click_Stage::Time_Seg, Click_Stage::Search_Clear); c != Click_Claim::Pass)
        return c == Click_Claim::Taken;
    bool taken = click_messages(ui, n);
    // Closing comes after the messages, so the clicked node's own message is handled before its
    // owner closes. The click counts as taken even when no message was sent.
    if (const Node* owner = in.close_owner_of.find(n)) {
        close_owner(ui, *owner);
        return true;
    }
    return taken;
}

}  // namespace veska
