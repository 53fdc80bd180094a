/*
 * Turns an effect's progress into the box and opacity of a window's snapshot. `standin_at` serves
 * the motions between two boxes, `open_at` the opening effects around one box, and the morph
 * functions the change from an old box to a new one. Each result depends on the arguments alone,
 * so progress may jump or be asked for twice. Curves that overshoot do so on purpose, and their
 * coefficients are chosen so that they start at 0 and end at 1.
 */
#include "comp/effects/motion.hpp"

#include "comp/effects/anim_time.hpp"
#include "comp/effects/shards.hpp"
#include "comp/effects/shader_fx.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

namespace {

double in_out_cubic(double u) {
    return u < 0.5 ? 4 * u * u * u : 1 - std::pow(-2 * u + 2, 3) / 2;
}

// `k` is not clamped: values above 1 carry the box past the target.
Fbox lerp_box(const Fbox& f, const Fbox& t, double k) {
    return {lerp(f.x, t.x, k), lerp(f.y, t.y, k), lerp(f.w, t.w, k), lerp(f.h, t.h, k)};
}
Fbox centred(double cx, double cy, double w, double h) {
    return {cx - w / 2, cy - h / 2, w, h};
}

}  // namespace

Motion_Sample standin_at(const Motion& m, double p) {
    // A progress that is not finite counts as finished.
    p = std::clamp(std::isfinite(p) ? p : 1.0, 0.0, 1.0);
    double ap = p;
    // Minimizing holds the first opacity until 0.6 and is halfway to the second at 0.8; restoring
    // is done fading at 0.4.
    if (m.job == Si_Minimize)
        ap = p < 0.6 ? 0 : (p - 0.6) / 0.4;
    else if (m.job == Si_Restore)
        ap = std::min(1.0, p / 0.4);
    Motion_Sample s;
    s.alpha = m.a0 + (m.a1 - m.a0) * ap;
    Fbox F = m.from, T = m.to;
    // Swapping both the ends and the time still leads from `from` to `to`, but retraces the curve
    // of the opposite trip. `ap` was taken before, so the plain fade runs forwards.
    if (m.backwards) {
        p = 1 - p;
        std::swap(F, T);
    }
    // Fast start, soft landing: halfway through, e is already 0.875.
    const double e = 1 - std::pow(1 - p, 3);
    const double fcx = F.x + F.w / 2, fcy = F.y + F.h / 2, tcx = T.x + T.w / 2, tcy = T.y + T.h / 2;
    switch (m.motion) {
        case Mot_Fall: {
            const double w = lerp(F.w, T.w, e), h = lerp(F.h, T.h, e);
            s.box = centred(lerp(fcx, tcx, e), fcy + (tcy - fcy) * p * p, w, h);
            // The fade ends at 0 whatever `a1` says.
            s.alpha = p < 0.4 ? m.a0 : m.a0 * (1 - (p - 0.4) / 0.6);
            break;
        }
        case Mot_Popout:
            s.box = lerp_box(F, T, e);
            s.alpha = m.a0 * (1 - p) * (1 - p);
            break;
        case Mot_Fall_Bar: {
            // The size lags behind the movement: at p = 0.5 it has made an eighth of its change,
            // the centre a quarter of its way down and half of its way across.
            const double k = p * p * p;
            s.box =
                centred(lerp(fcx, tcx, in_out_cubic(p)), lerp(fcy, tcy, p * p), lerp(F.w, T.w, k), lerp(F.h, T.h, k));
            break;
        }
        case Mot_Squeeze: {
            Fbox B;
            // First the window narrows at full height while moving a quarter of the way across,
            // then it travels to the target. From 1000 px to a 48 px icon the waist is 120 px; a
            // target wider than 12% sets the waist itself.
            B.w = std::max(0.12 * F.w, T.w);
            B.h = F.h;
            B.y = F.y;
            B.x = fcx + (tcx - fcx) / 4 - B.w / 2;
            s.box = p < 0.45 ? lerp_box(F, B, in_out_cubic(p / 0.45)) : lerp_box(B, T, in_out_cubic((p - 0.45) / 0.55));
            break;
        }
        case Mot_Spring: {
            // Only the size overshoots, by about 9% of its change near p = 0.59; the centre
            // follows e.
            const double q = p - 1, k = 1 + 2.6 * q * q * q + 1.6 * q * q;
            s.box = centred(lerp(fcx, tcx, e), lerp(fcy, tcy, e), lerp(F.w, T.w, k), lerp(F.h, T.h, k));
            break;
        }
        case Mot_Ws_Out: {
            // The target box plays no part here.
            const double k = m.sink ? 1 - 0.06 * e : 1;
            s.box = centred(fcx, fcy, F.w * k, F.h * k);
            s.alpha = (1 - e) * m.a0;
            break;
        }
        case Mot_Ws_In: {
            const double k = ease_land(p, m.feel);
            s.box = lerp_box(F, T, k);
            s.alpha = e;
            break;
        }
        default: {
            const double k = m.job == Si_Close ? (m.feel == Feel_Snappy ? 1 - std::pow(1 - p, 5) : e) : in_out_cubic(p);
            s.box = lerp_box(F, T, k);
            break;
        }
    }
    s.alpha = std::clamp(std::isfinite(s.alpha) ? s.alpha : 1.0, 0.0, 1.0);
    return s;
}

