// An EPUB opened through bookcore and its sections stepped through; a chapter too large to
// open; what is not a book.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <format>
#include <fstream>
#include <tuple>

#include "apps/avprobe/testing/media.hpp"
#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/flow.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "apps/veska_books/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_books {
namespace {

namespace fs = std::filesystem;

// The container points at OEBPS/book.opf, so the relative hrefs in the package below resolve into
// OEBPS/. That is why a link to notes.xhtml is later reported as "OEBPS/notes.xhtml".
const std::string container =
    "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles>"
    "<rootfile full-path='OEBPS/book.opf' media-type='application/oebps-package+xml'/></rootfiles></container>";
// The spine gives the section indexes the tests count on: a is 0, notes is 1 and, being
// linear="no", outside the reading order, b is 2. Tests that need more items splice them in just
// after the literal "<manifest>", so that tag must stay free of attributes. What they add goes
// into the manifest and not into the spine, so the indexes hold.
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

// The test works on one Reading throughout: first directly through `read_step`, then inside a
// State through `update`. Since the State holds the same object, the section reached by the direct
// steps is where the go-to part starts from.
TEST(BooksReader, AnEpubOpensAtItsFirstSectionAndStepsOverWhatIsNotInTheReadingOrder) {
    testkit::Temp_Dir dir("reader");
    const std::string path = (dir.path / "small.epub").string();
    // The mimetype entry comes first, as the EPUB container format asks.
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/book.opf", opf},
         {"OEBPS/a.xhtml", "<html><body><h1>One</h1><p>First words.</p><ol><li>item</li></ol></body></html>"},
         {"OEBPS/notes.xhtml", "<html><body><p>A note.</p></body></html>"},
         {"OEBPS/b.xhtml", "<html><body><p>Second words.</p></body></html>"}});
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // `ebook_read` opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    Ebook_Read r = ebook_read(path);
    ASSERT_TRUE(r.reading) << r.err;
    Reading& rd = *r.reading;
    EXPECT_EQ(reading_title(rd), "Small Book");
    // Offsets count text bytes with nothing between the blocks: "One" is 3 bytes, so the next
    // block starts at 3, and "First words." adds 12, so the item starts at 15. The marker "1. " is
    // in the shown text as its 3 `lead` bytes but doesn't move `start`.
    EXPECT_EQ(section_paragraphs(rd),
              (std::vector<Paragraph>{{"One", 1, 0, 0, 0}, {"First words.", 0, 1, 3, 0}, {"1. item", 0, 2, 15, 3}}))
        << "each with its block, its offset in the section's text and its marker's length";
    // A refused step has to leave the section alone as well as return false: the step forward
    // after it still counts from section 0, and the last refused step leaves the reader at 2.
    EXPECT_FALSE(read_step(rd, -1));
    EXPECT_TRUE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 2) << "the section outside the reading order is passed over";
    EXPECT_EQ(section_paragraphs(rd), (std::vector<Paragraph>{{"Second words.", 0, 0, 0, 0}}));
    EXPECT_FALSE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 2);

    // Opened through the update step: the reader shown, a second open only shows it again.
    State s;
    // `opening` holds the path while a book is being read, and the message carries the same path
    // back with the result.
    s.opening = path;
    update(s, Msg{msg::Ebook_Opened{r.reading, {}, path}});
    EXPECT_EQ(s.show, Show::Read);
    EXPECT_EQ(s.reading, r.reading);
    // The page is switched away first, so that finding Read again afterwards shows that
    // `open_book` did it. The None command means that the file isn't read a second time.
    s.show = Show::Listen;
    EXPECT_EQ(open_book(s, path).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.show, Show::Read);

    // The go-to popover through the update step: a bad text leaves it open with its line.
    update(s, Msg{msg::Go_Open{}});
    EXPECT_TRUE(s.go_open);
    // This book has no page list, so a bare number is taken as a percentage, and 150 is outside 0
    // to 100.
    veska::text_set(s.go_text, "150");
    update(s, Msg{msg::Go_Do{}});
    EXPECT_TRUE(s.go_open);
    EXPECT_EQ(s.go_error, go_not_percent);
    // The spaces round the number are ignored. The steps above left the reader at section 2, so
    // arriving at 0 is a real move.
    veska::text_set(s.go_text, " 0 ");
    update(s, Msg{msg::Go_Do{}});
    EXPECT_FALSE(s.go_open);
    EXPECT_EQ(s.reading->section, 0);
    // A State made by default has no reading, so opening the popover must do nothing.
    State none;
    update(none, Msg{msg::Go_Open{}});
    EXPECT_FALSE(none.go_open) << "without an open e-book";

    // Two failures are told apart: a file that is there but isn't a zip archive, whatever its
    // extension says, and a path with no file at all.
    std::ofstream(dir.path / "junk.epub") << "not a zip";
    EXPECT_EQ(ebook_read((dir.path / "junk.epub").string()).err, "That file isn't a book Books can read.");
    EXPECT_EQ(ebook_read((dir.path / "none.epub").string()).err, "That book can't be found.");
}

