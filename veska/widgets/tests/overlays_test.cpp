// Popovers, menus, context menus and dialogs through the run loop's event dispatch and
// view pass on a fake backend: what dismisses them, what their rows do by pointer and
// keyboard, where the focus goes, and the trace lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "veska/input/input_dispatch.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/overlays.hpp"

using namespace it;
namespace pf = platform;

namespace {

// The test's window, 640 × 400.
struct Rig : vr::Event_Rig {};

// The window's content as a stack, so that every child goes where its offset says.
void stack_root(Ui& ui) {
    // The offsets that button_at sets place the buttons at fixed points only because of this, and
    // the tests' click coordinates rely on those points.
    Layout_Props& root = node_get(ui.tree, ui.tree.root)->layout;
    root.axis = Axis::Stack;
    root.align = Align::Start;
}

Node button_at(Ui& ui, std::string_view label, int msg, Vec2 at, std::uint64_t key) {
    Node n = button(ui, label, m(msg), {.key = key});
    Node_Data* d = node_get(ui.tree, n);
    d->layout.offset = at;
    return n;
}

// A window with two buttons that open popovers, a menu with rows and submenus three
// levels deep, a dialog and a context menu, each open while its flag is set.
struct Menu_Scene {
    // These flags are the application's state: a test sets them and builds. Submenus have no flag
    // here, since the toolkit itself keeps whether they are open.
    Rig r;
    bool pop_a = false, pop_b = false, nested = false, menu_open = false, dialog_open = false, ctx = false;
    bool dialog_outside = true;
    Node a{}, b{}, opener{}, inner_anchor{}, menu_node{}, sub1_row{}, sub2_row{}, sub3_item{}, item1{}, item2{};
    Node dialog_panel{}, dialog_button{};
    Menu_Scene() {
        r.view = [this](Ui& ui) {
            stack_root(ui);
            a = button_at(ui, "A", 1, {10, 10}, 1);
            b = button_at(ui, "B", 2, {300, 10}, 2);
            opener = button_at(ui, "Menu", 3, {150, 10}, 3);
            // A true result means a scope was opened and has to be closed by end(); when it is
            // false there is nothing to end. The same pairing holds for the menus, submenus and
            // dialog below.
            if (popover(ui, a, pop_a, m(11))) {
                inner_anchor = button(ui, "Inner", m(4), {.key = 4});
                // Built inside A's popover, so it can show only while pop_a is set too.
                if (popover(ui, inner_anchor, nested, m(13))) {
                    button(ui, "Deep", m(5), {.key = 5});
                    end(ui);
                }
                end(ui);
            }
            if (popover(ui, b, pop_b, m(12))) {
                button(ui, "In B", m(6), {.key = 6});
                end(ui);
            }
            if (menu(ui, opener, menu_open, m(21))) {
                // Right after menu() opens, the innermost scope is the menu itself. Read any
                // later, inside a submenu, it would be another node.
                menu_node = ui.scopes.back().node;
                item1 = menu_item(ui, "First", m(31), {.key = 1});
                if (submenu(ui, "More", {.key = 2})) {
                    item2 = menu_item(ui, "Second", m(32), {.key = 1});
                    if (submenu(ui, "Even more", {.key = 2})) {
                        sub3_item = menu_item(ui, "Third", m(33), {.key = 1});
                        end(ui);
                    }
                    // submenu() returns whether it is open and not its row, so the row is looked
                    // up by its key. This works for both results: an open submenu has been ended
                    // by now and a closed one opened no scope, so the innermost scope is again the
                    // menu that holds the row.
                    sub2_row = last_row(ui, 2);
                    end(ui);
                }
                sub1_row = last_row(ui, 2);
                end(ui);
            }
            if (dialog(ui, dialog_open, m(41), "Save?", {.dismiss_outside = dialog_outside})) {
                dialog_panel = ui.scopes.back().node;
                dialog_button = button(ui, "OK", m(42), {.key = 7});
                end(ui);
            }
            if (context_menu(ui, ctx, m(51))) {
                menu_item(ui, "Cut", m(52), {.key = 1});
                end(ui);
            }
        };
        r.build();
    }
    // The row with this key in the innermost open scope.
    static Node last_row(Ui& ui, std::uint64_t key) {
        // Only direct children are searched, so the keys 1 and 2 can repeat on each menu level
        // without one level's row being taken for another's.
        for (Node c : vt::children(ui, ui.scopes.back().node))
            if (node_get(ui.tree, c)->key == key) return c;
        return no_node;
    }
    Node overlay_anchored_on(Node anchor) {
        // Overlays are told apart by the anchor in their dismiss rule: a popover by its button, a
        // submenu by its row. With no such overlay open the result is no_node, which the tests use
        // to check that one is closed.
        for (Node c : r.overlays())
            if (const Dismiss_Rule* d = r.in().dismiss_rules.find(c); d && d->anchor == anchor) return c;
        return no_node;
    }
    // The application's update: every dismiss message closes what sent it.
    void update() {
        // The messages are applied before the build, so the next view already leaves out what was
        // dismissed.
        for (int v : r.msgs()) apply(v);
        r.build();
    }
    void apply(int v) {
        switch (v) {
            case 11:
                // The nested popover lives inside this one. If its flag stayed set, opening A
                // again would bring both back.
                pop_a = false, nested = false;
                break;
            case 12:
                pop_b = false;
                break;
            case 13:
                nested = false;
                break;
            case 21:
                menu_open = false;
                break;
            case 41:
                dialog_open = false;
                break;
            case 51:
                ctx = false;
                break;
            // Clicks on buttons and rows change no flag; a menu closes through its own dismissal,
            // which follows the row's message.
            default:
                break;
        }
    }
};

}  // namespace

