// The icon view: its look, the build of the view and its rows, keys, clicks on tiles,
// type-ahead, pending renames and the marquee painted over it.
#include "veska/views/icon_view.hpp"

#include <algorithm>
#include <cmath>

#include "veska/views/grid_sel.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/views/list.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// An override replaces width and height together; there is no way to set one and keep the default
// for the other.
Vec2 size_or(const std::optional<std::array<float, 2>>& v, Vec2 d) { return v ? Vec2{(*v)[0], (*v)[1]} : d; }

// Size and family that aren't overridden come out as 0 and an empty string. Only the weight has a
// fallback chosen by the caller.
Text_Look text_look(Text_Role role, const Text_Override& o, Font_Weight weight) {
    return {role, o.size.value_or(0), o.weight.value_or(weight), o.family.value_or("")};
}

// The icon view the current scope belongs to: the parent or grandparent of the scope's node.
Node open_view(Ui& ui) {
    if (ui.scopes.empty()) return no_node;
    Tree& t = ui.tree;
    Node n = ui.scopes.back().node;
    // From the list's scope the first step reaches the view; from an open row's scope it takes the
    // second, through the list. The scope's own node isn't tested.
    for (int up = 0; up < 2; ++up) {
        const Node_Data* d = node_get(t, n);
        if (!d) return no_node;
        n = d->parent;
        if (t.icon_views.contains(n)) return n;
    }
    return no_node;
}

// Each tile's on-screen rectangle, where its running move animation draws it.
void note_tiles(Ui& ui, Node view, Icon_View_State& s) {
    Tree& t = ui.tree;
    // Cleared before the early return, so a view without a list yet ends up with no old places
    // rather than stale ones.
    s.prev.clear();
    const Input_State* in = input_find(ui);
    const Node_Data* list = node_get(t, s.list);
    if (!in || !list) return;
    for (Node a = list->first; const Node_Data* ad = node_get(t, a); a = ad->next)
        for (Node b = ad->first; const Node_Data* bd = node_get(t, b); b = bd->next) {
            const Row_Ref* r = in->row_refs.find(b);
            // An exiting tile is skipped because places are stored by item index: a tile on its
            // way out could otherwise overwrite the place of the live tile with the same index.
            if (!r || r->view != view || bd->has(Node_Flag::Exiting)) continue;
            float m = anim_value(t, b, Anim_Prop::Move);
            // The part of the move still to run is added to the laid-out place. With abs.x 200,
            // move_from.x -100 and m 0.25 the tile is noted at 175.
            s.prev[r->index] = {bd->abs.x + bd->move_from.x * m, bd->abs.y + bd->move_from.y * m, bd->abs.w,
                                bd->abs.h};
        }
}

// A reveal of an item by its index, asked for this view by its key, taken once.
void take_reveal(Ui& ui, std::uint64_t key, Icon_View_State& s) {
    ui.grid_depth += 1;
    // Needs `s.count` from the current build. An index out of range is taken and dropped. The
    // index is stored plus one, so 0 can mean that nothing is pending: item 0 is held as 1.
    if (Reveal_Taken rt = reveal_taken(ui, key, true); rt.taken && rt.ask.index >= 0 && rt.ask.index < s.count)
        s.reveal_pending = rt.ask.index + 1;
    ui.grid_depth -= 1;
}

// Carries out a pending reveal once the list has a height. Both the build and `icon_view_tick`
// call it, so a reveal asked before the first layout waits in `reveal_pending` instead of being
// lost.
void reveal_if_laid_out(Ui& ui, Node view, Icon_View_State& s) {
    if (s.reveal_pending <= 0) return;
    const Scroll_State* ss = ui.tree.scrolls.find(s.list);
    if (!ss || !(ss->viewport.y > 0)) return;
    std::int64_t item = s.reveal_pending - 1;
    // Cleared before the reveal, so one request scrolls once.
    s.reveal_pending = 0;
    icon_view_reveal(ui, view, item);
}

