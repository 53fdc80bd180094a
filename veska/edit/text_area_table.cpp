// Markdown tables in rich text areas: the table around a block, its column edges fitted
// to the area's width, and the layout of one row with its cells placed and aligned in
// their columns.
#include <algorithm>
#include <cmath>

#include "ostel/ucd/ucd.hpp"
#include "veska/rich/markdown.hpp"
#include "veska/edit/text_area.hpp"

namespace veska {

namespace {

// Counts separators as well as rows. The range check lets area_table_group probe one step past
// either end of the document.
bool table_block(Tree& t, Text_Area_State& s, std::int64_t b) {
    if (b < 0 || b >= area_blocks(s)) return false;
    Block_Kind k = area_display_kind(t, s, b);
    if (s.live && area_cap(t, s, b).capped) return false;
    return k == Block_Kind::Table || k == Block_Kind::Table_Sep;
}

bool is_row(Tree& t, Text_Area_State& s, std::int64_t b) {
    return area_display_kind(t, s, b) == Block_Kind::Table && !(s.live && area_cap(t, s, b).capped);
}

// Strips spaces and tabs only. A blank input is answered early, since there is no first character
// to cut from.
std::string_view trim(std::string_view v) {
    std::size_t a = v.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    return v.substr(a, v.find_last_not_of(" \t") - a + 1);
}

// The pair is a half-open byte range, so the second offset is not part of the cell.
std::string_view cell_of(std::string_view text, std::pair<std::int64_t, std::int64_t> c) {
    return text.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.second - c.first));
}

// Makes the same choice of runs as area_rich, so columns are measured with the styling their rows
// are drawn in.
std::span<const Run> row_runs(Tree& t, Text_Area_State& s, std::int64_t b) {
    if (!s.pre.empty() && b == s.pre_block && !s.pre_runs.empty()) return s.pre_runs;
    return area_runs_plain(t, s, b);
}

// The rows of the table the live selection shows raw, as part of the edges' key.
std::int64_t raw_key(const Text_Area_State& s, std::int64_t first, std::int64_t last) {
    if (!s.live) return 0;
    // The selected range is cut to the table, so a selection elsewhere gives lo > hi and the key
    // 0.
    std::int64_t lo = std::max(std::min(s.caret.block, s.anchor.block), first);
    std::int64_t hi = std::min(std::max(s.caret.block, s.anchor.block), last);
    if (lo > hi) return 0;
    // Adding 1 keeps a selection of the first row apart from 0. For a table at blocks 10 to 14
    // with 11 to 12 selected, the upper half holds 2 and the lower half 3.
    return (lo - first + 1) << 32 | (hi - first + 1);
}

// Accepts digits, number punctuation and currency signs, with at least one digit. An opening
// bracket, plus or minus counts only at the very start, so callers trim first: "(1,200)" passes,
// while "1-2" and "-" do not.
bool numeric_cell(std::string_view c) {
    bool digit = false;
    for (std::size_t k = 0; k < c.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(c, k);
        std::int32_t cp = d.cp;
        bool ok = (cp >= '0' && cp <= '9') || cp == ' ' || cp == '#' || cp == '$' || cp == '%' || cp == ',' ||
                  cp == '.' || cp == '_' || cp == ')' || cp == 0xA2 || cp == 0xA3 || cp == 0xA5 || cp == 0x20AC ||
                  cp == 0x20B9 || (k == 0 && (cp == '(' || cp == '+' || cp == '-'));
        if (!ok) return false;
        digit = digit || (cp >= '0' && cp <= '9');
        // The step is at least one byte, so the loop ends whatever size the decoder reports.
        k += std::max<std::size_t>(d.size, 1);
    }
    return digit;
}

