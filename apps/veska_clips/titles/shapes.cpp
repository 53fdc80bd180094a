// Drawn marks (arrows, lines, boxes, circles), the spotlight, colour areas and the bubble
// outlines that text titles draw around their words.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/veska_clips/titles/titles.hpp"

namespace veska_clips {

using videocore::Title;
using videocore::Title_Style;
using veska::Path;
using veska::Path_Point;

namespace {

constexpr float tau = 2 * std::numbers::pi_v<float>;

Path new_path() {
    Path p;
    p.tolerance = 0.05f;
    return p;
}

// Rounds to the nearest step after clamping, so 0.5 gives 128 and anything above 1 gives 255.
std::uint8_t byte_of(float v) {
    return std::uint8_t(std::clamp(v, 0.f, 1.f) * 255 + 0.5f);
}

float len(Path_Point a) {
    return std::hypot(a[0], a[1]);
}

// The polyline from its first point along `pts` until `budget` of its length is used.
void partial_polyline(Path& path, const std::vector<Path_Point>& pts, float budget) {
    // `pts` must hold at least one point.
    path_move(&path, pts[0]);
    for (std::size_t i = 1; i < pts.size() && budget > 0; ++i) {
        const Path_Point d{pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]};
        const float l = len(d);
        if (l <= budget) {
            path_line(&path, pts[i]);
            budget -= l;
        } else {
            // The budget runs out inside this segment, so it is cut: 30 left on a segment of 100
            // ends the line at 0.3 of it.
            const float f = budget / std::max(l, 0.0001f);
            path_line(&path, {pts[i - 1][0] + d[0] * f, pts[i - 1][1] + d[1] * f});
            budget = 0;
        }
    }
}

float polyline_length(const std::vector<Path_Point>& pts) {
    float total = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) total += len({pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]});
    return total;
}

