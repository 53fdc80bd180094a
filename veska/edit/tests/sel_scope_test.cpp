// Selection scopes over text areas: a press in one view dragged into another selects
// everything between, in either direction; Ctrl+A twice, Ctrl+C and Escape; hidden views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/edit/sel_scope.hpp"
#include "veska/edit/tests/view_test_msgs.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;
using view_test::copied;
using view_test::clip_set;

namespace {

// A scope of four text areas, the third hidden unless `show_third`; 8 pixels a character
// and 20 pixels a line without a text engine.
struct Scope_Fixture {
    Ui ui;
    Document docs[4] = {document_make("first view"), document_make("two\nlines"), document_make("hidden"),
                        document_make("last one")};
    Node scope{}, area[4]{};
    bool hide_third = true;
    // Copies go through the shared `copied` string, so it is cleared here; otherwise text left by
    // an earlier test could satisfy a later expectation.
    explicit Scope_Fixture(bool hide = true) : hide_third(hide) {
        copied.clear();
        ui.tree.clipboard = {.user = nullptr, .set = clip_set};
        build();
        build();
    }
    // Runs one whole frame: declare the tree, finish it, lay it out at 400 by 400. `hide_third`
    // and `readonly` are written again on each run. The layout has to come last, because `at`
    // reads the absolute positions it leaves in the nodes.
    void build() {
        build_begin(ui);
        scope = container(ui, {.axis = Axis::Column, .width = 300}, 7);
        sel_scope(ui, scope);
        for (int i = 0; i < 4; ++i) {
            Area_Options o{.width = 300, .key = std::uint64_t(i + 1), .def_min_lines = 1, .size = 16};
            area[i] = area_build(ui, &docs[i], o);
            if (Node_Data* d = node_get(ui.tree, area[i])) d->put(Node_Flag::Hidden, i == 2 && hide_third);
            area_state(ui.tree, area[i])->readonly = true;
        }
        end(ui);
        build_finish(ui);
        layout(ui, {400, 400});
    }
    Text_Area_State& s(int i) { return *area_state(ui.tree, area[i]); }
    // The window point of a flat position on the first line of view i.
    Vec2 at(int i, std::int64_t off, std::int64_t line = 0) {
        // Lands one pixel inside the character cell and five below the line's top, so the nearest
        // caret position is `off` itself. For `at(0, 6)` that is 6 * 8 + 1 = 49 pixels right of
        // the text's left edge.
        const Node_Data& d = *node_get(ui.tree, area[i]);
        return {d.abs.x + d.layout.padding[3] + float(off) * 8 + 1,
                d.abs.y + d.layout.padding[0] + float(line) * 20 + 5};
    }
    // The modifiers are stored before the button goes down, since the press reads them from the
    // input state. The default of none also drops a Shift left by an earlier press.
    void press(Vec2 p, Mods mods = {}) {
        input_of(ui).key_mods = mods;
        pointer_move(ui, p, true);
        pointer_button(ui, Mouse_Button::Left, true, p);
    }
    void drag(Vec2 p) { pointer_move(ui, p, true); }
    void release(Vec2 p) { pointer_button(ui, Mouse_Button::Left, false, p); }
    Sel_Range range(int i) { return sel_own_range(ui, area[i]); }
    bool key(Key k, Mods m) { return sel_scope_key(ui, k, m); }
};

}  // namespace

namespace veska {
// Both operators sit in `veska` because the gtest templates find them by argument lookup. Expected
// values are written high end first: `Sel_Range{8, 6}` covers 6 up to 8 and prints as [6, 8].
bool operator==(Sel_Range a, Sel_Range b) {
    return a.high == b.high && a.low == b.low;
}
std::ostream& operator<<(std::ostream& o, Sel_Range r) {
    return o << "[" << r.low << ", " << r.high << "]";
}
}  // namespace veska

