// A window's menu: asked for by the window (a right click on its own title bar), the
// compositor's menu opens at the point the window names, and only for a click or key the
// window was sent; a right press on the title bar the compositor draws opens it too.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <chrono>
#include <fstream>
#include <utility>

namespace window_menu_test {

using namespace comptest;
using namespace comp;

namespace {

bool menu_open(int fd) {
    Json st(query(fd, ZVO_MSG_MENU_STATE));
    return st.doc && boolean(st.root(), "open");
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The compositor with a floating workspace, its IPC socket and a client.
struct Scene {
    std::unique_ptr<Comp> comp;
    Conn conn;
    std::unique_ptr<Client> cl;
    bool open() {
        comp = start_comp();
        if (!comp) return false;
        Conn dialed = dial(*comp);
        conn.fd = std::exchange(dialed.fd, -1);
        cl = connect(*comp);
        return cl && run(conn.fd, "ws-layout 1 floating") == ok;
    }
};

}  // namespace

TEST(WindowMenu, AClickTheWindowTookOpensTheMenuWhereItSays) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto& [comp, conn, cl] = sc;
    auto win = open_window(*cl, "menu.app", 400, 300);
    ASSERT_TRUE(win);
    win->draw(400, 300);
    const std::string id = window_id(conn.fd, "menu.app");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(run(conn.fd, "position " + id + " 200 150"), ok);
    ASSERT_TRUE(cl->roundtrip());

    // Asked for with no button held and a serial the window was never sent: nothing opens.
    xdg_toplevel_show_window_menu(win->toplevel, cl->seat, cl->last_serial + 1000, 40, 12);
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_FALSE(menu_open(conn.fd));

    // A right press on the window, and the window asks for its menu 40, 12 into itself.
    auto before = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
    ASSERT_TRUE(before);
    cl->buttons.clear();
    ASSERT_EQ(run(conn.fd, "seat press right 260 180"), ok);
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    xdg_toplevel_show_window_menu(win->toplevel, cl->seat, cl->last_serial, 40, 12);
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_TRUE(comp->wait_log("menu: shown at 240,162")) << comp->log();
    EXPECT_TRUE(menu_open(conn.fd));
    // Drawn there, over the window, and not above or left of that point.
    std::optional<Picture> now;
    EXPECT_TRUE(testkit::wait_for([&] {
        now = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        return now && now->at(260, 182) != before->at(260, 182);
    })) << "the menu is drawn at the point";
    if (now) EXPECT_EQ(now->at(230, 152), before->at(230, 152));
    // The release goes to the window, whose press it ends; the menu stays.
    cl->buttons.clear();
    ASSERT_EQ(run(conn.fd, "seat release right"), ok);
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    EXPECT_FALSE(cl->buttons.back().pressed);
    EXPECT_TRUE(menu_open(conn.fd));
    EXPECT_EQ(run(conn.fd, "menu close"), ok);

    // A key the focused window took (Alt+Space): the menu opens at the point it names.
    const std::size_t keys = cl->keys.size();
    ASSERT_EQ(run(conn.fd, "seat key-in " + id + " alt+space"), ok);
    ASSERT_TRUE(cl->until([&] { return cl->keys.size() > keys; }));
    xdg_toplevel_show_window_menu(win->toplevel, cl->seat, cl->last_serial, 0, 0);
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_TRUE(comp->wait_log("menu: shown at 200,150")) << comp->log();
    EXPECT_TRUE(menu_open(conn.fd));
    EXPECT_EQ(run(conn.fd, "menu close"), ok);

    // A window without the keyboard asking with a serial it was sent: nothing opens.
    auto other = open_window(*cl, "other.app", 200, 100);
    ASSERT_TRUE(other);
    other->draw(200, 100);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == other->surface; }));
    xdg_toplevel_show_window_menu(win->toplevel, cl->seat, cl->last_serial, 10, 10);
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_FALSE(menu_open(conn.fd));
}

// A right press on the title bar the compositor draws opens the same menu at the pointer,
// the window taking the focus.
TEST(WindowMenu, ARightPressOnTheCompositorsTitleBarOpensTheMenu) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto& [comp, conn, cl] = sc;
    zxdg_decoration_manager_v1* mgr = decoration_manager(*cl);
    ASSERT_TRUE(mgr);
    auto win = open_window(*cl, "framed.app", 400, 300, false, [&](Window& w) {
        auto* deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(deco, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    });
    ASSERT_TRUE(win);
    win->draw(400, 300);
    auto other = open_window(*cl, "other.app", 200, 100);
    ASSERT_TRUE(other);
    other->draw(200, 100);
    const std::string id = window_id(conn.fd, "framed.app"), other_id = window_id(conn.fd, "other.app");
    ASSERT_EQ(run(conn.fd, "position " + id + " 200 150"), ok);
    ASSERT_EQ(run(conn.fd, "position " + other_id + " 800 400"), ok);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == other->surface; }));
    // The title bar lies above the window's top.
    ASSERT_EQ(run(conn.fd, "seat press right 300 140"), ok);
    EXPECT_TRUE(comp->wait_log("menu: shown at 300,140")) << comp->log();
    EXPECT_TRUE(menu_open(conn.fd));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the window takes the focus";
    ASSERT_EQ(run(conn.fd, "seat release right"), ok);
    EXPECT_TRUE(menu_open(conn.fd)) << "the menu stays once the button is let go where it opened";
    EXPECT_EQ(run(conn.fd, "menu close"), ok);
}

