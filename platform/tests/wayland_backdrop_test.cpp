// Backdrop and blur against the scripted server: blur regions with rounded corners,
// luminance reports, the cell maps of tanvo_backdrop_v1 by version, and maps that are
// too large or run past their end.
#include <cstring>

#include "ext-background-effect-v1-server-protocol.h"
#include "platform/tests/wl_fixture.hpp"
#include "tanvo-backdrop-v1-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Checks what the client asks for when a window wants its backdrop blurred or measured, and how
// the server's luminance values and cell maps reach the log as events. open chooses which globals
// exist and at what version; for blur it also has the server announce the capability and waits
// until the client has seen it. Requests are read back with requests, while to_backdrop and
// send_map play the compositor's part. Limits are tested with maps whose sizes or rows don't fit.
struct Backdrops : Client {
    void open(std::uint32_t backdrop_version, bool blur = true) {
        testkit::Wl_Server_Options o;
        if (backdrop_version) o.globals.emplace_back(&tanvo_backdrop_manager_v1_interface, backdrop_version);
        if (blur) o.globals.emplace_back(&ext_background_effect_manager_v1_interface, 1);
        connect(o);
        if (!blur) return;
        server.run([](auto& s) {
            ext_background_effect_manager_v1_send_capabilities(s.object("ext_background_effect_manager_v1")->resource,
                                                               1);
        });
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Caps>() > 0; }));
        EXPECT_TRUE(b->caps.has(Cap::Backdrop_Blur));
    }
    std::vector<std::string> requests(const char* iface, std::size_t n = 0) {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) {
            if (auto* o = s.object(iface, n)) out = o->requests;
        });
        return out;
    }
    // Runs fn with the n-th backdrop object's resource on the server thread.
    void to_backdrop(const std::function<void(wl_resource*)>& fn, std::size_t n = 0) {
        server.run([&](auto& s) { fn(s.object("tanvo_backdrop_v1", n)->resource); });
    }
};
using WaylandBackdrop = Backdrops;

void send_map(wl_resource* r, std::uint32_t columns, std::uint32_t rows, std::uint32_t first_row,
              const std::vector<std::uint8_t>& bytes) {
    // The cell size 8 and the origin -4, -8 are fixed, while the length of bytes is independent of
    // columns and rows, so a caller can send rows that don't fit the map it announced.
    tanvo_backdrop_v1_send_map_begin(r, columns, rows, 8, -4, -8);
    wl_array a;
    wl_array_init(&a);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(wl_array_add(&a, bytes.size()), bytes.data(), bytes.size());
    tanvo_backdrop_v1_send_map_rows(r, first_row, &a);
    wl_array_release(&a);
    tanvo_backdrop_v1_send_map_done(r);
}

TEST_F(WaylandBackdrop, BlurCoversTheSurfaceAndRegionsRoundTheirCorners) {
    open(0);
    Surface id = window({.transparent = true, .backdrop = Backdrop::Blur});
    EXPECT_EQ(requests("ext_background_effect_surface_v1"),
              (std::vector<std::string>{"set_blur_region [0 0 32768 32768]"}));
    struct Case {
        const char* what;
        std::vector<Rect> rects;
        std::vector<float> radii;
        std::string region;
    };
    // Rounded rows come in pairs from the top and bottom, as many as the radius, then one band for
    // the middle. Radius 3 on height 10 gives rows 0 and 9 inset by 1, rows 1 and 8, rows 2 and 7,
    // and a band of 10 - 6 = 4. Radius 20 on height 6 counts as 3, so the pairs use up all six
    // rows and the band has height 0. In the third case 2.5 to 6.5 widens to 2 to 7, width 5.
    Case cases[] = {
        {"radius 3 on 10 × 10",
         {{0, 0, 10, 10}},
         {3},
         "[1 0 8 1; 1 9 8 1; 0 1 10 1; 0 8 10 1; 0 2 10 1; 0 7 10 1; 0 3 10 4]"},
        {"a radius over half the shorter side acts as that half",
         {{20, 0, 10, 6}},
         {20},
         "[21 0 8 1; 21 5 8 1; 20 1 10 1; 20 4 10 1; 20 2 10 1; 20 3 10 1; 20 3 10 0]"},
        {"edges round outwards and empty rectangles are skipped",
         {{0.4f, 0.4f, 0.2f, 0.2f}, {3, 3, 0, 5}, {2.5f, 0, 4, 4}},
         {},
         "[0 0 1 1; 2 0 5 4]"},
        {"rectangles beyond the radii get square corners", {{0, 0, 8, 8}, {10, 0, 8, 8}}, {2.4f}, ""},
    };
    std::size_t n = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        b->surface_set_blur_region(*b, id, c.rects, c.radii);
        auto req = requests("ext_background_effect_surface_v1");
        ASSERT_EQ(req.size(), ++n);
        if (!c.region.empty()) {
            EXPECT_EQ(req.back(), "set_blur_region " + c.region);
        }
    }
    // radius 2: one inset row at each end; the second rectangle whole
    EXPECT_EQ(requests("ext_background_effect_surface_v1").back(),
              "set_blur_region [1 0 6 1; 1 7 6 1; 0 1 8 1; 0 6 8 1; 0 2 8 4; 10 0 8 8]");

    b->surface_set_backdrop(*b, id, Backdrop::None);
    EXPECT_EQ(requests("ext_background_effect_surface_v1").back(), "set_blur_region []");
    b->surface_set_blur_region(*b, id, cases[0].rects, cases[0].radii);  // blur is off: nothing
    EXPECT_EQ(requests("ext_background_effect_surface_v1").size(), n + 1);
}

