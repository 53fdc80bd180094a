#include "comp/wm/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace comp {

namespace {

double share(double w) { return w > 0 ? w : 1.0; }

// The gap between `count` cells along `length`: the setting, or less when the cells would
// otherwise get less than a pixel each (a length shorter than the count keeps the setting).
int fit_gap(int length, int count, int gap) {
    if (count < 2 || length < count || length - (count - 1) * gap >= count) return gap;
    return std::max(0, (length - count) / (count - 1));
}

// Lays `count` cells side by side from x0 over width w0 (gaps between them) by their weights.
void split_row(const Tile_Params& p, std::span<const Tile_Cell> cells, int x0, int w0, int y, int h,
               std::span<Box> out) {
    const int n = static_cast<int>(cells.size());
    const int gap = fit_gap(w0, n, p.gap);
    const int avail = w0 - (n - 1) * gap;
    double total = 0;
    for (const Tile_Cell& c : cells) total += share(c.weight);
    if (total <= 0) total = n;
    int x = x0;
    for (int i = 0; i < n; ++i) {
        const double wi = share(cells[i].weight);
        int w = i == n - 1 ? x0 + w0 - x : static_cast<int>(avail * wi / total);
        out[i] = {x, y, w, h};
        x += static_cast<int>(wi / total * avail) + gap;
    }
}

}  // namespace

void tile_boxes(const Tile_Params& p, std::span<const Tile_Cell> cells, std::span<Box> out) {
    const int n = static_cast<int>(std::min(cells.size(), out.size()));
    if (n <= 0) return;
    cells = cells.first(n);
    const int gap = p.gap;
    const Box a = {p.usable.x + gap, p.usable.y + gap, std::max(1, p.usable.width - 2 * gap),
                   std::max(1, p.usable.height - 2 * gap)};
    switch (p.mode) {
    case TM_MONOCLE:
        for (int i = 0; i < n; ++i) out[i] = a;
        break;
    case TM_COLUMNS: split_row(p, cells, a.x, a.width, a.y, a.height, out); break;
    case TM_GRID: {
        int cols = 1;
        if (n > 1)
            for (cols = 2; cols * cols < n;) ++cols;
        const int rows = (n + cols - 1) / cols;
        // A row's share of the height: the largest height weight of its cells, at least 1.
        auto row_share = [&](int r) {
            double s = 1.0;
            for (int i = r * cols; i < std::min(n, (r + 1) * cols); ++i) s = std::max(s, share(cells[i].hweight));
            return s;
        };
        double total = 0;
        for (int r = 0; r < rows; ++r) total += row_share(r);
        const int row_gap = fit_gap(a.height, rows, gap);
        const int avail = a.height - (rows - 1) * row_gap;
        int y = a.y;
        for (int r = 0; r < rows; ++r) {
            const double s = row_share(r);
            const int h = r == rows - 1 ? a.y + a.height - y : static_cast<int>(s / total * avail);
            const int first = r * cols, count = std::min(cols, n - first);
            split_row(p, cells.subspan(first, count), a.x, a.width, y, h, out.subspan(first, count));
            y += static_cast<int>(s / total * avail) + row_gap;
        }
        break;
    }
    default: {
        if (n == 1) {
            out[0] = a;
            break;
        }
        const int mw = static_cast<int>(a.width * p.master_ratio) - gap / 2;
        const int sw = a.width - mw - gap, sx = a.x + mw + gap;
        const int stack_gap = fit_gap(a.height, n - 1, gap);
        const int avail = a.height - (n - 2) * stack_gap;
        double total = 0;
        for (int i = 1; i < n; ++i) total += share(cells[i].weight);
        if (total <= 0) total = 1.0;
        out[0] = {a.x, a.y, std::max(1, mw), a.height};
        int y = a.y;
        for (int i = 1; i < n; ++i) {
            const int h = i == n - 1 ? a.y + a.height - y : static_cast<int>(avail * share(cells[i].weight) / total);
            out[i] = {sx, y, std::max(1, sw), h};
            y += h + stack_gap;
        }
        break;
    }
    }
    for (int i = 0; i < n; ++i) {
        out[i].width = std::max(1, out[i].width);
        out[i].height = std::max(1, out[i].height);
    }
}

