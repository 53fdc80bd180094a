// Applet slots and applet surfaces against the scripted server.
#include "platform/tests/wl_fixture.hpp"
#include "tanvo-applet-v1-server-protocol.h"
#include "tanvo-backdrop-v1-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Checks both sides of the applet protocol against the scripted server: a layer surface that hosts
// slots, and an applet surface that shows in one by its token. open offers both globals and
// creates bar, the host that the slot tests build on. Slot and applet calls go through b; host_log
// and requests settle before they copy what the server received. In the other direction the tests
// send protocol events from server.run and look for the matching entries in log.
struct Applets : Client {
    Surface bar{};
    void open(bool backdrop = false) {
        testkit::Wl_Server_Options o{
            .layer_shell_version = 4,
            .globals = {{&tanvo_applet_host_v1_interface, 1}, {&tanvo_applet_manager_v1_interface, 1}}};
        if (backdrop) o.globals.emplace_back(&tanvo_backdrop_manager_v1_interface, 3);
        connect(o);
        ASSERT_TRUE(b->caps.has(Cap::Applets));
        ASSERT_TRUE(b->caps.has(Cap::Applet_Slots));
        bar = b->surface_create(*b, {.kind = Surface_Kind::Layer, .size = {800, 30}});
        ASSERT_NE(bar, Surface::None);
        settle();
    }
    std::vector<std::string> host_log() {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) { out = s.object("tanvo_applet_host_v1")->requests; });
        return out;
    }
    std::vector<std::string> requests(const char* iface, std::size_t n = 0) {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) {
            // No such object gives an empty list, so an empty result alone doesn't tell an object
            // without requests from one that was not created.
            if (auto* o = s.object(iface, n)) out = o->requests;
        });
        return out;
    }
    // The create_slot arguments after the new slot and the host surface.
    std::string slot_geometry(std::size_t n) {
        auto line = host_log().at(n);
        std::size_t at = 0;
        // Each round moves past one space, so three rounds skip the request name, the slot and the
        // surface. What is left reads like "10 4 21 31 0": x, y, width, height and edge.
        for (int words = 0; words < 3; ++words) at = line.find(' ', at) + 1;
        return line.substr(at);
    }
};
using WaylandApplet = Applets;

TEST_F(WaylandApplet, SlotsCoverTheirRectangleAndCountUp) {
    open();
    struct Case {
        Rect rect;
        Edge edge;
        std::string sent;
    };
    // Rectangles grow outwards to whole units. From x 10.5 to 30.5 becomes 10 to 31, so width 21;
    // from y 4.2 to 34.2 becomes 4 to 35, so height 31. The empty width at -0.5 still spans -1 to
    // 0 and gives 1. The last number is the edge: 0 for Top, 3 for Right.
    Case cases[] = {
        {{10.5f, 4.2f, 20, 30}, Edge::Top, "10 4 21 31 0"},
        {{-0.5f, 0, 0, 30}, Edge::Right, "-1 0 1 30 3"},
    };
    std::uint32_t expect_id = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto r = b->slot_create(*b, bar, cases[i].edge, cases[i].rect);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.slot, static_cast<Slot>(++expect_id));
        EXPECT_EQ(slot_geometry(i), cases[i].sent);
    }
    b->slot_destroy(*b, static_cast<Slot>(1));
    EXPECT_EQ(requests("tanvo_applet_slot_v1", 0), (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(b->slot_create(*b, bar, Edge::Top, {0, 0, 10, 10}).slot, static_cast<Slot>(3));  // never reused
    // The same rounding holds for a change: x 1.5 to 4.5 becomes 1 to 5, width 4. Bottom is sent
    // as 1.
    b->slot_set_geometry(*b, static_cast<Slot>(2), Edge::Bottom, {1.5f, 2, 3, 4});
    b->slot_set_geometry(*b, static_cast<Slot>(1), Edge::Bottom, {1.5f, 2, 3, 4});  // gone: nothing
    EXPECT_EQ(requests("tanvo_applet_slot_v1", 1), (std::vector<std::string>{"set_geometry 1 2 4 4 1"}));
}

TEST_F(WaylandApplet, OnlyLayerSurfacesHoldSlots) {
    open();
    Surface w = window({}, 300, 200);
    EXPECT_FALSE(b->slot_create(*b, w, Edge::Top, {0, 0, 10, 10}).ok);
    EXPECT_FALSE(b->slot_create(*b, static_cast<Surface>(42), Edge::Top, {0, 0, 10, 10}).ok);
    // Both calls are refused in the client, for a plain window and for a number that names no
    // surface, before a request is sent.
    EXPECT_TRUE(host_log().empty());
}

TEST_F(WaylandApplet, SlotEventsReachTheHost) {
    open();
    auto r = b->slot_create(*b, bar, Edge::Top, {0, 0, 30, 30});
    settle();
    server.run([](auto& s) {
        auto* slot = s.object("tanvo_applet_slot_v1")->resource;
        tanvo_applet_slot_v1_send_token(slot, "abc-123");
        tanvo_applet_slot_v1_send_attached(slot, 4242);
        tanvo_applet_slot_v1_send_size_hint(slot, 40, 120);
        tanvo_applet_slot_v1_send_detached(slot);
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Slot>() >= 4; }));
    auto ev = log.all<Ev_Slot>();
    for (auto& e : ev) EXPECT_EQ(e.slot, r.slot);
    EXPECT_EQ(ev[0].kind, Slot_Event_Kind::Token);
    EXPECT_EQ(ev[0].token, "abc-123");
    EXPECT_EQ(ev[1].kind, Slot_Event_Kind::Attached);
    EXPECT_EQ(ev[1].pid, 4242u);
    EXPECT_EQ(ev[2].kind, Slot_Event_Kind::Size_Hint);
    EXPECT_EQ(ev[2].least, 40u);
    EXPECT_EQ(ev[2].preferred, 120u);
    EXPECT_EQ(ev[3].kind, Slot_Event_Kind::Detached);
    EXPECT_EQ(ev[3].token, "");
}

