// Edit actions and programmatic access: which actions an Edit menu offers for areas and
// fields, applying them, selections, reveals, text put into fields and cluster counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "veska/testing/field_helpers.hpp"
#include "veska/testing/text_area_helpers.hpp"
#include "veska/widgets/editor_actions.hpp"

using namespace vt;

namespace {

// The tree stores the address of the Clip, not a copy, so a test can change `types` or read `text`
// later and the next call through the tree sees it. The Clip has to stay alive for as long as the
// tree uses its clipboard.
void attach(Ui& ui, Clip& c) {
    ui.tree.clipboard = {.user = &c, .get = clip_get, .set = clip_set, .types = clip_types};
}

// A field holding `text`, with a clipboard of text.
std::unique_ptr<Field> field(std::string_view text, bool password = false) {
    // The value and the clipboard types are filled in before build(), so the first build already
    // sees both.
    auto f = std::make_unique<Field>(std::pmr::get_default_resource(), Text_Input_Options{.password = password});
    text_set(f->value, text);
    f->clip.types = {"text/plain;charset=utf-8"};
    f->build();
    return f;
}

// Folds the actions into one bit mask, so that EXPECT_EQ compares whole sets: an action too many
// fails a test just as a missing one does. Naming an action twice changes nothing, because the
// bits are or-ed.
Editor_Actions all_of(std::initializer_list<Editor_Action> as) {
    Editor_Actions out = 0;
    for (Editor_Action a : as) out |= action_bit(a);
    return out;
}

}  // namespace

TEST(Editor_Actions, OfferedForTextAreas) {
    using enum Editor_Action;
    Area_Fixture f("hello world");
    Clip clip;
    clip.types = {"text/plain;charset=utf-8"};
    attach(f.ui, clip);
    Text_Area_State& s = f.s();
    s.anchor = {0, 0};
    s.caret = {0, 5};
    EXPECT_EQ(editor_actions(f.ui, f.n), all_of({Cut, Copy, Select_All, Paste}));
    // Read-only takes away the two actions that would change the text, Cut and Paste. Copy and
    // Select_All stay.
    s.readonly = true;
    EXPECT_EQ(editor_actions(f.ui, f.n), all_of({Copy, Select_All}));
    s.readonly = false;
    EXPECT_TRUE(editor_action(f.ui, f.n, Cut));
    EXPECT_EQ(clip.text, "hello");
    EXPECT_EQ(f.text(), " world");
    // The cut leaves no selection, so Cut and Copy are gone from the set, while Undo appears
    // because there is now an edit to take back.
    EXPECT_EQ(editor_actions(f.ui, f.n), all_of({Select_All, Paste, Undo}));
    EXPECT_TRUE(editor_action(f.ui, f.n, Undo));
    EXPECT_EQ(f.text(), "hello world");
    // Only the Redo bit is tested, so this line says nothing about the selection that Undo leaves
    // behind.
    EXPECT_TRUE(editor_actions(f.ui, f.n) & action_bit(Redo));
    // An empty area offers nothing to copy or select; a clipboard of pictures nothing to paste.
    Area_Fixture e("");
    clip.types = {"image/png"};
    attach(e.ui, clip);
    EXPECT_EQ(editor_actions(e.ui, e.n), 0);
    EXPECT_FALSE(clipboard_has_text(e.ui));
    // The same Clip is still attached, so changing its types is enough. This type name counts as
    // text although it is not written as a MIME type.
    clip.types = {"UTF8_STRING"};
    EXPECT_TRUE(clipboard_has_text(e.ui));
    // A disabled area offers nothing and does nothing.
    f.opt.disabled = true;
    f.build();
    EXPECT_EQ(editor_actions(f.ui, f.n), 0);
    // Applying is refused as well as offering: a caller that skips editor_actions() still gets
    // false and no change.
    EXPECT_FALSE(editor_action(f.ui, f.n, Select_All));
}

