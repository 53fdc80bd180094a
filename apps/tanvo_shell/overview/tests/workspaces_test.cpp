// The workspace switcher: the list a screen shows, its messages, and its cells on built
// bars.
#include <gtest/gtest.h>

#include <functional>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/overview/workspaces.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "veska/tree/containers.hpp"

using namespace tanvo_shell;
using shelltest::bar;
using shelltest::screen;
using veska::Workspace_Info;

namespace {

// Builds a workspace that sits on one output and may be activated and moved. The tests change
// single fields afterwards, such as hidden or can_assign, to get their special cases.
Workspace_Info ws(std::uint64_t id, std::int32_t coordinate, std::string output = "DP-1", bool active = false) {
    return {.id = id,
            .name = "",
            .coordinate = coordinate,
            .outputs = {std::move(output)},
            .active = active,
            .can_activate = true,
            .can_assign = true};
}

// Reduces the list to ids so that one comparison checks both membership and order.
std::vector<std::uint64_t> ids(const std::vector<const Workspace_Info*>& l) {
    std::vector<std::uint64_t> out;
    for (auto* w : l) out.push_back(w->id);
    return out;
}

// A state with one bar, two screens and an editable workspace list. Each send passes the list as
// it stands then, so a test changes `all` between messages to play a compositor update.
struct Ws {
    State s;
    std::vector<veska::Screen> screens{screen("DP-1"), screen("HDMI-1", 1280)};
    std::vector<Workspace_Info> all;
    std::uint64_t from = bar_surface_key("top", "DP-1");
    Ws() { s.bars = {bar("top", "edge = top\nstart = workspaces\n")}; }
    template <class M>
    veska::Cmd<Msg> send(M m, std::uint64_t f = 0) {
        // A zero `f` stands for the bar on DP-1, so a test that wants an unknown surface has to
        // pass a nonzero key.
        return ws_update(s, m, {f ? f : from, screens, all});
    }
};

void expect_activate(const veska::Cmd<Msg>& c, std::uint64_t id) {
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Workspace);
    EXPECT_EQ(c.core.id, id);
    EXPECT_EQ(c.core.workspace_action, platform::Workspace_Action::Activate);
}

}  // namespace

// Coordinates order the list and ids break ties: -1 (id 3), then 1 twice (ids 2 and 4), then 2 (id
// 1). Id 5 is left out because it is on HDMI-1.
TEST(Workspaces, AScreenListsItsShownWorkspacesByCoordinateThenId) {
    std::vector<Workspace_Info> all = {ws(1, 2), ws(2, 1), ws(3, -1), ws(4, 1), ws(5, 0, "HDMI-1"), ws(6, 0)};
    // Id 6 is hidden and active at once: being active doesn't bring a hidden workspace back into
    // the list.
    all[5].hidden = true;
    all[5].active = true;
    EXPECT_EQ(ids(workspaces_on("DP-1", all)), (std::vector<std::uint64_t>{3, 2, 4, 1}));
    // An empty screen name lists the workspaces of both outputs, so id 5 with coordinate 0 lands
    // between -1 and 1. The hidden one stays out.
    EXPECT_EQ(ids(workspaces_on("", all)), (std::vector<std::uint64_t>{3, 5, 2, 4, 1}));
    Workspace_Info named = ws(7, 3);
    named.name = "Mail";
    EXPECT_EQ(ws_label(named), "Mail");
    // "numbers" shows the coordinate even where there is a name, and "names" falls back to the
    // coordinate where there is none.
    EXPECT_EQ(ws_text(named, "numbers"), "3");
    EXPECT_EQ(ws_text(ws(8, 3), "names"), "3");
    EXPECT_EQ(ws_label(ws(9, -1)), "-1");
}