// Keeps the item at the top of the view there when the columns or the row pitch change.
void keep_top_item(Ui& ui, Icon_View_State& s, std::int64_t old_cols, float old_pitch) {
    // Runs after the new columns, tile and gap are in `s`; the old values come in as arguments.
    // The scroll offset is read as rows plus a fraction of a row, and the fraction is kept. Going
    // from 4 to 6 columns at pitch 100 with offset 250: r is 2.5, the top item is 8, its new row
    // is 1, and the new offset is 150.
    float pitch = s.tile.y + s.gap;
    if (s.placed || old_cols <= 0 || (old_cols == s.cols && old_pitch == pitch) || !(old_pitch > 0)) return;
    Scroll_State* ss = ui.tree.scrolls.find(s.list);
    if (!ss || !(ss->offset.y > 0)) return;
    double r = static_cast<double>(ss->offset.y) / old_pitch;
    std::int64_t item = old_cols * static_cast<std::int64_t>(std::trunc(r));
    std::int64_t row = item / s.cols;
    std::int64_t rows = (s.count + s.cols - 1) / s.cols;
    // The content height is set for the new row count ahead of the next layout, so that it is
    // already current when `scroll_to` runs.
    ss->content.y = static_cast<float>(rows) * pitch;
    scroll_to(ui, s.list, {ss->offset.x, static_cast<float>((r - std::trunc(r) + static_cast<double>(row)) * pitch)});
    // The list scales its offset itself on a pitch change; this move already took care of it.
    if (List_State* ls = ui.lists.find(s.list)) ls->pitch = pitch;
}


// The item nearest to `from` strictly ahead in direction (dx, dy), scored a² + 4 × b²
// (a along the direction, b across it); ties to the lower index; -1 when there is none.
std::int64_t nearest_placed(const Icon_View_State& s, std::int64_t from, std::int64_t dx, std::int64_t dy) {
    // Cells can be fewer than the count, so the search stays within both.
    std::int64_t n = std::min<std::int64_t>(s.count, std::ssize(s.cells));
    if (from < 0 || from >= n) return -1;
    Cell c = s.cells[static_cast<std::size_t>(from)];
    std::int64_t best = -1, best_score = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        Cell o = s.cells[static_cast<std::size_t>(j)];
        if (j == from || !cell_usable(o)) continue;
        std::int64_t ox = o[0] - c[0], oy = o[1] - c[1];
        // Moving right from cell (2, 2), an item at (5, 2) has a = 3 and b = 0, score 9; one at
        // (3, 3) has a = 1 and b = -1, score 5, and wins. Only the square of b is used, so both
        // sides of the line count alike.
        std::int64_t a = ox * dx + oy * dy, b = ox * dy - oy * dx;
        if (a <= 0) continue;
        std::int64_t score = a * a + 4 * b * b;
        if (best < 0 || score < best_score) best = j, best_score = score;
    }
    return best;
}

// Called on each build of an icon view; repeating it stores the same functions again.
void install_hooks(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Icon_View)] = icon_view_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Grid)] = grid_click;
    hk.type_ahead_source = grid_type_ahead;
    hk.context_press = grid_context_press;
    hk.defaults[static_cast<std::size_t>(Default_Key::Context)] = view_context_key;
    // Drags of tiles between cells, unless another drag engine has the pointer's drags.
    if (!hk.drag_press || hk.drag_press == icon_view_drag_press) {
        // The four drag hooks change together or not at all, so a press taken by one engine never
        // has its moves, release or keys handled by the other.
        hk.drag_press = icon_view_drag_press;
        hk.drag_pointer_move = icon_view_drag_move;
        hk.drag_release = icon_view_drag_release;
        hk.pre_keys[static_cast<std::size_t>(Pre_Key::Drag)] = icon_view_drag_key;
    }
}

}  // namespace

bool icon_view_type_ahead(Ui& ui, Node view, Type_Ahead_Source& out) {
    const Icon_View_State* s = ui.tree.icon_views.find(view);
    // Without a label source there is nothing to search, and `out` is left untouched.
    if (!s || !s->label_of) return false;
    out.count = s->count;
    out.label = s->label_of;
    out.user = s->label_user;
    out.cursor = s->sel ? s->sel->cursor : -1;
    // The state is looked up again at the time of the call, because the view or its selection may
    // have gone since the source was filled in. The selection is set before the view scrolls to
    // the item and reports the change.
    out.select = [](Ui& u, Node v, std::int64_t i) {
        Icon_View_State* st = u.tree.icon_views.find(v);
        if (!st || !st->sel) return;
        selection_set(*st->sel, i);
        icon_view_reveal(u, v, i);
        grid_selection_changed(u, v);
    };
    return true;
}

