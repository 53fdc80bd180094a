// The node-graph editor: the builder and its copy of the graph, the geometry, hit
// testing, the nearest box in a direction, revealing the cursor, the description and
// the painting of boxes, ports and wires.
#include "veska/views/graph.hpp"

#include <algorithm>
#include <cmath>
#include <format>

#include "veska/input/input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Keeps a copy of the application's boxes and wires in a Graph_State per editor node, and answers
// hit tests, neighbour searches and painting from that copy. graph_editor runs at each build: it
// compares the given lists with the copy, replaces it when they differ, and refreshes the rect,
// the handler and the description. Geometry is worked out in graph units, and graph_to_pixel and
// graph_from_pixel convert through the state's rect, pan and zoom, so rect must be current before
// either is used. Hit testing and painting share the same port and wire functions, which keeps the
// places that react in line with what is drawn.
constexpr float title_band = 26, port_row = 20, below_ports = 8, port_hit = 9, wire_hit_px = 6;
// Hit testing walks a wire in 18 straight pieces, while wire_path draws it in 24.
constexpr int wire_steps = 18;

// The size test must come first, because std::equal reads as many items from b as a has. The same
// ports in another order count as a change.
bool same_ports(std::span<const Graph_Kept_Port> a, std::span<const Graph_Port> b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const Graph_Kept_Port& x, const Graph_Port& y) { return x.id == y.id && x.name == y.name; });
}

// Compares each field that keep fills in. A field added to the copy has to be added here too, or a
// change in it alone would leave the old copy in place.
bool same_node(const Graph_Kept_Node& a, const Graph_Node& b) {
    return a.id == b.id && a.title == b.title && a.pos == b.pos && a.color == b.color && a.selected == b.selected &&
           a.width == b.width && same_ports(a.inputs, b.inputs) && same_ports(a.outputs, b.outputs);
}

void copy_ports(std::pmr::vector<Graph_Kept_Port>& out, std::span<const Graph_Port> in) {
    out.clear();
    for (const Graph_Port& p : in) {
        Graph_Kept_Port& k = out.emplace_back();
        k.id = p.id;
        k.name = p.name;
    }
}

// True when the kept graph was replaced.
bool keep(Graph_State& s, std::span<const Graph_Node> nodes, std::span<const Graph_Wire> wires) {
    // The size comparison also guards the loop below, which indexes both lists with one i and
    // stops at the first difference.
    bool same = s.nodes.size() == nodes.size() && std::ranges::equal(s.wires, wires);
    for (std::size_t i = 0; same && i < nodes.size(); ++i) same = same_node(s.nodes[i], nodes[i]);
    if (same) return false;
    // This invalidates pointers from find_node, so none may be held across a build. Cursor, pan,
    // zoom and a running gesture are left alone, and may then name a box that is gone; lookups by
    // id have to allow for that.
    s.nodes.clear();
    for (const Graph_Node& n : nodes) {
        Graph_Kept_Node& k = s.nodes.emplace_back();
        k.id = n.id;
        k.title = n.title;
        k.pos = n.pos;
        copy_ports(k.inputs, n.inputs);
        copy_ports(k.outputs, n.outputs);
        k.color = n.color;
        k.selected = n.selected;
        k.width = n.width;
    }
    s.wires.assign(wires.begin(), wires.end());
    return true;
}