// A book of three sections written to `dir`: forty equal paragraphs with anchors, a note
// section outside the reading order, and a last section with an anchor at its end; a page
// list whose pages point into the first section.
std::string three_sections(const testkit::Temp_Dir& dir, const std::string& links) {
    // The small book's package with a navigation document.
    std::string package = opf;
    package.insert(package.find("<manifest>") + 10,
                   "\n  <item id='nav' href='nav.xhtml' media-type='application/xhtml+xml' properties='nav'/>");
    // The page labelled "xxx" points at an anchor that exists. "lost" points at one the section
    // lacks, which makes the page findable by its label though its exact place is not.
    const std::string nav =
        "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:epub='http://www.idpf.org/2007/ops'><body>"
        "<nav epub:type='toc'><ol><li><a href='a.xhtml'>A</a></li></ol></nav>"
        "<nav epub:type='page-list'><ol><li><a href='a.xhtml#p30'>xxx</a></li>"
        "<li><a href='a.xhtml#nowhere'>lost</a></li></ol></nav></body></html>";
    // The epub prefix has to be declared here, because the callers' `links` may use
    // epub:type='noteref'.
    std::string a = "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:epub='http://www.idpf.org/2007/ops'><body>";
    // The links come first, so their paragraph is the section's first and its length shifts the
    // offset of each paragraph after it.
    a += "<p>" + links + "</p>";
    // Counting from 10 to 49 keeps the numbers at two digits, so each paragraph is 13 bytes and
    // offsets can be worked out by hand. The anchors run 20 behind the later book's habit of
    // naming: p0 is on "Paragraph 10." and p30 on "Paragraph 40.".
    for (int i = 10; i < 50; ++i) a += std::format("<p id='p{}'>Paragraph {}.</p>", i - 10, i);
    a += "</body></html>";
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/book.opf", package},
         {"OEBPS/nav.xhtml", nav},
         {"OEBPS/a.xhtml", a},
         {"OEBPS/notes.xhtml",
          "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:epub='http://www.idpf.org/2007/ops'><body>"
          "<aside epub:type='footnote' id='n1'><p>The note's words.</p></aside></body></html>"},
         {"OEBPS/b.xhtml", "<html><body><p>Start of b.</p><p>Middle of b.</p><p id='end'>End of b.</p></body></html>"}});
    const std::string path = (dir.path / "long.epub").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The reader's state at the first section of the book at `path`.
State reading_state(const std::string& path) {
    // The state is brought to an open book the way the program does it, with `opening` set and
    // then the result delivered through `update`, so the shelf and the shown page follow too.
    State s;
    Ebook_Read r = ebook_read(path);
    // This has to be an EXPECT: a fatal gtest assertion returns without a value and can't be used
    // in a function that returns a State. Tests that go on to use the reading assert it
    // themselves.
    EXPECT_TRUE(r.reading) << r.err;
    s.opening = path;
    update(s, Msg{msg::Ebook_Opened{r.reading, {}, path}});
    return s;
}

// The paragraph a command brings into view (its text), or "" when it is no reveal.
std::string revealed(const State& s, const Cmd& c) {
    // A command of another kind gives "", which the tables use to mean that nothing is brought
    // into view.
    if (c.core.kind != veska::Cmd_Kind::Reveal || !s.reading) return {};
    const std::vector<Paragraph> paras = section_paragraphs(*s.reading);
    // The key of paragraph i is `reader_row_base` + 1 + i. A key below that range becomes a huge
    // unsigned number here, so it fails the bound check and gives "?" instead of reading outside
    // the list.
    const std::uint64_t i = c.core.reveal.key - reader_row_base - 1;
    return i < paras.size() ? paras[i].text : std::string("?");
}

