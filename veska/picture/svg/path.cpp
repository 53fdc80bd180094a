/*
 * Turns lines, cubics and elliptical arcs into polylines, and polylines into pixel coverage. The
 * path calls append flattened points to the subpath that svg_path_poly finds or opens; filling
 * transforms those points into directed edges on an Svg_Raster, and svg_raster_fill sweeps the
 * edges row by row into a mask or a float buffer, then empties the list. Stroking feeds the same
 * sweep with small pieces for segments, joins and caps, so edges must be queued before the fill.
 * Icon outlines take another route: svg_flatten parses a compact path string and svg_raster
 * derives coverage from distances to its segments. image_paint blends a colour through a finished
 * mask into an image.
 */
#include "veska/picture/svg/path.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace veska {

namespace {

constexpr float pi = 3.1415927f;

Path_Point add(Path_Point a, Path_Point b) {
    return {a[0] + b[0], a[1] + b[1]};
}
Path_Point sub(Path_Point a, Path_Point b) {
    return {a[0] - b[0], a[1] - b[1]};
}
Path_Point mul(Path_Point a, float s) {
    return {a[0] * s, a[1] * s};
}
float len(Path_Point a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1]);
}
// Positive angles turn from +x towards +y, which is clockwise on a raster whose rows run
// downwards.
Path_Point rotate(Path_Point v, float phi) {
    float c = std::cos(phi), s = std::sin(phi);
    return {c * v[0] - s * v[1], s * v[0] + c * v[1]};
}
// The columns (a, b) and (c, d) are the images of the x and y axes; (e, f) is the translation.
Path_Point apply(const Svg_Xform& m, Path_Point p) {
    return {m.a * p[0] + m.c * p[1] + m.e, m.b * p[0] + m.d * p[1] + m.f};
}

// The four weights sum to 1, so t = 0 gives p0 and t = 1 gives p; at t = 0.5 they are 1/8, 3/8,
// 3/8 and 1/8.
Path_Point cubic_at(Path_Point p0, Path_Point c1, Path_Point c2, Path_Point p, float t) {
    float u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0[0] + b * c1[0] + c * c2[0] + d * p[0], a * p0[1] + b * c1[1] + c * c2[1] + d * p[1]};
}

// The centre form of an SVG arc from p0 to p (with the radii corrected when too small).
struct Arc_Centre {
    Path_Point centre;
    // Angles are in radians. theta1 and delta are measured on the unit circle, before the radii
    // and the rotation phi are applied; the sign of delta is the drawing direction.
    float rx, ry, phi, theta1, delta;
};

// Works in a frame centred on the middle of the chord and aligned with the ellipse's axes, then
// rotates the centre back. Both radii must be nonzero because they are divisors; the callers turn
// zero radii and coincident end points into simpler cases first.
Arc_Centre arc_centre(Path_Point p0, Path_Point p, float rx, float ry, float rotation, bool large, bool sweep) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    float phi = rotation * pi / 180.0f;
    Path_Point h = rotate(mul(sub(p0, p), 0.5f), -phi);
    float x1 = h[0], y1 = h[1];
    float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Above 1, the ellipse is too small to reach both ends and both radii grow by the same factor.
    // From (0,0) to (10,0) with radii 2, lambda is 25/4 = 6.25, so the factor is 2.5 and the radii
    // become 5.
    if (lambda > 1) {
        float s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    float den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After the radii have been enlarged the numerator is about zero and rounding can take it
    // below; the max keeps the square root from giving NaN.
    float q = den > 0 ? std::sqrt(std::max((rx * rx * ry * ry - den) / den, 0.0f)) : 0.0f;
    // Two centres fit, one on each side of the chord, and the sign of q picks between them from
    // the two flags.
    if (large == sweep) q = -q;
    Path_Point cp{q * rx * y1 / ry, -q * ry * x1 / rx};
    Path_Point centre = add(rotate(cp, phi), mul(add(p0, p), 0.5f));
    Path_Point u{(x1 - cp[0]) / rx, (y1 - cp[1]) / ry};
    Path_Point v{(-x1 - cp[0]) / rx, (-y1 - cp[1]) / ry};
    float theta1 = std::atan2(u[1], u[0]);
    float delta = std::atan2(u[0] * v[1] - u[1] * v[0], u[0] * v[0] + u[1] * v[1]);
    // atan2 returns the turn within -pi to pi, so a full turn is added or taken off when its sign
    // disagrees with the sweep flag: -pi/2 with sweep set becomes 3pi/2.
    if (!sweep && delta > 0) delta -= 2 * pi;
    if (sweep && delta < 0) delta += 2 * pi;
    return {centre, rx, ry, phi, theta1, delta};
}

}  // namespace

// ---- flattening ----

Subpath* svg_path_poly(Path* path) {
    // Drawing with no open subpath starts one at the current point. After path_close that point is
    // the start of the closed subpath. The returned pointer lasts only until another subpath is
    // added, since the vector may then move its elements.
    if (!path->open || path->subpaths.empty()) {
        // Room for a rectangle's corners or a short curve from the start.
        Subpath& sp = path->subpaths.emplace_back();
        sp.points.reserve(8);
        sp.smooth.reserve(8);
        sp.points.push_back(path->current);
        sp.smooth.push_back(0);
        path->start = path->current;
        path->open = true;
    }
    return &path->subpaths.back();
}

// Keeps points and smooth the same length. A smooth value of 1 marks a point inside a curve, which
// the stroker joins round whatever the join style.
static void push(Subpath* s, Path_Point p, std::uint8_t smooth) {
    s->points.push_back(p);
    s->smooth.push_back(smooth);
}

void svg_path_line(Path* path, Path_Point p) {
    push(svg_path_poly(path), p, 0);
    path->current = p;
}

// The step count comes from the second differences of the control points: with n equal steps the
// chord error is at most 0.75 * m / n^2. For m = 10 and a tolerance of 0.05 that gives sqrt(150),
// about 12.2, so 13 segments.
void svg_path_cubic(Path* path, Path_Point c1, Path_Point c2, Path_Point p) {
    Path_Point p0 = path->current;
    float l1 = len(add(sub(p0, mul(c1, 2)), c2));
    float l2 = len(add(sub(c1, mul(c2, 2)), p));
    // A NaN in one difference leaves the other in charge. If both are NaN, the test m > 0 fails
    // and the curve becomes a single line.
    float m = std::isnan(l1) ? l2 : std::isnan(l2) ? l1 : std::max(l1, l2);
    int n = 1;
    if (m > 0 && path->tolerance > 0) {
        float steps = std::ceil(std::sqrt(0.75f * m / path->tolerance));
        // The clamp comes before the cast because converting an infinite or huge float to int is
        // undefined.
        n = std::isnan(steps) ? 1 : static_cast<int>(std::clamp(steps, 1.0f, 1000.0f));
    }
    Subpath* s = svg_path_poly(path);
    for (int i = 1; i < n; ++i) push(s, cubic_at(p0, c1, c2, p, static_cast<float>(i) / static_cast<float>(n)), 1);
    // The end point is stored as given rather than evaluated, so consecutive segments meet
    // exactly. Its flag is 0 because a curve's end may be a real corner.
    push(s, p, 0);
    path->current = p;
}