TEST(Overlays, DismissTable) {
    // One bit for each thing that can be open, so that a case can name a set: Menu | Sub1 is 24.
    // The same bits describe what is open before the act and after it.
    enum Open : unsigned { A = 1, B = 2, Nested = 4, Menu = 8, Sub1 = 16, Sub2 = 32, Dialog = 64 };
    enum Act { Escape, Press_Outside, Press_Anchor_A, Press_Nested, Press_In_Sub1, Scrim_Outside, Scrim_Kept };
    struct Case {
        const char* what;
        unsigned open;
        Act act;
        std::vector<int> want;  // messages, in order where it matters
        unsigned still;         // what stays open
    };
    const Case cases[] = {
        {"Escape fires two unrelated popovers in one press", A | B, Escape, {11, 12}, 0},
        {"Escape with a nested popover fires only the innermost", A | Nested, Escape, {13}, A},
        {"Escape with a menu and its open submenu closes only the submenu", Menu | Sub1, Escape, {}, Menu},
        {"Escape with two submenus open closes the deepest", Menu | Sub1 | Sub2, Escape, {}, Menu | Sub1},
        {"a press outside fires every open overlay", A | B, Press_Outside, {11, 12}, 0},
        {"a press on the popover's anchor does not fire it", A, Press_Anchor_A, {}, A},
        {"a press in a popover opened from inside a popover keeps both", A | Nested, Press_Nested, {}, A | Nested},
        {"a press in a submenu keeps its menu", Menu | Sub1, Press_In_Sub1, {}, Menu | Sub1},
        {"a dialog dismissed outside: the scrim fires it", Dialog, Scrim_Outside, {41}, 0},
        {"a dialog that keeps presses outside ignores the scrim", Dialog, Scrim_Kept, {}, Dialog},
    };
    for (const Case& c : cases) {
        Menu_Scene s;
        s.pop_a = c.open & A;
        s.pop_b = c.open & B;
        s.nested = c.open & Nested;
        s.menu_open = c.open & Menu;
        s.dialog_open = c.open & Dialog;
        s.dialog_outside = c.act != Scrim_Kept;
        s.r.build();
        // The row exists only once the menu is built, so opening it comes after the build. The
        // turn then builds the submenu's content, and with it the second row that the next step
        // needs.
        if (c.open & Sub1) {
            submenu_open(s.r.ui(), s.sub1_row, false);
            s.r.turn();
        }
        if (c.open & Sub2) {
            submenu_open(s.r.ui(), s.sub2_row, false);
            s.r.turn();
        }
        // Drops whatever the setup sent, so that only the act's messages are compared.
        s.r.msgs();
        switch (c.act) {
            case Escape:
                s.r.key(pf::Key::Escape);
                break;
            case Press_Outside:
                // Well below the buttons, which sit at y = 10, and clear of the popovers hanging
                // from them.
                s.r.click({200, 290});
                break;
            case Press_Anchor_A:
                s.r.click(s.r.centre(s.a));
                break;
            case Press_Nested:
                // The nested popover holds one button, so its centre may send that button's own 5;
                // the filter below removes it.
                s.r.click(s.r.centre(s.overlay_anchored_on(s.inner_anchor)));
                break;
            case Press_In_Sub1: {
                Rect sub = s.r.abs(s.overlay_anchored_on(s.sub1_row));
                s.r.click({sub.x + 2, sub.y + 2});  // on the submenu's own padding
                break;
            }
            case Scrim_Outside:
            case Scrim_Kept:
                // The bottom left corner of the 640 × 400 window lies on the scrim, far from the
                // centred panel. Both dialog cases press here and differ only in dismiss_outside.
                s.r.click({5, 395});
                break;
        }
        std::vector<int> got = s.r.msgs();
        // A click on a popover's anchor or a submenu's item sends the item's own message too.
        std::erase_if(got, [](int v) { return v < 10 || v == 32; });
        // The order in which unrelated popovers fire is not checked here; the expected lists are
        // written in ascending order to match.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.what;
        // Applying what came and building again lets the bits below show the state after the
        // application has answered, not just after the input.
        for (int v : got) s.apply(v);
        s.r.build();
        auto bit_if = [](bool on, unsigned b) { return on ? b : 0u; };
        // A row that went away with its menu cannot be open, so its liveness is asked before its
        // entry in opens is read.
        bool sub1 = node_live(s.r.t(), s.sub1_row) && s.r.in().opens[s.sub1_row];
        bool sub2 = node_live(s.r.t(), s.sub2_row) && s.r.in().opens[s.sub2_row];
        unsigned still = bit_if(s.pop_a, A) | bit_if(s.pop_b, B) | bit_if(s.nested, Nested) |
                         bit_if(s.menu_open, Menu) | bit_if(s.dialog_open, Dialog) | bit_if(sub1, Sub1) |
                         bit_if(sub2, Sub2);
        // Without a menu the scene never made these rows, so their bits would say nothing about
        // the case.
        if (!(c.open & Menu)) still &= ~unsigned(Sub1 | Sub2);
        EXPECT_EQ(still, c.still) << c.what;
    }
}

TEST(Overlays, APressThatDismissesGoesNoFurther) {
    Menu_Scene s;
    s.pop_a = true;
    s.r.build();
    s.r.msgs();
    // B lies outside A's popover. Had the press gone on to B, its message 2 would stand beside the
    // 11.
    s.r.click(s.r.centre(s.b));
    EXPECT_EQ(s.r.msgs(), std::vector<int>{11}) << "the press outside fires the popover, and B is not clicked";
}

TEST(Overlays, ASecondEscapeClosesTheMenuAfterItsSubmenu) {
    Menu_Scene s;
    s.menu_open = true;
    s.r.build();
    submenu_open(s.r.ui(), s.sub1_row, false);
    s.r.turn();
    ASSERT_NE(s.overlay_anchored_on(s.sub1_row), no_node);
    // Nothing is sent for the submenu because the application does not hold its state. The menu
    // stays open and takes the second Escape, which does reach the application as 21.
    s.r.key(pf::Key::Escape);
    EXPECT_TRUE(s.r.msgs().empty());
    EXPECT_EQ(s.overlay_anchored_on(s.sub1_row), no_node) << "the submenu is gone";
    s.r.key(pf::Key::Escape);
    EXPECT_EQ(s.r.msgs(), std::vector<int>{21});
}

