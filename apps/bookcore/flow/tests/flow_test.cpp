// The flow builder over sections of real EPUB archives (written by python3's zipfile):
// each case's blocks shown as lines of kind, marker and text, with the invariants every
// flow must keep checked on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/flow.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "apps/bookcore/testing/flow_check.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

using namespace bookcore;

namespace {

// The path is the full archive path and must start with "OEBPS/", since book_of cuts off its first
// six characters to make the manifest href.
struct Part {
    std::string path, media, text;
};

// A book whose reading order is the parts of a content or picture type, in order.
Book book_of(const std::vector<Part>& parts) {
    std::string manifest, spine;
    fixtures::Files files = {{"mimetype", "application/epub+zip"},
                             {"META-INF/container.xml",
                              "<container><rootfiles><rootfile full-path='OEBPS/book.opf' "
                              "media-type='application/oebps-package+xml'/></rootfiles></container>"}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The id ties a part's manifest item to its spine itemref; numbering by position keeps it
        // unique even if two parts share a path.
        const std::string id = "p" + std::to_string(i);
        // Hrefs are resolved against the folder of book.opf, so the leading "OEBPS/" has to go:
        // "OEBPS/text/ch.xhtml" becomes "text/ch.xhtml". A path shorter than six characters would
        // make substr throw.
        manifest +=
            "<item id='" + id + "' href='" + parts[i].path.substr(6) + "' media-type='" + parts[i].media + "'/>";
        // Style sheets get a manifest item but no itemref, so they can be linked from a section
        // without becoming one themselves.
        if (parts[i].media.ends_with("html+xml") || parts[i].media == "text/html" ||
            parts[i].media.starts_with("image/"))
            spine += "<itemref idref='" + id + "'/>";
        files.push_back({parts[i].path, parts[i].text});
    }
    files.push_back({"OEBPS/book.opf",
                     "<package xmlns='http://www.idpf.org/2007/opf' version='3.0'><metadata>"
                     "<dc:title xmlns:dc='http://purl.org/dc/elements/1.1/'>T</dc:title></metadata>"
                     "<manifest>" +
                         manifest + "</manifest><spine>" + spine + "</spine></package>"});
    Book book;
    book.file = fixtures::zipped(files);
    // EXPECT rather than ASSERT, because gtest's fatal macros can only be used in functions
    // returning void. A book that fails to open is therefore reported and still returned.
    EXPECT_EQ(epub_read(&book), Open_Code::Opened);
    return book;
}

// Each block on a line: kind (and level), the marker in brackets, then the text with
// cells split by "|" and line feeds as "/".
std::string shape(const Flow& f) {
    std::string out;
    for (const Block& b : f.blocks) {
        // Indexed by the enumerator's value, so these names must stay in the order of Block_Kind;
        // a kind added in the middle there needs its name at the same place here.
        static constexpr std::string_view kinds[] = {"P", "H", "Pre", "Pic", "Rule", "Row"};
        out += kinds[std::size_t(b.kind)];
        if (b.level) out += std::to_string(b.level);
        if (!b.marker.empty()) out += "[" + b.marker + "]";
        if (b.kind == Block_Kind::Picture) out += " " + f.pictures[std::size_t(b.picture)].path;
        // Blocks without text, such as a rule, get no trailing space, so the expected line is
        // "Rule" and not "Rule ".
        if (b.start < b.end) out += " ";
        for (std::int32_t i = b.start; i < b.end; ++i) {
            // The entries of f.cells from cell_lo up to cell_hi are text offsets, and a bar goes
            // before the character at each one. The offset equal to the block's start is skipped,
            // so with text "ab" and cells at 0 and 1 the line reads "a|b". Two cells at the same
            // later offset would show two bars.
            if (b.kind == Block_Kind::Row && i > b.start)
                for (std::int32_t c = b.cell_lo; c < b.cell_hi; ++c)
                    if (f.cells[std::size_t(c)] == i) out += "|";
            // Bytes are copied one at a time, which leaves multi-byte UTF-8 characters intact, as
            // no byte of theirs equals a line feed.
            out += f.text[std::size_t(i)] == '\n' ? '/' : f.text[std::size_t(i)];
        }
        out += "\n";
    }
    return out;
}

// The head element is left open so that callers can add styles and links before closing it. The
// title text must not turn up in any flow, and the language is what MarginsRulesNotesAndHeadings
// expects in f.lang.
const std::string xhtml_head =
    "<?xml version='1.0' encoding='utf-8'?>\n<html xmlns='http://www.w3.org/1999/xhtml' "
    "xmlns:epub='http://www.idpf.org/2007/ops' lang='de-AT'><head><title>Ignored</title>";

// The flow of one XHTML section whose body is `body` (with `head` added to its head),
// beside the other parts given.
Flow flow_of(std::string_view body, std::string_view head = "", std::vector<Part> others = {}) {
    // The section goes first, so it leads the reading order whatever other parts follow. The views
    // are turned into strings because std::string has no operator+ for them before C++26.
    others.insert(others.begin(),
                  {"OEBPS/text/ch.xhtml", "application/xhtml+xml",
                   xhtml_head + std::string(head) + "</head><body>" + std::string(body) + "</body></html>"});
    const Book book = book_of(others);
    Flow flow;
    EXPECT_TRUE(flow_build(book, "OEBPS/text/ch.xhtml", &flow));
    // flow_fault gives an empty string for a sound flow and is run on every flow made here, so
    // tests using this helper need not call it. The body is printed to tell which case of a table
    // failed.
    EXPECT_EQ(fixtures::flow_fault(flow), "") << body;
    // The Book ends with this function, so the Flow must own its text, paths and names instead of
    // pointing into the archive's data.
    return flow;
}

}  // namespace

