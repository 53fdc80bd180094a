// The tree view: its look, the view and row builders, the visible rows, the cursor,
// keys, clicks, context requests and slow-click renames, and the chevrons, guides and
// focus ring it paints.
#include "veska/views/tree_view.hpp"

#include <algorithm>
#include <cmath>

#include "veska/tree/scroll.hpp"
#include "veska/views/grid_sel.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Double clicks; a slow second click renames once this much time has passed, with its
// wake-up a millisecond later.
constexpr double rename_ms = 400, rename_wake_ms = 401;
// The branch container of a row: the row's key with "TREE" in the high half.
constexpr std::uint64_t branch_key_mix = 0x5452454500000000ull;
// These keys are fixed so that the chevron, icon and label of a row keep their nodes from build to
// build even when a neighbour is absent: a row without an icon still finds its label under 3.
constexpr std::uint64_t chevron_key = 1, icon_key = 2, label_key = 3;

// The test is written as v > 0 because a comparison with NaN is false, which sends NaN to the 0
// branch.
float non_negative(float v) {
    return v > 0 ? v : 0;
}  // NaN becomes 0

bool is_tree_view(const Ui& ui, Node n) {
    const View_Maps* vm = view_maps_find(ui.tree);
    return vm && vm->tree_views.contains(n);
}

// Looks in the row map, not at the node's role, so a node counts as a row once tree_item has
// entered it there.
bool is_tree_row(Ui& ui, Node n) {
    const View_Maps* vm = view_maps_find(ui.tree);
    return vm && vm->tree_rows.contains(n);
}

// Called from tree_view on each build. It stores the same function pointers every time, so
// repeating it, or having several tree views in one Ui, changes nothing.
void install_hooks(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Tree_View)] = tree_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Tree_Row)] = tree_row_click;
    hk.is_view = is_tree_view;
    hk.interactive = is_tree_row;
    hk.context_press = grid_context_press;
    hk.defaults[static_cast<std::size_t>(Default_Key::Context)] = view_context_key;
}

// Replaces just the bits named in clear and leaves other accessibility states alone. The early
// return matters because tree_item calls this on every build, and an unchanged row must not be
// repainted.
void set_states(Tree& t, Node n, std::uint16_t clear, std::uint16_t set) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    std::uint16_t s = static_cast<std::uint16_t>((d->access.states & ~clear) | set);
    if (s == d->access.states) return;
    d->access.states = s;
    mark_paint_dirty(t, n);
}

// The tree view a row built in the current scope belongs to, and the row's depth.
struct Row_Place {
    // Stays the default node when the current scope is in no tree view; tree_item takes that as
    // misuse and reports it.
    Node tree{};
    std::int64_t depth = 0;
};
Row_Place row_place(Ui& ui, View_Maps& vm) {
    Tree& t = ui.tree;
    if (ui.scopes.empty()) return {};
    // Climbs from the innermost open scope. The first branch container met settles the answer
    // through the row that owns it, so depths need no summing: inside the branch of a row of depth
    // 1 the new row gets depth 2, and directly in the tree view it gets 0.
    for (Node up = ui.scopes.back().node; const Node_Data* u = node_get(t, up); up = u->parent) {
        if (vm.tree_views.contains(up)) return {up, 0};
        if (const Node* row = vm.tree_branches.find(up))
            if (const Tree_Row* pr = vm.tree_rows.find(*row)) return {pr->tree, pr->depth + 1};
    }
    return {};
}

// A label key already used in this scope in this build takes the occurrence index, so
// that rows of equal labels keep nodes of their own.
std::uint64_t unique_label_key(Ui& ui, View_Maps& vm, Tree_View_State& s, std::uint64_t key, std::source_location loc) {
    // The counts hold for one build. They are dropped when the first row without a key is met in a
    // new epoch; otherwise every label would look like a repeat of the previous build's.
    if (vm.label_keys_epoch != ui.epoch) {
        vm.label_keys.clear();
        vm.label_keys_epoch = ui.epoch;
    }
    std::uint64_t scope = static_cast<std::uint64_t>(ui.scopes.back().node);
    // Mixing the scope's node into the map key counts each branch by itself, so equal labels in
    // two different branches do not collide.
    std::uint32_t& seen = vm.label_keys[scope * 0x9E3779B97F4A7C15ull ^ key];
    std::uint32_t k = seen++;
    // With three rows "src" in one branch, k runs 0, 1, 2: the first keeps the plain key and the
    // others get keys mixed with 1 and 2. Identity thus follows position: remove the first row and
    // the second takes over its plain key, and with it its node.
    if (k == 0) return key;
    if (!s.warned) {
        s.warned = true;
        diag(ui.tree, loc,
             "tree_item: rows with the same label and no key in one branch; each after the first is keyed by its "
             "place among them, so give rows keys of their own");
    }
    // Setting the low bit keeps the mixed key from being 0, which in the row options stands for no
    // key given.
    return (key ^ (std::uint64_t{k} * 0xD6E8FEB86659FD93ull)) | 1;
}

