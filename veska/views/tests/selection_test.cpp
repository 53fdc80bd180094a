/*
 * Runs short scripts of operations on a Selection and compares the rows, cursor, anchor and
 * version they leave behind. A script step is a letter and a number, which apply turns into the
 * matching selection call. The table of cases holds the expected end states; two further tests
 * check that a query leaves a new selection untouched and that a single selection never grows past
 * one row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "veska/views/selection.hpp"

using namespace veska;

namespace {

// Returns a sorted copy, so the expected lists do not depend on the order in which the rows are
// stored.
std::vector<std::int64_t> sorted_rows(const Selection& s) {
    std::vector<std::int64_t> v(s.rows.begin(), s.rows.end());
    std::sort(v.begin(), v.end());
    return v;
}

struct Step {
    char op;  // s set, t toggle, r range, a all
    // The row for s, t and r, where -1 with s clears; for a it is the number of rows.
    std::int64_t arg;
};

struct Case {
    std::string name;
    bool multi;
    std::vector<Step> steps;
    std::vector<std::int64_t> rows;
    std::int64_t cursor, anchor;
    std::uint64_t version;
};

// A letter outside the four does nothing, so a mistyped script shows up only through its end
// state.
void apply(Selection& s, Step st) {
    switch (st.op) {
        case 's': selection_set(s, st.arg); break;
        case 't': selection_toggle(s, st.arg); break;
        case 'r': selection_range(s, st.arg); break;
        case 'a': selection_all(s, st.arg); break;
    }
}

}  // namespace

TEST(Selection, OperationTable) {
    // In "range pivots on anchor", setting 5 puts the anchor there; the range to 2 selects 2 to 5,
    // and the range to 7 replaces that with 5 to 7. The anchor stays at 5 and three changes make
    // version 3.
    const Case cases[] = {
        {"toggle on a fresh single selection", false, {{'t', 3}}, {3}, 3, 3, 1},
        {"set -1 clears", true, {{'s', 4}, {'s', -1}}, {}, -1, -1, 2},
        {"toggle the only row off keeps cursor", true, {{'s', 2}, {'t', 2}}, {}, 2, 2, 2},
        {"toggle adds beside others", true, {{'s', 1}, {'t', 4}}, {1, 4}, 4, 4, 2},
        {"single toggle replaces", false, {{'s', 1}, {'t', 4}}, {4}, 4, 4, 2},
        {"range down to 2", true, {{'s', 5}, {'r', 2}}, {2, 3, 4, 5}, 2, 5, 2},
        {"range pivots on anchor", true, {{'s', 5}, {'r', 2}, {'r', 7}}, {5, 6, 7}, 7, 5, 3},
        {"range replaces a ctrl selection", true, {{'s', 0}, {'t', 9}, {'r', 11}}, {9, 10, 11}, 11, 9, 3},
        {"range without anchor sets", true, {{'r', 6}}, {6}, 6, 6, 1},
        {"range when single sets", false, {{'s', 1}, {'r', 6}}, {6}, 6, 6, 2},
        {"all when single changes nothing", false, {{'a', 10}}, {}, -1, -1, 0},
        {"all with zero empties and counts", true, {{'s', 3}, {'a', 0}}, {}, 3, 3, 2},
        {"all sets cursor 0 when none", true, {{'a', 3}}, {0, 1, 2}, 0, -1, 1},
        {"all keeps a cursor beyond count", true, {{'s', 8}, {'a', 3}}, {0, 1, 2}, 8, 8, 2},
    };
    for (const auto& c : cases) {
        Selection s{};
        s.multi = c.multi;
        for (auto st : c.steps) apply(s, st);
        EXPECT_EQ(sorted_rows(s), c.rows) << c.name;
        EXPECT_EQ(s.cursor, c.cursor) << c.name;
        EXPECT_EQ(s.anchor, c.anchor) << c.name;
        EXPECT_EQ(s.version, c.version) << c.name;
    }
}

TEST(Selection, ContainsNeverSetsUp) {
    Selection s{};
    EXPECT_FALSE(selection_contains(s, 0));
    EXPECT_FALSE(s._init);
    EXPECT_EQ(s.cursor, -1);
    selection_set(s, 0);
    EXPECT_TRUE(selection_contains(s, 0));
    EXPECT_FALSE(selection_contains(s, 1));
}

TEST(Selection, SingleSelectionNeverHoldsTwo) {
    Selection s{};
    const Step script[] = {{'s', 1}, {'t', 2}, {'r', 9}, {'a', 50}, {'t', 2}, {'r', 0}};
    for (auto st : script) {
        apply(s, st);
        // Checked after every step, since a second row could appear and be gone again by the end
        // of the script.
        EXPECT_LE(s.rows.size(), 1u);
    }
}
