// The Search place through update: the settle after typing, superseded answers, filters
// that search at once, and the roots it searches below and returns to.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_files/search/search.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::place_test {
namespace {

namespace fs = std::filesystem;
using testing::put;

// Sets only the text. No Search_Changed is sent, so a test decides itself when update hears of the
// typing.
void type(State& s, std::string_view text) {
    veska::text_set(s.win->search_text, text);
}

// Opens a window on a fresh folder of three files and turns it into the search place. The member
// order matters: root reads t, and s is built from root. The destructor order then keeps the
// folder until the state is gone.
struct Place {
    testkit::Temp_Dir t{"files-search"};
    std::string root = t.path.string();
    State s = testing::state_for({root});
    Place() {
        put(root + "/red.txt");
        put(root + "/ready.md");
        put(root + "/blue.txt");
        testing::settle(s, start(s));
        testing::settle(s, update(s, Msg(msg::Search_Toggle{})));
    }
};

TEST(Search_Place, TypingSearchesOnce200msAfterTheLastKey) {
    Place p;
    State& s = p.s;
    ASSERT_EQ(s.win->path, "search://");
    EXPECT_EQ(s.win->search_root, p.root);
    std::vector<Msg> pending;
    // The three delayed messages are kept instead of delivered, so all of them are outstanding at
    // once, as they are when the keys come faster than 200 ms.
    for (std::string_view typed : {"r", "re", "red"}) {
        type(s, typed);
        auto ran = testing::run(update(s, Msg(msg::Search_Changed{})));
        ASSERT_EQ(ran.delays.size(), 1u);
        EXPECT_EQ(ran.delays[0].ms, 200);
        EXPECT_EQ(ran.jobs, 0);
        EXPECT_TRUE(s.win->searching);
        pending.push_back(std::move(ran.delays[0].msg));
    }
    int jobs = 0;
    // The text is already "red" when the first message arrives, so only the generation can tell
    // the outdated starts from the current one.
    for (Msg& m : pending) jobs += testing::settle(s, update(s, std::move(m))).jobs;
    EXPECT_EQ(jobs, 1) << "the two earlier starts carry older generations";
    EXPECT_FALSE(s.win->searching);
    // Both names match r, e, d in order. red.txt gets 7 + 5 + 5 and 20 for its length, 37 in all;
    // in ready.md the d is not adjacent, which gives 7 + 5 + 1 + 19 = 32.
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"red.txt", "ready.md"})) << "best score first";
    EXPECT_EQ(s.win->entries[std::size_t(s.win->rows[0])].target, p.root + "/red.txt");

    // Blank text counts as no query: nothing is scheduled, the search job is cancelled by its tag
    // and the rows go at once.
    type(s, "  ");
    auto cleared = testing::run(update(s, Msg(msg::Search_Changed{})));
    EXPECT_TRUE(cleared.delays.empty());
    EXPECT_EQ(cleared.cancels, std::vector<std::uint64_t>{job_tag(s.win->id, Job_Kind::Search)});
    EXPECT_TRUE(testing::row_names(s).empty());
}

TEST(Search_Place, AnAnswerOfAReplacedSearchIsDropped) {
    Place p;
    State& s = p.s;
    type(s, "blue");
    // Read before the kind changes, because the forged answer below must carry the number that was
    // current until then.
    const std::int64_t old_gen = s.win->search_seq;
    // A kind chosen while the first search runs: it is cancelled and another starts at once.
    auto ran = testing::run(update(s, Msg(msg::Search_Set_Kind{9})));
    EXPECT_EQ(s.win->search_kind, 7) << "clamped";
    EXPECT_EQ(ran.jobs, 1);
    EXPECT_EQ(ran.cancels.front(), job_tag(s.win->id, Job_Kind::Search));
    EXPECT_TRUE(ran.delays.empty());
    std::vector<File_Entry> stale(1);
    stale[0].name = "stale";
    testing::run(update(s, Msg(msg::Search_Done{old_gen, std::move(stale), false, s.win->id})));
    EXPECT_TRUE(testing::row_names(s).empty());
    // The real answer of the new search comes last. It is empty because kind 7 does not take .txt
    // files, while the name alone would match.
    for (Msg& m : ran.posted) testing::settle(s, update(s, std::move(m)));
    EXPECT_TRUE(testing::row_names(s).empty()) << "blue.txt is no code";

    EXPECT_EQ(testing::run(update(s, Msg(msg::Search_Mode{false}))).jobs, 0) << "the mode already set";
    testing::settle(s, update(s, Msg(msg::Search_Set_Kind{0})));
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"blue.txt"});
    // Enter searches at once, whatever the generation.
    put(p.root + "/blueberry");
    testing::settle(s, update(s, Msg(msg::Search_Go{-1, s.win->id})));
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"blue.txt", "blueberry"}));
}

TEST(Search_Place, RootsComeFromTheFolderShownAndLeavingReturnsThere) {
    Place p;
    State& s = p.s;
    testing::settle(s, update(s, Msg(msg::Search_Leave{})));
    EXPECT_EQ(s.win->path, p.root);
    testing::settle(s, update(s, Msg(msg::Nav_To{"recent://"})));
    testing::settle(s, update(s, Msg(msg::Search_Toggle{})));
    EXPECT_EQ(s.win->search_root, p.root) << "from a virtual place: the previous root";
    // Only the folder goes; the window still holds its path as the search root, and leaving has to
    // notice that it no longer exists.
    fs::remove_all(p.root);
    testing::settle(s, update(s, Msg(msg::Search_Leave{})));
    EXPECT_EQ(s.win->path, s.home) << "a root that is gone sends the window home";
    testing::settle(s, update(s, Msg(msg::Nav_To{"recent://"})));
    testing::settle(s, update(s, Msg(msg::Search_Toggle{})));
    EXPECT_EQ(s.win->search_root, s.home);
}

TEST(Search_Place, FilterChoicesMakeTheRequestsBounds) {
    constexpr std::int64_t now = 2'000'000'000'000'000'000;
    // Times are in nanoseconds: 86,400 seconds times 10^9.
    constexpr std::int64_t day = 86'400'000'000'000;
    EXPECT_EQ(search_filter(0, 1, 0, now).after, now - day);
    EXPECT_EQ(search_filter(0, 4, 0, now).after, now - 365 * day);
    EXPECT_EQ(search_filter(0, 0, 0, now).after, 0);
    EXPECT_EQ(search_filter(0, 0, 1, now).max_size, 102400);
    EXPECT_EQ(search_filter(0, 0, 3, now).max_size, 104857600);
    // Size choice 4 turns the largest bound of choice 3 into a minimum, and a max_size of 0 means
    // no upper limit. Both bounds are inclusive, so a file of exactly 104857600 bytes fits either
    // choice.
    const Search_Filter over = search_filter(2, 0, 4, now);
    EXPECT_EQ(over.min_size, 104857600);
    EXPECT_EQ(over.max_size, 0);
    EXPECT_EQ(over.kind, 2);
}

}  // namespace
}  // namespace veska_files::place_test
