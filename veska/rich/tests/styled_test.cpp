// Styled text: selection by presses, drags and keys, copying, links (followed only when the
// desktop may open them), the pointer shape, colours, the clip, measuring, the editor
// actions and the context-menu key; and the typeset view's one paint command.
#include <gtest/gtest.h>

#include <string>

#include "veska/rich/rich_views.hpp"
#include "veska/edit/tests/view_test_msgs.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/paint.hpp"
#include "veska/surface/cursor.hpp"
#include "veska/text/typeset.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/editor_actions.hpp"

using namespace veska;
using view_test::copied;
using view_test::clip_set;
using view_test::Link_Msg;
using view_test::link_msg;
using view_test::Ctx_Msg;
using view_test::ctx_msg;

namespace {

// Two links among plain words: one to the web, one to a script.
constexpr std::string_view text = "see example or script now";

// Two styled texts in one 400-wide column, rebuilt and laid out again by `build`. Tests change
// `opt` and then call `build`, since the options reach the nodes only there; the selection state
// is read, and sometimes set, through `s`.
struct Styled_Fixture {
    Ui ui;
    Node n{}, other{};
    // Each run gives only its end, so it starts where the one before it stopped: 0–4 "see ", 4–11
    // the web link, 11–15 " or ", 15–21 the script link, 21–25 " now". The offsets in the tests
    // are bytes in these ranges, so a change to `text` moves them all.
    std::vector<Run> runs{{.end = 4},
                          {.end = 11, .attrs = attr_bit(Attr::Link), .href = "https://example.org/x"},
                          {.end = 15},
                          {.end = 21, .attrs = attr_bit(Attr::Link), .href = "javascript:alert(1)"},
                          {.end = 25}};
    Styled_Options opt;
    // `copied` is shared by the tests, so it is emptied first; otherwise a copy from an earlier
    // test could satisfy a check here. The clipboard and handlers must be in place before the
    // first build.
    Styled_Fixture(bool links = true) {
        copied.clear();
        ui.tree.clipboard = {.user = nullptr, .set = clip_set};
        if (links) opt.on_link = handler_fn(link_msg);
        opt.on_context = handler_fn(ctx_msg);
        build();
        build();
    }
    // The keys stay the same from one build to the next, which lets a node's selection outlive a
    // rebuild. The layout comes last because `at` needs the node positions and line geometry it
    // produces.
    void build() {
        build_begin(ui);
        container(ui, {.axis = Axis::Column, .width = 400}, 1);
        Styled_Options o = opt;
        o.key = 1;
        n = styled_text(ui, text, runs, o);
        Styled_Options p;
        p.key = 2;
        other = styled_text(ui, "another paragraph", {}, p);
        end(ui);
        build_finish(ui);
        layout(ui, {400, 300});
    }
    // `no_node` stands for the first text, so most tests can leave the argument out.
    Styled_State& s(Node m = {}) { return *styled_state(ui.tree, m == no_node ? n : m); }
    // The window point at byte `off` of the first line.
    Vec2 at(std::int64_t off, Node m = {}) {
        Node v = m == no_node ? n : m;
        const Node_Data& d = *node_get(ui.tree, v);
        const Rich_Layout& lay = s(v).lay;
        // One unit right of the character's leading edge and half a line down, so that the point
        // falls inside the character at `off` and not on the boundary with the one before.
        return {d.abs.x + rich_x(lay, 0, off) + 1, d.abs.y + lay.line_h / 2};
    }
    // The button event carries neither modifiers nor a click count, so both are written to the
    // input state before it. Setting the count directly makes a double or triple press without
    // depending on timing.
    void press(Vec2 p, int clicks = 1, Mods mods = {}) {
        input_of(ui).key_mods = mods;
        input_of(ui).clicks = clicks;
        pointer_move(ui, p, true);
        pointer_button(ui, Mouse_Button::Left, true, p);
    }
    void release(Vec2 p) { pointer_button(ui, Mouse_Button::Left, false, p); }
    // Returns the targets of the link messages in order, then empties the whole queue, messages of
    // other types included. A call whose result is dropped therefore serves as a reset.
    std::vector<std::string> links() {
        std::vector<std::string> out;
        for (Msg_Box& b : ui.msgs)
            if (Link_Msg* m = msg_get<Link_Msg>(b)) out.push_back(m->target);
        ui.msgs.clear();
        return out;
    }
};

}  // namespace

