// The treatment around windows on the headless compositor with `force_effects`:
// unfocused floating windows are dimmed over their content and title bar, and the
// window list reports the corners and shadows the effects layer was told.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <array>
#include <csignal>
#include <fstream>
#include <vector>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// The radius starts at -1, which neither the square case (0) nor the round one (10) expects, so a
// window missing from the list cannot pass a radius check by its defaults.
struct Seen {
    int x = 0, y = 0, w = 0, h = 0;
    bool focused = false, dim = false, minimized = false;
    int radius = -1;
    bool shadow = false;
    int shadow_h = 0;
};

// Asks for the window list afresh on each call, so it can be polled inside wait_for. The first
// entry with the app id wins, which is why each test gives its windows different ids. With no
// match the caller gets a default Seen.
Seen window_of(int fd, const std::string& app) {
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (str(w, "app_id") != app) continue;
        Seen s;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        s.x = static_cast<int>(num(r, "x")), s.y = static_cast<int>(num(r, "y"));
        s.w = static_cast<int>(num(r, "width")), s.h = static_cast<int>(num(r, "height"));
        s.focused = boolean(w, "focused");
        s.minimized = boolean(w, "minimized");
        yyjson_val* look = yyjson_obj_get(w, "look");
        s.radius = static_cast<int>(num(look, "radius"));
        s.dim = boolean(look, "dim");
        yyjson_val* sh = yyjson_obj_get(look, "shadow");
        // The shadow counts as present only when it is a JSON object. A null or absent value reads
        // as no shadow, and its height then stays 0.
        s.shadow = yyjson_is_obj(sh);
        if (s.shadow) s.shadow_h = static_cast<int>(num(sh, "height"));
        return s;
    }
    return {};
}

// Takes a new capture of the output for one pixel, so two calls may see different frames. A failed
// capture gives -1 in each channel, which is no byte value.
std::array<int, 3> rgb_at(int fd, int x, int y) {
    auto p = capture(fd, ZVO_MSG_CAPTURE, "out");
    if (!p) return {-1, -1, -1};
    const auto v = p->at(x, y);
    return {v[0], v[1], v[2]};
}

// Compares channel by channel with a tolerance of 3 for rounding. With 0x33 (51) and k = 0.6 the
// target is 30.6, so 28 to 33 pass.
bool near_scaled(std::array<int, 3> got, std::array<int, 3> full, double k) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - full[i] * k) > 3) return false;
    return true;
}

// Replaces the whole file, so the text must repeat the settings that should stay. The temporary
// stream closes at the end of its statement, which puts the text on disk before SIGHUP is sent.
// The signal does not wait for the reload, so callers poll for the result.
void write_compositor_conf(Comp& c, const std::string& text) {
    std::ofstream(c.config / "tanvo" / "compositor.conf") << text;
    kill(c.proc.pid, SIGHUP);
}

}  // namespace

