// Style rules: the words of a line, the longest phrase at each word, silenced phrases kept
// across a restart, and the list installed with the system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/style/style.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

// Two phrases stand above any heading and so are filler, one heading ends in CRLF, several phrases
// share their first word, and the last line has a wording but no phrase.
constexpr std::string_view list =
    "# a comment\n"
    "in order => ordered\n"
    "in order to => to\n"
    "very\n"
    "[redundancy]\r\n"
    "very very => very\n"
    "end result => result\n"
    "[clich\u00e9]\n"
    "at the end of the day\n"
    "=> nothing\n";

// Gives each hit as the piece of the line it covers, an equals sign and the rule's phrase. The
// piece is cut by byte range, so a wrong range shows as well as a wrong rule.
std::vector<std::string> hits(const style::Rules& r, std::string_view line) {
    std::vector<style::Word> words;
    style::split_words(line, words);
    std::vector<style::Hit> found;
    style::find_hits(r, words, found);
    std::vector<std::string> out;
    for (const style::Hit& h : found)
        out.push_back(std::string(line.substr(words[h.first].from, words[h.last].to - words[h.first].from)) + "=" +
                      r.rules[h.rule].phrase);
    return out;
}

TEST(Style, WordsOfALine) {
    std::vector<style::Word> w;
    style::split_words("'Don\u2019t' stop, caf\u00c9 x\u00b2!", w);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].text, "don't");
    EXPECT_EQ(w[0].from, 0u);
    // Nine bytes: the two quotes, the four letters and three for U+2019.
    EXPECT_EQ(w[0].to, 9u) << "the trimmed apostrophes stay in the range";
    EXPECT_EQ(w[2].text, "caf\u00e9");
    EXPECT_EQ(w[3].text, "x\u00b2");
}

TEST(Style, TheLongestPhraseWins) {
    style::Rules r;
    style::parse_rules(r, list);
    ASSERT_EQ(r.rules.size(), 6u) << "a line without a phrase is no rule";
    // This rule follows the heading that ends in CRLF, so its kind shows that the carriage return
    // was trimmed.
    EXPECT_EQ(r.rules[3].kind, style::Kind::Redundancy);
    EXPECT_EQ(r.rules[5].kind, style::Kind::Cliche);
    struct Case {
        const char* line;
        std::vector<std::string> want;
    } cases[] = {
        {"We left in order to eat.", {"in order to=in order to"}},
        {"In order to win, in order.", {"In order to=in order to", "in order=in order"}},
        {"It was very, very  good and very nice.", {"very, very=very very", "very=very"}},
        {"At the end of the day the end result", {"At the end of the day=at the end of the day", "end result=end result"}},
        {"inorder to", {}},
    };
    // Only words are compared, so a comma or a double space inside a phrase doesn't break it,
    // while "inorder" is a different word and matches nothing.
    for (const Case& c : cases) EXPECT_EQ(hits(r, c.line), c.want) << c.line;
    EXPECT_EQ(style::hit_message(r.rules[3]), "Redundant: \u201cvery very\u201d. \u201cvery\u201d says it.");
    EXPECT_EQ(style::hit_message(r.rules[2]),
              "Filler: \u201cvery\u201d often adds nothing. Try the sentence without it.");
}

TEST(Style, ASilencedPhraseStaysSilentAfterARestart) {
    testkit::Temp_Dir dir;
    // Has to be set before load_rules, which works out the ignore file's path from it; the test
    // then leaves the user's own file alone.
    testkit::Env_Guard config{"XDG_CONFIG_HOME", dir.path.string()};
    std::ofstream(dir.path / "style-en.txt") << list;
    // The installed list is tried before the one in this folder, so the phrases checked below must
    // be in whichever is read.
    style::Rules r = style::load_rules("en-GB", dir.path.string());
    ASSERT_FALSE(r.rules.empty());
    EXPECT_EQ(r.ignore_at, (dir.path / "tanvo/style-ignore").string());
    // Mixed case on purpose: the phrase is lower-cased both in the set and in the file.
    ASSERT_TRUE(style::ignore_phrase(r, "In Order To"));
    EXPECT_EQ(hits(r, "in order to go"), (std::vector<std::string>{"in order=in order"}))
        << "the shorter phrase still counts";
    // A second set of rules shares nothing in memory with the first, so what it has silenced came
    // from the file.
    style::Rules again = style::load_rules("en-US", dir.path.string());
    EXPECT_TRUE(again.ignored.contains("in order to"));
    EXPECT_EQ(hits(again, "in order to go"), (std::vector<std::string>{"in order=in order"}));
    EXPECT_TRUE(style::load_rules("fr", dir.path.string()).rules.empty()) << "only English has rules";
}

TEST(Style, TheInstalledList) {
    style::Rules r;
    std::ifstream f(testkit::source_dir() / "apps/style/style-en.txt");
    std::string text{std::istreambuf_iterator<char>(f), {}};
    ASSERT_FALSE(text.empty());
    style::parse_rules(r, text);
    // A low bound rather than an exact count, so the list can change without breaking the test.
    EXPECT_GT(r.rules.size(), 20u);
    EXPECT_EQ(hits(r, "Basically, in order to win"), (std::vector<std::string>{"Basically=basically", "in order to=in order to"}));
}

}  // namespace