// Row nodes outlive a build, so an option that is now empty has to erase what an earlier build
// registered. Without the erasures a row would go on acting as a drag source or drop target after
// its options stopped asking for it.
void register_drag(Ui& ui, Node row, const Tree_Item_Opts& o, bool expandable) {
    Drag_Registry& r = input_of(ui).drag;
    if (o.drag.empty())
        r.sources.erase(row);
    else
        drag_register(ui, row, o.drag, o.tag, 1, nullptr, nullptr, nullptr);
    if (o.on_rest.empty()) {
        r.rests.erase(row);
        r.rest_handlers.erase(row);
    } else {
        drag_rest(ui, row, o.on_rest, {}, false);
    }
    if (o.on_drop.empty()) {
        drop_target_forget(ui, row);
        r.drop_handlers.erase(row);
        r.over_handlers.erase(row);
        return;
    }
    Drop_Positions at = o.drop_positions;
    // With no positions given, an expandable row takes drops onto itself, as into a folder, while
    // a leaf takes them before or after it, as a reordering.
    if (at == 0)
        at =
            expandable ? drop_bit(Drop_Position::On) : drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After);
    drop_target(ui, row, o.on_drop, o.accepts, at, {}, 0);
}

// A row with on_submit set is being renamed, and an edit field starting from the label stands in
// for the text. Both variants use label_key, so they fill the same slot in the row.
Node row_label(Ui& ui, Node tree, std::string_view label, const Tree_Item_Opts& o, const Tree_Row_Look& look, Color ink,
               std::source_location loc) {
    Tree& t = ui.tree;
    if (!o.on_submit.empty())
        return inline_edit(ui, label, o.on_submit, o.on_cancel, true,
                           {.table = tree, .row = static_cast<std::int64_t>(o.tag)}, "Rename", label_key, loc);
    Node n = text(ui, label,
                  {.role = look.text.role,
                   .size = look.text.size,
                   .color = ink,
                   .nowrap = true,
                   .ellipsis = Ellipsis::End,
                   .weight = look.text.weight,
                   .family = look_family(t, look.text.family),
                   .flex = 1,
                   .key = label_key},
                  loc);
    // The row itself already carries the label as its accessible name, so the text inside it is
    // given no role, which avoids presenting the same words twice.
    if (Node_Data* d = node_get(t, n)) d->access.role = Role::None;
    return n;
}

// The row's place relative to its tree view, summed from the layout's relative rectangles.
Rect row_in_tree(const Tree& t, Node row, Node tree) {
    // The tree view's own offset is left out, so painting adds its absolute position. A row at y
    // 30 in a branch at y 58 directly under the tree view gives y 88. An empty rectangle comes
    // back when the row is gone or the tree is not among its ancestors.
    const Node_Data* d = node_get(t, row);
    if (!d) return {};
    Rect r{0, 0, d->rect.w, d->rect.h};
    for (Node up = row; const Node_Data* u = node_get(t, up); up = u->parent) {
        if (up == tree) return r;
        r.x += u->rect.x;
        r.y += u->rect.y;
    }
    return {};
}

// Looks at the node's own Hidden flag alone; a hidden ancestor does not count here. A node that no
// longer exists does not show.
bool shows(const Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    return d && !d->has(Node_Flag::Hidden);
}

// A depth-first walk that yields rows from top to bottom. It does not descend into a row, because
// a row's children live in a branch container that follows it as a sibling; that container is not
// a row, so the recursion enters it. A hidden node drops out with everything beneath it.
void collect_rows(const Tree& t, const View_Maps& vm, Node n, std::vector<Node>& out) {
    const Node_Data* d = node_get(t, n);
    for (Node c = d ? d->first : no_node; const Node_Data* cd = node_get(t, c); c = cd->next) {
        if (cd->has(Node_Flag::Hidden)) continue;
        if (vm.tree_rows.contains(c))
            out.push_back(c);
        else
            collect_rows(t, vm, c, out);
    }
}

