// The node trees as readers see them: which nodes are objects, their ids, parents,
// children, roles, states, text and values, and what a reader's requests do.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "sys/atspi/atspi.hpp"
#include "veska/a11y/objects.hpp"
#include "veska/rich/document.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace objects_test {

using namespace it;

namespace {

// The enumerator is used as a bit position, so the result fits the 16-bit states field for
// enumerators below 16. Or-ing two results gives an int, which narrows back when it is assigned to
// states.
constexpr std::uint16_t sbit(A11y_State s) {
    return std::uint16_t(1u << unsigned(s));
}

// The log a test reads after a reader's request: the acts that reached the window's act procedure,
// oldest first, and how often the window was woken. A request refused before the procedure is
// reached leaves no entry in seen.
struct Acts {
    std::vector<std::pair<Node, A11y_Act>> seen;
    int wakes = 0;
};

// A scene with its window record; the act procedure reaches the scene and the log.
struct Window_Rig {
    // The slot keeps this scene's address, and the books are handed the addresses of the scene's
    // ui and of the slot. A rig therefore has to stay where it was constructed: a copy or a move
    // would leave those pointers on the old object.
    Scene scene;
    struct Slot {
        Scene* scene;
        Acts acts;
    } slot{&scene, {}};
    // Opens the books under the application's name, then lists one active window. The tests rely
    // on both strings: "Editor" is the name of object 0 and the title is the name of the window.
    Window_Rig(std::string title = "Notes") {
        a11y_books_open("Editor");
        A11y_Window w{.ui = &scene.ui, .title = std::move(title), .active = true};
        // The lambda captures nothing, so its state arrives through d, which is the slot set as
        // act_data below. The act is logged before it is carried out, so seen holds it even when
        // click or set_focus returns false. Acts other than Click and Focus, such as Caret_Moved
        // and Changed, are logged and accepted without doing anything more.
        w.act = [](void* d, Node n, A11y_Act k) {
            Slot& sl = *static_cast<Slot*>(d);
            sl.acts.seen.push_back({n, k});
            if (k == A11y_Act::Click) return click(sl.scene->ui, n);
            if (k == A11y_Act::Focus) return set_focus(sl.scene->ui, n, true);
            return true;
        };
        w.act_data = &slot;
        w.wake = [](void* d) { static_cast<Slot*>(d)->acts.wakes++; };
        w.wake_data = &slot;
        // A window's place in this list is its number. The single entry is window 0, the number
        // that id() puts into the ids it makes.
        std::vector<A11y_Window> list;
        list.push_back(std::move(w));
        a11y_windows(std::move(list));
    }
    // The destructor's body runs before the members are destroyed, so the books are closed while
    // the scene and the slot they point to still exist.
    ~Window_Rig() { a11y_books_close(); }
    Ui& ui() { return scene.ui; }
    // What node_get returns is dereferenced without a check, so n must be a live node of this
    // scene's tree.
    Node_Data& at(Node n) { return *node_get(scene.ui.tree, n); }
    std::uint64_t id(Node n) { return a11y_node_id(0, n); }
    // The name is written as well as the role, so a call without one empties a name set earlier.
    // The node is returned so that overlay_child can link and describe it in one expression.
    Node role(Node n, Role r, std::string_view name = {}) {
        at(n).access.role = r;
        at(n).access.name = name;
        return n;
    }
    // A node linked under the overlay after the build, as an open dialog's panel is.
    Node overlay_child(Role r, std::string_view name) {
        // Passing no_node as the node to insert before puts the new one last under the overlay.
        // Two calls therefore give siblings in call order: the second is not inside the first,
        // even when the first is a dialog.
        Tree& t = scene.ui.tree;
        Node n = node_new(t, Kind_Tag::Box, std::source_location::current());
        node_insert_before(t, t.overlay, n, no_node);
        return role(n, r, name);
    }
};

atspi::Node_Info info(std::uint64_t id) {
    atspi::Node_Info out;
    // A role set beforehand shows whether a refusal really clears the record: if atspi_node
    // returned false and left it alone, 999 would still be there.
    out.role = 999;
    bool ok = atspi_node(nullptr, id, out);
    if (!ok) {
        EXPECT_EQ(out.role, 0u) << "a refused record is zeroed";
    }
    // A failed expectation does not stop the test, and a refused id comes back as an empty record.
    // Tests that expect a refusal call atspi_node themselves and look at its result.
    return out;
}

// Asks for children 0, 1, 2 and so on until the first refusal, so it depends on atspi_child
// returning false past the last child. It does not read child_count, which lets a test compare the
// two. A refused parent gives the same empty list as a childless one.
std::vector<std::uint64_t> kids(std::uint64_t id) {
    std::vector<std::uint64_t> out;
    for (int i = 0;; ++i) {
        std::uint64_t c = 0;
        if (!atspi_child(nullptr, id, i, c)) break;
        out.push_back(c);
    }
    return out;
}

bool has(const atspi::Node_Info& n, atspi::State s) {
    return (n.states & atspi::bit(s)) != 0;
}

}  // namespace

TEST(A11y_Objects, ids_name_windows_and_nodes_and_refuse_what_they_cannot_name) {
    // The top eight bits hold the window's number plus one, which leaves 0 free for the
    // application. Window 0 gives 1 and window 254 gives 255; window 255 would need 256, which
    // does not fit in eight bits.
    EXPECT_EQ(a11y_window_id(0), std::uint64_t{1} << 56);
    EXPECT_EQ(a11y_window_id(254), std::uint64_t{255} << 56);
    EXPECT_EQ(a11y_window_id(255), 0u) << "the 256th window has no id";
    Node n = make_node(0x123456, 7);
    std::uint64_t id = a11y_node_id(2, n);
    // Three fields side by side: window 2 is stored as 3 from bit 56, the generation 7 from bit
    // 24, and the slot 0x123456 in the low 24 bits.
    EXPECT_EQ(id, (std::uint64_t{3} << 56) | (std::uint64_t{7} << 24) | 0x123456);
    // a11y_target undoes the packing: the stored 3 becomes window 2 again, and the lower 56 bits
    // become the node.
    A11y_Target at = a11y_target(id);
    EXPECT_EQ(at.window, 2);
    EXPECT_EQ(at.node, n);
    // Slot 1 << 24 needs a 25th bit, which would run into the generation and name another node, so
    // the id is refused instead.
    EXPECT_EQ(a11y_node_id(0, make_node(1u << 24, 1)), 0u) << "a slot past 24 bits has no id";
    // A window's own id has nothing below bit 56, and that is what reads back as no_node. In the
    // same way the application's 0 gives window 0 - 1 = -1.
    EXPECT_EQ(a11y_target(a11y_window_id(4)).node, no_node);
    EXPECT_EQ(a11y_target(0).window, -1);
}

