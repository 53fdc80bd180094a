// Title-bar preferences, the title bar with its buttons, presses, double clicks and the
// wheel on it, rolling a window up to its title bar, and the resize border of windows
// that draw their own frame.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "veska/widgets/chrome.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

using platform::Window_Act;

// Child keys of a title bar: the left buttons, the title, the right buttons.
constexpr std::uint64_t key_left = 0xC401, key_title = 0xC410, key_right = 0xC421;

bool contains(const Tree& t, Node outer, Node n) {
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent)
        if (up == outer) return true;
    return false;
}

bool holds(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

Window_Chrome* chrome_find(Ui& ui) {
    return family_find<Window_Chrome>(ui.tree, Family::Chrome);
}

bool act(const Window_Chrome& c, Window_Act a, Vec2 pos = {}, std::uint8_t edges = 0) {
    return c.hook.act && c.hook.act(c.hook.user, c.hook.surface, a, edges, pos);
}

// A window the desktop is sizing does not roll up.
bool may_roll_up(const Window_Chrome& c) {
    return c.is_window && !c.maximized && !c.fullscreen && !c.tiled;
}

bool roll_up_to(Window_Chrome& c, Tree& t, Node bar) {
    const Node_Data* d = node_get(t, bar);
    if (!d || !c.hook.roll) return false;
    c.bar = bar;
    return c.hook.roll(c.hook.user, c.hook.surface, true, std::ceil(d->abs.y + d->abs.h));
}

bool roll_down(const Window_Chrome& c) {
    return c.hook.roll && c.hook.roll(c.hook.user, c.hook.surface, false, 0);
}

// Maximise toggles; a rolled-up window is rolled down before it maximises.
bool maximize_toggle(const Window_Chrome& c) {
    if (c.maximized) return act(c, Window_Act::Unmaximize);
    if (c.rolled && c.hook.roll) roll_down(c);
    return act(c, Window_Act::Maximize);
}

Click_Claim chrome_click(Ui& ui, Node n) {
    Window_Chrome* c = chrome_find(ui);
    const Chrome_Button* b = c ? c->buttons.find(n) : nullptr;
    if (!b) return Click_Claim::Pass;
    return chrome_button_click(ui, *b) ? Click_Claim::Taken : Click_Claim::Refused;
}

void install_chrome(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.chrome_resize = chrome_resize_press;
    hk.chrome_press = chrome_press;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Chrome)] = chrome_click;
}

Icon button_icon(Chrome_Button b, bool maximized) {
    switch (b) {
        case Chrome_Button::Minimize:
            return Icon::Minus;
        case Chrome_Button::Maximize:
            return maximized ? Icon::Minimize_2 : Icon::Maximize_2;
        case Chrome_Button::Close:
            return Icon::X;
    }
    return Icon::None;
}

std::string_view button_name(Chrome_Button b, bool maximized) {
    switch (b) {
        case Chrome_Button::Minimize:
            return "Minimize";
        case Chrome_Button::Maximize:
            return maximized ? "Restore" : "Maximize";
        case Chrome_Button::Close:
            return "Close";
    }
    return {};
}

void chrome_buttons(Ui& ui, Window_Chrome& c, const std::array<Chrome_Button, 3>& which, std::uint8_t n,
                    std::uint64_t key, Color ink, std::source_location loc) {
    for (std::uint8_t i = 0; i < n; ++i) {
        Chrome_Button b = which[i];
        Node btn = button(ui, button_name(b, c.maximized), {},
                          {.variant = Button_Variant::Ghost,
                           .icon = button_icon(b, c.maximized),
                           .icon_only = true,
                           .size = Button_Size::Small,
                           .key = key + i},
                          loc);
        if (ink[3] > 0) button_options(ui, btn, {.icon_color = ink});
        c.buttons[btn] = b;
    }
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

Window_Chrome& chrome_of(Ui& ui) {
    Window_Chrome& c = family_state<Window_Chrome>(ui.tree, Family::Chrome);
    install_chrome(ui);
    return c;
}

Chrome_Prefs chrome_prefs_of(Ui& ui) {
    if (const Window_Chrome* c = chrome_find(ui); c && c->prefs.set) return c->prefs;
    return chrome_prefs({}, Titlebar_Action::Maximize, Titlebar_Wheel::None);
}

void roll_inert(Ui& ui, bool rolled) {
    Tree& t = ui.tree;
    Window_Chrome& c = chrome_of(ui);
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
    const Window_Chrome* c = chrome_find(ui);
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
    const Window_Chrome* c = chrome_find(ui);
    if (!c || !c->has_window || c->fullscreen || c->maximized || c->rolled) return false;
    std::uint8_t e = chrome_edges(c->size, pos);
    return e != 0 && act(*c, Window_Act::Resize, pos, e);
}

Node chrome_bar_at(Ui& ui, Vec2 pos) {
    Window_Chrome* c = chrome_find(ui);
    if (!c) return no_node;
    Tree& t = ui.tree;
    for (auto& [bar, st] : c->bars) {
        const Node_Data* d = node_get(t, bar);
        if (!d || d->has(Node_Flag::Inert) || d->has(Node_Flag::Hidden) || !holds(d->abs, pos)) continue;
        for (auto& [btn, which] : c->buttons)
            if (const Node_Data* bd = node_get(t, btn); bd && holds(bd->abs, pos)) return no_node;
        Node h = hit_test(ui, pos);
        if (h != no_node && h != bar) {
            Node target = interactive_target(ui, h);
            if (target != no_node && target != bar) return no_node;  // a control placed in the bar
        }
        return bar;
    }
    return no_node;
}

bool chrome_menu_key(Ui& ui) {
    Window_Chrome* c = chrome_find(ui);
    if (!c || !c->is_window) return false;
    Vec2 at{};
    for (auto& [bar, st] : c->bars)
        if (const Node_Data* d = node_get(ui.tree, bar); d && !d->has(Node_Flag::Hidden)) {
            at = {d->abs.x, d->abs.y + d->abs.h};
            break;
        }
    return act(*c, Window_Act::Menu, at);
}

bool chrome_press(Ui& ui, Vec2 pos, Mouse_Button button) {
    Node bar = chrome_bar_at(ui, pos);
    if (bar == no_node) return false;
    Window_Chrome& c = *chrome_find(ui);
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, bar);
    Vec2 local = {pos.x - d->abs.x, pos.y - d->abs.y};
    if (button != Mouse_Button::Left) return act(c, Window_Act::Menu, local);
    Chrome_State& st = c.bars[bar];
    double prev = std::exchange(st.last_press, t.now_ms);
    Titlebar_Action dbl = chrome_prefs_of(ui).double_click;
    if (t.now_ms - prev <= 400 && dbl != Titlebar_Action::None) {
        st.last_press = -1e9;  // a third press starts over
        switch (dbl) {
            case Titlebar_Action::Maximize:
                return maximize_toggle(c);
            case Titlebar_Action::Minimize:
                return act(c, Window_Act::Minimize);
            case Titlebar_Action::Roll_Up:
                return chrome_roll(ui, bar, !c.rolled);
            case Titlebar_Action::Menu:
                return act(c, Window_Act::Menu, local);
            case Titlebar_Action::None:
                break;
        }
    }
    return act(c, Window_Act::Move);
}

