// The in-window drag's preview after each build: a keyboard drag's dragged node shown at
// its drop place, and the floating preview that follows the drag and names it to screen
// readers.
#include <algorithm>
#include <format>

#include "veska/input/input.hpp"
#include "veska/paint/paint.hpp"
#include "veska/views/view_maps.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// A key no application overlay uses.
constexpr std::uint64_t preview_key = 0xd5a6000000000001ull;

// The preview that is built now (not one fading out).
Node ghost_of(const Tree& t) {
    const Node_Data* root = node_get(t, t.overlay);
    // An earlier preview still fading out can share the key with the current one, so the key alone
    // is not enough to pick it.
    for (Node c = root ? root->first : no_node; const Node_Data* cd = node_get(t, c); c = cd->next)
        if (cd->key == preview_key && !cd->has(Node_Flag::Exiting)) return c;
    return no_node;
}

// Undoes the reordering done by drag_preview_update: src goes back before the sibling it had when
// its home was recorded. The flag is cleared before the checks, so a restore that finds src or its
// home parent gone is not tried again.
void drag_preview_restore(Tree& t, Drag_State& d, Node src) {
    if (!d.preview_moved) return;
    d.preview_moved = false;
    const Node_Data* s = node_get(t, src);
    if (!s || !node_live(t, d.home_parent)) return;
    const Node_Data* next = node_get(t, d.home_next);
    // The old next sibling may have been dropped or moved to another parent since. Then, as when
    // src was the last child, src goes to the end.
    Node before = next && next->parent == d.home_parent ? d.home_next : no_node;
    if (s->parent != d.home_parent || s->next != before) node_insert_before(t, d.home_parent, src, before);
}

bool tree_row(const Tree& t, Node n) { return t.view_maps && t.view_maps->tree_rows.contains(n); }

}  // namespace

// Shows the drop by moving the source among its siblings in the live tree. It runs again for each
// new target, and drag_after_view replays it after a build.
void drag_preview_update(Ui& ui) {
    Tree& t = ui.tree;
    Drag_State& d = input_of(ui).drag_state;
    Node src = t.drag_source;
    Node_Data* s = node_get(t, src);
    if (!d.active || !s) return;
    if (d.target == no_node) {
        if (d.preview_moved) t.drag_over = no_node;  // between targets the last preview holds
        return;
    }
    const Node_Data* tg = node_get(t, d.target);
    // Only a reorder under one parent can be shown this way. A drop on a node has no place between
    // siblings, and tree rows are left where they are; for these an earlier preview is undone.
    bool valid = tg && d.target != src && s->parent != no_node && tg->parent == s->parent &&
                 d.target_pos != Drop_Position::On && !tree_row(t, src) && !tree_row(t, d.target);
    if (!valid) {
        drag_preview_restore(t, d, src);
        return;
    }
    // Home is recorded on the first move only. On later moves the source already stands at a
    // previewed place, and recording that would lose the way back.
    if (!d.preview_moved) {
        d.home_parent = s->parent;
        d.home_next = s->next;
    }
    // With siblings A B C D and A dragged after C, `before` is D and the order becomes B C A D.
    // Dragging C after B gives C itself, which already stands there, so nothing moves.
    Node before = d.target_pos == Drop_Position::Before ? d.target : tg->next;
    if (before != src && s->next != before) node_insert_before(t, s->parent, src, before);
    d.preview_moved = true;
    // Kept for drag_after_view, which needs a place to show again when the drag is between
    // targets.
    d.last_target = d.target;
    d.last_position = d.target_pos;
    t.drag_over = no_node;  // the moved node itself shows the result
}

void drag_preview_restore(Ui& ui) {
    if (ui.input) drag_preview_restore(ui.tree, ui.input->drag_state, ui.tree.drag_source);
}

// Follows the drag between builds by changing the overlay's rule alone. The offset must match the
// one in drag_after_view: a drag at (100, 50) puts the preview at (114, 60) in both.
void drag_move_ghost(Ui& ui) {
    if (!ui.input) return;
    Tree& t = ui.tree;
    Node g = ghost_of(t);
    Overlay_Rule* rule = t.overlay_rules.find(g);
    if (!rule) return;
    const Vec2 pos = ui.input->drag_state.pos;
    rule->at = {pos.x + 14, pos.y + 10};
    mark_layout_dirty(t, g);
}

void drag_ghost_damage(Tree& t) {
    Node g = ghost_of(t);
    const Node_Data* gd = node_get(t, g);
    if (gd && gd->abs.w > 0 && gd->abs.h > 0) damage_add(t, paint_bounds(t, g, 0));
}

void drag_ghost_badge(Ui& ui, const Theme& th, Vec2 offset, std::source_location loc) {
    const Drag_State& d = input_of(ui).drag_state;
    Node b = box(ui, {.bg = th.color.primary, .radius = th.radius.full}, loc);
    Node_Data* bd = node_get(ui.tree, b);
    if (!bd) return;
    Layout_Props l{.axis = Axis::Row, .offset = offset, .min_w = 18, .min_h = 18,
                   .padding = {0, space_of(th, Space_Token::xs), 0, space_of(th, Space_Token::xs)},
                   .align = Align::Center, .justify = Justify::Center};
    set_layout(ui.tree, b, l);
    scope_open(ui, b, loc);
    Node n = text(ui, std::format("{}", d.count), {.role = Text_Role::Label, .color = th.color.on_primary}, loc);
    // The number is decoration within the preview, whose overlay node carries the spoken name.
    if (Node_Data* nd = node_get(ui.tree, n)) nd->access.role = Role::None;
    end(ui, loc);
}

