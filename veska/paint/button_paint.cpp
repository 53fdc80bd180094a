// What a button's extras add over its content: the badge at the top-right corner of its
// picture and the progress indicator, a bar along the bottom or a ring around its picture.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "veska/paint/button_paint.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Appends draw commands for a button's edge marks, badge and progress to a layer. Each painter
// looks up the node's record in a table on the tree, returns if there is none, and moves its
// animations on before deciding whether anything is visible, so a part that was switched off can
// still shrink or fade away over later paints. The marks also keep the two ends of their colour
// fade in `mark_paints`. Badge and progress sit against the picture child when there is one, else
// against the button. Badge text is measured by the text engine, or estimated when the engine is
// not ready.
Vec2 text_size(Tree& t, std::string_view s, const Text_Look& tl, Family_Id family) {
    if (t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text) && t.text_ops->measure)
        return t.text_ops->measure(t.text, s, tl.weight, false, family, true, tl.size, 0);
    // Counts code points by skipping UTF-8 continuation bytes, so a two-byte letter counts once.
    // "12" at size 10 is then estimated as 12 wide and 12.5 high.
    std::size_t points = 0;
    for (unsigned char c : s) points += (c & 0xC0) != 0x80;
    return {float(points) * 0.6f * tl.size, tl.size * 1.25f};
}

// The child that carries the button's picture: its image, icon or desktop icon.
const Node_Data* picture_child(const Tree& t, const Node_Data& d) {
    // The first child in order with one of the three keys wins.
    for (Node c = d.first; const Node_Data* cd = node_get(t, c); c = cd->next)
        if (cd->key == button_key_image || cd->key == button_key_icon || cd->key == button_key_theme_icon) return cd;
    return nullptr;
}

}  // namespace

// Length and colour run as separate animations. `Mark_Color` goes from 0 to 1 and blends `mp.from`
// into `mp.to`.
void paint_button_mark(Tree& t, Node n, Node_Data& d, Layer& out, float opacity, bool dim) {
    const Button_Opts* bo = t.button_opts.find(n);
    if (!bo) return;
    const Button_Mark& m = bo->mark;
    // A button whose mark was taken away has a default mark but still a paint record, so it goes
    // on and its length can shrink to nothing.
    if (m == Button_Mark{} && !t.mark_paints.contains(n)) return;  // never had a mark
    const Theme& th = t.theme;
    float dur = th.motion.reduce ? 0 : th.motion.fast;
    Color colour = m.color == Color{} ? d.style.fg : m.color;
    // Creates the record on first use, with `painted` still unset, which leads into the branch
    // below.
    Button_Mark_Paint& mp = t.mark_paints[n];
    if (!mp.painted) {
        // The first paint shows the mark at once: its length and colour are taken as they are.
        mp = {colour, colour, true};
        anim_target(t, n, Anim_Prop::Mark_Color, Easing::Ease_Out, 1, 0);
    } else if (colour != mp.to) {
        // A colour change in mid-fade starts from the colour now on screen, so there is no jump.
        // It must be worked out before `from` and `to` are overwritten: a channel going from 0 to
        // 1 at k 0.25 restarts from 0.25.
        float k = anim_value(t, n, Anim_Prop::Mark_Color);
        Color now{};
        for (std::size_t i = 0; i < 4; ++i) now[i] = mp.from[i] + (mp.to[i] - mp.from[i]) * k;
        mp.from = now;
        mp.to = colour;
        anim_restart(t, n, Anim_Prop::Mark_Color, Easing::Ease_Out, 0, 1, dur);
    }
    // Runs before the early return below, so the length keeps animating while the mark is too
    // short to draw.
    float length = anim_target(t, n, Anim_Prop::Mark_Length, Easing::Ease_Out, m.length, dur);
    if (length < 0.5f) return;
    // Read again because the fade may just have been restarted above; the older value would show
    // the new colour for one paint.
    float k = anim_value(t, n, Anim_Prop::Mark_Color);
    Color c = mp.to;
    if (k < 1)
        for (std::size_t i = 0; i < 4; ++i) c[i] = mp.from[i] + (mp.to[i] - mp.from[i]) * k;
    c = times_alpha(c, opacity * (dim ? th.state.disabled_alpha : 1));

    const float tk = m.thickness > 0 ? m.thickness : button_look(th).mark_thickness;
    const float gap = std::max(tk, 2.0f);
    const Rect a = d.abs;
    const bool across = m.side == platform::Edge::Top || m.side == platform::Edge::Bottom;
    const float edge = across ? a.w : a.h;
    const std::int64_t count = m.count >= 2 ? m.count : 1;
    const float n_f = float(count), gaps = count >= 2 ? gap * (n_f - 1) : 0;
    // The marks and their gaps share the length. Length 36 on an edge of 100 with 3 marks and
    // thickness 3 gives gaps of 6 in total, marks 10 long and a start at 32, so they begin at 32,
    // 45 and 58. A mark is never shorter than it is thick, so many marks may take more than the
    // length; the inner `min` then keeps the start from going negative.
    float each = std::min(length, edge);
    if (count >= 2) each = std::max((each - gaps) / n_f, tk);
    const float start = (edge - std::min(edge, n_f * each + gaps)) / 2;
    for (std::int64_t i = 0; i < count; ++i) {
        float s = start + float(i) * (each + (count >= 2 ? gap : 0));
        Rect r;
        switch (m.side) {
            case platform::Edge::Top:
                r = {a.x + s, a.y, each, tk};
                break;
            case platform::Edge::Bottom:
                r = {a.x + s, a.y + a.h - tk, each, tk};
                break;
            case platform::Edge::Left:
                r = {a.x, a.y + s, tk, each};
                break;
            case platform::Edge::Right:
                r = {a.x + a.w - tk, a.y + s, tk, each};
                break;
        }
        out.cmds.push_back(Draw_Rect{.rect = r, .color = c, .radius = tk / 2});
    }
}

