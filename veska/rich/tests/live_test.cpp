// Live markdown: the display of one source line (text, runs, source map), its cache in a
// text area keyed by stamp, raw state and fence state, the fence walk kept up to date
// incrementally, and the heights and painting it gives the area.
#include <gtest/gtest.h>

#include <random>

#include "veska/rich/live_line.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/text_area_helpers.hpp"

namespace live_test {

using namespace vt;

namespace {

// Both ends are included, so iota_src(2, 6) gives the five offsets 2 to 6.
std::vector<std::int64_t> iota_src(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

constexpr Attr_Set mark = attr_bit(Attr::Mark);

// The attributes of each display byte.
std::vector<Attr_Set> byte_attrs(const Live_Line& l) {
    // Runs store only their ends, so each one starts where the one before it stopped. Bytes after
    // the last run get no entry, which makes the result as long as that run's end.
    std::vector<Attr_Set> out;
    std::int64_t from = 0;
    for (const Run& r : l.runs) {
        for (std::int64_t i = from; i < r.end; ++i) out.push_back(r.attrs);
        from = r.end;
    }
    return out;
}

}  // namespace

TEST(Live_Line, DisplayTextAndSourceMap) {
    struct Case {
        std::string_view line;
        bool raw, in_fence;
        std::string_view text;
        std::vector<std::int64_t> src;  // without the end entry, which is the line's length
        Block_Kind kind;
    };
    // The source map holds, for each display byte, the offset it has in the line. In "a **b**" the
    // visible bytes "a", " " and "b" sit at 0, 1 and 4; the loop below adds the end entry 7.
    // Inside a fence, or when raw, nothing is hidden and the map counts up from 0.
    const Case cases[] = {
        {"# Hello", false, false, "Hello", iota_src(2, 6), Block_Kind::Heading},
        {"# Hello", true, false, "# Hello", iota_src(0, 6), Block_Kind::Heading},
        {"a **b**", false, false, "a b", {0, 1, 4}, Block_Kind::Paragraph},
        {"a **b**", true, false, "a **b**", iota_src(0, 6), Block_Kind::Paragraph},
        {"  - [x] done", false, false, "done", iota_src(8, 11), Block_Kind::Task},
        {"> said", false, false, "said", iota_src(2, 5), Block_Kind::Quote},
        {"3. third", false, false, "third", iota_src(3, 7), Block_Kind::Numbered},
        {"\\*star", false, false, "*star", iota_src(1, 5), Block_Kind::Paragraph},
        {"---", false, false, "", {}, Block_Kind::Rule},
        {"---", true, false, "---", iota_src(0, 2), Block_Kind::Rule},
        {"|---|:-:|", false, false, "|---|:-:|", iota_src(0, 8), Block_Kind::Table_Sep},
        {"![a cat](cat.png)", false, false, "a cat", iota_src(2, 6), Block_Kind::Image},
        {"![a cat](cat.png)", true, false, "![a cat](cat.png)", iota_src(0, 16), Block_Kind::Image},
        {"![](cat.png)", false, false, "", {}, Block_Kind::Image},
        {"```js", false, false, "```js", iota_src(0, 4), Block_Kind::Code},
        {"# not a heading", false, true, "# not a heading", iota_src(0, 14), Block_Kind::Code},
        {"  ```", false, true, "  ```", iota_src(0, 4), Block_Kind::Code},
        {"", false, false, "", {}, Block_Kind::Paragraph},
        {"", true, true, "", {}, Block_Kind::Code},
    };
    for (const Case& c : cases) {
        Live_Line l = live_line(c.line, c.raw, c.in_fence);
        std::vector<std::int64_t> src = c.src;
        // The end entry is there even for an empty display text, so "---" shown as nothing still
        // maps to {3}.
        src.push_back(static_cast<std::int64_t>(c.line.size()));
        EXPECT_EQ(l.text, c.text) << c.line << " raw " << c.raw;
        EXPECT_EQ(l.src, src) << c.line << " raw " << c.raw;
        EXPECT_EQ(l.meta.kind, c.kind) << c.line;
        EXPECT_EQ(l.in_fence, c.in_fence) << c.line;
        // The plain search is enough here because each case that contains three backticks is a
        // fence line, inside a fence or not.
        EXPECT_EQ(l.fence, c.line.find("```") != std::string_view::npos) << c.line;
        if (!l.runs.empty()) {
            EXPECT_EQ(l.runs.back().end, std::ssize(l.text)) << c.line;
        }
    }
    // The display keeps only the alternative text, so the image's target must come from the meta
    // data.
    EXPECT_EQ(live_line("![a](cat.png)", false, false).meta.src, "cat.png");
}

TEST(Live_Line, MarkupShowsWithMarkOnlyWhenRaw) {
    Live_Line hidden = live_line("a **b**", false, false);
    // "a " is the plain run that ends at 2 and "b" the bold one that ends at 3; the hidden stars
    // leave no run of their own.
    ASSERT_EQ(hidden.runs.size(), 2u);
    EXPECT_EQ(hidden.runs[0].end, 2);
    EXPECT_EQ(hidden.runs[0].attrs, 0);
    EXPECT_EQ(hidden.runs[1].end, 3);
    EXPECT_EQ(hidden.runs[1].attrs, attr_bit(Attr::Bold));
    const Attr_Set bold = attr_bit(Attr::Bold);
    // The two pairs of stars differ: the opening pair carries Bold and Mark, the closing pair only
    // Mark.
    EXPECT_EQ(byte_attrs(live_line("a **b**", true, false)),
              (std::vector<Attr_Set>{0, 0, Attr_Set(bold | mark), Attr_Set(bold | mark), bold, mark, mark}));
    // Heading markers, fences and separator rows.
    EXPECT_EQ(byte_attrs(live_line("# Hi", true, false)), (std::vector<Attr_Set>{mark, mark, 0, 0}));
    // Fence lines and separator rows keep their text when not raw, and it is still styled as
    // markup.
    EXPECT_EQ(byte_attrs(live_line("```", false, true)), (std::vector<Attr_Set>(3, mark)));
    EXPECT_EQ(byte_attrs(live_line("|--|", false, false)), (std::vector<Attr_Set>(4, mark)));
    // Links carry their target on the visible text only.
    Live_Line link = live_line("see [site](https://example.org)", false, false);
    EXPECT_EQ(link.text, "see site");
    ASSERT_EQ(link.runs.size(), 2u);
    EXPECT_EQ(link.runs[1].href, "https://example.org");
    EXPECT_TRUE(has_attr(link.runs[1].attrs, Attr::Link));
    EXPECT_TRUE(link.runs[0].href.empty());
}

TEST(Live_Line, TableRowsKeepPipesAndBreakCells) {
    Live_Line row = live_line("| a<br>b | *c* |", false, false);
    EXPECT_EQ(row.meta.kind, Block_Kind::Table);
    EXPECT_EQ(row.text, "| a\nb | c |");
    // The line break stands for the whole "<br>" at offsets 3 to 6, so it maps to 3 and the "b"
    // after it to 7.
    auto lf = static_cast<std::size_t>(row.text.find('\n'));
    EXPECT_EQ(row.src[lf], 3);  // the tag's "<"
    EXPECT_EQ(row.src[lf + 1], 7);
    std::vector<Attr_Set> attrs = byte_attrs(row);
    // A row that is not raw still shows its pipes, and they alone carry Mark: the stars around "c"
    // are gone and the break counts as cell text.
    for (std::size_t i = 0; i < row.text.size(); ++i)
        EXPECT_EQ(has_attr(attrs[i], Attr::Mark), row.text[i] == '|') << i;
    // Which spellings of the tag count.
    struct Tag {
        std::string_view line;
        bool breaks;
    };
    // Case does not matter and spaces may stand before the slash, but a space between the slash
    // and ">", another name or a missing ">" leaves the tag as text.
    for (const Tag& c :
         {Tag{"|a<BR>b|", true}, Tag{"|a<br >b|", true}, Tag{"|a<br/>b|", true}, Tag{"|a<br  />b|", true},
          Tag{"|a<br/ >b|", false}, Tag{"|a<bz>b|", false}, Tag{"|a<br|", false}})
        EXPECT_EQ(live_line(c.line, false, false).text.find('\n') != std::string::npos, c.breaks) << c.line;
    // Cells split at every pipe before inline markup is read.
    EXPECT_EQ(live_line("| `a|b` |", false, false).text, "| `a|b` |");
}

TEST(Live_Line, PiecesShareRunsAndKeepGivenOffsets) {
    Live_Build b;
    std::string_view s = "abcd";
    // With -1 as the given offset, a piece's source offset follows from its address: base plus its
    // distance from base_at. "c" lies 2 bytes into the string, so it gets 12. A given offset, such
    // as 42 for the line break, is taken as it is.
    b.base = 10;
    b.base_at = s.data();
    md_live_piece(b, s.substr(0, 2), -1, 0, false, {});
    md_live_piece(b, s.substr(2, 1), -1, 0, false, {});         // same style: the same run
    md_live_piece(b, "", 99, attr_bit(Attr::Bold), false, {});  // style changes, no bytes
    md_live_piece(b, "\n", 42, attr_bit(Attr::Bold), false, {});
    md_live_piece(b, s.substr(3), -1, 0, true, {});  // markup, dropped
    EXPECT_EQ(b.text, "abc\n");
    // The empty piece adds no entry, so its 99 does not appear.
    EXPECT_EQ(b.src, (std::vector<std::int64_t>{10, 11, 12, 42}));
    // A run enters the list when the style changes. "abc" was closed that way at 3, while the bold
    // line break is still in the open run, whose style is held in attrs.
    ASSERT_EQ(b.runs.size(), 1u);
    EXPECT_EQ(b.runs[0].end, 3);
    EXPECT_EQ(b.attrs, attr_bit(Attr::Bold));
}

namespace {

// An area over a text, switched to live markdown. The flags go into the state before build and lay
// run, so both already work on the live display.
struct Live_Fixture : Area_Fixture {
    explicit Live_Fixture(std::string_view text) : Area_Fixture(text) {
        s().rich = true;
        s().live = true;
        build();
        lay();
    }
    // Without a second position the selection collapses onto the caret. The positions are written
    // straight into the state, so the area is touched afterwards. Note that the caret comes first
    // and the anchor second.
    void caret(Pos c, std::optional<Pos> a = {}) {
        s().caret = c;
        s().anchor = a ? *a : c;
        area_touch(ui.tree, n, s());
    }
    // The edit goes to the document and not through the area, so the area's caches have to notice
    // it by themselves. Raising the group each time gives each edit a group number of its own.
    void replace(Pos a, Pos b, std::string_view text) { document_replace(&doc, a, b, text, ++s().group); }
};

// What the fence walk must give: the parity of the fence lines before each block.
std::vector<std::uint8_t> fences_from_scratch(const Document& doc) {
    std::vector<std::uint8_t> out;
    bool in = false;
    for (const Block& b : doc.blocks) {
        out.push_back(in);
        if (fence_line(b.text)) in = !in;
    }
    return out;
}

}  // namespace

TEST(Live_Area, SelectionMakesItsBlocksRaw) {
    Live_Fixture f("# a\n# b\n# c\n# d\n# e\n# f\n# g");
    Tree& t = f.ui.tree;
    // The selection is made in both directions, because the caret may stand before or after the
    // anchor.
    for (bool caret_last : {true, false}) {
        Pos two{2, 1}, five{5, 2};
        if (caret_last)
            f.caret(five, two);
        else
            f.caret(two, five);
        // A raw line such as "# c" has 3 bytes and a formatted one 1, so the size tells which
        // blocks are raw: 2 to 5, both ends included.
        for (std::int64_t b = 0; b < 7; ++b)
            EXPECT_EQ(area_text(t, f.s(), b).size(), b >= 2 && b <= 5 ? 3u : 1u) << b << caret_last;
    }
    f.caret({0, 0});
    EXPECT_EQ(area_text(t, f.s(), 0), "# a");
    EXPECT_EQ(area_text(t, f.s(), 1), "b");
}

TEST(Live_Area, OffsetsMapThroughTheSourceMap) {
    Live_Fixture f("text\n## Title **bold**");
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // In the source, "Title " starts at 3, "bold" at 11 and the line ends at 17; in the display
    // they start at 0 and 6 and the end is 10. The two tables below follow from these numbers.
    ASSERT_EQ(area_text(t, s, 1), "Title bold");
    // Source offsets inside hidden markup show before the next visible byte.
    struct Map {
        std::int64_t off, disp;
    };
    // Offset 9, on the first star, and 11, on the "b", both give 6. An offset past the end, such
    // as 40, is held to the display's end.
    for (Map m :
         {Map{0, 0}, Map{2, 0}, Map{3, 0}, Map{8, 5}, Map{9, 6}, Map{11, 6}, Map{15, 10}, Map{17, 10}, Map{40, 10}})
        EXPECT_EQ(to_disp_plain(t, s, 1, m.off), m.disp) << m.off;
    // Here the fields swap roles: off is the display offset and disp the source offset expected.
    // Display 10 gives 17, the end of the line after the closing stars, and -1 and 99 are held to
    // the ends 3 and 17.
    for (Map m : {Map{0, 3}, Map{5, 8}, Map{6, 11}, Map{10, 17}, Map{99, 17}, Map{-1, 3}})
        EXPECT_EQ(to_src(t, s, 1, m.off), m.disp) << m.off;
    EXPECT_EQ(area_display_kind(t, s, 1), Block_Kind::Heading);
    std::span<const veska::Run> runs = area_runs_plain(t, s, 1);
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(has_attr(runs.back().attrs, Attr::Bold));
    EXPECT_TRUE(f.doc.blocks[1].runs.empty()) << "the document keeps its source";
}

TEST(Live_Area, LinesAreCachedUntilStampRawOrFenceChanges) {
    Live_Fixture f("text\n# x\nmore");
    Tree& t = f.ui.tree;
    Text_Area_State& s = f.s();
    // The address of the text is compared, since its content would be the same after a rebuild and
    // could not show that the cached line was used again.
    const char* first = area_live(t, s, 1).text.data();
    EXPECT_EQ(area_live(t, s, 1).text.data(), first);
    EXPECT_EQ(area_display_kind(t, s, 1), Block_Kind::Heading);
    // The caret's own block turns raw, and goes back to its formatted text when the caret leaves
    // it; the document does not change in either step.
    f.caret({1, 0});
    EXPECT_EQ(area_text(t, s, 1), "# x");
    f.caret({2, 0});
    EXPECT_EQ(area_text(t, s, 1), "x");
    // A fence line typed above the block turns it into code, though the block itself is
    // unchanged.
    f.replace({0, 0}, {0, 4}, "```");
    EXPECT_EQ(area_display_kind(t, s, 1), Block_Kind::Code);
    EXPECT_EQ(area_text(t, s, 1), "# x");
    f.replace({0, 0}, {0, 3}, "text");
    EXPECT_EQ(area_display_kind(t, s, 1), Block_Kind::Heading);
    // A new document starts afresh.
    Document other = document_make("```\n# y");
    // The state is the same object as before, with lines cached for the first document. Block 1
    // must now be read from the new one, where a fence stands above it.
    f.bound = &other;
    f.build();
    EXPECT_EQ(area_display_kind(t, s, 1), Block_Kind::Code);
}

TEST(Live_Area, FenceWalkMatchesAFullCountAfterRandomEdits) {
    // Fence lines, one of them indented and with a language, are mixed with other lines and with
    // two backticks, which are too few for a fence.
    const std::string_view pieces[] = {"```", "  ```js", "text", "# h", "", "``", "- item"};
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // and step come back on the next run.
    std::mt19937 rng(45);
    for (int round = 0; round < 40; ++round) {
        // Each round starts afresh from five lines with one closed fence, and the edits of its 30
        // steps pile up on each other.
        Live_Fixture f("a\n```\nb\n```\nc");
        Text_Area_State& s = f.s();
        for (int step = 0; step < 30; ++step) {
            // Several edits may come between two reads of the states.
            int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                auto nb = static_cast<std::int64_t>(f.doc.blocks.size());
                std::int64_t b = static_cast<std::int64_t>(rng() % static_cast<unsigned>(nb));
                std::string_view piece = pieces[rng() % std::size(pieces)];
                // The length is read from the document when the lambda is called, so the position
                // fits the text as the earlier edits left it.
                auto end_of = [&](std::int64_t i) {
                    return Pos{i, static_cast<std::int64_t>(f.doc.blocks[static_cast<std::size_t>(i)].text.size())};
                };
                switch (rng() % 4) {
                    case 0:  // a line replaced
                        f.replace({b, 0}, end_of(b), piece);
                        break;
                    case 1:  // a line inserted after b
                        // The line break put at the end of b splits off a new block, which then
                        // holds the piece.
                        f.replace(end_of(b), end_of(b), "\n" + std::string(piece));
                        break;
                    case 2: {  // lines b .. b+k removed
                        // One to three lines go, fewer when the document ends sooner.
                        std::int64_t last = std::min<std::int64_t>(b + static_cast<std::int64_t>(rng() % 3), nb - 1);
                        // A line has to go together with one line break. For b > 0 that is the
                        // break before it, so the cut starts at the end of the line above. For the
                        // first line it is the break after it, so the cut runs to the start of the
                        // next line. When the lines from 0 on are the whole document, nothing is
                        // removed.
                        if (b > 0)
                            f.replace(end_of(b - 1), end_of(last), "");
                        else if (last + 1 < nb)
                            f.replace({0, 0}, {last + 1, 0}, "");
                        break;
                    }
                    default:  // two lines in one edit
                        // Both lines go in front of b, which keeps its own text. The second comes
                        // from the first three pieces, two of which are fences, so the parity
                        // often flips here.
                        f.replace({b, 0}, {b, 0}, std::string(piece) + "\n" + std::string(pieces[rng() % 3]) + "\n");
                        break;
                }
            }
            // The walk catches up with the edits of the whole step at once, and its result is
            // compared with a count made from nothing.
            std::span<const std::uint8_t> got = area_live_fences(s);
            std::vector<std::uint8_t> want = fences_from_scratch(f.doc);
            ASSERT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), want)
                << "round " << round << " step " << step << "\n"
                << document_text(f.doc);
        }
    }
}

