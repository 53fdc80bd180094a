// The node-graph editor's gestures and keys: a press starts a wire, a drag, a cut or a
// pan; motion carries it on wherever the pointer goes; the release ends it; the keys
// walk, move, activate and delete boxes and pan and zoom the canvas.
#include <algorithm>

#include "veska/input/input.hpp"
#include "veska/views/graph.hpp"

namespace veska {

namespace {

// Turns presses, motion and keys into graph events and into changes of the editor's own view.
// graph_press chooses one gesture from what lies under the pointer and records it in the
// Graph_State; graph_pointer carries it on from those fields and graph_release clears them. Moves,
// connections, cuts and deletions are only sent through graph_send, so the kept graph stays as it
// is until a build brings a new one. Pan, zoom and cursor are changed here directly.
constexpr float zoom_min = 0.25f, zoom_max = 3, zoom_step = 1.2f, key_pan_px = 32, key_move = 8;

// The right and bottom edges are excluded, so a point on the border between two adjoining editors
// belongs to one of them.
bool takes_press(const Node_Data& d, Vec2 p) {
    const Rect& r = d.abs;
    return !d.has(Node_Flag::Inert) && !d.has(Node_Flag::Hidden) && !d.has(Node_Flag::Disabled) && p.x >= r.x &&
           p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

void describe(Tree& t, Node n, const Graph_State& s) {
    set_describe(t, n, graph_summary(s));
}

// The editors, collected first: sending may not disturb the walk.
std::vector<Node> editors(const View_Maps& vm) {
    std::vector<Node> out;
    for (const auto& [n, s] : vm.graphs.items) out.push_back(n);
    return out;
}

// Gives -1 when the box is gone, as can happen to the cursor after a build.
std::int64_t index_of(const Graph_State& s, std::int64_t id) {
    for (std::size_t i = 0; i < s.nodes.size(); ++i)
        if (s.nodes[i].id == id) return std::int64_t(i);
    return -1;
}

}  // namespace

// Looks the state up by node at each call, and returns false when the editor has none.
bool graph_send(Ui& ui, Node editor, const Graph_Event& e) {
    View_Maps* vm = view_maps_find(ui.tree);
    Graph_State* s = vm ? vm->graphs.find(editor) : nullptr;
    return s && handler_send(ui, s->on_event, e, editor);
}

bool graph_press(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return false;
    for (Node n : editors(*vm)) {
        const Node_Data* d = node_get(t, n);
        Graph_State* s = vm->graphs.find(n);
        if (!d || !s || !takes_press(*d, pos)) continue;
        set_focus(ui, n, false);
        // The rect may date from the last build, so it is refreshed before the pointer is
        // converted with it.
        s->rect = d->abs;
        Vec2 g = graph_from_pixel(*s, pos);
        Graph_Hit hit = graph_hit(*s, g);
        if (hit.on_port) {
            s->wiring = true;
            s->wire_from = {hit.node, hit.port, hit.output};
            // Gives the loose end a place at once, since the wire may be painted before the
            // pointer moves.
            s->wire_at = g;
        } else if (hit.on_node) {
            s->dragging = s->cursor = hit.node;
            // The hit came from these same nodes, so index_of finds the box and the cast never
            // sees -1.
            const Graph_Kept_Node& k = s->nodes[std::size_t(index_of(*s, hit.node))];
            // Remembers where the box was grabbed, so it doesn't jump to the pointer. A box at
            // (100, 50) grabbed at (110, 60) keeps (10, 10); with the pointer at (210, 60) it is
            // reported at (200, 50).
            s->drag_off = {g.x - k.pos.x, g.y - k.pos.y};
            graph_send(ui, n, Graph_Selected{hit.node});
        } else if (hit.wire >= 0) {
            // A cut is complete with the press and starts no gesture.
            graph_send(ui, n, Graph_Cut{s->wires[std::size_t(hit.wire)]});
        } else {
            s->panning = true;
            s->pan_from = pos;
            // Clearing the selection is reported only if there was a cursor to clear.
            if (s->cursor != 0) {
                s->cursor = 0;
                graph_send(ui, n, Graph_Selected{0});
            }
        }
        mark_paint_dirty(t, n);
        return true;
    }
    return false;
}

bool graph_pointer(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return false;
    bool any = false;
    for (Node n : editors(*vm)) {
        Graph_State* s = vm->graphs.find(n);
        if (!s) continue;
        if (s->dragging != 0) {
            Vec2 g = graph_from_pixel(*s, pos);
            // Only reports the wanted place; the kept box stays put until the application builds
            // with the new position.
            graph_send(ui, n, Graph_Moved{s->dragging, {g.x - s->drag_off.x, g.y - s->drag_off.y}});
        } else if (s->wiring) {
            s->wire_at = graph_from_pixel(*s, pos);
        } else if (s->panning) {
            // The pan runs against the pointer, so the canvas follows it: at zoom 2, 20 pixels to
            // the right lower pan.x by 10. Resetting pan_from afterwards makes each motion add
            // only its own step.
            s->pan = {s->pan.x - (pos.x - s->pan_from.x) / s->zoom, s->pan.y - (pos.y - s->pan_from.y) / s->zoom};
            s->pan_from = pos;
        } else {
            continue;
        }
        mark_paint_dirty(t, n);
        any = true;
    }
    return any;
}

bool graph_release(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return false;
    bool any = false;
    for (Node n : editors(*vm)) {
        Graph_State* s = vm->graphs.find(n);
        if (!s || (!s->wiring && s->dragging == 0 && !s->panning)) continue;
        if (s->wiring) {
            Graph_Hit hit = graph_hit(*s, graph_from_pixel(*s, pos));
            const Graph_End& a = s->wire_from;
            // A connection needs a port on another box and of the opposite kind; released
            // elsewhere, the wire is dropped without an event.
            if (hit.on_port && hit.node != a.node && hit.output != a.output) {
                Graph_Connected c;
                // The event names the output end first, whichever end the wire was drawn from.
                if (a.output)
                    c = {{a.node, a.port, hit.node, hit.port}};
                else
                    c = {{hit.node, hit.port, a.node, a.port}};
                graph_send(ui, n, c);
            }
            s->wiring = false;
        }
        // No last move is sent here; the position reported by the latest motion stands.
        s->dragging = 0;
        s->panning = false;
        mark_paint_dirty(t, n);
        any = true;
    }
    return any;
}

bool graph_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Node n = t.focus;
    View_Maps* vm = view_maps_find(t);
    Graph_State* sp = vm ? vm->graphs.find(n) : nullptr;
    // With no boxes every key is refused, panning and zooming included. The code below relies on
    // this: id_at(0) needs a box, and the Tab step divides by count.
    if (!sp || sp->nodes.empty()) return false;
    Graph_State& s = *sp;
    if (mods.has(Mod::Ctrl)) {
        // A fixed distance on screen: 32 pixels are 16 graph units at zoom 2.
        float step = key_pan_px / s.zoom;
        switch (key) {
            case Key::Left:
                s.pan.x -= step;
                break;
            case Key::Right:
                s.pan.x += step;
                break;
            case Key::Up:
                s.pan.y -= step;
                break;
            case Key::Down:
                s.pan.y += step;
                break;
            case Key::N0:
                s.zoom = 1;
                s.pan = {};
                break;
            case Key::Minus:
                // The pan is left alone, so zooming holds the graph point at the editor's top left
                // corner in place.
                s.zoom = std::clamp(s.zoom / zoom_step, zoom_min, zoom_max);
                break;
            case Key::Equal:
                s.zoom = std::clamp(s.zoom * zoom_step, zoom_min, zoom_max);
                break;
            default:
                return false;
        }
        describe(t, n, s);
        mark_paint_dirty(t, n);
        return true;
    }
    std::int64_t at = index_of(s, s.cursor);
    // A cursor whose box has gone counts as none, so the next Tab or arrow starts at the first
    // box.
    bool has_cursor = s.cursor != 0 && at >= 0;
    auto count = std::ssize(s.nodes);
    auto id_at = [&](std::int64_t i) { return s.nodes[std::size_t(i)].id; };
    switch (key) {
        case Key::Tab:
            // Stepping back adds count - 1 instead of subtracting 1, which keeps the remainder
            // from going negative: with 5 boxes, index 0 goes to 4 % 5 = 4.
            if (!has_cursor)
                s.cursor = id_at(0);
            else
                s.cursor = id_at((at + (mods.has(Mod::Shift) ? count - 1 : 1)) % count);
            break;
        case Key::Enter:
        case Key::Space:
            if (!has_cursor) return false;
            // Returns at once, because the cursor hasn't moved and needs no selection event.
            graph_send(ui, n, Graph_Activated{s.cursor});
            return true;
        case Key::Backspace:
        case Key::Delete:
            if (!has_cursor) return false;
            graph_send(ui, n, Graph_Deleted{s.cursor});
            return true;
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down: {
            if (!has_cursor) {
                s.cursor = id_at(0);
                break;
            }
            // Shift moves the box by 8 graph units, whatever the zoom, and leaves the cursor on
            // it.
            if (mods.has(Mod::Shift)) {
                Vec2 p = s.nodes[std::size_t(at)].pos;
                float dx = key == Key::Left ? -key_move : key == Key::Right ? key_move : 0;
                float dy = key == Key::Up ? -key_move : key == Key::Down ? key_move : 0;
                graph_send(ui, n, Graph_Moved{s.cursor, {p.x + dx, p.y + dy}});
                mark_paint_dirty(t, n);
                return true;
            }
            // With no box that way the cursor stays, yet the selection is still sent again below.
            if (std::optional<std::int64_t> next = graph_nearest(s, s.cursor, key)) s.cursor = *next;
            break;
        }
        case Key::Home:
            s.cursor = id_at(0);
            break;
        case Key::End:
            s.cursor = id_at(count - 1);
            break;
        default:
            return false;
    }
    if (s.cursor != 0) {
        graph_send(ui, n, Graph_Selected{s.cursor});
        // graph_reveal works from the rect's size, so the current one must be stored first.
        if (const Node_Data* d = node_get(t, n)) s.rect = d->abs;
        graph_reveal(s);
    }
    describe(t, n, s);
    mark_paint_dirty(t, n);
    return true;
}

}  // namespace veska
