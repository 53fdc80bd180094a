// Breaking a typeset paragraph's pieces into rows: greedy filling with tab stops, soft
// hyphens, the hyphen limit and breaks between clusters of words too long for a line,
// and total fit over boxes, glue and penalties with its looser and first-fit fallbacks.
#include <algorithm>
#include <cmath>

#include "ostel/linebreak/linebreak.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/text/typeset_parts.hpp"

namespace veska {

namespace lb = ostel::linebreak;

// The binary search relies on typeset_breaks filling `offsets` in ascending order. A byte that
// does not start a code point, or that equals the end of the range, has no entry and gives false.
bool Typeset_Breaks::at(std::int64_t byte) const {
    auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
    return it != offsets.end() && *it == byte && allowed[std::size_t(it - offsets.begin())];
}

// Offsets are absolute positions in `text`, not relative to `from`, so they compare directly with
// a piece's `start`.
Typeset_Breaks typeset_breaks(std::string_view text, std::size_t from, std::size_t to, std::pmr::memory_resource* mem) {
    Typeset_Breaks b{std::pmr::vector<std::uint8_t>(mem), std::pmr::vector<std::int64_t>(mem)};
    std::pmr::vector<std::int32_t> cps(mem);
    for (std::size_t i = from; i < to;) {
        const auto d = ostel::ucd::decode_strict(text, i);
        cps.push_back(d.cp);
        b.offsets.push_back(std::int64_t(i));
        // Advancing by at least one byte keeps the loop from stalling when decoding reports a size
        // of zero.
        i += std::max<std::size_t>(d.size, 1);
    }
    b.allowed.assign(cps.size() + 1, 0);
    std::pmr::vector<std::uint8_t> mandatory(cps.size(), 0, mem);
    lb::find_breaks(cps, std::span(b.allowed).first(cps.size()), mandatory);
    return b;
}

float typeset_line_width(const Typeset_Shape& s, std::size_t k) {
    if (k == 0) return s.width - s.indent - (s.cap_lines >= 1 ? s.cap_width : 0);
    return k < std::size_t(std::max(s.cap_lines, 0)) ? s.width - s.cap_width : s.width;
}

float typeset_row_indent(const Typeset_Shape& s, std::size_t k) {
    const float cap = k < std::size_t(std::max(s.cap_lines, 0)) ? s.cap_width : 0;
    return k == 0 ? s.indent + cap : cap;
}

// Turns the pieces [from, to) into a row. Hyphens must be shown and tabs measured beforehand,
// because the advances are summed here as they stand.
void typeset_emit(std::pmr::vector<Typeset_Row>& rows, std::span<const Typeset_Piece> pieces, std::size_t base,
                  std::size_t from, std::size_t to, float indent, std::int64_t ps, std::int64_t pe, bool last, bool rtl,
                  bool hyphen) {
    Typeset_Row row;
    row.first = base + from;
    row.count = to - from;
    float total = 0, at = 0, tracking = 0, hang = 0;
    // `at` stops at the last piece that is not a space, so trailing spaces leave the row's width.
    // Advances 10, 12 and a space of 5, with tracking 1 and right hang 2 on the second piece, give
    // total 27, at 22, width 19 and trailing 6.
    for (std::size_t i = from; i < to; ++i) {
        total += pieces[i].advance;
        if (!pieces[i].space) {
            at = total;
            tracking = pieces[i].tracking;
            hang = pieces[i].hang_right;
        }
    }
    row.width = at - tracking - hang;
    row.trailing = total - (at - tracking);
    // A row ends at the byte where the next one starts, and the outer edges are ps and pe, so the
    // rows cover the paragraph without gaps even where no piece does.
    row.start = from == 0 ? ps : pieces[from].start;
    row.end = to < pieces.size() ? pieces[to].start : pe;
    row.last = last;
    row.rtl = rtl;
    row.hyphen = hyphen;
    row.indent = indent;
    row.hang = from < to ? pieces[from].hang_left : 0;
    rows.push_back(row);
}

namespace {

// The advance of a tab at running width w: to the next stop, skipping one that is nearer
// than 5% of a stop.
float tab_advance(float w, float tab_w) {
    float d = tab_w - std::fmod(w, tab_w);
    if (d <= 0) d = tab_w;
    // With stops every 40, a width of 30 advances by 10, but a width of 39 is only 1 from its
    // stop, under the limit of 2, and advances by 41.
    if (d < 0.05f * tab_w) d += tab_w;
    return d;
}

// Shows the soft hyphen before piece k when a row ends there; whether it did.
bool show_hyphen(std::span<Typeset_Piece> pieces, std::size_t k) {
    // `k` is the piece the next row would start with, so the hyphen belongs to piece k - 1. This
    // changes that piece's advance and must therefore run before typeset_emit.
    if (k == 0 || k > pieces.size()) return false;
    Typeset_Piece& h = pieces[k - 1];
    if (!h.soft_hyphen || !(h.hyphen_width > 0)) return false;
    h.advance = h.hyphen_width;
    h.hidden = false;
    return true;
}

}  // namespace

// Greedy filling in one pass. Pieces are added to the running width until one overflows, then the
// row is closed at the last usable opportunity and the pieces behind it are carried into the next
// row. An empty paragraph still yields one empty row.
void typeset_fill(std::string_view text, std::size_t ps, std::size_t pe, std::size_t base,
                  std::span<Typeset_Piece> pieces, float tab_w, std::pmr::vector<Typeset_Row>& rows,
                  const Typeset_Shape& shape, bool rtl, std::pmr::memory_resource* mem) {
    const Typeset_Breaks br = typeset_breaks(text, ps, pe, mem);
    // A negative limit stays negative and fails the `H >= 1` test below, which switches the limit
    // off.
    const int H = shape.hyphen_limit == 0 ? 2 : shape.hyphen_limit;
    // `R` is the piece the current row starts at. `L` is the last opportunity and `wL` the width
    // before it; `X` is the last opportunity not behind a soft hyphen; `Y` counts the hyphenated
    // rows just emitted in succession.
    std::size_t line = 0, R = 0;
    float w = 0, wL = 0;
    std::int64_t L = -1, X = -1;
    int Y = 0;
    // The small slack keeps rounding in the summed advances from breaking a row that fits exactly.
    float target = typeset_line_width(shape, 0) + 0.001f;
    auto measure_tab = [&](Typeset_Piece& q) {
        if (q.tab) q.advance = tab_advance(w, tab_w) + q.tracking;
    };
    // A line may start at piece j: remember it as the last opportunity.
    auto note_break = [&](std::size_t j) {
        // Pieces with the same start belong to one cluster, which must not be split.
        if (j <= R || pieces[j - 1].start == pieces[j].start || !br.at(pieces[j].start)) return;
        L = std::int64_t(j);
        wL = w;
        if (!pieces[j - 1].soft_hyphen) X = std::int64_t(j);
    };
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        Typeset_Piece& q = pieces[j];
        note_break(j);
        measure_tab(q);
        // Spaces never trigger a break, so they may run past the edge. The last piece's tracking
        // is not counted: at width 95, an advance of 6 with tracking 1 still fits in 100. `j > R`
        // guarantees each row at least one piece.
        if (shape.width > 0 && j > R && !q.space && w + q.advance - q.tracking > target) {
            std::int64_t K = L;
            // A break at a soft hyphen needs room for the visible hyphen too. If that is missing,
            // `X` is taken even when it is -1, which leads to the cluster break below. At the
            // hyphen limit `X` is taken only if it exists, so the limit yields when the row has no
            // other opportunity.
            if (K > 0 && pieces[std::size_t(K) - 1].soft_hyphen) {
                if (wL + pieces[std::size_t(K) - 1].hyphen_width > target)
                    K = X;
                else if (X > std::int64_t(R) && H >= 1 && Y >= H)
                    K = X;
            }
            // Without an opportunity the word is broken before the current cluster, stepping back
            // to that cluster's first piece. If the cluster already starts the row, K equals R and
            // it is left to overflow.
            if (K <= std::int64_t(R)) {
                std::size_t k = j;
                while (k > R && pieces[k - 1].start == q.start) --k;
                K = std::int64_t(k);
            }
            if (K > std::int64_t(R)) {
                const bool hy = show_hyphen(pieces, std::size_t(K));
                Y = hy ? Y + 1 : 0;
                typeset_emit(rows, pieces, base, R, std::size_t(K), typeset_row_indent(shape, line), std::int64_t(ps),
                             std::int64_t(pe), false, rtl, hy);
                ++line;
                R = std::size_t(K);
                target = typeset_line_width(shape, line) + 0.001f;
                w = 0;
                // The carried pieces are measured again from the new row's start, since a tab's
                // advance depends on the width before it.
                for (std::size_t i = R; i < j; ++i) {
                    measure_tab(pieces[i]);
                    w += pieces[i].advance;
                }
                L = X = -1;
                measure_tab(q);
                // The current piece may itself be the next line's first opportunity.
                note_break(j);
            }
        }
        w += q.advance;
    }
    typeset_emit(rows, pieces, base, R, pieces.size(), typeset_row_indent(shape, line), std::int64_t(ps),
                 std::int64_t(pe), true, rtl, false);
}

