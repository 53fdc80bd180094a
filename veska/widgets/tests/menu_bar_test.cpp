// The menu bar through the run loop's dispatch and view pass: opening by click and keys,
// switching by hover and arrows without transitions, wrapping, and where the focus goes.
#include <gtest/gtest.h>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"

using namespace it;
namespace pf = platform;

namespace {

// A bar with File, Edit and View, each menu with two rows, over a button that holds the
// focus before any menu opens.
struct Bar_Scene {
    vr::Event_Rig r;
    Node bar{}, doc{};
    std::vector<Node> titles;
    std::vector<std::string> open_menus;  // titles whose menu was built in the last pass
    Bar_Scene() {
        r.view = [this](Ui& ui) {
            open_menus.clear();
            bar = menu_bar(ui);
            for (const char* t : {"File", "Edit", "View"}) {
                if (menu_bar_menu(ui, t)) {
                    open_menus.push_back(t);
                    menu_item(ui, "One", m(1), {.key = 1});
                    menu_item(ui, "Two", m(2), {.key = 2});
                    end(ui);
                }
            }
            end(ui);
            doc = button(ui, "Document", m(9), {.key = 9});
            auto& ts = menu_bar_state(ui.tree, bar)->titles;
            titles.assign(ts.begin(), ts.end());
        };
        r.build();
    }
    Node title(int i) { return titles[std::size_t(i)]; }
    // The one open menu popover (and that no other overlay is left, exiting or not).
    Node only_menu() {
        std::vector<Node> all = vt::children(r.ui(), r.t().overlay);
        return all.size() == 1 ? all[0] : no_node;
    }
    bool focus_in_menu() {
        Node o = only_menu();
        return o != no_node && overlay_of(r.t(), r.t().focus) == o;
    }
};

}  // namespace

TEST(Menu_Bar, HoverSwitchesOnlyWhileAMenuIsOpenAndSkipsTransitions) {
    Bar_Scene s;
    s.r.move(s.r.centre(s.title(1)));
    s.r.move(s.r.centre(s.title(2)));
    EXPECT_TRUE(s.open_menus.empty()) << "hovering with no menu open opens nothing";

    s.r.click(s.r.centre(s.title(0)));
    ASSERT_EQ(s.open_menus, std::vector<std::string>{"File"});
    Node file_menu = s.only_menu();
    ASSERT_NE(file_menu, no_node);
    EXPECT_EQ(node_get(s.r.t(), file_menu)->style.enter.kind, Transition_Kind::Fade_Scale);
    EXPECT_TRUE(has_state(*node_get(s.r.t(), s.title(0)), A11y_State::Expanded));

    s.r.move(s.r.centre(s.title(1)));
    s.r.turn();
    EXPECT_EQ(s.open_menus, std::vector<std::string>{"Edit"});
    Node edit_menu = s.only_menu();
    ASSERT_NE(edit_menu, no_node) << "File's menu went at once, without its fade-out";
    EXPECT_NE(edit_menu, file_menu);
    EXPECT_EQ(node_get(s.r.t(), edit_menu)->style.enter.kind, Transition_Kind::None);
    EXPECT_TRUE(has_state(*node_get(s.r.t(), s.title(0)), A11y_State::Collapsed));
    EXPECT_TRUE(has_state(*node_get(s.r.t(), s.title(1)), A11y_State::Expanded));

    s.r.move(s.r.centre(s.title(0)));
    s.r.turn();
    EXPECT_EQ(s.open_menus, std::vector<std::string>{"File"});
    EXPECT_NE(s.only_menu(), no_node);

    // A second hover over the open title changes nothing.
    Node again = s.only_menu();
    Vec2 beside = s.r.centre(s.title(0));
    beside.x += 2;
    s.r.move(beside);
    EXPECT_EQ(s.only_menu(), again);
}

