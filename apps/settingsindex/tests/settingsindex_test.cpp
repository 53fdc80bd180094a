/*
 * Checks the word matching and field writing of the settings search with tables of texts and typed
 * words. The first table covers the plain prefix test, the second the cost built on it, so a
 * failure in both is best looked for in the prefix test first.
 */
#include <gtest/gtest.h>

#include <climits>

#include "apps/settingsindex/settingsindex.hpp"

using namespace settingsindex;

// "a-b" and "ab-cd" mark the limit: after the hyphen "ab" has one letter left and fails, "abcd"
// has two and passes.
TEST(Loose_Prefix, BlanksAndHyphensAreSkippedAndBridgedOnlyByTwoLetters) {
    struct Case {
        const char* text;
        const char* word;
        bool starts;
    } cases[] = {
        {"wi-fi", "wifi", true},
        {"wifi", "wi-fi", true},
        {"wi-fi", "wi fi", true},
        {"do not disturb", "dono", true},
        {"do not disturb", "don", false},  // one letter would cross the blank
        {"do not disturb", "do", true},
        {"do not disturb", "do n", true},  // the word has its own blank there
        {"resolution", "res", true},
        {"refresh rate", "rate", false},
        {"text", "texts", false},  // the text runs out first
        {"anything", "", true},
        {"anything", " - ", true},
        {"", "a", false},
        {"a-b", "ab", false},  // bridged with a single letter left
        {"ab-cd", "abcd", true},
    };
    for (const Case& c : cases) EXPECT_EQ(loose_prefix(c.text, c.word), c.starts) << c.text << " / " << c.word;
}

TEST(Word_Cost, TheIndexOfTheWordItStartsAndThreeMoreForASingular) {
    struct Case {
        const char* text;
        const char* word;
        bool plural;
        bool found;
        // For "monitors" in "screen monitor display" the cost is 1 for the word's index plus 3 for
        // the singular. Rows that expect no match hold INT_MAX here.
        int cost;
    } cases[] = {
        {"do not disturb dnd quiet", "dnd", true, true, 3},
        {"do not disturb dnd quiet", "do", true, true, 0},
        {"do not disturb dnd quiet", "quiet", false, true, 4},
        {"screen monitor display", "monitors", true, true, 4},  // singular of word 1
        {"screen monitor display", "monitors", false, false, INT_MAX},
        {"monitor screen", "monitors", true, true, 3},  // the singular starts the text
        {"wi-fi and vpn", "fi", false, true, 0},        // a sub-word of word 0
        {"backup (drive)", "drive", false, true, 1},
        {"one  two", "two", false, true, 1},  // two blanks count once
        {"gas", "gas", true, true, 0},        // short words keep their s
        {"", "a", false, false, INT_MAX},
        {"alpha beta", "gamma", true, false, INT_MAX},
    };
    for (const Case& c : cases) {
        Word_Cost w = word_cost(c.text, c.word, c.plural);
        EXPECT_EQ(w.found, c.found) << c.text << " / " << c.word;
        // The cost is compared only for matches, so the value returned without one is not checked
        // here.
        if (c.found) {
            EXPECT_EQ(w.cost, c.cost) << c.text << " / " << c.word;
        }
    }
}

TEST(Write_Field, AFieldKeepsItsPlaceWhateverItHolds) {
    std::string out = "setting";
    write_field(out, "a\tb\nc\rd");
    write_field(out, "");
    write_field(out, "\"quoted\" \\ é");
    // The empty field still adds its TAB, hence two in a row after "d"; without it, later fields
    // would slide one column forward. Quotes, backslashes and non-ASCII bytes pass through
    // unchanged.
    EXPECT_EQ(out, "setting\ta b c d\t\t\"quoted\" \\ é");
}