TEST(A11y_Objects, the_tree_skips_roleless_and_hidden_nodes_and_follows_the_root_with_the_overlay) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node box = vt::group(ui);  // no role: its children stand in its place
    Node ok = vt::leaf(ui);
    Node hint = vt::label(ui, "Saved");
    end(ui);
    Node hidden = vt::group(ui);
    Node inside = vt::leaf(ui);
    end(ui);
    Node panel = vt::group(ui);
    Node inner = vt::leaf(ui);
    end(ui);
    w.scene.done();
    w.role(ok, Role::Button, "OK");
    w.role(hint, Role::Text, "Saved");
    w.role(hidden, Role::Group);
    w.role(inside, Role::Button, "Secret");
    w.at(hidden).set(Node_Flag::Hidden);
    w.role(panel, Role::Group, "Tools");
    w.role(inner, Role::Button, "Cut");
    Node dialog = w.overlay_child(Role::Dialog, "Save?");
    // The root gets a role on purpose: it must still not become an object between the window and
    // its children, and its id is refused further down.
    w.role(ui.tree.root, Role::Window, "root");
    // Fractions show how the size becomes whole numbers: 640.7 is reported as 640, where rounding
    // would give 641.
    w.scene.ui.tree.viewport = {640.7f, 480.2f};

    atspi::Node_Info app = info(0);
    EXPECT_EQ(app.role, 75u);
    EXPECT_EQ(app.name, "Editor");
    EXPECT_EQ(app.child_count, 1);
    EXPECT_EQ(kids(0), std::vector<std::uint64_t>{a11y_window_id(0)});

    std::uint64_t win = a11y_window_id(0);
    atspi::Node_Info wi = info(win);
    EXPECT_EQ(wi.role, 23u);
    EXPECT_EQ(wi.name, "Notes");
    EXPECT_EQ(wi.parent, 0u);
    EXPECT_EQ(wi.index, 0);
    EXPECT_TRUE(has(wi, atspi::State::Active));
    EXPECT_EQ(wi.extents[2], 640);
    EXPECT_EQ(wi.extents[3], 480);
    // The roleless box's two children stand where the box stood, the hidden group and its button
    // drop out, and the overlay's dialog comes after what the root holds. That leaves four objects
    // in reading order.
    std::vector<std::uint64_t> top = {w.id(ok), w.id(hint), w.id(panel), w.id(dialog)};
    EXPECT_EQ(kids(win), top);
    EXPECT_EQ(wi.child_count, 4);

    atspi::Node_Info b = info(w.id(ok));
    EXPECT_EQ(b.role, 43u);
    EXPECT_EQ(b.name, "OK");
    EXPECT_EQ(b.parent, win) << "the roleless box is no parent";
    EXPECT_EQ(b.index, 0);
    EXPECT_TRUE(b.has_action);
    atspi::Node_Info d = info(w.id(dialog));
    EXPECT_EQ(d.role, 16u);
    // Indexes count the objects a reader sees, across the root's content and the overlay together:
    // OK 0, the hint 1, the panel 2, the dialog 3.
    EXPECT_EQ(d.index, 3);
    atspi::Node_Info cut = info(w.id(inner));
    EXPECT_EQ(cut.parent, w.id(panel));
    EXPECT_EQ(cut.index, 0);
    EXPECT_EQ(kids(w.id(panel)), std::vector<std::uint64_t>{w.id(inner)});

    // Refused: the root even with a role, a roleless node, a hidden subtree, a stale
    // generation, a window past the list.
    EXPECT_FALSE(atspi_node(nullptr, w.id(ui.tree.root), b));
    EXPECT_FALSE(atspi_node(nullptr, w.id(box), b));
    EXPECT_FALSE(atspi_node(nullptr, w.id(inside), b));
    // The slot is the live button's and the generation is one higher. An id stands for one use of
    // a slot, so a matching slot alone must not be enough to reach the node.
    EXPECT_FALSE(atspi_node(nullptr, a11y_node_id(0, make_node(node_slot(ok), node_gen(ok) + 1)), b));
    EXPECT_FALSE(atspi_node(nullptr, a11y_window_id(1), b));
    // Starting at 1 lets the last check show that a refused atspi_child writes 0 to its result.
    // The refusals cover one past the last child, a negative index, and a second window where one
    // is listed.
    std::uint64_t c = 1;
    EXPECT_FALSE(atspi_child(nullptr, win, 4, c));
    EXPECT_FALSE(atspi_child(nullptr, win, -1, c));
    EXPECT_FALSE(atspi_child(nullptr, 0, 1, c));
    EXPECT_EQ(c, 0u);
}

// A control built as a box around its label says the label as its name, not again as a
// child; a text that says something else stays. A grouping with nothing to say of itself
// lays out only: its children are the parent's.
TEST(A11y_Objects, a_controls_own_label_and_an_unnamed_grouping_are_not_read_again) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node save = vt::group(ui);
    Node save_text = vt::label(ui, "Save");
    end(ui);
    Node inbox = vt::group(ui);
    Node inbox_text = vt::label(ui, "Inbox");
    Node count = vt::label(ui, "3");
    end(ui);
    Node play = vt::group(ui);
    Node play_row = vt::group(ui);  // no role: the label is still the control's own
    Node play_text = vt::label(ui, "Play");
    end(ui);
    end(ui);
    Node bare = vt::group(ui);
    Node note = vt::label(ui, "Save");  // not a control's: it stays
    end(ui);
    Node tools = vt::group(ui);
    Node cut = vt::leaf(ui);
    end(ui);
    Node held = vt::group(ui);
    Node held_item = vt::leaf(ui);
    end(ui);
    w.scene.done();
    w.role(save, Role::Button, "Save");
    w.role(save_text, Role::Text, "Save");
    w.role(inbox, Role::List_Item, "Inbox");
    w.role(inbox_text, Role::Label, "Inbox");
    w.role(count, Role::Text, "3");
    w.role(play, Role::Button, "Play");
    w.role(play_text, Role::Text, "Play");
    (void)play_row;
    w.role(bare, Role::Group);
    w.role(note, Role::Text, "Save");
    w.role(tools, Role::Group, "Tools");
    w.role(cut, Role::Button, "Cut");
    w.role(held, Role::Group);
    w.at(held).set(Node_Flag::Focusable);  // takes the keys: a reader must find it
    w.role(held_item, Role::Radio, "One");

    // kids is empty for a refused id too, so the lines below also check that the button still
    // answers with its name and its action.
    const std::vector<std::uint64_t> none;
    EXPECT_EQ(kids(w.id(save)), none);
    EXPECT_EQ(kids(w.id(play)), none);
    EXPECT_EQ(kids(w.id(inbox)), std::vector<std::uint64_t>{w.id(count)});
    EXPECT_EQ(info(w.id(save)).name, "Save") << "the control keeps its name";
    EXPECT_TRUE(info(w.id(save)).has_action);
    atspi::Node_Info gone;
    // The label that repeats the button's name is gone as an object, not just missing from the
    // list of children: asking for its id directly is refused.
    EXPECT_FALSE(atspi_node(nullptr, w.id(save_text), gone));
    // The count is the second label in the box, yet its index is 0, because the label the item
    // took as its name is not counted among the children.
    EXPECT_EQ(info(w.id(count)).index, 0);
    // The note stands in the place of the unnamed group around it, between Play and Tools. The
    // held group has no name either but stays, because it can take the focus.
    std::vector<std::uint64_t> top = {w.id(save), w.id(inbox), w.id(play), w.id(note), w.id(tools), w.id(held)};
    EXPECT_EQ(kids(a11y_window_id(0)), top) << "the unnamed grouping's text is the window's";
    EXPECT_EQ(info(w.id(note)).parent, a11y_window_id(0));
    EXPECT_EQ(kids(w.id(tools)), std::vector<std::uint64_t>{w.id(cut)});
    EXPECT_EQ(kids(w.id(held)), std::vector<std::uint64_t>{w.id(held_item)});

    // Named, the grouping is one again.
    w.role(bare, Role::Group, "Notes");
    // Naming the group changes the note's parent with no rebuild and no turn in between, so
    // parents are worked out from the nodes as they are when a reader asks.
    EXPECT_EQ(info(w.id(note)).parent, w.id(bare));
}

