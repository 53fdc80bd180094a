// Applets in panel slots on the headless compositor: tokens, configures, mapping and the
// slot's lifecycle, with the applet's pixels checked through a capture.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <cstring>
#include "tanvo-applet-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

struct Applet_Globals {
    tanvo_applet_host_v1* host = nullptr;
    tanvo_applet_manager_v1* mgr = nullptr;
};
void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* g = static_cast<Applet_Globals*>(data);
    if (!std::strcmp(iface, tanvo_applet_host_v1_interface.name))
        g->host = static_cast<tanvo_applet_host_v1*>(wl_registry_bind(reg, name, &tanvo_applet_host_v1_interface, 1));
    if (!std::strcmp(iface, tanvo_applet_manager_v1_interface.name))
        g->mgr = static_cast<tanvo_applet_manager_v1*>(wl_registry_bind(reg, name, &tanvo_applet_manager_v1_interface, 1));
}
void on_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_remove};

// The listener writes into the local g, so the registry is destroyed before g is returned and no
// later global can reach it. One roundtrip is enough, as the server sends its globals before it
// answers. A global that is not advertised leaves its field null.
Applet_Globals bind(Client& c) {
    Applet_Globals g;
    wl_registry* reg = wl_display_get_registry(c.display);
    wl_registry_add_listener(reg, &reg_listener, &g);
    c.roundtrip();
    wl_registry_destroy(reg);
    return g;
}

// What one slot's client was told. tokens holds the values and events the order of arrival across
// kinds, which the test needs to see that a detach comes before the new token.
struct Slot_Seen {
    std::vector<std::string> tokens;
    std::vector<std::string> events;  // "token", "attached", "detached"
    std::uint32_t pid = 0;
};
void s_token(void* d, tanvo_applet_slot_v1*, const char* t) {
    static_cast<Slot_Seen*>(d)->tokens.push_back(t);
    static_cast<Slot_Seen*>(d)->events.push_back("token");
}
void s_attached(void* d, tanvo_applet_slot_v1*, std::uint32_t pid) {
    static_cast<Slot_Seen*>(d)->pid = pid;
    static_cast<Slot_Seen*>(d)->events.push_back("attached");
}
void s_detached(void* d, tanvo_applet_slot_v1*) { static_cast<Slot_Seen*>(d)->events.push_back("detached"); }
void s_hint(void* d, tanvo_applet_slot_v1*, std::uint32_t mn, std::uint32_t pref) {
    static_cast<Slot_Seen*>(d)->events.push_back("hint " + std::to_string(mn) + " " + std::to_string(pref));
}
const tanvo_applet_slot_v1_listener slot_listener = {s_token, s_attached, s_detached, s_hint};

// edge starts at 99, a value no check here expects, so that reading 0 later proves a configure was
// received.
struct Applet_Seen {
    std::uint32_t serial = 0, w = 0, h = 0, edge = 99;
    int configures = 0;
    bool closed = false;
};
// The whole struct is overwritten with the latest configure, while the count goes up by one and
// closed is carried over, so that an earlier close is not forgotten.
void a_configure(void* d, tanvo_applet_v1*, std::uint32_t serial, std::uint32_t w, std::uint32_t h, std::uint32_t e) {
    auto* a = static_cast<Applet_Seen*>(d);
    *a = {serial, w, h, e, a->configures + 1, a->closed};
}
void a_closed(void* d, tanvo_applet_v1*) { static_cast<Applet_Seen*>(d)->closed = true; }
const tanvo_applet_v1_listener applet_listener = {a_configure, a_closed};

constexpr std::uint32_t top = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, left = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT,
                        right = ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
const std::array<int, 4> panel_rgba = {0x20, 0x20, 0x20, 0xff};
const std::array<int, 4> applet_rgba = {0xcc, 0x33, 0x00, 0xff};

void draw(Client& c, wl_surface* s, int w, int h) {
    wl_buffer* b = c.buffer(w, h, 0xffcc3300);
    wl_surface_attach(s, b, 0, 0);
    wl_surface_damage_buffer(s, 0, 0, w, h);
    wl_surface_commit(s);
    wl_buffer_destroy(b);
    c.roundtrip();
}

}  // namespace

