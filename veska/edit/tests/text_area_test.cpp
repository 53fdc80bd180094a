// Text area state, block heights and tops, capped lines, visual lines, measuring and
// the caret blink.
#include <gtest/gtest.h>

#include <random>

#include "veska/testing/engine_suite.hpp"
#include "veska/testing/text_area_helpers.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/edit/text_moves.hpp"

using namespace vt;

// The first line is four bytes: e at 0, the two-byte accent at 1 and 2, and x at 3. Offset 2 lies
// inside the accented letter and snaps back to 0, while 99 clamps to the line's end at 4.
TEST(Text_Area, MoveSnapsToClusterStartsAndClamps) {
    Area_Fixture f("e\xCC\x81x\nab");  // e + combining acute, x
    Text_Area_State& s = f.s();
    area_move(f.ui.tree, f.n, s, 0, 2, false, false);  // inside the cluster
    EXPECT_EQ(s.caret, (Pos{0, 0}));
    area_move(f.ui.tree, f.n, s, 0, 99, false, false);
    EXPECT_EQ(s.caret, (Pos{0, 4}));
    // Block 7 clamps to the last block, 1. The true flag extends the selection, so the anchor
    // stays at {0, 4}, where the plain move before it had left both ends.
    area_move(f.ui.tree, f.n, s, 7, 1, true, false);
    EXPECT_EQ(s.caret, (Pos{1, 1}));
    EXPECT_EQ(s.anchor, (Pos{0, 4}));
    // With a default-constructed document bound, any requested position has to fall back to Pos{}
    // instead of indexing a block.
    Document empty;
    s.doc = &empty;
    area_move(f.ui.tree, f.n, s, 3, 3, false, false);
    EXPECT_EQ(s.caret, (Pos{}));
}

TEST(Text_Area, PreeditOffsetsMapToTheCompositionPoint) {
    Area_Fixture f("hello");
    Text_Area_State& s = f.s();
    // The composition fields are set by hand here, so they must agree: pre_line is block 0's text
    // with pre inserted at pre_off.
    s.pre = "XY";
    s.pre_block = 0;
    s.pre_off = 2;
    s.pre_line = "heXYllo";
    EXPECT_EQ(area_text(f.ui.tree, s, 0), "heXYllo");
    // Displayed offsets from 2 to 4 belong to the two inserted bytes and collapse to source offset
    // 2. Beyond them the preedit's length comes off, so 6 becomes 6 - 2 = 4, and before them
    // offsets stay as they are.
    EXPECT_EQ(to_src(f.ui.tree, s, 0, 3), 2);  // inside the preedit
    EXPECT_EQ(to_src(f.ui.tree, s, 0, 4), 2);  // just after it
    EXPECT_EQ(to_src(f.ui.tree, s, 0, 6), 4);
    EXPECT_EQ(to_src(f.ui.tree, s, 0, 1), 1);
}

TEST(Text_Area, CappedLinesShowTheHeadAndACount) {
    struct Case {
        // Counted in bytes. Zero stands for the default of 10000 and a negative value turns
        // capping off; a line exactly as long as the limit is left whole.
        std::int64_t limit;
        std::string text;
        // Separator for the count of hidden characters. It is inserted from four digits up, so 999
        // stays plain, and an empty one leaves 1234 unbroken.
        std::string thousands;
        bool capped;
        // Compared for capped cases alone. The hidden part is counted in characters, not bytes:
        // with limit 4, byte 4 falls inside é, so the head backs up to "abc", and é and z make 2.
        // With limit 1 and a leading é the head is empty.
        std::string shown;
    };
    const Case cases[] = {
        {0, std::string(10000, 'a'), "", false, ""},
        {0, std::string(10001, 'a'), "", true, std::string(10000, 'a') + "  \xE2\x80\xA6 1 more characters not shown"},
        {-1, std::string(20000, 'a'), "", false, ""},
        {5, "abcdefgh", "", true, "abcde  \xE2\x80\xA6 3 more characters not shown"},
        {4, "abc\xC3\xA9z", "", true, "abc  \xE2\x80\xA6 2 more characters not shown"},  // cut inside é
        {1, "\xC3\xA9z", "", true, "  \xE2\x80\xA6 2 more characters not shown"},
        {1, "a" + std::string(1234, 'b'), ",", true, "a  \xE2\x80\xA6 1,234 more characters not shown"},
        {1, "a" + std::string(999, 'b'), ",", true, "a  \xE2\x80\xA6 999 more characters not shown"},
        {1, "a" + std::string(1234, 'b'), "", true, "a  \xE2\x80\xA6 1234 more characters not shown"},
    };
    for (const Case& c : cases) {
        Area_Fixture f(c.text);
        text_areas(f.ui.tree).thousands = c.thousands;
        f.s().line_limit = c.limit;
        Cap_Result r = area_cap(f.ui.tree, f.s(), 0);
        EXPECT_EQ(r.capped, c.capped) << c.limit;
        if (c.capped) {
            EXPECT_EQ(r.text, c.shown) << c.limit;
        }
    }
}