namespace {

constexpr float forced = -1e9f;

// First fit over the items, breaking only at glue after a box and at forced breaks.
std::vector<int> first_fit(std::span<const lb::Item> items, std::span<const float> widths) {
    // Each recorded break ends a line, so `out.size()` is also the number of the line being
    // filled. Lines beyond `widths` use its last entry.
    std::vector<int> out;
    auto target = [&](std::size_t line) { return widths[std::min(line, widths.size() - 1)]; };
    std::size_t start = 0;
    float w = 0;
    int glue = -1;  // the last glue after a box on this line
    for (std::size_t k = 0; k < items.size(); ++k) {
        const lb::Item& it = items[k];
        if (it.kind == lb::Item_Kind::Penalty) {
            // Ordinary penalties are skipped, so this fallback neither hyphenates nor splits a
            // word; one wider than the line overflows.
            if (it.penalty > forced) continue;
            out.push_back(int(k));
            start = k + 1, w = 0, glue = -1;
            continue;
        }
        if (it.kind == lb::Item_Kind::Glue && k > start && items[k - 1].kind == lb::Item_Kind::Box) glue = int(k);
        w += it.width;
        if (it.kind == lb::Item_Kind::Box && w > target(out.size()) && glue >= 0) {
            out.push_back(glue);
            // Restart after the glue and add up again what already moved to the new line. With
            // width 100 and box 60, glue 10, box 50, the sum 120 breaks at the glue and the new
            // line starts with 50.
            start = std::size_t(glue) + 1, w = 0, glue = -1;
            for (std::size_t i = start; i <= k; ++i) {
                if (items[i].kind == lb::Item_Kind::Penalty) continue;
                if (items[i].kind == lb::Item_Kind::Glue && i > start && items[i - 1].kind == lb::Item_Kind::Box)
                    glue = int(i);
                w += items[i].width;
            }
        }
    }
    return out;
}

}  // namespace

