// Rich editing: formatting commands and their undo, pending attributes, typing
// shortcuts, the rich keys, the link and picture bar, formatting controls and tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "veska/rich/markdown.hpp"
#include "veska/rich/rich_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/testing/text_area_helpers.hpp"

namespace rich_edit_test {

using namespace vt;

namespace {

const Mods none{};
const Mods shift{Mod::Shift};
const Mods ctrl{Mod::Ctrl};

Block_Meta kind(Block_Kind k, std::uint8_t level = 0, std::uint8_t depth = 0) {
    return Block_Meta{.kind = k, .level = level, .depth = depth};
}

// A focused area with rich editing on, over blocks whose metadata is set from metas in order;
// blocks beyond the end of the list keep what they had. rich is set before build() and lay(), so
// both run with it on.
struct Rich_Area : Area_Fixture {
    explicit Rich_Area(std::string_view text, std::initializer_list<Block_Meta> metas = {}) : Area_Fixture(text) {
        std::int64_t i = 0;
        for (const Block_Meta& m : metas) set_meta(&doc, i++, m);
        s().rich = true;
        build();
        lay();
        focus();
        ui.tree.now_ms = 10000;
    }
    void select(Pos anchor, Pos caret) {
        s().anchor = anchor;
        s().caret = caret;
    }
    void at(Pos p) { select(p, p); }
    bool act(Rich_Action a) { return rich_act(ui, n, s(), a); }
    // Typed one character at a time, as keystrokes arrive.
    void type_keys(std::string_view text) {
        // Each byte is sent as its own keystroke, so the text has to be ASCII; a longer UTF-8
        // character would arrive in pieces. The clock moves on by 50 after each.
        for (char c : text) {
            type(std::string_view(&c, 1));
            ui.tree.now_ms += 50;
        }
    }
    Block& block(std::int64_t b) { return doc.blocks[static_cast<std::size_t>(b)]; }
};

// The text and the metadata of every block, to compare a document before and after.
struct Snapshot {
    // Text, metadata and runs only, so the caret and the version do not count in a comparison.
    // Without the runs a bold command would look like no change at all.
    std::string text;
    std::vector<Block_Meta> metas;
    std::vector<std::vector<Run>> runs;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
Snapshot snap(const Document& d) {
    Snapshot s{document_text(d), {}, {}};
    for (const Block& b : d.blocks) {
        s.metas.push_back(block_meta(b));
        s.runs.push_back(b.runs);
    }
    return s;
}

Attr_Set attrs_over(const Document& d, Pos a, Pos b) {
    return document_attrs(d, a, b);
}

}  // namespace

// Every command changes the document and one undo gives it back as it was.
TEST(Rich_Edit, CommandsUndoInOneStep) {
    struct Case {
        const char* name;
        Rich_Action action;
        Pos anchor, caret;
        std::string want_text;
        std::vector<Block_Kind> want_kinds;
    };
    // A block command works on each block the selection touches, even if only part is selected:
    // {0, 1} to {1, 1} turns both blocks into headings. Rule and Table insert after the caret's
    // block instead and add an empty paragraph below, so a caret at {0, 2} leaves "one two"
    // unsplit. The new table has a header row and one empty row of two columns. Where no kinds are
    // listed, none are checked.
    const Case cases[] = {
        {"bold over a range", Rich_Action::Bold, {0, 0}, {0, 3}, "one two\nthree", {}},
        {"heading", Rich_Action::H2, {0, 1}, {1, 1}, "one two\nthree", {Block_Kind::Heading, Block_Kind::Heading}},
        {"bullets", Rich_Action::Bullet, {0, 0}, {1, 0}, "one two\nthree", {Block_Kind::Bullet, Block_Kind::Bullet}},
        {"code block",
         Rich_Action::Code_Block,
         {1, 0},
         {1, 0},
         "one two\nthree",
         {Block_Kind::Paragraph, Block_Kind::Code}},
        {"rule",
         Rich_Action::Rule,
         {0, 2},
         {0, 2},
         "one two\n\n\nthree",
         {Block_Kind::Paragraph, Block_Kind::Rule, Block_Kind::Paragraph, Block_Kind::Paragraph}},
        {"table",
         Rich_Action::Table,
         {0, 2},
         {0, 2},
         "one two\n| Column | Column |\n|  |  |\n\nthree",
         {Block_Kind::Paragraph, Block_Kind::Table, Block_Kind::Table, Block_Kind::Paragraph, Block_Kind::Paragraph}},
    };
    for (const Case& c : cases) {
        Rich_Area f("one two\nthree");
        Snapshot before = snap(f.doc);
        f.select(c.anchor, c.caret);
        EXPECT_TRUE(f.act(c.action)) << c.name;
        EXPECT_EQ(f.text(), c.want_text) << c.name;
        for (std::size_t i = 0; i < c.want_kinds.size(); ++i)
            EXPECT_EQ(f.block(i).kind, c.want_kinds[i]) << c.name << i;
        // Shows that the command did something; otherwise the comparison after Undo would pass
        // without testing it.
        EXPECT_NE(snap(f.doc), before) << c.name;
        EXPECT_TRUE(f.act(Rich_Action::Undo)) << c.name;
        EXPECT_EQ(snap(f.doc), before) << c.name;
        EXPECT_TRUE(f.act(Rich_Action::Redo)) << c.name;
        EXPECT_EQ(f.text(), c.want_text) << c.name;
    }
}

TEST(Rich_Edit, ToggleOverPartlyAndWhollyBoldRanges) {
    Rich_Area f("abcdef");
    f.select({0, 0}, {0, 2});
    f.act(Rich_Action::Bold);  // "ab" bold
    f.select({0, 0}, {0, 4});
    f.act(Rich_Action::Bold);  // partly bold: all of it becomes bold
    EXPECT_TRUE(has_attr(attrs_over(f.doc, {0, 0}, {0, 4}), Attr::Bold));
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 4}, {0, 6}), Attr::Bold));
    f.act(Rich_Action::Bold);  // wholly bold: removed
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 0}, {0, 1}), Attr::Bold));
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 0}, {0, 4}), Attr::Bold));
}

