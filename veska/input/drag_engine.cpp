// The drag and drop engine of one window: a press on a drag source that moves far enough
// becomes a drag; the drop target and position under the pointer are found and told,
// resting places fire, scroll areas scroll near their edges, and the release delivers the
// drop. A cancelled pointer drag flies back to its source before it ends.
#include <algorithm>
#include <cmath>
#include <limits>

#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/views/selection.hpp"
#include "veska/views/view_maps.hpp"

namespace veska {

namespace {

// Compared on each axis by itself in drag_pointer_move, not as a straight-line distance.
constexpr float start_distance = 6;  // pixels the pointer moves before a press becomes a drag
constexpr float rest_slop = 4;       // pixels the pointer may wander while it rests
constexpr double rest_ms = 700;
constexpr double snap_ms = 220;
constexpr double frame_ms = 16;
// A band of 28 pixels along each edge scrolls by 10 pixels a turn. With a turn every frame_ms,
// that comes to about 625 pixels a second.
constexpr float scroll_edge = 28, scroll_step = 10;
constexpr Vec2 ghost_offset{14, 10};

// The one record of a window's drag. A press sets armed, enough movement turns that into active, a
// cancelled pointer drag adds returning while it flies back, and drag_finish empties the whole
// record. drag_begin also starts from an emptied record, so what must survive it is saved there by
// hand.
Drag_State& state(Ui& ui) {
    return input_of(ui).drag_state;
}

// An empty accepts takes every kind; otherwise the two names must be equal.
bool accepts_kind(std::string_view accepts, std::string_view kind) {
    return accepts.empty() || accepts == kind;
}

// Climbs from n towards the root. A dead n gives false at once, even when a and n are the same
// node.
bool is_ancestor_or_self(const Tree& t, Node a, Node n) {
    for (; node_live(t, n); n = node_get(t, n)->parent)
        if (n == a) return true;
    return false;
}

// A free-placement icon view that takes drops of its own tiles.
bool places(Ui& ui, Node view) {
    // The lookup gives null for a node with no icon view state, so ordinary containers are turned
    // down here too.
    const Icon_View_State* s = ui.tree.icon_views.find(view);
    return s && s->placed && !s->on.on_place.empty();
}

// The two-key case has to be tested first: with Shift and Ctrl both down, the Ctrl line below
// would otherwise answer Copy.
platform::Drag_Action action_of(Mods m) {
    if (m.has(Mod::Alt) || (m.has(Mod::Shift) && m.has(Mod::Ctrl))) return platform::Drag_Action::Ask;
    if (m.has(Mod::Ctrl)) return platform::Drag_Action::Copy;
    if (m.has(Mod::Shift)) return platform::Drag_Action::Move;
    return platform::Drag_Action::Default;
}

// The node may have gone with a rebuild since the drag last noted it, so a dead one is passed
// over.
void repaint(Tree& t, Node n) {
    if (node_live(t, n)) mark_paint_dirty(t, n);
}

}  // namespace

// Turns a window position into one relative to the node's top left corner: (50, 40) over a node at
// (30, 10) gives (20, 30). A node that no longer exists leaves the position as it was.
Vec2 node_local(Ui& ui, Node n, Vec2 p) {
    const Node_Data* d = node_get(ui.tree, n);
    return d ? Vec2{p.x - d->abs.x, p.y - d->abs.y} : p;
}

// The nearest source going upwards wins, so a source nested in another is dragged by itself. In
// the loop d holds the data of n: n steps to the parent in the body and d follows in the loop
// header.
Node drag_source_of(Ui& ui, Node n) {
    const Drag_Registry& r = input_of(ui).drag;
    for (const Node_Data* d = node_get(ui.tree, n); d; d = node_get(ui.tree, d->parent)) {
        if (r.sources.contains(n)) return n;
        n = d->parent;
    }
    return no_node;
}

// Fills the drag state from the source's registration and returns false, with nothing changed,
// when the source is not registered or no longer exists. src is passed by value, so a caller may
// hand in the state's own source field although the state is reset below.
bool drag_begin(Ui& ui, Node src, bool keyboard) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Drag_Source* s = in.drag.sources.find(src);
    const Node_Data* sd = node_get(t, src);
    if (!s || !sd) return false;
    Drag_State& d = in.drag_state;
    // The reset on the next line would lose where the press happened and where the pointer is, so
    // both are carried across it.
    Vec2 press_at = d.press_at, at = d.pos;
    d = {};
    d.press_at = press_at;
    d.pos = at;
    d.kind = s->kind;
    d.label = node_label(ui, src);
    d.icon = node_icon(ui, src);
    d.source = src;
    d.tag = s->tag;
    // Keeps the 64-bit count within 1 and the largest int before narrowing it: 0 becomes 1, and a
    // count too big for an int is capped instead of wrapping round.
    d.count = static_cast<int>(std::clamp<std::int64_t>(s->count, 1, std::numeric_limits<int>::max()));
    d.active = true;
    d.keyboard = keyboard;
    d.files_of = s->files;
    d.files_out = s->files_out;
    d.user = s->user;
    if (auto ti = node_theme_icon(ui, src)) {
        d.theme_icon_name = ti->name;
        d.theme_icon_dir = ti->dir;
        // The theme icon's fallback fills in just when the node has no icon of its own.
        if (d.icon == Icon::None) d.icon = ti->fallback;
    }
    Node_Picture pic = node_picture(ui, src);
    d.picture = pic.image;
    d.picture_size = pic.size;
    // The paths live in the arena, which ends with this block, so each one is copied into the
    // state as a string of its own.
    if (d.files_of) {
        std::pmr::monotonic_buffer_resource arena;
        for (const std::pmr::string& f : d.files_of(d.user, d.tag, d.count, &arena)) d.files.emplace_back(f);
    }
    // A handler on the source itself comes first. Failing that, a row uses the handler of the view
    // it belongs to. The handler is copied, so the end of the drag does not depend on the
    // registration still being there.
    if (const Handler<Drop>* h = in.drag.drag_out_handlers.find(src)) {
        d.drag_out = *h;
    } else if (const Row_Ref* row = in.row_refs.find(src)) {
        if (const Handler<Drop>* vh = in.drag.drag_out_handlers.find(row->view)) d.drag_out = *vh;
    }
    // A keyboard drag has no pointer position, so it starts at the middle of its source: x 100 and
    // width 40 give 120.
    if (keyboard) d.pos = {sd->abs.x + sd->abs.w / 2, sd->abs.y + sd->abs.h / 2};
    // drag_finish finds the node through t.drag_source to undo the layer set on the next line.
    t.drag_source = src;
    set_layer(t, src, true);
    mark_paint_dirty(t, src);
    view_dirty(ui);
    return true;
}

