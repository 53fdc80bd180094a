// Selected text: a highlight behind the selected part, with the text drawn again inside it
// in a colour that reads on the highlight, whatever the field's own colours are.
#include <algorithm>

#include "veska/paint/paint.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

constexpr Color white{1, 1, 1, 1}, black{0, 0, 0, 1};

Color opaque(Color c) {
    return {c[0], c[1], c[2], 1};
}
// White or black, whichever stands out more from c (white on ties).
Color white_or_black(Color c) {
    return contrast_ratio(white, c) >= contrast_ratio(black, c) ? white : black;
}

}  // namespace

Color selection_pair(const Theme& th, std::optional<Color> bg, std::optional<Color> ink, Color& highlight) {
    const Color primary = opaque(th.color.primary);
    if (bg && contrast_ratio(primary, opaque(*bg)) < 3) {
        // The field's background is too close to the accent: the look is inverted.
        Color b = opaque(*bg);
        Color fallback = white_or_black(b);
        Color i = ink ? opaque(*ink) : fallback;
        highlight = contrast_ratio(i, b) >= 3 ? i : fallback;
        return contrast_ratio(highlight, b) >= 4.5f ? b : white_or_black(highlight);
    }
    if (!bg && ink) {
        highlight = opaque(*ink);
        return white_or_black(highlight);
    }
    highlight = primary;
    return ensure_contrast(opaque(th.color.on_primary), primary, 4.5f);
}

void selection_overpaint(Tree& t, Layer& list, std::size_t first, std::size_t last, std::span<const Rect> rects,
                         Color highlight, Color text) {
    const float k = t.paint_opacity;
    last = std::min(last, list.cmds.size());
    auto recoloured = [&](Color c) { return Color{text[0], text[1], text[2], std::min(c[3], 1.0f) * text[3] * k}; };
    for (const Rect& r : rects) {
        if (!(r.w > 0) || !(r.h > 0)) continue;
        list.cmds.push_back(Draw_Clip_Push{r});
        list.cmds.push_back(Draw_Rect{.rect = r, .color = times_alpha(highlight, k), .radius = 2});
        const float bottom = r.y + r.h;
        for (std::size_t i = first; i < last; ++i) {
            Draw_Cmd cmd = list.cmds[i];
            if (auto* rc = std::get_if<Draw_Rect>(&cmd)) {
                // Underlines and struck-out lines take the selected colour; thicker rules keep theirs.
                if (rc->rect.h <= 2 && rc->border_w <= 0 && rc->color[3] > 0 && rc->rect.y + rc->rect.h >= r.y &&
                    rc->rect.y <= bottom) {
                    rc->color = recoloured(rc->color);
                    list.cmds.push_back(std::move(cmd));
                }
            } else if (auto* tc = std::get_if<Draw_Text>(&cmd)) {
                if (tc->pos.y <= bottom && (tc->wrap_w > 0 || tc->pos.y + 2 * tc->size > r.y)) {
                    tc->color = recoloured(tc->color);
                    list.cmds.push_back(std::move(cmd));
                }
            }
        }
        list.cmds.push_back(Draw_Clip_Pop{});
    }
}

}  // namespace veska