TEST(Rich_Edit, PendingAttributesAtAnEmptySelection) {
    Rich_Area f("plain");
    f.at({0, 5});
    // A toggle with nothing selected has no text to change. It is kept in the state as a pending
    // set and given to the next typed text, and the version shows that the document is untouched.
    std::uint64_t version = f.doc.version;
    EXPECT_TRUE(f.key(Key::B, ctrl));
    EXPECT_EQ(f.doc.version, version) << "the document is not changed";
    EXPECT_TRUE(f.s().rich_state.pending_valid);
    f.type("XY");
    EXPECT_EQ(f.text(), "plainXY");
    EXPECT_TRUE(has_attr(attrs_over(f.doc, {0, 5}, {0, 7}), Attr::Bold));
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 0}, {0, 5}), Attr::Bold));
    EXPECT_FALSE(f.s().rich_state.pending_valid) << "typing ends the pending set";

    // Toggled twice at one place: nothing pending stays.
    f.key(Key::I, ctrl);
    f.key(Key::I, ctrl);
    f.type("z");
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 7}, {0, 8}), Attr::Italic));

    // A toggle, then a move: the next toggle starts again from the caret's attributes.
    f.key(Key::U, ctrl);
    f.at({0, 2});
    f.key(Key::E, ctrl);
    // The pending set belongs to the caret position where it was made. At {0, 2} the underline
    // left from {0, 8} is dropped and the set starts from the plain text there, so exactly Code
    // remains.
    EXPECT_EQ(f.s().rich_state.pending, attr_bit(Attr::Code)) << "underline was pending elsewhere";
    f.type("c");
    EXPECT_EQ(attrs_over(f.doc, {0, 2}, {0, 3}), attr_bit(Attr::Code));
}

