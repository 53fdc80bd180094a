/*
 * Compares two texts line by line and thins the result to the changes and their surroundings.
 * line_diff first peels off the lines that are equal at the start and the end, so the table, whose
 * size is the product of both middles, covers just the part that differs. It emits prefix, middle
 * and suffix in that order, which keeps both sets of line numbers rising. diff_with_context then
 * takes such a list by value and moves the kept lines out of it.
 */
#include "apps/codecore/compare.hpp"

#include <algorithm>

namespace codecore {
namespace {

// The pieces are views into `text`, which must outlive them. Even empty text gives one piece, an
// empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace

std::vector<Diff_Line> line_diff(std::string_view disk, std::string_view here) {
    const std::vector<std::string_view> d = split_lines(disk), h = split_lines(here);
    std::vector<Diff_Line> out;
    std::size_t p = 0;
    while (p < d.size() && p < h.size() && d[p] == h[p]) {
        out.push_back({Diff_Kind::Same, std::string(d[p]), int(p + 1), int(p + 1)});
        ++p;
    }
    // The suffix may use just what the prefix left over, so no line is counted twice. For "a"
    // against "a\na" the prefix takes the one disk line, s stays 0 and the second editor line
    // comes out as added.
    std::size_t s = 0;
    while (s < std::min(d.size() - p, h.size() - p) && d[d.size() - 1 - s] == h[h.size() - 1 - s]) ++s;
    const std::size_t n = d.size() - p - s, m = h.size() - p - s;
    auto on_disk = [&](std::size_t i) { out.push_back({Diff_Kind::Only_Disk, std::string(d[p + i]), int(p + 1 + i), 0}); };
    auto only_here = [&](std::size_t j) { out.push_back({Diff_Kind::Only_Here, std::string(h[p + j]), 0, int(p + 1 + j)}); };
    // The sides are multiplied in 64 bits. Two middles of 1999 lines need 2000 * 2000 cells and
    // just fit; one line more on either side takes the plain path below.
    if (n > 0 && m > 0 && std::int64_t(n + 1) * std::int64_t(m + 1) <= diff_table_max) {
        const std::size_t stride = m + 1;
        // Cell (i, j) holds the length of the longest common subsequence of the middles from i and
        // from j on. The extra last row and column stay 0 as the base case, and filling from the
        // end lets the walk below run forwards.
        std::vector<std::uint32_t> t((n + 1) * stride, 0);
        auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return t[i * stride + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = d[p + i] == h[p + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        // At a tie the disk line goes first, so a replaced line shows as its removal followed by
        // its addition.
        while (i < n || j < m) {
            if (i < n && j < m && d[p + i] == h[p + j]) {
                out.push_back({Diff_Kind::Same, std::string(d[p + i]), int(p + 1 + i), int(p + 1 + j)});
                ++i, ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                on_disk(i++);
            } else {
                only_here(j++);
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) on_disk(i);
        for (std::size_t j = 0; j < m; ++j) only_here(j);
    }
    // The suffix is numbered from each text's own end, because the middles may differ in length.
    for (std::size_t k = 0; k < s; ++k) {
        std::size_t di = d.size() - s + k, hi = h.size() - s + k;
        out.push_back({Diff_Kind::Same, std::string(d[di]), int(di + 1), int(hi + 1)});
    }
    return out;
}

std::vector<Diff_Line> diff_with_context(std::vector<Diff_Line> raw) {
    const std::size_t n = raw.size();
    std::vector<bool> keep(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        if (raw[k].kind == Diff_Kind::Same) continue;
        // The window is clipped at both ends of the list. Changes at 10 and 16 keep 7 to 13 and 13
        // to 19, one run; changes at 10 and 18 leave index 14 out and so get a gap.
        std::size_t from = k >= diff_context ? k - diff_context : 0, to = std::min(k + diff_context, n - 1);
        for (std::size_t i = from; i <= to; ++i) keep[i] = true;
    }
    std::vector<Diff_Line> out;
    bool gap = false;
    for (std::size_t k = 0; k < n; ++k) {
        if (!keep[k]) {
            gap = true;
            continue;
        }
        // Lines dropped before the first kept one make no gap, as `out` is still empty, and those
        // after the last never reach this push.
        if (gap && !out.empty()) out.push_back({Diff_Kind::Gap, {}, 0, 0});
        gap = false;
        out.push_back(std::move(raw[k]));
    }
    return out;
}

}  // namespace codecore
