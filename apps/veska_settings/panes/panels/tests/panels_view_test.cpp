// The Panels pane as drawn: the layouts and their cards, earlier layouts named by their
// stamp with a question before one is forgotten, the trial's question, the list of bars
// and the dialog that adds one, the editor of the selected bar; and the preset diagrams.
#include <gtest/gtest.h>

#include "apps/panelviews/panelviews.hpp"
#include "apps/veska_settings/testing/pane_tree.hpp"

namespace panels_view_test {

using namespace settings_test;
using veska::Node;
namespace fs = std::filesystem;

namespace {

struct Panels_Tree : Pane_Tree {
    Panels_Tree() : Pane_Tree(panels_view) {}
    // A button that wasn't found is an empty node, which must not reach at(). It counts as not
    // disabled, so a check that expects a disabled button fails cleanly when the button is
    // missing.
    bool disabled(Node n) { return n != Node{} && at(n).has(veska::Node_Flag::Disabled); }
};

// Most checks here set the state by hand, build the tree and look at the message a click would
// send, without sending it. After any change to the state the tree has to be built again, since it
// shows the state as it was at the last build.
struct Panels_View : ::testing::Test {
    Config_Dir c;
    State s;
    Panels_Tree t;
    void SetUp() override {
        s.conf_dir = c.tanvo().string();
        fs::create_directories(c.tanvo() / "panels");
    }
    // May be called more than once in a test. Bar files from an earlier call stay on disk, and the
    // order line decides which bars the pane has.
    void bars(const std::string& order, std::vector<std::pair<std::string, std::string>> files) {
        c.write("panels.conf", "order = " + order + "\n");
        for (auto& [name, text] : files) c.write("panels/" + name + ".conf", text);
        panels_load(s);
    }
};

TEST_F(Panels_View, AFreshAccountOffersToStart) {
    panels_load(s);  // no panels.conf
    t.build(s);
    EXPECT_TRUE(t.shows("No panels are set up on this machine yet. Adding one starts them off."));
    EXPECT_NE(t.button("Add a panel…"), Node{});
    EXPECT_TRUE(t.shows("A whole arrangement of bars in one go. Yours are kept first, and come back unless you keep "
                        "the new ones."));
    // A panels.conf naming no bars is set up: no such line.
    bars("", {});
    t.build(s);
    EXPECT_FALSE(t.shows("No panels are set up on this machine yet. Adding one starts them off."));
    // With no bars at all there is nothing selected to remove, so the button is left out.
    EXPECT_EQ(t.button("Remove the top panel"), Node{});
}

TEST_F(Panels_View, TheBarsAndRemovingOne) {
    bars("panel, dock", {{"panel", "edge = top\nsize = 30\n"}, {"dock", "style = dock\nsize = 48\noutputs = DP-2\n"}});
    t.build(s);
    // Asserted, not just expected, because the next line uses the first element.
    ASSERT_EQ(t.keyed(201).size(), 1u) << "the list is the section's search target";
    auto shown = t.texts(t.keyed(201)[0]);
    // Texts come in drawing order, a title and a summary for each bar. A bar without an outputs
    // line is described as being on every screen.
    EXPECT_EQ(shown, (std::vector<std::string>{"Top panel", "30 px · every screen", "Dock", "48 px · DP-2"}));
    const Msg* pick = t.click_named("Dock");
    ASSERT_TRUE(pick);
    EXPECT_EQ(std::get<Panel_Pick>(*pick).index, 1);
    EXPECT_NE(t.button("Remove the top panel"), Node{});
    // The click above only returned its message, so the selection is moved here by hand. The
    // remove button is named after the selected bar.
    s.panels.bar_selected = 1;
    t.build(s);
    const Msg* remove = t.click(t.button("Remove the dock"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->kind(), Msg_Kind::Panel_Remove);
    // A bar's row never takes the number of another row of the pane: 202 is the Kind row alone.
    ASSERT_EQ(t.keyed(202).size(), 1u);
    EXPECT_EQ(t.texts(t.keyed(202)[0]).at(0), "Kind");

    // The dock's file is still there, but the order names one bar now, so this counts as the last
    // one and can't be removed.
    bars("panel", {{"panel", "edge = left\n"}});
    t.build(s);
    EXPECT_EQ(t.button("Remove the left panel"), Node{}) << "the last bar stays";

    s.panels.add_chooser_open = true;
    t.build(s);
    EXPECT_TRUE(t.shows("It goes on the screens the panel you were editing is on; you can move it after."));
    const Msg* add = t.click_named("Top bar");
    ASSERT_TRUE(add);
    EXPECT_EQ(std::get<Panel_Add>(*add).shape, panelconf::Shape::Top_Bar);
}

TEST_F(Panels_View, LayoutsEarlierLayoutsAndTheTrial) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    bars("panel", {{"panel", "edge = bottom\n"}});
    // The title given here is that of the layout about to replace the bars, which is why the
    // snapshot is listed as "Before Tanvo".
    ASSERT_TRUE(panelconf::snapshot_save(s.conf_dir, "Tanvo"));
    s.panels.layouts_open = true;
    t.build(s);
    EXPECT_TRUE(t.shows("A whole arrangement of bars in one go, or one you had before. Yours are kept first."));
    // The title in the label and the index in the message must come from the same position in the
    // preset tables. Otherwise a button would try a different layout from the one it names.
    for (std::size_t i = 0; i < panelconf::preset_count; ++i) {
        std::string label = std::format("Try the {} layout", panelconf::preset_titles[i]);
        const Msg* m = t.click_named(label);
        ASSERT_TRUE(m) << label;
        EXPECT_EQ(std::get<Panel_Layout>(*m).kind, Panel_Layout_Kind::Try);
        EXPECT_EQ(std::get<Panel_Layout>(*m).index, int(i));
    }
    EXPECT_TRUE(t.shows("Before Tanvo"));
    auto list = panelconf::snapshot_list(s.conf_dir);
    ASSERT_EQ(list.size(), 1u);

    // Restore and Forget carry the stamp; Forget asks in the row before anything goes.
    Runtime rt(s, update);
    const Msg* restore = t.click(t.button("Restore"));
    ASSERT_TRUE(restore);
    EXPECT_EQ(std::get<Panel_Layout>(*restore).kind, Panel_Layout_Kind::Restore);
    // Taking the carried stamp uses it up, so this message is only inspected and must not be sent
    // afterwards.
    EXPECT_EQ(take_carried<std::string>(std::get<Panel_Layout>(*restore).snapshot), list[0].name);
    // This first Forget only records the stamp to ask about. The tree is then rebuilt, and the
    // button of the same name found after that is the one that confirms.
    rt.send(*t.click(t.button("Forget")));
    EXPECT_EQ(s.panels.forget_asked, list[0].name);
    t.build(s);
    EXPECT_TRUE(t.shows("Forget it for good?"));
    EXPECT_EQ(panelconf::snapshot_list(s.conf_dir).size(), 1u) << "nothing forgotten before the yes";
    rt.send(*t.click(t.button("Forget")));
    EXPECT_TRUE(panelconf::snapshot_list(s.conf_dir).empty());
    // The rebuild drops the section, as no snapshots are left, and releases the stamps held by the
    // previous tree's controls. The count below depends on it.
    t.build(s);
    EXPECT_FALSE(t.shows("Earlier layouts"));
    EXPECT_EQ(carried_count(), held_before) << "what the controls carried went with the pass";

    // On trial: the countdown, and no second layout meanwhile.
    s.panels.layouts_open = false;
    // A trial in the making is imitated by filling in these fields. No snapshot with this stamp is
    // saved on disk, and the view doesn't need one to show the countdown.
    s.panels.trial_snapshot = "2026-12-20_09-05-00";
    s.panels.trial_title = "Tanvo";
    s.panels.trial_seconds = 15;
    t.build(s);
    EXPECT_TRUE(t.shows("Going back to your panels as they were in 15 s."));
    EXPECT_TRUE(t.disabled(t.button("Choose a layout…")));
    const Msg* keep = t.click(t.button("Keep Tanvo"));
    ASSERT_TRUE(keep);
    EXPECT_EQ(std::get<Panel_Layout>(*keep).kind, Panel_Layout_Kind::Keep);
    EXPECT_EQ(std::get<Panel_Layout>(*t.click(t.button("Go back"))).kind, Panel_Layout_Kind::Back);
}

TEST(Panels_Stamps, WhenAnEarlierLayoutWasTaken) {
    // A stamp from the same day shows only the time, and one from another day gets its month and
    // day. The 2025 case falls on the same day and month as today, so it shows that the year is
    // compared too. A trailing -2 is dropped, month 13 has no name and leaves the date as written,
    // and a text too short to be a stamp is shown unchanged.
    const std::string_view today = "2026-12-20_16-00-00";
    struct Case {
        std::string_view name, shown;
    } cases[] = {
        {"2026-12-20_09-05-00", "09:05"},
        {"2026-03-07_09-05-00", "Mar 7, 09:05"},
        {"2026-03-07_09-05-00-2", "Mar 7, 09:05"},
        {"2025-12-20_23-59-10", "Dec 20, 23:59"},
        {"2026-13-07_09-05-00", "2026-13-07, 09:05"},
        {"short", "short"},
    };
    for (const Case& c : cases) EXPECT_EQ(panels_stamp_text(c.name, today), c.shown) << c.name;
}

// The diagrams at the settings program's scale: a 148 × 84 box, with the bars where each
// layout has them.
TEST(Panels_Diagram, EachPresetDrawnSmall) {
    struct Case {
        panelconf::Preset preset;
        float top, bottom;  // the heights of the first and last parts' boxes; -1: an expanding space
    } cases[] = {
        {panelconf::Preset::Traditional, -1, 9},
        {panelconf::Preset::Tanvo, 7, 4},
        {panelconf::Preset::Minimal, 6, -1},
        {panelconf::Preset::Magnifying_Dock, 5, 4},
    };
    for (const Case& c : cases) {
        veska::Ui ui;
        veska::build_begin(ui);
        // The box sits at the start of a column in a 400 × 300 area, so the 148 × 84 measured
        // below is the diagram's own size and not that of the space around it.
        veska::column(ui, {.align = veska::Align::Start}, 1);
        panelviews::layout_diagram(ui, c.preset, 7);
        veska::end(ui);
        veska::build_finish(ui);
        // Positions and sizes can be read only after this step, which in turn needs the finished
        // build.
        veska::layout(ui, {400, 300});
        // Goes down from the root to its first child, the column, whose own first child is the
        // diagram's box.
        veska::Node_Data* col = veska::node_get(ui.tree, veska::node_get(ui.tree, ui.tree.root)->first);
        ASSERT_TRUE(col);
        veska::Node_Data* box = veska::node_get(ui.tree, col->first);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->key, 7u);
        EXPECT_FLOAT_EQ(box->abs.w, 148);
        EXPECT_FLOAT_EQ(box->abs.h, 84);
        std::vector<veska::Node_Data*> parts;
        // Follows the chain of siblings until a node can't be found, which ends the list.
        for (veska::Node n = box->first; veska::Node_Data* d = veska::node_get(ui.tree, n); n = d->next)
            parts.push_back(d);
        ASSERT_FALSE(parts.empty());
        float covered = 0;
        for (veska::Node_Data* d : parts) covered += d->abs.h;
        // The parts fill the box from top to bottom without a gap or overlap in their heights. For
        // Tanvo, 7 at the top and 4 at the bottom leave 73 for what lies between.
        EXPECT_FLOAT_EQ(covered, 84) << int(c.preset);
        // A spacer's height is whatever the bars leave over, so it is reported as -1 to match the
        // table instead of being measured.
        auto height_or_space = [](veska::Node_Data* d) { return d->builder == "spacer" ? -1.0f : d->abs.h; };
        EXPECT_EQ(height_or_space(parts.front()), c.top) << int(c.preset);
        EXPECT_EQ(height_or_space(parts.back()), c.bottom) << int(c.preset);
        // The bar's 9 sits at the very bottom of the 84, so it begins at 84 - 9 = 75 below the
        // box's top.
        if (c.preset == panelconf::Preset::Traditional) { EXPECT_FLOAT_EQ(parts.back()->abs.y, box->abs.y + 75); }
    }
}

// ---- the bar editor ----

// The chosen index of the one segmented control or select in a row.
std::int64_t chosen_in(Panels_Tree& t, std::uint64_t row) {
    auto r = t.keyed(row);
    // The negative results keep the failures apart in a test's output: -99 when the row isn't
    // there exactly once, -98 when it doesn't hold exactly one group, -97 when the group has no
    // choice state.
    if (r.size() != 1) return -99;
    // The search is limited to the row's own subtree, so groups in other rows can't be picked up.
    auto groups = t.all([](const veska::Node_Data& d) { return d.access.role == veska::Role::Radio_Group; }, r[0]);
    if (groups.size() != 1) return -98;
    veska::Choice_State* c = veska::choice_state(t.ui.tree, groups[0]);
    return c ? c->selected : -97;
}

TEST_F(Panels_View, TheEditorFollowsTheKindOfBar) {
    bars("dock, side", {{"dock", "style = dock\nedge = bottom\nmagnify = true\nmagnify_max = 1.8\nstart = clock, mine.thing\n"},
                        {"side", "edge = left\noutputs = HDMI-A-9\ncenter = tray\n"}});
    t.build(s);
    EXPECT_TRUE(t.shows("Icon size"));
    EXPECT_EQ(chosen_in(t, 212), 2) << "magnify_max 1.8 is a lot";
    EXPECT_TRUE(t.keyed(218).empty()) << "no background row on a dock";
    EXPECT_TRUE(t.keyed(216).empty()) << "no ends row on a dock";
    Node size = t.with_role("Size", veska::Role::Slider);
    ASSERT_NE(size, Node{});
    // The slider's lower end is the same 32 that an undersized dock is raised to when its size is
    // set.
    EXPECT_FLOAT_EQ(t.at(size).access.value_min, 32);
    EXPECT_FLOAT_EQ(t.at(size).access.value_max, 80);
    EXPECT_NE(t.button("Clock settings"), Node{}) << "the clock has settings on every bar";
    EXPECT_TRUE(t.shows("mine.thing")) << "an id the table doesn't know is listed as written";
    // Without an entry in the table there are no known options, so the applet is listed but gets
    // no settings button.
    EXPECT_EQ(t.button("mine.thing settings"), Node{});
    // On a horizontal bar the start zone is called Left. The side bar further down names its zones
    // Top, Middle and Bottom instead.
    EXPECT_TRUE(t.shows("Left"));

    s.panels.bar_selected = 1;
    t.build(s);
    EXPECT_TRUE(t.shows("Applets per row"));
    // Index 1 stands for two applets, since the choices begin with one.
    EXPECT_EQ(chosen_in(t, 211), 1) << "two a row on a side bar without lanes";
    ASSERT_EQ(t.keyed(216).size(), 1u);
    for (std::string_view z : {"Top", "Middle", "Bottom"}) EXPECT_TRUE(t.shows(z)) << z;
    EXPECT_NE(t.button("Status area settings"), Node{}) << "the tray's per-row option is for side bars";
    EXPECT_TRUE(t.keyed(212).empty());
    // A screen that isn't connected: every screen is shown chosen.
    Node screens = t.select_named("Screens");
    ASSERT_NE(screens, Node{});
    EXPECT_EQ(t.texts(screens).at(0), "Every screen");
}

// The row joins two settings into one choice: 0 is off, and the rest depends on magnify_max. A
// missing maximum shows as 1, the same as 1.5, while 2.0 shows as 2. Only the word true turns it
// on, so yes reads as off.
TEST_F(Panels_View, MagnifyAsShown) {
    struct Case {
        std::string_view pairs;
        int shown;
    } cases[] = {{"magnify = true\nmagnify_max = 1.5\n", 1}, {"magnify = true\n", 1}, {"magnify = yes\n", 0},
                 {"magnify = true\nmagnify_max = 2.0\n", 2}};
    for (const Case& c : cases) {
        // Each case replaces the same dock file and reloads it, so nothing carries over from the
        // case before.
        bars("dock", {{"dock", "style = dock\n" + std::string(c.pairs)}});
        t.build(s);
        EXPECT_EQ(chosen_in(t, 212), c.shown) << c.pairs;
    }
}

TEST_F(Panels_View, TheAppletChooser) {
    bars("panel", {{"panel", "edge = top\nend = tray\n"}});
    s.panels.applet_chooser_open = true;
    s.panels.applet_chooser_zone = panelconf::Zone::End;
    // The search ignores surrounding spaces and case, so this still finds "Status area". That
    // applet is marked as being on the panel because the end zone already has the tray.
    veska::text_set(s.panels.applet_search, "  STATUS ");
    t.build(s);
    EXPECT_TRUE(t.shows("Add an applet to the right"));
    EXPECT_TRUE(t.shows("Status area"));
    EXPECT_TRUE(t.shows("On this panel"));
    veska::text_set(s.panels.applet_search, "sound");
    t.build(s);
    // Searching looks beyond the visible name: "sound" also brings up Status area and Control
    // Centre, though neither has the word in its title.
    for (std::string_view name : {"Sound", "Status area", "Control Centre"}) EXPECT_TRUE(t.shows(name)) << name;
    EXPECT_TRUE(t.shows("Status"));
    EXPECT_FALSE(t.shows("Clock"));
    const Msg* add = t.click_named("Sound");
    ASSERT_TRUE(add);
    // The message carries the applet's id, which can differ from the name shown: Sound is added as
    // volume.
    EXPECT_EQ(take_carried<std::string>(std::get<Panel_Applet>(*add).id), "volume");
    veska::text_set(s.panels.applet_search, "nothing like it");
    t.build(s);
    EXPECT_TRUE(t.shows("No applets match your search."));
}

}  // namespace

}  // namespace panels_view_test