// A capped line has two regions. Offsets within the head map to themselves, and everything beyond
// it maps to an end: hidden source offsets to the end of the shown text, offsets inside the notice
// to the end of the source.
TEST(Text_Area, CappedOffsetsMapToTheEnds) {
    Area_Fixture f("abcdefgh");
    Text_Area_State& s = f.s();
    s.line_limit = 5;
    auto shown = static_cast<std::int64_t>(area_text(f.ui.tree, s, 0).size());
    // Offset 5 is the head's own end and still maps one to one; 6 is the first offset past it and
    // jumps behind the notice.
    EXPECT_EQ(to_disp_plain(f.ui.tree, s, 0, 5), 5);
    EXPECT_EQ(to_disp_plain(f.ui.tree, s, 0, 6), shown);
    EXPECT_EQ(to_src(f.ui.tree, s, 0, 9), 8);
    EXPECT_EQ(to_src(f.ui.tree, s, 0, 4), 4);
}

TEST(Text_Area, MidDocumentInsertReestimatesOnlyTheChangedBlocks) {
    // Long lines that wrap, so heights start as estimates.
    Area_Fixture f(lines_of(200, std::string(120, 'w')));
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    area_heights(t, s);
    // Measuring replaces each estimate with a real height and sets its hmeasured flag. Without
    // this pass the test could not tell a kept height from a fresh estimate.
    for (std::int64_t b = 0; b < 200; ++b) area_measure_block(t, s, b);
    for (std::int64_t b = 0; b < 200; ++b) ASSERT_TRUE(s.hmeasured[static_cast<std::size_t>(b)]);
    std::vector<float> exact = s.heights;
    // Split block 100 in two: blocks 100 and 101 are new, the rest keep their stamps.
    document_replace(&f.doc, Pos{100, 60}, Pos{100, 60}, "\n", 1);
    area_heights(t, s);
    ASSERT_EQ(s.heights.size(), 201u);
    for (std::int64_t b = 0; b < 201; ++b) {
        bool changed = b == 100 || b == 101;
        // The blocks on both sides of the split lose their measured flag, and every other block
        // must keep it.
        EXPECT_EQ(s.hmeasured[static_cast<std::size_t>(b)] != 0, !changed) << b;
        if (b < 100) {
            EXPECT_EQ(s.heights[static_cast<std::size_t>(b)], exact[static_cast<std::size_t>(b)]);
        }
        // The split adds one block, so heights behind it move up one index: the height now at 150
        // was at 149 before.
        if (b > 101) {
            EXPECT_EQ(s.heights[static_cast<std::size_t>(b)], exact[static_cast<std::size_t>(b - 1)]);
        }
    }
    // There is one more top than there are blocks, so the last entry is the bottom of the whole
    // text and equals the sum of the heights.
    std::span<const float> tops = area_tops(t, s);
    float sum = 0;
    for (float h : s.heights) sum += h;
    EXPECT_FLOAT_EQ(tops.back(), sum);
    // A new wrap width re-estimates everything.
    f.size = {300, 200};
    f.lay();
    area_heights(t, s);
    for (std::uint8_t m : s.hmeasured) EXPECT_FALSE(m);
}

// The return value counts unchanged blocks at the end and p counts those at the start. When
// nothing changed, the start claims all 5 and the end gets 0, so no block is counted twice.
TEST(Text_Area, StampSpanFindsTheUnchangedEnds) {
    Document d = document_make("a\nb\nc\nd\ne");
    std::vector<std::uint64_t> stamps;
    for (Block& b : d.blocks) stamps.push_back(block_stamp(&d, &b));
    std::int64_t p = -1;
    EXPECT_EQ(stamp_span(d, 0, stamps, 5, p), 0);
    EXPECT_EQ(p, 5);
    document_replace(&d, Pos{1, 1}, Pos{1, 1}, "\nx", 1);
    // The blocks are now a, b, x, c, d, e. One matches at the start and three at the end, which
    // leaves old block 1 replaced by new blocks 1 and 2.
    EXPECT_EQ(stamp_span(d, 0, stamps, 6, p), 3);
    EXPECT_EQ(p, 1);  // block 1 itself changed
}

TEST(Text_Area, StampSpanTakesTheDocumentsRecordsWhenTheyReachBack) {
    Document d = document_make("a\nb\nc\nd\ne");
    std::vector<std::uint64_t> stamps;
    for (Block& b : d.blocks) stamps.push_back(block_stamp(&d, &b));
    // Taken before the edit, since it names the version the saved stamps belong to; the document's
    // records are then read from that point on.
    std::uint64_t seen = d.version;
    document_replace(&d, Pos{1, 1}, Pos{1, 1}, "\nx", 1);
    // With every stamp zeroed, comparing stamps would find no match at either end, so a right
    // answer can come from the records alone.
    for (Block& b : d.blocks) b.stamp = 0;  // the records alone say what changed
    std::int64_t p = -1;
    std::uint64_t visited = 0;
    EXPECT_EQ(stamp_span(d, seen, stamps, 6, p, &visited), 3);
    EXPECT_EQ(p, 1);
    // Using the records costs no look at any block, which keeps upkeep independent of the
    // document's length.
    EXPECT_EQ(visited, 0u);
}

