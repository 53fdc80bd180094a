// EPUB packages written by python3's zipfile from the files of each case: metadata,
// reading order, navigation, cover, the open codes and obfuscated fonts.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "testkit/testkit.hpp"

using namespace bookcore;

namespace {

using fixtures::Files;
using fixtures::zipped;

// The first rootfile has another media type and has to be passed over. The second writes its path
// percent-encoded, so "content%20file.opf" must be decoded to match the zip entry "content
// file.opf".
const std::string container =
    "<?xml version='1.0'?><container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles>"
    "<rootfile full-path='OEBPS/other.xml' media-type='application/x-other'/>"
    "<rootfile full-path='OEBPS/content%20file.opf' media-type='application/oebps-package+xml'/>"
    "</rootfiles></container>";

// The package mixes plain values with ones that need a choice: three titles told apart by refining
// metas, roles given both by refinement and by attribute, two identifiers, a blank subject, a
// spine id with no manifest item and a picture with a fallback. The id c1 names both a creator and
// a manifest item, so a refinement and an itemref must each find their own.
const std::string epub3_opf = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
 <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
  <dc:title>Working   title</dc:title>
  <dc:title id="t2">The  Real
   Title</dc:title>
  <meta refines="#t2" property="title-type">main</meta>
  <meta refines="#t2" property="file-as">Real Title, The</meta>
  <dc:title id="s1">A Subtitle</dc:title>
  <meta refines="#s1" property="title-type">subtitle</meta>
  <dc:creator id="c1">Ilse Lustrator</dc:creator>
  <meta refines="#c1" property="role" scheme="marc:relators">ill</meta>
  <dc:creator opf:file-as="Author, Ann">Ann Author</dc:creator>
  <dc:contributor>Con Tributor</dc:contributor>
  <dc:contributor opf:role="bkp">calibre</dc:contributor>
  <dc:identifier id="isbn">urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0</dc:identifier>
  <dc:identifier id="uid">book-42</dc:identifier>
  <dc:language>en</dc:language>
  <dc:date>2020-05-01</dc:date>
  <dc:subject>Sea</dc:subject><dc:subject>  </dc:subject><dc:subject>Ships</dc:subject>
  <dc:description>
    Line one.
    Line two.
  </dc:description>
  <meta property="belongs-to-collection" id="col">Ocean Tales</meta>
  <meta refines="#col" property="collection-type">series</meta>
  <meta refines="#col" property="group-position">2.5</meta>
  <meta property="rendition:layout">reflowable</meta>
 </metadata>
 <manifest>
  <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
  <item id="cov" href="images/cover%20art.jpg" media-type="image/jpeg" properties="cover-image"/>
  <item id="c1" href="text/ch1.xhtml" media-type="application/xhtml+xml"/>
  <item id="pic" href="images/plate.png" media-type="image/png" fallback="c2"/>
  <item id="c2" href="text/ch2.xhtml#ignored" media-type="application/xhtml+xml"/>
  <item id="nohref" media-type="application/xhtml+xml"/>
 </manifest>
 <spine page-progression-direction="rtl">
  <itemref idref="c1" properties="page-spread-left"/>
  <itemref idref="missing"/>
  <itemref idref="pic" linear="No"/>
  <itemref idref="nav" linear="no"/>
 </spine>
</package>)";

// The first nav carries two type words and is expected to fill the contents alone; the landmarks
// come from the third nav. The labels cover nested markup, a span without a link and a link whose
// only content is a picture with alt text.
const std::string nav_doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
<nav epub:type="toc landmarks"><ol>
 <li><a href="text/ch1.xhtml">Chapter   <b>One</b></a>
  <ol><li><a href="text/ch1.xhtml#s1">Part A</a></li>
      <li><span>Heading only</span><ol><li><a href="text/ch2.xhtml#x%20y">Deep</a></li></ol></li></ol></li>
 <li><a href="../OEBPS/text/ch2.xhtml"><img src="i.png" alt="Picture label"/></a></li>
