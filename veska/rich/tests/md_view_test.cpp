// Markdown documents read from source (whole or streamed in pieces) and the markdown view:
// block and word selection, copying with list and task markers, Shift moves, Escape, the
// copy buttons of code runs, links and the pointer shape, editor actions, the context-menu
// key, and a selection scope across a markdown view and a text area.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "veska/rich/rich_views.hpp"
#include "veska/edit/sel_scope.hpp"
#include "veska/edit/tests/view_test_msgs.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/cursor.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/editor_actions.hpp"

namespace md_view_test {

using namespace veska;
using view_test::copied;
using view_test::clip_set;
using view_test::Link_Msg;
using view_test::link_msg;
using view_test::Ctx_Msg;
using view_test::ctx_msg;

namespace {

// Nineteen lines that read as fourteen blocks: the two paragraph lines join into one, and the
// blank line, both fence lines and the table separator make none. Tests refer to blocks by index,
// so the order counts: 0 heading, 1 paragraph, 2 to 7 list items, 8 to 10 code, 11 and 12 table
// rows, 13 the paragraph with the links. There is no newline at the end, and the last block is
// still open.
constexpr std::string_view source =
    "# Title\n"
    "Some *text*\n"
    "goes on here\n"
    "\n"
    "- one\n"
    "- two\n"
    "1. first\n"
    "2. second\n"
    "- [x] done\n"
    "- [ ] open\n"
    "```py\n"
    "a = 1\n"
    "b = 2\n"
    "c = 3\n"
    "```\n"
    "| k | v |\n"
    "|---|---|\n"
    "| x | y |\n"
    "See [site](https://example.org) or [bad](javascript:x) end";

// The kinds of the blocks read from `source`, in order.
const Block_Kind kinds[] = {Block_Kind::Heading,  Block_Kind::Paragraph, Block_Kind::Bullet, Block_Kind::Bullet,
                            Block_Kind::Numbered, Block_Kind::Numbered,  Block_Kind::Task,   Block_Kind::Task,
                            Block_Kind::Code,     Block_Kind::Code,      Block_Kind::Code,   Block_Kind::Table,
                            Block_Kind::Table,    Block_Kind::Paragraph};

// The byte offset of the first match, so a needle must be met first where it is meant: "ne\n"
// finds "one" and not the later "done". A text that does not occur would give -1.
std::int64_t at_of(std::string_view what) {
    return static_cast<std::int64_t>(source.find(what));
}

// One markdown view, built and laid out, with the clipboard, link and context handlers of the
// shared helpers. Selection offsets in its state are bytes of the source, markers included, while
// at() takes offsets in the displayed text; the two differ as soon as a block has a marker.
struct Md_Fixture {
    Ui ui;
    Markdown_Doc md;
    Node view{};
    Md_View_Options opt;
    explicit Md_Fixture(std::string_view src = source) {
        // copied outlives a single test, so it is emptied here. The handlers have to be set before
        // build(), which hands opt to the view.
        copied.clear();
        ui.tree.clipboard = {.user = nullptr, .set = clip_set};
        markdown_doc_set(md, src);
        opt.on_link = handler_fn(link_msg);
        opt.on_context = handler_fn(ctx_msg);
        build();
    }
    void build() {
        build_begin(ui);
        container(ui, {.axis = Axis::Column, .width = 400}, 1);
        view = markdown_view(ui, &md, opt);
        end(ui);
        build_finish(ui);
        layout(ui, {400, 1000});
    }
    Md_View_State& s() { return *md_view_state(ui.tree, view); }
    // The window point at display offset d of block k's first line.
    Vec2 at(std::int64_t k, std::int64_t d) {
        const Node_Data& nd = *node_get(ui.tree, view);
        const Md_Line_Cache& c = s().blocks[static_cast<std::size_t>(k)];
        // The left edge of the character at d, plus 1 so that the point falls inside that
        // character, at half the line's height. d must lie on the block's first line, as only row
        // 0 is measured.
        return {nd.abs.x + c.indent + rich_x(c.lay, 0, d) + 1, nd.abs.y + c.top + c.lay.line_h / 2};
    }
    void press(Vec2 p, int clicks = 1, Mods mods = {}) {
        input_of(ui).key_mods = mods;
        // The click count is set outright, so a double or triple press needs no earlier presses or
        // timing.
        input_of(ui).clicks = clicks;
        pointer_move(ui, p, true);
        pointer_button(ui, Mouse_Button::Left, true, p);
    }
    void release(Vec2 p) { pointer_button(ui, Mouse_Button::Left, false, p); }
    void select(std::int64_t a, std::int64_t b) {
        s().sel_a = a;
        s().sel_b = b;
    }
    std::string selected() { return md_view_selected_text(ui, view); }
};

}  // namespace

TEST(Markdown_Doc, ReadsBlocksByKindWithFencesAndSeparatorsLeftOut) {
    Markdown_Doc md;
    markdown_doc_set(md, source);
    ASSERT_EQ(md.blocks.size(), std::size(kinds));
    for (std::size_t i = 0; i < md.blocks.size(); ++i) EXPECT_EQ(md.blocks[i].meta.kind, kinds[i]) << i;
    // Joined paragraph lines; code lines in order with their fence's language.
    EXPECT_EQ(md.blocks[1].from, at_of("Some"));
    // The range runs over the line break, from the S of "Some" to the end of the 12 bytes of "goes
    // on here".
    EXPECT_EQ(md.blocks[1].to, at_of("goes on here") + 12);
    EXPECT_EQ(md.blocks[8].from, at_of("a = 1"));
    EXPECT_EQ(md.blocks[10].to, at_of("c = 3") + 5);
    EXPECT_EQ(md.blocks[9].meta.lang, "py");
    EXPECT_TRUE(md.blocks[9].in_fence);
    EXPECT_EQ(source.substr(std::size_t(md.blocks[9].lang_at[0]), 2), "py");
    EXPECT_TRUE(md.blocks[6].meta.checked);
    EXPECT_FALSE(md.blocks[7].meta.checked);
    EXPECT_TRUE(md.blocks.back().open);
    EXPECT_FALSE(md.blocks.front().open);
    std::uint64_t rev = md.rev;
    markdown_doc_append(md, "");
    EXPECT_EQ(md.rev, rev);
    // An unclosed fence keeps everything after it as code.
    markdown_doc_set(md, "text\n```\n# not a heading\n- nor a list");
    ASSERT_EQ(md.blocks.size(), 3u);
    EXPECT_EQ(md.blocks[1].meta.kind, Block_Kind::Code);
    EXPECT_EQ(md.blocks[2].meta.kind, Block_Kind::Code);
}

TEST(Markdown_Doc, StreamedInPiecesReadsAsTheWhole) {
    // The accented letters take two bytes each, so a random cut can fall inside one. The added
    // tail also brings in a quote, a picture and a rule, which source lacks.
    const std::string src = std::string(source) + "\n\n> quoted ünïcödé\n![pic](p.png)\n---\n" + "## end\n";
    Markdown_Doc whole;
    markdown_doc_set(whole, src);
    // The fixed seed repeats the same cuts in each run. As the generator lives outside the loop,
    // each round goes on in its sequence and cuts at other places.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        Markdown_Doc md;
        std::size_t at = 0;
        while (at < src.size()) {
            std::size_t n = std::uniform_int_distribution<std::size_t>(1, 9)(rng);
            markdown_doc_append(md, std::string_view(src).substr(at, n));  // may cut a character in two
            at += n;
            // Whatever has arrived reads as if it had come at once (less a held-back tail).
            ASSERT_LE(md.src.size(), at);
        }
        // Nothing may stay held back once the last piece is in, so the text must equal src before
        // the blocks are compared.
        ASSERT_EQ(md.src, src) << round;
        ASSERT_EQ(md.blocks.size(), whole.blocks.size()) << round;
        for (std::size_t i = 0; i < md.blocks.size(); ++i) {
            EXPECT_EQ(md.blocks[i].from, whole.blocks[i].from) << round << " " << i;
            EXPECT_EQ(md.blocks[i].to, whole.blocks[i].to) << round << " " << i;
            EXPECT_EQ(md.blocks[i].meta, whole.blocks[i].meta) << round << " " << i;
        }
    }
    EXPECT_EQ(whole.blocks[whole.blocks.size() - 3].meta.kind, Block_Kind::Image);
    EXPECT_EQ(whole.blocks[whole.blocks.size() - 3].meta.src, "p.png");
}