bool chrome_roll(Ui& ui, Node bar, bool up) {
    Window_Chrome* c = chrome_find(ui);
    if (!c || !c->hook.roll || up == c->rolled) return false;
    if (!up) return roll_down(*c);
    if (!may_roll_up(*c)) return false;
    return roll_up_to(*c, ui.tree, bar);
}

bool chrome_wheel(Ui& ui, Vec2 pos, float dy) {
    if (dy == 0 || chrome_prefs_of(ui).wheel != Titlebar_Wheel::Roll_Up) return false;
    Node bar = chrome_bar_at(ui, pos);
    if (bar == no_node) return false;
    Window_Chrome& c = *chrome_find(ui);
    Chrome_State& st = c.bars[bar];
    st.wheel += dy;
    if (st.wheel <= -48) {
        st.wheel = 0;
        if (!c.rolled && may_roll_up(c)) roll_up_to(c, ui.tree, bar);
    } else if (st.wheel >= 48) {
        st.wheel = 0;
        if (c.rolled) roll_down(c);
    }
    return true;
}

bool chrome_button_click(Ui& ui, Chrome_Button b) {
    Window_Chrome* c = chrome_find(ui);
    if (!c) return false;
    switch (b) {
        case Chrome_Button::Minimize:
            return act(*c, Window_Act::Minimize);
        case Chrome_Button::Maximize:
            return maximize_toggle(*c);
        case Chrome_Button::Close:
            if (c->hook.close) c->hook.close(c->hook.user, c->hook.surface);
            return true;
    }
    return false;
}

Node title_bar_begin(Ui& ui, std::string_view title, const Title_Bar_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Window_Chrome& c = chrome_of(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "title_bar");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Group;
        set_name(t, r.n, "Title bar");
    }
    c.bars[r.n].ink = o.ink;
    const Theme& th = t.theme;
    float xs = space_of(th, Space_Token::xs);
    set_layout(t, r.n,
               {.axis = Axis::Row,
                .height = o.height > 0 ? o.height : 36,
                .padding = {0, xs, 0, xs},
                .gap = xs,
                .align = Align::Center});
    Style s = d->style;
    s.bg = o.bg.value_or(th.color.surface_variant);
    set_style(t, r.n, s);
    scope_open(ui, r.n, loc);
    Chrome_Prefs p = chrome_prefs_of(ui);
    chrome_buttons(ui, c, p.left, p.n_left, key_left, o.ink, loc);
    text(ui, title,
         {.role = Text_Role::Label, .color = o.ink, .nowrap = true, .ellipsis = Ellipsis::End, .flex = 1, .key = key_title},
         loc);
    return r.n;
}

void title_bar_end(Ui& ui, std::source_location loc) {
    Window_Chrome& c = chrome_of(ui);
    if (ui.scopes.empty() || !c.bars.contains(ui.scopes.back().node)) {
        diag(ui.tree, loc, "title_bar_end outside a title bar");
        return;
    }
    Chrome_Prefs p = chrome_prefs_of(ui);
    const Chrome_State* st = c.bars.find(ui.scopes.back().node);
    chrome_buttons(ui, c, p.right, p.n_right, key_right, st ? st->ink : Color{}, loc);
    end(ui, loc);
}

}  // namespace veska