TEST(Styled_Text, PressesSelectCharactersWordsAndEverything) {
    Styled_Fixture f;
    f.press(f.at(1));
    f.release(f.at(1));
    // A press without a drag puts both ends at the same offset, which is an empty selection.
    EXPECT_EQ(f.s().anchor, 1);
    EXPECT_EQ(f.s().caret, 1);
    EXPECT_FALSE(f.s().dragging);
    // A drag moves the caret; Shift-click extends from the anchor.
    f.press(f.at(1));
    pointer_move(f.ui, f.at(3), true);
    f.release(f.at(3));
    EXPECT_EQ(f.s().anchor, 1);
    EXPECT_EQ(f.s().caret, 3);
    // The anchor is still 1 from the drag before, so only the caret moves, to 24.
    f.press(f.at(24), 1, {Mod::Shift});
    EXPECT_EQ(f.s().anchor, 1);
    EXPECT_EQ(f.s().caret, 24);
    // A double press takes the word; a triple one everything, copied byte for byte.
    f.press(f.at(23), 2);
    // Offset 23 lies in "now", which covers 22 to 25; the space at 21 is left out.
    EXPECT_EQ(f.s().anchor, 22);
    EXPECT_EQ(f.s().caret, 25);
    f.press(f.at(23), 3);
    EXPECT_EQ(f.s().anchor, 0);
    EXPECT_EQ(f.s().caret, 25);
    // The key call below names no node, so it depends on the press having moved the focus to this
    // text.
    EXPECT_EQ(node_get(f.ui.tree, f.ui.tree.focus), node_get(f.ui.tree, f.n));
    EXPECT_TRUE(styled_key(f.ui, Key::C, {Mod::Ctrl}));
    EXPECT_EQ(copied, text);
}

TEST(Styled_Text, OnlyOneStyledTextShowsASelection) {
    Styled_Fixture f;
    f.press(f.at(2), 3);
    ASSERT_EQ(f.s().caret, 25);
    f.press(f.at(3, f.other), 2);
    // Equal ends mean the first text's selection has collapsed, although the press went to the
    // other one.
    EXPECT_EQ(f.s().anchor, f.s().caret);
    EXPECT_LT(f.s(f.other).anchor, f.s(f.other).caret);
    // A new text empties the selection.
    f.opt.pal_set = 0;
    // A rebuild with the same text and keys leaves the selection in `other` standing.
    f.build();
    EXPECT_LT(f.s(f.other).anchor, f.s(f.other).caret);
}

TEST(Styled_Text, LinksFollowedOnlyWithAHandlerAndAnOpenableTarget) {
    // Offset 6 lies in the web link, 17 in the script link and 1 in plain words. `any_link` lets a
    // target through that is otherwise refused, but without a handler it changes nothing.
    struct Case {
        bool handler;
        std::int64_t off;
        const char* sent;  // nullptr: the press starts a selection instead
        bool any_link = false;
    };
    const Case cases[] = {
        {true, 6, "https://example.org/x"},
        {true, 17, nullptr},  // javascript: is not a link the desktop opens
        {false, 6, nullptr},
        {true, 1, nullptr},  // plain text
        // The application's own targets, which its handler checks.
        {true, 17, "javascript:alert(1)", true},
        {false, 17, nullptr, true},
        {true, 1, nullptr, true},
    };
    for (const Case& c : cases) {
        Styled_Fixture f(c.handler);
        f.opt.any_link = c.any_link;
        f.build();
        // Selects 0 to 25, so that a followed link can be seen to collapse the selection to 0. The
        // queue is then drained, leaving only what the tested press sends.
        f.press(f.at(24), 3);  // something selected beforehand
        f.links();
        f.press(f.at(c.off));
        std::vector<std::string> got = f.links();
        if (c.sent) {
            EXPECT_EQ(got, std::vector<std::string>{c.sent}) << c.off;
            EXPECT_EQ(f.s().anchor, 0);
            EXPECT_EQ(f.s().caret, 0);
            EXPECT_FALSE(f.s().dragging);
        } else {
            // A link that is not followed behaves like plain text: the press sets the caret at its
            // offset and begins a drag. This is checked before the release, which would end the
            // drag.
            EXPECT_TRUE(got.empty()) << c.off;
            EXPECT_EQ(f.s().caret, c.off);
            EXPECT_TRUE(f.s().dragging);
        }
        f.release(f.at(c.off));
    }
}

// The shape agrees with what a press would do: offset 17 is in a link, but one that is not
// followed, so it shows the text cursor.
TEST(Styled_Text, PointerShapeOverLinksAndText) {
    Styled_Fixture f;
    struct Case {
        std::int64_t off;
        platform::Cursor want;
    };
    for (Case c :
         {Case{6, platform::Cursor::Pointer}, Case{1, platform::Cursor::Text}, Case{17, platform::Cursor::Text}}) {
        pointer_move(f.ui, f.at(c.off), true);
        EXPECT_EQ(cursor_choose(f.ui), c.want) << c.off;
    }
    pointer_move(f.ui, {390, 290}, true);  // below every text
    EXPECT_FALSE(styled_cursor(f.ui).set);
}

