// The node-graph editor: geometry, what a point hits (port before body before wire),
// presses that wire, drag, cut and pan, releases that connect, and the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <string>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/views/graph.hpp"

using namespace vt;

namespace {

// Each event as a short text, so a sequence reads at a glance.
struct Got {
    std::string what;
    friend bool operator==(const Got&, const Got&) = default;
};
// The visitor picks the text by the variant's type at compile time. The last branch takes whatever
// type is left and reads only its node member, so a new event type with a node would also come out
// as "deleted". Whole floats format without a decimal point, which is why the expected texts say
// "20,5" for {20, 5}.
Got event_text(const Ev<Graph_Event>& e) {
    return std::visit(
        [](const auto& v) -> Got {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Graph_Moved>)
                return {std::format("moved {} {},{}", v.node, v.pos.x, v.pos.y)};
            else if constexpr (std::is_same_v<T, Graph_Connected>)
                return {std::format("connected {}.{}>{}.{}", v.from_node, v.from_port, v.to_node, v.to_port)};
            else if constexpr (std::is_same_v<T, Graph_Cut>)
                return {std::format("cut {}.{}>{}.{}", v.from_node, v.from_port, v.to_node, v.to_port)};
            else if constexpr (std::is_same_v<T, Graph_Selected>)
                return {std::format("selected {}", v.node)};
            else if constexpr (std::is_same_v<T, Graph_Activated>)
                return {std::format("activated {}", v.node)};
            else
                return {std::format("deleted {}", v.node)};
        },
        e.value);
}

// Empties the whole queue, including messages that are not a Got, so a second call returns only
// what was sent in between.
std::vector<std::string> take(Ui& ui) {
    std::vector<std::string> out;
    for (Msg_Box& b : ui.msgs)
        if (Got* g = msg_get<Got>(b)) out.push_back(g->what);
    ui.msgs.clear();
    return out;
}

// Nodes 1 and 2 use the same port ids, so a port is known only together with its node. Output i
// has id 11 + i, so "1.12" in an expected text is node 1's second output.
const Graph_Port in_ports[] = {{1, "a"}, {2, "b"}};
const Graph_Port out_ports[] = {{11, "x"}, {12, "y"}, {13, "z"}};

// Node 1 at (0, 0) with two inputs and three outputs; node 2 at (300, 0) with the same;
// node 3 at (100, 200), no ports. One wire from 1's output 12 to 2's input 1.
struct Graph_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    std::vector<Graph_Node> nodes{
        {1, "One", {0, 0}, in_ports, out_ports},
        {2, "Two", {300, 0}, in_ports, out_ports},
        {3, "Three", {100, 200}, {}, {}},
    };
    std::vector<Graph_Wire> wires{{1, 12, 2, 1}};
    Node editor{};
    // One turn of build and layout. The surface is larger than the 600 × 400 editor, so points
    // just past the editor's right and bottom edges still lie on the surface.
    void build_once() {
        build_begin(ui);
        editor = graph_editor(ui, {.nodes = nodes,
                                   .wires = wires,
                                   .on_event = handler_fn(event_text),
                                   .width = 600,
                                   .height = 400,
                                   .label = "Graph"});
        build_finish(ui);
        layout(ui, {800, 600});
    }
    void build() {
        build_once();
        build_once();  // again, so the state knows the laid-out viewport
    }
    // The lookup is dereferenced unchecked, so a build must have come first.
    Graph_State& s() { return *view_maps(t).graphs.find(editor); }
    // Uses the pan and zoom of the moment. A pixel that must stay put while the view pans has to
    // be computed before the pan starts.
    Vec2 px(Vec2 g) { return graph_to_pixel(s(), g); }
};

TEST(Graph, Geometry) {
    Graph_Fixture f;
    f.build();
    const Graph_Kept_Node& one = f.s().nodes[0];
    // A box without ports is 34 high and a port row adds 20. The longer column counts: three
    // outputs give 34 + 3 × 20 = 94, where the two inputs alone would give 74.
    EXPECT_EQ(graph_node_height(one), 94);
    EXPECT_EQ(graph_node_width(one), 160);
    // Ports sit on the box's edges, outputs on the right and inputs on the left, at y = 36 + 20 ×
    // index. Output 1 is therefore at (160, 36 + 20).
    EXPECT_EQ(graph_port_at(one, 1, true), (Vec2{160, 56}));
    EXPECT_EQ(graph_port_at(one, 0, false), (Vec2{0, 36}));
    EXPECT_EQ(graph_node_height(f.s().nodes[2]), 34);
    EXPECT_EQ(graph_wire_point({0, 0}, {10, 10}, 0), (Vec2{0, 0}));
    EXPECT_EQ(graph_wire_point({0, 0}, {10, 10}, 1), (Vec2{10, 10}));
    EXPECT_EQ(node_get(f.t, f.editor)->access.describe, "3 nodes, 1 connections");
}