TEST(Flow, BlocksOfSections) {
    struct Case {
        std::string_view body, blocks;
    };
    // Some expectations need working out. An item's value resets the count, so 3 and 10 are
    // followed by 11. Letters go on after Z, so 27 is AA, and a start of 0x10 is read as
    // hexadecimal 16. In the first pre case one space is the separator and two belong to the text.
    // An inline picture stands in the text as U+FFFC, one alone in its paragraph becomes a picture
    // block, and a data: picture leaves nothing. Uppercasing keeps ß, so the text does not grow to
    // "SS".
    const Case cases[] = {
        {"<p>   one  \n\t two   </p>", "P one two\n"},
        {"<p>one<br/> two</p><p>three <br/></p>", "P one/two\nP three\n"},
        {"<p>a<p>b</p></p>", "P a\nP b\n"},  // XML mode nests the second paragraph; still two blocks
        {"<p></p><div> </div><p>x</p>", "P x\n"},
        {"<ol start='3'><li>a</li><li value='10'>b</li><li>c</li></ol>", "P[3.] a\nP[10.] b\nP[11.] c\n"},
        {"<ol type='i'><li>a</li><li>b</li><li>c</li><li>d</li></ol>", "P[i.] a\nP[ii.] b\nP[iii.] c\nP[iv.] d\n"},
        {"<ol type='A' start='27'><li>a</li></ol><ol start='0x10'><li>b</li></ol>", "P[AA.] a\nP[16.] b\n"},
        {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>", "P[•] a\nP[◦] b\nP[▪] c\n"},
        {"<li>loose</li><ul><li><p>first</p><p>second</p></li></ul>", "P loose\nP[•] first\nP second\n"},
        {"<ul style='list-style-type: none'><li>a</li></ul>", "P a\n"},
        {"<table><tr><td>a</td> <td>b</td></tr><tr><td><p>c</p><hr/><div>d</div></td></tr><tr> </tr></table>",
         "Row a|b\nRow cd\n"},
        {"<p>x</p><hr/><p>y</p>", "P x\nRule\nP y\n"},
        {"<h1>Part <h2>Two</h2></h1>", "H1 Part\nH2 Two\n"},
        {"<pre>  a\n  b</pre><p style='white-space:pre'>c  d</p>", "Pre   a/  b\nPre c  d\n"},
        {"<p>see <img src='../img/a.png' alt='A'/> here</p><p> <img src='../img/b.png'/> </p>",
         "P see \xEF\xBF\xBC here\nPic OEBPS/img/b.png\n"},
        {"<p><img src='data:image/png;base64,AAAA'/>text</p><svg><image xlink:href='../img/c.svg'/></svg>",
         "P text\nPic OEBPS/img/c.svg\n"},
        {"<p>a<span style='display:none'>hidden</span> b<script>x()</script><button>no</button></p>", "P a b\n"},
        {"<p style='text-transform:uppercase'>straße</p><p style='text-transform:capitalize'>élan vital</p>",
         "P STRAßE\nP Élan Vital\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(shape(flow_of(c.body)), c.blocks) << c.body;
}

TEST(Flow, MarginsRulesNotesAndHeadings) {
    const Flow f = flow_of(
        "<p style='margin-bottom:3em'></p><p>a</p><hr/><blockquote><p>q</p></blockquote>"
        "<aside epub:type='footnote'><p id='n1'>note</p></aside><p>after</p>"
        "<h2 style='page-break-before:always'>Title   here</h2>");
    // Seven elements could make a block, but the empty paragraph makes none. The fatal check
    // guards the fixed indexes below.
    ASSERT_EQ(f.blocks.size(), 6u);
    // Distances are in ems, so 3em reads as 3; nothing is added for the second paragraph's own top
    // margin.
    EXPECT_FLOAT_EQ(f.blocks[0].space_before, 3);     // the empty paragraph's margin carried on
    EXPECT_FLOAT_EQ(f.blocks[1].space_before, 1.5F);  // 0.5 above the rule plus the paragraph's bottom margin
    EXPECT_FLOAT_EQ(f.blocks[1].space_after, 0.5F);
    EXPECT_EQ(f.blocks[2].quote, 1);
    EXPECT_FLOAT_EQ(f.blocks[2].left, 2.5F);
    // The flag comes from the aside around the paragraph, and the next check shows that it ends
    // with the aside.
    EXPECT_TRUE(f.blocks[3].note);
    EXPECT_FALSE(f.blocks[4].note);
    EXPECT_EQ(f.blocks[5].kind, Block_Kind::Heading);
    EXPECT_EQ(f.blocks[5].level, 2);
    EXPECT_TRUE(f.blocks[5].keep_with_next);
    EXPECT_TRUE(f.blocks[5].break_before);
    EXPECT_FLOAT_EQ(f.blocks[5].size, 1.5F);
    // The title comes from the heading with its white space collapsed, not from the head's title
    // element.
    EXPECT_EQ(f.title, "Title here");
    EXPECT_EQ(f.lang, "de-AT");
    // Without a heading the title stays empty; there is no falling back to the "Ignored" of the
    // head.
    EXPECT_EQ(flow_of("<p>no heading</p>").title, "");
}

TEST(Flow, RunsCarryTheirStyles) {
    // The span asks for 'Book Serif' and the face is declared as 'book serif', so families must be
    // matched without regard to case. The font file is not in the archive: the declaration alone
    // is enough for the family to be named.
    const Flow f = flow_of("<p>a <b>bold</b> <i>it <code>c</code></i><sup>2</sup> <span class='u'>u</span></p>",
                           "<style>.u{text-decoration:underline; font-family:'Book Serif'} b{font-family:none}"
                           "@font-face{font-family:'book serif'; src:url(../f/s.otf)}</style>");
    struct Want {
        std::string_view text;
        std::uint8_t flags;
        Shift shift;
    };
    using namespace run_flag;
    // A run ends wherever the style changes, so the plain spaces between styled words are runs of
    // their own. Nested elements add up: "c" is italic from the i element and mono from the code
    // element.
    const Want want[] = {{"a ", 0, Shift::None},       {"bold", bold, Shift::None},       {" ", 0, Shift::None},
                         {"it ", italic, Shift::None}, {"c", italic | mono, Shift::None}, {"2", 0, Shift::Super},
                         {" ", 0, Shift::None},        {"u", underline, Shift::None}};
    ASSERT_EQ(f.runs.size(), std::size(want)) << f.text;
    // A run stores only its end; its start is the end of the run before, which this variable
    // carries through the loop.
    std::int32_t from = 0;
    for (std::size_t i = 0; i < f.runs.size(); ++i) {
        EXPECT_EQ(f.text.substr(std::size_t(from), std::size_t(f.runs[i].end - from)), want[i].text) << i;
        EXPECT_EQ(f.runs[i].flags, want[i].flags) << i;
        EXPECT_EQ(f.runs[i].shift, want[i].shift) << i;
        from = f.runs[i].end;
    }
    // Only the family the sheet declares a face for is named.
    EXPECT_EQ(f.families, std::vector<std::string>{"book serif"});
    // A run's family is an index into f.families, with -1 for none. Run 1 is the bold word, whose
    // family "none" has no declared face.
    EXPECT_EQ(f.runs[7].family, 0);
    EXPECT_EQ(f.runs[1].family, -1);
}

TEST(Flow, TheCascadeDecidesStyles) {
    // The sheet's p:hover rule must never match, or every paragraph would vanish. The import is
    // resolved against the sheet's own folder, giving OEBPS/css/more.css, whose .gone rule hides
    // the last paragraph.
    const std::string sheet =
        "@import url(more.css); p{text-align:left} .c{text-align:center} #i{text-align:right}"
        "p.c{text-align:justify} div > p + p{text-indent:2em} body p:first-child{font-weight:bold}"
        "p.imp{text-align:end !important} p:hover{display:none}";
    // The link's rel is matched without regard to case, so "Stylesheet" counts. The icon link must
    // not be read as a sheet, since x.css would hide all paragraphs.
    const Flow f = flow_of(
        "<div><p>a</p><p class='c'>b</p><p class='x c' id='i'>c</p>"
        "<p class='imp' style='text-align:center'>d</p><p style='text-align:center'>e</p>"
        "<p class='gone'>f</p></div>",
        "<link rel='Stylesheet' href='../css/book.css'/><link rel='icon' href='../css/x.css'/>",
        {{"OEBPS/css/book.css", "text/css", sheet},
         {"OEBPS/css/more.css", "text/css", ".gone{display:none} .x{text-align:center}"},
         {"OEBPS/css/x.css", "text/css", "p{display:none}"}});
    // Six paragraphs less the one hidden by the imported sheet.
    ASSERT_EQ(f.blocks.size(), 5u) << shape(f);
    EXPECT_EQ(f.blocks[0].align, Align::Left);
    EXPECT_EQ(f.runs[std::size_t(f.blocks[0].run_lo)].flags, run_flag::bold);
    // Both .c and p.c match; p.c wins by its extra type selector. The indent comes from div > p +
    // p, which the first paragraph escapes because no paragraph precedes it.
    EXPECT_EQ(f.blocks[1].align, Align::Justify);
    EXPECT_TRUE(f.blocks[1].indent_set);
    EXPECT_FLOAT_EQ(f.blocks[1].indent, 2);
    EXPECT_EQ(f.blocks[2].align, Align::Right);   // the id outweighs two classes
    EXPECT_EQ(f.blocks[3].align, Align::End);     // important beats the style attribute
    EXPECT_EQ(f.blocks[4].align, Align::Center);  // the style attribute beats the rules
}

// A block's direction is what its element or the nearest one around it says, by `dir` or by
// CSS `direction` (which the style sheets may set over the attribute); none given: Auto.
TEST(Flow, DirectionsFromTheMarkup) {
    // Values of dir ignore case, so 'RTL' counts. An explicit 'auto' stops inheritance, leaving e
    // at Auto inside a right-to-left div, while the unknown 'sideways' on h counts as not given.
    // The heading and the list item take theirs from the section, the latter through two list
    // elements.
    const Flow f = flow_of(
        "<p>a</p><p dir='rtl'>b</p><div dir='RTL'><p>c</p><p dir='ltr'>d</p><p dir='auto'>e</p></div>"
        "<p class='r'>f</p><p dir='rtl' class='l'>g</p><p dir='sideways'>h</p>"
        "<section style='direction: rtl'><h2>i</h2><ul><li>j</li></ul></section>",
        "<style>.r{direction:rtl} .l{direction:ltr}</style>");
    ASSERT_EQ(f.blocks.size(), 10u) << shape(f);
    const Text_Dir want[] = {Text_Dir::Auto, Text_Dir::Rtl, Text_Dir::Rtl,  Text_Dir::Ltr, Text_Dir::Auto,
                             Text_Dir::Rtl,  Text_Dir::Ltr, Text_Dir::Auto, Text_Dir::Rtl, Text_Dir::Rtl};
    for (std::size_t i = 0; i < f.blocks.size(); ++i) EXPECT_EQ(f.blocks[i].dir, want[i]) << "block " << i;
}

TEST(Flow, DropCapitalsFromFirstLetterRulesAndBigInitials) {
    const Flow f = flow_of("<p class='d'>Once</p><p><span style='font-size:3em'>T</span>wice</p>",
                           "<style>p.d::first-letter{font-size:3.5em}</style>");
    ASSERT_EQ(f.blocks.size(), 2u);
    // The count of lines is a whole number: 3.5 / 1.3 is about 2.69, which rounds to 3.
    EXPECT_FLOAT_EQ(f.blocks[0].drop_cap, 3);  // 3.5 / 1.3 rounded
    EXPECT_FLOAT_EQ(f.blocks[1].drop_cap, 3);  // 3 / 1 + 0.2 truncated
    // The big initial's own size is taken back to 1, since drop_cap now carries the enlargement;
    // keeping both would apply it twice.
    EXPECT_FLOAT_EQ(f.runs[std::size_t(f.blocks[1].run_lo)].size, 1);
}

TEST(Flow, LinksNotesAndAnchors) {
    const Flow f = flow_of(
        "<p id='top'>x <a href='http://example.org/a'>web</a> <a href='ch2.xhtml#s%201'>next</a>"
        " <a epub:type='noteref' href='#n1'>see</a><sup><a href='notes.xhtml#n2'>12</a></sup>"
        " <a href='#n3'>[iv]</a> <a href='#n4'>iv</a> <a href='#n5'>†</a> <a href='#n6'>1234</a>"
        " <span id='mid'>m</span><span id='mid'>dup</span><a name='old'/></p><div id='empty'></div><p>y <span "
        "id='tail'></span></p><p>z</p><pre>p\n<span id='trimmed'/>\n</pre>");
    ASSERT_EQ(f.links.size(), 8u);
    EXPECT_TRUE(f.links[0].external);
    EXPECT_EQ(f.links[0].path, "http://example.org/a");
    // Relative links become archive paths from the section's folder, and the fragment is split off
    // with its escapes decoded, so "%20" is a space. A bare "#n1" gets the section's own path, as
    // links[2] shows.
    EXPECT_EQ(f.links[1].path, "OEBPS/text/ch2.xhtml");
    EXPECT_EQ(f.links[1].frag, "s 1");
    EXPECT_FALSE(f.links[1].note);
    EXPECT_EQ(f.links[2].path, "OEBPS/text/ch.xhtml");
    // In order: web, next, see, 12, [iv], iv, † and 1234. A noteref type, a number in superscript,
    // a bracketed numeral and a dagger make a note link; a bare "iv" and the four-digit number do
    // not.
    const bool notes[] = {false, false, true, true, true, false, true, false};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(f.links[i].note, notes[i]) << i;
    EXPECT_EQ(f.anchors.at("top"), 0);
    const auto mid = f.anchors.at("mid");
    EXPECT_EQ(f.text.substr(std::size_t(mid), 4), "mdup");  // the first of two equal ids
    // The empty div makes no block, so its anchor moves on to the start of the next one.
    EXPECT_EQ(f.text.substr(std::size_t(f.anchors.at("empty")), 1), "y");
    EXPECT_TRUE(f.anchors.contains("old"));
    // An anchor after the last word of a block goes to the next block's start.
    EXPECT_EQ(f.text.substr(std::size_t(f.anchors.at("tail")), 1), "z");
    // Right after "p\n" the anchor would lie one past the end of the trimmed text, so it is pulled
    // back to the end, keeping offsets within the text.
    EXPECT_EQ(f.anchors.at("trimmed"), std::int32_t(f.text.size()));  // its line feeds were trimmed away
    // Runs of a link point at it, the space before it does not.
    const auto web = f.text.find("web");
    // The name is qualified because inside a TEST body a plain Run would find the member function
    // of gtest's Test class.
    for (const bookcore::Run& r : f.runs) {
        if (r.end == std::int32_t(web)) {
            EXPECT_EQ(r.link, -1);
        }
        if (r.end == std::int32_t(web + 3)) {
            EXPECT_EQ(r.link, 0);
        }
    }
}

TEST(Flow, PicturesInlineAloneAndWholeSections) {
    const Flow f = flow_of(
        "<p>a <img src='../img/a.png' alt='Alt' width='120px' height='99999999'"
        " style='width:2em; vertical-align:middle'/> b</p><div><img src='../img/b.png'/></div>");
    ASSERT_EQ(f.pictures.size(), 2u);
    EXPECT_EQ(f.pictures[0].alt, "Alt");
    EXPECT_EQ(f.pictures[0].width, 120);
    // The attribute asks for 99999999; sizes from the markup are capped so that later arithmetic
    // gets bounded numbers.
    EXPECT_LE(f.pictures[0].height, 1'000'000);
    // The CSS width in ems is held apart from the attribute's 120 pixels, so neither overwrites
    // the other.
    EXPECT_FLOAT_EQ(f.pictures[0].em[0], 2);
    EXPECT_TRUE(f.pictures[0].middle);
    const bookcore::Run& object = f.runs[1];
    EXPECT_EQ(object.object, 0);
    // The picture's run covers just the three UTF-8 bytes of U+FFFC, and its object field is the
    // index into f.pictures.
    EXPECT_EQ(object.end - f.runs[0].end, 3);
    EXPECT_EQ(f.blocks[1].kind, Block_Kind::Picture);
    EXPECT_EQ(f.blocks[1].align, Align::Center);

    const Book book = book_of(
        {{"OEBPS/img/plate.svg", "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'><text>t</text></svg>"},
         {"OEBPS/text/ch.xhtml", "application/xhtml+xml", "<html><body/></html>"}});
    Flow picture;
    ASSERT_TRUE(flow_build(book, "OEBPS/img/plate.svg", &picture));
    EXPECT_EQ(fixtures::flow_fault(picture), "");
    // A picture in the reading order becomes one block with a full picture; the SVG's own text
    // element is not read into the flow.
    EXPECT_TRUE(picture.text.empty());
    ASSERT_EQ(picture.blocks.size(), 1u);
    EXPECT_EQ(picture.blocks[0].align, Align::Center);
    EXPECT_FLOAT_EQ(picture.blocks[0].size, 1);
    EXPECT_TRUE(picture.pictures[0].full);
    EXPECT_EQ(picture.pictures[0].path, "OEBPS/img/plate.svg");

    Flow none;
    // A failed build must leave the caller's flow as it was, which the title set here shows.
    none.title = "kept";
    EXPECT_FALSE(flow_build(book, "OEBPS/text/missing.xhtml", &none));
    EXPECT_EQ(none.title, "kept");
}

// HTML sections are read in HTML mode, sections without a body from the document node,
// and a CDATA-wrapped style element hands its markers to the sheet.
TEST(Flow, ModesAndOddSections) {
    // In a.html the open p and li elements are closed by the next ones, as HTML parsing does. In
    // c.xhtml the CDATA marker spoils the first rule, so the paragraph stays visible, while the
    // second style element still hides the em. In d.xhtml the single byte E9 is decoded by the
    // declared encoding and comes out as UTF-8.
    const Book book =
        book_of({{"OEBPS/a.html", "text/html", "<html><body><p>one<p>two<ul><li>x<li>y</ul>"},
                 {"OEBPS/b.xhtml", "application/xhtml+xml", "<html><head><title>t</title></head><p>only</p></html>"},
                 {"OEBPS/c.xhtml", "application/xhtml+xml",
                  "<html><head><style><![CDATA[p{display:none} q{x:1}]]></style><style>em{display:none}</style></head>"
                  "<body><p>kept<em>gone</em></p></body></html>"},
                 {"OEBPS/d.xhtml", "application/xhtml+xml",
                  "<?xml version='1.0' encoding='windows-1252'?><html><body><p>caf\xe9</p></body></html>"}});
    const std::pair<std::string_view, std::string_view> cases[] = {{"OEBPS/a.html", "P one\nP two\nP[•] x\nP[•] y\n"},
                                                                   {"OEBPS/b.xhtml", "P only\n"},
                                                                   {"OEBPS/c.xhtml", "P kept\n"},
                                                                   {"OEBPS/d.xhtml", "P café\n"}};
    for (const auto& [path, blocks] : cases) {
        Flow f;
        ASSERT_TRUE(flow_build(book, path, &f)) << path;
        EXPECT_EQ(fixtures::flow_fault(f), "") << path;
        EXPECT_EQ(shape(f), blocks) << path;
    }
}

// Descendant selectors that could match in exponentially many ways over a deep section
// are answered in bounded time.
TEST(Flow, SelectorBacktrackingIsBounded) {
    std::string body, head = "<style>";
    for (int i = 0; i < 150; ++i) body += "<div>";
    body += "<p>deep</p>";
    for (int i = 0; i < 150; ++i) body += "</div>";
    for (int r = 0; r < 20; ++r) {
        // No span exists, so the selector has to fail. Plain backtracking would try every way to
        // pick 12 of the 150 nested divs, more than 10^17 of them, for each of the 20 rules.
        std::string selector = "span ";
        for (int i = 0; i < 12; ++i) selector += "div ";
        head += selector + "p{text-align:center}";
    }
    head += "</style>";
    Flow f;
    const auto cost = testkit::cost_of([&] { f = flow_of(body, head); });
    EXPECT_EQ(shape(f), "P deep\n");
    // Start, not Center, shows that cutting the search short counts as no match.
    EXPECT_EQ(f.blocks[0].align, Align::Start);
    EXPECT_LT(cost.cpu, std::chrono::seconds(10));
}

namespace {

// Removes only ASCII white space. A no-break space is the two bytes C2 A0 and would survive, so
// callers replace it with a plain space first.
std::string without_white_space(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
    return out;
}

}  // namespace

// The text of a long chapter equals what python3's own HTML parser reads from its body
// (scripts, styles and the head left out, references decoded), white space aside.
TEST(Flow, SectionTextEqualsAnOutsideParsersText) {
    std::string body;
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        // Each round gives one heading, one table row and one id, which is where the three counts
        // of 60 at the end come from. List markers are kept in the blocks and not in the text, so
        // they do not disturb the comparison.
        body += "<h2 id='s" + n + "'>Section&#160;" + n + " &amp; more</h2>\n<p>Paragraph <em>" + n +
                "</em> with &lt;angles&gt;, caf&#xE9;, &quot;quotes&quot; and a <a href='#s0'>link</a>.</p>\n"
                "<ul><li>item " +
                n +
                "</li><li><p>nested</p><ol><li>deep</li></ol></li></ul>\n"
                "<table><tr><th>h</th><td>cell " +
                n +
                "</td></tr></table>\n<blockquote><p>quoted</p></blockquote>\n"
                "<pre>  code\n   block " +
                n + "</pre><script>var x = '" + n + "';</script>\n";
    }
    const Flow f = flow_of(body, "<style>h2 { font-size: 1.4em }</style>");
    testkit::Temp_Dir dir;
    const auto file = dir.path / "ch.xhtml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python3 opens it.
    std::ofstream(file) << xhtml_head << "</head><body>" << body << "</body></html>";
    // The parser hands over script and style contents as data too, so a depth counter leaves them
    // out, and the body flag drops anything before the body starts. The text is written without a
    // final line feed.
    const auto r =
        testkit::run({"python3", "-c",
                      "import sys, html.parser\n"
                      "class P(html.parser.HTMLParser):\n"
                      "    def __init__(s):\n"
                      "        super().__init__(convert_charrefs=True); s.out = []; s.skip = 0; s.body = False\n"
                      "    def handle_starttag(s, t, a):\n"
                      "        s.body |= t == 'body'\n"
                      "        s.skip += t in ('script', 'style', 'head')\n"
                      "    def handle_endtag(s, t):\n"
                      "        s.skip -= t in ('script', 'style', 'head')\n"
                      "    def handle_data(s, d):\n"
                      "        if s.body and not s.skip: s.out.append(d)\n"
                      "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
                      "sys.stdout.write(''.join(p.out))\n",
                      file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string ours = f.text;
    // Each pass turns one two-byte no-break space into a single plain one, so the loop ends when
    // none is left.
    for (std::size_t at; (at = ours.find("\xC2\xA0")) != std::string::npos;) ours.replace(at, 2, " ");
    std::string theirs = r.output;
    for (std::size_t at; (at = theirs.find("\xC2\xA0")) != std::string::npos;) theirs.replace(at, 2, " ");
    EXPECT_EQ(without_white_space(ours), without_white_space(theirs));
    // The first of the sixty headings gives the title, and its no-break space is kept. The literal
    // is split because "\xA0" followed by "0" would be read as one longer hex escape.
    EXPECT_EQ(f.title,
              "Section\xC2\xA0"
              "0 & more");
    EXPECT_EQ(
        std::count_if(f.blocks.begin(), f.blocks.end(), [](const Block& b) { return b.kind == Block_Kind::Heading; }),
        60);
    EXPECT_EQ(std::count_if(f.blocks.begin(), f.blocks.end(), [](const Block& b) { return b.kind == Block_Kind::Row; }),
              60);
    EXPECT_EQ(f.anchors.size(), 60u);
}

// Sibling selectors over a section of fifty thousand paragraphs stay linear, and still
// pick the right paragraphs.
TEST(Flow, SiblingSelectorsOverManyParagraphs) {
    std::string body = "<h1>T</h1>";
    for (int i = 0; i < 50'000; ++i) body += "<p>w</p>\n";
    Flow f;
    // Looking back through all earlier siblings for the h2 that never comes would take about
    // 50,000² / 2, or 1.25 billion, steps. The measured time also covers writing and reading the
    // archive.
    const auto cost = testkit::cost_of([&] {
        f = flow_of(body,
                    "<style>p + p{text-indent:2em} h1 ~ p{text-align:center} h2 ~ p{text-align:right}"
                    "p:last-child{text-align:left} p:first-of-type{font-weight:bold} p:first-child{x:1}</style>");
    });
    ASSERT_EQ(f.blocks.size(), 50'001u);
    // The first paragraph follows the h1, so p + p does not apply, but it is the first of its type
    // and so bold. It is not the first child, as the h1 is.
    EXPECT_FALSE(f.blocks[1].indent_set);
    EXPECT_EQ(f.runs[std::size_t(f.blocks[1].run_lo)].flags, run_flag::bold);
    // The line feeds between paragraphs are text nodes and must not break the adjacency that p + p
    // asks for.
    EXPECT_TRUE(f.blocks[2].indent_set);
    EXPECT_EQ(f.runs[std::size_t(f.blocks[2].run_lo)].flags, 0);
    EXPECT_EQ(f.blocks[2].align, Align::Center);
    // p:last-child beats h1 ~ p, since a pseudo-class outweighs any number of type selectors.
    EXPECT_EQ(f.blocks.back().align, Align::Left);
    EXPECT_LT(cost.cpu, std::chrono::seconds(20));
}