TEST(Md_View, TripleClickSelectsTheBlocksSourceAndCopiesItsDisplayText) {
    Md_Fixture f;
    struct Case {
        std::int64_t block;
        const char* copy;
    };
    // The copy is display text with the list or task marker put back. In block 1 the stars are
    // gone and the line break has become a space; the cells of a table row come with three spaces
    // between them.
    const Case cases[] = {{0, "Title"},    {1, "Some text goes on here"},
                          {2, "- one"},    {5, "2. second"},
                          {6, "[x] done"}, {7, "[ ] open"},
                          {9, "b = 2"},    {12, "x   y"}};
    for (const Case& c : cases) {
        f.press(f.at(c.block, 1), 3);
        f.release(f.at(c.block, 1));
        const Md_Block& b = f.md.blocks[std::size_t(c.block)];
        EXPECT_EQ(std::min(f.s().sel_a, f.s().sel_b), b.from) << c.block;
        EXPECT_EQ(std::max(f.s().sel_a, f.s().sel_b), b.to) << c.block;
        EXPECT_FALSE(f.s().dragging);
        EXPECT_TRUE(md_view_key(f.ui, Key::C, {Mod::Ctrl}));
        EXPECT_EQ(copied, c.copy);
    }
}

TEST(Md_View, CopiedSelectionsPutMarkersBackOnlyOnWholeItems) {
    Md_Fixture f;
    // From inside "one" to the end of "second": no marker for the first item.
    f.select(at_of("ne\n"), at_of("second") + 6);
    // The first item is cut, "one" losing its o, and gets no marker. The items after it are
    // covered whole, up to the last of the 6 letters of "second", and get theirs.
    EXPECT_EQ(f.selected(), "ne\n- two\n1. first\n2. second");
    // Heading and paragraph: their display text only, a line each.
    f.select(0, at_of("here") + 4);
    EXPECT_EQ(f.selected(), "Title\nSome text goes on here");
    // A selection over the fence markers alone holds no display byte.
    f.select(at_of("```py"), at_of("a = 1"));
    EXPECT_EQ(f.selected(), "");
    f.select(5, 5);
    EXPECT_EQ(f.selected(), "");
}

