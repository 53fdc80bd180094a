// The System pane as drawn: what it says before and after the machine is read, its
// searchable rows, the place and the choosers, and what its buttons send.
#include <gtest/gtest.h>

#include <format>

#include "apps/veska_settings/testing/pane_tree.hpp"

using namespace settings_test;
using veska::Node;

namespace {

// Draws the System pane from a hand-made State and checks the resulting tree: row texts, switch
// states, disabled buttons and the messages that clicks would send. Each test fills a State, from
// scratch or through read_machine, builds a System_Tree from it, then asks the tree by name, role
// or row key. The helpers turn a failed lookup into a plain value: a switch that isn't drawn reads
// as unchecked, and a missing or doubled row reads as "(no row)".
struct System_Tree : Pane_Tree {
    System_Tree() : Pane_Tree(system_view) {}
    bool checked(std::string_view name) {
        Node n = with_role(name, veska::Role::Switch);
        return n != Node{} && (at(n).access.states & (1u << unsigned(veska::A11y_State::Checked))) != 0;
    }
    // The description under a row's title.
    std::string line(int row) {
        auto found = keyed(std::uint64_t(row));
        if (found.size() != 1) return "(no row)";
        auto t = texts(found[0]);
        return t.size() > 1 ? t[1] : "";
    }
    // Gives all the matches, since several rows carry a button with the same name, such as
    // "Change…". The role test keeps out plain text that happens to read the same.
    std::vector<Node> buttons(std::string_view name) {
        return all(
            [&](const veska::Node_Data& d) { return d.access.name == name && d.access.role == veska::Role::Button; });
    }
};

// The weather fields keep their defaults here, so a test that needs a place sets it after this
// call.
State read_machine() {
    State s;
    System& m = s.system.system;
    m.read = true;
    m.language = "en_GB.UTF-8";
    m.languages = {"de_DE.UTF-8", "en_GB.UTF-8", "en_US.UTF-8"};
    m.zone = "Europe/London";
    m.zones = {"America/New_York", "Europe/London", "Europe/Paris"};
    m.ntp = true;
    m.now = "Tuesday 17 December 2024, 20:45";
    m.about = {{"This desktop", "Tanvo OS"}, {"Linux", "Linux 6.12"}};
    return s;
}

}  // namespace

TEST(System_View, BeforeTheFirstReadItSaysItIsAsking) {
    State s;
    System_Tree t;
    t.build(s);
    EXPECT_EQ(t.line(2101), "Asking the machine what it speaks…");
    EXPECT_EQ(t.line(2111), "Asking the machine what time it is…");
    EXPECT_EQ(t.line(2112), "This machine has no time zone set.");
    auto change = t.buttons("Change…");
    // These are the language and the time zone. With no place set, the weather row's button says
    // "Choose…" and stays out of the count.
    ASSERT_EQ(change.size(), 2u);
    for (Node b : change) EXPECT_TRUE(t.disabled(b)) << "nothing to choose from yet";
    EXPECT_TRUE(t.disabled(t.button("Copy")));
    EXPECT_FALSE(t.checked("Set the time automatically"));
    EXPECT_EQ(t.line(2122), "Not chosen yet");
    EXPECT_NE(t.button("Choose…"), Node{});
}

