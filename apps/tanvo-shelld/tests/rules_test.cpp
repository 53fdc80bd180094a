// The daemon's rules that need no bus: settings values, the history file's format, the
// choice of the active player and of the backlight, brightness levels, badge ids.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/tanvo-shelld/badges.hpp"
#include "apps/tanvo-shelld/brightness.hpp"
#include "apps/tanvo-shelld/media.hpp"
#include "apps/tanvo-shelld/notifications.hpp"
#include "apps/tanvo-shelld/shelld.hpp"

using namespace tanvo_shelld;

// The setting is in milliseconds and the result in microseconds, so "100" gives 100'000. Text
// after the digits is dropped here ("150abc" is 150 ms), where updates_ms would refuse the whole
// value. Unset, without digits, negative or as small as 50, it falls back to 30 seconds.
TEST(ShelldRules, UpdatePeriodFromTheEnvironment) {
    struct Case {
        const char* value;
        std::uint64_t us;
    } cases[] = {
        {nullptr, 30'000'000}, {"50", 30'000'000},  {"letters", 30'000'000},
        {"100", 100'000},      {"150abc", 150'000}, {"-200", 30'000'000},
    };
    for (const Case& c : cases) EXPECT_EQ(update_period_us(c.value), c.us) << (c.value ? c.value : "(unset)");
}

// A later valid line replaces an earlier one, but a later invalid line leaves the earlier value
// standing: 20 followed by "none" stays 20. A number too large for a long counts as invalid, not
// as the largest long.
TEST(ShelldRules, IntegerSettingsTakeTheLastValidLine) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {
        {"history_max = 50\nhistory_max=20\n", 20},
        {"history_max=20\nhistory_max = none\n", 20},  // no digits: ignored
        {"history_maximum = 5\n", 100},                // a longer word is another key
        {"# history_max = 5\n", 100},
        {"\t history_max\t=\t-3 entries\n", 100},  // trailing words make it no number
        {"\t history_max\t=\t-3\n", -3},
        {"history_max = 99999999999999999999999\n", 100},
        {"toast_ms = 4000\n", 100},
    };
    // The fallback passed in is 100, so an expected 100 means that no line of the text was
    // accepted.
    for (const Case& c : cases) EXPECT_EQ(conf_long_in(c.text, "history_max", 100), c.value) << c.text;
}