TEST(Overlays, ChoosingAnItemThreeLevelsDownClosesTheWholeChainInnermostFirst) {
    Menu_Scene s;
    s.menu_open = true;
    s.r.build();
    // One level at a time, with a turn after each: the second row is built only inside the open
    // first submenu, and the third level's item only inside the second.
    submenu_open(s.r.ui(), s.sub1_row, false);
    s.r.turn();
    submenu_open(s.r.ui(), s.sub2_row, false);
    s.r.turn();
    ASSERT_TRUE(node_live(s.r.t(), s.sub3_item));
    // Capturing starts after the setup and ends right after the click, so the trace holds the
    // lines of this one choice.
    testing::internal::CaptureStderr();
    s.r.in().debug_events = s.r.rt.debug_events = true;
    s.r.click(s.r.centre(s.sub3_item));
    std::string trace = testing::internal::GetCapturedStderr();
    s.r.rt.debug_events = false;
    // The two submenus close without a message of their own, so the application hears of the
    // choice and of one dismissal, not three.
    EXPECT_EQ(s.r.msgs(), (std::vector<int>{33, 21})) << "the item's message, then the menu's dismissal";
    // The rows' submenus are closed: the first row shows closed, the second is gone with its menu.
    EXPECT_EQ(*s.r.in().submenus.find(s.sub1_row), no_node);
    EXPECT_FALSE(s.r.in().opens[s.sub1_row]);
    EXPECT_FALSE(node_live(s.r.t(), s.sub2_row));
    // One line per closing, innermost first.
    std::size_t third = trace.find("\"Even more\""), second = trace.find("\"More\" (node"),
                first = trace.find("Menu \"Menu\"");
    // npos is the largest value, so a missing line would pass as the later one in the comparisons
    // below. Each line therefore has to be found first.
    ASSERT_NE(third, std::string::npos) << trace;
    ASSERT_NE(second, std::string::npos) << trace;
    ASSERT_NE(first, std::string::npos) << trace;
    EXPECT_LT(third, second);
    EXPECT_LT(second, first);
    std::size_t lines = 0;
    // Each search starts one character past the last hit, which counts the lines: one for the menu
    // and one for each of its two submenus.
    for (std::size_t at = trace.find("closed: an item in it was chosen"); at != std::string::npos;
         at = trace.find("closed: an item in it was chosen", at + 1))
        lines++;
    EXPECT_EQ(lines, 3u) << trace;
}

TEST(Overlays, PopoversWithoutAKeyAreOnePerAnchor) {
    Rig r;
    Node a{}, b{};
    bool both = true;
    r.view = [&](Ui& ui) {
        a = button(ui, "A", m(1), {.key = 1});
        b = button(ui, "B", m(2), {.key = 2});
        // An empty popover is ended at once; only its identity matters here. No key is given, so
        // the anchor has to tell the two apart.
        if (popover(ui, a, true, m(11))) end(ui);
        if (popover(ui, b, both, m(12))) end(ui);
    };
    r.build();
    std::vector<Node> first = r.overlays();
    EXPECT_EQ(first.size(), 2u) << "two anchors, two popovers";
    both = false;
    r.build();
    ASSERT_EQ(r.overlays().size(), 1u);
    // A's popover is built first, so first[0] is its node. If identity came from the order of
    // calls alone, closing B's could not be told from closing A's in a longer view; here the node
    // itself has to survive the rebuild.
    EXPECT_EQ(r.overlays()[0], first[0]) << "the popover of the same anchor is the same node";
}

TEST(Overlays, AnIgnoredDismissalKeepsTheOverlayAndTheNextEscapeFiresAgain) {
    Menu_Scene s;
    s.pop_a = true;
    s.r.build();
    s.r.key(pf::Key::Escape);
    EXPECT_EQ(s.r.msgs(), std::vector<int>{11});
    // pop_a is still true, as the message was read but not applied. The popover has to be built
    // again and be ready to fire once more, rather than count as already dismissed.
    s.r.build();  // the application did not close it
    EXPECT_NE(s.overlay_anchored_on(s.a), no_node);
    s.r.key(pf::Key::Escape);
    EXPECT_EQ(s.r.msgs(), std::vector<int>{11});
}

TEST(Overlays, TracesOnlyWhileTracingIsOn) {
    for (bool on : {false, true}) {
        Menu_Scene s;
        s.pop_a = s.pop_b = true;
        s.r.build();
        // Switched after the build, so the press is the first input to run with the new setting.
        s.r.rt.debug_events = on;
        testing::internal::CaptureStderr();
        s.r.click({200, 290});
        std::string trace = testing::internal::GetCapturedStderr();
        std::size_t closed = 0;
        for (std::size_t at = trace.find("closed: a press outside it at (200, 290)"); at != std::string::npos;
             at = trace.find("closed: a press outside it", at + 1))
            closed++;
        // The one press closes both popovers and each writes its own line; with tracing off the
        // same press writes none.
        EXPECT_EQ(closed, on ? 2u : 0u) << trace;
    }
}

TEST(Overlays, EscapeHidesAShowingTooltipFirst) {
    Rig r;
    Node a{};
    r.view = [&](Ui& ui) {
        a = button(ui, "A", m(1), {.key = 1});
        tooltip(ui, a, "Does A");
    };
    r.build();
    // Setting the due tip by hand skips the wait, and the build then makes its overlay.
    r.t().tip_due = a;
    r.build();
    ASSERT_EQ(r.overlays().size(), 1u);
    r.key(pf::Key::Escape);
    EXPECT_EQ(r.t().tip_due, no_node);
    EXPECT_TRUE(r.overlays().empty()) << "hidden by the rebuild";
    // Resting on it again shows nothing until the pointer goes to another anchor and back.
    r.in().tip_over = a;
    // Rested on since 0 with the clock at 5000, far past the 600 ms that bring up a tip elsewhere
    // in these tests. It still stays away because Escape hid the tip of this same anchor.
    r.in().tip_over_ms = 0;
    r.rt.now_ms = 5000;
    r.turn();
    EXPECT_EQ(r.t().tip_due, no_node);
}