TEST(Live_Area, TypingAClosingFenceChangesOnlyTheBlocksAfterIt) {
    Live_Fixture f("a\n```\nb\nc\nd");
    Text_Area_State& s = f.s();
    EXPECT_EQ(std::vector<std::uint8_t>(area_live_fences(s).begin(), area_live_fences(s).end()),
              (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    // The copy is taken after the first read, which brings the walk up to date, and before the
    // edit, as the next read updates the stamps in place.
    std::vector<std::uint64_t> before = s.fence_stamps;
    // "c" becomes the closing fence. It still reads 1 itself, being inside until its end, and only
    // "d" changes from 1 to 0.
    f.replace({3, 0}, {3, 1}, "```");
    EXPECT_EQ(std::vector<std::uint8_t>(area_live_fences(s).begin(), area_live_fences(s).end()),
              (std::vector<std::uint8_t>{0, 0, 1, 1, 0}));
    // Equal stamps show that the blocks above the edit were left alone, so what is cached for them
    // stays valid.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.fence_stamps[i], before[i]) << i;
}

TEST(Live_Area, ClosingFenceStartsANewCodeBand) {
    // Two closed fences stand directly one after the other, blocks 0 to 2 and 3 to 5.
    Live_Fixture f("```\na\n```\n```\nb\n```");
    Tree& t = f.ui.tree;
    f.caret({0, 0});
    std::vector<bool> joins;
    for (std::int64_t b = 0; b < 6; ++b) joins.push_back(code_joins(t, f.s(), b));
    // Block 3 is a fence line right under the closing one at 2. It opens a new fence, so it does
    // not join the block above; the other lines of each fence do.
    EXPECT_EQ(joins, (std::vector<bool>{false, true, true, false, true, true}));
}

TEST(Live_Area, EmptyLinesAreHalfHighAwayFromTheCaret) {
    Live_Fixture f("one\n\ntwo\n---\nthree");
    Tree& t = f.ui.tree;
    f.caret({0, 0});
    f.lay();
    // The block is measured before its height is read, so that the value belongs to the present
    // caret and not to an earlier layout.
    auto height = [&](std::int64_t b) {
        area_measure_block(t, f.s(), b);
        return area_heights(t, f.s())[static_cast<std::size_t>(b)];
    };
    float full = height(2);
    float gap = height(1);
    // The height is compared with the block's own line height, with a small margin for rounding.
    EXPECT_NEAR(gap, area_rich(t, f.s(), 1).line_h * 0.5f, 0.01f);
    EXPECT_LT(gap, full);
    // With the caret on it the empty line needs its full height again, as text may be typed there.
    f.caret({1, 0});
    f.lay();
    EXPECT_GE(height(1), area_rich(t, f.s(), 1).line_h);
    // A rule shows no text until the caret reaches it.
    EXPECT_EQ(area_text(t, f.s(), 3), "");
    f.caret({3, 0});
    EXPECT_EQ(area_text(t, f.s(), 3), "---");
}

TEST(Live_Area, PaintsFormattedLinesWithMarkupOnlyAtTheCaret) {
    // The caret goes to the last table row, which leaves the heading, the item and the separator
    // row formatted.
    Live_Fixture f("# Title\n- item **x**\n| a | b |\n|---|---|\n| 1 | 2 |");
    f.size = {400, 400};
    f.caret({4, 0});
    f.lay();
    // The area is painted into a new layer and the strings of its text commands are collected. A
    // styled part is drawn by its own command, which is why "x" can be looked for alone.
    auto texts = [&] {
        Layer out;
        paint_text_area(f.ui.tree, f.n, *node_get(f.ui.tree, f.n), out);
        std::vector<std::string> got;
        for (const Draw_Cmd& c : out.cmds)
            if (auto* d = std::get_if<Draw_Text>(&c)) got.emplace_back(d->str);
        return got;
    };
    auto has = [](const std::vector<std::string>& v, std::string_view s) {
        // Whole strings are compared, so "Title" is not found in "# Title".
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    std::vector<std::string> away = texts();
    EXPECT_TRUE(has(away, "Title"));
    EXPECT_FALSE(has(away, "# "));
    EXPECT_TRUE(has(away, "x"));
    EXPECT_FALSE(has(away, "**"));
    EXPECT_FALSE(has(away, "|---|---|")) << "the separator row shows only at the caret";
    f.caret({0, 3});
    f.lay();
    std::vector<std::string> at = texts();
    // The marker may be painted as a command of its own or together with the title; both are
    // accepted.
    EXPECT_TRUE(has(at, "# ") || has(at, "# Title"));
}

namespace {

using Act = bool (*)(Live_Fixture&);

bool press(Live_Fixture& f, Key k, Mods m = {}) {
    return f.key(k, m);
}

// One command: the text and selection it starts from, the action, and the text and selection it
// must leave. Offsets count source bytes, and the anchor stands before the caret in both pairs.
struct Cmd_Case {
    const char* name;
    std::string_view text;
    Pos anchor, caret;
    Act act;
    std::string_view want;
    Pos want_anchor, want_caret;
};

const Mods ctrl{Mod::Ctrl}, shift{Mod::Shift};

// The rows cover continued lists, table keys, wrapping, line prefixes and fences. In "long number"
// the value has 20 digits, more than 64 bits can hold, so the carry must work on the digits
// themselves; the new marker is 23 bytes long, which puts the caret at 23. In "next cell" the
// cell's content is selected, from 6 to 7. Where text and want are equal, the command must change
// nothing.
const Cmd_Case cmd_cases[] = {
    {"bullet", "- a", {0, 3}, {0, 3}, [](Live_Fixture& f) { return press(f, Key::Enter); }, "- a\n- ", {1, 2}, {1, 2}},
    {"deep star",
     "    * b",
     {0, 7},
     {0, 7},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "    * b\n    * ",
     {1, 6},
     {1, 6}},
    {"number",
     "3. c",
     {0, 4},
     {0, 4},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "3. c\n4. ",
     {1, 3},
     {1, 3}},
    {"long number",
     "99999999999999999999. c",
     {0, 23},
     {0, 23},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "99999999999999999999. c\n100000000000000000000. ",
     {1, 23},
     {1, 23}},
    {"task",
     "- [x] d",
     {0, 7},
     {0, 7},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "- [x] d\n- [ ] ",
     {1, 6},
     {1, 6}},
    {"quote",
     "> e",
     {0, 3},
     {0, 3},
     [](Live_Fixture& f) { return press(f, Key::Enter, shift); },
     "> e\n> ",
     {1, 2},
     {1, 2}},
    {"empty item ends the list",
     "x\n- ",
     {1, 2},
     {1, 2},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "x\n",
     {1, 0},
     {1, 0}},
    {"empty quote", "> ", {0, 2}, {0, 2}, [](Live_Fixture& f) { return press(f, Key::Enter); }, "", {0, 0}, {0, 0}},
    {"empty number", "2. ", {0, 3}, {0, 3}, [](Live_Fixture& f) { return press(f, Key::Enter); }, "", {0, 0}, {0, 0}},
    {"indent", "- a", {0, 2}, {0, 2}, [](Live_Fixture& f) { return press(f, Key::Tab); }, "  - a", {0, 4}, {0, 4}},
    {"outdent",
     "  - a\n- b\n  c",
     {0, 3},
     {2, 1},
     [](Live_Fixture& f) { return press(f, Key::Tab, shift); },
     "- a\n- b\n  c",
     {0, 1},
     {2, 1}},
    {"outdent without room",
     " - a",
     {0, 2},
     {0, 2},
     [](Live_Fixture& f) { return press(f, Key::Tab, shift); },
     " - a",
     {0, 2},
     {0, 2}},
    {"next cell",
     "| a | b |",
     {0, 2},
     {0, 2},
     [](Live_Fixture& f) { return press(f, Key::Tab); },
     "| a | b |",
     {0, 6},
     {0, 7}},
    {"new row",
     "| a | b |",
     {0, 7},
     {0, 7},
     [](Live_Fixture& f) { return press(f, Key::Tab); },
     "| a | b |\n|  |  |",
     {1, 2},
     {1, 2}},
    {"no cell before",
     "| a | b |",
     {0, 2},
     {0, 2},
     [](Live_Fixture& f) { return press(f, Key::Tab, shift); },
     "| a | b |",
     {0, 2},
     {0, 2}},
    {"blank row ends the table",
     "| a |\n|  |  |",
     {1, 1},
     {1, 1},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "| a |\n",
     {1, 0},
     {1, 0}},
    {"enter adds a row",
     "| a | b |",
     {0, 3},
     {0, 3},
     [](Live_Fixture& f) { return press(f, Key::Enter); },
     "| a | b |\n|  |  |",
     {1, 2},
     {1, 2}},
    {"bold",
     "a word b",
     {0, 4},
     {0, 4},
     [](Live_Fixture& f) { return press(f, Key::B, ctrl); },
     "a **word** b",
     {0, 4},
     {0, 8}},
    {"bold again unwraps",
     "a **word** b",
     {0, 4},
     {0, 8},
     [](Live_Fixture& f) { return press(f, Key::B, ctrl); },
     "a word b",
     {0, 2},
     {0, 6}},
    {"unwrap inside",
     "a **word** b",
     {0, 2},
     {0, 10},
     [](Live_Fixture& f) { return press(f, Key::B, ctrl); },
     "a word b",
     {0, 2},
     {0, 6}},
    {"italic",
     "word",
     {0, 0},
     {0, 4},
     [](Live_Fixture& f) { return press(f, Key::I, ctrl); },
     "*word*",
     {0, 1},
     {0, 5}},
    {"code", "word", {0, 0}, {0, 4}, [](Live_Fixture& f) { return press(f, Key::E, ctrl); }, "`word`", {0, 1}, {0, 5}},
    {"link",
     "a site b",
     {0, 2},
     {0, 6},
     [](Live_Fixture& f) { return press(f, Key::K, ctrl); },
     "a [site](url) b",
     {0, 9},
     {0, 12}},
    {"image",
     "cat",
     {0, 1},
     {0, 1},
     [](Live_Fixture& f) { return (live_link(f.ui, f.n, f.s(), true), true); },
     "![cat](url)",
     {0, 7},
     {0, 10}},
    {"heading off",
     "## a",
     {0, 3},
     {0, 3},
     [](Live_Fixture& f) {
         // Asking for the level the line already has takes the marker off. Its 3 bytes go, so the
         // caret moves from 3 to 0.
         return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Heading, .level = 2}, false), true);
     },
     "a",
     {0, 0},
     {0, 0}},
    {"heading on",
     "a",
     {0, 1},
     {0, 1},
     [](Live_Fixture& f) {
         // The same call on a plain line adds "## ", and the caret moves along by 3 bytes, from 1
         // to 4.
         return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Heading, .level = 2}, false), true);
     },
     "## a",
     {0, 4},
     {0, 4}},
    {"heading level capped",
     "a",
     {0, 0},
     {0, 0},
     [](Live_Fixture& f) {
         // Level 9 is cut to 6, so the marker is 7 bytes long with its space, and the caret moves
         // from 0 to 7.
         return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Heading, .level = 9}, false), true);
     },
     "###### a",
     {0, 7},
     {0, 7}},
    {"numbered after a number",
     "4. x\na\nb\nc",
     {1, 0},
     {3, 1},
     [](Live_Fixture& f) { return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Numbered}, false), true); },
     "4. x\n5. a\n6. b\n7. c",
     {1, 3},
     {3, 4}},
    {"bullet toggled off",
     "- a\n- b",
     {0, 2},
     {1, 2},
     [](Live_Fixture& f) { return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Bullet}, true), true); },
     "a\nb",
     {0, 0},
     {1, 0}},
    {"task keeps its check",
     "- [x] a\nb",
     {0, 0},
     {1, 0},
     [](Live_Fixture& f) { return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Task}, false), true); },
     "- [x] a\n- [ ] b",
     {0, 0},
     {1, 6}},
    {"quote skips fences",
     "```\nx\n```\ny",
     {0, 0},
     {3, 0},
     [](Live_Fixture& f) { return (live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Quote}, false), true); },
     "```\nx\n```\n> y",
     {0, 0},
     {3, 2}},
    {"fence wraps",
     "a\nb",
     {0, 0},
     {1, 1},
     [](Live_Fixture& f) { return (live_fence(f.ui, f.n, f.s()), true); },
     "```\na\nb\n```",
     {1, 0},
     {2, 1}},
    {"fence unwraps",
     "```\na\nb\n```",
     {1, 0},
     {2, 1},
     [](Live_Fixture& f) { return (live_fence(f.ui, f.n, f.s()), true); },
     "a\nb",
     {0, 0},
     {1, 1}},
    {"fence unwraps from its closing line",
     "x\n```\na\n```\ny",
     {3, 2},
     {3, 2},
     [](Live_Fixture& f) { return (live_fence(f.ui, f.n, f.s()), true); },
     "x\na\ny",
     {1, 1},
     {1, 1}},
    {"unclosed fence loses its line",
     "```\na",
     {1, 1},
     {1, 1},
     [](Live_Fixture& f) { return (live_fence(f.ui, f.n, f.s()), true); },
     "a",
     {0, 1},
     {0, 1}},
    {"a last unclosed fence stays",
     "a\n```",
     {1, 3},
     {1, 3},
     [](Live_Fixture& f) { return (live_fence(f.ui, f.n, f.s()), true); },
     "a\n```",
     {1, 3},
     {1, 3}},
};

}  // namespace