// Follows one slot through its life over two connections: the shell owns the panel and the slot,
// prog brings the applets. The test itself passes the token between them, and since neither
// connection sees the other's events, each step waits on the side that is to hear of it.
TEST(Applet, ATokenAttachesOnceAndTheAppletShowsInItsSlot) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    auto shell = connect(*c);
    ASSERT_TRUE(shell);
    Applet_Globals sg = bind(*shell);
    ASSERT_TRUE(sg.host && sg.mgr);
    // Anchored to the top, left and right, the panel starts at the output's corner, so slot
    // coordinates and those of the captured region are the same.
    auto panel = open_layer(*shell, {.output = 0, .layer = 2, .name = "tanvo-panel", .height = 30,
                                     .anchor = top | left | right, .zone = 30});
    ASSERT_TRUE(panel);
    ASSERT_TRUE(shell->until([&] { return panel->configures > 0; }));
    panel->draw();

    Slot_Seen seen;
    // Ten pixels in and two down, 100 by 26: the slot covers x 10 to 109 and y 2 to 27, whose
    // corners and outer neighbours are checked further down.
    auto* slot = tanvo_applet_host_v1_create_slot(sg.host, panel->surface, 10, 2, 100, 26, 0);
    tanvo_applet_slot_v1_add_listener(slot, &slot_listener, &seen);
    ASSERT_TRUE(shell->until([&] { return !seen.tokens.empty(); }));
    const std::string token = seen.tokens.back();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto prog = connect(*c);
    Applet_Globals pg = bind(*prog);
    wl_surface* surface = wl_compositor_create_surface(prog->compositor);
    Applet_Seen as;
    auto* applet = tanvo_applet_manager_v1_get_applet(pg.mgr, surface, token.c_str());
    tanvo_applet_v1_add_listener(applet, &applet_listener, &as);
    ASSERT_TRUE(prog->until([&] { return as.configures == 1; }));
    EXPECT_EQ(as.w, 100u);
    EXPECT_EQ(as.h, 26u);
    EXPECT_EQ(as.edge, 0u);
    ASSERT_TRUE(shell->until([&] { return seen.pid != 0; }));
    // Both connections come from this process, so the pid reported for the applet is the test's
    // own.
    EXPECT_EQ(seen.pid, static_cast<std::uint32_t>(getpid()));

    // The same token again: closed, and the first applet keeps the slot.
    wl_surface* other = wl_compositor_create_surface(prog->compositor);
    Applet_Seen os;
    auto* second = tanvo_applet_manager_v1_get_applet(pg.mgr, other, token.c_str());
    tanvo_applet_v1_add_listener(second, &applet_listener, &os);
    ASSERT_TRUE(prog->until([&] { return os.closed; }));
    EXPECT_FALSE(as.closed);

    // Drawn before acknowledging its configure, the applet is not shown.
    draw(*prog, surface, 100, 26);
    std::optional<Picture> pic;
    ASSERT_TRUE(testkit::wait_for([&] { return (pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "reg 0 0 200 30")) &&
                                               pic->at(50, 10) == panel_rgba; }));
    // Pixel 50,10 lies inside the slot. It kept the panel's colour for the drawing made before the
    // ack, and must turn to the applet's for the same drawing committed after it.
    tanvo_applet_v1_ack_configure(applet, as.serial);
    draw(*prog, surface, 100, 26);
    ASSERT_TRUE(testkit::wait_for([&] {
        return (pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "reg 0 0 200 30")) && pic->at(50, 10) == applet_rgba;
    }));
    EXPECT_EQ(pic->at(10, 2), applet_rgba);
    EXPECT_EQ(pic->at(109, 27), applet_rgba);
    EXPECT_EQ(pic->at(9, 10), panel_rgba);
    EXPECT_EQ(pic->at(110, 10), panel_rgba);

    // Moving the slot repositions without a configure; a new edge sends one.
    tanvo_applet_slot_v1_set_geometry(slot, 60, 2, 100, 26, 0);
    wl_surface_commit(panel->surface);
    ASSERT_TRUE(shell->roundtrip());
    // The slot now covers x 60 to 159: pixel 20 lay only in the old place and must be panel again,
    // while pixel 100 lies in both and must still be applet.
    ASSERT_TRUE(testkit::wait_for([&] {
        return (pic = capture(ipc.fd, ZVO_MSG_CAPTURE, "reg 0 0 200 30")) && pic->at(20, 10) == panel_rgba &&
               pic->at(100, 10) == applet_rgba;
    }));
    // Brings in whatever the server has sent prog so far, so that a count still at 1 means no
    // configure was sent, not that one is on its way.
    prog->roundtrip();
    EXPECT_EQ(as.configures, 1);
    // A width of 0 is accepted here and raised to 1, while create_slot with the same width is a
    // protocol error, as the next test checks.
    tanvo_applet_slot_v1_set_geometry(slot, 60, 2, 0, 26, 1);
    wl_surface_commit(panel->surface);
    ASSERT_TRUE(shell->roundtrip());
    ASSERT_TRUE(prog->until([&] { return as.configures == 2; }));
    EXPECT_EQ(as.w, 1u) << "a width of 0 becomes 1";
    EXPECT_EQ(as.edge, 1u);

    tanvo_applet_v1_set_size_hint(applet, 40, 80);
    ASSERT_TRUE(prog->roundtrip());
    ASSERT_TRUE(shell->until([&] { return seen.events.back() == "hint 40 80"; }));

    // The applet leaves: the slot hears it and gets a fresh token.
    tanvo_applet_v1_destroy(applet);
    prog->roundtrip();
    ASSERT_TRUE(shell->until([&] { return seen.tokens.size() == 2; }));
    EXPECT_NE(seen.tokens[1], token);
    // The order matters: the slot must hear that its applet left before it is given a token for
    // the next one.
    const std::vector<std::string> tail(seen.events.end() - 2, seen.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"detached", "token"}));

    // The slot goes first: its applet is closed.
    wl_surface* third = wl_compositor_create_surface(prog->compositor);
    Applet_Seen ts;
    auto* again = tanvo_applet_manager_v1_get_applet(pg.mgr, third, seen.tokens[1].c_str());
    tanvo_applet_v1_add_listener(again, &applet_listener, &ts);
    ASSERT_TRUE(prog->until([&] { return ts.configures == 1; }));
    tanvo_applet_slot_v1_destroy(slot);
    shell->roundtrip();
    ASSERT_TRUE(prog->until([&] { return ts.closed; }));
    EXPECT_EQ(seen.tokens.size(), 2u) << "no token after the slot went";
}

