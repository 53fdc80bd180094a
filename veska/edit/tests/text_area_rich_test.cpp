// Text areas in rich mode: block styles and spacing, the layout cache, heights and tops,
// visual lines and hit testing over laid-out blocks, block kinds set from the selection,
// and the formatted text they paint.
#include <gtest/gtest.h>

#include <cmath>

#include "veska/rich/markdown.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/engine_suite.hpp"
#include "veska/testing/text_area_helpers.hpp"

using namespace vt;

namespace {

// A rich area over blocks of the given kinds (each with its text).
struct Rich_Fixture : Area_Fixture {
    // Gives the first blocks their kinds in order; blocks beyond the list keep the kind they had.
    // There must not be more metas than blocks. Rich mode and the kinds change line heights and
    // spacing, so the area is built and laid out again at the end, before a test reads any
    // geometry.
    explicit Rich_Fixture(std::string_view text, std::initializer_list<Block_Meta> metas = {}) : Area_Fixture(text) {
        std::int64_t i = 0;
        for (const Block_Meta& m : metas) set_meta(&doc, i++, m);
        s().rich = true;
        build();
        lay();
    }
};

// Fields not named here keep their defaults. The level is a heading's rank, and for a table row 1
// makes it the header; the depth is the nesting of a list item.
Block_Meta kind(Block_Kind k, std::uint8_t level = 0, std::uint8_t depth = 0) {
    return Block_Meta{.kind = k, .level = level, .depth = depth};
}

}  // namespace

TEST(Text_Area_Rich, BlockStylesByKind) {
    Rich_Fixture f("h1\nh2\nh3\nh4\nitem\nquote\npara\n\nfirst h1",
                   {kind(Block_Kind::Heading, 1), kind(Block_Kind::Heading, 2), kind(Block_Kind::Heading, 3),
                    kind(Block_Kind::Heading, 4), kind(Block_Kind::Bullet, 0, 2), kind(Block_Kind::Quote),
                    kind(Block_Kind::Paragraph), kind(Block_Kind::Paragraph)});
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    const Theme& th = t.theme;
    // The space tokens index the theme's array, so the expected gaps follow the theme instead of
    // repeating its numbers.
    auto sp = [&](Space_Token k) { return th.space[static_cast<std::size_t>(k)]; };
    struct Want {
        float size, indent, above, below;
        bool bold;
    };
    // One row for each of the first eight blocks. A list item is indented by 26 pixels plus 22 for
    // each level of depth, so the bullet at depth 2 gets 26 + 2 × 22 = 70.
    const Want want[] = {
        {th.type.headline.size, 0, 0, sp(Space_Token::xs), true},  // the first block has no space above
        {th.type.title.size, 0, sp(Space_Token::md), sp(Space_Token::xs), true},
        {16 * 1.12f, 0, sp(Space_Token::md), sp(Space_Token::xs), true},
        {16, 0, sp(Space_Token::md), sp(Space_Token::xs), true},
        {16, 70, 0, sp(Space_Token::xxs), false},
        {16, 18, 0, sp(Space_Token::sm), false},
        {16, 0, 0, sp(Space_Token::sm), false},
        {16, 0, 0, sp(Space_Token::sm), false},  // empty, outside live mode
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        Block_Style st = area_block_style(t, s, static_cast<std::int64_t>(i));
        EXPECT_FLOAT_EQ(st.style.size, want[i].size) << i;
        EXPECT_EQ(st.style.bold, want[i].bold) << i;
        EXPECT_FLOAT_EQ(st.indent, want[i].indent) << i;
        EXPECT_FLOAT_EQ(st.above, want[i].above) << i;
        EXPECT_FLOAT_EQ(st.below, want[i].below) << i;
    }
    // Outside the document, or outside rich mode: the area's own style.
    EXPECT_FLOAT_EQ(area_block_style(t, s, 99).below, 0);
    // Block 0 is still a heading in the document, but with rich mode off its kind no longer
    // affects the size.
    s.rich = false;
    EXPECT_FLOAT_EQ(area_block_style(t, s, 0).style.size, 16);
}

TEST(Text_Area_Rich, CodeBlocksJoinIntoOneBand) {
    Rich_Fixture f("text\na\nb\nc\ntext", {kind(Block_Kind::Paragraph), kind(Block_Kind::Code), kind(Block_Kind::Code),
                                           kind(Block_Kind::Code)});
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    float xs = t.theme.space[static_cast<std::size_t>(Space_Token::xs)];
    float sm = t.theme.space[static_cast<std::size_t>(Space_Token::sm)];
    // The space above and below for blocks 1 to 3. The first keeps its space above, the last its
    // space below, and nothing separates them inside, so their backgrounds meet without gaps.
    std::array<std::array<float, 2>, 3> want{{{xs, 0}, {0, 0}, {0, sm}}};
    for (std::int64_t b = 1; b <= 3; ++b) {
        Block_Style st = area_block_style(t, s, b);
        EXPECT_FLOAT_EQ(st.above, want[static_cast<std::size_t>(b - 1)][0]) << b;
        EXPECT_FLOAT_EQ(st.below, want[static_cast<std::size_t>(b - 1)][1]) << b;
        EXPECT_TRUE(st.style.mono);
        EXPECT_FLOAT_EQ(st.style.size, 16 * 0.94f);
    }
    // The question is whether a block continues the code block before it. Block 1 follows a
    // paragraph, block 3 follows code, and block 4 is itself a paragraph.
    EXPECT_FALSE(code_joins(t, s, 1));
    EXPECT_TRUE(code_joins(t, s, 3));
    EXPECT_FALSE(code_joins(t, s, 4));
}