TEST(Md_View, DoublePressSelectsAWordAndDragsExtend) {
    Md_Fixture f;
    f.press(f.at(1, 6), 2);  // "text"
    EXPECT_EQ(f.s().sel_a, at_of("text"));
    EXPECT_EQ(f.s().sel_b, at_of("text") + 4);
    f.release(f.at(1, 6));
    f.press(f.at(2, 1));
    pointer_move(f.ui, f.at(3, 2), true);
    f.release(f.at(3, 2));
    EXPECT_EQ(f.s().sel_a, at_of("one") + 1);
    EXPECT_EQ(f.s().sel_b, at_of("two") + 2);
    f.press(f.at(4, 3), 1, {Mod::Shift});  // Shift-press extends
    EXPECT_EQ(f.s().sel_a, at_of("one") + 1);
    EXPECT_EQ(f.s().sel_b, at_of("first") + 3);
}

TEST(Md_View, ShiftMovesTheMovingEnd) {
    Md_Fixture f;
    set_focus(f.ui, f.view, false);
    const auto len = static_cast<std::int64_t>(source.size());
    struct Case {
        std::int64_t from;
        Key key;
        Mods mods;
        std::int64_t want;
    };
    const std::int64_t some = at_of("Some");
    // want is where sel_b lands, in source bytes. In "Some *text*" the word ends at some + 4; the
    // next step crosses the space to some + 5, which is the star, and Ctrl+Left from the t at some
    // + 6 comes back to that star. Up and Down keep the column, from offset 1 of "two" to offset 1
    // of "one" or "first"; at the document's ends they stop at 0 or len.
    const Case cases[] = {
        {some + 1, Key::Right, {Mod::Shift, Mod::Ctrl}, some + 4},  // inside a word: its end
        {some + 4, Key::Right, {Mod::Shift, Mod::Ctrl}, some + 5},  // from a space: just past it
        {some + 2, Key::Right, {Mod::Shift}, some + 3},
        {some + 2, Key::Left, {Mod::Shift}, some + 1},
        {some, Key::Left, {Mod::Shift}, at_of("Title") + 5},  // to the block before's end
        {some + 6, Key::Left, {Mod::Shift, Mod::Ctrl}, some + 5},
        {some + 2, Key::Home, {Mod::Shift, Mod::Ctrl}, 0},
        {some + 2, Key::End, {Mod::Shift, Mod::Ctrl}, len},
        {at_of("two") + 1, Key::Up, {Mod::Shift}, at_of("one") + 1},
        {at_of("two") + 1, Key::Down, {Mod::Shift}, at_of("first") + 1},
        {len - 2, Key::Down, {Mod::Shift}, len},  // the last line of the last block
        {0, Key::Up, {Mod::Shift}, 0},
        {some + 2, Key::Home, {Mod::Shift}, some},
    };
    for (const Case& c : cases) {
        // Set anew for each case, with the anchor at 0, so the checks below show that only sel_b
        // moves.
        f.select(0, c.from);
        EXPECT_TRUE(md_view_key(f.ui, c.key, c.mods)) << c.from;
        EXPECT_EQ(f.s().sel_b, c.want) << c.from << " key " << int(c.key);
        EXPECT_EQ(f.s().sel_a, 0);
    }
    // Without Shift there is no caret to move.
    EXPECT_FALSE(md_view_key(f.ui, Key::Right, {}));
}