// One node for each rule that turns a node's role, flags and states into what a reader gets. The
// nodes are built first and described afterwards, and the table then checks them all in one loop.
TEST(A11y_Objects, roles_and_states_follow_the_node) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node check = vt::leaf(ui);
    Node item = vt::leaf(ui);
    Node radio_item = vt::leaf(ui);
    Node entry = vt::leaf(ui);
    Node secret = vt::leaf(ui);
    Node clip = vt::group(ui);
    Node cut_off = vt::leaf(ui);
    end(ui);
    Node off = vt::leaf(ui);
    w.scene.done();
    w.role(check, Role::Checkbox, "Wrap");
    // Only Checked and Expanded are set here. The table expects Checkable and Expandable as well,
    // which are not written anywhere in this test and have to be derived.
    w.at(check).access.states = sbit(A11y_State::Checked) | sbit(A11y_State::Expanded);
    place(ui, check, {0, 0, 20, 20});
    w.role(item, Role::Menu_Item, "Bold");
    w.at(item).set(Node_Flag::Check_Item);
    w.role(radio_item, Role::Menu_Item, "Left");
    w.at(radio_item).set(Node_Flag::Radio_Item);
    // Both flags are set so that the order of the two rules matters: the radio flag must win,
    // giving 45 and not the 8 that the plain check item gives.
    w.at(radio_item).set(Node_Flag::Check_Item);
    w.role(entry, Role::Text_Input, "Name");
    w.at(entry).access.states = sbit(A11y_State::Readonly);
    w.role(secret, Role::Text_Input, "Password");
    ui.tree.inputs[secret].password = true;
    w.role(clip, Role::Scroll_Area);
    w.at(clip).set(Node_Flag::Clips);
    // The clip covers y from 100 to 150 and the label inside it begins at 160. The label is thus
    // wholly cut off: still Visible, since nothing hides it, but not Showing.
    place(ui, clip, {0, 100, 100, 50});
    w.role(cut_off, Role::Label, "below");
    place(ui, cut_off, {0, 160, 100, 20});
    w.role(off, Role::Button, "Off");
    w.at(off).set(Node_Flag::Disabled);
    // The flag on the node and the state in its access record are both set; the flag alone is what
    // the click and focus tests below use.
    w.at(off).access.states = sbit(A11y_State::Disabled);

    struct Case {
        Node n;
        std::uint32_t role;
        // States in neither list are not checked, so a row names those its rule is about and says
        // nothing of the rest.
        std::vector<atspi::State> on, not_on;
    };
    using S = atspi::State;
    const Case cases[] = {
        {check,
         7,
         {S::Checkable, S::Checked, S::Expandable, S::Expanded, S::Showing, S::Visible, S::Enabled},
         {S::Focused, S::Active}},
        {item, 8, {S::Checkable}, {}},
        {radio_item, 45, {S::Checkable}, {}},
        {entry, 79, {S::Single_Line, S::Selectable_Text, S::Read_Only}, {S::Editable, S::Multi_Line}},
        {secret, 40, {S::Editable, S::Single_Line}, {}},
        {cut_off, 29, {S::Visible}, {S::Showing}},
        {off, 43, {}, {S::Enabled, S::Sensitive}},
    };
    for (const Case& c : cases) {
        atspi::Node_Info n = info(w.id(c.n));
        SCOPED_TRACE(n.name);
        EXPECT_EQ(n.role, c.role);
        for (S s : c.on) EXPECT_TRUE(has(n, s)) << unsigned(s);
        for (S s : c.not_on) EXPECT_FALSE(has(n, s)) << unsigned(s);
    }
    // Its interfaces stay what they were while it was enabled (a reader keeps the first it
    // reads); the action itself is refused.
    EXPECT_TRUE(info(w.id(off)).has_action) << "a disabled button keeps its action";
    EXPECT_FALSE(atspi_do_action(nullptr, w.id(off)));
    EXPECT_TRUE(info(w.id(entry)).has_text);
}

// The same record is given to three nodes, which then differ in one thing each: the first slider
// has no step of its own, the second has one in the sliders' state, and the bar has no range left.
TEST(A11y_Objects, a_value_reports_its_range_and_a_step_made_from_it) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node slider = vt::leaf(ui);
    Node stepped = vt::leaf(ui);
    Node bar = vt::leaf(ui);
    w.scene.done();
    for (Node n : {slider, stepped, bar}) {
        Node_Data& d = w.at(n);
        d.access.role = n == bar ? Role::Progress : Role::Slider;
        d.access.has_value = true;
        d.access.value = 20;
        d.access.value_max = 50;
        d.access.value_text = "20";
    }
    sliders_of(ui.tree).states[stepped].step = 5;
    w.at(bar).access.value_max = 0;
    atspi::Node_Info s = info(w.id(slider));
    EXPECT_TRUE(s.has_value);
    EXPECT_EQ(s.value, 20);
    EXPECT_EQ(s.value_max, 50);
    // With no step set, the step is a hundredth of the range: 50 / 100 = 0.5. The next slider
    // reports its own 5 instead, and a maximum of 0 leaves nothing to divide.
    EXPECT_DOUBLE_EQ(s.value_step, 0.5);
    EXPECT_EQ(s.value_text, "20");
    EXPECT_DOUBLE_EQ(info(w.id(stepped)).value_step, 5);
    EXPECT_DOUBLE_EQ(info(w.id(bar)).value_step, 0) << "no range, no step";
}