void svg_path_arc(Path* path, bool large, bool sweep, float rx, float ry, float rotation, Path_Point p) {
    Path_Point p0 = path->current;
    // An arc that ends where it starts adds nothing and doesn't open a subpath, so a full ellipse
    // has to be drawn as two arcs.
    if (p0[0] == p[0] && p0[1] == p[1]) return;
    if (rx == 0 || ry == 0) {
        svg_path_line(path, p);
        return;
    }
    Arc_Centre a = arc_centre(p0, p, rx, ry, rotation, large, sweep);
    // Each cubic covers at most about a quarter turn, where the approximation is close. The 0.001
    // absorbs rounding: a half turn computed as 2.0000002 quarters still gives 2 pieces and not 3.
    int n = std::max(1, static_cast<int>(std::ceil(std::abs(a.delta) / (pi / 2) - 0.001f)));
    float delta = a.delta / static_cast<float>(n);
    // This is 4/3 * tan(delta / 4), the usual handle length for a unit circle, about 0.5523 for a
    // quarter turn. It takes the sign of delta, so the handles point the right way for both
    // directions.
    float k = 4.0f / 3.0f * std::sin(delta / 4) / std::cos(delta / 4);
    float angle = a.theta1;
    auto map = [&](Path_Point v) { return add(rotate(v, a.phi), a.centre); };
    for (int i = 0; i < n; ++i) {
        float b = angle + delta;
        Path_Point c1 =
            map({a.rx * (std::cos(angle) - k * std::sin(angle)), a.ry * (std::sin(angle) + k * std::cos(angle))});
        Path_Point c2 = map({a.rx * (std::cos(b) + k * std::sin(b)), a.ry * (std::sin(b) - k * std::cos(b))});
        // The last piece ends on the caller's point itself, so the error of the angle sums can't
        // leave a gap before the next segment.
        Path_Point end = i == n - 1 ? p : map({a.rx * std::cos(b), a.ry * std::sin(b)});
        svg_path_cubic(path, c1, c2, end);
        // svg_path_cubic marks its end as a corner; the seams between the pieces of one arc are
        // turned back to smooth here. The last end keeps its corner flag.
        if (i < n - 1) path->subpaths.back().smooth.back() = 1;
        angle += delta;
    }
}

// ---- icon outlines ----

namespace {

// A cursor over path text. A failed read may have moved i past separators, but not past the token
// that failed.
struct Icon_Reader {
    std::string_view s;
    std::size_t i = 0;
    float scale = 1;

    bool separator(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
    void skip() {
        while (i < s.size() && separator(s[i])) ++i;
    }
    // Finds the extent of the number by hand, then lets from_chars convert it. Numbers may touch
    // when a sign or a second dot divides them: "10-4" reads as 10 and -4, and "1.5.5" as 1.5 and
    // .5.
    bool number(float* out) {
        skip();
        std::size_t b = i, k = i;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        std::size_t digits = 0;
        bool dot = false;
        while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || (s[k] == '.' && !dot))) {
            if (s[k] == '.')
                dot = true;
            else
                ++digits;
            ++k;
        }
        if (digits == 0) return false;
        if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
            std::size_t e = k + 1;
            if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
            std::size_t ed = e;
            while (ed < s.size() && s[ed] >= '0' && s[ed] <= '9') ++ed;
            // An exponent counts only if it has digits; otherwise the number ends before the
            // letter e, which is left for the caller.
            if (ed > e) k = ed;
        }
        // from_chars accepts a leading minus but not a plus, so the plus is skipped.
        std::size_t from = s[b] == '+' ? b + 1 : b;
        float v = 0;
        auto [ptr, ec] = std::from_chars(s.data() + from, s.data() + k, v);
        // A value outside the range of float, such as 1e99, also fails here.
        if (ec != std::errc() || ptr != s.data() + k) return false;
        *out = v;
        i = k;
        return true;
    }
    // Takes exactly one character, so packed arc flags work: "015" is the flags 0 and 1 followed
    // by the number 5.
    bool flag(bool* out) {
        skip();
        if (i < s.size() && (s[i] == '0' || s[i] == '1')) {
            *out = s[i] == '1';
            ++i;
            return true;
        }
        return false;
    }
};

}  // namespace

