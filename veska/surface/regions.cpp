// Input and blur regions: input area nodes, overlays drawn inside, the rounded outline of
// a glass-filled surface, backdrop area nodes with their animations, and the whole-surface
// blur following an auto-hide slide.
#include "veska/surface/regions.hpp"

#include <algorithm>
#include <cmath>

#include "veska/run/runtime.hpp"
#include "veska/tree/anim.hpp"

namespace veska {

namespace pf = platform;

namespace {

// Compares in list order and bit for bit in value, so the same rectangles in another order count
// as a change and are sent again. The tree walk gives a steady order, so an unchanged tree
// compares equal.
bool rects_equal(const std::vector<pf::Rect>& a, const std::vector<pf::Rect>& b) {
    return std::ranges::equal(a, b, [](const pf::Rect& x, const pf::Rect& y) {
        return x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h;
    });
}

bool blurs_equal(const std::vector<Blur_Rect>& a, const std::vector<Blur_Rect>& b) {
    return std::ranges::equal(a, b, [](const Blur_Rect& x, const Blur_Rect& y) {
        return x.rect.x == y.rect.x && x.rect.y == y.rect.y && x.rect.w == y.rect.w && x.rect.h == y.rect.h &&
               x.radius == y.radius;
    });
}

bool sharp(const gpu::Corners& c, gpu::Corner k) {
    return (c.bits >> unsigned(k)) & 1u;
}

bool shown(const Node_Data* d) {
    return d && !d->has(Node_Flag::Exiting) && !d->has(Node_Flag::Hidden);
}

// The whole surface with rounded corners, as horizontal strips: one per 3 pixels of radius
// along each rounded edge, inset by the circle; a corner in `square` stays square.
void rounded_outline(float w, float h, float r, const gpu::Corners& square, std::vector<pf::Rect>& out) {
    int n = std::max(1, int(std::ceil(r / 3)));
    float s = r / float(n);
    // d is the height from the circle's centre to the middle of strip i, and the inset is what the
    // circle leaves free there. With r = 6 there are n = 2 strips of s = 3: strip 0 has d = 4.5
    // and an inset of about 2.0, strip 1 has d = 1.5 and about 0.2.
    auto inset = [&](int i) {
        float d = r - s * (float(i) + 0.5f);
        return r - std::sqrt(std::max(0.0f, r * r - d * d));
    };
    for (int i = 0; i < n; ++i) {
        float in = inset(i);
        float l = sharp(square, gpu::Corner::Top_Left) ? 0 : in, rr = sharp(square, gpu::Corner::Top_Right) ? 0 : in;
        out.push_back({l, s * float(i), w - l - rr, s});
    }
    if (2 * r < h) out.push_back({0, r, w, h - 2 * r});
    // Counts down so that the strips run from the innermost to the outermost, which keeps the
    // whole list in order from top to bottom.
    for (int i = n; i-- > 0;) {
        float in = inset(i);
        float l = sharp(square, gpu::Corner::Bottom_Left) ? 0 : in,
              rr = sharp(square, gpu::Corner::Bottom_Right) ? 0 : in;
        out.push_back({l, h - s * float(i + 1), w - l - rr, s});
    }
}

}  // namespace

// A hidden or leaving node cuts off its whole subtree, and an input area ends the descent, so
// areas nested in another one add no rectangles.
void input_rects_of(const Tree& t, Node n, std::vector<pf::Rect>& out) {
    const Node_Data* d = node_get(t, n);
    if (!shown(d)) return;
    if (d->has(Node_Flag::Input_Area)) {
        if (d->abs.w > 0 && d->abs.h > 0) out.push_back({d->abs.x, d->abs.y, d->abs.w, d->abs.h});
        return;
    }
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next) input_rects_of(t, c, out);
}

// The offset is passed by value: a node's own motion reaches its descendants but not its siblings.
// The recursion ignores the returned offset, which is for the outer caller.
Vec2 backdrop_rects_of(const Tree& t, Node n, std::vector<Blur_Rect>& out, Vec2 offset) {
    const Node_Data* d = node_get(t, n);
    if (!shown(d)) return offset;
    if (!(d->move_from == Vec2{})) {
        float m = anim_value(t, n, Anim_Prop::Move);
        offset = {offset.x + d->move_from.x * m, offset.y + d->move_from.y * m};
    }
    if (d->style.enter.kind != Transition_Kind::None) {
        // u is the part of the entrance still to go. At an animation value of 0.25 it is 0.75, so
        // Fade_Up puts the blur 9 pixels lower, and Slide_Start puts a node 200 wide 150 pixels to
        // the left.
        float u = 1 - anim_value(t, n, Anim_Prop::Enter);
        switch (d->style.enter.kind) {
            case Transition_Kind::Fade_Up:
                offset.y += 12 * u;
                break;
            case Transition_Kind::Fade_Down:
                offset.y -= 12 * u;
                break;
            case Transition_Kind::Slide_Start:
                offset.x -= u * d->abs.w;
                break;
            case Transition_Kind::Slide_End:
                offset.x += u * d->abs.w;
                break;
            default:
                break;
        }
    }
    if (d->has(Node_Flag::Backdrop_Area)) {
        if (d->abs.w > 0 && d->abs.h > 0)
            out.push_back({{d->abs.x + offset.x, d->abs.y + offset.y, d->abs.w, d->abs.h}, d->style.radius});
        return offset;
    }
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next) backdrop_rects_of(t, c, out, offset);
    return offset;
}