// `badge` decides whether the badge is on, while `shown` supplies what is drawn, so there is still
// something to draw while it shrinks away.
void paint_button_badge(Tree& t, Node n, Node_Data& d, Layer& out, float opacity, bool dim, Vec2 shift) {
    const Button_Badge_Use* use = t.button_badges.find(n);
    if (!use) return;
    const Theme& th = t.theme;
    bool on = !use->badge.text.empty() || use->badge.dot;
    float g = anim_target(t, n, Anim_Prop::Badge, Easing::Ease_Out, on ? 1 : 0, th.motion.reduce ? 0 : th.motion.fast);
    if (g <= 0.01f) return;
    Button_Look look = button_look(th);
    const Button_Badge& b = use->shown;
    float a = opacity * (dim ? th.state.disabled_alpha : 1);
    Color fill = look.badge_fill, ink = look.badge_ink;
    // A badge with its own colour gets white or black ink, whichever contrasts more with it; a tie
    // gives white.
    if (b.color != Color{}) {
        constexpr Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
        fill = b.color;
        ink = contrast_ratio(white, fill) >= contrast_ratio(black, fill) ? white : black;
    }
    // On the top-right corner of the button's picture (else of the button), pulled inside it.
    const Rect r = d.abs;
    Rect anchor = r;
    if (const Node_Data* pic = picture_child(t, d))
        anchor = {pic->abs.x + shift.x, pic->abs.y + shift.y, pic->abs.w, pic->abs.h};
    Family_Id family = look_family(t, look.badge_text.family);
    Vec2 ts = b.text.empty() ? Vec2{} : text_size(t, b.text, look.badge_text, family);
    // A badge with text is never narrower than it is high, so short text gets a circle. With
    // padding 4, text 6 wide and height 16, the width is 16 rather than 14.
    Vec2 size = b.text.empty() ? Vec2{look.badge_dot, look.badge_dot}
                               : Vec2{std::max(2 * look.badge_padding + ts.x, look.badge_height), look.badge_height};
    // `lo` wins when the range is inverted, which happens when the badge is larger than the
    // button; `std::clamp` is undefined in that case.
    auto pull = [](float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); };
    // `c` is the badge's centre. For a 40 by 40 button at the origin without a picture and a 16 by
    // 16 badge, the corner (40, 0) is pulled to (32, 8).
    Vec2 c = {pull(anchor.x + anchor.w, r.x + size.x / 2, r.x + r.w - size.x / 2),
              pull(anchor.y, r.y + size.y / 2, r.y + r.h - size.y / 2)};
    // Only the fill scales, around its centre. The text keeps its full size and fades in through
    // `a * g`.
    Vec2 drawn = {size.x * g, size.y * g};
    out.cmds.push_back(Draw_Rect{.rect = {c.x - drawn.x / 2, c.y - drawn.y / 2, drawn.x, drawn.y},
                                 .color = times_alpha(fill, a),
                                 .radius = drawn.y / 2});
    if (b.text.empty()) return;
    out.cmds.push_back(Draw_Text{.pos = {c.x - ts.x / 2, c.y - ts.y / 2},
                                 .str = layer_keep(out, b.text),
                                 .size = look.badge_text.size,
                                 .color = times_alpha(ink, a * g),
                                 .weight = look.badge_text.weight,
                                 .tabular = true,
                                 .family = family});
}

