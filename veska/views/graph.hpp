// The node-graph editor: boxes with named input ports on their left edge and output
// ports on their right, joined by curved wires, on a canvas that pans and zooms. The
// user drags boxes, draws a wire from one port to another, clicks a wire to cut it, pans
// the empty canvas and does all of it from the keyboard as well. The editor owns no
// graph: it reports each intent as a `Graph_Event`, and the application changes its
// graph and builds again.
//
// Geometry, in graph units: a box is `width` wide (160 when 0 or less) and
// max(inputs, outputs) × 20 + 34 high, a 26-unit title band over a 20-unit row per port;
// a wire is the cubic Bézier from its output port to its input port.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "veska/input/keys.hpp"
#include "veska/views/view_maps.hpp"

namespace veska {

struct Graph_Port {
    std::int64_t id = 0;
    std::string_view name;
};
struct Graph_Node {
    std::int64_t id = 0;  // never 0: an id of 0 means no node
    std::string_view title;
    Vec2 pos;  // the top-left corner, in graph units
    std::span<const Graph_Port> inputs, outputs;
    Color color{};  // of the title band; all zero: the theme's primary container
    bool selected = false;
    float width = 0;  // 0 or less: 160
};

struct Graph_Opts {
    std::span<const Graph_Node> nodes;
    std::span<const Graph_Wire> wires;
    Handler<Graph_Event> on_event;
    float width = 0, height = 0, flex = 0;
    std::string_view label;  // accessible name
};
Node graph_editor(Ui& ui, const Graph_Opts& o, std::uint64_t key = 0,
                  std::source_location loc = std::source_location::current());
void paint_graph(Tree& t, Node n, Node_Data& nd, Layer& out);

// ---- geometry ----

float graph_node_width(const Graph_Kept_Node& n);
float graph_node_height(const Graph_Kept_Node& n);
// The centre of port k of a box, an input's on the left edge and an output's on the right.
Vec2 graph_port_at(const Graph_Kept_Node& n, std::size_t k, bool output);
// The wire's curve at u in [0, 1], from P0 (the output) to P3 (the input).
Vec2 graph_wire_point(Vec2 p0, Vec2 p3, float u);
Vec2 graph_from_pixel(const Graph_State& s, Vec2 p);
Vec2 graph_to_pixel(const Graph_State& s, Vec2 g);

// What lies under a graph point: a port before a body before a wire.
struct Graph_Hit {
    std::int64_t node = 0, port = 0;
    bool output = false, on_port = false, on_node = false;
    std::int64_t wire = -1;  // into the kept wires
    friend bool operator==(const Graph_Hit&, const Graph_Hit&) = default;
};
Graph_Hit graph_hit(const Graph_State& s, Vec2 g);
// The node nearest `from` in the arrow key's direction, within a cone twice as wide as deep.
std::optional<std::int64_t> graph_nearest(const Graph_State& s, std::int64_t from, Key key);
// Pans so that the cursor's box shows, with a margin of 24 units.
void graph_reveal(Graph_State& s);
std::string graph_summary(const Graph_State& s);

// ---- input (the routing calls these) ----

bool graph_press(Ui& ui, Vec2 pos);
bool graph_pointer(Ui& ui, Vec2 pos);
bool graph_release(Ui& ui, Vec2 pos);
bool graph_key(Ui& ui, Key key, Mods mods);
bool graph_send(Ui& ui, Node editor, const Graph_Event& e);

}  // namespace veska
