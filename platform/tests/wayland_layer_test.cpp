// Layer surfaces: placement, configure and close, against the scripted server.
#include <wayland-server-core.h>

#include "platform/tests/wl_fixture.hpp"
#include "wlr-layer-shell-unstable-v1-server-protocol.h"

namespace {

using namespace wltest;
using WaylandLayer = Client;

// Describes a bar along the top edge. The tests copy it and change single fields, so their
// expected request strings depend on these values. The width of 500 never reaches the server: with
// both left and right anchored the width is sent as 0, which leaves it to the compositor.
Surface_Desc bar() {
    Surface_Desc d;
    d.kind = Surface_Kind::Layer;
    d.app_id = "org.tanvo.Shell";
    d.size = {500, 30};
    d.layer.layer = 2;
    d.layer.anchors = Edges{Edge::Top, Edge::Left, Edge::Right};
    d.layer.exclusive_zone = 30;
    d.layer.keyboard = 2;
    d.layer.margins = {1, 2, 3, 4};
    d.layer.exclusive_edge = Edges{Edge::Top};
    return d;
}

// Copies the requests out inside run, so callers compare a copy and not the server's live list.
// With no layer surface the result is empty.
std::vector<std::string> requests(testkit::Wl_Server& srv) {
    std::vector<std::string> r;
    srv.run([&](auto& s) {
        if (s.layer()) r = s.layer()->layer_requests;
    });
    return r;
}

TEST_F(WaylandLayer, PlacementConfigureAndClose) {
    connect({.layer_shell_version = 5});
    EXPECT_TRUE(b->caps.has(Cap::Layer_Shell));
    Surface id = b->surface_create(*b, bar());
    ASSERT_NE(id, Surface::None);
    // The commit closes the first batch of requests, so waiting for it keeps the comparison below
    // from seeing half a list.
    ASSERT_TRUE(server.wait([](auto& s) { return s.layer() && s.layer()->commits > 0; }));
    // The vectors are compared whole, so order counts too. The anchor is a bit set of top 1,
    // bottom 2, left 4 and right 8: top, left and right give 1 + 4 + 8 = 13.
    std::vector<std::string> want = {"set_anchor 13",        "set_size 0 30",      "set_exclusive_zone 30",
                                     "set_exclusive_edge 1", "set_margin 1 2 3 4", "set_keyboard_interactivity 2"};
    EXPECT_EQ(requests(server), want);
    server.run([](auto& s) {
        EXPECT_EQ(s.layer()->layer_namespace, "org.tanvo.Shell");
        EXPECT_EQ(s.layer()->layer, 2u);
    });

    std::uint32_t serial = 0;
    server.run([&](auto& s) {
        serial = s.next_serial();
        zwlr_layer_surface_v1_send_configure(s.layer()->layer_surface, serial, 1280, 30);
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    auto c = log.all<Ev_Configure>()[0];
    EXPECT_EQ(c.size, (Vec2{1280, 30}));
    settle();
    server.run([](auto& s) { EXPECT_TRUE(s.layer()->acks.empty()); });  // a new size waits for drawing
    b->surface_ack_configure(*b, id);
    settle();
    // One entry with this very serial: the acknowledgement has to quote the configure it answers.
    server.run([&](auto& s) { EXPECT_EQ(s.layer()->acks, std::vector<std::uint32_t>{serial}); });

    // the same size again: acknowledged at once
    server.run([&](auto& s) {
        serial = s.next_serial();
        // Zero on both sides names no size. Nothing has to be redrawn, so the acknowledgement is
        // expected without a call to surface_ack_configure.
        zwlr_layer_surface_v1_send_configure(s.layer()->layer_surface, serial, 0, 0);
    });
    settle();
    server.run([&](auto& s) { EXPECT_EQ(s.layer()->acks.back(), serial); });

    // re-placed: both edges for the exclusive edge clear the one set before, the layer is sent
    Layer_Placement p = bar().layer;
    p.exclusive_edge = Edges{Edge::Top, Edge::Bottom};
    p.layer = 7;  // not a layer: background
    // Emptied first, so the comparison below sees just what surface_set_layer sends.
    server.run([](auto& s) { s.layer()->layer_requests.clear(); });
    // The new width of 600 is dropped like the first one, as both side edges are still anchored;
    // the height goes out as 40.
    EXPECT_TRUE(b->surface_set_layer(*b, id, p, {600, 40}));
    settle();
    want = {"set_anchor 13",        "set_size 0 40",      "set_exclusive_zone 30",
            "set_exclusive_edge 0", "set_margin 1 2 3 4", "set_keyboard_interactivity 2",
            "set_layer 0"};
    EXPECT_EQ(requests(server), want);

    log.clear();
    server.run([](auto& s) { zwlr_layer_surface_v1_send_closed(s.layer()->layer_surface); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Close>() > 0; }));
    EXPECT_EQ(log.all<Ev_Close>()[0].reason, Close_Reason::Compositor);
    b->surface_destroy(*b, id);
    settle();
    // The surface is gone only after surface_destroy; the close event before it is just a report
    // to the toolkit.
    server.run([](auto& s) { EXPECT_EQ(s.layer(), nullptr); });
}

TEST_F(WaylandLayer, OlderShellGetsWhatItKnows) {
    connect({.layer_shell_version = 3});
    Surface_Desc d = bar();
    // Left, top and bottom give 4 + 1 + 2 = 7. Now the height is the stretched side, so 500 goes
    // out as 0 and the width of 48 is kept.
    d.layer.anchors = Edges{Edge::Left, Edge::Top, Edge::Bottom};
    d.size = {48, 500};
    Surface id = b->surface_create(*b, d);
    ASSERT_TRUE(server.wait([](auto& s) { return s.layer() && s.layer()->commits > 0; }));
    // no exclusive edge below version 5; on demand is exclusive below version 4
    std::vector<std::string> want = {"set_anchor 7", "set_size 48 0", "set_exclusive_zone 30", "set_margin 1 2 3 4",
                                     "set_keyboard_interactivity 1"};
    EXPECT_EQ(requests(server), want);
    // Placement is refused for the null handle and, below, for a surface made from a default
    // description, which is not a layer surface.
    EXPECT_FALSE(b->surface_set_layer(*b, Surface::None, d.layer, {}));
    Surface w = b->surface_create(*b, {});
    EXPECT_FALSE(b->surface_set_layer(*b, w, d.layer, {}));
    (void)id;
}

// A plain connect offers no layer shell. The capability is then absent and creation reports None
// instead of falling back to another kind of surface.
TEST_F(WaylandLayer, WithoutALayerShell) {
    connect();
    EXPECT_FALSE(b->caps.has(Cap::Layer_Shell));
    EXPECT_EQ(b->surface_create(*b, bar()), Surface::None);
}

}  // namespace