TEST_F(WaylandBackdrop, LuminanceIsScaledToOne) {
    open(3, false);
    Surface id = window({.transparent = true, .backdrop = Backdrop::Blur});  // measured although nothing blurs
    // The protocol's values run from 0 to 65535, so the average is 13107 / 65535 = 0.2.
    to_backdrop([](wl_resource* r) { tanvo_backdrop_v1_send_luminance(r, 0, 13107, 65535); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Backdrop>() > 0; }));
    auto e = log.all<Ev_Backdrop>()[0];
    EXPECT_EQ(e.surface, id);
    EXPECT_FLOAT_EQ(e.min, 0.0f);
    EXPECT_FLOAT_EQ(e.avg, 0.2f);
    EXPECT_FLOAT_EQ(e.max, 1.0f);
    EXPECT_TRUE(requests("tanvo_backdrop_v1").empty());  // Blur alone measures the blurred backdrop
}

TEST_F(WaylandBackdrop, MeasuringFollowsTheObjectsVersion) {
    struct Case {
        std::uint32_t version;
        std::vector<std::string> sent;
    };
    // A Wayland request newer than the object's version is a protocol error, so a version 1 object
    // gets neither of them, version 2 the first, and version 3 both.
    Case cases[] = {{1, {}}, {2, {"measure_as_shown"}}, {3, {"measure_as_shown", "watch_map"}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.version);
        open(c.version, false);
        window({.transparent = true, .backdrop = Backdrop::Measure});
        EXPECT_EQ(requests("tanvo_backdrop_v1"), c.sent);
        b->shutdown(*b);
        b = nullptr;
    }
}

TEST_F(WaylandBackdrop, MeasureAgainAfterNoneAsksAgain) {
    open(3, false);
    Surface id = window({.transparent = true, .backdrop = Backdrop::Measure});
    b->surface_set_backdrop(*b, id, Backdrop::None);
    b->surface_set_backdrop(*b, id, Backdrop::Measure);
    // None destroys the object, and the settings go with it. The second Measure therefore makes a
    // new object and has to repeat both requests.
    EXPECT_EQ(requests("tanvo_backdrop_v1", 0), (std::vector<std::string>{"measure_as_shown", "watch_map", "destroy"}));
    EXPECT_EQ(requests("tanvo_backdrop_v1", 1), (std::vector<std::string>{"measure_as_shown", "watch_map"}));
}

TEST_F(WaylandBackdrop, CellMapsArriveWholeAndStayAsTheyWere) {
    open(3, false);
    Surface id = window({.transparent = true, .backdrop = Backdrop::Measure});
    settle();
    // Two maps in one batch: the first event still shows the first map.
    to_backdrop([](wl_resource* r) {
        send_map(r, 4, 2, 0, std::vector<std::uint8_t>(8, 1));
        send_map(r, 4, 2, 0, std::vector<std::uint8_t>(8, 2));
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Backdrop_Map>() >= 2; }));
    // Both events are collected before either is looked at, so the first would show 2s if the maps
    // shared one buffer.
    auto maps = log.all<Ev_Backdrop_Map>();
    EXPECT_EQ(maps[0].surface, id);
    EXPECT_EQ(maps[0].columns, 4);
    EXPECT_EQ(maps[0].rows, 2);
    EXPECT_EQ(maps[0].cell, 8);
    EXPECT_EQ(maps[0].origin, (Vec2i{-4, -8}));
    EXPECT_EQ(std::vector<std::uint8_t>(maps[0].cells.begin(), maps[0].cells.end()), std::vector<std::uint8_t>(8, 1));
    EXPECT_EQ(std::vector<std::uint8_t>(maps[1].cells.begin(), maps[1].cells.end()), std::vector<std::uint8_t>(8, 2));
}

TEST_F(WaylandBackdrop, RowsOutsideTheMapAndOversizedMapsAreDropped) {
    struct Case {
        const char* what;
        std::uint32_t columns, rows, first_row;
        std::size_t bytes;
        std::size_t maps;  // Ev_Backdrop_Map expected, all zero
    };
    // The first map holds 4 × 2 = 8 cells, but 8 bytes from row 1 would fill cells 4 to 11. Row 1
    // << 30 times 4 columns is 2^32, which wraps to 0 and would seem to fit. 65536 × 65537 wraps
    // to 65536, which would look like a small map. Bad rows cost only the rows: the map still
    // arrives, all zero. Bad sizes or no rows give no map.
    Case cases[] = {
        {"rows running past the end", 4, 2, 1, 8, 1},
        {"a first row whose offset wraps 32 bits", 4, 2, 1u << 30, 4, 1},
        {"more cells than a map may hold", 70000, 70000, 0, 4, 0},
        {"columns times rows wrapping 32 bits", 65536, 65537, 0, 4, 0},
        {"no rows", 4, 0, 0, 0, 0},
    };
    open(3, false);
    window({.transparent = true, .backdrop = Backdrop::Measure});
    settle();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        to_backdrop([&](wl_resource* r) {
            send_map(r, c.columns, c.rows, c.first_row, std::vector<std::uint8_t>(c.bytes, 0xAA));
            tanvo_backdrop_v1_send_luminance(r, 1, 1, 1);  // a marker after the map
        });
        // Events keep their order, so once the marker has arrived a map sent before it would be in
        // the log as well. Only then does a count of 0 prove that it was dropped.
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Backdrop>() > 0; }));
        auto maps = log.all<Ev_Backdrop_Map>();
        ASSERT_EQ(maps.size(), c.maps);
        for (auto& m : maps)
            for (auto v : m.cells) EXPECT_EQ(v, 0);
    }
}

}  // namespace