TEST(Live_Commands, EachCommandIsOneUndoStep) {
    for (const Cmd_Case& c : cmd_cases) {
        Live_Fixture f(c.text);
        f.focus();
        // The table lists the anchor first, while the fixture takes the caret first, so the
        // arguments are swapped here.
        f.caret(c.caret, c.anchor);
        EXPECT_TRUE(c.act(f)) << c.name;
        EXPECT_EQ(f.text(), c.want) << c.name;
        EXPECT_EQ(f.s().anchor, c.want_anchor) << c.name;
        EXPECT_EQ(f.s().caret, c.want_caret) << c.name;
        // A command that changed nothing has made no undo step, so the undo checks are left out
        // for it.
        if (c.want != c.text) {
            EXPECT_LT(f.s().last_edit_ms, -1000) << c.name << ": typing after it opens a new group";
            // A single undo must bring back the whole text, even where the command touched several
            // lines.
            EXPECT_TRUE(f.key(Key::Z, ctrl));
            EXPECT_EQ(f.text(), c.text) << c.name << " undone";
        }
    }
}

TEST(Live_Commands, KeysLeftToTheOrdinaryTable) {
    struct Case {
        const char* name;
        std::string_view text;
        Pos anchor, caret;
        Key key;
        Mods mods;
        bool readonly = false;
    };
    // In the first case the caret stands at 1, within the marker "- ". In the fence case "- a" is
    // code and not a list item, so Enter has no marker to continue.
    const Case cases[] = {
        {"enter inside the marker", "- a", {0, 1}, {0, 1}, Key::Enter, {}},
        {"enter on a heading", "# h", {0, 3}, {0, 3}, Key::Enter, {}},
        {"enter on a paragraph", "p", {0, 1}, {0, 1}, Key::Enter, {}},
        {"enter over a selection", "- ab", {0, 2}, {0, 3}, Key::Enter, {}},
        {"ctrl+enter", "- a", {0, 3}, {0, 3}, Key::Enter, ctrl},
        {"shift+enter in a row", "| a |", {0, 3}, {0, 3}, Key::Enter, shift},
        {"enter inside a fence", "```\n- a", {1, 3}, {1, 3}, Key::Enter, {}},
        {"tab on a paragraph", "p", {0, 0}, {0, 0}, Key::Tab, {}},
        {"ctrl+tab", "- a", {0, 0}, {0, 0}, Key::Tab, ctrl},
        {"ctrl+shift+b", "a", {0, 0}, {0, 0}, Key::B, Mods{Mod::Ctrl, Mod::Shift}},
        {"read-only enter", "- a", {0, 3}, {0, 3}, Key::Enter, {}, true},
        {"read-only tab", "- a", {0, 3}, {0, 3}, Key::Tab, {}, true},
        {"read-only link", "a", {0, 1}, {0, 1}, Key::K, ctrl, true},
    };
    for (const Case& c : cases) {
        Live_Fixture f(c.text);
        f.s().readonly = c.readonly;
        f.caret(c.caret, c.anchor);
        // live_key is called directly and not through the fixture's key, so that only its own
        // answer is seen: false, with the text unchanged, leaves the key to the ordinary handling.
        EXPECT_FALSE(live_key(f.ui, f.n, f.s(), c.key, c.mods)) << c.name;
        EXPECT_EQ(f.text(), c.text) << c.name;
    }
    // Read-only areas still take the wrapping keys, and change nothing.
    Live_Fixture f("word");
    f.s().readonly = true;
    // Ctrl+B counts as used in a read-only area, unlike Ctrl+K in the table above, which is passed
    // on. The commands called directly after it must leave the text alone too.
    EXPECT_TRUE(live_key(f.ui, f.n, f.s(), Key::B, ctrl));
    live_fence(f.ui, f.n, f.s());
    live_link(f.ui, f.n, f.s(), false);
    live_prefix_set(f.ui, f.n, f.s(), {.kind = Block_Kind::Bullet}, false);
    EXPECT_EQ(f.text(), "word");
}

