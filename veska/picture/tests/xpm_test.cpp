// XPM pictures: header limits, colour values and keys, and pixel rows.
#include <gtest/gtest.h>

#include "veska/picture/image_xpm.hpp"

using namespace veska;

namespace {

std::optional<Image> xpm(const std::string& text) {
    return image_load_xpm({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The colour of a one-pixel picture whose only colour line is `line`.
std::array<int, 4> colour_of(const std::string& line) {
    auto img = xpm("/* XPM */ static char *x[] = {\"1 1 1 1\", \"a " + line + "\", \"a\"};");
    if (!img) return {-1, -1, -1, -1};
    return {img->pixels[0], img->pixels[1], img->pixels[2], img->pixels[3]};
}

}  // namespace

TEST(Xpm, ColourValues) {
    struct Case {
        const char* line;
        std::array<int, 4> want;
    };
    const Case cases[] = {
        {"c None", {0, 0, 0, 0}},
        {"c nOnE", {0, 0, 0, 0}},
        {"c #FFF", {255, 255, 255, 255}},
        {"c #00ff00", {0, 255, 0, 255}},
        {"c #0000FFFF0000", {0, 255, 0, 255}},
        {"c #12345", {0, 0, 0, 255}},
        {"c #ggg", {0, 0, 0, 255}},
        {"c light goldenrod", {0, 0, 0, 255}},
        {"c dark slate gray", {47, 79, 79, 255}},
        {"c grey50", {128, 128, 128, 255}},
        {"c gray101", {0, 0, 0, 255}},
        {"s sym m white c red", {255, 0, 0, 255}},
        {"m black", {0, 0, 0, 255}},
        {"g4 #808080 g #ffffff", {255, 255, 255, 255}},
        {"c c red", {255, 0, 0, 255}},
        {"s only", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(colour_of(c.line), c.want) << c.line;
}

TEST(Xpm, StructureAndLimits) {
    const std::string good =
        "/* XPM */\nstatic char *x[] = {\n\"3 2 2 2\",\n\"aa c red\",\n\"bb c #0000ff\",\n"
        "\"aabbzz\",\n\"bbaaaa\"};\n";
    auto img = xpm(good);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->pixels[3], 255);
    EXPECT_EQ(img->pixels[4 + 2], 255) << "second pixel blue";
    EXPECT_EQ(img->pixels[8 + 3], 0) << "a key missing from the table is transparent";
    // The later of two lines with the same key wins.
    auto twice = xpm("\"1 1 2 1\" \"a c red\" \"a c lime\" \"a\"");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->pixels[1], 255);
    // A string with an escaped quote goes on past it.
    auto quoted = xpm("\"2 1 2 1\" \"\\\" c red\" \"b c blue\" \"\\\"b\"");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->pixels[0], 255);
    EXPECT_EQ(quoted->pixels[6], 255);
    const char* bad[] = {
        "\"3 2 2 2\" \"aa c red\" \"bb c blue\" \"aabbz\" \"bbaaaa\"",  // a row one character short
        "\"1 1 1 9\" \"aaaaaaaaa c red\" \"aaaaaaaaa\"",                // nine characters a pixel
        "\"16385 1 1 1\" \"a c red\" \"a\"",                            // too wide
        "\"1 1 1\" \"a c red\" \"a\"",                                  // three numbers
        "\"1 1 1 1\" /* open \"a c red\" \"a\"",                        // a comment without its end
        "\"1 1 1 1\" \"a c red\" \"a",                                  // a string without its end
        "\"1 2 1 1\" \"a c red\" \"a\"",                                // a row missing
        "\"1x 1 1 1\" \"a c red\" \"a\"",                               // not a number
    };
    for (const char* text : bad) EXPECT_FALSE(xpm(text)) << text;
}