</ol></nav>
<nav epub:type="page-list"><ol><li><a href="text/ch1.xhtml#p1">1</a></li><li><a href="text/ch2.xhtml#p2">2</a></li></ol></nav>
<nav epub:type="landmarks"><ol><li><a epub:type="bodymatter" href="text/ch1.xhtml">Start</a></li></ol></nav>
</body></html>)";

// The entry names are the decoded forms of the paths written in the container and the manifest,
// with a real space in "content file.opf" and "cover art.jpg".
Files epub3_files() {
    return {{"mimetype", "application/epub+zip"},
            {"META-INF/container.xml", container},
            {"OEBPS/content file.opf", epub3_opf},
            {"OEBPS/nav.xhtml", nav_doc},
            {"OEBPS/text/ch1.xhtml", "<html><body><p>One</p></body></html>"},
            {"OEBPS/text/ch2.xhtml", "<html><body><p>Two</p></body></html>"},
            {"OEBPS/images/cover art.jpg", "jpeg"},
            {"OEBPS/images/plate.png", "png"}};
}

// Flattens a navigation list to text so that one string comparison checks order, depth, label and
// target together. Depth shows as two spaces a level, and "#" appears only with a fragment: depth
// 1 gives "  Part A -> OEBPS/text/ch1.xhtml#s1".
std::string nav_lines(const std::vector<Nav_Entry>& list) {
    std::string out;
    for (const Nav_Entry& e : list)
        out += std::string(std::size_t(e.depth) * 2, ' ') + e.label + " -> " + e.path + (e.frag.empty() ? "" : "#" + e.frag) + "\n";
    return out;
}

// The zip bytes must be in book->file before epub_read runs, since that is where it takes its
// input from.
Open_Code open(Book* book, const Files& files) {
    book->file = zipped(files);
    return epub_read(book);
}

}  // namespace

