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
#include <utility>

namespace window_menu_test {

using namespace comptest;
using namespace comp;

namespace {

bool menu_open(int fd) {
    Json st(query(fd, ZVO_MSG_MENU_STATE));
    return st.doc && boolean(st.root(), "open");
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

}  // namespace window_menu_test
