// OSC 8 hyperlinks as programs print them: their spans, the bound on how many are kept and
// how they follow dropped lines; dropped items as the paths typed for them.
#include <gtest/gtest.h>

#include <format>

#include "apps/termcore/tests/run.hpp"

using namespace termcore;
using termcore_test::fed;

namespace {

// Opens a link with OSC 8, prints the text and closes it with a second OSC 8 whose URI is empty.
// Each sequence ends in ESC backslash.
std::string link(std::string_view params, std::string_view uri, std::string_view text) {
    return std::format("\x1b]8;{};{}\x1b\\{}\x1b]8;;\x1b\\", params, uri, text);
}

// The end column is inclusive: "here" printed from column 4 ends at 7. Lines count from the oldest
// one kept.
struct Want {
    long long start_line;
    int start_col;
    long long end_line;
    int end_col;
    std::string uri, text;
};

}  // namespace

TEST(Links, SpansAsPrinted) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Want> want;
    } cases[] = {
        {"plain", "see " + link("", "https://a.test/", "here") + " now", {{0, 4, 0, 7, "https://a.test/", "here"}}},
        {"an id is ignored", link("id=7", "https://b.test/x;y", "b"), {{0, 0, 0, 0, "https://b.test/x;y", "b"}}},
        {"across the end of a row", "0123456789012345" + link("", "u:1", "abcdefgh"),
         {{0, 16, 1, 3, "u:1", "abcd\nefgh"}}},
        // The cursor waits on the last cell until the next character wraps: the link ends
        // on the cell before it.
        {"ending on the last cell of a row", "0123456789012345" + link("", "u:2", "abcd") + "x",
         {{0, 16, 0, 18, "u:2", "abc"}}},
        {"nothing printed", "\x1b]8;;u:3\x1b\\\x1b]8;;\x1b\\", {}},
        {"a new link ends the open one", "\x1b]8;;u:4\x1b\\ab\x1b]8;;u:5\x1b\\cd\x1b]8;;\x1b\\",
         {{0, 0, 0, 1, "u:4", "ab"}, {0, 2, 0, 3, "u:5", "cd"}}},
        {"no semicolon only closes", "\x1b]8;;u:6\x1b\\ab\x1b]8\x1b\\cd", {{0, 0, 0, 1, "u:6", "ab"}}},
        {"other commands pass by", "\x1b]2;title\x1b\\ab", {}},
    };
    // Rows are 20 columns wide: after 16 digits, "abcd" takes columns 16 to 19 and "efgh" columns
    // 0 to 3 of the next row, which puts a line break in the link's text.
    for (const Case& c : cases) {
        auto t = fed(c.bytes);
        ASSERT_TRUE(t);
        // Stops the test on a wrong count, because the loop below indexes links by the wanted
        // entries.
        ASSERT_EQ(t->links.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const Link& l = t->links[i];
            const Want& w = c.want[i];
            EXPECT_EQ(std::tie(l.start_line, l.start_col, l.end_line, l.end_col, l.uri, l.text),
                      std::tie(w.start_line, w.start_col, w.end_line, w.end_col, w.uri, w.text))
                << c.name;
        }
    }
}

TEST(Links, AnOverlongPayloadKeepsWhatFits) {
    // The URI is 9015 bytes long, past the 8192 that a kept link may hold.
    std::string uri = "https://c.test/" + std::string(9000, 'a');
    auto t = fed("\x1b]8;;" + uri + "\x1b\\x\x1b]8;;\x1b\\");
    ASSERT_TRUE(t);
    for (const Link& l : t->links) EXPECT_LE(l.uri.size(), 8192u);
}

TEST(Links, BoundedAndFollowingDroppedLines) {
    std::string bytes;
    // One link a line, so link i starts on line i as long as no line is dropped; the limit of 5000
    // below sees to that.
    for (int i = 0; i < 4001; ++i) bytes += link("", std::format("u:{}", i), "L") + "\r\n";
    auto t = fed(bytes, 6, 20, 5000);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->links.size(), links_max);
    EXPECT_EQ(t->links.front().uri, "u:1") << "the 4001st link dropped the oldest";
    EXPECT_EQ(t->links.front().start_line, 1);
    // 300 old lines dropped: links that began in them are gone, the rest moved up.
    std::vector<Link> before = t->links;
    links_dropped(*t, 300);
    ASSERT_EQ(t->links.size(), before.size() - 299);
    EXPECT_EQ(t->links.front().uri, "u:300");
    EXPECT_EQ(t->links.front().start_line, 0);
    EXPECT_EQ(t->links.back().start_line, before.back().start_line - 300);
    // Through the scrollback's own bound the same.
    auto small = fed(bytes, 6, 20, 100);
    ASSERT_TRUE(small);
    ASSERT_FALSE(small->links.empty());
    // Reading the text back through each span shows that links and lines moved by the same amount;
    // a wrong shift would select something other than the "L".
    for (const Link& l : small->links)
        EXPECT_EQ(selection_text(*small, {l.start_line, l.start_col}, {l.end_line, l.end_col}), "L");
    EXPECT_EQ(small->links.back().uri, "u:4000");
    term_clear_scrollback(*small);
    for (const Link& l : small->links) EXPECT_GE(l.start_line, 0);
}

TEST(Drops, PathsAndTheirWords) {
    struct Case {
        const char* in;
        std::string path;
    } cases[] = {
        {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {"file://otherhost/etc/passwd", ""},
        {"file:///etc/passwd%00.txt", ""},
        {"file:///100%", "/100%"},
        {"  /home/user/notes.txt \n", "/home/user/notes.txt"},
        {"file://", ""},
        {"   ", ""},
    };
    // An empty result means the item is refused: another host, an encoded NUL, or no path at all.
    // A percent sign without two hex digits after it stays as it is.
    for (const Case& c : cases) EXPECT_EQ(drop_path(c.in), c.path) << c.in;
    std::vector<std::string> two = {"file:///tmp/it's here", "/tmp/plain"};
    // Each path is put in single quotes and followed by a space. A quote inside closes the
    // quoting, adds an escaped quote and opens it again, so the shell reads one word.
    EXPECT_EQ(drop_text(two), "'/tmp/it'\\''s here' '/tmp/plain' ");
    std::vector<std::string> none = {"file://", "  ", "file://far/x"};
    EXPECT_EQ(drop_text(none), "");
}
