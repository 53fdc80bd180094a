/*
 * Follows the settings index from text to search results. The parser turns tab-separated lines
 * into pane and setting entries, match_name scores one name against a query, and settings_results
 * ranks the entries and ties each setting to its pane. The last tests get the index by running
 * small shell scripts in place of the settings program, to check its output, its failures and its
 * time limit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "apps/launchsearch/settings.hpp"
#include "testkit/testkit.hpp"

using namespace launchsearch;
namespace fs = std::filesystem;

namespace {

// Blank lines may stand before the header. A pane line needs six fields and a setting line five,
// where an empty one counts, as in the Lonely switch line. The last three lines are dropped: two
// are a field short and one has an unknown kind. Three panes and four settings remain.
const char* const index_text =
    "\n  \ntanvo-settings index 1\n"
    "pane\tdisplay\tDisplay\tHardware\tMonitor\tScreens, resolution and scale\n"
    "pane\tdatetime\tDate & Time\tSystem\tClock\tThe clock, time zone and calendar\n"
    "pane\tappearance\tAppearance\tPersonal\tPalette\tColours and style\n"
    "setting\tdisplay\tNight light\tColour\twarm evening\n"
    "setting\tdisplay\tResolution\tScreens\tsize pixels\n"
    "setting\tappearance\tAccent colour\tStyle\thue tint\n"
    "setting\torphan\tLonely switch\t\tnothing\n"
    "setting\tdisplay\tfour\tfields\n"
    "pane\tx\tFive\tfields\tonly\n"
    "bogus\tline\n";

// The text is static, so it outlives the entries parsed from it, whether or not they point into
// it.
std::vector<Settings_Entry> entries() {
    static const std::string text = index_text;
    return parse_settings_index(text);
}

// Keeps the order of the results, so a comparison also checks their rank.
std::vector<std::string> titles(const std::vector<Settings_Result>& r) {
    std::vector<std::string> out;
    for (const auto& x : r) out.push_back(x.title);
    return out;
}

// The stream closes at the end of its statement, before the script is run: Linux can refuse to
// execute a file still open for writing.
fs::path stub(const fs::path& dir, const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

}  // namespace

TEST(SettingsIndex, ParsesPaneAndSettingLinesAfterTheHeader) {
    auto e = entries();
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[0].kind, Setting_Kind::Pane);
    EXPECT_EQ(e[0].icon, "Monitor");
    EXPECT_EQ(e[0].hint, "Screens, resolution and scale");
    EXPECT_EQ(e[3].kind, Setting_Kind::Setting);
    EXPECT_EQ(e[3].words, "warm evening");
    EXPECT_EQ(e[3].section, "Colour");
    // The header must match exactly: a space after the number, or another number, gives an empty
    // index.
    EXPECT_TRUE(parse_settings_index("tanvo-settings index 1 \npane\ta\tA\ts\ti\th\n").empty());
    EXPECT_TRUE(parse_settings_index("tanvo-settings index 2\npane\ta\tA\ts\ti\th\n").empty());
    // A carriage return at the line end is accepted, and fields past the sixth are ignored.
    EXPECT_EQ(parse_settings_index("tanvo-settings index 1\r\npane\ta\tA\ts\ti\th\tx\ty\r\n").size(), 1u);
}

// Spaces and hyphens in the query are passed over, so "dis play" equals display and scores 100. A
// beginning scores 90, the start of a later word 70. A query longer than the name scores 0, even
// when it begins with it.
TEST(MatchName, EqualPrefixAndLaterWord) {
    struct Case {
        const char* name;
        const char* query;
        int score;
    } cases[] = {
        {"display", "display", 100},  {"display", "dis-play", 100}, {"display", "dis play", 100},
        {"display", "disp", 90},      {"date & time", "time", 70},  {"date & time", "zone", 0},
        {"night light", "light", 70}, {"display", "displays", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(match_name(c.name, c.query), c.score) << c.name << " / " << c.query;
}

TEST(SettingsResults, RanksPanesAndSettings) {
    auto e = entries();
    auto display = settings_results(e, "Display");
    ASSERT_FALSE(display.empty());
    EXPECT_EQ(display[0].title, "Display");
    EXPECT_TRUE(display[0].pane);
    EXPECT_EQ(display[0].detail, "Settings: Screens, resolution and scale");
    EXPECT_EQ(display[0].page, "display");
    EXPECT_EQ(settings_results(e, "dis play")[0].title, "Display");
    EXPECT_EQ(settings_results(e, "disp")[0].title, "Display");
    EXPECT_EQ(settings_results(e, "time")[0].title, "Date & Time");

    // A page id and a section both find their pane.
    EXPECT_EQ(titles(settings_results(e, "datetime")), std::vector<std::string>{"Date & Time"});
    EXPECT_EQ(settings_results(e, "screens")[0].title, "Display");

    // A setting at 90 stands above weaker pane matches; its pane names it.
    auto night = settings_results(e, "night");
    ASSERT_FALSE(night.empty());
    EXPECT_EQ(night[0].title, "Night light");
    EXPECT_FALSE(night[0].pane);
    EXPECT_EQ(night[0].detail, "Settings › Display");
    // A setting line has no icon of its own: the result takes the one of the pane its id names.
    EXPECT_EQ(night[0].icon, "Monitor");
    EXPECT_EQ(night[0].row, "Night light");
    // The pane id orphan is not in the index. The setting is still found, but with no pane title
    // after "Settings" and no icon.
    auto lonely = settings_results(e, "lonely");
    ASSERT_EQ(lonely.size(), 1u);
    EXPECT_EQ(lonely[0].detail, "Settings");
    EXPECT_EQ(lonely[0].icon, "");

    // Two words: the first begins the pane's title, the second a word of one of its settings.
    EXPECT_EQ(titles(settings_results(e, "display warm"))[0], "Display");
    // Each word has to be found somewhere: zebra is nowhere, so the good match on display does not
    // save the pane.
    auto zebra = titles(settings_results(e, "display zebra"));
    EXPECT_EQ(std::ranges::count(zebra, "Display"), 0);

    // Only separators leave no word to look for, and the answer is nothing, unlike the launcher's
    // matches, where an empty query fits everything.
    EXPECT_TRUE(settings_results(e, " - ").empty());
}

TEST(SettingsResults, AtMostThreePanesAndSixResults) {
    std::string text = "tanvo-settings index 1\n";
    // Five panes and five settings all begin with the query, so both limits are reached.
    for (int i = 0; i < 5; ++i) text += "pane\tp" + std::to_string(i) + "\tSound " + std::to_string(i) + "\ts\ti\th\n";
    for (int i = 0; i < 5; ++i) text += "setting\tp0\tSound level " + std::to_string(i) + "\ts\tw\n";
    auto e = parse_settings_index(text);
    auto r = settings_results(e, "sound");
    ASSERT_EQ(r.size(), 6u);
    // With three of the six places taken by panes, the other three go to settings.
    EXPECT_EQ(std::ranges::count_if(r, [](const Settings_Result& x) { return x.pane; }), 3);
}

TEST(ShortenHint, WholeFirstSentenceOrCut) {
    std::string first = "Pick how the screens are laid out here.";  // 39 characters and a point
    std::string rest(80, 'x');
    // Sentence, space and filler are too long together, so the hint ends at the sentence, with no
    // ellipsis.
    EXPECT_EQ(shorten_hint(first + " " + rest), first);
    std::string words;
    while (words.size() < 120) words += "word, ";
    // The cut falls between words and drops the comma and space before the ellipsis.
    std::string cut = shorten_hint(words);
    EXPECT_TRUE(cut.ends_with("word…")) << cut;
    EXPECT_LE(cut.size(), 72u);
    EXPECT_EQ(shorten_hint("  short  "), "short");
    // With no space to cut at, the word itself is cut: 69 letters and the three UTF-8 bytes of the
    // ellipsis make 72 bytes.
    EXPECT_EQ(shorten_hint(std::string(100, 'y')), std::string(69, 'y') + "…");
}

TEST(RunSettingsIndex, GoodOutputFailuresAndNoDisplay) {
    testkit::Temp_Dir dir("settings-stubs");
    // The script fails unless its first argument is --index, and prints its own display variables
    // as the hint, so the test can see what environment it was given.
    auto good = stub(dir.path, "good",
                     "[ \"$1\" = --index ] || exit 3\n"
                     "printf 'tanvo-settings index 1\\npane\\tdisplay\\tDisplay\\ts\\tMonitor\\t%s|%s\\n' "
                     "\"$WAYLAND_DISPLAY\" \"${DISPLAY-unset}\"\n");
    auto r = run_settings_index(good.string(), 7, 9);
    EXPECT_FALSE(r->failed);
    ASSERT_EQ(r->entries.size(), 1u);
    // The Wayland name leads nowhere and DISPLAY is unset, so the program cannot reach the user's
    // screen while it prints its index.
    EXPECT_EQ(r->entries[0].hint, "/nonexistent/tanvo-settings-index|unset");
    EXPECT_EQ(r->bin, good.string());
    // The two numbers passed in come back unchanged with the result.
    EXPECT_EQ(r->changed, 7);
    EXPECT_EQ(r->size, 9);

    auto bad = run_settings_index(stub(dir.path, "bad", "echo 'tanvo-settings index 9'\n").string(), 0, 0);
    EXPECT_FALSE(bad->failed);  // it ran: an index with nothing in it
    EXPECT_TRUE(bad->entries.empty());

    // The header is valid, but the exit status decides: after a failure neither text nor entries
    // are kept.
    auto fails = run_settings_index(stub(dir.path, "fails", "echo 'tanvo-settings index 1'; exit 1\n").string(), 0, 0);
    EXPECT_TRUE(fails->failed);
    EXPECT_TRUE(fails->entries.empty());
    EXPECT_TRUE(fails->text.empty());

    auto missing = run_settings_index((dir.path / "nothing-here").string(), 0, 0);
    EXPECT_TRUE(missing->failed);
}

TEST(RunSettingsIndex, ASleepingProgramIsEndedWithinItsLimit) {
    testkit::Temp_Dir dir("settings-sleep");
    // The header is printed before the sleep, so the run must count as failed even though valid
    // output had already arrived.
    auto sleeper = stub(dir.path, "sleeps", "echo 'tanvo-settings index 1'\nsleep 60\n");
    auto t0 = std::chrono::steady_clock::now();
    auto r = run_settings_index(sleeper.string(), 0, 0);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(r->failed);
    // The lower bound shows that the program was given its time and did not merely fail to start.
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_LT(took, std::chrono::seconds(14));  // 5 s, a kill at 7 s, and room for a loaded machine
}
