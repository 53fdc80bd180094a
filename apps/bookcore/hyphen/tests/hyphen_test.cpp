// Hyphenation: Liang's own patterns for "hyphenation", dictionary lines of every kind, the
// search for a language's dictionary, and what stays unhyphenated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/bookcore/hyphen/hyphen.hpp"
#include "testkit/testkit.hpp"

using namespace bookcore;

namespace {

// The patterns that hyphenate "hyphenation" as hy-phen-ation in Liang's thesis.
constexpr std::string_view liang = "UTF-8\nhy3ph\nhe2n\nhena4\nhen5at\n1na\nn2at\n1tio\n2io\no2n\n";

std::string shown(const Hyphenated& h) {
    std::string out = h.text;
    for (std::size_t at; (at = out.find("\xC2\xAD")) != std::string::npos;) out.replace(at, 2, "-");
    return out;
}

}  // namespace

TEST(Hyphen, WordsTakeTheirPatternsPoints) {
    auto h = hyphen_parse(liang);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->longest, 5);
    struct Case {
        std::string_view text, want;
    };
    const Case cases[] = {
        {"hyphenation", "hy-phen-ation"},
        {"on hyphenation, again", "on hy-phen-ation, again"},
        {"Hyphenation", "Hyphenation"},      // a capital
        {"hyphenation2", "hyphenation2"},    // before a digit
        {"hyphena\xC2\xADtion", "hyphena-tion"},  // already holds a soft hyphen
        {"hyph", "hyph"},                    // shorter than both minimums
    };
    for (const Case& c : cases) EXPECT_EQ(shown(hyphenate(*h, c.text, {})), c.want) << c.text;
    const auto r = hyphenate(*h, "a hyphenation", {});
    EXPECT_EQ(r.offsets, (std::vector<std::int32_t>{4, 8}));
    const std::pair<int, int> link[] = {{2, 3}};
    EXPECT_EQ(shown(hyphenate(*h, "a hyphenation hyphenation", link)), "a hyphenation hy-phen-ation");
}

TEST(Hyphen, DictionaryLines) {
    // Windows-1252 letters, minimums, comments, keywords and replacements, then a second
    // level that is not read.
    const std::string dic = "ISO8859-1\r\n% comment\n# another\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 2x\n"
                            "COMPOUNDLEFTHYPHENMIN 2\n  \xE9" "1t  \r\nc1k/k=k,1,1\nA1B\nNEXTLEVEL\n1x1y\n";
    auto h = hyphen_parse(dic);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->left_min, 1);
    EXPECT_EQ(h->right_min, 2);
    EXPECT_EQ(h->patterns.size(), 2u);
    EXPECT_EQ(h->patterns.at("\xC3\xA9t"), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(h->patterns.at("ab"), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(shown(hyphenate(*h, "t\xC3\xA9t\xC3\xA9", {})), "t\xC3\xA9-t\xC3\xA9");
    EXPECT_FALSE(hyphen_parse("UTF-8\n% nothing\nLEFTHYPHENMIN 2\n"));
    auto huge = hyphen_parse("UTF-8\nLEFTHYPHENMIN 0\nRIGHTHYPHENMIN 99999999999999999999\na1b\n");
    EXPECT_EQ(huge->left_min, 1);
    EXPECT_GT(huge->right_min, 100000);  // no overflow: no word is hyphenated
    EXPECT_LT(huge->right_min, 10000000);
}

// One test for the process-wide cache: the folder is read once per language.
TEST(Hyphen, DictionariesAreFoundForALanguageAndKept) {
    testkit::Temp_Dir dir;
    std::ofstream(dir.path / "hyph_en_US.dic") << liang;
    std::ofstream(dir.path / "hyph_de_CH.dic") << "UTF-8\n1ab\n";
    std::ofstream(dir.path / "hyph_x.dic") << "UTF-8\n1cd\n";
    std::ofstream(dir.path / "x.dic") << "UTF-8\n1ef\n";
    ::setenv("TANVO_HYPHEN_DIR", dir.path.c_str(), 1);
    const Hyphenator* en = hyphenator_for(" EN-gb ");
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(en->patterns.count("hy"), 0u);
    EXPECT_EQ(en->patterns.count("hyph"), 1u);
    EXPECT_EQ(hyphenator_for(""), hyphenator_for("en"));
    const Hyphenator* de = hyphenator_for("de-AT");  // found by listing the folder
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(de->patterns.count("ab"), 1u);
    EXPECT_NE(hyphenator_for("x"), nullptr);
    for (std::string_view bad : {"../x", "x/../../x", "en us", "x.dic"}) EXPECT_EQ(hyphenator_for(bad), nullptr) << bad;
    EXPECT_EQ(hyphenator_for("zz"), nullptr);
    std::filesystem::remove(dir.path / "hyph_de_CH.dic");
    EXPECT_EQ(hyphenator_for("de_at"), de);  // kept, not searched again
    ::unsetenv("TANVO_HYPHEN_DIR");
}
