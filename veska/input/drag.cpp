// Drag and drop declarations: the registries that widgets fill in every view pass.
#include "veska/input/drag.hpp"

#include "veska/input/input.hpp"
#include "veska/views/selection.hpp"

namespace veska {

void owned_set(std::pmr::string& slot, std::string_view value) {
    // The text is copied into the slot's own memory, so the caller's view may end after the call.
    // A view pass that repeats the same text writes nothing.
    if (slot != value) slot.assign(value);
}

void drag_register(Ui& ui, Node n, std::string_view kind, std::uint64_t tag, std::int64_t count, Files_Of files,
                   void* user, Files_Out files_out) {
    if (!node_live(ui.tree, n)) return;
    drag_engine_install(ui);
    // An entry from an earlier pass is reused, and every field is overwritten so that nothing of
    // the old registration remains.
    Drag_Source& s = input_of(ui).drag.sources[n];
    owned_set(s.kind, kind);
    s.tag = tag;
    // A source drags at least one item, so a count of 0 or -2 becomes 1.
    s.count = count < 1 ? 1 : count;
    s.files = files;
    s.files_out = files_out;
    s.user = user;
}

void draggable(Ui& ui, Node n, std::string_view kind, std::uint64_t tag, std::int64_t count, Files_Of files, void* user,
               const Handler<Drop>& on_drag_out, Files_Out files_out) {
    Node_Data* d = node_get(ui.tree, n);
    if (!d) return;
    drag_register(ui, n, kind, tag, count, files, user, files_out);
    d->set(Node_Flag::Focusable);
    // A role or name that the widget has already set is kept. The label is looked up only while
    // the name is empty.
    if (d->access.role == Role::None) d->access.role = Role::Generic;
    if (d->access.name.empty()) set_name(ui.tree, n, node_label(ui, n));
    Drag_Registry& r = input_of(ui).drag;
    if (on_drag_out.empty())
        r.drag_out_handlers.erase(n);
    else
        r.drag_out_handlers[n] = on_drag_out;
}

void drop_target(Ui& ui, Node n, const Handler<Drop>& on_drop, std::string_view accepts, Drop_Positions positions,
                 const Handler<Drag_Over>& on_over, std::uint64_t tag) {
    Node_Data* d = node_get(ui.tree, n);
    if (!d) return;
    Drag_Registry& r = input_of(ui).drag;
    // A tag of 0 means none was given and leaves the node's own tag alone.
    if (tag != 0) d->tag = tag;
    d->set(Node_Flag::Drop_Target);
    Drop_Target& dt = r.drops[n];
    dt.positions = positions;
    owned_set(dt.accepts, accepts);
    if (on_over.empty())
        r.over_handlers.erase(n);
    else
        r.over_handlers[n] = on_over;
    // The drop handler is stored even when empty, unlike the over handler, whose entry is removed
    // in that case.
    r.drop_handlers[n] = on_drop;
}

void drop_target_forget(Ui& ui, Node n) {
    // Only the target entry and the flag go. The node's drop and over handlers stay, so callers
    // that want the drop handler gone erase it themselves.
    input_of(ui).drag.drops.erase(n);
    if (Node_Data* d = node_get(ui.tree, n)) d->clear(Node_Flag::Drop_Target);
}

void drag_rest(Ui& ui, Node n, const Handler<Drag_Rest>& on_rest, std::string_view accepts, bool repeat) {
    if (!node_live(ui.tree, n)) return;
    Drag_Registry& r = input_of(ui).drag;
    // The resting place is recorded even with an empty handler; only the handler's entry is
    // removed then.
    Rest_Target& rt = r.rests[n];
    owned_set(rt.accepts, accepts);
    rt.repeat = repeat;
    if (on_rest.empty())
        r.rest_handlers.erase(n);
    else
        r.rest_handlers[n] = on_rest;
}

void grid_drag_register(Ui& ui, Node view, std::string_view kind, const Handler<Drop>& on_drop,
                        std::string_view accepts, Files_Of files, void* user, Files_Out files_out) {
    if (!node_live(ui.tree, view)) return;
    Drag_Registry& r = input_of(ui).drag;
    // With nothing to drag and no drop handler, the whole registration goes. A kind alone or a
    // handler alone keeps the grid entry, since the rows read it for both uses.
    if (kind.empty() && on_drop.empty()) {
        r.grids.erase(view);
        r.drop_handlers.erase(view);
        drop_target_forget(ui, view);
        return;
    }
    Grid_Drag& g = r.grids[view];
    owned_set(g.kind, kind);
    owned_set(g.accepts, accepts);
    g.files = files;
    g.files_out = files_out;
    g.user = user;
    if (!on_drop.empty()) {
        // The view itself takes drops only at On. The empty over handler clears an earlier one,
        // and the tag of 0 leaves the view's tag as it is.
        drop_target(ui, view, on_drop, accepts, drop_bit(Drop_Position::On), {}, 0);
    } else {
        r.drop_handlers.erase(view);
        drop_target_forget(ui, view);
    }
}

void grid_dnd_register(Ui& ui, Node view, const Grid_Drag_Opts& o) {
    // Call this before the view's rows go through grid_row_dnd, because they copy what is
    // registered here. A row handled earlier keeps the previous settings until it is registered
    // again.
    Drag_Registry& r = input_of(ui).drag;
    if (o.on_drag_out.empty())
        r.drag_out_handlers.erase(view);
    else
        r.drag_out_handlers[view] = o.on_drag_out;
    grid_drag_register(ui, view, o.drag, o.on_drop, o.accepts, o.drag_files, o.drag_user, o.drag_files_out);
    grid_rest_register(ui, view, o.on_rest);
}

void grid_rest_register(Ui& ui, Node view, const Handler<Drag_Rest>& on_rest) {
    Drag_Registry& r = input_of(ui).drag;
    // Removal works for a node that is already gone, while adding needs a live one.
    if (on_rest.empty())
        r.grid_rests.erase(view);
    else if (node_live(ui.tree, view))
        r.grid_rests[view] = on_rest;
}

void grid_row_dnd(Ui& ui, Node view, Node row, std::int64_t index, const Selection* sel) {
    Drag_Registry& r = input_of(ui).drag;
    // What the row took from an earlier registration of the view goes with it.
    const Grid_Drag* g = r.grids.find(view);
    if (g && !g->kind.empty()) {
        // A selected row drags the whole selection with it; any other row only itself.
        bool with_others = sel && selection_contains(*sel, index) && sel->rows.size() > 1;
        // With rows 2, 5 and 7 selected, row 5 registers tag 5 and count 3, while row 4 registers
        // tag 4 and count 1. The tag is the row's own index even when it carries the others.
        std::int64_t count = with_others ? static_cast<std::int64_t>(sel->rows.size()) : 1;
        drag_register(ui, row, g->kind, static_cast<std::uint64_t>(index), count, g->files, g->user, g->files_out);
    } else {
        r.sources.erase(row);
    }
    // The view's drop handler counts only while its grid entry exists. The row then gets its own
    // copy, so a drop on it reaches the same handler as one on the view.
    if (const Handler<Drop>* h = g ? r.drop_handlers.find(view) : nullptr) {
        Handler<Drop> on_drop = *h;  // the map may grow under the registration
        std::pmr::string accepts = g->accepts;
        drop_target(ui, row, on_drop, accepts, drop_bit(Drop_Position::On), {}, 0);
    } else if (r.drops.contains(row)) {
        r.drop_handlers.erase(row);
        drop_target_forget(ui, row);
    }
    if (const Handler<Drag_Rest>* h = r.grid_rests.find(view)) {
        Handler<Drag_Rest> on_rest = *h;
        // The empty accepts text means every kind, and repeat lets the rest fire again after a
        // rebuild.
        drag_rest(ui, row, on_rest, {}, true);
    } else {
        // Both maps are cleared, so a row built while its view had a rest handler stops reacting
        // once that handler is removed.
        r.rests.erase(row);
        r.rest_handlers.erase(row);
    }
}

}  // namespace veska