// Mid-document keystrokes, each followed by a frame, in a small and a large document: the
// blocks their upkeep looks at are the same few in both.
TEST(Text_Area, KeystrokeWorkDoesNotGrowWithTheDocument) {
    struct Step {
        const char* name;
        void (*act)(Area_Fixture&);
    };
    // The steps run in this order on one area and lean on each other: the backspace joins the
    // lines that Enter split, the undo takes back the paste, and the redo brings it back.
    const Step steps[] = {
        {"a letter", [](Area_Fixture& f) { f.type("x"); }},
        {"a line break", [](Area_Fixture& f) { f.key(Key::Enter); }},
        {"a backspace joining lines", [](Area_Fixture& f) { f.key(Key::Backspace); }},
        {"a paste of three lines", [](Area_Fixture& f) { f.type("one\ntwo\nthree"); }},
        {"an undo", [](Area_Fixture& f) { f.key(Key::Z, Mods{Mod::Ctrl}); }},
        {"a redo", [](Area_Fixture& f) { f.key(Key::Z, Mods{Mod::Ctrl, Mod::Shift}); }},
    };
    for (bool mono : {true, false}) {
        // One list per document size, with one entry per step, so the same index compares the same
        // step in both sizes.
        std::vector<std::uint64_t> costs[2];
        const int sizes[] = {2000, 40000};
        for (int k = 0; k < 2; ++k) {
            Area_Fixture f(lines_of(sizes[k], "alpha beta gamma delta epsilon"), mono);
            f.focus();
            area_move(f.ui.tree, f.n, f.s(), sizes[k] / 2, 5, false, false);
            auto frame = [&] {
                f.build();
                f.lay();
                Layer layer;
                paint_text_area(f.ui.tree, f.n, *node_get(f.ui.tree, f.n), layer);
            };
            // The first frame pays for setting up the whole document. It has to run before
            // counting starts, or that cost would land on the first step.
            frame();
            for (const Step& st : steps) {
                f.ui.tree.now_ms += 5000;  // each step an undo group of its own
                // blocks_visited is a running total, so a step's cost is the difference across the
                // edit and the frame after it.
                std::uint64_t before = f.s().blocks_visited;
                st.act(f);
                frame();
                costs[k].push_back(f.s().blocks_visited - before);
            }
        }
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            EXPECT_EQ(costs[0][i], costs[1][i]) << steps[i].name << (mono ? ", monospace" : ", wrapped");
            // Equal costs alone could still both be large, so a fixed ceiling of 16 blocks applies
            // as well.
            EXPECT_LE(costs[1][i], 16u) << steps[i].name << (mono ? ", monospace" : ", wrapped");
        }
    }
}

// Heights and tops kept up through edits of every kind are those a new area works out
// for the same text.
TEST(Text_Area, KeptHeightsAndTopsMatchAFreshArea) {
    Area_Fixture f(lines_of(300, std::string(70, 'w')));
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // A fixed seed repeats the same sequence of edits on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(52);
    // Measures every block before taking the tops, so both areas are compared on real heights and
    // not on a mix of estimates that depends on which blocks were painted.
    auto measure_all = [](Tree& tree, Text_Area_State& st) {
        for (std::int64_t b = 0; b < area_blocks(st); ++b) area_measure_block(tree, st, b);
        return area_tops(tree, st);
    };
    for (int round = 0; round < 60; ++round) {
        auto nb = static_cast<std::int64_t>(f.doc.blocks.size());
        auto at = static_cast<std::int64_t>(rng() % static_cast<unsigned>(nb));
        // The offset may equal the line's length, so edits at the very end occur too. All text in
        // this test is ASCII, so no offset can split a character.
        Pos p{at, static_cast<std::int64_t>(rng() % (f.doc.blocks[static_cast<std::size_t>(at)].text.size() + 1))};
        switch (rng() % 5) {
            case 0:
                document_replace(&f.doc, p, p, std::string(1 + rng() % 200, 'y'), round);
                break;
            case 1:
                document_replace(&f.doc, p, p, "a\nbb\n" + std::string(rng() % 150, 'c'), round);
                break;
            case 2:
                document_replace(&f.doc, p, Pos{std::min(at + 3, nb - 1), 0}, "", round);
                break;
            case 3:
                document_undo(&f.doc);
                break;
            case 4:
                document_redo(&f.doc);
                break;
        }
        // Some blocks measured between edits, as painting does.
        for (int k = 0; k < 8; ++k) area_measure_block(t, s, static_cast<std::int64_t>(rng() % 300));
        // Bringing the tops up to date in each round makes every later round build on the kept
        // values, so a slip made early carries through to the final comparison.
        area_tops(t, s);
    }
    std::vector<float> kept(measure_all(t, s).begin(), measure_all(t, s).end());
    Area_Fixture fresh(document_text(f.doc));
    std::span<const float> want = measure_all(fresh.ui.tree, fresh.s());
    ASSERT_EQ(kept.size(), want.size());
    // Compared with a tolerance because floating-point sums can differ in their last digits when
    // they are built up in different steps.
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(kept[i], want[i], 0.01f) << "top of block " << i;
}