TEST(Epub, Epub3PackageOpensWithItsMetadataSpineAndNavigation) {
    Book book;
    ASSERT_EQ(open(&book, epub3_files()), Open_Code::Opened);
    const Meta& m = book.meta;
    // The second title wins although another comes first, because a meta refines it as main. Its
    // double space and line break each collapse to one space.
    EXPECT_EQ(m.title, "The Real Title");
    EXPECT_EQ(m.sort_title, "Real Title, The");
    EXPECT_EQ(m.subtitle, "A Subtitle");
    // Five people are written and three remain expected here or fewer would fail: the contributor
    // with role bkp is left out.
    ASSERT_EQ(m.authors.size(), 3u);
    EXPECT_EQ(m.authors[0].name, "Ann Author");
    EXPECT_EQ(m.authors[0].file_as, "Author, Ann");
    EXPECT_EQ(m.authors[1].name, "Ilse Lustrator");  // after the author, others as written
    EXPECT_EQ(m.authors[1].role, "ill");
    EXPECT_EQ(m.authors[2].name, "Con Tributor");
    EXPECT_EQ(m.authors[2].role, "ctb");
    // The package's unique-identifier attribute names the id "uid", so the second identifier is
    // taken even though another stands first. The uuid is found separately, in the identifier that
    // holds one.
    EXPECT_EQ(m.identifier, "book-42");
    EXPECT_EQ(m.uuid, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(m.language, "en");
    EXPECT_EQ(m.published, "2020-05-01");
    // The subject made of two spaces is dropped.
    EXPECT_EQ(m.subjects, (std::vector<std::string>{"Sea", "Ships"}));
    // White space is trimmed at both ends of a description, while the inner line break and its
    // indent stay as written.
    EXPECT_EQ(m.description, "Line one.\n    Line two.");
    EXPECT_EQ(m.series, "Ocean Tales");
    // 2.5 has an exact binary form, so comparing with plain equality is sound.
    EXPECT_EQ(m.series_index, 2.5);

    // Four itemrefs give three sections, because the one naming "missing" has no manifest item.
    ASSERT_EQ(book.sections.size(), 3u);
    EXPECT_EQ(book.sections[0].path, "OEBPS/text/ch1.xhtml");
    EXPECT_EQ(book.sections[0].props, "page-spread-left");
    // The size is the byte length of the chapter text in epub3_files: 15 for the opening tags, 3
    // for "One" and 18 for the closing tags.
    EXPECT_EQ(book.sections[0].size, 36);
    EXPECT_EQ(book.sections[1].path, "OEBPS/text/ch2.xhtml");  // the picture's fallback
    EXPECT_TRUE(book.sections[1].linear);                      // "No" is not "no"
    EXPECT_FALSE(book.sections[2].linear);
    EXPECT_TRUE(book.rtl);
    EXPECT_FALSE(book.fixed);
    // The cover is the manifest item with the cover-image property, its href decoded and joined to
    // the package's folder.
    EXPECT_EQ(book.cover, "OEBPS/images/cover art.jpg");

    // "Heading only" has no link of its own and takes the target of the first entry below it, so
    // it shares "#x y" with "Deep". The last entry goes up out of OEBPS and back in, which must
    // end at the same path as a direct link.
    EXPECT_EQ(nav_lines(book.toc),
              "Chapter One -> OEBPS/text/ch1.xhtml\n"
              "  Part A -> OEBPS/text/ch1.xhtml#s1\n"
              "  Heading only -> OEBPS/text/ch2.xhtml#x y\n"
              "    Deep -> OEBPS/text/ch2.xhtml#x y\n"
              "Picture label -> OEBPS/text/ch2.xhtml\n");
    EXPECT_EQ(nav_lines(book.pages), "1 -> OEBPS/text/ch1.xhtml#p1\n2 -> OEBPS/text/ch2.xhtml#p2\n");
    // The label of a landmark is its epub:type word, not the link text "Start".
    EXPECT_EQ(nav_lines(book.landmarks), "bodymatter -> OEBPS/text/ch1.xhtml\n");
    // The lookup ignores letter case and returns the position in the spine, or -1 for a path that
    // is no section.
    EXPECT_EQ(book_section_index(book, "oebps/TEXT/ch2.xhtml"), 1);
    EXPECT_EQ(book_section_index(book, "OEBPS/none.xhtml"), -1);
}

TEST(Epub, Epub2BookTakesItsNcxGuideAndCalibreMetadata) {
    // The series is given twice, as a collection and as a calibre meta, and the calibre one is
    // expected to win. The cover meta holds a path where other books put a manifest id, and the
    // last guide reference has an empty href.
    const std::string opf = R"(<?xml version="1.0"?>
<package version="2.0" xmlns="http://www.idpf.org/2007/opf"><metadata>
 <dc:title>Old Book</dc:title>
 <meta property="belongs-to-collection">Collection</meta>
 <meta name="calibre:series" content=" Old  Series "/>
 <meta name="calibre:series_index" content=" 3 "/>
 <meta name="calibre:title_sort" content="Book, Old"/>
 <meta name="cover" content="img/front.png"/>
 <meta name="fixed-layout" content="true"/>
</metadata>
<manifest><item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
<item id="a" href="a.html" media-type="text/html"/></manifest>
<spine toc="ncx"><itemref idref="a"/></spine>
<guide><reference type="text" href="a.html#start" title="Start"/><reference type="title-page" href="a.html"/>
<reference type="toc" href=""/></guide></package>)";
    // The second navPoint sits inside the first, which is what gives "Inner" its depth of 1 in the
    // expected list.
    const std::string ncx = R"(<ncx><navMap>
<navPoint id="n1"><navLabel><text>First</text></navLabel><content src="a.html#one"/>
 <navPoint id="n2"><navLabel><text>Inner</text></navLabel><content src="a.html#two"/></navPoint></navPoint>
</navMap><pageList><pageTarget><navLabel><text>iv</text></navLabel><content src="a.html#p4"/></pageTarget></pageList></ncx>)";
    Book book;
    // There is no META-INF/container.xml here, so the package has to be found by its extension, in
    // whatever letter case it is written.
    ASSERT_EQ(open(&book, {{"mimetype", "application/epub+zip"},
                           {"BOOK.OPF", opf},
                           {"toc.ncx", ncx},
                           {"a.html", "<p>a"},
                           {"img/front.png", "png"}}),
              Open_Code::Opened);
    // Outer spaces go and the inner double space becomes one; the index " 3 " likewise reads as 3.
    EXPECT_EQ(book.meta.series, "Old Series");
    EXPECT_EQ(book.meta.series_index, 3);
    EXPECT_EQ(book.meta.sort_title, "Book, Old");
    EXPECT_EQ(book.cover, "img/front.png");
    EXPECT_TRUE(book.fixed);
    EXPECT_EQ(nav_lines(book.toc), "First -> a.html#one\n  Inner -> a.html#two\n");
    EXPECT_EQ(nav_lines(book.pages), "iv -> a.html#p4\n");
    // The guide's words are turned into the landmark words of EPUB 3: "text" becomes bodymatter
    // and "title-page" becomes titlepage. The reference with an empty href yields no entry.
    EXPECT_EQ(nav_lines(book.landmarks), "bodymatter -> a.html#start\ntitlepage -> a.html\n");
}

