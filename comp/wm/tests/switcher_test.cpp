// The window switcher: card sizes, titles cut at character boundaries, and on the
// headless compositor Alt+Tab stepping through windows by focus order.
#include "comp/ipc/ipc.hpp"
#include "comp/wm/switch_plan.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

using namespace comptest;
using namespace comp;

// Checks the switcher at two levels: layout, cutting and stepping functions are called with plain
// values, and a headless compositor is driven through a virtual keyboard while its window list is
// read over IPC. Keys and queries travel on separate connections, so the tests poll until the list
// shows the expected state before they send the next keys. alt_tab returns with its modifiers
// still held, which keeps the switch open for inspection until a release or Escape ends it.
// Expected selections depend on the order in which earlier steps focused the windows.
TEST(CompSwitcher, CardsShrinkOnNarrowOutputsButNoFurtherThanTheirFloor) {
    const Switch_Cards two = switch_cards(2, 1920);
    EXPECT_EQ(two.card_w, 220);
    EXPECT_EQ(two.panel_w, 2 * 220 + 14 + 36);
    EXPECT_EQ(two.panel_h, 132 + 62);
    EXPECT_EQ(two.card_h, 132 + 26);
    const Switch_Cards ten = switch_cards(10, 1280);
    EXPECT_LT(ten.card_w, 220);
    EXPECT_LE(ten.panel_w, 1280 - 60 + 10) << "shrunk to fit, within rounding";
    const Switch_Cards twenty = switch_cards(20, 800);
    EXPECT_EQ(twenty.card_w, 90);
    EXPECT_EQ(twenty.pic_h, 54);
    EXPECT_GT(twenty.panel_w, 800) << "at the floor the panel is wider than the output";
}

TEST(CompSwitcher, TitlesAreCutAtCharacterBoundaries) {
    // Each "é" is two bytes, each "日" three: a cut by bytes would split them.
    const std::string title = "Résumé — 日本語のテキストとても長いタイトル";
    // The room stays below the title's size, so the whole title never fits and each round has to
    // cut.
    for (std::size_t room = 4; room < title.size(); ++room) {
        const std::string cut = cut_to_fit(title, [&](std::string_view v) { return v.size() <= room; });
        // The second bound lets a very small room be exceeded: one character of up to four bytes
        // plus the three-byte ellipsis. From a room of 7 on, it allows nothing extra.
        ASSERT_TRUE(cut.size() <= room || cut.size() <= 4 + 3) << room;
        // Valid UTF-8 throughout: no continuation byte without its lead.
        for (std::size_t i = 0; i < cut.size();) {
            const unsigned char c = cut[i];
            // The lead byte gives the sequence length. A continuation byte in this place gives 0,
            // and the assertion below then ends the test before `i += 0` could loop for ever.
            const int len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
            ASSERT_GT(len, 0) << room << ": " << cut;
            // A sequence cut short at the end reads the string's terminating zero, which is no
            // continuation byte, so the assertion stops before reading past it.
            for (int k = 1; k < len; ++k)
                ASSERT_EQ(static_cast<unsigned char>(cut[i + k]) & 0xc0, 0x80) << room << ": " << cut;
            i += len;
        }
        if (cut != title) {
            EXPECT_TRUE(cut.ends_with("\xe2\x80\xa6")) << cut;
        }
    }
    EXPECT_EQ(cut_to_fit("short", [](std::string_view) { return true; }), "short");
    EXPECT_EQ(switch_step(0, 1, 3), 1);
    // Stepping back from the first entry wraps to the last. A bare `%` would give -1 here, as C++
    // keeps the sign of the dividend.
    EXPECT_EQ(switch_step(0, -1, 3), 2);
    EXPECT_EQ(switch_step(2, 1, 3), 0);
}

namespace {

struct Listed {
    std::string app;
    bool focused = false;
    // Position in the open switch; a negative value means the window isn't in it, which is what
    // in_switcher counts by.
    int place = -1;
    bool selected = false;
};
std::vector<Listed> listed(int fd) {
    std::vector<Listed> out;
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w)
        out.push_back({str(w, "app_id"), boolean(w, "focused"), static_cast<int>(num(w, "switcher")),
                       boolean(w, "switcher_selected")});
    return out;
}
// Asks the compositor anew on each call, so it can be polled. An empty string means that no window
// has the focus.
std::string focused_app(int fd) {
    for (const Listed& l : listed(fd))
        if (l.focused) return l.app;
    return "";
}
std::string selected_app(int fd) {
    for (const Listed& l : listed(fd))
        if (l.selected) return l.app;
    return "";
}
int in_switcher(int fd) {
    int n = 0;
    for (const Listed& l : listed(fd)) n += l.place >= 0;
    return n;
}