// Sizes a canvas around the whole mark, builds its paths about the canvas centre, draws them as
// coverage into two masks (outline and ink) and merges these in colour. The size doesn't depend on
// `progress`, so a growing mark keeps its place and pivot.
std::optional<Title_Picture> strokes(const Title& t, int W, int H, float progress) {
    // The stroke is a share of the frame's height, at least 1.5 px, and the outline a multiple of
    // the stroke.
    const float sw = std::max(t.stroke * float(H), 1.5f);
    const float hw0 = t.outline > 0 ? t.outline * sw : 0;
    // The signs matter for arrows and lines, as they give the direction: a negative first value
    // runs from right to left. Boxes and circles use only the half sizes below.
    const Path_Point a{t.area[0] * float(W), t.area[1] * float(H)};
    float ex = std::abs(a[0]) / 2, ey = std::abs(a[1]) / 2;
    const float L = len(a);
    float hb = 0, hl = 0;
    if (t.style == Title_Style::Arrow) {
        hb = std::max(2 * sw, 0.011f * float(H));
        hl = std::max(3.4f * sw, 0.018f * float(H));
        // Keeps the head to L / 1.4 at most, with its proportions. For hl = 34 and L = 28, k is 28
        // / 47.6 and the head becomes 20 long.
        if (1.4f * hl > L) {
            const float k = L / (1.4f * hl);
            hb *= k;
            hl *= k;
        }
        // The head's corners can stand out sideways from the line by hb, whichever way it points.
        ex += hb;
        ey += hb;
    }
    // Room on both sides for half the stroke, the outline and 3 px to spare.
    const double wf = std::ceil(2 * (ex + 0.5 * sw + hw0 + 3)), hf = std::ceil(2 * (ey + 0.5 * sw + hw0 + 3));
    // Tested before the casts to int. Written as a negated comparison, it also turns away NaN, and
    // the upper limit turns away infinity and marks over four frames wide or high.
    if (!(wf >= 2 && hf >= 2) || wf > 4.0 * W || hf > 4.0 * H) return std::nullopt;
    Title_Picture pic;
    pic.w = int(wf);
    pic.h = int(hf);
    const Path_Point M{float(pic.w) / 2, float(pic.h) / 2};
    pic.at = {t.pos[0] * float(W) - float(pic.w) / 2, t.pos[1] * float(H) - float(pic.h) / 2};
    pic.pivot = M;
    pic.scale = 1;
    const float p = std::clamp(progress, 0.f, 1.f);

    Path stroke = new_path(), head = new_path();
    bool has_head = false;
    if (t.style == Title_Style::Arrow || t.style == Title_Style::Line) {
        const Path_Point s{M[0] - a[0] / 2, M[1] - a[1] / 2};
        // Only the end moves with progress; the start stays put.
        const Path_Point e{s[0] + p * a[0], s[1] + p * a[1]};
        const float d = p * L;
        // At half a pixel or less nothing is drawn, and the result is a clear picture rather than
        // none.
        if (t.style == Title_Style::Line || d <= 0.5f) {
            if (d > 0.5f) {
                path_move(&stroke, s);
                path_line(&stroke, e);
            }
        } else {
            const Path_Point u{a[0] / std::max(L, 0.001f), a[1] / std::max(L, 0.001f)};
            const Path_Point n{-u[1], u[0]};
            // While the drawn length is shorter than the head, the head grows with it: at d = 10
            // with hl = 20 and hb = 12 it is 10 long and 6 to each side.
            const float hl2 = std::min(d, hl);
            const float hb2 = d < hl ? hb * d / hl : hb;
            const Path_Point b{e[0] - hl2 * u[0], e[1] - hl2 * u[1]};
            path_move(&head, e);
            path_line(&head, {b[0] + hb2 * n[0], b[1] + hb2 * n[1]});
            path_line(&head, {b[0] - hb2 * n[0], b[1] - hb2 * n[1]});
            path_close(&head);
            has_head = true;
            // The shaft stops inside the head, so that its round cap doesn't show past the tip.
            // With a head of 20 it ends 12 short of the tip, 8 beyond the head's base.
            if (d - 0.6f * hl2 > 0.5f) {
                path_move(&stroke, s);
                path_line(&stroke, {e[0] - 0.6f * hl2 * u[0], e[1] - 0.6f * hl2 * u[1]});
            }
        }
    } else if (p >= 1) {
        if (t.style == Title_Style::Box)
            path_rect(&stroke, {M[0] - ex, M[1] - ey}, {2 * ex, 2 * ey});
        else
            path_ellipse(&stroke, M, {ex, ey});
    } else if (p > 0) {
        std::vector<Path_Point> pts;
        if (t.style == Title_Style::Box) {
            // Clockwise from the middle of the top, with the first point repeated to close the
            // round. For ex = 50 and ey = 30 the way is 320 long; a quarter of it, 80, ends at the
            // middle of the right side.
            pts = {{M[0], M[1] - ey}, {M[0] + ex, M[1] - ey}, {M[0] + ex, M[1] + ey},
                   {M[0] - ex, M[1] + ey}, {M[0] - ex, M[1] - ey}, {M[0], M[1] - ey}};
        } else {
            // 145 points, the last falling on the first; the quarter turn taken off starts the
            // circle at the top, like the box.
            for (int i = 0; i <= 144; ++i) {
                const float th = float(i) / 144 * tau - std::numbers::pi_v<float> / 2;
                pts.push_back({M[0] + ex * std::cos(th), M[1] + ey * std::sin(th)});
            }
        }
        partial_polyline(stroke, pts, p * polyline_length(pts));
    }

    const std::size_t n = std::size_t(pic.w) * std::size_t(pic.h);
    std::vector<std::uint8_t> halo(n, 0), ink(n, 0);
    // The masks draw into `halo` and `ink`, one byte a pixel. Without an outline `halo` stays zero
    // and adds nothing to the merge.
    veska::Mask hm{{0, 0}, {pic.w, pic.h}, halo}, sm{{0, 0}, {pic.w, pic.h}, ink};
    if (hw0 > 0) {
        // Widened by hw0 on each side: a stroke of 10 with an outline of 3 is drawn 16 wide.
        path_stroke(stroke, &hm, sw + 2 * hw0, veska::Line_Join::Round, veska::Line_Cap::Round, {}, 0);
        if (has_head) {
            path_fill(head, &hm);
            // A stroke lies half inside the edge, so twice hw0 puts hw0 outside the head; the fill
            // covers the rest.
            path_stroke(head, &hm, 2 * hw0, veska::Line_Join::Round, veska::Line_Cap::Round, {}, 0);
        }
    }
    path_stroke(stroke, &sm, sw, veska::Line_Join::Round, veska::Line_Cap::Round, {}, 0);
    if (has_head) path_fill(head, &sm);
    pic.px.assign(n * 4, 0);
    layers_to_rgba(halo, t.outline_color, ink, t.color, pic.px);
    return pic;
}

