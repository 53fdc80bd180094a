// Terminal line-art glyphs: box drawing, blocks, Braille, powerline separators and the
// curly-underline wave, drawn as coverage that fills exactly one cell.
#include "veska/draw/cell_shapes.hpp"

#include <cmath>
#include <numbers>

#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Arms of the box-drawing characters U+2500–U+257F: left, right, up, down; 0 none,
// 1 light, 2 heavy, 3 double (dashes, arcs and diagonals are drawn otherwise).
constexpr const char* box_arms[128] = {
    "1100", "2200", "0011", "0022", "0000", "0000", "0000", "0000",  // U+2500
    "0000", "0000", "0000", "0000", "0101", "0201", "0102", "0202",  // U+2508
    "1001", "2001", "1002", "2002", "0110", "0210", "0120", "0220",  // U+2510
    "1010", "2010", "1020", "2020", "0111", "0211", "0121", "0112",  // U+2518
    "0122", "0221", "0212", "0222", "1011", "2011", "1021", "1012",  // U+2520
    "1022", "2021", "2012", "2022", "1101", "2101", "1201", "2201",  // U+2528
    "1102", "2102", "1202", "2202", "1110", "2110", "1210", "2210",  // U+2530
    "1120", "2120", "1220", "2220", "1111", "2111", "1211", "2211",  // U+2538
    "1121", "1112", "1122", "2121", "1221", "2112", "1212", "2221",  // U+2540
    "2212", "2122", "1222", "2222", "0000", "0000", "0000", "0000",  // U+2548
    "3300", "0033", "0301", "0103", "0303", "3001", "1003", "3003",  // U+2550
    "0310", "0130", "0330", "3010", "1030", "3030", "0311", "0133",  // U+2558
    "0333", "3011", "1033", "3033", "3301", "1103", "3303", "3310",  // U+2560
    "1130", "3330", "3311", "1133", "3333", "0000", "0000", "0000",  // U+2568
    "0000", "0000", "0000", "0000", "1000", "0010", "0100", "0001",  // U+2570
    "2000", "0020", "0200", "0002", "1200", "0012", "2100", "0021",  // U+2578
};

int round_int(float v) { return int(round_half_away(v)); }

// A view of the caller's row-major coverage bytes, which must number at least w * h. Its methods
// clip to the cell, so shapes may pass coordinates that lie outside.
struct Canvas {
    std::span<std::uint8_t> px;
    int w, h;
    // Blends: the larger value stays.
    void fill(int x0, int y0, int x1, int y1, std::uint8_t v) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
                std::uint8_t& p = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // Keeping the maximum lets shapes overlap without a brighter seam, and makes the
                // order of fills irrelevant.
                p = std::max(p, v);
            }
    }
    // The one way to lower coverage; `box_lines` uses it to hollow out double lines.
    void clear(int x0, int y0, int x1, int y1) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 0;
    }
    // Every pixel from 16 samples of `inside`, blended.
    template <class F>
    void sample(F inside) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Samples lie on a 4 by 4 grid inside the pixel: 8 hits give 8 * 255 / 16 = 127,
                // all 16 give 255.
                int n = 0;
                for (float oy : {0.125f, 0.375f, 0.625f, 0.875f})
                    for (float ox : {0.125f, 0.375f, 0.625f, 0.875f}) n += inside(float(x) + ox, float(y) + oy);
                if (n) fill(x, y, x + 1, y + 1, std::uint8_t(n * 255 / 16));
            }
    }
};

void shape_fill(Canvas& c, int x0, int y0, int x1, int y1, std::uint8_t v) { c.fill(x0, y0, x1, y1, v); }

// Covers the points within `limit` of the segment. Clamping `t` to its ends makes the caps round,
// and a zero length returns early because it would divide by zero.
void shape_segment(Canvas& c, float ax, float ay, float bx, float by, float d) {
    const float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return;
    const float limit = d / 2 + 0.25f;
    c.sample([&](float x, float y) {
        float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0f, 1.0f);
        float ex = ax + t * dx - x, ey = ay + t * dy - y;
        return std::sqrt(ex * ex + ey * ey) <= limit;
    });
}