TEST(Live_Commands, SelectionsOverSeveralLinesAreNotWrapped) {
    Live_Fixture f("one\ntwo");
    // The selection runs backwards or forwards over a line break; here the anchor is in the first
    // line and the caret in the second.
    f.caret({1, 2}, Pos{0, 1});
    f.focus();
    // The keys are still taken, so nothing else acts on them, but the text stays as it was.
    EXPECT_TRUE(f.key(Key::B, ctrl));
    EXPECT_TRUE(f.key(Key::K, ctrl));
    live_link(f.ui, f.n, f.s(), true);
    EXPECT_EQ(f.text(), "one\ntwo");
}

TEST(Live_Commands, UnwrappingRemovesOnlyFenceLines) {
    // Even with fence states that claim a fence where there is none, no other line goes.
    Live_Fixture f("keep\nme\ntoo");
    Text_Area_State& s = f.s();
    // The walk has to run first: it fills the states, so that entry 1 exists and can be
    // overwritten with a wrong value below.
    area_live_fences(s);
    s.live_fence[1] = 1;
    f.caret({1, 1});
    // The command is told that block 1 lies in a fence, but finds no fence line around it, so
    // neither text nor caret may move.
    live_fence(f.ui, f.n, s);
    EXPECT_EQ(f.text(), "keep\nme\ntoo");
    EXPECT_EQ(s.caret, (Pos{1, 1}));
}