TEST(Md_View, EscapeClearsOnlyASelection) {
    Md_Fixture f;
    set_focus(f.ui, f.view, false);
    f.select(3, 3);
    EXPECT_FALSE(md_view_key(f.ui, Key::Escape, {}));  // goes on to the application
    f.select(3, 9);
    EXPECT_TRUE(md_view_key(f.ui, Key::Escape, {}));
    EXPECT_EQ(f.s().sel_a, 0);
    EXPECT_EQ(f.s().sel_b, 0);
    // A shortcut of the application keeps Ctrl+Shift+C.
    f.select(3, 9);
    // With a selection present the view would have something to copy; it is the registered
    // shortcut that makes it decline the key.
    input_of(f.ui).shortcuts.push_back({Key::C, {Mod::Ctrl, Mod::Shift}, box_msg(Link_Msg{})});
    EXPECT_FALSE(md_view_key(f.ui, Key::C, {Mod::Ctrl, Mod::Shift}));
    EXPECT_FALSE(md_view_key(f.ui, Key::B, {Mod::Ctrl, Mod::Shift}));
}

TEST(Md_View, CopyButtonCopiesTheWholeCodeRun) {
    Md_Fixture f;
    const Node_Data& v = *node_get(f.ui.tree, f.view);
    Node button = v.first;
    ASSERT_TRUE(node_live(f.ui.tree, button));
    EXPECT_EQ(node_get(f.ui.tree, button)->next, no_node);  // one run, one button
    EXPECT_EQ(node_get(f.ui.tree, button)->tag, 8u);
    const std::string want = "a = 1\nb = 2\nc = 3";
    // A click on it: the button's own click, not a selection.
    f.ui.tree.now_ms = 5000;
    Rect r = node_get(f.ui.tree, button)->abs;
    ASSERT_GT(r.w, 0);
    Vec2 p{r.x + r.w / 2, r.y + r.h / 2};
    f.press(p);
    f.release(p);
    EXPECT_EQ(copied, want);
    EXPECT_EQ(f.s().sel_a, f.s().sel_b);
    EXPECT_EQ(f.s().copied_of, 8);
    // The view remembers which block was copied and when, the time being that of the tree's clock
    // set above.
    EXPECT_EQ(f.s().copied_at, 5000);
    // Whichever line of the run carries the button.
    for (std::uint64_t k : {9u, 10u}) {
        copied.clear();
        // The copy takes in the whole run from any of its lines, so a tag of 9 or 10 still starts
        // with "a = 1".
        node_get(f.ui.tree, button)->tag = k;
        EXPECT_TRUE(md_view_copy_click(f.ui, button));
        EXPECT_EQ(copied, want);
    }
    node_get(f.ui.tree, button)->tag = 2;  // not a code block
    EXPECT_FALSE(md_view_copy_click(f.ui, button));
}