// Two entries are the top and bottom of a single line, so callers can use the result without
// checking for a document first.
TEST(Text_Area, TopsWithoutADocumentAreOneLine) {
    Area_Fixture f("x");
    Text_Area_State& s = f.s();
    s.doc = nullptr;
    std::span<const float> tops = area_tops(f.ui.tree, s);
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[1], s.line_h);
}

TEST(Text_Area, SpansWithoutAnEngineCutEveryTwelveCharacters) {
    Area_Fixture f(std::string(30, 'a'));
    Text_Area_State& s = f.s();
    s.wrap_w = 100;
    // Without an engine a character counts as 8 px. 100 px hold 12 of them (96 px), so 30
    // characters split into 12, 12 and 6, and the last span is 6 × 8 = 48 px wide.
    std::vector<Block_Span> spans = block_spans(f.ui.tree, s, 0);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].end, 12);
    EXPECT_EQ(spans[0].width, 96);
    EXPECT_EQ(spans[2].end, 30);
    EXPECT_EQ(spans[2].width, 48);
    s.wrap = false;
    EXPECT_EQ(block_spans(f.ui.tree, s, 0).size(), 1u);
    document_set_text(&f.doc, "");
    std::vector<Block_Span> none = block_spans(f.ui.tree, s, 0);
    // An empty block still yields one span, from which it gets its line and a place for the caret.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].end, 0);
}

TEST(Text_Area, HitTestKeepsClustersWhole) {
    Area_Fixture f("ae\xCC\x81z");  // a, e + acute, z
    Text_Area_State& s = f.s();
    Block_Span span = block_spans(f.ui.tree, s, 0)[0];
    // Characters are 8 px: boundaries at 0, 8, 24 (the cluster is two characters), 32.
    EXPECT_EQ(span_hit_disp(f.ui.tree, s, 0, span, 3), 0);
    EXPECT_EQ(span_hit_disp(f.ui.tree, s, 0, span, 4), 0);  // halfway: the left one
    EXPECT_EQ(span_hit_disp(f.ui.tree, s, 0, span, 10), 1);
    EXPECT_EQ(span_hit_disp(f.ui.tree, s, 0, span, 17), 4);
    EXPECT_EQ(span_hit_disp(f.ui.tree, s, 0, span, 99), 5);
    EXPECT_EQ(span_x_disp(f.ui.tree, s, 0, span, 0), 0);
}

TEST(Text_Area, MeasureTakesLinesPaddingAndLimits) {
    Area_Fixture f("");
    Text_Area_State& s = f.s();
    const auto& pad = node_get(f.ui.tree, f.n)->layout.padding;
    // With no bound on the width the area takes 320 px, unless the minimum asks for more, as the
    // next call's 500 does.
    EXPECT_EQ(measure_text_area(f.ui, f.n, {{0, 0}, {unbounded, unbounded}}).x, 320);
    EXPECT_EQ(measure_text_area(f.ui, f.n, {{500, 0}, {unbounded, unbounded}}).x, 500);
    // An empty document still gets three lines of height, plus the top and bottom padding.
    EXPECT_EQ(measure_text_area(f.ui, f.n, {{0, 0}, {400, unbounded}}).y, 3 * s.line_h + pad[0] + pad[2]);
    document_set_text(&f.doc, lines_of(100, "x"));
    s.max_lines = 5;
    EXPECT_EQ(measure_text_area(f.ui, f.n, {{0, 0}, {400, unbounded}}).y, 5 * s.line_h + pad[0] + pad[2]);
    // The line limit cuts the area's own height, while the scroll content keeps all 100 lines so
    // the rest can be scrolled to.
    EXPECT_EQ(f.scroll().content.y, 100 * s.line_h);
    // At 8 px each, 500 characters would wrap to ten lines or more at this width. The height stays
    // at three lines, so a long placeholder does not stretch the area.
    s.placeholder = std::string(500, 'p');
    document_set_text(&f.doc, "");
    s.max_lines = 0;
    EXPECT_EQ(measure_text_area(f.ui, f.n, {{0, 0}, {400, unbounded}}).y, 3 * s.line_h + pad[0] + pad[2]);
}

