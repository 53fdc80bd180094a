// Drags with the keyboard: Ctrl+X picks up the focused drag source (or the current item of
// the focused tree, table or icon view), the target follows the focus, Ctrl+V drops there
// and Escape puts it back. The drag runs through the same engine as a pointer drag.
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/views/grid_sel.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/views/selection.hpp"
#include "veska/views/view_maps.hpp"

namespace veska {

namespace {

// The current item of a focused tree view (its cursor row) or grid (its selection's cursor).
Node focused_item(Ui& ui, Node f) {
    Tree& t = ui.tree;
    if (t.view_maps)
        if (const Tree_View_State* tv = t.view_maps->tree_views.find(f)) return tv->cursor;
    std::optional<Grid_Info> g = grid_of(ui, f);
    if (!g || !g->sel || g->sel->cursor < 0) return no_node;
    for (const auto& [n, ref] : input_of(ui).row_refs)
        if (ref.view == f && ref.index == g->sel->cursor && node_live(t, n)) return n;
    return no_node;
}

bool keyboard_drag_start(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Node f = t.focus;
    if (!node_live(t, f)) return false;
    Node src = no_node;
    if (in.drag.sources.contains(f)) {
        src = f;
    } else if (Node item = focused_item(ui, f); in.drag.sources.contains(item)) {
        src = item;
    }
    if (src == no_node) return false;
    if (in.drag_state.active) drag_finish(ui, false);
    return drag_begin(ui, src, true);
}

}  // namespace

Drop_Spot keyboard_drop_target(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Drag_State& d = in.drag_state;
    const Node f = t.focus;
    for (Node c : {focused_item(ui, f), f}) {
        if (c == no_node || c == d.source || !node_live(t, c)) continue;
        const Drop_Target* dt = in.drag.drops.find(c);
        if (!dt || !(dt->accepts.empty() || std::string_view(dt->accepts) == d.kind) ||
            !in.drag.drop_handlers.contains(c))
            continue;
        const Drop_Position at = dt->positions & drop_bit(Drop_Position::On)      ? Drop_Position::On
                                 : dt->positions & drop_bit(Drop_Position::After) ? Drop_Position::After
                                                                                  : Drop_Position::Before;
        return {c, at};
    }
    return {};
}

bool drag_key(Ui& ui, Key key, Mods mods) {
    Drag_State& d = input_of(ui).drag_state;
    if (key == Key::Escape && d.active) return d.returning || drag_cancel(ui);
    if (key == Key::V && mods.has(Mod::Ctrl) && d.active && d.keyboard) {
        if (Drop_Spot spot = keyboard_drop_target(ui); spot.target != no_node)
            drag_drop(ui, spot.target, spot.position, {}, platform::Drag_Action::Default, std::nullopt);
        return true;  // without a target the drag goes on
    }
    if (key == Key::X && mods.has(Mod::Ctrl) && !shortcut_registered(ui, key, mods) && keyboard_drag_start(ui))
        return true;
    return !d.active && icon_view_drag_key(ui, key, mods);
}

void keyboard_drag_turn(Ui& ui) {
    Tree& t = ui.tree;
    Drag_State& d = input_of(ui).drag_state;
    Drop_Spot spot = keyboard_drop_target(ui);
    drag_set_target(ui, spot.target, spot.position);
    if (const Node_Data* sd = node_get(t, d.source)) {
        d.pos = {sd->abs.x + sd->abs.w / 2, sd->abs.y + sd->abs.h / 2};
        drag_move_ghost(ui);
    }
}

}  // namespace veska
