/*
 * Picks the ink of nodes drawn over a backdrop by comparing luminance contrast with the ratio each
 * node wants. A compositor event goes through surface_backdrop_map_event to the matching surface,
 * where backdrop_map_take stores the map in the tree and legible_pass restyles the nodes kept in
 * t.legibles. legible_apply adds a node to that table and styles it at once. The choice averages
 * the map cells under the node's absolute rectangle, so it depends on the position held at that
 * moment.
 */
#include "veska/surface/legible.hpp"

#include <algorithm>
#include <cmath>

#include "veska/run/runtime.hpp"

namespace veska {

namespace {

constexpr Color black{0, 0, 0, 1}, white{1, 1, 1, 1};

void ink_over(Tree& t, Node n, const Legible_Want& want) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    float behind = 0;
    Style st = d->style;
    // Without cells to measure, the preferred ink is used and an earlier halo is removed.
    if (!backdrop_under(t, d->abs, behind)) {
        st.fg = want.preferred;
        st.glow = {};
    } else {
        float lp = ink_luminance(want.preferred);
        float lb = ink_luminance(black), lw = ink_luminance(white);
        // White over 0.5 gives 1.05 / 0.55 = 1.9. If 4.5 is wanted, black is taken instead, at
        // 0.55 / 0.05 = 11, and needs no halo. If 7 is wanted over 0.18, black reaches only 4.6
        // and gets a white halo.
        if (luminance_contrast(lp, behind) >= want.contrast) {
            st.fg = want.preferred;
            st.glow = {};
        } else {
            // The stronger of black and white, with a halo of the other when even that falls short.
            bool dark = luminance_contrast(lb, behind) >= luminance_contrast(lw, behind);
            st.fg = dark ? black : white;
            st.fg[3] = want.preferred[3];
            float best = luminance_contrast(dark ? lb : lw, behind);
            st.glow = best >= want.contrast ? Glow{} : Glow{dark ? white : black, 2, 4};
            if (st.glow.passes) st.glow.color[3] = 0.9f;
        }
    }
    set_style(t, n, st);
}

}  // namespace

float ink_luminance(Color c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

float luminance_contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }

bool backdrop_known(const Tree& t) {
    const Backdrop_Map& m = t.backdrop;
    return m.columns >= 1 && m.rows >= 1 && !m.values.empty();
}

bool backdrop_under(const Tree& t, Rect r, float& out) {
    if (!backdrop_known(t)) return false;
    const Backdrop_Map& m = t.backdrop;
    float cell = m.cell > 0 ? m.cell : 1;
    // Positions beyond the map clamp to its edge cells and NaN counts as 0. With cells of 16 from
    // origin 0, 40 falls in cell 2 and -5 in cell 0. backdrop_known has ensured n is at least 1,
    // which keeps the clamp bounds in order.
    auto index = [&](float v, float o, std::int64_t n) {
        double q = std::floor((static_cast<double>(v) - o) / cell);
        return static_cast<std::int64_t>(std::clamp(std::isnan(q) ? 0.0 : q, 0.0, static_cast<double>(n - 1)));
    };
    std::int64_t c0 = index(r.x, m.origin.x, m.columns), c1 = index(r.x + std::max(r.w, 0.0f), m.origin.x, m.columns);
    std::int64_t r0 = index(r.y, m.origin.y, m.rows), r1 = index(r.y + std::max(r.h, 0.0f), m.origin.y, m.rows);
    double sum = 0;
    std::int64_t n = 0;
    for (std::int64_t y = r0; y <= r1; ++y)
        for (std::int64_t x = c0; x <= c1; ++x) {
            auto i = static_cast<std::size_t>(y * m.columns + x);
            if (i >= m.values.size()) continue;
            sum += m.values[i];
            ++n;
        }
    if (n == 0) return false;
    out = static_cast<float>(sum / static_cast<double>(n) / 255.0);
    return true;
}

void legible_apply(Ui& ui, Node n, const Legible_Want& want) {
    Tree& t = ui.tree;
    if (!node_live(t, n)) return;
    t.legibles[n] = want;
    ink_over(t, n, want);
}

void legible_pass(Ui& ui) {
    Tree& t = ui.tree;
    for (auto& [n, want] : t.legibles) ink_over(t, n, want);
}

bool backdrop_map_take(Ui& ui, const platform::Ev_Backdrop_Map& e) {
    Tree& t = ui.tree;
    bool was = backdrop_known(t);
    Backdrop_Map& m = t.backdrop;
    m.columns = std::max(e.columns, 0);
    m.rows = std::max(e.rows, 0);
    m.cell = static_cast<float>(std::max(e.cell, 1));
    m.origin = {static_cast<float>(e.origin[0]), static_cast<float>(e.origin[1])};
    // Never more values than cells, nor cells without values.
    std::size_t cells = static_cast<std::size_t>(m.columns) * static_cast<std::size_t>(m.rows);
    std::size_t n = std::min(cells, e.cells.size());
    m.values.assign(e.cells.begin(), e.cells.begin() + static_cast<std::ptrdiff_t>(n));
    // Only full rows count: 10 values for 4 columns by 3 rows leave 2 rows.
    if (n < cells) m.rows = m.columns > 0 ? static_cast<std::int64_t>(n) / m.columns : 0;
    legible_pass(ui);
    return !was && backdrop_known(t);
}

void surface_backdrop_map_event(Runtime& rt, const platform::Ev_Backdrop_Map& e) {
    for (auto& p : rt.surfaces) {
        if (p->surface != e.surface || !p->ui) continue;
        // Only the first usable map asks for a new view; later ones just change styles.
        if (backdrop_map_take(*p->ui, e)) want_view(*p);
        break;
    }
}

}  // namespace veska