bool open_on_snapshot(int fx) {
    return fx == Open_Zoom || fx == Open_Pop || fx == Open_Slide || fx == Open_Unfold ||
           plays_in_shards(fx_shader_kind(fx));
}

int open_base_ms(int fx) {
    if (fx_shader_kind(fx)) return fx_shader_ms(fx);
    return fx == Open_Pop ? 300 : fx == Open_Slide ? 260 : fx == Open_Unfold ? 320 : 210;
}

Motion_Sample open_at(int fx, const Fbox& box, double p, int feel) {
    p = std::clamp(p, 0.0, 1.0);
    const double q = p - 1;
    const double cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    Motion_Sample m;
    m.box = box;
    if (fx_shader_kind(fx)) {
        // The shards of a breaking kind move by themselves, inside the window's box.
    } else if (fx == Open_Slide) {
        // Starts 56 px below its place and rises.
        m.box.y += (1 - ease_land(p, feel)) * 56;
        m.alpha = std::min(1.0, p / 0.6);
    } else if (fx == Open_Unfold) {
        const double u = feel == Feel_Snappy ? 1 - std::pow(1 - p, 5) : 1 + 2.3 * q * q * q + 1.3 * q * q;
        // Starts as a strip of 3% of the height, so the box never begins empty.
        const double s = 0.03 + 0.97 * u;
        m.box = centred(cx, cy, box.w, box.h * s);
        m.alpha = std::min(1.0, 4 * p);
    } else if (fx == Open_Pop) {
        // a has to exceed b by exactly 1, or the size would not start at half. The livelier pair
        // peaks near 1.1 times the window.
        const double a = feel == Feel_Snappy ? 2.4 : 3.6, b = feel == Feel_Snappy ? 1.4 : 2.6;
        const double s = 0.5 + 0.5 * (1 + a * q * q * q + b * q * q);
        m.box = centred(cx, cy, box.w * s, box.h * s);
        m.alpha = std::min(1.0, p / 0.35);
    } else {
        const double s = 0.9 + 0.1 * ease_land(p, feel);
        m.box = centred(cx, cy, box.w * s, box.h * s);
        m.alpha = std::min(1.0, p / 0.7);
    }
    return m;
}

int morph_base_ms(int fx) {
    return fx == Morph_Jelly ? 560 : fx == Morph_Bounce ? 360 : 230;
}

double morph_show_point(int fx) {
    return fx == Morph_Jelly || fx == Morph_Bounce ? 0.85 : 0.6;
}

Fbox morph_box(int fx, const Fbox& from, const Fbox& to, double d, int feel) {
    d = std::clamp(std::isfinite(d) ? d : 1.0, 0.0, 1.0);
    if (fx == Morph_Jelly) {
        // Each of centre, width and height rings at its own pace, settling by d⁴.
        const double w = d * d * d * d;
        // The cosine swings around the target while the exponential damps it. Blending by w makes
        // the result exactly 1 at d = 1, wherever the swing stands then.
        const auto ring = [&](double freq, double decay) {
            return (1 - std::cos(freq * d) * std::exp(-decay * d)) * (1 - w) + w;
        };
        const double kc = ring(9, 6), kw = ring(12, 6.5), kh = ring(7.5, 5.5);
        const double fcx = from.x + from.w / 2, fcy = from.y + from.h / 2;
        const double tcx = to.x + to.w / 2, tcy = to.y + to.h / 2;
        return centred(lerp(fcx, tcx, kc), lerp(fcy, tcy, kc), lerp(from.w, to.w, kw), lerp(from.h, to.h, kh));
    }
    if (fx == Morph_Bounce) {
        const double q = d - 1;
        // Passes the target by about 7% of the way before settling.
        return lerp_box(from, to, 1 + 2.4 * q * q * q + 1.4 * q * q);
    }
    return lerp_box(from, to, ease_land(d, feel));
}

double morph_alpha(double p, double shown_at) {
    if (shown_at < 0) return 1;
    // Shown at 0.85, the fade has 0.4 left and stands at 0.5 when p is 1.05. Shown at 1.25 or
    // later, there is no room and the snapshot is gone at once.
    const double room = 1.25 - shown_at;
    return room > 0 ? std::clamp(1 - (p - shown_at) / room, 0.0, 1.0) : 0;
}

bool morph_over(double p, double shown_at) {
    return p >= (shown_at < 0 ? 1 : 1.25);
}

Show_Scale show_scale(const Fbox& box, int win_w, int win_h) {
    Show_Scale k;
    if (win_w > 0) k.kx = std::max(0.01, box.w / win_w);
    if (win_h > 0) k.ky = std::max(0.01, box.h / win_h);
    return k;
}

Fbox bar_spot(int w, int h, const Fbox* icon, double px, double py) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (icon && icon->w > 0 && icon->h > 0) {
        // The smaller factor keeps the proportions and fits the window inside the icon.
        const double k = std::min(icon->w / w, icon->h / h);
        return centred(icon->x + icon->w / 2, icon->y + icon->h / 2, w * k, h * k);
    }
    // The longer side becomes 56 px: 1600 × 900 turns into 56 × 31.5.
    const double s = 56.0 / std::max(w, h);
    return centred(px, py, w * s, h * s);
}

}  // namespace comp