int collect_cells(std::span<const Tile_Member> members, std::span<int> cell_member) {
    int n = 0;
    const std::size_t cap = cell_member.size();
    for (std::size_t i = 0; i < members.size() && static_cast<std::size_t>(n) < cap; ++i) {
        const int id = members[i].stack_id;
        if (id == 0) {
            cell_member[n++] = static_cast<int>(i);
            continue;
        }
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = members[j].stack_id == id;
        if (seen) continue;
        std::size_t active = i;
        for (std::size_t j = i + 1; j < members.size(); ++j)
            if (members[j].stack_id == id && members[j].raise_rank < members[active].raise_rank) active = j;
        cell_member[n++] = static_cast<int>(active);
    }
    return n;
}

Box cell_client_box(Box cell, int top) {
    return {cell.x, cell.y + top, cell.width, std::max(1, cell.height - top)};
}

Box default_float_box(Box u, int tb) {
    if (u.width <= 0 || u.height <= 0) return {256, (720 - 432 - tb) / 2 + tb, 768, 432};
    const int w = std::clamp(u.width * 6 / 10, 480, 1200);
    const int h = std::clamp(u.height * 6 / 10, 320, 850);
    return {u.x + (u.width - w) / 2, u.y + tb + (u.height - (h + tb)) / 2, w, h};
}

Box float_fit(Box u, Box win, int tb) {
    if (u.width <= 0 || u.height <= 0 || win.width <= 0 || win.height <= 0) return win;
    const int w = std::min(win.width, u.width), h = std::min(win.height, std::max(1, u.height - tb));
    const int x = std::clamp(win.x, u.x, u.x + u.width - w);
    const int y = std::clamp(win.y, u.y + tb, std::max(u.y + tb, u.y + u.height - h));
    return {x, y, w, h};
}