TEST(Overlays, MenusHandTheFocusBackToTheirAnchor) {
    Menu_Scene s;
    s.r.build();
    // The focus is on the opener before the menu opens, so there is a place to go back to; the
    // ring is on, and the last check expects it back as well.
    set_focus(s.r.ui(), s.opener, true);
    s.menu_open = true;
    s.r.build();
    EXPECT_EQ(s.r.t().focus, s.item1) << "the first row takes the focus";
    s.r.key(pf::Key::Escape);
    s.update();
    EXPECT_EQ(s.r.t().focus, s.opener);
    EXPECT_TRUE(s.r.t().focus_visible);
}

// A menu the pointer opened hands the focus back to its opener without a ring, though a key
// moved the focus inside it; one opened from the keyboard hands it back with the ring.
TEST(Overlays, AMenuThePointerOpenedGivesTheFocusBackWithoutARing) {
    for (bool by_key : {false, true}) {
        Menu_Scene s;
        if (by_key)
            set_focus(s.r.ui(), s.opener, true);
        else
            s.r.click(s.r.centre(s.opener));
        // Clicking the opener sent its own 3. The flag opens the menu here, so the message is just
        // cleared away.
        s.r.msgs();
        s.menu_open = true;
        s.r.build();
        // The key turns the ring on inside the menu in both passes. On closing, the ring has to
        // follow how the opener got the focus and not this last key, which is what tells the
        // passes apart.
        s.r.key(pf::Key::Down);
        ASSERT_TRUE(s.r.t().focus_visible) << "a key move inside shows the ring";
        s.r.key(pf::Key::Escape);
        s.update();
        EXPECT_EQ(s.r.t().focus, s.opener) << by_key;
        EXPECT_EQ(s.r.t().focus_visible, by_key);
    }
}

// A menu opened by a key (a shortcut, the window's menu key) while another control holds the
// focus gives it back to that control when Escape closes it: the keys and a reader's focus
// stay together there. With nothing focused the focus goes to the menu's button.
TEST(Overlays, AMenuClosedByEscapeGivesTheFocusBackWhereItWas) {
    struct Case {
        const char* what;
        // Members are named rather than nodes, because the nodes exist only after a case's scene
        // has been built.
        Node Menu_Scene::* held;  // what holds the focus as the menu opens; none: nothing
        Node Menu_Scene::* back;
    };
    const Case cases[] = {
        {"another control", &Menu_Scene::a, &Menu_Scene::a},
        {"its button", &Menu_Scene::opener, &Menu_Scene::opener},
        {"nothing", nullptr, &Menu_Scene::opener},
    };
    for (const Case& c : cases) {
        Menu_Scene s;
        // no_node leaves nothing focused, which is the third case: there is no earlier holder to
        // return to, so the opener stands in.
        set_focus(s.r.ui(), c.held ? s.*c.held : no_node, true);
        s.menu_open = true;
        s.r.build();
        ASSERT_EQ(s.r.t().focus, s.item1) << c.what;
        // Moving off the first row shows that the way back was noted when the menu opened and does
        // not depend on the row that Escape is pressed on.
        s.r.key(pf::Key::Down);
        s.r.key(pf::Key::Escape);
        s.update();
        EXPECT_FALSE(s.menu_open) << c.what;
        EXPECT_EQ(s.r.t().focus, s.*c.back) << c.what;
    }
}

TEST(Overlays, AContextMenuOpensAtTheRightPressAndStaysThere) {
    Menu_Scene s;
    s.r.build();
    // B holds the focus without being the menu's anchor, so the last check can see that a context
    // menu remembers the holder by itself.
    set_focus(s.r.ui(), s.b, false);
    s.r.click({60, 120}, pf::Mouse_Button::Right);
    s.ctx = true;
    s.r.build();
    std::vector<Node> open = s.r.overlays();
    ASSERT_EQ(open.size(), 1u);
    // The menu's top left corner sits exactly on the pressed point.
    EXPECT_EQ(s.r.abs(open[0]).x, 60);
    EXPECT_EQ(s.r.abs(open[0]).y, 120);
    s.r.move({100, 150});
    // Two builds, since a menu that took its place from the pointer at each view would have moved
    // to the new position by now.
    s.r.build();
    s.r.build();
    EXPECT_EQ(s.r.abs(open[0]).x, 60) << "the pointer moving on does not take it along";
    s.r.key(pf::Key::Escape);
    s.update();
    EXPECT_EQ(s.r.t().focus, s.b) << "the focus goes back to where it was, also after several builds";
}

TEST(Overlays, ADialogIsModalAndGivesTheFocusBack) {
    Menu_Scene s;
    s.r.build();
    set_focus(s.r.ui(), s.a, false);
    s.dialog_open = true;
    s.r.build();
    // The panel, not the scrim around it, is the modal node, and the focus goes to the one control
    // inside it.
    EXPECT_EQ(s.r.in().modal, s.dialog_panel);
    EXPECT_EQ(s.r.t().focus, s.dialog_button);
    Rect panel = s.r.abs(s.dialog_panel);
    EXPECT_EQ(panel.w, 420) << "the look's width";
    // The window is 640 wide, so the middle is 320; a panel of 420 starts at x = 110.
    EXPECT_FLOAT_EQ(panel.x + panel.w / 2, 320) << "centred over the window";
    s.r.key(pf::Key::Escape);
    s.update();
    EXPECT_EQ(s.r.in().modal, no_node);
    EXPECT_EQ(s.r.t().focus, s.a);
}

