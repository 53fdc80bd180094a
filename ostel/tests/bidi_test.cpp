/*
 * Checks level resolution, visual order, paragraph direction and the class table of bidi against
 * the Unicode conformance files and against small hand-made texts. The two conformance tests turn
 * each case line into text plus one Bidi_Class per code point, and check compares the resolved
 * levels and the visual order with the line's lists. Class names, sample code points and the
 * Bidi_Class values share one index order, which the ClassTable test pins. Failures are gathered
 * and reported at the end, so one bad case does not hide the rest.
 */
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <chrono>

#include "ostel/bidi/bidi.hpp"
#include "ostel/tests/ucd_testdata.hpp"

namespace bidi = ostel::bidi;
using bidi::Bidi_Class;
using ostel_test::utf8;

namespace {

// The levels are copied into ints so that they compare directly with the int lists written in the
// tests.
std::vector<int> levels_of(const std::string& text, std::uint8_t para) {
    auto r = bidi::resolve_levels(text, para);
    return {r.levels.begin(), r.levels.end()};
}

// Isolate initiators and PDI are not in this set: they keep their levels and their places in the
// visual order.
bool removed_by_x9(Bidi_Class c) {
    return c == Bidi_Class::BN || c == Bidi_Class::LRE || c == Bidi_Class::RLE || c == Bidi_Class::LRO ||
           c == Bidi_Class::RLO || c == Bidi_Class::PDF;
}

// dir is a bit number of BidiTest.txt: 0 finds the level from the text, 1 is left-to-right, 2
// right-to-left. A text with no strong character is Neutral and gets level 0.
std::uint8_t paragraph_level_for(const std::string& text, int dir) {
    if (dir == 1) return 0;
    if (dir == 2) return 1;
    return bidi::paragraph_direction(text) == bidi::Direction::RTL ? 1 : 0;
}

// Checks levels ('x' for removed characters) and the visual order without them.
bool check(const std::string& text, const std::vector<Bidi_Class>& cls, std::uint8_t para,
           const std::vector<int>& want_levels, const std::vector<int>& want_order) {
    auto r = bidi::resolve_levels(text, para);
    // The sizes are compared first because the loops below index r.levels by code point; cls must
    // likewise hold one class per code point.
    if (r.levels.size() != want_levels.size()) return false;
    for (std::size_t i = 0; i < want_levels.size(); ++i)
        if (want_levels[i] >= 0 && want_levels[i] != r.levels[i]) return false;
    // visual_order sees only the kept levels, so it answers with positions in the shortened list,
    // and kept_index turns them back into text positions. For LRE L PDF one level is kept,
    // kept_index is {1}, and the order {0} becomes {1}.
    std::vector<std::uint8_t> kept_levels;
    std::vector<int> kept_index;
    for (std::size_t i = 0; i < cls.size(); ++i) {
        if (removed_by_x9(cls[i])) continue;
        kept_levels.push_back(r.levels[i]);
        kept_index.push_back(static_cast<int>(i));
    }
    std::vector<int> order;
    for (int k : bidi::visual_order(kept_levels)) order.push_back(kept_index[k]);
    return order == want_order;
}

// Space-separated words of s.
std::vector<std::string_view> words_of(std::string_view s) {
    // A run of blanks yields no empty words. The words are views into s, so its characters must
    // outlive them.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Text that does not start with a digit of the base gives 0, and reading stops at the first
// character that is not one.
int number(std::string_view s, int base = 10) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v, base);
    return v;
}

// An "x" becomes -1, which check accepts as any level: "x 1 0" gives {-1, 1, 0}. An empty list is
// valid and gives an empty vector.
std::vector<int> parse_levels(std::string_view s) {
    std::vector<int> out;
    for (auto w : words_of(s)) out.push_back(w == "x" ? -1 : number(w));
    return out;
}

// The index of a name is cast to Bidi_Class and also picks its entry in sample_of, so a change of
// order here must be made in all three.
constexpr std::array<std::string_view, 23> class_names{
    "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S",
    "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI",
};

