// The paths a window's snapshot travels along between two boxes, as plain data.
#pragma once

#include <cstdint>

namespace comp {

enum Standin_Job : std::uint8_t { Si_Close, Si_Minimize, Si_Restore, Si_Open, Si_Morph, Si_Workspace, Si_Wobble };
enum Standin_Motion : std::uint8_t {
    Mot_Plain,
    Mot_Fall,
    Mot_Popout,
    Mot_Fall_Bar,
    Mot_Squeeze,
    Mot_Spring,
    Mot_Ws_Out,
    Mot_Ws_In
};

struct Fbox {
    double x = 0, y = 0, w = 0, h = 0;
};

// The way from a to b at t (0 at a, 1 at b).
inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
// The box made k times as large about its centre.
inline Fbox scaled_about_centre(const Fbox& b, double k) {
    return {b.x + b.w * (1 - k) / 2, b.y + b.h * (1 - k) / 2, b.w * k, b.h * k};
}

struct Motion {
    Standin_Job job = Si_Close;
    Standin_Motion motion = Mot_Plain;
    bool backwards = false, sink = false;
    int feel = 0;
    Fbox from, to;
    double a0 = 1, a1 = 1;
};
struct Motion_Sample {
    Fbox box;
    double alpha = 1;
};
// The box and opacity at progress p (clamped to 0…1); the opacity is clamped to 0…1.
Motion_Sample standin_at(const Motion& m, double p);

// The open effects that play on a snapshot (`anim_open` values): zoom, pop, slide and
// unfold, and the kinds that bring the window together from parts (materialise, glitch),
// which stand at the window's box. The others (the fade, and the other shader kinds,
// which play the fade) fade the window itself.
enum Open_Effect : std::uint8_t { Open_Zoom = 3, Open_Pop = 6, Open_Slide = 7, Open_Unfold = 8 };
bool open_on_snapshot(int fx);
// Base duration of an open effect: the shader time for the shader kinds, 300 pop, 260
// slide, 320 unfold, 210 the rest.
int open_base_ms(int fx);
// Where an opening window's snapshot shows at progress p (clamped at 0) of its effect,
// for the window's box `box`; past 1 it rests at the box, fully opaque.
Motion_Sample open_at(int fx, const Fbox& box, double p, int feel);

// Maximize, unmaximize and snap morph from the old box to the new one (`anim_maximize`
// values): eased, bouncing past the target, or wobbling like jelly.
enum Morph_Effect : std::uint8_t { Morph_Ease = 4, Morph_Bounce = 14, Morph_Jelly = 15 };
// Base duration: 560 jelly, 360 bounce, 230 the plain morph.
int morph_base_ms(int fx);
// The progress from which the real window may show once its client drew the new size:
// 0.85 for bounce and jelly, 0.6 otherwise.
double morph_show_point(int fx);
// The snapshot's box at progress d (clamped to 0…1) from `from` to `to`.
Fbox morph_box(int fx, const Fbox& from, const Fbox& to, double d, int feel);
// The snapshot's opacity at progress p: 1 until the window shows at `shown_at` (negative:
// not yet), then down to 0 at 1.25, where a shown morph ends (an unshown one at 1).
double morph_alpha(double p, double shown_at);
bool morph_over(double p, double shown_at);

// Scale of a snapshot drawn into `box` from a window of win_w × win_h: at least 0.01 each
// way (1 when the window has no size).
struct Show_Scale {
    double kx = 1, ky = 1;
};
Show_Scale show_scale(const Fbox& box, int win_w, int win_h);

// The spot a window of w × h shrinks into when minimised: inside the task bar's icon
// when there is one, else 56 pixels across centred on `point`.
Fbox bar_spot(int w, int h, const Fbox* icon, double px, double py);

}  // namespace comp