// Column alignments of a table row: 0 none, 1 left, 2 centre, 3 right. The row holding
// the caret gets none, so its cells stay where typing puts them.
std::vector<std::uint8_t> row_aligns(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t first,
                                     std::int64_t last) {
    std::vector<std::uint8_t> out;
    if (s.caret.block == block) return out;
    std::int64_t ended = -1;
    bool given = false;
    // Looks for alignments the table states itself, from a first-level row with packed alignments
    // or from a separator, whichever comes first. ended remembers where that was found.
    for (std::int64_t b = first; b <= last; ++b) {
        if (s.live && area_cap(t, s, b).capped) continue;
        Block_Kind k = area_display_kind(t, s, b);
        std::string_view text = area_text(t, s, b);
        Shown_Meta blk = area_shown_meta(t, s, b);
        if (k == Block_Kind::Table && blk.level == 1 && blk.align != 0) {
            ended = b;
            auto cells = table_cells(text);
            // Each column takes two bits, lowest first, so 13 means left for column 0 and right
            // for column 1. Columns from the 33rd on get 0, as the shift would leave 64 bits.
            for (std::size_t i = 0; i < cells.size(); ++i)
                out.push_back(i < 32 ? static_cast<std::uint8_t>((blk.align >> (2 * i)) & 3) : 0);
            given = !out.empty();
            break;
        }
        if (k == Block_Kind::Table_Sep) {
            ended = b;
            out = table_sep_align(text);
            given = !out.empty();
            break;
        }
    }
    std::int64_t head = -1;
    for (std::int64_t b = first; b <= last && head < 0; ++b)
        if (is_row(t, s, b)) head = b;
    // With nothing stated, the first row decides how many columns there are, and each starts
    // without alignment.
    if (!given) {
        out.clear();
        if (head >= 0) out.assign(table_cells(area_text(t, s, head)).size(), 0);
    }
    // Numbers are judged from below both the heading row and the separator, so a worded heading
    // does not spoil a numeric column. With the heading at 5 and the separator at 6 the body
    // starts at 7.
    std::int64_t body_from = std::max(head, ended) + 1;
    for (std::size_t col = 0; col < out.size(); ++col) {
        // A stated alignment wins; only columns still at 0 are judged by their content.
        if (out[col] != 0) continue;
        bool any = false, all = true;
        for (std::int64_t b = std::max(body_from, first); b <= last; ++b) {
            if (!is_row(t, s, b)) continue;
            std::string_view text = area_text(t, s, b);
            auto cells = table_cells(text);
            if (col >= cells.size()) continue;
            std::string_view c = trim(cell_of(text, cells[col]));
            if (c.empty()) continue;
            any = true;
            all = all && numeric_cell(c);
        }
        // Missing and blank cells have no say, but at least one filled cell is needed. "12", ""
        // and "3.5" align right, and a single "n/a" prevents it.
        if (any && all) out[col] = 3;
    }
    return out;
}

}  // namespace

// Walks outwards from block while the neighbours belong to a table, sets first and returns last.
// The block itself is taken as given and the incoming value of first is ignored.
std::int64_t area_table_group(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t& first) {
    first = block;
    while (table_block(t, s, first - 1)) --first;
    std::int64_t last = block;
    while (table_block(t, s, last + 1)) ++last;
    return last;
}

