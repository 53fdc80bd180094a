// The per-node records of the tree views, breadcrumbs, charts, sparklines, polylines and
// node-graph editors, kept in one record of the tree that the first of them makes.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "veska/run/handler.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// ---- tree views ----

// One per tree view node.
struct Tree_View_State {
    Node cursor{};                  // the row with the keyboard cursor
    double last_click = 0;          // the button event's time of the last primary click on a row
    Node last_row{};                // the row of that click
    float indent = 0;               // of this build
    Handler<std::int64_t> on_edit;  // a row's tag to rename
    // A slow second click on the selected cursor row waits to become a rename.
    bool rename_pending = false;
    std::uint64_t rename_tag = 0;
    double rename_at = 0;
    bool warned = false;  // the equal-labels diagnostic was recorded
};

// One per row node, rewritten by every build of the row.
struct Tree_Row {
    Node tree{}, chevron{};
    Node container{};  // the branch holding the children while the row is open
    std::int64_t depth = 0;
    bool expandable = false, expanded = false;
    Msg_Box on_click, on_select;
    Handler<std::int64_t> on_activate, on_context;
};

// ---- charts ----

enum class Chart_Kind : std::uint8_t { Line, Area, Bar, Scatter };

struct Chart_Point {
    double x = 0, y = 0;
    friend bool operator==(const Chart_Point&, const Chart_Point&) = default;
};

// The ranges mapped onto the plot, the y tick step (also the precision of y texts) and
// the x width of one bar group (0 without bars).
struct Chart_Bounds {
    double x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0, step = 0, slot = 0;
    friend bool operator==(const Chart_Bounds&, const Chart_Bounds&) = default;
};

struct Chart_Kept_Series {
    std::pmr::string name;
    std::pmr::vector<Chart_Point> points;
    std::optional<Chart_Kind> kind;  // none: the chart's
    Color color{};                   // all zero: the palette's
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Chart_Kept_Series(const allocator_type& a = {}) : name(a), points(a) {}
    Chart_Kept_Series(const Chart_Kept_Series& o, const allocator_type& a)
        : name(o.name, a), points(o.points, a), kind(o.kind), color(o.color) {}
    Chart_Kept_Series(Chart_Kept_Series&& o, const allocator_type& a)
        : name(std::move(o.name), a), points(std::move(o.points), a), kind(o.kind), color(o.color) {}
};

// What a chart event carries: the point's series and index, the point and the series'
// name (valid while the handler runs).
struct Chart_Hit {
    std::int64_t series = -1, index = -1;
    Chart_Point point;
    std::string_view name;
};

// A chart's state, the copy of its data and its note, kept with its plot node.
struct Chart_State {
    Chart_Kind kind = Chart_Kind::Line;
    std::int64_t hover = -1, hover_s = -1;   // the point under the pointer
    std::int64_t cursor = -1, cursor_s = 0;  // the keyboard cursor's point
    Chart_Bounds bounds;
    double x_grid = 0;                    // x spacing of vertical grid lines; 0 none
    Rect plot;                            // the plot area, in the surface, as last painted
    std::int64_t count = 0, longest = 0;  // series, and points of the longest
    std::pmr::string readout;
    std::array<std::pmr::string, 6> ticks;  // y tick labels, bottom to top
    std::pmr::vector<Chart_Kept_Series> series;
    std::pmr::vector<std::pmr::string> x_labels;
    std::pmr::string note;
    Handler<Chart_Hit> on_hit;
    explicit Chart_State(std::pmr::memory_resource* m)
        : readout(m),
          ticks{std::pmr::string(m), std::pmr::string(m), std::pmr::string(m),
                std::pmr::string(m), std::pmr::string(m), std::pmr::string(m)},
          series(m),
          x_labels(m),
          note(m) {}
};

// ---- sparklines and polylines ----

struct Sparkline_Kept {
    std::pmr::vector<float> values;
    std::int64_t span = 0;  // slots; 0 or less: as many as values
    std::optional<float> y_min, y_max;
    Color color{};  // all zero: the theme's primary
    bool fill = false;
    explicit Sparkline_Kept(std::pmr::memory_resource* m) : values(m) {}
};

struct Lines_Run {
    std::int64_t from = 0, count = 0;  // into the kept points
    bool closed = false;
    friend bool operator==(const Lines_Run&, const Lines_Run&) = default;
};
struct Lines_Kept {
    std::pmr::vector<Vec2> points;
    std::pmr::vector<Lines_Run> runs;
    std::pmr::vector<float> dashes;  // on, off, on … (an odd pattern already doubled); empty: solid
    float thickness = 0, dash_offset = 0;
    Color color{};    // all zero: the theme's on_surface
    Color outline{};  // a halo, or the gaps of a dashed line; alpha 0: none
    bool crisp = false;
    explicit Lines_Kept(std::pmr::memory_resource* m) : points(m), runs(m), dashes(m) {}
};

