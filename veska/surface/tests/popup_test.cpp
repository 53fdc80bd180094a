// Overlays of a panel as popup surfaces, over a fake backend that records what it is
// asked: where each popup goes, nesting, moves with and without repositioning, the
// fallback when the desktop refuses, dismissal by the compositor and input on a popup.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "veska/input/input_dispatch.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/overlays.hpp"

using namespace it;
namespace pf = platform;

namespace {

// One call the fake backend received, kept in order in a Panel's log. Create and move carry the
// description they were given; a destroy is logged with an empty one, so only its surface says
// anything.
struct Asked {
    std::string what;  // "create", "move", "destroy"
    pf::Surface surface{};
    pf::Popup_Desc desc;
};
// The backend callbacks capture nothing and reach the log through this pointer. Panel's
// constructor aims it at its own log and the destructor clears it, so two Panels must not be alive
// together.
std::vector<Asked>* asked = nullptr;
// Read at each popup_create. The Panel constructor sets it back to false, so a test has to set it
// after it has made its Panel.
bool refuse_create = false;
// Incremented before use and not reset between tests, so the first popup of the process is surface
// 101. Tests therefore compare surfaces with each other and not with fixed numbers.
std::uint32_t next_popup = 100;

// A bottom panel 640 × 48 with a menu button (and its submenu) and a toast.
struct Panel : vr::View_Rig {
    std::vector<Asked> log;
    // The view reads these when it builds, so changing one shows nothing until the next build.
    bool open = false, sub_open = false, toast = false;
    float button_x = 40;
    // Filled in by the view when it builds the matching part and otherwise left alone. That is why
    // menu_node can still be examined after the menu is closed, while its node fades.
    Node button_node{}, menu_node{}, sub_row{}, item{}, sub_item{}, toast_node{};
    explicit Panel(bool reposition = true) : View_Rig({640, 48}) {
        asked = &log;
        refuse_create = false;
        f.b.caps.set(pf::Cap::Popups);
        f.b.popup_create = [](pf::Backend&, const pf::Popup_Desc& d) {
            // A refusal is the answer None and is not logged, so take() shows only the popups that
            // really opened.
            if (refuse_create) return pf::Surface::None;
            pf::Surface s{++next_popup};
            asked->push_back({"create", s, d});
            return s;
        };
        // Without repositioning the operation stays unset, which is how the backend says that it
        // cannot move a popup.
        if (reposition)
            f.b.popup_reposition = [](pf::Backend&, pf::Surface s, const pf::Popup_Desc& d) {
                asked->push_back({"move", s, d});
                return true;
            };
        f.b.surface_destroy = [](pf::Backend&, pf::Surface s) { asked->push_back({"destroy", s, {}}); };
        // The rig's surface is turned into a bottom panel by writing its fields directly; no
        // desktop event tells it its kind or edge here.
        Surface_Ctx& s = sc();
        s.desc.kind = s.kind = s.platform_kind = pf::Surface_Kind::Layer;
        s.edge = pf::Edge::Bottom;
        s.edge_known = true;
        t().popup_candidate = t().popup_shown = popup_candidate;
        view = [this](Ui& ui) {
            // The root has to be a row for the spacer box to push the button sideways: with
            // button_x at 200 the popup's anchor is expected at x 200.
            Layout_Props& root = node_get(ui.tree, ui.tree.root)->layout;
            root.axis = Axis::Row;
            root.align = Align::Start;
            box(ui, {.width = button_x, .height = 1, .key = 9});  // the button starts at button_x
            button_node = button(ui, "Apps", m(1), {.key = 1});
            if (menu(ui, button_node, open, m(2))) {
                // The innermost open scope is the menu's at this point. Read any later, inside the
                // submenu, it would be the submenu's.
                menu_node = ui.scopes.back().node;
                item = menu_item(ui, "Files", m(3), {.key = 1});
                if (submenu(ui, "Recent", {.key = 2})) {
                    sub_item = menu_item(ui, "notes.txt", m(4), {.key = 1});
                    end(ui);
                }
                // The call to submenu above hands back no node for its row, so the row is found
                // among the menu's children by the key 2 it was given.
                for (Node c : vt::children(ui, menu_node))
                    if (node_get(ui.tree, c)->key == 2) sub_row = c;
                end(ui);
            }
            if (toast) {
                Reconciled r = overlay_begin(ui, 77);
                toast_node = r.n;
                // The rule names an edge and no anchor node, which is what sets the toast apart
                // from the menus.
                set_overlay_rule(ui.tree, r.n, {.edge = Overlay_Edge::Bottom});
                replace_layout(ui, r.n, {.width = 100, .height = 20});
                end(ui);
            }
        };
        build();
    }
    ~Panel() {
        // Closing the popups calls surface_destroy, which writes through the log pointer, so the
        // pointer may be cleared only afterwards.
        popups_close_all(rt, sc());
        asked = nullptr;
    }
    // The frame step of a turn in which something changed.
    void frame() {
        sc().frame_wanted = true;
        frame_stage(rt);
    }
    // For changes made by input code, such as submenu_open, and not by a test's flag: pending
    // input is settled first, then the view pass rebuilds what is needed, then the frame opens or
    // moves popups.
    void turn() {
        input_after_events(rt);
        view_pass(rt);
        frame();
    }
    // Hands over the calls since the last take and starts afresh, so each check counts only what
    // its own step caused. The clear is needed because a moved-from vector is not promised to be
    // empty.
    std::vector<Asked> take() {
        std::vector<Asked> out = std::move(log);
        log.clear();
        return out;
    }
    // The panel's context owns the result, which is gone once the popup closes. Look it up again
    // after a frame that may have closed it.
    Popup_Ctx* popup(Node n) {
        for (auto& p : sc().popups)
            if (p->node == n) return p.get();
        return nullptr;
    }
    // Plays the compositor's answer: the popup stands at this position relative to its parent,
    // with the size its node was laid out at. A failed assertion leaves only this helper, and the
    // test calling it goes on.
    void configure(Node n, Vec2 at) {
        Popup_Ctx* p = popup(n);
        ASSERT_NE(p, nullptr);
        const Node_Data* d = node_get(t(), n);
        dispatch_event(rt, pf::Ev_Popup_Configure{p->surface, {at.x, at.y}, {d->rect.w, d->rect.h}});
    }
};

}  // namespace

