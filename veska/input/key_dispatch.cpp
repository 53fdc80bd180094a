// A key press or release on one surface: chord capture, a focused terminal, the
// consumers before the focused widget, the focused widget's chain and the default keys,
// key holds and the shortcuts, in that precedence.
#include <algorithm>
#include <string>

#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/widgets/chrome.hpp"

namespace veska {

namespace {

bool call(Key_Proc p, Ui& ui, Key k, Mods m) { return p && p(ui, k, m); }
bool call(bool (*p)(Ui&), Ui& ui) { return p && p(ui); }

bool is_move_key(Key k) {
    switch (k) {
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::Home:
        case Key::End:
        case Key::Page_Up:
        case Key::Page_Down: return true;
        default: return false;
    }
}

Mod mod_of_key(Key k) {
    switch (fold_modifier(k)) {
        case Key::Shift_L: return Mod::Shift;
        case Key::Ctrl_L: return Mod::Ctrl;
        case Key::Alt_L: return Mod::Alt;
        default: return Mod::Super;
    }
}

bool click_rule(Ui& ui) {
    Node f = keys_focus(ui.tree);
    return f != no_node && focusable(ui.tree, f) && !is_view(ui, f) && click(ui, f);
}

// The context-menu key when no widget took it: the nearest ancestor of the focused node
// with a context message gets it, the menu point at the focused node's foot.
bool context_area_key(Ui& ui, Node focused) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Node_Data* f = node_live(t, focused) ? node_get(t, focused) : nullptr;
    if (!f) return false;
    for (Node up = f->parent; const Node_Data* d = node_get(t, up); up = d->parent) {
        const Msg_Box* m = in.context_msgs.find(up);
        if (!m) continue;
        if (d->has(Node_Flag::Disabled)) return false;
        in.action_at = {f->abs.x, f->abs.y + f->abs.h};
        in.action_at_set = true;
        queue_msg(ui, *m);
        return true;
    }
    return false;
}

bool default_key(Ui& ui, Key key, Mods mods) {
    Input_State& in = input_of(ui);
    auto& d = in.hooks.defaults;
    auto def = [&](Default_Key k) { return call(d[static_cast<std::size_t>(k)], ui); };
    bool alt_super = mods.has(Mod::Alt) || mods.has(Mod::Super);
    switch (key) {
        case Key::Tab:
            if (mods.has(Mod::Ctrl) && shortcut_registered(ui, Key::Tab, mods)) return false;
            return focus_next(ui, mods.has(Mod::Shift));
        case Key::Enter:
            return menu_unlit_key(ui) || def(Default_Key::Time_Field_Enter) || enter_to_default(ui) || click_rule(ui);
        case Key::Space:
            // Alt+Space: the window menu, unless the program took the chord for itself.
            if (mods == Mods{Mod::Alt}) return !shortcut_registered(ui, key, mods) && chrome_menu_key(ui);
            return menu_unlit_key(ui) || click_rule(ui);
        case Key::Escape:
            return dismiss_escape(ui) || def(Default_Key::Split_Escape) || panel_escape(ui);
        case Key::Up:
        case Key::Down:
            // Arrow rows take their arrows in an overlay too (a choice of one in a dialog).
            return (!alt_super && arrow_rows_key(ui, key)) || menu_nav(ui, key == Key::Down);
        case Key::Left:
        case Key::Right:
            return !alt_super && arrow_rows_key(ui, key);
        case Key::Home:
        case Key::End:
        case Key::Page_Up:
        case Key::Page_Down:
            if (alt_super) return false;
            if ((key == Key::Home || key == Key::End) && (menu_end(ui, key == Key::End) || arrow_rows_key(ui, key)))
                return true;
            // The window's own page keys (a document's, a book's) before the scrolling around
            // the focus: that glide would move the view behind the program's back.
            if (shortcut_registered(ui, key, mods)) return false;
            return in.hooks.scroll_key && in.hooks.scroll_key(ui, key, true, mods);
        case Key::Menu:
            return def(Default_Key::Context) || context_area_key(ui, keys_focus(ui.tree));
        case Key::F10:
            return mods.has(Mod::Shift) && (def(Default_Key::Context) || context_area_key(ui, keys_focus(ui.tree)));
        default: return false;
    }
}

// A terminal key waiting for its text goes out without it.
void term_flush(Ui& ui) {
    Input_State& in = input_of(ui);
    if (!in.term_pending.set) return;
    Term_Pending p = std::move(in.term_pending);
    in.term_pending = {};
    if (const Handler<Term_Key>* h = in.term_keys.find(p.node)) handler_send(ui, *h, p.key, p.node);
}

}  // namespace

// The families built into this library answer where no hook was given.
bool builtin_key(Ui& ui, Key_Stage stage, Key key, Mods mods) {
    switch (stage) {
        case Key_Stage::Text_Area: return text_area_key(ui, key, mods);
        case Key_Stage::Custom: return custom_key(ui, key, mods);
        default: return false;
    }
}