TEST(Editor_Actions, OfferedForFields) {
    using enum Editor_Action;
    auto fp = field("hello");
    Field& f = *fp;
    // Field positions are byte offsets into one string. From 1 to 4 in "hello" is "ell", so Copy
    // puts "ell" on the clipboard and Cut leaves "h" + "o".
    f.s().anchor = 1;
    f.s().caret = 4;
    EXPECT_EQ(editor_actions(f.ui, f.n), all_of({Cut, Copy, Select_All, Paste}));
    EXPECT_TRUE(editor_action(f.ui, f.n, Copy));
    EXPECT_EQ(f.clip.text, "ell");
    EXPECT_TRUE(editor_action(f.ui, f.n, Cut));
    EXPECT_EQ(f.text(), "ho");
    EXPECT_TRUE(editor_actions(f.ui, f.n) & action_bit(Undo));
    EXPECT_TRUE(editor_action(f.ui, f.n, Select_All));
    EXPECT_EQ(f.s().anchor, 0);
    // Select_All ends at the length of the text after the cut, 2, not at the 5 bytes the field
    // began with.
    EXPECT_EQ(f.s().caret, 2);

    auto pwp = field("secret", true);
    Field& pw = *pwp;
    // All six bytes are selected, so a missing Cut or Copy comes from the password option and not
    // from an empty selection.
    pw.s().anchor = 0;
    pw.s().caret = 6;
    Editor_Actions a = editor_actions(pw.ui, pw.n);
    // Four bits are tested at once, and a single one of them set fails the line. Select_All and
    // Paste are left open here.
    EXPECT_FALSE(a & (action_bit(Cut) | action_bit(Copy) | action_bit(Undo) | action_bit(Redo)));
    EXPECT_FALSE(editor_action(pw.ui, pw.n, Copy));
    EXPECT_EQ(pw.clip.text, "");

    auto emp = field("");
    Field& empty = *emp;
    EXPECT_FALSE(editor_action(empty.ui, empty.n, Select_All));
}

TEST(Editor_Actions, SelectionsAndReveals) {
    Area_Fixture f(lines_of(10, "line"));
    Text_Area_State& s = f.s();
    // The caret stands before the anchor, as after a selection made backwards. editor_selection()
    // must still return the two in text order, {1, 2} then {3, 0}.
    s.caret = {1, 2};
    s.anchor = {3, 0};
    Editor_Selection sel = editor_selection(f.ui, f.n);
    ASSERT_TRUE(sel.found);
    EXPECT_EQ(sel.start, (Pos{1, 2}));
    EXPECT_EQ(sel.end, (Pos{3, 0}));
    EXPECT_FALSE(editor_selection(f.ui, Node{}).found);
    // The area becomes too low for its ten lines, so there is something to scroll. The node is
    // marked dirty so that lay() takes up the new size.
    f.size = {400, 60};
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    editor_reveal(f.ui.tree, f.n, Pos{99, 0}, Reveal_At::Nearest);
    f.lay();
    areas_after_layout(f.ui.tree);
    EXPECT_GT(f.scroll().offset.y, 0);
    EXPECT_EQ(s.caret, (Pos{1, 2}));  // revealing moves no caret
    // A code editor's control reveals in its area.
    f.scroll().offset.y = 0;
    editor_reveal(f.ui.tree, f.control(), Pos{9, 0}, Reveal_At::Nearest);
    EXPECT_TRUE(node_get(f.ui.tree, f.n)->has(Node_Flag::Dirty_Layout));
    f.lay();
    areas_after_layout(f.ui.tree);
    EXPECT_GT(f.scroll().offset.y, 0);
}

