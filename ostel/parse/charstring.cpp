// Type 2 and CFF2 charstrings: runs one glyph program, turning its cubics into quadratic
// pieces of the outline (off-curve controls between on-curve points, as glyf has them).
#include <array>
#include <cmath>

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

namespace {

// Interprets a glyph's charstring and appends its outline as on-curve points and quadratic
// controls. run_cs decodes the bytes: numbers go onto the stack in Cs_State, and operators consume
// them, mostly through draw, flex_ops and moveto, which end in emit_point. Subroutines re-enter
// run_cs with the same state, so stack, current point, hint count and budget carry across calls.
// Cs_Context holds what the font supplies: the subroutines and, for CFF2, the blend weights, which
// vsindex must select before the blends that use them. A false return from an operator gives up
// the whole glyph.
constexpr int max_subr_depth = 10;
// Error falls with the cube of the piece count, so 16 pieces hold the half-unit limit up to an err
// of 0.5 * 4096 = 2048 units. Beyond that the cap wins over the accuracy.
constexpr int max_curve_pieces = 16;
constexpr float max_curve_error = 0.5f;  // font units
// Operators plus points one glyph may cost before it is given up (subroutine loops that
// stay inside the nesting limit can otherwise run for minutes).
constexpr i64 default_budget = 1 << 20;
// Contour ends are stored as 16-bit point indices; with this limit the last index is 65534 and
// fits.
constexpr std::size_t max_points = 65535;

// Charges n steps and reports whether the budget still covers them. The budget is shared by all
// nesting levels and stays negative once overspent.
bool spend(Cs_State& st, i64 n = 1) {
    st.budget -= n;
    return st.budget >= 0;
}

// Truncates toward zero as emit_point does for the stored points, so -3.7 counts as -3, and
// saturates at the 16-bit limits.
void extend_box(Cs_State& st, float x, float y) {
    const i16 bx = sat_trunc<i16>(x), by = sat_trunc<i16>(y);
    if (!st.has_points) {
        // The first point sets both ends of the box; starting from zeros would wrongly pull the
        // origin into it.
        st.x_min = st.x_max = bx, st.y_min = st.y_max = by, st.has_points = true;
    } else {
        st.x_min = std::min(st.x_min, bx), st.x_max = std::max(st.x_max, bx);
        st.y_min = std::min(st.y_min, by), st.y_max = std::max(st.y_max, by);
    }
}

// Control points stay out of the box; the curves' own extremes go in (see quadratic_extremes).
bool emit_point(Cs_State& st, float x, float y, bool on_curve = true) {
    Outline& o = *st.outline;
    if (o.points.size() >= max_points || !spend(st)) return false;
    if (!try_push(o.points, Outline_Point{sat_trunc<i32>(x), sat_trunc<i32>(y), on_curve})) return false;
    if (on_curve) extend_box(st, x, y);
    return true;
}

bool close_contour(Cs_State& st) {
    // Records the index of the contour's last point: a contour starting at 0 with 5 points ends at
    // 4. Without an open contour nothing is recorded, so the first moveto and a second close add
    // no entry.
    if (st.contour_open && i64(st.outline->points.size()) > st.contour_start)
        if (!try_push(st.outline->contour_ends, u16(st.outline->points.size() - 1))) return false;
    st.contour_open = false;
    return true;
}

struct Pt {
    float x, y;
};

// A cubic as quadratic pieces over equal parameter steps, each through the cubic's points
// and tangents at its ends. One such piece strays at most sqrt(3) / 36 of the cubic's third
// difference |p3 - 3 p2 + 3 p1 - p0|, which n pieces divide by n^3: enough pieces keep
// every one within half a unit. The rasteriser flattens the quadratics at its own size.
// Where the quadratic from a through control c to b turns back on either axis.
void quadratic_extremes(Cs_State& st, float ax, float ay, float cx, float cy, float bx, float by) {
    // Each axis has a turning point where the derivative is zero, at t = (a - c) / (a - 2c + b).
    // For a = 0, c = 10, b = 0 that is 10 / 20 = 0.5 in size and sign, and the curve reaches 5
    // there, so the box gets 5 and not the control's 10.
    for (const auto [a, c, b] : {std::array<float, 3>{ax, cx, bx}, std::array<float, 3>{ay, cy, by}}) {
        const float d = a - 2 * c + b;
        // A zero d means the axis moves at constant speed and has no turning point. The range test
        // after the division also drops t at the ends, which emit_point has already put in the
        // box, and NaN.
        if (d == 0) continue;
        const float t = (a - c) / d;
        if (!(t > 0 && t < 1)) continue;
        const float u = 1 - t;
        extend_box(st, u * u * ax + 2 * u * t * cx + t * t * bx, u * u * ay + 2 * u * t * cy + t * t * by);
    }
}

// Appends the curve from p0 to p3 without p0 itself, which is the current point and already in the
// outline.
bool cubic_to_quadratics(Cs_State& st, Pt p0, Pt p1, Pt p2, Pt p3) {
    const float tx = p3.x - 3 * p2.x + 3 * p1.x - p0.x, ty = p3.y - 3 * p2.y + 3 * p1.y - p0.y;
    const float err = 0.048112522f * std::sqrt(tx * tx + ty * ty);
    // With overflowing or NaN coordinates no piece count can be worked out, so the curve is
    // reduced to its end point.
    if (!std::isfinite(err)) return emit_point(st, p3.x, p3.y);
    // Takes the smallest n with err <= 0.5 * n^3. A third difference of 100 units gives err of
    // about 4.81: two pieces allow 4, three allow 13.5, so it is cut in three.
    int n = 1;
    while (n < max_curve_pieces && err > max_curve_error * float(n * n * n)) ++n;
    // The cubic's tangent (derivative) at t.
    auto tangent = [&](float t) {
        const float u = 1 - t, a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
        return Pt{a * (p1.x - p0.x) + b * (p2.x - p1.x) + c * (p3.x - p2.x),
                  a * (p1.y - p0.y) + b * (p2.y - p1.y) + c * (p3.y - p2.y)};
    };
    auto point = [&](float t) {
        const float u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        return Pt{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
    };
    const float h = 1.0f / float(n);
    Pt a = p0, da = tangent(0);
    for (int i = 1; i <= n; ++i) {
        const float t = float(i) * h;
        // The last piece ends at p3 itself, not at a computed point, so rounding can't shift where
        // the next segment starts. Neighbouring pieces use the same tangent at their joint, which
        // keeps it smooth.
        const Pt b = i == n ? p3 : point(t), db = tangent(t);
        // The piece's cubic controls are a + h/3 da and b - h/3 db; the quadratic between
        // them is (3 (c1 + c2) - a - b) / 4.
        const Pt c{(a.x + b.x) * 0.5f + h * (da.x - db.x) * 0.25f, (a.y + b.y) * 0.5f + h * (da.y - db.y) * 0.25f};
        // Each piece adds two points, its control off the curve and its end on it, so a curve
        // costs 2n points of the limit and the budget.
        if (!emit_point(st, c.x, c.y, false) || !emit_point(st, b.x, b.y)) return false;
        quadratic_extremes(st, a.x, a.y, c.x, c.y, b.x, b.y);
        a = b, da = db;
    }
    return true;
}

bool line(Cs_State& st, float dx, float dy) {
    // The current point stays a float and only the emitted copy is truncated. Two steps of 0.5
    // from 0 therefore give 0 and then 1; adding to truncated values would lose both.
    st.x += dx, st.y += dy;
    return emit_point(st, st.x, st.y);
}

bool curve(Cs_State& st, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    // Each pair of deltas is relative to the point before it, not to the start of the curve.
    const Pt p0{st.x, st.y}, p1{p0.x + dx1, p0.y + dy1}, p2{p1.x + dx2, p1.y + dy2}, p3{p2.x + dx3, p2.y + dy3};
    st.x = p3.x, st.y = p3.y;
    return cubic_to_quadratics(st, p0, p1, p2, p3);
}

bool moveto(Cs_State& st, float dx, float dy) {
    // Must come first: close_contour compares the point count with the old contour_start, which is
    // overwritten below.
    if (!close_contour(st)) return false;
    st.x += dx, st.y += dy;
    st.contour_open = true;
    // Taken before the point is emitted, so that the contour includes its starting point.
    st.contour_start = i64(st.outline->points.size());
    st.stack_len = 0;
    return emit_point(st, st.x, st.y);
}

bool push(Cs_State& st, float v) {
    // run_cs ignores the result of push, so the overflow flag is what stops the program, at its
    // next byte.
    if (st.stack_len >= cs_max_stack) {
        st.overflow = true;
        return false;
    }
    st.stack[st.stack_len++] = v;
    return true;
}

// The drawing operators, arguments from the bottom of the stack.
bool draw(Cs_State& st, int op) {
    // Each case tests that a full group of arguments is there before using it; a leftover part of
    // a group is ignored. Whatever was drawn, the stack is empty afterwards.
    const float* s = st.stack;
    const i64 n = st.stack_len;
    bool ok = true;
    switch (op) {
        case 5:  // rlineto
            for (i64 i = 0; ok && i + 2 <= n; i += 2) ok = line(st, s[i], s[i + 1]);
            break;
        case 6:
        case 7: {  // hlineto, vlineto
            bool horizontal = op == 6;
            // Each argument is one line, and the direction switches after each.
            for (i64 i = 0; ok && i < n; ++i, horizontal = !horizontal)
                ok = horizontal ? line(st, s[i], 0) : line(st, 0, s[i]);
            break;
        }
        case 8:  // rrcurveto
            for (i64 i = 0; ok && i + 6 <= n; i += 6) ok = curve(st, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            break;
        case 24:  // rcurveline
            if (n >= 8) {
                i64 i = 0;
                // Curves are taken as long as two arguments remain for the closing line. With n =
                // 14, that is curves at 0 and 6 and a line from 12.
                for (; ok && i + 6 <= n && n - (i + 6) >= 2; i += 6)
                    ok = curve(st, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                if (ok && n - i == 2) ok = line(st, s[i], s[i + 1]);
            } else if (n == 2) {
                ok = line(st, s[0], s[1]);
            }
            break;
        case 25:  // rlinecurve
            if (n >= 8) {
                i64 i = 0;
                // The reverse of the case above: lines are taken while six arguments remain for
                // the curve. With n = 10, that is lines at 0 and 2 and a curve from 4.
                for (; ok && i + 2 <= n && n - (i + 2) >= 6; i += 2) ok = line(st, s[i], s[i + 1]);
                if (ok && n - i == 6) ok = curve(st, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            } else if (n == 6) {
                ok = curve(st, s[0], s[1], s[2], s[3], s[4], s[5]);
            }
            break;
        case 26: {  // vvcurveto
            i64 i = 0;
            float d1 = 0;
            // An odd count means an extra first argument, the sideways move of the first control.
            // It applies to the first curve only, so the loop resets d1 to 0 after it.
            if (n % 2 == 1) d1 = s[0], i = 1;
            for (; ok && i + 4 <= n; i += 4, d1 = 0) ok = curve(st, d1, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
            break;
        }
        case 27: {  // hhcurveto
            i64 i = 0;
            float d1 = 0;
            if (n % 2 == 1) d1 = s[0], i = 1;
            for (; ok && i + 4 <= n; i += 4, d1 = 0) ok = curve(st, s[i], d1, s[i + 1], s[i + 2], s[i + 3], 0);
            break;
        }
        case 30:
        case 31: {  // vhcurveto, hvcurveto
            bool vertical = op == 30;
            for (i64 i = 0; ok && i + 4 <= n; i += 4, vertical = !vertical) {
                // These curves start along one axis and end along the other, swapping for the
                // next. Only when exactly one argument is left over is the final tangent slanted:
                // with n = 9, the second curve takes s[8].
                const float last = (n - (i + 4) == 1) ? s[i + 4] : 0;
                ok = vertical ? curve(st, 0, s[i], s[i + 1], s[i + 2], s[i + 3], last)
                              : curve(st, s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
            }
            break;
        }
    }
    st.stack_len = 0;
    return ok;
}

// Draws a flex as two ordinary curves, however shallow it is; the depth argument of flex, s[12],
// is not used. Codes without a case only clear the stack.
bool flex_ops(Cs_State& st, int op) {
    const float* s = st.stack;
    const i64 n = st.stack_len;
    bool ok = true;
    switch (op) {
        case 34:  // hflex
            // The second curve moves by -s[2], undoing the first one's vertical move, so the flex
            // ends at the height where it began.
            if (n >= 7) ok = curve(st, s[0], 0, s[1], s[2], s[3], 0) && curve(st, s[4], 0, s[5], -s[2], s[6], 0);
            break;
        case 35:  // flex
            if (n >= 13)
                ok = curve(st, s[0], s[1], s[2], s[3], s[4], s[5]) && curve(st, s[6], s[7], s[8], s[9], s[10], s[11]);
            break;
        case 36:  // hflex1
            if (n >= 9) {
                const float y0 = st.y;
                ok = curve(st, s[0], s[1], s[2], s[3], s[4], 0);
                // By now st.y is the joint of the two curves. The last vertical move is whatever
                // leads from there, after s[7], back to the starting height y0.
                if (ok) ok = curve(st, s[5], 0, s[6], s[7], s[8], y0 - (st.y + s[7]));
            }
            break;
        case 37:  // flex1
            if (n >= 11) {
                const float x0 = st.x, y0 = st.y;
                float dx = 0, dy = 0;
                // The sum of the first five moves tells which way the flex runs. The single last
                // argument moves along the longer axis, and the other axis returns to its start:
                // with dx = 50 and dy = 3, s[10] is horizontal and the end lies at y0.
                for (int i = 0; i < 10; i += 2) dx += s[i], dy += s[i + 1];
                ok = curve(st, s[0], s[1], s[2], s[3], s[4], s[5]);
                if (ok) {
                    const float px = st.x + s[6] + s[8], py = st.y + s[7] + s[9];
                    float lx, ly;
                    if (std::fabs(dx) > std::fabs(dy))
                        lx = s[10], ly = y0 - py;
                    else
                        lx = x0 - px, ly = s[10];
                    ok = curve(st, s[6], s[7], s[8], s[9], lx, ly);
                }
            }
            break;
    }
    st.stack_len = 0;
    return ok;
}

// Replaces n default values and their deltas with n blended values. The stack holds the n
// defaults, then k deltas for each, then n itself. For n = 2 and k = 2 that is v0 v1 a0 a1 b0 b1
// 2, where v0 gains a0 * s0 + a1 * s1 and two values remain.
bool blend(Cs_Context& ctx, Cs_State& st) {
    if (st.stack_len < 1) return false;
    const i64 n = sat_trunc<i64>(st.stack[--st.stack_len]);
    const i64 k = ctx.num_regions;
    if (n < 0 || k < 0) return false;
    // Testing n against the stack first keeps the product small, as n can be a huge number here.
    if (n > st.stack_len || (k > 0 && n * (k + 1) > st.stack_len)) return false;
    const i64 base = st.stack_len - n * (k + 1);
    // When blending is off or there are too few weights, the deltas are still removed and the
    // defaults stay as they are.
    const bool apply = ctx.blend_active && ctx.scalars && i64(ctx.scalars->size()) >= k && n > 0;
    for (i64 i = 0; apply && i < n; ++i) {
        float v = st.stack[base + i];
        for (i64 j = 0; j < k; ++j) v += st.stack[base + n + i * k + j] * (*ctx.scalars)[j];
        st.stack[base + i] = v;
    }
    st.stack_len = base + n;
    return spend(st, n * (k + 1));
}

bool call_subr(Cs_Context& ctx, Cs_State& st, bool global, int depth) {
    if (st.stack_len < 1) return false;
    const Cff_Index* idx = global ? ctx.global_subrs : ctx.local_subrs;
    const i64 bias = global ? ctx.global_subr_bias : ctx.local_subr_bias;
    // Subroutine numbers are stored with the bias subtracted, so that small one-byte numbers reach
    // more of them. With 100 subroutines the bias is 107 and an operand of -107 calls number 0.
    const i64 i = sat_trunc<i64>(st.stack[--st.stack_len]) + bias;
    if (!idx || i < 0 || i >= idx->count) return false;
    auto body = cff_index_get(*idx, i);
    if (!body) return false;
    return run_cs(ctx, st, *body, depth + 1);
}

}  // namespace

bool run_cs(Cs_Context& ctx, Cs_State& st, Bytes cs, int depth) {
    if (depth > max_subr_depth || !st.outline) return false;
    // A budget of 0 at the outermost level stands for the default; a caller may set its own.
    // Nested calls must not refill it, or loops of subroutines would never run out.
    if (depth == 0 && st.budget == 0) st.budget = default_budget;
    std::size_t p = 0;
    while (p < cs.size()) {
        if (st.overflow || !spend(st)) return false;
        const u8 b = cs[p];
        if (b >= 32 && b <= 246) {
            push(st, float(i32(b) - 139)), ++p;
            continue;
        }
        if (b >= 247 && b <= 254) {
            if (p + 1 >= cs.size()) return false;
            const i32 b1 = cs[p + 1];
            // The same number encoding as in walk_dict, so 247, 0 is 108 and 251, 0 is -108.
            push(st, float(b <= 250 ? (i32(b) - 247) * 256 + b1 + 108 : -(i32(b) - 251) * 256 - b1 - 108));
            p += 2;
            continue;
        }
        if (b == 28) {
            if (!fits(cs, p + 1, 2)) return false;
            push(st, float(ati16(cs, p + 1))), p += 3;
            continue;
        }
        if (b == 255) {
            if (!fits(cs, p + 1, 4)) return false;
            // A 16.16 fixed-point number: the bytes 00 01 80 00 are 98304 / 65536 = 1.5.
            push(st, float(i32(at32(cs, p + 1))) / 65536.0f), p += 5;
            continue;
        }
        ++p;
        switch (b) {
            case 1:
            case 3:
            case 18:
            case 23:
                // Hints aren't applied, but each pair of arguments is one stem and must be counted
                // to size the masks below. An extra width argument falls out in the division: 5 /
                // 2 gives 2 stems.
                st.width_seen = true;
                st.stem_count += st.stack_len / 2;
                st.stack_len = 0;
                break;
            case 19:
            case 20: {
                st.width_seen = true;
                // Arguments still on the stack are stems whose operator was left out, and must be
                // counted before the mask size is worked out.
                st.stem_count += st.stack_len / 2;
                st.stack_len = 0;
                // One bit per stem, rounded up to whole bytes: 8 stems take 1 byte, 9 take 2. The
                // mask lies inside the program, and a wrong size would make its bytes run as
                // operators.
                const u64 mask = (u64(st.stem_count) + 7) / 8;
                if (mask > cs.size() - p) return false;
                p += mask;
                break;
            }
            case 21:
                st.width_seen = true;
                if (st.stack_len < 2) return false;
                // Reads from the top of the stack, so a glyph width placed below the arguments is
                // passed over. The one-argument moves do the same.
                if (!moveto(st, st.stack[st.stack_len - 2], st.stack[st.stack_len - 1])) return false;
                break;
            case 22:
            case 4: {
                st.width_seen = true;
                if (st.stack_len < 1) return false;
                const float d = st.stack[st.stack_len - 1];
                if (!(b == 22 ? moveto(st, d, 0) : moveto(st, 0, d))) return false;
                break;
            }
            case 5:
            case 6:
            case 7:
            case 8:
            case 24:
            case 25:
            case 26:
            case 27:
            case 30:
            case 31:
                if (!draw(st, b)) return false;
                break;
            case 10:
            case 29:
                if (!call_subr(ctx, st, b == 29, depth)) return false;
                break;
            // Ends this level only; the caller carries on after its call with the stack as the
            // subroutine left it.
            case 11: return true;
            case 14:
                if (!close_contour(st)) return false;
                st.stack_len = 0;
                return true;
            case 15: {
                if (!ctx.is_cff2 || st.stack_len < 1) return false;
                ctx.vsindex = sat_trunc<i64>(st.stack[--st.stack_len]);
                // A number outside the list leaves the region count as it was.
                if (ctx.vsindex >= 0 && u64(ctx.vsindex) < ctx.region_counts.size())
                    ctx.num_regions = ctx.region_counts[ctx.vsindex];
                // The weights belong to the chosen data block, so they are recomputed now, before
                // a later blend uses them.
                if (ctx.blend_active && ctx.cff2 && ctx.scalars)
                    cff2_compute_scalars(*ctx.cff2, ctx.vsindex, ctx.coords, *ctx.scalars);
                break;
            }
            case 16:
                // Unlike the drawing operators, blend leaves its results on the stack as arguments
                // for the operator that follows.
                if (!ctx.is_cff2 || !blend(ctx, st)) return false;
                break;
            case 12: {
                if (p >= cs.size()) return false;
                const u8 e = cs[p++];
                if (!flex_ops(st, e)) return false;
                break;
            }
            // These codes are passed over with the stack untouched, whereas the other unknown ones
            // below clear it.
            case 0:
            case 2:
            case 9:
            case 13:
            case 17: break;
            default: st.stack_len = 0; break;
        }
    }
    // Running off the end counts as a normal return, since CFF2 programs have no return or endchar
    // operator.
    return true;
}

}  // namespace ostel::parse
