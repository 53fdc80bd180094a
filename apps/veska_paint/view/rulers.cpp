/*
 * Draws the rulers along the picture: tick marks, numbers, a line that follows the pointer and a
 * line along the edge. ruler_view reads the zoom and the centre from the state and hands them to
 * ruler_ticks, which takes its spacing from ruler_scale and returns each mark as a position along
 * the ruler; ruler_view then makes a node of each. The two helpers work on numbers alone and give
 * back defaults or no ticks for a zoom that isn't finite and above 0.
 */
#include "apps/veska_paint/view/rulers.hpp"

#include <cmath>
#include <string>

#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

Ruler_Scale ruler_scale(double e) {
    Ruler_Scale r;
    if (!std::isfinite(e) || e <= 0) return r;
    // Factors of 2, 2.5 and 2 in turn take 1 to 2, 5, 10, 20, 50 and so on, until a division is at
    // least 64 long on the ruler. The count ends the loop after 30 steps if the zoom is too tiny
    // for that.
    if (e < 64)
        for (int count = 0; count < 30 && e * r.major < 64; ++count) r.major *= count % 3 == 1 ? 2.5 : 2;
    auto fits = [&](int n) {
        const double part = r.major / n;
        return part >= 1 && part == std::floor(part) && e * part >= 5;
    };
    // The finest split is tried first. With e = 2 and a division of 50, ten parts are 5 each, a
    // whole number, and 10 long on the ruler, so ten it is.
    for (int n : {10, 5, 2})
        if (fits(n)) {
            r.subdivisions = n;
            break;
        }
    return r;
}

std::vector<Ruler_Tick> ruler_ticks(double e, double c, float view, float length, float scale, float number_room) {
    std::vector<Ruler_Tick> out;
    if (!std::isfinite(e) || e <= 0 || !std::isfinite(c) || !(length > 0)) return out;
    const double s = std::max(double(scale), 1.0);
    const Ruler_Scale r = ruler_scale(e);
    const double m = r.major / r.subdivisions;
    // The picture's coordinates at the ruler's two ends, c lying at half the view. With e = 2, c =
    // 500 and 800 for both view and length, they are 300 and 700.
    const double u0 = (0 - view / 2.0) / e + c, u1 = (length - view / 2.0) / e + c;
    const double first = std::floor(u0 / m), last = std::ceil(u1 / m);
    // Written as a negation so that a NaN, which fails every comparison, returns here too, along
    // with a span too long to loop over.
    if (!(last - first < 1e6)) return out;
    for (double i = first; i <= last; ++i) {
        // Snaps the mark to a whole device pixel: at scale 2, 10.3 becomes 10.5.
        const double x = std::round(((i * m - c) * e + view / 2.0) * s) / s;
        if (x < 0 || x > length) continue;
        // std::fmod keeps the sign of i, so the parts are added and the remainder taken again:
        // with ten parts, -3 gives 7 and -10 gives 0.
        const auto within = std::int64_t(std::fmod(std::fmod(i, r.subdivisions) + r.subdivisions, r.subdivisions));
        Ruler_Tick t{.at = float(x)};
        t.length = within == 0 ? 20.0f : r.subdivisions == 10 && within == 5 ? 10.0f : 6.0f;
        t.numbered = within == 0 && x <= length - number_room;
        t.number = std::int64_t(std::round(i * m));
        out.push_back(t);
    }
    return out;
}

void ruler_view(State& s, veska::Ui& ui, bool vertical, float length) {
    using namespace veska;
    const Theme& th = ui.tree.theme;
    const float w = vertical ? ruler_size : length, h = vertical ? length : ruler_size;
    container(ui, {.axis = Axis::Stack, .width = w, .height = h, .bg = th.color.surface}, vertical ? 3 : 2);
    if (s.doc) {
        const float sc = std::max(s.ui_scale, 1.0f), px = 1 / sc;
        const double e = double(effective_zoom(s)) / double(device_scale(s));
        const auto c = effective_centre(s);
        const int axis = vertical ? 1 : 0;
        const auto ticks = ruler_ticks(e, c[std::size_t(axis)], s.view_size[std::size_t(axis)], length, sc,
                                       vertical ? 12 : 28);
        // Marks and numbers count up from 10, clear of the fixed keys 5 and 6 used below.
        std::uint64_t key = 10;
        auto mark = [&](float x, float y, float bw, float bh, Color colour) {
            column(ui, {.width = bw, .height = bh, .bg = colour, .offset = {x, y}}, key++);
            end(ui);
        };
        const Text_Options number{.size = 9, .color = th.color.on_surface_muted, .nowrap = true};
        for (const Ruler_Tick& t : ticks) {
            if (vertical)
                mark(ruler_size - t.length, t.at, t.length, px, th.color.on_surface_muted);
            else
                mark(t.at, ruler_size - t.length, px, t.length, th.color.on_surface_muted);
            if (!t.numbered) continue;
            const std::string digits = std::to_string(t.number);
            if (!vertical) {
                column(ui, {.offset = {t.at + 3, 1}}, key++);
                text(ui, digits, number);
                end(ui);
                continue;
            }
            // On the vertical ruler the number reads downwards, one digit under another, 9 apart.
            for (std::size_t k = 0; k < digits.size(); ++k) {
                column(ui, {.offset = {3, t.at + 2 + float(k) * 9}}, key++);
                text(ui, std::string_view(digits).substr(k, 1), number);
                end(ui);
            }
        }
        if (s.pointer_in) {
            if (vertical) {
                column(ui, {.width = ruler_size, .height = px, .bg = th.color.primary, .offset = {0, s.pointer[1]}}, 5);
            } else {
                column(ui, {.width = px, .height = ruler_size, .bg = th.color.primary, .offset = {s.pointer[0], 0}}, 5);
            }
            end(ui);
        }
        if (vertical)
            column(ui, {.width = px, .height = length, .bg = th.color.outline_variant, .offset = {ruler_size - px, 0}}, 6);
        else
            column(ui, {.width = length, .height = px, .bg = th.color.outline_variant, .offset = {0, ruler_size - px}}, 6);
        end(ui);
    }
    end(ui);
}

}  // namespace veska_paint
