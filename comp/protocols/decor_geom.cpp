/*
 * Works out where title-bar buttons and title lie, which region a point hits, and the colours,
 * sizes and border state to draw with. The functions keep no state: results depend on the
 * arguments alone, so drawing and hit testing agree as long as both pass the same layout, width
 * and height. Button places come from one function, which the hit test calls too; the title area
 * repeats its spacing of 22 pixels per button, so the two must change together.
 */
#include "comp/protocols/decor_geom.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

namespace {

// Region 0 marks an empty slot and must not count as a button.
bool wants(const Dec_Buttons& b, int region) { return region > 0 && (b.wanted & (1u << region)); }

}  // namespace

// Left buttons start at 9 and follow every 22 pixels, counting only wanted ones: close then
// minimize gives 9 and 31. A region listed on both sides is placed on the left.
int dec_button_pos(const Dec_Buttons& b, int w, int region) {
    if (!wants(b, region)) return -1;
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        if (b.left[i] == region) return 9 + 22 * k;
        if (wants(b, b.left[i])) ++k;
    }
    // The right side is measured from the bar's end, so all its wanted buttons are counted before
    // the place is known. Three in a bar 400 wide lie at 333, 355 and 377.
    int n = 0, a = -1;
    for (int i = 0; i < 3; ++i) {
        if (!wants(b, b.right[i])) continue;
        if (b.right[i] == region) a = n;
        ++n;
    }
    return a < 0 ? -1 : w - 22 * (n - a) - 1;
}

// Three right-hand buttons reserve 73 pixels, so a bar 400 wide leaves the title 327, ending 6
// before the first glyph. In a very narrow bar the width turns negative, which callers must check.
Dec_Title_Area dec_title_area(const Dec_Buttons& b, int w) {
    int l = 0, r = 0;
    for (int i = 0; i < 3; ++i) {
        l += wants(b, b.left[i]);
        r += wants(b, b.right[i]);
    }
    const int x = l ? 22 * l + 9 : 0;
    return {x, w - x - (r ? 22 * r + 7 : 0)};
}

int dec_region_at(const Dec_Buttons& b, int w, int h, double rx, double ry) {
    if (rx < 0 || rx >= w || ry < -h || ry >= 0) return DEC_NONE;
    // The same centring as when the glyphs are drawn: a bar 30 high has them from −22 up to, not
    // including, −8. Gaps between glyphs count as title bar.
    const int top = (h - 14) / 2 - h;
    if (ry >= top && ry < top + 14) {
        for (int region : {DEC_MINIMIZE, DEC_MAXIMIZE, DEC_CLOSE}) {
            const int x = dec_button_pos(b, w, region);
            if (x >= 0 && rx >= x && rx < x + 14) return region;
        }
    }
    return DEC_TITLEBAR;
}

void dec_glass_colour(const float colour[4], int glass_level, int theme_kind, float out[4]) {
    const float a = glass_level == 0 ? (theme_kind == 0 ? 0.48f : 0.72f) : (theme_kind == 0 ? 0.55f : 0.82f);
    for (int i = 0; i < 3; ++i) out[i] = colour[i] * a;
    out[3] = colour[3] * a;
}

