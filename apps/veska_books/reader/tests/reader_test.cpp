// An EPUB opened through bookcore and its sections stepped through; what is not a book.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "apps/veska_books/core/state.hpp"
#include "testkit/testkit.hpp"

namespace veska_books {
namespace {

const std::string container =
    "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles>"
    "<rootfile full-path='OEBPS/book.opf' media-type='application/oebps-package+xml'/></rootfiles></container>";
const std::string opf = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
 <metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Small Book</dc:title>
  <dc:identifier id="uid">small-1</dc:identifier></metadata>
 <manifest>
  <item id="a" href="a.xhtml" media-type="application/xhtml+xml"/>
  <item id="n" href="notes.xhtml" media-type="application/xhtml+xml"/>
  <item id="b" href="b.xhtml" media-type="application/xhtml+xml"/>
 </manifest>
 <spine><itemref idref="a"/><itemref idref="n" linear="no"/><itemref idref="b"/></spine>
</package>)";

TEST(BooksReader, AnEpubOpensAtItsFirstSectionAndStepsOverWhatIsNotInTheReadingOrder) {
    testkit::Temp_Dir dir("reader");
    const std::string path = (dir.path / "small.epub").string();
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/book.opf", opf},
         {"OEBPS/a.xhtml", "<html><body><h1>One</h1><p>First words.</p><ol><li>item</li></ol></body></html>"},
         {"OEBPS/notes.xhtml", "<html><body><p>A note.</p></body></html>"},
         {"OEBPS/b.xhtml", "<html><body><p>Second words.</p></body></html>"}});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    Ebook_Read r = ebook_read(path);
    ASSERT_TRUE(r.reading) << r.err;
    Reading& rd = *r.reading;
    EXPECT_EQ(reading_title(rd), "Small Book");
    EXPECT_EQ(section_paragraphs(rd), (std::vector<Paragraph>{{"One", 1}, {"First words.", 0}, {"1. item", 0}}));
    EXPECT_FALSE(read_step(rd, -1));
    EXPECT_TRUE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 2) << "the section outside the reading order is passed over";
    EXPECT_EQ(section_paragraphs(rd), (std::vector<Paragraph>{{"Second words.", 0}}));
    EXPECT_FALSE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 2);

    // Opened through the update step: the reader shown, a second open only shows it again.
    State s;
    s.opening = path;
    update(s, Msg{msg::Ebook_Opened{r.reading, {}, path}});
    EXPECT_EQ(s.show, Show::Read);
    EXPECT_EQ(s.reading, r.reading);
    s.show = Show::Listen;
    EXPECT_EQ(open_book(s, path).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.show, Show::Read);

    // The go-to popover through the update step: a bad text leaves it open with its line.
    update(s, Msg{msg::Go_Open{}});
    EXPECT_TRUE(s.go_open);
    veska::text_set(s.go_text, "150");
    update(s, Msg{msg::Go_Do{}});
    EXPECT_TRUE(s.go_open);
    EXPECT_EQ(s.go_error, go_not_percent);
    veska::text_set(s.go_text, " 0 ");
    update(s, Msg{msg::Go_Do{}});
    EXPECT_FALSE(s.go_open);
    EXPECT_EQ(s.reading->section, 0);
    State none;
    update(none, Msg{msg::Go_Open{}});
    EXPECT_FALSE(none.go_open) << "without an open e-book";

    std::ofstream(dir.path / "junk.epub") << "not a zip";
    EXPECT_EQ(ebook_read((dir.path / "junk.epub").string()).err, "That file isn't a book Books can read.");
    EXPECT_EQ(ebook_read((dir.path / "none.epub").string()).err, "That book can't be found.");
}

}  // namespace
}  // namespace veska_books

namespace veska_books {
namespace {

bookcore::Book sized(std::vector<std::pair<std::int64_t, bool>> sections, std::vector<std::string> pages) {
    bookcore::Book b;
    for (std::size_t i = 0; i < sections.size(); ++i)
        b.sections.push_back({.path = "s" + std::to_string(i) + ".xhtml", .linear = sections[i].second,
                              .size = sections[i].first});
    for (std::size_t i = 0; i < pages.size(); ++i)
        b.pages.push_back({.label = pages[i], .path = "s2.xhtml", .frag = "p" + std::to_string(i), .at = 7});
    return b;
}

TEST(BooksGoTo, PagesAndPercentages) {
    const bookcore::Book paged = sized({{100, true}, {50, false}, {300, true}}, {"i", "XII", "3"});
    Go_Result r = go_target(paged, "  xii ");
    ASSERT_TRUE(r.place);
    EXPECT_EQ(r.place->section, 2);
    EXPECT_EQ(r.place->frag, "p1");
    EXPECT_EQ(r.place->fraction, -1);
    EXPECT_EQ(go_target(paged, "12").error, go_no_such_page);
    EXPECT_EQ(go_target(paged, "abc%").error, go_not_page_or_percent);
    r = go_target(paged, "12%");
    ASSERT_TRUE(r.place) << "a percentage although pages exist";
    EXPECT_EQ(r.place->section, 0);
    EXPECT_NEAR(r.place->fraction, 48.0 / 100, 1e-6);
    for (std::string_view nothing : {"%", "   ", " % "}) {
        r = go_target(paged, nothing);
        EXPECT_TRUE(r.empty && !r.place && r.error.empty()) << "[" << nothing << "]";
    }

    const bookcore::Book plain = sized({{100, true}, {0, true}, {999, false}, {300, true}}, {});
    struct Case {
        std::string_view text;
        std::int64_t section;
        float fraction;
    };
    const Case cases[] = {{"25%", 0, 1.0f}, {"26%", 3, 4.0f / 300}, {"100", 3, 1.0f}, {"0", 0, 0.0f},
                          {"50", 3, 100.0f / 300}, {"50%", 3, 100.0f / 300}};
    for (const Case& c : cases) {
        r = go_target(plain, c.text);
        ASSERT_TRUE(r.place) << c.text;
        EXPECT_EQ(r.place->section, c.section) << c.text;
        EXPECT_NEAR(r.place->fraction, c.fraction, 1e-6) << c.text;
    }
    EXPECT_EQ(go_target(plain, "150").error, go_not_percent);
    EXPECT_EQ(go_target(plain, "-1").error, go_not_percent);
    EXPECT_EQ(go_target(plain, "50 %x").error, go_not_percent);
}

}  // namespace
}  // namespace veska_books