// The growth `g` scales the opacity in both styles, and in the bar style the thickness as well.
void paint_button_progress(Tree& t, Node n, Node_Data& d, Layer& out, bool disabled, float opacity, Vec2 offset) {
    const Button_Progress_Use* p = t.button_progress.find(n);
    if (!p) return;
    const Theme& th = t.theme;
    bool reduce = th.motion.reduce;
    float g = anim_target(t, n, Anim_Prop::Progress_On, Easing::Ease_Out, p->on ? 1 : 0, reduce ? 0 : th.motion.fast);
    if (g <= 0.01f) return;
    const Node_Data* pic = picture_child(t, d);
    // The picture's place is built from the button's `abs` and the child's `rect`, whereas the
    // badge reads the child's `abs`.
    Vec2 pos = pic ? Vec2{d.abs.x + pic->rect.x, d.abs.y + pic->rect.y} : Vec2{d.abs.x, d.abs.y};
    pos = {pos.x + offset.x, pos.y + offset.y};
    Vec2 s = pic ? Vec2{pic->rect.w, pic->rect.h} : Vec2{d.abs.w, d.abs.h};
    if (s.x <= 0) return;
    float a = opacity * (disabled ? th.state.disabled_alpha : 1);
    Button_Look look = button_look(th);
    Color fill = look.progress_fill, track = look.progress_track;
    // On a mostly opaque background that the fill barely stands out from, fill and track both
    // change to white or black, the track at a quarter of the opacity. A more transparent
    // background is left out, since its own colour does not tell what shows through.
    if (d.style.bg[3] > 0.5f && contrast_ratio(fill, d.style.bg) < 3) {
        Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
        fill = contrast_ratio(white, d.style.bg) >= contrast_ratio(black, d.style.bg) ? white : black;
        track = {fill[0], fill[1], fill[2], 0.25f};
    }
    fill = times_alpha(fill, a * g);
    track = times_alpha(track, a * g);
    float base = reduce ? 0 : th.motion.base;
    auto spin = [&](Easing e, float ms) {
        // Restarting a finished run turns a single 0 to 1 animation into a loop, carried on by
        // each paint.
        if (!anim_running(t, n, Anim_Prop::Progress_Spin)) anim_restart(t, n, Anim_Prop::Progress_Spin, e, 0, 1, ms);
        return anim_value(t, n, Anim_Prop::Progress_Spin);
    };

    if (p->style == Progress_Style::Ring) {
        float tk = look.ring_thickness;
        Vec2 c = {pos.x + s.x / 2, pos.y + s.y / 2};
        // The radius of the stroke's middle line. A picture 16 wide with a gap of 2 and a
        // thickness of 2 gives 8 + 2 + 1 = 11. A button 24 high then limits it to 12 - 1 - 0.5 =
        // 10.5, unless the limit is no larger than the thickness.
        float r = s.x / 2 + look.ring_gap + tk / 2;
        float m = std::min(d.abs.w, d.abs.h) / 2 - tk / 2 - 0.5f;
        if (m > tk) r = std::min(r, m);
        float outer = r + tk / 2;
        out.cmds.push_back(Draw_Rect{.rect = {c.x - outer, c.y - outer, 2 * outer, 2 * outer},
                                     .radius = outer,
                                     .border_w = tk,
                                     .border = track});
        constexpr float pi = std::numbers::pi_v<float>;
        // A quarter turn back from the x axis is the top of the ring. With y pointing down,
        // growing angles run clockwise.
        float start = -pi / 2, sweep = 0;
        if (p->busy) {
            // The busy arc covers 0.28 of a turn. With reduced motion it stands still at the top.
            sweep = 1.7592919f;
            if (!reduce) start = spin(Easing::Linear, 1100) * 2 * pi - pi / 2;
        } else {
            float v = anim_target(t, n, Anim_Prop::Progress, Easing::Ease_Out, p->value, base);
            sweep = std::clamp(v, 0.0f, 1.0f) * 2 * pi;
            if (sweep <= 0.001f) return;
        }
        // Up to 64 segments for a full turn: a quarter takes 16, the busy arc 18. Both ends of a
        // segment come from the same formula, so neighbours meet.
        int segs = std::max(2, int(std::ceil(64 * sweep / (2 * pi))));
        for (int k = 0; k < segs; ++k) {
            float a0 = start + float(k) * sweep / float(segs), a1 = start + float(k + 1) * sweep / float(segs);
            out.cmds.push_back(Draw_Line{.a = {c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
                                         .b = {c.x + r * std::cos(a1), c.y + r * std::sin(a1)},
                                         .width = tk,
                                         .color = fill});
        }
        return;
    }
    // At most a third of the height: with a height of 9 and a thickness of 4 the bar is 3, or 1.5
    // at half growth. Its bottom edge stays put, so it grows upwards.
    float tk = std::min(look.progress_thickness, s.y / 3) * g;
    if (tk <= 0.01f) return;
    float radius = std::min(tk / 2, th.radius.full);
    Rect bar = {pos.x, pos.y + s.y - tk, s.x, tk};
    out.cmds.push_back(Draw_Rect{.rect = bar, .color = track, .radius = radius});
    if (!p->busy) {
        float v = std::clamp(anim_target(t, n, Anim_Prop::Progress, Easing::Ease_Out, p->value, base), 0.0f, 1.0f);
        if (v > 0) out.cmds.push_back(Draw_Rect{.rect = {bar.x, bar.y, v * s.x, tk}, .color = fill, .radius = radius});
        return;
    }
    float w = 0.35f * s.x;
    // Without motion the busy piece rests in the middle of the bar.
    if (reduce) {
        out.cmds.push_back(Draw_Rect{.rect = {bar.x + (s.x - w) / 2, bar.y, w, tk}, .color = fill, .radius = radius});
        return;
    }
    // At 0 the piece lies wholly left of the bar and at 1 wholly right of it, so the clip hides
    // the jump when the loop restarts. The push and the pop must stay paired, or the clip would
    // reach later commands.
    float sp = spin(Easing::Ease_In_Out, 1300);
    out.cmds.push_back(Draw_Clip_Push{.rect = bar});
    out.cmds.push_back(Draw_Rect{.rect = {bar.x - w + sp * (s.x + w), bar.y, w, tk}, .color = fill, .radius = radius});
    out.cmds.push_back(Draw_Clip_Pop{});
}

}  // namespace veska