// Each value is the theme's icon view override if set, otherwise a general theme token or a fixed
// default. `icon_view` calls this on each build, so a changed theme shows from the next build.
Icon_View_Look icon_view_look(const Theme& th) {
    const Icon_View_Style& s = th.icon_view;
    const Color_Roles& c = th.color;
    float sm = space_of(th, Space_Token::sm);
    Icon_View_Look l;
    l.tile = size_or(s.tile, {96, 100});
    l.picture_tile = size_or(s.picture_tile, {168, 214});
    l.gap = s.gap.value_or(sm);
    l.padding = s.padding.value_or(sides(sm));
    l.tile_padding = s.tile_padding.value_or(std::array<float, 4>{6, 4, 4, 4});
    l.tile_gap = s.tile_gap.value_or(4);
    l.picture_padding = s.picture_padding.value_or(sides(6));
    l.picture_gap = s.picture_gap.value_or(2);
    l.radius = s.radius.value_or(th.radius.md);
    l.thumbnail_radius = s.thumbnail_radius.value_or(th.radius.sm);
    l.picture_radius = s.picture_radius.value_or(th.radius.md);
    l.placeholder_fill = s.placeholder_fill.value_or(c.surface_variant);
    l.placeholder_ink = s.placeholder_ink.value_or(c.on_surface_muted);
    l.ink = s.ink.value_or(c.on_surface);
    l.subtitle_ink = s.subtitle_ink.value_or(c.on_surface_muted);
    l.selected_fill = s.selected_fill.value_or(c.primary_container);
    l.selected_ink = s.selected_ink.value_or(c.on_primary_container);
    l.cursor_border = s.cursor_border.value_or(c.primary);
    l.cursor_border_width = s.cursor_border_width.value_or(1);
    l.label_text = text_look(Text_Role::Label, s.label_text, th.type.label.weight);
    l.title_text = text_look(Text_Role::Label, s.title_text, Font_Weight::Medium);
    l.subtitle_text = text_look(Text_Role::Caption, s.subtitle_text, th.type.caption.weight);
    l.marquee = s.marquee.value_or(c.primary);
    return l;
}

