// Closing gaps between output boxes.
#include "comp/wm/gaps.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace comp;

// Checks that boxes touch only along a shared edge, and that close_gaps moves groups of boxes up
// to the anchor's group without moving the anchor.
TEST(CompGaps, OutputsArePulledTogether) {
    EXPECT_TRUE(boxes_touch({0, 0, 10, 10}, {10, 0, 10, 10})) << "a shared edge";
    EXPECT_FALSE(boxes_touch({0, 0, 10, 10}, {10, 10, 10, 10})) << "a corner only";
    EXPECT_FALSE(boxes_touch({0, 0, 10, 10}, {11, 0, 10, 10}));

    struct Case {
        const char* what;
        std::vector<Box> boxes, want;
        // `anchor` is the index of the box that stays; `moved` is how many boxes change place, so
        // a group of two shifted together counts 2.
        int anchor, moved;
    };
    const std::vector<Case> cases = {
        {"a 200-pixel gap to the right", {{0, 0, 1920, 1080}, {2120, 0, 1920, 1080}},
         {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 0, 1},
        {"the middle of three vanished", {{0, 0, 1920, 1080}, {3840, 0, 1280, 1024}},
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 0, 1},
        {"diagonal: moved beside the anchor", {{0, 0, 1920, 1080}, {1920, 1080, 1920, 1080}},
         {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 0, 1},
        {"below with a gap", {{0, 0, 1920, 1080}, {0, 1300, 1920, 1080}},
         {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}}, 0, 1},
        {"a group of two moves as one", {{0, 0, 100, 100}, {300, 0, 100, 100}, {400, 0, 100, 100}},
         {{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}}, 0, 2},
        {"already touching", {{0, 0, 100, 100}, {100, 0, 100, 100}}, {{0, 0, 100, 100}, {100, 0, 100, 100}}, 0, 0},
        {"the anchor stays, the other comes", {{500, 0, 100, 100}, {0, 0, 100, 100}},
         {{500, 0, 100, 100}, {400, 0, 100, 100}}, 0, 1},
    };
    for (const Case& c : cases) {
        // close_gaps works in place, so each case runs on a copy.
        std::vector<Box> b = c.boxes;
        // Room for one flag per box; no case has more than three. Only the returned count and the
        // boxes are compared.
        bool moved[16];
        EXPECT_EQ(close_gaps(b, c.anchor, moved), c.moved) << c.what;
        EXPECT_EQ(b, c.want) << c.what;
    }
}