TEST(Text_Area, SpacingAndSizeRules) {
    struct Case {
        float spacing, factor;
    };
    // Zero means normal spacing; other positive values are held between 0.5 and 4.
    for (Case c : {Case{0, 1}, Case{10, 4}, Case{0.2f, 0.5f}, Case{2, 2}}) EXPECT_EQ(spacing_factor(c.spacing), c.factor);
    Area_Fixture f("x");
    // A text scale of 5 is held to 3.
    f.ui.tree.a11y.text_scale = 5;
    f.build();
    EXPECT_EQ(f.s().size, 48);  // 16 × 3
    // Size 0 takes the theme's body size as it stands there, with no further factor even though
    // the scale is still 5.
    f.opt.size = 0;
    f.build();
    EXPECT_EQ(f.s().size, f.ui.tree.theme.type.body.size);
    f.opt.max_lines = 4;
    f.opt.size = 16;
    f.ui.tree.a11y.text_scale = 1;
    f.build();
    // Four lines of 20 px and 8 px of padding above and below give 96. The scale had to go back to
    // 1 first, as a larger font would change the line height.
    EXPECT_EQ(node_get(f.ui.tree, f.n)->layout.max_h, 4 * 20 + 2 * 8);
}

TEST(Text_Area, CodeGutterGrowsWithTheDigitCount) {
    auto gutter = [](int blocks) {
        Area_Fixture f(lines_of(blocks, "x"), true);
        f.code_mode();
        f.s().code.gutter = true;
        // The gutter's width is read after measuring, which works it out from the number of
        // blocks.
        measure_text_area(f.ui, f.n, {{0, 0}, {400, unbounded}});
        return f.s().code.gutter_w;
    };
    // One and two digits share a width, so the text does not shift at the tenth line; the third
    // digit adds one 8 px character.
    EXPECT_EQ(gutter(9), gutter(99));
    EXPECT_EQ(gutter(100), gutter(99) + 8);
}

// Ranking counts a leading tab as 4 columns, so the first block has 10 × 4 + 10 = 50 against 40.
// Measured by characters it is 20 × 8 = 160 px against 320.
TEST(Text_Area, WidestLineCountsLeadingTabsInMonospace) {
    Area_Fixture f(std::string(10, '\t') + std::string(10, 'a') + "\n" + std::string(40, 'b'), true);
    Text_Area_State& s = f.s();
    s.tab = 4;
    s.wrap = false;
    f.build();
    f.lay();
    // The tab block ranks first; without an engine it measures by characters, so the
    // 40-letter block is the widest of the two chosen.
    EXPECT_EQ(s.widest, 40 * 8 + 2);
}

TEST(Text_Area, RewrapKeepsTheSameLineAtTheTop) {
    // 50 blocks of 100 characters: 4 lines each at 30 characters per line.
    Area_Fixture f(lines_of(50, std::string(100, 'm')));
    f.size = {240 + 24, 200};  // text width 240: 30 characters
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // Measured before scrolling, so that tops and the offset derived from them rest on real
    // heights.
    for (std::int64_t b = 0; b < 50; ++b) area_measure_block(t, s, b);
    area_tops(t, s);
    float h = s.heights[20];
    // With four lines in each block this is 20 × 4 + 2 = 82 lines down.
    f.scroll().offset.y = s.tops[20] + h / 2;  // the middle of block 20
    mark_layout_dirty(t, f.n);
    f.size = {400 + 24, 200};  // 50 characters per line: 2 lines per block
    f.lay();
    EXPECT_EQ(s.heights[20], 2 * s.line_h);
    // What is kept is the share of the block above the viewport's top, here one half, and not the
    // pixel offset. With two lines in each block, 82 lines become 20 × 2 + 1 = 41.
    EXPECT_FLOAT_EQ(f.scroll().offset.y, s.tops[20] + s.heights[20] / 2);
    EXPECT_LE(f.scroll().offset.y, f.scroll().content.y - f.scroll().viewport.y);
}