// Parses SVG path commands plus two marks, '#' and '|'. The first malformed command ends the
// parse, and the polylines gathered so far are returned, so a caller gets no separate error sign.
// Coordinates come out multiplied by scale.
std::vector<Outline_Poly> svg_flatten(std::string_view data, float scale) {
    std::vector<Outline_Poly> out;
    Icon_Reader r{.s = data, .scale = scale};
    Path_Point cur{}, start{}, last_ctrl{};
    char prev = 0;
    bool have_open = false, fill_mark = false;
    // Only a move command takes the fill mark off. A polyline begun by a drawing command, for
    // example right after Z, copies the mark and leaves it set for the next move.
    auto begin = [&](bool take_mark_off) {
        out.push_back(Outline_Poly{.points = {cur}, .filled = fill_mark});
        if (take_mark_off) fill_mark = false;
        have_open = true;
    };
    // Leaves cur alone; each caller updates it once its segment is complete.
    auto to = [&](Path_Point p) {
        if (!have_open) begin(false);
        out.back().points.push_back(p);
    };
    // The scaling comes before cur is added, because cur is already in scaled units. All the
    // relative points of one command are measured from the same cur, which moves only when the
    // command is done.
    auto pt = [&](bool rel, Path_Point* p) {
        float x, y;
        if (!r.number(&x) || !r.number(&y)) return false;
        *p = {x * scale, y * scale};
        if (rel) *p = add(*p, cur);
        return true;
    };
    for (;;) {
        r.skip();
        if (r.i >= data.size()) break;
        char c = data[r.i];
        char cmd;
        // Marks the next polyline as filled; it isn't a command, so prev and implicit repetition
        // are unaffected.
        if (c == '#') {
            fill_mark = true;
            ++r.i;
            continue;
        }
        // Starts an independent path within the same string: the pen returns to the origin and a
        // command letter is needed next. A pending fill mark survives.
        if (c == '|') {
            cur = start = last_ctrl = Path_Point{};
            prev = 0;
            have_open = false;
            ++r.i;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            cmd = c;
            ++r.i;
        } else {
            // Bare numbers repeat the previous command, except that those after a move are lines:
            // "M0 0 10 10" draws a line to (10,10). Numbers at the start or after Z have nothing
            // to repeat and end the parse.
            if (prev == 0 || prev == 'Z' || prev == 'z') break;
            cmd = prev == 'M' ? 'L' : prev == 'm' ? 'l' : prev;
        }
        bool rel = cmd >= 'a' && cmd <= 'z';
        char up = static_cast<char>(rel ? cmd - 32 : cmd);
        bool ok = true;
        switch (up) {
            case 'M': {
                Path_Point p;
                // This break only leaves the switch; the check of ok below it then ends the parse.
                if (!(ok = pt(rel, &p))) break;
                cur = p;
                // begin copies cur as the first point, so cur has to be set before it.
                begin(true);
                start = p;
                break;
            }
            case 'L': {
                Path_Point p;
                if (!(ok = pt(rel, &p))) break;
                to(p);
                cur = p;
                break;
            }
            case 'H':
            case 'V': {
                float v;
                if (!(ok = r.number(&v))) break;
                v *= scale;
                Path_Point p = cur;
                if (up == 'H')
                    p[0] = rel ? cur[0] + v : v;
                else
                    p[1] = rel ? cur[1] + v : v;
                to(p);
                cur = p;
                break;
            }
            case 'C':
            case 'S':
            case 'Q':
            case 'T': {
                bool cubic = up == 'C' || up == 'S';
                Path_Point c1, c2, p;
                // A smooth command mirrors the last control point only after a command of its own
                // kind, cubic or quadratic; otherwise the current point stands in for it. With cur
                // at (10,0) and the last control at (8,3), the mirrored point is (12,-3).
                bool reflect = cubic ? std::string_view("CcSs").find(prev) != std::string_view::npos && prev != 0
                                     : std::string_view("QqTt").find(prev) != std::string_view::npos && prev != 0;
                Path_Point mirrored = reflect ? sub(mul(cur, 2), last_ctrl) : cur;
                if (up == 'C')
                    ok = pt(rel, &c1) && pt(rel, &c2) && pt(rel, &p);
                else if (up == 'S')
                    c1 = mirrored, ok = pt(rel, &c2) && pt(rel, &p);
                else if (up == 'Q')
                    ok = pt(rel, &c1) && pt(rel, &p);
                else
                    c1 = mirrored, ok = pt(rel, &p);
                if (!ok) break;
                Path_Point p0 = cur;
                // The length of the control polygon is at least that of the curve, which makes it
                // a cheap measure for the step count.
                float L =
                    cubic ? len(sub(c1, p0)) + len(sub(c2, c1)) + len(sub(p, c2)) : len(sub(c1, p0)) + len(sub(p, c1));
                // Roughly one step per 1.5 output units, between 3 and 48 steps: a length of 30
                // gives 20 + 2 = 22.
                int n = std::clamp(static_cast<int>(std::floor(L / 1.5f)) + 2, 3, 48);
                if (!have_open) begin(false);
                for (int i = 1; i <= n; ++i) {
                    float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
                    Path_Point q = cubic ? cubic_at(p0, c1, c2, p, t)
                                         : Path_Point{u * u * p0[0] + 2 * u * t * c1[0] + t * t * p[0],
                                                      u * u * p0[1] + 2 * u * t * c1[1] + t * t * p[1]};
                    out.back().points.push_back(q);
                }
                // The value stays set through other commands; the test on prev decides whether it
                // is ever read.
                last_ctrl = cubic ? c2 : c1;
                cur = p;
                break;
            }
            case 'A': {
                float rx, ry, rot;
                bool large, sweep;
                Path_Point p;
                ok =
                    r.number(&rx) && r.number(&ry) && r.number(&rot) && r.flag(&large) && r.flag(&sweep) && pt(rel, &p);
                if (!ok) break;
                // The end point was scaled in pt, but the radii were read raw. The rotation is an
                // angle and takes no scale.
                rx *= scale;
                ry *= scale;
                // These cases would divide by zero or leave the centre undefined, so they become a
                // straight line, possibly of zero length.
                if (rx == 0 || ry == 0 || (p[0] == cur[0] && p[1] == cur[1])) {
                    to(p);
                } else {
                    Arc_Centre a = arc_centre(cur, p, rx, ry, rot, large, sweep);
                    float steps = std::ceil(std::abs(a.delta) * std::max(a.rx, a.ry) / 1.5f);
                    // At least 4 steps are used, also when the count is NaN, and the cap is
                    // applied before the cast to int.
                    int n = steps < 5 || std::isnan(steps) ? 4 : static_cast<int>(std::min(steps, 1e6f));
                    if (!have_open) begin(false);
                    for (int i = 1; i <= n; ++i) {
                        float th = a.theta1 + static_cast<float>(i) * a.delta / static_cast<float>(n);
                        out.back().points.push_back(
                            add(a.centre, rotate({a.rx * std::cos(th), a.ry * std::sin(th)}, a.phi)));
                    }
                    // Replaces the last computed sample with the exact end point; with at least 4
                    // samples it is there to replace.
                    out.back().points.back() = p;
                }
                cur = p;
                break;
            }
            case 'Z': {
                // Closing repeats the first point, because svg_raster only draws between
                // consecutive points. Nothing is added when the pen is already there.
                if (have_open) {
                    Outline_Poly& o = out.back();
                    o.closed = true;
                    if (!o.points.empty() && (cur[0] != o.points[0][0] || cur[1] != o.points[0][1]))
                        o.points.push_back(o.points[0]);
                }
                // The next drawing command starts a new polyline from the start point that cur
                // returns to.
                have_open = false;
                cur = start;
                break;
            }
            default:
                ok = false;
        }
        if (!ok) break;
        prev = cmd;
    }
    return out;
}

