// Pointer routing: hit testing, the interactive target, hover, presses, moves and
// releases through the fixed chain of widget hooks, and presses outside overlays.
#include <cmath>
#include <cstdio>
#include <format>
#include <utility>

#include "veska/views/grid_sel.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/reveal.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/table.hpp"
#include "veska/edit/sel_scope.hpp"
#include "veska/edit/text_area.hpp"

namespace veska {

namespace {

// Each of these flags takes the node and its whole subtree out of hit testing, since hit_rec
// returns before it looks at the children.
constexpr std::uint64_t hit_blockers =
    bit(Node_Flag::Exiting) | bit(Node_Flag::Hit_Transparent) | bit(Node_Flag::Inert) | bit(Node_Flag::Hidden);

Node hit_rec(const Tree& t, Node n, Vec2 p) {
    const Node_Data* d = node_get(t, n);
    if (!d || (d->flags & hit_blockers) || !contains(d->abs, p) || !reveal_visible(t, n)) return no_node;
    // Goes from the last child to the first, so where siblings overlap the later one wins. The
    // node's own rectangle was tested first, so a child reaching beyond its parent can't be hit
    // there.
    for (Node c = d->last; const Node_Data* cd = node_get(t, c); c = cd->prev)
        if (Node h = hit_rec(t, c, p); h != no_node) return h;
    // These nodes are hit only through their children. Their bare area returns no_node, and the
    // search goes on with what lies behind.
    if (d->has(Node_Flag::Overlay) || d->has(Node_Flag::Hit_Children)) return no_node;
    return n;
}

// Whether a is n or one of n's ancestors.
bool is_self_or_ancestor(const Tree& t, Node a, Node n) {
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (up == a) return true;
    return false;
}

void press_flag(Tree& t, Node n, bool on) {
    Node_Data* d = node_get(t, n);
    // Leaving early when the flag already has this value saves a repaint, as this is called for
    // moves too.
    if (!d || d->has(Node_Flag::Pressed) == on) return;
    d->put(Node_Flag::Pressed, on);
    mark_paint_dirty(t, n);
}

// Middle-click messages: the nearest node with one, none when it is disabled.
Node middle_target(Ui& ui, Vec2 pos) {
    Input_State& in = input_of(ui);
    for (Node up = hit_test(ui, pos); const Node_Data* d = node_get(ui.tree, up); up = d->parent)
        if (in.middle_click_msgs.contains(up)) return d->has(Node_Flag::Disabled) ? no_node : up;
    return no_node;
}

bool middle_button(Ui& ui, bool pressed, Vec2 pos) {
    Input_State& in = input_of(ui);
    Node m = middle_target(ui, pos);
    if (pressed) {
        // Stored even when it is no_node, so a press on nothing wipes an older one. The release
        // counts only if the target found then is the same node.
        in.middle_pressed = m;
        return m != no_node;
    }
    Node was = in.middle_pressed;
    in.middle_pressed = no_node;
    if (was == no_node || was != m) return false;
    queue_msg(ui, *in.middle_click_msgs.find(m));
    return true;
}

bool text_button(Ui& ui, std::size_t i, bool pressed, Vec2 pos) {
    Input_State& in = input_of(ui);
    if (in.hooks.text_buttons[i]) return in.hooks.text_buttons[i](ui, pressed, pos);
    // The text area is the one kind with a built-in answer when no hook is set; the others need
    // their hook.
    return i == std::size_t(Text_Pointer::Text_Area) && text_area_pointer_button(ui, pressed, pos, in.key_mods);
}

bool text_buttons(Ui& ui, bool pressed, Vec2 pos, std::size_t count) {
    // `count` relies on the order of Text_Pointer. A press passes 3 and tries the text input on
    // its own afterwards, because only the first three start a selection scope; a release passes 4
    // and covers them all.
    for (std::size_t i = 0; i < count; ++i)
        if (text_button(ui, i, pressed, pos)) return true;
    return false;
}

// A new anchor under the pointer restarts the delay and takes away another's due tip.
void tip_hover(Ui& ui, Node hit) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    Node a = tip_anchor_at(t, hit);
    // Moving about over the same anchor changes nothing, so the delay keeps running.
    if (a == in.tip_over) return;
    in.tip_over = a;
    // -1 means the delay has not begun; tooltip_tick puts in the time of its first look.
    in.tip_over_ms = -1;
    in.tip_pressed = false;
    in.tip_hidden = no_node;
    if (t.tip_due != no_node && t.tip_due != a) {
        t.tip_due = no_node;
        view_dirty(ui);
    }
}

bool view_pointer(Ui& ui, const std::array<Move_Proc, pointer_view_count>& procs, Pointer_View c, Vec2 pos) {
    Move_Proc p = procs[static_cast<std::size_t>(c)];
    return p && p(ui, pos);
}

// A context request on the nearest node with a context message (list rows, buttons).
bool context_message(Ui& ui, Vec2 pos) {
    Input_State& in = input_of(ui);
    for (Node up = hit_test(ui, pos); const Node_Data* d = node_get(ui.tree, up); up = d->parent)
        if (const Msg_Box* m = in.context_msgs.find(up)) {
            if (d->has(Node_Flag::Disabled)) return false;
            queue_msg(ui, *m);
            return true;
        }
    return false;
}

bool left_press(Ui& ui, Vec2 pos, bool ret) {
    Input_State& in = input_of(ui);
    Input_Hooks& hk = in.hooks;
    Tree& t = ui.tree;
    // Scroll bars come first, innermost scroller outwards, because a bar can lie over text or rows
    // that would otherwise take the press.
    for (Node up = hit_test(ui, pos); const Node_Data* d = node_get(t, up); up = d->parent)
        if ((d->has(Node_Flag::Scroll_V) || d->has(Node_Flag::Scroll_H)) && scrollbar_press(ui, up, pos)) {
            in.scrollbar_held = up;
            return true;
        }
    // Text area, markdown view, styled text (a selection can start, in a scope across
    // views), then the text input.
    if (text_buttons(ui, true, pos, 3)) {
        sel_scope_press(ui, hit_test(ui, pos), in.key_mods.has(Mod::Shift));
        return true;
    }
    if (text_button(ui, std::size_t(Text_Pointer::Text_Input), true, pos)) return true;
    if (hk.split_press && hk.split_press(ui, hit_test(ui, pos), pos)) return true;  // a split's divider
    if (table_resize_press(ui, pos)) return true;                                   // a table's column divider
    // The result is left unused on purpose of the flow: the header only gets ready for a move, and
    // the press still goes on to what follows, so a plain click on a header works as one.
    table_header_press(ui, pos);                                                    // may become a column move
    if (grid_press(ui, pos)) return true;  // a marquee band on a table's or icon view's empty space
    if (hk.chrome_resize && hk.chrome_resize(ui, pos)) return true;                    // the window's resize border
    if (hk.chrome_press && hk.chrome_press(ui, pos, Mouse_Button::Left)) return true;  // its title bar
    if (view_pointer(ui, hk.view_press, Pointer_View::Graph, pos) ||
        view_pointer(ui, hk.view_press, Pointer_View::Chart, pos))
        return true;
    pointer_area_press(ui, pos);
    // Nothing interactive is under the pointer, yet the press still settles the focus. `ret` tells
    // whether the move made before the press changed something.
    if (in.hot == no_node) {
        focus_from_pointer(ui, hit_test(ui, pos));
        return ret;
    }
    if (in.on_change_f32.contains(in.hot)) {
        // A held slider never becomes in.pressed, so its release takes the commit branch in
        // left_release and not the click.
        in.slider_held = in.hot;
        if (!node_has(t, in.hot, Node_Flag::Keys_Only_Focus)) set_focus(ui, in.hot, false);
        return hk.slider_pointer ? hk.slider_pointer(ui, in.hot, pos) : true;
    }
    in.pressed = in.hot;
    press_flag(t, in.hot, true);
    focus_from_pointer(ui, in.hot);
    // Returns before drag_press, so holding a menu button and moving into its menu can't start a
    // drag of the button.
    if (menu_button_press(ui, in.hot)) return true;
    if (hk.drag_press) hk.drag_press(ui, in.hot, pos);
    return true;
}

bool left_release(Ui& ui, Vec2 pos, bool ret) {
    Input_State& in = input_of(ui);
    Input_Hooks& hk = in.hooks;
    Tree& t = ui.tree;
    in.area_pressed = no_node;
    sel_scope_release(ui);
    // From here the release goes to whichever hold is active: column, split, marquee, drag, scroll
    // bar, slider. Each one returns before the click code at the end, so letting go after a drag
    // doesn't also click.
    if (in.column_resize.table != no_node) {
        table_resize_release(ui, pos);
        return true;
    }
    if (hk.split_release && hk.split_release(ui, pos)) return true;
    if (hk.scrub_release) hk.scrub_release(ui);
    if (table_move_release(ui)) return true;
    // A band that was still pending never grew into a marquee, so it is dropped and the release
    // goes on as an ordinary click.
    in.marquee_pending = no_node;
    if (text_buttons(ui, false, pos, 4)) return true;
    if (in.marquee_view != no_node) {
        grid_marquee_release(ui);
        return true;
    }
    if (view_pointer(ui, hk.view_release, Pointer_View::Graph, pos)) return true;
    if (hk.drag_release && hk.drag_release(ui, pos)) return true;
    if (in.scrollbar_held != no_node) {
        scrollbar_release(ui, in.scrollbar_held);
        in.scrollbar_held = no_node;
        return true;
    }
    if (in.slider_held != no_node) {
        mark_paint_dirty(t, in.slider_held);
        if (hk.slider_commit) hk.slider_commit(ui, in.slider_held);
        in.slider_held = no_node;
        return true;
    }
    Node p = in.pressed;
    // Both presses are cleared before the click, which may run further code, and on every path, so
    // no stale press meets the next release.
    in.pressed = no_node;
    Node menu_press = std::exchange(in.menu_press, no_node);
    if (p == no_node) return ret;
    // A build between press and release can remove the node, so it is checked before it is
    // touched.
    bool live = node_live(t, p);
    if (live) press_flag(t, p, false);
    if (live && p == menu_press) {
        menu_button_release(ui, p);
        return true;
    }
    // Released off the node there is no click, but the release still counts as taken while the
    // node lives.
    if (live && p == in.hot) {
        click(ui, p);
        return true;
    }
    return live ? true : ret;
}

}  // namespace