TEST(Text_Area, CaretBlinkTable) {
    struct Case {
        // Zero selects the defaults, 530 ms for the period and 10000 ms for the timeout.
        int period, timeout;
        bool steady, reduce;
        // Milliseconds since the blink started. A flip counts from 1 ms before its time: at 528
        // the caret still shows, at 529 it is already hidden and the next wake is 2 × 530 = 1060.
        double e;
        bool visible;
        // Also counted from the start. The wake is the next flip or the timeout, whichever comes
        // first: at 9998 the flip would be at 19 × 530 = 10070, so 10000 is used. Once the timeout
        // is reached the caret stays visible and needs no wake.
        double wake;  // 0: none
    };
    const Case cases[] = {
        {0, 0, false, false, 0, true, 530},
        {0, 0, false, false, 528, true, 530},
        {0, 0, false, false, 529, false, 1060},
        {0, 0, false, false, 1058, false, 1060},
        {0, 0, false, false, 1059, true, 1590},
        {0, 0, false, false, 9998, true, 10000},
        {0, 0, false, false, 9999, true, 0},
        {50, 0, false, false, 99, false, 200},  // the period is at least 100
        {0, 700, false, false, 1059, true, 0},  // timeout at least two periods
        {0, 0, true, false, 529, true, 0},
        {0, 0, false, true, 529, true, 0},
    };
    for (const Case& c : cases) {
        A11y_Prefs prefs;
        prefs.caret_blink_ms = c.period;
        prefs.caret_blink_timeout_ms = c.timeout;
        prefs.steady_caret = c.steady;
        // The start is 1000 and not 0, so a wake time returned relative to the start would fail
        // the check below.
        Blink b = caret_blink(prefs, c.reduce, 1000, 1000 + c.e);
        EXPECT_EQ(b.visible, c.visible) << c.e;
        EXPECT_EQ(b.wake_ms, c.wake == 0 ? 0 : 1000 + c.wake) << c.e;
    }
}

TEST(Text_Area, BuilderClampsTheCaretAndRebindsCaches) {
    Area_Fixture f("abc\ndef");
    Text_Area_State& s = f.s();
    s.caret = {5, 99};
    s.anchor = {0, 1};
    area_heights(f.ui.tree, s);
    f.build();
    // Block 5 clamps to the last block first, and 99 then clamps to the length of that block, 3.
    EXPECT_EQ(s.caret, (Pos{1, 3}));
    EXPECT_TRUE(s.tops_valid);
    // The text is the same as before, so what drops the cached tops is the change of document, not
    // a difference in content.
    Document other = document_make("abc\ndef");
    f.bound = &other;
    f.build();
    EXPECT_FALSE(s.tops_valid);
    EXPECT_EQ(s.value_version, other.version);
    EXPECT_EQ(node_get(f.ui.tree, f.n)->access.name, "");
    f.opt.placeholder = "Notes";
    f.build();
    EXPECT_EQ(node_get(f.ui.tree, f.n)->access.name, "Notes");
}

TEST(Text_Area, FocusOnceMovesTheCaretToTheEnd) {
    Area_Fixture f("one\ntwo");
    f.opt.focus = true;
    f.build();
    EXPECT_EQ(f.s().caret, (Pos{1, 3}));
    EXPECT_EQ(f.ui.tree.focus, f.n);
    // Both ends are set together so no selection is left. The focus option is still on in the next
    // build, which must leave this caret alone, or typing would jump to the end on every frame.
    f.s().caret = f.s().anchor = {0, 1};
    f.build();
    EXPECT_EQ(f.s().caret, (Pos{0, 1}));
}

TEST(Text_Area, FocusedAreaNeedsADocument) {
    Area_Fixture f("x");
    f.focus();
    EXPECT_TRUE(focused_area(f.ui.tree).ok);
    // Taking the document away is enough to turn the result not ok, so callers must check ok
    // before they use the area.
    f.no_doc = true;
    f.build();
    EXPECT_FALSE(focused_area(f.ui.tree).ok);
}

TEST(Text_Area, ColumnOnALongLineEqualsAFullCount) {
    std::string line(10000, 'a');
    Area_Fixture f(line, true);
    f.code_mode();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    area_move(t, f.n, s, 0, 10000, false, false);
    EXPECT_STREQ(s.code.desc.data(), "Line 1, column 10001");
    // The offsets fall, so each move goes back from the last known column, by one byte or by
    // thousands. The expected value counts afresh from the line's start, which a column carried
    // over from the previous move must equal.
    for (std::int64_t off : {9999, 5000, 4999, 200, 1, 0}) {
        area_move(t, f.n, s, 0, off, false, false);
        std::string want = "Line 1, column " + std::to_string(grapheme_index(line, off) + 1);
        EXPECT_EQ(std::string(s.code.desc.data()), want);
    }
    Area_Fixture g("xe\xCC\x81y", true);
    g.code_mode();
    // Offset 4 is four bytes in but two clusters in, x and the accented e, so the column is 3.
    area_move(g.ui.tree, g.n, g.s(), 0, 4, false, false);
    EXPECT_STREQ(g.s().code.desc.data(), "Line 1, column 3");
}

TEST(Text_Area, ColumnCacheSurvivesAnEditAfterIt) {
    std::string line(3000, 'a');
    Area_Fixture f(line, true);
    f.code_mode();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    f.focus();
    area_move(t, f.n, s, 0, 2000, false, false);
    area_replace(f.ui, f.n, s, Pos{0, 2500}, Pos{0, 2500}, "\xC3\xA9", false);
    // The cached column must carry the edited block's new stamp; with the old one it would count
    // as out of date.
    EXPECT_EQ(s.code.column.stamp, block_stamp(&f.doc, &f.doc.blocks[0]));
    // 2500 letters and one é stand before the caret, which makes column 2502. Counting é as two
    // bytes would give 2503.
    EXPECT_STREQ(s.code.desc.data(), "Line 1, column 2502");
}

