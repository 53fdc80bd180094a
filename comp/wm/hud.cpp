// The tiling HUD shown while a floating window is moved: seven zone sets and the nine
// workspaces, drawn with cairo into a picture in the overlay layer.
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/server.hpp"
#include "comp/wm/snap.hpp"

#include <cairo.h>
#include <cstdio>

namespace comp {

namespace {

// With seven pads the last one spans 516 to 594, which leaves the same 12 pixels as on the left;
// the workspace strip ends at 103 + 41 = 144.
constexpr int hud_w = 606, hud_h = 144;

// The right and bottom edges are excluded, so an empty box matches nothing.
bool inside(const wlr_box& b, double x, double y) {
    return b.width > 0 && x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

void accent(cairo_t* cr, double a) {
    const float* c = g_config.s.accent;
    cairo_set_source_rgba(cr, c[0], c[1], c[2], a);
}

// Lifts each accent channel towards white: 0 becomes 0.4 and 1 stays 1.
void accent_light(cairo_t* cr) {
    const float* c = g_config.s.accent;
    cairo_set_source_rgba(cr, 0.4 + 0.6 * c[0], 0.4 + 0.6 * c[1], 0.4 + 0.6 * c[2], 1);
}

void centred_label(cairo_t* cr, const char* text, double x0, double width, double baseline) {
    const Tq_Text_Extents e = tq_text_extents(cr, text);
    cairo_move_to(cr, x0 + (width - e.x_advance) / 2, baseline);
    tq_show_text(cr, text);
}

}  // namespace

// Repaints the whole HUD into a new buffer and, in the same pass, stores the hit boxes that
// mt_update tests. The highlights come from mt_zone and mt_ws, so both must be set before the
// call.
void mt_draw(tanvo_server* s) {
    const Box u = output_usable_at(s, s->cursor->x, s->cursor->y);
    const int hx = u.x + (u.width - hud_w) / 2;
    // 166 is the HUD height plus the 22 pixel margin also used at the top.
    const int hy = g_config.s.tiler_bottom ? u.y + u.height - 166 : u.y + 22;
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(hud_w, hud_h, &cr);
    tq_select_font_face(cr, "sans-serif", true);
    mt_round_rect(cr, 0, 0, hud_w, 94, 16);
    cairo_set_source_rgba(cr, 0.075, 0.085, 0.105, 0.95);
    cairo_fill(cr);
    mt_round_rect(cr, 0.5, 0.5, hud_w - 1, 93, 16);
    accent(cr, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int p = 0; p < mt_pad_count; ++p) {
        const double px = 12 + 84 * p, gx = px + 10, gy = 20;
        if (tq_font* f = tq_font_of(cr)) f->size = 9;
        cairo_set_source_rgba(cr, 0.62, 0.65, 0.70, 0.9);
        centred_label(cr, mt_pads[p].label, px, 78, 72);
        bool covered[3][3] = {};
        for (int z = 0; z < mt_zone_count; ++z) {
            const Mt_Zone_Def& d = mt_zones[z];
            if (d.pad != p) continue;
            // Zone cells count from 1, the array from 0, column first. Cells left unmarked get a
            // dashed outline below.
            covered[d.cell_col - 1][d.cell_row - 1] = true;
            // Insets only the edges that face another zone, 1.5 pixels each, so neighbours sit 3
            // apart and outer edges stay flush. Two halves of the 58 wide pad become 0 to 27.5 and
            // 30.5 to 58.
            const double m = d.fx > 0.001 ? 1.5 : 0, n = d.fy > 0.001 ? 1.5 : 0;
            const double x = gx + 58 * d.fx + m, y = gy + 38 * d.fy + n;
            const double w = 58 * d.fw - m - (d.fx + d.fw < 0.999 ? 1.5 : 0);
            const double h = 38 * d.fh - n - (d.fy + d.fh < 0.999 ? 1.5 : 0);
            // Stored in layout coordinates, like the cursor. The position is cut down to whole
            // pixels and the size gets one extra, so a zone from 30.5 to 58 is hit from 30 up to
            // 58.
            s->mt_zone_box[z] = {hx + int(x), hy + int(y), int(w) + 1, int(h) + 1};
            const bool hot = s->mt_zone == z;
            menu_round_rect(cr, x, y, w, h, 4);
            if (hot) accent(cr, 0.95);
            else cairo_set_source_rgba(cr, 1, 1, 1, 0.03);
            cairo_fill(cr);
            menu_round_rect(cr, x + 0.75, y + 0.75, w - 1.5, h - 1.5, 4);
            if (hot) accent_light(cr);
            else cairo_set_source_rgba(cr, 0.42, 0.45, 0.50, 0.9);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            if (p == mt_pad_insert) {
                const double cx = x + w / 2, cy = y + h / 2;
                cairo_new_path(cr);
                cairo_move_to(cr, cx, cy - 4);
                cairo_line_to(cr, cx + 4.5, cy + 3.5);
                cairo_line_to(cr, cx - 4.5, cy + 3.5);
                cairo_close_path(cr);
                if (hot) cairo_set_source_rgb(cr, 0.05, 0.06, 0.08);
                else cairo_set_source_rgba(cr, 0.62, 0.65, 0.70, 0.9);
                cairo_fill(cr);
            }
        }
        const int cols = mt_pads[p].cols, rows = mt_pads[p].rows;
        // The same 3 pixel spacing as between zones: three columns are (58 - 6) / 3, about 17.3
        // wide.
        const double cw = (58.0 - 3 * (cols - 1)) / cols, ch = (38.0 - 3 * (rows - 1)) / rows;
        const double dash[] = {3, 3};
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                if (covered[c][r]) continue;
                menu_round_rect(cr, gx + c * (cw + 3), gy + r * (ch + 3), cw, ch, 4);
                cairo_set_dash(cr, dash, 2, 0);
                cairo_set_source_rgba(cr, 0.42, 0.45, 0.50, 0.45);
                cairo_set_line_width(cr, 1.5);
                cairo_stroke(cr);
                // The dash pattern stays on the context, so without this reset later outlines
                // would be dashed too.
                cairo_set_dash(cr, nullptr, 0, 0);
            }
    }
    mt_round_rect(cr, 96, 103, 414, 41, 13);
    cairo_set_source_rgba(cr, 0.06, 0.07, 0.09, 0.95);
    // Keeps the path, so the stroke below outlines the same shape.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.30, 0.33, 0.38, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    tanvo_output* cur = current_output(s);
    const int current = cur && cur->current_ws ? cur->current_ws->num : 1;
    for (int i = 0; i < 9; ++i) {
        const int wx = 103 + 45 * i;
        const bool hot = s->mt_ws == i, shown = current == i + 1;
        mt_round_rect(cr, wx, 110, 40, 27, 6);
        if (hot) accent(cr, 0.3);
        else cairo_set_source_rgb(cr, 0.10, 0.11, 0.14);
        cairo_fill(cr);
        tanvo_workspace* ws = workspace_by_num(s, i + 1);
        tanvo_toplevel* t;
        // The size check keeps the scaling below from dividing by zero.
        if (ws && u.width > 0 && u.height > 0) wl_list_for_each(t, &s->toplevels, link) {
                if (t->workspace != ws || t->minimized) continue;
                const Box b = tl_box(t);
                // Scales the usable area to 34 by 21 pixels inside the cell: a window starting
                // halfway across lands at wx + 20. The minimum sizes keep tiny windows visible.
                double x = std::max(wx + 2.0, wx + 3 + double(b.x - u.x) / u.width * 34);
                double w = std::max(3.0, double(b.width) / u.width * 34);
                double y = std::max(112.0, 113 + double(b.y - u.y) / u.height * 21);
                double h = std::max(2.0, double(b.height) / u.height * 21);
                // Cuts the miniature off at the cell's inner edge. A window far to the right or
                // below ends up with no size left and is skipped.
                w = std::min(w, wx + 38 - x);
                h = std::min(h, 135 - y);
                if (w <= 0 || h <= 0) continue;
                mt_round_rect(cr, x, y, w, h, 2);
                cairo_set_source_rgba(cr, 0.78, 0.80, 0.85, 0.8);
                cairo_fill(cr);
            }
        mt_round_rect(cr, wx + 0.5, 110.5, 39, 26, 6);
        if (hot) {
            accent_light(cr);
            cairo_set_line_width(cr, 1.5);
        } else if (shown) {
            accent(cr, 0.85);
            cairo_set_line_width(cr, 1.5);
        } else {
            cairo_set_source_rgba(cr, 0.30, 0.33, 0.38, 0.9);
            cairo_set_line_width(cr, 1);
        }
        cairo_stroke(cr);
        char num[12];
        std::snprintf(num, sizeof num, "%d", i + 1);
        if (tq_font* f = tq_font_of(cr)) f->size = 9;
        if (hot || shown) cairo_set_source_rgb(cr, 0.95, 0.96, 1.0);
        else cairo_set_source_rgb(cr, 0.55, 0.58, 0.63);
        cairo_move_to(cr, wx + 31, 133);
        tq_show_text(cr, num);
        s->mt_ws_box[i] = {hx + wx, hy + 110, 40, 27};
    }
    cairo_destroy(cr);
    // The scene node is made once and kept; later redraws only swap its picture.
    if (!s->mt_hud) s->mt_hud = wlr_scene_buffer_create(s->layers[3], nullptr);
    scene_buffer_set_cairo_held(s->mt_hud, buf);
    wlr_scene_node_set_position(&s->mt_hud->node, hx, hy);
    wlr_scene_node_raise_to_top(&s->mt_hud->node);
    wlr_scene_node_set_enabled(&s->mt_hud->node, true);
    s->mt_visible = true;
    // Remembered so that mt_update notices when the cursor crosses to another output.
    s->mt_output = output_at(s, s->cursor->x, s->cursor->y);
}

// Follows the cursor: lays the HUD out again when it is hidden or the output changed, then finds
// the zone and workspace under the cursor, with -1 for none.
void mt_update(tanvo_server* s) {
    const double x = s->cursor->x, y = s->cursor->y;
    tanvo_output* o = output_at(s, x, y);
    if (!s->mt_visible || o != s->mt_output) {
        // Cleared first, so the fresh picture carries no highlight from the previous place.
        s->mt_zone = s->mt_ws = -1;
        mt_draw(s);  // lays the hit boxes out for this output
    }
    int zone = -1, ws = -1;
    // There is no early exit, so where rounded hit boxes overlap the later zone wins.
    for (int z = 0; z < mt_zone_count; ++z)
        if (inside(s->mt_zone_box[z], x, y)) zone = z;
    for (int i = 0; i < 9; ++i)
        if (inside(s->mt_ws_box[i], x, y)) ws = i;
    // Redraws only when the target changes, so moving within one zone costs no new picture.
    if (zone != s->mt_zone || ws != s->mt_ws) {
        s->mt_zone = zone;
        s->mt_ws = ws;
        mt_draw(s);
    }
}

// Disables the node but keeps it for reuse. With mt_visible false, the next mt_update draws afresh
// and renews the hit boxes.
void mt_hide(tanvo_server* s) {
    if (s->mt_hud) wlr_scene_node_set_enabled(&s->mt_hud->node, false);
    s->mt_visible = false;
    s->mt_zone = s->mt_ws = -1;
    s->mt_output = nullptr;
}

}  // namespace comp