TEST(A11y_Objects, text_reports_shown_offsets_and_a_reader_moves_the_caret) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node pass = vt::leaf(ui);
    Node field = vt::leaf(ui);
    Node combo = vt::leaf(ui);
    Node plain = vt::leaf(ui);
    Node area = vt::leaf(ui);
    w.scene.done();
    // "héllo" is six bytes because "é" takes two. Offsets in the input state count bytes of this
    // real value, while a reader's offsets count bytes of the masked text it is shown.
    Text secret = text_make("héllo");
    w.role(pass, Role::Text_Input);
    Text_Input_State& ps = ui.tree.inputs[pass];
    ps.value = &secret;
    ps.password = true;
    ps.caret = 3;  // after "hé": two hidden characters
    ps.anchor = 1;
    w.at(pass).access.value_text = "•••••••••••••••";
    atspi::Text_Info t;
    ASSERT_TRUE(atspi_text(nullptr, w.id(pass), t));
    EXPECT_EQ(t.caret, 6) << "three bytes a mask character";
    // The anchor at byte 1 lies after one character, so it becomes 1 × 3 = 3, and the caret after
    // two characters becomes 2 × 3 = 6. The selection is reported with the smaller end first.
    EXPECT_EQ(t.sel_start, 3);
    EXPECT_EQ(t.sel_end, 6);

    Text typed = text_make("naïve");
    w.role(field, Role::Text_Input);
    Text_Input_State& fs = ui.tree.inputs[field];
    fs.value = &typed;
    // "naïve" is six bytes, with "ï" at bytes 2 and 3. That is why asking for byte 3 gives 2, and
    // why 99 is held to the end at 6.
    w.at(field).access.value_text = "naïve";
    // Byte 3 lies inside "ï": the caret goes to the start of its cluster.
    ASSERT_TRUE(atspi_set_caret(nullptr, w.id(field), 3));
    EXPECT_EQ(fs.caret, 2);
    EXPECT_EQ(fs.anchor, 2);
    ASSERT_TRUE(atspi_set_caret(nullptr, w.id(field), 99));
    EXPECT_EQ(fs.caret, 6);
    EXPECT_EQ(w.slot.acts.seen.back().second, A11y_Act::Caret_Moved);
    // One wake for each of the two caret moves. Reading the password field's text above woke
    // nobody.
    EXPECT_EQ(w.slot.acts.wakes, 2);

    w.role(combo, Role::Combo_Box);
    EXPECT_TRUE(info(w.id(combo)).has_text) << "a combo box always offers text";
    EXPECT_FALSE(atspi_text(nullptr, w.id(combo), t)) << "though none while it is empty";
    w.at(combo).access.value_text = "Red";
    ASSERT_TRUE(atspi_text(nullptr, w.id(combo), t));
    EXPECT_EQ(t.text, "Red");
    // The combo box has text to read but no input state in this test, so there is no caret to
    // report and -1 says so.
    EXPECT_EQ(t.caret, -1);
    w.role(plain, Role::Text, "Title");
    EXPECT_FALSE(info(w.id(plain)).has_text) << "a text node with no value text offers none";
    EXPECT_FALSE(atspi_text(nullptr, w.id(plain), t));
    EXPECT_FALSE(atspi_set_caret(nullptr, w.id(plain), 0));

    Document doc = document_make("ab\ncd");
    w.role(area, Role::Text_Input);
    // The role is the same Text_Input a single-line field has. It is the area's entry in the
    // tree's text areas that makes it multi-line and gives it role 61.
    Text_Area_State& as = text_areas(ui.tree).areas[area];
    as.doc = &doc;
    as.caret = {1, 1};
    as.anchor = {0, 1};
    w.at(area).access.value_text = "ab\ncd";
    EXPECT_EQ(info(w.id(area)).role, 61u);
    EXPECT_TRUE(has(info(w.id(area)), atspi::State::Multi_Line));
    ASSERT_TRUE(atspi_text(nullptr, w.id(area), t));
    // In the flat text block 1 starts at 3, after "ab" and its line feed, so the caret {1, 1} is 3
    // + 1 = 4. The anchor {0, 1} stays 1.
    EXPECT_EQ(t.caret, 4);
    EXPECT_EQ(t.sel_start, 1);
    EXPECT_EQ(t.sel_end, 4);
    ASSERT_TRUE(atspi_set_caret(nullptr, w.id(area), 2));
    EXPECT_EQ(as.caret, (Pos{0, 2})) << "a block's end stays in that block";
    EXPECT_EQ(as.anchor, as.caret);
    as.doc = nullptr;  // the area lets go before the document does
}