// A choice of one in a dialog (arrow rows whose rows are radio buttons, one checked): it is
// one stop in the dialog at its checked row, which takes the dialog's first focus; Up and
// Down choose among its rows there rather than walking the dialog, and Return still presses
// the default button.
TEST(Overlays, ArrowRowsInADialogTakeTheArrowsAndReturnPressesTheDefault) {
    Rig r;
    int checked = 1;
    std::vector<Node> rows;
    Node ok{};
    r.view = [&](Ui& ui) {
        if (dialog(ui, true, m(90), "Pick")) {
            Node group = vt::group(ui);
            node_get(ui.tree, group)->set(Node_Flag::Arrow_Rows);
            // The view runs again at each build, and without this the list would keep growing with
            // rows of earlier builds in front.
            rows.clear();
            for (int i = 0; i < 3; ++i) {
                Node row = vt::group(ui, std::uint64_t(10 + i));
                // The row has no content of its own, so its scope is closed before the role, click
                // and state are set on the node.
                end(ui);
                node_get(ui.tree, row)->access.role = Role::Radio;
                clickable(ui, row, {.on_click = m(i)});
                set_state(ui.tree, row, A11y_State::Checked, i == checked);
                rows.push_back(row);
            }
            end(ui);
            ok = button(ui, "OK", m(50), {.is_default = true, .key = 20});
            end(ui);
        }
    };
    r.build();
    std::vector<Node> order;
    // Walking from the overlay root gives the Tab order inside the dialog. Three rows count as one
    // stop, so two nodes are expected and not four.
    collect_focusable(r.ui(), r.ui().tree.overlay, order);
    EXPECT_EQ(order, (std::vector<Node>{rows[1], ok})) << "the checked row stands for the rows";
    EXPECT_EQ(r.t().focus, rows[1]) << "the dialog opens on its choice, not its default button";
    // Starting on row 1: Down chooses row 2, a second Down is at the end and neither wraps round
    // nor sends, then Up chooses 1 and Up again 0.
    const struct {
        pf::Key key;
        int focus;
        std::vector<int> chosen;
    } steps[] = {{pf::Key::Down, 2, {2}}, {pf::Key::Down, 2, {}}, {pf::Key::Up, 1, {1}}, {pf::Key::Up, 0, {0}}};
    for (const auto& step : steps) {
        r.key(step.key);
        EXPECT_EQ(r.t().focus, rows[std::size_t(step.focus)]) << step.focus;
        const std::vector<int> got = r.msgs();
        EXPECT_EQ(got, step.chosen) << step.focus;
        // The application takes over the choice before the next key. Otherwise the view would go
        // on marking the old row as checked.
        if (!got.empty()) checked = got.back();
        r.build();
    }
    // The focus is on row 0 here. Were Return a click on the row, the message would be 0 instead
    // of the button's 50.
    r.key(pf::Key::Enter);
    EXPECT_EQ(r.msgs(), std::vector<int>{50}) << "Return on a row presses the default button";
}

TEST(Menus, KeyboardWorksTheRowsAndSubmenus) {
    Menu_Scene s;
    s.r.build();
    set_focus(s.r.ui(), s.opener, true);
    s.menu_open = true;
    s.r.build();
    ASSERT_EQ(s.r.t().focus, s.item1);
    // With the submenu closed the menu has two rows, First and More, so one Down reaches the last
    // row and the next wraps to the top.
    s.r.key(pf::Key::Down);
    EXPECT_EQ(s.r.t().focus, s.sub1_row);
    s.r.key(pf::Key::Down);
    EXPECT_EQ(s.r.t().focus, s.item1) << "Down on the last row goes to the first";
    s.r.key(pf::Key::Up);
    EXPECT_EQ(s.r.t().focus, s.sub1_row);
    s.r.key(pf::Key::Right);
    EXPECT_EQ(s.r.t().focus, s.item2) << "Right opens the submenu with the focus on its first row";
    s.r.key(pf::Key::Left);
    EXPECT_EQ(s.r.t().focus, s.sub1_row) << "Left closes it and focuses its row";
    EXPECT_TRUE(s.r.t().focus_visible);
    EXPECT_EQ(s.overlay_anchored_on(s.sub1_row), no_node);
    // Home and End go to the first and last row of the open menu; with the submenu closed again,
    // the last is the submenu's row.
    s.r.key(pf::Key::End);
    EXPECT_EQ(s.r.t().focus, s.sub1_row);
    s.r.key(pf::Key::Home);
    EXPECT_EQ(s.r.t().focus, s.item1);
    s.r.key(pf::Key::Enter);
    EXPECT_EQ(s.r.msgs(), (std::vector<int>{31, 21})) << "Enter chooses the focused row and closes the menu";
}

// A choice in a submenu closes the whole chain, the application closing its menu as it takes
// the choice (before the next view): the focus goes back to what held it as the menu opened,
// not to the submenu's row in the menu still fading out.
TEST(Menus, AChoiceInASubmenuGivesTheFocusBackToTheOpener) {
    for (bool context : {false, true}) {
        SCOPED_TRACE(context ? "a context menu" : "a menu");
        Rig r;
        bool open = false;
        Node owner{}, deep{};
        r.view = [&](Ui& ui) {
            stack_root(ui);
            owner = button_at(ui, "Rows", 1, {10, 10}, 1);
            // Both kinds send 51 when dismissed and share their content, so one body serves the
            // two passes. Only the plain menu is given the anchor.
            if (context ? context_menu(ui, open, m(51)) : menu(ui, owner, open, m(51))) {
                menu_item(ui, "Cut", m(52), {.key = 1});
                if (submenu(ui, "Sort by", {.key = 2})) {
                    deep = menu_item(ui, "Name", m(53), {.key = 1});
                    end(ui);
                }
                end(ui);
            }
        };
        r.build();
        set_focus(r.ui(), owner, true);
        open = true;
        r.build();
        // End goes to the last row, "Sort by", and Right opens it with the focus on "Name".
        r.key(pf::Key::End);
        r.key(pf::Key::Right);
        ASSERT_EQ(r.t().focus, deep);
        // Sent straight to the dispatcher, press and then release, so that the test can set open
        // to false before it asks for another view. The submenu's row then goes away in the same
        // turn that has to place the focus.
        dispatch_event(r.rt, pf::Ev_Key{pf::Surface(1), pf::Key::Enter, 0, true, false, {}});
        dispatch_event(r.rt, pf::Ev_Key{pf::Surface(1), pf::Key::Enter, 0, false, false, {}});
        EXPECT_EQ(r.msgs(), (std::vector<int>{53, 51}));
        open = false;
        r.turn();
        EXPECT_EQ(r.t().focus, owner);
    }
}

