// The window's tree: the sidebar and its search, the pane frame, sections and rows.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_settings/testing/kit.hpp"
#include "veska/input/input.hpp"
#include "veska/views/list_row.hpp"

using namespace settings_test;
using veska::Node;
using veska::Node_Data;

namespace {

// Turns a state's number into its bit in `access.states`: state 3, for example, gives 8.
constexpr std::uint16_t bit(veska::A11y_State s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}

// Holds one tree over several builds, as a running window does, so a test can change the state,
// build again and look at the same keyed node.
struct Window {
    veska::Ui ui;
    // The order matters: `view` adds its nodes between begin and finish, and only the layout after
    // that gives them the places and sizes that tests read from `abs`.
    void build(State& s) {
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {980, 700});
    }
    // There is no check for a missing node: `n` must be one that is still in the tree.
    Node_Data& at(Node n) { return *veska::node_get(ui.tree, n); }
    // Every node under n (depth first) for which `keep` holds.
    template <class Keep>
    std::vector<Node> find(Node n, Keep keep) {
        std::vector<Node> out;
        // The children form a linked list, and the loop ends at the first link that leads to no
        // node. The node `n` itself is not tested.
        for (Node c = at(n).first; Node_Data* d = veska::node_get(ui.tree, c); c = d->next) {
            // A match goes in before the matches beneath it, so the result follows the order in
            // which the nodes were built.
            if (keep(*d)) out.push_back(c);
            auto more = find(c, keep);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    // Without `under` the search covers the whole tree.
    std::vector<Node> built_by(std::string_view builder, Node under = {}) {
        return find(under == Node{} ? ui.tree.root : under, [&](const Node_Data& d) { return d.builder == builder; });
    }
    // The list rows themselves (a row's icon tile is built by it too).
    std::vector<Node> rows() {
        return find(ui.tree.root,
                    [&](const Node_Data& d) { return d.builder == "list_row" && d.has(veska::Node_Flag::Focusable); });
    }
    std::string text_of(Node n) {
        const auto* t = std::get_if<veska::Text_Kind>(&at(n).kind);
        return t ? std::string(t->str) : std::string();
    }
    // The sidebar's scroll area (key 3) and what it holds, in order: captions as
    // "# title", rows as their accessible name.
    std::vector<std::string> sidebar() {
        std::vector<std::string> out;
        // Key 3 can't be mistaken for the pane's own scroll area, whose key is the pane's number
        // times 65536 plus 4.
        auto areas = find(ui.tree.root, [](const Node_Data& d) { return d.builder == "scroll" && d.key == 3; });
        // The marker makes a later comparison fail with a readable text when there is no such area
        // or more than one.
        if (areas.size() != 1) return {"no sidebar"};
        for (Node c = at(areas[0]).first; Node_Data* d = veska::node_get(ui.tree, c); c = d->next) {
            if (d->builder == "list_row")
                out.push_back(std::string(d->access.name));
            else if (std::holds_alternative<veska::Text_Kind>(d->kind))
                out.push_back("# " + text_of(c));
        }
        return out;
    }
    // `row_open` gives a row's container the setting's id as its key. Two matches count as none,
    // so a test can't go on with the wrong row by chance.
    Node row_with_key(std::uint64_t key) {
        auto rows = find(ui.tree.root, [&](const Node_Data& d) { return d.builder == "container" && d.key == key; });
        return rows.size() == 1 ? rows[0] : Node{};
    }
};

}  // namespace

TEST(Window, TheSidebarListsTwentyOnePanesInFourGroups) {
    State s;
    s.pane = Pane::Sound;
    Window w;
    w.build(s);
    auto items = w.sidebar();
    std::vector<std::string> want = {"# Look and feel",
                                     "Appearance",
                                     "Panels & Dock",
                                     "Accessibility",
                                     "# Desktop",
                                     "Displays",
                                     "Windows & Workspaces",
                                     "Shortcuts",
                                     "Notifications",
                                     "# Devices and system",
                                     "Sound",
                                     "Dictation",
                                     "Network",
                                     "Devices",
                                     "Power & Lock",
                                     "Updates",
                                     "Snapshots",
                                     "Backups",
                                     "Advanced",
                                     "Recording",
                                     "# Apps and accounts",
                                     "Apps & Startup",
                                     "Privacy & Sharing",
                                     "Accounts",
                                     "System"};
    EXPECT_EQ(items, want);
    ASSERT_EQ(w.rows().size(), 21u);
    for (Node r : w.rows()) {
        bool selected = w.at(r).access.states & bit(veska::A11y_State::Selected);
        // Checks both directions: the row named "Sound" must be selected and the other rows must
        // not be.
        EXPECT_EQ(selected, w.at(r).access.name == "Sound") << w.at(r).access.name;
        // A click on a pane's row asks for that pane, at its top.
        const veska::Msg_Box* click = veska::input_of(w.ui).click_msgs.find(r);
        // Each step hands on a pointer that the next one follows, so the test stops at the first
        // null.
        ASSERT_NE(click, nullptr);
        const Msg* m = veska::msg_get<Msg>(*click);
        ASSERT_NE(m, nullptr);
        const Show* show = std::get_if<Show>(m);
        ASSERT_NE(show, nullptr);
        EXPECT_EQ(pane_info(show->pane).title, w.at(r).access.name);
        EXPECT_EQ(show->row, 0);
        // Pane rows count from 100 and search results from 1000, so a result never takes over the
        // node of a pane's row.
        EXPECT_EQ(w.at(r).key, 100 + std::uint64_t(show->pane));
    }
}

TEST(Window, TheSearchFieldShowsResultsOrThatNothingMatches) {
    State s;
    Window w;
    // Set without a `Query` message. The view trims the text itself to choose between the panes
    // and the results.
    veska::text_set(s.query, "   ");
    w.build(s);
    // 25 counts the 21 panes and their four captions.
    EXPECT_EQ(w.sidebar().size(), 25u) << "blanks are no query";

    veska::text_set(s.query, "wifi");
    // The view draws the stored results and doesn't search, so the message a keystroke would send
    // is handled here before the next build.
    update(s, Msg{Query{}});
    w.build(s);
    auto items = w.sidebar();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], "Wi-Fi");
    Node first = w.rows()[0];
    EXPECT_EQ(w.at(first).key, 1000u);
    EXPECT_EQ(std::string(w.at(first).access.describe), "Network") << "the result's pane beside it";
    const Msg* m = veska::msg_get<Msg>(*veska::input_of(w.ui).click_msgs.find(first));
    ASSERT_NE(m, nullptr);
    // The click carries the place in the result list, and `update` looks up the pane and the row
    // from it.
    EXPECT_EQ(msg_text(*m), "Open_Result{0}");

    veska::text_set(s.query, "qqxq");
    update(s, Msg{Query{}});
    w.build(s);
    EXPECT_EQ(w.sidebar(), std::vector<std::string>{"# Nothing matches that."});
}