TEST(Workspaces, TheWheelStepsOneWorkspaceWithoutWrapping) {
    Ws w;
    w.all = {ws(1, 1), ws(2, 2, "DP-1", true), ws(3, 3), ws(4, 1, "HDMI-1")};
    // The step starts at the active workspace, 2. A delta of 3 leads to its neighbour 3, since id
    // 4 belongs to the other screen.
    expect_activate(w.send(Ws_Scroll{2, 3}), 3);
    expect_activate(w.send(Ws_Scroll{2, -1}), 1);
    w.all[1].active = false;
    w.all[2].active = true;
    EXPECT_EQ(w.send(Ws_Scroll{3, 1}).core.kind, veska::Cmd_Kind::None) << "past the last: nothing";
    w.all[2].active = false;
    w.all[0].active = true;
    EXPECT_EQ(w.send(Ws_Scroll{1, -1}).core.kind, veska::Cmd_Kind::None) << "before the first: nothing";
    w.all[0].active = false;
    expect_activate(w.send(Ws_Scroll{2, 1}), 3);  // none active: from the one under the pointer
    w.all[2].can_activate = false;
    EXPECT_EQ(w.send(Ws_Scroll{2, 1}).core.kind, veska::Cmd_Kind::None)
        << "a neighbour that can't be activated stops it";
    EXPECT_EQ(w.send(Ws_Scroll{2, 0}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(w.send(Ws_Scroll{2, 1}, 12345).core.kind, veska::Cmd_Kind::None) << "an unknown surface";
}

// The steps share one state, so each expectation depends on the messages before it.
TEST(Workspaces, TheMenuOpensClosesMovesAndFollowsTheList) {
    Ws w;
    w.all = {ws(1, 1), ws(2, 2)};
    w.send(Ws_Context{1});
    EXPECT_EQ(w.s.ws_menu, 1u);
    const std::uint64_t other = bar_surface_key("top", "HDMI-1");
    w.send(Ws_Context{1}, other);
    EXPECT_EQ(w.s.ws_menu_surface, other) << "another bar's click moves it there";
    w.send(Ws_Context{1}, other);
    EXPECT_EQ(w.s.ws_menu, 0u);
    // Three clicks have arrived and the generation is 2, which fits a count of openings (the first
    // click and the move to the other bar) and not of closings.
    EXPECT_EQ(w.s.ws_menu_gen, 2u);

    w.send(Ws_Context{2});
    // The message names the target screen by the hash of its name. The update has to find that
    // screen in the list it is given, since the command carries the name itself; a hash that
    // matches no screen gives no command.
    auto c = w.send(Ws_Move{2, fnv1a("HDMI-1")});
    EXPECT_EQ(w.s.ws_menu, 0u);
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Workspace);
    EXPECT_EQ(c.core.workspace_action, platform::Workspace_Action::Assign);
    EXPECT_EQ(c.core.output, "HDMI-1");
    EXPECT_EQ(w.send(Ws_Move{2, fnv1a("gone")}).core.kind, veska::Cmd_Kind::None);

    w.send(Ws_Context{2});
    w.all[1].hidden = true;
    // The menu's workspace is checked against the new list when this message comes.
    w.send(Workspaces_Changed{});
    EXPECT_EQ(w.s.ws_menu, 0u) << "a workspace that became hidden closes its menu";
    w.send(Ws_Context{1});
    // The open menu belongs to workspace 1; activating 2 closes it all the same.
    expect_activate(w.send(Ws_Activate{2}), 2);
    EXPECT_EQ(w.s.ws_menu, 0u);
}

namespace {

// Builds one bar's switcher and lays it out at the given size. Node rectangles can be read only
// after the layout at the end of the constructor, and the nodes belong to `ui`, so pointers from
// node() must not outlive this object.
struct Built {
    veska::Ui ui;
    std::uint64_t key = cell_key("workspaces", 1, 0);
    Built(State& s, std::string_view screen, std::span<const veska::Screen> screens,
          std::span<const Workspace_Info> all, veska::Vec2 size = {1280, 44}) {
        // Set before the view runs. It is the same kind of key as State::ws_menu_surface, which
        // ties an open menu to the bar it was opened on.
        ui.surface_tag = bar_surface_key(s.bars[0].name, screen);
        veska::build_begin(ui);
        veska::container(ui, {.axis = veska::Axis::Row});
        workspaces_view(s, ui, s.bars[0], screen, key, bar_lane(s.bars[0]), screens, all);
        veska::end(ui);
        veska::build_close(ui);
        veska::layout(ui, size);
    }
    const veska::Node_Data* node(std::uint64_t k) const { return shelltest::find_key(ui, k); }
};

}  // namespace

TEST(Workspaces, CellsTakeTheirSizesFromTheBar) {
    State s;
    std::vector<veska::Screen> one{screen("DP-1")};
    std::vector<Workspace_Info> five;
    for (int i = 1; i <= 5; ++i) five.push_back(ws(std::uint64_t(i), i));
    s.bars = {
        bar("top", "edge = top\nsize = 44\nstart = workspaces\nworkspaces.label = dots\nworkspaces.layout = grid\n")};
    Built dots(s, "DP-1", one, five);
    // Keys inside the switcher are mixed from the applet's key: with a word for the box around the
    // dots, and with the workspace id times `golden` for a cell.
    const veska::Node_Data* box = dots.node(dots.key ^ word("wsdots"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->rect.h, 34) << "five dots in a grid: two lines of 16 with a gap of 2";
    const veska::Node_Data* first = dots.node(dots.key ^ (1 * golden));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect.w, 16);

    std::vector<Workspace_Info> named = five;
    for (auto& w : named) w.name = "Workspace long name";
    s.bars = {bar("side", "edge = right\nsize = 44\nstart = workspaces\nworkspaces.layout = grid\n")};
    // Two cells of 36 take 72 of the 76 pixels, which leaves 4 for spacing. The long names must
    // not widen them.
    Built labels(s, "DP-1", one, named, {76, 720});
    const veska::Node_Data* cell = labels.node(labels.key ^ (2 * golden));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->rect.w, 36) << "two columns across 76 pixels";
    EXPECT_EQ(cell->rect.h, 25);
}