// The first table goes through the popover and `update`, the second calls `read_go` directly. In
// the second, `reveal` therefore stays set and can be read, whereas `update` has already turned it
// into a command.
TEST(BooksReader, GoingToAPageOrAPercentageLandsInsideTheSection) {
    testkit::Temp_Dir dir("reader-go");
    State s = reading_state(three_sections(dir, "Start."));
    ASSERT_TRUE(s.reading);
    struct Case {
        std::string_view text;
        std::int64_t section;
        std::string shown;  // "": the section's start, no paragraph brought into view
    };
    // "lost" and "0%" both end at section 0 but differ: a missing anchor reveals no paragraph,
    // while a fraction of 0 counts as a place and reveals the first one. " XXX " also shows that
    // case and surrounding spaces are ignored.
    const Case cases[] = {
        {" XXX ", 0, "Paragraph 40."},  // a printed page: its anchor's paragraph
        {"lost", 0, ""},                // a page whose anchor the section lacks
        {"0%", 0, "Start."},
        {"100%", 2, "End of b."},
    };
    for (const Case& c : cases) {
        // The popover is opened anew for each case, since the previous successful go closed it.
        update(s, Msg{msg::Go_Open{}});
        veska::text_set(s.go_text, c.text);
        // The library is marked as shown so that the check below can see the go hide it.
        s.library_shown = true;
        const Cmd cmd = update(s, Msg{msg::Go_Do{}});
        EXPECT_FALSE(s.go_open) << c.text;
        EXPECT_FALSE(s.library_shown) << c.text;
        EXPECT_EQ(s.reading->section, c.section) << c.text;
        EXPECT_EQ(revealed(s, cmd), c.shown) << c.text;
        // `update` must clear the request once it has made the command, or the same paragraph
        // would be asked for again later.
        EXPECT_EQ(s.reading->reveal, -1) << "asked once: " << c.text;
    }

    // Within the shown section: by fraction and by offset, without building it again.
    ASSERT_TRUE(read_go(*s.reading, {.section = 0}));
    // The address of the built flow is kept to compare after the places below: going within the
    // section must leave the same object in place.
    const bookcore::Flow* shown = s.reading->flow.get();
    const std::int32_t p25 = shown->anchors.at("p25");
    struct Place_Case {
        Go_Place place;
        std::string shown;
    };
    // "Start." is 6 bytes and the forty paragraphs 13 each, 526 in total. A fraction of 0.51 is
    // byte 268, which is 262 past the first paragraph; 262 / 13 gives index 20, "Paragraph 30.".
    // An offset 3 bytes into a paragraph still belongs to it, and a fraction of 1 is the end of
    // the text, which falls to the last paragraph.
    const Place_Case places[] = {
        {{.section = 0, .fraction = 0.51f}, "Paragraph 30."},
        {{.section = 0, .at = p25}, "Paragraph 35."},
        {{.section = 0, .at = p25 + 3}, "Paragraph 35."},
        {{.section = 0, .fraction = 1.0f}, "Paragraph 49."},
    };
    for (const Place_Case& c : places) {
        ASSERT_TRUE(read_go(*s.reading, c.place));
        ASSERT_GE(s.reading->reveal, 0);
        EXPECT_EQ(section_paragraphs(*s.reading)[static_cast<std::size_t>(s.reading->reveal)].text, c.shown);
    }
    EXPECT_EQ(s.reading->flow.get(), shown);
    // The book has sections 0 to 2, so both sides of the range are refused.
    EXPECT_FALSE(read_go(*s.reading, {.section = 9}));
    EXPECT_FALSE(read_go(*s.reading, {.section = -1}));
}

// Each link is followed from the same starting point, and the command, the section, the page shown
// and the note are checked together, so a link that should do nothing is also shown to change
// nothing.
TEST(BooksReader, LinksInsideTheBookLeadToTheirPlaceOrNoteAndOutsideOnlyToTheWebOrMail) {
    testkit::Temp_Dir dir("reader-links");
    // The order of these links is their index, so "L0" is the web link and "L7" the javascript
    // one. Adding a link in the middle would shift the names in the table below.
    State s = reading_state(three_sections(
        dir,
        "<a href='https://example.org/x'>web</a> <a href='mailto:a@example.org'>mail</a> "
        "<a href='http:nohost'>bad</a> <a href='b.xhtml#end'>on</a> "
        "<a epub:type='noteref' href='notes.xhtml#n1'>1</a> <a href='missing.xhtml'>gone</a> "
        "<a epub:type='noteref' href='b.xhtml#nowhere'>2</a> <a href='javascript:alert(1)'>js</a>"));
    ASSERT_TRUE(s.reading);
    // Links that lead nowhere are kept in the flow too, so they take up an index like the others.
    ASSERT_EQ(s.reading->flow->links.size(), 8u);
    struct Case {
        std::string link;
        veska::Cmd_Kind kind;
        std::string url_or_shown;  // the address opened, or the paragraph brought into view
        std::int64_t section = 0;
        std::string note;
    };
    // Names past the end ("L8"), negative, without a number or without the "L" do nothing. "L0x3"
    // is read as hexadecimal and leads where "L3" does. "L6" reaches section 2, but as its anchor
    // isn't there no paragraph is revealed and the command is None.
    const Case cases[] = {
        {"L0", veska::Cmd_Kind::Open_Url, "https://example.org/x"},
        {"L1", veska::Cmd_Kind::Open_Url, "mailto:a@example.org"},
        {"L2", veska::Cmd_Kind::None, ""},  // outside, but no address the desktop may open
        {"L3", veska::Cmd_Kind::Reveal, "End of b.", 2},
        {"L0x3", veska::Cmd_Kind::Reveal, "End of b.", 2},
        {"L4", veska::Cmd_Kind::None, "", 0, "The note's words."},
        {"L5", veska::Cmd_Kind::None, ""},     // a section the book lacks
        {"L6", veska::Cmd_Kind::None, "", 2},  // a note with no words there: its section instead
        {"L7", veska::Cmd_Kind::None, ""},
        {"L8", veska::Cmd_Kind::None, ""},
        {"L-1", veska::Cmd_Kind::None, ""},
        {"L", veska::Cmd_Kind::None, ""},
        {"Lx", veska::Cmd_Kind::None, ""},
        {"X0", veska::Cmd_Kind::None, ""},
        {"", veska::Cmd_Kind::None, ""},
    };
    for (const Case& c : cases) {
        // A link's index refers to the section shown, so the reader is brought back to section 0
        // after a case that left it.
        ASSERT_TRUE(read_go(*s.reading, {.section = 0}));
        // Going to a section without an anchor or fraction is a place too, offset 0, and sets
        // `reveal`. It is cleared so that a reveal seen below can come only from the link.
        s.reading->reveal = -1;
        // Starting from the other page shows which links bring the reader forward.
        s.show = Show::Listen;
        const Cmd cmd = update(s, Msg{msg::Read_Link{c.link}});
        EXPECT_EQ(cmd.core.kind, c.kind) << c.link;
        if (c.kind == veska::Cmd_Kind::Open_Url) {
            EXPECT_EQ(cmd.core.url, c.url_or_shown) << c.link;
        }
        if (c.kind == veska::Cmd_Kind::Reveal) {
            EXPECT_EQ(revealed(s, cmd), c.url_or_shown) << c.link;
        }
        EXPECT_EQ(s.reading->section, c.section) << c.link;
        // Links that change the section also switch to the reader. A note, an outside address or a
        // dead link leaves the page as it was.
        EXPECT_EQ(s.show, c.section != 0 ? Show::Read : Show::Listen) << c.link;
        EXPECT_EQ(s.reading->note, c.note) << c.link;
        // The path and anchor are kept beside the words, so the pop-up knows where its note lives,
        // and closing has to empty the three together. It is closed here, before the next case
        // expects an empty note.
        if (!c.note.empty()) {
            EXPECT_EQ(s.reading->note_path, "OEBPS/notes.xhtml");
            EXPECT_EQ(s.reading->note_frag, "n1");
            update(s, Msg{msg::Note_Close{}});
            EXPECT_TRUE(s.reading->note.empty() && s.reading->note_path.empty() && s.reading->note_frag.empty());
        }
    }
    State none;
    EXPECT_EQ(update(none, Msg{msg::Read_Link{"L0"}}).core.kind, veska::Cmd_Kind::None) << "no book open";
}