Node tip_anchor_at(const Tree& t, Node hit) {
    for (Node up = hit; const Node_Data* d = node_get(t, up); up = d->parent) {
        // Either a tip was registered for the node, or it is a text node with a display string
        // that is not marked sensitive. The nearest such node wins, so a tip on an inner icon goes
        // before the one on its row.
        if (t.tips.contains(up)) return up;
        if (const Text_Kind* k = std::get_if<Text_Kind>(&d->kind); k && !k->display.empty() && !k->sensitive) return up;
    }
    return no_node;
}

void tooltip_tick(Ui& ui, double now_ms) {
    if (!ui.input) return;
    Input_State& in = *ui.input;
    Tree& t = ui.tree;
    // What may show a tip: not one Escape hid, not what anchors an open overlay, and
    // only inside an open dialog.
    auto eligible = [&](Node n) {
        // Inside a dialog, the last test here asks only that the node lies in some overlay, so
        // menus opened from the dialog keep their tips as well.
        if (!node_live(t, n) || n == in.tip_hidden) return false;
        for (auto& [o, rule] : in.dismiss_rules)
            if (rule.anchor == n && !rule.fired && node_live(t, o)) return false;
        return !node_live(t, in.modal) || overlay_of(t, n) != no_node;
    };
    if (t.focus != in.tip_focus_seen) {
        in.tip_focus_seen = t.focus;
        // Moving the focus lifts Escape's hiding, except for the anchor under the pointer: that
        // one stays hidden until the pointer goes to another.
        if (in.tip_hidden != in.tip_over) in.tip_hidden = no_node;
    }
    Node a = in.tip_over, choice{};
    if (!in.tip_pressed && eligible(a)) {
        // The first tick over an anchor starts the clock and asks for a wake at the end of the
        // delay, since a resting pointer sends no further moves.
        if (in.tip_over_ms < 0) {
            in.tip_over_ms = now_ms;
            wake_at(t, a, now_ms + tip_delay_ms, false);
        } else if (now_ms - in.tip_over_ms >= tip_delay_ms) {
            choice = a;
        }
    }
    // A control reached with the keyboard shows its tip at once.
    if (choice == no_node && t.focus_visible && t.tips.contains(t.focus) && eligible(t.focus)) choice = t.focus;
    if (choice == t.tip_due) return;
    // Also takes a tip down: when nothing is eligible any more, `choice` is no_node and replaces
    // the tip that was due.
    t.tip_due = choice;
    view_dirty(ui);
}