TEST(Rich_Edit, TypingShortcutsAtBlockStart) {
    struct Case {
        const char* typed;
        Block_Meta start;
        Block_Kind kind;
        std::uint8_t level;
        const char* text;  // the block's text after typing
    };
    // start is the block's metadata before typing. Since keys come one at a time, a shortcut can
    // build on another: in "- [ ] " the first two characters already turn the block into a bullet
    // and are removed, and "[ ] " then turns the bullet into a task. The third backtick is enough
    // for a code block, with no space after it. "2. " stays text, while "1. " starts a numbered
    // list.
    const Case cases[] = {
        {"# ", {}, Block_Kind::Heading, 1, ""},
        {"## ", {}, Block_Kind::Heading, 2, ""},
        {"### ", {}, Block_Kind::Heading, 3, ""},
        {"# ", kind(Block_Kind::Heading, 1), Block_Kind::Heading, 1, "# "},  // already that kind: the text stays
        {"- ", {}, Block_Kind::Bullet, 0, ""},
        {"* ", {}, Block_Kind::Bullet, 0, ""},
        {"- [ ] ", {}, Block_Kind::Task, 0, ""},
        {"[] ", {}, Block_Kind::Task, 0, ""},
        {"1. ", {}, Block_Kind::Numbered, 0, ""},
        {"2. ", {}, Block_Kind::Paragraph, 0, "2. "},
        {"> ", {}, Block_Kind::Quote, 0, ""},
        {"```", {}, Block_Kind::Code, 0, ""},
        {"# ", kind(Block_Kind::Code), Block_Kind::Code, 0, "# "},  // never inside a code block
        {"a # ", {}, Block_Kind::Paragraph, 0, "a # "},             // only at the block's start
    };
    for (const Case& c : cases) {
        Rich_Area f("", {c.start});
        f.type_keys(c.typed);
        EXPECT_EQ(f.block(0).kind, c.kind) << c.typed;
        EXPECT_EQ(f.block(0).level, c.level) << c.typed;
        EXPECT_EQ(f.block(0).text, c.text) << c.typed;
    }
    // One undo takes the typed shortcut and the new kind back.
    Rich_Area f("x\n", {});
    f.at({1, 0});
    f.type_keys("# ");
    ASSERT_EQ(f.block(1).kind, Block_Kind::Heading);
    // The two keystrokes, their removal and the new kind form one undo step, so the block is back
    // to empty and not to "# ".
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.block(1).kind, Block_Kind::Paragraph);
    EXPECT_EQ(f.text(), "x\n");
    f.type("T");  // typing after a shortcut opens a new group
    EXPECT_EQ(f.text(), "x\nT");
}

TEST(Rich_Edit, ListTabEnterAndBackspace) {
    Rich_Area f("a\nb\n\nh\nafter rule",
                {kind(Block_Kind::Bullet, 0, 5), kind(Block_Kind::Task, 0, 0), kind(Block_Kind::Bullet),
                 kind(Block_Kind::Heading, 1), kind(Block_Kind::Paragraph)});
    f.select({0, 0}, {1, 1});
    EXPECT_TRUE(f.key(Key::Tab));
    // The two depths through the presses: 5 and 0 become 6 and 1, then 6 and 2; three times
    // Shift+Tab gives 5 and 1, 4 and 0, 3 and 0. Each item stops at its own limit while the other
    // still moves, and undoing the last press brings back 4 and 0.
    EXPECT_EQ(f.block(0).depth, 6);
    EXPECT_EQ(f.block(1).depth, 1);
    EXPECT_TRUE(f.key(Key::Tab));
    EXPECT_EQ(f.block(0).depth, 6) << "at most 6";
    f.key(Key::Tab, shift);
    f.key(Key::Tab, shift);
    f.key(Key::Tab, shift);
    EXPECT_EQ(f.block(0).depth, 3);
    EXPECT_EQ(f.block(1).depth, 0) << "never below 0";
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.block(0).depth, 4) << "each Tab is one undo step";

    // Enter on an empty item ends the list instead of adding an item.
    f.at({2, 0});
    EXPECT_TRUE(f.key(Key::Enter));
    EXPECT_EQ(f.block(2).kind, Block_Kind::Paragraph);
    EXPECT_EQ(f.doc.blocks.size(), 5u);

    // Backspace at the start of a heading makes it a paragraph; the text stays.
    f.at({3, 0});
    EXPECT_TRUE(f.key(Key::Backspace));
    EXPECT_EQ(f.block(3).kind, Block_Kind::Paragraph);
    EXPECT_EQ(f.text(), "a\nb\n\nh\nafter rule");

    // Tab in a paragraph is not the rich keys' business.
    f.at({4, 0});
    EXPECT_FALSE(rich_key(f.ui, f.n, f.s(), Key::Tab, none));
}

