/*
 * Turns pointer positions and boxes into snap zones, drop zones, resize edges and target boxes,
 * without touching any window. The functions keep no state; the HUD part reads two constant
 * tables, in which a zone names its pad by index. Both resize bands first find the plain edges and
 * then pass them through corner_reach, and the resulting bits select the cursor name.
 */
#include "comp/wm/snap.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

const Mt_Pad_Def mt_pads[mt_pad_count] = {
    {"HALVES", 2, 1}, {"STACK", 1, 2}, {"CORNERS", 2, 2}, {"THIRDS", 3, 1},
    {"75/25", 2, 1},  {"INSERT", 3, 1}, {"MAX", 1, 1},
};

// Each row gives the pad index, the cell counted from 1, and the zone's x, y, width and height as
// fractions of the usable box. The row's index is the zone number, and a pad may have cells
// without a zone: pad 5 has three columns but only the middle one is listed.
const Mt_Zone_Def mt_zones[mt_zone_count] = {
    {0, 1, 1, 0, 0, 0.5, 1},          {0, 2, 1, 0.5, 0, 0.5, 1},
    {1, 1, 1, 0, 0, 1, 0.5},          {1, 1, 2, 0, 0.5, 1, 0.5},
    {2, 1, 1, 0, 0, 0.5, 0.5},        {2, 2, 1, 0.5, 0, 0.5, 0.5},
    {2, 1, 2, 0, 0.5, 0.5, 0.5},      {2, 2, 2, 0.5, 0.5, 0.5, 0.5},
    {3, 1, 1, 0, 0, 1.0 / 3, 1},      {3, 2, 1, 1.0 / 3, 0, 1.0 / 3, 1},
    {3, 3, 1, 2.0 / 3, 0, 1.0 / 3, 1}, {4, 1, 1, 0, 0, 0.75, 1},
    {4, 2, 1, 0.75, 0, 0.25, 1},      {5, 2, 1, 1.0 / 3, 0, 1.0 / 3, 1},
    {6, 1, 1, 0, 0, 1, 1},
};

// `out` is written only when a zone is returned. Corners are tested before plain edges, because a
// pointer in a corner satisfies both.
snap_zone snap_zone_for(Box u, double x, double y, Box* out) {
    if (u.width <= 0 || u.height <= 0) return SNAP_NONE;
    constexpr int reach = 24;
    const bool left = u.x <= x && x <= u.x + reach;
    const bool right = u.x + u.width - reach <= x && x <= u.x + u.width;
    // Halves round down, so an odd width leaves one pixel over: 1367 gives two halves of 683.
    const int hw = u.width / 2, hh = u.height / 2;
    auto give = [out](snap_zone z, Box b) {
        *out = b;
        return z;
    };
    if (u.y <= y && y <= u.y + reach) {
        if (left) return give(SNAP_TL, {u.x, u.y, hw, hh});
        if (right) return give(SNAP_TR, {u.x + hw, u.y, hw, hh});
        return give(SNAP_TOP, {u.x, u.y, u.width, hh});
    }
    if (y <= u.y + u.height) {
        const bool bottom = y >= u.y + u.height - reach;
        if (bottom && left) return give(SNAP_BL, {u.x, u.y + hh, hw, hh});
        if (bottom && right) return give(SNAP_BR, {u.x + hw, u.y + hh, hw, hh});
        if (left) return give(SNAP_LEFT, {u.x, u.y, hw, u.height});
        if (right) return give(SNAP_RIGHT, {u.x + hw, u.y, hw, u.height});
        if (bottom) return give(SNAP_BOTTOM, {u.x, u.y + hh, u.width, hh});
        return SNAP_NONE;
    }
    // Reached with the pointer below the usable box, where the side zones still apply but the
    // bottom ones do not.
    if (left) return give(SNAP_LEFT, {u.x, u.y, hw, u.height});
    if (right) return give(SNAP_RIGHT, {u.x + hw, u.y, hw, u.height});
    return SNAP_NONE;
}

