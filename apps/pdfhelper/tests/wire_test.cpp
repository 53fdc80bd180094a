// The request framing and the readers of request fields.
#include <gtest/gtest.h>

#include <sodium.h>

#include "apps/pdfhelper/wire.hpp"

using namespace pdfhelper;

namespace {

// Encodes with the base64 variant that read_picture decodes. The reported length counts a
// terminating zero, which must go because read_picture compares text lengths exactly.
std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

}  // namespace

// Ten pieces go in. The empty one between two adjacent TABs counts as a field, so the eighth is
// "g", and "h" and "i" are dropped.
TEST(Framing, SplitsAtTabsAndKeepsEightFields) {
    Request r = split_request("a\tb\t\tc\td\te\tf\tg\th\ti");
    ASSERT_EQ(r.n, 8);
    EXPECT_EQ(r.field[0], "a");
    EXPECT_EQ(r.field[2], "");
    EXPECT_EQ(r.field[7], "g");
    Request empty = split_request("");
    EXPECT_EQ(empty.n, 1);
    EXPECT_EQ(empty.field[0], "");
    Request trailing = split_request("open\t/x\t");
    EXPECT_EQ(trailing.n, 3);
    EXPECT_EQ(trailing.field[2], "");
}

TEST(Framing, Unescapes) {
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"a\\tb", "a\tb"}, {"a\\nb", "a\nb"}, {"\\\\t", "\\t"}, {"end\\", "end\\"}, {"\\x", "x"}, {"\\\\\\", "\\\\"},
    };
    // A backslash and the character after it are used up together, so two backslashes and a t give
    // a backslash and a plain t, not a TAB. Of three backslashes, the last has no partner and
    // stays.
    for (const Case& c : cases) EXPECT_EQ(unescape(c.in), c.out) << c.in;
    for (std::string_view text : {"a\tb\nc\\d", "\\", "\\t", ""}) EXPECT_EQ(unescape(escape(text)), text);
}

TEST(Framing, AnswerFields) {
    std::string cleaned, escaped;
    append_cleaned(cleaned, "a\tb\nc\rd");
    EXPECT_EQ(cleaned, "a b c d");
    // CR LF must come out as one escaped line feed, not two, while the lone CR after d gets one of
    // its own.
    append_escaped(escaped, "a\\b\tc\r\nd\re\nf");
    EXPECT_EQ(escaped, "a\\\\b\\tc\\nd\\ne\\nf");
    std::string none;
    append_cleaned(none, nullptr);
    append_escaped(none, nullptr);
    EXPECT_EQ(none, "");
    auto h = answer_header(Status::Not_Found, 0x01020304);
    EXPECT_EQ(h, (std::array<std::uint8_t, 8>{5, 0, 0, 0, 4, 3, 2, 1}));
}

TEST(Readers, Numbers) {
    EXPECT_EQ(read_whole("12"), 12);
    // The eleven-digit text is refused here, whereas read_int below saturates on the same text.
    for (std::string_view bad : {"", "1x", " 1", "-1", "+1", "99999999999"}) EXPECT_FALSE(read_whole(bad)) << bad;
    EXPECT_EQ(read_int(" 42px"), 42);
    EXPECT_EQ(read_int("-7"), -7);
    EXPECT_EQ(read_int("x"), 0);
    EXPECT_EQ(read_int("99999999999"), 2147483647);
    EXPECT_DOUBLE_EQ(read_real("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(read_real(" 2e1x"), 20);
    EXPECT_DOUBLE_EQ(read_real("abc"), 0);
}

TEST(Readers, Boxes) {
    auto b = read_box("1,2.5,-3, 4");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->x0, 1);
    EXPECT_EQ(b->y0, 2.5);
    EXPECT_EQ(b->x1, -3);
    EXPECT_EQ(b->y1, 4);
    // A blank may stand before a number but not before a comma. The texts nan and inf do parse as
    // reals and fall to the finite check, while 1e999 already fails as out of range.
    for (std::string_view bad : {"1,2,3", "1 ,2,3,4", "a,2,3,4", "1,2,3,nan", "1,2,3,inf", "1,2,3,1e999", ""})
        EXPECT_FALSE(read_box(bad)) << bad;
    EXPECT_EQ(read_boxes("0,0,1,1;2,2,3,3").size(), 2u);
    // A second box that does not parse ends the list, even when a good one follows.
    EXPECT_EQ(read_boxes("0,0,1,1;x;2,2,3,3").size(), 1u);
    EXPECT_EQ(read_boxes("0,0,1,1 ;2,2,3,3").size(), 1u);
    EXPECT_TRUE(read_boxes("x").empty());
}

TEST(Readers, Colours) {
    struct Case {
        std::string_view text;
        std::uint16_t r, g, b;
    } cases[] = {
        {"ff8000", 0xffff, 0x8080, 0}, {"0x0000ff", 0, 0, 0xffff}, {"", 0, 0, 0}, {"zz", 0, 0, 0}, {"12", 0, 0, 0x1212},
    };
    // Short text fills from the low end, so "12" sets only blue: 0x12 × 257 = 0x1212.
    for (const Case& c : cases) {
        Colour16 got = read_colour(c.text);
        EXPECT_EQ(got.red, c.r) << c.text;
        EXPECT_EQ(got.green, c.g) << c.text;
        EXPECT_EQ(got.blue, c.b) << c.text;
    }
}

TEST(Readers, Pictures) {
    // Two pixels: opaque red, and half-transparent white (premultiplied to half grey).
    const std::string rgba("\xff\x00\x00\xff\xff\xff\xff\x80", 8);
    auto pic = read_picture("2,1," + base64(rgba));
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 2);
    EXPECT_EQ(pic->height, 1);
    EXPECT_EQ(pic->argb[0], 0xffff0000u);
    // Each colour byte is 255 × 128 / 255 = 128, the same as the alpha byte.
    EXPECT_EQ(pic->argb[1], 0x80808080u);
    const std::string good = base64(rgba);
    // Only the text with "@" has well-formed sides and the right length, so it alone reaches the
    // base64 decoder; the others fail on a side, a comma or the length.
    for (std::string bad : {"2,1" + good, "2," + good, "0,1," + good, "4097,1," + good, "1,1," + good,
                            "2,1," + good.substr(1), "2,1,@" + good.substr(1), "2,1," + good + "=", "2x,1," + good})
        EXPECT_FALSE(read_picture(bad)) << bad;
}

TEST(Readers, Choices) {
    struct Case {
        std::string_view text;
        std::vector<int> picked;
    } cases[] = {
        {"0,2", {0, 2}}, {"7", {}}, {"1;2", {1}}, {"", {}}, {"3,-1,1", {3, 1}}, {"2,,3", {2}}, {" 1, 2", {1, 2}},
    };
    // With four items, 7 and -1 are skipped without ending the list, while a semicolon or an empty
    // place between commas ends it.
    for (const Case& c : cases) EXPECT_EQ(read_choices(c.text, 4), c.picked) << c.text;
}