// Opens the view's scope and, when tiles flow, a list of rows inside it, then returns the items to
// build. The column count comes from the width of the last layout, not the coming one. State that
// must outlive a build, such as scroll, clicks and pending renames, stays in `t.icon_views` under
// the view's node.
Icon_Range icon_view(Ui& ui, const Icon_View_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Icon_View_Look look = icon_view_look(t.theme);
    bool pictures = o.variant == Icon_View_Variant::Pictures;
    // A tile size from the caller counts only when both sides are positive; otherwise the look's
    // size for the variant is used.
    Vec2 tile = o.tile.x > 0 && o.tile.y > 0 ? o.tile : pictures ? look.picture_tile : look.tile;

    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "icon_view");
    Node view = r.n;
    Node_Data* d = node_get(t, view);
    if (!d || !d->custom()) return {};
    if (r.created) {
        d->access.role = Role::List;
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Clips);
        d->custom()->paint_over = paint_icon_view_over;
        t.icon_views.erase(view);  // a state left over for this slot
    }
    Icon_View_State& s = t.icon_views.items.try_emplace(view, t.allocator).first->second;
    set_name(t, view, o.label);
    if (o.start_focus) focus_from_start(ui, view);

    // Starts from the node's present layout, so properties not set here keep their values.
    Layout_Props lp = d->layout;
    lp.axis = Axis::Column;
    lp.align = Align::Stretch;
    lp.gap = 0;
    lp.flex = o.flex;
    lp.height = o.height;
    lp.padding = o.padding ? sides(space_size(t.theme.space, *o.padding)) : look.padding;
    set_layout(t, view, lp);

    // Moves animate from the third build on: the first two settle the layout.
    s.look = look;
    bool first_build = s.viewport_seen == Vec2{};
    s.viewport_seen = t.viewport;
    // Reads `settling` before the next line replaces it. With `o.animate` on and a viewport that
    // isn't zero, build 1 is the first build, build 2 still finds `settling` true, and build 3
    // animates.
    s.animate = o.animate && !first_build && !s.settling;
    s.settling = first_build;
    // Done before the rows are rebuilt, while the list's children still hold the last build's
    // tiles and rectangles.
    if (o.animate)
        note_tiles(ui, view, s);
    else
        s.prev.clear();

    // Kept before the fields are overwritten below; `keep_top_item` compares them with the new
    // values.
    std::int64_t old_cols = s.cols;
    float old_pitch = s.tile.y + s.gap;
    s.count = std::max<std::int64_t>(o.count, 0);
    s.tile = tile;
    s.gap = o.gap ? space_size(t.theme.space, *o.gap) : look.gap;
    s.sel = o.selection;
    s.label_of = o.label_of;
    s.label_user = o.label_user;
    s.over = o.label_over;
    s.variant = o.variant;
    s.placed = o.place_of != nullptr;
    s.place_of = o.place_of;
    s.place_user = o.place_user;
    s.on = {o.on_click, o.on_activate, o.on_context, o.on_edit, o.on_range, o.on_place};
    take_reveal(ui, key, s);
    // A new Selection gets "no item" (-1) as cursor and anchor. The flag lives in the
    // application's Selection, so a rebuilt view doesn't reset one already in use.
    if (s.sel && !s.sel->_init) {
        s.sel->cursor = s.sel->anchor = -1;
        s.sel->_init = true;
    }

    // Elements 1 and 3 of the padding are the horizontal sides. Before the first layout there is
    // no width, so one is estimated from the window, at least one tile wide.
    float width = d->rect.w - lp.padding[1] - lp.padding[3];
    if (!(d->rect.w > 0)) width = std::max(tile.x, t.viewport.x - 48);
    s.built_w = width;
    // n tiles need only n - 1 gaps, hence the gap added to the width. Tiles of 96 with gap 8 in a
    // width of 408 give 416 / 104 = 4 columns; without that gap the result would be 3.
    double fit = std::trunc((static_cast<double>(width) + s.gap) / (static_cast<double>(tile.x) + s.gap));
    // At least one column, even for a width that is too small or not finite, since the row
    // arithmetic divides by `s.cols`. The upper limit keeps the conversion to an integer in range.
    s.cols = fit < 2 || !std::isfinite(fit) ? 1 : static_cast<std::int64_t>(std::min(fit, 1e6));
    keep_top_item(ui, s, old_cols, old_pitch);

    change_int(ui, view, o.on_select);
    zoom_register(ui, view, o.on_zoom);
    grid_dnd_register(ui, view, o.dnd);
    // Without a drop handler of its own, a free-placement view takes its tiles on new cells.
    if (s.placed && !o.on_place.empty() && o.dnd.on_drop.empty()) d->set(Node_Flag::Drop_Target);
    install_hooks(ui);

    scope_open(ui, view, loc);
    // Free placement has no rows to count, so the whole range is returned, and `icon_item`
    // declines the items outside the band.
    if (s.placed) {
        icon_view_place(ui, view, s, loc);
        reveal_if_laid_out(ui, view, s);
        return {0, s.count};
    }

    std::int64_t rows = (s.count + s.cols - 1) / s.cols;
    ui.grid_depth += 1;
    List_Range lr = list(ui, {.count = rows, .row_height = tile.y, .gap = s.gap, .flex = 1, .gutter = o.gutter}, 1,
                         loc);
    ui.grid_depth -= 1;
    // The list leaves its own scope on top when it is built. If the view's scope is still there,
    // there is nothing to put rows in, and the caller gets an empty range.
    if (ui.scopes.back().node == view) return {};  // the list was not built
    Scope& list_scope = ui.scopes.back();
    // The caller ends the view once, so closing the list's scope must close the view's as well. An
    // open row needs two extra ends, for the list and the view.
    list_scope.extra_ends = 1;
    s.list = list_scope.node;
    // The view itself carries the list role, so the inner list and its rows take none.
    if (Node_Data* ld = node_get(t, s.list)) ld->access.role = Role::None;
    s.row = no_node;
    // Set so that the first `icon_item` finds a full row and opens a new one, numbered `lr.first`.
    s.row_index = lr.first - 1;
    s.in_row = s.cols;
    reveal_if_laid_out(ui, view, s);

    // Rows become items, cut off at the count because the last row may be short: 10 items in 4
    // columns with rows [1, 3) give [4, 10), not [4, 12).
    Icon_Range range{std::min(lr.first * s.cols, s.count), std::min(lr.last * s.cols, s.count)};
    if (!o.on_range.empty() && (range.first != s.range_sent[0] || range.last != s.range_sent[1])) {
        s.range_sent = {range.first, range.last};
        handler_send(ui, o.on_range, s.range_sent, view);
    }
    return range;
}

