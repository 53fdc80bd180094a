// The fuzz drivers of the book readers: every input reads without fault, within the time
// and heap limits, and what reads is what the index promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apps/bookcore/archive/zip.hpp"
#include "apps/bookcore/css/css.hpp"
#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/flow.hpp"
#include "apps/bookcore/markup/markup.hpp"
#include "apps/bookcore/mobi/mobi.hpp"
#include "apps/bookcore/testing/book_files.hpp"
#include "apps/bookcore/testing/flow_check.hpp"
#include "sys/files/natural.hpp"
#include "testkit/fuzz.hpp"

using namespace bookcore;

namespace {

void archive(std::span<const std::uint8_t> in) {
    Zip zip;
    if (!zip_open(&zip, in)) return;
    for (const Zip_Entry& e : zip.entries) {
        if (!zip_find(zip, e.name).second) std::abort();
        auto [bytes, ok] = zip_read_named(zip, e.name, std::uint64_t{16} << 20);
        if (ok ? bytes.size() != zip_find(zip, e.name).first.size : !bytes.empty()) std::abort();
    }
    for (std::size_t i = 1; i < zip.entries.size(); ++i) {
        const std::string_view a = zip.entries[i - 1].name, b = zip.entries[i].name;
        if (files::natural_less(a, b) && files::natural_less(b, a)) std::abort();
        if (files::natural_less(a, a)) std::abort();
    }
}

constexpr std::string_view zip_tokens[] = {"PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "\xff\xff\xff\xff",
                                           "\x08\x00", "\x00\x00", "/", "mimetype", "007"};

// Every node is linked once under its parent, in index order, within the limits.
void markup(std::span<const std::uint8_t> in) {
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    for (bool html : {true, false}) {
        Markup doc;
        markup_parse(&doc, text, html);
        if (doc.nodes.empty() || doc.nodes[0].name != "#document" || doc.nodes[0].parent != -1) std::abort();
        std::size_t linked = 1;
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            const Markup_Node& n = doc.nodes[i];
            if (n.attr_lo > n.attr_hi || n.attr_hi > std::int32_t(doc.attrs.size())) std::abort();
            if (n.attr_hi - n.attr_lo > markup_max_attrs) std::abort();
            for (std::int32_t c = n.first_child; c >= 0; c = doc.nodes[std::size_t(c)].next, ++linked)
                if (c <= std::int32_t(i) || doc.nodes[std::size_t(c)].parent != std::int32_t(i)) std::abort();
        }
        if (linked != doc.nodes.size()) std::abort();
        (void)markup_text(doc, 0);
        (void)markup_find(doc, 0, "p");
    }
}

constexpr std::string_view markup_tokens[] = {"<p>", "</p>", "<li>", "<td>", "<tr>", "<table>", "<script>",
                                              "</script>", "<title>", "<!--", "-->", "<![CDATA[", "]]>", "&amp;",
                                              "&#x", "/>", "=\"", "<?xml encoding='utf-16'?>", "\xff\xfe"};

// Three be32 lengths, then a HUFF record, a CDIC record and a text record: the text is
// unpacked both ways, within the limits.
void mobi(std::span<const std::uint8_t> in) {
    Record_Table table;
    std::int64_t at = 12;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t end = std::min<std::int64_t>(at + be32(in, 4 * i), std::int64_t(in.size()));
        table.entries.emplace_back(at, end);
        at = end;
    }
    const auto text = record(table, in, 2);
    Bytes out;
    palmdoc_unpack(text, &out);
    if (out.size() > 10 * text.size()) std::abort();
    Huff_State state;
    if (!huff_init(&state, table, in, 0, 2)) return;
    Bytes huffed;
    (void)huff_unpack(&state, text, &huffed);
    if (huffed.size() > huff_record_limit) std::abort();
}

constexpr std::string_view mobi_tokens[] = {"HUFF", "CDIC", "\x80\x0f", "\xff", "\x00\x00\x00\x08"};

// Every path an import names fetches the input itself again, so imports of imports
// run into the budget; the compiled rules point only at what the sheet holds.
std::string same_sheet(std::string_view, std::uint64_t limit, const void* data) {
    const auto* in = static_cast<const std::string*>(data);
    return in->size() > limit ? std::string() : *in;
}

