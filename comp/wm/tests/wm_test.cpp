// Window management on the real headless compositor with real clients: tiling cells,
// tab stacks, workspaces across two outputs, directional focus and window states.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wm_test {

using namespace comptest;
using namespace comp;

namespace {

struct Rect {
    std::int64_t x, y, w, h;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

// The window list by app id: rectangle, output and workspace.
struct Listed {
    Rect rect;
    std::string output;
    int ws = 0;
    bool focused = false;
};

// Calls fn(object) for each element of the JSON array a query returns.
template <class Fn>
void each_of(int fd, std::uint32_t type, Fn fn) {
    Json j(query(fd, type));
    std::size_t i, n;
    yyjson_val* v;
    yyjson_arr_foreach(j.root(), i, n, v) fn(v);
}

Rect rect_of(yyjson_val* obj) {
    yyjson_val* r = yyjson_obj_get(obj, "rect");
    return {num(r, "x"), num(r, "y"), num(r, "width"), num(r, "height")};
}

std::map<std::string, Listed> windows(int fd) {
    std::map<std::string, Listed> out;
    each_of(fd, ZVO_MSG_GET_WINDOWS, [&](yyjson_val* w) {
        out[str(w, "app_id")] = {rect_of(w), str(w, "output"), static_cast<int>(num(w, "ws")), boolean(w, "focused")};
    });
    return out;
}

// Workspace number → the output showing it ("" when hidden).
std::map<int, std::string> shown(int fd) {
    std::map<int, std::string> out;
    each_of(fd, ZVO_MSG_GET_WORKSPACES, [&](yyjson_val* w) {
        yyjson_val* o = yyjson_obj_get(w, "output");
        out[static_cast<int>(num(w, "num"))] = yyjson_is_str(o) ? yyjson_get_str(o) : "";
    });
    return out;
}

std::map<std::string, Rect> output_rects(int fd) {
    std::map<std::string, Rect> out;
    each_of(fd, ZVO_MSG_GET_OUTPUTS, [&](yyjson_val* o) { out[str(o, "name")] = rect_of(o); });
    return out;
}

// A compositor with one client, its virtual keyboard and pointer.
struct Desk {
    std::unique_ptr<Comp> c;
    std::unique_ptr<Client> cl;
    int W = 0, H = 0;
    std::unique_ptr<Keyboard> kb;
    std::unique_ptr<Pointer> ptr;
    explicit operator bool() const { return c && cl && kb && ptr; }
    // A pointer drag with the window-management key held.
    void super_drag(std::initializer_list<std::pair<int, int>> path) {
        kb->key(KEY_LEFTMETA, true);
        kb->mods(64);
        bool first = true;
        for (auto [x, y] : path) {
            ptr->move_to(x, y);
            if (first) ptr->button(BTN_LEFT, true);
            first = false;
        }
        cl->roundtrip();
        ptr->button(BTN_LEFT, false);
        kb->key(KEY_LEFTMETA, false);
        kb->mods(0);
    }
};

Desk desk(const Comp_Options& o) {
    Desk d;
    d.c = start_comp(o);
    if (!d.c) return d;
    d.cl = connect(*d.c);
    if (!d.cl) return d;
    d.W = d.cl->outputs.at(0).width;
    d.H = d.cl->outputs.at(0).height;
    d.kb = virtual_keyboard(*d.cl);
    d.ptr = virtual_pointer(*d.cl, d.W, d.H);
    return d;
}

Comp_Options tiling(int outputs = 1) {
    Comp_Options o;
    o.outputs = outputs;
    o.config_files["workspaces.conf"] = "1 = Main, layout=tiling\n";
    return o;
}

}  // namespace

TEST(CompTiling, ConfiguredSizesAndTheWindowListAgree) {
    auto c = start_comp(tiling());
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto a = open_window(*cl, "tile-a");
    auto b = open_window(*cl, "tile-b");
    ASSERT_TRUE(a && b);
    const int aw = W - 16, mw = static_cast<int>(aw * 0.55) - 4;
    ASSERT_TRUE(cl->until([&] { return a->conf_w == mw && b->conf_w == aw - mw - 8; }))
        << a->conf_w << " " << b->conf_w << "\n" << c->log();
    EXPECT_EQ(a->conf_h, H - 16);
    EXPECT_EQ(b->conf_h, H - 16);
    a->draw();
    b->draw();
    std::map<std::string, Listed> list;
    ASSERT_TRUE(testkit::wait_for([&] {
        list = windows(ipc.fd);
        return list.size() == 2 && list["tile-a"].rect.w == mw && list["tile-b"].rect.w == aw - mw - 8;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_EQ(list["tile-a"].rect, (Rect{8, 8, mw, H - 16}));
    EXPECT_EQ(list["tile-b"].rect, (Rect{8 + mw + 8, 8, aw - mw - 8, H - 16}));

    // Super+G makes the focused window a one-window stack: its tab strip takes 26 pixels.
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == b->surface; }))
        << (cl->kb_focus == a->surface ? "a" : "other") << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    auto kb = virtual_keyboard(*cl);
    kb->chord({KEY_LEFTMETA}, KEY_G);
    ASSERT_TRUE(cl->until([&] { return b->conf_h == H - 16 - 26; })) << b->conf_h << c->log();
    b->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["tile-b"].rect.y == 8 + 26; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_G);
    ASSERT_TRUE(cl->until([&] { return b->conf_h == H - 16; })) << b->conf_h;