// Left squared to spare a square root; callers compare it with a squared radius.
float dist2(Vec2 a, Vec2 b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Squared distance from p to the segment a–b.
float segment_dist2(Vec2 p, Vec2 a, Vec2 b) {
    float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    // u is how far along the segment the nearest point lies, clamped so that it stays between the
    // ends. For p (5, 3) and a segment from (0, 0) to (10, 0), u is 50 / 100 = 0.5 and the result
    // is 9. A segment of no length would divide by zero, so it takes u = 0 and measures to a.
    float u = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return dist2(p, {a.x + dx * u, a.y + dy * u});
}

const Graph_Kept_Node* find_node(const Graph_State& s, std::int64_t id) {
    for (const Graph_Kept_Node& n : s.nodes)
        if (n.id == id) return &n;
    return nullptr;
}

// The centre of a node's port by id, when the node has it.
std::optional<Vec2> port_by_id(const Graph_Kept_Node& n, std::int64_t id, bool output) {
    // Inputs and outputs are searched apart, so an input and an output of one box may share an id.
    const auto& ports = output ? n.outputs : n.inputs;
    for (std::size_t k = 0; k < ports.size(); ++k)
        if (ports[k].id == id) return graph_port_at(n, k, output);
    return std::nullopt;
}

struct Wire_Ends {
    Vec2 from, to;
    bool ok = false;
};
// Looks the first end up among outputs and the second among inputs. If either box or port is
// missing, ok stays false and callers skip the wire.
Wire_Ends wire_ends(const Graph_State& s, const Graph_Wire& w) {
    const Graph_Kept_Node* a = find_node(s, w.from_node);
    const Graph_Kept_Node* b = find_node(s, w.to_node);
    if (!a || !b) return {};
    std::optional<Vec2> p0 = port_by_id(*a, w.from_port, true), p3 = port_by_id(*b, w.to_port, false);
    if (!p0 || !p3) return {};
    return {*p0, *p3, true};
}

Vec2 centre(const Graph_Kept_Node& n) {
    return {n.pos.x + graph_node_width(n) / 2, n.pos.y + graph_node_height(n) / 2};
}

// The hooks belong to the Ui, not to one editor, so the handlers have to find their editor
// themselves. Each build assigns the same functions again, which changes nothing.
void install_graph_hooks(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    auto at = [](Pointer_View v) { return static_cast<std::size_t>(v); };
    hk.keys[static_cast<std::size_t>(Key_Stage::Graph)] = graph_key;
    hk.view_press[at(Pointer_View::Graph)] = graph_press;
    hk.view_move[at(Pointer_View::Graph)] = graph_pointer;
    hk.view_release[at(Pointer_View::Graph)] = graph_release;
}

void wire_path(Layer& out, const Graph_State& s, Vec2 p0, Vec2 p3, float width, Color c) {
    constexpr int steps = 24;
    Vec2 prev = graph_to_pixel(s, p0);
    for (int k = 1; k <= steps; ++k) {
        // The curve is computed in graph units and converted afterwards, so its shape scales with
        // the zoom. The last step has u = 1 and lands on p3.
        Vec2 next = graph_to_pixel(s, graph_wire_point(p0, p3, float(k) / steps));
        out.cmds.push_back(Draw_Line{.a = prev, .b = next, .width = width, .color = c});
        prev = next;
    }
}

void graph_text_at(Layer& out, Vec2 pos, std::string_view s, float size, Color c, Text_Align align, float box_w) {
    out.cmds.push_back(
        Draw_Text{.pos = pos, .str = layer_keep(out, s), .size = size, .color = c, .align = align, .box_w = box_w});
}

void paint_box(Layer& out, const Theme& th, const Graph_State& s, const Graph_Kept_Node& n, float op) {
    float z = s.zoom;
    Vec2 tl = graph_to_pixel(s, n.pos);
    float w = graph_node_width(n) * z, h = graph_node_height(n) * z;
    // Id 0 stands for no box, and a cursor of 0 for no cursor; without the first test a box with
    // id 0 would look marked whenever there is no cursor.
    bool marked = n.id != 0 && (n.id == s.cursor || n.selected);
    out.cmds.push_back(Draw_Rect{.rect = {tl.x, tl.y, w, h},
                                 .color = times_alpha(th.color.surface_high, op),
                                 .radius = 6 * z,
                                 .border_w = marked ? 2.0f : 1.0f,
                                 .border = times_alpha(marked ? th.color.primary : th.color.outline_variant, op)});
    Color band = color_given(n.color) ? n.color : th.color.primary_container;
    // Inset by one pixel to leave the border visible. The height gives that pixel back, so the
    // band still ends title_band * z below the top of the box.
    out.cmds.push_back(Draw_Rect{.rect = {tl.x + 1, tl.y + 1, std::max(w - 2, 0.0f), title_band * z - 1},
                                 .color = times_alpha(band, op),
                                 .radius = 5 * z,
                                 .square = gpu::Corners{gpu::Corner::Bottom_Left, gpu::Corner::Bottom_Right}.bits});
    float title = th.type.label.size * z, label = th.type.caption.size * z;
    // Text under 4 pixels is left out. A line is taken as 1.25 times the text size, so a 12-pixel
    // title at zoom 1 starts (26 - 15) / 2 = 5.5 pixels down.
    if (title >= 4)
        graph_text_at(out, {tl.x + 8 * z, tl.y + (title_band * z - title * 1.25f) / 2}, n.title, title,
                times_alpha(th.color.on_primary_container, op), Text_Align::Start, std::max(w - 16 * z, 0.0f));
    auto ports = [&](const std::pmr::vector<Graph_Kept_Port>& list, bool output) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            Vec2 c = graph_to_pixel(s, graph_port_at(n, k, output));
            float r = 5 * z;
            out.cmds.push_back(Draw_Rect{.rect = {c.x - r, c.y - r, 2 * r, 2 * r},
                                         .color = times_alpha(th.color.surface, op),
                                         .radius = r,
                                         .border_w = std::max(1.5f * z, 1.0f),
                                         .border = times_alpha(th.color.primary, op)});
            // Skips only the name; the port's circle has already been pushed.
            if (label < 4) continue;
            // 0.625 is half of the 1.25 line height, which centres the name on its port.
            float y = c.y - label * 0.625f;
            // Each side gets half the box less 12 units, so facing names can't overlap. At width
            // 160 and zoom 1 that is 68 pixels: inputs run from 10 to 78 and outputs from 82 to
            // 150.
            float box = std::max(w / 2 - 12 * z, 0.0f);
            if (output)
                graph_text_at(out, {c.x - 10 * z - box, y}, list[k].name, label, times_alpha(th.color.on_surface, op),
                        Text_Align::End, box);
            else
                graph_text_at(out, {c.x + 10 * z, y}, list[k].name, label, times_alpha(th.color.on_surface, op),
                        Text_Align::Start, box);
        }
    };
    ports(n.inputs, false);
    ports(n.outputs, true);
}

}  // namespace