// When tiles flow, the index doesn't choose the row: tiles fill rows in the order of the calls.
// The caller must therefore start at the returned `first` and skip none, or tiles land in the
// wrong columns.
Node icon_item(Ui& ui, std::int64_t index, const Icon_Item_Opts& o, std::source_location loc) {
    Tree& t = ui.tree;
    Node view = open_view(ui);
    Icon_View_State* s = t.icon_views.find(view);
    if (!s) {
        diag(t, loc, "icon_item outside an icon_view");
        return no_node;
    }
    // Holds pointers into `o`, so it is good only during this call. An empty submit handler
    // becomes null.
    Tile_Content c{o.which,
                   o.label,
                   o.picture,
                   o.theme_icon,
                   o.on_submit.empty() ? nullptr : &o.on_submit,
                   &o.on_cancel,
                   o.subtitle,
                   {o.action, o.action_icon, o.action_label.empty() ? std::string_view("play") : o.action_label}};
    if (index < 0 || index >= s->count) return no_node;
    if (s->placed) {
        if (index >= std::ssize(s->cells)) return no_node;
        Cell cell = s->cells[static_cast<std::size_t>(index)];
        // Both ends of the band are included.
        if (cell[1] < s->band[0] || cell[1] > s->band[1]) return no_node;
        // Cell (2, 1) with tiles of 96 × 100 and gap 8 lies at (208, 108).
        Vec2 off{static_cast<float>(cell[0]) * (s->tile.x + s->gap), static_cast<float>(cell[1]) * (s->tile.y + s->gap)};
        return icon_view_tile(ui, view, *s, index, c, off, loc);
    }
    if (s->in_row >= s->cols) {
        // The full row is closed here, since the caller's single end comes only after the last
        // tile.
        if (s->row != no_node && ui.scopes.back().node == s->row) close_scope(ui);
        s->row_index += 1;
        s->in_row = 0;
        // The key follows the row's number in the whole view, not its place among the built rows,
        // so a row can keep its node while scrolling changes which rows come before it. Row 0 gets
        // key 1.
        Reconciled rr = reconcile_child(ui, Kind_Tag::Box, static_cast<std::uint64_t>(s->row_index + 1), loc,
                                        "icon_view_row");
        Node_Data* rd = node_get(t, rr.n);
        if (!rd) return no_node;
        rd->access.role = Role::None;
        rd->put(Node_Flag::Animate_Moves, s->animate);
        rd->put(Node_Flag::Animate_Resize, s->animate);
        Layout_Props rl = rd->layout;
        rl.axis = Axis::Row;
        rl.gap = s->gap;
        rl.height = s->tile.y;
        set_layout(t, rr.n, rl);
        scope_open(ui, rr.n, loc, {.extra_ends = 2});
        s->row = rr.n;
    }
    s->in_row += 1;
    return icon_view_tile(ui, view, *s, index, c, {}, loc);
}

