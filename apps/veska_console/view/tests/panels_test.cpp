// The find bar's count, the settings panel's font families and scrollback choice.
#include <gtest/gtest.h>

#include "apps/veska_console/core/tests/rig.hpp"
#include "apps/veska_console/view/view.hpp"

using namespace veska_console;
using veska_console_test::Rig;

// The matches are put in by hand, so no search runs and the text depends only on the query, the
// match list and the current match.
TEST(Panels, FindCount) {
    Rig r;
    r.open({"sleep", "20"});
    Tab& t = *r.s.tabs[0];
    EXPECT_EQ(find_count_text(r.s), "") << "no query";
    veska::text_set(r.s.find_text, "x");
    EXPECT_EQ(find_count_text(r.s), "No matches");
    for (int i = 0; i < 12; ++i) t.matches.push_back({i, 0});
    // The match index counts from zero, so 2 reads as "3 of 12".
    t.match = 2;
    EXPECT_EQ(find_count_text(r.s), "3 of 12");
}

TEST(Panels, ScrollbackChoice) {
    // Lengths between two choices fall to the lower one: 4999 gives 0 and 5000 gives 1. Below the
    // first choice the index stays 0, and above the last it stays 4.
    struct Case {
        int lines, index;
    } cases[] = {{20000, 2}, {4999, 0}, {200, 0}, {100000, 4}, {1000000, 4}, {5000, 1}, {50000, 3}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(scrollback_choice(c.lines), c.index) << c.lines;
}

TEST(Panels, FixedPitchFamilies) {
    veska::Font_Index index;
    auto add = [&](const char* name, std::initializer_list<bool> fixed) {
        auto& faces = index.families[std::pmr::string(name)];
        for (bool f : fixed) {
            veska::Font_Face_File face;
            face.fixed = f;
            faces.push_back(face);
        }
    };
    add("JetBrains Mono", {true, true});
    add("Hack", {true, true, true});
    add("Fira Code", {true});
    add("DejaVu Sans", {false});
    // One face that is not fixed-pitch keeps the whole family out.
    add("Mostly Mono", {true, false});
    EXPECT_EQ(mono_families(index), std::vector<std::string>{""}) << "an index not yet built";
    index.built = true;
    // JetBrains Mono is left out although its faces are all fixed, because the empty entry stands
    // for it.
    std::vector<std::string> want = {"", "Fira Code", "Hack"};
    EXPECT_EQ(mono_families(index), want);
    State s;
    s.families = want;
    struct Case {
        const char* font;
        int index;
    } cases[] = {{"Hack", 2}, {"", 0}, {"Not Installed", 0}, {"Fira Code", 1}};
    for (const Case& c : cases) {
        s.conf.font = c.font;
        EXPECT_EQ(family_choice(s), c.index) << c.font;
    }
}