// Converts pieces to items, picks the breaks, then maps them back to pieces through `next`. Tabs
// are not measured here; they keep the advance they come with.
void typeset_optimal(std::string_view text, std::size_t ps, std::size_t pe, std::size_t base,
                     std::span<Typeset_Piece> pieces, std::pmr::vector<Typeset_Row>& rows, const Typeset_Shape& shape,
                     bool rtl, std::pmr::memory_resource* mem) {
    const Typeset_Breaks br = typeset_breaks(text, ps, pe, mem);
    const std::size_t n = pieces.size();
    std::vector<lb::Item> items;
    std::vector<std::int64_t> next;  // per item: the piece the next line starts at, -1 for the end
    float pending = 0;
    std::int64_t put_at = -1;
    // The width gathered so far is closed into a box, even one of zero width, so that a glue or
    // penalty always directly follows a box.
    auto put = [&](lb::Item it, std::size_t at) {
        items.push_back({lb::Item_Kind::Box, pending});
        next.push_back(std::int64_t(at));
        pending = 0;
        items.push_back(it);
        next.push_back(std::int64_t(at));
        put_at = std::int64_t(at);
    };
    auto spacing = [](const Typeset_Piece& q) { return (q.space || q.stretchy) && !q.soft_hyphen; };
    for (std::size_t i = 0; i < n;) {
        const Typeset_Piece& q = pieces[i];
        if (q.soft_hyphen && i > 0) {
            // The next line starts after the soft hyphen, leaving it as the last piece of the row,
            // where show_hyphen looks for it.
            put({lb::Item_Kind::Penalty, q.hyphen_width, 0, 0, 50, true}, i + 1);
            pending += q.advance;
            ++i;
            continue;
        }
        if (spacing(q)) {
            std::size_t j = i;
            float s = 0;
            for (; j < n && spacing(pieces[j]); ++j) s += pieces[j].advance;
            // Spacing at either end of the paragraph, or with no break allowed after it, becomes
            // fixed width. Otherwise a run of 12 becomes glue that stretches by 6 and, only when
            // justifying, shrinks by 3.96.
            if (i == 0 || j == n || !br.at(pieces[j].start))
                pending += s;
            else
                put({lb::Item_Kind::Glue, s, 0.5f * s, shape.justify ? 0.33f * s : 0}, j);
            i = j;
            continue;
        }
        // `put_at` prevents a second break item before a piece that already has glue in front of
        // it.
        if (i > 0 && pieces[i - 1].start != q.start && !pieces[i - 1].soft_hyphen && br.at(q.start) &&
            put_at != std::int64_t(i))
            put({lb::Item_Kind::Penalty, 0, 0, 0, 0, false}, i);
        pending += q.advance;
        ++i;
    }
    items.push_back({lb::Item_Kind::Box, pending});
    next.push_back(-1);
    if (!(items.back().kind == lb::Item_Kind::Penalty && items.back().penalty <= forced)) {
        // The very stretchable glue fills up the last line, and the forced penalty ends it.
        items.push_back({lb::Item_Kind::Glue, 0, 1e7f, 0});
        next.push_back(-1);
        items.push_back({lb::Item_Kind::Penalty, 0, 0, 0, forced, false});
        next.push_back(-1);
    }

    // One width per drop cap line plus one for all later lines. There are at least two, because
    // the first line may differ by its indent alone.
    std::vector<float> widths(std::size_t(std::max(shape.cap_lines, 1)) + 1);
    for (std::size_t k = 0; k < widths.size(); ++k) widths[k] = typeset_line_width(shape, k);
    lb::KP_Params kp;
    kp.tolerance = 2;
    kp.line_penalty = 10;
    kp.flagged_demerit = 3000;
    kp.fitness_demerit = 3000;
    kp.final_hyphen_demerit = 1e6f;
    kp.hyphen_limit = shape.hyphen_limit == 0 ? 2 : std::max(shape.hyphen_limit, 0);
    kp.ragged = !shape.justify;
    std::vector<lb::Break> found;
    std::vector<int> at;
    // A strict tolerance is tried first, then a very loose one, and first fit only when both fail.
    if (lb::kp_optimal(items, widths, kp, found) || (kp.tolerance = 10000, lb::kp_optimal(items, widths, kp, found)))
        for (const lb::Break& b : found) at.push_back(b.index);
    else
        at = first_fit(items, widths);

    std::size_t from = 0, line = 0;
    for (std::size_t b = 0; b < at.size(); ++b) {
        const std::int64_t k = next[std::size_t(at[b])];
        const std::size_t to = k < 0 ? n : std::size_t(k);
        const bool final = b + 1 == at.size() || to >= n;
        // A break that takes no new pieces would make an empty row, so it is skipped unless it is
        // the final one.
        if (to <= from && !final) continue;
        const bool hy = !final && show_hyphen(pieces, to);
        typeset_emit(rows, pieces, base, from, to, typeset_row_indent(shape, line), std::int64_t(ps), std::int64_t(pe),
                     final, rtl, hy);
        ++line;
        from = to;
        if (final) return;
    }
    // No breaks at all: the whole paragraph on one row.
    typeset_emit(rows, pieces, base, from, n, typeset_row_indent(shape, line), std::int64_t(ps), std::int64_t(pe), true,
                 rtl, false);
}

}  // namespace veska
