// Title-bar geometry and look as pure functions: button places from the button layout,
// the title area, the region under a point, and the colours and menu metrics of a style.
#pragma once

#include <cstdint>

namespace comp {

enum tanvo_dec_region { DEC_NONE = 0, DEC_TITLEBAR = 1, DEC_CLOSE = 2, DEC_MINIMIZE = 3, DEC_MAXIMIZE = 4 };

// The button layout: up to three regions per side (0 = empty), and which buttons the
// window wants (bit 1 << region).
struct Dec_Buttons {
    int left[3], right[3];
    unsigned wanted = (1u << DEC_CLOSE) | (1u << DEC_MINIMIZE) | (1u << DEC_MAXIMIZE);
};

// The x of a button's 14 × 14 glyph in a bar `w` wide, −1 when it is not shown.
int dec_button_pos(const Dec_Buttons& b, int w, int region);
struct Dec_Title_Area {
    int x, width;
};
Dec_Title_Area dec_title_area(const Dec_Buttons& b, int w);
// The region at (rx, ry) relative to the client area's origin of a decorated window
// `w` wide with a bar `h` high above it; DEC_NONE when the point is not on the bar.
int dec_region_at(const Dec_Buttons& b, int w, int h, double rx, double ry);

struct Dec_Look {
    int titlebar_h;
    const char* chrome_font;
    float tb_focus[4], tb_unfocus[4], tb_fg[4];
    int menu_row_h, menu_pad_x, menu_check_w, menu_min_w, menu_max_w;
    double menu_font, menu_hint, menu_scale;
    float shadow_alpha;
    // The desktop menu's colours.
    float menu_bg[4], menu_text[4], menu_line[4], menu_lit[4], menu_dim[4];
    float menu_border_alpha, menu_sep_alpha;
};
Dec_Look dec_look(int theme_kind, bool pellet, double font_scale, const float accent[3]);
// The title bar colour while glass shows behind it: translucent, premultiplied. Clear glass
// (level 0) lets more through; the light style (kind 0) more than the others.
void dec_glass_colour(const float colour[4], int glass_level, int theme_kind, float out[4]);

// The focus border at a moment: the pulse of a newly focused window (started at
// `pulse_t0`, lasting `pulse_ms`) flares its band and glow, and a turning border's
// pattern goes once round every `turn_ms`.
struct Border_In {
    std::int64_t now = 0, pulse_t0 = 0;
    int pulse_ms = 480, turn_ms = 9000;
    bool border_on = false;  // a focus-border style is set
    bool pulse_on = false, animations = true, turn = true;
};
struct Border_Look {
    bool pulse_over = true;  // the pulse ended (or there is none): clear `pulse_t0`
    double flare = 0;        // (1 − p)³ while the pulse runs
    double band = 3, glow = 10;
    int margin = 14;       // room around the window for band and glow
    double phase = 0.125;  // where the turning pattern stands, 0…1
    double opacity = 1;    // only the fading pulse shows without a border style
    bool shown = false;
    bool animating = false;  // turning or pulsing: the clock draws it again next frame
};
Border_Look border_look(const Border_In& in);

}  // namespace comp
