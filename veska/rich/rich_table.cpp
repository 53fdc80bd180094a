// Tables in rich text areas: a run of Table blocks, one pipe-separated row each. Cells,
// the table around a block, and the steps the rich keys take: cell to cell, a new row,
// out of the table.
#include <algorithm>

#include "veska/rich/markdown.hpp"
#include "veska/rich/rich_edit.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Moves through and edits tables kept as runs of neighbouring Table blocks, one row of text each.
// Cell bounds are not stored: they are read afresh from the row's text with table_cells, and the
// caret's byte offset picks the current cell. A step inside existing rows only changes the
// selection, while adding a row or leaving the table edits the document. Those edits change the
// text first, then the block's meta under the same group number, then place the caret and call
// rich_changed.
bool is_table(const Text_Area_State& s, std::int64_t b) {
    return b >= 0 && b < area_blocks(s) && s.doc->blocks[static_cast<std::size_t>(b)].kind == Block_Kind::Table;
}

// Selects a cell's content: the caret at its start, the anchor at its end.
void select_cell(Tree& t, Node n, Text_Area_State& s, std::int64_t b, Cell_Range cell) {
    std::string_view text = area_block_text(s, b);
    s.caret = {b, grapheme_prev(text, cell.first + 1)};
    s.anchor = {b, cell.second};
    s.goal_x = -1;
    area_touch(t, n, s);
    mark_paint_dirty(t, n);
}

}  // namespace

std::int64_t table_cell_at(std::string_view text, std::int64_t off) {
    std::vector<Cell_Range> cells = table_cells(text);
    // An offset past one cell's end but before the next cell's end, such as on the pipe between
    // them, counts as the next cell. A row without cells gives -1.
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].second >= off) return static_cast<std::int64_t>(i);
    return static_cast<std::int64_t>(cells.size()) - 1;
}

// A row for which table_cells finds no cells also counts as empty.
bool table_row_empty(std::string_view text) {
    return std::ranges::all_of(table_cells(text), [](Cell_Range c) { return c.first == c.second; });
}

std::string table_empty_row(std::int64_t cells) {
    std::string row = "|";
    // Two cells give "|  |  |"; zero or a negative count still gives "|  |".
    for (std::int64_t i = 0; i < std::max<std::int64_t>(cells, 1); ++i) row += "  |";
    return row;
}

std::int64_t table_group_of(const Text_Area_State& s, std::int64_t block, std::int64_t& first) {
    // The block itself is not checked for being a Table; is_table's range check stops both walks
    // at the document's ends.
    first = block;
    while (is_table(s, first - 1)) --first;
    std::int64_t last = block;
    while (is_table(s, last + 1)) ++last;
    return last;
}

bool table_step(Ui& ui, Node n, Text_Area_State& s, std::int64_t dir) {
    if (!s.doc) return false;
    std::int64_t b = s.caret.block;
    std::string_view text = area_block_text(s, b);
    std::vector<Cell_Range> cells = table_cells(text);
    // In the last of three cells, index 2, a step of 1 gives 3, which is outside the row and so
    // moves on to the next block.
    std::int64_t target = table_cell_at(text, s.caret.off) + dir;
    if (target >= 0 && target < static_cast<std::int64_t>(cells.size())) {
        select_cell(ui.tree, n, s, b, cells[static_cast<std::size_t>(target)]);
        return true;
    }
    std::int64_t next = b + dir;
    if (!is_table(s, next)) {
        // Stepping back from the table's first cell changes nothing and reports false; only a
        // forward step may grow the table.
        if (dir < 0) return false;
        table_add_row(ui, n, s, b);
        return true;
    }
    std::vector<Cell_Range> row = table_cells(area_block_text(s, next));
    select_cell(ui.tree, n, s, next, dir < 0 ? row.back() : row.front());
    return true;
}

void table_add_row(Ui& ui, Node n, Text_Area_State& s, std::int64_t b) {
    if (!s.doc || b < 0 || b >= area_blocks(s)) return;
    std::uint64_t group = ++s.group;
    std::string_view text = area_block_text(s, b);
    // The new row copies the cell count of row b, not its text. The leading line feed splits it
    // off as block b + 1.
    std::string row = "\n" + table_empty_row(static_cast<std::int64_t>(table_cells(text).size()));
    document_replace(s.doc, {b, static_cast<std::int64_t>(text.size())}, {b, static_cast<std::int64_t>(text.size())},
                     row, group);
    // Must follow the replacement, since the new row's block exists only once the line feed is in.
    document_set_meta(s.doc, b + 1, Block_Meta{.kind = Block_Kind::Table}, group);
    // Offset 2 lies between the two spaces of the first cell: after the pipe and one space.
    s.caret = s.anchor = {b + 1, 2};
    rich_changed(ui, n, s);
}

void table_leave(Ui& ui, Node n, Text_Area_State& s, std::int64_t b) {
    if (!s.doc || b < 0 || b >= area_blocks(s)) return;
    std::uint64_t group = ++s.group;
    std::int64_t last = b;
    while (is_table(s, last + 1)) ++last;
    std::string_view text = area_block_text(s, b);
    // An empty last row is itself turned into an ordinary block, so no blank row stays behind. An
    // empty row higher up takes the other branch, which leaves the table whole and opens a block
    // below it.
    if (b == last && table_row_empty(text)) {
        document_replace(s.doc, {b, 0}, {b, static_cast<std::int64_t>(text.size())}, "", group);
        document_set_meta(s.doc, b, Block_Meta{}, group);
        s.caret = s.anchor = {b, 0};
    } else {
        auto end = static_cast<std::int64_t>(area_block_text(s, last).size());
        document_replace(s.doc, {last, end}, {last, end}, "\n", group);
        document_set_meta(s.doc, last + 1, Block_Meta{}, group);
        s.caret = s.anchor = {last + 1, 0};
    }
    rich_changed(ui, n, s);
}

}  // namespace veska