TEST(Editor_Actions, FieldsTakeSelectionsAndText) {
    auto fp = field("h\xC3\xA9llo");  // é is two bytes
    Field& f = *fp;
    // The text is 6 bytes: h at 0, é at 1 and 2, then l, l and o at 3 to 5. An end of 100 is
    // therefore clamped to 6, and offset 2 below falls inside é.
    text_input_set_selection(f.ui, f.n, 0, 100);
    EXPECT_EQ(f.s().anchor, 0);
    EXPECT_EQ(f.s().caret, 6);
    text_input_set_selection(f.ui, f.n, 2, 2);  // inside é: back to its start
    EXPECT_EQ(f.s().caret, 1);
    // Putting an empty string at an empty selection counts as success and leaves the text as it
    // was.
    EXPECT_TRUE(input_put(f.ui, f.n, "", false, false));
    EXPECT_EQ(f.text(), "h\xC3\xA9llo");
    // The whole text is selected, so the put replaces it. A single Undo then brings back the old
    // text, which shows that removal and insertion form one step.
    text_input_set_selection(f.ui, f.n, 0, 6);
    EXPECT_TRUE(input_put(f.ui, f.n, "new\nline", false, true));
    EXPECT_EQ(f.text(), "newline");  // cleaned for one line
    EXPECT_TRUE(editor_action(f.ui, f.n, Editor_Action::Undo));
    EXPECT_EQ(f.text(), "h\xC3\xA9llo");
    EXPECT_FALSE(input_put(f.ui, Node{}, "x", false, false));
}

TEST(Editor_Actions, GraphemeCounts) {
    struct Case {
        std::string_view text;
        std::int64_t count;
    };
    // A carriage return with its line feed is one cluster, so "a\r\n\r\nb" counts a, two line ends
    // and b: 4. A letter with a combining accent is also one. The flag's literal is split before
    // "c" because a hex escape takes every hex digit after it and would swallow the c.
    const Case cases[] = {
        {"", 0},
        {"hello", 5},
        {"\r\nx", 2},
        {"e\xCC\x81", 1},
        {"ab\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"
         "c",
         4},  // a flag is one cluster
        {"\xC3\xA9t\xC3\xA9", 3},
        {"a\r\n\r\nb", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(grapheme_count(c.text), c.count) << c.text;
}

namespace {

// Sends the event's value on unchanged as the message, so a test can read every part of the
// context from the queue.
Editor_Context context_msg(const Ev<Editor_Context>& e) {
    return e.value;
}

// The pointer leads into the newest message of the queue, so it must be fetched again once the
// queue is cleared or grows. An empty queue gives null.
const Editor_Context* last_context(Ui& ui) {
    return ui.msgs.empty() ? nullptr : msg_get<Editor_Context>(ui.msgs.back());
}

}  // namespace

TEST(Context_Key, AreasSendTheCaretWithAPointInsideThem) {
    Area_Fixture f(lines_of(40, "line of text"));
    f.opt.on_context = handler_fn(context_msg);
    f.size = {400, 80};
    f.build();
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    f.focus();
    Text_Area_State& s = f.s();
    // Caret and anchor are set together: equal positions mean no selection, hence in_selection is
    // false below.
    s.caret = s.anchor = {1, 4};
    ASSERT_TRUE(text_area_key(f.ui, Key::Menu, {}));
    const Editor_Context* c = last_context(f.ui);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pos, (Pos{1, 4}));
    EXPECT_FALSE(c->in_selection);
    Rect r = area_caret_rect(f.ui.tree, f.n, *node_get(f.ui.tree, f.n), s);
    EXPECT_FLOAT_EQ(c->at.x, r.x);
    // The menu point is the lower left corner of the caret, so the menu opens under the line and
    // does not cover it.
    EXPECT_FLOAT_EQ(c->at.y, r.y + r.h);
    // A caret scrolled out of view still opens the menu inside the area.
    s.caret = {35, 2};
    s.anchor = {35, 0};
    // Without this, last_context() could return the message of the first key and hide a second key
    // that sent nothing.
    f.ui.msgs.clear();
    ASSERT_TRUE(text_area_key(f.ui, Key::F10, Mods{Mod::Shift}));
    c = last_context(f.ui);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->in_selection);
    const Node_Data& d = *node_get(f.ui.tree, f.n);
    EXPECT_LE(c->at.y, d.abs.y + d.abs.h);
    EXPECT_GE(c->at.y, d.abs.y);
    // Without a handler the key goes on.
    f.opt.on_context = {};
    f.build();
    EXPECT_FALSE(text_area_key(f.ui, Key::Menu, {}));
}