TEST(System_View, EverySearchableRowWithWhatTheMachineSaid) {
    State s = read_machine();
    s.system.wx_on = true;
    s.system.wx_lat = "51.5";
    s.system.wx_long = "-0.12";
    s.system.wx_place = "London";
    s.system.wx_fahrenheit = true;
    System_Tree t;
    t.build(s);
    int count = 0;
    // Walks the settings index instead of a list of its own, so a row that search can find but the
    // pane doesn't draw, or draws twice, fails here.
    for (const Setting_Row& r : SETTING_ROWS) {
        if (r.pane != Pane::System) continue;
        ++count;
        auto found = t.keyed(std::uint64_t(r.row));
        ASSERT_EQ(found.size(), 1u) << r.row << " " << r.label;
        EXPECT_EQ(t.texts(found[0]).at(0), r.label) << r.row;
    }
    // Keeps the loop from passing with nothing checked. Adding or removing a System row in
    // SETTING_ROWS means changing this number.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(t.line(2101),
              "English (United Kingdom). Apps started after a change speak the new one; the rest follow at your next "
              "login.");
    EXPECT_EQ(t.line(2111), "Tuesday 17 December 2024, 20:45");
    EXPECT_EQ(t.line(2112), "London. The time itself comes from the network.");
    EXPECT_TRUE(t.checked("Set the time automatically"));
    EXPECT_TRUE(t.checked("Show the weather"));
    EXPECT_EQ(t.line(2122), "London");
    EXPECT_NE(t.button("Change…", t.keyed(2122)[0]), Node{});
    for (Node b : t.buttons("Change…")) EXPECT_FALSE(t.disabled(b));
    // The facts, one row each, in order.
    for (std::size_t i = 0; i < 2; ++i) {
        // Facts are keyed upwards from 700 in the order of about: 700 is "This desktop", 701 is
        // "Linux".
        auto fact = t.keyed(700 + i);
        ASSERT_EQ(fact.size(), 1u) << i;
        EXPECT_EQ(t.texts(fact[0]),
                  (std::vector<std::string>{s.system.system.about[i].title, s.system.system.about[i].value}));
    }
    // What the buttons send: the other panes' rows, the copy and the choosers.
    const Msg* devices = t.click_named("Open Devices");
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(msg_text(*devices), "Show{devices, 1621}");
    const Msg* panels = t.click_named("Open Panels & Dock");
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(msg_text(*panels), "Show{panels, 0}");
    const Msg* copy = t.click_named("Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(std::holds_alternative<Sys_Copy>(*copy));
    // The name alone is ambiguous here, so the lookup is limited to the zone's own row.
    const Msg* zone = t.click(t.button("Change…", t.keyed(2112)[0]));
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(std::get<Sys_Zone>(*zone).open);
    const Msg* lang = t.click(t.button("Change…", t.keyed(2101)[0]));
    ASSERT_NE(lang, nullptr);
    EXPECT_TRUE(std::get<Sys_Lang>(*lang).open);
}

// The weather is switched on in each case, so only the coordinates decide whether the switch shows
// as checked. 91 and 181 are just past the limits, while -90 and 180 lie exactly on them and count
// as valid.
TEST(System_View, APlaceThatIsNoPlaceIsNotChosen) {
    struct Case {
        const char *lat, *lon, *place;
        bool valid;
    } cases[] = {
        {"91", "0", "North", false},       {"north", "0", "North", false},
        {"45", "181", "East", false},      {"-90", "180", "", true},  // valid, but nameless
        {"48.2", "16.37", "Vienna", true},
    };
    for (const Case& c : cases) {
        State s = read_machine();
        s.system.wx_on = true;
        s.system.wx_lat = c.lat;
        s.system.wx_long = c.lon;
        s.system.wx_place = c.place;
        System_Tree t;
        t.build(s);
        EXPECT_EQ(t.checked("Show the weather"), c.valid) << c.lat << " " << c.lon;
        // The nameless place parts the two signs: its switch is checked and its button says
        // "Change…", yet the line still reads "Not chosen yet" because there is no name to show.
        EXPECT_EQ(t.line(2122), c.valid && *c.place ? c.place : "Not chosen yet") << c.lat << " " << c.lon;
        EXPECT_NE(t.button(c.valid ? "Change…" : "Choose…", t.keyed(2122)[0]), Node{}) << c.lat << " " << c.lon;
    }
}

TEST(System_View, TheChooserListsTheFilteredItemsCountingInTheFilter) {
    State s = read_machine();
    s.system.system.picking_zone = true;
    veska::text_set(s.system.sys_search_text, "europe");
    System_Tree t;
    t.build(s);
    EXPECT_NE(t.named("Search Time zone"), Node{});
    // Europe/London and Europe/Paris; London is the current one.
    const Msg* paris = t.click_named("Paris");
    ASSERT_NE(paris, nullptr);
    // Paris is 2 in the full list, but "europe" drops America/New_York, which leaves London at 0
    // and Paris at 1.
    EXPECT_EQ(std::get<Sys_Zone_Set>(*paris).index, 1) << "its place in the filtered list";
    veska::text_set(s.system.sys_search_text, "nowhere");
    t.build(s);
    EXPECT_TRUE(t.shows("Nothing matches that."));

    // Over two hundred matches: two hundred rows and a count of the rest.
    State many = read_machine();
    many.system.system.picking_lang = true;
    many.system.system.languages.clear();
    // One more than the chooser draws: l0 to l199 get rows, and l200 is only counted in "…and 1
    // more". The list is cleared first so that read_machine's languages don't add to the total.
    for (int i = 0; i < 201; ++i) many.system.system.languages.push_back(std::format("l{}_XX.UTF-8", i));
    System_Tree m;
    m.build(many);
    EXPECT_NE(m.named("Search Language"), Node{});
    EXPECT_TRUE(m.shows("…and 1 more. Type to find yours."));
    EXPECT_EQ(m.click_named("l199 (XX)") != nullptr, true);
    EXPECT_EQ(m.click_named("l200 (XX)"), nullptr);
}