// Made at a quarter of the frame's resolution but 2.5 frames wide and high once scaled by 4 (1200
// px for a 1920 frame, shown as 4800), so it covers the whole frame wherever in it the centre
// lies. Only alpha is written; the colour stays black.
std::optional<Title_Picture> spotlight(const Title& t, int W, int H) {
    Title_Picture pic;
    pic.w = int(std::ceil(0.625 * W));
    pic.h = int(std::ceil(0.625 * H));
    if (pic.w < 2 || pic.h < 2) return std::nullopt;
    pic.scale = 4;
    pic.pivot = {float(pic.w) / 2, float(pic.h) / 2};
    // `at` is in frame pixels and the size in canvas pixels, hence the factor 4.
    pic.at = {t.pos[0] * float(W) - 4 * float(pic.w) / 2, t.pos[1] * float(H) - 4 * float(pic.h) / 2};
    // Half the area and a quarter of the resolution make the 8. The minimum of 1 keeps the
    // division by the radii sound.
    const float rx = std::max(std::abs(t.area[0]) * float(W) / 8, 1.f);
    const float ry = std::max(std::abs(t.area[1]) * float(H) / 8, 1.f);
    const float f = std::max(0.035f * float(H) / 4, 1.5f);
    const float D = float(int(std::clamp(t.amount, 0.f, 1.f) * 255 + 0.5f));
    pic.px.assign(std::size_t(pic.w) * std::size_t(pic.h) * 4, 0);
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const float dx = (float(x) + 0.5f - float(pic.w) / 2) / rx, dy = (float(y) + 0.5f - float(pic.h) / 2) / ry;
            const float r = std::sqrt(dx * dx + dy * dy);
            // r is 1 on the oval's edge, where k is 0.5; over a band of about f pixels k goes from
            // 0 inside to 1 outside. The smaller radius sets the scale, so the band is wider along
            // the longer axis.
            const float k = std::clamp((r - 1) * std::min(rx, ry) / f + 0.5f, 0.f, 1.f);
            // The smooth step eases both ends of the band. At amount 0.6, D is 153 and the edge
            // itself gets 77.
            pic.px[(std::size_t(y) * std::size_t(pic.w) + std::size_t(x)) * 4 + 3] =
                std::uint8_t(k * k * (3 - 2 * k) * D + 0.5f);
        }
    return pic;
}

std::optional<Title_Picture> colour_area(const Title& t, int W, int H) {
    // Above a quarter of the frame the area is made at a quarter of the resolution and scaled back
    // up. Half by half is exactly 0.25 and stays at full size.
    const int k = std::abs(t.area[0] * t.area[1]) > 0.25f ? 4 : 1;
    Title_Picture pic;
    pic.w = std::max(int(std::ceil(std::abs(t.area[0]) * float(W) / float(k))), 2);
    pic.h = std::max(int(std::ceil(std::abs(t.area[1]) * float(H) / float(k))), 2);
    if (pic.w > 4 * W || pic.h > 4 * H) return std::nullopt;
    pic.scale = float(k);
    pic.pivot = {float(pic.w) / 2, float(pic.h) / 2};
    pic.at = {t.pos[0] * float(W) - float(k * pic.w) / 2, t.pos[1] * float(H) - float(k * pic.h) / 2};
    pic.px.resize(std::size_t(pic.w) * std::size_t(pic.h) * 4);
    const float hw = float(pic.w) / 2, hh = float(pic.h) / 2;
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            float f = 0;
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            // f runs from 0, all `color`, to 1, all `box_color`, taken at pixel centres. Round
            // reaches 1 only at the corners; the middle of a side is at about 0.71.
            switch (t.blend) {
                case videocore::Blend::None: break;
                case videocore::Blend::Across: f = cx / float(pic.w); break;
                case videocore::Blend::Down: f = cy / float(pic.h); break;
                case videocore::Blend::Round:
                    f = std::clamp(std::hypot((cx - hw) / hw, (cy - hh) / hh) / std::numbers::sqrt2_v<float>, 0.f, 1.f);
                    break;
            }
            std::uint8_t* o = &pic.px[(std::size_t(y) * std::size_t(pic.w) + std::size_t(x)) * 4];
            for (int c = 0; c < 4; ++c) o[c] = byte_of(t.color[c] + (t.box_color[c] - t.color[c]) * f);
        }
    return pic;
}