// Left and top edges are inside, right and bottom ones outside. With x = 0 and w = 10, the point
// 10 belongs to the neighbour starting there, so touching rectangles never both match, and an
// empty one contains nothing.
bool contains(Rect r, Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

Node hit_test(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    // While a pointer scope is live, nothing outside it can be hit, neither overlays nor the main
    // tree.
    if (node_live(t, in.pointer_scope)) return hit_rec(t, in.pointer_scope, pos);
    // With popups on, the overlays are tried one by one, the last first, so that those
    // popup_candidate picks out can be skipped. A miss in all of them goes on to the main tree.
    if (t.popups_on) {
        const Node_Data* o = node_get(t, t.overlay);
        if (o && contains(o->abs, pos))
            for (Node c = o->last; const Node_Data* cd = node_get(t, c); c = cd->prev) {
                if (t.popup_candidate && t.popup_candidate(t, c)) continue;
                if (Node h = hit_rec(t, c, pos); h != no_node) return h;
            }
    } else if (Node h = hit_rec(t, t.overlay, pos); h != no_node) {
        return h;
    }
    return hit_rec(t, t.root, pos);
}

Node interactive_target(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent) {
        // A disabled node met on the way up ends the search, so a press on a disabled button in a
        // clickable row doesn't click the row.
        if (d->has(Node_Flag::Disabled)) return no_node;
        if (d->has(Node_Flag::Focusable)) return up;
        if (in.click_msgs.contains(up) || in.on_change_bool.contains(up) || in.on_change_f32.contains(up) ||
            in.on_change_int.contains(up) || in.drag.sources.contains(up) || in.row_refs.contains(up) ||
            in.click_parts.contains(up) || (t.text_areas && t.text_areas->ctl_of.contains(up)) ||
            (in.hooks.interactive && in.hooks.interactive(ui, up)))
            return up;
    }
    return no_node;
}

