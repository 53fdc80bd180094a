/*
 * Checks the launcher's word matching and the fixed order of its system rows.
 */
#include <gtest/gtest.h>

#include "apps/launchsearch/search.hpp"

using namespace launchsearch;

// The letters of a word must stand together, so ffx does not find Firefox. Case is folded beyond
// ASCII, but accents count: e does not find é. A query without words matches everything.
TEST(Matches, EveryWordIsASubstringInAnyOrderAndCase) {
    struct Case {
        const char* query;
        const char* text;
        bool match;
    } cases[] = {
        {"", "anything", true},        {"   ", "anything", true},
        {"Fi Re", "Firefox", true},    {"ffx", "Firefox", false},
        {"fox fire", "Firefox", true}, {"ÜBER", "über alles", true},
        {"ΣΟΦ", "σοφία", true},        {"e", "é", false},
        {"fire fox", "Fire", false},   {"log out", "Log Out End this session", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matches(c.query, c.text), c.match) << c.query << " / " << c.text;
}

// Rows are addressed by position, so inserting or reordering entries breaks this test.
TEST(SystemEntries, KeepTheirRowsByNumber) {
    ASSERT_EQ(system_entries.size(), 6u);
    EXPECT_EQ(system_entries[0].action, Power_Action::Lock);
    EXPECT_EQ(system_entries[2].name, "Log Out");
    EXPECT_EQ(system_entries[4].action, Power_Action::Shut_Down);
    EXPECT_EQ(system_entries[5].action, Power_Action::None);
}