bool focused_key(Ui& ui, Key key, Mods mods) {
    Input_State& in = input_of(ui);
    auto& chain = in.hooks.keys;
    bool ctrl_shift = mods == Mods{Mod::Ctrl, Mod::Shift};
    bool left_to_app = ctrl_shift &&
                       (key == Key::A || key == Key::C || key == Key::V || key == Key::X || key == Key::Y) &&
                       shortcut_registered(ui, key, mods);
    // A key area's keys are its program's: of the widgets' families only the keys it asked
    // for itself (`key_handler`) are offered.
    bool key_area = node_has(ui.tree, ui.tree.focus, Node_Flag::Key_Area);
    for (std::size_t i = 0; i < key_stage_count; ++i) {
        auto stage = static_cast<Key_Stage>(i);
        bool selection_or_text = stage <= Key_Stage::Text_Area || stage == Key_Stage::Text_Input;
        if (selection_or_text && left_to_app) continue;
        if (stage == Key_Stage::Custom && is_move_key(key) && (mods.has(Mod::Alt) || mods.has(Mod::Super)))
            i = static_cast<std::size_t>(Key_Stage::Chip), stage = Key_Stage::Chip;
        if (key_area && stage != Key_Stage::Custom) continue;
        bool used = chain[i] ? chain[i](ui, key, mods) : builtin_key(ui, stage, key, mods);
        if (!used) continue;
        if ((stage == Key_Stage::Text_Area || stage == Key_Stage::Text_Input) &&
            (mods.has(Mod::Shift) || (key == Key::A && mods.has(Mod::Ctrl))))
            primary_mark(ui, ui.tree.focus);
        return true;
    }
    return default_key(ui, key, mods);
}

bool key_holds_dispatch(Ui& ui, Key key, bool pressed, Mods mods) {
    Input_State& in = input_of(ui);
    if (in.key_holds.empty()) return false;
    Tree& t = ui.tree;
    Key k = fold_modifier(key);
    bool chord = !is_modifier_key(key) && (mods.has(Mod::Ctrl) || mods.has(Mod::Alt) || mods.has(Mod::Super));
    bool took = false;
    std::vector<std::pair<Node, Handler<Key_Hold>>> sends_down, sends_up;
    for (auto& [n, w] : in.key_holds) {
        if (!w.down.empty()) {
            std::ptrdiff_t j = -1;
            for (std::size_t i = w.down.size(); i-- > 0;)
                if (fold_modifier(w.down[i]) == k) {
                    j = std::ptrdiff_t(i);
                    break;
                }
            if (!pressed) {
                if (j < 0) continue;
                w.down.erase(w.down.begin() + j);
                sends_up.emplace_back(n, w.handler);
                took = true;
                continue;
            }
            if (j >= 0) {
                took = true;  // an auto-repeat of a held key
                continue;
            }
            if (chord) continue;
        } else if (!pressed || chord) {
            continue;
        }
        bool wanted = std::ranges::any_of(w.keys, [&](Key w_key) { return fold_modifier(w_key) == k; });
        Node focus = keys_focus(t);
        bool focus_in = focus == no_node;
        for (Node up = focus; const Node_Data* u = node_get(t, up); up = u->parent)
            if (up == n) focus_in = true;
        if (!wanted || !focus_in) continue;
        if (w.down.capacity() == 0) w.down.reserve(8);
        w.down.push_back(key);
        sends_down.emplace_back(n, w.handler);
        took = true;
    }
    for (auto& [n, h] : sends_up) handler_send(ui, h, Key_Hold{key, false}, n);
    for (auto& [n, h] : sends_down) handler_send(ui, h, Key_Hold{key, true}, n);
    return took;
}

Key_Outcome key_dispatch(Ui& ui, const Key_Input& e) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    Mods mods = e.mods;
    // Chord capture: a shortcut editor takes every key, unless a dialog is open.
    if (in.chord_capture && in.modal == no_node) {
        Key ck = map_key(e.key);
        bool modifier = is_modifier_key(ck);
        if (e.pressed || modifier) {
            Mods m = mods;
            if (!e.pressed) m.set(mod_of_key(ck), false);
            handler_send(ui, in.on_chord, Chord{ck, std::string(e.keysym_name), m, modifier}, no_node);
        }
        return Key_Outcome::Ended;
    }
    Key key = map_key(e.key);
    if (e.pressed) in.key_text_spent = false;
    if (!e.pressed) {
        bool took = key_holds_dispatch(ui, key, false, mods) || shortcut_fire(ui, key, false, mods);
        return took ? Key_Outcome::Consumed : Key_Outcome::Ignored;
    }
    // A focused terminal takes every key but its shortcuts and Ctrl+Tab.
    if (Node term = in.hooks.term_focused ? in.hooks.term_focused(ui) : no_node; node_live(t, term)) {
        term_flush(ui);
        if (shortcut_fire(ui, key, true, mods)) {
            in.key_text_spent = true;
            return Key_Outcome::Ended;
        }
        if (key == Key::Tab && mods.has(Mod::Ctrl) && !mods.has(Mod::Alt) && !mods.has(Mod::Super)) {
            focus_next(ui, mods.has(Mod::Shift));
            return Key_Outcome::Ended;
        }
        mark_paint_dirty(t, term);
        Term_Key tk{key, e.native, keysym_char(e.native, key, mods.has(Mod::Shift)), mods, e.repeat, {}};
        in.term_pending = {term, std::move(tk), true};
        return Key_Outcome::Ended;
    }
    auto& pre = in.hooks.pre_keys;
    bool focused = t.focus != no_node;
    if (call(pre[static_cast<std::size_t>(Pre_Key::Drag)], ui, key, mods) || submenu_key(ui, key, mods) ||
        call(pre[static_cast<std::size_t>(Pre_Key::Menus)], ui, key, mods) ||
        (focused && call(pre[static_cast<std::size_t>(Pre_Key::Number_Field)], ui, key, mods)) ||
        (focused && call(pre[static_cast<std::size_t>(Pre_Key::Color_Field)], ui, key, mods)) ||
        focused_key(ui, key, mods) || key_holds_dispatch(ui, key, true, mods))
        return Key_Outcome::Consumed;
    if (shortcut_fire(ui, key, true, mods)) {
        in.key_text_spent = true;  // its text goes nowhere (text_dispatch)
        return Key_Outcome::Consumed;
    }
    return Key_Outcome::Ignored;
}

void term_key_flush(Ui& ui) { term_flush(ui); }

}  // namespace veska