// For a 1000 by 600 box at 0, 0 with a 30-pixel bar, y 20 stacks, 500, 300 swaps, and 100, 400
// lands after.
drop_zone zone_at(Box b, int tb, double x, double y) {
    const double w = b.width > 0 ? b.width : 1, h = b.height > 0 ? b.height : 1;
    const double fx = (x - b.x) / w, fy = (y - b.y) / h;
    if (y >= b.y && y < b.y + tb + 2) return DROP_STACK;
    if (fx > 0.3 && fx < 0.7 && fy > 0.3 && fy < 0.7) return DROP_SWAP;
    return fy >= 0.5 ? DROP_AFTER : DROP_BEFORE;
}

Box mt_zone_landing(int z, Box u, int gap) {
    const Mt_Zone_Def& d = mt_zones[std::clamp(z, 0, mt_zone_count - 1)];
    const double g = gap;
    // Half a gap goes before the box and a whole one off its size. In a width of 1000 with gap 10
    // the halves are 5 to 495 and 505 to 995, so neighbours stay 10 apart.
    return {u.x + static_cast<int>(u.width * d.fx + g / 2), u.y + static_cast<int>(d.fy * u.height + g / 2),
            std::max(50, static_cast<int>(d.fw * u.width - g)), std::max(50, static_cast<int>(u.height * d.fh - g))};
}

std::uint32_t corner_reach(std::uint32_t e, Box b, double x, double y) {
    if (e == edge_bottom) {
        if (x < b.x + 8) return edge_bottom | edge_left;
        if (x >= b.x + b.width - 8) return edge_bottom | edge_right;
        return e;
    }
    if ((e & (edge_left | edge_right)) && !(e & edge_bottom) && y >= b.y + b.height - 8) return e | edge_bottom;
    return e;
}

std::uint32_t resize_band_edges(Box b, double x, double y, bool room_left, bool room_right, bool room_bottom) {
    if (x < b.x || x >= b.x + b.width || y < b.y || y >= b.y + b.height) return 0;
    std::uint32_t e = 0;
    if (x < b.x + (room_left ? 3 : 8)) e |= edge_left;
    else if (x >= b.x + b.width - (room_right ? 3 : 8)) e |= edge_right;
    if (y >= b.y + b.height - (room_bottom ? 3 : 8)) e |= edge_bottom;
    // The corner test reaches 8 pixels even where the band is 3: a point 1 pixel from the bottom
    // and 5 from the left gives bottom and left.
    return e ? corner_reach(e, b, x, y) : 0;
}

std::uint32_t resize_outside_edges(Box b, int top, double x, double y) {
    if (x < b.x - 8 || x >= b.x + b.width + 8 || y < top || y >= b.y + b.height + 8) return 0;
    std::uint32_t e = 0;
    if (x < b.x) e |= edge_left;
    else if (x >= b.x + b.width) e |= edge_right;
    if (y >= b.y + b.height) e |= edge_bottom;
    // Points within the frame set no edge and give 0; beside the title bar, from `top` down, the
    // sides still count.
    return e ? corner_reach(e, b, x, y) : 0;
}

const char* resize_cursor_name(std::uint32_t e) {
    if ((e & edge_bottom) && (e & edge_left)) return "bottom_left_corner";
    if ((e & edge_bottom) && (e & edge_right)) return "bottom_right_corner";
    if (e & edge_bottom) return "bottom_side";
    if (e & edge_left) return "left_side";
    if (e & edge_right) return "right_side";
    return "default";
}

double divider_ratio(Box u, int gap, double x) {
    const double aw = std::max(1, u.width - 2 * gap);
    // The pointer stands for the middle of the gap between master and stack. With a width of 1020
    // at 0 and gap 10, x 505 gives (505 - 10 + 5) / 1000 = 0.5.
    return std::clamp((x - (u.x + gap) + gap / 2.0) / aw, 0.2, 0.8);
}

Box unsnap_box(double px, double py, double f, int w, int h, int tb) {
    // The box is the client area, so it starts one title bar below the pointer. Grabbing at a
    // quarter of an 800-pixel width with the pointer at 1000 puts x at 800.
    return {static_cast<int>(std::trunc(px - w * f)), static_cast<int>(std::trunc(py)) + tb, w, h};
}

}  // namespace comp
