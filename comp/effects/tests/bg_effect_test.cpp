// Blur requests of clients through ext-background-effect-v1 on the headless compositor.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include "ext-background-effect-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace bg_effect_test {

using namespace comptest;
using comp::ZVO_MSG_GET_WINDOWS;

namespace {

// A manager bound on a client of its own, with the capabilities it was told.
struct Effects {
    // Members are destroyed after the destructor's body has run, so the manager and registry
    // proxies go while the connection they belong to is still open.
    std::unique_ptr<Client> client;
    wl_registry* registry = nullptr;
    ext_background_effect_manager_v1* mgr = nullptr;
    // One entry per event in order of arrival: the size tells how often the client was told, the
    // last entry what holds now.
    std::vector<std::uint32_t> caps;
    ~Effects() {
        if (mgr) ext_background_effect_manager_v1_destroy(mgr);
        if (registry) wl_registry_destroy(registry);
    }
};

void on_caps(void* data, ext_background_effect_manager_v1*, std::uint32_t flags) {
    static_cast<Effects*>(data)->caps.push_back(flags);
}
const ext_background_effect_manager_v1_listener caps_listener = {on_caps};

void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* e = static_cast<Effects*>(data);
    if (std::strcmp(iface, ext_background_effect_manager_v1_interface.name) == 0) {
        e->mgr = static_cast<ext_background_effect_manager_v1*>(
            wl_registry_bind(reg, name, &ext_background_effect_manager_v1_interface, 1));
        // Listening has to start before the next dispatch, because libwayland drops events of a
        // proxy without a listener.
        ext_background_effect_manager_v1_add_listener(e->mgr, &caps_listener, e);
    }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_global_remove};

// Returns null when connecting fails or the manager is not offered. The object lives on the heap
// because both listeners keep its address, which must not change when the pointer is handed to the
// caller.
std::unique_ptr<Effects> bind_effects(const Comp& c) {
    auto e = std::make_unique<Effects>();
    e->client = connect(c);
    if (!e->client) return nullptr;
    e->registry = wl_display_get_registry(e->client->display);
    wl_registry_add_listener(e->registry, &reg_listener, e.get());
    // Two roundtrips are needed: the first delivers the globals and makes the handler bind, the
    // second brings the capabilities event that answers the bind.
    if (!e->client->roundtrip() || !e->mgr || !e->client->roundtrip()) return nullptr;
    return e;
}

// The glass of one window as the window list reports it: behind its title bar ("bar_glass")
// or behind its content ("glass"); `record` 0 when it has none.
struct Seen_Glass {
    int record = 0;
    bool on = false, shown = false;
    int x = 0, y = 0, w = 0, h = 0;
    double alpha = 0, strength = 0;
    int win_w = 0, win_h = 0;  // the window's size
};

// Asks the compositor afresh on each call, so it can be polled. The first window with this app id
// counts; without one everything is zero, the window size included, which is why callers that
// compare sizes also check `shown`.
Seen_Glass glass_of(int fd, const std::string& app, const char* which) {
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (str(w, "app_id") != app) continue;
        yyjson_val* g = yyjson_obj_get(yyjson_obj_get(w, "look"), which);
        yyjson_val* r = yyjson_obj_get(w, "rect");
        // A window without this glass still reports its own size, with `record` left at 0.
        if (!yyjson_is_obj(g))
            return {.win_w = static_cast<int>(num(r, "width")), .win_h = static_cast<int>(num(r, "height"))};
        // Filled by position: the order must match the fields of Seen_Glass.
        return {static_cast<int>(num(g, "record")),
                boolean(g, "on"),
                boolean(g, "shown"),
                static_cast<int>(num(g, "x")),
                static_cast<int>(num(g, "y")),
                static_cast<int>(num(g, "width")),
                static_cast<int>(num(g, "height")),
                yyjson_get_num(yyjson_obj_get(g, "alpha")),
                yyjson_get_num(yyjson_obj_get(g, "strength")),
                static_cast<int>(num(r, "width")),
                static_cast<int>(num(r, "height"))};
    }
    return {};
}

// The region is pending state that takes effect with the surface's next commit, so callers draw
// afterwards. The wl_region may be destroyed at once, as the request before it has already handed
// over its contents.
void set_region(Effects& e, ext_background_effect_surface_v1* fx, int x, int y, int w, int h) {
    wl_region* region = wl_compositor_create_region(e.client->compositor);
    wl_region_add(region, x, y, w, h);
    ext_background_effect_surface_v1_set_blur_region(fx, region);
    wl_region_destroy(region);
}

void write_appearance(Comp& c, const char* text) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // signal goes out.
    std::ofstream(c.config / "tanvo" / "appearance.conf") << text;
    // SIGHUP makes the compositor reload its configuration. That happens some time later, so
    // callers have to wait for the effect they expect.
    kill(c.proc.pid, SIGHUP);
}

}  // namespace

