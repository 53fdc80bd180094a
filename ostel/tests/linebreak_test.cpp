#include <gtest/gtest.h>

#include <set>

#include "ostel/linebreak/linebreak.hpp"
#include "ostel/tests/ucd_testdata.hpp"

namespace lb = ostel::linebreak;
using lb::Line_Break;

namespace {

struct Breaks {
    std::vector<std::size_t> allowed;  // positions with an opportunity (mandatory included)
    std::vector<std::size_t> mandatory;
};

std::vector<std::int32_t> cps_of(std::u32string_view s) { return {s.begin(), s.end()}; }

Breaks breaks_of(const std::vector<std::int32_t>& cps) {
    std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
    lb::find_breaks(cps, allowed, mandatory);
    Breaks out;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (allowed[i]) out.allowed.push_back(i);
        if (mandatory[i]) out.mandatory.push_back(i);
    }
    return out;
}

std::vector<std::size_t> allowed_of(std::u32string_view s) { return breaks_of(cps_of(s)).allowed; }

// Line numbers of LineBreakTest.txt whose breaks this system computes differently on
// purpose:
//   Thai stretches get a break before every character that is not a combining mark
//     (14595, 15147);
//   LB15b looks past spaces after a final quotation mark and outranks LB8
//     (17339, 17340, 19336, 19337, 19338);
//   no last part of LB28a, aksara before aksara and VF (19328);
//   LB25 breaks after PR or PO before IS (19344);
//   no LB19a, the East Asian exception for quotation marks (19347–19350, 19353);
//   no LB21a, Hebrew letter before a hyphen (19355);
//   LB30b knows a fixed list of reserved pictographs (19363).
const std::set<int> committed_divergences{
    14595, 15147, 17339, 17340, 19328, 19336, 19337, 19338, 19344, 19347, 19348, 19349, 19350, 19353, 19355, 19363,
};

}  // namespace

TEST(LinebreakTables, ClassTable) {
    EXPECT_EQ(lb::class_table().size(), 3654u);
    EXPECT_EQ(lb::lb_class('a'), Line_Break::AL);
    EXPECT_EQ(lb::lb_class(' '), Line_Break::SP);
    EXPECT_EQ(lb::lb_class(0x0378), Line_Break::XX);
    EXPECT_EQ(lb::lb_class(0x0E01), Line_Break::SA);
    EXPECT_EQ(lb::lb_class(0x110000), Line_Break::XX);
    EXPECT_TRUE(lb::sa_resolves_to_cm(0x0E31));
    EXPECT_FALSE(lb::sa_resolves_to_cm(0x0E01));
    EXPECT_TRUE(lb::is_eaw_wide_op(0x3008));
    EXPECT_FALSE(lb::is_eaw_wide_op('('));
}

TEST(LinebreakConformance, LineBreakTest) {
    std::string data = ostel_test::read_file("/usr/share/unicode/auxiliary/LineBreakTest.txt");
    std::set<int> diverging;
    int line_no = 0, cases = 0;
    ostel_test::Break_Case c;
    for (auto line : ostel_test::lines_of(data)) {
        ++line_no;
        if (line.empty() || line[0] == '#') continue;
        ASSERT_TRUE(ostel_test::parse_break_case(line, c)) << line;
        ++cases;
        std::vector<std::int32_t> cps(c.cps.begin(), c.cps.end());
        std::vector<std::uint8_t> allowed(cps.size()), mandatory(cps.size());
        lb::find_breaks(cps, allowed, mandatory);
        bool same = true;
        for (std::size_t i = 1; i < cps.size(); ++i) same = same && (allowed[i] != 0) == c.breaks[i];
        if (!same) {
            diverging.insert(line_no);
            if (std::getenv("LB_DEBUG")) {
                std::string got, want;
                for (std::size_t i = 1; i < cps.size(); ++i) got += allowed[i] ? '/' : '.', want += c.breaks[i] ? '/' : '.';
                std::printf("%d got %s want %s\n", line_no, got.c_str(), want.c_str());
            }
        }
    }
    EXPECT_GT(cases, 19000);
    const std::set<int>& committed = committed_divergences;
    for (int n : diverging)
        if (!committed.contains(n)) ADD_FAILURE() << "new divergence at line " << n;
    for (int n : committed)
        if (!diverging.contains(n)) ADD_FAILURE() << "line " << n << " now conforms; take it off the list";
    EXPECT_LT(diverging.size(), cases / 20u);
}

TEST(Linebreak, NextBreakScan) {
    auto cps = cps_of(U"Hello world");
    auto b = lb::next_break(cps, 0);
    EXPECT_EQ(b.pos, 6u);
    EXPECT_FALSE(b.mandatory);
    b = lb::next_break(cps, 6);
    EXPECT_EQ(b.pos, 11u);
    EXPECT_TRUE(b.mandatory);
    b = lb::next_break(cps, 11);
    EXPECT_EQ(b.pos, 11u);
    EXPECT_TRUE(b.mandatory);
}

TEST(Linebreak, Cases) {
    using V = std::vector<std::size_t>;
    struct Case {
        std::u32string_view text;
        V allowed;
    } cases[] = {
        {U"a\r\nb", {3}},
        {U"$(12)", {}},
        {U"12%", {}},
        {U"1,000.50", {}},
        {U"don\u2019t", {}},
        {U"12 %", {3}},
        {U"\u00AB Bonjour \u00BB", {}},
        {U"a \u00BB b", {2, 4}},
        {U"a \u00BB  ", {}},
        {U"a \u00BB)", {}},
        {U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {2}},
        {U"\U0001F44D\U0001F3FD", {}},
        {U"\U0001F80C\U0001F3FB", {}},
        {U"well-known", {5}},
        {U"-5", {}},
        {U"$(5", {}},
        {U"a -b", {2}},
        {U"x -b", {2}},
        {U"a-b", {2}},
        {U"\u4E00\u4E8C\u4E09", {1, 2}},
        {U"\u4E00\u3002\u4E8C", {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed_of(c.text), c.allowed) << std::u32string(c.text).size();
}

TEST(Linebreak, MandatoryBreaks) {
    auto b = breaks_of(cps_of(U"a\nb\r\nc\u2028d"));
    EXPECT_EQ(b.mandatory, (std::vector<std::size_t>{2, 5, 7}));
    EXPECT_EQ(b.allowed, b.mandatory);
    // A newline at the end records no break.
    EXPECT_TRUE(breaks_of(cps_of(U"a\n")).allowed.empty());
}

TEST(Linebreak, ScanStartIsATextStart) {
    auto cps = cps_of(U"a -b");
    auto b = lb::next_break(cps, 2);
    EXPECT_EQ(b.pos, 4u);
    EXPECT_TRUE(b.mandatory);
}

TEST(Linebreak, Thai) {
    // Ten Thai code points, three of them combining marks (U+0E31, U+0E35, U+0E48).
    std::u32string_view word = U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E48\u0E23\u0E1A";
    auto got = allowed_of(word);
    EXPECT_EQ(got, (std::vector<std::size_t>{1, 3, 4, 6, 8, 9}));
    // Thai after Latin: the Thai stretch starts with no break of its own.
    EXPECT_EQ(allowed_of(U"ab\u0E2A\u0E27"), (std::vector<std::size_t>{3}));
}