// Gives one byte per pixel, row by row, or an empty vector for a size below 1. Every polyline gets
// a stroke of stroke_width; filled ones are also filled by the nonzero rule over all filled
// segments together.
std::vector<std::uint8_t> svg_raster(std::span<const Outline_Poly> polys, int width, int height, float stroke_width) {
    if (width < 1 || height < 1) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    struct Seg {
        Path_Point a, b;
        bool filled;
    };
    // Open polylines aren't closed here, so a filled shape must end on its first point, as the Z
    // command of svg_flatten arranges.
    std::vector<Seg> segs;
    for (const auto& poly : polys)
        for (std::size_t i = 1; i < poly.points.size(); ++i)
            segs.push_back({poly.points[i - 1], poly.points[i], poly.filled});
    const int cols = (width + 7) / 8, rows = (height + 7) / 8;
    const float h = stroke_width / 2;
    // Each 8 by 8 pixel tile lists the segments that can affect it, so a pixel measures its
    // distance to a few segments instead of all of them.
    std::vector<std::vector<int>> tiles(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    auto tile_of = [](float v, int limit) {
        float t = std::trunc(v / 8);
        // Written as a negated comparison so that NaN goes to tile 0 along with small and negative
        // values. Values past the far side go to the last tile.
        if (!(t >= 1)) return 0;
        return static_cast<int>(std::min(t, static_cast<float>(limit - 1)));
    };
    for (int k = 0; k < static_cast<int>(segs.size()); ++k) {
        const Seg& s = segs[static_cast<std::size_t>(k)];
        // A segment has no effect on a pixel centre farther away than h + 0.5, so growing its box
        // by h + 1 can't miss a tile it touches.
        int tx0 = tile_of(std::min(s.a[0], s.b[0]) - h - 1, cols),
            tx1 = tile_of(std::max(s.a[0], s.b[0]) + h + 1, cols);
        int ty0 = tile_of(std::min(s.a[1], s.b[1]) - h - 1, rows),
            ty1 = tile_of(std::max(s.a[1], s.b[1]) + h + 1, rows);
        for (int ty = ty0; ty <= ty1; ++ty)
            for (int tx = tx0; tx <= tx1; ++tx)
                tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(tx)]
                    .push_back(k);
    }
    auto dist = [](Path_Point p, const Seg& s) {
        Path_Point d = sub(s.b, s.a);
        float l2 = d[0] * d[0] + d[1] * d[1];
        // Clamping the projection to 0..1 measures to the nearer end beyond the segment's tips; a
        // segment of zero length is treated as a point.
        float t = l2 > 0 ? std::clamp(((p[0] - s.a[0]) * d[0] + (p[1] - s.a[1]) * d[1]) / l2, 0.0f, 1.0f) : 0.0f;
        return len(sub(p, add(s.a, mul(d, t))));
    };
    // Holds differences for one row: the running sum at a column is the winding number at that
    // pixel's centre.
    std::vector<int> winding(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        float cy = static_cast<float>(y) + 0.5f;
        std::fill(winding.begin(), winding.end(), 0);
        for (const auto& s : segs) {
            if (!s.filled) continue;
            float y0 = s.a[1], y1 = s.b[1];
            // The range is half open, so a vertex shared by two edges counts once as the outline
            // passes through it. Horizontal edges never match, which also keeps the division below
            // away from zero.
            if (!((y0 <= cy && cy < y1) || (y1 <= cy && cy < y0))) continue;
            float x = s.a[0] + (cy - y0) / (y1 - y0) * (s.b[0] - s.a[0]);
            int w = y1 > y0 ? 1 : -1;
            // The crossing counts for the pixels whose centres lie to its left, columns 0 to kf -
            // 1. At x = 2.7, kf is 3 and columns 0, 1 and 2 get w; when kf reaches the width the
            // whole row does.
            float kf = std::ceil(x - 0.5f);
            if (!(kf >= 1)) continue;
            winding[0] += w;
            if (kf < static_cast<float>(width)) winding[static_cast<std::size_t>(kf)] -= w;
        }
        int run = 0;
        for (int x = 0; x < width; ++x) {
            run += winding[static_cast<std::size_t>(x)];
            Path_Point p{static_cast<float>(x) + 0.5f, cy};
            // The large start values mean that no segment is near: no stroke, and full coverage if
            // the pixel is inside a fill.
            float d = 1e9f, df = 1e9f;
            for (int k : tiles[static_cast<std::size_t>(y / 8) * static_cast<std::size_t>(cols) +
                               static_cast<std::size_t>(x / 8)]) {
                const Seg& s = segs[static_cast<std::size_t>(k)];
                float e = dist(p, s);
                d = std::min(d, e);
                if (s.filled) df = std::min(df, e);
            }
            // The stroke edge fades over one pixel. With h = 1, a centre at distance 0.5 is fully
            // covered, at 1 half covered and at 1.5 clear.
            float cov = std::clamp(0.5f + h - d, 0.0f, 1.0f);
            // The fill adds coverage only inside the outline, rising from one half on the edge to
            // full half a pixel inside.
            if (run != 0) cov = std::max(cov, std::clamp(df + 0.5f, 0.0f, 1.0f));
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::floor(0.5f + cov * 255));
        }
    }
    return out;
}

// ---- scanline rasteriser ----

static Svg_Raster raster_make(int width, int height) {
    Svg_Raster r;
    r.width = width;
    r.height = height;
    // A span clamped to the right side writes at index width, so the arrays must reach past the
    // last column.
    r.area.assign(static_cast<std::size_t>(width) + 2, 0);
    r.cover.assign(static_cast<std::size_t>(width) + 2, 0);
    return r;
}

// The raster keeps a pointer to the mask, which must outlive it. Edges are expected in the mask's
// own pixels, so callers subtract its origin.
Svg_Raster mask_raster_make(Mask* mask, Mask_Op op, bool antialias) {
    Svg_Raster r = raster_make(mask->size[0], mask->size[1]);
    r.mask = mask;
    r.op = op;
    r.aliased = !antialias;
    return r;
}

// Output goes to the caller's buffer, which may be shorter than the plane: 80 floats at a width of
// 16 hold a band of 5 rows. svg_raster_fill then needs its callback to empty each band.
Svg_Raster plane_raster_make(int width, int height, std::span<float> coverage) {
    Svg_Raster r = raster_make(width, height);
    r.coverage = coverage;
    r.band_rows = width > 0 ? static_cast<int>(coverage.size() / static_cast<std::size_t>(width)) : 0;
    return r;
}

// Stores every edge from top to bottom and keeps its direction in the winding sign. Horizontal
// edges cross no scanline and would divide by zero later, so they are dropped, as are edges with a
// NaN or a coordinate of 1e7 or more in size.
void svg_raster_edge(Svg_Raster* r, Path_Point a, Path_Point b) {
    if (a[1] == b[1]) return;
    for (float v : {a[0], a[1], b[0], b[1]})
        if (!(std::abs(v) < 1e7f)) return;
    if (a[1] < b[1])
        r->edges.push_back({a[0], a[1], b[0], b[1], 1});
    else
        r->edges.push_back({b[0], b[1], a[0], a[1], -1});
}

void svg_raster_path(Svg_Raster* r, const Path& path, const Svg_Xform& m) {
    for (const auto& s : path.subpaths) {
        if (s.points.size() < 2) continue;
        // A fill treats every subpath as closed, whatever its closed flag says.
        svg_raster_edge(r, apply(m, s.points.back()), apply(m, s.points.front()));
        for (std::size_t i = 1; i < s.points.size(); ++i)
            svg_raster_edge(r, apply(m, s.points[i - 1]), apply(m, s.points[i]));
    }
}

// Adds one polygon with a fixed orientation. Stroke pieces overlap a lot, and under the nonzero
// rule two pieces wound in opposite directions would cancel and leave holes.
void svg_raster_piece(Svg_Raster* r, const Svg_Xform& m, std::span<const Path_Point> points) {
    const std::size_t n = points.size();
    if (n < 3) return;
    Path_Point local[64];
    std::vector<Path_Point> heap;
    // Up to 64 points stay on the stack, which spares most pieces an allocation.
    Path_Point* q = local;
    if (n > 64) {
        heap.resize(n);
        q = heap.data();
    }
    for (std::size_t i = 0; i < n; ++i) q[i] = apply(m, points[i]);
    float area = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Path_Point& a = q[(k + n - 1) % n];
        const Path_Point& b = q[k];
        // Twice the signed area, taken after the transform because a mirroring transform reverses
        // the orientation.
        area += a[0] * b[1] - b[0] * a[1];
    }
    bool forward = area >= 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Path_Point& a = q[(k + n - 1) % n];
        const Path_Point& b = q[k];
        if (forward)
            svg_raster_edge(r, a, b);
        else
            svg_raster_edge(r, b, a);
    }
}

