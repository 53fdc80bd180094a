// The feature plans and the memo of coverage indices and classes a font keeps between
// runs: a run shaped through them has the glyphs of one that finds its lookups and reads
// its tables itself, whatever was shaped with the font before.
#include <gtest/gtest.h>

#include <string>

#include "ostel/shape/stages.hpp"
#include "ostel/tests/shape_plan_cases.hpp"

namespace sh = ostel::shape;
using ostel::parse::make_tag;
using namespace ostel_test;

namespace {

struct Fonts {
    Loaded_Font latin{dejavu_sans}, arabic{noto_sans_arabic}, devanagari{noto_devanagari}, kannada{noto_sans_kannada};
};

TEST(ShapePlans, RunsGetTheirOwnFeaturesWhateverRanBefore) {
    Fonts f;
    const auto cases = plan_cases(f.latin.font, f.arabic.font, f.devanagari.font, f.kannada.font);
    std::vector<std::vector<sh::Shaped_Glyph>> want;
    for (const auto& c : cases) want.push_back(shape_case(c, false));
    // The cases tell their features apart: a plan given to the wrong request shows.
    for (std::size_t other : {1u, 2u, 5u}) EXPECT_FALSE(same_glyphs(want[0], want[other])) << other;
    EXPECT_FALSE(same_glyphs(want[1], want[5]));
    EXPECT_TRUE(same_glyphs(want[3], want[1]));
    EXPECT_TRUE(same_glyphs(want[4], want[0]));
    EXPECT_FALSE(same_glyphs(want[7], want[8]));
    EXPECT_FALSE(same_glyphs(want[7], want[10]));
    EXPECT_FALSE(same_glyphs(want[11], want[13]));

    // Forwards, backwards and each case twice in a row, so every case runs once with no
    // plan and then after each of its font's others.
    for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::size_t i = round == 1 ? cases.size() - 1 - k : k;
            for (int again = 0; again < (round == 2 ? 2 : 1); ++again)
                EXPECT_TRUE(same_glyphs(shape_case(cases[i], true), want[i])) << "case " << i << " round " << round;
        }
    EXPECT_EQ(sh::plans_kept(*f.latin.font._plans), 7u);
    EXPECT_EQ(sh::plans_kept(*f.arabic.font._plans), 4u);
    EXPECT_EQ(sh::plans_kept(*f.devanagari.font._plans), 3u);
    EXPECT_EQ(sh::plans_kept(*f.kannada.font._plans), 2u);
}

TEST(ShapePlans, AFontKeepsAFewPlansAndPlansAgainWhatItLetGo) {
    Loaded_Font f(dejavu_sans);
    const std::string text = "office AVATAR";
    std::vector<Plan_Case> cases;
    for (char a = 'A'; a <= 'Z'; ++a) {
        const char lang[5] = {'X', a, 'Q', ' ', 0};
        cases.push_back({&f.font, text, make_tag("latn"), make_tag(lang), {}, {}});
    }
    cases.push_back({&f.font, text, make_tag("latn"), make_tag("dflt"), {{make_tag("liga"), 0}}, {}});
    const auto want_plain = shape_case(cases[0], false), want_unligated = shape_case(cases.back(), false);
    ASSERT_FALSE(same_glyphs(want_plain, want_unligated));
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_TRUE(same_glyphs(shape_case(c, true), c.features.empty() ? want_plain : want_unligated));
    EXPECT_EQ(sh::plans_kept(*f.font._plans), 16u);
}

TEST(ShapePlans, RequestsWithManyFeaturesArePlannedEachRun) {
    Loaded_Font f(dejavu_sans);
    std::vector<ostel::Feature_Setting> many;
    for (const char* t : {"ss01", "ss02", "ss03", "ss04", "ss05", "ss06", "ss07", "kern", "liga"})
        many.push_back({make_tag(*reinterpret_cast<const char (*)[5]>(t)), 0});
    const Plan_Case c{&f.font, "office AVATAR", make_tag("latn"), make_tag("dflt"), many, {}};
    const auto want = shape_case(c, false);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(same_glyphs(shape_case(c, true), want));
    EXPECT_EQ(sh::plans_kept(*f.font._plans), 0u);
    Plan_Case fewer = c;
    fewer.features.pop_back();
    fewer.features.push_back({make_tag("kern"), 0});  // the same switches, one listed twice
    EXPECT_TRUE(same_glyphs(shape_case(fewer, true), shape_case(fewer, false)));
}

}  // namespace