    // Focus to the left reaches the master; the grid mode puts both side by side.
    kb->chord({KEY_LEFTMETA}, KEY_LEFT);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == a->surface; }));
    kb->chord({KEY_LEFTMETA}, KEY_RIGHT);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == b->surface; }));
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_T);  // grid
    const int half = (aw - 8) / 2;
    ASSERT_TRUE(cl->until([&] { return a->conf_w == half && b->conf_w == aw - half - 8; }))
        << a->conf_w << " " << b->conf_w;

    // Back to floating: both return to the boxes they floated in before (the default box).
    kb->chord({KEY_LEFTMETA}, KEY_T);
    ASSERT_TRUE(cl->until([&] { return a->conf_w != half; })) << a->conf_w;
    a->draw();
    b->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["tile-a"].rect.w == a->conf_w; }));
}

// A floating window on a tiling workspace stays above the tiles that map after it, and
// above a tile that is clicked and raised.
TEST(CompTiling, FloatingWindowsStayAboveTheTiles) {
    Desk d = desk(tiling());
    ASSERT_TRUE(d);
    Conn ipc = dial(*d.c);
    auto floater = open_window(*d.cl, "floater", 300, 200, true);
    ASSERT_TRUE(floater);
    floater->draw(300, 200, 0xffff0000);
    Rect f{};
    ASSERT_TRUE(testkit::wait_for([&] { return (f = windows(ipc.fd)["floater"].rect).w == 300; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    auto a = open_window(*d.cl, "tile-a");
    auto b = open_window(*d.cl, "tile-b");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(d.cl->until([&] { return a->conf_w > 0 && b->conf_w > 0 && a->conf_w != b->conf_w; }));
    a->draw(0, 0, 0xff00ff00);
    b->draw(0, 0, 0xff0000ff);
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["tile-b"].rect.w == b->conf_w; }));
    auto pixel = [&](std::int64_t x, std::int64_t y) {
        auto p = capture(ipc.fd, ZVO_MSG_CAPTURE, "reg " + std::to_string(x) + " " + std::to_string(y) + " 1 1");
        return p ? p->at(0, 0) : std::array<int, 4>{-1, -1, -1, -1};
    };
    const std::array<int, 4> red{255, 0, 0, 255};
    EXPECT_TRUE(testkit::wait_for([&] { return pixel(f.x + f.w / 2, f.y + f.h / 2) == red; }))
        << "the floating window over two new tiles: " << pixel(f.x + f.w / 2, f.y + f.h / 2)[1];
    // A click on a tile beside the floating window raises the tile, not above it.
    const Rect ra = windows(ipc.fd)["tile-a"].rect;
    d.ptr->move_to(static_cast<int>(ra.x + 4), static_cast<int>(ra.y + ra.h - 4));
    d.ptr->button(BTN_LEFT, true);
    d.ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(d.cl->until([&] { return d.cl->kb_focus == a->surface; }));
    EXPECT_EQ(pixel(f.x + f.w / 2, f.y + f.h / 2), red) << "after the tile was raised";
}

// The outputs the compositor starts with, whatever order the backend announces them in
// (the headless one newest first), sit left to right in connector order and show workspaces
// 1, 2, … in that order; a workspace's preferred output still wins, and an output added
// later shows the next free workspace.
TEST(CompWorkspaces, OutputsAtStartShowWorkspacesInConnectorOrder) {
    struct Case {
        int outputs;
        const char* workspaces_conf;
        std::map<std::string, int> want;  // output → workspace it shows
    } cases[] = {
        {2, "", {{"HEADLESS-1", 1}, {"HEADLESS-2", 2}}},
        {3, "", {{"HEADLESS-1", 1}, {"HEADLESS-2", 2}, {"HEADLESS-3", 3}}},
        {2, "1 = Web, output=HEADLESS-2\n", {{"HEADLESS-1", 2}, {"HEADLESS-2", 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.outputs << " outputs, workspaces.conf \"" << k.workspaces_conf << "\"");
        Comp_Options o;
        o.outputs = k.outputs;
        if (*k.workspaces_conf) o.config_files["workspaces.conf"] = k.workspaces_conf;
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        Conn ipc = dial(*c);
        std::map<std::string, int> got;
        for (auto& [n, out] : shown(ipc.fd))
            if (!out.empty()) got[out] = n;
        EXPECT_EQ(got, k.want) << query(ipc.fd, ZVO_MSG_GET_WORKSPACES);
        auto rects = output_rects(ipc.fd);
        ASSERT_EQ(rects.size(), std::size_t(k.outputs));
        std::int64_t right = 0;
        for (int i = 1; i <= k.outputs; ++i) {
            const Rect r = rects["HEADLESS-" + std::to_string(i)];
            EXPECT_EQ(r.x, right) << "HEADLESS-" << i << " follows the one before it\n"
                                  << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);
            EXPECT_EQ(r.y, 0);
            right = r.x + r.w;
        }
        if (k.outputs != 2 || *k.workspaces_conf) continue;

        // A screen plugged in later shows the first workspace no screen shows.
        ASSERT_EQ(run(ipc.fd, "virtual-output 800x600"), ok) << c->log();
        std::string added;
        ASSERT_TRUE(testkit::wait_for([&] {
            got.clear();
            for (auto& [n, out] : shown(ipc.fd))
                if (!out.empty()) {
                    got[out] = n;
                    if (!k.want.contains(out)) added = out;
                }
            return !added.empty();
        })) << query(ipc.fd, ZVO_MSG_GET_WORKSPACES);
        EXPECT_EQ(got[added], 3) << added;
        EXPECT_EQ(got["HEADLESS-1"], 1);
        EXPECT_EQ(got["HEADLESS-2"], 2);
    }
}

TEST(CompWorkspaces, MovesBetweenTwoOutputs) {
    Comp_Options o;
    o.outputs = 2;
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto outs = output_rects(ipc.fd);
    ASSERT_EQ(outs.size(), 2u) << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);
    const Rect A = outs["HEADLESS-1"], B = outs["HEADLESS-2"];
    ASSERT_NE(A.x, B.x);
    auto ptr = virtual_pointer(*cl, static_cast<int>(std::max(A.x + A.w, B.x + B.w)),
                               static_cast<int>(std::max(A.y + A.h, B.y + B.h)));
    auto kb = virtual_keyboard(*cl);
    ptr->move_to(static_cast<int>(A.x + 10), static_cast<int>(A.y + 10));
    auto win = open_window(*cl, "floater", 400, 300);
    ASSERT_TRUE(win);
    win->draw(400, 300);
    std::map<std::string, Listed> list;
    ASSERT_TRUE(testkit::wait_for([&] {
        list = windows(ipc.fd);
        return list["floater"].output == "HEADLESS-1" && list["floater"].rect.w == 400;
    })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    const Rect before = list["floater"].rect;
    auto ws = shown(ipc.fd);
    const int ws_a = list["floater"].ws;
    ASSERT_EQ(ws[ws_a], "HEADLESS-1");
    int ws_b = 0;
    for (auto& [n, out] : ws)
        if (out == "HEADLESS-2") ws_b = n;
    ASSERT_NE(ws_b, 0);

    // Super+Shift+. moves the workspace to the next output: the window keeps its place
    // relative to the output, B's workspace is hidden and A shows a hidden one.
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_DOT);
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["floater"].output == "HEADLESS-2"; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS) << "\n" << c->log();
    list = windows(ipc.fd);
    EXPECT_EQ(list["floater"].rect, (Rect{before.x + B.x - A.x, before.y + B.y - A.y, 400, 300}));
    ws = shown(ipc.fd);
    EXPECT_EQ(ws[ws_a], "HEADLESS-2");
    EXPECT_EQ(ws[ws_b], "");
    int on_a = 0;
    for (auto& [n, out] : ws)
        if (out == "HEADLESS-1") on_a = n;
    EXPECT_NE(on_a, 0) << "A shows another workspace";
    EXPECT_NE(on_a, ws_a);

    // Super+Ctrl+, moves the window to the workspace of the other output, shifted along.
    kb->chord({KEY_LEFTMETA, KEY_LEFTCTRL}, KEY_COMMA);
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["floater"].output == "HEADLESS-1"; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    list = windows(ipc.fd);
    EXPECT_EQ(list["floater"].ws, on_a);
    EXPECT_EQ(list["floater"].rect, before);

    // Showing a workspace by number brings it to its preferred output and the pointer along.
    kb->chord({KEY_LEFTMETA}, KEY_1 + ws_a - 1);
    ASSERT_TRUE(testkit::wait_for([&] { return shown(ipc.fd)[ws_a] == "HEADLESS-2"; }));
}