// Splits the cell into `n` slots, each a dash followed by its gap, so the pattern carries on into
// the next cell. With a length of 10 and 3 dashes the slots start at 0, 3 and 7, the gap is 1, and
// the dashes cover 0–2, 3–6 and 7–9.
void shape_dashes(Canvas& c, int n, bool horizontal, int b) {
    const int len = horizontal ? c.w : c.h, m = horizontal ? c.h : c.w;
    const float g = float(len) / float(n);
    int gap = round_int(0.35f * g);
    if (gap < 2) gap = 1;
    const int across = (m - b) / 2;
    for (int i = 0; i < n; ++i) {
        const int s = round_int(float(i) * g), e = round_int(float(i + 1) * g);
        int end = e - gap;
        // A slot too short for its gap still shows one pixel.
        if (s >= end) end = s + 1;
        if (horizontal) shape_fill(c, s, across, end, across + b, 255);
        else shape_fill(c, across, s, across + b, end, 255);
    }
}

int eighth(int n, int size) { return round_int(float(n) * float(size) / 8); }

void blocks(Canvas& c, char32_t r) {
    // The quadrants and the halves share these rounded middles, so a left and a right half meet
    // without a gap when the width is odd.
    const int w = c.w, h = c.h, hw = round_int(float(w) / 2), hh = round_int(float(h) / 2);
    if (r == 0x2580) return shape_fill(c, 0, 0, w, std::min(hh, h), 255);
    if (r >= 0x2581 && r <= 0x2588) return shape_fill(c, 0, std::max(0, h - eighth(int(r - 0x2580), h)), w, h, 255);
    // Counts down from U+2590: U+2589 is seven eighths wide, U+258F one eighth.
    if (r >= 0x2589 && r <= 0x258F) return shape_fill(c, 0, 0, std::min(eighth(int(0x2590 - r), w), w), h, 255);
    if (r == 0x2590) return shape_fill(c, hw, 0, w, h, 255);
    if (r >= 0x2591 && r <= 0x2593) {
        constexpr std::uint8_t shade[] = {64, 128, 191};
        return shape_fill(c, 0, 0, w, h, shade[r - 0x2591]);
    }
    if (r == 0x2594) return shape_fill(c, 0, 0, w, round_int(float(h) / 8), 255);
    if (r == 0x2595) return shape_fill(c, w - round_int(float(w) / 8), 0, w, h, 255);
    // Quadrants: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
    constexpr std::uint8_t quads[] = {4, 8, 1, 1 | 4 | 8, 1 | 8, 1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4, 2 | 4 | 8};
    // U+2596 to U+259F are what remains here, matching the ten entries. U+259A has index 4, which
    // is 1 | 8: upper left and lower right.
    const std::uint8_t q = quads[r - 0x2596];
    if (q & 1) shape_fill(c, 0, 0, hw, hh, 255);
    if (q & 2) shape_fill(c, hw, 0, w, hh, 255);
    if (q & 4) shape_fill(c, 0, hh, hw, h, 255);
    if (q & 8) shape_fill(c, hw, hh, w, h, 255);
}