// A field's and a rich text area's attributes, from the style they are drawn in: the family (the
// built-in face's without a text engine), the size in points, the weight, the colours seen
// (the field's fill; the area's ink over the fill behind it), and each run of the document.
TEST(A11y_Objects, text_attributes_follow_the_style_the_text_is_drawn_in) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node field = vt::leaf(ui);
    Node area = vt::leaf(ui);
    w.scene.done();
    using Attrs = std::map<std::string, std::string>;
    // Returns the run's attributes and the defaults, and writes the run's range through the two
    // references. Maps are compared, so the order in which the attributes are sent does not
    // matter.
    const auto attrs = [&](Node n, int byte, int& start, int& end) {
        atspi::Text_Attrs a;
        EXPECT_TRUE(atspi_text_attrs(nullptr, w.id(n), byte, a));
        start = a.start;
        end = a.end;
        return std::pair{Attrs(a.run.begin(), a.run.end()), Attrs(a.defaults.begin(), a.defaults.end())};
    };
    int start = 0, end = 0;

    Text typed = text_make("hello");
    w.role(field, Role::Text_Input);
    Text_Input_State& fs = ui.tree.inputs[field];
    fs.value = &typed;
    // Sizes reach a reader as three quarters of the style's number: 16 becomes 12 here, and the
    // area's 20 becomes 15.
    fs.size = 16;
    fs.weight = Font_Weight::Semibold;
    w.at(field).access.value_text = "hello";
    w.at(field).style.fg = {1, 0, 0, 1};
    w.at(field).style.bg = {0, 0, 1, 1};
    auto [run, defaults] = attrs(field, 2, start, end);
    // Colour channels go from 0..1 to 0..65535, so the red ink reads 65535,0,0 and the blue fill
    // 0,0,65535.
    EXPECT_EQ(run, (Attrs{{"family-name", "Inter Variable"},
                          {"size", "12"},
                          {"weight", "600"},
                          {"style", "normal"},
                          {"underline", "none"},
                          {"strikethrough", "false"},
                          {"fg-color", "65535,0,0"},
                          {"bg-color", "0,0,65535"}}));
    EXPECT_EQ(run, defaults) << "a field is in one style";
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);

    // "plain bold" with "bold" in bold, then "code" as code, in half-transparent black ink on
    // the window's white.
    Document doc = document_make("plain bold\ncode");
    // A run's end is a byte offset within its own block, not included in the run, and a run starts
    // where the one before it ended: "plain " is 0 to 6 and "bold" is 6 to 10.
    doc.blocks[0].runs = {{.end = 6}, {.end = 10, .attrs = attr_bit(Attr::Bold) | attr_bit(Attr::Italic)}};
    doc.blocks[1].runs = {{.end = 4, .attrs = attr_bit(Attr::Code)}};
    w.role(area, Role::Text_Input);
    Text_Area_State& as = text_areas(ui.tree).areas[area];
    as.doc = &doc;
    as.size = 20;
    as.ink = {0, 0, 0, 0.5f};
    // The area has no fill of its own, so the window's colour must be known both for the reported
    // background and for working out the half-transparent ink.
    ui.tree.theme.color.bg = {1, 1, 1, 1};
    w.at(area).access.value_text = "plain bold\ncode";
    std::tie(run, defaults) = attrs(area, 1, start, end);
    EXPECT_EQ(run, defaults);
    EXPECT_EQ(run["size"], "15");
    EXPECT_EQ(run["bg-color"], "65535,65535,65535") << "the window behind the unfilled area";
    // 48316 is 188 × 257, that is 188 of 255 widened to 16 bits: half the light of white, encoded
    // as sRGB. Mixing the encoded values directly would give a number near 32768.
    EXPECT_EQ(run["fg-color"], "48316,48316,48316") << "the ink as it shows, half over white";
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 6);
    std::tie(run, defaults) = attrs(area, 7, start, end);
    EXPECT_EQ(run["weight"], "700");
    EXPECT_EQ(run["style"], "italic");
    EXPECT_EQ(defaults["weight"], "400");
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 10);
    // Byte 10 is the line feed, which belongs to no run of either block. It gets a range of its
    // own, 10 to 11, in the default style.
    std::tie(run, defaults) = attrs(area, 10, start, end);
    EXPECT_EQ(run, defaults) << "the line feed between blocks";
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 11);
    // The second block starts at flat offset 11, so its run of 0 to 4 is reported as 11 to 15.
    std::tie(run, defaults) = attrs(area, 12, start, end);
    EXPECT_EQ(run["family-name"], "JetBrains Mono");
    EXPECT_EQ(start, 11);
    EXPECT_EQ(end, 15);
    as.doc = nullptr;  // the area lets go before the document does
}

TEST(A11y_Objects, flat_offsets_of_a_document) {
    // Three blocks, "ab", an empty one and "cde", starting at flat offsets 0, 3 and 4 with one
    // line feed between neighbours. The whole text is 7 bytes long.
    Document doc = document_make("ab\n\ncde");
    struct Case {
        std::int64_t block, off, flat;
    };
    // Offsets are held inside their block: 9 in "ab" gives 2, and -4 in "cde" gives its start, 4.
    // A block outside the document gives the end, 7, for -1 just as for 3. The first element
    // spells out its type because the list's type is deduced from it.
    for (Case c : {Case{0, 0, 0}, {0, 2, 2}, {0, 9, 2}, {1, 0, 3}, {2, 1, 5}, {2, -4, 4}, {3, 0, 7}, {-1, 0, 7}}) {
        EXPECT_EQ(document_flat_off(doc, c.block, c.off), c.flat) << c.block << ":" << c.off;
    }
    struct Back {
        std::int64_t flat;
        Pos pos;
    };
    // The way back holds flat offsets to the text: -3 gives the start and 40 the end. Offset 3 is
    // the one place inside the empty block.
    for (Back b : {Back{-3, {0, 0}}, {2, {0, 2}}, {3, {1, 0}}, {4, {2, 0}}, {7, {2, 3}}, {40, {2, 3}}})
        EXPECT_EQ(document_pos_at(doc, b.flat), b.pos) << b.flat;
    // A document with no blocks has to answer too, with offset 0 and position {0, 0}, and not look
    // up a block that is not there.
    Document none;
    EXPECT_EQ(document_flat_off(none, 0, 3), 0);
    EXPECT_EQ(document_pos_at(none, 3), (Pos{0, 0}));
}

TEST(A11y_Objects, a_reader_clicks_and_focuses_but_not_behind_a_modal_dialog) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node ok = vt::leaf(ui);
    Node off = vt::leaf(ui);
    w.scene.done();
    w.role(ok, Role::Button, "OK");
    w.at(ok).set(Node_Flag::Focusable);
    w.role(off, Role::Button, "Off");
    w.at(off).set(Node_Flag::Disabled);
    // The numbers tell the buttons apart in what take returns. take also empties the queue, so an
    // empty result after a request means that this request sent nothing.
    clickable(ui, ok, {.on_click = m(1)});
    clickable(ui, off, {.on_click = m(2)});
    Node dialog = w.overlay_child(Role::Dialog, "Sure?");
    // This button is the dialog's sibling under the overlay, not its child, and its click is still
    // expected to go through while the dialog is modal.
    Node yes = w.overlay_child(Role::Button, "Yes");
    clickable(ui, yes, {.on_click = m(3)});

    EXPECT_TRUE(atspi_do_action(nullptr, w.id(ok)));
    EXPECT_EQ(take(ui), std::vector<int>{1});
    EXPECT_EQ(w.slot.acts.wakes, 1);
    EXPECT_FALSE(atspi_do_action(nullptr, w.id(off)));
    EXPECT_TRUE(take(ui).empty());
    EXPECT_FALSE(atspi_do_action(nullptr, a11y_window_id(0)));

    // Set after the first click has worked, so the same button shows both sides: the modal dialog
    // alone is what turns the second request away.
    w.scene.in().modal = dialog;
    EXPECT_FALSE(atspi_do_action(nullptr, w.id(ok))) << "behind the dialog";
    EXPECT_TRUE(take(ui).empty());
    EXPECT_TRUE(atspi_do_action(nullptr, w.id(yes)));
    EXPECT_EQ(take(ui), std::vector<int>{3});
    EXPECT_TRUE(atspi_grab_focus(nullptr, w.id(ok))) << "focus is not held back by the dialog";
    EXPECT_EQ(ui.tree.focus, ok);
    EXPECT_EQ(w.slot.acts.seen.back(), (std::pair{ok, A11y_Act::Focus}));
    EXPECT_TRUE(has(info(w.id(ok)), atspi::State::Focused));
    EXPECT_FALSE(atspi_grab_focus(nullptr, w.id(off)));
    int wakes = w.slot.acts.wakes;
    // a11y_act takes a window number, not an id. The rig lists window 0 only, so 1 is refused
    // before the window is woken.
    EXPECT_FALSE(a11y_act(1, ok, A11y_Act::Click)) << "no such window";
    EXPECT_EQ(w.slot.acts.wakes, wakes);
}