TEST(CompStates, MaximizeFullscreenAndMinimize) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto kb = virtual_keyboard(*cl);
    auto one = open_window(*cl, "one", 400, 300);
    auto two = open_window(*cl, "two", 300, 200);
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == two->surface; }));
    kb->chord({KEY_LEFTMETA}, KEY_M);
    ASSERT_TRUE(cl->until([&] { return two->maximized && two->conf_w == W && two->conf_h == H; }))
        << two->conf_w << "x" << two->conf_h;
    two->draw();
    kb->chord({KEY_LEFTMETA}, KEY_M);
    ASSERT_TRUE(cl->until([&] { return !two->maximized && two->conf_w == 300 && two->conf_h == 200; }))
        << two->conf_w << "x" << two->conf_h;
    two->draw();

    // Fullscreen writes the runtime file; leaving removes it.
    const auto fs = c->runtime / "tanvo-fs";
    kb->chord({KEY_LEFTMETA}, KEY_F);
    ASSERT_TRUE(cl->until([&] { return two->fullscreen && two->conf_w == W; }));
    two->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(fs); }));
    std::ifstream f(fs);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text.substr(0, text.find('\n')), "HEADLESS-1");
    EXPECT_NE(text.find("\ntwo\n"), std::string::npos) << text;
    kb->chord({KEY_LEFTMETA}, KEY_F);
    ASSERT_TRUE(cl->until([&] { return !two->fullscreen; }));
    two->draw();
    EXPECT_TRUE(testkit::wait_for([&] { return !std::filesystem::exists(fs); }));

    // Minimizing the focused window focuses the other one.
    xdg_toplevel_set_minimized(two->toplevel);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == one->surface; })) << c->log();
    xdg_toplevel_set_minimized(one->toplevel);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == nullptr; })) << "nothing left to focus";
}

// A window focused on the output of a fullscreen one shows above it, and the fullscreen
// one covers it again once it is focused itself.
TEST(CompStates, AWindowFocusedOverAFullscreenOneShowsAboveItUntilThatOneIsFocused) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    const auto colour_at = [&](int x, int y) {
        auto p = capture(ipc.fd, ZVO_MSG_CAPTURE, "out");
        if (!p) return std::array<int, 3>{-1, -1, -1};
        const auto v = p->at(x, y);
        return std::array<int, 3>{v[0], v[1], v[2]};
    };
    const std::array<int, 3> red{0xff, 0, 0}, blue{0x33, 0x66, 0x99};
    auto big = open_window(*cl, "big", 400, 300);
    ASSERT_TRUE(big);
    xdg_toplevel_set_fullscreen(big->toplevel, nullptr);
    ASSERT_TRUE(cl->until([&] { return big->fullscreen && big->conf_w == W && big->conf_h == H; }));
    big->draw(W, H, 0xffff0000);
    ASSERT_TRUE(testkit::wait_for([&] { return colour_at(W / 2, H / 2) == red; }));
    auto small = open_window(*cl, "small", 300, 200);
    ASSERT_TRUE(small);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == small->surface; }));
    ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "small") + " 100 100"), ok);
    EXPECT_TRUE(testkit::wait_for([&] { return colour_at(250, 200) == blue; })) << "the focused window shows";
    ASSERT_EQ(run(ipc.fd, "focus " + window_id(ipc.fd, "big")), ok);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == big->surface; }));
    EXPECT_TRUE(testkit::wait_for([&] { return colour_at(250, 200) == red; })) << "the fullscreen window covers it";
    ASSERT_EQ(run(ipc.fd, "focus " + window_id(ipc.fd, "small")), ok);
    EXPECT_TRUE(testkit::wait_for([&] { return colour_at(250, 200) == blue; }));
}