TEST(BooksReader, FormatsOtherThanEpubSayWhatTheyAre) {
    testkit::Temp_Dir dir("reader-formats");
    struct Case {
        std::string name, err;
    };
    // The files share the same content, so the differing message for .cbz shows that the extension
    // decides it. ".AZW3" shows that its case is ignored, and that it and .prc are reported as
    // MOBI.
    const Case cases[] = {
        {"a.mobi", "Books reads EPUB books; it can't open MOBI files yet."},
        {"a.AZW3", "Books reads EPUB books; it can't open MOBI files yet."},
        {"a.prc", "Books reads EPUB books; it can't open MOBI files yet."},
        {"a.cbz", "Books reads EPUB books; it can't open CBZ files yet."},
    };
    for (const Case& c : cases) {
        const std::string path = (dir.path / c.name).string();
        std::ofstream(path) << "BOOKMOBI";
        // These extensions count as e-books although they can't be opened, so such a file gets the
        // reader's own error line.
        EXPECT_TRUE(is_ebook(path)) << c.name;
        Ebook_Read r = ebook_read(path);
        EXPECT_FALSE(r.reading) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Opened through the update step, the error shows as a toast.
        State s;
        // A new State for each case keeps the toast count at one.
        s.opening = path;
        update(s, Msg{msg::Ebook_Opened{nullptr, r.err, path}});
        ASSERT_EQ(s.toasts.size(), 1u) << c.name;
        EXPECT_EQ(s.toasts[0].text, "Couldn't open “" + c.name + "”. " + c.err) << "the file named";
        EXPECT_FALSE(s.reading);
        // A failed open must clear `opening` as well, and leave no reading behind.
        EXPECT_TRUE(s.opening.empty());
    }
}

// An EPUB whose second chapter inflates to 1 GiB of zeros, written here by hand: one
// deflated megabyte of zeros ends on a full flush, so the same bytes 1,024 times over are
// one stream (about a megabyte of file).
const char* const huge_chapter_epub = R"(import struct, sys, zlib
opf = b"""<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="u">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Big Middle</dc:title><dc:identifier id="u">b</dc:identifier>
</metadata><manifest><item id="a" href="a.xhtml" media-type="application/xhtml+xml"/>
<item id="h" href="huge.xhtml" media-type="application/xhtml+xml"/><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>
</manifest><spine><itemref idref="a"/><itemref idref="h"/><itemref idref="c"/></spine></package>"""
container = b"""<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" version="1.0">
<rootfiles><rootfile full-path="OEBPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles></container>"""
mb = bytes(1 << 20)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
seg = c.compress(mb) + c.flush(zlib.Z_FULL_FLUSH)
crc = 0
for _ in range(1024):
    crc = zlib.crc32(mb, crc)
members = [(b"mimetype", b"application/epub+zip", None), (b"META-INF/container.xml", container, None),
           (b"OEBPS/book.opf", opf, None), (b"OEBPS/a.xhtml", b"<html><body><p>First words.</p></body></html>", None),
           (b"OEBPS/huge.xhtml", seg * 1024 + b"\x03\x00", (1 << 30, crc)),
           (b"OEBPS/c.xhtml", b"<html><body><p>Third words.</p></body></html>", None)]
out, central = bytearray(), bytearray()
for name, data, big in members:
    size, crc = big if big else (len(data), zlib.crc32(data))
    method = 8 if big else 0
    head = struct.pack("<HHHHHIIIHH", 20, 0, method, 0, 0x21, crc, len(data), size, len(name), 0)
    central += b"PK\x01\x02" + struct.pack("<H", 20) + head + struct.pack("<HHHII", 0, 0, 0, 0, len(out)) + name
    out += b"PK\x03\x04" + head + name + data
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(out), 0)
open(sys.argv[1], "wb").write(out + central + end)
)";