TEST(Rich_Edit, BackspaceAfterRuleRemovesIt) {
    Rich_Area f("top\n\nbelow", {kind(Block_Kind::Paragraph), kind(Block_Kind::Rule), kind(Block_Kind::Paragraph)});
    f.at({2, 0});
    EXPECT_TRUE(f.key(Key::Backspace));
    // The rule is a block with empty text, so joining "below" to it would give this same text. The
    // kind tells the two apart: the block that stays must be the paragraph, and the caret moves up
    // with it from {2, 0} to {1, 0}.
    EXPECT_EQ(f.text(), "top\nbelow");
    EXPECT_EQ(f.block(1).kind, Block_Kind::Paragraph);
    EXPECT_EQ(f.s().caret, (Pos{1, 0}));
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.block(1).kind, Block_Kind::Rule);
    EXPECT_EQ(f.text(), "top\n\nbelow");
}

TEST(Rich_Edit, LinksFromTheBar) {
    Rich_Area f("see the docs here");
    f.at({0, 9});  // inside "docs"
    EXPECT_TRUE(f.key(Key::K, ctrl));
    EXPECT_TRUE(f.s().rich_state.link_open);
    EXPECT_FALSE(f.s().rich_state.image_bar);
    EXPECT_EQ(text_view(f.s().rich_state.link_text), "");
    text_set(f.s().rich_state.link_text, "  https://example.org/docs \t");
    // Applying without a selection takes the word around the caret, bytes 8 to 12 of the text, and
    // leaves it selected. The spaces and the tab around the target are cut off.
    EXPECT_TRUE(f.act(Rich_Action::Link_Apply));
    EXPECT_FALSE(f.s().rich_state.link_open);
    EXPECT_EQ(href_at(f.doc, 0, 9), "https://example.org/docs") << "the word at the caret, target trimmed";
    EXPECT_EQ(href_at(f.doc, 0, 4), "");
    EXPECT_EQ(f.s().anchor, (Pos{0, 8}));
    EXPECT_EQ(f.s().caret, (Pos{0, 12}));

    // The bar opens on the present target; an empty field removes the link.
    f.at({0, 10});
    f.act(Rich_Action::Link);
    EXPECT_EQ(text_view(f.s().rich_state.link_text), "https://example.org/docs");
    // Only blanks, which trim to nothing, so the apply removes the link. It goes from the whole
    // word although the caret only stands inside it.
    text_set(f.s().rich_state.link_text, "   ");
    f.act(Rich_Action::Link_Apply);
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 8}, {0, 12}), Attr::Link));

    // Escape closes the bar.
    f.act(Rich_Action::Link);
    EXPECT_TRUE(f.key(Key::Escape));
    EXPECT_FALSE(f.s().rich_state.link_open);
    EXPECT_FALSE(rich_key(f.ui, f.n, f.s(), Key::Escape, none)) << "a closed bar leaves Escape alone";
}