// A round trip through history_text and history_parse, with texts that hold the format's own
// separators: tab between fields, newline between records, \x1f between actions, and the backslash
// that escapes them.
TEST(ShelldRules, HistoryKeepsEveryCharacterOfTextsAndActions) {
    history h{.dnd = true, .bus_id = "0123456789abcdef0123456789abcdef"};
    // The summary holds both a real tab and a backslash followed by the letter t; the two must
    // stay different after escaping. The first action key is split into two literals because
    // "\x1fall" would read the "a" as a third hex digit.
    h.entries.push_back({.id = 7,
                         .time_us = 1'700'000'000'000'000,
                         .urgency = 2,
                         .resident = true,
                         .app_name = "Mail",
                         .desktop_entry = "org.example.Mail",
                         .app_icon = "/icons/mail.png",
                         .image_path = "",
                         .category = "email.arrived",
                         .summary = "tab\there, newline\nthere, back\\slash \\t",
                         .body = "ends with a backslash\\",
                         // A unit separator inside an action key, a tab in a label, a trailing backslash.
                         .actions = {"reply\x1f"
                                     "all",
                                     "Reply\tto all", "archive\\", "Archive"},
                         .owner = ":1.42"});
    // Fields not named here keep their defaults, which checks that empty fields survive between
    // the tabs.
    h.entries.push_back({.id = 9, .time_us = 5, .summary = "no actions"});
    std::string text = history_text(h);
    // One header and two entries make three newlines. A fourth would mean that the newline inside
    // the first summary was written raw and would cut its record in two.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line per record";

    history back = history_parse(text);
    EXPECT_TRUE(back.dnd);
    EXPECT_EQ(back.bus_id, h.bus_id);
    ASSERT_EQ(back.entries.size(), 2u);
    const history_entry& e = back.entries[0];
    EXPECT_EQ(e.id, 7u);
    EXPECT_EQ(e.time_us, 1'700'000'000'000'000u);
    EXPECT_EQ(e.urgency, 2);
    EXPECT_TRUE(e.resident);
    EXPECT_EQ(e.app_name, "Mail");
    EXPECT_EQ(e.desktop_entry, "org.example.Mail");
    EXPECT_EQ(e.app_icon, "/icons/mail.png");
    EXPECT_EQ(e.category, "email.arrived");
    EXPECT_EQ(e.summary, h.entries[0].summary);
    EXPECT_EQ(e.body, h.entries[0].body);
    EXPECT_EQ(e.actions, h.entries[0].actions);
    EXPECT_EQ(e.owner, ":1.42");
    EXPECT_EQ(back.entries[1].owner, "");
    EXPECT_TRUE(back.entries[1].actions.empty());
    EXPECT_EQ(back.entries[1].summary, "no actions");
}

// Such a file has twelve fields to a line and no owner, and it must still load after an upgrade of
// the daemon.
TEST(ShelldRules, HistoryReadsFilesOfEarlierDaemons) {
    // An action ending in a backslash was written as "\\" before the separator.
    std::string text =
        "tanvo-notifications 1\tdnd=0\n"
        "3\t10\t1\t0\tapp\t\t\t\t\tsummary\tbody\tkey\\\\\x1fLabel\n";
    history h = history_parse(text);
    ASSERT_EQ(h.entries.size(), 1u);
    // The file holds two backslashes and then the separator. Read from left to right, the pair is
    // one literal backslash and the \x1f after it still separates, giving two strings. Taking the
    // second backslash together with the \x1f would join key and label into one.
    EXPECT_EQ(h.entries[0].actions, (std::vector<std::string>{"key\\", "Label"}));
    EXPECT_FALSE(h.dnd);
}

// A header of another version drops the whole file, while a bad record drops just its own line and
// reading goes on with the next.
TEST(ShelldRules, HistorySkipsWhatItCannotTrust) {
    std::string header = "tanvo-notifications 1\tdnd=1\n";
    // Builds a record of twelve fields; the closing tab leaves the twelfth, the actions, empty.
    // There is no newline, so a case can append more fields to the same line.
    auto line = [](const char* id, const char* urgency) {
        return std::string(id) + "\t10\t" + urgency + "\t1\ta\tb\tc\td\te\tsummary " + id + "\tbody\t";
    };
    struct Case {
        std::string text;
        std::vector<std::uint32_t> ids;
        const char* what;
    } cases[] = {
        {"tanvo-notifications 2\tdnd=1\n" + line("1", "1") + "\n", {}, "another format"},
        {header + "1\t2\t3\n" + line("2", "1") + "\n", {2}, "a line of fewer fields"},
        {header + line("0", "1") + "\n" + line("4", "1") + "\n", {4}, "id 0"},
        {header + line("5", "1") + "\n" + line("5", "1") + "\n", {5}, "a repeated id"},
        {header + line("6", "1") + "\textra\tfields\n", {6}, "fields after the twelfth"},
    };
    for (const Case& c : cases) {
        history h = history_parse(c.text);
        std::vector<std::uint32_t> ids;
        for (auto& e : h.entries) ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    // The surplus fields must not run into the twelfth: the record is kept and its action list
    // stays empty.
    history extra = history_parse(header + line("6", "1") + "\textra\tfields\n");
    ASSERT_EQ(extra.entries.size(), 1u);
    EXPECT_TRUE(extra.entries[0].actions.empty());
    // This text has no final newline, so it also shows that an unfinished last line is read.
    // Urgency 9 comes back as 2.
    EXPECT_EQ(history_parse(header + line("8", "9")).entries.at(0).urgency, 2) << "urgency is clamped to 0–2";
}

// Playing adds 4 and not being a browser adds 2, which gives the scores named in the cases. With
// equal scores the later time wins, and with equal times the lower index.
TEST(ShelldRules, ActivePlayer) {
    // The fields are the state, whether the player is a browser, and a time. A paused browser
    // scores 0 and is still chosen over this one, so a score of 0 must not be taken to mean
    // "none".
    constexpr pick_candidate stopped{STOPPED, false, 0};
    struct Case {
        std::vector<pick_candidate> players;
        int active;
        const char* what;
    } cases[] = {
        {{{PAUSED, false, 10}, {PLAYING, true, 20}}, 1, "a playing browser (4) beats a paused player (2)"},
        {{{PLAYING, true, 30}, {PLAYING, false, 20}}, 1, "a playing player (6) beats a playing browser (4)"},
        {{{PAUSED, true, 30}, {PAUSED, false, 20}}, 1, "a paused player (2) beats a paused browser (0)"},
        {{{PLAYING, false, 20}, {PLAYING, false, 30}, {PLAYING, false, 25}}, 1, "the last to start playing"},
        {{{PLAYING, false, 20}, {PLAYING, false, 20}}, 0, "equal times: the earlier in the list"},
        {{stopped, {PAUSED, true, 0}}, 1, "a paused browser beats a stopped player"},
        {{stopped, stopped}, -1, "stopped players are never chosen"},
        {{}, -1, "no players"},
    };
    for (const Case& c : cases) EXPECT_EQ(media_pick(c.players), c.active) << c.what;
}

// The browser is recognised by its bus name even with an instance suffix, or by its desktop entry.
// The word "browser" inside a name isn't enough, and "org.mozilla.firefox" doesn't match although
// it ends in "firefox".
TEST(ShelldRules, BrowserPlayers) {
    struct Case {
        const char* name;
        const char* desktop_entry;
        bool browser;
    } cases[] = {
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", "", true},
        {"org.mpris.MediaPlayer2.chromium.instance2301", "", true},
        {"org.mpris.MediaPlayer2.vlc", "vlc", false},
        {"org.mpris.MediaPlayer2.plasma-browser-integration", "", false},
        {"org.mpris.MediaPlayer2.tab", "firefox", true},
        {"org.mpris.MediaPlayer2.tab", "org.mozilla.firefox", false},
    };
    for (const Case& c : cases) EXPECT_EQ(media_is_browser(c.name, c.desktop_entry), c.browser) << c.name;
}

// The interface type is compared before the maximum: platform with 10 steps beats raw with 1000.
// The maximum decides between equal types, then the place in the list. An empty type can still be
// chosen when the other device has a maximum of 0.
TEST(ShelldRules, BacklightChoice) {
    using D = backlight_candidate;
    struct Case {
        std::vector<D> devices;
        int chosen;
        const char* what;
    } cases[] = {
        {{{"acpi_video0", "", "raw", 100}, {"intel_backlight", "", "firmware", 50}}, 1, "firmware beats raw"},
        {{{"a", "", "platform", 10}, {"b", "", "raw", 1000}}, 0, "platform beats raw"},
        {{{"a", "", "raw", 100}, {"b", "", "raw", 400}}, 1, "the larger maximum"},
        {{{"a", "", "raw", 400}, {"b", "", "raw", 400}}, 0, "the first on a tie"},
        {{{"a", "", "firmware", 0}, {"b", "", "", 10}}, 1, "a maximum of 0 is never chosen"},
        {{{"a", "", "firmware", 0}}, -1, "nothing to choose"},
    };
    for (const Case& c : cases) EXPECT_EQ(backlight_choose(c.devices), c.chosen) << c.what;
}

// The lowest level is one percent of the maximum, cut to a whole number but at least 1, so the
// screen never goes fully dark: 1000 gives 10, 255 gives 2 (from 2.55) and 50 gives 1. Fractions
// outside 0 to 1 are clamped, and NaN ends at the lowest level.
TEST(ShelldRules, BrightnessLevels) {
    struct Case {
        double fraction;
        std::uint32_t max_level, level;
    } cases[] = {
        {0, 50, 1},
        {0, 1000, 10},
        {0.5, 1000, 500},
        {1.7, 100, 100},
        {-1, 100, 1},
        {30.0 / 100 - 0.05, 100, 25},
        {std::nan(""), 255, 2},
        {0.004, 255, 2},
    };
    // The sixth case is a step down from 30 percent by 5. Doubles hold neither 0.3 nor 0.05
    // exactly, yet the level must be 25 and not 24.
    for (const Case& c : cases)
        EXPECT_EQ(backlight_level_for(c.fraction, c.max_level), c.level) << c.fraction << " of " << c.max_level;
}

TEST(ShelldRules, BadgeProgramIds) {
    struct Case {
        std::string uri, id;
    } cases[] = {
        {"application://Org.Example.Mail.desktop", "org.example.mail"},
        {"org.example.mail", "org.example.mail"},
        {".desktop", ".desktop"},
        {"x.desktop", "x"},
        {"application://", ""},
        {std::string(300, 'A'), std::string(255, 'a')},
        {"application://\xc3\x89t\xc3\xa9.desktop", "\xc3\x89t\xc3\xa9"},  // only A to Z change
    };
    for (const Case& c : cases) EXPECT_EQ(badge_program_id(c.uri), c.id) << c.uri;
}
