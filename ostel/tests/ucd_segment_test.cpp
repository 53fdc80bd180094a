/*
 * Checks grapheme and word segmentation in two ways: against the Unicode break test files
 * installed on the system, and against short hand-written texts. Both go through segments(), which
 * drives an iterator from the start of a text to its end and collects the pieces. For a test file,
 * run_conformance() turns each line into a UTF-8 text with its expected break offsets and compares
 * these with the running lengths of the pieces. The hand-written cases compare the pieces
 * themselves, or just their number.
 */
#include <gtest/gtest.h>

#include "ostel/itemize/itemize.hpp"
#include "ostel/tests/ucd_testdata.hpp"

namespace it = ostel::itemize;
using ostel_test::utf8;

namespace {

template <class Iter>
std::vector<std::string> segments(std::string_view text) {
    // The iterator holds the text and a byte offset, so starting at 0 covers the whole text.
    Iter iter{text, 0};
    std::vector<std::string> out;
    for (;;) {
        it::Segment seg;
        if constexpr (std::is_same_v<Iter, it::Grapheme_Iterator>) {
            seg = it::grapheme_iter_next(iter);
        } else {
            seg = it::word_iter_next(iter);
        }
        // An empty text fails on the first call and so gives no segments at all, not one empty
        // segment.
        if (!seg.ok) break;
        out.emplace_back(text.substr(seg.start, seg.end - seg.start));
    }
    return out;
}

auto graphemes = segments<it::Grapheme_Iterator>;
auto words = segments<it::Word_Iterator>;

// Runs every line of a UAX #29 test file; returns the failing lines.
template <class Iter>
std::vector<std::string> run_conformance(const std::string& path, int& cases) {
    // A file that can't be read comes back empty and leaves cases at 0, which the lower bound in
    // each calling test turns into a failure.
    std::string data = ostel_test::read_file(path);
    std::vector<std::string> failures;
    ostel_test::Break_Case c;
    for (auto line : ostel_test::lines_of(data)) {
        if (line.empty() || line[0] == '#') continue;
        if (!ostel_test::parse_break_case(line, c)) {
            failures.emplace_back("unparsed: " + std::string(line));
            continue;
        }
        ++cases;
        std::string text;
        std::vector<std::size_t> want;
        for (std::size_t i = 0; i < c.cps.size(); ++i) {
            // The mark before the first code point is passed over because no segment ends at
            // offset 0. For "÷ 0020 × 0308 ÷" the text takes 1 + 2 bytes and want becomes just
            // {3}.
            if (i > 0 && c.breaks[i]) want.push_back(text.size());
            ostel_test::append_utf8(text, c.cps[i]);
        }
        want.push_back(text.size());
        std::vector<std::size_t> got;
        // Adding up the sizes turns pieces into end offsets: "\r" and "a" give 1 and 2.
        for (auto& s : segments<Iter>(text)) got.push_back((got.empty() ? 0 : got.back()) + s.size());
        if (got != want) failures.emplace_back(line);
    }
    return failures;
}

}  // namespace

TEST(UcdSegment, GraphemeBreakTestConformance) {
    int cases = 0;
    auto failures = run_conformance<it::Grapheme_Iterator>("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt", cases);
    EXPECT_GT(cases, 700);
    // At most 20 failing lines are printed; the check after the loop still reports the full
    // number.
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
    EXPECT_EQ(failures.size(), 0u);
}

TEST(UcdSegment, WordBreakTestConformance) {
    int cases = 0;
    auto failures = run_conformance<it::Word_Iterator>("/usr/share/unicode/auxiliary/WordBreakTest.txt", cases);
    EXPECT_GT(cases, 1500);
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
    EXPECT_EQ(failures.size(), 0u);
}

TEST(UcdSegment, GraphemeCases) {
    using V = std::vector<std::string>;
    EXPECT_EQ(graphemes(""), V{});
    EXPECT_EQ(graphemes("\r\n"), V{"\r\n"});
    EXPECT_EQ(graphemes("\ra"), (V{"\r", "a"}));
    EXPECT_EQ(graphemes(utf8({0x915, 0x94D, 0x937})).size(), 1u);
    EXPECT_EQ(graphemes(utf8({0x915, 0x94D, 0x200D, 0x937})).size(), 1u);
    auto flags = graphemes(utf8({0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1F7}));
    EXPECT_EQ(flags.size(), 2u);
    // Regional indicators pair up from the left, so five make two flags and a single one left
    // over.
    EXPECT_EQ(graphemes(utf8({0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1F7, 0x1F1E9})).size(), 3u);
    EXPECT_EQ(graphemes(utf8({0x1F469, 0x200D, 0x1F4BB})).size(), 1u);
    EXPECT_EQ(graphemes(utf8({'a', 0x200D, 0x1F4BB})), (V{utf8({'a', 0x200D}), utf8({0x1F4BB})}));
    // A pictograph joins through one ZWJ only, not through two in a row.
    EXPECT_EQ(graphemes(utf8({0x1F469, 0x200D, 0x200D, 0x1F4BB})).size(), 2u);
    EXPECT_EQ(graphemes(utf8({0x1F469, 0x1F3FD, 0x200D, 0x1F4BB})).size(), 1u);
    EXPECT_EQ(graphemes("\x80"), V{"\x80"});
    // The cut sequence falls apart into single bytes, so no byte of the text is lost.
    EXPECT_EQ(graphemes("a\xE2\x82"), (V{"a", "\xE2", "\x82"}));
}

TEST(UcdSegment, WordCases) {
    using V = std::vector<std::string>;
    EXPECT_EQ(words(""), V{});
    EXPECT_EQ(words("\r\n"), V{"\r\n"});
    EXPECT_EQ(words("can't"), V{"can't"});
    EXPECT_EQ(words("can'"), (V{"can", "'"}));
    EXPECT_EQ(words("3.14"), V{"3.14"});
    EXPECT_EQ(words("1,000"), V{"1,000"});
    EXPECT_EQ(words("a.b"), V{"a.b"});
    EXPECT_EQ(words("hello world"), (V{"hello", " ", "world"}));
    EXPECT_EQ(words(utf8({0x5D0, '"', 0x5D1})).size(), 1u);
    EXPECT_EQ(words("  "), V{"  "});
    // The combining mark attaches to the first space, and the second space then starts a new
    // segment, although two plain spaces stay together.
    EXPECT_EQ(words(utf8({' ', 0x301, ' '})), (V{utf8({' ', 0x301}), " "}));
    // Word rules join a pictograph after any ZWJ, while the grapheme case above splits the same
    // text in two.
    EXPECT_EQ(words(utf8({'a', 0x200D, 0x1F4BB})).size(), 1u);
    EXPECT_EQ(words("\x80"), V{"\x80"});
}