// Finds where a drop at pos would go. It climbs from the node under the pointer to the first one
// that takes this kind of drag, then picks Before, On or After from how far along that node the
// pointer is. Gives an empty spot when nothing on the way up takes it.
Drop_Spot drop_target_at(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Drag_State& d = in.drag_state;
    // A drag from outside has no source node in this tree, so it can't count as a tile moved
    // within its own view.
    const Node source_view = d.active && !d.external ? icon_view_of(ui, d.source) : no_node;
    Node target{};
    for (Node c = hit_test(ui, pos); const Node_Data* cd = node_get(t, c); c = cd->parent) {
        // Over the dragged node that the live preview moved, the drop goes where the
        // preview shows it, not to the container around it.
        if (c == d.source && d.preview_moved && node_live(t, d.last_target)) return {d.last_target, d.last_position};
        // The dragged node can't be dropped on itself, but the nodes around it are still tried.
        if (c == d.source) continue;
        // A registration without a handler does not stop the climb, so a target further up can
        // still take the drop.
        if (const Drop_Target* dt = in.drag.drops.find(c);
            dt && accepts_kind(dt->accepts, d.kind) && in.drag.drop_handlers.contains(c)) {
            target = c;
            break;
        }
        // Tiles moved within their own free-placement view.
        if (source_view != no_node && c == source_view && places(ui, c)) {
            target = c;
            break;
        }
    }
    const Node_Data* td = node_get(t, target);
    if (!td) return {};
    const Drop_Target* dt = in.drag.drops.find(target);
    // An icon view reached through the free-placement case may have no drop registration; it then
    // takes drops on itself and has no edges.
    const Drop_Positions p = dt ? dt->positions : drop_bit(Drop_Position::On);
    const bool on = p & drop_bit(Drop_Position::On), before = p & drop_bit(Drop_Position::Before),
               after = p & drop_bit(Drop_Position::After);
    if (!before && !after) return {target, Drop_Position::On};
    const Node_Data* parent = node_get(t, td->parent);
    // Children laid out in a row or wrapped are compared by x, and others by y, so Before and
    // After follow the direction in which the siblings run.
    const bool across = parent && (parent->layout.axis == Axis::Row || parent->layout.axis == Axis::Wrap);
    const float along = across ? pos.x - td->abs.x : pos.y - td->abs.y;
    // The minimum of 1 keeps a node of zero size from causing a division by zero.
    const float f = along / std::max(across ? td->abs.w : td->abs.h, 1.0f);
    // With On allowed, each edge zone is a quarter of the node; without it the two edges share the
    // node in halves. For a height of 40 with all three allowed, 8 pixels down is 0.2 and gives
    // Before, 20 gives On, and 32 is 0.8 and gives After.
    const float th = on ? 0.25f : 0.5f;
    if (before && f < th) return {target, Drop_Position::Before};
    if (after && f > 1 - th) return {target, Drop_Position::After};
    if (on) return {target, Drop_Position::On};
    // Reached when On is not allowed and no edge zone matched: the exact middle when both edges
    // are allowed, or the far half when one is. With After alone, a pointer at 0.3 still gives
    // After.
    return {target, after ? Drop_Position::After : Drop_Position::Before};
}