TEST(Applet, SlotsNeedTheClientsOwnLayerSurfaceAndAnArea) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    struct Case {
        const char* name;
        bool on_layer;
        int w;
        std::uint32_t edge, error;
    } cases[] = {
        {"not a layer surface", false, 10, 0, TANVO_APPLET_HOST_V1_ERROR_INVALID_HOST},
        {"no area", true, 0, 0, TANVO_APPLET_HOST_V1_ERROR_INVALID_GEOMETRY},
        {"no such edge", true, 10, 4, TANVO_APPLET_HOST_V1_ERROR_INVALID_EDGE},
    };
    // Each case has a single fault: a plain surface with a good width and edge, a layer surface
    // with width 0, or one with edge 4. The height is 10 throughout, so the error code can be laid
    // to that one fault.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A protocol error ends its connection for good, so each case needs a new one; the
        // compositor is shared and must outlive them.
        auto shell = connect(*c);
        Applet_Globals g = bind(*shell);
        ASSERT_TRUE(g.host);
        wl_surface* surface = nullptr;
        std::unique_ptr<Layer> panel;
        if (k.on_layer) {
            panel = open_layer(*shell, {.output = 0, .layer = 2, .height = 30, .anchor = top | left | right});
            ASSERT_TRUE(shell->until([&] { return panel->configures > 0; }));
            panel->draw();
            surface = panel->surface;
        } else {
            surface = wl_compositor_create_surface(shell->compositor);
        }
        tanvo_applet_host_v1_create_slot(g.host, surface, 0, 0, k.w, 10, k.edge);
        EXPECT_FALSE(shell->roundtrip());
        const wl_interface* iface = nullptr;
        // Error codes are numbered per interface, so the same number can mean something else in
        // another; the interface it came from is checked as well.
        EXPECT_EQ(wl_display_get_protocol_error(shell->display, &iface, nullptr), k.error);
        ASSERT_TRUE(iface);
        EXPECT_STREQ(iface->name, "tanvo_applet_host_v1");
        panel.release();  // its proxies went with the failed connection
    }
}