// Moves the cursor to row i (clamped), shows it and lets the selection follow.
bool move_to(Ui& ui, Node tree, std::span<const Node> rows, std::int64_t i) {
    Tree& t = ui.tree;
    // The rows must not be empty, or the upper bound would fall below the lower one; tree_key
    // returns before this point when there are none. The clamp lets callers pass i + 1 on the last
    // row or a page step past either end.
    i = std::clamp<std::int64_t>(i, 0, std::ssize(rows) - 1);
    Node row = rows[static_cast<std::size_t>(i)];
    tree_set_cursor(ui, tree, row);
    if (const Node_Data* d = node_get(t, row)) scroll_rect_into_view(ui, row, false, d->abs);
    if (const Tree_Row* r = view_maps(t).tree_rows.find(row)) {
        // Moving by keyboard sends on_select where the row has one and falls back to on_click, so
        // a row with just a click message still gets selected by the arrows.
        const Msg_Box& says = r->on_select.empty() ? r->on_click : r->on_select;
        if (!says.empty()) queue_msg(ui, says);
    }
    return true;
}

// Rows a page key moves by: those the scrolling viewport shows minus one, at least 1;
// all of them without a scrolling ancestor.
std::int64_t page_rows(const Ui& ui, Node tree, std::span<const Node> rows, std::int64_t i) {
    const Tree& t = ui.tree;
    std::int64_t n = std::ssize(rows);
    const Node_Data* td = node_get(t, tree);
    Node up = td ? td->parent : no_node;
    // Starts at the tree view's parent, so the scrolling area looked for is one around the tree,
    // and the nearest one decides.
    for (const Node_Data* u = node_get(t, up); u; u = node_get(t, up = u->parent)) {
        if (!u->has(Node_Flag::Scroll_V) && !u->has(Node_Flag::Scroll_H)) continue;
        const Scroll_State* ss = t.scrolls.find(up);
        // i is -1 when no row has the cursor; the height of the first row is then used for the
        // division.
        const Node_Data* row = node_get(t, rows[static_cast<std::size_t>(std::max<std::int64_t>(i, 0))]);
        if (!ss || !row || !(row->rect.h > 0)) return n;
        // A viewport 300 high with rows of 28 shows 10 whole rows, so a page is 9 and one row of
        // context stays in view. A viewport of 50 shows 1 row, and the result is held at 1 so that
        // the key still moves. The finite check has to come before the cast, since converting an
        // infinite value to an integer is undefined.
        float shown = std::trunc(ss->viewport.y / row->rect.h);
        if (!std::isfinite(shown)) return n;
        auto count = static_cast<std::int64_t>(std::max(shown, 0.0f));
        return count - 1 >= 2 ? count - 1 : 1;
    }
    return n;
}

}  // namespace

View_Maps::View_Maps(Tree& t)
    : tree_views(t),
      tree_rows(t),
      tree_branches(t),
      label_keys(t.allocator),
      crumb_widths(t, Map_Phase::Forget),
      charts(t),
      sparklines(t),
      lines(t),
      graphs(t) {}

void View_Maps_Free::operator()(View_Maps* p) const {
    delete p;
}

// Creates the maps on first use, so building code can rely on a reference. Input and painting code
// calls view_maps_find instead, which allocates nothing and returns null while no view has needed
// the maps.
View_Maps& view_maps(Tree& t) {
    if (!t.view_maps) t.view_maps.reset(new View_Maps(t));
    return *t.view_maps;
}

View_Maps* view_maps_find(const Tree& t) {
    return t.view_maps.get();
}

// Resolves the row style on each call: a value set in the theme's tree_row wins, and the rest
// comes from the theme's shared tokens. Building and painting both call it, which keeps the
// painted guides and chevrons in line with the layout.
Tree_Row_Look tree_row_look(const Theme& th) {
    const Tree_Row_Style& s = th.tree_row;
    const Color_Roles& c = th.color;
    Tree_Row_Look l;
    l.min_height = s.min_height.value_or(28);
    // Density moves the height by 4 per step, also when the theme set the height itself: 28 at
    // density -1 becomes 24. A minimum height of 0 is left at 0, so that density does not bring
    // back a minimum the theme switched off.
    if (th.density != 0 && l.min_height > 0) l.min_height = non_negative(l.min_height + 4 * th.density);
    if (s.padding) {
        l.padding = *s.padding;
    } else {
        // Sides run top, right, bottom, left, which is why painting reads the left side as
        // padding[3]. Unlike the height, padding set in the theme is taken as it is, without the
        // density adjustment.
        float xxs = space_of(th, Space_Token::xxs), sm = space_of(th, Space_Token::sm);
        l.padding = density_pad(th, {xxs, sm, xxs, sm});
    }
    l.gap = s.gap.value_or(space_of(th, Space_Token::xs));
    l.radius = s.radius.value_or(th.radius.sm);
    l.indent = s.indent.value_or(16);
    l.chevron_size = s.chevron_size.value_or(16);
    l.icon_size = s.icon_size.value_or(16);
    l.text = {Text_Role::Body, s.text.size.value_or(0), s.text.weight.value_or(th.type.body.weight),
              s.text.family.value_or("")};
    l.ink = s.ink.value_or(c.on_surface);
    l.muted_ink = s.muted_ink.value_or(c.on_surface_muted);
    l.branch_icon_ink = s.branch_icon_ink.value_or(c.accent_text);
    l.chevron_ink =
        s.chevron_ink.value_or(Color{c.on_surface[0], c.on_surface[1], c.on_surface[2], c.on_surface[3] * 0.7f});
    l.guide = s.guide.value_or(c.outline_variant);
    l.selected_fill = s.selected_fill.value_or(c.primary_container);
    l.selected_ink = s.selected_ink.value_or(c.on_primary_container);
    return l;
}