TEST(Menus, UpWithNothingCurrentGoesToTheLastRow) {
    Menu_Scene s;
    s.menu_open = true;
    s.r.build();
    // Making the menu itself focusable lets it hold the focus, so that no row is the current one.
    // Up then has nothing to step back from and starts at the end.
    node_get(s.r.t(), s.menu_node)->set(Node_Flag::Focusable);
    set_focus(s.r.ui(), s.menu_node, false);
    s.r.key(pf::Key::Up);
    EXPECT_EQ(s.r.t().focus, s.sub1_row);
}

TEST(Menus, EnterInAMenuWorkedByThePointerClicksTheRowUnderThePointer) {
    for (bool over_row : {true, false}) {
        Menu_Scene s;
        s.r.click(s.r.centre(s.opener));  // no ring: the menu is worked by the pointer
        s.menu_open = true;
        // Throws away the opener's own 3, which would otherwise stand before the messages compared
        // below.
        s.r.msgs();
        s.r.build();
        ASSERT_FALSE(s.r.t().focus_visible);
        // The far corner of the window has no row under it. The focused first row must not be
        // clicked in its place, since without a ring nothing shows that it has the focus.
        s.r.move(over_row ? s.r.centre(s.item1) : Vec2{630, 390});
        s.r.key(pf::Key::Enter);
        EXPECT_EQ(s.r.msgs(), over_row ? (std::vector<int>{31, 21}) : std::vector<int>{})
            << (over_row ? "over a row" : "over no row: nothing, and the key is still used");
    }
}

TEST(Menus, RestingOnASubmenuRowOpensItAfter180ms) {
    Menu_Scene s;
    s.menu_open = true;
    s.r.build();
    s.r.rt.now_ms = 1000;
    s.r.move(s.r.centre(s.sub1_row));
    // The rest began at 1000, so this is the last millisecond before the 180 ms are over; the turn
    // at 1180 is the first that may open it.
    s.r.rt.now_ms = 1179;
    s.r.turn();
    EXPECT_EQ(s.overlay_anchored_on(s.sub1_row), no_node) << "179 ms";
    s.r.rt.now_ms = 1180;
    s.r.turn();
    EXPECT_NE(s.overlay_anchored_on(s.sub1_row), no_node) << "180 ms";
    // Resting on a sibling row closes the open submenu.
    s.r.move(s.r.centre(s.item1));
    // The pointer reached the sibling at 1180, so 220 ms have passed, more than the delay.
    s.r.rt.now_ms = 1400;
    s.r.turn();
    EXPECT_EQ(s.overlay_anchored_on(s.sub1_row), no_node);
}

TEST(Menus, ADisabledSubmenuRowNeverOpens) {
    Rig r;
    Node row{};
    bool open = false;
    r.view = [&](Ui& ui) {
        Node anchor = button(ui, "M", m(1), {.key = 1});
        if (menu(ui, anchor, true, m(2))) {
            if (submenu(ui, "Gone", {.disabled = true, .key = 2})) {
                open = true;
                end(ui);
            }
            row = Menu_Scene::last_row(ui, 2);
            end(ui);
        }
    };
    r.build();
    // Marks the row as open by hand. The view has to refuse it for being disabled, even with the
    // state already saying open.
    r.in().opens[row] = true;
    r.build();
    EXPECT_FALSE(open);
    // A click is the other way in, and it has to leave the submenu closed too.
    r.click(r.centre(row));
    EXPECT_FALSE(open);
}

TEST(Menus, CheckAndRadioRowsShowTheirMarks) {
    Rig r;
    Node rows[3]{};
    r.view = [&](Ui& ui) {
        Node anchor = button(ui, "M", m(1), {.key = 1});
        if (menu(ui, anchor, true, m(2))) {
            rows[0] = menu_item(ui, "On", m(3), {.checked = true, .radio = true, .key = 3});
            rows[1] = menu_item(ui, "Off", m(4), {.checked = false, .radio = true, .key = 4});
            rows[2] = menu_item(ui, "Check", m(5), {.checked = true, .key = 5});
            end(ui);
        }
    };
    r.build();
    // Laid out explicitly, since sizes and positions are measured below.
    layout(r.ui(), {400, 300});
    float icon = menu_look(r.t().theme).icon_size;
    // The slot for the mark is the first child of the row's first child. The checks depend on this
    // nesting, so a change to how rows are built has to be followed here.
    auto mark_of = [&](Node row) { return node_get(r.t(), node_get(r.t(), row)->first)->first; };
    Node dot_slot = mark_of(rows[0]);
    ASSERT_NE(node_get(r.t(), dot_slot)->first, no_node);
    Rect dot = r.abs(node_get(r.t(), dot_slot)->first);
    EXPECT_EQ(dot.w, 7);
    EXPECT_EQ(dot.h, 7);
    Node empty_slot = mark_of(rows[1]);
    EXPECT_EQ(node_get(r.t(), empty_slot)->first, no_node);
    // The unchecked radio row has no dot but keeps a slot as wide as an icon, so its label does
    // not shift when the choice moves.
    EXPECT_EQ(r.abs(empty_slot).w, icon);
    EXPECT_TRUE(node_has(r.t(), rows[0], Node_Flag::Radio_Item));
    EXPECT_TRUE(node_has(r.t(), rows[2], Node_Flag::Check_Item));
    // States are kept as bits, one for each A11y_State value, so the flag is tested by shifting 1
    // to that position.
    EXPECT_TRUE(node_get(r.t(), rows[2])->access.states & (1u << unsigned(A11y_State::Checked)));
}