// Paints the preview as a copy of the source. The source's id travels in the preview's tag, and
// the shift is the distance between the two: a source at (40, 200) and a preview at (114, 60) give
// (74, -140).
void paint_drag_mirror(Tree& t, Node, Node_Data& nd, Layer& out) {
    Node src{nd.tag};
    const Node_Data* s = node_get(t, src);
    if (!s || !s->has(Node_Flag::Layer)) return;
    // The source's painted layer again, three quarters opaque, as it stands at rest.
    out.cmds.push_back(Draw_Layer{src, 0.75f, {nd.abs.x - s->abs.x, nd.abs.y - s->abs.y}, true});
}

void drag_after_view(Ui& ui) {
    if (!ui.input) return;
    Tree& t = ui.tree;
    Drag_State& d = ui.input->drag_state;
    // 1. The build put the dragged node back where the view declares it: preview it again.
    if (d.preview_moved) {
        // Cleared first so that the update records home afresh from the order just built. If the
        // target no longer fits, the restore then finds nothing to undo.
        d.preview_moved = false;
        if (d.target != no_node) {
            drag_preview_update(ui);
        } else {
            // The update reads its target from the drag state, so the last one is lent to it for
            // the call and taken out again. The drag itself stays without a target.
            Drop_Position saved = d.target_pos;
            d.target = d.last_target;
            d.target_pos = d.last_position;
            drag_preview_update(ui);
            d.target = no_node;
            d.target_pos = saved;
        }
    }
    // 2. The floating preview, while this window shows the drag.
    if (!d.active || d.external) return;
    const Theme& th = t.theme;
    auto [n, created] = overlay_begin(ui, preview_key);
    Node_Data* nd = node_get(t, n);
    // Outside the build the preview's scope is the only one open: it is closed as such.
    if (!nd) {
        close_scope(ui);
        return;
    }
    // The node is kept from build to build under its key, so these are set only once.
    if (created) {
        nd->access.role = Role::Status;
        nd->access.live = Live::Polite;
        nd->set(Node_Flag::Hit_Transparent);
        nd->style.enter = {Transition_Kind::Fade_Scale, th.motion.fast, Easing::Ease_Out, false};
        nd->style.exit = {Transition_Kind::Fade, th.motion.fast, Easing::Ease_Out, false};
    }
    set_name(t, n,
             d.keyboard ? std::format("Picked up {}. Move to a target and press Ctrl+V to drop, Escape to cancel.",
                                      d.label)
                        : std::format("Dragging {}", d.label));
    t.overlay_rules[n] = Overlay_Rule{.fixed = true, .at = {d.pos.x + 14, d.pos.y + 10}};
    const Node_Data* src = node_get(t, t.drag_source);
    if (d.handed_out) {
        // Out of the window: nothing shows, the announcement stays.
        nd->kind = Box_Kind{};
        Style none{};
        none.opacity = 0;
        set_style(t, n, none);
        set_layout(t, n, {});
    } else if (src && src->has(Node_Flag::Layer) && src->abs.w > 0 && src->abs.h > 0) {
        Style st = nd->style;
        st.bg = {};
        st.radius = th.radius.md;
        st.border_w = 0;
        st.border = th.color.outline_variant;
        // Undoes the zero opacity left from a time when the drag was out of the window.
        st.opacity = 1;
        st.shadow = {};
        set_style(t, n, st);
        nd->tag = std::uint64_t(t.drag_source);
        // How far the source's painting reaches past its rectangle, its own move aside.
        Node_Data& sd = *node_get(t, t.drag_source);
        // paint_bounds reads the node as it stands, so the move is zeroed for this one call and
        // must be put back right after.
        Vec2 moving = sd.move_from;
        sd.move_from = {};
        Rect pb = paint_bounds(t, t.drag_source, 4);
        sd.move_from = moving;
        const Rect a = sd.abs;
        // The largest reach on any side. A source at (10, 10) sized 100 by 40 with bounds at (4,
        // 8) sized 112 by 50 reaches 6 left, 2 up, 6 right and 8 down, so 8.
        float over = std::max({0.0f, a.x - pb.x, a.y - pb.y, pb.x + pb.w - (a.x + a.w), pb.y + pb.h - (a.y + a.h)});
        nd->kind = Custom_Kind{.size = {0, 0}, .paint = paint_drag_mirror, .overhang = over};
        set_layout(t, n, {.axis = Axis::Stack, .width = a.w, .height = a.h});
        if (d.count >= 2)
            drag_ghost_badge(ui, th, {a.w - space_of(th, Space_Token::md), -space_of(th, Space_Token::xs)});
    } else {
        Style st = nd->style;
        st.bg = th.color.surface_high;
        st.radius = th.radius.md;
        st.border_w = 1;
        st.border = th.color.outline_variant;
        st.opacity = 0.94f;
        st.shadow = th.elev.mid;
        set_style(t, n, st);
        // An earlier build may have left the mirror's painter here, when the source still had a
        // layer.
        if (!std::holds_alternative<Box_Kind>(nd->kind)) nd->kind = Box_Kind{};
        float xs = space_of(th, Space_Token::xs), md = space_of(th, Space_Token::md);
        set_layout(t, n, {.axis = Axis::Row, .max_w = 280, .padding = {xs, md, xs, md}, .gap = xs,
                          .align = Align::Center});
        if (d.icon != Icon::None) icon(ui, d.icon, {.size = 16, .color = th.color.accent_text});
        Node label = text(ui, d.label, {.role = Text_Role::Label, .nowrap = true, .ellipsis = Ellipsis::End});
        // The label is already part of the overlay's name, so its text takes no role of its own.
        if (Node_Data* ld = node_get(t, label)) ld->access.role = Role::None;
        if (d.count >= 2) drag_ghost_badge(ui, th, {0, 0});
    }
    close_scope(ui);
}

}  // namespace veska