bool icon_view_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Node view = t.focus;
    Icon_View_State* s = t.icon_views.find(view);
    // Without a selection there is no cursor to move, so the keys are left for others.
    if (!s || !s->sel || s->count <= 0) return false;
    Selection& sel = *s->sel;
    std::int64_t i = sel.cursor, n = s->count, cols = std::max<std::int64_t>(s->cols, 1);
    auto move = [&](std::int64_t to) {
        // Steps past either end stop at the first or last item: Down from item 7 of 10 in 4
        // columns asks for 11 and lands on 9.
        to = std::clamp<std::int64_t>(to, 0, n - 1);
        if (mods.has(Mod::Shift))
            selection_range(sel, to);
        else
            selection_set(sel, to);
        icon_view_reveal(ui, view, to);
        grid_selection_changed(ui, view);
        return true;
    };
    // A free-placement arrow: the nearest item that way, or nothing moves.
    auto arrow = [&](std::int64_t dx, std::int64_t dy) {
        if (i < 0) return move(icon_view_end_placed(*s, false));
        std::int64_t to = nearest_placed(*s, i, dx, dy);
        // The key counts as handled even when nothing lies that way.
        return to < 0 ? true : move(to);
    };
    auto page = [&](bool up) {
        const Scroll_State* ss = t.scrolls.find(s->list);
        if (!ss) return false;
        float pitch = s->tile.y + s->gap;
        std::int64_t rows = pitch > 0 ? static_cast<std::int64_t>(std::trunc(ss->viewport.y / pitch)) : 0;
        // A page keeps one row of the old view in sight: a height of 450 at pitch 108 shows 4
        // whole rows and moves 3. With fewer than 3 whole rows it moves one.
        std::int64_t step = pitch > 0 && rows >= 3 ? rows - 1 : 1;
        if (!s->placed) return move(std::max<std::int64_t>(i, 0) + (up ? -step : step) * cols);
        std::int64_t at = i < 0 ? icon_view_end_placed(*s, false) : i;
        // Cells may have holes, so a page is walked item by item and ends early at the last one
        // that way.
        for (std::int64_t k = 0; k < step; ++k) {
            std::int64_t next = nearest_placed(*s, at, 0, up ? -1 : 1);
            if (next < 0) break;
            at = next;
        }
        return move(at);
    };
    // An arrow with Ctrl that the window holds as a shortcut (music's next song) is the window's.
    bool arrow_key = key == Key::Left || key == Key::Right || key == Key::Up || key == Key::Down;
    if (arrow_key && mods.has(Mod::Ctrl) && shortcut_registered(ui, key, mods)) return false;
    switch (key) {
        case Key::Enter:
            if (i < 0 || shortcut_registered(ui, key, mods)) return false;
            return handler_send(ui, s->on.on_activate, i, view);
        case Key::Space:
            if (i < 0 || shortcut_registered(ui, key, mods)) return false;
            selection_toggle(sel, i);
            grid_selection_changed(ui, view);
            return true;
        case Key::Left: return s->placed ? arrow(-1, 0) : move(i <= 0 ? 0 : i - 1);
        case Key::Right: return s->placed ? arrow(1, 0) : move(i < 0 ? 0 : i + 1);
        // In the top row the target is the cursor itself, so the key is still handled and the
        // selection is set on that item again.
        case Key::Up: return s->placed ? arrow(0, -1) : move(i < 0 ? 0 : i < cols ? i : i - cols);
        case Key::Down: return s->placed ? arrow(0, 1) : move(i < 0 ? 0 : i + cols);
        case Key::Home: return move(s->placed ? icon_view_end_placed(*s, false) : 0);
        case Key::End: return move(s->placed ? icon_view_end_placed(*s, true) : n - 1);
        case Key::Page_Up: return page(true);
        case Key::Page_Down: return page(false);
        case Key::A:
            // A plain A is passed on, as is Ctrl+A when the selection holds one item only.
            if (!mods.has(Mod::Ctrl) || !sel.multi) return false;
            selection_all(sel, n);
            grid_selection_changed(ui, view);
            return true;
        case Key::F2:
            if (i < 0 || s->on.on_edit.empty()) return false;
            return handler_send(ui, s->on.on_edit, i, view);
        default: return false;
    }
}

