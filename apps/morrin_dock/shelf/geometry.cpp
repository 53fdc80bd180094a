/*
 * Works out where the shelf, its cells and its popovers lie on the dock's surface and which
 * rectangles take pointer input. The layout is not stored but computed on each call from the
 * items, the settings, reveal and the pointer. shelf_xy gives the shelf's corner, cell_rect builds
 * on it, and hit testing and popovers build on cell_rect. The same distances recur throughout and
 * must change together: 8 of padding, 4 between cells, 17 for the separator and 10 to the screen
 * edge.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/morrin_dock/shelf/shelf.hpp"

namespace morrin_dock {

namespace {

bool along_x(const Dock& d) {
    return d.cfg.edge == Dock_Edge::Bottom;
}

float extent(const Dock& d) {
    return along_x(d) ? float(d.width) : float(d.height);
}

// The focus point of magnification: frozen, blending back to the pointer, or the pointer.
float focus_along(const Dock& d) {
    float fx = d.px, fy = d.py;
    // A frozen focus takes precedence over a running blend.
    if (d.mag_frozen) {
        fx = d.mag_fx, fy = d.mag_fy;
    } else if (d.mag_blend_t0 > 0) {
        // The blend lasts 150 units of d.now() and eases in and out: a quarter of the way in, k is
        // about 0.16, halfway it is 0.5. Its target is the live pointer, so it ends without a
        // jump.
        float t = std::clamp(float(d.now() - d.mag_blend_t0) / 150.0f, 0.0f, 1.0f);
        float k = t * t * (3 - 2 * t);
        fx = d.mag_bx + (d.px - d.mag_bx) * k;
        fy = d.mag_by + (d.py - d.mag_by) * k;
    }
    return along_x(d) ? fx : fy;
}

// Where a popover of w × h goes beside the open item's cell.
Corners place_beside(const Dock& d, const Corners& c, float w, float h) {
    const float W = float(d.width), H = float(d.height);
    Corners r;
    if (d.cfg.edge == Dock_Edge::Bottom) {
        // Centred on the cell but kept 8 inside the surface: a centre at 60 with w = 210 gives
        // -45, which becomes 8. min is applied last, so the far limit wins when the popover is too
        // wide; std::clamp would be undefined with its limits crossed.
        r.x0 = std::min(std::max((c.x0 + c.x1) / 2 - w / 2, 8.0f), W - w - 8);
        r.y0 = c.y0 - h - 8;
        r.x1 = r.x0 + w;
        r.y1 = c.y0 - 8;
    } else {
        r.y0 = std::min(std::max((c.y0 + c.y1) / 2 - h / 2, 8.0f), H - h - 8);
        r.y1 = r.y0 + h;
        r.x0 = d.cfg.edge == Dock_Edge::Left ? c.x1 + 8 : c.x0 - w - 8;
        r.x1 = r.x0 + w;
    }
    return r;
}

}  // namespace

// Length runs along the screen edge and thickness across it. The 14 and 12 swap with the edge so
// that a cell keeps its shape on screen: a 48 px icon gets 62 wide by 60 high everywhere.
float cell_len(const Dock& d) {
    return float(d.cfg.icon_px) + (along_x(d) ? 14.0f : 12.0f);
}
float cell_thick(const Dock& d) {
    return float(d.cfg.icon_px) + (along_x(d) ? 12.0f : 14.0f);
}
float band_thick(const Dock& d) {
    return cell_thick(d) + 16;
}

// Off during a drag, because drag_slot counts on cells of equal length.
bool magnifying(const Dock& d) {
    return d.cfg.magnify && !d.drag_active && d.mag_ease > 0.001f;
}

// The separator goes before the first running-only item, and only if there are pinned ones as
// well. This relies on rebuild_items placing the pins ahead of the unpinned windows.
int separator_at(const Dock& d) {
    bool pinned = std::any_of(d.items.begin(), d.items.end(), [](const Dock_Item& it) { return it.pinned; });
    if (!pinned) return -1;
    for (std::size_t i = 0; i < d.items.size(); ++i)
        if (running_only(d.items[i])) return int(i);
    return -1;
}

// The length at rest, without magnification. Five 48 px items at the bottom take 5 * 62 + 16 + 4 *
// 4 = 342, or 359 with a separator.
float shelf_len0(const Dock& d) {
    const float n = float(d.items.size());
    if (n == 0) return 0;
    return n * cell_len(d) + 16 + 4 * (n - 1) + (separator_at(d) >= 0 ? 17.0f : 0.0f);
}

float item_scale(const Dock& d, int i) {
    if (!magnifying(d)) return 1;
    const float A = cell_len(d), L0 = shelf_len0(d);
    const int sep = separator_at(d);
    // Distances are measured in the layout at rest. Measuring from magnified positions would make
    // the scale depend on itself.
    const float s0 = (extent(d) - L0) / 2;
    const float centre = s0 + 8 + float(i) * (A + 4) + (sep >= 0 && sep <= i ? 17.0f : 0.0f) + A / 2;
    const float dist = std::fabs(focus_along(d) - centre), R = 2.5f * A;
    if (dist >= R) return 1;
    // A cosine bump: full mag_max at the cell's centre, falling to 1 at 2.5 cell lengths. With
    // mag_max 1.5 and mag_ease 1, a cell 1.25 lengths away is scaled by 1.25.
    return 1 + (d.cfg.mag_max - 1) * (1 + std::cos(std::numbers::pi_v<float> * dist / R)) / 2 * d.mag_ease;
}

float shelf_len(const Dock& d) {
    if (d.items.empty()) return 0;
    if (!magnifying(d)) return shelf_len0(d);
    float sum = 0;
    for (std::size_t i = 0; i < d.items.size(); ++i) sum += item_scale(d, int(i)) * cell_len(d);
    return 16 + 4 * float(d.items.size() - 1) + sum + (separator_at(d) >= 0 ? 17.0f : 0.0f);
}

std::array<float, 2> shelf_xy(const Dock& d) {
    const float L = shelf_len(d), T = band_thick(d), W = float(d.width), H = float(d.height);
    // At reveal 0 the shelf is pushed out by its thickness plus 16. As it rests 10 from the edge,
    // it ends up 6 beyond it.
    const float out = (T + 16) * (1 - d.reveal);
    switch (d.cfg.edge) {
        case Dock_Edge::Left:
            return {10 - out, (H - L) / 2};
        case Dock_Edge::Right:
            return {W - 10 - T + out, (H - L) / 2};
        case Dock_Edge::Bottom:
            break;
    }
    return {(W - L) / 2, H - d.cfg.edge_inset - 10 - T + out};
}

// The side facing the screen edge stays fixed at 8 inside the band, so a magnified cell grows
// towards the middle of the screen. Earlier cells are summed one by one, as each may have its own
// scale.
Corners cell_rect(const Dock& d, int i) {
    const auto [sx, sy] = shelf_xy(d);
    const float A = cell_len(d), B = cell_thick(d), T = band_thick(d);
    const int sep = separator_at(d);
    float o = 8;
    if (magnifying(d))
        for (int k = 0; k < i; ++k) o += item_scale(d, k) * A + 4;
    else
        o += float(i) * (A + 4);
    if (sep >= 0 && sep <= i) o += 17;
    const float f = item_scale(d, i), a = f * A, b = f * B;
    Corners c;
    switch (d.cfg.edge) {
        case Dock_Edge::Bottom:
            c.x0 = sx + o, c.x1 = c.x0 + a, c.y1 = sy + T - 8, c.y0 = c.y1 - b;
            break;
        case Dock_Edge::Left:
            c.x0 = sx + 8, c.x1 = c.x0 + b, c.y0 = sy + o, c.y1 = c.y0 + a;
            break;
        case Dock_Edge::Right:
            c.x1 = sx + T - 8, c.x0 = c.x1 - b, c.y0 = sy + o, c.y1 = c.y0 + a;
            break;
    }
    return c;
}

// The gaps between cells and the separator belong to no item and give -1.
int item_at(const Dock& d, float x, float y) {
    for (std::size_t i = 0; i < d.items.size(); ++i)
        if (cell_rect(d, int(i)).contains(x, y)) return int(i);
    return -1;
}

// Gives an empty rectangle when nothing is open or the item has no entries. Three entries make a
// height of 3 * 38 + 12 = 126.
Corners menu_rect(const Dock& d) {
    if (d.menu_item < 0 || std::size_t(d.menu_item) >= d.items.size()) return {};
    const std::size_t m = menu_entries(d, d.items[std::size_t(d.menu_item)]).size();
    if (m == 0) return {};
    const float h = 38 * float(m) + 12;
    return place_beside(d, cell_rect(d, d.menu_item), 210, h);
}

Corners preview_rect(const Dock& d) {
    if (d.menu_item < 0 || std::size_t(d.menu_item) >= d.items.size()) return {};
    const Dock_Item& it = d.items[std::size_t(d.menu_item)];
    if (it.windows.empty()) return {};
    // At most six windows get a place. Three at the bottom need 16 + 540 + 16 = 572 by 146; at the
    // sides they are stacked, 196 by 422.
    const float k = float(std::min<std::size_t>(it.windows.size(), 6));
    const bool row = d.cfg.edge == Dock_Edge::Bottom;
    const float w = row ? 16 + 180 * k + 8 * (k - 1) : 196;
    const float h = row ? 146 : 16 + 130 * k + 8 * (k - 1);
    return place_beside(d, cell_rect(d, d.menu_item), w, h);
}

std::vector<Input_Rect> input_rects(const Dock& d) {
    std::vector<Input_Rect> out;
    const float W = float(d.width), H = float(d.height), T = band_thick(d), L0 = shelf_len0(d);
    const float A = cell_len(d), B = cell_thick(d), M = d.cfg.mag_max;
    auto rect = [](float x, float y, float w, float h) {
        return Input_Rect{std::int32_t(x), std::int32_t(y), std::int32_t(w), std::int32_t(h)};
    };
    if (d.reveal > 0.05f && !d.items.empty()) {
        const float out_by = (T + 16) * (1 - d.reveal);
        // Room for magnification is reserved from the start, so the region need not follow the
        // pointer. The bump is five cells wide and half as high on average, so the shelf grows by
        // about 2.5 * (M - 1) * A, half at each end: 38.75 for A = 62 and M = 1.5.
        const float ga = d.cfg.magnify ? 1.25f * (M - 1) * A : 0, gc = d.cfg.magnify ? (M - 1) * B : 0;
        switch (d.cfg.edge) {
            case Dock_Edge::Bottom: {
                float x = (W - L0) / 2, y = H - d.cfg.edge_inset - 10 - T + out_by;
                out.push_back(rect(x - 4 - ga, y - 4 - gc, L0 + 2 * ga + 8, T + gc + 8));
                break;
            }
            case Dock_Edge::Left: {
                float x = 10 - out_by, y = (H - L0) / 2;
                out.push_back(rect(x - 4, y - 4 - ga, T + gc + 8, L0 + 2 * ga + 8));
                break;
            }
            case Dock_Edge::Right: {
                float x = W - 10 - T + out_by, y = (H - L0) / 2;
                out.push_back(rect(x - 4 - gc, y - 4 - ga, T + gc + 8, L0 + 2 * ga + 8));
                break;
            }
        }
    }
    // This strip of 2 is added even when the shelf is hidden, so the pointer can still reach the
    // dock at the edge. At the bottom it lies above the panel's inset.
    switch (d.cfg.edge) {
        case Dock_Edge::Bottom:
            out.push_back({0, std::int32_t(d.height) - std::int32_t(d.cfg.edge_inset) - 2, d.width, 2});
            break;
        case Dock_Edge::Left:
            out.push_back({0, 0, 2, d.height});
            break;
        case Dock_Edge::Right:
            out.push_back({d.width - 2, 0, 2, d.height});
            break;
    }
    return out;
}

// Calls `set` only when the signature differs from the last one, which keeps repeated calls cheap.
// reveal enters in hundredths, so smaller steps of the animation change nothing. While a popover
// is shown `set` gets an empty list.
void apply_input_region(Dock& d, const std::function<void(const std::vector<Input_Rect>&)>& set) {
    std::array<std::int64_t, 7> sig{d.popover_shown,
                                    d.reveal > 0.05f,
                                    std::int64_t(d.reveal * 100),
                                    std::int64_t(d.items.size()),
                                    d.width,
                                    d.height,
                                    d.cfg.icon_px};
    if (d.geom_sig == sig) return;
    d.geom_sig = sig;
    if (d.popover_shown)
        set({});
    else
        set(input_rects(d));
}

}  // namespace morrin_dock