// A window that asks for its menu again and again with a serial it holds: the menu opens
// once for the press, the flood costs the desktop nothing (IPC answers stay quick, the log
// small), and a click elsewhere closes the menu for good; a new press opens it again.
TEST(WindowMenu, AWindowAskingOverAndOverOpensItsMenuOncePerPress) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto& [comp, conn, cl] = sc;
    auto win = open_window(*cl, "asker.app", 400, 300);
    ASSERT_TRUE(win);
    win->draw(400, 300);
    const std::string id = window_id(conn.fd, "asker.app");
    ASSERT_EQ(run(conn.fd, "position " + id + " 200 150"), ok);
    ASSERT_TRUE(cl->roundtrip());

    // Asks 20,000 times in rounds of 500, with an IPC question between rounds; the longest
    // answer, and how long the whole flood took.
    auto flood = [&](std::uint32_t serial) {
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        clock::duration slowest{};
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < 500; ++i) xdg_toplevel_show_window_menu(win->toplevel, cl->seat, serial, 40, 12);
            if (!cl->roundtrip()) return std::pair{clock::duration::max(), clock::duration::max()};
            const auto asked = clock::now();
            if (query(conn.fd, ZVO_MSG_MENU_STATE).empty())
                return std::pair{clock::duration::max(), clock::duration::max()};
            slowest = std::max(slowest, clock::now() - asked);
        }
        return std::pair{clock::now() - t0, slowest};
    };
    using std::chrono::milliseconds;

    cl->buttons.clear();
    ASSERT_EQ(run(conn.fd, "seat press right 260 180"), ok);
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    const std::uint32_t press = cl->last_serial;
    const auto [took, slowest] = flood(press);
    EXPECT_LT(took, milliseconds(20000)) << "20,000 requests";
    EXPECT_LT(slowest, milliseconds(1500)) << "the longest IPC answer during the flood";
    EXPECT_TRUE(menu_open(conn.fd));
    EXPECT_EQ(count_of(comp->log(), "menu: shown at"), 1) << comp->log();
    ASSERT_EQ(run(conn.fd, "seat release right"), ok);

    // A click on the desktop outside it closes the menu, and the same serial again opens
    // nothing.
    ASSERT_EQ(run(conn.fd, "seat click left 900 600"), ok);
    ASSERT_TRUE(testkit::wait_for([&] { return !menu_open(conn.fd); }));
    for (int i = 0; i < 50; ++i) xdg_toplevel_show_window_menu(win->toplevel, cl->seat, press, 40, 12);
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_FALSE(menu_open(conn.fd));

    // A key the window took opens it again, once for that key, however often it asks.
    ASSERT_EQ(run(conn.fd, "seat move 300 200"), ok);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == win->surface; }));
    const std::size_t keys = cl->keys.size();
    ASSERT_EQ(run(conn.fd, "seat key-in " + id + " alt+space"), ok);
    ASSERT_TRUE(cl->until([&] { return cl->keys.size() > keys; }));
    const std::uint32_t key = cl->last_serial;
    const auto [key_took, key_slowest] = flood(key);
    EXPECT_LT(key_took, milliseconds(20000));
    EXPECT_LT(key_slowest, milliseconds(1500));
    EXPECT_TRUE(menu_open(conn.fd));
    EXPECT_EQ(run(conn.fd, "menu close"), ok);
    // The pointer comes back to the window as the menu closes, with a serial of its own: no
    // press, no menu.
    const std::uint32_t before_close = cl->last_serial;
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == win->surface && cl->last_serial != before_close; }));
    for (std::uint32_t serial : {key, cl->last_serial}) {
        for (int i = 0; i < 50; ++i) xdg_toplevel_show_window_menu(win->toplevel, cl->seat, serial, 40, 12);
        ASSERT_TRUE(cl->roundtrip());
        EXPECT_FALSE(menu_open(conn.fd)) << serial;
    }
    EXPECT_EQ(count_of(comp->log(), "menu: shown at"), 2) << comp->log();
}

