// The play order: what comes next with up next, repeat and shuffle, and what stepping
// back does to the list, the permutation and the queue.
#include <gtest/gtest.h>

#include <set>

#include "apps/veska_music/player/order.hpp"

namespace veska_music {
namespace {

// Drives a Play_Order through its free functions and checks the current song, the queue, the
// history and the positions between steps. order_play sets the list and the current song;
// order_next, order_back and the up-next calls then change that same object. Checks inside a test
// therefore build on the steps before them, and moving one changes what the later ones see.
const std::vector<std::string> abc = {"a", "b", "c"};

// The paths order_next walks through from the start, at most `n`.
std::vector<std::string> walk(Play_Order& o, int n) {
    // The current song goes in first, so `n` steps give up to n + 1 entries: six steps from "b"
    // with Repeat::All give the seven paths in the table below.
    std::vector<std::string> out{o.current};
    for (int i = 0; i < n; ++i) {
        std::string p = order_next(o);
        // An empty path means the order has ended, which is how the Off and One cases stop before
        // `n` steps.
        if (p.empty()) break;
        out.push_back(p);
    }
    return out;
}

TEST(MusicOrder, WalksTheListByRepeatMode) {
    struct Case {
        Repeat repeat;
        std::int64_t start;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {Repeat::Off, 0, {"a", "b", "c"}},
        {Repeat::One, 1, {"b", "c"}},  // One loops in the player; the order ends as with Off
        {Repeat::All, 1, {"b", "c", "a", "b", "c", "a", "b"}},
        {Repeat::Off, 99, {"c"}},  // past the end: the last song
        {Repeat::Off, -5, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Play_Order o;
        o.repeat = c.repeat;
        // A start outside the list is brought to its nearest end: 99 plays index 2 and -5 plays
        // index 0.
        order_play(o, abc, c.start);
        EXPECT_EQ(walk(o, 6), c.want) << "repeat " << int(c.repeat) << " from " << c.start;
    }
    Play_Order o;
    order_play(o, abc, 2);
    // Copied before the step that fails, to show that order_next at the end leaves the history as
    // it was.
    const auto history = o.history;
    EXPECT_EQ(order_next(o), "") << "nothing after the last song";
    EXPECT_EQ(o.current, "c");
    EXPECT_EQ(o.history, history) << "and nothing changed";
    order_play(o, {}, 1);
    EXPECT_EQ(o.current, "c") << "an empty list keeps the current song";
    EXPECT_EQ(o.pos, 0);
}

TEST(MusicOrder, UpNextPlaysFirstThenTheListGoesOnWhereItWas) {
    Play_Order o;
    order_play(o, abc, 0);
    const std::vector<std::string> x = {"x"}, more = {"p", "q", "r"};
    order_add_next(o, x);
    order_add_next(o, more);
    // A group goes in ahead of what already waits but keeps its own order, so p, q, r stand before
    // x.
    EXPECT_EQ(o.up_next, (std::vector<std::string>{"p", "q", "r", "x"}));
    order_add_last(o, std::vector<std::string>{"z"});
    EXPECT_EQ(o.up_next.back(), "z");
    EXPECT_EQ(order_peek(o), "p");
    // The five waiting songs play first and then b, because playing from the queue leaves the list
    // position at a.
    EXPECT_EQ(walk(o, 10), (std::vector<std::string>{"a", "p", "q", "r", "x", "z", "b", "c"}));

    Play_Order m;
    m.up_next = {"0", "1", "2", "3"};
    // `to` is the song's index after the move: taking "0" out leaves 1, 2, 3, and putting it in at
    // index 2 gives 1, 2, 0, 3.
    order_up_next_move(m, 0, 2);
    EXPECT_EQ(m.up_next, (std::vector<std::string>{"1", "2", "0", "3"}));
    order_up_next_move(m, 3, 0);
    EXPECT_EQ(m.up_next, (std::vector<std::string>{"3", "1", "2", "0"}));
    for (auto [from, to] : {std::pair{1, 1}, {-1, 0}, {0, 4}, {4, 0}}) order_up_next_move(m, from, to);
    EXPECT_EQ(m.up_next, (std::vector<std::string>{"3", "1", "2", "0"})) << "same or outside indices change nothing";
    // Index 7 is past the four entries and is ignored; index 1 then takes out "1".
    order_up_next_remove(m, 7);
    order_up_next_remove(m, 1);
    EXPECT_EQ(m.up_next, (std::vector<std::string>{"3", "2", "0"}));
}

TEST(MusicOrder, ShuffleKeepsTheCurrentSongFirstAndWrapsWithoutReshuffling) {
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back("s" + std::to_string(i));
    std::set<std::vector<std::int64_t>> seen;
    for (int run = 0; run < 5; ++run) {
        Play_Order o;
        o.shuffle = true;
        o.repeat = Repeat::All;
        order_play(o, many, 7);
        ASSERT_EQ(o.perm.size(), many.size());
        EXPECT_EQ(o.perm[0], 7);
        EXPECT_EQ(o.current, "s7");
        // perm holds indices into the list, so the song after the first is the one that perm[1]
        // points at.
        EXPECT_EQ(order_peek(o), many[static_cast<std::size_t>(o.perm[1])]);
        const auto perm = o.perm;
        std::set<std::string> played;
        // The first pass takes the current song without stepping, so 29 calls of order_next
        // follow; 30 different paths then mean no song came twice.
        for (int i = 0; i < 30; ++i) played.insert(i ? order_next(o) : o.current);
        EXPECT_EQ(played.size(), 30u) << "every song once per round";
        EXPECT_EQ(order_next(o), "s7") << "the round starts again at perm[0]";
        EXPECT_EQ(o.perm, perm);
        seen.insert(perm);
    }
    EXPECT_GT(seen.size(), 1u) << "each shuffle differs";
}

TEST(MusicOrder, TheHistoryKeepsTwoHundred) {
    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i) many.push_back(std::to_string(i));
    Play_Order o;
    order_play(o, many, 0);
    while (!order_next(o).empty()) {
    }
    // 249 steps succeed and record the songs left behind, "0" to "248"; the last step fails and
    // records nothing. Dropping the oldest 49 leaves 200, starting at "49".
    EXPECT_EQ(o.history.size(), history_cap);
    EXPECT_EQ(o.history.front(), "49");
    EXPECT_EQ(o.history.back(), "248");
}

TEST(MusicOrder, SteppingBackFollowsTheListAndRequeuesUpNext) {
    Play_Order o;
    order_play(o, abc, 0);
    order_next(o);  // b
    order_add_next(o, std::vector<std::string>{"x"});
    order_next(o);  // x, from up next
    EXPECT_TRUE(o.from_up_next);
    EXPECT_EQ(order_back(o), "b");
    EXPECT_EQ(o.current, "b");
    EXPECT_EQ(o.up_next, std::vector<std::string>{"x"}) << "the up-next song waits again";
    EXPECT_EQ(order_peek(o), "x");
    // With x still waiting, the peek below would return it instead of the list's own next song.
    order_up_next_clear(o);
    EXPECT_EQ(order_back(o), "a");
    EXPECT_EQ(o.pos, 0) << "the list position follows";
    EXPECT_EQ(order_peek(o), "b");
    EXPECT_EQ(order_back(o), "") << "an empty history";

    Play_Order s;
    s.shuffle = true;
    order_play(s, abc, 1);
    const std::string second = order_next(s);
    EXPECT_EQ(order_back(s), "b");
    // perm_pos counts along the permutation, where b stands first, while pos is b's index in abc,
    // hence 0 and 1.
    EXPECT_EQ(s.perm_pos, 0);
    EXPECT_EQ(s.pos, 1);
    EXPECT_EQ(order_peek(s), second);
}

}  // namespace
}  // namespace veska_music