TEST(Sel_Scope, ADragAcrossViewsSelectsEverythingBetweenInEitherDirection) {
    Scope_Fixture f;
    ASSERT_EQ(sel_span(f.ui, f.area[1]), 9) << "two blocks: their bytes and one between";
    f.press(f.at(0, 6));
    f.drag(f.at(0, 8));
    EXPECT_EQ(f.range(0), (Sel_Range{8, 6})) << "inside the view where it began the view selects";
    f.drag(f.at(3, 2));
    EXPECT_EQ(f.range(0), (Sel_Range{10, 6}));
    EXPECT_EQ(f.range(1), (Sel_Range{9, 0})) << "a view between is selected whole";
    EXPECT_EQ(f.range(2), (Sel_Range{0, 0})) << "a hidden view is skipped";
    EXPECT_EQ(f.range(3), (Sel_Range{2, 0}));
    f.drag(f.at(0, 2));  // back into the first view, before where it began
    EXPECT_EQ(f.range(0), (Sel_Range{6, 2}));
    EXPECT_EQ(f.s(0).anchor, (Pos{0, 6})) << "the direction is kept";
    EXPECT_EQ(f.range(1), (Sel_Range{0, 0}));
    EXPECT_EQ(f.range(3), (Sel_Range{0, 0}));
    // The second line of "two\nlines" starts at flat position 3 + 1 = 4, so one character into it
    // is 5.
    f.drag(f.at(1, 1, 1));
    f.release(f.at(1, 1, 1));
    EXPECT_EQ(f.range(1), (Sel_Range{5, 0})) << "into the second line of the second view";
    EXPECT_TRUE(sel_scope_spans(f.ui, f.scope));
    // The scope's keys work from the focused view, here the one the drag ended in. The copy leaves
    // the selection standing, which is why the Escape after it still has something to clear.
    ASSERT_TRUE(set_focus(f.ui, f.area[1], false));
    EXPECT_TRUE(f.key(Key::C, {Mod::Ctrl}));
    EXPECT_EQ(copied, "view\n\ntwo\nl") << "the pieces, a blank line between";
    EXPECT_TRUE(f.key(Key::Escape, {}));
    EXPECT_EQ(f.range(0), (Sel_Range{0, 0}));
    EXPECT_EQ(f.range(1), (Sel_Range{0, 0}));
    EXPECT_FALSE(f.key(Key::Escape, {})) << "nothing across views any more";
}

TEST(Sel_Scope, ASelectionInsideOneViewLeavesTheKeysToIt) {
    Scope_Fixture f;
    f.press(f.at(3, 1));
    f.drag(f.at(3, 4));
    f.release(f.at(3, 4));
    ASSERT_EQ(f.ui.tree.focus, f.area[3]) << "the press focused it";
    EXPECT_FALSE(f.key(Key::C, {Mod::Ctrl}));
    EXPECT_FALSE(f.key(Key::Escape, {}));
    EXPECT_FALSE(f.key(Key::A, {Mod::Ctrl})) << "the view selects all of itself first";
    // `sel_scope_key` is called directly, so the view's own key handling never runs and its first
    // Ctrl+A has to be imitated. With 0 to 8 of "last one" selected, the next Ctrl+A widens to the
    // whole scope.
    sel_put(f.ui, f.area[3], 0, sel_span(f.ui, f.area[3]));  // as its own Ctrl+A does
    EXPECT_TRUE(f.key(Key::A, {Mod::Ctrl}));
    EXPECT_EQ(f.range(0), (Sel_Range{10, 0}));
    EXPECT_EQ(f.range(1), (Sel_Range{9, 0}));
    EXPECT_EQ(f.range(3), (Sel_Range{8, 0}));
    EXPECT_TRUE(f.key(Key::C, {Mod::Ctrl}));
    EXPECT_EQ(copied, "first view\n\ntwo\nlines\n\nlast one");
}

TEST(Sel_Scope, AShiftPressMovesTheEndAndAPlainPressStartsAgain) {
    Scope_Fixture f(false);
    f.press(f.at(0, 6));
    f.release(f.at(0, 6));
    // The start stays at 6 in the first view from the plain press, so this press selects 6 to 10
    // there, all 9 of the second view and 3 of the third.
    f.press(f.at(2, 3), {Mod::Shift});
    f.release(f.at(2, 3));
    EXPECT_EQ(f.range(0), (Sel_Range{10, 6}));
    EXPECT_EQ(f.range(1), (Sel_Range{9, 0}));
    EXPECT_EQ(f.range(2), (Sel_Range{3, 0})) << "a shown third view takes part";
    f.press(f.at(3, 1));
    f.release(f.at(3, 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.range(i), (Sel_Range{0, 0})) << i;
}
