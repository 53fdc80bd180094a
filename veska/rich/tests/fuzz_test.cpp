// Fuzz drivers of markdown text (each line classified, its table cells read and its block
// built into a document) and of documents made from text and then edited.
#include <gtest/gtest.h>

#include "testkit/fuzz.hpp"
#include "veska/rich/document.hpp"
#include "veska/rich/markdown.hpp"

using namespace veska;

namespace {

using Input = std::span<const std::uint8_t>;

// The view borrows the input bytes, so it holds only as long as they do; it has no terminating
// NUL, and NUL bytes inside count as text.
std::string_view text_of(Input in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

// Runs in normal form: ends rising to the text's length, neighbours different.
void check_runs(const Block& b) {
    std::int64_t prev = 0;
    for (std::size_t i = 0; i < b.runs.size(); ++i) {
        const Run& r = b.runs[i];
        // With prev starting at 0, this also rejects a run that covers no bytes.
        if (r.end <= prev || (i > 0 && r.attrs == b.runs[i - 1].attrs && r.href == b.runs[i - 1].href)) std::abort();
        prev = r.end;
    }
    // A block without runs passes whatever its text; otherwise the last run must reach the final
    // byte.
    if (!b.runs.empty() && prev != static_cast<std::int64_t>(b.text.size())) std::abort();
}

void markdown(Input in) {
    std::string_view text = text_of(in);
    Document doc;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A newline at the very end adds no empty line after it: "a\n" gives one line, "\n\n"
        // gives two empty ones.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        Md_Line md = markdown_line(line);
        // The body offset is checked before it is used, since substr throws when its start lies
        // past the end.
        if (md.body < 0 || md.body > static_cast<std::int64_t>(line.size())) std::abort();
        (void)table_cells(line);
        (void)table_sep_align(line);
        markdown_block(&doc, line.substr(static_cast<std::size_t>(md.body)), md.meta);
        check_runs(doc.blocks.back());
        (void)href_at(doc, static_cast<std::int64_t>(doc.blocks.size()) - 1,
                      static_cast<std::int64_t>(line.size() / 2));
    }
}

// The text up to the first NUL is the document; each 4 bytes after it an edit.
void document(Input in) {
    std::string_view all = text_of(in);
    // Without a NUL, find gives npos, the largest size, so min takes the whole input as text and
    // no edits follow.
    std::size_t cut = std::min(all.find('\0'), all.size());
    Document doc = document_make(all.substr(0, cut));
    Input ops = in.subspan(std::min(cut + 1, in.size()));
    std::uint64_t group = 1;
    // At most 64 edits run, and a tail of fewer than 4 bytes is dropped.
    for (std::size_t k = 0; k + 4 <= ops.size() && k < 4 * 64; k += 4) {
        const auto blocks = static_cast<std::int64_t>(doc.blocks.size());
        // Positions may lie outside the text and in either order: with 2 blocks, byte 5 gives 5 %
        // 3 = 2, one past the last block, and offsets run to 16 or 22 whatever the block's length.
        Pos a{ops[k + 1] % (blocks + 1), ops[k + 2] % 17}, b{ops[k + 2] % (blocks + 1), ops[k + 3] % 23};
        switch (ops[k] % 6) {
            case 0:
                document_replace(&doc, a, b, ops[k + 3] & 1 ? "x\ny" : "**", group++);
                break;
            case 1:
                document_set_attrs(&doc, a, b, static_cast<Attr_Set>(ops[k + 3]), ops[k + 1] & 3, "https://u", group++);
                break;
            case 2:
                (void)document_undo(&doc);
                break;
            case 3:
                (void)document_redo(&doc);
                break;
            case 4:
                (void)document_range_text(doc, a, b);
                break;
            default:
                (void)pos_clamp(doc, a);
                break;
        }
        // An edit or undo can change several blocks, so all of them are checked after each step.
        for (const Block& blk : doc.blocks) check_runs(blk);
    }
    (void)document_text(doc);
}

constexpr std::string_view markdown_tokens[] = {
    "**",      "*",  "_",  "~~",     "==",        "`",         "\\",  "<u>",      "</u>", "<",
    ">",       "[",  "](", ")",      "(",         "[^",        "]",   "https://", "www.", "a@b.co",
    "mailto:", "\n", "# ", "- [ ] ", "| a | b |", "|---|:-:|", "```", "![x](",    "> "};

}  // namespace

TEST(Fuzz, Markdown) {
    auto r =
        testkit::fuzz({.name = "markdown", .folder = "veska/rich/fuzz", .run = markdown, .tokens = markdown_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Document) {
    auto r = testkit::fuzz({.name = "document", .folder = "veska/rich/fuzz", .run = document, .max_len = 8 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
}