TEST(BackgroundEffect, GlassShowsBehindTitleBarsAndTheRegionsClientsAskFor) {
    Comp_Options o;
    // Without `force_effects` the software renderer offers no blur.
    o.config_files["compositor.conf"] = "force_effects = true\nanimations = false\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto e = bind_effects(*c);
    ASSERT_TRUE(e);
    Conn ipc = dial(*c);
    zxdg_decoration_manager_v1* mgr = decoration_manager(*e->client);
    ASSERT_TRUE(mgr);
    zxdg_toplevel_decoration_v1* deco = nullptr;
    // The decoration object has to exist before the window attaches its first buffer, hence the
    // callback while the window is being set up.
    auto win = open_window(*e->client, "glass.app", 300, 200, false, [&](Window& w) {
        deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel);
    });
    ASSERT_TRUE(win);
    Seen_Glass bar;
    // The bar's glass covers the whole bar, once it is laid out at the window's width.
    ASSERT_TRUE(testkit::wait_for([&] {
        bar = glass_of(ipc.fd, "glass.app", "bar_glass");
        return bar.shown && bar.w == bar.win_w && bar.w > 1;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_EQ(bar.h, 30);
    // Positions are relative to the content's top left corner, so a bar 30 high starts at -30.
    EXPECT_EQ(bar.y, -30) << "above the content";
    EXPECT_DOUBLE_EQ(bar.strength, 1);
    EXPECT_EQ(glass_of(ipc.fd, "glass.app", "glass").record, 0) << "no glass behind content nobody asked for";

    auto* fx = ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
    set_region(*e, fx, 10, 20, 50, 40);
    // The draw commits the surface and with it the pending region.
    win->draw();
    Seen_Glass content;
    ASSERT_TRUE(testkit::wait_for([&] { return (content = glass_of(ipc.fd, "glass.app", "glass")).shown; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_EQ(content.x, 10);
    EXPECT_EQ(content.y, 20);
    EXPECT_EQ(content.w, 50);
    EXPECT_EQ(content.h, 40);
    EXPECT_DOUBLE_EQ(content.alpha, 1);

    // Withdrawn, the glass goes; asked again for more than the window, it covers the window.
    ext_background_effect_surface_v1_set_blur_region(fx, nullptr);
    win->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return !glass_of(ipc.fd, "glass.app", "glass").shown; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    // Reaches past the window on all four sides, so the reported glass must be cut to the window's
    // size.
    set_region(*e, fx, -100, -100, 10000, 10000);
    win->draw();
    Seen_Glass again;
    ASSERT_TRUE(testkit::wait_for([&] {
        again = glass_of(ipc.fd, "glass.app", "glass");
        return again.shown && again.w == again.win_w && again.h == again.win_h;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);

    // Solid glass draws none, behind the bar or the content; clear glass blurs at half strength.
    write_appearance(*c, "glass = solid\n");
    // The client's request still stands; the setting alone hides both kinds of glass.
    ASSERT_TRUE(testkit::wait_for([&] {
        return !glass_of(ipc.fd, "glass.app", "bar_glass").shown && !glass_of(ipc.fd, "glass.app", "glass").shown;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    write_appearance(*c, "glass = clear\n");
    // The content's glass returns without a new request from the client, so its region must have
    // been kept through the solid setting.
    ASSERT_TRUE(testkit::wait_for([&] {
        bar = glass_of(ipc.fd, "glass.app", "bar_glass");
        content = glass_of(ipc.fd, "glass.app", "glass");
        return bar.shown && content.shown;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_DOUBLE_EQ(bar.strength, 0.5);
    EXPECT_DOUBLE_EQ(content.strength, 0.5);

    // No draw follows: the glass has to go without a further commit by the client.
    ext_background_effect_surface_v1_destroy(fx);
    ASSERT_TRUE(e->client->roundtrip());
    EXPECT_TRUE(testkit::wait_for([&] { return !glass_of(ipc.fd, "glass.app", "glass").shown; }))
        << "the object's end takes its glass along";
    // The decoration goes before its manager and before the window, which is destroyed at the end
    // of the scope; xdg-decoration treats a toplevel destroyed ahead of its decoration as an
    // error.
    zxdg_toplevel_decoration_v1_destroy(deco);
    zxdg_decoration_manager_v1_destroy(mgr);
}

TEST(BackgroundEffect, CapabilitiesFollowTheEffectSettings) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto e = bind_effects(*c);
    ASSERT_TRUE(e);
    // Bit 1 stands for blur. Comparing the whole list also proves that binding brings exactly one
    // event.
    EXPECT_EQ(e->caps, (std::vector<std::uint32_t>{1})) << "software rendering offers blur only when forced";

    std::ofstream(c->config / "tanvo" / "appearance.conf") << "glass = solid\n";
    kill(c->proc.pid, SIGHUP);
    // The event comes unasked to a client that is already bound.
    ASSERT_TRUE(e->client->until([&] { return e->caps.size() == 2; })) << c->log();
    EXPECT_EQ(e->caps.back(), 0u);
    auto late = bind_effects(*c);
    ASSERT_TRUE(late);
    // A client that binds later is told the current state once, not the changes before it.
    EXPECT_EQ(late->caps, (std::vector<std::uint32_t>{0}));

    std::ofstream(c->config / "tanvo" / "appearance.conf") << "glass = frosted\n";
    kill(c->proc.pid, SIGHUP);
    ASSERT_TRUE(late->client->until([&] { return late->caps.size() == 2; })) << c->log();
    EXPECT_EQ(late->caps.back(), 1u);
    // Both clients must hear of the change: the late one got its second event, this one its third.
    ASSERT_TRUE(e->client->until([&] { return e->caps.size() == 3; }));

    // A reload that changes nothing of the capability sends nothing.
    kill(c->proc.pid, SIGHUP);
    ASSERT_TRUE(c->wait_log("config reloaded"));
    // Any event sent to this client before the reply is handled here, so a surplus one would show
    // in the count.
    e->client->roundtrip();
    EXPECT_EQ(e->caps.size(), 3u);
}

TEST(BackgroundEffect, SoftwareRenderingOffersNoBlurByDefault) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto e = bind_effects(*c);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->caps, (std::vector<std::uint32_t>{0}));
}

TEST(BackgroundEffect, RegionsFollowCommitsAndProtocolErrorsAreRaised) {
    // Blur is not offered with these default settings, yet the requests must be accepted and
    // checked all the same.
    auto c = start_comp();
    ASSERT_TRUE(c);
    {
        // Each block has a client of its own, since the protocol error at its end makes the
        // connection useless.
        auto e = bind_effects(*c);
        ASSERT_TRUE(e);
        auto win = open_window(*e->client, "glass.app");
        ASSERT_TRUE(win);
        win->draw();
        auto* fx = ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
        wl_region* region = wl_compositor_create_region(e->client->compositor);
        wl_region_add(region, 0, 0, 100, 40);
        ext_background_effect_surface_v1_set_blur_region(fx, region);
        wl_region_destroy(region);
        win->draw();
        // A null region withdraws the blur, again with the next commit.
        ext_background_effect_surface_v1_set_blur_region(fx, nullptr);
        win->draw();
        ASSERT_TRUE(e->client->roundtrip());
        ext_background_effect_surface_v1_destroy(fx);
        ASSERT_TRUE(e->client->roundtrip()) << "regions set, cleared and the object destroyed";

        // Allowed, because the earlier object for this surface is destroyed. The same request once
        // more, while this one lives, is the error.
        ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
        ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
        EXPECT_FALSE(e->client->roundtrip());
        std::uint32_t code = 0;
        const wl_interface* iface = nullptr;
        code = wl_display_get_protocol_error(e->client->display, &iface, nullptr);
        ASSERT_TRUE(iface);
        EXPECT_STREQ(iface->name, "ext_background_effect_manager_v1");
        EXPECT_EQ(code, EXT_BACKGROUND_EFFECT_MANAGER_V1_ERROR_BACKGROUND_EFFECT_EXISTS);
    }
    {
        auto e = bind_effects(*c);
        ASSERT_TRUE(e);
        // A bare surface without a role is enough to get an effect object.
        wl_surface* surface = wl_compositor_create_surface(e->client->compositor);
        auto* fx = ext_background_effect_manager_v1_get_background_effect(e->mgr, surface);
        wl_surface_destroy(surface);
        ASSERT_TRUE(e->client->roundtrip()) << "the object outlives its surface, inert";
        // Destroying the surface was no error; using its effect object afterwards is, even just to
        // clear the region.
        ext_background_effect_surface_v1_set_blur_region(fx, nullptr);
        EXPECT_FALSE(e->client->roundtrip());
        const wl_interface* iface = nullptr;
        std::uint32_t code = wl_display_get_protocol_error(e->client->display, &iface, nullptr);
        ASSERT_TRUE(iface);
        // Raised on the effect object this time, not on the manager as in the block above.
        EXPECT_STREQ(iface->name, "ext_background_effect_surface_v1");
        EXPECT_EQ(code, EXT_BACKGROUND_EFFECT_SURFACE_V1_ERROR_SURFACE_DESTROYED);
    }
    // Two clients were cut off by errors; a new one must still be able to connect and get answers.
    auto alive = connect(*c);
    EXPECT_TRUE(alive && alive->roundtrip()) << "the compositor serves on: " << c->log();
}

}  // namespace bg_effect_test