namespace {

// The rows of the open menus, a disabled one with " (disabled)".
std::vector<std::string> menu_rows(const veska::Ui& ui) {
    std::vector<std::string> out;
    // A std::function because the walk calls itself. It goes on below a matching row too, and a
    // node that can't be found ends a branch or a run of siblings.
    std::function<void(veska::Node)> walk = [&](veska::Node n) {
        const veska::Node_Data* d = veska::node_get(ui.tree, n);
        if (!d) return;
        if (d->builder == "menu_item")
            out.push_back(std::string(d->access.name) +
                          (d->access.states & (1u << unsigned(veska::A11y_State::Disabled)) ? " (disabled)" : ""));
        for (veska::Node c = d->first; veska::node_get(ui.tree, c); c = veska::node_get(ui.tree, c)->next) walk(c);
    };
    // Menus hang from the overlay root, so the bar's own cells are not searched.
    walk(ui.tree.overlay);
    return out;
}

}  // namespace

// The rows follow the order of the screen list and leave out the workspace's own screen. With
// nowhere to go, or a workspace that can't be assigned, the menu holds one disabled row in place
// of being empty.
TEST(Workspaces, TheMenuOffersEveryOtherScreenOrSaysThereIsNone) {
    using Rows = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<veska::Screen> screens;
        bool can_assign;
        Rows want;
    } cases[] = {
        {"two other screens",
         {screen("DP-1"), screen("HDMI-1", 1280), screen("DP-2", 2560)},
         true,
         {"Move to HDMI-1", "Move to DP-2"}},
        {"one screen", {screen("DP-1")}, true, {"No other screen to move to (disabled)"}},
        {"a workspace that cannot move",
         {screen("DP-1"), screen("HDMI-1", 1280)},
         false,
         {"No other screen to move to (disabled)"}},
    };
    for (const Case& c : cases) {
        State s;
        s.bars = {bar("top", "edge = top\nstart = workspaces\n")};
        std::vector<Workspace_Info> all = {ws(1, 1)};
        all[0].can_assign = c.can_assign;
        // The menu is opened by writing the state directly, so this covers the view alone, without
        // ws_update.
        s.ws_menu = 1;
        s.ws_menu_surface = bar_surface_key("top", "DP-1");
        Built b(s, "DP-1", c.screens, all);
        EXPECT_EQ(menu_rows(b.ui), c.want) << c.what;
    }
}
