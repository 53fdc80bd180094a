// The natural order of names, as comic pages and a folder's videos are sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/files/natural.hpp"

using files::natural_less;

TEST(NaturalOrder, NumbersCompareByValue) {
    struct Case {
        std::string a, b;
        int order;  // -1 a first, 0 equal, 1 b first
    };
    // Both numbers have 25 digits, more than 64 bits can hold, and differ in the last one only.
    // Converting them to an integer would overflow, so the digits themselves have to decide.
    const std::string long_a = "p" + std::string(24, '9') + "8", long_b = "p" + std::string(24, '9') + "9";
    const Case cases[] = {
        {"page2.jpg", "page10.jpg", -1},
        {"Page10", "page10", 0},
        {"p007", "p7", 0},
        {"p007", "p8", -1},
        {"a", "a1", -1},
        {"chapter1/page9", "chapter2/page1", -1},
        {long_a, long_b, -1},
        {"p" + std::string(25, '1'), "p" + std::string(24, '9'), 1},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", -1},  // an accented capital is not its small letter
        {"img_", "img1", 1},                             // '_' (0x5f) after '1' (0x31)
        {"x00", "x0", 0},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        // Asked both ways round: for an order of 0 both answers must be false, as a sort requires
        // of names it counts as equal.
        EXPECT_EQ(natural_less(c.a, c.b), c.order < 0) << c.a << " < " << c.b;
        EXPECT_EQ(natural_less(c.b, c.a), c.order > 0) << c.b << " < " << c.a;
    }
}

TEST(NaturalOrder, SortsAScannersPages) {
    std::vector<std::string> pages = {"Vol2/p1.png", "vol1/p10.png", "vol1/p9.png", "vol1/P007.png",
                                      "vol1/p2.png", "cover.jpg",    "vol1/p1.png"};
    // By plain bytes "Vol2" would come first, as capitals precede small letters. Here "P007"
    // counts as 7 and lands between 2 and 9. No two names are equal, so the result is unique.
    std::ranges::sort(pages, natural_less);
    const std::vector<std::string> want = {"cover.jpg",   "vol1/p1.png",  "vol1/p2.png", "vol1/P007.png",
                                           "vol1/p9.png", "vol1/p10.png", "Vol2/p1.png"};
    EXPECT_EQ(pages, want);
}