namespace {

// The message a link press sends, with the link's target as its only content.
struct Link_Msg {
    std::string target;
};
Link_Msg link_of(const Ev<std::string>& e) {
    return Link_Msg{e.value};
}

// A note editor as an application builds it.
struct Note_Fixture : Area_Fixture {
    // The handler is set before the constructor's body runs, so the first build already has it.
    // Tests change it and build again.
    Handler<std::string> on_link = handler_fn<Link_Msg, std::string>(link_of);
    explicit Note_Fixture(std::string_view text) : Area_Fixture(text) {
        build_note();
        lay();
    }
    // A complete build from begin to finish, which also sets n to the editor's node. It must be
    // called again after a change to the options or the handler for the editor to get it.
    void build_note() {
        build_begin(ui);
        n = markdown_editor(ui, &doc, opt, on_link);
        build_finish(ui);
    }
    // The window point of a document position of a block that is not raw.
    Vec2 point(Pos p) {
        // The point is summed from the node's position, its left and top padding, the start of the
        // block's text and the caret's x. One unit more puts it just right of the caret, and half
        // a line height puts it in the middle of the line. The line number from caret_line is not
        // used, so the position must be on the block's first displayed line.
        Tree& t = ui.tree;
        Node_Data& d = *node_get(t, n);
        std::int64_t line = 0;
        Block_Span span;
        float x = caret_line(t, s(), p.block, p.off, line, span);
        return {d.abs.x + d.layout.padding[3] + area_text_x(t, s(), p.block) + x + 1,
                d.abs.y + d.layout.padding[0] + block_text_top(t, s(), p.block) + area_line_h(t, s(), p.block) / 2};
    }
    // A press can move the caret into a block, which turns it raw and shifts its text. Going back
    // to the top and laying out again restores the formatted layout that point measures.
    void caret_to_top() {
        s().caret = s().anchor = {};
        area_touch(ui.tree, n, s());
        lay();
    }
    // Press and release happen at the same place, so nothing is dragged. The result tells only
    // whether the press was used.
    bool press(Vec2 at, Mods m = {}) {
        bool used = text_area_pointer_button(ui, true, at, m);
        text_area_pointer_button(ui, false, at, m);
        return used;
    }
};

}  // namespace

