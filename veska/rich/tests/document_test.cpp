/*
 * Checks the rich text document: how text splits into blocks, how attribute runs are cut and
 * merged, and how edits are recorded, undone and reported to readers. A test makes a document from
 * text, often sets kinds or runs straight on its blocks without a record, applies an operation and
 * compares blocks, runs or the undo list. Positions are a block number and a byte offset within
 * that block. Snapshots of text, runs and metas stand for a whole state, so undo and redo can be
 * tested by plain equality. Fixed random seeds drive the long tests, which repeat the same steps
 * on each run.
 */
#include <gtest/gtest.h>

#include <random>

#include "veska/rich/document.hpp"
#include "veska/edit/text_moves.hpp"
#include "ostel/ucd/ucd.hpp"

using namespace veska;

namespace {

constexpr Attr_Set B = attr_bit(Attr::Bold);
constexpr Attr_Set I = attr_bit(Attr::Italic);
constexpr Attr_Set L = attr_bit(Attr::Link);

// Takes the signed index that Pos uses and does not check it, so the block must exist.
Block& blk(Document& d, std::int64_t i) { return d.blocks[static_cast<std::size_t>(i)]; }

// The normal form every block keeps between operations.
void expect_invariants(const Document& d) {
    // ASSERT ends only this function, not the test that called it; it is here because the checks
    // below mean nothing without a block.
    ASSERT_FALSE(d.blocks.empty());
    EXPECT_NE(d.id, 0u);
    for (const auto& b : d.blocks) {
        EXPECT_EQ(b.text.find('\n'), std::string::npos);
        // No runs at all means the whole block is plain, so there is nothing to cover.
        if (b.runs.empty()) continue;
        EXPECT_FALSE(b.text.empty()) << "an empty block has runs";
        std::int64_t prev = 0;
        for (std::size_t i = 0; i < b.runs.size(); ++i) {
            // A run reaches from the end of the one before it to its own end, so {3, B}, {5, 0}
            // over "abcde" are bytes 0 to 3 and 3 to 5. Ends that strictly rise leave no room for
            // an empty run.
            EXPECT_GT(b.runs[i].end, prev);
            prev = b.runs[i].end;
            if (i > 0) {
                EXPECT_FALSE(b.runs[i].attrs == b.runs[i - 1].attrs && b.runs[i].href == b.runs[i - 1].href)
                    << "unmerged neighbours";
            }
        }
        // The last run must end exactly at the end of the text, so no byte is without a run and no
        // run reaches past it.
        EXPECT_EQ(prev, static_cast<std::int64_t>(b.text.size()));
        // Wholly plain text has one form only, the empty list. Together with the merging of equal
        // neighbours this lets run lists be compared with ==.
        EXPECT_FALSE(b.runs.size() == 1 && b.runs[0].attrs == 0) << "a lone plain run";
    }
}

// Leaves out the id, the version and the history on purpose: undo brings back the content, while
// the version goes on counting.
struct Snapshot {
    std::string text;
    std::vector<std::vector<veska::Run>> runs;
    std::vector<Block_Meta> metas;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
    // gtest prints a failed comparison through this: the text, then for each block its kind and
    // depth and each run as its end, attributes and link.
    friend std::ostream& operator<<(std::ostream& o, const Snapshot& s) {
        o << '"' << s.text << "\"";
        for (std::size_t i = 0; i < s.runs.size(); ++i) {
            o << " [" << int(s.metas[i].kind) << '/' << int(s.metas[i].depth);
            for (auto& r : s.runs[i]) o << ' ' << r.end << ':' << int(r.attrs) << r.href;
            o << ']';
        }
        return o;
    }
};

Snapshot snap(const Document& d) {
    Snapshot s{.text = document_text(d)};
    for (const auto& b : d.blocks) {
        s.runs.push_back(b.runs);
        s.metas.push_back(block_meta(b));
    }
    return s;
}

}  // namespace

TEST(Document, MakeSplitsAtLineFeedsOnly) {
    struct Case {
        std::string_view text;
        std::vector<std::string> blocks;
    } cases[] = {
        {"", {""}},
        {"a\nb\n", {"a", "b", ""}},
        {"x\r\ny", {"x\r", "y"}},
        {"\n\n", {"", "", ""}},
    };
    // Each line feed starts a new block, so a text with n of them has n + 1 blocks and one at the
    // end leaves an empty last block. A carriage return is ordinary text and stays, which is why
    // joining the blocks gives back the input exactly.
    for (const auto& c : cases) {
        Document d = document_make(c.text);
        ASSERT_EQ(d.blocks.size(), c.blocks.size()) << c.text;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) EXPECT_EQ(d.blocks[i].text, c.blocks[i]);
        EXPECT_EQ(d.version, 1u);
        EXPECT_EQ(document_text(d), c.text);
    }
    // Ids tell documents apart, not texts: two empty documents still differ.
    EXPECT_NE(document_make("").id, document_make("").id);
}

TEST(Document, EnsureMakesZeroValueUsableOnce) {
    Document d;
    document_ensure(&d);
    ASSERT_EQ(d.blocks.size(), 1u);
    auto id = d.id;
    EXPECT_NE(id, 0u);
    // The second call must find the block and the id already there. Neither call counts as an
    // edit, so the version is still 0.
    document_ensure(&d);
    EXPECT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.id, id);
    EXPECT_EQ(d.version, 0u);
}

TEST(Document, ZeroValueIsSafeToRead) {
    Document d;
    // A document with no blocks can be read without document_ensure: every position clamps to the
    // origin, and the attributes are none rather than all.
    EXPECT_EQ(pos_clamp(d, {3, 4}), (Pos{0, 0}));
    EXPECT_EQ(document_attrs(d, {0, 0}, {1, 1}), 0);
    EXPECT_EQ(document_text(d), "");
    EXPECT_EQ(document_range_text(d, {0, 0}, {0, 5}), "");
}