namespace {

// Turns a slider's new value into a message, so that take shows which value was sent. The fraction
// is cut off, so the values a test expects should be whole.
Msg value_msg(const Ev<float>& e) {
    return Msg{int(e.value)};
}

}  // namespace

TEST(A11y_Objects, terminals_toggles_items_and_focus_as_one_rule_each) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node term = vt::leaf(ui);
    Node toggle = vt::leaf(ui);
    Node list = vt::group(ui);
    Node row = vt::leaf(ui);
    Node other = vt::leaf(ui);
    end(ui);
    Node search = vt::leaf(ui);
    Node hit = vt::leaf(ui);
    w.scene.done();
    // A terminal offers its screen as text and no value, whatever its record holds.
    w.role(term, Role::Terminal, "Shell");
    ui.tree.terminals[term] = Term_State{};
    w.at(term).access.has_value = true;
    w.at(term).access.value_text = "$ ls";
    atspi::Node_Info ti = info(w.id(term));
    EXPECT_TRUE(ti.has_text);
    EXPECT_FALSE(ti.has_value);

    // A toggle that is on is checked, whatever its widget calls it.
    w.role(toggle, Role::Toggle_Button, "Shuffle");
    w.at(toggle).access.states = sbit(A11y_State::Pressed);
    // The widget stores Pressed, and a reader gets Checked in its place, not both, so an on toggle
    // is not also reported as held down.
    EXPECT_TRUE(has(info(w.id(toggle)), atspi::State::Checked));
    EXPECT_FALSE(has(info(w.id(toggle)), atspi::State::Pressed));
    EXPECT_TRUE(has(info(w.id(toggle)), atspi::State::Checkable));

    // A list's rows can be selected; a focusable list's rows can take its focus, and the
    // active row holds it.
    w.role(list, Role::List, "Files");
    w.role(row, Role::List_Item, "a.txt");
    w.role(other, Role::List_Item, "b.txt");
    EXPECT_TRUE(has(info(w.id(row)), atspi::State::Selectable));
    // Rows are Selectable through their list's role alone, but Focusable only once the list itself
    // can take the focus. Checking before and after the flag is set keeps the two rules apart.
    EXPECT_FALSE(has(info(w.id(row)), atspi::State::Focusable));
    w.at(list).set(Node_Flag::Focusable);
    w.at(list).access.active = row;
    set_focus(ui.tree, list, false);
    EXPECT_TRUE(has(info(w.id(row)), atspi::State::Focusable));
    EXPECT_TRUE(has(info(w.id(row)), atspi::State::Focused));
    EXPECT_FALSE(has(info(w.id(list)), atspi::State::Focused)) << "one focused node: the row, the list its parent";
    EXPECT_FALSE(has(info(w.id(other)), atspi::State::Focused));

    // A search box's highlighted result is selected, not a second focus.
    w.role(search, Role::Search_Box, "Search");
    w.role(hit, Role::List_Item, "Result");
    w.at(search).set(Node_Flag::Focusable);
    // The result is not a child of the search box. active links the two across the tree, and the
    // search box keeps the focus, unlike the list above, which hands it to its row.
    w.at(search).access.active = hit;
    set_focus(ui.tree, search, false);
    EXPECT_TRUE(has(info(w.id(search)), atspi::State::Focused));
    EXPECT_FALSE(has(info(w.id(hit)), atspi::State::Focused));
    EXPECT_TRUE(has(info(w.id(hit)), atspi::State::Selected));

    // Only the window with the keyboard has a focused object.
    a11y_books().windows[0].active = false;
    EXPECT_FALSE(has(info(w.id(search)), atspi::State::Focused));
}

// A table of rows is read through its cells: the cursor's row gives its first cell the
// focus, the cells of a selected row are selected, and the table finds each cell by its row
// and column under its column's header.
TEST(A11y_Objects, a_tables_rows_are_read_through_their_cells) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node table = vt::group(ui);
    Node header = vt::group(ui);
    // Declarators in one declaration are evaluated from left to right, so h0 is built before h1.
    // The cells below rely on the same order for their column numbers.
    Node h0 = vt::leaf(ui), h1 = vt::leaf(ui);
    end(ui);
    Node r0 = vt::group(ui);
    Node c00 = vt::leaf(ui), c01 = vt::leaf(ui);
    end(ui);
    Node r1 = vt::group(ui);
    Node c10 = vt::leaf(ui), c11 = vt::leaf(ui);
    end(ui);
    end(ui);
    Node grid = vt::group(ui);
    Node key = vt::leaf(ui);
    end(ui);
    w.scene.done();
    w.role(table, Role::Table, "Files");
    w.role(header, Role::Row, "Header");
    w.role(h0, Role::Column_Header, "Name");
    w.role(h1, Role::Column_Header, "Size");
    w.role(r0, Role::Row, "a.txt");
    w.role(c00, Role::Cell, "a.txt");
    w.role(c01, Role::Cell, "1 KB");
    w.role(r1, Role::Row, "b.txt");
    w.role(c10, Role::Cell, "b.txt");
    w.role(c11, Role::Cell, "2 KB");
    w.role(grid, Role::Table, "Emoji");
    w.role(key, Role::Button, "Smile");
    w.at(table).set(Node_Flag::Focusable);
    // The cursor and the selection are both set on the row, as the table keeps them. The checks
    // below show them passed on to the cells: the focus to c10, the first one, and Selected to
    // both.
    w.at(table).access.active = r1;
    w.at(r1).access.states = sbit(A11y_State::Selected);
    set_focus(ui.tree, table, false);

    const atspi::Node_Info t = info(w.id(table));
    EXPECT_TRUE(t.has_table);
    EXPECT_EQ(t.table_rows, 2) << "the header row is no row";
    EXPECT_EQ(t.table_columns, 2);
    // The second table has a button straight inside it and no rows, so it must not claim to be a
    // table whose cells can be looked up.
    EXPECT_FALSE(info(w.id(grid)).has_table) << "a grid of controls without rows";

    EXPECT_TRUE(has(info(w.id(c10)), atspi::State::Focused));
    EXPECT_FALSE(has(info(w.id(r1)), atspi::State::Focused));
    EXPECT_FALSE(has(info(w.id(table)), atspi::State::Focused));
    for (Node row : {r0, r1}) {
        EXPECT_FALSE(has(info(w.id(row)), atspi::State::Selectable)) << "its cells are the items";
        EXPECT_FALSE(has(info(w.id(row)), atspi::State::Focusable));
    }
    EXPECT_TRUE(has(info(w.id(c00)), atspi::State::Selectable));
    EXPECT_TRUE(has(info(w.id(c00)), atspi::State::Focusable));
    EXPECT_TRUE(has(info(w.id(c11)), atspi::State::Selected));
    EXPECT_FALSE(has(info(w.id(c01)), atspi::State::Selected));

    struct Place {
        Node cell;
        int row, column;
    };
    // Checked in both directions: the cell gives its row and column, and the table finds the same
    // cell from them. Rows are counted without the header, so r0 is row 0.
    for (const Place& p : {Place{c00, 0, 0}, Place{c01, 0, 1}, Place{c10, 1, 0}, Place{c11, 1, 1}}) {
        const atspi::Node_Info c = info(w.id(p.cell));
        EXPECT_TRUE(c.has_table_cell);
        EXPECT_EQ(c.cell_table, w.id(table));
        EXPECT_EQ(c.cell_row, p.row);
        EXPECT_EQ(c.cell_column, p.column);
        std::uint64_t at = 0;
        EXPECT_TRUE(atspi_cell_at(nullptr, w.id(table), p.row, p.column, at));
        EXPECT_EQ(at, w.id(p.cell));
    }
    EXPECT_FALSE(info(w.id(h0)).has_table_cell);
    std::uint64_t at = 0;
    // Two rows and two columns end at index 1, so 2 is the first that must be refused, once as a
    // row and once as a column.
    EXPECT_FALSE(atspi_cell_at(nullptr, w.id(table), 2, 0, at));
    EXPECT_FALSE(atspi_cell_at(nullptr, w.id(table), 0, 2, at));
    EXPECT_FALSE(atspi_cell_at(nullptr, w.id(c00), 0, 0, at)) << "a cell is no table";
    EXPECT_TRUE(atspi_column_header(nullptr, w.id(table), 1, at));
    EXPECT_EQ(at, w.id(h1));
    EXPECT_FALSE(atspi_column_header(nullptr, w.id(table), 2, at));
    // Selected rows use the same numbering as the cells, so r1 is row 1 although it is the table's
    // third child.
    EXPECT_EQ(atspi_selected_rows(nullptr, w.id(table)), std::vector<int>{1});
}