// A code point of each class, none of them brackets.
constexpr std::array<std::uint32_t, 23> sample_of{
    'a', 0x05D0, 0x0627, '1', '+', '$', 0x0660, ',', 0x0300, 0x00AD, 0x2029, '\t',
    ' ', '!', 0x202A, 0x202D, 0x202B, 0x202E, 0x202C, 0x2066, 0x2067, 0x2068, 0x2069,
};

}  // namespace

TEST(BidiTables, ClassTable) {
    EXPECT_EQ(bidi::class_table().size(), 2323u);
    // The shards below build their text from these samples, so a sample of another class would
    // make their cases test the wrong thing.
    for (std::size_t i = 0; i < sample_of.size(); ++i)
        EXPECT_EQ(bidi::bidi_class(static_cast<std::int32_t>(sample_of[i])), static_cast<Bidi_Class>(i)) << i;
    // Unassigned code points are expected to be ON whatever block they lie in, and so is 0x110000,
    // one past the last code point.
    EXPECT_EQ(bidi::bidi_class(0x05FF), Bidi_Class::ON);
    EXPECT_EQ(bidi::bidi_class(0x0378), Bidi_Class::ON);
    EXPECT_EQ(bidi::bidi_class(0x20CF), Bidi_Class::ON);
    EXPECT_EQ(bidi::bidi_class(0x0600), Bidi_Class::AN);
    EXPECT_EQ(bidi::bidi_class(0x110000), Bidi_Class::ON);
    EXPECT_EQ(bidi::mirror_of('('), ')');
    EXPECT_EQ(bidi::mirror_of('<'), '>');
    // Zero means that the character has no mirror.
    EXPECT_EQ(bidi::mirror_of('a'), 0);
}

// BidiTest.txt in shards that run side by side; each shard takes every shards-th case line.
constexpr int bidi_test_shards = 8;

class BidiTestShard : public ::testing::TestWithParam<int> {};

TEST_P(BidiTestShard, Conformance) {
    const int shard = GetParam();
    int line_no = 0;
    std::string data = ostel_test::read_file("/usr/share/unicode/BidiTest.txt");
    std::vector<int> want_levels, want_order;
    int cases = 0;
    std::vector<std::string> failures;
    for (auto line : ostel_test::lines_of(data)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("@Levels:")) {
            // The lists stay in force for the case lines that follow until the next such line
            // replaces them.
            want_levels = parse_levels(line.substr(8));
            continue;
        }
        if (line.starts_with("@Reorder:")) {
            want_order = parse_levels(line.substr(9));
            continue;
        }
        if (line_no++ % bidi_test_shards != shard) continue;
        auto semi = line.find(';');
        ASSERT_NE(semi, std::string_view::npos) << line;
        std::vector<Bidi_Class> cls;
        std::string text;
        for (auto name : words_of(line.substr(0, semi))) {
            int k = -1;
            for (std::size_t i = 0; i < class_names.size(); ++i)
                if (class_names[i] == name) k = static_cast<int>(i);
            ASSERT_GE(k, 0) << line;
            cls.push_back(static_cast<Bidi_Class>(k));
            ostel_test::append_utf8(text, sample_of[k]);
        }
        // The field is a hexadecimal set of directions: 7 runs the line three times, once for each
        // bit.
        int bits = number(ostel::ucd::trim(line.substr(semi + 1)), 16);
        for (int dir = 0; dir < 3; ++dir) {
            if (!(bits & (1 << dir))) continue;
            ++cases;
            if (!check(text, cls, paragraph_level_for(text, dir), want_levels, want_order))
                failures.push_back(std::string(line) + " dir " + std::to_string(dir));
        }
    }
    // A minimum count, 87500 for each shard, keeps a cut-off or empty data file from passing with
    // nothing tested.
    EXPECT_GT(cases, 700000 / bidi_test_shards);
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
    EXPECT_EQ(failures.size(), 0u) << cases << " cases";
}

// The end of Range is excluded, so the shards are 0 to 7 and each case line falls to exactly one
// of them.
INSTANTIATE_TEST_SUITE_P(BidiConformance, BidiTestShard, ::testing::Range(0, bidi_test_shards));