TEST(CompMoves, EdgeSnapHudZoneAndTileSwap) {
    for (bool tiler : {false, true}) {
        Comp_Options o;
        o.config_files["compositor.conf"] = tiler ? "tiler = true\n" : "tiler = false\n";
        Desk d = desk(o);
        ASSERT_TRUE(d);
        const int W = d.W, H = d.H;
        auto win = open_window(*d.cl, "mover", 400, 300);
        ASSERT_TRUE(win);
        win->draw(400, 300);
        ASSERT_TRUE(d.cl->until([&] { return d.cl->kb_focus == win->surface; }));
        int want_w, want_h;
        if (!tiler) {
            d.super_drag({{W / 2, H / 2}, {W / 4, H / 2}, {3, H / 2}});  // into the left edge
            want_w = W / 2;
            want_h = H;
        } else {
            // Far enough to show the HUD, then over the left half of its HALVES set.
            const int zx = (W - 606) / 2 + 22 + 10, zy = 22 + 20 + 10;
            d.super_drag({{W / 2, H / 2}, {W / 2, H / 2 - 100}, {zx, zy}, {zx + 1, zy}});
            want_w = static_cast<int>(W * 0.5 - 8);
            want_h = H - 8;
        }
        ASSERT_TRUE(d.cl->until([&] { return win->conf_w == want_w && win->conf_h == want_h; }))
            << (tiler ? "HUD " : "edge ") << win->conf_w << "x" << win->conf_h << "\n" << d.c->log();
    }

    // Two tiles: dropping the master in the middle of the other swaps them.
    Desk d = desk(tiling());
    ASSERT_TRUE(d);
    auto a = open_window(*d.cl, "tile-a");
    auto b = open_window(*d.cl, "tile-b");
    const int aw = d.W - 16, mw = static_cast<int>(aw * 0.55) - 4;
    ASSERT_TRUE(d.cl->until([&] { return a->conf_w == mw && b->conf_w == aw - mw - 8; }));
    a->draw();
    b->draw();
    ASSERT_TRUE(d.cl->roundtrip());
    d.super_drag({{100, d.H / 2}, {d.W / 2, d.H / 2}, {8 + mw + 8 + (aw - mw - 8) / 2, d.H / 2}});
    ASSERT_TRUE(d.cl->until([&] { return b->conf_w == mw && a->conf_w == aw - mw - 8; }))
        << a->conf_w << " " << b->conf_w << "\n" << d.c->log();
}


