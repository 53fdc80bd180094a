// Drawing a rich layout: per segment its code background, highlight, text (cut where
// colour ranges change its colour), underline and strike-through.
#include "veska/rich/rich.hpp"
#include "veska/paint/paint.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Turns a laid-out paragraph into paint commands, segment by segment, in the order they should
// cover each other: backgrounds first, then text, then lines. Positions come from the layout and
// are only shifted by the origin. seg_colour picks a segment's base colour, with Mark overriding
// Link and Link overriding the block's kind, and colour ranges may replace it for the text alone.
Color seg_colour(const Rich_Style& st, Block_Kind kind, const Rich_Inks& inks) {
    Color c = kind == Block_Kind::Quote || kind == Block_Kind::Image ? inks.muted : inks.ink;
    if (has_attr(st.attrs, Attr::Link)) c = inks.link;
    if (has_attr(st.attrs, Attr::Mark)) c = inks.muted;
    return c;
}

// Ranges are half open and the first match wins, so earlier entries take precedence where ranges
// overlap.
Color colour_at(std::span<const Rich_Colour> colours, std::int64_t b, Color fallback) {
    for (const Rich_Colour& r : colours)
        if (r.start <= b && b < r.end) return r.color;
    return fallback;
}

Draw_Rect bar(Rect r, Color c, float radius = 0) {
    return Draw_Rect{.rect = r, .color = c, .radius = radius};
}

}  // namespace

void rich_draw_lines(Tree& t, Layer& out, const Rich_Layout& lay, std::string_view text, Block_Kind kind, Vec2 origin,
                     float opacity, const Rich_Inks& inks, std::span<const Rich_Colour> colours) {
    const float L = lay.line_h;
    const Text_Engine* e = ready_text_engine(t);
    auto cum = [&](std::int64_t i) {
        if (lay.cum.empty()) return 0.0f;
        return lay.cum[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, std::ssize(lay.cum) - 1))];
    };
    auto len = static_cast<std::int64_t>(text.size());
    for (const Rich_Line& line : lay.lines) {
        float top = line.y + origin.y;
        for (const Rich_Seg& sg : line.segs) {
            if (sg.run < 0 || sg.run >= std::ssize(lay.styles)) continue;
            const Rich_Style& st = lay.styles[static_cast<std::size_t>(sg.run)];
            float left = sg.x + origin.x;
            Color ink = seg_colour(st, kind, inks);
            // `ink` stays without opacity because colour ranges are compared against it and faded
            // later; `shown` is the faded form for the rest.
            Color shown = times_alpha(ink, opacity);
            bool mark = has_attr(st.attrs, Attr::Mark);
            // The box reaches 2 beyond the text on both sides and stays 1 inside the line at top
            // and bottom.
            if (has_attr(st.attrs, Attr::Code) && kind != Block_Kind::Code)
                out.cmds.push_back(
                    bar({left - 2, top + 1, sg.width + 4, L - 2}, times_alpha(inks.code_bg, opacity), 3));
            if (has_attr(st.attrs, Attr::Highlight) && !mark)
                out.cmds.push_back(bar({left - 1, top + 1, sg.width + 2, L - 2},
                                       times_alpha(t.theme.color.warning, 0.28f * opacity), 2));
            // Lowers smaller faces so that baselines meet: with a line ascent of 16, a run whose
            // ascent is 12 starts 4 below the top.
            float ty = e ? top + (lay.ascent - text_ascent(*e, st.mono, st.family, st.size)) : top;
            auto text_at = [&](std::int64_t a, std::int64_t b, float x, Color c) {
                // `a` is clamped first, so `b` can be held at or after it and the length below
                // cannot go negative.
                a = std::clamp<std::int64_t>(a, 0, len);
                b = std::clamp<std::int64_t>(b, a, len);
                out.cmds.push_back(Draw_Text{
                    .pos = {x, ty},
                    .str = layer_keep(out, text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a))),
                    .size = st.size,
                    .color = c,
                    .weight = st.bold ? Font_Weight::Semibold : Font_Weight::Regular,
                    .mono = st.mono,
                    .italic = st.italic,
                    .family = st.family});
            };
            if (colours.empty()) {
                text_at(sg.start, sg.end, left, shown);
            } else {
                for (std::int64_t a = sg.start; a < sg.end;) {
                    Color c = colour_at(colours, a, ink);
                    // Neighbouring bytes of equal colour become one text command, even when the
                    // colour comes from different ranges.
                    std::int64_t b = a + 1;
                    while (b < sg.end && colour_at(colours, b, ink) == c) ++b;
                    text_at(a, b, left + cum(a) - cum(sg.start), times_alpha(c, opacity));
                    a = b;
                }
            }
            // Links are underlined without having the attribute. Mark suppresses this line, though
            // not the strike-through below.
            if ((has_attr(st.attrs, Attr::Underline) || has_attr(st.attrs, Attr::Link)) && !mark)
                out.cmds.push_back(bar({left, top + L - 3, sg.width, 1}, shown));
            if (has_attr(st.attrs, Attr::Strike)) out.cmds.push_back(bar({left, top + L * 0.55f, sg.width, 1}, shown));
        }
    }
}

}  // namespace veska