// A rounded corner from the current point to `to` about the rectangle corner `corner`:
// the quadratic as its cubic.
void corner_to(Path& path, Path_Point from, Path_Point corner, Path_Point to) {
    // Each control point lies two thirds of the way from its end to the corner. From (0, 0) about
    // (30, 0) to (30, 30) they are (20, 0) and (30, 10). `from` must be the path's current point,
    // as path_cubic isn't given it.
    const auto two_thirds = [](Path_Point a, Path_Point b) {
        return Path_Point{a[0] + (b[0] - a[0]) * 2 / 3, a[1] + (b[1] - a[1]) * 2 / 3};
    };
    path_cubic(&path, two_thirds(from, corner), two_thirds(to, corner), to);
}

// `o` is the top left of the words' w × h box, and every margin scales with `u`. One closed
// outline runs clockwise from the top left, the tail being part of its bottom edge.
void speech(Path& path, const Title& t, float w, float h, float u, Path_Point o) {
    const float cx = o[0] + w / 2, cy = o[1] + h / 2;
    const float l = o[0] - 0.7f * u, r = o[0] + w + 0.7f * u, tp = o[1] - 0.5f * u, b = o[1] + h + 0.5f * u;
    // At most half the height, so that the corners on one side never overlap.
    const float rho = std::min((b - tp) / 2, 0.8f * u);
    // The tail counts from the centre in half sizes of the bubble, then drops by 1.1 u: {0, 1}
    // puts the tip 1.1 u below the bottom edge. A tip that isn't below that edge gives no tail.
    const float tx = cx + 0.5f * (r - l) * t.tail[0], ty = cy + 0.5f * (b - tp) * t.tail[1] + 1.1f * u;
    const bool tail = ty > b;
    // Keeps the tail's base on the straight part between the corners. In a narrow bubble the two
    // limits can cross, which std::clamp doesn't allow; here the right one wins.
    const float bx = std::min(std::max(tx, l + rho + 0.5f * u), r - rho - 0.5f * u);
    path_move(&path, {l + rho, tp});
    path_line(&path, {r - rho, tp});
    corner_to(path, {r - rho, tp}, {r, tp}, {r, tp + rho});
    path_line(&path, {r, b - rho});
    corner_to(path, {r, b - rho}, {r, b}, {r - rho, b});
    if (tail) {
        path_line(&path, {bx + 0.45f * u, b});
        path_line(&path, {tx, ty});
        path_line(&path, {bx - 0.45f * u, b});
    }
    path_line(&path, {l + rho, b});
    corner_to(path, {l + rho, b}, {l, b}, {l, b - rho});
    path_line(&path, {l, tp + rho});
    corner_to(path, {l, tp + rho}, {l, tp}, {l + rho, tp});
    path_close(&path);
}

void burst(Path& path, const Title& t, float w, float h, float u, Path_Point o) {
    const float cx = o[0] + w / 2, cy = o[1] + h / 2;
    const float Rx = w / 2 + 1.3f * u, Ry = h / 2 + 1.1f * u;
    // Seeded from the title's id, so a title gets the same spikes each time it is drawn. The
    // unsigned arithmetic is meant to wrap.
    std::uint32_t s = std::uint32_t(t.id) * 2654435761u + 12345u;
    for (int i = 0; i < 32; ++i) {
        s = s * 1664525u + 1013904223u;
        // Even points are spikes, from 1.0625 to 1.4375 times the radii by the random byte; odd
        // points are the dips at 0.82.
        const float k = i % 2 == 0 ? (float((s >> 16) & 255) / 255 * 0.3f + 0.85f) * 1.25f : 0.82f;
        const float th = float(i) / 32 * tau;
        const Path_Point p{cx + k * Rx * std::cos(th), cy + k * Ry * std::sin(th)};
        if (i == 0)
            path_move(&path, p);
        else
            path_line(&path, p);
    }
    path_close(&path);
}

}  // namespace

