// Painting of single-line text fields: border, the Caps Lock sign, text or placeholder,
// selection, preedit and the blinking caret.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "veska/edit/text_area.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// The enumerator is a bit position, so it is shifted into a mask that can be tested against
// access.states.
constexpr std::uint16_t invalid_bit = 1u << static_cast<unsigned>(A11y_State::Invalid);

// The pointers are tested from left to right, so a tree with no text engine, or one without a
// ready callback, counts as not ready.
bool engine_ready(const Tree& t) {
    return t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text);
}

// A byte offset of the value as an offset of the shown string: one 3-byte mask per
// cluster of a password, moved past an open preedit that starts before it.
std::int64_t display_of(const Text_Input_State& s, std::int64_t o) {
    // In a password "héllo", byte offset 3 lies after two clusters and becomes 6; plain text keeps
    // its byte offset.
    std::int64_t x = s.password && s.value ? grapheme_index(text_view(*s.value), o) * 3 : o;
    // The comparison uses the value offset, not x, and is strict: an offset equal to pre_at stays
    // in front of the preedit. With pre_at 4 and a 6-byte preedit, 4 stays 4 and 5 becomes 11.
    if (!s.pre.empty() && s.pre_at < o) x += static_cast<std::int64_t>(s.pre.size());
    return x;
}

// Grows the tree's one blink rectangle to cover r too. An unset or empty rectangle is replaced,
// since a union with it would stretch the result towards its stale origin. Rectangles at x 10 and
// x 50, both 2 wide, give x 10 and width 42.
void merge_blink(Tree& t, Rect r) {
    if (!t.blink_said || !(t.blink_rect.w > 0) || !(t.blink_rect.h > 0)) {
        t.blink_rect = r;
    } else {
        float x0 = std::min(t.blink_rect.x, r.x), y0 = std::min(t.blink_rect.y, r.y);
        float x1 = std::max(t.blink_rect.x + t.blink_rect.w, r.x + r.w);
        float y1 = std::max(t.blink_rect.y + t.blink_rect.h, r.y + r.h);
        t.blink_rect = {x0, y0, x1 - x0, y1 - y0};
    }
    t.blink_said = true;
}

}  // namespace