TEST(Context_Key, FieldsSendTheCaretAtTheirFoot) {
    auto fp = field("hello world");
    Field& f = *fp;
    f.opts.on_context = handler_fn(context_msg);
    f.build();
    set_focus(f.ui.tree, f.n, false);
    f.s().caret = f.s().anchor = 3;
    ASSERT_TRUE(f.key(Key::Menu));
    const Editor_Context* c = last_context(f.ui);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pos, (Pos{0, 3}));
    EXPECT_FALSE(c->in_selection);
    const Node_Data& d = *node_get(f.ui.tree, f.n);
    // Here y is the foot of the whole field, not of the caret as in an area. Only x follows the
    // caret.
    EXPECT_FLOAT_EQ(c->at.y, d.abs.y + d.abs.h);
    EXPECT_FLOAT_EQ(c->at.x, input_caret_rect(f.ui.tree, d, f.s()).x);
    // A disabled field gets nothing.
    f.opts.disabled = true;
    f.build();
    f.ui.msgs.clear();
    // The function is called directly, so the refusal is shown to be its own and not that of the
    // key dispatch before it.
    EXPECT_FALSE(input_context_key(f.ui, f.n, *node_get(f.ui.tree, f.n), f.s()));
    EXPECT_TRUE(f.ui.msgs.empty());
}

// No widget takes the key: the nearest ancestor with a context message gets it, the menu
// point at the focused node's foot, unless that ancestor is disabled.
TEST(Context_Key, AncestorsWithAContextMessageTakeTheKey) {
    struct Ancestor_Menu {
        int which = 0;
    };
    Ui ui;
    Tree& t = ui.tree;
    auto child_of = [&](Node parent) {
        Node c = node_new(t, Kind_Tag::Box, std::source_location::current());
        node_insert_before(t, parent, c, no_node);
        return c;
    };
    Node outer = child_of(t.root), inner = child_of(outer), leaf = child_of(inner);
    // No layout runs in this test, so the rectangle is set by hand. Its foot is y 20 + height 40 =
    // 60 at x 10, the point expected in action_at.
    node_get(t, leaf)->abs = {10, 20, 30, 40};
    Input_State& in = input_of(ui);
    in.context_msgs[outer] = box_msg(Ancestor_Menu{1});
    EXPECT_FALSE(focused_key(ui, Key::Menu, {})) << "nothing focused";
    set_focus(t, leaf, false);
    ASSERT_TRUE(focused_key(ui, Key::Menu, {}));
    ASSERT_EQ(ui.msgs.size(), 1u);
    EXPECT_EQ(msg_get<Ancestor_Menu>(ui.msgs.back())->which, 1);
    EXPECT_EQ(in.action_at, (Vec2{10, 60}));
    in.context_msgs[inner] = box_msg(Ancestor_Menu{2});
    ASSERT_TRUE(focused_key(ui, Key::F10, Mods{Mod::Shift}));
    EXPECT_EQ(msg_get<Ancestor_Menu>(ui.msgs.back())->which, 2) << "the nearest one";
    // The outer box still has its message and is enabled. A false result with the queue still at 2
    // shows that the walk ends at the disabled box instead of passing over it.
    node_get(t, inner)->set(Node_Flag::Disabled);
    EXPECT_FALSE(focused_key(ui, Key::Menu, {})) << "a disabled ancestor stops the walk";
    EXPECT_EQ(ui.msgs.size(), 2u);
}