TEST(Md_View, LinksAreFollowedWithoutSelecting) {
    Md_Fixture f;
    const std::int64_t last = static_cast<std::int64_t>(f.s().blocks.size()) - 1;
    std::string_view shown = f.s().blocks.back().text;
    ASSERT_EQ(shown, "See site or bad end");
    // Offset 5 of the shown text is the i of "site". The target's bytes are not displayed, so they
    // take up no offsets.
    f.press(f.at(last, 5));
    f.release(f.at(last, 5));
    ASSERT_EQ(f.ui.msgs.size(), 1u);
    EXPECT_EQ(msg_get<Link_Msg>(f.ui.msgs[0])->target, "https://example.org");
    EXPECT_EQ(f.s().sel_a, f.s().sel_b);
    Md_Link l = md_view_link_here(f.ui, f.view, f.at(last, 5));
    EXPECT_EQ(l.at, at_of("site"));
    f.ui.msgs.clear();
    // A script link is not followed: the press selects.
    f.press(f.at(last, 13));
    f.release(f.at(last, 13));
    EXPECT_TRUE(f.ui.msgs.empty());
    EXPECT_EQ(f.s().sel_b, at_of("bad") + 1);
    // The pointer: a hand over the link, the text beam elsewhere.
    pointer_move(f.ui, f.at(last, 5), true);
    EXPECT_EQ(cursor_choose(f.ui), platform::Cursor::Pointer);
    pointer_move(f.ui, f.at(last, 1), true);
    EXPECT_EQ(cursor_choose(f.ui), platform::Cursor::Text);
}

TEST(Md_View, EditorActionsAndContextKey) {
    Md_Fixture f;
    // Without a selection Select_All is the one action on offer; Copy joins it once something is
    // selected. Undo is refused, as the view does not edit its text.
    EXPECT_EQ(editor_actions(f.ui, f.view), action_bit(Editor_Action::Select_All));
    EXPECT_TRUE(editor_action(f.ui, f.view, Editor_Action::Select_All));
    EXPECT_EQ(f.s().sel_b, static_cast<std::int64_t>(source.size()));
    EXPECT_EQ(editor_actions(f.ui, f.view), action_bit(Editor_Action::Select_All) | action_bit(Editor_Action::Copy));
    EXPECT_TRUE(editor_action(f.ui, f.view, Editor_Action::Copy));
    EXPECT_EQ(copied.substr(0, 11), "Title\nSome ");
    EXPECT_FALSE(editor_action(f.ui, f.view, Editor_Action::Undo));
    // The context-menu key: at the first block without a selection, at its end with one.
    set_focus(f.ui, f.view, false);
    f.select(0, 0);
    EXPECT_TRUE(md_view_key(f.ui, Key::Menu, {}));
    const Node_Data& d = *node_get(f.ui.tree, f.view);
    Editor_Context c = msg_get<Ctx_Msg>(f.ui.msgs.back())->ctx;
    EXPECT_FALSE(c.in_selection);
    // Without a selection the menu goes below the first line of block 0: its top plus one line
    // height. With one, it goes to the top of the block holding the moving end, block 3, and pos
    // gives the source offset.
    EXPECT_FLOAT_EQ(c.at.y, d.abs.y + f.s().blocks[0].top + f.s().blocks[0].lay.line_h);
    f.select(0, at_of("two") + 2);
    EXPECT_TRUE(md_view_key(f.ui, Key::Menu, {}));
    c = msg_get<Ctx_Msg>(f.ui.msgs.back())->ctx;
    EXPECT_TRUE(c.in_selection);
    EXPECT_EQ(c.pos.off, at_of("two") + 2);
    EXPECT_FLOAT_EQ(c.at.y, d.abs.y + f.s().blocks[3].top);
}