// The anchor spans from the panel's top edge to the button's bottom. With the anchor starting at y
// 0, placement above and a gap of 8, the menu clears the whole panel and not just the button.
TEST(Popups, AMenuOfABottomPanelOpensAboveItWithItsAnchorReachingTheTop) {
    Panel p;
    p.open = true;
    p.build();
    p.frame();
    std::vector<Asked> got = p.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, "create");
    const pf::Popup_Desc& d = got[0].desc;
    Rect b = node_get(p.t(), p.button_node)->abs;
    EXPECT_EQ(d.parent, pf::Surface(1)) << "a child of the panel";
    EXPECT_EQ(d.placement, pf::Popup_Placement::Above);
    EXPECT_EQ(d.gap, 8);
    EXPECT_EQ(d.anchor.y, 0) << "from the panel's top";
    EXPECT_EQ(d.anchor.h, b.y + b.h) << "down to the button's bottom";
    EXPECT_EQ(d.anchor.x, b.x);
    EXPECT_TRUE(d.grab) << "a dismissible overlay grabs";
    EXPECT_GE(d.margin, 8);
    EXPECT_GT(d.card[0], 0);
    EXPECT_TRUE(node_has(p.t(), p.menu_node, Node_Flag::Layer));
    EXPECT_TRUE(p.t().popups_on);
}

// A submenu's anchor is given in its menu's coordinates, and those are known only when the menu's
// configure has arrived. Until then no popup is made for it, although its node is already in the
// tree.
TEST(Popups, ASubmenuWaitsForItsMenusConfigureAndOpensAsItsChild) {
    Panel p;
    p.open = true;
    p.build();
    p.frame();
    submenu_open(p.ui(), p.sub_row, false);
    p.turn();
    Node sub = no_node;
    // The overlay layer holds the menu and the submenu, so the child that is not the menu is the
    // submenu.
    for (Node c : vt::children(p.ui(), p.t().overlay))
        if (c != p.menu_node) sub = c;
    ASSERT_NE(sub, no_node);
    EXPECT_EQ(p.popup(sub), nullptr) << "its parent is not configured yet";
    // Drops the menu's own create, so the single call expected below is the submenu's.
    p.take();
    p.configure(p.menu_node, {30, -200});
    p.frame();
    std::vector<Asked> got = p.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, "create");
    EXPECT_EQ(got[0].desc.parent, p.popup(p.menu_node)->surface) << "a child of the menu's popup";
    Rect row = node_get(p.t(), p.sub_row)->abs;
    const Popup_Place* menu_place = p.t().popups.find(p.menu_node);
    ASSERT_TRUE(menu_place && menu_place->placed);
    EXPECT_EQ(menu_place->origin.x, 30);
    EXPECT_EQ(got[0].desc.anchor.x, row.x - 30) << "in the menu's coordinates";
    // The menu's popup was placed at y -200, and taking away a negative origin adds: a row at tree
    // y becomes y + 200 on the menu.
    EXPECT_EQ(got[0].desc.anchor.y, row.y + 200);
    EXPECT_EQ(got[0].desc.placement, pf::Popup_Placement::Right);
}