// The 64-bit FNV-1a hash of the label's bytes, with the low bit set so that it is never 0. It
// depends on the label alone, so a row without a key of its own gets a new identity when its label
// changes.
std::uint64_t tree_item_key(std::string_view label) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    if (label.empty()) return h;
    for (unsigned char ch : label) {
        h ^= ch;
        h *= 0x100000001b3ull;
    }
    return h | 1;
}

// Builds the container and leaves its scope open, so the tree_item calls that follow land inside
// it and the caller closes it. Role, flags and the paint hook are set once on creation, while
// options such as on_edit and the indent are refreshed on each build.
Node tree_view(Ui& ui, const Tree_View_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    View_Maps& vm = view_maps(t);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "tree_view");
    if (Node_Data* d = node_get(t, r.n)) {
        if (r.created) {
            d->access.role = Role::Tree;
            d->set(Node_Flag::Focusable);
            // The focus ring goes inside the node because it is drawn around the cursor row by
            // paint_tree_over.
            d->set(Node_Flag::Ring_Inside);
            d->custom()->paint_over = paint_tree_over;
            vm.tree_views[r.n] = {};
        }
        Tree_View_State& s = vm.tree_views[r.n];
        s.on_edit = o.on_edit;
        set_name(t, r.n, o.label);
        float pad = space_size(t.theme.space, o.padding);
        set_layout(t, r.n,
                   {.axis = Axis::Column,
                    .height = o.height,
                    .flex = o.flex,
                    .padding = sides(pad),
                    .gap = 1,
                    .align = Align::Stretch});
        // The resolved indent is kept in the state because tree_item needs it for the branch
        // padding and paint_tree_over for the guide spacing; the two must use the same number.
        s.indent = o.indent.value_or(tree_row_look(t.theme).indent);
        install_hooks(ui);
    }
    scope_open(ui, r.n, loc);
    return r.n;
}