TEST(Epub, OpenCodes) {
    // The '%' marks where a case puts its itemrefs. Items p and q name each other as fallback and
    // neither is a document, so following them without a stop would go round for good.
    const std::string opf = "<package><manifest><item id='a' href='a.html' media-type='text/html'/>"
                            "<item id='p' href='p.png' media-type='image/png' fallback='q'/>"
                            "<item id='q' href='q.png' media-type='image/png' fallback='p'/></manifest>"
                            "<spine>%</spine></package>";
    // Works on a copy, so the template keeps its '%' for the next case.
    auto package = [&](std::string spine) {
        std::string s = opf;
        return s.replace(s.find('%'), 1, spine);
    };
    // The second EncryptedData has no CipherReference, so the reader also has to cope with an
    // entry that names no file.
    auto encryption = [](std::string_view algorithm, std::string_view uri) {
        return "<encryption xmlns='urn:oasis:names:tc:opendocument:xmlns:container' "
               "xmlns:enc='http://www.w3.org/2001/04/xmlenc#'><enc:EncryptedData><enc:EncryptionMethod Algorithm='" +
               std::string(algorithm) + "'/><enc:CipherData><enc:CipherReference URI='" + std::string(uri) +
               "'/></enc:CipherData></enc:EncryptedData>"
               "<enc:EncryptedData><enc:EncryptionMethod Algorithm='x'/></enc:EncryptedData></encryption>";
    };
    const std::string aes = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
    struct Case {
        const char* what;
        Files files;
        Open_Code code;
    };
    // Encryption locks a book when it covers a chapter of the spine; with a picture it still
    // opens. A container that names an absent package gives Damaged even though x.opf would serve,
    // whereas a zip with no usable package or spine gives Not_A_Book.
    const Case cases[] = {
        {"a plain book", {{"x.opf", package("<itemref idref='a'/>")}, {"a.html", "a"}}, Open_Code::Opened},
        {"no package file", {{"a.html", "a"}}, Open_Code::Not_A_Book},
        {"no package element", {{"x.opf", "<other/>"}}, Open_Code::Not_A_Book},
        {"a spine of missing ids", {{"x.opf", package("<itemref idref='z'/><itemref idref='y'/>")}}, Open_Code::Not_A_Book},
        {"a fallback loop", {{"x.opf", package("<itemref idref='p'/>")}}, Open_Code::Not_A_Book},
        {"no spine", {{"x.opf", "<package><manifest/></package>"}}, Open_Code::Not_A_Book},
        {"a container naming a missing package",
         {{"META-INF/container.xml", "<container><rootfile full-path='gone.opf'/></container>"}, {"x.opf", package("<itemref idref='a'/>")}},
         Open_Code::Damaged},
        {"an encrypted chapter",
         {{"x.opf", package("<itemref idref='a'/>")}, {"a.html", "a"}, {"META-INF/encryption.xml", encryption(aes, "a.html")}},
         Open_Code::Locked},
        {"an encrypted picture",
         {{"x.opf", package("<itemref idref='a'/>")}, {"a.html", "a"}, {"META-INF/encryption.xml", encryption(aes, "p.png")}},
         Open_Code::Opened},
        {"an unparsable encryption file",
         {{"x.opf", package("<itemref idref='a'/>")}, {"a.html", "a"}, {"META-INF/encryption.xml", "<<<"}}, Open_Code::Opened},
    };
    // A fresh Book for each case keeps one result from leaking into the next.
    for (const Case& c : cases) {
        Book book;
        EXPECT_EQ(open(&book, c.files), c.code) << c.what;
    }
    // Bytes that are no zip at all count as Damaged, unlike a readable zip without a package,
    // which is Not_A_Book.
    Book junk;
    junk.file = Bytes(1000, 'x');
    EXPECT_EQ(epub_read(&junk), Open_Code::Damaged);

    // The padding is 17 << 20 = 17,825,792 spaces against a limit of 16,777,216 bytes. White space
    // after the root element is legal XML, so size is the one thing wrong with this package.
    Book big;  // a package over its 16 MiB limit is damaged
    EXPECT_EQ(open(&big, {{"x.opf", package("<itemref idref='a'/>") + std::string(17 << 20, ' ')}, {"a.html", "a"}}),
              Open_Code::Damaged);
}

