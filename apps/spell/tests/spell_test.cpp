// Spelling: the language from the locale, the words of a text that are not known, and
// corrections, against a small word list of the test's own and Debian's lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apps/spell/spell.hpp"

using namespace spell;

namespace {

// Repeats the steps of `load` without touching files: ASCII capitals are lowered, the bytes go
// into `data`, and only then does `load_words` take views of them.
Dict dict_of(std::string words) {
    Dict d;
    d.lang = "en-GB";
    for (char& c : words)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    d.data.assign(words.begin(), words.end());
    load_words(d);
    return d;
}

// The ranges come from the masked text but cut the original, which works only because the mask
// keeps every byte offset.
std::vector<std::string> unknown(const Dict& d, std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    scan(d, markdown_mask(text), ranges);
    std::vector<std::string> out;
    for (auto [a, b] : ranges) out.emplace_back(text.substr(a, b - a));
    return out;
}

// Only the first of the two Norwegian lists exists here, which is enough for "no".
bool norwegian_list(std::string_view p) {
    return p == "/usr/share/dict/bokmaal";
}
bool nothing(std::string_view) {
    return false;
}

}  // namespace

// The rows with `nothing` show that English, C, POSIX and an empty locale need no list, while
// "nn_NO" without one turns to "off". "xx_YY" is off because its code is unknown, whatever files
// exist.
TEST(Spell, TheLanguageFollowsTheLocale) {
    struct Row {
        std::string_view locale;
        bool (*exists)(std::string_view);
        std::string_view lang;
    } rows[] = {{"en_US.UTF-8", nothing, "en-US"},
                {"en_AU.UTF-8", nothing, "en-GB"},
                {"C.UTF-8", nothing, "en-GB"},
                {"POSIX", nothing, "en-GB"},
                {"", nothing, "en-GB"},
                {"nb_NO.UTF-8", norwegian_list, "no"},
                {"nn_NO.UTF-8", nothing, "off"},
                {"xx_YY", norwegian_list, "off"}};
    for (const Row& r : rows) EXPECT_EQ(language_of_locale(r.locale, r.exists), r.lang) << r.locale;
}

// "QWXZ" passes for its capitals, "John's" through "john", and "a" and "b" as single letters. In
// the link row the code, link target, tag and addresses are blanked, and the label "cat" is known,
// so only the unlisted "see" and "and" remain.
TEST(Spell, UnknownWordsOfProse) {
    const Dict d = dict_of("the\ncat\nsat\nIt's\nJohn\ncafé\n");
    struct Row {
        std::string_view text;
        std::vector<std::string> bad;
    } rows[] = {
        {"the cat sat", {}},
        {"the cta sat", {"cta"}},
        {"The CAT SAT QWXZ", {}},
        {"John's cat, it's the cat's", {}},
        {"cat9sta", {"sta"}},
        {"'cta' a b", {"cta"}},
        {"see `cta` and [cat](http://cta.example) <cta> https://x.cta/y www.cta.org", {"see", "and"}},
        {"CAFÉ café caff\u00e9", {"caff\u00e9"}},
    };
    for (const Row& r : rows) EXPECT_EQ(unknown(d, r.text), r.bad) << r.text;
}

TEST(Spell, SuggestionsOneEditThenTwo) {
    const Dict d = dict_of("cat\ncart\ncast\ncoat\nchat\nact\nat\n");
    std::vector<std::string> out;
    // The deletions "ta", "ca" and "ct" are not in the list. The swaps follow, "tca" and then
    // "cat", so "cat" is the first hit.
    suggest(d, "cta", out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "cat") << "a swap of neighbours is one edit";
    EXPECT_LE(out.size(), 6u);
    out.clear();
    suggest(d, "xyzzyxyzzyxyzzy", out);  // 15 letters: no second round
    EXPECT_TRUE(out.empty());
    out.clear();
    // The order comes from the first edit that leads anywhere, "caat": deleting a letter gives
    // "cat", replacing its second letter gives "chat" and "coat", and replacing its third gives
    // "cart" and "cast".
    suggest(d, "caaat", out);  // nothing one edit away; "cat" two deletions away comes first
    EXPECT_EQ(out, (std::vector<std::string>{"cat", "chat", "coat", "cart", "cast"}));
}

// Needs real British and American lists on the machine and stops at the size checks without them.
// The variable is cleared first because `load` would try its file before the lists.
TEST(Spell, DebiansWordListsByLanguage) {
    ::unsetenv("TANVO_SPELL_DICT");
    const Dict gb = load("en-GB"), us = load("en-US"), off = load("off"), unknown_code = load("xx");
    ASSERT_GT(gb.words.size(), 50000u) << "wbritish";
    ASSERT_GT(us.words.size(), 50000u) << "wamerican";
    EXPECT_TRUE(known(gb, "colour"));
    EXPECT_FALSE(known(gb, "color"));
    EXPECT_TRUE(known(us, "color"));
    EXPECT_TRUE(known(gb, "Cambridge")) << "capitals in the list are matched in any case";
    EXPECT_TRUE(known(gb, "doesn\u2019t")) << "a typographic apostrophe reads as the plain one";
    EXPECT_TRUE(off.words.empty());
    EXPECT_EQ(unknown_code.lang, "off");
}

// In "teh" no deletion is a listed word, and the second swap gives "the", ahead of the
// replacements "tea" and "ten".
TEST(Spell, SuggestionsFollowTheWordsCapital) {
    const Dict d = dict_of("the\ntea\nten\n\xc3\xa9t\xc3\xa9\n");
    std::vector<std::string> lower = suggestions(d, "teh"), upper = suggestions(d, "Teh");
    ASSERT_FALSE(lower.empty());
    EXPECT_EQ(lower.front(), "the");
    EXPECT_EQ(upper.front(), "The");
    EXPECT_LE(upper.size(), 6u);
    // "é" entered the alphabet from the list, so replacing the first letter of "eté" finds "été".
    // Its first byte is not in a–z, so no capital is put back.
    EXPECT_EQ(suggestions(d, "Et\xc3\xa9").front(), "\xc3\xa9t\xc3\xa9") << "a letter outside ASCII stays small";
    EXPECT_TRUE(suggestions(Dict{}, "teh").empty()) << "no word list, no suggestions";
}

TEST(Spell, UserWordsAreKeptInTheirFile) {
    char dir[] = "/tmp/spell-user-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Dict d = dict_of("the\n");
    // These subfolders don't exist yet, so the save also has to create them.
    d.user_at = std::string(dir) + "/tanvo/editor/user_dict.txt";
    ASSERT_TRUE(keep_user_word(d, "Tanvo"));
    EXPECT_TRUE(known(d, "tanvo"));
    // A second Dict stands for a new run: it shares nothing with `d` but the path, so the word can
    // only come from the file.
    Dict again = dict_of("the\n");
    again.user_at = d.user_at;
    load_user(again);
    EXPECT_TRUE(again.user.contains("tanvo")) << "the word is there after a restart";
    Dict nowhere = dict_of("the\n");
    EXPECT_FALSE(keep_user_word(nowhere, "zyx")) << "without a file the word is known for this run only";
    EXPECT_TRUE(known(nowhere, "zyx"));
    std::filesystem::remove_all(dir);
}