TEST(CompDecorations, TitleBarsTakeTheirPlaceAndTheirButtonsAct) {
    Desk d = desk(tiling());
    ASSERT_TRUE(d);
    zxdg_decoration_manager_v1* mgr = decoration_manager(*d.cl);
    ASSERT_TRUE(mgr);
    Conn ipc = dial(*d.c);
    // The window asks for no mode and gets a title bar: its tile's client area starts 30 lower.
    zxdg_toplevel_decoration_v1* deco = nullptr;
    auto deco_win = open_window(*d.cl, "decorated", 200, 100, false, [&](Window& w) {
        deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel);
    });
    ASSERT_TRUE(deco_win && deco);
    ASSERT_TRUE(d.cl->until([&] { return deco_win->conf_h == d.H - 16 - 30; }))
        << deco_win->conf_w << "x" << deco_win->conf_h << "\n" << d.c->log();
    EXPECT_EQ(deco_win->conf_w, d.W - 16);
    deco_win->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["decorated"].rect.y == 8 + 30; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);

    // Asking for client-side decorations takes the bar away again.
    zxdg_toplevel_decoration_v1_set_mode(deco, ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    ASSERT_TRUE(d.cl->until([&] { return deco_win->conf_h == d.H - 16; })) << deco_win->conf_h;
    zxdg_toplevel_decoration_v1_set_mode(deco, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    ASSERT_TRUE(d.cl->until([&] { return deco_win->conf_h == d.H - 16 - 30; })) << deco_win->conf_h;
    deco_win->draw();
    ASSERT_TRUE(d.cl->roundtrip());

    // The close button is 9 pixels in from the right, 8 below the bar's top.
    const int right = 8 + (d.W - 16);
    d.ptr->move_to(right - 23 + 7, 8 + 15);
    d.ptr->button(BTN_LEFT, true);
    d.ptr->button(BTN_LEFT, false);
    EXPECT_TRUE(d.cl->until([&] { return deco_win->closed; })) << d.c->log();
    zxdg_toplevel_decoration_v1_destroy(deco);
    zxdg_decoration_manager_v1_destroy(mgr);
}

TEST(CompMenu, KeysSearchAndRightClickChooseItems) {
    Comp_Options o;
    o.config_files["menu.conf"] = "Mark = mark-it\n---\nTools\n  Deep = deep-cmd\nOther = other-cmd\n";
    o.programs["tanvo-launch"] = "echo \"$1\" >> \"$XDG_RUNTIME_DIR/launched\"";
    Desk d = desk(o);
    ASSERT_TRUE(d);
    const auto launched = d.c->runtime / "launched";
    auto lines = [&] {
        std::ifstream f(launched);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    auto shown = [&] {
        const std::string log = d.c->log();
        int n = 0;
        for (std::size_t at = 0; (at = log.find("menu: shown at", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    auto open_menu = [&] {
        const int before = shown();
        d.kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_SPACE);
        ASSERT_TRUE(testkit::wait_for([&] { return shown() == before + 1; })) << d.c->log();
    };
    // Down highlights the first item (the search row is not selectable), Return chooses it.
    open_menu();
    d.kb->chord({}, KEY_DOWN);
    d.kb->chord({}, KEY_ENTER);
    ASSERT_TRUE(testkit::wait_for([&] { return lines() == "mark-it\n"; })) << lines() << d.c->log();

    // Right into the submenu and Return there.
    open_menu();
    d.kb->chord({}, KEY_END);
    d.kb->chord({}, KEY_UP);  // Tools
    d.kb->chord({}, KEY_RIGHT);
    d.kb->chord({}, KEY_ENTER);
    ASSERT_TRUE(testkit::wait_for([&] { return lines() == "mark-it\ndeep-cmd\n"; })) << lines();

    // Typing searches the whole menu; a miss offers to run the text; Escape clears, then closes.
    open_menu();
    for (int key : {KEY_O, KEY_T, KEY_H}) d.kb->chord({}, key);
    d.kb->chord({}, KEY_ENTER);
    ASSERT_TRUE(testkit::wait_for([&] { return lines() == "mark-it\ndeep-cmd\nother-cmd\n"; })) << lines();
    open_menu();
    for (int key : {KEY_Z, KEY_Q}) d.kb->chord({}, key);
    d.kb->chord({}, KEY_BACKSPACE);
    d.kb->chord({}, KEY_X);
    d.kb->chord({}, KEY_ENTER);
    ASSERT_TRUE(testkit::wait_for([&] { return lines() == "mark-it\ndeep-cmd\nother-cmd\nzx\n"; })) << lines();

    // A right-click on the bare desktop opens it; a release without moving keeps it open,
    // a click on an item chooses it.
    d.ptr->move_to(100, 100);
    d.ptr->button(BTN_RIGHT, true);
    d.ptr->button(BTN_RIGHT, false);
    ASSERT_TRUE(testkit::wait_for([&] { return shown() == 5; })) << d.c->log();
    // The first level starts at 101,101; its rows start 4 lower; row 1 (Mark) is 26 further.
    d.ptr->move_to(140, 101 + 4 + 26 + 10);
    d.ptr->button(BTN_LEFT, true);
    d.ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(testkit::wait_for([&] { return lines() == "mark-it\ndeep-cmd\nother-cmd\nzx\nmark-it\n"; }))
        << lines() << d.c->log();
}

TEST(CompWorkspaces, AnUnpluggedMiddleOutputLeavesNoGap) {
    Comp_Options o;
    o.outputs = 3;
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    auto outs = output_rects(ipc.fd);
    ASSERT_EQ(outs.size(), 3u);
    // The outputs stand in a row; the one in the middle goes away.
    std::vector<std::pair<std::int64_t, std::string>> row;
    for (auto& [name, r] : outs) row.emplace_back(r.x, name);
    std::sort(row.begin(), row.end());
    ASSERT_EQ(outs[row[0].second].x + outs[row[0].second].w, outs[row[1].second].x) << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);
    ASSERT_TRUE(send_frame(ipc.fd, ZVO_MSG_COMMAND, "debug-destroy-output " + row[1].second));
    ASSERT_TRUE(read_frame(ipc.fd));
    ASSERT_TRUE(testkit::wait_for([&] { return output_rects(ipc.fd).size() == 2; }));
    outs = output_rects(ipc.fd);
    const Rect l = outs[row[0].second], r = outs[row[2].second];
    EXPECT_EQ(l.x + l.w, r.x) << "the two left touch: " << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);
    EXPECT_TRUE(c->wait_log(" to touch the other screens")) << c->log();
}

TEST(CompDecorations, FocusBorderFollowsFocusWhenEffectsAreAllowed) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "force_effects = true\nfocus_border = accent\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto big = open_window(*cl, "big", 400, 300);
    ASSERT_TRUE(big);
    big->draw(400, 300);
    Rect r{};
    ASSERT_TRUE(testkit::wait_for([&] { return (r = windows(ipc.fd)["big"].rect).w == 400; }));
    // The band lies just outside the window, 2 pixels left of its edge: its colours run
    // from the accent to the light accent as the pattern turns.
    auto pixel = [&](std::int64_t x, std::int64_t y) {
        auto p = capture(ipc.fd, ZVO_MSG_CAPTURE, "reg " + std::to_string(x) + " " + std::to_string(y) + " 1 1");
        return p ? p->at(0, 0) : std::array<int, 4>{-1, -1, -1, -1};
    };
    const auto ring = pixel(r.x - 2, r.y + r.h / 2);
    const int accent[3] = {76, 191, 115}, light[3] = {174, 226, 192};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(ring[i], accent[i] - 3) << i;
        EXPECT_LE(ring[i], light[i] + 3) << i;
    }
    const auto far = pixel(r.x - 40, r.y + r.h / 2);
    EXPECT_NE(far, ring) << "the desktop further out";
    // Another window takes focus: the first one's border goes.
    auto small = open_window(*cl, "small", 100, 100);
    ASSERT_TRUE(small);
    small->draw(100, 100);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == small->surface; }));
    ASSERT_TRUE(testkit::wait_for([&] { return pixel(r.x - 2, r.y + r.h / 2) == far; }))
        << pixel(r.x - 2, r.y + r.h / 2)[0];
}

TEST(CompStates, AnOversizedWindowWaitsForItsFittedSize) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto a = open_window(*cl, "a", 200, 100);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == a->surface; }));
    // Too big: asked to fit, hidden meanwhile, then shown and focused.
    auto big = open_window(*cl, "big", W + 500, H + 300);
    ASSERT_TRUE(cl->until([&] { return big->conf_w == W && big->conf_h == H; })) << big->conf_w << "x" << big->conf_h;
    EXPECT_EQ(cl->kb_focus, a->surface) << "not focused while it waits";
    big->draw(W, H);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == big->surface; }));

    // Focus moving elsewhere during the wait keeps it: the revealed window does not take it.
    auto late = open_window(*cl, "late", W + 10, H + 10);
    ASSERT_TRUE(cl->until([&] { return late->conf_w == W; }));
    auto other = open_window(*cl, "other", 150, 100);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == other->surface; }));
    late->draw(W, H);
    ASSERT_TRUE(cl->roundtrip());
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(cl->kb_focus, other->surface);
}