TEST(BidiConformance, BidiCharacterTest) {
    std::string data = ostel_test::read_file("/usr/share/unicode/BidiCharacterTest.txt");
    int cases = 0;
    std::vector<std::string> failures;
    for (auto line : ostel_test::lines_of(data)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> f;
        std::string_view rest = line;
        for (;;) {
            // With no semicolon left, substr takes the whole remainder as the last field; empty
            // fields are kept, so the count of five holds.
            auto semi = rest.find(';');
            f.push_back(rest.substr(0, semi));
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
        ASSERT_EQ(f.size(), 5u) << line;
        std::string text;
        std::vector<Bidi_Class> cls;
        for (auto hex : words_of(f[0])) {
            auto cp = static_cast<std::uint32_t>(number(hex, 16));
            ostel_test::append_utf8(text, cp);
            // The file gives code points rather than classes; check needs the classes only to know
            // which characters to leave out of the order.
            cls.push_back(bidi::bidi_class(static_cast<std::int32_t>(cp)));
        }
        int dir = number(f[1]);
        // Here 0 and 1 are the paragraph level itself and 2 asks for it to be found, unlike the
        // numbering in BidiTest.txt, hence the 0 passed on.
        std::uint8_t para = dir == 2 ? paragraph_level_for(text, 0) : static_cast<std::uint8_t>(dir);
        ++cases;
        // A wrong paragraph level would upset the levels too, so it is reported by itself and the
        // line goes no further.
        if (number(f[2]) != para) {
            failures.push_back("paragraph level: " + std::string(line));
            continue;
        }
        if (!check(text, cls, para, parse_levels(f[3]), parse_levels(f[4]))) failures.emplace_back(line);
    }
    EXPECT_GT(cases, 90000);
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
    EXPECT_EQ(failures.size(), 0u) << cases << " cases";
}

TEST(Bidi, ParagraphDirection) {
    EXPECT_EQ(bidi::paragraph_direction(""), bidi::Direction::Neutral);
    EXPECT_EQ(bidi::paragraph_direction("123 !"), bidi::Direction::Neutral);
    EXPECT_EQ(bidi::paragraph_direction(utf8({0x05D0, 'a'})), bidi::Direction::RTL);
    // The Hebrew letter lies inside an isolate and is skipped, so the a after it decides.
    EXPECT_EQ(bidi::paragraph_direction(utf8({0x2067, 0x05D0, 0x2069, 'a'})), bidi::Direction::LTR);
    // The search does not stop at the paragraph separator 0x2029.
    EXPECT_EQ(bidi::paragraph_direction(utf8({' ', 0x2029, 0x0627})), bidi::Direction::RTL);
}

TEST(Bidi, LevelCases) {
    using V = std::vector<int>;
    EXPECT_EQ(levels_of("", 0), V{});
    EXPECT_EQ(levels_of("abc", 1), (V{2, 2, 2}));
    // LRO … PDF over Arabic letters: all L, the controls at the outer level.
    EXPECT_EQ(levels_of(utf8({0x202D, 0x0627, 0x0628, 0x202C}), 0), (V{0, 2, 2, 0}));
    // a (b) c in a right-to-left paragraph: the parentheses follow the L before them.
    EXPECT_EQ(levels_of("a (b) c", 1), (V{2, 2, 2, 2, 2, 2, 2}));
    // 0x2329 is canonically equivalent to 0x3008, so it pairs with 0x3009. The a inside runs
    // against the paragraph and the letter before is right-to-left, so both brackets stay at level
    // 1.
    EXPECT_EQ(levels_of(utf8({0x05D0, 0x2329, 'a', 0x3009}), 1), (V{1, 1, 2, 1}));
    // RLE x PDF ( a ): N0 compares with the embedding direction L, not with sos.
    EXPECT_EQ(levels_of(utf8({0x202B, 'x', 0x202C, '(', 'a', ')'}), 0), (V{0, 2, 0, 0, 0, 0}));
    // An unmatched isolate initiator: eos comes from the paragraph level.
    EXPECT_EQ(levels_of(utf8({0x05D0, ' ', 0x2067, 'b'}), 0), (V{1, 0, 0, 2}));
    // The trailing space falls back to the paragraph level 0 although it stands inside the
    // embedding.
    EXPECT_EQ(levels_of(utf8({0x202B, 0x05D0, ' '}), 0), (V{0, 1, 0}));
    // BN inside trailing white space does not end it.
    EXPECT_EQ(levels_of(utf8({0x202B, 0x05D0, ' ', 0x200B}), 0), (V{0, 1, 0, 0}));
    EXPECT_EQ(levels_of(utf8({0x05D0, ' ', 0x200B, ' ', 'a'}), 1), (V{1, 1, 1, 1, 2}));
    EXPECT_EQ(levels_of("a\t\xD7\x90 ", 0), (V{0, 0, 1, 0}));
}

TEST(Bidi, DeepEmbeddingsOverflow) {
    std::string text;
    for (int i = 0; i < 70; ++i) ostel_test::append_utf8(text, 0x202A), ostel_test::append_utf8(text, 0x202B);
    text += "a";
    for (int i = 0; i < 140; ++i) ostel_test::append_utf8(text, 0x202C);
    text += "b";
    auto lv = levels_of(text, 0);
    // 140 initiators, a, 140 PDFs and b make 282 code points, which puts a at index 140 and b at
    // 281, outside every embedding.
    ASSERT_EQ(lv.size(), 282u);
    EXPECT_EQ(lv[140], 125);
    EXPECT_EQ(lv[281], 0);
    for (int l : lv) EXPECT_LE(l, 125);
}

// The bracket stack of the standard holds 63 openings. With 63 the pairs enclose a Hebrew letter
// and follow another, so all brackets take level 1. With 64 pairing is given up, and the closing
// brackets, between a Hebrew letter and x, fall to the paragraph level 0.
TEST(Bidi, BracketStackLimit) {
    for (int k : {63, 64}) {
        std::string text = utf8({0x05D0});
        for (int i = 0; i < k; ++i) text += '(';
        text += utf8({0x05D1});
        for (int i = 0; i < k; ++i) text += ')';
        text += 'x';
        auto lv = levels_of(text, 0);
        if (k == 63) {
            for (int i = 1; i < 2 * k + 2; ++i) EXPECT_EQ(lv[i], 1) << i;
        } else {
            EXPECT_EQ(lv[2 * k + 1], 0);
        }
    }
}

TEST(Bidi, MalformedBytesAreOneCodePointEach) {
    // The literal is split because b is a hexadecimal digit and would otherwise join the \x82
    // escape. The cut-off sequence E2 82 counts as two code points.
    auto r = bidi::resolve_levels("a\xE2\x82" "b\xFF", 0);
    EXPECT_EQ(std::vector<int>(r.offsets.begin(), r.offsets.end()), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Bidi, VisualOrder) {
    std::vector<std::uint8_t> lv{0, 0, 1, 1, 1, 0};
    EXPECT_EQ(bidi::visual_order(lv), (std::vector<int>{0, 1, 4, 3, 2, 5}));
    std::vector<std::uint8_t> lv2{2, 2, 1, 2, 2};
    // Reversing the level 2 runs gives 1 0 2 4 3, and reversing everything from level 1 up then
    // gives 3 4 2 0 1.
    EXPECT_EQ(bidi::visual_order(lv2), (std::vector<int>{3, 4, 2, 0, 1}));
}

TEST(Bidi, LongHostileInputsStayFast) {
    // Deep unmatched isolates and long runs of brackets resolve in about linear time.
    std::string text;
    // Each 0x2068 takes its direction from the text up to its matching PDI. There is none here, so
    // a fresh scan to the end for each would make the work quadratic.
    for (int i = 0; i < 20000; ++i) ostel_test::append_utf8(text, 0x2068);
    for (int i = 0; i < 20000; ++i) text += i % 2 ? "\xD7\x90)" : "(a";
    auto start = std::chrono::steady_clock::now();
    auto r = bidi::resolve_levels(text, 0);
    EXPECT_EQ(r.levels.size(), 60000u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