TEST(Markdown_Editor, StartsLiveSixLinesHighAndStaysLive) {
    Note_Fixture f("");
    f.opt.placeholder = "Write a note";
    // The placeholder was set after the fixture's first build, so the editor is built again to
    // receive it.
    f.build_note();
    f.lay();
    Text_Area_State& s = f.s();
    EXPECT_TRUE(s.rich);
    EXPECT_TRUE(s.live);
    EXPECT_TRUE(s.wrap);
    EXPECT_FALSE(s.mono);
    Node_Data& d = *node_get(f.ui.tree, f.n);
    // The text is empty, so the height comes from the minimum of six lines plus the top and bottom
    // padding.
    EXPECT_FLOAT_EQ(d.abs.h, 6 * s.line_h + d.layout.padding[0] + d.layout.padding[2]);
    Layer out;
    paint_text_area(f.ui.tree, f.n, d, out);
    bool shown = false;
    for (const Draw_Cmd& c : out.cmds)
        if (auto* t = std::get_if<Draw_Text>(&c)) shown = shown || t->str == "Write a note";
    EXPECT_TRUE(shown);
    // The flag is switched off by hand, and the next build must switch it on again.
    s.live = false;
    f.build_note();
    EXPECT_TRUE(f.s().live);
}

TEST(Markdown_Editor, CtrlPressesHandEveryLinkToTheApplication) {
    Note_Fixture f("top\nsee [site](https://example.org/a) or [run](file:///bin/sh) or [xs](javascript:alert) or "
                   "[sib](My%20Notes.md#part-two) and plain");
    f.focus();
    f.caret_to_top();
    // The view points into the document's own text and stays valid because nothing in the test
    // edits it.
    std::string_view line = f.doc.blocks[1].text;
    ASSERT_EQ(area_text(f.ui.tree, f.s(), 1), "see site or run or xs or sib and plain");
    // The offset is moved one byte into the word, so the press lands inside the link text and not
    // at its edge. Words are given with their "]" so that the link text itself is found.
    auto press_on = [&](std::string_view word) {
        std::int64_t at = static_cast<std::int64_t>(line.find(word)) + 1;
        // The count taken before the press tells a new message from one left by an earlier press.
        std::size_t before = f.ui.msgs.size();
        // The caret has to leave the line before the point is computed, or the line would still be
        // raw from the last press.
        f.caret_to_top();
        f.press(f.point({1, at}), Mods{Mod::Ctrl});
        return f.ui.msgs.size() > before ? msg_get<Link_Msg>(f.ui.msgs.back())->target : std::string("(none)");
    };
    // The application's handler decides, so it sees each target as written.
    EXPECT_EQ(press_on("site]"), "https://example.org/a");
    EXPECT_EQ(press_on("run]"), "file:///bin/sh");
    EXPECT_EQ(press_on("xs]"), "javascript:alert");
    EXPECT_EQ(press_on("sib]"), "My%20Notes.md#part-two");
    EXPECT_EQ(press_on("plain"), "(none)") << "text outside a link";
    EXPECT_EQ(f.s().caret.block, 1) << "a Ctrl+press outside a link places the caret";

    // Without a handler, a press on a link the desktop may not open places the caret.
    f.on_link = {};
    // The editor is built again so that it no longer has the handler.
    f.build_note();
    f.lay();
    const std::size_t sent = f.ui.msgs.size();
    // The number is the block the caret must end in: 1 where the press placed it, 0 where the link
    // took the press and the caret stayed at the top.
    for (auto [word, block] : {std::pair{"run]", 1}, {"sib]", 1}, {"site]", 0}}) {
        f.caret_to_top();
        f.press(f.point({1, static_cast<std::int64_t>(std::string_view(line).find(word)) + 1}), Mods{Mod::Ctrl});
        EXPECT_EQ(f.s().caret.block, block) << word << (block ? "" : ": the link keeps the press");
    }
    // With no handler, none of the three presses may send a message.
    EXPECT_EQ(f.ui.msgs.size(), sent);
    // The handler is back for the last press, so that only the missing Ctrl can explain why no
    // message comes.
    f.on_link = handler_fn<Link_Msg, std::string>(link_of);
    f.build_note();
    f.lay();
    // Without Ctrl a press places the caret.
    std::size_t before = f.ui.msgs.size();
    f.caret_to_top();
    f.press(f.point({1, static_cast<std::int64_t>(line.find("site]")) + 1}));
    EXPECT_EQ(f.ui.msgs.size(), before);
    EXPECT_EQ(f.s().caret.block, 1);
}