float graph_node_width(const Graph_Kept_Node& n) {
    return n.width > 0 ? n.width : 160;
}

// The longer port list sets the height: 2 inputs and 3 outputs give 3 * 20 + 26 + 8 = 94.
float graph_node_height(const Graph_Kept_Node& n) {
    return static_cast<float>(std::max(n.inputs.size(), n.outputs.size())) * port_row + title_band + below_ports;
}

// The half row puts the port in the middle of its row: port 0 lies 36 units below the top of the
// box, port 1 at 56. k isn't checked against the port lists.
Vec2 graph_port_at(const Graph_Kept_Node& n, std::size_t k, bool output) {
    return {output ? n.pos.x + graph_node_width(n) : n.pos.x,
            n.pos.y + title_band + (static_cast<float>(k) + 0.5f) * port_row};
}

Vec2 graph_wire_point(Vec2 p0, Vec2 p3, float u) {
    // Length of the level handles at both ends, half the horizontal gap but at least 40. Ports 200
    // apart get 100; ports 20 apart get 40, so the wire still leaves to the right and arrives from
    // the left.
    float s = std::max(std::abs(p3.x - p0.x) / 2, 40.0f);
    Vec2 p1{p0.x + s, p0.y}, p2{p3.x - s, p3.y};
    float v = 1 - u;
    float a = v * v * v, b = 3 * v * v * u, c = 3 * v * u * u, d = u * u * u;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Inverse of graph_to_pixel. With rect.x 100, zoom 2 and pan.x 10, pixel 140 maps to 40 / 2 + 10 =
// 30. The zoom must not be 0.
Vec2 graph_from_pixel(const Graph_State& s, Vec2 p) {
    return {(p.x - s.rect.x) / s.zoom + s.pan.x, (p.y - s.rect.y) / s.zoom + s.pan.y};
}

Vec2 graph_to_pixel(const Graph_State& s, Vec2 g) {
    return {(g.x - s.pan.x) * s.zoom + s.rect.x, (g.y - s.pan.y) * s.zoom + s.rect.y};
}

Graph_Hit graph_hit(const Graph_State& s, Vec2 g) {
    // Runs backwards because later boxes are painted over earlier ones, so the topmost answers
    // first. All ports are tried before any body, which lets a port win even where another box
    // covers it, and lets its radius reach beyond the box edge.
    for (std::size_t i = s.nodes.size(); i-- > 0;) {
        const Graph_Kept_Node& n = s.nodes[i];
        for (bool output : {false, true}) {
            const auto& ports = output ? n.outputs : n.inputs;
            for (std::size_t k = 0; k < ports.size(); ++k)
                if (dist2(g, graph_port_at(n, k, output)) <= port_hit * port_hit)
                    return {.node = n.id, .port = ports[k].id, .output = output, .on_port = true};
        }
    }
    for (std::size_t i = s.nodes.size(); i-- > 0;) {
        const Graph_Kept_Node& n = s.nodes[i];
        if (g.x >= n.pos.x && g.x <= n.pos.x + graph_node_width(n) && g.y >= n.pos.y &&
            g.y <= n.pos.y + graph_node_height(n))
            return {.node = n.id, .on_node = true};
    }
    // Turns the pixel tolerance into graph units, so a wire is equally easy to hit at any zoom: 6
    // pixels are 12 units at zoom 0.5. port_hit is in graph units instead and scales with the box.
    float tolerance = wire_hit_px / std::max(s.zoom, 0.01f);
    for (std::size_t w = 0; w < s.wires.size(); ++w) {
        Wire_Ends e = wire_ends(s, s.wires[w]);
        if (!e.ok) continue;
        Vec2 prev = e.from;
        for (int k = 1; k <= wire_steps; ++k) {
            Vec2 next = graph_wire_point(e.from, e.to, float(k) / wire_steps);
            // Returns the first wire in list order that is close enough, not the closest. The
            // index holds only until the kept wires are replaced.
            if (segment_dist2(g, prev, next) <= tolerance * tolerance) return {.wire = std::int64_t(w)};
            prev = next;
        }
    }
    return {};
}

std::optional<std::int64_t> graph_nearest(const Graph_State& s, std::int64_t from, Key key) {
    // Turning other keys away here lets the last arm of the direction test stand for Down.
    if (key != Key::Left && key != Key::Right && key != Key::Up && key != Key::Down) return std::nullopt;
    const Graph_Kept_Node* f = find_node(s, from);
    if (!f) return std::nullopt;
    Vec2 c = centre(*f);
    const Graph_Kept_Node* best = nullptr;
    float best_d = 0;
    for (const Graph_Kept_Node& n : s.nodes) {
        if (n.id == from) continue;
        Vec2 o = centre(n);
        float dx = o.x - c.x, dy = o.y - c.y;
        // The box must lie more than one unit the right way and stray sideways by at most twice
        // that distance. A box 100 right and 150 down passes for Right, since 150 <= 200, and for
        // Down as well.
        bool way = key == Key::Right  ? dx > 1 && std::abs(dy) <= 2 * dx
                   : key == Key::Left ? dx < -1 && std::abs(dy) <= 2 * -dx
                   : key == Key::Up   ? dy < -1 && std::abs(dx) <= 2 * -dy
                                      : dy > 1 && std::abs(dx) <= 2 * dy;
        float d = dx * dx + dy * dy;
        // The strict comparison keeps the earlier box when two are equally far.
        if (way && (!best || d < best_d)) {
            best = &n;
            best_d = d;
        }
    }
    if (!best || best->id == 0) return std::nullopt;
    return best->id;
}

void graph_reveal(Graph_State& s) {
    const Graph_Kept_Node* n = find_node(s, s.cursor);
    // A rect without width means there is no visible area to fit the box into.
    if (!n || s.cursor == 0 || !(s.rect.w > 0)) return;
    constexpr float margin = 24;
    s.pan.x = std::min(s.pan.x, n->pos.x - margin);
    s.pan.y = std::min(s.pan.y, n->pos.y - margin);
    float right = n->pos.x + graph_node_width(*n) + margin, bottom = n->pos.y + graph_node_height(*n) + margin;
    // Runs after the left and top adjustments, so for a box larger than the view the right and
    // bottom edges win. With a 400-pixel view at zoom 1 and pan 0, a 160-wide box at x 500 needs
    // 684 and moves the pan to 284.
    if (s.pan.x + s.rect.w / s.zoom < right) s.pan.x = right - s.rect.w / s.zoom;
    if (s.pan.y + s.rect.h / s.zoom < bottom) s.pan.y = bottom - s.rect.h / s.zoom;
}

std::string graph_summary(const Graph_State& s) {
    std::string out = std::format("{} nodes, {} connections", s.nodes.size(), s.wires.size());
    // Adding 0.5 before the cast rounds to the nearest percent.
    if (s.zoom != 1) out += std::format(", zoomed to {} percent", static_cast<std::int64_t>(s.zoom * 100 + 0.5f));
    if (const Graph_Kept_Node* n = s.cursor != 0 ? find_node(s, s.cursor) : nullptr)
        out += std::format(". {}", n->title);
    return out;
}

Node graph_editor(Ui& ui, const Graph_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "graph_editor");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    View_Maps& vm = view_maps(t);
    if (r.created) {
        // Drops any state left under this handle, so that a new editor doesn't take over an old
        // pan, zoom or cursor. It must precede the try_emplace below, which keeps an existing
        // entry.
        vm.graphs.erase(r.n);
        d->set(Node_Flag::Focusable);
        d->set(Node_Flag::Clips);
        d->access.role = Role::Group;
    }
    Graph_State& s = vm.graphs.items.try_emplace(r.n, Graph_State(t.allocator)).first->second;
    if (keep(s, o.nodes, o.wires)) mark_paint_dirty(t, r.n);
    const Custom_Kind* ck = d->custom();
    // The kind is replaced only when it isn't this painter already; otherwise each build would
    // mark the layout dirty.
    if (!ck || ck->paint != paint_graph) {
        d->kind = Custom_Kind{.paint = paint_graph};
        mark_layout_dirty(t, r.n);
    }
    set_layout(t, r.n, {.width = o.width, .height = o.height, .flex = o.flex});
    s.rect = d->abs;
    s.on_event = o.on_event;
    set_name(t, r.n, o.label);
    // Has to follow keep, as the summary counts the kept boxes and wires.
    set_describe(t, r.n, graph_summary(s));
    install_graph_hooks(ui);
    return r.n;
}

