// Objects a reader has looked at, followed by the sweep: changed children, names and
// states, objects that go, and the bound on the work of one turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "sys/atspi/atspi.hpp"
#include "veska/a11y/seen.hpp"
#include "veska/testing/a11y_rig.hpp"

namespace seen_test {

using namespace it;

namespace {

// Has the object described, as a reader's question does.
void describe(Node n, int w = 0) {
    atspi::Node_Info info;
    ASSERT_TRUE(atspi_node(nullptr, a11y_node_id(w, n), info));
}

void move_before(Tree& t, Node n, Node before) {
    Node parent = node_get(t, n)->parent;
    node_detach(t, n);
    node_insert_before(t, parent, n, before);
}

}  // namespace

TEST(A11y_Seen, children_that_go_come_or_only_move) {
    Turns t(1);
    Ui& ui = t.ui();
    Node list = vt::group(ui);
    std::vector<Node> items;
    for (int i = 0; i < 3; ++i) items.push_back(vt::leaf(ui, std::uint64_t(i + 1)));
    end(ui);
    t.scenes[0]->done();
    t.at(list).access.role = Role::List;
    for (Node n : items) t.at(n).access.role = Role::List_Item;
    t.list({0}, -1);
    EXPECT_TRUE(t.turn().empty());
    EXPECT_TRUE(a11y_books().seen.empty()) << "nothing is kept of what no reader asked for";
    describe(list);
    EXPECT_TRUE(t.turn().empty());

    node_detach(ui.tree, items[1]);
    node_free_rec(ui.tree, items[1]);
    EXPECT_EQ(t.turn(), (Lines{"child-remove " + t.id(list) + " " + t.id(items[1]) + " at 1"}));
    Node added = node_new(ui.tree, Kind_Tag::Box, std::source_location::current());
    node_insert_before(ui.tree, list, added, no_node);
    t.at(added).access.role = Role::List_Item;
    EXPECT_EQ(t.turn(), (Lines{"child-add " + t.id(list) + " " + t.id(added) + " at 2"}));
    move_before(ui.tree, added, items[0]);
    EXPECT_TRUE(t.turn().empty()) << "a child that only moved says nothing";
}

TEST(A11y_Seen, a_changed_name_is_told_and_an_object_gone_is_defunct_once) {
    Turns t(1);
    Ui& ui = t.ui();
    Node box = t.control(Role::Checkbox, "Wrap");
    Node other = t.control(Role::Button, "Go");
    t.scenes[0]->done();
    t.list({0}, 0);
    describe(box);
    describe(other);
    set_focus(ui, other, true);
    t.turn();
    t.at(box).access.name = "Wrap lines";
    t.at(box).access.states |= sbit(A11y_State::Checked);
    t.at(other).access.name = "Go on";
    EXPECT_EQ(t.turn(), (Lines{"name " + t.id(other) + " 'Go on'", "name " + t.id(box) + " 'Wrap lines'",
                               "checked on " + t.id(box)}))
        << "the focused object is told of by the focus, not again by the sweep";
    t.at(box).set(Node_Flag::Hidden);
    EXPECT_EQ(t.turn(), (Lines{"defunct on " + t.id(box)}));
    EXPECT_TRUE(t.turn().empty()) << "and then forgotten";
    EXPECT_FALSE(a11y_books().seen.contains(a11y_node_id(0, box)));
    // Back, and asked for again: kept afresh, with nothing said.
    t.at(box).clear(Node_Flag::Hidden);
    describe(box);
    EXPECT_TRUE(t.turn().empty());
    EXPECT_TRUE(a11y_books().seen.contains(a11y_node_id(0, box)));
}

// A reader holding an object that went (the row it was on, when a list is rebuilt) asks for
// its parent to find what it shares with the new one: the object answers defunct, with the
// parent it was said to have, before the sweep finds it gone and after, up a chain of gone
// parents to a living one; past the last thousand gone, the oldest has nothing to say.
TEST(A11y_Seen, an_object_gone_tells_the_parent_it_stood_in) {
    Turns t(1);
    Ui& ui = t.ui();
    Node dialog = vt::group(ui);
    Node list = vt::group(ui);
    Node row = vt::leaf(ui, 1);
    end(ui);
    end(ui);
    std::vector<Node> many;
    for (int i = 0; i < 1030; ++i) many.push_back(vt::label(ui, "x", std::uint64_t(i + 10)));
    t.scenes[0]->done();
    t.at(dialog).access.role = Role::Dialog;
    t.at(list).access.role = Role::List;
    t.at(row).access.role = Role::List_Item;
    for (Node n : many) t.at(n).access.role = Role::Label;
    t.list({0}, -1);
    for (Node n : {dialog, list, row}) describe(n);
    const std::uint64_t row_id = a11y_node_id(0, row), list_id = a11y_node_id(0, list);
    const auto answer = [](std::uint64_t id) {
        atspi::Node_Info info;
        return atspi_node(nullptr, id, info) ? std::optional(info) : std::nullopt;
    };
    node_detach(ui.tree, row);
    node_free_rec(ui.tree, row);
    for (int turn = 0; turn < 2; ++turn) {
        std::optional<atspi::Node_Info> gone = answer(row_id);
        ASSERT_TRUE(gone) << "turn " << turn;
        EXPECT_EQ(gone->parent, list_id);
        EXPECT_TRUE(gone->states & atspi::bit(atspi::State::Defunct));
        EXPECT_EQ(gone->index, -1);
        t.turn();
    }
    EXPECT_FALSE(a11y_books().seen.contains(row_id)) << "declared defunct and its record dropped";
    // The list goes too: the row leads through it to the dialog, which stays.
    node_detach(ui.tree, list);
    node_free_rec(ui.tree, list);
    t.turn();
    ASSERT_TRUE(answer(row_id));
    ASSERT_TRUE(answer(list_id));
    EXPECT_EQ(answer(list_id)->parent, a11y_node_id(0, dialog));
    // A thousand and more objects gone since: the row is forgotten, an object never described
    // was never known.
    for (Node n : many) describe(n);
    for (Node n : many) {
        node_detach(ui.tree, n);
        node_free_rec(ui.tree, n);
    }
    for (int turn = 0; turn < 10; ++turn) t.turn();
    EXPECT_FALSE(answer(row_id));
    EXPECT_FALSE(answer(list_id));
    EXPECT_EQ(std::ranges::count_if(many, [&](Node n) { return answer(a11y_node_id(0, n)).has_value(); }), 1024);
    EXPECT_FALSE(answer(row_id + 1));
}

TEST(A11y_Seen, the_sweep_compares_a_share_each_turn_and_every_record_in_time) {
    Turns t(1);
    Ui& ui = t.ui();
    std::vector<Node> labels;
    for (int i = 0; i < 300; ++i) labels.push_back(vt::label(ui, "x", std::uint64_t(i + 1)));
    t.scenes[0]->done();
    for (Node n : labels) t.at(n).access.role = Role::Label;
    t.list({0}, -1);
    for (Node n : labels) describe(n);
    ASSERT_EQ(a11y_books().seen.size(), 300u);
    for (Node n : labels) t.at(n).access.name = "changed";
    std::size_t told = 0;
    for (int turn = 0; turn < 3; ++turn) {
        std::size_t now = t.turn().size();
        EXPECT_LE(now, 128u);
        told += now;
    }
    EXPECT_EQ(told, 300u) << "every record is compared within three turns";
}

}  // namespace seen_test