// ---- node-graph editors ----

struct Graph_Kept_Port {
    std::int64_t id = 0;
    std::pmr::string name;
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Graph_Kept_Port(const allocator_type& a = {}) : name(a) {}
    Graph_Kept_Port(const Graph_Kept_Port& o, const allocator_type& a) : id(o.id), name(o.name, a) {}
    Graph_Kept_Port(Graph_Kept_Port&& o, const allocator_type& a) : id(o.id), name(std::move(o.name), a) {}
};
struct Graph_Kept_Node {
    std::int64_t id = 0;
    std::pmr::string title;
    Vec2 pos;
    std::pmr::vector<Graph_Kept_Port> inputs, outputs;
    Color color{};
    bool selected = false;
    float width = 0;
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Graph_Kept_Node(const allocator_type& a = {}) : title(a), inputs(a), outputs(a) {}
    Graph_Kept_Node(const Graph_Kept_Node& o, const allocator_type& a)
        : id(o.id),
          title(o.title, a),
          pos(o.pos),
          inputs(o.inputs, a),
          outputs(o.outputs, a),
          color(o.color),
          selected(o.selected),
          width(o.width) {}
    Graph_Kept_Node(Graph_Kept_Node&& o, const allocator_type& a)
        : id(o.id),
          title(std::move(o.title), a),
          pos(o.pos),
          inputs(std::move(o.inputs), a),
          outputs(std::move(o.outputs), a),
          color(o.color),
          selected(o.selected),
          width(o.width) {}
};
// A wire runs from an output port to an input port.
struct Graph_Wire {
    std::int64_t from_node = 0, from_port = 0, to_node = 0, to_port = 0;
    friend bool operator==(const Graph_Wire&, const Graph_Wire&) = default;
};

struct Graph_Moved {
    std::int64_t node = 0;
    Vec2 pos;
    friend bool operator==(const Graph_Moved&, const Graph_Moved&) = default;
};
struct Graph_Connected : Graph_Wire {};
struct Graph_Cut : Graph_Wire {};
struct Graph_Selected {
    std::int64_t node = 0;  // 0: the selection is cleared
    friend bool operator==(const Graph_Selected&, const Graph_Selected&) = default;
};
struct Graph_Activated {
    std::int64_t node = 0;
    friend bool operator==(const Graph_Activated&, const Graph_Activated&) = default;
};
struct Graph_Deleted {
    std::int64_t node = 0;
    friend bool operator==(const Graph_Deleted&, const Graph_Deleted&) = default;
};
using Graph_Event =
    std::variant<Graph_Moved, Graph_Connected, Graph_Cut, Graph_Selected, Graph_Activated, Graph_Deleted>;

// The port a wire being drawn starts at.
struct Graph_End {
    std::int64_t node = 0, port = 0;
    bool output = false;
};

// An editor's view of the graph, its gestures and the copy of the application's graph.
struct Graph_State {
    Vec2 pan;                   // the graph point at the viewport's top-left corner
    float zoom = 1;             // pixels per graph unit
    std::int64_t cursor = 0;    // the node with the keyboard cursor (the selected one); 0 none
    std::int64_t dragging = 0;  // the node being dragged
    Vec2 drag_off;              // grab point minus the node's position, in graph units
    bool wiring = false;
    Graph_End wire_from;
    Vec2 wire_at;  // the free end, in graph units
    bool panning = false;
    Vec2 pan_from;  // the pointer while panning, in pixels
    Rect rect;      // the viewport, in the surface
    std::pmr::vector<Graph_Kept_Node> nodes;
    std::pmr::vector<Graph_Wire> wires;
    Handler<Graph_Event> on_event;
    explicit Graph_State(std::pmr::memory_resource* m) : nodes(m), wires(m) {}
};

// ---- the record ----

struct View_Maps {
    Node_Map<Tree_View_State> tree_views;
    Node_Map<Tree_Row> tree_rows;
    Node_Map<Node> tree_branches;  // a branch container → its row
    // Label keys of rows without a key, by scope, used in the build `label_keys_epoch`.
    std::pmr::unordered_map<std::uint64_t, std::uint32_t> label_keys;
    std::uint32_t label_keys_epoch = 0;
    Node_Map<float> crumb_widths;  // a breadcrumb trail → the width it was built for
    Node_Map<Chart_State> charts;  // by plot node
    Node_Map<Sparkline_Kept> sparklines;
    Node_Map<Lines_Kept> lines;
    Node_Map<Graph_State> graphs;
    float width_seen = -1;  // the window width the last build read (`window_width`); -1: none
    explicit View_Maps(Tree& t);
};
// The tree's record, made on first use; `view_maps_find` gives none before that.
View_Maps& view_maps(Tree& t);
View_Maps* view_maps_find(const Tree& t);

}  // namespace veska
