// An EPUB opened through bookcore and its sections stepped through; what is not a book.
#include <gtest/gtest.h>

#include <fstream>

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
    EXPECT_EQ(section_paragraphs(rd), (std::vector<std::string>{"One", "First words.", "1. item"}));
    EXPECT_FALSE(read_step(rd, -1));
    EXPECT_TRUE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 2) << "the section outside the reading order is passed over";
    EXPECT_EQ(section_paragraphs(rd), std::vector<std::string>{"Second words."});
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

    std::ofstream(dir.path / "junk.epub") << "not a zip";
    EXPECT_EQ(ebook_read((dir.path / "junk.epub").string()).err, "That file isn't a book Books can read.");
    EXPECT_EQ(ebook_read((dir.path / "none.epub").string()).err, "That book can't be found.");
}

}  // namespace
}  // namespace veska_books