// Alt held, Tab pressed `steps` times (with Shift for backwards).
void alt_tab(Keyboard& kb, int steps, bool shift = false) {
    // Nothing pressed here except Tab is released again: the caller has to end with release_alt,
    // or the modifiers stay down for the next step.
    kb.key(KEY_LEFTALT, true);
    std::uint32_t mask = 8;
    if (shift) {
        kb.key(KEY_LEFTSHIFT, true);
        mask |= 1;
    }
    // Modifier state is sent apart from the key events, and before the first Tab, so that Tab
    // already arrives as Alt+Tab or Alt+Shift+Tab.
    kb.mods(mask);
    for (int i = 0; i < steps; ++i) {
        kb.key(KEY_TAB, true);
        kb.key(KEY_TAB, false);
    }
}
void release_alt(Keyboard& kb) {
    // Sent even when alt_tab was called without Shift, so one helper ends both directions.
    kb.key(KEY_LEFTSHIFT, false);
    kb.key(KEY_LEFTALT, false);
    kb.mods(0);
}

// The workspace the other output shows (0 when there is none).
int other_visible_workspace(int fd) {
    int other = 0;
    Json j(query(fd, ZVO_MSG_GET_WORKSPACES));
    std::size_t i, n;
    yyjson_val* w;
    // Visible but not focused picks the workspace on the output without the focus. With more than
    // two outputs the last match would win.
    yyjson_arr_foreach(j.root(), i, n, w) if (boolean(w, "visible") && !boolean(w, "focused")) other =
        static_cast<int>(num(w, "num"));
    return other;
}

}  // namespace

TEST(CompSwitcher, AltTabStepsByFocusOrderAndReleaseFocusesTheSelection) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto kb = virtual_keyboard(*cl);
    auto a = open_window(*cl, "a.app", 300, 200);
    auto b = open_window(*cl, "b.app", 300, 200);
    ASSERT_TRUE(a && b);
    // The focus order has to be b, a before the first Tab, since the step is counted from the
    // focused window.
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "b.app"; }));

    // Two windows here: the first press selects the other one, release focuses it.
    alt_tab(*kb, 1);
    ASSERT_TRUE(testkit::wait_for([&] { return selected_app(ipc.fd) == "a.app"; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    EXPECT_EQ(focused_app(ipc.fd), "b.app") << "nothing is focused while the switch is open";
    release_alt(*kb);
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "a.app"; }));
    EXPECT_EQ(in_switcher(ipc.fd), 0) << "the switch ended";

    // A third window; Alt+Shift+Tab first selects the least recently focused (b).
    auto d = open_window(*cl, "d.app", 300, 200);
    ASSERT_TRUE(d);
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "d.app"; }));
    // The focus order is now d, a, b, so one step back from index 0 wraps to index 2, which is b.
    alt_tab(*kb, 1, true);
    ASSERT_TRUE(testkit::wait_for([&] { return selected_app(ipc.fd) == "b.app"; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    // Escape leaves the focus where it was.
    kb->key(KEY_ESC, true);
    // Alt is still held here: Escape alone has to end the switch, and the later release must not
    // focus b.
    kb->key(KEY_ESC, false);
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(ipc.fd) == 0; }));
    release_alt(*kb);
    EXPECT_EQ(focused_app(ipc.fd), "d.app");

    // The selection closed while open: the switch ends and the focus stays.
    alt_tab(*kb, 2);
    ASSERT_TRUE(testkit::wait_for([&] { return selected_app(ipc.fd) == "b.app"; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    b.reset();
    ASSERT_TRUE(cl->roundtrip());
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(ipc.fd) == 0; }));
    release_alt(*kb);
    // The focus is expected to stay, so there is no change to poll for; the round trip gets the
    // release handled before the focus is read.
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(focused_app(ipc.fd), "d.app");
}