TEST(Graph, HitsTakePortsBeforeBodiesBeforeWires) {
    struct Case {
        Vec2 at;
        float zoom;
        Graph_Hit want;
    };
    // Node 4 lies over node 1's right edge, so 1's output ports sit inside 4's body.
    Graph_Fixture f;
    // Added last, so it wins over node 1 where the two bodies overlap, yet loses to node 1's
    // ports.
    f.nodes.push_back({4, "Over", {150, 40}, {}, {}, {}, false, 100});
    f.build();
    const Case overlapping[] = {
        {{160, 56}, 1, {.node = 1, .port = 12, .output = true, .on_port = true}},  // under node 4's body
        {{160, 47}, 1, {.node = 1, .port = 12, .output = true, .on_port = true}},  // 9 away
        {{160, 46.9f}, 1, {.node = 4, .on_node = true}},                           // 9.1 away
        {{152, 45}, 1, {.node = 4, .on_node = true}},                              // two bodies: the later one
        {{10, 10}, 1, {.node = 1, .on_node = true}},
        {{0, 0}, 1, {.node = 1, .on_node = true}},  // edges included
        {{160, 94}, 1, {.node = 1, .on_node = true}},
    };
    // The whole struct is compared, so a hit that also filled in a second kind of target would
    // fail.
    for (const Case& c : overlapping) EXPECT_EQ(graph_hit(f.s(), c.at), c.want) << c.at.x << "," << c.at.y;

    // The wire from (160, 56) to (300, 36) passes (230, 46) halfway, sloping gently.
    Graph_Fixture g;
    g.build();
    const Case wires[] = {
        {{230, 46 + 11}, 1, {}},              // about 10.6 off: beyond 6 pixels
        {{230, 46 + 11}, 0.5f, {.wire = 0}},  // within 12 units at zoom 0.5, still 6 pixels
        {{230, 46 + 5}, 1, {.wire = 0}},
        {{500, 300}, 1, {}},
    };
    for (const Case& c : wires) {
        // The point is given in graph units, so the zoom changes only how far from the wire a hit
        // still counts: 6 / 0.5 = 12 units at half zoom.
        g.s().zoom = c.zoom;
        EXPECT_EQ(graph_hit(g.s(), c.at), c.want) << c.at.x << "," << c.at.y << " zoom " << c.zoom;
    }
    // A wire whose port is gone is no wire to hit.
    g.wires = {{1, 99, 2, 1}};
    // Node 1 has no port 99, so the wire has no start to draw from, and the point that was on it
    // before now hits nothing.
    g.build();
    g.s().zoom = 1;
    EXPECT_EQ(graph_hit(g.s(), {230, 47}), Graph_Hit{});
}

TEST(Graph, PressesStartOneGestureAndReleasesEndIt) {
    Graph_Fixture f;
    f.build();
    // The editor's rectangle is half open: x runs from r.x up to but not including r.x + r.w, and
    // y likewise.
    const Rect r = node_get(f.t, f.editor)->abs;
    EXPECT_FALSE(graph_press(f.ui, {r.x + r.w, r.y + 10})) << "the right edge is outside";
    EXPECT_FALSE(graph_press(f.ui, {r.x + 10, r.y + r.h})) << "so is the bottom";

    // A body: drag it; motion moves it where the pointer goes; release sends nothing more.
    EXPECT_TRUE(graph_press(f.ui, f.px({10, 10})));
    EXPECT_EQ(f.t.focus, f.editor);
    EXPECT_EQ(f.s().cursor, 1);
    // The box moves by the pointer's travel, not to the pointer: (10, 10) to (30, 15) carries it
    // from (0, 0) to (20, 5).
    EXPECT_TRUE(graph_pointer(f.ui, f.px({30, 15})));
    EXPECT_TRUE(graph_release(f.ui, f.px({30, 15})));
    EXPECT_FALSE(graph_pointer(f.ui, f.px({40, 15}))) << "the gesture ended";
    EXPECT_EQ(take(f.ui), (std::vector<std::string>{"selected 1", "moved 1 20,5"}));

    // A wire: cut it.
    EXPECT_TRUE(graph_press(f.ui, f.px({230, 47})));
    graph_release(f.ui, f.px({230, 47}));
    EXPECT_EQ(take(f.ui), (std::vector<std::string>{"cut 1.12>2.1"}));

    // Empty canvas: pan, and the selection clears.
    EXPECT_TRUE(graph_press(f.ui, f.px({500, 300})));
    // Kept as a fixed pixel. Calling px again after the move would use the changed pan and give
    // another point.
    Vec2 from = f.px({500, 300});
    graph_pointer(f.ui, {from.x - 40, from.y - 10});
    graph_release(f.ui, {from.x - 40, from.y - 10});
    // Pan runs against the pointer: dragging 40 pixels left at zoom 1 raises pan.x by 40, which
    // shows more of the right side.
    EXPECT_EQ(f.s().pan, (Vec2{40, 10}));
    EXPECT_EQ(f.s().cursor, 0);
    // Id 0 stands for no node. Clearing is sent as an event because node 1 was selected until now;
    // the next press finds the cursor at 0 already and sends nothing.
    EXPECT_EQ(take(f.ui), (std::vector<std::string>{"selected 0"}));
    EXPECT_TRUE(graph_press(f.ui, f.px({500, 300})));
    graph_release(f.ui, f.px({500, 300}));
    EXPECT_TRUE(take(f.ui).empty()) << "nothing was selected";
}