// Appends the field's commands back to front and also updates state kept between paints: scroll_x,
// blink_start and was_focused. Scrolling is settled before anything that depends on x0 is placed,
// and there must be no return between the clip push and its pop.
void paint_text_input(Tree& t, Node n, Node_Data& d, Layer& out) {
    Text_Input_State* s = t.inputs.find(n);
    if (!s) return;
    const Theme& th = t.theme;
    Field_Look look = field_look(th);
    bool disabled = d.has(Node_Flag::Disabled);
    bool focused = d.has(Node_Flag::Focused) && !disabled;
    float op = t.paint_opacity * (disabled ? th.state.disabled_alpha : 1);
    const Rect a = d.abs;

    if (!s->quiet) {
        Color border = focused ? look.focus_border : look.border;
        float bw = focused ? look.focus_border_width : look.border_width;
        // An invalid field changes only the border colour; focus still shows in the border width.
        if (d.access.states & invalid_bit) border = th.color.danger;
        out.cmds.push_back(
            Draw_Rect{.rect = a, .radius = d.style.radius, .border_w = bw, .border = times_alpha(border, op)});
    }

    const auto& p = d.layout.padding;  // top, right, bottom, left
    const float text_x = a.x + p[3];
    float w = std::max(a.w - p[1] - p[3], 0.0f);
    const float inner_h = a.h - p[0] - p[2];
    if (focused && s->caps) {
        float xs = space_of(th, Space_Token::xs);
        // The sign's room comes off w, so clip and scroll limits end before it. With w 200, size
        // 16 and xs 4, text gets 180 and the sign starts at 184.
        w = std::max(w - s->size - xs, 0.0f);
        Color warn = ensure_contrast(th.color.warning, d.style.bg, 3);
        out.cmds.push_back(Draw_Icon{.pos = {text_x + w + xs, a.y + (a.h - s->size) / 2},
                                     .icon = Icon::Arrow_Big_Up_Dash,
                                     .size = s->size,
                                     .color = times_alpha(warn, op)});
    }
    float lh = engine_ready(t) && t.text_ops->line_height ? t.text_ops->line_height(t.text, false, s->family, s->size)
                                                          : s->size * 1.25f;
    // Centres the line in the padded height: 30 high with a 20 line gives an offset of 5. A line
    // taller than the space starts at the top padding instead of moving above it.
    const float text_y = a.y + p[0] + std::max((std::max(inner_h, 0.0f) - lh) / 2, 0.0f);

    // Horizontal scroll, clamped to the text and keeping a focused caret in view.
    const std::vector<Bidi_Glyph> rtl = input_shown_bidi(t, *s);
    // Measured from the start of the text, without scrolling; x0 adds the scroll later.
    float caret_x = input_caret_x(t, *s, input_caret_display(*s));
    float text_w = 0;
    // With bidi glyphs the end of the string need not be the right edge, so the width is the sum
    // of the advances.
    if (!rtl.empty())
        for (const Bidi_Glyph& g : rtl) text_w += g.x_advance;
    else
        text_w = input_caret_x(t, *s, static_cast<std::int64_t>(s->display.size()));
    // The outer max keeps the upper bound from falling below 0, which std::clamp requires. Text
    // 300 wide with a 2 wide caret in a width of 200 can scroll up to 102; shorter text goes back
    // to 0.
    s->scroll_x = std::clamp(s->scroll_x, 0.0f, std::max(text_w + look.caret_width - w, 0.0f));
    if (d.has(Node_Flag::Focused)) {
        // A caret at 250 in a width of 200, 2 wide, scrolls to 52. The left edge is checked
        // second, so it wins when the field is too narrow for the caret.
        if (caret_x - s->scroll_x > w - look.caret_width) s->scroll_x = caret_x - w + look.caret_width;
        if (caret_x < s->scroll_x) s->scroll_x = caret_x;
    }
    const float x0 = text_x - s->scroll_x;

    out.cmds.push_back(Draw_Clip_Push{{text_x, a.y, w, a.h}});
    // Remembers where the text commands begin, so that the selection can be handed exactly that
    // range.
    const std::size_t text_cmd = out.cmds.size();
    if (s->display.empty()) {
        // The placeholder stays put whatever the scroll was.
        if (!s->placeholder.empty())
            out.cmds.push_back(Draw_Text{.pos = {text_x, text_y},
                                         .str = layer_keep(out, s->placeholder),
                                         .size = s->size,
                                         .color = times_alpha(look.placeholder, op),
                                         .weight = s->weight,
                                         .family = s->family});
    } else {
        out.cmds.push_back(Draw_Text{.pos = {x0, text_y},
                                     .str = layer_keep(out, s->display),
                                     .size = s->size,
                                     .color = times_alpha(look.ink, op),
                                     .weight = s->weight,
                                     .tabular = s->tabular,
                                     .family = s->family});
    }

    // Both ends are mapped to the shown string, because all measuring below is done on it.
    std::int64_t caret_d = display_of(*s, s->caret), anchor_d = display_of(*s, s->anchor);
    if (d.has(Node_Flag::Focused) && caret_d != anchor_d) {
        // A fully transparent background gives nothing to match, so the pair is then picked
        // without background or ink.
        Color highlight{};
        Color ink = d.style.bg[3] > 0 ? selection_pair(th, d.style.bg, look.ink, highlight)
                                      : selection_pair(th, std::nullopt, std::nullopt, highlight);
        std::int64_t lo = std::min(caret_d, anchor_d), hi = std::max(caret_d, anchor_d);
        std::vector<Rect> rects;
        if (!rtl.empty()) {
            // Glyph by glyph in visual order, neighbours joined.
            float x = 0;
            for (const Bidi_Glyph& g : rtl) {
                if (std::int64_t(g.cluster) >= lo && std::int64_t(g.cluster) < hi) {
                    // A range that is contiguous in the string can split into several visual runs.
                    // The tolerance absorbs float rounding when touching glyphs are joined.
                    if (!rects.empty() && std::abs(rects.back().x + rects.back().w - (x0 + x)) <= 0.01f)
                        rects.back().w += g.x_advance;
                    else
                        rects.push_back({x0 + x, text_y, g.x_advance, lh});
                }
                x += g.x_advance;
            }
        } else {
            float xa = input_caret_x(t, *s, lo), xb = input_caret_x(t, *s, hi);
            rects.push_back({x0 + xa, text_y, xb - xa, lh});
        }
        selection_overpaint(t, out, text_cmd, out.cmds.size(), rects, highlight, ink);
    }

    if (!s->pre.empty()) {
        std::int64_t f = display_of(*s, s->pre_at);
        auto pl = static_cast<std::int64_t>(s->pre.size());
        float pa = input_caret_x(t, *s, f), pb = input_caret_x(t, *s, f + pl);
        Color ink = times_alpha(look.ink, op);
        // The thin line marks the whole preedit. For a line height of 20 it covers 18 to 19, and
        // the thicker one below covers 17 to 19, so it overlaps it.
        out.cmds.push_back(Draw_Rect{.rect = {x0 + pa, text_y + lh - 2, pb - pa, 1}, .color = ink});
        // A negative start or an empty range draws no inner mark; ends past the preedit are cut to
        // its length.
        if (s->pre_lo >= 0 && s->pre_lo < s->pre_hi) {
            float ha = input_caret_x(t, *s, f + std::min(s->pre_lo, pl));
            float hb = input_caret_x(t, *s, f + std::min(s->pre_hi, pl));
            out.cmds.push_back(Draw_Rect{.rect = {x0 + ha, text_y + lh - 3, hb - ha, 2}, .color = ink});
        }
    }

    if (focused) {
        // The blink restarts when focus arrives, and also when the clock reads earlier than the
        // stored start.
        if (!s->was_focused || t.now_ms < s->blink_start) s->blink_start = t.now_ms;
        if (!s->was_focused && !s->password) {
            try {  // the typing to come allocates nothing
                input_typing_room(t, *s);
                if (d.access.value_text.capacity() < std::size_t(text_room)) d.access.value_text.reserve(text_room);
            } catch (const std::bad_alloc&) {  // each grows when it must
            }
        }
        Blink b = caret_blink(t.a11y, th.motion.reduce, s->blink_start, t.now_ms);
        Rect caret{x0 + caret_x, text_y, look.caret_width, lh};
        if (b.visible) out.cmds.push_back(Draw_Rect{.rect = caret, .color = times_alpha(look.caret, t.paint_opacity)});
        if (b.wake_ms > 0) wake_at(t, n, b.wake_ms, true);
        // Recorded in the hidden phase as well, since the caret's area has to be repainted when it
        // comes back.
        merge_blink(t, rect_grow(caret, 1));
    }
    // Stored last, because the tests above need the value from the previous paint.
    s->was_focused = focused;
    out.cmds.push_back(Draw_Clip_Pop{});
}

}  // namespace veska
