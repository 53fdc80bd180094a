// Painting of single-line text fields: border, text or placeholder, selection, preedit,
// the Caps Lock warning of a password field and the blinking caret.
#include <algorithm>
#include <cmath>

#include "veska/edit/text_moves.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

constexpr std::uint16_t invalid_bit = 1u << static_cast<unsigned>(A11y_State::Invalid);

}  // namespace

void paint_text_input(Tree& t, Node n, Node_Data& d, Layer& out) {
    Text_Input_State* s = t.inputs.find(n);
    if (!s) return;
    Field_Look look = field_look(t.theme);
    bool disabled = d.has(Node_Flag::Disabled);
    bool focused = d.has(Node_Flag::Focused) && !disabled;
    float op = t.paint_opacity * (disabled ? t.theme.state.disabled_alpha : 1);
    const Rect a = d.abs;

    if (!s->quiet) {
        Color border = focused ? look.focus_border : look.border;
        float bw = focused ? look.focus_border_width : look.border_width;
        if (d.access.states & invalid_bit) border = t.theme.color.danger;
        out.cmds.push_back(Draw_Rect{.rect = a, .radius = d.style.radius, .border_w = bw, .border = times_alpha(border, op)});
    }

    const auto& p = d.layout.padding;
    Rect c{a.x + p[3], a.y + p[0], std::max(0.0f, a.w - p[1] - p[3]), std::max(0.0f, a.h - p[0] - p[2])};
    float lh = t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text) && t.text_ops->line_height
                   ? t.text_ops->line_height(t.text, false, s->family, s->size)
                   : s->size * 1.25f;
    float top = c.y + std::max(0.0f, (c.h - lh) / 2);
    float text_w = c.w;
    if (focused && s->password && s->caps) {
        float is = s->size;
        Color warn = ensure_contrast(t.theme.color.warning, d.style.bg, 3);
        out.cmds.push_back(Draw_Icon{.pos = {c.x + c.w - is, c.y + (c.h - is) / 2}, .icon = Icon::Arrow_Big_Up_Dash,
                                     .size = is, .color = times_alpha(warn, op)});
        text_w = std::max(0.0f, c.w - is - space_of(t.theme, Space_Token::xs));
    }

    // Caret geometry and horizontal scroll that keeps it in view.
    float caret_x = input_caret_x(t, *s, input_caret_display(*s));
    float shown_w = input_caret_x(t, *s, static_cast<std::int64_t>(s->display.size()));
    s->scroll_x = std::clamp(s->scroll_x, 0.0f, std::max(0.0f, shown_w + look.caret_width - text_w));
    if (focused) {
        if (caret_x - s->scroll_x > text_w - look.caret_width) s->scroll_x = caret_x - text_w + look.caret_width;
        if (caret_x < s->scroll_x) s->scroll_x = caret_x;
    }
    float x0 = c.x - s->scroll_x;

    out.cmds.push_back(Draw_Clip_Push{{c.x, c.y, text_w, c.h}});
    if (focused && s->caret != s->anchor) {
        auto disp = [&](std::int64_t o) {
            std::int64_t x = s->password ? grapheme_index(text_view(*s->value), o) * 3 : o;
            if (!s->pre.empty() && s->pre_at < o) x += static_cast<std::int64_t>(s->pre.size());
            return input_caret_x(t, *s, x);
        };
        float xa = disp(std::min(s->caret, s->anchor)), xb = disp(std::max(s->caret, s->anchor));
        Color sel = t.theme.color.selection[3] > 0 ? t.theme.color.selection : times_alpha(t.theme.color.primary, 0.35f);
        out.cmds.push_back(Draw_Rect{.rect = {x0 + xa, top, xb - xa, lh}, .color = times_alpha(sel, op)});
    }
    bool empty = s->display.empty();
    std::string_view str = empty ? std::string_view(s->placeholder) : std::string_view(s->display);
    if (!str.empty())
        out.cmds.push_back(Draw_Text{.pos = {x0, top},
                                     .str = layer_keep(out, str),
                                     .size = s->size,
                                     .color = times_alpha(empty ? look.placeholder : look.ink, op),
                                     .weight = s->weight,
                                     .tabular = s->tabular,
                                     .family = s->family});
    if (!s->pre.empty()) {
        std::int64_t f = s->password ? grapheme_index(text_view(*s->value), s->pre_at) * 3 : s->pre_at;
        auto pl = static_cast<std::int64_t>(s->pre.size());
        float pa = input_caret_x(t, *s, f), pb = input_caret_x(t, *s, f + pl);
        Color ink = times_alpha(look.ink, op);
        out.cmds.push_back(Draw_Rect{.rect = {x0 + pa, top + lh - 2, pb - pa, 1}, .color = ink});
        if (s->pre_lo >= 0 && s->pre_lo < s->pre_hi) {
            float ha = input_caret_x(t, *s, f + std::min(s->pre_lo, pl));
            float hb = input_caret_x(t, *s, f + std::min(s->pre_hi, pl));
            out.cmds.push_back(Draw_Rect{.rect = {x0 + ha, top + lh - 3, hb - ha, 2}, .color = ink});
        }
    }
    if (focused && !s->was_focused) s->blink_start = t.now_ms;
    s->was_focused = focused;
    if (focused) {
        Blink b = caret_blink(t.a11y, t.theme.motion.reduce, s->blink_start, t.now_ms);
        if (b.visible)
            out.cmds.push_back(Draw_Rect{.rect = {x0 + caret_x, top, look.caret_width, lh},
                                         .color = times_alpha(look.caret, op)});
        if (b.wake_ms > 0) wake_at(t, n, b.wake_ms, true);
    }
    out.cmds.push_back(Draw_Clip_Pop{});
}

}  // namespace veska