// Intersect and Replace must also clear the pixels the sweep didn't visit, while Add and Subtract
// leave those as they are. With empty bounds every row counts as outside, so intersecting with an
// empty shape clears the mask.
void mask_outside(Svg_Raster* r) {
    if (!r->mask || (r->op != Mask_Op::Intersect && r->op != Mask_Op::Replace) || r->height <= 0) return;
    const auto [x0, y0, x1, y1] = r->bounds;
    const auto w = static_cast<std::size_t>(r->width);
    for (int y = 0; y < r->height; ++y) {
        std::uint8_t* row = r->mask->alpha.data() + static_cast<std::size_t>(y) * w;
        if (y < y0 || y >= y1) {
            std::fill(row, row + w, 0);
        } else {
            std::fill(row, row + x0, 0);
            std::fill(row + x1, row + w, 0);
        }
    }
}

// Sweeps the queued edges and empties the list, so the raster can be used again. The optional
// callback receives finished rows as a half-open range. In float output only the pixels within
// bounds are written.
void svg_raster_fill(Svg_Raster* r, bool evenodd, const std::function<void(int, int)>& rows) {
    r->bounds = {};
    if (!r->edges.empty()) {
        float minx = 3.4028235e38f, miny = 3.4028235e38f, maxx = -3.4028235e38f, maxy = -3.4028235e38f;
        for (const auto& e : r->edges) {
            minx = std::min({minx, e.x0, e.x1});
            maxx = std::max({maxx, e.x0, e.x1});
            miny = std::min(miny, e.y0);
            maxy = std::max(maxy, e.y1);
        }
        // Clamping precedes the cast, so coordinates far outside the raster still convert to a
        // valid int.
        auto clampi = [](float v, int hi) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi))); };
        int y0 = clampi(std::floor(miny), r->height), y1 = clampi(std::ceil(maxy), r->height);
        int x0 = clampi(std::floor(minx), r->width), x1 = clampi(std::ceil(maxx), r->width);
        if (y0 < y1 && x0 < x1) {
            r->bounds = {x0, y0, x1, y1};
            // Sorting by the top lets next move only forwards. It must happen before the sweep,
            // because active holds indices into this list.
            std::sort(r->edges.begin(), r->edges.end(),
                      [](const Svg_Edge& a, const Svg_Edge& b) { return a.y0 < b.y0; });
            // Antialiasing takes 16 sample lines per row and measures exact widths along each;
            // aliased output takes one line through the pixel centres.
            const int S = r->aliased ? 1 : 16;
            const float weight = 1.0f / static_cast<float>(S);
            r->active.clear();
            std::size_t next = 0;
            const float fw = static_cast<float>(r->width);
            // With a callback, the buffer's first row stands for band_top; without one, it stands
            // for row 0 and the buffer must hold all rows up to the bottom of the shape.
            int band_top = rows ? y0 : 0;
            for (int y = y0; y < y1; ++y) {
                // Only the columns the shape can reach are reset, plus one, where a span ending at
                // the right bound leaves its closing entry.
                std::fill(r->area.begin() + x0, r->area.begin() + x1 + 1, 0.0f);
                std::fill(r->cover.begin() + x0, r->cover.begin() + x1 + 1, 0.0f);
                for (int s = 0; s < S; ++s) {
                    float sy = static_cast<float>(y) + (static_cast<float>(s) + 0.5f) / static_cast<float>(S);
                    // An edge enters once its top is at or above the sample line and leaves when
                    // the line reaches its bottom, so a shared vertex isn't counted twice.
                    while (next < r->edges.size() && r->edges[next].y0 <= sy)
                        r->active.push_back(static_cast<int>(next++));
                    r->crossings.clear();
                    for (std::size_t k = 0; k < r->active.size();) {
                        const Svg_Edge& e = r->edges[static_cast<std::size_t>(r->active[k])];
                        if (sy >= e.y1) {
                            // The last entry takes the place of the finished one. k stays put so
                            // that entry is tested too, and the lost order doesn't matter because
                            // crossings are sorted afterwards.
                            r->active[k] = r->active.back();
                            r->active.pop_back();
                            continue;
                        }
                        r->crossings.push_back({e.x0 + (sy - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0), e.winding});
                        ++k;
                    }
                    auto& cr = r->crossings;
                    if (cr.size() < 2) continue;
                    // Lists are mostly short, where an insertion sort is cheap.
                    if (cr.size() <= 24) {
                        for (std::size_t i = 1; i < cr.size(); ++i)
                            for (std::size_t k = i; k > 0 && cr[k].x < cr[k - 1].x; --k) std::swap(cr[k], cr[k - 1]);
                    } else {
                        std::sort(cr.begin(), cr.end(),
                                  [](const Svg_Cross& a, const Svg_Cross& b) { return a.x < b.x; });
                    }
                    int w = 0;
                    for (std::size_t i = 1; i < cr.size(); ++i) {
                        w += cr[i - 1].winding;
                        // Each crossing changes w by 1 either way, so the parity of w equals the
                        // parity of the crossings passed and serves the even-odd rule.
                        bool inside = evenodd ? (w & 1) != 0 : w != 0;
                        if (!inside) continue;
                        // Parts beyond the left or right side collapse to zero width and are
                        // skipped by the next test.
                        float a = std::clamp(cr[i - 1].x, 0.0f, fw), b = std::clamp(cr[i].x, 0.0f, fw);
                        if (!(b > a)) continue;
                        if (!r->aliased) {
                            // Partly covered end cells go to area; the full cells between them are
                            // a start and a stop in cover. From 2.25 to 5.5, area[2] gains 0.75
                            // and area[5] gains 0.5, while cover gains 1 at 3 and loses 1 at 5,
                            // all times weight.
                            auto M = static_cast<std::size_t>(a), N = static_cast<std::size_t>(b);
                            if (M == N) {
                                r->area[M] += (b - a) * weight;
                            } else {
                                r->area[M] += (static_cast<float>(M) + 1 - a) * weight;
                                r->cover[M + 1] += weight;
                                r->cover[N] -= weight;
                                r->area[N] += (b - static_cast<float>(N)) * weight;
                            }
                        } else {
                            // A pixel is set when its centre lies in the half-open span: from 2.5
                            // to 5.5 sets columns 2, 3 and 4, so shapes sharing an edge don't both
                            // claim a pixel.
                            int O = static_cast<int>(std::clamp(std::ceil(a - 0.5f), 0.0f, fw));
                            int E = static_cast<int>(std::clamp(std::ceil(b - 0.5f), 0.0f, fw));
                            if (O < E) {
                                r->cover[static_cast<std::size_t>(O)] += 1;
                                r->cover[static_cast<std::size_t>(E)] -= 1;
                            }
                        }
                    }
                }
                float run = 0;
                for (int x = x0; x < x1; ++x) {
                    run += r->cover[static_cast<std::size_t>(x)];
                    // Rounding in the sums can stray slightly outside 0..1.
                    float value = std::min(std::max(run + r->area[static_cast<std::size_t>(x)], 0.0f), 1.0f);
                    std::size_t at = static_cast<std::size_t>(y - band_top) * static_cast<std::size_t>(r->width) +
                                     static_cast<std::size_t>(x);
                    if (!r->mask) {
                        r->coverage[at] = value;
                        continue;
                    }
                    auto g = static_cast<std::uint8_t>(std::floor(value * 255 + 0.5f));
                    std::uint8_t& m = r->mask->alpha[at];
                    switch (r->op) {
                        case Mask_Op::Add:
                            // The maximum, not the sum, so adding the same shape twice doesn't
                            // harden its edges.
                            m = std::max(m, g);
                            break;
                        case Mask_Op::Subtract:
                            // Coverage caps what may remain: a mask value of 200 under a coverage
                            // of 100 drops to 155.
                            m = std::min<std::uint8_t>(m, static_cast<std::uint8_t>(255 - g));
                            break;
                        case Mask_Op::Intersect:
                            m = std::min(m, g);
                            break;
                        case Mask_Op::Replace:
                            m = g;
                            break;
                    }
                }
                // Hands over a full band or the last partial one. The callback must use the rows
                // before it returns, since the next band overwrites the buffer from its start.
                if (rows && (y + 1 - band_top == r->band_rows || y + 1 == y1)) {
                    rows(band_top, y + 1);
                    band_top = y + 1;
                }
            }
        }
    }
    // Runs even when there were no edges, so that Intersect and Replace still take effect.
    if (r->mask) mask_outside(r);
    r->edges.clear();
}