// Builds a row and, when it is open, its branch. True means that the branch's scope has been left
// open: the caller builds the children and closes it. False means that no scope was left open, so
// the caller must neither build children nor close anything.
bool tree_item(Ui& ui, std::string_view label, const Tree_Item_Opts& o, std::source_location loc) {
    Tree& t = ui.tree;
    View_Maps& vm = view_maps(t);
    Row_Place place = row_place(ui, vm);
    Tree_View_State* s = vm.tree_views.find(place.tree);
    if (!s) {
        diag(t, loc, "tree_item outside a tree_view");
        return false;
    }
    std::uint64_t key = o.key;
    if (key == 0) key = unique_label_key(ui, vm, *s, tree_item_key(label), loc);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "tree_item");
    Node_Data* d = node_get(t, r.n);
    if (!d) return false;
    Tree_Row_Look look = tree_row_look(t.theme);
    bool expandable = !o.on_change.empty();
    // A row counts as expandable through its on_change handler; expanded without a handler is
    // ignored and the row is a leaf.
    bool open = expandable && o.expanded;

    if (r.created) d->access.role = Role::Tree_Item;
    d->tag = o.tag;
    set_name(t, r.n, label);
    std::uint16_t states = 0;
    // Expanded and Collapsed are set on expandable rows alone. A leaf has neither, which tells
    // assistive technology that there is nothing to open.
    if (expandable) states |= a11y_state_bit(open ? A11y_State::Expanded : A11y_State::Collapsed);
    if (o.selected) states |= a11y_state_bit(A11y_State::Selected);
    if (o.disabled) states |= a11y_state_bit(A11y_State::Disabled);
    set_states(t, r.n,
               a11y_state_bit(A11y_State::Disabled) | a11y_state_bit(A11y_State::Selected) |
                   a11y_state_bit(A11y_State::Expanded) | a11y_state_bit(A11y_State::Collapsed),
               states);
    if (d->has(Node_Flag::Disabled) != o.disabled) {
        d->put(Node_Flag::Disabled, o.disabled);
        mark_paint_dirty(t, r.n);
    }
    // Touch input raises the row to at least 44 high whatever the theme says, so a look of 28
    // becomes 44. With a pointer the theme's minimum target applies, and a negative one counts as
    // 0.
    float target = t.touch ? std::max(t.theme.min_target, 44.0f) : std::max(t.theme.min_target, 0.0f);
    set_layout(t, r.n,
               {.axis = Axis::Row,
                .min_h = std::max(look.min_height, target),
                .padding = look.padding,
                .gap = look.gap,
                .align = Align::Center});
    Style st = d->style;
    st.bg = o.selected ? look.selected_fill : Color{};
    st.radius = look.radius;
    set_style(t, r.n, st);
    Color ink = o.selected ? look.selected_ink : o.muted ? look.muted_ink : look.ink;
    Color icon_ink = expandable && !o.selected && !o.muted ? look.branch_icon_ink : ink;

    middle_click(ui, r.n, o.on_middle_click);
    register_drag(ui, r.n, o, expandable);

    scope_open(ui, r.n, loc);
    // Leaves get a chevron node too. It paints nothing for them but takes up the same width, so
    // labels at one depth line up.
    Reconciled chev = reconcile_child(ui, Kind_Tag::Custom, chevron_key, loc, "tree_item");
    if (Node_Data* cd = node_get(t, chev.n)) {
        Vec2 size{look.chevron_size, look.chevron_size};
        const Custom_Kind* ck = cd->custom();
        // Replacing the kind marks the layout dirty, so it is done just when the size or painter
        // differs; otherwise each build would force a new layout.
        if (!ck || ck->size != size || ck->paint != paint_tree_chevron) {
            cd->kind = Custom_Kind{.size = size, .paint = paint_tree_chevron};
            mark_layout_dirty(t, chev.n);
        }
        cd->access.role = Role::None;
        cd->tag = o.tag;
        // The expand handler hangs on the chevron, not on the row. That keeps a click on the
        // chevron apart from a click on the row, and tree_toggle finds the handler under the same
        // node.
        change_bool(ui, chev.n, o.on_change);
        set_checked(ui, chev.n, open);
    }
    if (o.icon != Icon::None) icon(ui, o.icon, {.size = look.icon_size, .color = icon_ink, .key = icon_key}, loc);
    row_label(ui, place.tree, label, o, look, ink, loc);
    close_scope(ui);

    Tree_Row* had = vm.tree_rows.find(r.n);
    // This comparison has to come before the stored state is overwritten below. The repaint lets
    // the chevron's animation start towards its new target.
    if (had && had->expanded != open) mark_paint_dirty(t, chev.n);
    Tree_Row& row = vm.tree_rows[r.n];
    row.tree = place.tree;
    row.chevron = expandable ? chev.n : no_node;
    // Cleared on each build and filled in again below if the row is open, so a collapsed row does
    // not point to an old branch.
    row.container = no_node;
    row.depth = place.depth;
    row.expandable = expandable;
    row.expanded = open;
    row.on_click = o.on_click;
    row.on_select = o.on_select;
    row.on_activate = o.on_activate;
    row.on_context = o.on_context;
    if (!open) return false;

    // The row's scope is closed by now, so the branch becomes the row's next sibling, not its
    // child. collect_rows and the depth lookup in row_place depend on that arrangement.
    Reconciled br = reconcile_child(ui, Kind_Tag::Box, key ^ branch_key_mix, loc, "tree_item");
    if (node_live(t, br.n)) {
        set_layout(t, br.n, {.axis = Axis::Column, .padding = {0, 0, 0, s->indent}, .gap = 1, .align = Align::Stretch});
        vm.tree_branches[br.n] = r.n;
        vm.tree_rows[r.n].container = br.n;
    }
    scope_open(ui, br.n, loc);
    return true;
}

std::vector<Node> tree_rows_in_order(const Tree& t, Node tree) {
    std::vector<Node> out;
    if (const View_Maps* vm = view_maps_find(t); vm && vm->tree_views.contains(tree)) collect_rows(t, *vm, tree, out);
    return out;
}

// The one place here that changes the cursor, keeping the accessibility tree's active descendant
// in step with it. The tree view is marked for painting, not the row, because the ring is drawn by
// the tree view's paint_over.
void tree_set_cursor(Ui& ui, Node tree, Node row) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    Tree_View_State* s = vm ? vm->tree_views.find(tree) : nullptr;
    if (!s || s->cursor == row) return;
    s->cursor = row;
    if (Node_Data* d = node_get(t, tree)) d->access.active = row;
    mark_paint_dirty(t, tree);
}