void braille(Canvas& c, char32_t r) {
    const float pw = float(c.w) / 2, ph = float(c.h) / 4;
    // In a 10 by 20 cell both pitches are 5, so a dot is 3 pixels wide and the first one covers 1
    // to 4 on each axis.
    const int d = std::max(1, round_int(0.6f * std::min(pw, ph)));
    const unsigned bits = unsigned(r - 0x2800);
    // The low six bits run down the left column and then the right; the last two are the bottom
    // row. U+2841 sets bits 0 and 6: the left column's top and bottom dots.
    constexpr int col[8] = {0, 0, 0, 1, 1, 1, 0, 1}, row[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    for (int k = 0; k < 8; ++k) {
        if (!(bits >> k & 1)) continue;
        const int x = round_int(pw * (float(col[k]) + 0.5f) - float(d) / 2);
        const int y = round_int(ph * (float(row[k]) + 0.5f) - float(d) / 2);
        shape_fill(c, x, y, x + d, y + d, 255);
    }
}

void separator(Canvas& c, char32_t r, int light) {
    const float w = float(c.w), h = float(c.h), mid = h / 2;
    // The width of the triangle at height `y`: all of `w` in the middle, 0 at the top and bottom
    // edges. With w = 8, h = 16 and y = 4 it is 4.
    auto reach = [&](float y) { return w * (1 - std::fabs(y - mid) / mid); };
    if (r == 0xE0B0) c.sample([&](float x, float y) { return x <= reach(y); });
    else if (r == 0xE0B2) c.sample([&](float x, float y) { return x >= w - reach(y); });
    else if (r == 0xE0B1) {
        shape_segment(c, 0, 0, w, mid, float(light));
        shape_segment(c, 0, h, w, mid, float(light));
    } else {
        // U+E0B3, the only one of the four left, mirrors the pair above.
        shape_segment(c, w, 0, 0, mid, float(light));
        shape_segment(c, w, h, 0, mid, float(light));
    }
}

void wave(Canvas& c) {
    // The amplitude leaves room for half the line's thickness: with h = 8, t is 2 and a is 3, so
    // the stroke spans exactly 0 to 8.
    const float w = float(c.w), h = float(c.h), t = h / 4, a = (h - t) / 2;
    // One whole period per cell, so the wave runs on unbroken into its neighbours.
    const float k = 2 * std::numbers::pi_v<float> / w;
    c.sample([&](float x, float y) {
        const float centre = h / 2 - a * std::sin(k * x);
        const float slope = a * k * std::cos(k * x);
        // Dividing the vertical distance by the slope's length approximates the distance across
        // the line, so steep parts look no thicker than the crests.
        return std::fabs(y - centre) / std::sqrt(1 + slope * slope) <= t / 2;
    });
}

void rounded_corner(Canvas& c, char32_t r, int L) {
    const float lf = float(L);
    // The integer halving matches `centred` in `box_lines`, so the corner meets straight lines in
    // neighbouring cells.
    const float cx = float((c.w - L) / 2) + lf / 2, cy = float((c.h - L) / 2) + lf / 2;
    const float rad = std::min({cx, float(c.w) - cx, cy, float(c.h) - cy});
    const float sx = (r == 0x256D || r == 0x2570) ? 1 : -1;  // the arc leaves to the right
    const float sy = (r == 0x256D || r == 0x256E) ? 1 : -1;  // the arc leaves downwards
    const float ox = cx + sx * rad, oy = cy + sy * rad;
    c.sample([&](float x, float y) {
        // Keeps only the quarter of the circle that lies towards the middle of the cell.
        if ((x - ox) * sx > 0 || (y - oy) * sy > 0) return false;
        return std::fabs(std::hypot(x - ox, y - oy) - rad) <= lf / 2;
    });
    // The radius reaches only the nearest edge, so straight pieces cover the rest. In a 10 by 20
    // cell with L = 1 the centre is (4.5, 9.5) and the radius 4.5: a downward arc ends at row 14,
    // and the line goes on to 20.
    const int row = round_int(cy - lf / 2), column = round_int(cx - lf / 2);
    if (sx > 0) shape_fill(c, round_int(ox), row, c.w, row + L, 255);
    else shape_fill(c, 0, row, round_int(ox), row + L, 255);
    if (sy > 0) shape_fill(c, column, round_int(cy + rad), column + L, c.h, 255);
    else shape_fill(c, column, 0, column + L, round_int(cy - rad), 255);
}

// The order is that of the digits in `box_arms`. Opposite arms differ only in the lowest bit,
// which `arm ^ 1` relies on.
enum Arm { Left, Right, Up, Down };

// Works in three passes: double arms as solid bands 3 * L wide, then their middles cleared, then
// the light and heavy arms. Clearing has to wait for all solid bands, or one would refill
// another's gap, and has to precede the single arms, or it would cut through them.
void box_lines(Canvas& c, const char* arms, int L) {
    int a[4];
    for (int i = 0; i < 4; ++i) a[i] = arms[i] - '0';
    auto thick = [&](int v) { return v == 1 ? L : v == 2 ? 2 * L : 0; };
    auto horizontal = [](int arm) { return arm == Left || arm == Right; };
    // The two arms across an arm's direction.
    auto across = [&](int arm) { return horizontal(arm) ? std::array{a[Up], a[Down]} : std::array{a[Left], a[Right]}; };
    auto has_double = [&](int arm) { auto p = across(arm); return p[0] == 3 || p[1] == 3; };
    // The wider of the light or heavy arms that cross this one; a double counts as 0 because
    // `has_double` handles it.
    auto single_width = [&](int arm) { auto p = across(arm); return std::max(thick(p[0] == 3 ? 0 : p[0]), thick(p[1] == 3 ? 0 : p[1])); };
    // Paints (or clears) a band across [lo, lo + t) over the arm's stretch [from, to).
    auto band = [&](int arm, int lo, int t, int from, int to, bool clear) {
        int x0, y0, x1, y1;
        if (horizontal(arm)) x0 = from, x1 = to, y0 = lo, y1 = lo + t;
        else y0 = from, y1 = to, x0 = lo, x1 = lo + t;
        if (clear) c.clear(x0, y0, x1, y1);
        else shape_fill(c, x0, y0, x1, y1, 255);
    };
    // From the cell's edge to the far side of a centred crossing `cw` wide, so that corners are
    // filled. With n = 10 and cw = 2, Left covers 0–6 and Right 4–10; with cw = 0 they meet at 5.
    auto stretch = [&](int arm, int cw, int& from, int& to) {
        const int n = horizontal(arm) ? c.w : c.h;
        if (arm == Left || arm == Up) from = 0, to = (n - cw) / 2 + cw;
        else from = (n - cw) / 2, to = n;
    };
    auto centred = [&](int arm, int t) { return ((horizontal(arm) ? c.h : c.w) - t) / 2; };
    for (int arm = 0; arm < 4; ++arm) {
        if (a[arm] != 3) continue;
        int from, to;
        stretch(arm, has_double(arm) ? 3 * L : single_width(arm), from, to);
        band(arm, centred(arm, 3 * L), 3 * L, from, to, false);
    }
    for (int arm = 0; arm < 4; ++arm) {
        if (a[arm] != 3) continue;
        int from, to;
        // Where doubles cross, the gap reaches through the other's gap and the two join; otherwise
        // it stops at the middle.
        stretch(arm, has_double(arm) ? L : 0, from, to);
        band(arm, centred(arm, L), L, from, to, true);
    }
    for (int arm = 0; arm < 4; ++arm) {
        if (a[arm] != 1 && a[arm] != 2) continue;
        const int t = thick(a[arm]), n = horizontal(arm) ? c.w : c.h;
        const bool first = arm == Left || arm == Up;
        const int opposite = a[arm ^ 1];
        const auto p = across(arm);
        int from, to;
        // A single line passing through a double, as in U+256A: each arm goes to the middle, and
        // together they form one unbroken line.
        if ((opposite == 1 || opposite == 2) && has_double(arm)) {
            from = first ? 0 : n / 2;
            to = first ? n / 2 : n;
        } else if (p[0] == 3 && p[1] == 3) {
            // The double runs straight past, as in U+2567, so the arm stops at its nearer line.
            // With n = 9 and L = 1, s is 3 and an upward arm covers 0–4.
            const int s = (n - 3 * L) / 2;
            from = first ? 0 : s + 2 * L;
            to = first ? s + L : n;
        } else if (has_double(arm)) {
            // The double turns here, as in U+2552, so the arm spans its full width and ties both
            // lines together.
            const int s = (n - 3 * L) / 2;
            from = first ? 0 : s;
            to = first ? s + 3 * L : n;
        } else {
            stretch(arm, single_width(arm), from, to);
        }
        band(arm, centred(arm, t), t, from, to, false);
    }
}

void box(Canvas& c, char32_t r, int L) {
    struct Dash {
        char32_t first;
        int n;
        bool horizontal;
    };
    // Dashed characters come in pairs, the light one first and then the heavy one at twice the
    // thickness. They must return here, as their `box_arms` entries are all 0.
    for (Dash d : {Dash{0x2504, 3, true}, Dash{0x2506, 3, false}, Dash{0x2508, 4, true}, Dash{0x250A, 4, false},
                   Dash{0x254C, 2, true}, Dash{0x254E, 2, false}})
        if (r == d.first || r == d.first + 1) return shape_dashes(c, d.n, d.horizontal, r == d.first ? L : 2 * L);
    const float w = float(c.w), h = float(c.h);
    if (r == 0x2571 || r == 0x2573) shape_segment(c, w, 0, 0, h, float(L));
    if (r == 0x2572 || r == 0x2573) shape_segment(c, 0, 0, w, h, float(L));
    if (r >= 0x2571 && r <= 0x2573) return;
    if (r >= 0x256D && r <= 0x2570) return rounded_corner(c, r, L);
    box_lines(c, box_arms[r - 0x2500], L);
}

}  // namespace