TEST(Rich_Edit, PicturesFromTheBar) {
    Rich_Area f("text\npic",
                {kind(Block_Kind::Paragraph), Block_Meta{.kind = Block_Kind::Image, .depth = 2, .src = "a.png"}});
    // An empty source on a paragraph inserts nothing.
    f.at({0, 2});
    f.act(Rich_Action::Image);
    EXPECT_TRUE(f.s().rich_state.image_bar);
    EXPECT_EQ(text_view(f.s().rich_state.link_text), "");
    f.act(Rich_Action::Image_Apply);
    EXPECT_EQ(f.text(), "text\npic");
    // A source on a paragraph inserts a picture block and a paragraph after it.
    f.act(Rich_Action::Image);
    text_set(f.s().rich_state.link_text, " b.png ");
    f.act(Rich_Action::Image_Apply);
    // The picture goes in below the caret's block with a paragraph after it, so two blocks become
    // four and the old picture moves from index 1 to 3.
    ASSERT_EQ(f.doc.blocks.size(), 4u);
    EXPECT_EQ(f.block(1).kind, Block_Kind::Image);
    EXPECT_EQ(f.block(1).src, "b.png");
    EXPECT_EQ(f.block(2).kind, Block_Kind::Paragraph);
    EXPECT_EQ(f.s().caret, (Pos{2, 0}));
    // On a picture block the source changes and the rest of its metadata stays.
    f.at({3, 0});
    f.act(Rich_Action::Image);
    // The bar fills in the present source, and applying it on a picture changes that block instead
    // of inserting one. The depth of 2 is there to show that the other metadata is kept.
    EXPECT_EQ(text_view(f.s().rich_state.link_text), "a.png");
    text_set(f.s().rich_state.link_text, "c.png");
    f.act(Rich_Action::Image_Apply);
    EXPECT_EQ(f.block(3).src, "c.png");
    EXPECT_EQ(f.block(3).depth, 2);
    EXPECT_EQ(f.doc.blocks.size(), 4u);
}

TEST(Rich_Edit, TableActionSelectsTheFirstHeader) {
    Rich_Area f("x");
    f.at({0, 1});
    f.act(Rich_Action::Table);
    EXPECT_EQ(f.block(1).level, 1);
    EXPECT_EQ(f.block(2).level, 0);
    EXPECT_EQ(document_range_text(f.doc, f.s().anchor, f.s().caret), "Column");
}

TEST(Rich_Edit, ReadOnlyAreasRefuseCommands) {
    Rich_Area f("abc\ndef");
    f.select({0, 0}, {0, 3});
    f.s().readonly = true;
    Snapshot before = snap(f.doc);
    for (int a = 0; a <= static_cast<int>(Rich_Action::Table); ++a)
        EXPECT_FALSE(f.act(static_cast<Rich_Action>(a))) << a;
    EXPECT_TRUE(f.key(Key::B, ctrl)) << "Ctrl+B is taken";
    EXPECT_EQ(snap(f.doc), before);
    EXPECT_FALSE(f.s().rich_state.link_open);
}