// With the text engine: lines come from the shaped layout.
struct Text_Area_Engine : Engine_Suite {
    // The engine is attached before the text is set and the layout marked dirty, so the build and
    // layout that follow work with shaped text and the given width.
    std::unique_ptr<Area_Fixture> make(std::string_view text, float width = 300) {
        auto f = std::make_unique<Area_Fixture>("");
        text_engine_attach(f->ui.tree, *engine);
        document_set_text(&f->doc, text);
        f->size = {width, 400};
        mark_layout_dirty(f->ui.tree, f->n);
        f->build();
        f->lay();
        return f;
    }
};

TEST_F(Text_Area_Engine, WrappedSpansCoverTheTextAtClusterBoundaries) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word\xCC\x81 e\xCC\x81t\xC3\xA9 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 ";
    auto f = make(text);
    Tree& t = f->ui.tree;
    Text_Area_State& s = f->s();
    ASSERT_GT(s.wrap_w, 0);
    std::vector<Block_Span> spans = block_spans(t, s, 0);
    ASSERT_GT(spans.size(), 3u);
    std::int64_t at = 0;
    for (const Block_Span& sp : spans) {
        EXPECT_EQ(sp.start, at);
        if (sp.end < static_cast<std::int64_t>(text.size())) {
            // Stepping back from one byte past the end lands on the start of the cluster holding
            // that byte, which equals sp.end only if a cluster starts there. The last span is left
            // out because no byte follows it.
            EXPECT_EQ(grapheme_prev(text, sp.end + 1), sp.end) << sp.end;  // a cluster boundary
        }
        EXPECT_EQ(span_x_disp(t, s, 0, sp, sp.start), 0);
        EXPECT_EQ(span_x_disp(t, s, 0, sp, sp.end), sp.width);
        at = sp.end;
    }
    // Together with each span starting where the previous one ended, this shows that the spans
    // cover the text without gaps or overlaps.
    EXPECT_EQ(at, static_cast<std::int64_t>(text.size()));
    area_measure_block(t, s, 0);
    EXPECT_FLOAT_EQ(s.heights[0], static_cast<float>(spans.size()) * s.line_h);
}

TEST_F(Text_Area_Engine, HitTestingFindsEveryBoundaryAgain) {
    std::string text = "Hello, wo\xCC\x88rld \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD done";
    auto f = make(text, 2000);
    Tree& t = f->ui.tree;
    Text_Area_State& s = f->s();
    Block_Span sp = block_spans(t, s, 0)[0];
    for (std::int64_t o = 0; o <= sp.end; o = grapheme_next(text, o)) {
        float x = span_x_disp(t, s, 0, sp, o);
        // A quarter pixel right of a boundary is nearer to it than to the next one, so each offset
        // must survive the trip to x and back. The width of 2000 keeps the text on one line.
        EXPECT_EQ(span_hit_disp(t, s, 0, sp, x + 0.25f), o) << o;
        // Leaves at the end explicitly, since the loop's condition still holds there and a step
        // from the end need not advance.
        if (o == sp.end) break;
    }
}

TEST_F(Text_Area_Engine, RightToLeftSpanStartsAtItsRightEdge) {
    std::string text = "\xD7\xA9\xD7\x9C\xD7\x9D";  // three Hebrew letters
    auto f = make(text, 2000);
    Tree& t = f->ui.tree;
    Text_Area_State& s = f->s();
    Block_Span sp = block_spans(t, s, 0)[0];
    ASSERT_TRUE(span_bidi(t, s, 0, sp).bidi);
    // Offset 0 comes first in reading order and is therefore drawn at the right, so its x is the
    // full width and a hit there gives 0 again.
    EXPECT_FLOAT_EQ(span_x_disp(t, s, 0, sp, 0), sp.width);
    EXPECT_EQ(span_hit_disp(t, s, 0, sp, sp.width), 0);
    EXPECT_EQ(span_ranges(t, s, 0, sp, 0, 2).size(), 1u);
}

