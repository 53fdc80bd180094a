// Screens as the backend reports them, against the scripted server.
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include "platform/tests/wl_fixture.hpp"

namespace {

using namespace wltest;
using WaylandOutputs = Client;

TEST_F(WaylandOutputs, LogicalSizeFromModeAndIntegerScale) {
    // The output as the compositor announces it, then what the backend should make of it: size is
    // logical, size_px is the mode in pixels after rotation.
    struct Case {
        testkit::Wl_Server_Output o;
        Vec2i size, size_px;
        float scale;
    };
    // The logical size is the mode divided by the scale: 3840 / 2 = 1920 and 2160 / 2 = 1080.
    // Transform 1 is a quarter turn, so width and height change places in both sizes.
    Case cases[] = {
        {{.width = 3840, .height = 2160, .scale = 2}, {1920, 1080}, {3840, 2160}, 2.0f},
        {{.width = 1366, .height = 768, .scale = 2}, {683, 384}, {1366, 768}, 2.0f},
        {{.width = 1920, .height = 1080, .scale = 0}, {1920, 1080}, {1920, 1080}, 1.0f},   // factor 0 counts as 1
        {{.width = 1920, .height = 1080, .scale = -3}, {1920, 1080}, {1920, 1080}, 1.0f},  // so does a negative one
        {{.width = 1920, .height = 1080, .transform = 1}, {1080, 1920}, {1080, 1920}, 1.0f},
        {{.width = 1920, .height = 1080, .transform = 9}, {1920, 1080}, {1920, 1080}, 1.0f},  // unknown: as given
    };
    for (auto& c : cases) {
        // A fresh pool, server and backend for each case. The pool is declared first and so
        // outlives the backend that allocates from it.
        std::pmr::unsynchronized_pool_resource p;
        auto srv = testkit::start_wl_server();
        ASSERT_TRUE(srv);
        // Added before init, so the screen is already listed when init returns and no pump is
        // needed.
        srv->run([&](auto& s) { s.add_output(c.o); });
        srv->export_env();
        Backend* be = wayland::backend(&p);
        ASSERT_TRUE(be->init(*be));
        auto outs = be->outputs(*be);
        ASSERT_EQ(outs.size(), 1u);
        EXPECT_EQ(outs[0].size, c.size) << c.o.width << " scale " << c.o.scale << " transform " << c.o.transform;
        EXPECT_EQ(outs[0].size_px, c.size_px);
        EXPECT_EQ(outs[0].scale, c.scale);
        EXPECT_EQ(outs[0].name, "TEST-1");
        // The rate is in millihertz, so 60000 is 60 Hz.
        EXPECT_EQ(outs[0].refresh_mhz, 60000);
        EXPECT_FALSE(outs[0].primary);
        EXPECT_TRUE(be->pump(*be, 0).empty());  // screens present at start raise no event
        be->shutdown(*be);
    }
}

// Three fallbacks: blanks around the joined make and model are trimmed, an empty model leaves no
// trailing space behind the make, and a description sent by the compositor wins over both.
TEST_F(WaylandOutputs, DescriptionFallsBackToMakeAndModel) {
    start();
    server.run([](auto& s) {
        s.add_output({.make = "", .model = "  Panel 9  ", .name = "A"});
        s.add_output({.make = "Maker", .model = "", .name = "B"});
        s.add_output({.name = "C", .description = "Built-in screen"});
    });
    ASSERT_TRUE(b->init(*b));
    auto outs = b->outputs(*b);
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0].description, "Panel 9");
    EXPECT_EQ(outs[1].description, "Maker");
    EXPECT_EQ(outs[2].description, "Built-in screen");
}