TEST(Rich_Edit, FormattingControlsAndTheLinkField) {
    Rich_Area f("word");
    f.select({0, 0}, {0, 4});
    // Makes a control that belongs to the area and names its command in the tag, as rich_ctl_tag
    // plus the action's number.
    auto control = [&](Rich_Action a) {
        Node c = f.control();
        node_get(f.ui.tree, c)->tag = rich_ctl_tag + static_cast<std::uint64_t>(a);
        return c;
    };
    Node bold = control(Rich_Action::Bold);
    set_focus(f.ui.tree, bold, false);
    EXPECT_TRUE(rich_ctl_click(f.ui, bold));
    EXPECT_TRUE(has_attr(attrs_over(f.doc, {0, 0}, {0, 4}), Attr::Bold));
    EXPECT_EQ(f.ui.tree.focus, f.n) << "focus goes back to the area";

    Node italic = control(Rich_Action::Italic);
    node_get(f.ui.tree, italic)->set(Node_Flag::Disabled);
    EXPECT_TRUE(rich_ctl_click(f.ui, italic));
    EXPECT_FALSE(has_attr(attrs_over(f.doc, {0, 0}, {0, 4}), Attr::Italic));

    // The tag alone is not enough: without a tie to an area there is nothing to run the command
    // on, so the click is not taken.
    Node stray = node_new(f.ui.tree, Kind_Tag::Box, std::source_location::current());
    node_get(f.ui.tree, stray)->tag = rich_ctl_tag + 1;
    EXPECT_FALSE(rich_ctl_click(f.ui, stray)) << "not tied to an area";

    // The link button opens the bar and leaves focus for its field.
    Node link = control(Rich_Action::Link);
    Node field = control(Rich_Action::None);
    set_focus(f.ui.tree, field, false);
    EXPECT_TRUE(rich_ctl_click(f.ui, link));
    // Unlike bold, the link command must not pull focus back to the area, or the user could not
    // type the target.
    EXPECT_EQ(f.ui.tree.focus, field);
    // No bar is built in this test, so the field is recorded by hand. The keys below are taken for
    // the bar while the focused node is this one, and no longer once focus is back in the area.
    f.s().rich_state.link_field = field;
    text_set(f.s().rich_state.link_text, "https://tanvo.example");
    EXPECT_FALSE(rich_ctl_key(f.ui, Key::A, none));
    EXPECT_TRUE(rich_ctl_key(f.ui, Key::Enter, none));
    EXPECT_EQ(href_at(f.doc, 0, 1), "https://tanvo.example");
    EXPECT_FALSE(f.s().rich_state.link_open);
    EXPECT_EQ(f.ui.tree.focus, f.n);
    EXPECT_FALSE(rich_ctl_key(f.ui, Key::Escape, none)) << "the area itself is no link field";
}

TEST(Rich_Edit, ToolbarAsksForOneRebuildPerChange) {
    Rich_Area f("abc");
    Text_Areas& ta = text_areas(f.ui.tree);
    f.s().rich_state.toolbar = true;
    // rich_toolbar_built notes what the toolbar was built for, and rich_toolbars_refresh sets
    // view_wanted when the area's state no longer matches that. The asked flag holds back a second
    // request for the same change, so repeated refreshes cause one rebuild and not many.
    rich_toolbar_built(f.s());
    ta.view_wanted = false;
    rich_toolbars_refresh(f.ui.tree);
    EXPECT_FALSE(ta.view_wanted) << "built for this caret";
    f.at({0, 2});
    rich_toolbars_refresh(f.ui.tree);
    EXPECT_TRUE(ta.view_wanted);
    ta.view_wanted = false;
    rich_toolbars_refresh(f.ui.tree);
    EXPECT_FALSE(ta.view_wanted) << "asked once already";
    rich_toolbar_built(f.s());
    f.key(Key::B, ctrl);  // pending attributes change the toolbar
    // The key press may have raised either flag already. Both are cleared, so a request seen below
    // comes from this refresh.
    ta.view_wanted = false;
    f.s().rich_state.asked = false;
    rich_toolbars_refresh(f.ui.tree);
    EXPECT_TRUE(ta.view_wanted);
}

// ---- tables ----

