// The readers of the helper's answers, each taking bytes a hostile helper could send.
#include <gtest/gtest.h>

#include <cstring>

#include "apps/veska_documents/doc/doc.hpp"
#include "testkit/fuzz.hpp"

using namespace veska_documents;

namespace {

// Writes the lowest byte first, the order u32le reads. 100 comes out as the bytes 64 00 00 00 in
// hex.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
// Sends the float's bit pattern, not its rounded value: 1.0f is 0x3F800000 and goes out as 00 00
// 80 3f. memcpy is the defined way to get at those bits; a pointer cast would break the aliasing
// rules.
void putf(std::string& out, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(out, u);
}
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The pixel bytes are counted apart from the header, so a case can promise one size and send
// another. An honest 100 by 50 body needs 100 * 50 * 4 = 20000 of them.
std::string render_body(std::uint32_t w, std::uint32_t h, std::size_t pixel_bytes) {
    std::string b;
    put32(b, w);
    put32(b, h);
    b.append(pixel_bytes, '\x7f');
    return b;
}

// The length word is true here, but the letter count and the number of boxes are free to disagree.
// Box i runs from x = i to i + 0.5 and from y = 1 to 2, so a box's left edge tells which one it
// is.
std::string text_body(std::string_view text, std::uint32_t count, int boxes) {
    std::string b;
    put32(b, std::uint32_t(text.size()));
    b += text;
    put32(b, count);
    for (int i = 0; i < boxes; ++i)
        for (float v : {float(i), 1.0f, float(i) + 0.5f, 2.0f}) putf(b, v);
    return b;
}

}  // namespace

TEST(Readers, APictureIsTakenOnlyWhenItIsExactlyTheSizeAsked) {
    struct Case {
        const char* what;
        std::string body;
        int w, h;
        bool ok;
    };
    // In "another height" the pixel bytes suit the 51 rows asked for, yet the header says 50, so a
    // reader that checked the byte count alone would fail. "no header" is one byte short of the
    // two size words. "zero size" agrees with itself throughout and must still be refused.
    const Case cases[] = {
        {"exact", render_body(100, 50, 100 * 50 * 4), 100, 50, true},
        {"one byte short", render_body(100, 50, 100 * 50 * 4 - 1), 100, 50, false},
        {"one byte long", render_body(100, 50, 100 * 50 * 4 + 1), 100, 50, false},
        {"another height", render_body(100, 50, 100 * 51 * 4), 100, 51, false},
        {"no header", std::string(7, '\0'), 1, 1, false},
        {"huge header, little body", render_body(0xFFFFFFFF, 0xFFFFFFFF, 16), 65535, 65535, false},
        {"zero size", render_body(0, 0, 0), 0, 0, false},
    };
    for (const Case& c : cases) {
        auto img = picture_of(bytes(c.body), c.w, c.h);
        EXPECT_EQ(img.has_value(), c.ok) << c.what;
        if (img) {
            EXPECT_EQ(img->width, c.w);
            EXPECT_EQ(img->height, c.h);
            EXPECT_EQ(img->pixels.size(), std::size_t(c.w) * std::size_t(c.h) * 4);
        }
    }
}

