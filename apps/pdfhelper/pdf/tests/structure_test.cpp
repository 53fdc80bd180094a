// The document structure reader and writer behind "sign": objects, cross-reference
// tables and streams, object streams, the page tree, and the update that adds a field.
#include <gtest/gtest.h>

#include "apps/pdfhelper/look.hpp"
#include "apps/pdfhelper/pdf/file.hpp"
#include "apps/pdfhelper/pdf/signature_field.hpp"
#include "apps/pdfhelper/signature_room.hpp"
#include "apps/pdfhelper/testing/helper.hpp"

using namespace pdfhelper;
using pdfhelper::test::document;
using pdfhelper::test::read_file;

namespace {

std::string written(const Pdf_Object& obj) {
    std::string out;
    pdf_write(out, obj);
    return out;
}

std::optional<Pdf_Object> parsed(std::string_view text) {
    Pdf_Lexer lx{text};
    return pdf_parse(lx);
}

}  // namespace

TEST(Objects, ReadAndWriteBack) {
    // The output has one fixed form, whatever the input's spelling. Hex 48 49 5 gives HIP because
    // a missing last digit counts as 0, making 0x50, and \101 is octal for A. In [1 0 2 0 R] the
    // first two numbers look like the start of a reference, so the reader must look ahead for the
    // R before it decides.
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"<< /Type /Page /Kids [1 0 R 2 0 R] /N -3 /R .5 /S (a\\(b\\)\\\\ \\101\\n) /H <48 49 5> /B true /Z null >>",
         "<< /Type /Page /Kids [1 0 R 2 0 R] /N -3 /R 0.5 /S (a\\(b\\)\\\\ A\\012) /H (HIP) /B true /Z null >>"},
        {"/A#20B#2f", "/A#20B#2F"},
        {"(nested (parens) ok)", "(nested \\(parens\\) ok)"},
        {"(line\\\ncontinued)", "(linecontinued)"},
        {"[1 2 R 3]", "[1 2 R 3]"},
        {"[1 0 2 0 R]", "[1 0 2 0 R]"},
        {"12.250", "12.25"},
        {"-0.0", "0"},
        {"%comment\n 7", "7"},
    };
    for (const Case& c : cases) {
        auto obj = parsed(c.in);
        ASSERT_TRUE(obj) << c.in;
        EXPECT_EQ(written(*obj), c.out) << c.in;
    }
    // In turn: a key without a value, an unclosed array and string, a digit that isn't hex, a key
    // that isn't a name, no input, and a stray delimiter and keyword.
    for (std::string_view bad : {"<< /A >>", "[1 2", "(open", "<4G>", "<< 1 2 >>", "", "}", "R"})
        EXPECT_FALSE(parsed(bad)) << bad;
    // Too deep to follow.
    EXPECT_FALSE(parsed(std::string(100, '[') + std::string(100, ']')));
}

// Plain ASCII is kept as single bytes; text beyond it becomes big-endian UTF-16 after the mark FE
// FF. The expected strings pass their length because some contain zero bytes, where a C string
// would end.
TEST(Objects, TextStrings) {
    EXPECT_EQ(written(pdf_text("Ada (R)")), "(Ada \\(R\\))");
    EXPECT_EQ(pdf_text("Zoë").as<Pdf_String>()->bytes, std::string("\xfe\xff\x00Z\x00o\x00\xeb", 8));
    // U+1F600 doesn't fit one unit: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give D83D
    // and lower ten 0x200 give DE00.
    EXPECT_EQ(pdf_text("\xf0\x9f\x98\x80").as<Pdf_String>()->bytes, std::string("\xfe\xff\xd8\x3d\xde\x00", 6));
    EXPECT_EQ(pdf_text("\xff").as<Pdf_String>()->bytes, std::string("\xfe\xff\xff\xfd", 4));
}