TEST(Rich_Table, CellsOfARow) {
    struct Case {
        std::string_view row;
        std::vector<std::string_view> cells;
    };
    // Bars at the ends only frame the row, so "| a | b |" and "a|b" both have two cells, while an
    // empty cell between two bars counts. A row of nothing but a single bar, of blanks or of no
    // text at all still has one empty cell.
    const Case cases[] = {
        {"| a | b |", {"a", "b"}},
        {"a|b", {"a", "b"}},
        {"|  |  |", {"", ""}},
        {"  | x |  ", {"x"}},
        {"|", {""}},
        {"a | | b", {"a", "", "b"}},
        {"   ", {""}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> got;
        for (auto [a, b] : table_cells(c.row)) got.push_back(c.row.substr(a, b - a));
        EXPECT_EQ(got, c.cells) << c.row;
        EXPECT_EQ(table_row_empty(c.row), std::ranges::all_of(c.cells, &std::string_view::empty)) << c.row;
    }
    EXPECT_EQ(table_cell_at("| a | bb |", 0), 0);
    EXPECT_EQ(table_cell_at("| a | bb |", 4), 1);
    EXPECT_EQ(table_cell_at("| a | bb |", 99), 1) << "past the last cell: the last";
    EXPECT_EQ(table_empty_row(2), "|  |  |");
    EXPECT_EQ(table_empty_row(0), "|  |");
}

TEST(Rich_Table, TabMovesBetweenCellsAndAddsRows) {
    Rich_Area f("| h1 | h2 |\n| a | b |\nafter",
                {kind(Block_Kind::Table, 1), kind(Block_Kind::Table), kind(Block_Kind::Paragraph)});
    std::int64_t first = -1;
    EXPECT_EQ(table_group_of(f.s(), 1, first), 1);
    EXPECT_EQ(first, 0);
    auto selected = [&] { return document_range_text(f.doc, f.s().anchor, f.s().caret); };
    f.at({0, 3});
    EXPECT_TRUE(f.key(Key::Tab));
    EXPECT_EQ(selected(), "h2");
    // The cell is selected backwards: the anchor is at its end, 9, and the caret at 7, where "h2"
    // begins after "| h1 | ".
    EXPECT_EQ(f.s().caret, (Pos{0, 7})) << "the caret at the cell's start";
    f.key(Key::Tab);
    EXPECT_EQ(selected(), "a") << "the next row's first cell";
    f.key(Key::Tab, shift);
    EXPECT_EQ(selected(), "h2") << "back to the previous row's last cell";
    f.at({0, 2});
    Snapshot before = snap(f.doc);
    f.key(Key::Tab, shift);
    EXPECT_EQ(snap(f.doc), before) << "nothing before the first cell";

    // Offset 7 is in the last cell of the last row, so there is no next cell to go to and Tab adds
    // a row. It has as many columns as the one above, and level 0 because it is no header.
    f.at({1, 7});
    f.key(Key::Tab);
    EXPECT_EQ(f.text(), "| h1 | h2 |\n| a | b |\n|  |  |\nafter");
    EXPECT_EQ(f.block(2).kind, Block_Kind::Table);
    EXPECT_EQ(f.block(2).level, 0);
    EXPECT_EQ(f.s().caret, (Pos{2, 2}));
    EXPECT_EQ(f.block(3).kind, Block_Kind::Paragraph);
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.text(), "| h1 | h2 |\n| a | b |\nafter") << "a new row is one undo step";
}

TEST(Rich_Table, EnterAddsRowsAndLeaves) {
    const auto table = {kind(Block_Kind::Table, 1), kind(Block_Kind::Table), kind(Block_Kind::Paragraph)};
    {
        Rich_Area f("| a | b | c |\n| d | e | f |\nafter", table);
        f.at({1, 3});
        EXPECT_TRUE(f.key(Key::Enter));
        // The new row takes over the column count, three, and the caret goes between the two
        // spaces of its first cell.
        EXPECT_EQ(f.block(2).text, "|  |  |  |");
        EXPECT_EQ(f.s().caret, (Pos{2, 2}));
        // Enter in the empty last row: an empty paragraph below the table.
        EXPECT_TRUE(f.key(Key::Enter));
        // The empty row is used up: the paragraph takes its place at block 2, so a second Enter
        // leaves the table without a blank row in it.
        EXPECT_EQ(f.text(), "| a | b | c |\n| d | e | f |\n\nafter");
        EXPECT_EQ(f.block(2).kind, Block_Kind::Paragraph);
        EXPECT_EQ(f.s().caret, (Pos{2, 0}));
    }
    {
        Rich_Area f("| a | b |\n| c | d |\nafter", table);
        f.at({0, 2});
        EXPECT_TRUE(f.key(Key::Enter, shift));
        // The caret is in the first row, yet the paragraph goes below the last one, so the table
        // stays in one piece.
        EXPECT_EQ(f.text(), "| a | b |\n| c | d |\n\nafter") << "a paragraph after the table's last row";
        EXPECT_EQ(f.block(2).kind, Block_Kind::Paragraph);
        EXPECT_EQ(f.s().caret, (Pos{2, 0}));
        f.key(Key::Z, ctrl);
        EXPECT_EQ(f.text(), "| a | b |\n| c | d |\nafter");
    }
    {
        // An empty row that is not the last one gets a row after it.
        Rich_Area f("|  |  |\n| c | d |", {kind(Block_Kind::Table), kind(Block_Kind::Table)});
        f.at({0, 2});
        f.key(Key::Enter);
        EXPECT_EQ(f.text(), "|  |  |\n|  |  |\n| c | d |");
    }
}