TEST(Document, RangeText) {
    Document d = document_make("abc\nde\nfgh");
    EXPECT_EQ(document_range_text(d, {0, 2}, {2, 1}), "c\nde\nf");
    // The two ends may come in either order.
    EXPECT_EQ(document_range_text(d, {2, 1}, {0, 2}), "c\nde\nf");
    // Block numbers are not pulled into range as offsets are. A range that ends past the last
    // block takes the line feed after that block too, and one that starts before block 0 gives
    // nothing.
    EXPECT_EQ(document_range_text(d, {1, 0}, {9, 0}), "de\nfgh\n");
    EXPECT_EQ(document_range_text(d, {-1, 0}, {1, 1}), "");
    // Offsets are clamped within their block, 99 to 3 and -3 to 0, and the ends are put in order.
    EXPECT_EQ(document_range_text(d, {0, 99}, {0, -3}), "abc");
}

TEST(Document, SetTextClearsHistoryKeepsId) {
    Document d = document_make("one");
    document_replace(&d, {0, 3}, {0, 3}, "!", 1);
    // Leaves one step to redo, so that the new text has something to clear.
    document_undo(&d);
    ASSERT_FALSE(d.redo.empty());
    auto id = d.id, version = d.version;
    document_set_text(&d, "two\nthree");
    EXPECT_TRUE(d.undo.empty());
    EXPECT_TRUE(d.redo.empty());
    EXPECT_EQ(d.id, id);
    // The version counts on instead of starting again at 1, so a reader that kept the id and
    // version sees that the text is new.
    EXPECT_EQ(d.version, version + 1);
    EXPECT_EQ(d.blocks.size(), 2u);
}

TEST(Document, PrevGraphemeAndWord) {
    Document d = document_make("ab\nx\xC3\xA9y\n\ne\xCC\x81");  // é precomposed, then e + combining acute
    EXPECT_EQ(pos_prev_grapheme(d, {0, 0}), (Pos{0, 0}));
    // From the start of a block the step goes to the end of the one before, crossing the line
    // feed. Block 2 is empty, so its end is also its start.
    EXPECT_EQ(pos_prev_grapheme(d, {3, 0}), (Pos{2, 0}));
    EXPECT_EQ(pos_prev_grapheme(d, {1, 0}), (Pos{0, 2}));
    EXPECT_EQ(pos_prev_grapheme(d, {1, 3}), (Pos{1, 1}));  // never inside the two-byte é
    EXPECT_EQ(pos_prev_grapheme(d, {3, 3}), (Pos{3, 0}));  // e and its mark are one cluster
    // A family emoji joined by ZWJs and a flag are one cluster each.
    Document e = document_make("a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                               "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    // The byte offsets add up as 1 for the letter, then 4 + 3 + 4 + 3 + 4 = 18 for the family,
    // ending at 19, and 8 for the flag's two halves, ending at 27.
    EXPECT_EQ(pos_prev_grapheme(e, {0, 27}), (Pos{0, 19}));
    EXPECT_EQ(pos_prev_grapheme(e, {0, 19}), (Pos{0, 1}));
    Document w = document_make("hello big world");
    // From 15 the step goes back over "world" to 10. From 10 it first passes the space and then
    // "big", ending at 6.
    EXPECT_EQ(pos_prev_word(w, {0, 15}), (Pos{0, 10}));
    EXPECT_EQ(pos_prev_word(w, {0, 10}), (Pos{0, 6}));
    Document p = document_make("end. Next");
    EXPECT_EQ(pos_prev_word(p, {0, 5}), (Pos{0, 3})) << "punctuation is a segment of its own";
}

TEST(Runs, Normalize) {
    struct Case {
        std::string text;
        std::vector<veska::Run> in;
        std::vector<veska::Run> out;
    } cases[] = {
        {"", {{3, B, ""}}, {}},
        {"abcde", {{3, B, ""}, {3, I, ""}}, {{5, B, ""}}},
        {"abcde", {{2, B, "u"}, {5, B, "u"}}, {{5, B, "u"}}},
        {"abcde", {{2, B, "u"}, {5, B, "v"}}, {{2, B, "u"}, {5, B, "v"}}},
        {"abcde", {{5, 0, ""}}, {}},
        {"abcde", {{5, B, ""}}, {{5, B, ""}}},
        {"abcde", {{1, 0, ""}, {3, B, ""}}, {{1, 0, ""}, {5, B, ""}}},
        {"abc", {{2, I, ""}, {9, B, ""}, {12, 0, ""}}, {{2, I, ""}, {3, B, ""}}},
    };
    // The cases follow the rules of the normal form. Empty text keeps no runs, a run that ends
    // where the one before it ends is dropped, equal neighbours merge only if their links are
    // equal too, and a lone plain run goes. The last run is stretched or cut to the text: in "abc"
    // an end of 9 becomes 3, and the run after it, now empty, disappears.
    for (auto& c : cases) {
        Document d = document_make(c.text);
        // Written straight into the block, because runs this irregular should not come out of an
        // edit.
        blk(d, 0).runs = c.in;
        runs_normalize(&d, &blk(d, 0));
        EXPECT_EQ(blk(d, 0).runs, c.out) << c.text;
    }
}

TEST(Runs, CutAndUncut) {
    Document d = document_make("abcde");
    Block& b = blk(d, 0);
    // Gives the block a stamp that is not 0, so that the cuts below can show whether they clear
    // it. A cleared stamp marks the block as changed.
    block_stamp(&d, &b);
    run_cut(&d, &b, 2, 2, B, "");
    EXPECT_NE(b.stamp, 0u) << "an empty cut changes nothing";
    run_cut(&d, &b, 1, 3, B, "");
    EXPECT_EQ(b.stamp, 0u);
    EXPECT_EQ(b.runs, (std::vector<veska::Run>{{1, 0, ""}, {3, B, ""}, {5, 0, ""}}));
    // Making the same bytes plain again leaves three plain neighbours. They merge into one, and a
    // lone plain run becomes the empty list.
    run_cut(&d, &b, 1, 3, 0, "");
    EXPECT_TRUE(b.runs.empty());
    // An end past the text is cut to its length, here 99 to 5.
    run_cut(&d, &b, 3, 99, I, "");
    EXPECT_EQ(b.runs, (std::vector<veska::Run>{{3, 0, ""}, {5, I, ""}}));
}

TEST(Runs, FlatRangesAcrossBlocks) {
    Document d = document_make("bold\nplain");
    run_cut(&d, &blk(d, 0), 0, 4, B, "");
    // In a flat list the line feed counts as one byte: 4 for "bold", 1 for the break and 5 for
    // "plain" make 10. The break is plain, so the bold run ends before it.
    EXPECT_EQ(range_runs(d, {0, 0}, {1, 5}), (std::vector<veska::Run>{{4, B, ""}, {10, 0, ""}}));
    Document p = document_make("ab\ncd");
    EXPECT_TRUE(range_runs(p, {0, 0}, {1, 2}).empty());

    // A flat list applied over a line feed formats both sides but not the break.
    std::vector<veska::Run> flat{{1, 0, ""}, {4, I, ""}};
    // Italic covers flat bytes 1 to 4, which are "b", the line feed and "c". Each block gets its
    // own share counted from its own start, and "d", past the end of the list, is plain.
    apply_range_runs(&p, {0, 0}, "ab\ncd", flat);
    EXPECT_EQ(blk(p, 0).runs, (std::vector<veska::Run>{{1, 0, ""}, {2, I, ""}}));
    EXPECT_EQ(blk(p, 1).runs, (std::vector<veska::Run>{{1, I, ""}, {2, 0, ""}}));
    // An empty list is not "leave as it is": it makes the whole range plain.
    apply_range_runs(&p, {0, 0}, "ab\ncd", {});
    EXPECT_TRUE(blk(p, 0).runs.empty());
    EXPECT_TRUE(blk(p, 1).runs.empty());
}

TEST(Runs, JoinedMetas) {
    Document d = document_make("a\nb\nc\nd\ne");
    blk(d, 3).kind = Block_Kind::Code;
    blk(d, 3).lang = "ini";
    EXPECT_TRUE(joined_metas(d, 2, 2).empty());
    // Joining blocks 2 to 4 keeps the first and loses the other two, so the metas returned are
    // those of blocks 3 and 4, in order. A range within one block loses none.
    auto m = joined_metas(d, 2, 4);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].kind, Block_Kind::Code);
    EXPECT_EQ(m[0].lang, "ini");
    EXPECT_EQ(m[1].kind, Block_Kind::Paragraph);
}