TEST(Readers, TextLettersAndBoxesNeverPassTheBodyOrEachOther) {
    // a and é: three bytes, letters at 0 and 1; a third box finds the text's end.
    Page_Text t = parse_text(bytes(text_body("a\xc3\xa9", 3, 3)));
    EXPECT_EQ(t.text, "a\xc3\xa9");
    EXPECT_EQ(t.at, (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(t.boxes.size(), 3u);
    // Box 1 was written with its left edge at 1, which shows that the boxes are read in order and
    // at the right offset after a three-byte text.
    EXPECT_EQ(t.boxes[1][0], 1.0f);
    // The count says 5 but no box follows: text, and no letters.
    Page_Text none = parse_text(bytes(text_body("hello", 5, 0)));
    EXPECT_EQ(none.text, "hello");
    EXPECT_TRUE(none.at.empty());
    EXPECT_TRUE(none.boxes.empty());
    // A count that differs from the boxes sent: the smaller one.
    Page_Text fewer = parse_text(bytes(text_body("abc", 2, 3)));
    EXPECT_EQ(fewer.boxes.size(), 2u);
    Page_Text more = parse_text(bytes(text_body("abc", 9, 2)));
    // The reverse of the case before: the count promises nine letters and the body holds two
    // boxes, so the boxes set the limit and the offsets stop with them.
    EXPECT_EQ(more.boxes.size(), 2u);
    EXPECT_EQ(more.at.size(), 2u);
    // One byte short of its own count word: nothing.
    std::string cut = text_body("abc", 0, 0);
    // The whole body is 4 + 3 + 4 = 11 bytes. Without the last one the text is still complete, but
    // the answer is refused as a whole rather than read in part.
    cut.pop_back();
    EXPECT_TRUE(parse_text(bytes(cut)).text.empty());
    // A length past the body.
    std::string lying;
    put32(lying, 0xFFFFFFF0u);
    lying += "abc";
    EXPECT_TRUE(parse_text(bytes(lying)).text.empty());
    // Bytes that start no letter are letters of one byte each.
    Page_Text bad = parse_text(bytes(text_body("\xff\xc3", 2, 2)));
    // 0xff can start no UTF-8 letter. 0xc3 starts one of two bytes, but the text ends there, so it
    // too counts as a single byte and nothing past the end is looked at.
    EXPECT_EQ(bad.at, (std::vector<std::int32_t>{0, 1}));
}

TEST(Readers, TheOpenAnswerAndTheOutline) {
    // Mixed line ends and spaces around a value must not matter. Page sides below 1 or unreadable
    // become 1, so "page 0 -5" and "page x y" keep their places as 1 by 1 pages and later page
    // numbers do not shift.
    Open_Facts f = parse_open(
        "pages 3\r\ntitle   A title \nauthor Someone\noutline 1\nsignatures 2\npage 400 300\npage 0 -5\npage x y\n");
    EXPECT_EQ(f.title, "A title");
    EXPECT_EQ(f.author, "Someone");
    EXPECT_EQ(f.signatures, 2);
    ASSERT_EQ(f.pages.size(), 3u);
    EXPECT_EQ(f.pages[0], (std::array<float, 2>{400, 300}));
    EXPECT_EQ(f.pages[1], (std::array<float, 2>{1, 1}));
    EXPECT_EQ(f.pages[2], (std::array<float, 2>{1, 1}));
    EXPECT_TRUE(parse_open("pages 0\ntitle x\n").pages.empty());

    // Four lines give three entries, because the third has no title field and is dropped. With
    // three pages the last index is 2, so a target of 3 becomes -1 while its entry stays in the
    // outline.
    auto o = parse_outline("0\t1\t50.00\t First \n1\t3\t0\tPast the end\n0\t2\t0\n2\t-1\t0\tAddress\n", 3);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].title, "First");
    EXPECT_EQ(o[0].page, 1);
    EXPECT_EQ(o[0].y, 50.0f);
    EXPECT_EQ(o[1].page, -1);
    EXPECT_EQ(o[2].page, -1);
    EXPECT_EQ(o[2].depth, 2);
}

TEST(Readers, NoPictureIsAskedWiderOrTallerThan8192) {
    struct Case {
        int w, h, cw, ch;
    };
    // Both sides shrink by the same factor and round down: 8193 by 100 gives 100 * 8192 / 8193 =
    // 99.99, so 99. For 1 by 1000000 the width would fall to 0 and is held at 1.
    const Case cases[] = {{20000, 10000, 8192, 4096}, {8193, 100, 8192, 99}, {8192, 8192, 8192, 8192},
                          {100, 200000, 4, 8192},     {1, 1000000, 1, 8192}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        const auto got = capped_size(c.w, c.h);
        EXPECT_EQ(got, (std::array<int, 2>{c.cw, c.ch})) << c.w << "x" << c.h;
    }
    // The uneven steps sample sizes on both sides of 8192 without trying every pair.
    for (int w = 1; w < 40000; w += 997)
        for (int h = 1; h < 40000; h += 1009) {
            const auto [cw, ch] = capped_size(w, h);
            ASSERT_TRUE(cw >= 1 && ch >= 1 && cw <= 8192 && ch <= 8192) << w << "x" << h;
        }
}

namespace {

// Byte 4 is read below, so shorter inputs leave first.
void read_picture(std::span<const std::uint8_t> in) {
    if (in.size() < 8) return;
    // The size asked comes from the input's own header, so its pictures get through too.
    const int w = int(in[0] % 64) + 1, h = int(in[4] % 64) + 1;
    (void)picture_of(in, w, h);
}
// The result is dropped: the fuzz readers check no values, just that reading ends and stays within
// the heap limit.
void read_text(std::span<const std::uint8_t> in) { (void)parse_text(in); }
// The same bytes go to both line readers. Five is the page count that the outline's targets are
// checked against.
void read_open(std::span<const std::uint8_t> in) {
    const std::string_view s(reinterpret_cast<const char*>(in.data()), in.size());
    (void)parse_open(s);
    (void)parse_outline(s, 5);
}

// Tokens holding zero bytes need their length spelled out; made from the bare literal, the view
// would end at the first zero.
constexpr std::string_view picture_tokens[] = {std::string_view("\x04\0\0\0\x04\0\0\0", 8), "\xff\xff\xff\xff"};
constexpr std::string_view text_tokens[] = {std::string_view("\x05\0\0\0", 4), "\xc3\xa9", "\xf0\x9f\x98\x80",
                                            "\xff\xff\xff\xff"};
// 1e39 is past the largest float, about 3.4e38, so it tries the number reading at overflow, as -1
// tries it below zero.
constexpr std::string_view open_tokens[] = {"page ", "title ", "signatures ", "\t", "\n", "\r\n", "-1", "1e39"};

}  // namespace