TEST(A11y_Objects, a_reader_sets_a_sliders_value_as_its_keys_would_and_nothing_else) {
    Window_Rig w;
    Ui& ui = w.ui();
    // Built with the real widget, because a reader's value goes through the slider's own rules and
    // its handler. Each accepted request therefore shows up as a message with the value that was
    // really set.
    Node volume = slider(ui, 100, 0, 100, handler_fn(value_msg), {.step = 5, .label = "Volume"});
    Node bar = vt::leaf(ui);
    w.scene.done();
    w.role(bar, Role::Progress, "Copying");
    w.at(bar).access.has_value = true;
    EXPECT_TRUE(atspi_set_value(nullptr, w.id(volume), 52));
    // With steps of 5 from 0, 52 lies 10.4 steps up and goes to the nearest, 10 × 5 = 50.
    EXPECT_EQ(take(ui), std::vector<int>{50}) << "put on the step";
    EXPECT_EQ(w.slot.acts.seen.back().second, A11y_Act::Changed);
    // Outside the range: held to its ends, as the keys hold it.
    EXPECT_TRUE(atspi_set_value(nullptr, w.id(volume), 250));
    EXPECT_EQ(take(ui), std::vector<int>{100});
    EXPECT_TRUE(atspi_set_value(nullptr, w.id(volume), -1));
    EXPECT_EQ(take(ui), std::vector<int>{0});
    // NaN compares false with both ends, so holding it to the range would not catch it. It has to
    // be refused before a message is sent.
    EXPECT_FALSE(atspi_set_value(nullptr, w.id(volume), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(take(ui).empty());
    EXPECT_FALSE(atspi_set_value(nullptr, w.id(bar), 10)) << "a progress bar's value is not the reader's to set";
    w.at(volume).set(Node_Flag::Disabled);
    EXPECT_FALSE(atspi_set_value(nullptr, w.id(volume), 10));
    EXPECT_TRUE(take(ui).empty());
}

TEST(A11y_Objects, a_fields_characters_have_boxes_along_its_line) {
    Window_Rig w;
    Ui& ui = w.ui();
    Text words = text_make("abc");
    Node field = text_input(ui, {.value = &words, .label = "Words"});
    w.scene.done();
    // The field covers x 10 to 160 and y 20 to 50. The bounds below come from these numbers, since
    // the exact boxes depend on the font and the padding.
    place(ui, field, {10, 20, 150, 30});
    std::int32_t a[4] = {}, b[4] = {}, end[4] = {};
    ASSERT_TRUE(atspi_char_box(nullptr, w.id(field), 0, a));
    ASSERT_TRUE(atspi_char_box(nullptr, w.id(field), 1, b));
    ASSERT_TRUE(atspi_char_box(nullptr, w.id(field), 3, end));
    EXPECT_GE(a[0], 10);
    EXPECT_GT(a[2], 0);
    EXPECT_GT(a[3], 0);
    EXPECT_GE(a[1], 20);
    EXPECT_LE(a[1] + a[3], 50) << "inside the field";
    EXPECT_GT(b[0], a[0]) << "the second character after the first";
    EXPECT_EQ(end[2], 0) << "at the end: where the caret stands";
    // The one unit of slack allows for boxes being whole numbers, where the left edge and the
    // width can round differently.
    EXPECT_GE(end[0], b[0] + b[2] - 1);
    EXPECT_FALSE(atspi_char_box(nullptr, a11y_node_id(5, field), 0, a)) << "no such window";
    // And back: the character under a point of its box, its left half and its right.
    for (int byte : {0, 1, 2}) {
        std::int32_t box[4] = {};
        ASSERT_TRUE(atspi_char_box(nullptr, w.id(field), byte, box));
        // The left edge, the middle and the last unit of the box must all give the same character.
        // The question is which character is under the point, not which gap is nearest, so the
        // right half does not go to the next one.
        for (std::int32_t x : {box[0], box[0] + box[2] / 2, box[0] + box[2] - 1}) {
            int got = -1;
            EXPECT_TRUE(atspi_offset_at(nullptr, w.id(field), x, box[1] + box[3] / 2, got)) << byte << " at " << x;
            EXPECT_EQ(got, byte) << "at " << x;
        }
    }
    int got = -1;
    EXPECT_FALSE(atspi_offset_at(nullptr, w.id(field), end[0] + 20, end[1] + 2, got)) << "past the text";
    EXPECT_FALSE(atspi_offset_at(nullptr, w.id(field), 5, 25, got)) << "outside the field";
}
}  // namespace objects_test

namespace objects_test {

TEST(A11y_Objects, a_page_its_program_draws_reads_as_text_with_boxes_and_a_caret) {
    Window_Rig w;
    Ui& ui = w.ui();
    Node page = vt::leaf(ui);
    w.scene.done();
    w.role(page, Role::Page, "Page 1");
    place(ui, page, {100, 50, 600, 800});
    EXPECT_FALSE(info(w.id(page)).has_text) << "no text until the program gives one";
    // "Hé x": four letters, "é" two bytes; boxes in points, shown at twice their size.
    const std::string text = "Hé x";
    // The byte at which each letter starts: "é" covers bytes 1 and 2, so the space is at 3 and "x"
    // at 4, in a text of 5 bytes.
    const std::int32_t at[] = {0, 1, 3, 4};
    // Boxes are given as left, top, right and bottom. The page adds its own corner after scaling:
    // the first letter starts at 100 + 10 × 2 = 120 and 50 + 20 × 2 = 90, and is 6 × 2 = 12 wide
    // and 10 × 2 = 20 high.
    const std::array<float, 4> boxes[] = {{10, 20, 16, 30}, {16, 20, 22, 30}, {22, 20, 25, 30}, {25, 20, 31, 30}};
    read_text(ui.tree, page, {.text = text, .at = at, .boxes = boxes, .scale = 2});
    atspi::Node_Info n = info(w.id(page));
    EXPECT_EQ(n.role, 84u);
    EXPECT_TRUE(n.has_text);
    atspi::Text_Info t;
    ASSERT_TRUE(atspi_text(nullptr, w.id(page), t));
    EXPECT_EQ(t.text, text);
    EXPECT_EQ(t.caret, 0);

    struct Box_Case {
        int byte;
        std::array<std::int32_t, 4> box;
    };
    // Byte 5 is the end of the text, so the box has no width and stands at the last letter's right
    // edge, 100 + 31 × 2 = 162. A byte past the end, 99, is answered the same way.
    const Box_Case cases[] = {
        {0, {120, 90, 12, 20}},  // the first letter: its box, scaled, inside the page
        {2, {132, 90, 12, 20}},  // a byte inside "é": that letter
        {4, {150, 90, 12, 20}},
        {5, {162, 90, 0, 20}},   // the end: where the caret stands after the last letter
        {99, {162, 90, 0, 20}},
    };
    for (const Box_Case& c : cases) {
        std::int32_t got[4] = {};
        ASSERT_TRUE(atspi_char_box(nullptr, w.id(page), c.byte, got)) << c.byte;
        EXPECT_EQ((std::array<std::int32_t, 4>{got[0], got[1], got[2], got[3]}), c.box) << "byte " << c.byte;
    }

    // And back: the letter under a point of its box; none between or outside the letters.
    const std::pair<std::array<std::int32_t, 2>, int> points[] = {{{121, 91}, 0}, {{143, 109}, 1}, {{150, 100}, 4},
                                                                  {{161, 95}, 4}, {{163, 95}, -1}, {{120, 85}, -1}};
    // A box includes its left and top edges but not its right and bottom ones: x = 150 is already
    // "x" and not the space before it. A refused point leaves got at the -1 set for this round.
    for (const auto& [p, byte] : points) {
        int got = -1;
        EXPECT_EQ(atspi_offset_at(nullptr, w.id(page), p[0], p[1], got), byte >= 0) << p[0] << ", " << p[1];
        EXPECT_EQ(got, byte) << p[0] << ", " << p[1];
    }

    // A reader moves the caret to a letter's start; the program's next build keeps it.
    ASSERT_TRUE(atspi_set_caret(nullptr, w.id(page), 2));
    EXPECT_EQ(w.slot.acts.seen.back().second, A11y_Act::Caret_Moved);
    // Nothing is said of a caret in this build, so the one the reader set stays. Byte 2 lies
    // inside "é", which is why it is kept as 1, the letter's start.
    read_text(ui.tree, page, {.text = text, .at = at, .boxes = boxes, .scale = 2});
    ASSERT_TRUE(atspi_text(nullptr, w.id(page), t));
    EXPECT_EQ(t.caret, 1);
    EXPECT_EQ(t.sel_start, t.sel_end);
    // A selection the program makes on the page is the text's.
    read_text(ui.tree, page, {.text = text, .at = at, .boxes = boxes, .scale = 2, .caret = 4, .anchor = 1});
    ASSERT_TRUE(atspi_text(nullptr, w.id(page), t));
    EXPECT_EQ(t.caret, 4);
    EXPECT_EQ(t.sel_start, 1);
    EXPECT_EQ(t.sel_end, 4);
    // A shorter text takes the caret back inside it.
    read_text(ui.tree, page, {.text = "H", .at = std::span(at, 1), .boxes = std::span(boxes, 1), .scale = 2});
    ASSERT_TRUE(atspi_text(nullptr, w.id(page), t));
    // The caret stood at 4 and is held to the new text's end, 1. The anchor at 1 still fits, so
    // nothing stays selected.
    EXPECT_EQ(t.caret, 1);
    EXPECT_EQ(t.sel_start, 1);
}

// The told form has three parts split by semicolons, with the first two left empty. The modifiers
// come in a fixed order whatever was drawn: "Ctrl+Shift+Z" puts <Shift> first. Letters become
// lower case, and signs and keys with a space in their name get a name that can stand in the
// string.
TEST(A11y_Objects, a_menu_rows_shortcut_is_told_in_the_form_of_gtk_accelerators) {
    struct Case {
        std::string_view drawn, told;
    };
    const Case cases[] = {
        {"Ctrl+N", ";;<Control>n"},
        {"Ctrl+Shift+Z", ";;<Shift><Control>z"},
        {"Alt+Super+1", ";;<Alt><Super>1"},
        {"F2", ";;F2"},
        {"Delete", ";;Delete"},
        {"Space", ";;space"},
        {"Ctrl+Return", ";;<Control>Return"},
        {"Ctrl+-", ";;<Control>minus"},
        {"Ctrl+\u2212", ";;<Control>minus"},  // the minus sign a menu draws
        {"Ctrl+Page Down", ";;<Control>Page_Down"},
        {"Ctrl+", ";;<Control>equal"},  // a lone "+" is the key itself
        {"Ctrl+Banana", ""},
        {"", ""},
    };
    // A key with no known name gives an empty string even when its modifier is known:
    // "Ctrl+Banana" is told as nothing, not as a bare <Control>.
    for (const Case& c : cases) EXPECT_EQ(a11y_key_binding(c.drawn), c.told) << c.drawn;
}

}  // namespace objects_test