TEST(Replace, EmptyReplaceStillBumpsVersionAndClearsRedo) {
    Document d = document_make("x");
    document_replace(&d, {0, 1}, {0, 1}, "y", 1);
    document_undo(&d);
    ASSERT_EQ(d.redo.size(), 1u);
    auto v = d.version;
    // Nothing is replaced and no undo step is recorded, yet the call counts as an edit: readers
    // see a new version and the redo step is gone.
    EXPECT_EQ(document_replace(&d, {0, 0}, {0, 0}, "", 2), (Pos{0, 0}));
    EXPECT_EQ(d.version, v + 1);
    EXPECT_TRUE(d.redo.empty());
    EXPECT_TRUE(d.undo.empty());
}

TEST(Replace, TypedTextJoinsTheRunBeforeTheCaret) {
    // Makes the document afresh for each case, since the edit before has moved the run's end.
    auto bold_then_plain = [] {
        Document d = document_make("abcdef");
        run_cut(&d, &d.blocks[0], 0, 3, B, "");
        return d;
    };
    Document d = bold_then_plain();
    document_replace(&d, {0, 1}, {0, 1}, "X", 1);
    EXPECT_EQ(document_attrs(d, {0, 1}, {0, 2}), B);
    d = bold_then_plain();
    document_replace(&d, {0, 3}, {0, 3}, "X", 1);
    EXPECT_EQ(document_attrs(d, {0, 3}, {0, 4}), B) << "at a boundary the run before wins";
    d = document_make("abc");
    run_cut(&d, &d.blocks[0], 0, 2, I, "");
    document_replace(&d, {0, 0}, {0, 0}, "X", 1);
    // At offset 0 there is no run before the caret, so the text takes the style of the run that
    // starts there.
    EXPECT_EQ(document_attrs(d, {0, 0}, {0, 1}), I);
    d = bold_then_plain();
    veska::Run plain_style{};
    // A style passed in replaces the inherited one, even when it is plain; this is how bold can be
    // turned off before typing.
    document_replace(&d, {0, 1}, {0, 1}, "X", 1, &plain_style);
    EXPECT_EQ(document_attrs(d, {0, 1}, {0, 2}), 0);
    expect_invariants(d);
}