Dec_Look dec_look(int kind, bool pellet, double fs, const float accent[3]) {
    // Keeps the index within the three-row colour tables below.
    kind = std::clamp(kind, 0, 2);
    Dec_Look l{};
    auto px = [fs](double v) { return static_cast<int>(std::lround(v * fs)); };
    auto rgb = [](float* out, unsigned hex) {
        out[0] = ((hex >> 16) & 0xff) / 255.f;
        out[1] = ((hex >> 8) & 0xff) / 255.f;
        out[2] = (hex & 0xff) / 255.f;
        out[3] = 1;
    };
    // The bar's height does not follow the font scale; the menu sizes do, rounded to whole pixels:
    // 26 at 1.25 is 32.5 and becomes 33.
    l.titlebar_h = pellet ? 24 : 30;
    l.chrome_font = pellet ? "Liberation Sans" : "sans-serif";
    l.menu_row_h = px(pellet ? 20 : 26);
    l.menu_pad_x = px(pellet ? 8 : 14);
    l.menu_check_w = px(18);
    l.menu_min_w = px(180);
    l.menu_max_w = px(440);
    l.menu_font = (pellet ? 13.3 : 13) * fs;
    l.menu_hint = (pellet ? 11.5 : 12) * fs;
    l.menu_scale = fs;
    static const float shadow[3] = {0.12f, 0.40f, 0.55f};
    l.shadow_alpha = shadow[kind];
    if (pellet) {
        static const unsigned rows[3][3] = {{0xc8c8c8, 0xdbdbdb, 0x101010},
                                            {0x383838, 0x4e4e4e, 0xd0d0d0},
                                            {0x2c2c2c, 0x444444, 0xc7c7c7}};
        rgb(l.tb_focus, rows[kind][0]);
        rgb(l.tb_unfocus, rows[kind][1]);
        rgb(l.tb_fg, rows[kind][2]);
        rgb(l.menu_bg, 0x33393a);
        rgb(l.menu_text, 0xe6e6e6);
        rgb(l.menu_lit, 0x6b6b6b);
        rgb(l.menu_line, 0x4c5153);
        rgb(l.menu_dim, 0x8a8a8a);
        l.menu_border_alpha = l.menu_sep_alpha = 1;
        return l;
    }
    static const float unfocus[3][3] = {{0.973f, 0.978f, 0.984f}, {0.21f, 0.22f, 0.25f}, {0.12f, 0.13f, 0.15f}};
    static const float fg[3][3] = {{0.17f, 0.18f, 0.20f}, {0.87f, 0.88f, 0.89f}, {0.89f, 0.90f, 0.92f}};
    for (int i = 0; i < 3; ++i) {
        l.tb_unfocus[i] = unfocus[kind][i];
        l.tb_fg[i] = fg[kind][i];
        l.tb_focus[i] = 0.55f * unfocus[kind][i] + 0.45f * accent[i];
        l.menu_bg[i] = l.tb_unfocus[i];
        l.menu_text[i] = l.menu_line[i] = l.menu_dim[i] = l.tb_fg[i];
        l.menu_lit[i] = accent[i] * 0.85f;
    }
    l.tb_unfocus[3] = l.tb_fg[3] = l.tb_focus[3] = 1;
    l.menu_bg[3] = l.menu_text[3] = l.menu_lit[3] = 1;
    l.menu_line[3] = 0.13f;
    l.menu_dim[3] = 0.38f;
    l.menu_border_alpha = kind == 0 ? 0.16f : 0.12f;
    l.menu_sep_alpha = 0.13f;
    return l;
}

Border_Look border_look(const Border_In& in) {
    Border_Look l;
    double p = 1;
    if (in.pulse_t0 && in.pulse_on && in.animations) {
        // A duration below 1 ms avoids the division and ends the pulse one millisecond after its
        // start. A clock before the start gives a negative value and counts as over.
        p = in.pulse_ms < 1 ? double(in.now - in.pulse_t0) : double(in.now - in.pulse_t0) / in.pulse_ms;
        l.pulse_over = p >= 1 || p < 0;
        if (l.pulse_over) p = 1;
    }
    l.flare = p < 1 ? (1 - p) * (1 - p) * (1 - p) : 0;
    l.band = 3 * (1 + 1.3 * l.flare);
    l.glow = 10 * (1 + 2 * l.flare);
    // Halfway through the pulse the flare is 0.125, the band 3.4875 and the glow 12.5, so the
    // margin is 17; at rest the same sum, 3 + 10 + 1, gives 14.
    l.margin = p >= 1 ? 14 : static_cast<int>(std::ceil(l.band + l.glow)) + 1;
    const bool turning = in.border_on && in.turn && in.animations;
    if (turning && in.turn_ms > 0) {
        const double turns = double(in.now) / in.turn_ms;
        // Keeps only the part of the current turn: 22500 ms at 9000 per turn is 2.5 turns, so 0.5.
        l.phase = turns - std::floor(turns);
    }
    l.opacity = in.border_on ? 1 : l.flare;
    l.shown = in.border_on || p < 1;
    l.animating = l.shown && (turning || p < 1);
    return l;
}

}  // namespace comp