void css(std::span<const std::uint8_t> in) {
    const std::string text(reinterpret_cast<const char*>(in.data()), in.size());
    Css_Sheet sheet;
    sheet_add(&sheet, text, "OEBPS/styles/book.css", same_sheet, &text);
    if (int(sheet.imported.size()) > css_import_limit || sheet.imported_bytes > css_import_bytes) std::abort();
    const auto compounds = std::int32_t(sheet.compounds.size()), simples = std::int32_t(sheet.simples.size());
    const auto decls = std::int32_t(sheet.decls.size()), rules = std::int32_t(sheet.rules.size());
    for (const Css_Rule& r : sheet.rules) {
        if (r.compound_lo >= r.compound_hi || r.compound_hi > compounds) std::abort();
        if (r.decl_lo >= r.decl_hi || r.decl_hi > decls) std::abort();
    }
    for (const Css_Compound& c : sheet.compounds)
        if (c.simple_lo > c.simple_hi || c.simple_hi > simples) std::abort();
    for (const Css_Decl& d : sheet.decls)
        if (d.property.empty() || d.value.empty()) std::abort();
    std::int64_t indexed = std::int64_t(sheet.universal.size());
    for (const auto* index : {&sheet.by_id, &sheet.by_class, &sheet.by_tag})
        for (const auto& [key, list] : *index)
            for (std::int32_t r : list)
                if (r < 0 || r >= rules || ++indexed > rules) std::abort();
    if (indexed != rules) std::abort();
}

constexpr std::string_view css_tokens[] = {"{", "}", "@media screen{", "@supports (x){", "@import url(x.css);",
                                           "/*", "*/", "'", "\\", ":not(", ")", "[a|=b]", "::first-letter",
                                           "!important", ";", ",", " > ", "@font-face{font-family:a;src:url(f)}"};

// The input is a section read in both modes and, linked from it, its style sheet: every
// flow keeps its invariants.
void flow(std::span<const std::uint8_t> in) {
    const std::string text(reinterpret_cast<const char*>(in.data()), in.size());
    Book book;
    book.file = fixtures::stored_zip({{"a.xhtml", text}, {"b.html", text}, {"s.css", text}});
    if (!zip_open(&book.zip, book.file)) std::abort();
    book.sections = {{.path = "a.xhtml", .media = "application/xhtml+xml"}, {.path = "b.html", .media = "text/html"}};
    for (const Section& s : book.sections) {
        Flow f;
        if (!flow_build(book, s.path, &f)) {
            // Only an XHTML section that holds no element is refused.
            Markup doc;
            markup_parse(&doc, text, false);
            if (s.media == "text/html" || std::any_of(doc.nodes.begin() + 1, doc.nodes.end(),
                                                      [](const Markup_Node& n) { return !n.name.empty(); }))
                std::abort();
            continue;
        }
        if (const std::string fault = fixtures::flow_fault(f); !fault.empty()) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::abort();
        }
    }
}

constexpr std::string_view flow_tokens[] = {
    "<p>", "</p>", "<li>", "<ol start='3'>", "</ol>", "<ul>", "<tr>", "<td>", "<table>", "<hr/>", "<br/>",
    "<img src='x.png'/>", "<a href='#n'>", "</a>", "<sup>", "<aside epub:type='footnote'>", "<h2>", "<pre>",
    "<link rel='stylesheet' href='s.css'/>", "<style>", "</style>", " id='n'", "{display:table-row}",
    "p::first-letter{font-size:4em}", "{white-space:pre}", "{display:none}", "<span style='font-size:3em'>"};

// Any archive opens or gives its code; an opened book has a reading order, and every
// section reads or fails without fault and no target climbs out of the archive. (A mutated
// member fails its CRC, so this drives the archive and container paths; the markup
// driver covers the texts.)
void epub(std::span<const std::uint8_t> in) {
    Book book;
    book.file.assign(in.begin(), in.end());
    const Open_Code code = epub_read(&book);
    if (code == Open_Code::Opened && book.sections.empty()) std::abort();
    for (const Section& s : book.sections) (void)book_part(book, s.path);
    for (const auto* list : {&book.toc, &book.pages, &book.landmarks})
        for (const Nav_Entry& e : *list)
            if (e.path.starts_with('/') || e.path.find("/../") != std::string::npos) std::abort();
    for (const auto& [path, mask] : book.fonts)
        if (mask.len != 16 && mask.len != 20) std::abort();
}

constexpr std::string_view epub_tokens[] = {"<itemref idref='a'/>", "<li>", "</ol>", "<ol>", "fallback='c'",
                                            "../", "%2e%2e/", "#", "properties='nav'", "<navPoint>"};

}  // namespace

TEST(Fuzz, BookCss) {
    auto r = testkit::fuzz({.name = "css", .folder = "apps/bookcore/fuzz", .run = css, .tokens = css_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, BookFlow) {
    auto r = testkit::fuzz({.name = "flow", .folder = "apps/bookcore/fuzz", .run = flow, .tokens = flow_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, BookEpub) {
    auto r = testkit::fuzz({.name = "epub", .folder = "apps/bookcore/fuzz", .run = epub, .tokens = epub_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, BookMobi) {
    auto r = testkit::fuzz({.name = "mobi", .folder = "apps/bookcore/fuzz", .run = mobi, .tokens = mobi_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, BookMarkup) {
    auto r = testkit::fuzz({.name = "markup", .folder = "apps/bookcore/fuzz", .run = markup, .tokens = markup_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, BookZip) {
    auto r = testkit::fuzz({.name = "zip", .folder = "apps/bookcore/fuzz", .run = archive, .tokens = zip_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