// With a bar along the bottom, the menu opened at the bottom edge, from the desktop or for a
// window, opens above the bar and leaves it and its clock uncovered.
TEST(WindowMenu, AtTheBottomEdgeTheMenuOpensAboveTheBar) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto& [comp, conn, cl] = sc;
    ASSERT_TRUE(cl->until([&] { return !cl->outputs.empty() && cl->outputs[0].height > 0; }));
    const int out_w = cl->outputs[0].width, out_h = cl->outputs[0].height, bar_h = 40;
    constexpr std::uint32_t bottom = 2, left = 4, right = 8;
    auto bar = open_layer(
        *cl, {.output = 0, .layer = 2, .name = "bar", .height = bar_h, .anchor = bottom | left | right, .zone = bar_h});
    ASSERT_TRUE(bar);
    ASSERT_TRUE(cl->until([&] { return bar->configures > 0; }));
    bar->draw();
    auto win = open_window(*cl, "low.app", 300, 200);
    ASSERT_TRUE(win);
    win->draw(300, 200);
    const std::string id = window_id(conn.fd, "low.app");
    ASSERT_EQ(run(conn.fd, "position " + id + " 600 " + std::to_string(out_h - bar_h - 200)), ok);
    ASSERT_TRUE(cl->roundtrip());
    // The first level's box, once the menu shows.
    auto level = [&] {
        Json st(query(conn.fd, ZVO_MSG_MENU_STATE));
        yyjson_val* levels = st.doc ? yyjson_obj_get(st.root(), "levels") : nullptr;
        yyjson_val* l = levels ? yyjson_arr_get(levels, 0) : nullptr;
        return l ? std::array<std::int64_t, 4>{num(l, "x"), num(l, "y"), num(l, "w"), num(l, "h")}
                 : std::array<std::int64_t, 4>{};
    };
    // The bar's grey under the menu's column and at its right end, where a clock stands.
    auto bar_uncovered = [&](std::int64_t x) {
        auto pic = capture(conn.fd, ZVO_MSG_CAPTURE, "out");
        if (!pic) return testing::AssertionFailure() << "no capture";
        for (const std::int64_t px : {x + 10, std::int64_t(out_w - 30)}) {
            const auto c = pic->at(static_cast<int>(px), out_h - bar_h / 2);
            if (c[0] != 0x20 || c[1] != 0x20 || c[2] != 0x20)
                return testing::AssertionFailure() << "the bar is covered at " << px;
        }
        return testing::AssertionSuccess();
    };

    // The desktop menu asked for at the bar's top edge.
    ASSERT_EQ(run(conn.fd, "menu open 100 " + std::to_string(out_h - bar_h - 2)), ok);
    auto [x, y, w, h] = level();
    ASSERT_GT(h, 0);
    EXPECT_LE(y + h, out_h - bar_h) << "the desktop menu ends above the bar";
    EXPECT_GE(y, 0);
    EXPECT_TRUE(bar_uncovered(x));
    EXPECT_EQ(run(conn.fd, "menu close"), ok);

    // The window's menu, asked for at the window's bottom edge.
    cl->buttons.clear();
    ASSERT_EQ(run(conn.fd, "seat press right 700 " + std::to_string(out_h - bar_h - 5)), ok);
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    xdg_toplevel_show_window_menu(win->toplevel, cl->seat, cl->last_serial, 100, 195);
    ASSERT_TRUE(cl->roundtrip());
    ASSERT_TRUE(testkit::wait_for([&] { return menu_open(conn.fd); })) << comp->log();
    std::tie(x, y, w, h) = level();
    EXPECT_LE(y + h, out_h - bar_h) << "the window menu ends above the bar";
    EXPECT_TRUE(bar_uncovered(x));
    ASSERT_EQ(run(conn.fd, "seat release right"), ok);
    EXPECT_EQ(run(conn.fd, "menu close"), ok);
}

// The menu file is read again once it changed on disk, and not before.
TEST(WindowMenu, TheMenuFileIsReadAgainWhenItChanges) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    auto& [comp, conn, cl] = sc;
    auto labels = [&] {
        Json st(query(conn.fd, ZVO_MSG_MENU_STATE));
        std::string out;
        yyjson_val* levels = st.doc ? yyjson_obj_get(st.root(), "levels") : nullptr;
        yyjson_val* items = levels ? yyjson_obj_get(yyjson_arr_get(levels, 0), "items") : nullptr;
        for (std::size_t i = 0; items && i < yyjson_arr_size(items); ++i)
            if (const char* l = yyjson_get_str(yyjson_obj_get(yyjson_arr_get(items, i), "label")))
                out += std::string(l) + ";";
        return out;
    };
    auto write_menu = [&](const std::string& text) {
        std::ofstream(comp->config / "tanvo" / "menu.conf", std::ios::trunc) << text;
    };
    auto shown = [&] {
        EXPECT_EQ(run(conn.fd, "menu open 100 100"), ok);
        const std::string got = labels();
        EXPECT_EQ(run(conn.fd, "menu close"), ok);
        return got;
    };
    write_menu("One = one\n");
    EXPECT_EQ(shown(), ";One;");
    EXPECT_EQ(shown(), ";One;");
    write_menu("Two = two\nThree = three\n");
    EXPECT_EQ(shown(), ";Two;Three;");
    write_menu("Six = six\nSeven = seven\n");  // as long as the one before
    EXPECT_EQ(shown(), ";Six;Seven;");
    std::filesystem::remove(comp->config / "tanvo" / "menu.conf");
    EXPECT_TRUE(shown().starts_with(";Terminal;")) << "the built-in menu once the file is gone";
    write_menu("Four = four\n");
    EXPECT_EQ(shown(), ";Four;");
}

}  // namespace window_menu_test