// Puts `over` on `under`, each a coverage mask with its own colour, and writes RGBA whose colour
// isn't multiplied by alpha. `under` must be as long as `over`, and `out` four times that.
void layers_to_rgba(std::span<const std::uint8_t> under, const videocore::Rgba& uc, std::span<const std::uint8_t> over,
                    const videocore::Rgba& oc, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < over.size(); ++i) {
        const float ua = std::clamp(float(under[i]) / 255 * uc[3], 0.f, 1.f);
        const float oa = std::clamp(float(over[i]) / 255 * oc[3], 0.f, 1.f);
        const float a = oa + ua * (1 - oa);
        std::uint8_t* o = &out[i * 4];
        // Clear pixels are settled here, as the colour below is divided by a.
        if (a <= 0) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) o[c] = byte_of((oc[c] * oa + uc[c] * ua * (1 - oa)) / a);
        o[3] = byte_of(a);
    }
}

// Only the stroked marks use `progress`; styles that aren't shapes give no picture.
std::optional<Title_Picture> shape_raster(const Title& t, int W, int H, float progress) {
    if (W < 1 || H < 1) return std::nullopt;
    switch (t.style) {
        case Title_Style::Arrow:
        case Title_Style::Line:
        case Title_Style::Box:
        case Title_Style::Circle: return strokes(t, W, H, progress);
        case Title_Style::Spotlight: return spotlight(t, W, H);
        case Title_Style::Colour: return colour_area(t, W, H);
        default: return std::nullopt;
    }
}

// Speech and burst go into `outline` as one closed line, the thought bubble into `puffs` as
// overlapping ellipses; the other path is left as it was.
void shape_of(Path& outline, Path& puffs, const Title& t, float w, float h, float unit, Path_Point origin) {
    switch (t.shape) {
        case videocore::Title_Shape::Speech: speech(outline, t, w, h, unit, origin); break;
        case videocore::Title_Shape::Burst: burst(outline, t, w, h, unit, origin); break;
        case videocore::Title_Shape::Thought: grow_puffs(puffs, t, w, h, unit, 0, origin); break;
        case videocore::Title_Shape::None: break;
    }
}

// `g` widens every ellipse but moves no centre, so a second call with a larger g gives the same
// cloud with a rim around it.
void grow_puffs(Path& path, const Title& t, float w, float h, float u, float g, Path_Point o) {
    const Path_Point M{o[0] + w / 2, o[1] + h / 2};
    const Path_Point R{w / 2 + 0.9f * u, h / 2 + 0.75f * u};
    path_ellipse(&path, M, {R[0] + g, R[1] + g});
    for (int i = 0; i < 10; ++i) {
        const float th = float(i) / 10 * tau;
        const float r = 0.75f * u + g;
        path_ellipse(&path, {M[0] + R[0] * std::cos(th), M[1] + R[1] * std::sin(th)}, {r, r});
    }
    // T is the tail's tip and S its start near the cloud's lower edge. The two trailing puffs sit
    // at 45% and 85% of the way, the one nearer the tip smaller.
    const Path_Point T{M[0] + R[0] * t.tail[0], M[1] + R[1] * t.tail[1] + 1.2f * u};
    const Path_Point S{M[0] + 0.7f * R[0] * t.tail[0], M[1] + 0.95f * R[1]};
    const Path_Point D{T[0] - S[0], T[1] - S[1]};
    path_ellipse(&path, {S[0] + 0.45f * D[0], S[1] + 0.45f * D[1]}, {0.38f * u + g, 0.38f * u + g});
    path_ellipse(&path, {S[0] + 0.85f * D[0], S[1] + 0.85f * D[1]}, {0.22f * u + g, 0.22f * u + g});
}

}  // namespace veska_clips