bool set_hover(Ui& ui, Node target) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    if (target == in.hot) return false;
    if (Node_Data* old = node_get(t, in.hot)) {
        old->clear(Node_Flag::Hovered);
        mark_paint_dirty(t, in.hot);
    }
    // Kept because in.hot is changed before reveals_touch, which needs both the node left and the
    // node entered.
    Node old = in.hot;
    in.hot = target;
    if (Node_Data* d = node_get(t, target)) {
        d->set(Node_Flag::Hovered);
        mark_paint_dirty(t, target);
    }
    reveals_touch(t, old, target);
    return true;
}

void hover_update(Ui& ui, Node hit) {
    Input_State& in = input_of(ui);
    if (in.hover_handlers.empty() && in.hovered.empty()) return;
    Tree& t = ui.tree;
    std::vector<Node> now;
    for (Node up = hit; const Node_Data* d = node_get(t, up); up = d->parent)
        if (in.hover_handlers.contains(up)) now.push_back(up);
    // in.hovered runs from the outermost node to the innermost, so going backwards sends the
    // leaves innermost first and makes erasing by index safe for the entries still to come.
    for (std::size_t i = in.hovered.size(); i-- > 0;) {
        Node h = in.hovered[i];
        if (std::ranges::find(now, h) != now.end()) continue;
        in.hovered.erase(in.hovered.begin() + std::ptrdiff_t(i));
        if (const Handler<bool>* hh = in.hover_handlers.find(h)) handler_send(ui, *hh, false, h);
    }
    // `now` was filled innermost first, so this sends the enters from the outside in. Moving from
    // one button to another in the same card sends false to the first and true to the second; the
    // card is in both lists and hears nothing.
    for (std::size_t i = now.size(); i-- > 0;) {
        Node h = now[i];
        if (std::ranges::find(in.hovered, h) != in.hovered.end()) continue;
        in.hovered.push_back(h);
        if (const Handler<bool>* hh = in.hover_handlers.find(h)) handler_send(ui, *hh, true, h);
    }
}