namespace {
// Spots worth trying along one axis, moved into [lo, hi], each once, in rising order, with
// the place in `tried` where it came first (which of two equally good spots wins).
struct Spot {
    int at = 0;
    std::size_t first = 0;
};
std::vector<Spot> spots(std::span<const int> tried, int lo, int hi) {
    std::vector<Spot> out;
    out.reserve(tried.size());
    // The spots lie in [lo, hi], a screen's width or height: by a table of where each came
    // first when that is short (thousands of windows tried beside), else sorted.
    const std::int64_t span = std::int64_t(hi) - lo + 1;
    if (span > 0 && span <= 4 * std::int64_t(tried.size()) + 64) {
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        std::vector<std::size_t> first(static_cast<std::size_t>(span), none);
        for (std::size_t i = 0; i < tried.size(); ++i) {
            std::size_t& f = first[static_cast<std::size_t>(std::clamp(tried[i], lo, hi) - lo)];
            if (f == none) f = i;
        }
        for (std::size_t at = 0; at < first.size(); ++at)
            if (first[at] != none) out.push_back({lo + static_cast<int>(at), first[at]});
        return out;
    }
    for (std::size_t i = 0; i < tried.size(); ++i) out.push_back({std::clamp(tried[i], lo, hi), i});
    std::ranges::sort(out, [](const Spot& a, const Spot& b) { return a.at != b.at ? a.at < b.at : a.first < b.first; });
    const auto [gone, last] = std::ranges::unique(out, {}, &Spot::at);
    out.erase(gone, last);
    return out;
}

// The spots along one axis, with how many lie below each value of [lo, hi] when that span
// is short (else found by halving).
struct Axis {
    std::vector<Spot> at;
    int lo = 0, hi = 0;
    std::vector<std::size_t> below;
};
Axis axis_of(std::span<const int> tried, int lo, int hi) {
    Axis a{spots(tried, lo, hi), lo, hi, {}};
    const std::int64_t span = std::int64_t(hi) - lo + 1;
    if (span <= 0 || span > 4 * std::int64_t(tried.size()) + 64) return a;
    a.below.resize(static_cast<std::size_t>(span));
    std::size_t j = 0;
    for (std::size_t k = 0; k < a.below.size(); ++k) {
        for (; j < a.at.size() && a.at[j].at < lo + static_cast<std::int64_t>(k); ++j) {
        }
        a.below[k] = j;
    }
    return a;
}

// Where the spots at or past `v` begin (spot_from), and those past it (spot_past).
std::size_t spot_from(const Axis& a, std::int64_t v) {
    if (!a.below.empty()) {
        if (v <= a.lo) return 0;
        if (v > a.hi) return a.at.size();
        return a.below[static_cast<std::size_t>(v - a.lo)];
    }
    return static_cast<std::size_t>(
        std::ranges::lower_bound(a.at, v, {}, [](const Spot& p) { return std::int64_t(p.at); }) - a.at.begin());
}
std::size_t spot_past(const Axis& a, std::int64_t v) {
    return spot_from(a, v + 1);
}

// Nothing is free: a cascade off the window on top, one title bar's height (24 px at least)
// down and right along each way the area has room for it, in line with the top one (within
// the area) along a way it has none; the area's top-left corner when it has room along neither.
Box cascade_off(Box u, Box top, int w, int fh, int tb) {
    const int step = std::max(tb, 24);
    const int right = u.x + u.width - w, bottom = std::max(u.y, u.y + u.height - fh);
    const int x = top.x + step, y = top.y + step;
    const bool across = x >= u.x && x <= right, down = y >= u.y && y <= bottom;
    if (!across && !down) return {u.x, u.y, w, fh};
    return {across ? x : std::clamp(top.x, u.x, right), down ? y : std::clamp(top.y, u.y, bottom), w, fh};
}
}  // namespace

