// The taskbar's cells as built: what each button carries for its group, the badge, the
// files its application takes, and how far a bouncing or urgent icon is lifted.
#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_menus.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "veska/input/input.hpp"

namespace taskbar_view_test {

namespace {

using namespace tanvo_shell;

// Nanoseconds in a millisecond: the clock values and bounce starts in these tests are in
// nanoseconds.
constexpr std::int64_t ms = 1000000;

// Puts the window on output "A", the same output name that build hands to taskbar_view.
veska::Toplevel_Info win(std::uint64_t id, std::string app, std::string title = "", bool active = false) {
    return {.id = id, .title = std::move(title), .app_id = std::move(app), .outputs = {"A"}, .activated = active};
}

// Files (takes files) and Mail (its Exec line only has a literal percent sign) installed;
// Mail pinned; Files has a badge of 100 and half its progress.
State installed() {
    State s;
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    list->apps.push_back(
        appdb::App{.name = "Files", .exec_raw = "files %U", .icon = "system-file-manager", .id = "org.example.Files"});
    list->apps.push_back(appdb::App{.name = "Mail", .exec_raw = "mail --at=50%%u", .icon = "", .id = "mail"});
    // The index maps a lower-case id to a position in list->apps, so these numbers must follow the
    // order of the push_back calls above.
    list->index["org.example.files"] = 0;
    list->index["mail"] = 1;
    db->list = list;
    s.apps = db;
    s.pins = {"mail"};
    auto snap = std::make_shared<Services_Snapshot>();
    // A count of 100 is the first that no longer shows in full, and a progress of 1.5 lies past
    // the end of the range, so the cell test can see both being limited.
    snap->badges.push_back(
        {.id = "org.example.Files", .count = 100, .count_shown = true, .progress = 1.5, .progress_shown = true});
    s.services = snap;
    return s;
}

std::vector<veska::Toplevel_Info> windows() {
    std::vector<veska::Toplevel_Info> w;
    // Window 3 is the active one, which makes the whole Files group count as active.
    for (std::uint64_t i = 1; i <= 5; ++i) w.push_back(win(i, "org.example.Files", "doc " + std::to_string(i), i == 3));
    // With no application id, this window forms a group of its own, found under "title:Notes".
    w.push_back(win(7, "", "Notes"));
    return w;
}

// Goes into the key of every cell, and is itself the key of the node that holds the taskbar's
// cells.
constexpr std::uint64_t applet = 0x1234;

// Owns the Ui on the heap, so its address stays the same when a Built is moved. The nodes handed
// out are handles into this one tree and mean nothing in the tree of another Built.
struct Built {
    std::unique_ptr<veska::Ui> ui = std::make_unique<veska::Ui>();
    const veska::Node_Data* find(std::uint64_t key) const {
        // A std::function, because the lambda has to call itself. The walk goes depth first and
        // stops at the first node with the key; a child list ends at the handle that node_get
        // can't resolve.
        std::function<const veska::Node_Data*(veska::Node)> walk = [&](veska::Node n) -> const veska::Node_Data* {
            const veska::Node_Data* d = veska::node_get(ui->tree, n);
            if (!d) return nullptr;
            if (d->key == key) return d;
            for (veska::Node c = d->first; veska::node_get(ui->tree, c); c = veska::node_get(ui->tree, c)->next)
                if (const veska::Node_Data* f = walk(c)) return f;
            return nullptr;
        };
        return walk(ui->tree.root);
    }
    veska::Node node(std::uint64_t key) const {
        // find gives the node's data but not its handle, so the handle is recovered by going
        // through the parent's children until one resolves to the same address.
        const veska::Node_Data* d = find(key);
        if (!d) return {};
        // The node is its parent's child with this key.
        const veska::Node_Data* p = veska::node_get(ui->tree, d->parent);
        for (veska::Node c = p->first; veska::node_get(ui->tree, c); c = veska::node_get(ui->tree, c)->next)
            if (veska::node_get(ui->tree, c) == d) return c;
        return {};
    }
    // A cell's button has the plain cell key. The nodes around and inside it have that key XORed
    // with a fixed word, so one group id leads to each of them.
    veska::Node button(std::string_view id) const { return node(taskbar_cell_key(taskbar_key(id), applet)); }
    veska::Node inner(std::string_view id) const {
        return node(taskbar_cell_key(taskbar_key(id), applet) ^ taskbar_inner_word);
    }
};

// Builds one frame of the taskbar. The surface tag is set first because taskbar_view compares it
// with the surface the popup was opened on; the default 77 matches the menu_surface used in the
// popup tests. Layout comes last, since node rectangles are read from its result.
Built build(State& s, const panelconf::Bar& bar, std::span<const veska::Toplevel_Info> ws, std::int64_t now,
            std::uint64_t surface = 77) {
    Built b;
    b.ui->surface_tag = surface;
    veska::build_begin(*b.ui);
    taskbar_view(s, *b.ui, bar, "A", applet, bar_lane(bar), ws, now);
    veska::build_close(*b.ui);
    veska::layout(*b.ui, {1000, float(bar.size)});
    return b;
}

TEST(Taskbar_Cells, BadgesShowCountsCappedOrADot) {
    const veska::Color red{1, 0, 0, 1};
    // 99 is the last count written out. An urgent application without a count to show gets a dot,
    // whether its count is zero or merely hidden; without urgency neither shows a badge.
    struct Case {
        App_Badge badge;
        std::optional<veska::Button_Badge> want;
    } cases[] = {
        {{.count = 100, .count_shown = true}, veska::Button_Badge{.text = "99+", .color = red}},
        {{.count = 99, .count_shown = true}, veska::Button_Badge{.text = "99", .color = red}},
        {{.count = 0, .count_shown = true, .urgent = true}, veska::Button_Badge{.dot = true, .color = red}},
        {{.count = 5, .count_shown = false}, std::nullopt},
        {{.count = 5, .count_shown = false, .urgent = true}, veska::Button_Badge{.dot = true, .color = red}},
        {{.count = 0, .count_shown = true}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(taskbar_cell_badge(c.badge, red), c.want) << c.badge.count;
}

TEST(Taskbar_Cells, FieldCodesThatTakeFiles) {
    // Percent signs pair up from the left: "%%u" is a literal percent followed by a plain u, while
    // "%%%u" is a literal percent followed by the code %u. A lone percent at the end of the line
    // and codes such as %i, which stand for no file, don't count.
    struct Case {
        const char* exec;
        bool takes;
    } cases[] = {
        {"app %U", true},   {"app %f", true},        {"app -x %F --", true}, {"app %u", true},       {"app %%u", false},
        {"app %%%u", true}, {"app %i %c %k", false}, {"app 100%", false},    {"app %%U %%f", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(exec_takes_files(c.exec), c.takes) << c.exec;
}

TEST(Taskbar_Cells, BouncesHopForTheirLengthAndUrgentCellsPulseTogether) {
    const float icon = 30;
    // A duration of 0 means that the length is not known yet. Starts are in nanoseconds but
    // durations in milliseconds, so `known` ends at 11'000 ms.
    Bounce open{.start = 10'000 * ms, .duration = 0};
    Bounce known{.start = 10'000 * ms, .duration = 1000};
    // One hop every 560 ms, a fifth of the icon high at its top.
    EXPECT_NEAR(taskbar_lift(&open, false, icon, 10'280 * ms), 6.0f, 1e-3);
    // 280 ms is the middle of the first hop, where the lift is 30 / 5 = 6; at 560 ms the icon is
    // back down.
    EXPECT_NEAR(taskbar_lift(&open, false, icon, 10'560 * ms), 0.0f, 1e-3);
    // 5900 ms in, ten hops (5600 ms) are over and the eleventh is 300 ms old, close to its top.
    EXPECT_GT(taskbar_lift(&open, false, icon, 15'900 * ms), 0.0f);
    // Unsettled, it stops after 6 s; a known length stops it sooner.
    EXPECT_EQ(taskbar_lift(&open, false, icon, 16'000 * ms), 0.0f);
    // 900 ms in, the second hop is 340 ms old and still in the air.
    EXPECT_GT(taskbar_lift(&known, false, icon, 10'900 * ms), 0.0f);
    // 1100 ms in, the second hop would last until 1120 ms. The zero shows that the bounce is cut
    // at its length and doesn't finish the hop.
    EXPECT_EQ(taskbar_lift(&known, false, icon, 11'100 * ms), 0.0f);
    // Urgent: two pulses in the first 600 ms of every 3 s of the clock.
    EXPECT_NEAR(taskbar_lift(nullptr, true, icon, 3'150 * ms), 0.18f * icon, 1e-3);
    // The pulses are tallest at 150 and 450 ms into each 3 s period, here 0.18 × 30 = 5.4. They
    // follow the clock and not a start time of their own, which keeps urgent cells in step.
    EXPECT_NEAR(taskbar_lift(nullptr, true, icon, 3'450 * ms), 0.18f * icon, 1e-3);
    // 700 ms into the period both pulses are over, and the icon rests until 6'000 ms.
    EXPECT_EQ(taskbar_lift(nullptr, true, icon, 3'700 * ms), 0.0f);
    EXPECT_EQ(taskbar_lift(nullptr, false, icon, 3'150 * ms), 0.0f);
    // Both at once: the larger.
    EXPECT_NEAR(taskbar_lift(&open, true, icon, 12'150 * ms),
                std::max(0.18f * icon, taskbar_lift(&open, false, icon, 12'150 * ms)), 1e-3);

    State s = installed();
    // Without a snapshot there are no badges, so the checks that follow see the bounce alone. It
    // also shows that a null snapshot is accepted.
    s.services = nullptr;
    EXPECT_FALSE(taskbar_moving(s));
    s.bounces[1] = {.start = 0, .duration = 0};
    EXPECT_TRUE(taskbar_moving(s));
    s.bounces.clear();
    // The bounces are gone by now, so the urgent badge alone keeps the taskbar moving, even for an
    // id that is not an installed application.
    s.services = std::make_shared<Services_Snapshot>(Services_Snapshot{.badges = {{.id = "x", .urgent = true}}});
    EXPECT_TRUE(taskbar_moving(s));
    // Reduced motion wins over a badge that is still urgent.
    s.theme.motion.reduce = true;
    EXPECT_FALSE(taskbar_moving(s));
}

TEST(Taskbar_Cells, EachCellCarriesItsGroup) {
    State s = installed();
    panelconf::Bar bar = shelltest::bar("main", "edge = bottom\nsize = 48\n");
    auto ws = windows();
    Built b = build(s, bar, ws, 1);
    veska::Ui& ui = *b.ui;
    const veska::Theme& th = ui.tree.theme;
    auto& in = veska::input_of(ui);

    veska::Node mail = b.button("mail"), files = b.button("org.example.Files"), notes = b.button("title:Notes");
    // Stops the test if a cell is missing, because the lines below dereference these nodes without
    // a check.
    ASSERT_TRUE(veska::node_get(ui.tree, mail) && veska::node_get(ui.tree, files) && veska::node_get(ui.tree, notes));
    // In group order: the pin, then the windows' applications.
    EXPECT_LT(
        veska::node_get(ui.tree, b.node(taskbar_cell_key(taskbar_key("mail"), applet) ^ taskbar_outer_word))->rect.x,
        veska::node_get(ui.tree,
                        b.node(taskbar_cell_key(taskbar_key("org.example.Files"), applet) ^ taskbar_outer_word))
            ->rect.x);

    // Files: five windows, one active.
    const veska::Node_Data& f = *veska::node_get(ui.tree, files);
    EXPECT_EQ(f.access.describe, "running, 5 windows");
    const veska::Button_Opts* fo = ui.tree.button_opts.find(files);
    ASSERT_TRUE(fo);
    // Five windows give three marks: the number of marks is capped, while the description still
    // tells the full count.
    EXPECT_EQ(fo->mark.count, 3);
    // A group with the active window has a mark of length 16; the Notes group below, which is not
    // active, has 6.
    EXPECT_EQ(fo->mark.length, 16);
    EXPECT_EQ(fo->mark.side, platform::Edge::Bottom);
    EXPECT_EQ(fo->mark.color, th.color.primary);
    EXPECT_EQ(fo->max_width, 200);
    EXPECT_EQ(fo->icon_size, lane_icon_size(40, 0.66f));
    const veska::Button_Badge_Use* fb = ui.tree.button_badges.find(files);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->badge.text, "99+");
    const veska::Button_Progress_Use* fp = ui.tree.button_progress.find(files);
    ASSERT_TRUE(fp);
    EXPECT_TRUE(fp->on);
    // The badge's 1.5 is limited to a full bar.
    EXPECT_EQ(fp->value, 1.0f);
    EXPECT_TRUE(in.drag.sources.find(files));
    EXPECT_TRUE(in.drag.drops.find(files));
    EXPECT_TRUE(in.drag.rests.find(files));
    // A cell has two separate drop targets: the button takes pins, and the inner node takes files
    // if the Exec line has a code for them, here %U.
    EXPECT_TRUE(in.drag.drops.find(b.inner("org.example.Files")));
    for (std::uint64_t id = 1; id <= 5; ++id) {
        // Checked before the lookup below, since indexing a map with a missing id would add an
        // entry for it.
        ASSERT_TRUE(ui.toplevel_spots.contains(id)) << id;
        // Every window of the group points at the one button that stands for it.
        EXPECT_EQ(ui.toplevel_spots[id].node, files);
    }
    EXPECT_EQ(ui.toplevel_spots[7].node, notes);

    // Mail: pinned, not running; it can be dragged and takes pins, but no rest and no files.
    EXPECT_EQ(veska::node_get(ui.tree, mail)->access.describe, "pinned, not running");
    const veska::Button_Opts* mo = ui.tree.button_opts.find(mail);
    // Having no options at all and having options with zero marks both mean that no mark is drawn.
    EXPECT_TRUE(!mo || mo->mark.count == 0);
    // `states` is a bit set indexed by the A11y_State value, so the shift picks the Pressed bit.
    EXPECT_FALSE(veska::node_get(ui.tree, mail)->access.states & (1u << unsigned(veska::A11y_State::Pressed)));
    EXPECT_TRUE(in.drag.sources.find(mail));
    EXPECT_FALSE(in.drag.rests.find(mail));
    EXPECT_FALSE(in.drag.drops.find(b.inner("mail")));

    // A window of no application: running, never dragged, never a pin's target.
    EXPECT_EQ(veska::node_get(ui.tree, notes)->access.describe, "running");
    EXPECT_FALSE(in.drag.sources.find(notes));
    EXPECT_FALSE(in.drag.drops.find(notes));
    EXPECT_TRUE(in.drag.rests.find(notes));
    const veska::Button_Opts* no = ui.tree.button_opts.find(notes);
    ASSERT_TRUE(no);
    EXPECT_EQ(no->mark.length, 6);
    EXPECT_EQ(no->mark.count, 1);
}

TEST(Taskbar_Cells, DockCellsAreQuietAndKeepThePopupClear) {
    State s = installed();
    panelconf::Bar dock = shelltest::bar("dock", "style = dock\nedge = bottom\nsize = 64\n");
    auto ws = windows();
    Built b = build(s, dock, ws, 1);
    veska::Node files = b.button("org.example.Files");
    const veska::Button_Opts* fo = b.ui->tree.button_opts.find(files);
    ASSERT_TRUE(fo);
    EXPECT_TRUE(fo->quiet);
    EXPECT_EQ(fo->mark.length, 16);  // the mark still tells the active application
    // Window 3 is active, but a quiet dock button doesn't report itself as pressed.
    EXPECT_FALSE(veska::node_get(b.ui->tree, files)->access.states & (1u << unsigned(veska::A11y_State::Pressed)));
    EXPECT_TRUE(b.ui->tree.tips.find(files));
    EXPECT_EQ(veska::node_get(b.ui->tree, files)->access.describe, "running, 5 windows");

    // With the taskbar's popup open on this surface no tooltip covers it: its text
    // describes the cell instead.
    s.taskbar.menu = Taskbar_Menu::Context, s.taskbar.menu_surface = 77;
    // The popup's surface 77 equals the surface of this build. No menu_group was set, so the
    // tooltip goes away whichever group the popup belongs to.
    Built open = build(s, dock, ws, 1);
    // Looked up again because the old handle belongs to the first build's tree.
    files = open.button("org.example.Files");
    EXPECT_FALSE(open.ui->tree.tips.find(files));
    // The application's name now comes first, in place of the "running" of the description used
    // while the tooltip is there.
    EXPECT_EQ(veska::node_get(open.ui->tree, files)->access.describe, "Files, 5 windows");
}

TEST(Taskbar_Cells, UrgentIconsLiftOffTheEdgeUnlessMotionIsReduced) {
    State s = installed();
    auto snap = std::make_shared<Services_Snapshot>();
    snap->badges.push_back({.id = "org.example.Files", .urgent = true});
    s.services = snap;
    auto ws = windows();
    // Builds at 3'150 ms, the top of the first urgent pulse, and returns the offset of the Files
    // icon. It changes the shared state, so the reduce flag keeps the value of the last call and
    // has to be set again before a build of another kind.
    auto lift = [&](const char* conf, bool reduce) {
        panelconf::Bar bar = shelltest::bar("main", conf);
        s.theme.motion.reduce = reduce;
        Built b = build(s, bar, ws, 3'150 * ms);
        return veska::node_get(b.ui->tree, b.inner("org.example.Files"))->layout.offset;
    };
    // The icon moves away from the screen edge, and y grows downwards: a bottom bar lifts it to
    // negative y, a top bar to positive y and a left bar to positive x.
    veska::Vec2 bottom = lift("edge = bottom\nsize = 48\n", false), top = lift("edge = top\nsize = 48\n", false);
    EXPECT_LT(bottom.y, 0);
    EXPECT_GT(top.y, 0);
    EXPECT_EQ(lift("edge = left\nsize = 48\n", false).x > 0, true);
    EXPECT_EQ(lift("edge = bottom\nsize = 48\n", true).y, 0);
    // Mail is not urgent: it stays.
    s.theme.motion.reduce = false;
    panelconf::Bar bar = shelltest::bar("main", "edge = bottom\nsize = 48\n");
    Built b = build(s, bar, ws, 3'150 * ms);
    EXPECT_EQ(veska::node_get(b.ui->tree, b.inner("mail"))->layout.offset.y, 0);
}

TEST(Taskbar_Cells, AnEmptySideTaskbarTakesNoRoom) {
    State s;
    panelconf::Bar side = shelltest::bar("side", "edge = left\nsize = 48\n");
    Built b = build(s, side, {}, 1);
    // The group node is still built and can be found by its key. With neither pins nor windows it
    // is only marked hidden.
    const veska::Node_Data* group = b.find(applet);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->has(veska::Node_Flag::Hidden));
}

// The menu rows ("-" for a separator) or cards ("card: label") of the overlays, in order.
std::vector<std::string> popup_rows(const Built& b) {
    std::vector<std::string> out;
    // Visits a node before its children, so a card's picture is listed right after the card.
    std::function<void(veska::Node)> walk = [&](veska::Node n) {
        const veska::Node_Data* d = veska::node_get(b.ui->tree, n);
        if (!d) return;
        // The accessible name is what gets listed, not the drawn text, so a title shortened on
        // screen still appears here in full.
        if (d->builder == "menu_item") out.emplace_back(d->access.name);
        if (d->builder == "separator") out.emplace_back("-");
        if (d->builder == "image") out.emplace_back("picture");
        // Menu items are excluded because the line above has already listed them, and one with the
        // button role would appear twice.
        if (d->access.role == veska::Role::Button && d->builder != "menu_item")
            out.emplace_back("card: " + std::string(d->access.name));
        for (veska::Node c = d->first; veska::node_get(b.ui->tree, c); c = veska::node_get(b.ui->tree, c)->next)
            walk(c);
    };
    // Popups are built under the overlay, not among the cells that Built::find searches from the
    // root.
    walk(b.ui->tree.overlay);
    return out;
}

TEST(Taskbar_Popups, ContextMenusListActionsPinningAndClosing) {
    State s = installed();
    // The list and the App_Db are shared through pointers, so the test changes copies and then
    // puts them into the state.
    auto list = std::make_shared<appdb::App_List>(*s.apps->list);
    list->apps[0].actions = {{.name = "New Window", .exec = "files --new"}, {.name = "Trash", .exec = "files trash"}};
    auto db = std::make_shared<App_Db>(*s.apps);
    db->list = list;
    s.apps = db;
    auto ws = windows();
    // Gives the pinned application one window, for the case with "Unpin" and a singular "Close
    // window".
    ws.push_back(win(9, "mail", "Inbox"));
    auto bar = shelltest::bar("main", "edge = bottom\nsize = 48\nstart = taskbar\n");
    using Rows = std::vector<std::string>;
    // An application's own actions take the place of the general "New window" row. The last item
    // depends on the number of windows, and a window without an application can only be closed,
    // since there is nothing to start or pin.
    struct Case {
        const char* what;
        std::string id;
        Rows want;
    } cases[] = {
        {"a running application with actions",
         "org.example.Files",
         {"New Window", "Trash", "-", "Pin to taskbar", "-", "Close all windows"}},
        {"a pinned application of one window without actions",
         "mail",
         {"New window", "-", "Unpin from taskbar", "-", "Close window"}},
        {"a window of no application", "title:Notes", {"Close window"}},
    };
    for (const Case& c : cases) {
        // Assigns the whole popup state, so nothing of the previous case is left over.
        s.taskbar = {.menu = Taskbar_Menu::Context, .menu_group = taskbar_key(c.id), .menu_surface = 77};
        Built b = build(s, bar, ws, 1);
        EXPECT_EQ(popup_rows(b), c.want) << c.what;
    }
    // Another bar (here another surface) shows no popup for the same group.
    EXPECT_TRUE(popup_rows(build(s, bar, ws, 1, 78)).empty());
    // Nothing installed and no window: "Open".
    ws.clear();
    s.taskbar = {.menu = Taskbar_Menu::Context, .menu_group = taskbar_key("mail"), .menu_surface = 77};
    EXPECT_EQ(popup_rows(build(s, bar, ws, 1)), (Rows{"Open", "-", "Unpin from taskbar"}));
}

TEST(Taskbar_Popups, TheWindowListShowsACardAWindowWithItsPicture) {
    State s = installed();
    std::vector<veska::Toplevel_Info> ws = {win(1, "org.example.Files", std::string(40, 'x')),
                                            win(2, "org.example.Files", ""), win(3, "org.example.Files", "short")};
    s.taskbar = {.menu = Taskbar_Menu::Windows, .menu_group = taskbar_key("org.example.Files"), .menu_surface = 77};
    // Only window 2 has a picture, so exactly one "picture" row is expected, right after its card.
    s.taskbar.thumbs[2] = *veska::image_from_rgba(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    auto bar = shelltest::bar("main", "edge = bottom\nsize = 48\nstart = taskbar\n");
    Built b = build(s, bar, ws, 1);
    EXPECT_EQ(popup_rows(b), (std::vector<std::string>{"card: " + std::string(40, 'x'), "card: Untitled window",
                                                       "picture", "card: short"}));
    // The limit includes the ellipsis: 27 letters and "…" make 28 characters.
    EXPECT_EQ(short_text(std::string(40, 'x'), 28), std::string(27, 'x') + "…");
}

TEST(Taskbar_Popups, ShortTextCountsCharactersNotBytes) {
    // "äöüß" is 8 bytes but 4 characters, so it fits a limit of 4 unchanged. One more letter
    // leaves room for three characters and the ellipsis. Three stray bytes count as three
    // characters, over the limit of 2, so one is kept.
    struct Case {
        std::string text;
        std::size_t n;
        std::string want;
    } cases[] = {
        {"abc", 3, "abc"},    {"abcd", 3, "ab…"},           {"äöüß", 4, "äöüß"},
        {"äöüßx", 4, "äöü…"}, {"\xff\xfe\xfd", 2, "\xff…"},  // stray bytes count one each
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(short_text(c.text, c.n), c.want) << c.text;
}

}  // namespace

}  // namespace taskbar_view_test