// The toolbar's buttons and the link bar's field drive the commands through the input
// routing, as a user would.
TEST(Rich_Edit, ToolbarAndLinkBarDriveTheCommands) {
    Rich_Area f("word");
    auto view = [&] {
        build_begin(f.ui);
        f.n = area_build(f.ui, &f.doc, f.opt);
        rich_bars(f.ui, f.n);
        build_finish(f.ui);
        layout(f.ui, {600, 300});
    };
    auto control = [&](Rich_Action a) {
        // Walks the tree with a stack of nodes still to visit. A matching tag is not enough, as
        // the node must also be registered in ctl_of. When none is found the answer is no_node,
        // which the test uses to check that the link bar is gone.
        std::vector<Node> stack{f.ui.tree.root};
        while (!stack.empty()) {
            Node x = stack.back();
            stack.pop_back();
            const Node_Data* d = node_get(f.ui.tree, x);
            if (!d) continue;
            if (d->tag == rich_ctl_tag + static_cast<std::uint64_t>(a) && text_areas(f.ui.tree).ctl_of.contains(x))
                return x;
            for (Node k = d->first; const Node_Data* kd = node_get(f.ui.tree, k); k = kd->next) stack.push_back(k);
        }
        return no_node;
    };
    view();  // the area of this view, made here
    f.s().rich = true;
    f.s().rich_state.toolbar = true;
    f.focus();
    f.select({0, 0}, {0, 4});
    view();
    EXPECT_EQ(f.s().rich_state.built_anchor, (Pos{0, 0})) << "the toolbar records what it was built for";
    EXPECT_EQ(f.s().rich_state.built_caret, (Pos{0, 4}));
    Node bold = control(Rich_Action::Bold);
    ASSERT_NE(bold, no_node);
    EXPECT_TRUE(click(f.ui, bold));
    EXPECT_TRUE(has_attr(attrs_over(f.doc, {0, 0}, {0, 4}), Attr::Bold));
    EXPECT_EQ(control(Rich_Action::Link_Apply), no_node) << "no link bar while it is closed";

    ASSERT_TRUE(click(f.ui, control(Rich_Action::Link)));
    // Opening the bar only changes the state; its field and buttons exist after this pass, which
    // also records link_field.
    view();
    Node field = f.s().rich_state.link_field;
    ASSERT_TRUE(node_live(f.ui.tree, field));
    ASSERT_NE(control(Rich_Action::Link_Apply), no_node);
    text_set(f.s().rich_state.link_text, "https://tanvo.example/word");
    set_focus(f.ui.tree, field, false);
    // Enter is sent to the focused node through the general key routing, not to rich_ctl_key
    // directly, so that the path between them is tested too.
    EXPECT_TRUE(focused_key(f.ui, Key::Enter, {}));
    EXPECT_EQ(href_at(f.doc, 0, 1), "https://tanvo.example/word");
    EXPECT_EQ(f.ui.tree.focus, f.n);
    view();
    // A pass with the bar closed has to clear link_field, or it would keep naming a field that is
    // no longer shown.
    EXPECT_EQ(f.s().rich_state.link_field, no_node);
    EXPECT_EQ(control(Rich_Action::Link_Apply), no_node);
}

}  // namespace rich_edit_test