TEST(Graph, WiresConnectAnOutputToAnInputOfAnotherNode) {
    struct Case {
        Vec2 from, to;
        std::vector<std::string> sent;
    };
    // Node 1's outputs are at x = 160 and y = 36, 56, 76 for ports 11, 12, 13. Node 2's inputs are
    // at x = 300 and y = 36, 56 for ports 1 and 2, and its outputs are at x = 460. Input 1 already
    // has a wire, yet a press on it starts a new one and sends no cut.
    const Case cases[] = {
        {{160, 36}, {300, 56}, {"connected 1.11>2.2"}},  // output to another's input
        {{300, 36}, {160, 76}, {"connected 1.13>2.1"}},  // from an input: oriented output to input
        {{160, 36}, {0, 36}, {}},                        // the same node
        {{160, 36}, {460, 36}, {}},                      // two outputs
        {{0, 36}, {300, 36}, {}},                        // two inputs
        {{160, 36}, {500, 300}, {}},                     // nothing there
    };
    for (const Case& c : cases) {
        Graph_Fixture f;
        f.build();
        EXPECT_TRUE(graph_press(f.ui, f.px(c.from)));
        EXPECT_TRUE(f.s().wiring);
        graph_pointer(f.ui, f.px({250, 250}));
        EXPECT_EQ(f.s().wire_at, (Vec2{250, 250}));
        // The release counts as used even when it connects nothing, since it ends the wiring
        // gesture.
        EXPECT_TRUE(graph_release(f.ui, f.px(c.to)));
        EXPECT_FALSE(f.s().wiring);
        EXPECT_EQ(take(f.ui), c.sent) << c.from.x << " → " << c.to.x << "," << c.to.y;
    }
}

TEST(Graph, Keys) {
    struct Case {
        std::int64_t cursor;
        Key key;
        Mods mods;
        bool used;
        std::int64_t cursor_after;
        std::vector<std::string> sent;
    };
    // Tab follows the node list and wraps at both ends. Shift with an arrow moves the box by 8
    // units instead of the cursor, so 300 becomes 308. Enter and Delete need a cursor and go
    // unused without one. Delete only sends its event: the cursor stays on 3, as the fixture does
    // not remove the node.
    const Case cases[] = {
        {0, Key::Tab, {}, true, 1, {"selected 1"}},
        {1, Key::Tab, {}, true, 2, {"selected 2"}},
        {1, Key::Tab, {Mod::Shift}, true, 3, {"selected 3"}},
        {3, Key::Tab, {}, true, 1, {"selected 1"}},
        {1, Key::Right, {}, true, 3, {"selected 3"}},  // nearer than 2, inside the cone
        {3, Key::Right, {}, true, 2, {"selected 2"}},
        {1, Key::Down, {}, true, 3, {"selected 3"}},
        {1, Key::Left, {}, true, 1, {"selected 1"}},  // nothing that way: selected again
        {0, Key::Up, {}, true, 1, {"selected 1"}},
        {2, Key::Home, {}, true, 1, {"selected 1"}},
        {1, Key::End, {}, true, 3, {"selected 3"}},
        {2, Key::Right, {Mod::Shift}, true, 2, {"moved 2 308,0"}},
        {2, Key::Up, {Mod::Shift}, true, 2, {"moved 2 300,-8"}},
        {2, Key::Enter, {}, true, 2, {"activated 2"}},
        {0, Key::Enter, {}, false, 0, {}},
        {3, Key::Delete, {}, true, 3, {"deleted 3"}},
        {3, Key::Backspace, {}, true, 3, {"deleted 3"}},
        {0, Key::Delete, {}, false, 0, {}},
        {1, Key::X, {}, false, 1, {}},
    };
    for (const Case& c : cases) {
        Graph_Fixture f;
        f.build();
        // The key call names no editor, so the focus decides which one gets the key.
        set_focus(f.ui, f.editor, true);
        f.s().cursor = c.cursor;
        // The pointer difference prints the index of the failing row.
        EXPECT_EQ(graph_key(f.ui, c.key, c.mods), c.used) << &c - cases;
        EXPECT_EQ(f.s().cursor, c.cursor_after) << &c - cases;
        EXPECT_EQ(take(f.ui), c.sent) << &c - cases;
    }
}