// Asks for a change and does not make it: the handler gets the wanted state, and the row's
// expanded flag changes when a later build passes the new value. False means that the row is a
// leaf or that no handler took the request.
bool tree_toggle(Ui& ui, Node row, bool expanded) {
    View_Maps* vm = view_maps_find(ui.tree);
    const Tree_Row* r = vm ? vm->tree_rows.find(row) : nullptr;
    if (!r || !r->expandable) return false;
    const Handler<bool>* h = input_of(ui).on_change_bool.find(r->chevron);
    return h && handler_send(ui, *h, expanded, r->chevron);
}

bool tree_context_send(Ui& ui, Node tree, Node row, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    const Tree_Row* r = vm ? vm->tree_rows.find(row) : nullptr;
    if (!r || !node_live(t, row)) return false;
    Input_State& in = input_of(ui);
    // The position is stored before the handler runs so that a menu opened in response can be
    // placed there. The cursor moves to the row, but no on_select or on_click is sent, so the
    // application's selection is left as it was.
    in.action_at = pos;
    in.action_at_set = true;
    set_focus(ui, tree, false);
    tree_set_cursor(ui, tree, row);
    return handler_send(ui, r->on_context, static_cast<std::int64_t>(node_get(t, row)->tag), row);
}

bool tree_context_press(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm || vm->tree_rows.empty()) return false;
    // The hit node is often a label or chevron, so this climbs to the nearest row. A disabled row
    // ends the search at once instead of passing the press to something further out.
    for (Node up = hit_test(ui, pos); const Node_Data* d = node_get(t, up); up = d->parent)
        if (const Tree_Row* r = vm->tree_rows.find(up)) {
            if (d->has(Node_Flag::Disabled)) return false;
            return tree_context_send(ui, r->tree, up, pos);
        }
    return false;
}

// Handles the context key for whatever has the focus, in this order: a tree view with its cursor
// row, then a table or icon view, then a plain node with a context message. A tree view without a
// visible cursor row returns false and does not try the others.
bool view_context_key(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Node_Data* f = node_get(t, t.focus);
    if (!f) return false;
    if (const View_Maps* vm = view_maps_find(t))
        if (const Tree_View_State* s = vm->tree_views.find(t.focus)) {
            const Node_Data* row = shows(t, s->cursor) ? node_get(t, s->cursor) : nullptr;
            if (!row) return false;
            const Rect& a = row->abs;
            // The menu goes at mid-height and 24 in from the left, or at the middle of a narrower
            // row: 200 wide gives 24, 30 wide gives 15.
            return tree_context_send(ui, t.focus, s->cursor, {a.x + std::min(a.w / 2, 24.0f), a.y + a.h / 2});
        }
    if (std::optional<Grid_Info> g = grid_of(ui, t.focus)) {
        // A table or an icon view: its context handler with the cursor row, the menu at
        // that row when it is built, else near the view's corner.
        std::int64_t cursor = g->sel ? g->sel->cursor : -1;
        Vec2 at{f->abs.x + 8, f->abs.y + 8};
        for (auto& [row, ref] : in.row_refs) {
            const Node_Data* rd = node_get(t, row);
            if (rd && cursor >= 0 && ref.view == t.focus && ref.index == cursor)
                at = {rd->abs.x + std::min(rd->abs.w / 2, 24.0f), rd->abs.y + rd->abs.h / 2};
        }
        const Handler<std::int64_t>* h = nullptr;
        if (const Table_State* ts = t.tables.find(t.focus))
            h = &ts->on_context;
        else if (const Icon_View_State* is = t.icon_views.find(t.focus))
            h = &is->on.on_context;
        if (!h || h->empty()) return false;
        in.action_at = at;
        in.action_at_set = true;
        return handler_send(ui, *h, cursor, t.focus);
    }
    const Msg_Box* m = in.context_msgs.find(t.focus);
    if (!m || f->has(Node_Flag::Disabled)) return false;
    in.action_at = {f->abs.x + std::min(f->abs.w / 2, 24.0f), f->abs.y + f->abs.h / 2};
    in.action_at_set = true;
    queue_msg(ui, *m);
    return true;
}