// Returns one more edge than there are columns, starting at 0, so column i runs from edge i to
// edge i + 1. The span points into the cache entry stored under the table's first block, so
// callers that keep the edges copy them.
std::span<const float> area_table_cols(Tree& t, Text_Area_State& s, std::int64_t block) {
    std::int64_t first = block;
    std::int64_t last = area_table_group(t, s, block, first);
    std::uint64_t version = s.doc ? s.doc->version : 0;
    std::int64_t raw = raw_key(s, first, last);
    auto it = s.table_cache.find(first);
    if (it != s.table_cache.end() && it->second.version == version && it->second.wrap_w == s.wrap_w &&
        it->second.size == s.size && it->second.raw_key == raw && it->second.last == last)
        return it->second.cols;
    std::vector<float> natural, least;
    for (std::int64_t b = first; b <= last; ++b) {
        if (!is_row(t, s, b)) continue;
        std::string_view text = area_text(t, s, b);
        // Laid out without wrapping, the row gives a running x for each byte offset, and a
        // difference of two offsets is the width of the text between them.
        Rich_Layout lay = rich_layout(t, text, row_runs(t, s, b), 0, area_block_style(t, s, b).style);
        auto cells = table_cells(text);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            auto [a, z] = cells[i];
            // The 16 is 8 of padding on each side of the cell.
            float nat = 16 + lay.cum[static_cast<std::size_t>(z)] - lay.cum[static_cast<std::size_t>(a)];
            float word = 0;
            // Finds the widest stretch without a space or newline, the least width at which the
            // cell need not break a word. For "total net" that is the wider of the two words.
            for (std::int64_t w = a; w < z;) {
                std::int64_t e = w;
                while (e < z && text[static_cast<std::size_t>(e)] != ' ' && text[static_cast<std::size_t>(e)] != '\n')
                    ++e;
                word = std::max(word, lay.cum[static_cast<std::size_t>(e)] - lay.cum[static_cast<std::size_t>(w)]);
                w = e + 1;
            }
            float min = 16 + word;
            // Rows may differ in length, so a longer one adds columns. Cells are visited from the
            // left, so a new column is always the next index, and both lists grow together.
            if (i >= natural.size()) {
                natural.push_back(nat);
                least.push_back(min);
            } else {
                natural[i] = std::max(natural[i], nat);
                least[i] = std::max(least[i], min);
            }
        }
    }
    for (std::size_t i = 0; i < natural.size(); ++i) {
        natural[i] = std::max(natural[i], s.size + 16);
        // The least width is held to the natural one, so the differences taken below are not
        // negative.
        least[i] = std::min(std::max(least[i], s.size + 16), natural[i]);
        natural[i] = std::ceil(natural[i]);
    }
    if (s.wrap_w > 0 && !natural.empty()) {
        float sum = 0, total = 0;
        for (std::size_t i = 0; i < natural.size(); ++i) {
            sum += natural[i];
            total += least[i];
        }
        if (sum > s.wrap_w) {
            // When even the least widths fill the area, all columns shrink in proportion to their
            // natural widths. At a wrap width of 300, columns of 400 and 200 become 200 and 100.
            if (total >= s.wrap_w) {
                for (float& w : natural) w *= s.wrap_w / std::max(sum, 0.000001f);
            } else {
                float slack = 0;
                for (std::size_t i = 0; i < natural.size(); ++i) slack += std::max(natural[i] - least[i], 0.0f);
                // Otherwise each column gets its least width plus a share of the room left, by how
                // much it wanted beyond it. At 300, with natural widths 300 and 100 and least
                // widths 100 and 60, the room of 140 is split 5 to 1, giving about 216.7 and 83.3.
                float room = s.wrap_w - total;
                for (std::size_t i = 0; i < natural.size(); ++i) {
                    float share = slack > 0 ? std::max(natural[i] - least[i], 0.0f) / slack : 0;
                    natural[i] = least[i] + room * share;
                }
            }
        }
    }
    Table_Cached& e = s.table_cache[first];
    e.cols.assign(1, 0.0f);
    // Edges are running sums, so widths of 40 and 60 give 0, 40 and 100. A table without cells
    // keeps the single edge 0.
    for (float w : natural) e.cols.push_back(e.cols.back() + w);
    e.version = version;
    e.wrap_w = s.wrap_w;
    e.size = s.size;
    e.raw_key = raw;
    e.last = last;
    return e.cols;
}

