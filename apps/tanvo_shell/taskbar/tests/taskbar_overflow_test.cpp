// The taskbar's overflow: how many cells fit, which groups fold into the "+N" cell with
// the active one kept in view, and the cell and menu a narrow bar shows.
#include "apps/tanvo_shell/taskbar/taskbar_overflow.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace taskbar_overflow_test {

namespace {

using namespace tanvo_shell;

// Keys run from 1 while `active` counts from 0, so `active` 6 marks the group with key 7. The
// default of -1 equals no index and leaves every group inactive.
std::vector<Taskbar_Group> groups(int n, int active = -1) {
    std::vector<Taskbar_Group> out;
    for (int i = 0; i < n; ++i)
        out.push_back({.key = std::uint64_t(i + 1), .id = "app" + std::to_string(i + 1), .active = i == active});
    return out;
}
std::vector<std::uint64_t> keys(const std::vector<Taskbar_Group>& gs) {
    std::vector<std::uint64_t> out;
    for (const Taskbar_Group& g : gs) out.push_back(g.key);
    return out;
}
using Keys = std::vector<std::uint64_t>;

TEST(Taskbar_Fold, AsManyAsFitTheActiveKeptInView) {
    // `active` is an index, but `shown` and `hidden` hold keys, which are one higher. Three cells
    // of 40 take 120 of the 128 and the other 8 goes between them, since a single cell needs no
    // more than its own 40. When groups must fold, the +N cell takes a place too: ten groups in
    // three places show two and hide eight, and two rows of three places show five of seven.
    struct Case {
        const char* what;
        int count, active, rows;
        float room, cell;
        Keys shown, hidden;
    } cases[] = {
        {"3 × 40 fit exactly in 128", 3, -1, 1, 128, 40, {1, 2, 3}, {}},
        {"one pixel less: one cell and the +N cell", 3, -1, 1, 127, 40, {1}, {2, 3}},
        {"room for 3 of 10", 10, -1, 1, 128, 40, {1, 2}, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"the active 7th swapped into view", 10, 6, 1, 128, 40, {1, 7}, {2, 3, 4, 5, 6, 8, 9, 10}},
        {"an active group already shown stays", 10, 0, 1, 128, 40, {1, 2}, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"room below one cell: all folded, no swap", 4, 2, 1, 30, 40, {}, {1, 2, 3, 4}},
        {"one place: only the +N cell", 4, 2, 1, 40, 40, {}, {1, 2, 3, 4}},
        {"two rows across a side lane", 7, -1, 2, 128, 40, {1, 2, 3, 4, 5}, {6, 7}},
        {"no room at all", 2, -1, 1, -50, 40, {}, {1, 2}},
    };
    for (const Case& c : cases) {
        // Both lists are compared in order, so a swap must also put the displaced group back in
        // its place: with key 7 active, key 2 leads the hidden ones.
        Taskbar_Fold f = taskbar_fold(groups(c.count, c.active), c.rows, c.room, c.cell);
        EXPECT_EQ(keys(f.shown), c.shown) << c.what;
        EXPECT_EQ(keys(f.hidden), c.hidden) << c.what;
    }
}

// Ten pinned applications on a bar of `width`.
State ten_pinned(const std::string& bar_text) {
    State s;
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    for (int i = 1; i <= 10; ++i) {
        std::string id = "app" + std::to_string(i);
        // The index holds positions in `apps`, so the size is read before the push: app1 gets 0.
        list->index[id] = list->apps.size();
        list->apps.push_back(appdb::App{.name = "App " + std::to_string(i), .exec = id, .id = id});
        s.pins.push_back(id);
    }
    db->list = list;
    s.apps = db;
    s.bars = {shelltest::bar("main", bar_text)};
    return s;
}

// `buttons` leaves out the overlay, so an open menu can't change the count of cells on the bar.
// Both lists keep the order of the tree, which lets the test take the last button for the +N cell.
struct Seen {
    std::vector<std::string> buttons, items;
};
Seen seen_in(const veska::Ui& ui) {
    Seen out;
    std::function<void(veska::Node, bool)> walk = [&](veska::Node n, bool overlay) {
        const veska::Node_Data* d = veska::node_get(ui.tree, n);
        // Ends the walk at a node that doesn't exist, such as the root of an empty tree.
        if (!d) return;
        if (d->builder == "menu_item") out.items.emplace_back(d->access.name);
        if (!overlay && (d->access.role == veska::Role::Button || d->access.role == veska::Role::Toggle_Button))
            out.buttons.emplace_back(d->access.name);
        for (veska::Node c = d->first; veska::node_get(ui.tree, c); c = veska::node_get(ui.tree, c)->next)
            walk(c, overlay);
    };
    walk(ui.tree.root, false);
    walk(ui.tree.overlay, true);
    return out;
}

TEST(Taskbar_Fold, ANarrowBarShowsWhatFitsAndAPlusCellWithTheRestInItsMenu) {
    State s = ten_pinned("edge = bottom\nsize = 48\nstart = taskbar\n");
    std::vector<veska::Screen> screens = {shelltest::screen("DP-1")};
    veska::Ui ui;
    ui.surface_tag = bar_surface_key("main", "DP-1");
    // The first pass lays everything out; the next ones fold by that layout.
    for (int pass = 0; pass < 3; ++pass) shelltest::build_view(s, ui, screens, {500, 48});
    Seen seen = seen_in(ui);
    // `back()` on an empty vector is undefined, so the test has to stop here.
    ASSERT_FALSE(seen.buttons.empty());
    const std::string& more = seen.buttons.back();
    ASSERT_TRUE(more.starts_with("+")) << more;
    // `more` refers into `seen`, which is replaced once the menu is open, so the count is kept as
    // a number of its own.
    const int hidden = std::stoi(more.substr(1));
    // One button is the +N cell itself; the rest and the number on it must add up to all ten pins.
    EXPECT_EQ(int(seen.buttons.size()) - 1 + hidden, 10);
    EXPECT_GE(hidden, 5) << "room for about four cells of 112 px";
    EXPECT_EQ(seen.buttons.front(), "App 1");

    // Its menu lists the hidden ones in order.
    s.taskbar = {.menu = Taskbar_Menu::More, .menu_group = taskbar_more_group, .menu_surface = ui.surface_tag};
    shelltest::build_view(s, ui, screens, {500, 48});
    seen = seen_in(ui);
    ASSERT_EQ(int(seen.items.size()), hidden);
    // With no active group nothing is swapped, so the hidden ones are the tail: with 6 hidden, App
    // 1 to App 4 stay on the bar and the menu starts at App 5.
    EXPECT_EQ(seen.items.front(), "App " + std::to_string(11 - hidden));
    EXPECT_EQ(seen.items.back(), "App 10");

    // A wide bar folds nothing (the start section holds half of it); a dock never folds.
    veska::Ui wide;
    // A fresh Ui under the same tag, so that no layout of the narrow bar decides this fold.
    wide.surface_tag = ui.surface_tag;
    for (int pass = 0; pass < 3; ++pass) shelltest::build_view(s, wide, screens, {3000, 48});
    // Ten cells of 112 px take 1120 plus gaps, less than the 1500 of half the bar.
    EXPECT_EQ(seen_in(wide).buttons.size(), 10u);
    State dock = ten_pinned("edge = bottom\nsize = 48\nstyle = dock\nstart = taskbar\n");
    veska::Ui d;
    d.surface_tag = ui.surface_tag;
    for (int pass = 0; pass < 3; ++pass) shelltest::build_view(dock, d, screens, {300, 48});
    for (const std::string& b : seen_in(d).buttons) EXPECT_FALSE(b.starts_with("+")) << b;
}

}  // namespace

}  // namespace taskbar_overflow_test