// Makes target and position the current drop spot. Both the old and the new node are repainted,
// and a call that changes nothing returns early, so it can be made on every move.
void drag_set_target(Ui& ui, Node target, Drop_Position position) {
    Tree& t = ui.tree;
    Drag_State& d = state(ui);
    if (target == d.target && position == d.target_pos) return;
    repaint(t, d.target);
    d.target = target;
    d.target_pos = position;
    if (Node_Data* td = node_get(t, target)) td->set(Node_Flag::Drop_Target);
    // A target that is the source or contains it is not shown as dragged over, though d.target
    // still holds it.
    const bool shows = target != no_node && !is_ancestor_or_self(t, target, d.source);
    t.drag_over = shows ? target : no_node;
    t.drag_over_pos = position;
    repaint(t, target);
    drag_preview_update(ui);
}

// Tells the node under the drag about it, after first telling the previous node that the drag has
// left. Unlike drag_set_target it does not stop when the target is unchanged, so the same node
// hears every move. Passing no_node just sends the leave.
void drag_over_tell(Ui& ui, Node target, Vec2 pos) {
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    auto tell = [&](Node n, bool left) {
        const Handler<Drag_Over>* h = in.drag.over_handlers.find(n);
        if (!h) return;
        // Sending from a copy means the call does not rely on the entry in the handler table
        // staying in place.
        Handler<Drag_Over> copy = *h;
        handler_send(ui, copy,
                     Drag_Over{.at = node_local(ui, n, pos),
                               .kind = d.kind,
                               .tag = d.tag,
                               .count = d.count,
                               .mods = in.key_mods,
                               .left = left},
                     n);
    };
    if (d.told != no_node && d.told != target) tell(d.told, true);
    d.told = target;
    if (target != no_node) tell(target, false);
}

// Looks for a resting place separately from the drop target, so a node that takes no drops can
// still react to a drag held over it.
Node rest_target_at(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Drag_State& d = in.drag_state;
    for (Node c = hit_test(ui, pos); const Node_Data* cd = node_get(t, c); c = cd->parent) {
        if (c == d.source) continue;
        const Rest_Target* rt = in.drag.rests.find(c);
        if (rt && accepts_kind(rt->accepts, d.kind) && in.drag.rest_handlers.contains(c)) return c;
    }
    return no_node;
}

// Arms a drag on the nearest source, without starting it. A drag still flying back is ended on the
// spot and a keyboard drag is ended without a drop, while a press during a pointer drag is
// swallowed. With no source above n, the icon view gets the press for its tiles.
bool drag_press(Ui& ui, Node n, Vec2 pos) {
    Drag_State& d = state(ui);
    if (d.returning) drag_finish(ui, false);
    if (d.active) {
        if (!d.keyboard) return true;
        drag_finish(ui, false);
        if (d.active) return true;
    }
    Node src = drag_source_of(ui, n);
    if (src == no_node) return icon_view_drag_press(ui, n, pos);
    d.armed = true;
    d.source = src;
    d.press_at = d.pos = pos;
    return true;
}