Click_Claim tree_row_click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    const Tree_Row* r = vm ? vm->tree_rows.find(n) : nullptr;
    if (!r) return Click_Claim::Pass;
    Tree_View_State* s = vm->tree_views.find(r->tree);
    if (!s) return Click_Claim::Pass;
    Node tree = r->tree;
    set_focus(ui, tree, false);
    // Read before the cursor moves, since afterwards the clicked row is the cursor in any case and
    // a first click would look like a slow second one.
    bool was_cursor = s->cursor == n;
    tree_set_cursor(ui, tree, n);
    double now = t.now_ms;
    // Timed by the button events, as a table's rows are, not by when they are handled.
    double at = input_of(ui).event_ms;
    // Both clicks must fall on the same row, and an event time of 0 never makes a double click.
    // last_click and last_row are overwritten right after this, so the test has to come first.
    bool twice = at > 0 && s->last_row == n && at - s->last_click < row_double_click_ms;
    s->last_click = at;
    s->last_row = n;
    s->rename_pending = false;  // a pending rename waits for no other click
    const Node_Data* d = node_get(t, n);
    if (twice) {
        // When no handler takes the activation, the double click falls through and sends on_click
        // like a single one.
        if (handler_send(ui, r->on_activate, std::int64_t{0}, n)) return Click_Claim::Taken;
    } else if (was_cursor && (d->access.states & a11y_state_bit(A11y_State::Selected)) && !s->on_edit.empty()) {
        s->rename_pending = true;
        s->rename_tag = d->tag;
        s->rename_at = now;
        wake_at(t, tree, now + rename_wake_ms, false);
    }
    if (!r->on_click.empty()) queue_msg(ui, r->on_click);
    return Click_Claim::Taken;
}

void tree_view_tick(Ui& ui) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return;
    for (auto& [n, s] : vm->tree_views) {
        // The clock may not have moved far enough when some other event causes a tick, so the time
        // is checked again and the rename stays pending until it is due.
        if (!s.rename_pending || t.now_ms - s.rename_at < rename_ms) continue;
        // Cleared before sending, so one slow click gives one rename. The tag sent is the one
        // saved at the click, not that of the row the cursor is on now.
        s.rename_pending = false;
        if (node_live(t, n)) handler_send(ui, s.on_edit, static_cast<std::int64_t>(s.rename_tag), n);
    }
}

// Works on the focused tree view and the rows now visible. Returning true claims the key, even
// where nothing moves, as with Left on a top-level leaf; false lets other handling have it.
bool tree_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    Node tree = t.focus;
    Tree_View_State* s = vm ? vm->tree_views.find(tree) : nullptr;
    if (!s) return false;
    std::vector<Node> rows = tree_rows_in_order(t, tree);
    if (rows.empty()) return false;
    auto found = std::ranges::find(rows, s->cursor);
    // -1 means that the cursor is unset or its row is not among the visible ones, for example
    // after its branch closed. The arrow keys then start at the first row.
    std::int64_t i = found == rows.end() ? -1 : found - rows.begin();
    const Tree_Row* cur = i >= 0 ? vm->tree_rows.find(s->cursor) : nullptr;
    std::int64_t n = std::ssize(rows);
    auto row_at = [&](std::int64_t k) { return vm->tree_rows.find(rows[static_cast<std::size_t>(k)]); };
    switch (key) {
        case Key::Enter:
            // Enter and Space give way to a shortcut registered for the same key.
            if (!cur || shortcut_registered(ui, key, mods)) return false;
            if (handler_send(ui, cur->on_activate, std::int64_t{0}, s->cursor)) return true;
            if (cur->on_click.empty()) return false;
            queue_msg(ui, cur->on_click);
            return true;
        case Key::Space:
            if (!cur || shortcut_registered(ui, key, mods) || cur->on_click.empty()) return false;
            queue_msg(ui, cur->on_click);
            return true;
        case Key::Left:
            if (!cur) return move_to(ui, tree, rows, 0);
            if (cur->expandable && cur->expanded) {
                tree_toggle(ui, s->cursor, false);
                return true;
            }
            // The parent is the nearest earlier row of smaller depth. With depths 0, 1, 2, 2 and
            // the cursor on the last, k = 2 is passed over as a sibling and k = 1 is chosen.
            for (std::int64_t k = i - 1; k >= 0; --k)
                if (const Tree_Row* up = row_at(k); up && up->depth < cur->depth) return move_to(ui, tree, rows, k);
            return true;
        case Key::Right:
            if (!cur) return move_to(ui, tree, rows, 0);
            if (cur->expandable && !cur->expanded) {
                tree_toggle(ui, s->cursor, true);
                return true;
            }
            // On an open row Right goes to its first child. The depth check is needed because an
            // open branch can be empty, and the next row would then be a sibling or belong further
            // out.
            if (cur->expandable && i + 1 < n)
                if (const Tree_Row* next = row_at(i + 1); next && next->depth > cur->depth)
                    return move_to(ui, tree, rows, i + 1);
            return true;
        case Key::Up:
            return move_to(ui, tree, rows, i < 0 ? 0 : std::max<std::int64_t>(i - 1, 0));
        case Key::Down:
            return move_to(ui, tree, rows, i < 0 ? 0 : i + 1);
        case Key::Home:
            return move_to(ui, tree, rows, 0);
        case Key::End:
            return move_to(ui, tree, rows, n - 1);
        case Key::Page_Up:
        case Key::Page_Down: {
            // With the cursor on row 12 and a page of 9, Page_Up aims for 3 and Page_Down for 21;
            // move_to clamps a target outside the list.
            std::int64_t from = std::max<std::int64_t>(i, 0), page = page_rows(ui, tree, rows, i);
            return move_to(ui, tree, rows, key == Key::Page_Up ? from - page : from + page);
        }
        case Key::F2:
            if (!cur) return false;
            return handler_send(ui, s->on_edit, static_cast<std::int64_t>(node_get(t, s->cursor)->tag), tree);
        default:
            return false;
    }
}