TEST(Menus, LabelsLineUpWhenOnlyOneRowHasAnIcon) {
    Rig r;
    bool icon_on = true;
    Node labels[3]{};
    r.view = [&](Ui& ui) {
        Node anchor = button(ui, "M", m(1), {.key = 1});
        if (menu(ui, anchor, true, m(2))) {
            for (int i = 0; i < 3; ++i) {
                Node row =
                    menu_item(ui, "Row", m(3 + i),
                              {.icon = i == 2 && icon_on ? Icon::Settings : Icon::None, .key = 10 + std::uint64_t(i)});
                // The label is the last child of the row's first child. Taking the last one finds
                // it whether or not an icon slot stands before it.
                Node slot = node_get(ui.tree, row)->first;
                labels[i] = node_get(ui.tree, slot)->last;
            }
            end(ui);
        }
    };
    r.build();
    layout(r.ui(), {400, 300});
    // One icon in the menu makes the rows without one leave the same room, so all three labels
    // share the icon row's x.
    EXPECT_EQ(r.abs(labels[0]).x, r.abs(labels[2]).x);
    EXPECT_EQ(r.abs(labels[1]).x, r.abs(labels[2]).x);
    icon_on = false;
    r.build();
    layout(r.ui(), {400, 300});
    EXPECT_EQ(r.abs(labels[0]).x, r.abs(labels[2]).x) << "without the icon, all start at the row's padding";
    // With no icon in the menu no room is reserved, so the label begins within a pixel of its
    // container's left edge.
    EXPECT_LT(r.abs(labels[0]).x - r.abs(node_get(r.t(), labels[0])->parent).x, 1);
}

TEST(Tooltips, WhenATipShows) {
    struct Case {
        const char* what;
        bool dialog, popover_on_a, keyboard_focus_a, pointer_focus_a;
        bool hover_a, hover_inside;  // rest the pointer on A, or on the dialog's button
        // The expected node is a function of the two controls because neither exists when the
        // table is written.
        Node (*want)(Node a, Node inside);
    };
    // The unary plus turns a lambda without captures into a plain function pointer, the type that
    // the table's last column holds.
    auto none = +[](Node, Node) { return no_node; };
    auto on_a = +[](Node a, Node) { return a; };
    auto on_inside = +[](Node, Node inside) { return inside; };
    const Case cases[] = {
        {"resting 600 ms on a control with a tip", false, false, false, false, true, false, on_a},
        {"behind an open dialog: no tip", true, false, false, false, true, false, none},
        {"inside the dialog: a tip", true, false, false, false, false, true, on_inside},
        {"a control whose popover is open: no tip", false, true, false, false, true, false, none},
        {"reached by Tab with the ring: at once", false, false, true, false, false, false, on_a},
        {"focused by the pointer, no ring: nothing", false, false, false, true, false, false, none},
    };
    for (const Case& c : cases) {
        Rig r;
        Node a{}, inside{};
        r.view = [&](Ui& ui) {
            stack_root(ui);
            a = button_at(ui, "A", 1, {10, 10}, 1);
            tooltip(ui, a, "Does A");
            if (popover(ui, a, c.popover_on_a, m(2))) end(ui);
            if (dialog(ui, c.dialog, m(3), "D")) {
                inside = button(ui, "In", m(4), {.key = 9});
                tooltip(ui, inside, "Inside");
                end(ui);
            }
        };
        r.build();
        if (c.keyboard_focus_a) set_focus(r.ui(), a, true);
        if (c.pointer_focus_a) set_focus(r.ui(), a, false);
        // The clock is set before the move, so the rest starts at 1000 and the turn at 1600 sees a
        // full 600 ms. The focus cases leave the pointer alone and are checked at that same
        // moment.
        r.rt.now_ms = 1000;
        if (c.hover_a) r.move(r.centre(a));
        if (c.hover_inside) r.move(r.centre(inside));
        r.turn();
        r.rt.now_ms = 1600;
        r.turn();
        EXPECT_EQ(r.t().tip_due, c.want(a, inside)) << c.what;
    }
}

TEST(Tooltips, AfterEscapeTheSameControlShowsNoTipUntilThePointerComesBack) {
    Rig r;
    Node a{}, b{};
    r.view = [&](Ui& ui) {
        stack_root(ui);
        a = button_at(ui, "A", 1, {10, 10}, 1);
        tooltip(ui, a, "Does A");
        b = button_at(ui, "B", 2, {200, 10}, 2);
    };
    r.build();
    // Puts the pointer on a control and lets 600 ms go by, with a turn at each end: the first
    // notices the new control, the second may bring up its tip.
    auto rest_on = [&](Node n, double from) {
        r.rt.now_ms = from;
        r.move(r.centre(n));
        r.turn();
        r.rt.now_ms = from + 600;
        r.turn();
    };
    rest_on(a, 1000);
    ASSERT_EQ(r.t().tip_due, a);
    r.key(pf::Key::Escape);
    EXPECT_EQ(r.t().tip_due, no_node);
    // The clock moves on but the pointer does not, so time alone must not bring the tip back.
    r.rt.now_ms = 5000;
    r.turn();
    EXPECT_EQ(r.t().tip_due, no_node) << "still resting on A";
    // B has no tip of its own. Its part is to be another control under the pointer, which ends the
    // hold that Escape put on A.
    rest_on(b, 6000);
    rest_on(a, 7000);
    EXPECT_EQ(r.t().tip_due, a) << "away and back";
}