TEST(Replace, SplittingKeepsOrChangesKinds) {
    struct Case {
        Block_Kind kind;
        Block_Kind next;
    } cases[] = {
        {Block_Kind::Bullet, Block_Kind::Bullet},   {Block_Kind::Task, Block_Kind::Task},
        {Block_Kind::Heading, Block_Kind::Paragraph}, {Block_Kind::Code, Block_Kind::Code},
        {Block_Kind::Image, Block_Kind::Paragraph}, {Block_Kind::Quote, Block_Kind::Quote},
    };
    for (auto c : cases) {
        Document d = document_make("item text");
        Block& b = blk(d, 0);
        // Every field is filled in whatever the kind, so the test shows which of them the new
        // block drops and not merely that they were empty.
        b.kind = c.kind;
        b.depth = 1;
        b.checked = true;
        b.level = c.kind == Block_Kind::Heading ? 2 : 0;
        b.lang = "c";
        b.src = "pic.png";
        Pos end = document_replace(&d, {0, 4}, {0, 4}, "\n", 1);
        ASSERT_EQ(d.blocks.size(), 2u);
        EXPECT_EQ(end, (Pos{1, 0}));
        const Block& n = blk(d, 1);
        // Lists, tasks, quotes and code go on in the next block, while a heading or an image is
        // followed by a paragraph. Depth is carried over, but a tick, a heading level and an image
        // source belong to the first block alone. The language follows only for code.
        EXPECT_EQ(n.kind, c.next);
        EXPECT_EQ(n.depth, 1);
        EXPECT_FALSE(n.checked);
        EXPECT_EQ(n.level, 0);
        EXPECT_EQ(n.src, "");
        EXPECT_EQ(n.lang, c.kind == Block_Kind::Code ? "c" : "");
        EXPECT_EQ(n.text, " text");
    }
}

TEST(Replace, RuleBlocks) {
    Document d = document_make("---");
    blk(d, 0).kind = Block_Kind::Rule;
    document_replace(&d, {0, 0}, {0, 0}, "x", 7);
    EXPECT_EQ(blk(d, 0).kind, Block_Kind::Paragraph);
    // Typing into a rule makes it a paragraph first, as a Meta edit before the insert. Both carry
    // the group of the call, so the single undo below takes back the text and the kind together.
    ASSERT_EQ(d.undo.size(), 2u);
    EXPECT_EQ(d.undo[0].kind, Edit_Kind::Meta);
    EXPECT_EQ(d.undo[0].group, 7u);
    auto r = document_undo(&d);
    EXPECT_EQ(blk(d, 0).kind, Block_Kind::Rule);
    EXPECT_EQ(r.caret, (Pos{0, 0}));

    Document e = document_make("---");
    blk(e, 0).kind = Block_Kind::Rule;
    // A line feed at the end of a rule does not put text into it, so the rule stays and a
    // paragraph follows.
    document_replace(&e, {0, 3}, {0, 3}, "\n", 1);
    EXPECT_EQ(blk(e, 0).kind, Block_Kind::Rule);
    EXPECT_EQ(blk(e, 1).kind, Block_Kind::Paragraph);

    Document j = document_make("x\nnext");
    blk(j, 0).kind = Block_Kind::Rule;
    blk(j, 1).kind = Block_Kind::Bullet;
    // Only the line feed is removed. A rule in front gives way to the kind of the block joined to
    // it, whereas the heading below keeps its own.
    document_replace(&j, {0, 1}, {1, 0}, "", 1);
    EXPECT_EQ(blk(j, 0).kind, Block_Kind::Bullet);
    Document h = document_make("title\nbody");
    blk(h, 0).kind = Block_Kind::Heading;
    blk(h, 0).level = 1;
    document_replace(&h, {0, 5}, {1, 0}, "", 1);
    EXPECT_EQ(blk(h, 0).kind, Block_Kind::Heading);
    EXPECT_EQ(blk(h, 0).text, "titlebody");
}

TEST(Replace, DeleteAcrossBlocksCarriesFormatting) {
    Document d = document_make("first\nmiddle\nabBOLD");
    run_cut(&d, &blk(d, 2), 0, 6, B, "");
    // Keeps "fi" of the first block and "OLD" of the last. The kept text brings its bold along,
    // moved from bytes 3 to 6 to bytes 2 to 5.
    document_replace(&d, {0, 2}, {2, 3}, "", 1);
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(blk(d, 0).text, "fiOLD");
    EXPECT_EQ(blk(d, 0).runs, (std::vector<veska::Run>{{2, 0, ""}, {5, B, ""}}));
    ASSERT_EQ(d.undo.size(), 1u);
    const Edit& e = d.undo[0];
    EXPECT_EQ(e.kind, Edit_Kind::Delete);
    EXPECT_EQ(e.text, "rst\nmiddle\nabB");
    // The two blocks that vanished in the join leave their metas in the record, because the
    // removed text alone could not bring back their kinds.
    EXPECT_EQ(e.metas.size(), 2u);
    expect_invariants(d);
}

TEST(Replace, ResultPositionAndClamping) {
    Document d = document_make("ab");
    // The result is the end of the inserted text: two line feeds lead from block 0 to block 2, and
    // "last" is 4 bytes long. The old "b" stands after it.
    EXPECT_EQ(document_replace(&d, {0, 1}, {0, 1}, "x\ny\nlast", 1), (Pos{2, 4}));
    Document m = document_make("a\xC3\xA9z");  // é spans bytes 1..3
    // Offset 2 lies inside the two-byte letter and is moved back to 1, so the insert cannot break
    // the UTF-8.
    document_replace(&m, {0, 2}, {0, 2}, "X", 1);
    EXPECT_EQ(blk(m, 0).text, "aX\xC3\xA9z");
    // Ends outside the document clamp to its first and last position, so this deletes everything.
    EXPECT_EQ(document_replace(&m, {-5, -5}, {99, 99}, "", 2), (Pos{0, 0}));
    EXPECT_EQ(document_text(m), "");
}