void input_region_sync(Surface_Ctx& sc, pf::Backend& b) {
    Surface_Frame& f = sc.frame;
    Regions_Sent& rs = sc.regions;
    if (!b.surface_set_input_region || !sc.ui || f.hidden) {
        if (f.hidden) rs.input_said = false;  // the auto-hide strip replaced it: decided again once shown
        return;
    }
    Tree& t = sc.ui->tree;
    float w = f.size[0], h = f.size[1];
    float r = std::min({f.radius, w / 2, h / 2});
    // Nothing needs sending as long as no other region ever was. Once input_set is true this
    // return is skipped, so going back to square corners sends the whole surface explicitly.
    if (!f.input_areas && !(r > 0) && !rs.input_set) {
        rs.input_said = true;  // the default, the whole surface, applies
        return;
    }
    std::vector<pf::Rect> list;
    if (!f.input_areas) {
        if (r > 0) rounded_outline(w, h, r, f.square, list);
    } else {
        input_rects_of(t, t.root, list);
        // Overlays drawn inside the surface take input where they are.
        const Node_Data* o = node_get(t, t.overlay);
        // Overlays that get a popup surface are left out, because they take their input there and
        // not in this surface.
        for (Node c = o ? o->first : no_node; const Node_Data* cd = node_get(t, c); c = cd->next)
            if (!cd->has(Node_Flag::Exiting) && cd->abs.w > 0 && cd->abs.h > 0 &&
                !(t.popups_on && t.popup_candidate && t.popup_candidate(t, c)))
                list.push_back({cd->abs.x, cd->abs.y, cd->abs.w, cd->abs.h});
    }
    // The mode is compared along with the list, since an empty list has two meanings: the whole
    // surface without input areas, but no input at all when areas are declared and none is shown.
    if (rs.input_said && rs.input_areas == f.input_areas && rects_equal(list, rs.input)) return;
    bool whole = !f.input_areas && !(r > 0);
    b.surface_set_input_region(b, sc.surface, list, whole);
    rs.input_set = true;
    rs.input = std::move(list);
    rs.input_areas = f.input_areas;
    rs.input_said = true;
}

void blur_region_sync(Surface_Ctx& sc, pf::Backend& b) {
    Surface_Frame& f = sc.frame;
    Regions_Sent& rs = sc.regions;
    if (!b.surface_set_blur_region || !sc.ui) return;
    Tree& t = sc.ui->tree;
    if (f.backdrop_areas) {
        std::vector<Blur_Rect> list;
        // The walk starts from the auto-hide offset, so the blurred areas slide together with the
        // content.
        backdrop_rects_of(t, t.root, list, {f.hide_offset[0], f.hide_offset[1]});
        if (rs.blur_said && blurs_equal(list, rs.blur)) return;
        std::vector<pf::Rect> rects;
        std::vector<float> radii;
        for (const Blur_Rect& x : list) {
            rects.push_back(x.rect);
            radii.push_back(x.radius);
        }
        b.surface_set_blur_region(b, sc.surface, rects, radii);
        rs.blur = std::move(list);
        rs.blur_said = true;
        return;
    }
    // A whole blurred surface: its blur follows the auto-hide slide.
    if (!sc.blur || sc.desc.backdrop != pf::Backdrop::Blur) return;
    float ox = f.hide_offset[0], oy = f.hide_offset[1], w = f.size[0], h = f.size[1];
    if (ox != 0 || oy != 0) {
        // The part of the surface the slid content still covers.
        float x = std::max(0.0f, ox), y = std::max(0.0f, oy);
        // With a surface 100 by 40, an offset of y = -30 leaves y = 0 and a height of 10, and y =
        // 30 leaves y = 30 and a height of 10. The outer max keeps a fully slid surface from
        // giving a negative size.
        pf::Rect cover{x, y, std::max(0.0f, std::min(w, ox + w) - x), std::max(0.0f, std::min(h, oy + h) - y)};
        const pf::Rect& was = rs.blur_rect;
        if (cover.x == was.x && cover.y == was.y && cover.w == was.w && cover.h == was.h) return;
        float radius = f.radius;
        b.surface_set_blur_region(b, sc.surface, {&cover, 1}, {&radius, 1});
        rs.blur_rect = cover;
    } else if (rs.blur_rect.w != 0 || rs.blur_rect.h != 0 || rs.blur_rect.x != 0 || rs.blur_rect.y != 0) {
        if (b.surface_set_backdrop) b.surface_set_backdrop(b, sc.surface, pf::Backdrop::Blur);
        rs.blur_rect = {};
    }
}

}  // namespace veska