TEST(CompSwitcher, OneWindowHereListsTheWindowsElsewhereToo) {
    // One window on this output's workspace, another on the workspace the second output shows.
    Comp_Options o;
    o.outputs = 2;
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto kb = virtual_keyboard(*cl);
    auto a = open_window(*cl, "away.app", 300, 200);
    ASSERT_TRUE(a);
    const int other = other_visible_workspace(ipc.fd);
    ASSERT_NE(other, 0) << query(ipc.fd, ZVO_MSG_GET_WORKSPACES);
    // Moves the window to the workspace shown on the second output, leaving the next window alone
    // on the first one's.
    ASSERT_EQ(run(ipc.fd, "move " + window_id(ipc.fd, "away.app") + " " + std::to_string(other)), ok);
    auto h = open_window(*cl, "here.app", 300, 200);
    ASSERT_TRUE(h);
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "here.app"; }));
    alt_tab(*kb, 1);
    // Two entries, though this workspace holds one window, show that the list was widened.
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(ipc.fd) == 2; })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    release_alt(*kb);
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "away.app"; }));
}

TEST(CompSwitcher, TheTextListScrollsToKeepTheSelectionShown) {
    struct Case {
        int count, index, usable_h;
        int rows, first, panel_h;
    } cases[] = {
        {3, 0, 1000, 3, 0, 24 + 3 * 32},     {64, 0, 400, 10, 0, 24 + 10 * 32}, {64, 63, 400, 10, 54, 24 + 10 * 32},
        {64, 20, 400, 10, 11, 24 + 10 * 32}, {5, 2, 10, 1, 2, 24 + 32},  // no room: one row still
    };
    for (const Case& c : cases) {
        // Rows are 32 high with 24 of padding. For 64 entries, index 63 and 10 rows, the first row
        // shown is 63 - 10 + 1 = 54; index 20 gives 11 in the same way.
        const Switch_List l = switch_list(c.count, c.index, c.usable_h);
        EXPECT_EQ(l.panel_w, 520);
        EXPECT_EQ(l.rows, c.rows) << c.count << " " << c.index;
        EXPECT_EQ(l.first, c.first) << c.count << " " << c.index;
        EXPECT_EQ(l.panel_h, c.panel_h) << c.count << " " << c.index;
        EXPECT_LE(l.first, c.index);
        // With the check above, this puts the selection in [first, first + rows), also when there
        // is room for one row only.
        EXPECT_GT(l.first + l.rows, c.index);
    }
}

TEST(CompSwitcher, SuperTabListsEveryWindowWhereAltTabKeepsToThisWorkspace) {
    Comp_Options o;
    o.outputs = 2;
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto kb = virtual_keyboard(*cl);
    auto a = open_window(*cl, "away.app", 300, 200);
    ASSERT_TRUE(a);
    const int other = other_visible_workspace(ipc.fd);
    ASSERT_NE(other, 0) << query(ipc.fd, ZVO_MSG_GET_WORKSPACES);
    ASSERT_EQ(run(ipc.fd, "move " + window_id(ipc.fd, "away.app") + " " + std::to_string(other)), ok);
    auto h1 = open_window(*cl, "one.app", 300, 200);
    auto h2 = open_window(*cl, "two.app", 300, 200);
    ASSERT_TRUE(h1 && h2);
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "two.app"; }));

    alt_tab(*kb, 1);
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(ipc.fd) == 2; })) << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    kb->key(KEY_ESC, true);
    kb->key(KEY_ESC, false);
    release_alt(*kb);
    // The first switch has to be gone before Super+Tab, or its entries could be mistaken for those
    // of the second.
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(ipc.fd) == 0; }));

    kb->key(KEY_LEFTMETA, true);
    kb->mods(64);
    // The focus order is two, one, away, so the second Tab reaches the window on the other
    // workspace. Alt+Tab above listed only the first two.
    for (int i = 0; i < 2; ++i) {
        kb->key(KEY_TAB, true);
        kb->key(KEY_TAB, false);
    }
    ASSERT_TRUE(testkit::wait_for([&] { return in_switcher(ipc.fd) == 3 && selected_app(ipc.fd) == "away.app"; }))
        << query(ipc.fd, ZVO_MSG_GET_WINDOWS);
    kb->key(KEY_LEFTMETA, false);
    kb->mods(0);
    ASSERT_TRUE(testkit::wait_for([&] { return focused_app(ipc.fd) == "away.app"; }))
        << "releasing the key focuses the window on the other workspace";
    EXPECT_EQ(in_switcher(ipc.fd), 0);
}
