// Fuzz drivers of what a confused client sends (request lines and the fields that carry
// boxes, pictures and choice lists) and of the document structure read to add a signature.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "apps/pdfhelper/look.hpp"
#include "apps/pdfhelper/pdf/file.hpp"
#include "apps/pdfhelper/pdf/signature_field.hpp"
#include "apps/pdfhelper/wire.hpp"
#include "testkit/fuzz.hpp"

using namespace pdfhelper;

namespace {

using Input = std::span<const std::uint8_t>;

std::string_view text_of(Input in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

// Each line is a request: its fields, sent again escaped, come back the same.
void requests(Input in) {
    // A broken rule in these drivers ends in std::abort rather than in a failed EXPECT. Without a
    // newline left, the find gives npos: the substr below takes the whole rest, the text becomes
    // empty and the loop ends. A newline at the very end therefore adds no empty request.
    std::string_view text = text_of(in);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        Request r = split_request(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Even an empty line has to come out as one field, and a line with too many tabs must not
        // go past max_fields. The calls on field[0] below lean on the lower bound.
        if (r.n < 1 || r.n > max_fields) std::abort();
        std::string again;
        for (int i = 0; i < r.n; ++i) {
            // Each field is checked alone first, so that a fault in the escaping shows apart from
            // one in the splitting.
            if (unescape(escape(r.field[static_cast<std::size_t>(i)])) != r.field[static_cast<std::size_t>(i)])
                std::abort();
            // Tabs go between fields only. A field that itself holds a tab must leave escape
            // without a bare one, or the joined line would split into more fields than it was made
            // from.
            if (i) again.push_back('\t');
            again += escape(r.field[static_cast<std::size_t>(i)]);
        }
        Request back = split_request(again);
        if (back.n != r.n || back.field != r.field) std::abort();
        (void)read_whole(r.field[0]);
        (void)read_int(r.field[0]);
        (void)read_real(r.field[0]);
        (void)read_colour(r.field[0]);
    }
}

void boxes(Input in) {
    const std::string_view text = text_of(in);
    std::size_t used = 0;
    // Every coordinate finite (their sum may still overflow: 1e308 is a finite number).
    auto finite = [](const Box& b) {
        return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
    };
    // The count of characters used means something only when a box was read; it may reach the end
    // of the text but not pass it.
    if (auto b = read_box(text, &used))
        if (used > text.size() || !finite(*b)) std::abort();
    for (const Box& b : read_boxes(text))
        if (!finite(b)) std::abort();
}

void pictures(Input in) {
    // Refusing the text is a fine outcome. Only a picture that was accepted has to keep the rules:
    // sides from 1 to max_picture_side, and exactly one value for each pixel, so 3 by 2 means 6
    // values.
    if (auto p = read_picture(text_of(in))) {
        if (p->width < 1 || p->height < 1 || p->width > max_picture_side || p->height > max_picture_side) std::abort();
        // The sides are widened before they are multiplied, so the product is not formed in int.
        // Alpha is the top byte of a pixel: 0x80800000 passes the loop below, 0x80810000 does not.
        if (p->argb.size() != static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height)) std::abort();
        for (std::uint32_t px : p->argb)  // premultiplied: no channel above its alpha
            for (int k = 0; k < 3; ++k)
                if (((px >> (8 * k)) & 0xff) > (px >> 24)) std::abort();
    }
}

// The first byte is the number of items.
void choices(Input in) {
    // The byte read next has to exist.
    if (in.empty()) return;
    // The count runs from 0 to 255. With 0 items no index is allowed, so whatever the text says
    // the list must be empty.
    const int items = in[0];
    for (int index : read_choices(text_of(in.subspan(1)), items))
        if (index < 0 || index >= items) std::abort();
}

// The look is drawn on the first call and shared by later ones, as it does not depend on the input
// and drawing it for each input would be wasted work.
const std::string& look_pdf() {
    static std::string pdf;
    static std::once_flag once;
    std::call_once(once, [] {
        pdf = draw_signature_look({.width = 100, .height = 40, .left = "Signed by A", .name = "A"}).value();
    });
    return pdf;
}

// A document read as the signature field is added to it: its sections, objects, pages and
// their turns; every object written back reads back the same.
void structure(Input in) {
    const std::string_view bytes = text_of(in);
    auto file = pdf_open(bytes);
    // Most damage ends here or at one of the later steps; a refusal is no failure.
    if (!file) return;
    (void)pdf_page_turns(bytes);
    auto pages = pdf_pages(*file);
    if (pages && !pages->empty()) {
        auto page = pdf_load(*file, pages->front());
        if (page) {
            std::string once, twice;
            pdf_write(once, *page);
            // The lexer reads from the text just written, not from the input, so a fault in the
            // writer shows even when the input was odd.
            Pdf_Lexer lx{once};
            auto again = pdf_parse(lx);
            // A page object that is really a stream is left out of the comparison. Any other
            // object must parse again once written, and the second writing must equal the first.
            if (!again && !page->as<Pdf_Stream>()) std::abort();
            if (again && !page->as<Pdf_Stream>()) {
                pdf_write(twice, *again);
                if (once != twice) std::abort();
            }
        }
    }
    // Everything in the field is fixed, so that only the document varies between runs.
    Signature_Field field{.page = 0,
                          .box = {10, 10, 110, 50},
                          .crop = {0, 0, 300, 300},
                          .name = "Signature1",
                          .signer = "A",
                          .when = "D:20260101000000Z",
                          .appearance = look_pdf(),
                          .width = 100,
                          .height = 40};
    if (auto prepared = add_signature_field(bytes, field)) {
        const auto& r = prepared->range;
        // The range is start and length of the part before the reserved run, then start and length
        // of the part after it. With 0 1000 1102 500 the file has 1602 bytes, "<" is byte 1000 and
        // ">" is byte 1101.
        if (r[0] != 0 || r[2] + r[3] != static_cast<std::int64_t>(prepared->bytes.size()) || r[1] >= r[2]) std::abort();
        if (prepared->bytes[static_cast<std::size_t>(r[1])] != '<' ||
            prepared->bytes[static_cast<std::size_t>(r[2] - 1)] != '>')
            std::abort();
    }
}

constexpr std::string_view request_tokens[] = {"\t", "\\", "\\t", "\\n", "\n", "open", "render", "sign", "\\\\"};
// Besides separators these hold spellings that C number parsing knows: nan, inf, a hexadecimal
// float, and 1e308, which is finite but overflows when doubled.
constexpr std::string_view box_tokens[] = {",", ";", "-", ".", "e", "1e308", "nan", "inf", " ", "0x1p3"};
constexpr std::string_view picture_tokens[] = {",", "=", "==", "+", "/", "AAAA", "4096", "1,1,", "-1"};
// 2147483648 is one more than a 32-bit int can hold.
constexpr std::string_view choice_tokens[] = {",", ";", "-", "+", " ", "2147483648", "0"};
constexpr std::string_view structure_tokens[] = {
    "obj",     "endobj", "stream\n", "endstream",    "xref",    "trailer", "startxref", "<<",
    ">>",      "[",      "]",        " 0 R",         "/Type",   "/Pages",  "/Kids",     "/XRef",
    "/ObjStm", "/Prev",  "/Length",  "/FlateDecode", "/Rotate", "/Annots", "/AcroForm", "%%EOF"};

}  // namespace

TEST(Fuzz, PdfRequests) {
    auto r =
        testkit::fuzz({.name = "requests", .folder = "apps/pdfhelper/fuzz", .run = requests, .tokens = request_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, PdfBoxes) {
    auto r = testkit::fuzz({.name = "boxes", .folder = "apps/pdfhelper/fuzz", .run = boxes, .tokens = box_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, PdfPictures) {
    auto r =
        testkit::fuzz({.name = "pictures", .folder = "apps/pdfhelper/fuzz", .run = pictures, .tokens = picture_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, PdfChoices) {
    auto r =
        testkit::fuzz({.name = "choices", .folder = "apps/pdfhelper/fuzz", .run = choices, .tokens = choice_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, PdfStructure) {
    auto r = testkit::fuzz(
        {.name = "structure", .folder = "apps/pdfhelper/fuzz", .run = structure, .tokens = structure_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