TEST_F(WaylandOutputs, ChangesRaiseOneEventPerPump) {
    connect();
    // Points at the server's own entry, so later steps can send events for this output and remove
    // it.
    testkit::Wl_Server_Output* o = nullptr;
    server.run([&](auto& s) { o = &s.add_output({.name = "DP-1"}); });
    // the announcement may raise an event before done lists the screen
    ASSERT_TRUE(pump_until([&](const Log&) { return b->outputs(*b).size() == 1; }));

    // mode, scale and done several times over, dispatched in one round
    log.clear();
    server.run([&](auto& s) {
        (void)s;
        for (auto* r : o->resources) {
            // The current mode of 2560 by 1440 with scale 2 gives a logical 1280 by 720, which is
            // checked below along with the rate.
            wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 2560, 1440, 144000);
            wl_output_send_mode(r, 0, 640, 480, 30000);  // not current: ignored
            wl_output_send_scale(r, 2);
            // In wl_output the changes before done belong together, and done applies them. The
            // second done brings nothing new and must not add an event.
            wl_output_send_done(r);
            wl_output_send_done(r);
        }
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Outputs>() > 0; }));
    // The wait above is content with one event or more; this line holds the backend to exactly
    // one.
    EXPECT_EQ(log.count<Ev_Outputs>(), 1u);
    auto outs = b->outputs(*b);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].size_px, (Vec2i{2560, 1440}));
    EXPECT_EQ(outs[0].size, (Vec2i{1280, 720}));
    EXPECT_EQ(outs[0].refresh_mhz, 144000);

    log.clear();
    server.run([&](auto& s) { s.remove_output(*o); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Outputs>() > 0; }));
    EXPECT_TRUE(b->outputs(*b).empty());
}

// A window starts at scale 1 and takes over the scale of the screen it enters. Its logical size
// stays put while the pixel size grows, so the toolkit gets a new configure though the window was
// not resized.
TEST_F(WaylandOutputs, SurfaceFollowsTheScaleOfItsScreen) {
    connect();
    testkit::Wl_Server_Output* o = nullptr;
    server.run([&](auto& s) { o = &s.add_output({.scale = 2, .name = "HDMI-A-1"}); });
    settle();
    Surface id = window({}, 100, 50);
    auto first = log.all<Ev_Configure>().back();
    EXPECT_EQ(first.size_px, (Vec2u{100, 50}));
    log.clear();
    server.run([&](auto& s) {
        // An event may only name objects of the client that receives it, so the enter uses the
        // output resource bound by the window's own client.
        for (auto* r : o->resources)
            if (wl_resource_get_client(r) == s.client) wl_surface_send_enter(s.window()->surface, r);
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Surface_Output>() > 0; }));
    auto outs = log.all<Ev_Surface_Output>();
    EXPECT_EQ(outs[0].surface, id);
    EXPECT_EQ(outs[0].output, "HDMI-A-1");
    auto c = log.all<Ev_Configure>();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].size, (Vec2{100, 50}));
    // 100 × 2 by 50 × 2 pixels for the same logical size.
    EXPECT_EQ(c[0].size_px, (Vec2u{200, 100}));
    EXPECT_EQ(c[0].scale, 2.0f);
    // without a viewporter a whole scale goes to the compositor as the buffer scale
    b->surface_ack_configure(*b, id);
    settle();
    server.run([](auto& s) { EXPECT_EQ(s.window()->buffer_scale, 2); });

    // leaving changes nothing; removal keeps the scale until another screen is entered
    log.clear();
    server.run([&](auto& s) {
        for (auto* r : o->resources) wl_surface_send_leave(s.window()->surface, r);
    });
    settle();
    // Leaving must not drop back to scale 1, which would force a redraw between two screens.
    EXPECT_EQ(log.count<Ev_Configure>(), 0u);
    server.run([&](auto& s) { s.remove_output(*o); });
    settle();
    EXPECT_EQ(b->surface_geometry(*b, id).scale, 2.0f);
    // The removed output must not stay referenced by the surface, although the scale taken from it
    // is kept.
    EXPECT_EQ(wayland::surface_at(state(), id)->output, nullptr);
}

}  // namespace