TEST(Markdown_Editor, PressesOnTaskBoxesCheckAndUncheck) {
    Note_Fixture f("top\n- [ ] todo\n  - [x] done");
    f.focus();
    f.caret_to_top();
    Tree& t = f.ui.tree;
    // Offset 0 lies in the hidden marker and maps to the first visible byte, so 12 units to its
    // left falls on the box drawn before the text.
    auto box = [&](std::int64_t b) {
        Vec2 p = f.point({b, 0});
        return Vec2{p.x - 12, p.y};
    };
    EXPECT_TRUE(f.press(box(1)));
    EXPECT_EQ(f.text(), "top\n- [x] todo\n  - [x] done");
    f.caret_to_top();
    EXPECT_TRUE(f.press(box(2)));
    EXPECT_EQ(f.text(), "top\n- [x] todo\n  - [ ] done");
    // One undo takes back only the second press, so each press on a box is an undo step of its
    // own.
    EXPECT_TRUE(f.key(Key::Z, Mods{Mod::Ctrl}));
    EXPECT_EQ(f.text(), "top\n- [x] todo\n  - [x] done");
    // Read-only notes keep their boxes.
    f.s().readonly = true;
    f.caret_to_top();
    // Whether the press counts as used is left open; only the text must stay the same.
    f.press(box(1));
    EXPECT_EQ(f.text(), "top\n- [x] todo\n  - [x] done");
    EXPECT_EQ(area_display_kind(t, f.s(), 1), Block_Kind::Task);
}