// These ranges must agree with the branches of `cell_shape_draw`; a character accepted here but
// not handled there would come out blank.
bool cell_shape_drawn(char32_t r) {
    return (r >= 0x2500 && r <= 0x259F) || (r >= 0x2800 && r <= 0x28FF) || (r >= 0xE0B0 && r <= 0xE0B3) ||
           r == cell_wave;
}

// An 18-pixel cell gets 1 and a 36-pixel one 2; small cells still get 1, so lines never vanish.
int cell_light_width(int h) { return std::max(1, round_int(float(h) / 18)); }

// Expects a zeroed canvas, since most shapes only raise coverage. A canvas too small for the size
// is left untouched.
void cell_shape_draw(char32_t r, int w, int h, std::span<std::uint8_t> canvas) {
    if (w < 1 || h < 1 || canvas.size() < std::size_t(w) * std::size_t(h)) return;
    Canvas c{canvas, w, h};
    const int L = cell_light_width(h);
    if (r >= 0x2500 && r <= 0x257F) box(c, r, L);
    else if (r >= 0x2580 && r <= 0x259F) blocks(c, r);
    else if (r >= 0x2800 && r <= 0x28FF) braille(c, r);
    else if (r >= 0xE0B0 && r <= 0xE0B3) separator(c, r, L);
    else if (r == cell_wave) wave(c);
}

bool cell_shape_slot(Text_Engine& e, char32_t r, int w, int h, ostel::raster::Atlas_Slot& out) {
    out = {};
    // The limit also keeps both sizes within the 16 bits the key gives them.
    if (w < 1 || h < 1 || w > 1024 || h > 1024) return false;
    atlas_slots_check(e);
    return slot_cached(e.draw.cell_shapes, Cell_Shape_Key{r, std::uint16_t(w), std::uint16_t(h)}, out,
                       [&](ostel::raster::Atlas_Slot& slot) {
                           std::vector<std::uint8_t> canvas(std::size_t(w) * std::size_t(h), 0);
                           cell_shape_draw(r, w, h, canvas);
                           return atlas_pack_cached(e, canvas, w, h, slot);
                       });
}

}  // namespace veska
