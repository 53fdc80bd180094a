// The tray in the panel on a private bus: which panel serves or follows the watcher as the
// outputs come and go, the icon sizes, and the open menu's rows from a python item (the
// shell's tray peer) with checkmarks, radios, a submenu and the way back.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>

#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "dbus/connection.hpp"
#include "testkit/testkit.hpp"
#include "wl/bus.hpp"
#include "wl/sni.hpp"

namespace mp = morrin_panel;
using namespace std::chrono_literals;

namespace {

// The bus's share of a turn (the elections are the tests' own).
void turn() {
    // poll only sees what is still in the socket, so it is skipped when tq_dbus_unrouted already
    // reports something to handle; otherwise the turn waits up to 20 ms for traffic, so that
    // serve_until does not spin.
    pollfd fd{wl::tq_dbus_fd(), POLLIN, 0};
    if (!wl::tq_dbus_unrouted()) ::poll(&fd, 1, 20);
    wl::tq_dbus_dispatch();
}

// A bus, an item process and a panel state for each test. The glue has no handle: its connection
// and tray belong to the whole process, so TearDown has to reset them. Members are destroyed in
// reverse order after TearDown, so the peer goes before the directory holding its log and before
// the bus session.
struct PanelTray : ::testing::Test {
    testkit::Dbus_Session session;
    testkit::Temp_Dir dir;
    std::optional<testkit::Process> peer;
    mp::Panel p;

    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s) << s.error();
        session = std::move(*s);
        // Set before any test touches the tray, so that the glue and the spawned items meet on
        // this private bus and not on the desktop's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
        // A value inherited from the developer's shell would make tray_entry set watcher_off, and
        // the tests that expect hosting would fail.
        unsetenv("TANVO_NO_TRAY_WATCHER");
    }
    void TearDown() override {
        // Released while the connection still exists, then disconnected; without both, the next
        // test would start with this one's watcher and a connection to a bus that is gone.
        wl::tq_sni_release();
        wl::tq_dbus_disconnect();
    }
    // The watcher runs on this very thread, so a plain sleeping wait would leave the item's calls
    // unanswered. Each failed check is followed by one turn of the bus, for at most 20 s, and the
    // last check after the deadline counts what the final turn brought in.
    template <class Pred>
    bool serve_until(Pred pred) {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            turn();
        }
        return pred();
    }
    // `members` is the inside of the item's JSON object, without the outer braces. The panel must
    // already serve the watcher, since the wait for "ready" answers the item's registration
    // through serve_until. False when the process cannot start or is not ready in time.
    bool start_item(const std::string& members) {
        std::ofstream(dir.path / "item.json") << "{" << members << "}";
        auto path = testkit::source_dir() / "apps/tanvo_shell/testing/peers/sni_item.py";
        auto pr = testkit::spawn({"python3", path.string(), (dir.path / "item.json").string()},
                                 {.env = {"DBUS_SESSION_BUS_ADDRESS=" + session.address}, .log = dir.path / "item.log"});
        if (!pr) return false;
        peer = std::move(*pr);
        return serve_until([&] { return peer->log_text().find("ready") != std::string::npos; });
    }
};

TEST(PanelTrayIcons, SizesFollowTheBar) {
    struct Case {
        // Bar 44 gives 26, less 4 is 22. Bar 30 gives 12, raised to 16, less 4 is 12, raised to 16
        // again. Bar 80 gives 62, cut to 48, less 4 is 44.
        int bar, icon;
    } cases[] = {{30, 16}, {44, 22}, {80, 44}, {20, 16}, {72, 44}};
    for (const Case& c : cases) EXPECT_EQ(mp::tray_icon_size(c.bar), c.icon) << c.bar;
}

TEST_F(PanelTray, OneTrayOutputIsTheTopLeftOneAndMovesWhenItGoes) {
    p.my_output = "HEADLESS-2";
    p.conf.tray_output = "auto";
    std::vector<mp::Output_Info> outs{{.name = "HEADLESS-1", .x = 0}, {.name = "HEADLESS-2", .x = 1920}};
    // Captures by reference, so each later edit of `outs` is what the next election sees.
    auto listed = [&] { return outs; };
    // elect_at starts at 0, so the first turn elects at once: HEADLESS-1 at x 0 wins over this
    // panel's output, and the next election is due at 1000 + 2000 = 3000.
    mp::tray_turn(p, 1000, listed);
    EXPECT_FALSE(p.tray.hosting || p.tray.mirror);
    // Before the next election nothing is asked.
    outs.erase(outs.begin());
    // One millisecond early: the list has already changed, but it is not read.
    mp::tray_turn(p, 2999, listed);
    EXPECT_FALSE(p.tray.hosting);
    mp::tray_turn(p, 3000, listed);
    EXPECT_TRUE(p.tray.hosting) << "the other output went: this panel serves the tray";
    // No outputs listed: asked again in 300 ms, and nothing changes.
    outs.clear();
    mp::tray_turn(p, 5000, listed);
    EXPECT_EQ(p.tray.elect_at, 5300);
    EXPECT_TRUE(p.tray.hosting);
    // The configured output elsewhere: this panel lets go.
    outs = {{.name = "DP-1", .x = 500}, {.name = "HEADLESS-2", .x = 0}};
    p.conf.tray_output = "DP-1";
    // Exactly at the 300 ms retry. The configured name wins although HEADLESS-2 is now the
    // leftmost output.
    mp::tray_turn(p, 5300, listed);
    EXPECT_FALSE(p.tray.hosting);
}