TEST(Styled_Text, ColoursFollowTheThemeOrTheInk) {
    Styled_Fixture f;
    Tree& t = f.ui.tree;
    // Paints into a fresh layer, so the commands can be inspected without a renderer.
    auto paint = [&](Node n) {
        Layer out;
        styled_paint(t, n, *node_get(t, n), out);
        return out;
    };
    auto text_colours = [](const Layer& l) {
        std::vector<Color> out;
        for (const Draw_Cmd& c : l.cmds)
            if (auto* d = std::get_if<Draw_Text>(&c)) out.push_back(d->color);
        return out;
    };
    std::vector<Color> plain = text_colours(paint(f.n));
    // The text fits on one line, so each run gives one text command: index 0 is "see " and index 1
    // the first link. The check also guards the indexing below.
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[0], t.theme.color.on_surface);
    EXPECT_EQ(plain[1], t.theme.color.accent_text);
    // An ink: text and links in it.
    f.opt.ink = {0.5f, 0.5f, 0.5f, 1};
    // `on` differs from the ink, so the checks below show that it is the ink that colours both
    // text and links.
    f.opt.on = {0.2f, 0.2f, 0.2f, 1};
    f.build();
    EXPECT_EQ(text_colours(paint(f.n))[0], f.opt.ink);
    EXPECT_EQ(text_colours(paint(f.n))[1], f.opt.ink);
    // The palette replaces what it names.
    f.opt.pal.link = {0, 1, 0, 1};
    // The bit marks the link entry of the palette as given. The ink is still set here, so this
    // also shows that the palette wins over it.
    f.opt.pal_set = styled_bit(Styled_Part::Link);
    f.build();
    EXPECT_EQ(text_colours(paint(f.n))[1], (Color{0, 1, 0, 1}));
}

TEST(Styled_Text, ClipLeavesANodeHeightAboveAndBelow) {
    Styled_Fixture f;
    Tree& t = f.ui.tree;
    Node_Data& d = *node_get(t, f.n);
    Layer out;
    styled_paint(t, f.n, d, out);
    ASSERT_FALSE(out.cmds.empty());
    auto* push = std::get_if<Draw_Clip_Push>(&out.cmds.front());
    ASSERT_TRUE(push);
    // For a node 20 high at y 30, the clip starts at 10 and is 60 high, ending at 70. The sides
    // stay at the node's own edges.
    EXPECT_EQ(push->rect, (Rect{d.abs.x, d.abs.y - d.abs.h, d.abs.w, 3 * d.abs.h}));
    // The pop has to close the list, or the clip would still hold for whatever is drawn after this
    // node.
    EXPECT_TRUE(std::holds_alternative<Draw_Clip_Pop>(out.cmds.back()));
}

TEST(Styled_Text, MeasuringUnboundedLaysOutAtTenThousand) {
    Styled_Fixture f;
    // Measuring stores its layout in the node's state, so the checks after each call read the
    // layout that call made.
    Vec2 size = measure_styled(f.ui, f.n, {{0, 0}, {1e30f, 1e30f}});
    EXPECT_FLOAT_EQ(f.s().lay_w, 10000);
    EXPECT_EQ(f.s().lay.lines.size(), 1u);
    EXPECT_GT(size.x, 0);
    // A narrow width wraps, and the height grows with the lines.
    Vec2 narrow = measure_styled(f.ui, f.n, {{0, 0}, {40, 1e30f}});
    EXPECT_GT(f.s().lay.lines.size(), 1u);
    EXPECT_GT(narrow.y, size.y);
    EXPECT_LE(narrow.x, 40);
}

TEST(Styled_Text, EditorActionsAndTheirAvailability) {
    Styled_Fixture f;
    // Nothing is selected yet, so copying is neither offered nor carried out.
    EXPECT_EQ(editor_actions(f.ui, f.n), action_bit(Editor_Action::Select_All));
    EXPECT_FALSE(editor_action(f.ui, f.n, Editor_Action::Copy));
    EXPECT_TRUE(editor_action(f.ui, f.n, Editor_Action::Select_All));
    EXPECT_EQ(editor_actions(f.ui, f.n), action_bit(Editor_Action::Select_All) | action_bit(Editor_Action::Copy));
    EXPECT_TRUE(editor_action(f.ui, f.n, Editor_Action::Copy));
    EXPECT_EQ(copied, text);
    EXPECT_FALSE(editor_action(f.ui, f.n, Editor_Action::Paste));
    // A selection reaching past the text is not copied.
    f.s().caret = 99;
    EXPECT_FALSE(editor_action(f.ui, f.n, Editor_Action::Copy));
    f.ui.tree.clipboard = {};
    // The selection is valid again, 0 to 3, so the refusal can only come from the missing
    // clipboard.
    f.s().caret = 3;
    EXPECT_FALSE(editor_action(f.ui, f.n, Editor_Action::Copy));
}