TEST(Live_Area, PreeditTakesTheStyleOfTheRunItFallsIn) {
    Live_Fixture f("a **bold** c\nnext");
    Tree& t = f.ui.tree;
    struct Case {
        std::int64_t off;  // the caret, in the source
        Attr_Set attrs;    // what the composed "XY" carries
    };
    const Attr_Set bold = attr_bit(Attr::Bold);
    // Offset 6 is inside the bold word and 4 right before its first letter, after the opening
    // stars: there the composition takes the style of the letter that follows, without Mark.
    // Offsets 1 and 12 lie in plain text, the latter at the line's end.
    for (Case c : {Case{6, bold}, Case{4, bold}, Case{1, 0}, Case{12, 0}}) {
        f.caret({0, c.off});
        f.s().pre = "XY";
        f.build();
        Text_Area_State& s = f.s();
        // The caret makes the block raw, so all 12 source bytes show, and the 2 composed ones
        // bring the line to 14.
        ASSERT_EQ(s.pre_line.size(), 14u);
        ASSERT_FALSE(s.pre_runs.empty());
        EXPECT_EQ(s.pre_runs.back().end, 14) << c.off;
        std::int64_t at = to_disp_plain(t, s, 0, c.off);
        for (const veska::Run& r : s.pre_runs) {
            // The first run that ends after the caret holds the first composed byte; when it also
            // reaches at + 2, it holds both.
            if (r.end > at) {
                EXPECT_EQ(r.attrs, c.attrs) << c.off;
                EXPECT_GE(r.end, at + 2) << c.off << ": the composition lies in one run";
                break;
            }
        }
        // There is one entry for each of the 14 bytes and one for the end, so the layout was made
        // from the line with the composition in it.
        EXPECT_EQ(area_rich(t, s, 0).cum.size(), 15u);
    }
    // Once the composition is empty, the next build must drop the runs made for it.
    f.s().pre.clear();
    f.build();
    EXPECT_TRUE(f.s().pre_runs.empty());
}

}  // namespace live_test