TEST(Undo, GroupsAndCarets) {
    Document d = document_make("");
    EXPECT_FALSE(document_undo(&d).done);
    EXPECT_FALSE(document_redo(&d).done);
    // An undo or redo with nothing to do leaves the version alone.
    EXPECT_EQ(d.version, 1u);
    Pos p{0, 0};
    // The three letters share group 5 and so undo as one step; the "d" that follows has group 6
    // and is a step of its own.
    for (char c : std::string("abc")) p = document_replace(&d, p, p, std::string(1, c), 5);
    p = document_replace(&d, p, p, "d", 6);
    auto v = d.version;
    auto u = document_undo(&d);
    EXPECT_EQ(document_text(d), "abc");
    EXPECT_EQ(u.caret, (Pos{0, 3}));
    u = document_undo(&d);
    EXPECT_EQ(document_text(d), "");
    EXPECT_EQ(u.caret, (Pos{0, 0}));
    auto r = document_redo(&d);
    EXPECT_EQ(document_text(d), "abc");
    EXPECT_EQ(r.caret, (Pos{0, 3}));
    // Two undos and one redo each count as a change, so the version rises by 3 and never goes
    // back.
    EXPECT_EQ(d.version, v + 3);
    // A new edit after an undo drops what could have been redone, here the "d".
    document_replace(&d, {0, 0}, {0, 0}, "z", 9);
    EXPECT_FALSE(document_redo(&d).done);
}

TEST(Undo, JoinOfTaskAndBulletRestoresKindsChecksAndRuns) {
    Document d = document_make("todo item\nlink here");
    blk(d, 0).kind = Block_Kind::Task;
    blk(d, 0).checked = true;
    blk(d, 1).kind = Block_Kind::Bullet;
    run_cut(&d, &blk(d, 0), 5, 9, B, "");
    run_cut(&d, &blk(d, 1), 0, 4, L, "https://x.org");
    Snapshot before = snap(d);
    // Removes " item", the line feed and the bold and linked text beside it, so undo has to bring
    // back a whole block with its kind as well as both run lists.
    document_replace(&d, {0, 4}, {1, 4}, "", 1);
    ASSERT_EQ(d.blocks.size(), 1u);
    auto u = document_undo(&d);
    EXPECT_TRUE(u.done);
    EXPECT_EQ(snap(d), before);
    // The caret returns to the end of the removed range, in a block that exists again only because
    // of the undo.
    EXPECT_EQ(u.caret, (Pos{1, 4}));
}

TEST(Undo, ReplaceOfSelectionRestoresIt) {
    Document d = document_make("keep SELECTED keep");
    run_cut(&d, &blk(d, 0), 5, 13, I, "");
    Snapshot before = snap(d);
    document_replace(&d, {0, 5}, {0, 13}, "new\ntext", 3);
    Snapshot after = snap(d);
    auto u = document_undo(&d);
    EXPECT_EQ(snap(d), before);
    // The undo takes back both the inserted text and the removal, and puts the caret at the end of
    // the old selection.
    EXPECT_EQ(u.caret, (Pos{0, 13}));
    document_redo(&d);
    EXPECT_EQ(snap(d), after);
}

TEST(Meta, SetMetaRecordsOnlyChanges) {
    Document d = document_make("line");
    auto v = d.version;
    // A paragraph already has the default meta, so this changes nothing: no new version and no
    // step to undo.
    document_set_meta(&d, 0, Block_Meta{}, 1);
    EXPECT_EQ(d.version, v);
    EXPECT_TRUE(d.undo.empty());
    document_set_meta(&d, 0, Block_Meta{.kind = Block_Kind::Heading, .level = 2}, 2);
    EXPECT_EQ(blk(d, 0).kind, Block_Kind::Heading);
    EXPECT_EQ(d.undo.size(), 1u);
    // A block number past the end is ignored without a record.
    document_set_meta(&d, 7, Block_Meta{.kind = Block_Kind::Code}, 3);
    EXPECT_EQ(d.undo.size(), 1u);
    document_undo(&d);
    EXPECT_EQ(blk(d, 0).kind, Block_Kind::Paragraph);
    EXPECT_EQ(blk(d, 0).text, "line");

    Document c = document_make("x = 1");
    document_set_meta(&c, 0, Block_Meta{.kind = Block_Kind::Code, .lang = "ini"}, 1);
    // The kind is the same in both calls; the language alone is enough to count as a change, and
    // it is undone alone.
    document_set_meta(&c, 0, Block_Meta{.kind = Block_Kind::Code, .lang = "toml"}, 2);
    EXPECT_EQ(blk(c, 0).lang, "toml");
    document_undo(&c);
    EXPECT_EQ(blk(c, 0).lang, "ini");
}