TEST_F(PanelTray, EveryOutputFollowsTheWatcherThatRunsAndServesWhenItGoes) {
    p.my_output = "HEADLESS-2";  // tray_output unset: every output shows the tray
    auto rival = dbus::connect_address(session.address);
    ASSERT_TRUE(rival);
    dbus::Message take = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "RequestName",
                                           {dbus::Value(std::string("org.kde.StatusNotifierWatcher")),
                                            dbus::Value(std::uint32_t(4))});
    // The rival must own the watcher's name before the first election, so that try_host fails
    // there and the panel falls back to try_mirror.
    ASSERT_EQ(dbus::call(**rival, take, 5000).reply.body.at(0), dbus::Value(std::uint32_t(1)));
    auto outs = [] { return std::vector<mp::Output_Info>{{.name = "HEADLESS-2"}}; };
    mp::tray_turn(p, 1000, outs);
    EXPECT_TRUE(p.tray.mirror);
    EXPECT_FALSE(p.tray.hosting);
    dbus::disconnect(*rival);
    // The loss arrives as bus traffic, so the bus has to be served until the glue has noticed it;
    // an election run sooner would still see a live watcher.
    ASSERT_TRUE(serve_until([&] { return wl::tq_sni_mirror_lost(); }));
    // One election does both steps: it releases the lost mirror and then takes over the serving.
    mp::tray_turn(p, 3000, outs);
    EXPECT_TRUE(p.tray.hosting) << "the lost watcher's follower serves it now";
    EXPECT_FALSE(p.tray.mirror);
}

TEST_F(PanelTray, TheMenusRowsWithTheirMarksTheSubmenuAndTheWayBack) {
    mp::tray_entry(p);  // no output: serves the watcher at once
    ASSERT_TRUE(p.tray.hosting);
    ASSERT_TRUE(start_item(R"("name": "org.tanvo.Net", "props": {"Id": "net", "Title": "Network", "Menu": "/Menu"},
        "menu": {"id": 0, "children": [
          {"id": 1, "props": {"label": "_Wi-Fi", "toggle-type": "checkmark", "toggle-state": 1}},
          {"id": 2, "props": {"label": "Fly", "toggle-type": "radio", "toggle-state": 0}},
          {"id": 3, "props": {"type": "separator"}},
          {"id": 4, "props": {"label": "Net_work"}, "children": [{"id": 5, "props": {"label": "Off", "enabled": false}}]}]})"));
    // Index 0 means something only once the item is listed, and its menu may become known later
    // than the item itself, so both are awaited.
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 1 && wl::tq_sni_has_menu(0); }));
    auto labels = [&] {
        std::vector<std::string> out;
        for (const mp::Tray_Row& r : mp::tray_menu_rows(p)) out.push_back(r.separator ? "---" : r.label);
        return out;
    };
    mp::update(p, 0, {.kind = mp::Kind::Tray_Menu_Open, .item = 0});
    ASSERT_EQ(p.tray.menu, 0);
    // Until the level has loaded, tray_menu_rows may give only the "…" placeholder.
    ASSERT_TRUE(serve_until([] { return !wl::tq_sni_menu_loading(); }));
    // The checked entry gets the mark, the unchecked radio four blanks in its place, and the plain
    // submenu entry no prefix. The underscores are gone before tray_menu_rows sees the labels,
    // since it does not strip them.
    EXPECT_EQ(labels(), (std::vector<std::string>{"✓  Wi-Fi", "    Fly", "---", "Network  ›"}));
    // Pushes 4 on the path, so level 4 is fetched and a back row goes on top.
    mp::update(p, 0, {.kind = mp::Kind::Tray_Submenu_Enter, .item = 0, .entry = 4});
    ASSERT_TRUE(serve_until([] { return !wl::tq_sni_menu_loading(); }));
    EXPECT_EQ(labels(), (std::vector<std::string>{"‹ Back", "Off"}));
    // Row 0 is the back row, so "Off" is row 1.
    EXPECT_FALSE(mp::tray_menu_rows(p)[1].enabled);
    // Popping 4 leaves the path empty, which stands for level 0, the root.
    mp::update(p, 0, {.kind = mp::Kind::Tray_Submenu_Back, .item = 0});
    ASSERT_TRUE(serve_until([] { return !wl::tq_sni_menu_loading(); }));
    EXPECT_EQ(labels().front(), "✓  Wi-Fi") << "back at the root";
    // A click on an entry: the event, and the menu closes; the same item's toggle closes too.
    mp::update(p, 0, {.kind = mp::Kind::Tray_Menu_Item, .item = 0, .entry = 2});
    EXPECT_EQ(p.tray.menu, -1);
    // The menu closes at once, but the event reaches the item only as the bus is served.
    EXPECT_TRUE(serve_until([&] { return peer->log_text().find("Event 2 clicked") != std::string::npos; }));
    mp::update(p, 0, {.kind = mp::Kind::Tray_Menu_Open, .item = 0});
    mp::update(p, 0, {.kind = mp::Kind::Tray_Menu_Open, .item = 0});
    EXPECT_EQ(p.tray.menu, -1);
}

TEST_F(PanelTray, AMenuThatNeverComesReadsNoMenuOnceItFails) {
    mp::tray_entry(p);
    ASSERT_TRUE(start_item(R"("name": "org.tanvo.Broken", "props": {"Id": "b", "Menu": "/Menu"}, "menu": {"id": 7})"));
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 1 && wl::tq_sni_has_menu(0); }));
    // The panel asks for level 0, while this item's menu knows only id 7, so the loading ends
    // without entries.
    mp::update(p, 0, {.kind = mp::Kind::Tray_Menu_Open, .item = 0});
    ASSERT_TRUE(serve_until([] { return !wl::tq_sni_menu_loading(); }));
    auto rows = mp::tray_menu_rows(p);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, "(no menu)");
    EXPECT_FALSE(rows[0].enabled);
}

}  // namespace