TEST(Text_Area_Rich, LayoutsAreKeptUntilTheirBlockChanges) {
    Rich_Fixture f("first paragraph\nsecond");
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // The address of the buffer serves as the identity of the layout: as long as nothing is laid
    // out again, it stays the same.
    const float* cum = area_rich(t, s, 0).cum.data();
    std::uint64_t stamp = s.rich_cache.at(0).stamp;
    f.focus();
    f.key(Key::Right);
    f.key(Key::Right, Mods{Mod::Shift});
    EXPECT_EQ(area_rich(t, s, 0).cum.data(), cum);  // caret moves reuse the layout
    f.type("X");
    const Rich_Layout& after = area_rich(t, s, 0);
    // The stamp is compared here and not the address, because a new layout could happen to get the
    // same memory again.
    EXPECT_NE(s.rich_cache.at(0).stamp, stamp);
    // cum holds an x for each byte offset of the text, including the one past the end, hence one
    // more entry than there are bytes.
    EXPECT_EQ(after.cum.size(), f.doc.blocks[0].text.size() + 1);
    // A narrower area lays the block out again at the new width.
    f.size = {60, 200};
    // The order used throughout these tests: write the new size, mark the node dirty, lay out, and
    // read lines or widths after that.
    mark_layout_dirty(t, f.n);
    f.lay();
    // The area fetches its layout lazily, so the new width takes effect at this call. The cache
    // entry remembers the width it was made for, which lets a later call see that it is out of
    // date.
    EXPECT_GT(area_rich(t, s, 0).lines.size(), 1u);
    EXPECT_FLOAT_EQ(s.rich_cache.at(0).wrap_w, s.wrap_w);
}

TEST(Text_Area_Rich, DeepListItemsInANarrowAreaStillLayOut) {
    Rich_Fixture f("abc", {kind(Block_Kind::Bullet, 0, 4)});
    // 100 pixels for text plus 8 of padding on either side. An item at depth 4 is indented by 26 +
    // 4 × 22 = 114, more than the whole text width.
    f.size = {100 + 2 * 8, 200};
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    Text_Area_State& s = f.s();
    // Guards the premise: if the area were wider than the indent, the text would have real room
    // and the test would prove nothing.
    ASSERT_LT(s.wrap_w, 114);
    const Rich_Layout& lay = area_rich(f.ui.tree, s, 0);
    // The room left over would be negative and is held at 1 pixel. Each line still takes at least
    // one character, so the wrapping ends instead of looping on an empty line.
    EXPECT_EQ(lay.lines.size(), 3u);  // width 1: one character a line
}

TEST(Text_Area_Rich, HeightsAndTextTopsCountTheSpacing) {
    Rich_Fixture f("Title\nbody text\nitem",
                   {kind(Block_Kind::Heading, 2), kind(Block_Kind::Paragraph), kind(Block_Kind::Bullet)});
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    std::span<const float> tops = area_tops(t, s);
    for (std::int64_t b = 0; b < 3; ++b) {
        // Measured before anything is compared, since the height of a block that has not been
        // measured may be an estimate.
        area_measure_block(t, s, b);
        Block_Style st = area_block_style(t, s, b);
        float h = st.above + area_rich(t, s, b).height + st.below;
        EXPECT_FLOAT_EQ(block_height(t, s, b), h) << b;
        // The top of a block includes its space above, while the text starts below that space. The
        // tops are fetched anew on each pass because measuring a block can move the ones after it.
        EXPECT_FLOAT_EQ(block_text_top(t, s, b), area_tops(t, s)[static_cast<std::size_t>(b)] + st.above) << b;
    }
    // The span taken before the loop may describe the heights from before the measuring, so it is
    // replaced.
    tops = area_tops(t, s);
    EXPECT_FLOAT_EQ(tops[1] - tops[0], block_height(t, s, 0));
    // The title is laid out at the theme's title size: its lines are taller than body lines.
    EXPECT_GT(area_line_h(t, s, 0), area_line_h(t, s, 1));
}

TEST(Text_Area_Rich, SetKindTogglesAndKeepsDepthAndLanguage) {
    Rich_Fixture f("a\nb\nc",
                   {kind(Block_Kind::Bullet, 0, 1), kind(Block_Kind::Bullet, 0, 2), kind(Block_Kind::Bullet)});
    Text_Area_State& s = f.s();
    // The selection touches all three blocks, which is what the kind change works on; the offsets
    // within the blocks do not matter.
    s.anchor = {0, 0};
    s.caret = {2, 1};
    // With toggling on, a selection made up entirely of the requested kind goes back to
    // paragraphs. The depth is cleared with it, because a paragraph has no nesting.
    rich_set_kind(f.ui, f.n, s, kind(Block_Kind::Bullet), true);
    for (const Block& b : f.doc.blocks) {
        EXPECT_EQ(b.kind, Block_Kind::Paragraph);
        EXPECT_EQ(b.depth, 0);
    }
    // One undo step brings all three back.
    document_undo(&f.doc);
    EXPECT_EQ(f.doc.blocks[1].kind, Block_Kind::Bullet);
    EXPECT_EQ(f.doc.blocks[1].depth, 2);
    EXPECT_EQ(f.doc.blocks[2].kind, Block_Kind::Bullet);
    // A mix: all become bullets, former bullets keep their depth.
    set_meta(&f.doc, 0, kind(Block_Kind::Paragraph));
    // Now block 0 is a paragraph and the others are bullets. One block of another kind is enough
    // to turn the toggle into a plain change, after which all three are bullets.
    rich_set_kind(f.ui, f.n, s, kind(Block_Kind::Bullet), true);
    EXPECT_EQ(f.doc.blocks[0].kind, Block_Kind::Bullet);
    EXPECT_EQ(f.doc.blocks[1].depth, 2);
    EXPECT_EQ(s.last_edit_ms, -2000.0);
    // Code keeps a code block's language.
    Block_Meta code = kind(Block_Kind::Code);
    code.lang = "cpp";
    set_meta(&f.doc, 2, code);
    s.anchor = s.caret = {2, 0};
    // The requested meta has no language and toggling is off, so the block stays code. Its "cpp"
    // has to survive, or choosing code again would lose the language.
    rich_set_kind(f.ui, f.n, s, kind(Block_Kind::Code), false);
    EXPECT_EQ(f.doc.blocks[2].lang, "cpp");
}