namespace {

// The first output's usable box, as the output list says.
Rect usable_of(int fd) {
    Rect u{};
    bool first = true;
    each_of(fd, ZVO_MSG_GET_OUTPUTS, [&](yyjson_val* o) {
        if (!first) return;
        first = false;
        yyjson_val* r = yyjson_obj_get(o, "usable");
        u = {num(r, "x"), num(r, "y"), num(r, "width"), num(r, "height")};
    });
    return u;
}

// The whole frame (the client area and its title bar) inside the usable box.
bool frame_inside(const Rect& win, const Rect& u, int tb) {
    return win.w > 0 && win.x >= u.x && win.y - tb >= u.y && win.x + win.w <= u.x + u.w && win.y + win.h <= u.y + u.h;
}

}  // namespace

// New floating windows open where they cover none of those already there, and a program
// gets back the size its last window closed at.
TEST(CompPlacement, NewFloatingWindowsOpenApartAtTheirLastSize) {
    Desk d = desk({});
    ASSERT_TRUE(d);
    Conn ipc = dial(*d.c);
    std::vector<std::unique_ptr<Window>> wins;
    const char* apps[] = {"first.app", "second.app", "third.app"};
    for (const char* app : apps) {
        wins.push_back(open_window(*d.cl, app, 400, 300));
        ASSERT_TRUE(wins.back());
        wins.back()->draw(400, 300);
        ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)[app].rect.w == 400; }))
            << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    }
    auto list = windows(ipc.fd);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const Rect a = list[apps[i]].rect, b = list[apps[j]].rect;
            const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << apps[i] << " at " << a << ", " << apps[j] << " at " << b;
        }
    // The first app's window, made larger and closed, opens at that size the next time.
    wins[0].reset();
    auto sized = open_window(*d.cl, "resized.app", 400, 300);
    ASSERT_TRUE(sized);
    sized->draw(520, 360);
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["resized.app"].rect.w == 520; }));
    sized.reset();
    auto again = open_window(*d.cl, "resized.app", 400, 300);
    ASSERT_TRUE(again);
    EXPECT_TRUE(d.cl->until([&] { return again->conf_w == 520 && again->conf_h == 360; }))
        << again->conf_w << "x" << again->conf_h;
}

// Windows that open close together each take a place of their own: one placed while another
// still plays its opening effect, or waits to be drawn at the size it was asked for, is
// placed against that one too.
TEST(CompPlacement, WindowsOpenedTogetherOpenApart) {
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "the first still opening" : "the first waiting for its size");
        Comp_Options o;
        // Effects of eight seconds and more (anim_slow): the second opens while the first plays its own.
        if (opening) o.config_files["compositor.conf"] = "force_effects = true\nanim_slow = 50\nanim_open = zoom\n";
        Desk d = desk(o);
        ASSERT_TRUE(d);
        Conn ipc = dial(*d.c);
        // The first as wide as half the screen; drawn taller than the screen it is asked to be smaller.
        auto first = open_window(*d.cl, "first.app", d.W / 2, opening ? d.H / 2 : d.H + 100);
        ASSERT_TRUE(first);
        if (!opening) {
            ASSERT_TRUE(d.cl->until([&] { return first->conf_h > 0 && first->conf_h <= d.H; }));
        }
        auto second = open_window(*d.cl, "second.app", d.W / 5, d.H / 3);
        ASSERT_TRUE(second);
        if (!opening) first->draw();
        Rect a, b;
        ASSERT_TRUE(testkit::wait_for([&] {
            d.cl->dispatch_once(0);
            auto list = windows(ipc.fd);
            a = list["first.app"].rect;
            b = list["second.app"].rect;
            return a.w > 0 && b.w > 0 && a.h <= d.H;
        })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << "first at " << a << ", second at " << b;
    }
}