// The book opens normally and the trouble shows only when the chapter is reached, as a page that
// takes the chapter's place. The test walks onto it, past it and back, since it must behave like
// any other section.
TEST(BooksReader, AChapterTooLargeToOpenIsAPageSayingSo) {
    testkit::Temp_Dir dir("reader-huge");
    const std::string path = (dir.path / "big middle.epub").string();
    // With -c the script gets the path as sys.argv[1] and writes the book there. Any failure in it
    // is caught by its exit status, with its output in the message.
    const testkit::Run_Result made = testkit::run({"python3", "-c", huge_chapter_epub, path});
    ASSERT_EQ(made.status, 0) << made.output;
    Ebook_Read r = ebook_read(path);
    ASSERT_TRUE(r.reading) << r.err;
    Reading& rd = *r.reading;
    EXPECT_EQ(section_paragraphs(rd), (std::vector<Paragraph>{{"First words.", 0, 0, 0, 0}}));
    // Called directly, `read_step` has the section shown when it returns. Building on a job is the
    // business of `update`.
    ASSERT_TRUE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 1) << "not passed over";
    const std::vector<Paragraph> page = section_paragraphs(rd);
    ASSERT_EQ(page.size(), 1u);
    // The chapter declares 1 GiB inflated, four times the 256 MB bound.
    EXPECT_EQ(page[0].text, "\u201cOEBPS/huge.xhtml\u201d is too large to open: Books opens chapters of up to 256 MB.");
    ASSERT_TRUE(read_step(rd, 1));
    EXPECT_EQ(rd.section, 2);
    EXPECT_EQ(section_paragraphs(rd), (std::vector<Paragraph>{{"Third words.", 0, 0, 0, 0}}));
    ASSERT_TRUE(read_step(rd, -1));
    EXPECT_EQ(section_paragraphs(rd), page) << "and turning back to it";
    // The place asks for the middle of the chapter, but the flow is now the one-line message, so
    // the fraction applies to that and still succeeds.
    EXPECT_TRUE(read_go(rd, Go_Place{1, {}, 0, 0.5f})) << "a place inside it goes to the page";
    EXPECT_EQ(rd.section, 1);
}

// An EPUB whose chapters between two good ones can't be read: one whose deflated data is
// damaged, one the manifest lists that the archive lacks, and one that is no markup at all.
const char* const damaged_chapters_epub = R"(import struct, sys, zipfile
names = ["a", "bad", "gone", "junk", "e"]
items = "".join('<item id="%s" href="%s.xhtml" media-type="application/xhtml+xml"/>' % (n, n) for n in names)
spine = "".join('<itemref idref="%s"/>' % n for n in names)
opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="u">'
       '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Damaged</dc:title><dc:identifier id="u">d'
       '</dc:identifier></metadata><manifest>%s</manifest><spine>%s</spine></package>' % (items, spine))
container = ('<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" version="1.0">'
             '<rootfiles><rootfile full-path="OEBPS/book.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("mimetype", "application/epub+zip")
    z.writestr("META-INF/container.xml", container, zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/book.opf", opf, zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/a.xhtml", "<html><body><p>First words.</p></body></html>", zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/bad.xhtml", "<html><body><p>%s</p></body></html>" % ("Lost words. " * 400), zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/junk.xhtml", bytes(range(256)) * 8, zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/e.xhtml", "<html><body><p>Last words.</p></body></html>", zipfile.ZIP_DEFLATED)
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"PK\x03\x04", data.find(b"OEBPS/bad.xhtml") - 30)
packed, name_len, extra_len = struct.unpack_from("<I", data, at + 18)[0], *struct.unpack_from("<HH", data, at + 26)
start = at + 30 + name_len + extra_len
data[start + 2 : start + packed] = b"\xff" * (packed - 2)
open(sys.argv[1], "wb").write(data)
)";

// Three ways of failing lie between two good chapters, and each must give a page with its own
// words without stopping the walk through the book.
TEST(BooksReader, AChapterThatCantBeReadIsAPageNamingItAndTheNextFollows) {
    testkit::Temp_Dir dir("reader-damaged");
    const std::string path = (dir.path / "damaged.epub").string();
    const testkit::Run_Result made = testkit::run({"python3", "-c", damaged_chapters_epub, path});
    ASSERT_EQ(made.status, 0) << made.output;
    Ebook_Read r = ebook_read(path);
    ASSERT_TRUE(r.reading) << r.err;
    Reading& rd = *r.reading;
    // When there isn't exactly one paragraph the count is returned instead, so a failed comparison
    // says what was found without indexing an empty list.
    const auto shown = [&] {
        const std::vector<Paragraph> p = section_paragraphs(rd);
        return p.size() == 1 ? p[0].text : std::format("{} paragraphs", p.size());
    };
    EXPECT_EQ(shown(), "First words.");
    // The cases must stay in spine order, because each pass takes one step on from the last. The
    // archive entry of bad.xhtml has its packed data overwritten, gone.xhtml is listed but was
    // never written, and junk.xhtml unpacks well but holds bytes that are no markup; it gets the
    // same words as bad.xhtml.
    for (const auto& [section, words] : std::vector<std::pair<std::int64_t, std::string>>{
             {1, "\u201cOEBPS/bad.xhtml\u201d couldn't be read: the book's copy of it is damaged."},
             {2, "\u201cOEBPS/gone.xhtml\u201d couldn't be read: it is missing from the book."},
             {3, "\u201cOEBPS/junk.xhtml\u201d couldn't be read: the book's copy of it is damaged."},
             {4, "Last words."}}) {
        ASSERT_TRUE(read_step(rd, 1)) << section;
        EXPECT_EQ(rd.section, section) << "not passed over";
        EXPECT_EQ(shown(), words);
    }
    // The five sections are all in the reading order, so three back from section 4 is section 1.
    ASSERT_TRUE(read_step(rd, -3));
    EXPECT_EQ(rd.section, 1) << "and back to the first of them";
}

