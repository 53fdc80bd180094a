// Blur requests of clients through ext-background-effect-v1 on the headless compositor.
#include "harness.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include "ext-background-effect-v1-client-protocol.h"

using namespace comptest;

namespace {

// A manager bound on a client of its own, with the capabilities it was told.
struct Effects {
    // Released after the destructor's body has run, so the manager and registry are destroyed
    // while their connection is still open.
    std::unique_ptr<Client> client;
    wl_registry* registry = nullptr;
    ext_background_effect_manager_v1* mgr = nullptr;
    // One entry for each capabilities event, in order: the size counts the events and the last
    // entry is the current state.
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

// Runs during the first round trip of bind_effects. The listener is added right after the bind,
// before the capabilities event that answers it can be dispatched.
void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* e = static_cast<Effects*>(data);
    if (std::strcmp(iface, ext_background_effect_manager_v1_interface.name) == 0) {
        e->mgr = static_cast<ext_background_effect_manager_v1*>(
            wl_registry_bind(reg, name, &ext_background_effect_manager_v1_interface, 1));
        ext_background_effect_manager_v1_add_listener(e->mgr, &caps_listener, e);
    }
}
// Does nothing, but libwayland aborts when an event arrives for which the listener has no
// function.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_global_remove};

// Both listeners keep a raw pointer to the Effects, which stays valid because moving the
// unique_ptr leaves the object where it is.
std::unique_ptr<Effects> bind_effects(const Comp& c) {
    auto e = std::make_unique<Effects>();
    e->client = connect(c);
    if (!e->client) return nullptr;
    e->registry = wl_display_get_registry(e->client->display);
    wl_registry_add_listener(e->registry, &reg_listener, e.get());
    // The first round trip brings the globals and binds the manager; the second brings the
    // capabilities sent in answer to that bind. A missing manager gives null, too.
    if (!e->client->roundtrip() || !e->mgr || !e->client->roundtrip()) return nullptr;
    return e;
}

}  // namespace

// Follows two clients through changes of the glass setting: the early one is told 1, 0, 1 and the
// late one 0, 1.
TEST(BackgroundEffect, CapabilitiesFollowTheEffectSettings) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto e = bind_effects(*c);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->caps, (std::vector<std::uint32_t>{1})) << "software rendering offers blur only when forced";

    // The temporary stream closes at the end of this statement, so the setting is in the file
    // before the signal asks for a reload.
    std::ofstream(c->config / "tanvo" / "appearance.conf") << "glass = solid\n";
    kill(c->proc.pid, SIGHUP);
    // Waits for the number of events and not for a value, so a repeated or skipped event shows up
    // as well.
    ASSERT_TRUE(e->client->until([&] { return e->caps.size() == 2; })) << c->log();
    EXPECT_EQ(e->caps.back(), 0u);
    // A client that binds after the change is told only the present state, not the history.
    auto late = bind_effects(*c);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->caps, (std::vector<std::uint32_t>{0}));

    std::ofstream(c->config / "tanvo" / "appearance.conf") << "glass = frosted\n";
    kill(c->proc.pid, SIGHUP);
    ASSERT_TRUE(late->client->until([&] { return late->caps.size() == 2; })) << c->log();
    EXPECT_EQ(late->caps.back(), 1u);
    ASSERT_TRUE(e->client->until([&] { return e->caps.size() == 3; }));

    // A reload that changes nothing of the capability sends nothing.
    kill(c->proc.pid, SIGHUP);
    ASSERT_TRUE(c->wait_log("config reloaded"));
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

// Each block uses a client of its own, because a protocol error ends the connection it happens on.
// Both share one compositor, which has to survive them.
TEST(BackgroundEffect, RegionsFollowCommitsAndProtocolErrorsAreRaised) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    {
        auto e = bind_effects(*c);
        ASSERT_TRUE(e);
        auto win = open_window(*e->client, "glass.app");
        ASSERT_TRUE(win);
        win->draw();
        auto* fx = ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
        wl_region* region = wl_compositor_create_region(e->client->compositor);
        wl_region_add(region, 0, 0, 100, 40);
        ext_background_effect_surface_v1_set_blur_region(fx, region);
        // The protocol copies the region when it is set, so it can be destroyed before the commit
        // that applies it.
        wl_region_destroy(region);
        win->draw();
        // A null region takes the blur away; like a set one it waits for the next commit.
        ext_background_effect_surface_v1_set_blur_region(fx, nullptr);
        win->draw();
        ASSERT_TRUE(e->client->roundtrip());
        // Frees the surface for another effect object; otherwise the first of the two requests
        // below would already be the error.
        ext_background_effect_surface_v1_destroy(fx);
        ASSERT_TRUE(e->client->roundtrip()) << "regions set, cleared and the object destroyed";

        ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
        // A surface may have one effect object at a time, so this second request raises the error.
        // It surfaces in the round trip, as requests themselves return no result.
        ext_background_effect_manager_v1_get_background_effect(e->mgr, win->surface);
        EXPECT_FALSE(e->client->roundtrip());
        std::uint32_t code = 0;
        const wl_interface* iface = nullptr;
        code = wl_display_get_protocol_error(e->client->display, &iface, nullptr);
        // Stays null when the connection failed for a reason other than a protocol error.
        ASSERT_TRUE(iface);
        // Error codes are numbered per interface, so the code proves something only together with
        // the interface's name.
        EXPECT_STREQ(iface->name, "ext_background_effect_manager_v1");
        EXPECT_EQ(code, EXT_BACKGROUND_EFFECT_MANAGER_V1_ERROR_BACKGROUND_EFFECT_EXISTS);
    }
    {
        auto e = bind_effects(*c);
        ASSERT_TRUE(e);
        wl_surface* surface = wl_compositor_create_surface(e->client->compositor);
        auto* fx = ext_background_effect_manager_v1_get_background_effect(e->mgr, surface);
        wl_surface_destroy(surface);
        ASSERT_TRUE(e->client->roundtrip()) << "the object outlives its surface, inert";
        // Destroying the surface first was accepted; using the effect object afterwards is the
        // error, even with a null region.
        ext_background_effect_surface_v1_set_blur_region(fx, nullptr);
        EXPECT_FALSE(e->client->roundtrip());
        const wl_interface* iface = nullptr;
        std::uint32_t code = wl_display_get_protocol_error(e->client->display, &iface, nullptr);
        ASSERT_TRUE(iface);
        EXPECT_STREQ(iface->name, "ext_background_effect_surface_v1");
        EXPECT_EQ(code, EXT_BACKGROUND_EFFECT_SURFACE_V1_ERROR_SURFACE_DESTROYED);
    }
    // A fresh connection is needed here, since both earlier ones ended in errors.
    auto alive = connect(*c);
    EXPECT_TRUE(alive && alive->roundtrip()) << "the compositor serves on: " << c->log();
}
