/*
 * Checks text editing, caret moves, input clean-up and document positions against expectations
 * worked out separately from the code under test. The edit test drives a Text and a std::string
 * through the same random operations, while an allocator inspects the blocks that come back. The
 * move tests take segment boundaries from the Unicode break test files, which break_cases turns
 * into UTF-8 text plus byte offsets, so they need those files at fixed system paths. Hand-written
 * cases then pin down clamping, empty input, long texts and the ends of blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ostel/tests/ucd_testdata.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/edit/text_moves.hpp"

using namespace veska;

namespace {

// Fails the test when a block comes back with a non-zero byte in it.
struct Wipe_Check : std::pmr::memory_resource {
    // The resource only counts; the test has to read both counters once the Text is gone.
    long live = 0, unwiped = 0;
    void* do_allocate(std::size_t n, std::size_t a) override {
        ++live;
        return std::pmr::new_delete_resource()->allocate(n, a);
    }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        --live;
        auto* b = static_cast<const unsigned char*>(p);
        // Scans the full allocated size, not the text length, so bytes left in spare capacity
        // count as well.
        if (std::any_of(b, b + n, [](unsigned char c) { return c != 0; })) ++unwiped;
        std::pmr::new_delete_resource()->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

std::string_view sv(const Text& t) { return text_view(t); }

}  // namespace

TEST(Text, EditsFollowAStringModelAndASecretLeavesNothingBehind) {
    // The plain run is the control: it must find unwiped blocks, or a zero count in the secret run
    // would prove nothing.
    for (bool secret : {false, true}) {
        Wipe_Check mem;
        std::mt19937 rng(secret ? 7 : 11);
        {
            // The inner scope ends the life of t before the counters are read; otherwise its last
            // block would still be live.
            Text t = text_make("seed", &mem);
            // Set before the first edit, so blocks released by later growth or by the destructor
            // fall under the flag.
            t.secret = secret;
            std::string model = "seed";
            // 23 bytes with a two-byte and a four-byte character. The random slices may cut
            // through either, so edits must treat the text as plain bytes.
            const std::string pool = "abc\xC3\xB1\xF0\x9F\x98\x80 xyz0123456789";
            for (int step = 0; step < 3000; ++step) {
                int op = static_cast<int>(rng() % 4);
                auto len = static_cast<std::int64_t>(model.size());
                // Offsets run from -4 to len + 3, so both ends are overshot. With len 4 the range
                // is -4 to 7.
                std::int64_t a = static_cast<std::int64_t>(rng() % (len + 8)) - 4;
                std::int64_t b = static_cast<std::int64_t>(rng() % (len + 8)) - 4;
                std::string s = pool.substr(rng() % pool.size(), rng() % 9);
                if (op == 0 || op == 1) {
                    std::int64_t at = std::clamp<std::int64_t>(a, 0, len);
                    std::int64_t got = text_insert(t, a, s);
                    model.insert(static_cast<std::size_t>(at), s);
                    // The returned offset is the one just after the inserted bytes, counted from
                    // the clamped position.
                    ASSERT_EQ(got, at + static_cast<std::int64_t>(s.size()));
                } else if (op == 2) {
                    text_delete(t, a, b);
                    // The two ends may come in either order and outside the text, so the model
                    // sorts and clamps them before erasing.
                    auto lo = std::clamp<std::int64_t>(std::min(a, b), 0, len);
                    auto hi = std::clamp<std::int64_t>(std::max(a, b), 0, len);
                    model.erase(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
                } else if (len > 0 && rng() % 2) {
                    // A slice of its own content.
                    auto from = static_cast<std::size_t>(rng() % len);
                    auto n = std::min<std::size_t>(rng() % 12, model.size() - from);
                    // The source view points into the buffer being overwritten, so text_set must
                    // cope with overlap. The model has no such problem, as substr makes a copy
                    // first.
                    text_set(t, sv(t).substr(from, n));
                    model = model.substr(from, n);
                } else {
                    text_set(t, s);
                    model = s;
                }
                ASSERT_EQ(sv(t), model) << "step " << step;
                // Trimming keeps the text near 200 bytes, so offsets keep landing close to the
                // edges. An insert adds at most 8 bytes, so a trim starts from 208 at most.
                if (model.size() > 200) {
                    text_delete(t, 0, 150);
                    model.erase(0, 150);
                }
            }
        }
        EXPECT_EQ(mem.live, 0);
        if (secret) {
            EXPECT_EQ(mem.unwiped, 0) << "a freed block of a secret text still held bytes";
        } else {
            EXPECT_GT(mem.unwiped, 0) << "the check sees unwiped blocks of plain text";
        }
    }
}

TEST(Text, SetToItsOwnTailAndTheEdgeCases) {
    Text t = text_make("hello world");
    t.secret = true;
    std::string_view tail = sv(t).substr(6);
    text_set(t, tail);
    EXPECT_EQ(sv(t), "world");
    // The old text had 11 bytes and "world" has 5, which leaves bytes 5 to 10 to be zero.
    EXPECT_EQ(std::string(t.data + 5, 6), std::string(6, '\0')) << "the left-over bytes are zeroed";

    Text u = text_make("abcdefgh");
    // Reversed ends work like 2 to 5, which removes "cde".
    text_delete(u, 5, 2);
    EXPECT_EQ(sv(u), "abfgh");
    text_delete(u, -3, 99);
    EXPECT_EQ(sv(u), "");
    // The text is empty here, so offset 40 clamps to 0 and the result is 2; the next insert clamps
    // to 2 and gives 3.
    EXPECT_EQ(text_insert(u, 40, "xy"), 2);
    EXPECT_EQ(text_insert(u, 40, "z"), 3);
    EXPECT_EQ(sv(u), "xyz");
    Text empty;
    EXPECT_EQ(text_insert(empty, 0, ""), 0);
    EXPECT_EQ(sv(empty), "");
}

namespace {

struct Case {
    std::string text;
    // Byte offsets in ascending order; the last one is the text size.
    std::vector<std::int64_t> bounds;  // segment ends, starting with 0
};

std::vector<Case> break_cases(const char* path) {
    std::string data = ostel_test::read_file(path);
    std::vector<Case> out;
    ostel_test::Break_Case c;
    for (auto line : ostel_test::lines_of(data)) {
        if (line.empty() || line[0] == '#' || !ostel_test::parse_break_case(line, c)) continue;
        Case k;
        k.bounds.push_back(0);
        for (std::size_t i = 0; i < c.cps.size(); ++i) {
            // Recorded before the code point is appended, so the size is the offset where the new
            // segment starts. For "e", a joined two-byte accent and a separate "b", bounds become
            // 0, 3, 4.
            if (i > 0 && c.breaks[i]) k.bounds.push_back(static_cast<std::int64_t>(k.text.size()));
            ostel_test::append_utf8(k.text, c.cps[i]);
        }
        k.bounds.push_back(static_cast<std::int64_t>(k.text.size()));
        out.push_back(std::move(k));
    }
    return out;
}

}  // namespace

TEST(Text_Moves, GraphemeMovesAgreeWithTheUnicodeTestFile) {
    auto cases = break_cases("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    // Guards against a short parse, where the loop below would pass with little or nothing
    // compared.
    ASSERT_GT(cases.size(), 700u);
    int bad = 0;
    for (const Case& k : cases) {
        auto n = static_cast<std::int64_t>(k.text.size());
        // The limit of 10 stops a broken build from flooding the log.
        for (std::int64_t o = -1; o <= n + 1 && bad < 10; ++o) {
            // Offsets outside the text count as its start or its end.
            std::int64_t c = std::clamp<std::int64_t>(o, 0, n);
            // With bounds 0, 3, 4 and offset 1, the first bound above is 3 and the last one below
            // is 0. At offset 3 they are 4 and 0, because a move from a boundary must leave it.
            auto next = std::upper_bound(k.bounds.begin(), k.bounds.end(), c);
            std::int64_t want_next = next == k.bounds.end() ? n : *next;
            auto prev = std::lower_bound(k.bounds.begin(), k.bounds.end(), c);
            std::int64_t want_prev = prev == k.bounds.begin() ? 0 : *std::prev(prev);
            // Counts the segment ends at or before the offset, leaving out the leading 0. With
            // bounds 0, 3, 4, offset 2 gives 0 and offset 3 gives 1.
            std::int64_t want_index =
                std::upper_bound(k.bounds.begin() + 1, k.bounds.end(), c) -
                (k.bounds.begin() + 1);
            if (grapheme_next(k.text, o) != want_next || grapheme_prev(k.text, o) != want_prev ||
                grapheme_index(k.text, o) != want_index) {
                ++bad;
                ADD_FAILURE() << "offset " << o << " in a case of " << n << " bytes: next " << grapheme_next(k.text, o)
                              << "/" << want_next << " prev " << grapheme_prev(k.text, o) << "/" << want_prev
                              << " index " << grapheme_index(k.text, o) << "/" << want_index;
            }
        }
    }
}

TEST(Text_Moves, WordMovesAgreeWithTheUnicodeTestFile) {
    auto cases = break_cases("/usr/share/unicode/auxiliary/WordBreakTest.txt");
    ASSERT_GT(cases.size(), 1500u);
    int bad = 0;
    for (const Case& k : cases) {
        auto n = static_cast<std::int64_t>(k.text.size());
        std::vector<Word_Span> words;  // segments that are not white space
        for (std::size_t s = 0; s + 1 < k.bounds.size(); ++s) {
            std::string_view seg = std::string_view(k.text).substr(k.bounds[s], k.bounds[s + 1] - k.bounds[s]);
            // Dropping white space here is what makes the expected moves skip it.
            if (!segment_is_space(seg)) words.push_back({k.bounds[s], k.bounds[s + 1]});
        }
        for (std::int64_t o = 0; o <= n && bad < 10; ++o) {
            std::int64_t want_next = n;
            for (const Word_Span& w : words)
                if (w.end > o) {
                    want_next = w.end;
                    break;
                }
            std::int64_t want_prev = 0;
            // Words are in ascending order, so the last match is the nearest start before the
            // offset and the loop needs no break.
            for (const Word_Span& w : words)
                if (w.start < o) want_prev = w.start;
            auto seg = std::upper_bound(k.bounds.begin(), k.bounds.end(), o);
            // Uses the raw bounds, so a white space segment can be the answer. An offset on a
            // boundary belongs to the segment after it; at the end of the text there is none, so
            // the last segment is taken.
            Word_Span want_at = seg == k.bounds.end() ? Word_Span{*(k.bounds.end() - 2), n}
                                                      : Word_Span{*std::prev(seg), *seg};
            if (word_next(k.text, o) != want_next || word_prev(k.text, o) != want_prev || word_at(k.text, o) != want_at) {
                ++bad;
                ADD_FAILURE() << "offset " << o << " of " << n << ": next " << word_next(k.text, o) << "/" << want_next
                              << " prev " << word_prev(k.text, o) << "/" << want_prev << " at "
                              << word_at(k.text, o).start << "," << word_at(k.text, o).end;
            }
        }
    }
}

TEST(Text_Moves, SmallCases) {
    EXPECT_EQ(grapheme_next("", 0), 0);
    EXPECT_EQ(grapheme_prev("", 3), 0);
    EXPECT_EQ(word_next("", 0), 0);
    EXPECT_EQ(word_prev("", 0), 0);
    EXPECT_EQ(word_at("", 0), (Word_Span{0, 0}));
    // The letter and its combining accent are three bytes but one grapheme, so the index stays 0
    // until offset 3.
    std::string e = "e\xCC\x81";
    EXPECT_EQ(grapheme_next(e, 0), 3);
    EXPECT_EQ(grapheme_prev(e, 3), 0);
    EXPECT_EQ(grapheme_index(e, 1), 0);
    EXPECT_EQ(grapheme_index(e, 2), 0);
    EXPECT_EQ(grapheme_index(e, 3), 1);
    // CR LF is one grapheme, so the move from 1 passes both bytes, and the four bytes count as
    // three graphemes.
    EXPECT_EQ(grapheme_next("a\r\nb", 1), 3);
    EXPECT_EQ(grapheme_index("a\r\nb", 4), 3);
    // Punctuation is a word of its own; white space is never a stop.
    EXPECT_EQ(word_next("a, b", 0), 1);
    EXPECT_EQ(word_next("a, b", 1), 2);
    EXPECT_EQ(word_next("a, b", 2), 4);
    EXPECT_EQ(word_prev("a, b", 4), 3);
    EXPECT_EQ(word_prev("a, b", 3), 1);
    EXPECT_EQ(word_next("ab   cd", 3), 7);
    EXPECT_EQ(word_next("ab cd", 5), 5);
    // No word starts before offset 3, so the move falls back to the start of the text.
    EXPECT_EQ(word_prev("   ab", 3), 0);
    EXPECT_EQ(word_at("ab   cd", 3), (Word_Span{2, 5})) << "a double click on a space takes the spaces";
    EXPECT_EQ(word_next("can't stop", 0), 5);
    EXPECT_EQ(word_next("3.14 x", 0), 4);
    // U+200B and U+FEFF count as space here, while a byte that is not valid UTF-8 does not.
    EXPECT_TRUE(segment_is_space("\xE2\x80\x8B\xEF\xBB\xBF"));
    EXPECT_FALSE(segment_is_space("\xFF"));
}

TEST(Text_Moves, LongTextsWithAndWithoutAsciiPairs) {
    std::string cyr;
    for (int i = 0; i < 2500; ++i) cyr += "\xD0\xB4";  // 5000 bytes, no ASCII pair
    EXPECT_EQ(grapheme_prev(cyr, 5000), 4998);
    EXPECT_EQ(grapheme_next(cyr, 4997), 4998) << "an offset inside a letter moves to its end";
    EXPECT_EQ(grapheme_index(cyr, 5000), 2500);
    EXPECT_EQ(word_prev(cyr, 5000), 0);
    std::string mixed(3000, 'a');
    mixed += " \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD end";  // thumbs up with a skin tone
    // The letters fill 0 to 2999 and a space sits at 3000, so the emoji and its modifier take 3001
    // to 3008. Together they are one grapheme, which makes the index after them 3000 + 1 + 1 =
    // 3002.
    EXPECT_EQ(grapheme_next(mixed, 3001), 3009);
    EXPECT_EQ(grapheme_prev(mixed, 3009), 3001);
    EXPECT_EQ(grapheme_index(mixed, 3009), 3002);
    EXPECT_EQ(word_prev(mixed, static_cast<std::int64_t>(mixed.size())), 3010);
    EXPECT_EQ(word_prev(mixed, 3010), 3001);
    EXPECT_EQ(word_prev(mixed, 3001), 0);
}

TEST(Sanitize, SingleLineAndMultiline) {
    std::pmr::string scratch;
    std::string clean = "plain \xC3\xB1 text";
    std::string_view out = sanitize_input(clean, scratch);
    // Comparing pointers shows that no copy was made, which equal text alone would not.
    EXPECT_EQ(out.data(), clean.data()) << "clean text comes back as it is";
    EXPECT_TRUE(scratch.empty());
    // The literal is split after \x7F because "d" would otherwise be read as another hex digit.
    // The C2 85 pair is the control character U+0085 and is dropped, yet the invalid byte FF
    // stays.
    EXPECT_EQ(sanitize_input("a\tb\nc\r\x7F" "d\xC2\x85" "e\xFF", scratch), "abcde\xFF");
    EXPECT_EQ(sanitize_multiline("a\r\nb\x01"), "a\nb");
    EXPECT_EQ(sanitize_multiline("x\ty\rz"), "x\tyz");
    // Unlike the single-line form, this one replaces an invalid byte with U+FFFD.
    EXPECT_EQ(sanitize_multiline("\xFF"), "\xEF\xBF\xBD");
    EXPECT_EQ(sanitize_multiline("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST(Sanitize, PositionMovesAcrossBlocks) {
    Document doc = document_make("ab cd\nxy");
    EXPECT_EQ(pos_next_word(doc, {0, 0}), (Pos{0, 2}));
    // From the end of a block the move goes to the start of the next one; at the end of the last
    // block it stays put.
    EXPECT_EQ(pos_next_word(doc, {0, 5}), (Pos{1, 0}));
    EXPECT_EQ(pos_next_grapheme(doc, {0, 4}), (Pos{0, 5}));
    EXPECT_EQ(pos_next_grapheme(doc, {1, 2}), (Pos{1, 2}));
    EXPECT_EQ(pos_next_word(doc, {1, 2}), (Pos{1, 2}));
    // A block number outside the document comes back unchanged.
    EXPECT_EQ(pos_next_grapheme(doc, {7, 0}), (Pos{7, 0}));
}