TEST(Md_View, OnlyOneViewShowsASelection) {
    Ui ui;
    Markdown_Doc a, b;
    markdown_doc_set(a, "first view");
    markdown_doc_set(b, "second view");
    Node va{}, vb{};
    auto build = [&] {
        build_begin(ui);
        container(ui, {.axis = Axis::Column, .width = 300}, 1);
        va = markdown_view(ui, &a, {.key = 1});
        vb = markdown_view(ui, &b, {.key = 2});
        end(ui);
        build_finish(ui);
        layout(ui, {300, 300});
    };
    build();
    // Gives the first view a selection from 0 to 4 by hand, which the press in the second view
    // must clear. That double press takes the word "second", 0 to 6.
    md_view_state(ui.tree, va)->sel_b = 4;
    const Node_Data& d = *node_get(ui.tree, vb);
    Vec2 p{d.abs.x + 2, d.abs.y + 4};
    pointer_move(ui, p, true);
    input_of(ui).clicks = 2;
    pointer_button(ui, Mouse_Button::Left, true, p);
    EXPECT_EQ(md_view_state(ui.tree, va)->sel_b, 0);
    EXPECT_EQ(md_view_state(ui.tree, vb)->sel_b, 6);
    // A new document empties the selection; a new revision of the same keeps it.
    markdown_doc_append(b, " grows");
    build();
    EXPECT_EQ(md_view_state(ui.tree, vb)->sel_b, 6);
    markdown_doc_set(a, "x");
    Markdown_Doc c;
    markdown_doc_set(c, "other");
    build_begin(ui);
    container(ui, {.axis = Axis::Column, .width = 300}, 1);
    markdown_view(ui, &a, {.key = 1});
    // The key is the same as before but the document is another one, so offsets into the old text
    // have no meaning and sel_b must be 0.
    vb = markdown_view(ui, &c, {.key = 2});
    end(ui);
    build_finish(ui);
    EXPECT_EQ(md_view_state(ui.tree, vb)->sel_b, 0);
}

TEST(Md_View, SelectionScopeSpansAViewAndATextArea) {
    Ui ui;
    copied.clear();
    ui.tree.clipboard = {.user = nullptr, .set = clip_set};
    Markdown_Doc md;
    markdown_doc_set(md, "- alpha\n- beta");
    Document doc = document_make("plain\ntext");
    Node scope{}, view{}, area{};
    auto build = [&] {
        build_begin(ui);
        scope = container(ui, {.axis = Axis::Column, .width = 300}, 1);
        sel_scope(ui, scope);
        view = markdown_view(ui, &md, {.key = 2});
        area = area_build(ui, &doc, {.width = 300, .key = 3, .def_min_lines = 1, .size = 16});
        area_state(ui.tree, area)->readonly = true;
        end(ui);
        build_finish(ui);
        layout(ui, {400, 400});
    };
    build();
    // The first build sets readonly only after area_build has run; the second one builds with it
    // in place.
    build();
    std::vector<Node> views;
    sel_views(ui, scope, views);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], view);
    EXPECT_EQ(sel_span(ui, view), static_cast<std::int64_t>(md.src.size()));
    // Press inside "alpha", drag into the text area's second line.
    const Md_Line_Cache& c = md_view_state(ui.tree, view)->blocks[0];
    const Node_Data& vd = *node_get(ui.tree, view);
    // Display offset 2 of "alpha" is the p. With the 2 bytes of "- " before it, that is source
    // offset 4, checked below.
    Vec2 p{vd.abs.x + c.indent + rich_x(c.lay, 0, 2) + 1, vd.abs.y + c.top + 4};
    pointer_move(ui, p, true);
    input_of(ui).clicks = 1;
    pointer_button(ui, Mouse_Button::Left, true, p);
    const Node_Data& ad = *node_get(ui.tree, area);
    // Past the padding, two characters of width 8 to the right and one line of height 20 down,
    // which lands behind "te" on the line "text".
    Vec2 q{ad.abs.x + ad.layout.padding[3] + 2 * 8 + 1, ad.abs.y + ad.layout.padding[0] + 20 + 5};
    pointer_move(ui, q, true);
    pointer_button(ui, Mouse_Button::Left, false, q);
    Md_View_State& s = *md_view_state(ui.tree, view);
    EXPECT_EQ(s.sel_a, 4);
    // The drag went on below this view, so its part of the selection runs to the end of its
    // source.
    EXPECT_EQ(s.sel_b, static_cast<std::int64_t>(md.src.size()));
    EXPECT_TRUE(sel_scope_spans(ui, scope));
    set_focus(ui, view, false);
    EXPECT_TRUE(sel_scope_key(ui, Key::C, {Mod::Ctrl}));
    // Each view gives its own part in tree order, with a blank line between. The cut first item
    // has no marker, the whole second one has.
    EXPECT_EQ(copied, "pha\n- beta\n\nplain\nte");
    EXPECT_TRUE(sel_scope_key(ui, Key::Escape, {}));
    EXPECT_EQ(s.sel_a, s.sel_b);
}

}  // namespace md_view_test