TEST(Graph, ZoomStaysWithinItsClampAndPansFollowThePixels) {
    Graph_Fixture f;
    f.build();
    set_focus(f.ui, f.editor, true);
    f.s().zoom = 3;
    EXPECT_TRUE(graph_key(f.ui, Key::Equal, {Mod::Ctrl}));
    // At the limit the key is still used, but the zoom stays at 3.
    EXPECT_EQ(f.s().zoom, 3);
    f.s().zoom = 0.3f;
    EXPECT_TRUE(graph_key(f.ui, Key::Minus, {Mod::Ctrl}));
    // A step down from 0.3 would pass the lower limit, so it stops at exactly 0.25.
    EXPECT_EQ(f.s().zoom, 0.25f);
    EXPECT_TRUE(node_get(f.t, f.editor)->access.describe.ends_with(", zoomed to 25 percent"));
    EXPECT_TRUE(graph_key(f.ui, Key::Right, {Mod::Ctrl}));
    // Pan is held in graph units, so a step of 32 pixels grows as the zoom shrinks: 32 / 0.25 =
    // 128.
    EXPECT_EQ(f.s().pan.x, 128) << "32 pixels at a quarter";
    EXPECT_TRUE(graph_key(f.ui, Key::N0, {Mod::Ctrl}));
    EXPECT_EQ(f.s().zoom, 1);
    EXPECT_EQ(f.s().pan, Vec2{});
    EXPECT_FALSE(graph_key(f.ui, Key::X, {Mod::Ctrl}));

    // A keyboard step to a box out of view pans to show it with a margin.
    f.nodes[2].pos = {900, 700};
    f.build();
    set_focus(f.ui, f.editor, true);
    f.s().cursor = 1;
    EXPECT_TRUE(graph_key(f.ui, Key::End, {}));
    // The box's far edges plus a margin of 24, less the editor's size, with zoom back at 1: 1084 -
    // 600 = 484 across and 758 - 400 = 358 down.
    EXPECT_EQ(f.s().pan, (Vec2{900 + 160 + 24 - 600, 700 + 34 + 24 - 400}));
    EXPECT_TRUE(node_get(f.t, f.editor)->access.describe.ends_with(". Three"));
}

TEST(Graph, NodesWithoutIdsCanNeverHoldTheCursor) {
    Graph_Fixture f;
    // Id 0 also means "no cursor", so a box with that id cannot be told from none.
    for (Graph_Node& n : f.nodes) n.id = 0;
    f.build();
    set_focus(f.ui, f.editor, true);
    // The key is used although there is nothing it can select, and no "selected 0" is sent.
    EXPECT_TRUE(graph_key(f.ui, Key::Tab, {}));
    EXPECT_EQ(f.s().cursor, 0);
    EXPECT_FALSE(graph_key(f.ui, Key::Enter, {}));
    EXPECT_FALSE(graph_key(f.ui, Key::Delete, {}));
    EXPECT_TRUE(take(f.ui).empty());
}

TEST(Graph, ThePointerRoutingReachesTheEditor) {
    Graph_Fixture f;
    f.build();
    // Both pixels are computed up front, before the gesture changes any state.
    Vec2 body = f.px({10, 10}), to = f.px({30, 15});
    pointer_move(f.ui, body, true);
    EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Left, true, body));
    pointer_move(f.ui, to, true);
    pointer_button(f.ui, Mouse_Button::Left, false, to);
    std::vector<std::string> got = take(f.ui);
    // Guards front() and back(). The number of move events is left open; only the first and the
    // last event are fixed.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), "selected 1");
    EXPECT_EQ(got.back(), "moved 1 20,5");
    EXPECT_EQ(f.s().dragging, 0);
    // Works without setting the focus, because the press already gave it to the editor.
    EXPECT_TRUE(focused_key(f.ui, Key::End, {}));
    EXPECT_EQ(take(f.ui), (std::vector<std::string>{"selected 3"}));
}

}  // namespace
