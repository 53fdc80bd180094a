// Which X windows keep their place in the X server's stacking when it is put into a new order.
#include "comp/protocols/stack_plan.hpp"

#include <gtest/gtest.h>

namespace stack_plan_test {

using comp::stack_kept;
constexpr std::size_t fresh = comp::stack_place_new;

TEST(CompStackPlan, OnlyTheWindowsOutOfTheLongestRunInOrderMove) {
    struct Case {
        const char* what;
        std::vector<std::size_t> was;  // the new order's windows' places in the old one
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"unchanged", {0, 1, 2, 3}, {true, true, true, true}},
        {"the bottom one raised", {1, 2, 3, 0}, {true, true, true, false}},
        {"the top one lowered", {3, 0, 1, 2}, {false, true, true, true}},
        {"one from the middle raised", {0, 2, 3, 1}, {true, true, true, false}},
        {"a new window on top", {0, 1, 2, fresh}, {true, true, true, false}},
        {"a new window between, one gone", {0, fresh, 2}, {true, false, true}},
        {"two swapped", {1, 0, 2, 3}, {false, true, true, true}},
        {"all new", {fresh, fresh}, {false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(stack_kept(c.was), c.kept) << c.what;
}

// Reversed, one window keeps its place and every other one moves, once.
TEST(CompStackPlan, AReversedStackKeepsOne) {
    std::vector<std::size_t> was;
    for (std::size_t i = 0; i < 1000; ++i) was.push_back(999 - i);
    const std::vector<bool> kept = stack_kept(was);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), true), 1);
}

}  // namespace stack_plan_test
