/*
 * Checks the code that reads Unicode data files, the range tables built from them, and the case
 * mapping, trimming and UTF-8 repair that work on text. The reader tests use small inline texts
 * and hand-made ranges. The table tests compare range counts and single lookups with fixed
 * numbers, so they depend on the Unicode data the library was built with and their counts need
 * updating when that data changes. The text tests are lists of inputs with expected outputs, run
 * through one loop each.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "ostel/itemize/itemize.hpp"
#include "ostel/shape/properties.hpp"
#include "ostel/ucd/ucd.hpp"

namespace it = ostel::itemize;
using ostel::ucd::Range;

namespace {

// Counts ranges, not code points: a range of 26 letters adds 1 to its value's count. A value
// without ranges has no entry, and reading it with [] gives 0.
std::map<std::uint32_t, int> count_values(std::span<const Range> t) {
    std::map<std::uint32_t, int> m;
    for (const auto& r : t) ++m[r.value];
    return m;
}

}  // namespace

TEST(UcdReader, LinesFieldsAndRanges) {
    // Six lines, of which three hold data. They cover a comment line, an empty line, a trailing
    // comment, a CR LF ending, and a no-break space and an ideographic space that trimming must
    // remove as well.
    std::string_view text = "# header\n\n  0041..005A ; Lu # letters\r\n0061;Ll\n\xC2\xA0 00C0 ; X \xE3\x80\x80\n#x\n";
    std::string_view line, cps, value;
    std::vector<std::string_view> got;
    while (ostel::ucd::next_line(text, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "0041..005A ; Lu");
    EXPECT_EQ(got[1], "0061;Ll");
    EXPECT_EQ(got[2], "00C0 ; X");
    ASSERT_TRUE(ostel::ucd::split_first(got[0], cps, value));
    EXPECT_EQ(cps, "0041..005A");
    EXPECT_EQ(value, "Lu");
    // Without a semicolon there is no value field, and the line is refused.
    EXPECT_FALSE(ostel::ucd::split_first("0041 Lu", cps, value));
    EXPECT_EQ(ostel::ucd::parse_cp_range("0900..0902"), (std::pair<std::int32_t, std::int32_t>{0x900, 0x902}));
    EXPECT_EQ(ostel::ucd::parse_cp_range("1F_600"), (std::pair<std::int32_t, std::int32_t>{0x1F600, 0x1F600}));
    // Parsing stops at the first character that is not a hexadecimal digit, so a field without
    // digits reads as 0..0, the same as a real U+0000.
    EXPECT_EQ(ostel::ucd::parse_cp_range("zz"), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    std::vector<std::string_view> fields;
    ostel::ucd::split_all("0915 ; InCB ; Consonant", fields);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[2], "Consonant");
}

TEST(UcdReader, LookupFindsRangesAndDefaults) {
    // Given out of order on purpose: lookup() bisects and needs the ranges sorted first.
    std::vector<Range> t{{10, 20, 1}, {0, 5, 2}, {30, 30, 3}};
    ostel::ucd::sort_ranges(t);
    // The lookups probe both ends of ranges, the gap at 6, a range of one code point at 30, and
    // the place past the last range. The default 9 is no range's value, so a miss can't pass for a
    // hit.
    EXPECT_EQ(ostel::ucd::lookup(t, 0, 9), 2u);
    EXPECT_EQ(ostel::ucd::lookup(t, 5, 9), 2u);
    EXPECT_EQ(ostel::ucd::lookup(t, 6, 9), 9u);
    EXPECT_EQ(ostel::ucd::lookup(t, 20, 9), 1u);
    EXPECT_EQ(ostel::ucd::lookup(t, 30, 9), 3u);
    EXPECT_EQ(ostel::ucd::lookup(t, 31, 9), 9u);
    // An empty table gives the default without reading any entry.
    EXPECT_EQ(ostel::ucd::lookup({}, 31, 7), 7u);
}

TEST(UcdTables, RangeCountsOfTheSegmentationTables) {
    EXPECT_EQ(it::script_table().size(), 2287u);
    auto g = count_values(it::gcb_table());
    EXPECT_EQ(it::gcb_table().size(), 1880u);
    EXPECT_EQ(g[static_cast<std::uint32_t>(it::Grapheme_Break::Extended_Pictographic)], 451);
    auto c = count_values(it::incb_table());
    EXPECT_EQ(it::incb_table().size(), 505u);
    // The three counts add up to the table's size, 76 + 20 + 409 = 505, so no range carries
    // another value.
    EXPECT_EQ(c[static_cast<std::uint32_t>(it::Indic_Conjunct_Break::Consonant)], 76);
    EXPECT_EQ(c[static_cast<std::uint32_t>(it::Indic_Conjunct_Break::Linker)], 20);
    EXPECT_EQ(c[static_cast<std::uint32_t>(it::Indic_Conjunct_Break::Extend)], 409);
    EXPECT_EQ(it::wb_table().size(), 1432u);
    // The same 451 ranges as in the grapheme table above. Word breaking keeps them in a table of
    // their own because a code point can be a pictograph and have another word class too.
    EXPECT_EQ(it::wb_pictographic_table().size(), 451u);
}

TEST(UcdTables, TablesAreSortedAndDisjoint) {
    for (auto t : {it::script_table(), it::gcb_table(), it::incb_table(), it::wb_table(), it::wb_pictographic_table()}) {
        // Strictly greater than the previous range's last code point means both sorted and free of
        // overlap. Bisection needs both: with overlapping ranges the answer would depend on which
        // one it met first. The assertion stops at the first bad pair and prints its index.
        for (std::size_t i = 1; i < t.size(); ++i) ASSERT_GT(t[i].first, t[i - 1].last) << i;
    }
}

TEST(UcdTables, SegmentationLookups) {
    using G = it::Grapheme_Break;
    using W = it::Word_Break;
    // U+24C2 is a letter for word breaking and a pictograph as well, so wb_class() alone can't
    // answer the second question.
    EXPECT_EQ(it::wb_class(0x24C2), W::ALetter);
    EXPECT_TRUE(it::is_extended_pictographic(0x24C2));
    // U+1F3FB is a skin tone modifier: it extends the emoji before it and does not count as a
    // pictograph itself.
    EXPECT_EQ(it::gcb_class(0x1F3FB), G::Extend);
    EXPECT_EQ(it::wb_class(0x1F3FB), W::Extend);
    EXPECT_FALSE(it::is_extended_pictographic(0x1F3FB));
    EXPECT_EQ(it::gcb_class(0x1F600), G::Extended_Pictographic);
    EXPECT_EQ(it::wb_class(0x1F600), W::Extended_Pictographic);
    EXPECT_EQ(it::incb_class(0x094D), it::Indic_Conjunct_Break::Linker);
    EXPECT_EQ(it::incb_class(0x0915), it::Indic_Conjunct_Break::Consonant);
    EXPECT_EQ(it::incb_class(0x200D), it::Indic_Conjunct_Break::Extend);
    EXPECT_EQ(it::gcb_class(0x0600), G::Prepend);
    EXPECT_EQ(it::wb_class(0x0600), W::Numeric);
    // Values past U+10FFFF are accepted and get the default class, as does the unassigned U+0378
    // below.
    EXPECT_EQ(it::gcb_class(0x1FFFFF), G::Other);
    EXPECT_EQ(it::wb_class(0x110000), W::Other);
    EXPECT_EQ(it::gcb_class(0x0378), G::Other);
}

TEST(UcdTables, Scripts) {
    EXPECT_EQ(it::script_of('a'), it::tag("Latn"));
    EXPECT_EQ(it::script_of(' '), it::tag("Comn"));
    EXPECT_EQ(it::script_of(0x0301), it::tag("Zinh"));
    EXPECT_EQ(it::script_of(0x0627), it::tag("Arab"));
    EXPECT_EQ(it::script_of(0x0915), it::tag("Deva"));
    EXPECT_EQ(it::script_of(0x0E01), it::tag("Thai"));
    EXPECT_EQ(it::script_of(0x4E00), it::tag("Hani"));
    EXPECT_EQ(it::script_of(0x0531), it::tag("Zzzz"));  // Armenian: not one of the named scripts
    EXPECT_EQ(it::script_of(0x1200), it::tag("Zzzz"));  // Ethiopic
    // Unassigned code points and values outside Unicode get the same tag as scripts without a name
    // of their own.
    EXPECT_EQ(it::script_of(0x0378), it::tag("Zzzz"));
    EXPECT_EQ(it::script_of(0x200000), it::tag("Zzzz"));
}

TEST(UcdTables, FirstUseFromManyThreads) {
    std::vector<std::jthread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // All threads ask for the same entry at once, so a table built on first use must be
            // complete before any of them reads it. The counter is atomic because several threads
            // may add to it.
            if (it::script_of(0x05D0) != it::tag("Hebr")) ++wrong;
        });
    // Destroying a jthread joins it, so every thread has finished before the counter is read.
    threads.clear();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(UcdTables, ShapingTables) {
    namespace sh = ostel::shape;
    EXPECT_EQ(sh::isc_table().size(), 966u);
    EXPECT_EQ(sh::ipc_table().size(), 653u);
    auto j = count_values(sh::joining_table());
    EXPECT_EQ(sh::joining_table().size(), 834u);
    // The six counts add up to the table's size: 50 + 153 + 5 + 615 + 4 + 7 = 834.
    EXPECT_EQ(j[static_cast<std::uint32_t>(sh::Joining_Type::U)], 50);
    EXPECT_EQ(j[static_cast<std::uint32_t>(sh::Joining_Type::R)], 153);
    EXPECT_EQ(j[static_cast<std::uint32_t>(sh::Joining_Type::L)], 5);
    EXPECT_EQ(j[static_cast<std::uint32_t>(sh::Joining_Type::D)], 615);
    EXPECT_EQ(j[static_cast<std::uint32_t>(sh::Joining_Type::T)], 4);
    EXPECT_EQ(j[static_cast<std::uint32_t>(sh::Joining_Type::C)], 7);
    EXPECT_EQ(sh::isc_class(0x0915), sh::Indic_Syllabic_Category::Consonant);
    EXPECT_EQ(sh::isc_class(0x094D), sh::Indic_Syllabic_Category::Virama);
    EXPECT_EQ(sh::isc_class('a'), sh::Indic_Syllabic_Category::Other);
    EXPECT_EQ(sh::ipc_class(0x093F), sh::Indic_Positional_Category::Left);
    EXPECT_EQ(sh::ipc_class('a'), sh::Indic_Positional_Category::NA);
    EXPECT_EQ(sh::joining_type(0x0628), sh::Joining_Type::D);
    EXPECT_EQ(sh::joining_type(0x0627), sh::Joining_Type::R);
    EXPECT_EQ(sh::joining_type(0x200D), sh::Joining_Type::C);
    EXPECT_EQ(sh::joining_type(0x064E), sh::Joining_Type::T);  // a mark ArabicShaping leaves out
    // Not_Listed is kept apart from U: U comes from a range in the table, Not_Listed means that no
    // range holds the code point.
    EXPECT_EQ(sh::joining_type(0x0915), sh::Joining_Type::Not_Listed);
    EXPECT_EQ(sh::joining_type(' '), sh::Joining_Type::Not_Listed);
}

TEST(UcdCase, SimpleLowerCaseMapping) {
    struct Case {
        std::string_view in, out;
    };
    // Some literals are split in two because a hexadecimal escape takes in every hexadecimal digit
    // that follows; the D of DITEUR would otherwise become part of the escape.
    const Case cases[] = {
        {"Zoom", "zoom"},
        {"\xC3\x89" "DITEUR", "\xC3\xA9" "diteur"},                   // É
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ: σ, never final ς
        {"\xC4\xB0", "i"},                                             // İ maps to i alone (simple mapping)
        {"\xC7\x85", "\xC7\x86"},                                      // ǅ titlecase digraph
        {"\xE1\xBA\x9E", "\xC3\x9F"},                                  // ẞ → ß
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                      // Deseret 𐐀 → 𐐨
        {"\xC3\x9F", "\xC3\x9F"},                                      // ß has no simple lower case
        {"a\xFF" "B\xC3", "a\xFF" "b\xC3"},                            // malformed bytes kept
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(ostel::ucd::lower_case(c.in), c.out) << c.in;
    // Starts outside ASCII and ends inside it, so the result comes from the table and not from the
    // ASCII shortcut.
    EXPECT_EQ(ostel::ucd::simple_lower(0x212A), 0x6B) << "KELVIN SIGN";
    // Lies past the last entry of the mapping table, where the search reaches the end and the code
    // point must come back unchanged.
    EXPECT_EQ(ostel::ucd::simple_lower(0x10FFFF), 0x10FFFF);
    // The upper-case mapping is field 12: ß has none, ǆ goes to its capital form Ǆ, ÿ to Ÿ.
    const std::pair<std::int32_t, std::int32_t> upper[] = {
        {'a', 'A'}, {'Z', 'Z'}, {0xE9, 0xC9}, {0xDF, 0xDF}, {0x1C6, 0x1C4}, {0xFF, 0x178}, {0x3C3, 0x3A3}, {0x10428, 0x10400},
    };
    for (auto [in, out] : upper) EXPECT_EQ(ostel::ucd::simple_upper(in), out) << in;
}

TEST(UcdWhiteSpace, TrimTakesEveryWhiteSpaceAtTheEnds) {
    struct Case {
        std::string_view text, trimmed;
    };
    // An octal escape ends after three digits, so "\037a" is the byte 0x1F followed by the letter
    // a.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\u00A0a\u3000", "a"},       // no-break space, ideographic space
        {" \u2028 a \u0085", "a"},    // line separator, next line
        {"\u00E9 ", "\u00E9"},        // a letter outside ASCII stays
        {" a\xE2\x80", "a\xE2\x80"},  // a cut sequence at the end stays
        {"\037a\034", "\037a\034"},   // separators that are not white space
        {"\u200Ba", "\u200Ba"},       // zero width space is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(ostel::ucd::trim_white_space(c.text), c.trimmed) << c.text;
}

// Texts handed to peers that take UTF-8 only, and file names as they are shown.
TEST(UcdValidUtf8, BadBytesBecomeTheReplacementCharacter) {
    struct Case {
        std::string_view in, valid, shown;
    };
    // Each row gives the input, its repaired form, and the form shown to a user. The last two
    // differ just where the input holds control characters, which are valid UTF-8 but are replaced
    // for display. Each bad byte becomes its own replacement character: the two bytes left of a
    // cut sequence give two.
    const Case cases[] = {
        {"bad-\xff.txt", "bad-\xEF\xBF\xBD.txt", "bad-\xEF\xBF\xBD.txt"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},                            // valid stays
        {"a\xe2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xEF\xBF\xBD \xf0\x9f\x98\x80", "\xEF\xBF\xBD \xf0\x9f\x98\x80", "\xEF\xBF\xBD \xf0\x9f\x98\x80"},
        {"two\nlines\t.txt", "two\nlines\t.txt", "two\xEF\xBF\xBDlines\xEF\xBF\xBD.txt"},  // controls shown
        {"del\x7f", "del\x7f", "del\xEF\xBF\xBD"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ostel::ucd::valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(ostel::ucd::display_file_name(c.in), c.shown) << c.in;
        // Repaired text must pass the validity check itself, so repairing it again changes
        // nothing.
        EXPECT_TRUE(ostel::ucd::utf8_valid(ostel::ucd::valid_utf8(c.in))) << c.in;
        // An input counts as valid exactly when repairing leaves it unchanged. The row that
        // already holds U+FFFD shows that a genuine replacement character is no error.
        EXPECT_EQ(ostel::ucd::utf8_valid(c.in), c.in == c.valid) << c.in;
        // The in-place form gets a copy of the same bytes and must agree with the form that
        // returns a string.
        std::vector<std::uint8_t> bytes(c.in.begin(), c.in.end());
        ostel::ucd::make_valid_utf8(bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.valid) << c.in;
    }
}