bool pointer_move(Ui& ui, Vec2 pos, bool moved) {
    Input_State& in = input_of(ui);
    Input_Hooks& hk = in.hooks;
    Tree& t = ui.tree;
    in.pointer_pos = pos;
    in.pointer_in = true;
    // Done before the holds below can return, so tracking areas keep following the pointer while
    // something else is dragged.
    if (!in.tracks.empty()) {
        Node hit = hit_test(ui, pos);
        for (auto& [n, tr] : in.tracks) {
            const Node_Data* d = node_get(t, n);
            if (!d) continue;
            bool inside = is_self_or_ancestor(t, n, hit);
            // A node the pointer has just left gets one more state, with inside false. A held node
            // goes on getting positions outside its own area.
            if (!inside && !tr.inside && !tr.held) continue;
            Vec2 local{pos.x - d->abs.x, pos.y - d->abs.y}, size{d->abs.w, d->abs.h};
            if (local == tr.last.pos && size == tr.last.size && inside == tr.last.inside && tr.held == tr.last.held)
                continue;
            tr.last.pos = local;
            tr.last.size = size;
            tr.last.inside = inside;
            tr.last.held = tr.held;
            tr.inside = inside;
            // Only marked here: several moves before the next send merge into the latest state in
            // tr.last.
            tr.pending = true;
        }
    }
    // From here to the text moves, whatever holds the pointer takes the move and returns, so
    // hover, tips and the pressed look stand still during a drag.
    if (hk.split_drag && hk.split_drag(ui, pos)) return true;
    if (in.column_resize.table != no_node) return table_resize_drag(ui, pos);
    if (in.scrollbar_held != no_node) return scrollbar_drag(ui, in.scrollbar_held, pos);
    if (in.slider_held != no_node) return hk.slider_pointer ? hk.slider_pointer(ui, in.slider_held, pos) : false;
    if (in.marquee_view != no_node && grid_marquee_drag(ui, pos)) return true;
    if (in.marquee_pending != no_node && grid_band_pending_move(ui, pos)) return true;
    if (in.column_move.table != no_node && table_move_drag(ui, pos)) return true;
    if (hk.drag_pointer_move)
        if (int r = hk.drag_pointer_move(ui, pos); r >= 0) return r > 0;
    if (view_pointer(ui, hk.view_move, Pointer_View::Graph, pos)) return true;  // a drag, wire or pan going on
    if (in.buttons.has(Mouse_Button::Left) && sel_scope_drag(ui, pos)) return true;  // a selection across views
    for (std::size_t i = 0; i < hk.text_moves.size(); ++i) {
        Move_Proc mv = hk.text_moves[i];
        bool took = mv ? mv(ui, pos)
                       : i == std::size_t(Text_Pointer::Text_Area) && text_area_pointer_move(ui, pos, in.key_mods);
        if (took) return true;
    }
    Node hit = hit_test(ui, pos);
    tip_hover(ui, hit);
    // Called with `moved` false, the hover state is worked out again but the hover handlers hear
    // nothing.
    if (moved) hover_update(ui, hit);
    bool changed = scroll_hover_update(ui, hit, pos);
    if (table_hover_update(ui, pos)) changed = true;
    if (table_row_hover(ui, hit)) changed = true;
    if (view_pointer(ui, hk.view_move, Pointer_View::Chart, pos)) changed = true;  // a chart's readout
    Node target = interactive_target(ui, hit);
    // The pressed look follows the pointer: sliding off the held button clears the flag and coming
    // back sets it again, while in.pressed stays, so the click still depends on where the release
    // lands.
    if (Node_Data* p = node_get(t, in.pressed); p && (target == in.pressed) != p->has(Node_Flag::Pressed)) {
        press_flag(t, in.pressed, target == in.pressed);
        changed = true;
    }
    if (set_hover(ui, target)) changed = true;
    if (hk.split_hover && hk.split_hover(ui, hit, pos)) changed = true;
    if (hk.slider_hover) hk.slider_hover(ui, pos);
    if (hk.scrub_move && hk.scrub_move(ui, pos)) changed = true;
    if (hk.menu_bar_hover) hk.menu_bar_hover(ui);
    return changed;
}

bool pointer_leave(Ui& ui) {
    Input_State& in = input_of(ui);
    in.pointer_in = false;
    if (in.hooks.slider_hover) in.hooks.slider_hover(ui, in.pointer_pos);
    tip_hover(ui, no_node);
    hover_update(ui, no_node);
    for (auto& [n, tr] : in.tracks) {
        if (!tr.inside && !tr.held) continue;
        // The hold is dropped along with the buttons, so a track starts afresh when the pointer
        // comes back instead of waiting for a release.
        tr.inside = tr.held = false;
        tr.last.inside = tr.last.held = false;
        tr.last.buttons = {};
        tr.pending = true;
    }
    bool changed = scroll_hover_update(ui, no_node, {-1, -1});
    if (in.column_hover.table != no_node) {
        table_hover_clear(ui);
        changed = true;
    }
    if (table_row_hover(ui, no_node)) changed = true;
    if (set_hover(ui, no_node)) changed = true;
    return changed;
}