// A real font scrambled in both schemes as the shops do, read back through the book.
TEST(Epub, ObfuscatedFontsAreRestored) {
    // The test needs this font on the machine. If it cannot be opened the string is empty and the
    // size check stops the test. Over 2000 bytes also leaves an unmasked tail after both mask
    // lengths.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(font.size(), 2000u);
    testkit::Temp_Dir dir;
    const auto plain = dir.path / "font.ttf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python reads it.
    std::ofstream(plain, std::ios::binary) << font;
    // Writes three masked copies by XOR with a repeating key. The idpf copies use the 20-byte
    // SHA-1 of the identifier over the first 1040 bytes, 52 rounds of the key; the adobe copy uses
    // the 16 uuid bytes over 1024, 64 rounds. The short file has 100 bytes, so its mask ends with
    // the file.
    auto r = testkit::run({"python3", "-c",
                           "import hashlib, sys\n"
                           "f = open(sys.argv[1], 'rb').read()\n"
                           "k = hashlib.sha1(b'urn:isbn:123-4').digest()\n"
                           "a = bytes.fromhex('0F1E2D3C4B5A69788796A5B4C3D2E1F0')\n"
                           "def mask(d, key, n): return bytes(b ^ key[i % len(key)] if i < n else b for i, b in enumerate(d))\n"
                           "open(sys.argv[1] + '.idpf', 'wb').write(mask(f, k, 1040))\n"
                           "open(sys.argv[1] + '.adobe', 'wb').write(mask(f, a, 1024))\n"
                           "open(sys.argv[1] + '.short', 'wb').write(mask(f[:100], k, 1040))\n",
                           plain.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    auto read = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    // The first identifier has spaces and a line break that must be removed before hashing, since
    // the script hashed "urn:isbn:123-4". The second supplies the uuid that serves as the key of
    // the other scheme.
    const std::string opf = "<package unique-identifier='id'><metadata>"
                            "<dc:identifier id='id'>  urn:isbn:\n123-4 </dc:identifier>"
                            "<dc:identifier>urn:uuid:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0</dc:identifier></metadata>"
                            "<manifest><item id='a' href='a.html' media-type='text/html'/></manifest>"
                            "<spine><itemref idref='a'/></spine></package>";
    auto entry = [](std::string_view algorithm, std::string_view uri) {
        return "<enc:EncryptedData><enc:EncryptionMethod Algorithm='" + std::string(algorithm) +
               "'/><enc:CipherData><enc:CipherReference URI='" + std::string(uri) + "'/></enc:CipherData></enc:EncryptedData>";
    };
    // The first URI is percent-encoded while the zip entry has a real space, so the font is found
    // only once the URI is decoded.
    const std::string encryption = "<encryption>" + entry("http://www.idpf.org/2008/embedding", "fonts/A%20b.ttf") +
                                   entry("http://ns.adobe.com/pdf/enc#RC", "fonts/adobe.ttf") +
                                   entry("http://www.idpf.org/2008/embedding", "fonts/short.ttf") + "</encryption>";
    Book book;
    ASSERT_EQ(open(&book, {{"x.opf", opf},
                           {"a.html", "a"},
                           {"META-INF/encryption.xml", encryption},
                           {"fonts/A b.ttf", read(dir.path / "font.ttf.idpf")},
                           {"fonts/adobe.ttf", read(dir.path / "font.ttf.adobe")},
                           {"fonts/short.ttf", read(dir.path / "font.ttf.short")}}),
              Open_Code::Opened);
    ASSERT_EQ(book.fonts.size(), 3u);
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary font.
    EXPECT_TRUE(text(book_part(book, "fonts/A b.ttf").first) == font);
    EXPECT_TRUE(text(book_part(book, "fonts/adobe.ttf").first) == font);
    EXPECT_TRUE(text(book_part(book, "fonts/short.ttf").first) == font.substr(0, 100));
    // A part that the encryption file does not list comes back unchanged.
    EXPECT_EQ(text(book_part(book, "a.html").first), "a");
}

TEST(Epub, PathsJoinAgainstTheirDocument) {
    struct Case {
        std::string_view base, ref, path, frag;
    };
    // A query is cut off, a lone fragment keeps the base document, and a leading slash starts at
    // the zip root. Steps up beyond the root are ignored, so "../../x.html" from "a.html" gives
    // "x.html". A '%' without two hex digits stays as it is.
    const Case cases[] = {
        {"OEBPS/text/ch1.xhtml", "ch2.xhtml#f", "OEBPS/text/ch2.xhtml", "f"},
        {"OEBPS/text/ch1.xhtml", "../images/a%20b.png?x=1", "OEBPS/images/a b.png", ""},
        {"OEBPS/text/ch1.xhtml", "#note%201", "OEBPS/text/ch1.xhtml", "note 1"},
        {"OEBPS/text/ch1.xhtml", "/root.css", "root.css", ""},
        {"a.html", "./b/../c.html", "c.html", ""},
        {"a.html", "../../x.html", "x.html", ""},
        {"d/a.html", "100%", "d/100%", ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(path_join(c.base, c.ref, &path), c.frag) << c.ref;
        EXPECT_EQ(path, c.path) << c.ref;
    }
    // The uuid is cut out of the text around it with its letter case kept. The second string has
    // 11 digits in its last group where 12 are needed, so the result is empty.
    EXPECT_EQ(uuid_in("urn:uuid:12345678-9abc-DEF0-1234-56789abcdef0!"), "12345678-9abc-DEF0-1234-56789abcdef0");
    EXPECT_EQ(uuid_in("12345678-9abc-def0-1234-56789abcdef"), "");
    // Words are compared whole between white space, so "nav" is not found in "navigation".
    EXPECT_TRUE(has_word(" nav  cover-image ", "cover-image"));
    EXPECT_FALSE(has_word("navigation", "nav"));
}