TEST(CompPlacement, FloatingWindowsStayInsideTheUsableAreaAsItChanges) {
    Desk d = desk({});
    ASSERT_TRUE(d);
    Conn ipc = dial(*d.c);
    const int tb = 30;
    constexpr std::uint32_t L = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT, R = ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    auto bar = open_layer(*d.cl, {.output = 0,
                                  .layer = 2,
                                  .name = "bar",
                                  .height = 44,
                                  .anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | L | R,
                                  .zone = 44});
    ASSERT_TRUE(bar && d.cl->until([&] { return bar->configures > 0; }));
    bar->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return usable_of(ipc.fd).h == d.H - 44; }))
        << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);

    // A window with a title bar as tall as the free area: asked for one that fits with its
    // title bar, and shown wholly above the bar.
    zxdg_decoration_manager_v1* mgr = decoration_manager(*d.cl);
    ASSERT_TRUE(mgr);
    zxdg_toplevel_decoration_v1* deco = nullptr;
    auto w = open_window(*d.cl, "tall", 1000, d.H - 44, false, [&](Window& win) {
        deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, win.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(deco, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    });
    ASSERT_TRUE(w);
    // Its first configure's bounds leave room for the title bar it was given in the same
    // commit: drawn within them, the window would have been shown at once.
    EXPECT_EQ(w->bound_w, d.W);
    EXPECT_EQ(w->bound_h, d.H - 44 - tb);
    ASSERT_TRUE(d.cl->until([&] { return w->conf_h == d.H - 44 - tb; })) << w->conf_w << "x" << w->conf_h;
    w->draw();
    int drawn = w->configures;
    // Draws at each new size it is told until the window's frame lies inside the free area.
    auto fits = [&](const char* what) {
        Rect u{}, r{};
        const bool inside = testkit::wait_for([&] {
            d.cl->dispatch_once(10);
            if (w->configures != drawn) {
                w->draw();
                drawn = w->configures;
            }
            u = usable_of(ipc.fd);
            r = windows(ipc.fd)["tall"].rect;
            return frame_inside(r, u, tb);
        });
        EXPECT_TRUE(inside) << what << ": the window is at " << r << ", the free area " << u << "\n"
                            << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
        return r;
    };
    const Rect first = fits("under a bottom bar");
    EXPECT_EQ(first.h, d.H - 44 - tb);

    // The bar moves to the top edge: the window's title bar comes out from under it.
    bar.reset();
    auto top = open_layer(*d.cl, {.output = 0,
                                  .layer = 2,
                                  .name = "bar",
                                  .height = 44,
                                  .anchor = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | L | R,
                                  .zone = 44});
    ASSERT_TRUE(top && d.cl->until([&] { return top->configures > 0; }));
    top->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return usable_of(ipc.fd).y == 44; }));
    fits("under a top bar");

    // At 125 % the output is narrower: the window comes back inside it whole.
    ASSERT_EQ(run(ipc.fd, "output HEADLESS-1 scale 1.25"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return usable_of(ipc.fd).w == d.W * 4 / 5; }));
    fits("at 125 %");

    // A smaller mode: the window is asked to be narrower and shorter.
    ASSERT_EQ(run(ipc.fd, "output HEADLESS-1 scale 1 mode 800x600"), ok);
    ASSERT_TRUE(d.cl->until([&] { return w->conf_w == 800; })) << w->conf_w << "x" << w->conf_h;
    const Rect small = fits("on an 800 x 600 output");
    EXPECT_LE(small.h, 600 - 44 - tb);
    zxdg_toplevel_decoration_v1_destroy(deco);
    zxdg_decoration_manager_v1_destroy(mgr);
}

// A bar across the output's `edge` (a layer anchor), `height` high and kept free, drawn;
// none when it wasn't configured or the usable area didn't leave it.
std::unique_ptr<Layer> open_bar(Desk& d, int fd, std::uint32_t edge, int height) {
    constexpr std::uint32_t L = ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT, R = ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    auto bar = open_layer(
        *d.cl, {.output = 0, .layer = 2, .name = "bar", .height = height, .anchor = edge | L | R, .zone = height});
    if (!bar || !d.cl->until([&] { return bar->configures > 0; })) return nullptr;
    bar->draw();
    if (!testkit::wait_for([&] { return usable_of(fd).h == d.H - height; })) return nullptr;
    return bar;
}

