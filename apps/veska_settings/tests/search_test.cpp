// The sidebar's search over the settings rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_settings/settings.hpp"

using namespace veska_settings;

namespace {

std::vector<Result> found(std::string_view q) {
    std::vector<Result> out;
    search(q, &out);
    return out;
}

// The pointer leads into `rs` and holds only as long as that vector lives unchanged. Where a label
// occurs twice, the earlier result is returned.
const Result* first_with(const std::vector<Result>& rs, std::string_view label) {
    for (const Result& r : rs)
        if (r.label == label) return &r;
    return nullptr;
}

}  // namespace

// The cases give 100 for the whole label, 90 for its start and 70 for the start of a later word.
// The keyword scores fit 45 less the keyword's place counted from 0: a fourth keyword gives 45 - 3
// = 42, a sixth 45 - 5 = 40, and a word at place 0 the full 45.
TEST(Search, ScoresOfTheWholeLabelItsStartALaterWordAndTheKeywords) {
    struct Case {
        const char* query;
        const char* label;
        int row;
        int score;
        bool best;  // the first result
    } cases[] = {
        {"wifi", "Wi-Fi", 1502, 100, true},
        {"Wi Fi", "Wi-Fi", 1502, 100, true},
        {"  WIFI ", "Wi-Fi", 1502, 100, true},
        {"res", "Resolution", 403, 90, true},
        {"rate", "Refresh rate", 404, 70, false},
        {"dnd", "Do Not Disturb", 1305, 42, true},               // its fourth keyword
        {"dono", "Do Not Disturb", 1305, 90, true},              // a prefix across the blank
        {"monitors", "Where your screens sit", 401, 42, false},  // "monitors", its fourth keyword
        {"monitors", "The pen draws on", 1631, 40, false},       // "monitor", its sixth, as a plural
        {"touchpad speed", "Touchpad speed", 1613, 100, true},
        {"speed touchpad", "Touchpad speed", 1613, 45, false},  // both words, the better placed at 0
    };
    for (const Case& c : cases) {
        auto rs = found(c.query);
        const Result* r = first_with(rs, c.label);
        ASSERT_NE(r, nullptr) << c.query;
        EXPECT_EQ(r->row, c.row) << c.query;
        EXPECT_EQ(r->score, c.score) << c.query;
        // A false `best` is not checked: it makes no claim about which result comes first.
        if (c.best) {
            // Both are addresses within `rs`, so this asks for the very element and not merely for
            // one with an equal label.
            EXPECT_EQ(&rs.front(), r) << c.query << ": first was " << rs.front().label;
        }
    }
}

TEST(Search, ResultsCarryTheirPaneAndComeBestFirstInTableOrder) {
    auto rs = found("text size");
    ASSERT_GE(rs.size(), 2u);
    // The query is the whole label of both rows, so they tie on score and the table's order
    // decides: entry 4 comes before entry 53.
    EXPECT_EQ(rs[0].label, "Text size");
    EXPECT_EQ(rs[0].pane, Pane::Appearance);  // entry 4
    EXPECT_EQ(rs[0].pane_title, "Appearance");
    EXPECT_EQ(rs[1].label, "Text size");
    EXPECT_EQ(rs[1].pane, Pane::Accessibility);  // entry 53
    EXPECT_EQ(rs[1].pane_title, "Accessibility");
    for (std::size_t i = 1; i < rs.size(); ++i) EXPECT_GE(rs[i - 1].score, rs[i].score);
}

TEST(Search, RowsAreFoundByTheWordsTheirPanesGiveThem) {
    struct Case {
        const char* query;
        Pane pane;
        int row;
    } cases[] = {
        {"transcribe", Pane::Dictation, 451},       {"f9", Pane::Dictation, 452},
        {"shift f9", Pane::Dictation, 453},         {"balanced", Pane::Dictation, 454},
        {"headset", Pane::Dictation, 455},          {"email address", Pane::Dictation, 457},
        {"matroska", Pane::Recording, 101},         {"720p", Pane::Recording, 102},
        {"gameplay", Pane::Recording, 103},         {"vp9", Pane::Recording, 107},
        {"graphics card", Pane::Recording, 104},    {"desktop mic", Pane::Recording, 105},
        {"where saved", Pane::Recording, 106},      {"how many to keep", Pane::Snapshots, 2500},
        {"snapshots limit", Pane::Snapshots, 2500},
    };
    for (const Case& c : cases) {
        auto rs = found(c.query);
        // Only presence counts here, at any place and with any score. Pane and row must match in
        // the same result.
        EXPECT_TRUE(std::ranges::any_of(rs, [&](const Result& r) { return r.pane == c.pane && r.row == c.row; }))
            << c.query;
    }
}

TEST(Search, AWordFoundNowhereTakesTheRowOut) {
    // "wifi" alone has results, but a second word without a match takes them all away.
    EXPECT_TRUE(found("wifi zzzz").empty());
    // Dashes and blanks alone leave no word to look for, and that gives no results instead of
    // every row.
    EXPECT_TRUE(found("-").empty());
    EXPECT_TRUE(found("  -  ").empty());
    EXPECT_TRUE(found("").empty());
    EXPECT_TRUE(found("   ").empty());
    EXPECT_TRUE(found("qqxq").empty());
    // Filled beforehand to show that a search without a match clears the vector it is given.
    std::vector<Result> rs = {{.label = "stale"}};
    search("qqxq", &rs);
    EXPECT_TRUE(rs.empty()) << "a search starts from nothing";
}

TEST(Search, MatchingKeepsTheEntriesHoldingTheFilter) {
    std::string_view zones[] = {"America/New_York", "Europe/London", "America/Newark"};
    // Blanks at the ends are dropped, and the one inside matches the underscore of "New_York" but
    // nothing in "Newark".
    EXPECT_EQ(matching(zones, " new york ").size(), 1u);
    EXPECT_EQ(matching(zones, "new york")[0], "America/New_York");
    EXPECT_EQ(matching(zones, "AMERICA").size(), 2u);
    // An empty filter keeps everything, the opposite of an empty search.
    EXPECT_EQ(matching(zones, "").size(), 3u);
    EXPECT_TRUE(matching(zones, "paris").empty());
}