TEST(Text_Area_Rich, SpansAreTheLinesOfTheLayout) {
    Rich_Fixture f("words that wrap over a narrow rich area, again and again");
    f.size = {120, 300};
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    const Rich_Layout& lay = area_rich(t, s, 0);
    std::vector<Block_Span> spans = block_spans(t, s, 0);
    // Asserted before the loop, which indexes both lists with one counter.
    ASSERT_EQ(spans.size(), lay.lines.size());
    ASSERT_GT(spans.size(), 2u);
    std::string_view text = f.doc.blocks[0].text;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].start, lay.lines[i].start);
        EXPECT_EQ(spans[i].end, lay.lines[i].end);
        for (std::int64_t o = spans[i].start; o < spans[i].end; ++o) {
            // The way there and back: the left edge of each character, nudged 0.1 pixels inward,
            // must hit that same character. Without the nudge the point would lie exactly between
            // two of them.
            float x = span_x_disp(t, s, 0, spans[i], o);
            EXPECT_EQ(span_hit_disp(t, s, 0, spans[i], x + 0.1f), o) << o;
        }
    }
    // A caret at the start of the second line sits on it, at x 0.
    std::int64_t line = 0;
    Block_Span sp;
    // Where a line wraps without a break in the text, the offset between two lines could belong to
    // either. It is taken as the start of the later one; line and sp are filled in by the call.
    EXPECT_FLOAT_EQ(caret_line(t, s, 0, spans[1].start, line, sp), 0);
    EXPECT_EQ(line, 1);
    (void)text;
}

TEST(Text_Area_Rich, RightToLeftRichLinesUseTheirSegments) {
    // Byte offsets: "ab " takes 0 to 2, the three Hebrew letters start at 3, 5 and 7 with two
    // bytes each, the second space is 9, "cd" is 10 and 11, and the end is 12.
    std::string text = "ab \xD7\xA9\xD7\x9C\xD7\x9D cd";
    Rich_Fixture f(text);
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    Block_Span sp = block_spans(t, s, 0)[0];
    Span_Bidi bd = span_bidi(t, s, 0, sp);
    ASSERT_TRUE(bd.bidi);
    // The bidi data points at the cached layout instead of copying it, so it must not be used
    // after that layout has been replaced.
    EXPECT_EQ(bd.lay, &area_rich(t, s, 0));
    // The first Hebrew letter is drawn rightmost of its word.
    EXPECT_GT(span_x_disp(t, s, 0, sp, 3), span_x_disp(t, s, 0, sp, 5));
    // Offsets 1 to 5 cover "b " and the first Hebrew letter. That letter stands at the far right
    // of its word, so the range is one piece in the text but two separate pieces on screen.
    EXPECT_EQ(span_ranges(t, s, 0, sp, 1, 5).size(), 2u);
    // Just the offsets where a character starts, plus the end. 4, 6 and 8 lie inside a two-byte
    // letter and are no caret places.
    for (std::int64_t o : {0, 1, 2, 3, 5, 7, 9, 10, 11, 12}) {
        float x = span_x_disp(t, s, 0, sp, o);
        std::int64_t back = span_hit_disp(t, s, 0, sp, x);
        // Compares positions, not offsets: where the direction changes, two offsets can share one
        // x, and either is a right answer.
        EXPECT_FLOAT_EQ(span_x_disp(t, s, 0, sp, back), x) << o;
    }
}

