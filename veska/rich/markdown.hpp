// The markdown dialect of the editors: line classification, inline scanning and
// conversion of one markdown block into a document block.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "veska/rich/document.hpp"

namespace veska {

// What one markdown line is. All strings are views into the line.
struct Md_Line {
    Block_Meta meta;         // lang and align stay empty; src for images only
    std::int64_t body = 0;   // where the visible text begins, in the line as given
    bool fence = false;      // a code-fence marker
    bool rule = false;       // a horizontal rule
    std::string_view lang;   // a fence's info text, trimmed
    std::string_view alt;    // an image's alternative text
};

Md_Line markdown_line(std::string_view line);

// True when the trimmed line is at least 3 bytes of "-", ":", "|" and spaces
// holding at least one "-" and one "|".
bool table_sep_line(std::string_view line);
// The cells of a table row: byte ranges with spaces trimmed (start == end when empty).
std::vector<std::pair<std::int64_t, std::int64_t>> table_cells(std::string_view text);
// Column alignments of a separator row: 0 none, 1 left, 2 centre, 3 right; empty
// when the line is not a separator row.
std::vector<std::uint8_t> table_sep_align(std::string_view line);

// One piece handed to a sink by the inline scanner.
struct Md_Piece {
    std::string_view text;
    std::int64_t src = -1;  // -1: derive from where text lies in the scanned string
    Attr_Set attrs = 0;
    bool marker = false;    // markup, not visible text
    std::string_view href;  // valid only during the call
};

struct Md_Sink {
    void* state = nullptr;
    void (*piece)(void* state, const Md_Piece& piece) = nullptr;
};

void markdown_scan(std::string_view text, Attr_Set attrs, std::string_view href, Md_Sink sink);

// The link target of the run covering an offset of a block, or empty.
std::string_view href_at(const Document& doc, std::int64_t block, std::int64_t off);

// Appends one block built from a markdown block's source text (after its marker).
void markdown_block(Document* doc, std::string_view source, const Block_Meta& meta);

}  // namespace veska