TEST(Window, TheSidebarKeepsWithinItsBoundsWhateverTheStateHolds) {
    State s;
    Window w;
    // 500 is cut to the upper bound 340, 100 is raised to the lower bound 210 and 250 stays.
    // Naming the type of the first pair is enough for the others to follow it.
    for (auto [asked, drawn] : {std::pair{500.0f, 340.0f}, {100.0f, 210.0f}, {250.0f, 250.0f}}) {
        s.sidebar_width = asked;
        w.build(s);
        // The sidebar is built before the pane shown, so it is the first of the two.
        auto panes = w.built_by("pane");
        ASSERT_EQ(panes.size(), 2u);
        EXPECT_EQ(w.at(panes[0]).abs.w, drawn) << asked;
        // The view bounds a copy, and the state keeps the width that was asked for.
        EXPECT_EQ(s.sidebar_width, asked);
    }
}

TEST(Window, ThePaneFrameAndTheRowPointedAt) {
    State s;
    s.pane = Pane::Network;
    s.network.snap.wifi_present = s.network.snap.wifi_on = true;  // a Wi-Fi row without a description
    Window w;
    w.build(s);
    // Keys repeat across the tree: a row's description is a text with key 2 as well. So several
    // nodes may match, and the title only has to be among them.
    auto heads = w.find(w.ui.tree.root, [](const Node_Data& d) {
        return d.key == 2 && std::holds_alternative<veska::Text_Kind>(d.kind);
    });
    EXPECT_TRUE(std::ranges::any_of(heads, [&](Node n) { return w.text_of(n) == "Network"; }));
    auto scrolls = w.built_by("scroll");
    bool own = false;
    // The key differs from pane to pane, so one pane's scroll place doesn't carry over to another.
    for (Node n : scrolls) own = own || w.at(n).key == std::uint64_t(Pane::Network) * 65536 + 4;
    EXPECT_TRUE(own) << "each pane scrolls on its own";

    Node wifi = w.row_with_key(1502);
    ASSERT_NE(wifi, Node{});
    EXPECT_EQ(w.at(wifi).style.bg, veska::Color{}) << "nothing pointed at";
    s.row = 1502;
    // The handle `wifi` is used again after this build, which works because the row keeps its key
    // and so its node.
    w.build(s);
    EXPECT_EQ(w.at(wifi).style.bg, w.ui.tree.theme.color.primary_container);
    EXPECT_EQ(w.at(w.row_with_key(1501)).style.bg, veska::Color{});
    // The row's text column holds its title alone when it has no description.
    Node texts = w.at(wifi).first;
    // `row_open` makes the text column before its caller adds any controls, so it is the row's
    // first child.
    ASSERT_NE(veska::node_get(w.ui.tree, texts), nullptr);
    std::vector<Node> kids;
    for (Node c = w.at(texts).first; Node_Data* d = veska::node_get(w.ui.tree, c); c = d->next) kids.push_back(c);
    // A description would be a second child beside the title.
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(w.text_of(kids[0]), "Wi-Fi");
}

// Every page of the classic settings opens here, so their caption has no rows and stays away,
// also where the classic program is installed.
TEST(Window, NoEmptyNotMovedCaptionWhereTheClassicSettingsAre) {
    State s;
    Window w;
    w.build(s);
    // Reads the tree as last built and doesn't build it again, so callers build first.
    auto has_caption = [&] {
        auto items = w.sidebar();
        return std::ranges::find(items, "# Not moved yet") != items.end();
    };
    EXPECT_FALSE(has_caption());
    testkit::Temp_Dir bin("classic");
    // An empty file is enough, since a program counts as there when its name exists in a PATH
    // folder.
    std::ofstream(bin.path / "tanvo-settings-classic") << "";
    std::string before = std::getenv("PATH");
    setenv("PATH", (bin.path.string() + ":" + before).c_str(), 1);
    w.build(s);
    // PATH is set back before the check, which needs only the tree already built.
    setenv("PATH", before.c_str(), 1);
    EXPECT_FALSE(has_caption());
}