// Lays out each cell by itself, then merges the results into one layout whose offsets, runs and
// segments refer to the whole row. A raw row becomes a single line with its pipes visible.
Rich_Layout table_row_layout(Tree& t, Text_Area_State& s, std::int64_t block, std::string_view text,
                             std::span<const Run> runs, const Rich_Style& base, bool raw) {
    auto len = static_cast<std::int64_t>(text.size());
    Rich_Layout whole = rich_layout(t, text, runs, 0, base);
    const float L = whole.line_h;
    Rich_Layout out;
    out.runs = whole.runs;
    out.styles = whole.styles;
    // The value -1 marks offsets that no cell has placed; the pass after the cells fills them in.
    out.cum.assign(static_cast<std::size_t>(len + 1), -1.0f);
    std::int64_t first = block;
    std::int64_t last = area_table_group(t, s, block, first);
    // The second call finds the entry the first one left up to date, so both iterators belong to
    // the same vector.
    std::vector<float> cols(area_table_cols(t, s, block).begin(), area_table_cols(t, s, block).end());
    std::vector<std::uint8_t> aligns = row_aligns(t, s, block, first, last);
    auto cells = table_cells(text);
    auto k = static_cast<std::int64_t>(cols.size()) - 1;
    // One cell during assembly: its byte offset in the row, the x of its text, and for each of its
    // runs the index of the row's run it was cut from.
    struct Placed {
        Rich_Layout lay;
        std::int64_t start = 0;
        float left = 0;
        std::vector<std::int64_t> src_run;
    };
    std::vector<Placed> placed;
    std::size_t rows = 1;
    for (std::int64_t i = 0; i < std::ssize(cells) && i < k; ++i) {
        auto [a, z] = cells[static_cast<std::size_t>(i)];
        Placed p{.start = a, .left = cols[static_cast<std::size_t>(i)] + 8};
        // The cell wraps inside its padding. A column from 40 to 140 puts the text at 48 and wraps
        // it at 84. The lower bound of one font size keeps the width from reaching 0, which would
        // turn wrapping off.
        float wrap =
            raw ? 0
                : std::max(cols[static_cast<std::size_t>(i + 1)] - cols[static_cast<std::size_t>(i)] - 16, base.size);
        std::vector<Run> cell_runs;
        std::int64_t from = 0;
        // A run stores only its end, so from carries the end of the one before. Runs are clipped
        // to the cell and counted from its start: for a cell at 5 to 12, runs ending at 8 and 20
        // become 3 and 7.
        for (std::size_t r = 0; r < out.runs.size(); ++r) {
            std::int64_t to = std::min(out.runs[r].end, len);
            if (to > a && from < z) {
                cell_runs.push_back({.end = std::min(to, z) - a, .attrs = out.runs[r].attrs, .href = out.runs[r].href});
                p.src_run.push_back(static_cast<std::int64_t>(r));
            }
            from = std::max(from, to);
        }
        p.lay = rich_layout(t, cell_of(text, {a, z}), cell_runs, wrap, base);
        std::uint8_t al = static_cast<std::size_t>(i) < aligns.size() ? aligns[static_cast<std::size_t>(i)] : 0;
        if (!raw && (al == 2 || al == 3)) {
            // The cell moves as one block, measured by its widest line. With a wrap of 84 and a
            // widest line of 60, right alignment shifts it by 24 and centring by 12.
            float widest = 0;
            for (const Rich_Line& l : p.lay.lines) widest = std::max(widest, l.width);
            if (widest < wrap) p.left += al == 3 ? wrap - widest : (wrap - widest) / 2;
        }
        rows = std::max(rows, p.lay.lines.size());
        // Each line's offsets restart at the cell's left edge. The end is included, so an offset
        // shared by two lines takes the x of the later one.
        for (const Rich_Line& l : p.lay.lines)
            for (std::int64_t o = l.start; o <= l.end; ++o)
                out.cum[static_cast<std::size_t>(a + o)] =
                    p.left + p.lay.cum[static_cast<std::size_t>(o)] - p.lay.cum[static_cast<std::size_t>(l.start)];
        // Segments number the runs of their own cell, so they are mapped back to the row's runs,
        // which are the ones stored in the result.
        for (Rich_Line& l : p.lay.lines)
            for (Rich_Seg& sg : l.segs)
                sg.run =
                    sg.run >= 0 && sg.run < std::ssize(p.src_run) ? p.src_run[static_cast<std::size_t>(sg.run)] : 0;
        placed.push_back(std::move(p));
    }
    std::vector<Rich_Line> visual;
    // Visual line j joins line j of every cell that has one, so the row is as tall as its tallest
    // cell.
    for (std::size_t j = 0; j < rows; ++j) {
        Rich_Line line{.y = 4 + static_cast<float>(j) * L};
        bool any = false, counted = false;
        float x0 = 0, x1 = 0;
        for (const Placed& p : placed) {
            if (j >= p.lay.lines.size()) continue;
            const Rich_Line& cl = p.lay.lines[j];
            std::int64_t s0 = p.start + cl.start, s1 = p.start + cl.end;
            // The range runs from the earliest to the latest byte on the line, so the ranges of a
            // wrapped row can overlap. Cells at 2 to 20 and 23 to 40 may give 2 to 30 and then 11
            // to 40.
            line.start = any ? std::min(line.start, s0) : s0;
            line.end = any ? std::max(line.end, s1) : s1;
            any = true;
            auto count = [&](float a, float b) {
                x0 = counted ? std::min(x0, a) : a;
                x1 = counted ? std::max(x1, b) : b;
                counted = true;
            };
            // A line without segments still counts, as a zero-width spot at the cell's left edge.
            if (cl.segs.empty()) count(p.left, p.left);
            for (const Rich_Seg& sg : cl.segs) {
                Rich_Seg moved = sg;
                moved.start += p.start;
                moved.end += p.start;
                moved.x += p.left;
                moved.level = 0;
                count(moved.x, moved.x + moved.width);
                line.segs.push_back(moved);
            }
        }
        line.x = counted ? x0 : 0;
        line.width = counted ? x1 - x0 : 0;
        visual.push_back(std::move(line));
    }
    std::size_t next_col = 0;
    // Handles the offsets outside the placed cells. A pipe takes the next unused column edge, and
    // other bytes repeat the x before them, so the loop must run upwards.
    for (std::int64_t o = 0; o <= len; ++o) {
        float& c = out.cum[static_cast<std::size_t>(o)];
        if (c >= 0) continue;
        if (o < len && text[static_cast<std::size_t>(o)] == '|' && next_col < cols.size())
            c = cols[next_col++];
        else
            c = o == 0 ? 0 : out.cum[static_cast<std::size_t>(o - 1)];
    }
    // A row with fewer cells than the table has columns ends at the right edge of its own last
    // cell: two cells under four edges end at edge 2.
    float right = cells.size() < cols.size() ? cols[cells.size()] : cols[static_cast<std::size_t>(k)];
    out.cum[static_cast<std::size_t>(len)] = std::max(out.cum[static_cast<std::size_t>(len)], right);
    if (!raw) {
        out.lines = std::move(visual);
        // The extra 8 is the inset of 4 above and below the lines, matching the y of 4 given to
        // the first one.
        out.height = static_cast<float>(rows) * L + 8;
    } else {
        Rich_Line one{.start = 0, .end = len, .width = out.cum[static_cast<std::size_t>(len)], .y = 4};
        for (Rich_Line& l : visual)
            for (Rich_Seg& sg : l.segs) one.segs.push_back(sg);
        // Pipes lie outside the cells and have no segments yet, so each gets one. Where the next
        // offset is not further right, a width of 0.3 of the font size is used.
        for (std::int64_t p = 0; p < len; ++p) {
            if (text[static_cast<std::size_t>(p)] != '|') continue;
            float w = out.cum[static_cast<std::size_t>(p + 1)] - out.cum[static_cast<std::size_t>(p)];
            one.segs.push_back({.start = p,
                                .end = p + 1,
                                .x = out.cum[static_cast<std::size_t>(p)],
                                .width = w > 0 ? w : 0.3f * base.size});
        }
        // The pipes were added after all the cells, so sorting by x puts the segments back in
        // visual order.
        std::ranges::sort(one.segs, {}, &Rich_Seg::x);
        out.lines.push_back(std::move(one));
        out.height = L + 8;
    }
    // The line height includes the inset and the ascent moves down by its upper 4, in step with
    // the y of the lines.
    out.line_h = L + 8;
    out.ascent = whole.ascent + 4;
    return out;
}

}  // namespace veska