// ---- stroker ----

namespace {

struct Svg_Stroker {
    Svg_Raster* raster;
    Svg_Xform xform;
    // In path units; xform is applied to the finished pieces, so an uneven scale also makes the
    // line width uneven.
    float half_width;
    float miter_limit;
    // The largest angle, in radians, that one straight side of a round join or cap may span.
    float step;
    Svg_Join join;
    Line_Cap cap;
};

void piece(const Svg_Stroker& s, std::initializer_list<Path_Point> pts) {
    svg_raster_piece(s.raster, s.xform, std::span<const Path_Point>(pts.begin(), pts.size()));
}

// Builds a fan from the centre, or for a full turn a plain polygon without the centre and without
// a repeated last point.
void svg_stroke_wedge(const Svg_Stroker& s, Path_Point centre, float start, float sweep) {
    int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / s.step)));
    std::vector<Path_Point> pts;
    bool full = std::abs(sweep) >= 6.2830853f;
    if (!full) pts.push_back(centre);
    int count = full ? n : n + 1;
    for (int j = 0; j < count; ++j) {
        float th = start + static_cast<float>(j) * sweep / static_cast<float>(n);
        pts.push_back(add(centre, Path_Point{s.half_width * std::cos(th), s.half_width * std::sin(th)}));
    }
    svg_raster_piece(s.raster, s.xform, pts);
}

// A quarter turn of d from +x towards +y, scaled: direction (1,0) gives (0,hw).
Path_Point normal(Path_Point d, float hw) {
    return {-d[1] * hw, d[0] * hw};
}
// A zero vector stays zero instead of dividing by zero.
Path_Point unit(Path_Point v) {
    float l = len(v);
    return l > 0 ? mul(v, 1 / l) : Path_Point{};
}

// Fills the gap on the outer side of a corner; the inner side is already covered by the
// overlapping segment pieces. din and dout must be unit vectors.
void svg_stroke_join(const Svg_Stroker& s, bool smooth, Path_Point p, Path_Point din, Path_Point dout) {
    float cross = din[0] * dout[1] - din[1] * dout[0], dot = din[0] * dout[0] + din[1] * dout[1];
    // Going straight on leaves no gap. A reversal also has a cross product near zero, but its dot
    // product is negative, so it continues.
    if (std::abs(cross) < 1e-6f && dot > 0) return;
    // The normals point to the inner side when cross is positive, so they are flipped. For (1,0)
    // then (0,1), the outer points are (0,-hw) and (hw,0) from p.
    float t = cross > 0 ? -1.0f : 1.0f;
    Path_Point nin = normal(din, s.half_width), nout = normal(dout, s.half_width);
    Path_Point u = add(p, mul(nin, t)), v = add(p, mul(nout, t));
    Svg_Join join = smooth ? Svg_Join::Round : s.join;
    if (join == Svg_Join::Miter) {
        float m = std::sqrt(std::max((dot + 1) / 2, 0.0f));
        // 1/m is the miter length relative to the line width. A right angle has dot = 0, so m is
        // 0.707 and the ratio 1.414. Ratios over the limit, and reversals where m is about zero,
        // get a bevel.
        if (m < 1e-6f || s.miter_limit < 1 / m) {
            piece(s, {p, u, v});
        } else {
            Path_Point tip = add(p, mul(unit(mul(add(nin, nout), t)), s.half_width / m));
            piece(s, {p, u, tip, v});
        }
    } else if (join == Svg_Join::Bevel) {
        piece(s, {p, u, v});
    } else if (std::abs(cross) < 1e-6f) {
        svg_stroke_wedge(s, p, 0, 2 * pi);
    } else {
        float a = std::atan2(u[1] - p[1], u[0] - p[0]), b = std::atan2(v[1] - p[1], v[0] - p[0]);
        float sweep = b - a;
        // Brings the sweep into -pi..pi, so the wedge takes the short way round the outside.
        if (sweep > pi) sweep -= 2 * pi;
        if (sweep < -pi) sweep += 2 * pi;
        svg_stroke_wedge(s, p, a, sweep);
    }
}

