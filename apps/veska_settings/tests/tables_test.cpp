// The tables the sidebar, the search, the command line and the launcher's index share.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "apps/veska_settings/settings.hpp"

using namespace veska_settings;

TEST(Setting_Rows, IdsAreUniqueNonZeroAndInTheirPanesRange) {
    std::set<int> seen;
    for (const Setting_Row& r : SETTING_ROWS) {
        // Zero means "no row" in an alias and in `Show`, so a setting with that id could never be
        // pointed at.
        EXPECT_NE(r.row, 0) << r.label;
        // One set serves all panes, so an id may not come back in another pane either. `insert`
        // reports false for a value already there.
        EXPECT_TRUE(seen.insert(r.row).second) << "id " << r.row << " twice (" << r.label << ")";
        // Both ends of the range belong to the pane.
        Row_Range range = pane_row_range(r.pane);
        EXPECT_GE(r.row, range.first) << r.label;
        EXPECT_LE(r.row, range.last) << r.label;
        EXPECT_FALSE(r.keywords.empty()) << r.label;
        // Keywords are lower-case words between single blanks.
        EXPECT_EQ(r.keywords.find("  "), std::string_view::npos) << r.label;
        EXPECT_NE(r.keywords.front(), ' ');
        EXPECT_NE(r.keywords.back(), ' ');
        for (char c : r.keywords) EXPECT_FALSE(c >= 'A' && c <= 'Z') << r.keywords;
    }
    // A new setting changes this count and the one in the index test below.
    EXPECT_EQ(seen.size(), 203u);
}

TEST(Setting_Rows, EveryAliasRowIsARowOfItsPane) {
    for (const Page_Alias& a : PAGE_ALIASES) {
        // An alias without a row opens its pane at the top, so there is nothing to look up.
        if (a.row == 0) continue;
        bool found = false;
        // Id and pane must match in the same row: an alias that names an existing row but the
        // wrong pane fails.
        for (const Setting_Row& r : SETTING_ROWS) found = found || (r.row == a.row && r.pane == a.pane);
        EXPECT_TRUE(found) << a.name << " points at " << a.row;
    }
    // Alias names never shadow a pane's own page name (those are looked at first).
    for (const Page_Alias& a : PAGE_ALIASES)
        for (const Pane_Info& p : PANES) EXPECT_NE(a.name, p.page);
}

TEST(Setting_Rows, PanesAndGroups) {
    std::set<std::string_view> pages;
    for (const Pane_Info& p : PANES) {
        EXPECT_TRUE(pages.insert(p.page).second) << p.page;
        // The sidebar goes through the groups and draws the panes of each, so a pane with an
        // unlisted group would not be drawn at all.
        EXPECT_NE(std::find(PANE_GROUPS.begin(), PANE_GROUPS.end(), p.group), PANE_GROUPS.end()) << p.title;
    }
}

namespace {

// Takes the index text apart into lines and each line into its fields at the tabs.
std::vector<std::vector<std::string>> index_lines() {
    std::vector<std::vector<std::string>> lines;
    std::string text = index_text();
    // With the closing newline in place, `getline` yields the last line and no empty one after it.
    EXPECT_EQ(text.back(), '\n');
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (true) {
            std::size_t tab = line.find('\t', at);
            // For the last field `tab` is npos, and the huge count that results makes `substr`
            // stop at the line's end. The field is stored before the loop breaks, so an empty last
            // field counts as well.
            fields.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

}  // namespace

TEST(Index, APaneLinePerPaneInSidebarOrderThenARowLinePerSetting) {
    auto lines = index_lines();
    // One heading, 21 panes and 203 settings make 225 lines. The test stops here on another
    // number, as the fixed places below depend on it.
    ASSERT_EQ(lines.size(), 1u + 21 + 203);
    EXPECT_EQ(lines[0], std::vector<std::string>{"tanvo-settings index 1"});
    EXPECT_EQ(lines[1], (std::vector<std::string>{"pane", "appearance", "Appearance", "Look and feel", "Palette",
                                                  std::string(PANES[0].blurb)}));
    std::vector<std::string> order;
    for (std::size_t i = 1; i <= 21; ++i) {
        ASSERT_EQ(lines[i].size(), 6u) << i;
        EXPECT_EQ(lines[i][0], "pane");
        order.push_back(lines[i][1]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "appearance", "panels",    "accessibility", "display", "wm",      "shortcuts", "notifications",
                         "sound",      "dictation", "network",       "devices", "power",   "updates",   "snapshots",
                         "backups",    "advanced",  "recording",     "apps",    "privacy", "accounts",  "system"}));
    for (std::size_t i = 22; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 5u) << i;
        EXPECT_EQ(lines[i][0], "setting");
    }
    const Setting_Row& wifi = SETTING_ROWS[175];
    EXPECT_EQ(lines[22 + 175],
              (std::vector<std::string>{"setting", "network", "Wi-Fi", "Wi-Fi", std::string(wifi.keywords)}));
}