void paint_graph(Tree& t, Node n, Node_Data& nd, Layer& out) {
    View_Maps* vm = view_maps_find(t);
    Graph_State* sp = vm ? vm->graphs.find(n) : nullptr;
    if (!sp) return;
    const Theme& th = t.theme;
    float op = t.paint_opacity;
    // The painted place may be shifted (scrolling, animation): the view is drawn there.
    Graph_State& s = *sp;
    Rect laid_out = s.rect;
    // Both conversions read s.rect, so it is swapped for the painting and put back below. A return
    // added in between would leave the painted place in the state and the clip pushed.
    s.rect = nd.abs;
    out.cmds.push_back(Draw_Clip_Push{nd.abs});
    float wire_w = std::max(2 * s.zoom, 1.0f);
    // Wires go first so that boxes cover them.
    for (const Graph_Wire& w : s.wires)
        if (Wire_Ends e = wire_ends(s, w); e.ok)
            wire_path(out, s, e.from, e.to, wire_w, times_alpha(th.color.on_surface_muted, op));
    for (const Graph_Kept_Node& node : s.nodes) paint_box(out, th, s, node, op);
    if (s.wiring)
        if (const Graph_Kept_Node* from = find_node(s, s.wire_from.node))
            if (std::optional<Vec2> p = port_by_id(*from, s.wire_from.port, s.wire_from.output)) {
                // graph_wire_point bends rightwards out of its first point and leftwards into its
                // second, so the output end must come first. When the wire began at an input, the
                // pointer takes the output's place.
                Vec2 a = s.wire_from.output ? *p : s.wire_at, b = s.wire_from.output ? s.wire_at : *p;
                wire_path(out, s, a, b, wire_w, times_alpha(th.color.primary, op));
            }
    out.cmds.push_back(Draw_Clip_Pop{});
    s.rect = laid_out;
    // Drawn after the clip is popped, because the ring lies outside nd.abs and would be cut off.
    // Its radius grows by the same r to follow the corners.
    if (t.focus == n && t.focus_visible && t.keyboard_on) {
        float r = th.focus_ring.width.value_or(2);
        out.cmds.push_back(Draw_Rect{.rect = rect_grow(nd.abs, r),
                                     .radius = th.radius.sm + r,
                                     .border_w = r,
                                     .border = times_alpha(th.focus_ring.color.value_or(th.color.focus_ring), op)});
    }
}

}  // namespace veska