// First drops points within 1e-6 of the one before, because a segment without length has no
// direction, then emits the segments, the joins and, for an open subpath, the caps.
void stroke_subpath(const Svg_Stroker& s, const Subpath& sp) {
    std::vector<Path_Point> pts;
    std::vector<std::uint8_t> smooth;
    for (std::size_t i = 0; i < sp.points.size(); ++i) {
        Path_Point p = sp.points[i];
        std::uint8_t f = i < sp.smooth.size() ? sp.smooth[i] : 0;
        if (!pts.empty()) {
            Path_Point d = sub(p, pts.back());
            if (d[0] * d[0] + d[1] * d[1] < 1e-12f) {
                // If either of two merged points was a corner, the one kept must be a corner.
                if (f == 0) smooth.back() = 0;
                continue;
            }
        }
        pts.push_back(p);
        smooth.push_back(f);
    }
    // The segment loop wraps round by itself, so a repeated first point at the end would give an
    // empty segment.
    if (sp.closed && pts.size() >= 2) {
        Path_Point d = sub(pts.back(), pts.front());
        if (d[0] * d[0] + d[1] * d[1] < 1e-12f) {
            pts.pop_back();
            smooth.pop_back();
        }
    }
    const std::size_t k = pts.size();
    const float hw = s.half_width;
    if (k == 0) return;
    // Everything fell on one point. A bare move draws nothing; a line of zero length or a closed
    // point draws a dot with round or square caps and nothing with butt caps.
    if (k == 1) {
        if (!sp.closed && sp.points.size() < 2) return;
        Path_Point p = pts[0];
        if (s.cap == Line_Cap::Round)
            svg_stroke_wedge(s, p, 0, 2 * pi);
        else if (s.cap == Line_Cap::Square)
            piece(s, {{p[0] - hw, p[1] - hw}, {p[0] + hw, p[1] - hw}, {p[0] + hw, p[1] + hw}, {p[0] - hw, p[1] + hw}});
        return;
    }
    const std::size_t segments = sp.closed ? k : k - 1;
    auto dir = [&](std::size_t j) { return unit(sub(pts[(j + 1) % k], pts[j])); };
    for (std::size_t j = 0; j < segments; ++j) {
        Path_Point a = pts[j], b = pts[(j + 1) % k];
        Path_Point n = normal(dir(j), hw);
        piece(s, {add(a, n), add(b, n), sub(b, n), sub(a, n)});
    }
    if (!sp.closed) {
        for (std::size_t j = 1; j + 1 < k; ++j) svg_stroke_join(s, smooth[j] != 0, pts[j], dir(j - 1), dir(j));
        Path_Point d0 = dir(0), n0 = normal(d0, hw);
        Path_Point dl = dir(k - 2), nl = normal(dl, hw), q = pts[k - 1];
        if (s.cap == Line_Cap::Round) {
            // Both caps are half discs starting at the segment's normal; opposite signs send the
            // first backwards and the second forwards.
            svg_stroke_wedge(s, pts[0], std::atan2(n0[1], n0[0]), pi);
            svg_stroke_wedge(s, q, std::atan2(nl[1], nl[0]), -pi);
        } else if (s.cap == Line_Cap::Square) {
            Path_Point p0 = pts[0];
            // Square caps reach half a line width beyond each end.
            piece(s, {add(p0, n0), sub(add(p0, n0), mul(d0, hw)), sub(sub(p0, n0), mul(d0, hw)), sub(p0, n0)});
            piece(s, {add(q, nl), add(add(q, nl), mul(dl, hw)), add(sub(q, nl), mul(dl, hw)), sub(q, nl)});
        }
    } else {
        // A closed subpath has no caps, and its first point gets a join like the others.
        for (std::size_t j = 0; j < k; ++j) svg_stroke_join(s, smooth[j] != 0, pts[j], dir((j + k - 1) % k), dir(j));
    }
}

// Cuts the path into dash subpaths; an empty result means nothing is drawn.
std::vector<Subpath> svg_dash(const Path& path, std::span<const float> dashes, float offset) {
    // The pattern must be non-empty, with a positive total and an even count, since even entries
    // are dashes and odd ones gaps; path_stroke doubles an odd pattern to meet this.
    const std::size_t n = dashes.size();
    float total = 0;
    for (float d : dashes) total += d;
    std::vector<Subpath> out;
    for (const auto& sp : path.subpaths) {
        if (sp.points.size() < 2) continue;
        // Each subpath starts the pattern afresh. The floor also brings negative offsets into
        // range: -3 with a total of 10 becomes 7.
        float s = offset - std::floor(offset / total) * total;
        std::size_t i = 0;
        while (s >= dashes[i]) {
            s -= dashes[i];
            i = (i + 1) % n;
        }
        bool in_dash = i % 2 == 0;
        if (in_dash) out.push_back(Subpath{.points = {sp.points[0]}, .smooth = {0}});
        // What remains of the current entry is carried from segment to segment, so dashes run on
        // round corners.
        float w = dashes[i] - s;
        const std::size_t segs = sp.closed ? sp.points.size() : sp.points.size() - 1;
        for (std::size_t j = 0; j < segs; ++j) {
            std::size_t jb = (j + 1) % sp.points.size();
            Path_Point p0 = sp.points[j], p1 = sp.points[jb];
            float L = len(sub(p1, p0)), pos = 0;
            // Cuts wherever an entry ends inside this segment. A length of 10 with dashes 4, 2 is
            // cut at 4 and 6, and the dash begun at 6 takes in the end point.
            while (w < L - pos) {
                pos += w;
                Path_Point q = add(p0, mul(sub(p1, p0), pos / L));
                if (in_dash) {
                    out.back().points.push_back(q);
                    out.back().smooth.push_back(0);
                } else {
                    out.push_back(Subpath{.points = {q}, .smooth = {0}});
                }
                i = (i + 1) % n;
                w = dashes[i];
                in_dash = !in_dash;
            }
            if (in_dash) {
                out.back().points.push_back(p1);
                // A corner inside a dash keeps its flag, so it is joined as in the undashed path.
                out.back().smooth.push_back(jb < sp.smooth.size() ? sp.smooth[jb] : 0);
            }
            w -= L - pos;
        }
    }
    return out;
}

// Counts the closing segment of closed subpaths, as svg_dash walks it too.
float path_length(const Path& path) {
    float total = 0;
    for (const auto& sp : path.subpaths) {
        if (sp.points.size() < 2) continue;
        for (std::size_t i = 1; i < sp.points.size(); ++i) total += len(sub(sp.points[i], sp.points[i - 1]));
        if (sp.closed) total += len(sub(sp.points.front(), sp.points.back()));
    }
    return total;
}

}  // namespace

// Only queues edges; svg_raster_fill must follow, with the nonzero rule because the pieces
// overlap.
void svg_stroke(Svg_Raster* r, const Path& path, const Stroke_Style& style, const Svg_Xform& m,
                std::span<const float> dashes, float width, float dash_offset) {
    Svg_Stroker s{.raster = r,
                  .xform = m,
                  .half_width = width / 2,
                  .miter_limit = style.miter_limit,
                  .step = pi / 2,
                  .join = style.line_join,
                  .cap = style.line_cap};
    float S = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, D = m.a * m.d - m.c * m.b;
    // The largest stretch the transform applies in any direction. For scales of 2 and 3, S is 13
    // and D is 6, giving sqrt((13 + 5) / 2) = 3.
    float sigma = std::sqrt((S + std::sqrt(std::max(S * S - 4 * D * D, 0.0f))) / 2);
    float rad = s.half_width * sigma;
    // Chooses the angle at which a chord strays 0.05 pixels from the circle: a radius of 10 gives
    // about 0.2 radians, or 32 sides for a full disc. Tiny radii keep the quarter turn.
    if (rad > 0.05f) s.step = std::min(2 * std::acos(1 - 0.05f / rad), pi / 2);

    const std::vector<Subpath>* subpaths = &path.subpaths;
    std::vector<Subpath> dashed;
    if (!dashes.empty()) {
        float total = 0;
        for (float d : dashes) total += d;
        float L = path_length(path);
        // Limits the work: a path longer than 10000 repeats of the pattern is drawn solid.
        if (total > 0 && L / total <= 10000) {
            dashed = svg_dash(path, dashes, dash_offset);
            subpaths = &dashed;
        }
    }
    for (const auto& sp : *subpaths) stroke_subpath(s, sp);
}

// ---- the public path API ----

static void setup(Path* p) {
    // A tolerance of zero counts as unset.
    if (p->tolerance == 0) p->tolerance = 0.05f;
}