// Returns 1 when a running drag used the move and -1 when it did not. With neither a press nor a
// drag here, the icon view's answer is passed on.
int drag_pointer_move(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    if (!d.armed && !d.active) return icon_view_drag_move(ui, pos);
    if (d.armed) {
        if (!in.buttons.has(Mouse_Button::Left)) {  // the press's release went elsewhere
            d = {};
            return -1;
        }
        // Moving 5 right and 5 down is still a press; 6 right alone starts the drag.
        if (std::abs(pos.x - d.press_at.x) < start_distance && std::abs(pos.y - d.press_at.y) < start_distance)
            return -1;
        d.armed = false;
        // The source may have been removed or lost its registration since the press; then the
        // press is forgotten.
        if (!drag_begin(ui, d.source, false)) {
            d = {};
            return -1;
        }
        // Takes the pressed look off the node, since the press has now become a drag.
        if (Node_Data* pd = node_get(t, in.pressed)) {
            pd->clear(Node_Flag::Pressed);
            mark_paint_dirty(t, in.pressed);
        }
        in.pressed = no_node;  // the release is a drop, not a click
    }
    if (d.keyboard || d.returning) return -1;
    d.pos = pos;
    // The rest timer starts again unless it is running and the pointer is within the slop of
    // rest_at. The distance is taken from where the rest began and not from the last move, so a
    // slow drift adds up: from (100, 100), a move to (103, 104) keeps the timer and one to (105,
    // 100) restarts it.
    if (!(d.rest_due != 0 && std::abs(pos.x - d.rest_at.x) <= rest_slop &&
          std::abs(pos.y - d.rest_at.y) <= rest_slop)) {
        d.rest_at = pos;
        d.rest_node = no_node;
        d.rest_epoch = 0;
        d.rest_fired = false;
        d.rest_due = t.now_ms + rest_ms;
        // A pointer at rest sends no moves, so a wake is asked for to let drag_turn see that the
        // time is up.
        wake_at(t, t.root, d.rest_due, false);
    }
    drag_move_ghost(ui);
    // Past the window's edge a drag of files goes on as the platform's drag.
    const Vec2 size = t.viewport;
    // A viewport side of zero is left out of the test; otherwise every position would lie beyond
    // it.
    const bool outside =
        pos.x < 0 || pos.y < 0 || (size.x > 0 && pos.x > size.x) || (size.y > 0 && pos.y > size.y);
    // If the platform does not take the drag, it carries on below as a drag inside the window.
    if (outside && !d.handed_out && d.files_of && drag_leave_window(ui)) return 1;
    Drop_Spot spot = drop_target_at(ui, pos);
    drag_over_tell(ui, spot.target, pos);
    drag_set_target(ui, spot.target, spot.position);
    return 1;
}

// Returns true when the release belonged to a drag. False leaves it to be handled as an ordinary
// one.
bool drag_release(Ui& ui, Vec2 pos) {
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    if (!d.armed && !d.active) return icon_view_drag_release(ui, pos);
    if (d.armed) {
        d = {};
        return false;  // the pointer never moved far enough: an ordinary click
    }
    // A keyboard drag is not dropped by the mouse.
    if (d.keyboard) return false;
    if (d.returning) return true;
    Drop_Spot spot = drop_target_at(ui, pos);
    // When the live preview has already moved the node, a release over a gap goes to the spot the
    // preview last showed instead of cancelling.
    if (spot.target == no_node && d.preview_moved && d.last_target != no_node) spot = {d.last_target, d.last_position};
    if (spot.target == no_node) {
        drag_cancel(ui);
        return true;
    }
    drag_drop(ui, spot.target, spot.position, in.key_mods, action_of(in.key_mods), pos);
    return true;
}

