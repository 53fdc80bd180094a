// Title-bar preferences, rolling a window up to its title bar, and the resize border of
// windows that draw their own frame.
#include <algorithm>
#include <utility>
#include <vector>

#include "veska/widgets/chrome.hpp"

namespace veska {

namespace {

bool chrome_press_hook(Ui& ui, Vec2 pos) {
    return chrome_resize_press(ui, pos);
}

bool contains(const Tree& t, Node outer, Node n) {
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent)
        if (up == outer) return true;
    return false;
}

}  // namespace

Chrome_Prefs chrome_prefs(std::string_view layout, Titlebar_Action double_click, Titlebar_Wheel wheel) {
    Chrome_Prefs p;
    p.set = true;
    p.double_click = double_click;
    p.wheel = wheel;
    if (layout.empty()) {
        p.right = {Chrome_Button::Minimize, Chrome_Button::Maximize, Chrome_Button::Close};
        p.n_right = 3;
        return p;
    }
    bool placed[3] = {};
    bool right = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= layout.size(); ++i) {
        if (i < layout.size() && layout[i] != ',' && layout[i] != ':') continue;
        std::string_view piece = layout.substr(start, i - start);
        int b = piece == "minimize" ? 0 : piece == "maximize" ? 1 : piece == "close" ? 2 : -1;
        if (b >= 0 && !placed[b]) {
            placed[b] = true;
            if (right)
                p.right[p.n_right++] = Chrome_Button(b);
            else
                p.left[p.n_left++] = Chrome_Button(b);
        }
        if (i < layout.size() && layout[i] == ':') right = true;
        start = i + 1;
    }
    if (!placed[2]) p.right[p.n_right++] = Chrome_Button::Close;
    return p;
}

Chrome_State& chrome_of(Ui& ui) {
    Chrome_State& c = family_state<Chrome_State>(ui.tree, Family::Chrome);
    input_of(ui).hooks.chrome_press = chrome_press_hook;
    return c;
}

Chrome_Prefs chrome_prefs_of(Ui& ui) {
    if (const Chrome_State* c = family_find<Chrome_State>(ui.tree, Family::Chrome); c && c->prefs.set) return c->prefs;
    return chrome_prefs({}, Titlebar_Action::Maximize, Titlebar_Wheel::None);
}

void roll_inert(Ui& ui, bool rolled) {
    Tree& t = ui.tree;
    Chrome_State& c = chrome_of(ui);
    for (Node n : t.roll_inert)
        if (Node_Data* d = node_get(t, n); d && d->has(Node_Flag::Inert)) {
            d->clear(Node_Flag::Inert);
            mark_paint_dirty(t, n);
        }
    t.roll_inert.clear();
    if (rolled) {
        if (!node_live(t, c.bar)) return;
        std::vector<Node> made;
        for (Node child = c.bar; const Node_Data* cd = node_get(t, child);) {
            Node parent = cd->parent;
            const Node_Data* pd = node_get(t, parent);
            if (!pd) break;
            if (pd->layout.axis == Axis::Column)
                for (Node s = cd->next; const Node_Data* sd = node_get(t, s); s = sd->next) {
                    if (sd->has(Node_Flag::Overlay) || sd->has(Node_Flag::Inert)) continue;
                    bool holds_focus = contains(t, s, t.focus);
                    if (holds_focus && c.focus_back == no_node) c.focus_back = t.focus;
                    set_inert(t, s);
                    made.push_back(s);
                    if (holds_focus) {
                        std::vector<Node> order;
                        collect_focusable(ui, c.bar, order);
                        if (!order.empty()) set_focus(ui, order.front(), t.focus_visible);
                    }
                }
            child = parent;
        }
        t.roll_inert.insert(t.roll_inert.end(), made.begin(), made.end());
        return;
    }
    Node back = std::exchange(c.focus_back, no_node);
    const Node_Data* bd = node_get(t, back);
    if (!bd || !bd->has(Node_Flag::Focusable) || bd->has(Node_Flag::Disabled)) return;
    for (const Node_Data* up = node_get(t, bd->parent); up; up = node_get(t, up->parent))
        if (up->has(Node_Flag::Inert) || up->has(Node_Flag::Hidden)) return;
    if (bd->has(Node_Flag::Hidden)) return;
    set_focus(ui, back, t.focus_visible);
}

std::uint8_t chrome_edges(Vec2 size, Vec2 pos) {
    using namespace resize_edge;
    std::uint8_t e = 0;
    if (pos.y <= 6) e |= top;
    if (pos.y >= size.y - 6) e |= bottom;
    if (pos.x <= 6) e |= left;
    if (pos.x >= size.x - 6) e |= right;
    if (e == top || e == bottom) {
        if (pos.x <= 16) e |= left;
        if (pos.x >= size.x - 16) e |= right;
    } else if (e == left || e == right) {
        if (pos.y <= 16) e |= top;
        if (pos.y >= size.y - 16) e |= bottom;
    }
    return e;
}

Chrome_Cursor chrome_cursor(Ui& ui, Vec2 pos) {
    const Chrome_State* c = family_find<Chrome_State>(ui.tree, Family::Chrome);
    if (!c || !c->has_window || c->rolled) return {};
    using namespace resize_edge;
    using platform::Cursor;
    switch (chrome_edges(c->size, pos)) {
        case top:
        case bottom:
            return {Cursor::Resize_NS, true};
        case left:
        case right:
            return {Cursor::Resize_EW, true};
        case left | top:
        case right | bottom:
            return {Cursor::Resize_NWSE, true};
        case left | bottom:
        case right | top:
            return {Cursor::Resize_NESW, true};
        default:
            return {};
    }
}

bool chrome_resize_press(Ui& ui, Vec2 pos) {
    const Chrome_State* c = family_find<Chrome_State>(ui.tree, Family::Chrome);
    if (!c || !c->has_window || c->fullscreen || c->maximized || c->rolled) return false;
    std::uint8_t e = chrome_edges(c->size, pos);
    if (e == 0 || !c->begin_resize) return false;
    return c->begin_resize(ui, e);
}

}  // namespace veska