// The documents as cairo (object and cross-reference streams), qpdf (tables) and the
// script (tables, a page tree with a middle node) write them.
TEST(Structure, ReadsEveryKindOfSection) {
    struct Case {
        std::string_view name;
        std::size_t pages;
        bool stream;
    } cases[] = {
        {"pages.pdf", 3, true}, {"classic.pdf", 3, false}, {"geometry.pdf", 4, false}, {"forms.pdf", 1, false}};
    for (const Case& c : cases) {
        const std::string bytes = read_file(document(c.name));
        auto file = pdf_open(bytes);
        ASSERT_TRUE(file) << c.name << ": " << file.error();
        EXPECT_EQ(file->last_is_stream, c.stream) << c.name;
        auto pages = pdf_pages(*file);
        ASSERT_TRUE(pages) << c.name;
        EXPECT_EQ(pages->size(), c.pages) << c.name;
        for (Pdf_Ref ref : *pages) {
            auto page = pdf_load(*file, ref);
            ASSERT_TRUE(page);
            ASSERT_TRUE(page->as<Pdf_Dict>());
            // Middle nodes of the tree have the type Pages, so this shows that the walk returned
            // leaves only.
            EXPECT_TRUE(page->as<Pdf_Dict>()->find("Type")->is_name("Page")) << c.name;
        }
    }
    EXPECT_EQ(pdf_page_turns(read_file(document("geometry.pdf"))).value(), (std::vector<int>{0, 0, 90, 270}));
    // Offsets that miss their objects: the objects are found by a scan.
    const std::string damaged = read_file(document("damaged.pdf"));
    auto repaired = pdf_open(damaged);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_TRUE(repaired->repaired);
    EXPECT_EQ(pdf_pages(*repaired).value().size(), 3u);
    // A sound file must open through its own offsets, without the scan.
    EXPECT_FALSE(pdf_open(read_file(document("classic.pdf")))->repaired);
    // An empty file, one without startxref, one whose offset lies past the end, and one whose
    // offset leads to no cross-reference section. None holds an object that a scan could find.
    for (std::string_view bad : {"", "%PDF-1.7\n", "%PDF-1.7\nstartxref\n99999\n%%EOF", "startxref\n0\n%%EOF"})
        EXPECT_FALSE(pdf_open(bad)) << bad;
}