// An overlay that is no popup candidate causes no backend call at all; it is drawn as part of the
// panel.
TEST(Popups, AToastStaysInsideThePanel) {
    Panel p;
    p.toast = true;
    p.build();
    p.frame();
    EXPECT_TRUE(p.take().empty());
    EXPECT_FALSE(popup_candidate(p.t(), p.toast_node));
}

TEST(Popups, MovingTheAnchorMovesThePopupOrReopensItWithoutRepositioning) {
    for (bool reposition : {true, false}) {
        Panel p(reposition);
        p.open = true;
        p.build();
        p.frame();
        // The popup is settled at a known place first, so the calls seen later come from the moved
        // button alone.
        p.configure(p.menu_node, {30, -200});
        p.take();
        p.button_x = 200;
        p.build();
        p.frame();
        std::vector<Asked> got = p.take();
        if (reposition) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].what, "move") << "no GPU target: the move goes at once";
            EXPECT_EQ(got[0].desc.anchor.x, 200);
        } else {
            ASSERT_EQ(got.size(), 2u);
            // The old popup has to go before the new one is asked for; the indices check that
            // order and not just the two calls.
            EXPECT_EQ(got[0].what, "destroy");
            EXPECT_EQ(got[1].what, "create");
            EXPECT_EQ(got[1].desc.anchor.x, 200);
        }
    }
}

TEST(Popups, ARefusedPopupIsSaidOnceAndTheSurfaceDrawsItsOverlaysInsideFromThenOn) {
    Panel p;
    refuse_create = true;
    p.open = true;
    p.build();
    testing::internal::CaptureStderr();
    // Two frames are captured together and compared with the whole text, so a message repeated by
    // the second frame would fail the test.
    p.frame();
    p.frame();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "veska: surface 0: a popup could not be opened; its popovers draw inside it\n");
    EXPECT_TRUE(p.sc().popups_off);
    EXPECT_FALSE(p.t().popups_on) << "back to drawing inside";
    // The backend would now accept a popup, yet none is asked for: popups_off, set by the first
    // refusal, holds for the rest of the surface's life.
    refuse_create = false;
    p.frame();
    EXPECT_TRUE(p.take().empty()) << "for good";
    EXPECT_FALSE(popup_candidate(p.t(), p.menu_node));
}

TEST(Popups, TheCompositorDismissingAMenuFiresItsRule) {
    Panel p;
    p.t().theme.motion.reduce = true;  // the menu leaves at once, without fading
    p.open = true;
    p.build();
    p.frame();
    p.take();
    // Two different takes: the one above empties the backend's log, this one drains the messages
    // the view has sent, so that only the dismissal's message is left to read.
    take(p.ui());
    p.rt.debug_events = true;
    input_of(p.ui()).debug_events = true;
    testing::internal::CaptureStderr();
    dispatch_event(p.rt, pf::Ev_Popup_Done{p.popup(p.menu_node)->surface});
    std::string trace = testing::internal::GetCapturedStderr();
    // The 2 is the message the view gave the menu for closing. A dismissal sends it just as a
    // dismissal by input would, and leaves it to the application to clear its flag.
    EXPECT_EQ(take(p.ui()), std::vector<int>{2});
    EXPECT_NE(trace.find("closed: the compositor dismissed its popup"), std::string::npos) << trace;
    // The application's answer to the message. The popup's surface is destroyed by the frame that
    // follows this build, and the log since the last take holds that one destroy.
    p.open = false;
    p.build();
    p.frame();
    std::vector<Asked> got = p.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, "destroy") << "the popup closes once the overlay is gone";
    EXPECT_TRUE(p.sc().popups.empty());
}

TEST(Popups, APressOnAPopupReachesItsRow) {
    Panel p;
    p.open = true;
    p.build();
    p.frame();
    // The pointer position below is worked out from the popup's origin, which this configure sets.
    p.configure(p.menu_node, {30, -200});
    take(p.ui());
    Popup_Ctx& pop = *p.popup(p.menu_node);
    Rect row = node_get(p.t(), p.item)->abs;
    // The row's centre on the popup surface: its tree position less the popup's origin.
    pf::Vec2 at{row.x + row.w / 2 - pop.frame.popup_origin.x, row.y + row.h / 2 - pop.frame.popup_origin.y};
    dispatch_event(p.rt, pf::Ev_Pointer_Enter{pop.surface, at});
    dispatch_event(p.rt, pf::Ev_Pointer_Button{pop.surface, pf::Mouse_Button::Left, true, at, {}, 1, 0});
    dispatch_event(p.rt, pf::Ev_Pointer_Button{pop.surface, pf::Mouse_Button::Left, false, at, {}, 2, 0});
    // Both messages come from one click, and the order matters to an application: it hears what
    // was chosen (3) before it is told to close the menu (2).
    EXPECT_EQ(take(p.ui()), (std::vector<int>{3, 2})) << "the row's message, then the menu closes";
}