TEST(Menu_Bar, KeysMoveBetweenTitlesAndMenusWrapping) {
    Bar_Scene s;
    s.r.key(pf::Key::F10);
    EXPECT_EQ(s.r.t().focus, s.title(0));
    EXPECT_TRUE(s.r.t().focus_visible);
    EXPECT_TRUE(s.open_menus.empty());

    struct Step {
        pf::Key key;
        int focus_title;   // the title with the focus, or −1 when the focus is in a menu
        const char* open;  // the open menu, or null
    };
    const Step steps[] = {
        {pf::Key::Left, 2, nullptr},                                 // no menu open: the focus wraps to the last title
        {pf::Key::Right, 0, nullptr},                                // and back to the first
        {pf::Key::Right, 1, nullptr},  {pf::Key::Down, -1, "Edit"},  // Down opens the focused title's menu
        {pf::Key::Right, -1, "View"},                                // inside a menu: the next title's menu
        {pf::Key::Right, -1, "File"},                                // from the last to the first
        {pf::Key::Left, -1, "View"},                                 // and back from the first to the last
        {pf::Key::Escape, 2, nullptr},                               // Escape: the focus goes to the menu's title
        {pf::Key::Down, -1, "View"},
    };
    for (const Step& st : steps) {
        s.r.key(st.key);
        s.r.turn();
        std::string what = std::string("after key ") + std::to_string(int(st.key));
        if (st.open)
            EXPECT_EQ(s.open_menus, std::vector<std::string>{st.open}) << what;
        else
            EXPECT_TRUE(s.open_menus.empty()) << what;
        if (st.focus_title >= 0)
            EXPECT_EQ(s.r.t().focus, s.title(st.focus_title)) << what;
        else
            EXPECT_TRUE(s.focus_in_menu()) << what;
    }
    // Down on the title of the open menu is taken and changes nothing.
    menu_bar_switch(s.r.ui(), s.bar, 2, true);
    s.r.turn();
    Node menu = s.only_menu();
    s.r.key(pf::Key::Down);
    EXPECT_EQ(s.only_menu(), menu);
}

TEST(Menu_Bar, SwitchTakesIndicesModuloTheTitles) {
    const std::pair<std::int64_t, const char*> cases[] = {{-1, "View"}, {3, "File"}, {-4, "View"}, {4, "Edit"}};
    for (auto [to, want] : cases) {
        Bar_Scene s;
        menu_bar_switch(s.r.ui(), s.bar, to, false);
        s.r.turn();
        EXPECT_EQ(s.open_menus, std::vector<std::string>{want}) << to;
    }
}

TEST(Menu_Bar, FocusReturnsToItsOwnerAfterAPressOutsideAndToTheTitleAfterEscape) {
    Bar_Scene s;
    set_focus(s.r.ui(), s.doc, false);
    s.r.click(s.r.centre(s.title(0)));
    EXPECT_TRUE(s.focus_in_menu());
    s.r.move(s.r.centre(s.title(1)));
    s.r.turn();
    s.r.move(s.r.centre(s.title(2)));
    s.r.turn();
    EXPECT_EQ(s.open_menus, std::vector<std::string>{"View"});
    s.r.click({600, 380});  // nothing there
    s.r.turn();
    EXPECT_TRUE(s.open_menus.empty());
    EXPECT_EQ(s.r.t().focus, s.doc) << "the focus goes back to where it was before the first menu opened";

    s.r.click(s.r.centre(s.title(1)));
    s.r.key(pf::Key::Escape);
    s.r.turn();
    EXPECT_TRUE(s.open_menus.empty());
    EXPECT_EQ(s.r.t().focus, s.title(1));
}

TEST(Menu_Bar, ChoosingARowSendsItAndClosesTheMenu) {
    Bar_Scene s;
    s.r.click(s.r.centre(s.title(1)));
    s.r.msgs();
    Node menu = s.only_menu();
    ASSERT_NE(menu, no_node);
    Node second = vt::children(s.r.ui(), menu)[1];
    s.r.click(s.r.centre(second));
    s.r.turn();
    EXPECT_EQ(s.r.msgs(), std::vector<int>{2});
    EXPECT_TRUE(s.open_menus.empty());
    // A click on an open title closes its menu again.
    s.r.click(s.r.centre(s.title(0)));
    s.r.click(s.r.centre(s.title(0)));
    s.r.turn();
    EXPECT_TRUE(s.open_menus.empty());
}

TEST(Menu_Bar, TitlesOutsideABarBuildNothing) {
    vr::Event_Rig r;
    bool got = true;
    r.view = [&](Ui& ui) { got = menu_bar_menu(ui, "File"); };
    r.build();
    EXPECT_FALSE(got);
    EXPECT_TRUE(vt::children(r.ui(), r.t().root).empty());
}