TEST(Text_Area_Rich, PaintsFormattedTextAtTheBlockIndent) {
    Rich_Fixture f("Title\nitem **x**", {kind(Block_Kind::Heading, 1), kind(Block_Kind::Bullet)});
    // Offsets 5 to 10 are "**x**" with its asterisks. The attribute is set directly, no Markdown
    // is read, so the asterisks remain part of the text and are painted bold too.
    document_set_attrs(&f.doc, {1, 5}, {1, 10}, attr_bit(Attr::Bold), 0, "", 1);
    f.build();
    f.lay();
    Tree& t = f.ui.tree;
    Layer out;
    paint_text_area(t, f.n, *node_get(t, f.n), out);
    std::vector<Draw_Text> texts;
    for (const Draw_Cmd& c : out.cmds)
        if (auto* d = std::get_if<Draw_Text>(&c)) texts.push_back(*d);
    // Returns a pointer into texts, which therefore must not grow while the results are in use. A
    // null result means that no piece has exactly this text.
    auto find = [&](std::string_view str) -> const Draw_Text* {
        for (const Draw_Text& d : texts)
            if (d.str == str) return &d;
        return nullptr;
    };
    const Draw_Text* title = find("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->size, t.theme.type.headline.size);
    EXPECT_EQ(title->weight, Font_Weight::Semibold);
    // The item is painted in two pieces because its weight changes at offset 5, and the space
    // belongs to the first piece.
    const Draw_Text* item = find("item ");
    const Draw_Text* bold = find("**x**");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(bold, nullptr);
    // The heading has no indent and a bullet at depth 0 has 26 pixels, so the difference is the
    // indent itself, whatever the padding of the area.
    EXPECT_FLOAT_EQ(item->pos.x - title->pos.x, 26);
    EXPECT_EQ(bold->weight, Font_Weight::Semibold);
    EXPECT_EQ(item->weight, Font_Weight::Regular);
    // The item's text starts below the title's block.
    EXPECT_GE(item->pos.y, title->pos.y + area_rich(t, f.s(), 0).height);
}

namespace {

// The painted commands sorted by type, in drawing order. The layer is held by a pointer, so it
// lives as long as the result and keeps its address when the result is moved.
struct Rich_Painted {
    std::unique_ptr<Layer> out = std::make_unique<Layer>();
    std::vector<Draw_Rect> rects;
    std::vector<Draw_Text> texts;
    std::vector<Draw_Icon> icons;
};

Rich_Painted paint_rich(Area_Fixture& f) {
    Rich_Painted p;
    paint_text_area(f.ui.tree, f.n, *node_get(f.ui.tree, f.n), *p.out);
    for (const Draw_Cmd& c : p.out->cmds) {
        if (auto* r = std::get_if<Draw_Rect>(&c)) p.rects.push_back(*r);
        if (auto* t = std::get_if<Draw_Text>(&c)) p.texts.push_back(*t);
        if (auto* i = std::get_if<Draw_Icon>(&c)) p.icons.push_back(*i);
    }
    return p;
}

// Picks out the numbers of list items by their alignment at the end, which sets them apart from
// the text of the blocks. The strings are copied, so they outlive the paint.
std::vector<std::string> labels(const Rich_Painted& p) {
    std::vector<std::string> out;
    for (const Draw_Text& d : p.texts)
        if (d.align == Text_Align::End) out.emplace_back(d.str);
    return out;
}

}  // namespace

TEST(Text_Area_Rich, NumberedItemsCountTheirOwnDepth) {
    Rich_Fixture f("one\ntwo\nnested\nnested\nthree\npara\nagain\nouter\ninner",
                   {kind(Block_Kind::Numbered), kind(Block_Kind::Numbered), kind(Block_Kind::Bullet, 0, 1),
                    kind(Block_Kind::Bullet, 0, 1), kind(Block_Kind::Numbered), kind(Block_Kind::Paragraph),
                    kind(Block_Kind::Numbered), kind(Block_Kind::Bullet), kind(Block_Kind::Numbered, 0, 1)});
    // Tall enough to show all nine blocks, since blocks outside the view need not be painted and
    // their labels would be missing.
    f.size = {400, 600};
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    // The two nested bullets lie deeper and do not interrupt the outer count, so "three" gets 3.
    // The paragraph ends the list and "again" starts over at 1. "inner" is the first number at its
    // own depth.
    EXPECT_EQ(labels(paint_rich(f)), (std::vector<std::string>{"1.", "2.", "3.", "1.", "1."}));
}

TEST(Text_Area_Rich, MarkersBoxesBarsAndRules) {
    Rich_Fixture f("top\nnested\ndone\ntodo\nquoted\n\nx",
                   {kind(Block_Kind::Bullet), kind(Block_Kind::Bullet, 0, 1),
                    Block_Meta{.kind = Block_Kind::Task, .checked = true}, kind(Block_Kind::Task),
                    kind(Block_Kind::Quote), kind(Block_Kind::Rule)});
    f.size = {400, 600};
    mark_layout_dirty(f.ui.tree, f.n);
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    const Theme& th = t.theme;
    Rich_Painted p = paint_rich(f);
    Node_Data& d = *node_get(t, f.n);
    // The left edge of the text: the node's position plus its left padding. Indents and markers
    // are measured from here.
    float ox = d.abs.x + d.layout.padding[3];
    // A disc is a square whose corner radius is half its side, so both the radius and the width
    // are checked.
    auto discs = [&](float r) {
        std::vector<Draw_Rect> out;
        for (const Draw_Rect& x : p.rects)
            if (x.radius == r && x.rect.w == 2 * r) out.push_back(x);
        return out;
    };
    // The radius depends on the depth: 2.5 for the outer bullet and 2 for the nested one.
    ASSERT_EQ(discs(2.5f).size(), 1u);
    ASSERT_EQ(discs(2.0f).size(), 1u);
    // The centre of a disc lies 14 pixels before the text of its item, at 26 - 14 = 12 for depth 0
    // and at 48 - 14 = 34 for depth 1.
    EXPECT_FLOAT_EQ(discs(2.5f)[0].rect.x + 2.5f, ox + 26 - 14);
    EXPECT_FLOAT_EQ(discs(2.0f)[0].rect.x + 2.0f, ox + 48 - 14);
    std::vector<Draw_Rect> boxes;
    for (const Draw_Rect& x : p.rects)
        if (x.rect.w == 16 && x.rect.h == 16) boxes.push_back(x);
    ASSERT_EQ(boxes.size(), 2u);
    // The boxes come in document order: the checked task is filled with the primary colour, the
    // open one has just its outline. The tick is a separate icon, so there is one icon for the two
    // boxes.
    EXPECT_EQ(boxes[0].color, th.color.primary);
    EXPECT_FLOAT_EQ(boxes[1].border_w, 1.5f);
    ASSERT_EQ(p.icons.size(), 1u);
    EXPECT_EQ(p.icons[0].icon, Icon::Check);
    EXPECT_FLOAT_EQ(p.icons[0].size, 12);
    bool bar = false, rule = false;
    for (const Draw_Rect& x : p.rects) {
        if (x.rect.w == 3 && x.rect.x == ox + 4) {
            bar = true;
            // The bar runs the height of the quote's text, without the space below the block.
            EXPECT_FLOAT_EQ(x.rect.h, block_text_height(t, s, 4));
        }
        if (x.rect.h == 1 && x.color == th.color.outline_variant) rule = true;
    }
    EXPECT_TRUE(bar);
    EXPECT_TRUE(rule);
}

TEST(Text_Area_Rich, CodeLinesScrolledPartlyOutOfViewShareOneBox) {
    std::string text = "intro";
    for (int i = 0; i < 30; ++i) text += "\ncode line";
    Rich_Fixture f(text);
    for (std::int64_t i = 1; i <= 30; ++i) set_meta(&f.doc, i, kind(Block_Kind::Code));
    f.size = {400, 120};
    mark_layout_dirty(f.ui.tree, f.n);
    f.build();
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    std::span<const float> tops = area_tops(t, s);
    // The view starts at block 10, so code lines lie outside it both above and below.
    f.scroll().offset.y = tops[10];
    Rich_Painted p = paint_rich(f);
    std::vector<Draw_Rect> boxes;
    for (const Draw_Rect& x : p.rects)
        if (x.color == t.theme.color.surface_high && x.radius == t.theme.radius.sm) boxes.push_back(x);
    // One box for the whole run of code, not one for each line, and none for the parts out of
    // view.
    ASSERT_EQ(boxes.size(), 1u) << boxes[0].rect.y << " " << boxes[1].rect.y;
    Node_Data& d = *node_get(t, f.n);
    // The box must reach past both edges of the view by the block's padding and the corner radius.
    // Otherwise its rounded corners would show inside, as if the code began or ended there.
    float margin = t.theme.space[static_cast<std::size_t>(Space_Token::xs)] + t.theme.radius.sm;
    EXPECT_LE(boxes[0].rect.y, d.abs.y - margin + 0.01f);
    EXPECT_GE(boxes[0].rect.y + boxes[0].rect.h, d.abs.y + d.abs.h + margin - 0.01f);
}

TEST(Text_Area_Rich, PicturesWithoutASourceShowAPlaceholder) {
    Rich_Fixture f("before\n\nafter");
    set_meta(&f.doc, 1, Block_Meta{.kind = Block_Kind::Image, .src = "cat.png"});
    f.build();
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // Without a picture the block still takes a fixed 72 pixels, so there is room for the icon and
    // the name of the source.
    EXPECT_FLOAT_EQ(rich_image_height(t, s, 1), 72);
    Rich_Painted p = paint_rich(f);
    Node_Data& d = *node_get(t, f.n);
    float ox = d.abs.x + d.layout.padding[3];
    bool found = false;
    for (const Draw_Text& x : p.texts)
        if (x.str == "cat.png") {
            found = true;
            EXPECT_FLOAT_EQ(x.pos.x, ox + 40);
        }
    EXPECT_TRUE(found);
    ASSERT_EQ(p.icons.size(), 1u);
    EXPECT_EQ(p.icons[0].icon, Icon::Image);
}

TEST(Text_Area_Rich, PictureHeightsFollowTheirSize) {
    // Static, because the callback is a plain function pointer: a lambda turned into one with +
    // cannot capture local variables.
    static Image wide, tall;
    wide.width = 2000;
    wide.height = 1000;
    tall.width = 400;
    tall.height = 4000;
    Rich_Fixture f("\n");
    set_meta(&f.doc, 0, Block_Meta{.kind = Block_Kind::Image, .src = "wide"});
    set_meta(&f.doc, 1, Block_Meta{.kind = Block_Kind::Image, .src = "tall"});
    Text_Area_State& s = f.s();
    s.rich_state.images = {+[](void*, std::string_view src) -> Image* { return src == "wide" ? &wide : &tall; }};
    // The width is written directly and no layout follows, so the heights below depend on this
    // number alone.
    s.wrap_w = 500;
    // Scaled to fit the width: 2000 pixels shrink to 500, a quarter, so the height of 1000 becomes
    // 250.
    EXPECT_FLOAT_EQ(rich_image_height(f.ui.tree, s, 0), 250);
    s.wrap_w = 1000;
    // The picture is narrow enough to keep its width, but its height of 4000 is cut to the limit
    // of 360.
    EXPECT_FLOAT_EQ(rich_image_height(f.ui.tree, s, 1), 360);
}

// A picture that finishes loading after its block was measured moves the blocks below it.
TEST(Text_Area_Rich, PicturesLoadedLaterMoveTheBlocksBelow) {
    static Image loaded;
    static bool ready = false;
    loaded.width = 200;
    loaded.height = 150;
    // Static variables keep their values when the tests are repeated in one process, so the flag
    // is reset at the start.
    ready = false;
    Rich_Fixture f("top\n\nbelow");
    set_meta(&f.doc, 1, Block_Meta{.kind = Block_Kind::Image, .src = "late.png"});
    f.s().rich_state.images = {+[](void*, std::string_view) -> Image* { return ready ? &loaded : nullptr; }};
    f.build();
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // Measures the blocks while the picture is still absent, so that the placeholder's 72 pixels
    // are on record before the picture arrives.
    area_measure_range(t, s, 0, 1000);
    float before = area_tops(t, s)[2];
    ready = true;
    // Nothing is marked dirty or measured by the test in between: asking for the tops is enough to
    // notice the new picture.
    float after = area_tops(t, s)[2];
    EXPECT_FLOAT_EQ(after - before, 150 - 72) << "the placeholder's height gave way to the picture's";
    EXPECT_FLOAT_EQ(area_tops(t, s)[2], after) << "measured once";
    ready = false;
    // It works the other way too: when the picture is gone, the placeholder's height returns.
    EXPECT_FLOAT_EQ(area_tops(t, s)[2], before);
}

// Only paths and URLs of the web and of files reach the application's picture source.
TEST(Text_Area_Rich, PictureSourcesOfAllowedSchemesOnly) {
    struct Case {
        std::string_view src;
        bool allowed;
    };
    // A source without a scheme counts as a path. In "pics/a:b.png" the colon comes after a slash,
    // so it starts no scheme. Schemes are compared without regard to case, and an empty source is
    // refused.
    const Case cases[] = {
        {"cat.png", true},
        {"/home/me/cat.png", true},
        {"https://example.org/a.png", true},
        {"HTTP://example.org/a", true},
        {"file:///tmp/a.png", true},
        {"pics/a:b.png", true},
        {"javascript:alert(1)", false},
        {"smb://host/share/a.png", false},
        {"data:image/png;base64,AAAA", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(picture_source_allowed(c.src), c.allowed) << c.src;
    static Image img;
    img.width = img.height = 10;
    static std::vector<std::string> asked;
    asked.clear();
    Rich_Fixture f("\n");
    set_meta(&f.doc, 0, Block_Meta{.kind = Block_Kind::Image, .src = "smb://host/a.png"});
    set_meta(&f.doc, 1, Block_Meta{.kind = Block_Kind::Image, .src = "ok.png"});
    // Records each source it is asked for. The record shows that a refused source is turned away
    // before the call, not merely that its result is dropped.
    f.s().rich_state.images = {+[](void*, std::string_view src) -> Image* {
        asked.emplace_back(src);
        return &img;
    }};
    EXPECT_EQ(rich_image_of(f.ui.tree, f.s(), 0), nullptr);
    EXPECT_EQ(rich_image_of(f.ui.tree, f.s(), 1), &img);
    EXPECT_EQ(asked, (std::vector<std::string>{"ok.png"}));
}

TEST(Text_Area_Rich, PressesFindTheCaretPlaceOfIndentedText) {
    Rich_Fixture f("Title\nsome item text", {kind(Block_Kind::Heading, 1), kind(Block_Kind::Bullet, 0, 1)});
    f.focus();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    for (std::int64_t off : {0, 3, 9}) {
        // The caret is put at the place for a moment to learn where it would be drawn, and then
        // moved to the title. The press must bring it back by itself, through the heading's height
        // and the item's indent.
        s.caret = s.anchor = {1, off};
        Rect r = area_caret_rect(t, f.n, *node_get(t, f.n), s);
        s.caret = s.anchor = {0, 0};
        // Half a pixel right of the caret and halfway down its line, so that rounding cannot tip
        // the press to the neighbouring character or line.
        text_area_pointer_button(f.ui, true, {r.x + 0.5f, r.y + r.h / 2}, {});
        text_area_pointer_button(f.ui, false, {r.x + 0.5f, r.y + r.h / 2}, {});
        EXPECT_EQ(s.caret, (Pos{1, off}));
        f.ui.tree.now_ms += 1000;  // no double click
    }
}

TEST(Text_Area_Table, SeparatorRows) {
    struct Case {
        std::string_view line;
        bool sep;
    };
    // A separator needs pipes as well as dashes: "---" and "|||" each lack one of them. Spaces
    // around the line and inside the cells are allowed, but a tab is not.
    const Case cases[] = {{"|---|:-:|", true}, {"| --- | :-: |", true}, {"  |---|  ", true}, {"---", false},
                          {"|||", false},      {"|-", false},           {"|---\t|", false},  {"| a |", false}};
    for (const Case& c : cases) EXPECT_EQ(table_sep_line(c.line), c.sep) << c.line;
}

namespace {

// A rich area whose blocks are one table: each line a row, separator lines by their dashes.
struct Table_Fixture : Rich_Fixture {
    // The caret stays in a paragraph after the table.
    explicit Table_Fixture(std::string_view rows, Vec2 size = {600, 400})
        : Rich_Fixture(std::string(rows) + "\nafter") {
        // Stops before the last block, which stays a paragraph and ends the table.
        for (std::size_t i = 0; i + 1 < doc.blocks.size(); ++i)
            set_meta(&doc, static_cast<std::int64_t>(i),
                     kind(table_sep_line(doc.blocks[i].text) ? Block_Kind::Table_Sep : Block_Kind::Table));
        ++doc.version;
        // A row that holds the caret is laid out without alignment, so the caret has to be outside
        // the table for the alignments to show.
        s().caret = s().anchor = {static_cast<std::int64_t>(doc.blocks.size()) - 1, 0};
        this->size = size;
        build();
        mark_layout_dirty(ui.tree, n);
        lay();
    }
    // The edges of the columns, from 0 to the right end of the table: one more than there are
    // columns. They are copied, because the span may not survive the next layout.
    std::vector<float> cols(std::int64_t b = 0) {
        std::span<const float> c = area_table_cols(ui.tree, s(), b);
        return {c.begin(), c.end()};
    }
    // Where the text of cell `i` of row `b` starts.
    float cell_x(std::int64_t b, std::size_t i) {
        std::string_view text = doc.blocks[static_cast<std::size_t>(b)].text;
        return area_rich(ui.tree, s(), b).cum[static_cast<std::size_t>(table_cells(text)[i].first)];
    }
};

}  // namespace

TEST(Text_Area_Table, ColumnsTakeTheirNaturalWidthsWhenTheyFit) {
    Table_Fixture f("| aaaaa | bbbbbbbbbbb |\n|---|---|\n|  | c |");  // 40 and 88 pixels of text
    // Each column is as wide as its longest text plus 8 pixels on either side: 40 + 16 = 56 and 88
    // + 16 = 104, so the edges are 0, 56 and 160.
    EXPECT_EQ(f.cols(0), (std::vector<float>{0, 56, 160}));
    EXPECT_EQ(f.cols(2), f.cols(0));  // any row finds its table's edges
    // An empty column is the font size plus 16 wide.
    Table_Fixture e("| | x |");
    EXPECT_FLOAT_EQ(e.cols()[1], 16 + 16);
    // A row with more cells adds columns.
    Table_Fixture more("| a |\n| a | b | c |");
    // Three columns have four edges.
    EXPECT_EQ(more.cols().size(), 4u);
}

TEST(Text_Area_Table, NarrowAreasShrinkColumnsDownToTheirWords) {
    // Natural widths 16 + 15 × 8 and 16 + 7 × 8; the longest words 16 + 7 × 8 and 16 + 3 × 8.
    std::string_view rows = "| aaaaaaa bbbbbbb | ccc ddd |";
    Table_Fixture wide(rows);
    std::vector<float> n = wide.cols();
    EXPECT_EQ(n, (std::vector<float>{0, 136, 208}));
    // Between the sum of the minimum widths (112) and the natural sum (208): every column
    // keeps its longest word and shares the rest by its slack.
    Table_Fixture mid(rows, {160 + 16, 400});
    std::vector<float> m = mid.cols();
    ASSERT_EQ(m.size(), 3u);
    float W = mid.s().wrap_w;
    EXPECT_NEAR(m[2], W, 0.01f);
    EXPECT_GE(m[1], 72);
    EXPECT_GE(m[2] - m[1], 40);
    // Below the minimum sum every column shrinks by the same factor.
    Table_Fixture narrow(rows, {80 + 16, 400});
    std::vector<float> s = narrow.cols();
    // The factor applies to the natural widths, not to the minimum ones. With 80 pixels it is
    // about 0.385, which gives roughly 52.3 and 27.7, and long words have to break.
    float k = narrow.s().wrap_w / 208;
    EXPECT_NEAR(s[1], 136 * k, 0.01f);
    EXPECT_NEAR(s[2] - s[1], 72 * k, 0.01f);
}

TEST(Text_Area_Table, AlignmentsFromSeparatorHeaderAndNumbers) {
    // The first three columns take their alignment from the colons in the separator. The others
    // have none, so their cells decide: "$1,200", "(30)" and "-4.5%" all count as numbers, while
    // "12a" spoils its column.
    Table_Fixture f(
        "| left | mid | right | money | text | none |\n"
        "|:---|:---:|---:|---|---|---|\n"
        "| a | b | c | $1,200 | 12 | |\n"
        "| aa | bb | cc | (30) | 12a | |\n"
        "| a | b | c | -4.5% | 1 | |");
    std::vector<float> c = f.cols();
    // The width of the text from the cell's first byte to its end, measured in the row's own
    // layout.
    auto cell_w = [&](std::int64_t b, std::size_t i) {
        std::string_view text = f.doc.blocks[static_cast<std::size_t>(b)].text;
        auto [x, z] = table_cells(text)[i];
        const Rich_Layout& lay = area_rich(f.ui.tree, f.s(), b);
        return lay.cum[static_cast<std::size_t>(z)] - lay.cum[static_cast<std::size_t>(x)];
    };
    // The width inside the column, without the 8 pixels on each side. What the cell's text leaves
    // free of it is what alignment can shift.
    auto room = [&](std::size_t i) { return c[i + 1] - c[i] - 16; };
    // Row 2: left stays at the column's left, centre moves half the room, right all of it.
    EXPECT_FLOAT_EQ(f.cell_x(2, 0), c[0] + 8);
    EXPECT_NEAR(f.cell_x(2, 1), c[1] + 8 + (room(1) - cell_w(2, 1)) / 2, 0.01f);
    EXPECT_NEAR(f.cell_x(2, 2), c[2] + 8 + room(2) - cell_w(2, 2), 0.01f);
    // Numeric cells right-align their column; one non-number keeps it unaligned.
    EXPECT_NEAR(f.cell_x(2, 3), c[3] + 8 + room(3) - cell_w(2, 3), 0.01f);
    EXPECT_FLOAT_EQ(f.cell_x(2, 4), c[4] + 8);
    // The row holding the caret keeps every cell at the left of its column.
    f.s().caret = f.s().anchor = {2, 0};
    EXPECT_FLOAT_EQ(f.cell_x(2, 2), c[2] + 8);
    EXPECT_NEAR(f.cell_x(3, 2), c[2] + 8 + room(2) - cell_w(3, 2), 0.01f);

    // A header row's alignment bits centre its second column.
    Table_Fixture h("| a | b |\n| x | y |");
    Block_Meta m = kind(Block_Kind::Table, 1);
    // The alignments are packed two bits to a column, lowest first. The value 2, centre, is
    // shifted by 2 to reach the second column, and the first column's bits stay 0. This table has
    // no separator row that could say otherwise.
    m.align = 2u << 2;
    document_set_meta(&h.doc, 0, m, 1);
    EXPECT_EQ(h.doc.blocks[0].align, m.align);
    std::vector<float> hc = h.cols();
    // In "| x | y |" the y is byte 6, so cum[7] is its right edge and the difference is the width
    // of the letter.
    float wy = area_rich(h.ui.tree, h.s(), 1).cum[7] - h.cell_x(1, 1);
    EXPECT_NEAR(h.cell_x(1, 1), hc[1] + 8 + (hc[2] - hc[1] - 16 - wy) / 2, 0.01f);
    EXPECT_FLOAT_EQ(h.cell_x(1, 0), hc[0] + 8);
}

TEST(Text_Area_Table, RowsAsTallAsTheirTallestCell) {
    // In a narrow table the cells wrap into 1, 3 and 2 lines.
    Table_Fixture f("| a | bbb bbb bbb | cc cc |", {16 + 16 + 40 + 16 + 16 + 16, 400});
    Tree& t = f.ui.tree;
    const Rich_Layout& lay = area_rich(t, f.s(), 0);
    std::string_view text = f.doc.blocks[0].text;
    auto cells = table_cells(text);
    ASSERT_EQ(lay.lines.size(), 3u);
    // The row has 4 pixels of space above and below its text. line_h includes these 8, so they are
    // taken off to get the height of one text line, and they count once for the row, not once per
    // line.
    float L = lay.line_h - 8;
    EXPECT_FLOAT_EQ(lay.height, 3 * L + 8);
    // The second visual line holds the second lines of the second and third cells only.
    for (const Rich_Seg& sg : lay.lines[1].segs) {
        EXPECT_GT(sg.start, cells[0].second);
        EXPECT_FALSE(sg.start >= cells[1].first && sg.end <= cells[1].first + 3);
    }
    EXPECT_FLOAT_EQ(lay.lines[1].y, 4 + L);
    // Pipes sit on the column edges.
    std::vector<float> c = f.cols();
    // The pipes take no room of their own in a cell: each one is placed at the edge of its column.
    EXPECT_FLOAT_EQ(lay.cum[0], c[0]);
    EXPECT_FLOAT_EQ(lay.cum[text.find('|', 1)], c[1]);
}

TEST(Text_Area_Table, RowsFollowTheirTableWhenAnotherRowChanges) {
    Table_Fixture f("| a | b |\n|---|---|\n| c | d |");
    Tree& t = f.ui.tree;
    float before = f.cell_x(2, 1);
    // Kept to show that row 2 itself did not change. The stamp alone therefore cannot tell that
    // its layout is out of date; the widths of the table's columns have to count as well.
    std::uint64_t stamp = block_stamp(&f.doc, &f.doc.blocks[2]);
    // Widening the first column in row 0 moves row 2's second cell, whose text is unchanged.
    document_replace(&f.doc, {0, 3}, {0, 3}, "much longer text", 1);
    EXPECT_EQ(block_stamp(&f.doc, &f.doc.blocks[2]), stamp);
    EXPECT_GT(f.cell_x(2, 1), before);
    // The cell starts 8 pixels after the new edge, so the row follows the widened column exactly
    // and did not just move.
    EXPECT_FLOAT_EQ(f.cell_x(2, 1), f.cols()[1] + 8);
    (void)t;
}

TEST(Text_Area_Table, PaintsRulesAtTheColumnEdges) {
    Table_Fixture f("| a | b | c |\n|---|---|---|\n| d | e | f |");
    Tree& t = f.ui.tree;
    std::vector<float> c = f.cols();
    Rich_Painted p = paint_rich(f);
    Node_Data& d = *node_get(t, f.n);
    float ox = d.abs.x + d.layout.padding[3];
    std::vector<float> verticals;
    // Vertical rules are drawn row by row. Keeping to those that start at the top of row 2 counts
    // each edge once.
    float row2 = f.ui.tree.text_areas ? block_text_top(t, f.s(), 2) : 0;
    for (const Draw_Rect& r : p.rects)
        if (r.rect.w == 1 && r.color == times_alpha(t.theme.color.outline_variant, 1) &&
            std::fabs(r.rect.y - (d.abs.y + d.layout.padding[0] + row2)) < 0.01f)
            verticals.push_back(r.rect.x - ox);
    // Three columns have four edges, the outer two included.
    ASSERT_EQ(verticals.size(), 4u);
    EXPECT_FLOAT_EQ(verticals[0], 0);
    EXPECT_FLOAT_EQ(verticals[3], c[3] - 1);  // the last rule lies inside the table
    // The separator row shows no text outside live mode.
    for (const Draw_Text& x : p.texts) EXPECT_EQ(x.str.find('-'), std::string_view::npos);
}