Box float_place(Box u, Box win, int tb, std::span<const Box> others) {
    if (u.width <= 0 || u.height <= 0 || win.width <= 0 || win.height <= 0) return win;
    const int w = std::min(win.width, u.width), fh = std::min(win.height, std::max(1, u.height - tb)) + tb;
    const int right = u.x + u.width - w, bottom = u.y + u.height - fh;
    // Frame positions worth trying: the area's edges and centre, and beside every window.
    std::vector<int> xs{u.x, right, u.x + (u.width - w) / 2}, ys{u.y, bottom, u.y + (u.height - fh) / 2};
    xs.reserve(3 + 3 * others.size()), ys.reserve(3 + 3 * others.size());
    for (const Box& o : others) {
        xs.insert(xs.end(), {o.x, o.x + o.width, o.x - w});
        ys.insert(ys.end(), {o.y, o.y + o.height, o.y - fh});
    }
    const Axis ax = axis_of(xs, u.x, right), ay = axis_of(ys, u.y, std::max(u.y, bottom));
    const std::vector<Spot>&across = ax.at, &down = ay.at;
    // A frame at (x, y) covers a window when o.x - w < x < o.x + width and o.y - fh < y <
    // o.y + height: each window shuts a block of columns and rows of the spots. Columns are
    // swept left to right, each window's rows counted shut (a difference table over the rows)
    // from its first column to past its last: columns × rows steps, whatever the number of windows.
    struct Block {
        std::size_t col0, col1, row0, row1;  // [col0, col1) × [row0, row1)
    };
    std::vector<Block> blocks;
    blocks.reserve(others.size());
    for (const Box& o : others) {
        if (o.width <= 0 || o.height <= 0) continue;
        const Block b{spot_past(ax, std::int64_t(o.x) - w), spot_from(ax, std::int64_t(o.x) + o.width),
                      spot_from(ay, std::int64_t(o.y) - fh + 1), spot_past(ay, std::int64_t(o.y) + o.height - 1)};
        if (b.col0 < b.col1 && b.row0 < b.row1) blocks.push_back(b);
    }
    // The blocks that start and that end at each column, by a count of each.
    std::vector<std::size_t> starts(across.size() + 2, 0), ends(across.size() + 2, 0);
    for (const Block& b : blocks) ++starts[b.col0 + 1], ++ends[b.col1 + 1];
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1], ends[i] += ends[i - 1];
    std::vector<std::size_t> by_start(blocks.size()), by_end(blocks.size());
    {
        std::vector<std::size_t> s_at(starts.begin(), starts.end() - 1), e_at(ends.begin(), ends.end() - 1);
        for (std::size_t k = 0; k < blocks.size(); ++k)
            by_start[s_at[blocks[k].col0]++] = k, by_end[e_at[blocks[k].col1]++] = k;
    }
    std::vector<int> rows_shut(down.size() + 1, 0);  // a difference table over the rows
    const std::int64_t cx = 2 * std::int64_t(u.x) + u.width - w, cy = 2 * std::int64_t(u.y) + u.height - fh;
    bool found = false;
    Box best{};
    std::int64_t best_far = 0;
    std::size_t best_x = 0, best_y = 0;
    for (std::size_t i = 0; i < across.size(); ++i) {
        for (std::size_t k = ends[i]; k < ends[i + 1]; ++k)
            --rows_shut[blocks[by_end[k]].row0], ++rows_shut[blocks[by_end[k]].row1];
        for (std::size_t k = starts[i]; k < starts[i + 1]; ++k)
            ++rows_shut[blocks[by_start[k]].row0], --rows_shut[blocks[by_start[k]].row1];
        const Spot& x = across[i];
        const std::int64_t dx = 2 * std::int64_t(x.at) - cx;
        if (found && dx * dx > best_far) continue;  // no spot down this column is as near
        int shut_here = 0;
        for (const Spot& y : down) {
            shut_here += rows_shut[static_cast<std::size_t>(&y - down.data())];
            if (shut_here > 0) continue;
            const std::int64_t dy = 2 * std::int64_t(y.at) - cy;
            const std::int64_t far = dx * dx + dy * dy;
            // Of equally near spots, the one tried first.
            if (!found || far < best_far ||
                (far == best_far && (x.first < best_x || (x.first == best_x && y.first < best_y)))) {
                best = {x.at, y.at, w, fh};
                best_far = far, best_x = x.first, best_y = y.first, found = true;
            }
        }
    }
    if (!found) best = cascade_off(u, others.front(), w, fh, tb);
    return {best.x, best.y + tb, w, fh - tb};
}

bool float_rescue(Box ob, Box win, Box* moved) {
    if (ob.width <= 0 || ob.height <= 0 || win.width <= 0 || win.height <= 0) return false;
    const bool outside = win.x >= ob.x + ob.width || win.x + win.width <= ob.x || win.y >= ob.y + ob.height ||
                         win.y + win.height <= ob.y;
    if (!outside) return false;
    *moved = {std::max(ob.x, ob.x + (ob.width - win.width) / 2), std::max(ob.y, ob.y + (ob.height - win.height) / 2),
              win.width, win.height};
    return true;
}

int tab_index_at(double x, int strip_x, int strip_w, int members) {
    if (members < 1) return 0;
    if (strip_w < 1) return 0;
    const double t = static_cast<double>(strip_w) / members;
    const double i = std::trunc((x - strip_x) / t);
    return static_cast<int>(std::clamp(i, 0.0, static_cast<double>(members - 1)));
}

double weight_step(double w, int dir) {
    if (w <= 0) w = 1.0;
    return std::clamp(w + (dir > 0 ? 0.15 : -0.15), 0.3, 5.0);
}

double ratio_step(double r, int dir) { return std::clamp(r + (dir > 0 ? 0.05 : -0.05), 0.2, 0.8); }

}  // namespace comp