TEST(Styled_Text, ContextKeyAtTheSelectionsEnd) {
    Styled_Fixture f;
    set_focus(f.ui, f.n, false);
    EXPECT_TRUE(styled_key(f.ui, Key::Menu, {}));
    ASSERT_EQ(f.ui.msgs.size(), 1u);
    Editor_Context c = msg_get<Ctx_Msg>(f.ui.msgs[0])->ctx;
    const Node_Data& d = *node_get(f.ui.tree, f.n);
    EXPECT_FALSE(c.in_selection);
    // With an empty selection the menu is placed at the node's top left corner.
    EXPECT_EQ(c.at, (Vec2{d.abs.x, d.abs.y}));
    f.ui.msgs.clear();
    f.s().anchor = 0;
    f.s().caret = 11;
    EXPECT_TRUE(styled_key(f.ui, Key::F10, {Mod::Shift}));
    c = msg_get<Ctx_Msg>(f.ui.msgs[0])->ctx;
    EXPECT_TRUE(c.in_selection);
    EXPECT_EQ(c.pos, (Pos{0, 11}));
    // Byte 11 is the end of "example", so the menu's x is the node's left edge plus that offset's
    // place in the line.
    EXPECT_FLOAT_EQ(c.at.x, d.abs.x + rich_x(f.s().lay, 0, 11));
    EXPECT_TRUE(input_of(f.ui).action_at_set);
    // Without a handler the key is not taken.
    set_focus(f.ui, f.other, false);
    EXPECT_FALSE(styled_key(f.ui, Key::Menu, {}));
}

TEST(Typeset_View, PaintsOneCommandInTheRightColour) {
    Ui ui;
    Typeset ts;
    // The view takes its width from this size, which is checked as 100 below.
    ts.size = {100, 40};
    Node box{}, v{};
    auto build = [&](bool disabled, Color ink, std::int64_t count) {
        build_begin(ui);
        box = container(ui, {.axis = Axis::Column}, 1);
        // The flag is written on every build, so a later enabled build clears it again.
        node_get(ui.tree, box)->put(Node_Flag::Disabled, disabled);
        v = typeset_view(ui, &ts, 1, count, {.ink = ink, .read = "page one", .key = 2});
        end(ui);
        build_finish(ui);
        layout(ui, {300, 300});
    };
    auto paint = [&] {
        Layer out;
        typeset_view_paint(ui.tree, v, *node_get(ui.tree, v), out);
        return out;
    };
    const Theme& th = ui.tree.theme;
    build(false, {1, 0, 0, 1}, 2);
    Layer a = paint();
    ASSERT_EQ(a.cmds.size(), 1u);
    // This refers into `a`, so the layer has to be kept in a variable while the checks run.
    const auto& cmd = std::get<Draw_Typeset>(a.cmds[0]);
    // The command carries a pointer to the caller's typeset and not a copy, so the typeset must
    // outlive the drawing.
    EXPECT_EQ(cmd.ts, &ts);
    EXPECT_EQ(cmd.first, 1);
    EXPECT_EQ(cmd.count, 2);
    EXPECT_EQ(cmd.color, (Color{1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(cmd.scale, 1);
    const Node_Data& d = *node_get(ui.tree, v);
    EXPECT_EQ(cmd.pos, (Vec2{d.abs.x, d.abs.y}));
    EXPECT_EQ(d.rect.w, 100);
    EXPECT_EQ(d.access.name, "page one");
    build(true, {1, 0, 0, 1}, 2);  // inside a disabled container, the ink gives way
    EXPECT_EQ(std::get<Draw_Typeset>(paint().cmds[0]).color, th.color.on_surface_muted);
    build(false, {1, 0, 0, 0}, 2);  // a transparent ink means the theme's
    EXPECT_EQ(std::get<Draw_Typeset>(paint().cmds[0]).color, th.color.on_surface);
    // An empty range gives no command at all, even with a visible ink.
    build(false, {1, 0, 0, 1}, 0);
    EXPECT_TRUE(paint().cmds.empty());
}