bool pointer_button(Ui& ui, Mouse_Button button, bool pressed, Vec2 pos) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    // Set before the move below, because pointer_move drags a selection only while the left button
    // is down.
    in.buttons.set(button, pressed);
    // The move comes first so that in.hot and the tracks' `inside` fit this very position. A press
    // that arrives without an earlier move still finds its target, and a release compares against
    // the node really under it.
    bool ret = pointer_move(ui, pos, true);
    for (auto& [n, tr] : in.tracks) {
        // A track with a button list hears only those; an empty list takes every button.
        if (!tr.buttons.empty() && !tr.buttons.has(button)) continue;
        // A press must start inside, but a release is heard outside too. The test on `after` below
        // then drops releases of buttons this track never saw pressed.
        if (pressed && !tr.inside) continue;
        Buttons after = tr.last.buttons;
        after.set(button, pressed);
        if (after == tr.last.buttons) continue;
        // States between frames are folded into the last one, but never across a button's
        // edge: a busy program still hears where the press was and where the release was.
        if (tr.pending) handler_send(ui, tr.handler, tr.last, n);
        // Only the first button down sets the press point. With left held, a right press changes
        // the buttons but leaves the point where left went down.
        const bool first = tr.last.buttons.empty();
        tr.last.buttons = after;
        tr.held = tr.last.held = !after.empty();
        tr.last.inside = tr.inside;
        if (first && !after.empty())
            if (const Node_Data* d = node_get(t, n)) tr.last.press = {pos.x - d->abs.x, pos.y - d->abs.y};
        handler_send(ui, tr.handler, tr.last, n);
        tr.pending = false;
    }
    if (!pressed) {
        if (button == Mouse_Button::Left) return left_release(ui, pos, ret);
        if (button == Mouse_Button::Middle) return middle_button(ui, false, pos);
        return ret;
    }
    // A press hides the tip, and keeps it hidden until the pointer is over another anchor.
    in.tip_pressed = true;
    if (t.tip_due != no_node) {
        t.tip_due = no_node;
        view_dirty(ui);
    }
    in.focus_first_want = false;
    in.pressed_since_build = true;
    if (press_outside(ui, pos)) return true;
    if (in.hooks.scrub_press) in.hooks.scrub_press(ui, in.hot, pos);
    switch (button) {
        case Mouse_Button::Left: return left_press(ui, pos, ret);
        case Mouse_Button::Middle:
            // A text field under the pointer takes the primary selection where the pointer is.
            if (ui.tree.clipboard.primary_get &&
                (text_area_primary_paste(ui, pos) || (in.hooks.primary_paste && in.hooks.primary_paste(ui, pos))))
                return true;
            return middle_button(ui, true, pos);
        case Mouse_Button::Right:
            // Noted before the handlers run, so whichever of them opens a menu finds the point.
            // context_area_key sets the same fields for the keyboard.
            in.action_at = pos;
            in.action_at_set = true;
            if (in.hooks.chrome_press && in.hooks.chrome_press(ui, pos, Mouse_Button::Right)) return true;
            if (in.hooks.context_press && in.hooks.context_press(ui, pos)) return true;
            if (text_area_context_press(ui, pos)) return true;
            return context_message(ui, pos) || ret;
        default: return ret;
    }
}

void focus_from_pointer(Ui& ui, Node n) {
    Tree& t = ui.tree;
    // A press on nothing that takes the keys leaves them to the control that has them whenever
    // none else does (a lock screen's password field), at once: the next key is its.
    if (n == no_node) {
        set_focus(ui, focus_home(ui), false);
        return;
    }
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent) {
        if (!d->has(Node_Flag::Focusable) || d->has(Node_Flag::Disabled)) continue;
        if (!focusable(t, up)) continue;  // inert or hidden above: try further up
        // A node that takes the focus from the keys only ends the climb without a change, so
        // pressing it leaves the keys where they were and doesn't hand them to an ancestor.
        if (!d->has(Node_Flag::Keys_Only_Focus)) set_focus(ui, up, false);
        return;
    }
    // No ancestor can take the focus. An editor that claims this node through the hook gets it,
    // else it goes to the same home as a press on nothing.
    Node owner{};
    if (input_of(ui).hooks.editor_owner) owner = input_of(ui).hooks.editor_owner(ui, n);
    set_focus(ui, owner != no_node ? owner : focus_home(ui), false);
}

void scrollbar_release(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Scroll_State* s = t.scrolls.find(n);
    if (!s || !s->thumb_drag) return;
    s->thumb_drag = false;
    // Letting go counts as scroll activity, and the wake brings the bar round again once it has
    // been quiet: released at 5000 ms, the node wakes at 5901.
    s->last_activity_ms = t.now_ms;
    wake_at(t, n, t.now_ms + 901, false);
    mark_paint_dirty(t, n);
}

}  // namespace veska