Click_Claim icon_view_click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Row_Ref* ref = in.row_refs.find(n);
    Icon_View_State* s = ref ? t.icon_views.find(ref->view) : nullptr;
    if (!s) return Click_Claim::Pass;
    Node view = ref->view;
    std::int64_t item = ref->index;
    set_focus(ui, view, false);
    double now = t.now_ms;
    // Timed by the button events, not by when they are handled: a program slow to get to the
    // second press (a loaded machine) still takes a user's double click as one.
    double at = in.event_ms;
    // The limit is exclusive: presses at 1000 and 1399 ms make a double click, 1000 and 1400
    // don't. An event without a time (0) never does.
    bool dbl = item == s->last_item && at > 0 && at >= s->last_click && at - s->last_click < icon_double_click_ms;
    Mods mods = in.key_mods;
    bool shift = mods.has(Mod::Shift), ctrl = mods.has(Mod::Ctrl);
    // Must be worked out before the selection changes below; afterwards a plain click would find
    // its item selected alone even the first time.
    bool only = s->sel && s->sel->rows.size() == 1 && selection_contains(*s->sel, item) && s->sel->cursor == item;
    if (s->sel) {
        if (shift)
            selection_range(*s->sel, item);
        else if (ctrl)
            selection_toggle(*s->sel, item);
        else
            selection_set(*s->sel, item);
        grid_selection_changed(ui, view);
    }
    if (dbl) {
        // A double click calls off the rename that its first click may have started.
        s->rename_item = -1;
        handler_send(ui, s->on.on_activate, item, view);
    } else if (mods.empty()) {
        handler_send(ui, s->on.on_click, item, view);
        // The rename only waits here; `icon_view_tick` sends it. Its delay is longer than the
        // double click time, so a second press can still cancel it. The wake makes sure the tick
        // comes even when no more input does.
        if (only && !s->on.on_edit.empty()) {
            s->rename_item = item;
            s->rename_at = now;
            wake_at(t, view, now + icon_rename_ms, false);
        }
    }
    s->last_click = at;
    s->last_item = item;
    return Click_Claim::Taken;
}

bool icon_view_context_press(Ui& ui, Vec2 p) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    // Climbs from the node under the pointer, which may be a tile's picture or label, to the first
    // ancestor whose row reference belongs to an icon view.
    for (Node up = hit_test(ui, p); const Node_Data* d = node_get(t, up); up = d->parent) {
        const Row_Ref* ref = in.row_refs.find(up);
        Icon_View_State* s = ref ? t.icon_views.find(ref->view) : nullptr;
        if (!s) continue;
        Node view = ref->view;
        std::int64_t item = ref->index;
        set_focus(ui, view, false);
        // A press on an item already selected leaves the selection whole, so the context action
        // can apply to all of it.
        if (s->sel && !selection_contains(*s->sel, item)) {
            selection_set(*s->sel, item);
            grid_selection_changed(ui, view);
        }
        handler_send(ui, s->on.on_context, item, view);
        return true;
    }
    return false;
}

void icon_view_tick(Ui& ui) {
    Tree& t = ui.tree;
    bool rebuild = false;
    for (auto& [view, s] : t.icon_views) {
        if (!node_live(t, view)) continue;
        // A tile is built only in the rows in view: a surface laid out at its first size
        // after the view was built, or a scroll, brings rows in that weren't built.
        rebuild = rebuild || icon_view_rows_moved(t, view, s);
        if (s.rename_item >= 0 && t.now_ms - s.rename_at >= icon_rename_ms) {
            std::int64_t item = s.rename_item;
            // Cleared before sending, so the rename goes out once. It is dropped if the item count
            // has shrunk past the item during the wait.
            s.rename_item = -1;
            if (item < s.count) handler_send(ui, s.on.on_edit, item, view);
        }
        // Catches views that got their first height after they were built.
        reveal_if_laid_out(ui, view, s);
    }
    // One request after the loop serves all the views that need other rows.
    if (rebuild) view_dirty(ui);
}

// Set as the view's `paint_over` when its node is created. It draws from the state of the last
// build, and draws nothing once that state is gone.
void paint_icon_view_over(Tree& t, Node n, Node_Data&, Layer& out) {
    if (const Icon_View_State* s = t.icon_views.find(n)) paint_marquee(t, s->list, &s->grid, out, s->look.marquee);
}

}  // namespace veska