// The shelf's tile of an EPUB is its cover picture, written beside its place; a cover that
// is no picture gives none.
TEST(BooksReader, AnEpubsCoverGoesOnTheShelf) {
    testkit::Temp_Dir dir("reader-cover");
    // The shelf and its covers are kept under the state directory, so it is pointed into the
    // temporary one before any book is opened.
    testkit::Env_Guard env("XDG_STATE_HOME", (dir.path / "state").string());
    const fs::path png = dir.path / "cover.png";
    // The helper returns its error text, so an empty string means that the picture was made.
    ASSERT_EQ(avprobe::testing::make_picture(png.string(), "orange"), "");
    std::string picture;
    {
        std::ifstream in(png, std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The cover-image property is how an EPUB 3 package names its cover. Both books use this
    // package, so the second declares a PNG too and differs only in the bytes stored under that
    // name.
    std::string package = opf;
    package.insert(package.find("<manifest>") + 10,
                   "\n  <item id='c' href='cover.png' media-type='image/png' properties='cover-image'/>");
    for (const auto& [name, bytes, shown] :
         {std::tuple{"covered.epub", picture, true}, std::tuple{"fake-cover.epub", std::string("not a picture"), false}}) {
        const std::string path = (dir.path / name).string();
        const bookcore::Bytes book = bookcore::fixtures::zipped(
            {{"mimetype", "application/epub+zip"},
             {"META-INF/container.xml", container},
             {"OEBPS/book.opf", package},
             {"OEBPS/cover.png", bytes},
             {"OEBPS/a.xhtml", "<html><body><p>First words.</p></body></html>"},
             {"OEBPS/notes.xhtml", "<html><body><p>A note.</p></body></html>"},
             {"OEBPS/b.xhtml", "<html><body><p>Second words.</p></body></html>"}});
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(book.data()),
                                                    static_cast<std::streamsize>(book.size()));
        State s = reading_state(path);
        // The row is found by its path and not by position, as both books are shelved under the
        // same state directory.
        const auto row = std::ranges::find(s.shelf, path, &Shelved::path);
        ASSERT_NE(row, s.shelf.end()) << name;
        // A bad cover costs the book its picture, not its place: the row was found above and only
        // its cover is empty.
        if (!shown) {
            EXPECT_EQ(row->cover, "") << name;
            continue;
        }
        ASSERT_FALSE(row->cover.empty());
        std::ifstream in(row->cover, std::ios::binary);
        // The saved file must equal the source byte for byte, so the cover is copied out of the
        // book and not encoded again.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), picture) << "the picture as stored";
    }
}

// No view runs here, so the test plays its part by hand: it sets `at_start` and `at_end`, which
// the view reports after a build, and resets `turn` and `to_end`, which the view would use up.
TEST(BooksReader, ThePageKeysTurnPagesAndCrossIntoTheNeighbouringSections) {
    testkit::Temp_Dir dir("reader-keys");
    State s = reading_state(three_sections(dir, "Links."));
    ASSERT_TRUE(s.reading);
    Reading& r = *s.reading;
    // Inside the section the view turns the pages: the update only counts them.
    r.at_start = false;
    r.at_end = false;
    EXPECT_EQ(update(s, Msg{msg::Page_Turn{1}}).core.kind, veska::Cmd_Kind::None);
    update(s, Msg{msg::Page_Turn{1}});
    // Turns add up, so two key presses before the next build move two pages.
    EXPECT_EQ(r.turn, 2);
    r.turn = 0;
    // End asks the view for the section's last page, Home goes to its first paragraph.
    EXPECT_EQ(update(s, Msg{msg::Page_Edge{true}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(r.to_end);
    r.to_end = false;
    // Home needs no help from the view: the first paragraph is known, so the update can ask for it
    // with a Reveal at once.
    EXPECT_EQ(revealed(s, update(s, Msg{msg::Page_Edge{false}})), "Links.");
    // At the section's end a page forward opens the next one in the reading order, at its
    // start (the note section outside it passed over).
    r.at_end = true;
    update(s, Msg{msg::Page_Turn{1}});
    EXPECT_EQ(r.section, 2);
    EXPECT_TRUE(r.at_start);
    // Crossing into a section uses up the key press. If it were counted as well, the new section
    // would open on its second page.
    EXPECT_EQ(r.turn, 0);
    // At the last section's end nothing changes.
    r.at_end = true;
    // With `at_end` set but no further section, the step fails and the reader stays at section 2.
    update(s, Msg{msg::Page_Turn{1}});
    EXPECT_EQ(r.section, 2);
    // At a section's start a page back shows the previous section at its end, once the
    // section's list is built.
    r.at_start = true;
    update(s, Msg{msg::Page_Turn{-1}});
    EXPECT_EQ(r.section, 0);
    EXPECT_TRUE(r.at_end) << "a second page back leaves it";
    // The last page can't be asked for until the section's list exists. The first Reader_Listed
    // turns the pending wish into `to_end` and drops it, so a later one leaves the reader where it
    // has moved to.
    update(s, Msg{msg::Reader_Listed{}});
    EXPECT_TRUE(r.to_end) << "its last page asked for";
    r.to_end = false;
    update(s, Msg{msg::Reader_Listed{}});
    EXPECT_FALSE(r.to_end) << "once";
    r.at_start = true;
    update(s, Msg{msg::Page_Turn{-1}});
    EXPECT_EQ(r.section, 0) << "nothing before the first section";

    // While the listening page is shown the keys leave the reader alone.
    s.book = std::make_shared<Book>();
    s.show = Show::Listen;
    // With both flags off, a page key would add to `turn` if the reader took it, so the 0 below
    // shows that the key was ignored.
    r.at_start = r.at_end = false;
    update(s, Msg{msg::Page_Turn{1}});
    EXPECT_EQ(r.turn, 0);
    EXPECT_EQ(update(s, Msg{msg::Page_Edge{true}}).core.kind, veska::Cmd_Kind::None);
}

// A section over a megabyte is built on a job, the reader staying where it is meanwhile;
// a note link into it leads there rather than building it on the UI thread for a pop-up.
TEST(BooksReader, ALongSectionIsBuiltOffTheUiThreadAndANoteLinkIntoItLeadsThere) {
    testkit::Temp_Dir dir("reader-long-section");
    std::string long_words;
    // 300,000 times 5 bytes is 1,500,000, above the 1,048,576 of `section_inline_max`.
    for (int i = 0; i < 300'000; ++i) long_words += "long ";
    const bookcore::Bytes bytes = bookcore::fixtures::zipped(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/book.opf", opf},
         {"OEBPS/a.xhtml",
          "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:epub='http://www.idpf.org/2007/ops'><body>"
          "<p><a epub:type='noteref' href='b.xhtml#n'>1</a></p></body></html>"},
         {"OEBPS/notes.xhtml", "<html><body><p>A note.</p></body></html>"},
         {"OEBPS/b.xhtml",
          "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:epub='http://www.idpf.org/2007/ops'><body><p>" +
              long_words + "</p><aside epub:type='footnote' id='n'><p>The far note.</p></aside></body></html>"}});
    const std::string path = (dir.path / "long middle.epub").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    State s = reading_state(path);
    ASSERT_TRUE(s.reading);
    Reading& r = *s.reading;
    ASSERT_EQ(r.flow->links.size(), 1u);

    // The runtime runs a job and feeds its message back through `update`. Commands that aren't its
    // to run are collected in `others`, where the reveal is looked for below.
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    // The target is a footnote, but finding its words would mean building the long section here.
    // The link is treated as a place to go to instead, and the section is built on a job.
    Cmd cmd = update(s, Msg{msg::Read_Link{"L0"}});
    EXPECT_EQ(cmd.core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(r.note.empty()) << "no pop-up";
    EXPECT_EQ(r.section, 0) << "shown once built";
    EXPECT_TRUE(r.building);
    // While `building` is set a further step is refused, so two builds can't finish in the wrong
    // order.
    EXPECT_EQ(update(s, Msg{msg::Read_Step{1}}).core.kind, veska::Cmd_Kind::None) << "one build at a time";
    rt.run(std::move(cmd));
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(r.building);
    EXPECT_EQ(r.section, 2);
    EXPECT_EQ(s.show, Show::Read);
    ASSERT_EQ(rt.others.size(), 1u);
    // The anchor was remembered across the build, and its paragraph is revealed once the section
    // is shown.
    EXPECT_EQ(revealed(s, Cmd{std::move(rt.others[0])}), "The far note.") << "its place brought into view";
    // Uncut, the section would have two paragraphs, the long one and the note. At no more than 16
    // KiB a piece, the long one alone takes over ninety.
    EXPECT_GT(section_paragraphs(r).size(), 2u) << "the long paragraph in pieces";

    // Back to the short first section: at once.
    r.at_start = true;
    // The first section is short, so it is built within the update and no job is returned.
    EXPECT_EQ(update(s, Msg{msg::Page_Turn{-1}}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(r.section, 0);
    // A section built for a book no longer open is not shown in the one open now.
    cmd = update(s, Msg{msg::Read_Step{1}});
    ASSERT_EQ(cmd.core.kind, veska::Cmd_Kind::Job);
    // The old reading is kept alive here, since the job was started for it and `r` still refers to
    // it.
    const std::shared_ptr<Reading> was = s.reading;
    // The copy has the same book and section but is another object, as after opening a book anew.
    // Its copied `building` flag is cleared because no build was started for it. The finished
    // section must be dropped, so the reader stays at section 0.
    s.reading = std::make_shared<Reading>(*was);
    s.reading->building = false;
    rt.run(std::move(cmd));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.reading->section, 0);
}

TEST(BooksReader, AnOpenedEpubGoesOnTheShelf) {
    testkit::Temp_Dir dir("reader-shelf");
    // This has to come before `reading_state`, because opening the book already writes the shelf.
    setenv("XDG_STATE_HOME", (dir.path / "state").c_str(), 1);
    const std::string path = three_sections(dir, "Links.");
    State s = reading_state(path);
    ASSERT_EQ(s.shelf.size(), 1u);
    EXPECT_EQ(s.shelf[0].path, path);
    EXPECT_EQ(s.shelf[0].title, "Small Book");
    // The key is made from the path, so the same file finds its row again.
    EXPECT_EQ(s.shelf[0].key, book_key(path));
    EXPECT_EQ(s.shelf[0].cover, "") << "a book that names no cover";
    // Read again at the next start, and opened from its row.
    EXPECT_EQ(shelf_read().size(), 1u);
    // Without a reading in the state, the row can't just bring the reader back to the front, so
    // the file has to be read again on a job, with `opening` naming it meanwhile.
    s.reading.reset();
    EXPECT_EQ(update(s, Msg{msg::Shelf_Open{0}}).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.opening, path);
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace veska_books

namespace veska_books {
namespace {

// The book is made in memory with just what `go_target` works from: the sections' sizes and
// reading order, and the page labels. The pages point into s2.xhtml, so a book with pages needs at
// least three sections.
bookcore::Book sized(std::vector<std::pair<std::int64_t, bool>> sections, std::vector<std::string> pages) {
    bookcore::Book b;
    for (std::size_t i = 0; i < sections.size(); ++i)
        b.sections.push_back({.path = "s" + std::to_string(i) + ".xhtml", .linear = sections[i].second,
                              .size = sections[i].first});
    for (std::size_t i = 0; i < pages.size(); ++i)
        b.pages.push_back({.label = pages[i], .path = "s2.xhtml", .frag = "p" + std::to_string(i), .at = 7});
    return b;
}

// The meaning of a bare number depends on the book: with a page list it is a page's label, without
// one a percentage. A percent sign makes it a percentage in both.
TEST(BooksGoTo, PagesAndPercentages) {
    // The section outside the reading order has a size too, but it must not count: the total is
    // 100 + 300 = 400, not 450.
    const bookcore::Book paged = sized({{100, true}, {50, false}, {300, true}}, {"i", "XII", "3"});
    Go_Result r = go_target(paged, "  xii ");
    ASSERT_TRUE(r.place);
    EXPECT_EQ(r.place->section, 2);
    EXPECT_EQ(r.place->frag, "p1");
    EXPECT_EQ(r.place->fraction, -1);
    // Labels are compared as text, so "12" doesn't find the page labelled "XII".
    EXPECT_EQ(go_target(paged, "12").error, go_no_such_page);
    EXPECT_EQ(go_target(paged, "abc%").error, go_not_page_or_percent);
    // 12% of 400 is 48, which lies in section 0 of size 100, so the fraction is 0.48.
    r = go_target(paged, "12%");
    ASSERT_TRUE(r.place) << "a percentage although pages exist";
    EXPECT_EQ(r.place->section, 0);
    EXPECT_NEAR(r.place->fraction, 48.0 / 100, 1e-6);
    // A percent sign without a number counts as no text: neither a place nor an error.
    for (std::string_view nothing : {"%", "   ", " % "}) {
        r = go_target(paged, nothing);
        EXPECT_TRUE(r.empty && !r.place && r.error.empty()) << "[" << nothing << "]";
    }

    // The total is again 400. The empty section 1 and the 999 outside the reading order are there
    // to be passed over.
    const bookcore::Book plain = sized({{100, true}, {0, true}, {999, false}, {300, true}}, {});
    struct Case {
        std::string_view text;
        std::int64_t section;
        float fraction;
    };
    // 25% is 100, exactly where section 0 ends, and it stays there with fraction 1 instead of
    // moving to the next start. 26% is 104, 4 into section 3, and 50% is 200, 100 into it.
    const Case cases[] = {{"25%", 0, 1.0f}, {"26%", 3, 4.0f / 300}, {"100", 3, 1.0f}, {"0", 0, 0.0f},
                          {"50", 3, 100.0f / 300}, {"50%", 3, 100.0f / 300}};
    for (const Case& c : cases) {
        r = go_target(plain, c.text);
        ASSERT_TRUE(r.place) << c.text;
        EXPECT_EQ(r.place->section, c.section) << c.text;
        EXPECT_NEAR(r.place->fraction, c.fraction, 1e-6) << c.text;
    }
    // Out of range above, out of range below and text after the percent sign give the same line,
    // which doesn't mention pages since this book has none.
    EXPECT_EQ(go_target(plain, "150").error, go_not_percent);
    EXPECT_EQ(go_target(plain, "-1").error, go_not_percent);
    EXPECT_EQ(go_target(plain, "50 %x").error, go_not_percent);
}

}  // namespace
}  // namespace veska_books