TEST(Readers, FuzzedAnswersReadSafelyWithinBoundedHeap) {
    for (const testkit::Fuzz_Target& t : {
             testkit::Fuzz_Target{.name = "pictures", .folder = "apps/veska_documents/fuzz", .run = read_picture,
                                  .tokens = picture_tokens, .heap_limit = std::int64_t{8} << 20},
             testkit::Fuzz_Target{.name = "texts", .folder = "apps/veska_documents/fuzz", .run = read_text,
                                  .tokens = text_tokens, .heap_limit = std::int64_t{8} << 20},
             testkit::Fuzz_Target{.name = "opens", .folder = "apps/veska_documents/fuzz", .run = read_open,
                                  .tokens = open_tokens, .heap_limit = std::int64_t{8} << 20},
         }) {
        // The limit is 8 MiB for each target. A reader that reserved memory on the word of a
        // length such as 0xffffffff would go far past it. A run without seeds fails as well, so a
        // target cannot pass on no examples.
        const auto r = testkit::fuzz(t);
        EXPECT_TRUE(r.ok) << t.name << ": " << r.failure;
        EXPECT_GT(r.seeds, 0) << t.name;
    }
}

TEST(Readers, LinksMarksFieldsAndHitsFromTheirLines) {
    // The second address ends at the next tab, so "b" is not part of it. The last line has too few
    // fields and gives no link.
    auto links = parse_links("1\t2\t3\t4\t2\t50.00\t\n5\t6\t7\t8\t-1\t0.00\thttps://example.org/a\tb\n1\t2\t3\n");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].page, 2);
    EXPECT_EQ(links[0].y, 50.0f);
    EXPECT_EQ(links[0].uri, "");
    EXPECT_EQ(links[1].rect, (Rect{5, 6, 7, 8}));
    EXPECT_EQ(links[1].uri, "https://example.org/a");

    // The note holds a backslash and an n, which become one newline. A kind that is not in the
    // table becomes Other instead of losing the mark, while the line with two fields is dropped.
    auto marks = parse_marks("a1\tsquiggly\t1\t2\t3\t4\tff0000\tA\\nB\tMe\n#2\tnew-kind\t0\t0\t1\t1\tzz\t\t\nshort\tnote\n", 3,
                             false);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].kind, Mark_Kind::Squiggly);
    EXPECT_EQ(marks[0].note, "A\nB");
    EXPECT_EQ(marks[0].rgb, 0xff0000u);
    EXPECT_EQ(marks[0].page, 3);
    EXPECT_EQ(marks[1].kind, Mark_Kind::Other);
    EXPECT_EQ(marks[1].id, "#2");
    // With the flag set, the line's own first field, 7, gives the page and the 0 passed in is not
    // used.
    auto all = parse_marks("7\tn\tnote\t1\t2\t3\t4\tffe600\thi\t\n", 0, true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].page, 7);
    EXPECT_EQ(all[0].kind, Mark_Kind::Note);

    // Whatever follows the length limit and the next field is the list of choices, each unescaped
    // by itself: "two" with two backslashes ends in one. The third line is cut short and gives no
    // field.
    auto fields = parse_fields(
        "4\ttext\t1\t2\t3\t4\ttrue\tva\\tl\tName\t10\n5\tcombo\t0\t0\t9\t9\t1\t1\tPick\t0\tone\ttwo\\\\\n6\ttext\t1\n");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_FALSE(fields[0].read_only) << "only \"1\" is read-only";
    EXPECT_EQ(fields[0].value, "va\tl");
    EXPECT_EQ(fields[0].max_len, 10);
    EXPECT_TRUE(fields[0].items.empty());
    EXPECT_EQ(fields[1].kind, Field_Kind::Combo);
    EXPECT_TRUE(fields[1].read_only);
    EXPECT_EQ(fields[1].items, (std::vector<std::string>{"one", "two\\"}));

    // The carriage return after the 8 must not spoil the last number of the box.
    auto hits = parse_hits("0\t1\t2\t3\t4\n2\t5\t6\t7\t8\r\n2\t1\n");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].page, 2);
    EXPECT_EQ(hits[1].rect, (Rect{5, 6, 7, 8}));
}