// A reader hears each menu by the name of what opened it, and each row's shortcut as its
// action's key binding.
TEST(Overlays, MenusTakeTheirOpenersNameAndRowsKeepTheirShortcut) {
    Menu_Scene s;
    s.menu_open = true;
    s.r.build();
    ASSERT_TRUE(node_live(s.r.t(), s.menu_node));
    EXPECT_EQ(node_get(s.r.t(), s.menu_node)->access.name, "Menu");
    submenu_open(s.r.ui(), s.sub1_row, false);
    s.r.turn();
    Node sub = no_node;
    // The submenu is the other overlay with a menu's role; its name comes from the row that opened
    // it, "More".
    for (Node c : s.r.overlays())
        if (node_get(s.r.t(), c)->access.role == Role::Menu && c != s.menu_node) sub = c;
    ASSERT_NE(sub, no_node);
    EXPECT_EQ(node_get(s.r.t(), sub)->access.name, "More");

    Rig r;
    bool with_shortcut = true;
    Node row{}, plain{};
    r.view = [&](Ui& ui) {
        Node b = button(ui, "Edit", m(1), {.key = 1});
        if (menu(ui, b, true, m(2))) {
            // Named after menu() has opened the scope, when the innermost node is the menu. The
            // name given here has to win over "Edit", the opener's.
            set_name(ui.tree, ui.scopes.back().node, "Editing");
            row = menu_item(ui, "Undo", m(3), {.shortcut = with_shortcut ? "Ctrl+Z" : "", .key = 1});
            plain = menu_item(ui, "About", m(4), {.key = 2});
            end(ui);
        }
    };
    r.build();
    const std::string* keys = r.t().key_bindings.find(row);
    ASSERT_TRUE(keys);
    EXPECT_EQ(*keys, "Ctrl+Z");
    EXPECT_FALSE(r.t().key_bindings.contains(plain));
    // Rows may sit in containers inside the menu, so the walk goes up until it meets the node
    // whose role is Menu.
    Node named = node_get(r.t(), row)->parent;
    while (node_get(r.t(), named)->access.role != Role::Menu) named = node_get(r.t(), named)->parent;
    EXPECT_EQ(node_get(r.t(), named)->access.name, "Editing") << "a name the application gives stays";
    // An empty shortcut in the next view has to remove the stored binding of the same row, not
    // just leave it as it was.
    with_shortcut = false;
    r.build();
    EXPECT_FALSE(r.t().key_bindings.contains(row)) << "a row that loses its shortcut says none";
}

// A menu button: its click (message 3) opens the menu and a second click closes it; the rows
// send 31 and 32, the menu's dismissal 21. `button` says the anchor is the menu's button.
struct Menu_Button_Scene {
    Rig r;
    bool open = false, button = true;
    Node opener{}, first{}, second{};
    Menu_Button_Scene() {
        r.view = [this](Ui& ui) {
            stack_root(ui);
            opener = button_at(ui, "Session", 3, {150, 10}, 3);
            if (menu(ui, opener, open, m(21), {.button = button})) {
                first = menu_item(ui, "Tanvo", m(31), {.key = 1});
                second = menu_item(ui, "Tanvo Classic", m(32), {.key = 2});
                end(ui);
            }
        };
        r.build();
    }
    // The messages since the last call, applied as the application would.
    std::vector<int> update() {
        std::vector<int> got = r.msgs();
        // 3 turns the menu over and 21 closes it; other messages leave it alone. A choice of {32,
        // 21} therefore ends closed, and a single 3 from closed ends open.
        for (int v : got) open = v == 3 ? !open : (v == 21 ? false : open);
        r.build();
        return got;
    }
};

TEST(Menus, PressingAMenuButtonOpensItAndTheReleaseChoosesTheRowUnderIt) {
    enum Release { On_Second, On_Button, Outside };
    struct Case {
        const char* what;
        bool button, open_before;
        Release at;
        std::vector<int> on_press, on_release;
        bool open_after;
    };
    // The press and the release are listed apart because the moment is what differs: a closed menu
    // button sends its 3 on the press, while an open one, or a plain anchor, sends it on the
    // release like a click.
    const Case cases[] = {
        {"press, drag onto a row, release: that row", true, false, On_Second, {3}, {32, 21}, false},
        {"press and release on the button: the menu stays open", true, false, On_Button, {3}, {}, true},
        {"released on nothing: the menu stays open, nothing chosen", true, false, Outside, {3}, {}, true},
        {"an open menu's button closes it on the release, as a click", true, true, On_Button, {}, {3}, false},
        {"an anchor that is not its menu's button opens on the release", false, false, On_Button, {}, {3}, true},
    };
    for (const Case& c : cases) {
        Menu_Button_Scene s;
        s.button = c.button;
        s.open = c.open_before;
        s.r.build();
        s.r.msgs();
        Vec2 at = s.r.centre(s.opener);
        s.r.move(at);
        s.r.press(at, true);
        // update() also builds, so a menu opened by the press is in the tree before the pointer
        // moves. Without that there would be no second row to drag to.
        EXPECT_EQ(s.update(), c.on_press) << c.what;
        Vec2 to = at;
        if (c.at == On_Second) {
            ASSERT_TRUE(node_live(s.r.t(), s.second)) << c.what << ": the menu is open while the button is held";
            to = s.r.centre(s.second);
        }
        if (c.at == Outside) to = {600, 380};
        // A stop halfway makes this a drag with movement in between and not a jump. For a release
        // on the button both moves end on the same point.
        s.r.move({(at.x + to.x) / 2, (at.y + to.y) / 2});
        s.r.move(to);
        // The release is what chooses a row: on the second one it sends 32 and then the dismissal
        // 21, with no second press.
        s.r.press(to, false);
        EXPECT_EQ(s.update(), c.on_release) << c.what;
        EXPECT_EQ(s.open, c.open_after) << c.what;
    }
}