TEST_F(WaylandApplet, AHostTakesItsSlotsAlong) {
    open();
    auto r = b->slot_create(*b, bar, Edge::Top, {0, 0, 30, 30});
    b->surface_destroy(*b, bar);
    EXPECT_EQ(requests("tanvo_applet_slot_v1"), (std::vector<std::string>{"destroy"}));
    // The slot went with its host, so its number is stale now. The call must send nothing, as a
    // request on a destroyed object would be a protocol error.
    b->slot_set_geometry(*b, r.slot, Edge::Top, {0, 0, 1, 1});
    EXPECT_EQ(requests("tanvo_applet_slot_v1"), (std::vector<std::string>{"destroy"}));
}

TEST_F(WaylandApplet, AppletSurfacesShowInTheirSlot) {
    open(true);
    Surface a = b->surface_create(*b, {.kind = Surface_Kind::Applet,
                                       .size = {48, 30},
                                       .applet_token = "tok-1",
                                       .applet_keyboard = Applet_Keyboard::None});
    ASSERT_NE(a, Surface::None);
    auto mgr = requests("tanvo_applet_manager_v1");
    ASSERT_EQ(mgr.size(), 1u);
    EXPECT_TRUE(mgr[0].starts_with("get_applet tanvo_applet_v1#"));
    EXPECT_TRUE(mgr[0].ends_with(" tok-1"));
    EXPECT_EQ(requests("tanvo_applet_v1"), (std::vector<std::string>{"set_keyboard_interactivity 0"}));
    server.run([](auto& s) { EXPECT_EQ(s.objects_of("tanvo_backdrop_v1").size(), 1u); });  // luminance always

    std::uint32_t serial = 0;
    // serial is captured by reference, so each check after a configure compares the ack with the
    // number of that very event.
    auto configure = [&](std::uint32_t w, std::uint32_t h, std::uint32_t edge) {
        server.run([&](auto& s) {
            serial = s.next_serial();
            tanvo_applet_v1_send_configure(s.object("tanvo_applet_v1")->resource, serial, w, h, edge);
        });
        settle();
    };
    configure(200, 30, 1);
    EXPECT_EQ(requests("tanvo_applet_v1").back(), "ack_configure " + std::to_string(serial));  // at once
    auto c = log.all<Ev_Configure>().back();
    EXPECT_EQ(c.size, (Vec2{200, 30}));
    EXPECT_EQ(c.edge, Edge::Bottom);
    // Width 0 and edge 7 carry nothing usable, so no Ev_Configure follows, yet the ack still has
    // to go out. In the next call 9 is no edge either, but 220 is a new width: the size is taken
    // and the edge stays Bottom.
    configure(0, 30, 7);  // no size, no edge: nothing changes
    EXPECT_EQ(requests("tanvo_applet_v1").back(), "ack_configure " + std::to_string(serial));
    EXPECT_EQ(log.count<Ev_Configure>(), 1u);
    configure(220, 30, 9);
    EXPECT_EQ(log.all<Ev_Configure>().back().size, (Vec2{220, 30}));
    EXPECT_EQ(log.all<Ev_Configure>().back().edge, Edge::Bottom);

    EXPECT_TRUE(b->surface_set_applet(*b, a, {.keyboard = Applet_Keyboard::On_Demand}));
    EXPECT_FALSE(b->surface_set_applet(*b, bar, {}));
    b->surface_set_size_hint(*b, a, 40, 120);
    auto req = requests("tanvo_applet_v1");
    EXPECT_EQ(std::vector<std::string>(req.end() - 2, req.end()),
              (std::vector<std::string>{"set_keyboard_interactivity 1", "set_size_hint 40 120"}));

    // The popup is attached through the applet's own object: get_popup names the xdg_popup that
    // was created.
    Surface p = b->popup_create(*b, {.parent = a, .anchor = {0, 0, 48, 30}, .card = {100, 80}});
    ASSERT_NE(p, Surface::None);
    EXPECT_TRUE(requests("tanvo_applet_v1").back().starts_with("get_popup xdg_popup#"));

    server.run([](auto& s) { tanvo_applet_v1_send_closed(s.object("tanvo_applet_v1")->resource); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Close>() > 0; }));
    EXPECT_EQ(log.all<Ev_Close>()[0].surface, a);
    EXPECT_EQ(log.all<Ev_Close>()[0].reason, Close_Reason::Compositor);
}

TEST_F(WaylandApplet, NoAppletWithoutTheManager) {
    // Uses connect instead of open, which would offer the globals and assert the capabilities.
    connect({});
    EXPECT_FALSE(b->caps.has(Cap::Applets));
    EXPECT_EQ(b->surface_create(*b, {.kind = Surface_Kind::Applet, .applet_token = "t"}), Surface::None);
}

}  // namespace