TEST(CompLookOnScreen, AnUnfocusedFloatingWindowIsDimmedOverItsBarAndContent) {
    Comp_Options o;
    // With animations off, a sampled pixel is not caught halfway through a transition. A dim of
    // 0.4 leaves 60 % of the colour.
    o.config_files["compositor.conf"] = "force_effects = true\nanimations = false\ndim_inactive = 0.4\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    zxdg_decoration_manager_v1* mgr = decoration_manager(*cl);
    ASSERT_TRUE(mgr);
    // Windows that leave their decorations to the compositor get title bars.
    std::vector<zxdg_toplevel_decoration_v1*> decos;
    // Handed to open_window as a hook because xdg-decoration makes it an error to create the
    // decoration once the toplevel has a buffer. The objects are kept in decos so they can be
    // destroyed at the end.
    const auto decorated = [&](Window& w) {
        decos.push_back(zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel));
    };
    auto back = open_window(*cl, "back.app", 300, 200, false, decorated);
    ASSERT_TRUE(back);
    // The two windows are placed well apart: back ends near x = 340 and front starts at 700, so
    // front does not cover the pixels sampled below.
    ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "back.app") + " 40 80"), ok);
    auto front = open_window(*cl, "front.app", 300, 200, false, decorated);
    ASSERT_TRUE(front);
    ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "front.app") + " 700 300"), ok);
    Seen b;
    ASSERT_TRUE(testkit::wait_for([&] {
        // The last reading is kept in b, and its rectangle serves the pixel checks for the rest of
        // the test, as back is not moved again.
        b = window_of(ipc.fd, "back.app");
        return !b.focused && b.dim && window_of(ipc.fd, "front.app").focused;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    // Dimmed to 60 %, these channels (51, 102, 153) should read about 31, 61 and 92.
    const std::array<int, 3> content = {0x33, 0x66, 0x99};
    std::array<int, 3> got;
    ASSERT_TRUE(testkit::wait_for([&] {
        return near_scaled(got = rgb_at(ipc.fd, b.x + b.w / 2, b.y + b.h / 2), content, 0.6);
    })) << got[0]
        << "," << got[1] << "," << got[2];
    // The rectangle covers the content only, so 4 pixels above it lies in the title bar. Going 20
    // pixels in clears the rounded corner of radius 10.
    const int bar_x = b.x + 20, bar_y = b.y - 4;
    const auto dimmed_bar = rgb_at(ipc.fd, bar_x, bar_y);
    EXPECT_FALSE(window_of(ipc.fd, "front.app").dim) << "the focused window is not dimmed";
    EXPECT_EQ(b.radius, 10);
    EXPECT_TRUE(b.shadow) << "a floating decorated window has a shadow";

    // Without dimming the same title bar reads at full colour: the dimmed one was 60 % of it.
    write_compositor_conf(*c, "force_effects = true\nanimations = false\ndim_inactive = 0\n");
    ASSERT_TRUE(testkit::wait_for([&] { return !window_of(ipc.fd, "back.app").dim; }));
    std::array<int, 3> plain_bar;
    // The window list can change before the next frame is drawn, so the pixel is polled
    // separately. The bar's own colour is not known here, hence the comparison with its dimmed
    // reading.
    ASSERT_TRUE(testkit::wait_for([&] { return (plain_bar = rgb_at(ipc.fd, bar_x, bar_y)) != dimmed_bar; }));
    EXPECT_TRUE(near_scaled(dimmed_bar, plain_bar, 0.6))
        << dimmed_bar[0] << "," << dimmed_bar[1] << "," << dimmed_bar[2] << " against " << plain_bar[0] << ","
        << plain_bar[1] << "," << plain_bar[2];
    EXPECT_TRUE(near_scaled(rgb_at(ipc.fd, b.x + b.w / 2, b.y + b.h / 2), content, 1.0));

    // Minimized, the window is no longer dimmed.
    write_compositor_conf(*c, "force_effects = true\nanimations = false\ndim_inactive = 0.4\n");
    // Dimming has to be back before the minimize, or the later check for no dim would pass without
    // proving anything.
    ASSERT_TRUE(testkit::wait_for([&] { return window_of(ipc.fd, "back.app").dim; }));
    const std::string id = window_id(ipc.fd, "back.app");
    ASSERT_EQ(run(ipc.fd, "minimize " + id), ok);
    ASSERT_TRUE(testkit::wait_for([&] {
        const Seen s = window_of(ipc.fd, "back.app");
        return s.minimized && !s.dim && !s.shadow;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    // The decorations go before their manager and while the windows still exist, since the
    // protocol wants a decoration destroyed before its toplevel. The roundtrip then shows that the
    // connection survived.
    for (auto* d : decos) zxdg_toplevel_decoration_v1_destroy(d);
    zxdg_decoration_manager_v1_destroy(mgr);
    ASSERT_TRUE(cl->roundtrip());
}

TEST(CompLookOnScreen, FullScreenIsSquareWithoutShadowAndTiledIsRoundWithoutShadow) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\nanimations = false\n";
    o.config_files["workspaces.conf"] = "2 = Tiles, layout=tiling\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto fs = open_window(*cl, "fs.app", 300, 200);
    ASSERT_TRUE(fs);
    xdg_toplevel_set_fullscreen(fs->toplevel, nullptr);
    // The client must have seen the full screen state before it draws again.
    ASSERT_TRUE(cl->until([&] { return fs->fullscreen; }));
    fs->draw();
    ASSERT_TRUE(testkit::wait_for([&] {
        const Seen s = window_of(ipc.fd, "fs.app");
        return s.radius == 0 && !s.shadow && !s.dim;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    // The switch comes before the window opens, so that it is mapped on the tiling workspace.
    ASSERT_EQ(run(ipc.fd, "workspace 2"), ok);
    auto tiled = open_window(*cl, "tiled.app", 300, 200);
    ASSERT_TRUE(tiled);
    ASSERT_TRUE(testkit::wait_for([&] {
        const Seen s = window_of(ipc.fd, "tiled.app");
        // Asking for radius 10 also proves the window was found, as a missing one would report no
        // shadow too.
        return s.radius == 10 && !s.shadow;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
}
