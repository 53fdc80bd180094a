// The helper's output made into one text, the hint, matching keys and the replacements.
#include <gtest/gtest.h>

#include "apps/veska_dictate/words/words.hpp"

using namespace veska_dictate;
using speechcore::Dictation_Word;

namespace {

// Covers which lines count as segments and how their texts are joined. Of the six lines with odd
// numbers or spacing only the last is kept. A line that is wholly a bracketed note is dropped,
// while "[a] b" stays. Removing bad bytes leaves the spaces on both sides, hence the two spaces
// before "done".
TEST(DictateWords, SegmentsJoinedIntoOneText) {
    struct Case {
        std::string output, text;
    } cases[] = {
        {"PROGRESS 0\nSEG 0 150  Hello there.\nSEG 150 300  How are you?\nPROGRESS 100\nDONE\n",
         "Hello there. How are you? "},
        {"SEG 0 100  [BLANK_AUDIO]\nSEG 100 200  (music)\nDONE\n", ""},
        {"SEG 0 100 [a] b\nSEG 1 2 (x) y\n", "[a] b (x) y "},
        {"SEG -1 100  gone\nSEG 0 1x kept?\nSEG 0 100\nSEG 0  x\nSEG  0 1 y\nSEG 5 9 ok\n", "ok "},
        {"SEG 0 100 caf\xc3\xa9 \xff\xfe done\r\n", "caf\xc3\xa9  done "},
        {"SEG 0 100    \nSEG 1 2 \t\nERR 4 no sound\n", ""},
        {"SEG 0 100 last line without its line feed", "last line without its line feed "},
        {"SEG", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(words_of(c.output), c.text) << c.output;
}

// Entries with an empty first field go into the hint; the "full stop" entry has one, so it is left
// out. With nothing to list there is no final dot either.
TEST(DictateWords, HintFromTheVocabularyWords) {
    EXPECT_EQ(hint_of({{"", "Quokka"}, {"full stop", "."}, {"", "Zebrafish"}}), "Quokka, Zebrafish.");
    EXPECT_EQ(hint_of({{"full stop", "."}}), "");
    EXPECT_EQ(hint_of({}), "");
}

// Spaces and punctuation vanish from a key, so "Full-Stop!" and "full stop" share the key
// "fullstop". Lower-casing reaches beyond ASCII, as Ä shows.
TEST(DictateWords, KeysKeepLettersAndDigitsLowerCased) {
    struct Case {
        std::string phrase, key;
    } cases[] = {
        {"Full-Stop!", "fullstop"},
        {"?!", ""},
        {"ÄRGER über", "ärgerüber"},
        {"x\xc2\xb2 + \xe2\x91\xa0", "x\xc2\xb2\xe2\x91\xa0"},  // superscript two and circled one are digits
        {"\xd9\xa3 apples",
         "\xd9\xa3"
         "apples"},  // Arabic-Indic three
        {"a\xff"
         "b",
         "ab"},            // a bad byte is not a word character
        {"\xc2\xbd", ""},  // one half is a number, not a digit
    };
    for (const Case& c : cases) EXPECT_EQ(key_of(c.phrase), c.key) << c.phrase;
}

// Matching ignores case and allows one space, one hyphen or nothing between the words of a phrase.
// A comma or two spaces in between prevent it. The longest match wins: "new line" becomes
// "(newline)" although "new" alone also matches. Words are compared whole, so "renew" and "newer"
// stay. A vocabulary entry, with its first field empty, restores its own spelling.
TEST(DictateWords, ReplacementsByTheirRules) {
    const std::vector<Dictation_Word> stop = {{"full stop", "."}};
    const std::vector<Dictation_Word> new_only = {{"new", "old"}};
    const std::vector<Dictation_Word> both = {{"new", "old"}, {"new line", "(newline)"}};
    const std::vector<Dictation_Word> vocab = {{"", "Quokka"}, {"", "iPhone"}};
    struct Case {
        std::string text;
        const std::vector<Dictation_Word>* words;
        std::string fixed;
    } cases[] = {
        {"Hello full stop ", &stop, "Hello . "},
        {"Full stop, full-stop and fullstop ", &stop, "., . and . "},
        {"full, stop and full  stop ", &stop, "full, stop and full  stop "},
        {"new line ", &both, "(newline) "},
        {"new line ", &new_only, "old line "},
        {"renew newer new ", &new_only, "renew newer old "},
        {"a quokka and an IPHONE ", &vocab, "a Quokka and an iPhone "},
        {"nothing here ", &stop, "nothing here "},
    };
    for (const Case& c : cases) EXPECT_EQ(words_fixed(c.text, *c.words), c.fixed) << c.text;
    EXPECT_EQ(words_fixed("any text ", {}), "any text ");
    // Its key is empty, and words_fixed passes over empty keys.
    EXPECT_EQ(words_fixed("what?! ", {{"?!", "never"}}), "what?! ") << "an entry without letters never matches";
    // Of two entries matching the same words, the earlier one wins.
    EXPECT_EQ(words_fixed("full stop ", {{"full stop", "first"}, {"Full-Stop", "second"}}), "first ");
}

// The first line with a usable code counts: "ERR 1" is reported and the later "ERR 3" is not, and
// an "ERR " without a number is passed over. Code 0 with an empty message means no error line was
// found.
TEST(DictateWords, TheHelpersErrorLine) {
    struct Case {
        std::string output;
        int code;
        std::string message;
    } cases[] = {
        {"ERR 2 the speech model wouldn't load\n", 2, "the speech model wouldn't load"},
        {"SEG 0 1 x\nERR 1 it couldn't be written out\nERR 3 later\n", 1, "it couldn't be written out"},
        {"DONE\n", 0, ""},
        {"ERR \nERR 4\n", 4, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        const Helper_Error e = error_of(c.output);
        EXPECT_EQ(e.code, c.code) << c.output;
        EXPECT_EQ(e.message, c.message) << c.output;
    }
}

}  // namespace
