/*
 * Works out boxes from sizes and numbers alone, without touching the scene or the server, so each
 * result depends on nothing but the arguments. overview_grid places the thumbnails, and its boxes
 * are what overview_move later searches and overview_tween moves to and from. overview_strip fills
 * the column that overview_grid keeps free when strip is set. Output boxes follow the order of the
 * input, which lets callers match them by index.
 */
#include "comp/wm/overview_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace comp {

std::vector<Box> overview_grid(const std::vector<Overview_Window>& wins, Box usable, Box out, bool strip) {
    const int n = std::min<int>(static_cast<int>(wins.size()), overview_max_items);
    std::vector<Box> rects;
    if (n == 0) return rects;
    // The smallest square that holds n: 5 windows give 3 columns, and then 2 rows.
    int cols = 1;
    while (cols * cols < n) ++cols;
    const int rows = std::max(1, (n + cols - 1) / cols);
    Box u = usable;
    if (strip) {
        u.x += overview_strip_w;
        u.width = std::max(100, usable.width - overview_strip_w);
    }
    // Margins of 48 on both sides and gaps of 24: 3 columns in a width of 1680 give (1680 − 96 −
    // 48) / 3 = 512.
    const int cw = std::max(40, (u.width - 96 - 24 * (cols - 1)) / cols);
    const int rh = std::max(40, (u.height - 96 - 24 * (rows - 1)) / rows);
    // Keeps 26 px under the thumbnail for its caption, unless fewer than 20 would be left for the
    // picture.
    const int mh = rh - 26 >= 20 ? rh - 26 : rh;
    for (int i = 0; i < n; ++i) {
        const int row = i / cols, col = i % cols;
        const int in_row = std::min(cols, n - row * cols);
        // The last term centres a short last row: 2 windows in 3 columns move right by half a cell
        // and gap.
        const int cx = u.x + 48 + col * (cw + 24) + ((cols - in_row) * (cw + 24)) / 2;
        const int cy = u.y + 48 + row * (rh + 24);
        const Overview_Window& w = wins[i];
        const double aspect = w.w >= 1 && w.h >= 1 ? double(w.w) / w.h : 1;
        int tw = cw, th = static_cast<int>(cw / aspect);
        if (th > mh) {
            th = mh;
            tw = static_cast<int>(mh * aspect);
        }
        tw = std::clamp(tw, 1, cw);
        // A window smaller than its cell keeps its real size and is not enlarged.
        if (w.w >= 1 && w.w < tw) {
            tw = w.w;
            th = w.h;
        } else {
            th = std::max(th, 1);
        }
        if (tw > out.width * 68 / 100) {
            tw = out.width * 68 / 100;
            th = static_cast<int>(tw / aspect);
        }
        if (th > out.height * 68 / 100) {
            th = out.height * 68 / 100;
            tw = static_cast<int>(th * aspect);
        }
        rects.push_back({cx + (cw - tw) / 2, cy + (mh - th) / 2, tw, th});
    }
    return rects;
}

int overview_move(const std::vector<Box>& items, int sel, int dx, int dy) {
    if (sel < 0 || sel >= static_cast<int>(items.size())) return sel;
    const Box& a = items[sel];
    const double ax = a.x + a.width / 2.0, ay = a.y + a.height / 2.0;
    int best = sel;
    double best_score = 0;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (i == sel) continue;
        const Box& b = items[i];
        const double ex = b.x + b.width / 2.0 - ax, ey = b.y + b.height / 2.0 - ay;
        // Centres must differ by more than 1 px, so rounding within a column does not count as
        // left or right.
        if ((dx == 1 && !(ex > 1)) || (dx == -1 && !(ex < -1))) continue;
        if ((dy == 1 && !(ey > 1)) || (dy == -1 && !(ey < -1))) continue;
        const double along = dx != 0 ? std::abs(ex) : std::abs(ey);
        const double across = dx != 0 ? std::abs(ey) : std::abs(ex);
        const double score = along + 2 * across;
        // best == sel means no candidate yet. An item 300 ahead and in line scores 300 and beats
        // one 100 ahead and 150 aside, which scores 400. On a tie the earlier item stays.
        if (best == sel || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

Box overview_tween(const Box& from, const Box& to, double k) {
    auto mix = [k](int a, int b) { return static_cast<int>(a + (b - a) * k); };
    return {mix(from.x, to.x), mix(from.y, to.y), std::max(1, mix(from.width, to.width)),
            std::max(1, mix(from.height, to.height))};
}

Strip_Layout overview_strip(const std::vector<Strip_Entry>& entries, Box usable, int out_w, int out_h) {
    Strip_Layout s;
    const int count = static_cast<int>(entries.size());
    if (count == 0 || out_w <= 0 || out_h <= 0) return s;
    for (const Strip_Entry& e : entries) s.label = e.named ? 20 : s.label;
    const int A = usable.height - 36;
    const double aspect = double(out_w) / out_h;
    int tw = 204, th = std::max(8, static_cast<int>(204 / aspect)), offset = 0;
    // Too tall for the usable height, so all pictures shrink alike. Nine unlabelled ones on 1920 ×
    // 1080 need 9 × 114 + 8 × 16 = 1154 of 1044, so they become 179 × 101, moved 12 right to stay
    // centred.
    if (A < count * (s.label + th) + (count - 1) * 16) {
        th = std::max(8, (A - (count - 1) * 16 - count * s.label) / count);
        tw = std::max(8, static_cast<int>(th * aspect));
        offset = (204 - tw) / 2;
    }
    const int x = usable.x + 18 + offset;
    const int total = count * (s.label + th) + (count - 1) * 16;
    const int spare = usable.height - total;
    // Centred vertically, or 18 from the top when less than 36 is spare.
    int y = usable.y + (spare < 36 ? 18 : spare / 2);
    for (int i = 0; i < count; ++i) {
        s.pictures.push_back({x, y, tw, th});
        y += s.label + th + 16;
    }
    return s;
}

}  // namespace comp