// Delivers the drop to the target and then ends the drag. Without a position it uses a point
// inside the target, at half its width but at most 24 pixels in, and at half its height: a node
// 200 by 40 gives (24, 20) from its corner, one 30 wide gives 15 across.
void drag_drop(Ui& ui, Node target, Drop_Position position, Mods mods, platform::Drag_Action action,
               std::optional<Vec2> at) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    const Node_Data* td = node_get(t, target);
    Vec2 p = at ? *at : td ? Vec2{td->abs.x + std::min(td->abs.w * 0.5f, 24.0f), td->abs.y + td->abs.h * 0.5f} : Vec2{};
    // Tiles dropped within their own free-placement view land on cells.
    if (!d.external) {
        Node view = icon_view_of(ui, target);
        const Icon_View_State* s = view != no_node ? t.icon_views.find(view) : nullptr;
        // For such tiles the tag serves as the item's index, so it must lie within the cells
        // before it is used as one.
        if (s && places(ui, view) && view == icon_view_of(ui, d.source) &&
            d.tag < static_cast<std::uint64_t>(s->cells.size())) {
            const auto lead = static_cast<std::int64_t>(d.tag);
            std::vector<std::int64_t> items;
            // Dragging a selected tile takes the whole selection along, in index order; dragging
            // an unselected one moves that tile alone.
            if (s->sel && selection_contains(*s->sel, lead)) {
                for (std::int64_t i = 0; i < s->count; ++i)
                    if (selection_contains(*s->sel, i)) items.push_back(i);
            } else {
                items.push_back(lead);
            }
            icon_view_drop(ui, view, items, lead, p);
            // The icon view has handled the drop, so the return below skips the target's drop
            // handler.
            drag_finish(ui, true);
            return;
        }
    }
    if (const Handler<Drop>* h = in.drag.drop_handlers.find(target)) {
        Handler<Drop> on_drop = *h;
        // action_at holds the window position, while the at field of the Drop is relative to the
        // target.
        in.action_at = p;
        in.action_at_set = true;
        handler_send(ui, on_drop,
                     Drop{.kind = d.kind,
                          .tag = d.tag,
                          .count = d.count,
                          .position = position,
                          .source = d.external ? no_node : d.source,
                          .files = d.files,
                          .background = in.drag.grids.contains(target),
                          .action = action,
                          .mods = mods,
                          .at = node_local(ui, target, p)},
                     target);
    }
    // Comes after the send, because the Drop is built from the state that this empties.
    drag_finish(ui, true);
}

// Starts the flight back when a pointer drag is active, its source still exists and reduced motion
// is off. In every other case the drag ends at once.
bool drag_cancel(Ui& ui) {
    Tree& t = ui.tree;
    Drag_State& d = state(ui);
    const Node_Data* sd = node_get(t, d.source);
    if (d.active && !d.keyboard && !t.theme.motion.reduce && sd) {
        drag_preview_restore(ui);
        drag_set_target(ui, no_node, Drop_Position::On);
        // The drag stays active during the flight; drag_turn moves it and finishes it.
        d.returning = true;
        d.snap_from = d.pos;
        d.snap_to = {sd->abs.x - ghost_offset.x, sd->abs.y - ghost_offset.y};
        d.snap_start = t.now_ms;
        // Asks for the first frame; drag_turn then asks for each next one.
        wake_at(t, t.root, t.now_ms + frame_ms, false);
        return true;
    }
    return drag_finish(ui, false);
}

// The common end of a drag, dropped or not. Returns false when there was nothing to end. The steps
// before the reset need the state: the last told node gets its leave with the drag's kind and tag,
// and the target is repainted.
bool drag_finish(Ui& ui, bool dropped) {
    Tree& t = ui.tree;
    Drag_State& d = state(ui);
    if (!d.active && !d.armed) return false;
    if (dropped)
        d.preview_moved = false;  // the moved node stays until the application's next view decides
    else
        drag_preview_restore(ui);
    drag_over_tell(ui, no_node, d.pos);
    drag_set_target(ui, no_node, Drop_Position::On);
    // The source may have disappeared during the drag, and then there is no layer to take back.
    if (node_live(t, t.drag_source)) {
        set_layer(t, t.drag_source, false);
        mark_paint_dirty(t, t.drag_source);
    }
    t.drag_source = no_node;
    d = {};
    view_dirty(ui);
    return true;
}