// Cross-fades two icons as the row opens or closes, e running from 0 for closed to 1 for open. At
// e = 0.25 the right chevron has 75% of the ink's alpha and the down chevron 25%. Near either end
// the nearly invisible icon is skipped, so a row at rest draws one icon.
void paint_tree_chevron(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const View_Maps* vm = view_maps_find(t);
    const Node_Data* row = node_get(t, nd.parent);
    const Tree_Row* r = vm && row ? vm->tree_rows.find(nd.parent) : nullptr;
    if (!r || !r->expandable) return;
    const Theme& th = t.theme;
    float e = anim_target(t, n, Anim_Prop::Value, Easing::Ease_Out, r->expanded ? 1 : 0, th.motion.fast);
    Color ink = tree_row_look(th).chevron_ink;
    float a = ink[3] * t.paint_opacity * (row->has(Node_Flag::Disabled) ? th.state.disabled_alpha : 1.0f);
    Vec2 at{nd.abs.x, nd.abs.y};
    if (e < 0.99f)
        out.cmds.push_back(Draw_Icon{
            .pos = at, .icon = Icon::Chevron_Right, .size = nd.abs.w, .color = {ink[0], ink[1], ink[2], (1 - e) * a}});
    if (e > 0.01f)
        out.cmds.push_back(Draw_Icon{
            .pos = at, .icon = Icon::Chevron_Down, .size = nd.abs.w, .color = {ink[0], ink[1], ink[2], e * a}});
}

// Paints over the rows: the indent guides first, then the focus ring around the cursor row.
// Keyboard focus is on the tree view while the cursor is just a stored node, so the ring has to be
// drawn from here.
void paint_tree_over(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const View_Maps* vm = view_maps_find(t);
    const Tree_View_State* s = vm ? vm->tree_views.find(n) : nullptr;
    if (!s) return;
    const Theme& th = t.theme;
    Tree_Row_Look look = tree_row_look(th);
    float op = t.paint_opacity;
    Color guide = times_alpha(look.guide, op);
    // The x of the first guide, centred under the chevron of a top-level row; the 0.5 is half the
    // line's width. With no tree padding, a row padding of 8 and a chevron of 16 it is 15.5, so
    // the line's middle is at 16.
    float x0 = nd.abs.x + nd.layout.padding[3] + look.padding[3] + look.chevron_size / 2 - 0.5f;
    // The map holds the rows of all tree views in the Ui, hence the check on r.tree. Its order
    // does not matter, since each row draws its own pieces of the guides.
    for (const auto& [row, r] : vm->tree_rows.items) {
        if (r.tree != n || r.depth <= 0 || !shows(t, row)) continue;
        Rect at = row_in_tree(t, row, n);
        // One line for each level above the row: a row of depth 2 with an indent of 16 gets lines
        // at x0 and x0 + 16. The extra 1 in height covers the gap of 1 between rows, so the pieces
        // join into an unbroken line.
        for (std::int64_t p = 0; p < r.depth; ++p)
            out.cmds.push_back(Draw_Rect{.rect = {x0 + static_cast<float>(p) * s->indent, nd.abs.y + at.y, 1, at.h + 1},
                                         .color = guide});
    }
    // The ring appears when focus is meant to be visible and the cursor row still shows; a cursor
    // on a removed or hidden row draws none.
    if (t.focus != n || !t.focus_visible || !shows(t, s->cursor)) return;
    Rect at = row_in_tree(t, s->cursor, n);
    float width = th.focus_ring.width.value_or(2);
    Color ring = th.focus_ring.color.value_or(th.color.focus_ring);
    out.cmds.push_back(Draw_Rect{.rect = {nd.abs.x + at.x, nd.abs.y + at.y, at.w, at.h},
                                 .radius = look.radius,
                                 .border_w = width,
                                 .border = times_alpha(ring, op)});
}

}  // namespace veska