TEST_F(Text_Area_Engine, ASelectionAcrossADirectionChangeBandsEachPieceItShowsIn) {
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x9D";  // three letters of two bytes, shown right to left
    const std::string text = "ab " + hebrew + " cd";
    auto f = make(text, 2000);
    Tree& t = f->ui.tree;
    f->focus();
    // From "b" to after the first Hebrew letter: "b " on the left, then that letter alone at
    // the right end of the word, with the word's other two letters between them unselected.
    f->s().anchor = {0, 1};
    f->s().caret = {0, 5};
    Layer out;
    paint_text_area(t, f->n, *node_get(t, f->n), out);
    const Color p = t.theme.color.primary, band{p[0], p[1], p[2], 1};
    float origin = -1;
    std::vector<Rect> bands;
    for (const Draw_Cmd& c : out.cmds) {
        // The first text drawn gives the line's left edge, from which the band positions are
        // measured.
        if (auto* dt = std::get_if<Draw_Text>(&c); dt && origin < 0) origin = dt->pos.x;
        // Selection bands are told from other rectangles by their corner radius of 2 and the
        // opaque primary colour.
        if (auto* r = std::get_if<Draw_Rect>(&c); r && r->radius == 2 && r->color == band) bands.push_back(r->rect);
    }
    ASSERT_GE(origin, 0);
    ASSERT_EQ(bands.size(), 2u);
    // Sorted by x so the checks do not depend on the order in which the pieces were painted.
    std::sort(bands.begin(), bands.end(), [](Rect a, Rect b) { return a.x < b.x; });
    auto width = [&](std::string_view s) {
        return t.text_ops->measure(t.text, s, Font_Weight::Regular, false, f->s().family, false, f->s().size, 0).x;
    };
    const float a = width("a"), lead = width("ab "), word = width(hebrew), first = width(hebrew.substr(0, 2));
    // If the letter had no real width, the gap check at the end would prove nothing.
    ASSERT_GT(first, 1);
    EXPECT_NEAR(bands[0].x - origin, a, 0.5f);
    EXPECT_NEAR(bands[0].w, lead - a, 0.5f);
    EXPECT_NEAR(bands[1].x + bands[1].w - origin, lead + word, 0.5f) << "the first letter ends the word on the right";
    EXPECT_NEAR(bands[1].w, first, 0.5f);
    EXPECT_GT(bands[1].x - (bands[0].x + bands[0].w), first / 2) << "the unselected letters lie between";
}

TEST(Text_Area, IncrementalHeightsMatchAFullEstimateAfterRandomEdits) {
    Area_Fixture f(lines_of(60, "some words that wrap over a narrow area"));
    f.size = {120, 200};
    f.lay();
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    std::mt19937 rng(7);
    const char* inserts[] = {"\n", "x", "\n\nlonger text that wraps again and again\n", "", "abc\ndef"};
    for (int round = 0; round < 300; ++round) {
        auto n = static_cast<std::int64_t>(f.doc.blocks.size());
        std::int64_t b0 = std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng);
        std::int64_t b1 = std::min(n - 1, b0 + std::uniform_int_distribution<std::int64_t>(0, 2)(rng));
        Pos a{b0, 0}, b{b1, static_cast<std::int64_t>(f.doc.blocks[static_cast<std::size_t>(b1)].text.size())};
        // Half the edits are plain insertions at the start of a block; the others replace one to
        // three whole blocks.
        if (rng() % 2) b = a;
        document_replace(&f.doc, a, b, inserts[rng() % 5], static_cast<std::uint64_t>(round + 1));
        // Now and then a block is measured right after the edit and before area_heights runs, so
        // measuring has to cope with arrays that still describe the old text.
        if (rng() % 3 == 0) area_measure_block(t, s, b0);
        area_heights(t, s);
        ASSERT_EQ(s.heights.size(), f.doc.blocks.size());
        for (std::size_t i = 0; i < f.doc.blocks.size(); ++i) {
            ASSERT_EQ(s.hstamps[i], f.doc.blocks[i].stamp) << round << " " << i;
            // A measured block must hold its real height and an unmeasured one the estimate for
            // its present length, so a value left over from another block or older text shows up
            // at once.
            float want = s.hmeasured[i] ? block_height(t, s, static_cast<std::int64_t>(i))
                                        : static_cast<float>(area_est_lines(t, s, static_cast<std::int64_t>(f.doc.blocks[i].text.size()),
                                                                            s.wrap_w, s.size)) *
                                              s.line_h;
            ASSERT_EQ(s.heights[i], want) << round << " " << i;
        }
    }
}

// The caller's font name and line spacing reach the area on every build, and a change of
// the spacing lays the lines out again at their new distance.
TEST(Text_Area, FontAndSpacingComeFromTheOptions) {
    Area_Fixture f("one\ntwo\nthree");
    const float normal = f.s().line_h;
    ASSERT_GT(normal, 0);
    // Copied out as a number before the rebuild, since the third line's top, two line heights
    // down, is to be compared with its later value.
    const float third = area_tops(f.ui.tree, f.s())[2];
    f.opt.spacing = 2;
    f.opt.font = "Serif Of Mine";
    f.build();
    f.lay();
    EXPECT_FLOAT_EQ(f.s().line_h, 2 * normal);
    EXPECT_FLOAT_EQ(area_tops(f.ui.tree, f.s())[2], 2 * third) << "the lines moved apart";
    EXPECT_EQ(f.s().font, "Serif Of Mine");
    f.opt.spacing = -1;
    f.opt.font = {};
    f.build();
    f.lay();
    EXPECT_FLOAT_EQ(f.s().line_h, normal) << "negative counts as normal";
    EXPECT_TRUE(f.s().font.empty());
}