// Clearing open makes svg_path_poly start a new subpath at the target. If nothing is drawn after
// it, fills and strokes skip that single point.
void path_move(Path* p, Path_Point to) {
    setup(p);
    p->open = false;
    p->current = to;
    svg_path_poly(p);
}
void path_line(Path* p, Path_Point to) {
    setup(p);
    svg_path_line(p, to);
}
void path_cubic(Path* p, Path_Point c1, Path_Point c2, Path_Point to) {
    setup(p);
    svg_path_cubic(p, c1, c2, to);
}
void path_arc(Path* p, Path_Point radii, Path_Point to) {
    setup(p);
    svg_path_arc(p, false, true, radii[0], radii[1], 0, to);
}
// The pen goes back to the start, and the next drawing call opens a new subpath there.
void path_close(Path* p) {
    if (!p->open || p->subpaths.empty()) return;
    p->subpaths.back().closed = true;
    p->open = false;
    p->current = p->start;
}
void path_rect(Path* p, Path_Point o, Path_Point size) {
    path_move(p, o);
    path_line(p, {o[0] + size[0], o[1]});
    path_line(p, {o[0] + size[0], o[1] + size[1]});
    path_line(p, {o[0], o[1] + size[1]});
    path_close(p);
}
// Two half arcs, because svg_path_arc ignores an arc that returns to its start. Radii that aren't
// positive, NaN included, add nothing.
void path_ellipse(Path* p, Path_Point c, Path_Point radii) {
    setup(p);
    if (!(radii[0] > 0 && radii[1] > 0)) return;
    path_move(p, {c[0] + radii[0], c[1]});
    svg_path_arc(p, false, true, radii[0], radii[1], 0, {c[0] - radii[0], c[1]});
    svg_path_arc(p, false, true, radii[0], radii[1], 0, {c[0] + radii[0], c[1]});
    path_close(p);
}
// The tolerance is kept.
void path_clear(Path* p) {
    p->subpaths.clear();
    p->start = p->current = Path_Point{};
    p->open = false;
}

static bool mask_usable(const Mask& m) {
    return m.size[0] >= 1 && m.size[1] >= 1 &&
           m.alpha.size() >= static_cast<std::size_t>(m.size[0]) * static_cast<std::size_t>(m.size[1]);
}

// The path is shifted by the mask's origin, so path coordinates share the space the origin is
// given in. A mask whose alpha is too small for its size is left untouched.
void path_fill(const Path& path, Mask* mask, Mask_Op op, bool antialias, Fill_Rule rule) {
    if (!mask_usable(*mask)) return;
    Svg_Raster r = mask_raster_make(mask, op, antialias);
    Svg_Xform shift{.e = -static_cast<float>(mask->origin[0]), .f = -static_cast<float>(mask->origin[1])};
    svg_raster_path(&r, path, shift);
    svg_raster_fill(&r, rule == Fill_Rule::Evenodd);
}

void path_stroke(const Path& path, Mask* mask, float width, Line_Join join, Line_Cap cap, std::span<const float> dashes,
                 float dash_offset) {
    if (!(width > 0) || !mask_usable(*mask)) return;
    Svg_Raster r = mask_raster_make(mask, Mask_Op::Add, true);
    std::vector<float> pattern;
    float total = 0;
    bool valid = true;
    for (float d : dashes) {
        // The negated test catches NaN as well as negative lengths; either makes the whole stroke
        // solid.
        if (!(d >= 0)) valid = false;
        total += d;
    }
    if (valid && total > 0) {
        pattern.assign(dashes.begin(), dashes.end());
        // An odd pattern is written twice so dashes and gaps alternate across the repeat: 5, 2, 1
        // becomes 5, 2, 1, 5, 2, 1.
        if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), dashes.begin(), dashes.end());
    }
    Svg_Xform shift{.e = -static_cast<float>(mask->origin[0]), .f = -static_cast<float>(mask->origin[1])};
    svg_stroke(&r, path, Stroke_Style{.line_cap = cap, .line_join = join, .miter_limit = 4}, shift, pattern, width,
               dash_offset);
    svg_raster_fill(&r, false);
}

// Takes the colour as linear light with separate alpha and composes it over the image, whose
// colour isn't premultiplied. Parts of the mask outside the image are cut off.
void image_paint(Image* img, const Mask& mask, std::array<float, 4> colour) {
    if (!img || img->width < 1 || img->height < 1) return;
    const auto W = static_cast<std::size_t>(img->width), H = static_cast<std::size_t>(img->height);
    if (img->pixels.size() < W * H * 4 || mask.size[0] < 0 || mask.size[1] < 0 ||
        mask.alpha.size() < static_cast<std::size_t>(mask.size[0]) * static_cast<std::size_t>(mask.size[1]))
        return;
    std::int64_t x0 = std::max<std::int64_t>(0, mask.origin[0]), y0 = std::max<std::int64_t>(0, mask.origin[1]);
    // The sums are done in 64 bits because an origin plus a size can exceed the range of int.
    std::int64_t x1 = std::min<std::int64_t>(img->width, std::int64_t{mask.origin[0]} + mask.size[0]);
    std::int64_t y1 = std::min<std::int64_t>(img->height, std::int64_t{mask.origin[1]} + mask.size[1]);
    if (x0 >= x1 || y0 >= y1) return;
    float src[3];
    for (int k = 0; k < 3; ++k) {
        float v = std::clamp(colour[static_cast<std::size_t>(k)], 0.0f, 1.0f);
        // The sRGB transfer curve, so 0.5 becomes about 0.735; the blending below then works on
        // encoded values.
        src[k] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    }
    const float alpha = std::clamp(colour[3], 0.0f, 1.0f);
    auto store = [](float v) { return static_cast<std::uint8_t>(std::floor(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f)); };
    for (std::int64_t y = y0; y < y1; ++y) {
        for (std::int64_t x = x0; x < x1; ++x) {
            auto mx = static_cast<std::size_t>(x - mask.origin[0]), my = static_cast<std::size_t>(y - mask.origin[1]);
            std::uint8_t q = mask.alpha[my * static_cast<std::size_t>(mask.size[0]) + mx];
            if (q == 0) continue;
            std::uint8_t* px = &img->pixels[(static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 4];
            float s = static_cast<float>(q) * alpha / 255, da = static_cast<float>(px[3]) / 255, k = 1 - s;
            float A = k * da + s;
            // Painting with zero alpha on a clear pixel would divide by zero.
            if (!(A > 0)) continue;
            // The old colour is weighted by its own alpha, and the sum is divided by the new alpha
            // to undo the weighting. On a clear pixel this leaves exactly the source colour.
            for (int c = 0; c < 3; ++c) px[c] = store((static_cast<float>(px[c]) / 255 * da * k + s * src[c]) / A);
            px[3] = store(A);
        }
    }
    auto& d = img->dirty;
    // The dirty rectangle is left, top, right, bottom with the last two exclusive. An empty one is
    // replaced rather than merged, or its corner values would widen the result.
    bool empty = d[0] >= d[2] || d[1] >= d[3];
    std::array<int, 4> painted{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
    d = empty ? painted
              : std::array<int, 4>{std::min(d[0], painted[0]), std::min(d[1], painted[1]), std::max(d[2], painted[2]),
                                   std::max(d[3], painted[3])};
    // Counts the paints that overlapped the image, even if the mask was zero throughout; the early
    // returns leave it alone.
    img->touched += 1;
}

}  // namespace veska
