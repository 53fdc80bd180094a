// Scripted trees over several turns and what readers are told of them: the active
// window, focus moves, a focused object's states, value, text edits and caret, and live
// regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <iterator>

#include "sys/atspi/atspi.hpp"
#include "veska/a11y/objects.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/testing/a11y_rig.hpp"

namespace events_test {

using namespace it;

TEST(A11y_Events, focus_moves_and_an_edit_in_the_focused_field) {
    Turns t(1);
    Ui& ui = t.ui();
    Node name = t.control(Role::Text_Input, "Name");
    Node ok = t.control(Role::Checkbox, "Wrap");
    t.scenes[0]->done();
    Text value = text_make("ab");
    Text_Input_State& fs = ui.tree.inputs[name];
    fs.value = &value;
    fs.caret = fs.anchor = 2;
    t.at(name).access.value_text = "ab";
    t.list({0}, 0);
    set_focus(ui, name, true);
    EXPECT_EQ(t.turn(), (Lines{"activate w0 'Win 0'", "focus " + t.id(name)}));
    EXPECT_TRUE(t.turn().empty()) << "nothing changed";

    // One character typed: one insert at the old caret, then the caret.
    text_set(value, "abc");
    t.at(name).access.value_text = "abc";
    fs.caret = fs.anchor = 3;
    EXPECT_EQ(t.turn(), (Lines{"insert " + t.id(name) + " 2+1 'c'", "caret " + t.id(name) + " 3"}));

    // A selected word replaced by a paste: the old word goes, the new one comes.
    text_set(value, "hello world");
    t.at(name).access.value_text = "hello world";
    fs.anchor = 6;
    fs.caret = 11;
    t.turn();
    text_set(value, "hello there");
    t.at(name).access.value_text = "hello there";
    fs.anchor = 11;
    EXPECT_EQ(t.turn(), (Lines{"delete " + t.id(name) + " 6+5 'world'", "insert " + t.id(name) + " 6+5 'there'",
                               "text-selection " + t.id(name)}));

    // é into è: both start with the same byte, yet a whole character is replaced.
    text_set(value, "é");
    t.at(name).access.value_text = "é";
    fs.caret = fs.anchor = 2;
    t.turn();
    text_set(value, "è");
    t.at(name).access.value_text = "è";
    EXPECT_EQ(t.turn(), (Lines{"delete " + t.id(name) + " 0+1 'é'", "insert " + t.id(name) + " 0+1 'è'"}));

    // Focus moves: the old object loses the state, the new one gains it and the focus.
    set_focus(ui, ok, true);
    EXPECT_EQ(t.turn(), (Lines{"focused off " + t.id(name), "focus " + t.id(ok)}));
    t.at(ok).access.states |= sbit(A11y_State::Checked);
    t.at(ok).access.name = "Wrap lines";
    EXPECT_EQ(t.turn(), (Lines{"checked on " + t.id(ok), "name " + t.id(ok) + " 'Wrap lines'"}));
    t.at(ok).access.states |= sbit(A11y_State::Disabled);
    EXPECT_EQ(t.turn(), (Lines{"enabled off " + t.id(ok), "sensitive off " + t.id(ok)}));
    set_focus(ui, no_node, false);
    EXPECT_EQ(t.turn(), (Lines{"focused off " + t.id(ok)}));
}

// Figures that refresh by themselves (a monitor's row, its sidebar's figure) change under the
// focus without a word; the same change on another control is told, and a reader looking anew
// reads the figures as they are.
TEST(A11y_Events, figures_that_refresh_change_silently_under_the_focus) {
    Turns t(1);
    Ui& ui = t.ui();
    Node cpu = t.control(Role::Button, "CPU");
    Node plain = t.control(Role::Button, "Save");
    t.scenes[0]->done();
    t.at(cpu).set(Node_Flag::Figures);
    t.at(cpu).access.describe = "12 % \u00b7 2.60 GHz";
    t.list({0}, 0);
    set_focus(ui, cpu, true);
    t.turn();
    for (const char* figure : {"98 % \u00b7 2.60 GHz", "99 % \u00b7 2.61 GHz", "3 % \u00b7 0.80 GHz"}) {
        t.at(cpu).access.describe = figure;
        t.at(cpu).access.name = std::string("CPU ") + figure;
        EXPECT_TRUE(t.turn().empty()) << figure;
    }
    atspi::Node_Info n;
    ASSERT_TRUE(atspi_node(nullptr, a11y_node_id(0, cpu), n));
    EXPECT_EQ(n.description, "3 % \u00b7 0.80 GHz") << "what it says when asked";
    set_focus(ui, plain, true);
    t.turn();
    t.at(plain).access.describe = "saved";
    EXPECT_EQ(t.turn(), (Lines{"describe " + t.id(plain) + " 'saved'"}));
}

// A group that holds the focus for its active item (a radio group, a list, a calendar's
// days) is that item's parent: the item is the one focused node, and the focus moves with it.
TEST(A11y_Events, a_groups_active_item_is_the_one_focused_node) {
    Turns t(1);
    Ui& ui = t.ui();
    Node group = vt::group(ui);
    Node first = t.control(Role::Radio, "Basic");
    Node second = t.control(Role::Radio, "Convert");
    end(ui);
    t.scenes[0]->done();
    t.at(group).access.role = Role::Radio_Group;
    t.at(group).access.name = "Mode";
    t.at(group).set(Node_Flag::Focusable);
    t.at(first).clear(Node_Flag::Focusable);
    t.at(second).clear(Node_Flag::Focusable);
    t.at(group).access.active = first;
    t.list({0}, 0);
    set_focus(ui, group, true);
    EXPECT_EQ(a11y_focus_of(ui.tree), first);
    EXPECT_EQ(t.turn(), (Lines{"activate w0 'Win 0'", "focus " + t.id(first)}));
    EXPECT_FALSE(a11y_flags(ui, group, t.at(group)) & flag_bit(A11y_Flag::Focused)) << "the group is its parent";
    EXPECT_TRUE(a11y_flags(ui, first, t.at(first)) & flag_bit(A11y_Flag::Focused));
    t.at(group).access.active = second;
    EXPECT_EQ(t.turn(), (Lines{"focused off " + t.id(first), "focus " + t.id(second)}));
    // Without an active item the group itself holds the focus.
    t.at(group).access.active = no_node;
    EXPECT_EQ(t.turn(), (Lines{"focused off " + t.id(second), "focus " + t.id(group)}));
    EXPECT_TRUE(a11y_flags(ui, group, t.at(group)) & flag_bit(A11y_Flag::Focused));
}

// A list whose rows are rebuilt under the focus (a folder opened in a file manager's window):
// the row the focus stood on goes and the focus falls to the list. What changed of the list is
// told before the focus, the row gone as no longer showing too (a reader counts a list's items
// by the states it holds of them), and the list's children are followed while it holds the
// focus, its own changes told once.
TEST(A11y_Events, a_list_rebuilt_under_the_focus_is_told_of_before_the_focus_and_while_it_holds_it) {
    Turns t(1);
    Ui& ui = t.ui();
    Node list = vt::group(ui);
    Node first = vt::leaf(ui, 1);
    Node second = vt::leaf(ui, 2);
    end(ui);
    t.scenes[0]->done();
    t.at(list).access.role = Role::List;
    t.at(list).access.name = "Files";
    t.at(list).set(Node_Flag::Focusable);
    place(ui, list, {0, 0, 200, 100});
    for (auto [n, x] : {std::pair{first, 0.f}, std::pair{second, 100.f}}) {
        t.at(n).access.role = Role::List_Item;
        place(ui, n, {x, 0, 100, 50});
    }
    t.at(list).access.active = second;
    t.list({0}, 0);
    set_focus(ui, list, true);
    t.turn();
    atspi::Node_Info n;
    for (Node k : {list, first, second}) ASSERT_TRUE(atspi_node(nullptr, a11y_node_id(0, k), n));

    node_detach(ui.tree, second);
    node_free_rec(ui.tree, second);
    t.at(list).access.active = no_node;
    t.at(first).access.name = "deep.txt";
    EXPECT_EQ(t.turn(),
              (Lines{"child-remove " + t.id(list) + " " + t.id(second) + " at 1", "defunct on " + t.id(second),
                     "showing off " + t.id(second), "focused off " + t.id(second), "focus " + t.id(list),
                     "name " + t.id(first) + " 'deep.txt'"}));
    Node added = node_new(ui.tree, Kind_Tag::Box, std::source_location::current());
    node_insert_before(ui.tree, list, added, no_node);
    t.at(added).access.role = Role::List_Item;
    EXPECT_EQ(t.turn(), (Lines{"child-add " + t.id(list) + " " + t.id(added) + " at 1"}));
    t.at(list).access.name = "Files here";
    EXPECT_EQ(t.turn(), (Lines{"name " + t.id(list) + " 'Files here'"}));
    EXPECT_TRUE(t.turn().empty());
}

// A search field whose active item is a result row (a launcher's): as letters are typed the
// rows are made anew, and a reader slow to take the news asks of a row told as the active item
// after it went, none having asked of it before. It answers defunct, in the list it stood in,
// so that the reader finds the new row beside it and reads no more of the window.
TEST(A11y_Events, an_active_item_gone_before_a_reader_asked_of_it_answers_where_it_stood) {
    Turns t(1);
    Ui& ui = t.ui();
    Node field = t.control(Role::Search_Box, "Search");
    Node list = vt::group(ui);
    Node first = t.control(Role::Button, "Foot");
    end(ui);
    t.scenes[0]->done();
    t.at(list).access.role = Role::List;
    t.at(field).access.active = first;
    t.list({0}, 0);
    set_focus(ui, field, true);
    t.turn();
    const auto row = [&](std::string_view name) {
        Node n = node_new(ui.tree, Kind_Tag::Box, std::source_location::current());
        node_insert_before(ui.tree, list, n, no_node);
        t.at(n).access.role = Role::Button;
        t.at(n).access.name = name;
        return n;
    };
    std::vector<std::uint64_t> told;
    Node was = first;
    for (std::string_view name : {"UXTerm", "Search the web"}) {
        Node now = row(name);
        node_detach(ui.tree, was);
        node_free_rec(ui.tree, was);
        t.at(field).access.active = now;
        const Lines said = t.turn();
        EXPECT_NE(std::ranges::find(said, "active-item " + t.id(field) + " " + t.id(now) + " at 0"), said.end())
            << name;
        told.push_back(a11y_node_id(0, now));
        was = now;
    }
    node_detach(ui.tree, was);
    node_free_rec(ui.tree, was);
    for (std::uint64_t id : told) {
        atspi::Node_Info n;
        ASSERT_TRUE(atspi_node(nullptr, id, n));
        EXPECT_EQ(n.parent, a11y_node_id(0, list));
        EXPECT_TRUE(n.states & atspi::bit(atspi::State::Defunct));
    }
}

// A menu opened by the pointer keeps the focus on its first row without lighting it, and
// the first Down lights that row: until then a reader hears the menu, then the row.
TEST(A11y_Events, a_menus_unlit_row_leaves_the_focus_to_the_menu) {
    Turns t(1);
    Ui& ui = t.ui();
    t.scenes[0]->done();
    Tree& tree = ui.tree;
    const auto linked = [&](Node parent, Role role, std::string_view name) {
        Node n = node_new(tree, Kind_Tag::Box, std::source_location::current());
        node_insert_before(tree, parent, n, no_node);
        t.at(n).access.role = role;
        t.at(n).access.name = name;
        return n;
    };
    Node menu = linked(tree.overlay, Role::Menu, "");
    Node open = linked(menu, Role::Menu_Item, "Open");
    Node copy = linked(menu, Role::Menu_Item, "Copy");
    t.at(open).set(Node_Flag::Focusable);
    t.at(copy).set(Node_Flag::Focusable);
    t.list({0}, 0);
    set_focus(ui, open, false);
    EXPECT_EQ(a11y_focus_of(tree), menu);
    EXPECT_EQ(t.turn(), (Lines{"activate w0 'Win 0'", "focus " + t.id(menu)}));
    EXPECT_TRUE(a11y_flags(ui, menu, t.at(menu)) & flag_bit(A11y_Flag::Focused));
    EXPECT_FALSE(a11y_flags(ui, open, t.at(open)) & flag_bit(A11y_Flag::Focused)) << "not lit";
    // The first Down lights the row the focus rested on: the reader hears it now.
    set_focus(ui, open, true);
    EXPECT_EQ(t.turn(), (Lines{"focused off " + t.id(menu), "focus " + t.id(open)}));
    set_focus(ui, copy, true);
    EXPECT_EQ(t.turn(), (Lines{"focused off " + t.id(open), "focus " + t.id(copy)}));
    // A row that is the current choice (a combo box's list) is heard as it is, lit or not.
    set_focus(ui, open, false);
    t.at(open).access.states |= std::uint16_t(1u << unsigned(A11y_State::Selected));
    EXPECT_EQ(a11y_focus_of(tree), open);
}

TEST(A11y_Events, a_value_and_the_active_window_are_followed) {
    Turns t(2);
    Node level = t.control(Role::Slider, "Level");
    t.scenes[0]->done();
    t.scenes[1]->done();
    t.at(level).access.has_value = true;
    t.at(level).access.value = 3;
    set_focus(t.ui(0), level, true);
    t.list({0, 1}, 0);
    t.turn();
    t.at(level).access.value = 4;
    EXPECT_EQ(t.turn(), (Lines{"value " + t.id(level) + " 4"}));
    // The other window takes the keyboard: the old one is deactivated, its focus is no
    // longer the reader's focus.
    t.list({0, 1}, 1);
    EXPECT_EQ(t.turn(), (Lines{"deactivate w0 ''", "activate w1 'Win 1'", "focused off " + t.id(level)}));
    // The first window closes: the second moves up and is a new window to readers.
    t.list({1}, 1);
    EXPECT_EQ(t.turn(), (Lines{"deactivate w1 ''", "activate w0 'Win 1'"}));
}

// A window renamed as its focus moves (a folder opened in a file manager's window): a reader
// that has read the window is told its new name before the focus, whose window it takes as it
// stands then, and with more objects kept than a turn's sweep compares.
TEST(A11y_Events, a_window_renamed_as_its_focus_moves_is_told_before_the_focus) {
    Turns t(1);
    Ui& ui = t.ui();
    std::vector<Node> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(t.control(Role::Button, std::format("Row {}", i)));
    t.scenes[0]->done();
    const auto windows = [&](std::string title) {
        a11y_windows({{.ui = &ui, .title = std::move(title), .active = true}});
    };
    windows("Top \u2014 Files");
    set_focus(ui, rows[0], true);
    t.turn();
    atspi::Node_Info n;
    ASSERT_TRUE(atspi_node(nullptr, a11y_window_id(0), n));
    for (Node r : rows) ASSERT_TRUE(atspi_node(nullptr, a11y_node_id(0, r), n));
    t.turn();
    windows("Inside \u2014 Files");
    set_focus(ui, rows[1], true);
    EXPECT_EQ(t.turn(),
              (Lines{"name w0 'Inside \u2014 Files'", "focused off " + t.id(rows[0]), "focus " + t.id(rows[1])}));
}

// A window that shows another place (a folder opened in a file manager's window) is told
// anew, as one come up, before its new name and whatever its focus does: a reader says a
// window come up before any focus, and a mere new title (a document's mark of changes) is no
// new place. A window without the keys is not told anew.
TEST(A11y_Events, a_window_showing_another_place_is_told_anew_before_its_focus) {
    Turns t(2);
    Ui& ui = t.ui();
    Node first = t.control(Role::List_Item, "Alpha");
    Node second = t.control(Role::List_Item, "Inside");
    t.scenes[0]->done();
    t.scenes[1]->done();
    const auto windows = [&](std::string title, std::string place, bool active = true) {
        a11y_windows({{.ui = &ui, .title = std::move(title), .place = std::move(place), .active = active},
                      {.ui = &t.ui(1), .title = "Other", .active = !active}});
    };
    windows("Top \u2014 Files", "/top");
    set_focus(ui, second, true);
    t.turn();
    atspi::Node_Info n;
    ASSERT_TRUE(atspi_node(nullptr, a11y_window_id(0), n));
    windows("Inside \u2014 Files", "/top/Inside");
    set_focus(ui, first, true);
    EXPECT_EQ(t.turn(), (Lines{"active off w0", "activate w0 'Inside \u2014 Files'", "name w0 'Inside \u2014 Files'",
                               "focused off " + t.id(second), "focus " + t.id(first)}));
    windows("*Inside \u2014 Files", "/top/Inside");
    EXPECT_EQ(t.turn(), (Lines{"name w0 '*Inside \u2014 Files'"}));
    // A place opened with the focus on the node that held it (its first row taking the rows'
    // first place): the focus is told again after the window.
    windows("Deeper \u2014 Files", "/top/Inside/Deeper");
    EXPECT_EQ(t.turn(), (Lines{"active off w0", "activate w0 'Deeper \u2014 Files'", "name w0 'Deeper \u2014 Files'",
                               "focus " + t.id(first)}));
    // In the background the place changes without a word of the window; the name is told
    // when the sweep comes to it.
    windows("*Inside \u2014 Files", "/top/Inside", false);
    t.turn();
    windows("Deep \u2014 Files", "/top/Inside/Deep", false);
    EXPECT_EQ(t.turn(), (Lines{"name w0 'Deep \u2014 Files'"}));
}

// A window whose name changes as its focused field is typed into (a document's mark of
// changes, in the turn of the letter or the next) says nothing of it: a reader would say the
// title between the letters. Asked, the window answers its new name; a name changed a while
// after the typing (the document saved under its name) is told.
TEST(A11y_Events, a_window_renamed_by_the_typing_in_its_focus_is_not_told) {
    Turns t(1);
    Ui& ui = t.ui();
    Node field = t.control(Role::Text_Input, "Text");
    t.scenes[0]->done();
    Text value = text_make("");
    Text_Input_State& fs = ui.tree.inputs[field];
    fs.value = &value;
    const auto windows = [&](std::string title) {
        a11y_windows({{.ui = &ui, .title = std::move(title), .active = true}});
    };
    windows("Untitled \u2014 Editor");
    set_focus(ui, field, true);
    t.turn();
    atspi::Node_Info n;
    ASSERT_TRUE(atspi_node(nullptr, a11y_window_id(0), n));
    const std::string typed = t.id(field);
    struct Step {
        const char* text;  // the field's text in the turn
        const char* title;
        double after_ms;  // since the turn before
        Lines told;
    };
    const Step steps[] = {
        {"H", "Untitled \u2014 Editor", 16, {"insert " + typed + " 0+1 'H'", "caret " + typed + " 1"}},
        {"H", "\u2022 Untitled \u2014 Editor", 16, {}},
        {"Hi", "\u2022 Untitled \u2014 Editor", 300, {"insert " + typed + " 1+1 'i'", "caret " + typed + " 2"}},
        {"Hi", "notes \u2014 Editor", 2000, {"name w0 'notes \u2014 Editor'"}},
        {"Hi!", "\u2022 notes \u2014 Editor", 2000, {"insert " + typed + " 2+1 '!'", "caret " + typed + " 3"}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::format("{} in {}", st.text, st.title));
        text_set(value, st.text);
        t.at(field).access.value_text = st.text;
        fs.caret = fs.anchor = std::int64_t(std::string_view(st.text).size());
        windows(st.title);
        t.now_ms += st.after_ms;
        EXPECT_EQ(t.turn(), st.told);
        ASSERT_TRUE(atspi_node(nullptr, a11y_window_id(0), n));
        EXPECT_EQ(n.name, st.title);
    }
    t.now_ms += 2000;
    EXPECT_TRUE(t.turn().empty()) << "nothing is told later";
}

TEST(A11y_Events, live_regions_are_announced_once_per_text_and_forgotten_when_gone) {
    Turns t(1);
    Ui& ui = t.ui();
    Node status = vt::label(ui, "Saving");
    Node alarm = vt::label(ui, "");
    std::vector<Node> many;
    for (int i = 0; i < 70; ++i) many.push_back(vt::label(ui, std::format("row {}", i)));
    t.scenes[0]->done();
    t.at(status).access.live = Live::Polite;
    t.at(alarm).access.live = Live::Assertive;
    t.list({0}, -1);
    EXPECT_EQ(t.turn(), (Lines{"announce " + t.id(status) + " 'Saving'"})) << "an empty label is never announced";
    t.now_ms += a11y_announce_spacing_ms;
    EXPECT_TRUE(t.turn().empty());
    set_text(ui.tree, status, "Saved");
    set_text(ui.tree, alarm, "Disk full");
    EXPECT_EQ(t.turn(), (Lines{"announce " + t.id(status) + " 'Saved'"}));
    t.now_ms += a11y_announce_spacing_ms;
    EXPECT_EQ(t.turn(), (Lines{"announce! " + t.id(alarm) + " 'Disk full'"}));

    // Many regions: each is announced once, a spacing apart, and none again later.
    for (Node n : many) t.at(n).access.live = Live::Polite;
    std::vector<std::string> heard;
    for (int i = 0; i < 80; ++i) {
        t.now_ms += a11y_announce_spacing_ms;
        std::ranges::copy(t.turn(), std::back_inserter(heard));
    }
    ASSERT_EQ(heard.size(), 70u);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(heard[std::size_t(i)], std::format("announce {} 'row {}'", t.id(many[std::size_t(i)]), i));
    EXPECT_EQ(a11y_books().live_said.size(), 72u);
    // A region that goes is forgotten: the books follow the regions there are.
    node_detach(ui.tree, many[0]);
    node_free_rec(ui.tree, many[0]);
    EXPECT_TRUE(t.turn().empty());
    EXPECT_EQ(a11y_books().live_said.size(), 71u);
}

// Announcements close together reach readers a spacing apart, in the order the regions
// changed, none lost; a region's newer text takes the place of its own older one still
// waiting; one whose region went while it waited is said by the application.
TEST(A11y_Events, announcements_close_together_wait_their_turn_in_order) {
    Turns t(1);
    Ui& ui = t.ui();
    Node a = vt::label(ui, " "), b = vt::label(ui, " "), c = vt::label(ui, " ");
    t.scenes[0]->done();
    for (Node n : {a, b, c}) t.at(n).access.live = Live::Polite;
    t.list({0}, -1);
    EXPECT_TRUE(t.turn().empty());
    EXPECT_LT(a11y_announce_due(), 0) << "nothing waits";
    const double gap = a11y_announce_spacing_ms;

    // Two 10 ms apart: the first at once, the second when the spacing has passed.
    t.now_ms = 1000;
    set_text(ui.tree, a, "7");
    EXPECT_EQ(t.turn(), (Lines{"announce " + t.id(a) + " '7'"}));
    t.now_ms += 10;
    set_text(ui.tree, b, "= 10");
    EXPECT_TRUE(t.turn().empty());
    EXPECT_EQ(a11y_announce_due(), 1000 + gap);
    t.now_ms = 1000 + gap - 1;
    EXPECT_TRUE(t.turn().empty());
    t.now_ms = 1000 + gap;
    EXPECT_EQ(t.turn(), (Lines{"announce " + t.id(b) + " '= 10'"}));
    EXPECT_LT(a11y_announce_due(), 0);

    // A burst, in the order the regions changed (not their order in the tree), each a
    // spacing after the one before.
    t.now_ms = 5000;
    set_text(ui.tree, c, "c1");
    Lines heard = t.turn();
    t.now_ms += 10;
    set_text(ui.tree, a, "a1");
    std::ranges::copy(t.turn(), std::back_inserter(heard));
    t.now_ms += 10;
    set_text(ui.tree, b, "b1");
    std::ranges::copy(t.turn(), std::back_inserter(heard));
    EXPECT_EQ(heard, (Lines{"announce " + t.id(c) + " 'c1'"}));
    for (double at : {5000 + gap, 5000 + 2 * gap}) {
        t.now_ms = at - 1;
        EXPECT_TRUE(t.turn().empty()) << at;
        t.now_ms = at;
        std::ranges::copy(t.turn(), std::back_inserter(heard));
    }
    EXPECT_EQ(heard, (Lines{"announce " + t.id(c) + " 'c1'", "announce " + t.id(a) + " 'a1'",
                            "announce " + t.id(b) + " 'b1'"}));

    // A region typed into fast: its newer text replaces its own waiting one, and another
    // region's waiting announcement keeps its turn.
    t.now_ms = 9000;
    set_text(ui.tree, a, "1");
    heard = t.turn();
    for (const char* now : {"12", "123"}) {
        t.now_ms += 10;
        set_text(ui.tree, a, now);
        if (std::string_view(now) == "12") set_text(ui.tree, b, "Copied");
        std::ranges::copy(t.turn(), std::back_inserter(heard));
    }
    for (int i = 1; i <= 3; ++i) {
        t.now_ms = 9000 + i * gap;
        std::ranges::copy(t.turn(), std::back_inserter(heard));
    }
    EXPECT_EQ(heard, (Lines{"announce " + t.id(a) + " '1'", "announce " + t.id(b) + " 'Copied'",
                            "announce " + t.id(a) + " '123'"}));

    // A region gone before its turn: its text is still said, by the application.
    t.now_ms = 20000;
    set_text(ui.tree, a, "first");
    set_text(ui.tree, c, "Saved");
    EXPECT_EQ(t.turn(), (Lines{"announce " + t.id(a) + " 'first'"}));
    node_detach(ui.tree, c);
    node_free_rec(ui.tree, c);
    t.now_ms += gap;
    EXPECT_EQ(t.turn(), (Lines{"announce w-1 'Saved'"}));
}

}  // namespace events_test