TEST(Attrs, SetAndQuery) {
    Document d = document_make("abcde");
    document_set_attrs(&d, {0, 1}, {0, 3}, B, 0, "", 1);
    EXPECT_EQ(blk(d, 0).runs, (std::vector<veska::Run>{{1, 0, ""}, {3, B, ""}, {5, 0, ""}}));
    document_set_attrs(&d, {0, 0}, {0, 5}, I, 0, "", 2);
    EXPECT_EQ(blk(d, 0).runs, (std::vector<veska::Run>{{1, I, ""}, {3, static_cast<Attr_Set>(B | I), ""}, {5, I, ""}}));
    EXPECT_EQ(document_attrs(d, {0, 1}, {0, 3}), B | I);
    // The answer holds only what every character of the range has. Bold covers bytes 1 to 3 alone,
    // so just italic is left.
    EXPECT_EQ(document_attrs(d, {0, 0}, {0, 5}), I);
    EXPECT_EQ(document_attrs(d, {0, 3}, {0, 3}), B | I) << "a caret takes the character before it";
    EXPECT_EQ(document_attrs(d, {0, 0}, {0, 0}), I) << "at offset 0 the first character";
    document_set_attrs(&d, {0, 1}, {0, 3}, L, L, "u", 3);
    EXPECT_EQ(document_attrs(d, {0, 1}, {0, 3}) & L, 0) << "add and remove: removed";

    Document k = document_make("link me");
    document_set_attrs(&k, {0, 0}, {0, 4}, L, 0, "https://a", 1);
    EXPECT_EQ(blk(k, 0).runs[0].href, "https://a");
    // Taking away the link attribute removes its target too, otherwise a plain run with a target
    // would be left over.
    document_set_attrs(&k, {0, 0}, {0, 4}, 0, L, "", 2);
    EXPECT_TRUE(blk(k, 0).runs.empty());

    Document t = document_make("ab\ncd");
    EXPECT_EQ(document_attrs(t, {0, 1}, {0, 1}), 0);
    // The range starts at the end of the first block, so it has no character there and only the
    // second block changes.
    document_set_attrs(&t, {0, 2}, {1, 2}, B, 0, "", 1);
    EXPECT_EQ(t.undo.size(), 1u) << "only the block with a non-empty part is recorded";
    // With no character to narrow the answer, it stays at the full set it starts from. A bare
    // caret is treated differently: it asks about a neighbouring character.
    EXPECT_EQ(document_attrs(t, {0, 2}, {1, 0}), attrs_all) << "a range of only a block break";
    auto v = t.version;
    document_set_attrs(&t, {0, 1}, {0, 1}, B, 0, "", 2);
    EXPECT_EQ(t.version, v);
}

TEST(Attrs, UndoOverTwoBlocksIsOneStep) {
    Document d = document_make("one\ntwo");
    Snapshot before = snap(d);
    document_set_attrs(&d, {0, 1}, {1, 2}, B, 0, "", 4);
    Snapshot after = snap(d);
    // Both blocks were changed by one call under one group, so a single undo has to restore both.
    document_undo(&d);
    EXPECT_EQ(snap(d), before);
    document_redo(&d);
    EXPECT_EQ(snap(d), after);
}

// Random edits keep the invariants, and undoing everything returns the first state.
TEST(Document, RandomEditsUndoToStart) {
    std::mt19937 rng(1234);
    const char* pieces[] = {"a", "bc", "\n", "x\ny", "\xC3\xA9", "", "long piece\n\nof text", "e\xCC\x81"};
    for (int round = 0; round < 200; ++round) {
        Document d = document_make("start\nof the\ndocument");
        Snapshot first = snap(d);
        std::vector<Snapshot> states{first};
        std::uint64_t group = 0;
        for (int step = 0; step < 30; ++step) {
            auto pick = [&](int n) { return static_cast<std::int64_t>(rng() % static_cast<unsigned>(n)); };
            // Blocks may be one past the last, offsets may lie beyond the text or inside a letter,
            // and the ends may be in the wrong order, so clamping is tested along with the edits.
            auto nb = static_cast<int>(d.blocks.size());
            Pos a{pick(nb + 1), pick(12)}, b{pick(nb + 1), pick(12)};
            switch (rng() % 3) {
                case 0:
                    document_replace(&d, a, b, pieces[rng() % std::size(pieces)], ++group);
                    break;
                case 1:
                    document_set_attrs(&d, a, b, static_cast<Attr_Set>(rng() & 0x7F), static_cast<Attr_Set>(rng() & 0x3),
                                       "h", ++group);
                    break;
                default: {
                    Block_Meta m{.kind = static_cast<Block_Kind>(rng() % 11), .depth = static_cast<std::uint8_t>(rng() % 3)};
                    std::int64_t before = static_cast<std::int64_t>(d.undo.size());
                    document_set_meta(&d, pick(nb), m, ++group);
                    // The meta drawn may be the one the block already has. Then nothing was
                    // recorded and the loop goes on with the next step, without a new state.
                    if (static_cast<std::int64_t>(d.undo.size()) == before) continue;
                }
            }
            expect_invariants(d);
            // Every step uses a new group, so the group of the last record tells whether this step
            // made one. states must grow by exactly one for each undo step, or the walk back below
            // would compare the wrong states.
            if (d.undo.empty() || d.undo.back().group != group) continue;  // nothing recorded
            states.push_back(snap(d));
        }
        Snapshot last = snap(d);
        // The test lowers k before the body runs: with 3 states the body sees k as 2 and then 1,
        // and compares with states 1 and 0. That is one undo fewer than there are states.
        for (std::size_t k = states.size(); k-- > 1;) {
            ASSERT_TRUE(document_undo(&d).done);
            expect_invariants(d);
            ASSERT_EQ(snap(d), states[k - 1]) << "round " << round << " undo to state " << k - 1;
        }
        EXPECT_EQ(snap(d), first);
        while (document_redo(&d).done) expect_invariants(d);
        // Redoing until nothing is left must lead to the last state again, which shows that the
        // undos lost nothing on the way.
        EXPECT_EQ(snap(d), last);
    }
}