TEST(Popups, AClosedMenuGivesUpItsPopupAtOnceAndOpensAgainDuringItsFade) {
    Panel p;
    // A precondition: with reduced motion the menu would leave at once and there would be no fade
    // to reopen it in.
    ASSERT_FALSE(p.t().theme.motion.reduce);
    p.open = true;
    p.build();
    p.frame();
    p.configure(p.menu_node, {30, -200});
    pf::Surface first = p.popup(p.menu_node)->surface;
    p.take();
    p.open = false;
    p.build();
    p.frame();
    std::vector<Asked> got = p.take();
    ASSERT_EQ(got.size(), 1u) << "no time has passed, the fade has just begun";
    EXPECT_EQ(got[0].what, "destroy");
    EXPECT_EQ(got[0].surface, first);
    EXPECT_TRUE(node_has(p.t(), p.menu_node, Node_Flag::Exiting)) << "the node itself still fades";
    p.frame();
    EXPECT_TRUE(p.take().empty()) << "a leaving menu gets no new popup";
    // Opened again at once (a press right after Escape): a new popup with its grab.
    p.rt.now_ms += 30;
    // Only 30 ms on, the old fade is still under way, so the menu comes back on a node that was
    // leaving.
    surface_ticks(p.rt);
    p.open = true;
    p.build();
    p.frame();
    got = p.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, "create");
    EXPECT_TRUE(got[0].desc.grab);
    // The old fade's end takes nothing away.
    p.rt.now_ms += 500;
    // Well past the old fade. If its end still counted, the reopened menu's node and popup would
    // be taken away here.
    surface_ticks(p.rt);
    p.frame();
    EXPECT_TRUE(p.take().empty());
    EXPECT_NE(p.popup(p.menu_node), nullptr);
}

TEST(Popups, AClosedPopupThatHeldTheKeyboardLeavesThePanelWithoutItTillTheCompositorGivesItBack) {
    Panel p;
    p.t().theme.motion.reduce = true;
    p.open = true;
    p.build();
    p.frame();
    pf::Surface menu = p.popup(p.menu_node)->surface;
    // The compositor gives the keyboard to the menu's popup. The surface context records which of
    // its surfaces holds it, the panel or a popup.
    dispatch_event(p.rt, pf::Ev_Focus{menu, true});
    ASSERT_EQ(p.sc().keyboard_surface, menu);
    ASSERT_TRUE(p.sc().keyboard_focus);
    p.open = false;
    p.build();
    p.frame();
    ASSERT_TRUE(p.sc().popups.empty());
    // No leave comes for a destroyed surface; the panel holds the keyboard only once told so.
    EXPECT_EQ(p.sc().keyboard_surface, pf::Surface::None);
    EXPECT_FALSE(p.sc().keyboard_focus);
    EXPECT_FALSE(p.t().keyboard_on);
    // Only this event moves the keyboard to the panel; closing the popup must not assume it.
    dispatch_event(p.rt, pf::Ev_Focus{p.sc().surface, true});
    EXPECT_EQ(p.sc().keyboard_surface, p.sc().surface);
    EXPECT_TRUE(p.sc().keyboard_focus);
}

// A grabbing popup opened soon after a reader's click on its surface is vouched for by the
// program first, once; one opened by the user's own click, or long after the reader's, is not.
TEST(Popups, AMenuOpenedForAReadersClickIsVouchedForOnce) {
    using namespace std::chrono_literals;
    // Static because the callback below captures nothing. It outlives each case's Panel, so every
    // case sets it to zero; the member of the same name in the table is the expected count.
    static int vouched = 0;
    const struct {
        const char* what;
        std::optional<std::chrono::seconds> reader_clicked_ago;
        int vouched;
    } cases[] = {
        {"the user's click", std::nullopt, 0}, {"a reader's click", 0s, 1}, {"a reader's click long ago", 2s, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p;
        vouched = 0;
        p.app.reader_popup = [](void*) { ++vouched; };
        // With no value the surface's reader_click is left as it was, which stands for a click by
        // the user. A click 0 s ago still counts and one 2 s ago no longer does.
        if (c.reader_clicked_ago) p.sc().reader_click = std::chrono::steady_clock::now() - *c.reader_clicked_ago;
        p.open = true;
        p.build();
        p.frame();
        // The popup opens in all three cases; being vouched for or not changes only whether the
        // program is called first.
        ASSERT_EQ(p.take().size(), 1u);
        EXPECT_EQ(vouched, c.vouched);
        // Closed and opened again with no new click: the reader's click was used up by the first
        // popup, so the second case stays at 1.
        p.open = false;
        p.build();
        p.frame();
        p.open = true;
        p.build();
        p.frame();
        EXPECT_EQ(vouched, c.vouched) << "opened again, nothing new vouched for";
    }
}