// A popup as a menu opens one, and the place the compositor gave it (relative to its parent's
// window geometry).
struct Menu_Seen {
    int x = 0, y = 0, w = 0, h = 0, configures = 0;
    wl_surface* surface = nullptr;
    xdg_surface* xs = nullptr;
    xdg_popup* popup = nullptr;
    ~Menu_Seen() {
        if (popup) xdg_popup_destroy(popup);
        if (xs) xdg_surface_destroy(xs);
        if (surface) wl_surface_destroy(surface);
    }
};
// `parent` a window's or a popup's, or `layer` a layer surface's. A menu w × h at the anchor
// box, its anchor point and gravity as given, sliding and flipping where it doesn't fit.
bool open_menu(Client& cl, Menu_Seen& m, xdg_surface* parent, zwlr_layer_surface_v1* layer, std::array<int, 4> anchor,
               int w, int h, xdg_positioner_anchor point, xdg_positioner_gravity gravity) {
    xdg_positioner* pos = xdg_wm_base_create_positioner(cl.wm);
    xdg_positioner_set_size(pos, w, h);
    xdg_positioner_set_anchor_rect(pos, anchor[0], anchor[1], anchor[2], anchor[3]);
    xdg_positioner_set_anchor(pos, point);
    xdg_positioner_set_gravity(pos, gravity);
    xdg_positioner_set_constraint_adjustment(
        pos, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y |
                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
    m.surface = wl_compositor_create_surface(cl.compositor);
    m.xs = xdg_wm_base_get_xdg_surface(cl.wm, m.surface);
    m.popup = xdg_surface_get_popup(m.xs, parent, pos);
    if (layer) zwlr_layer_surface_v1_get_popup(layer, m.popup);
    static const xdg_popup_listener popup_listener = {
        [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
            auto* m = static_cast<Menu_Seen*>(data);
            m->x = x, m->y = y, m->w = width, m->h = height, ++m->configures;
        },
        [](void*, xdg_popup*) {}, [](void*, xdg_popup*, std::uint32_t) {}};
    static const xdg_surface_listener surface_listener = {
        [](void*, xdg_surface* s, std::uint32_t serial) { xdg_surface_ack_configure(s, serial); }};
    xdg_popup_add_listener(m.popup, &popup_listener, &m);
    xdg_surface_add_listener(m.xs, &surface_listener, nullptr);
    wl_surface_commit(m.surface);
    xdg_positioner_destroy(pos);
    if (!cl.until([&] { return m.configures > 0; })) return false;
    // Shown, as a menu is: its place is its own once it is drawn there.
    wl_surface_attach(m.surface, cl.buffer(m.w, m.h, 0xff808080), 0, 0);
    wl_surface_commit(m.surface);
    return cl.roundtrip();
}

// A window's menu opened low in the window, where it would run under a bottom bar: placed
// within the area the bars leave (flipped above its point), as GTK 3 context menus ask
// (slide and flip); a full-screen window's menu may take the whole output.
TEST(CompPlacement, AWindowsMenuStaysAboveTheBottomBar) {
    Desk d = desk({});
    ASSERT_TRUE(d);
    Conn ipc = dial(*d.c);
    ASSERT_EQ(run(ipc.fd, "ws-layout 1 floating"), ok);
    auto bar = open_bar(d, ipc.fd, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM, 44);
    ASSERT_TRUE(bar) << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);
    auto w = open_window(*d.cl, "menus", 600, 400);
    ASSERT_TRUE(w);
    w->draw(600, 400);
    const std::string id = window_id(ipc.fd, "menus");
    ASSERT_EQ(run(ipc.fd, "position " + id + " 100 " + std::to_string(d.H - 44 - 400)), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["menus"].rect.y == d.H - 44 - 400; }));

    // A 200×40 menu at 50, 380 in the window (20 px above its bottom), going down and right.
    const std::array<int, 4> point = {50, 380, 1, 1};
    {
        Menu_Seen m;
        ASSERT_TRUE(open_menu(*d.cl, m, w->xsurface, nullptr, point, 200, 40, XDG_POSITIONER_ANCHOR_TOP_LEFT,
                              XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT));
        EXPECT_LE(d.H - 44 - 400 + m.y + m.h, d.H - 44) << "the menu at " << m.y << ", " << m.h << " high";
        EXPECT_EQ(m.y, 381 - 40) << "flipped above its point";
        EXPECT_EQ(m.x, 50);
    }
    // So in a window drawn with a shadow round it (GTK 3's), its window geometry 20 px into
    // its surface: the menu at 50, 340 of the geometry, 20 px above the geometry's bottom.
    {
        auto shadowed = open_window(*d.cl, "shadowed", 600, 400);
        ASSERT_TRUE(shadowed);
        xdg_surface_set_window_geometry(shadowed->xsurface, 20, 20, 560, 360);
        shadowed->draw(600, 400);
        const std::string sid = window_id(ipc.fd, "shadowed");
        ASSERT_EQ(run(ipc.fd, "position " + sid + " 600 " + std::to_string(d.H - 44 - 360)), ok);
        ASSERT_TRUE(testkit::wait_for([&] {
            const Rect r = windows(ipc.fd)["shadowed"].rect;
            return r.y == d.H - 44 - 360 && r.h == 360;
        })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
        Menu_Seen m;
        ASSERT_TRUE(open_menu(*d.cl, m, shadowed->xsurface, nullptr, {50, 340, 1, 1}, 200, 40,
                              XDG_POSITIONER_ANCHOR_TOP_LEFT, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT));
        EXPECT_EQ(m.y, 341 - 40) << "flipped above its point";
        EXPECT_EQ(m.x, 50);
    }

    xdg_toplevel_set_fullscreen(w->toplevel, nullptr);
    ASSERT_TRUE(d.cl->until([&] { return w->fullscreen; }));
    w->draw();
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["menus"].rect.h == d.H; }));
    Menu_Seen full;
    ASSERT_TRUE(open_menu(*d.cl, full, w->xsurface, nullptr, point, 200, 40, XDG_POSITIONER_ANCHOR_TOP_LEFT,
                          XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT));
    EXPECT_EQ(full.y, 380) << "below its point, over where the bar is";
}

// A submenu of a menu opened from a top bar at the output's right edge (a tray's): with no
// room on the right it opens on the left, beside its row, and a submenu of a window's menu
// opens beside its row on the right, however far into the output its menu is.
TEST(CompPlacement, ASubmenuOpensBesideItsRow) {
    Desk d = desk({});
    ASSERT_TRUE(d);
    Conn ipc = dial(*d.c);
    ASSERT_EQ(run(ipc.fd, "ws-layout 1 floating"), ok);
    auto bar = open_bar(d, ipc.fd, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, 32);
    ASSERT_TRUE(bar) << query(ipc.fd, ZVO_MSG_GET_OUTPUTS);
    // The menu under an icon 40 px from the right edge, its right side at the icon's.
    Menu_Seen menu;
    ASSERT_TRUE(open_menu(*d.cl, menu, nullptr, bar->layer, {d.W - 40, 0, 30, 32}, 200, 300,
                          XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT, XDG_POSITIONER_GRAVITY_BOTTOM_LEFT));
    EXPECT_EQ(menu.x, d.W - 10 - 200);
    EXPECT_EQ(menu.y, 32);
    Menu_Seen sub;
    ASSERT_TRUE(open_menu(*d.cl, sub, menu.xs, nullptr, {0, 40, 200, 30}, 180, 100, XDG_POSITIONER_ANCHOR_TOP_RIGHT,
                          XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT));
    EXPECT_EQ(sub.x, -180) << "on the left of the menu, touching it";
    EXPECT_EQ(sub.y, 40);

    auto w = open_window(*d.cl, "menus", 600, 400);
    ASSERT_TRUE(w);
    w->draw(600, 400);
    // The window's menu 500 px from the output's right edge, its submenu 120 px from it.
    const int wx = d.W - 900;
    ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "menus") + " " + std::to_string(wx) + " 200"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return windows(ipc.fd)["menus"].rect.x == wx; }));
    Menu_Seen wmenu;
    ASSERT_TRUE(open_menu(*d.cl, wmenu, w->xsurface, nullptr, {400, 100, 1, 1}, 200, 300,
                          XDG_POSITIONER_ANCHOR_TOP_LEFT, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT));
    EXPECT_EQ(wmenu.x, 400);
    Menu_Seen wsub;
    ASSERT_TRUE(open_menu(*d.cl, wsub, wmenu.xs, nullptr, {0, 40, 200, 30}, 180, 100, XDG_POSITIONER_ANCHOR_TOP_RIGHT,
                          XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT));
    EXPECT_EQ(wsub.x, 200) << "on the right of the menu";
    EXPECT_EQ(wsub.y, 40);
}

}  // namespace wm_test