// Each update is a file of its own kind: a table after tables, a stream after streams, and
// another update on top still reads.
TEST(Structure, TheUpdateAddsAFieldAndReadsBack) {
    auto look = draw_signature_look(
        {.width = 120, .height = 40, .left = "Signed by Ada\n1 January 2026, 10:00", .name = "Ada"});
    ASSERT_TRUE(look) << look.error();
    for (std::string_view name : {"pages.pdf", "classic.pdf", "forms.pdf", "damaged.pdf"}) {
        const std::string base = read_file(document(name));
        Signature_Field field{.page = 0,
                              .box = {10, 10, 130, 50},
                              .crop = {0, 0, 400, 300},
                              .name = "Signature1",
                              .signer = "Ada",
                              .reason = "Agreed",
                              .when = "D:20260101100000Z",
                              .appearance = *look,
                              .width = 120,
                              .height = 40};
        auto prepared = add_signature_field(base, field);
        ASSERT_TRUE(prepared) << name << ": " << prepared.error();
        const std::string& out = prepared->bytes;
        // The base must stay byte for byte at the front, or signatures already in it would stop
        // matching.
        EXPECT_EQ(out.compare(0, base.size(), base), 0);
        EXPECT_EQ(prepared->range[0], 0);
        // range[0] is 0, so range[1] is where the first signed part ends. The gap up to range[2]
        // is the /Contents string: two hex digits for each reserved byte and the two angle
        // brackets.
        EXPECT_EQ(prepared->range[2] - prepared->range[1], static_cast<std::int64_t>(2 * signature_room + 2));
        auto file = pdf_open(out);
        ASSERT_TRUE(file) << name << ": " << file.error();
        EXPECT_EQ(file->last_is_stream, name == "pages.pdf") << name;
        auto pages = pdf_pages(*file);
        ASSERT_TRUE(pages);
        auto page = pdf_load(*file, pages->front());
        auto annots = pdf_resolve(*file, *page->as<Pdf_Dict>()->find("Annots"));
        ASSERT_TRUE(annots && annots->as<Pdf_Array>());
        auto widget = pdf_resolve(*file, annots->as<Pdf_Array>()->back());
        ASSERT_TRUE(widget && widget->as<Pdf_Dict>());
        const Pdf_Dict& w = *widget->as<Pdf_Dict>();
        EXPECT_TRUE(w.find("FT")->is_name("Sig"));
        EXPECT_EQ(w.find("T")->as<Pdf_String>()->bytes, "Signature1");
        // The box counts down from the page's top while PDF's y counts up: with a crop height of
        // 300, 10 and 50 become 290 and 250. x is unchanged as the crop starts at 0.
        EXPECT_EQ(written(*w.find("Rect")), "[10 250 130 290]");
        auto sig = pdf_resolve(*file, *w.find("V"));
        ASSERT_TRUE(sig && sig->as<Pdf_Dict>());
        EXPECT_EQ(sig->as<Pdf_Dict>()->find("Reason")->as<Pdf_String>()->bytes, "Agreed");
        EXPECT_EQ(written(*sig->as<Pdf_Dict>()->find("ByteRange")), "[0 " + std::to_string(prepared->range[1]) + " " +
                                                                        std::to_string(prepared->range[2]) + " " +
                                                                        std::to_string(prepared->range[3]) + "]");
        // The catalog's form lists the field and says that signatures are there.
        auto root = pdf_resolve(*file, *file->trailer.find("Root"));
        auto form = pdf_resolve(*file, *root->as<Pdf_Dict>()->find("AcroForm"));
        ASSERT_TRUE(form && form->as<Pdf_Dict>());
        // 1 for signatures exist plus 2 for append only, which asks later writers to save by
        // incremental update.
        EXPECT_EQ(form->as<Pdf_Dict>()->find("SigFlags")->number(), 3);
        auto fields = pdf_resolve(*file, *form->as<Pdf_Dict>()->find("Fields"));
        // One object serves as both form field and page annotation, so both lists end in the same
        // object number.
        EXPECT_EQ(fields->as<Pdf_Array>()->back().as<Pdf_Ref>()->num,
                  annots->as<Pdf_Array>()->back().as<Pdf_Ref>()->num);

        // A second field on top of the first.
        field.name = "Signature2";
        // The base is now the first update's output, so the new annotation list must extend the
        // one written there. The name differs because fields at the same level need distinct
        // names.
        auto twice = add_signature_field(out, field);
        ASSERT_TRUE(twice) << twice.error();
        auto again = pdf_open(twice->bytes);
        ASSERT_TRUE(again);
        auto p2 = pdf_load(*again, pdf_pages(*again)->front());
        EXPECT_EQ(pdf_resolve(*again, *p2->as<Pdf_Dict>()->find("Annots"))->as<Pdf_Array>()->size(),
                  annots->as<Pdf_Array>()->size() + 1);
    }
}

TEST(Structure, RefusesWhatItCannotSign) {
    auto look = draw_signature_look({.width = 50, .height = 20, .left = "x", .name = "y"});
    ASSERT_TRUE(look);
    // Each case below spoils one thing in an otherwise usable request, so page is set back to 0
    // before the appearance is broken.
    Signature_Field field{.page = 0,
                          .box = {0, 0, 50, 20},
                          .crop = {0, 0, 400, 300},
                          .name = "S",
                          .signer = "A",
                          .when = "D:20260101100000Z",
                          .appearance = *look,
                          .width = 50,
                          .height = 20};
    auto encrypted = add_signature_field(read_file(document("locked.pdf")), field);
    ASSERT_FALSE(encrypted);
    EXPECT_NE(encrypted.error().find("encrypted"), std::string::npos);
    // pages.pdf has three pages, so 3 is the first index past the end.
    field.page = 3;
    EXPECT_FALSE(add_signature_field(read_file(document("pages.pdf")), field));
    field.page = 0;
    field.appearance = "not a PDF";
    EXPECT_FALSE(add_signature_field(read_file(document("pages.pdf")), field));
}