// Does the work of a running drag that no pointer event brings: flying back, firing rests,
// scrolling near edges, and letting go of nodes that have disappeared.
void drag_turn(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    if (!d.active) return;
    // What was forgotten with the last build.
    if (!node_live(t, d.source)) {
        if (d.returning || d.keyboard) {  // nothing to fly back to, or to drop from
            drag_finish(ui, false);
            return;
        }
        // A pointer drag outlives its source, since drag_begin copied its kind, tag and files into
        // the state. What referred to the node itself is cleared.
        d.source = t.drag_source = no_node;
        d.picture = nullptr;
        d.preview_moved = false;
    }
    if (d.target != no_node && !node_live(t, d.target)) d.target = t.drag_over = no_node;
    const double now = t.now_ms;
    if (d.returning) {
        // The source can move during the flight, so the end point is worked out again each turn.
        if (const Node_Data* sd = node_get(t, d.source))
            d.snap_to = {sd->abs.x - ghost_offset.x, sd->abs.y - ghost_offset.y};
        // f goes from 0 to 1 over snap_ms, and the cubic curve makes the flight fast at first and
        // slow at the end: after 110 of the 220 ms, f is 0.5 and e is 0.875.
        double f = std::clamp((now - d.snap_start) / snap_ms, 0.0, 1.0);
        float e = static_cast<float>(1 - std::pow(1 - f, 3));
        d.pos = {d.snap_from.x + e * (d.snap_to.x - d.snap_from.x), d.snap_from.y + e * (d.snap_to.y - d.snap_from.y)};
        drag_move_ghost(ui);
        if (f >= 1)
            drag_finish(ui, false);
        else
            wake_at(t, t.root, now + frame_ms, false);
        return;
    }
    if (d.keyboard) {
        keyboard_drag_turn(ui);
        return;
    }
    if (!in.pointer_in) return;
    if (d.rest_due != 0) {
        Drop_Spot spot = drop_target_at(ui, d.pos);  // targets follow a changed view
        drag_set_target(ui, spot.target, spot.position);
        // A turn can come early for some other reason, so the wake for the rest is asked for
        // again.
        if (now < d.rest_due) {
            // Fires once the pointer has rested long enough. With repeat set, the same node fires
            // again when another interval has passed and ui.epoch has changed; without it,
            // rest_fired blocks more until the pointer moves on. If no resting place is found, the
            // due time stays in the past and later turns look again.
            wake_at(t, t.root, d.rest_due, false);
        } else if (Node r = rest_target_at(ui, d.pos);
                   r != no_node && !d.rest_fired && (r != d.rest_node || ui.epoch != d.rest_epoch)) {
            d.rest_node = r;
            d.rest_epoch = ui.epoch;
            d.rest_due = now + rest_ms;
            // Neither lookup can give null here, as rest_target_at has just required both entries.
            if (!in.drag.rests.find(r)->repeat) d.rest_fired = true;
            Handler<Drag_Rest> on_rest = *in.drag.rest_handlers.find(r);
            handler_send(ui, on_rest,
                         Drag_Rest{.at = node_local(ui, r, d.pos),
                                   .kind = d.kind,
                                   .tag = d.tag,
                                   .count = d.count,
                                   .mods = in.key_mods},
                         r);
        }
    }
    // Scroll areas scroll while the drag is near their edges.
    for (Node c = hit_test(ui, d.pos); const Node_Data* cd = node_get(t, c); c = cd->parent) {
        // The nearest scrolling area decides alone: the break ends the climb even when it has
        // nothing to scroll.
        const bool v = cd->has(Node_Flag::Scroll_V), h = cd->has(Node_Flag::Scroll_H);
        if (!v && !h) continue;
        const Rect a = cd->abs;
        // For an area from 100 to 400, a pointer at 380 is past 372 and steps +10, and one at 120
        // is before 128 and steps -10. Where the two bands overlap in a small area, the far edge
        // wins.
        auto step = [](float p, float lo, float hi) {
            return p > hi - scroll_edge ? scroll_step : p < lo + scroll_edge ? -scroll_step : 0.0f;
        };
        Vec2 by{h ? step(d.pos.x, a.x, a.x + a.w) : 0, v ? step(d.pos.y, a.y, a.y + a.h) : 0};
        // The next frame is asked for while scroll_by returns true, so scrolling goes on under a
        // still pointer and stops when it returns false.
        if ((by.x != 0 || by.y != 0) && scroll_by(ui, c, by)) wake_at(t, t.root, now + frame_ms, false);
        break;
    }
}

// Connects the engine to the window's input: press, move and release have hooks of their own,
// while drag_turn and drag_key go into the slots that their enumerators name.
void drag_engine_install(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.drag_press = drag_press;
    hk.drag_pointer_move = drag_pointer_move;
    hk.drag_release = drag_release;
    hk.after[static_cast<std::size_t>(After_Step::Drag)] = drag_turn;
    hk.pre_keys[static_cast<std::size_t>(Pre_Key::Drag)] = drag_key;
}

}  // namespace veska