TEST(TextMoves, TrimWhiteSpace) {
    // The no-break space and the ideographic space count as white space, in two and three bytes.
    // The space between the letters is not at an end and stays.
    EXPECT_EQ(ostel::ucd::trim_white_space(" \t\xC2\xA0x y\xE3\x80\x80\n"), "x y");
    EXPECT_EQ(ostel::ucd::trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B") << "a zero-width space is not white space";
    // The byte A0 is the second half of a no-break space, but alone it is no character. Trimming
    // backwards byte by byte would wrongly take it.
    EXPECT_EQ(ostel::ucd::trim_white_space("a \xA0"), "a \xA0") << "a stray continuation byte stays";
    EXPECT_EQ(ostel::ucd::trim_white_space("   "), "");
}

// What the change records say a reader must look at again, checked against the blocks
// that really differ: every block outside the reported span is the same as before.
TEST(Document, ChangeRecordsCoverWhatChanged) {
    struct Case {
        const char* name;
        void (*change)(Document&);
        // Whether the records can answer for this change. If not, document_changed_since returns
        // false and the reader has to look at every block again.
        bool recorded;
    };
    const Case cases[] = {
        {"a letter typed", [](Document& d) { document_replace(&d, Pos{3, 1}, Pos{3, 1}, "x", 1); }, true},
        {"a line broken", [](Document& d) { document_replace(&d, Pos{3, 1}, Pos{3, 1}, "\n", 1); }, true},
        {"lines joined", [](Document& d) { document_replace(&d, Pos{2, 1}, Pos{5, 0}, "", 1); }, true},
        {"several lines pasted over a selection",
         [](Document& d) { document_replace(&d, Pos{4, 0}, Pos{6, 1}, "p\nq\nr\ns", 1); }, true},
        {"an edit of the last line", [](Document& d) { document_replace(&d, Pos{9, 1}, Pos{9, 1}, "\nz", 1); }, true},
        {"two edits undone as one",
         [](Document& d) {
             document_replace(&d, Pos{1, 0}, Pos{1, 0}, "a\n", 7);
             // The edit before added a line, so block 8 here is what was block 7 at the start. The
             // records have to be combined with that shift in mind.
             document_replace(&d, Pos{8, 0}, Pos{8, 1}, "", 7);
             document_undo(&d);
         },
         true},
        {"an undo and a redo",
         [](Document& d) {
             document_replace(&d, Pos{2, 0}, Pos{3, 0}, "", 1);
             document_undo(&d);
             document_redo(&d);
         },
         true},
        {"a kind set", [](Document& d) { document_set_meta(&d, 6, Block_Meta{.kind = Block_Kind::Quote}, 1); }, true},
        {"bold over three lines", [](Document& d) { document_set_attrs(&d, Pos{2, 0}, Pos{4, 1}, B, 0, "", 1); }, true},
        {"the text set anew", [](Document& d) { document_set_text(&d, "0\n1\n2"); }, false},
        {"a version made outside the procedures", [](Document& d) { d.version += 1; }, false},
        {"a block added without a version",
         [](Document& d) {
             // Changes the number of blocks behind the records' back. The edit after it is
             // recorded, but the old block count passed to document_changed_since no longer fits.
             d.blocks.emplace_back();
             document_replace(&d, Pos{0, 0}, Pos{0, 0}, "x", 1);
         },
         false},
    };
    for (const Case& c : cases) {
        Document d = document_make("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
        document_replace(&d, Pos{0, 1}, Pos{0, 1}, "", 1);  // a record before the reader's version
        std::vector<Block> before(d.blocks.begin(), d.blocks.end());
        std::uint64_t seen = d.version;
        c.change(d);
        Changed_Span span;
        bool ok = document_changed_since(d, seen, std::ssize(before), span);
        ASSERT_EQ(ok, c.recorded) << c.name;
        if (!ok) continue;
        std::int64_t n = std::ssize(d.blocks), m = std::ssize(before);
        // first counts the untouched blocks at the start and tail those at the end. They may not
        // overlap in the shorter of the two lists, or one block would be claimed twice.
        ASSERT_LE(span.first + span.tail, std::min(n, m)) << c.name;
        auto same = [](const Block& a, const Block& b) {
            return a.text == b.text && a.kind == b.kind && a.runs == b.runs;
        };
        for (std::int64_t i = 0; i < span.first; ++i)
            EXPECT_TRUE(same(d.blocks[std::size_t(i)], before[std::size_t(i)])) << c.name << ", head block " << i;
        // The tail is compared from the end, because the numbers shift when lines come or go:
        // after a line is broken, 11 blocks stand against 10, and the first pair is blocks 10 and
        // 9.
        for (std::int64_t j = 1; j <= span.tail; ++j)
            EXPECT_TRUE(same(d.blocks[std::size_t(n - j)], before[std::size_t(m - j)]))
                << c.name << ", tail block " << j;
    }
    Document d = document_make("a\nb");
    std::uint64_t seen = d.version;
    // 70 edits are more than the document keeps records of, so a reader from before them gets no
    // answer, while one only three versions behind still does. All of them were in block 0, which
    // leaves a tail of 1.
    for (int i = 0; i < 70; ++i) document_replace(&d, Pos{0, 0}, Pos{0, 0}, "x", 1);
    Changed_Span span;
    EXPECT_FALSE(document_changed_since(d, seen, 2, span)) << "older than the records kept";
    EXPECT_TRUE(document_changed_since(d, d.version - 3, 2, span));
    EXPECT_EQ(span.first, 0);
    EXPECT_EQ(span.tail, 1);
}

// The block list against a plain vector: the same inserts, erases and growth anywhere
// leave the same blocks in the same order.
TEST(Document, BlockListKeepsTheOrderOfAVector) {
    std::mt19937 rng(7);
    Block_List list;
    std::vector<std::string> model;
    auto block = [](std::string s) {
        Block b;
        b.text = std::move(s);
        return b;
    };
    for (int step = 0; step < 3000; ++step) {
        // May equal the size, so inserts at the very end are tested too.
        auto at = static_cast<std::ptrdiff_t>(rng() % (model.size() + 1));
        std::string name = std::to_string(step);
        switch (rng() % 6) {
            case 0:
            case 1: {
                std::vector<Block> more{block(name + "a"), block(name + "b")};
                // The blocks are moved in, which tests the list's range insert with move iterators
                // while the model takes plain copies of the names.
                list.insert(list.begin() + at, std::make_move_iterator(more.begin()),
                            std::make_move_iterator(more.end()));
                model.insert(model.begin() + at, {name + "a", name + "b"});
                break;
            }
            case 2:
                list.push_back(block(name));
                model.push_back(name);
                break;
            case 3: {
                // Takes out 0 to 3 blocks, cut off at the end of the list. An empty erase must
                // change nothing.
                auto to = std::min<std::ptrdiff_t>(at + static_cast<std::ptrdiff_t>(rng() % 4), std::ssize(model));
                list.erase(list.begin() + at, list.begin() + to);
                model.erase(model.begin() + at, model.begin() + to);
                break;
            }
            case 4:
                if (!model.empty()) {
                    // The remainder turns a position at the end into block 0. The check for an
                    // empty model above keeps it from dividing by zero.
                    list[static_cast<std::size_t>(at) % model.size()].text += "!";
                    model[static_cast<std::size_t>(at) % model.size()] += "!";
                }
                break;
            case 5:  // room made wherever the gap stands
                list.reserve(model.size() + rng() % 40);
                break;
        }
        // Only the count is compared at each step, which tells at which step it went wrong; the
        // order is compared once after the loop.
        ASSERT_EQ(list.size(), model.size()) << "step " << step;
    }
    std::vector<std::string> seen;
    for (const Block& b : list) seen.push_back(b.text);
    EXPECT_EQ(seen, model);
    // Copied before the list is cut to 3 blocks, so that the checks below show that the two share
    // nothing.
    Block_List copy = list;
    list.resize(3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().text, model[2]);
    EXPECT_EQ(copy.size(), model.size()) << "a copy keeps its own blocks";
    EXPECT_EQ(std::prev(copy.end())->text, model.back());
}

// Whole replacements of one group one after another keep, in one undo step, only the text
// from before the first and the text of the last, whatever came between: empty texts
// included. Undo brings the first back and Redo the last.
TEST(Undo, WholeReplacementsOfOneGroupKeepOnlyTheFirstAndLastText) {
    struct Case {
        const char* name;
        std::string start;
        std::vector<std::string> texts;
    } cases[] = {
        {"a growing file", "log\n", {}},
        {"through an empty text", "one\ntwo", {"", "three\n", "", "four"}},
        {"from an empty text", "", {"a\nb", "a\nb\nc", "x"}},
        {"to an empty text", "words\nmore", {"other", ""}},
    };
    std::string line(100, 'x');
    line.back() = '\n';
    std::string grown = cases[0].start;
    // Each text is the one before plus 100 bytes, so their sizes run from 104 to 20004. Keeping
    // every one of them would cost far more than the bound tested below.
    for (int i = 0; i < 200; ++i) cases[0].texts.push_back(grown += line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d = document_make(c.start);
        const std::string typed = "typed ";
        // An edit of another group goes first, to show that folding the replacements does not
        // swallow the step before them.
        document_replace(&d, {0, 0}, {0, 0}, typed, 3);
        const std::string before = document_text(d);
        for (const std::string& t : c.texts) {
            document_replace_all(&d, t, 1ull << 41);
            EXPECT_EQ(document_text(d), t);
            std::size_t text_bytes = 0;
            for (const Edit& e : d.undo) text_bytes += e.text.size();
            // For the growing file, after the first replacement, the bound is 6 bytes typed, 10
            // from before it and 104 of new text, 120 in all. It is tested after every
            // replacement, so the texts in between may not be kept even for a while.
            EXPECT_LE(text_bytes, typed.size() + before.size() + t.size())
                << "the typing, the text before the first and this one";
        }
        ASSERT_TRUE(document_undo(&d).done);
        EXPECT_EQ(document_text(d), before) << "one step back to the text before the first";
        ASSERT_TRUE(document_undo(&d).done);
        EXPECT_EQ(document_text(d), c.start) << "then the typing before it";
        ASSERT_TRUE(document_redo(&d).done);
        ASSERT_TRUE(document_redo(&d).done);
        EXPECT_EQ(document_text(d), c.texts.back());
        // Two steps were undone and two redone; a third would mean that a replacement had been
        // kept as a step of its own.
        EXPECT_FALSE(document_redo(&d).done);
    }
}

// A change between two replacements, or an undo of the first, keeps them apart: each is a
// step of its own and nothing the user did is folded away.
TEST(Undo, WholeReplacementsApartStayApart) {
    // Both replacements use the same group, so only what happens between them can keep them from
    // being folded into one.
    const std::uint64_t group = 1ull << 41;
    Document d = document_make("first\n");
    document_replace_all(&d, "second\n", group);
    // The text ends in a line feed, so block 1 exists and is empty; the typing goes there.
    document_replace(&d, {1, 0}, {1, 0}, "typed", 4);
    document_replace_all(&d, "third\n", group);
    document_undo(&d);
    EXPECT_EQ(document_text(d), "second\ntyped");
    document_undo(&d);
    EXPECT_EQ(document_text(d), "second\n");
    document_undo(&d);
    EXPECT_EQ(document_text(d), "first\n");

    Document e = document_make("first\n");
    document_replace_all(&e, "second\n", group);
    document_undo(&e);
    // The undo took the first replacement off the list, so this one starts from "first" and must
    // not join a step that is gone. One undo then leads back to the start and there is no other.
    document_replace_all(&e, "third\n", group);
    document_undo(&e);
    EXPECT_EQ(document_text(e), "first\n");
    EXPECT_FALSE(document_undo(&e).done);
}
