// The selection tools: the marquee (a rectangle or an ellipse), the freehand and polygon
// lassos, their operation from the modifiers at the press and their feather; the marching
// ants traced from a readback of the selection; and the Move tool's nudge.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

Msg sel_read_msg(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Sel_Read{ev.value, std::int64_t(ev.tag)};
}

// Halves away from zero.
float round_out(float v) {
    return std::round(v);
}

}  // namespace

void select_press(State& s, const veska::Pointer_Sample& p, std::array<float, 2> at) {
    if (s.selecting && s.poly_open) {
        if (p.clicks > 1) {
            select_finish(s);
            return;
        }
        // The rubber band becomes the corner where the press is, and a copy the new band.
        if (!s.lasso_points.empty()) s.lasso_points.back() = at;
        s.lasso_points.push_back(at);
        s.view_version += 1;
        return;
    }
    s.lasso_points.clear();
    s.selecting = true;
    s.sel_lasso = tool_in_effect(s) == Tool::Lasso;
    const bool shift = p.mods.has(veska::Mod::Shift), alt = p.mods.has(veska::Mod::Alt);
    s.drag_op = shift && alt ? Select_Op::Intersect : shift ? Select_Op::Add : alt ? Select_Op::Subtract : s.sel_op;
    s.shift_at_press = shift;
    s.marquee_from = s.marquee_to = at;
    s.poly_open = s.sel_lasso && s.lasso_poly;
    if (s.sel_lasso) {
        s.lasso_points.push_back(at);
        if (s.poly_open) s.lasso_points.push_back(at);
    }
    s.view_version += 1;
}

void select_move(State& s, const veska::Pointer_Sample& p, std::array<float, 2> at) {
    if (!s.selecting) return;
    if (s.poly_open) {
        if (!s.lasso_points.empty()) s.lasso_points.back() = at;
    } else if (!s.sel_lasso) {
        s.marquee_to = at;
        if (p.mods.has(veska::Mod::Shift) && !s.shift_at_press) {
            float dx = at[0] - s.marquee_from[0], dy = at[1] - s.marquee_from[1];
            float m = std::max(std::abs(dx), std::abs(dy));
            s.marquee_to = {s.marquee_from[0] + (dx < 0 ? -m : m), s.marquee_from[1] + (dy < 0 ? -m : m)};
        }
    } else {
        const auto& last = s.lasso_points.back();
        const float per = effective_zoom(s) / device_scale(s);
        if (std::hypot(at[0] - last[0], at[1] - last[1]) * per >= 2) s.lasso_points.push_back(at);
    }
    s.view_version += 1;
}

void select_finish(State& s) {
    if (!s.selecting || !s.doc) return;
    Document& d = *s.doc;
    bool made = false;
    if (s.sel_lasso) {
        std::vector<std::array<float, 2>> pts = s.lasso_points;
        bool enough = true;
        if (s.poly_open) {
            enough = pts.size() >= 2;
            if (enough) pts.pop_back();
        }
        if (enough && pts.size() >= 3) {
            veska::Path path;
            float lx = pts[0][0], ly = pts[0][1], hx = lx, hy = ly;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                if (i == 0)
                    veska::path_move(&path, {pts[i][0], pts[i][1]});
                else
                    veska::path_line(&path, {pts[i][0], pts[i][1]});
                lx = std::min(lx, pts[i][0]), ly = std::min(ly, pts[i][1]);
                hx = std::max(hx, pts[i][0]), hy = std::max(hy, pts[i][1]);
            }
            veska::path_close(&path);
            const Rect box{std::int64_t(std::floor(lx)), std::int64_t(std::floor(ly)),
                           std::int64_t(std::ceil(hx) - std::floor(lx)) + 1,
                           std::int64_t(std::ceil(hy) - std::floor(ly)) + 1};
            made = select_path(d, path, box, s.drag_op, "Lasso");
        }
    } else {
        const float x = round_out(std::min(s.marquee_from[0], s.marquee_to[0]));
        const float y = round_out(std::min(s.marquee_from[1], s.marquee_to[1]));
        const float w = round_out(std::max(s.marquee_from[0], s.marquee_to[0]) - x);
        const float h = round_out(std::max(s.marquee_from[1], s.marquee_to[1]) - y);
        if (w <= 0 || h <= 0) {
            if (s.drag_op == Select_Op::Replace) deselect(d);
        } else {
            veska::Path path;
            if (s.sel_ellipse)
                veska::path_ellipse(&path, {x + w / 2, y + h / 2}, {w / 2, h / 2});
            else
                veska::path_rect(&path, {x, y}, {w, h});
            made = select_path(d, path, {std::int64_t(x), std::int64_t(y), std::int64_t(w), std::int64_t(h)},
                               s.drag_op, s.sel_ellipse ? "Elliptical Marquee" : "Rectangular Marquee");
        }
    }
    if (made && s.sel_feather > 0) select_feather(d, s.sel_feather);
    s.selecting = false;
    s.poly_open = false;
    s.view_version += 1;
}

bool outside_selection(const State& s, std::array<float, 2> p) {
    if (!s.doc || !s.doc->sel_on) return false;
    const Rect& r = s.doc->sel_rect;
    return p[0] < float(r.x) || p[1] < float(r.y) || p[0] >= float(r.x + r.w) || p[1] >= float(r.y + r.h);
}

Cmd ants_request(State& s) {
    if (!s.doc || s.ants_pending || s.doc->sel_version == s.ants_version) return {};
    const Document& d = *s.doc;
    if (!d.sel_on || d.sel == 0 || rect_empty(d.sel_rect)) {
        if (!s.ants.empty()) s.view_version += 1;
        s.ants.clear();
        s.ants_version = d.sel_version;
        return {};
    }
    s.ants_pending = true;
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
    c.core.host = d.host;
    c.core.canvas = d.sel;
    c.core.x = d.sel_rect.x;
    c.core.y = d.sel_rect.y;
    c.core.w = d.sel_rect.w;
    c.core.h = d.sel_rect.h;
    c.core.on_canvas_read = veska::handler_fn(sel_read_msg);
    c.core.tag = std::uint64_t(d.sel_version);
    return c;
}

void sel_read(State& s, const veska::Canvas_Read& read, std::int64_t version) {
    s.ants_pending = false;
    if (!s.doc) return;
    s.ants.clear();
    if (read.ok) s.ants = sel_outline(read.pixels, {read.x, read.y, read.w, read.h});
    s.ants_version = version;
    s.view_version += 1;
}

void nudge(State& s, std::array<std::int64_t, 2> d) {
    if (!s.doc || tool_in_effect(s) != Tool::Move || s.drag != Canvas_Drag::None) return;
    Document& doc = *s.doc;
    if (!move_begin(doc)) return;
    if (doc.move.active && doc.move.offset != d) {
        doc.move.offset = d;
        doc.dirty = doc_rect(doc);
    }
    move_end(doc);
}

}  // namespace veska_paint
