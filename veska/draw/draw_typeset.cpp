// Typeset blocks: a range of a typeset's lines placed on the device pixel grid, with the
// underlines and strike-throughs of their runs and the glow beneath.
#include "ostel/parse/font.hpp"
#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset.hpp"

namespace veska {

namespace {

// Null for a negative or too large index; callers must accept it, as ink_or does by returning the
// fallback.
const Typeset_Run* run_of(const Typeset& ts, std::int32_t run) {
    return run >= 0 && std::size_t(run) < ts.runs.size() ? &ts.runs[std::size_t(run)] : nullptr;
}

// A run ink with zero alpha means the run sets no colour of its own.
Color ink_or(const Typeset_Run* run, Color fallback) { return run && run->ink[3] > 0 ? run->ink : fallback; }

}  // namespace

// Walks the line in stretches of neighbouring glyphs with the same run index and draws one rule
// per stretch. b is the line's baseline, already rounded to a device pixel; sc is the typeset's
// own scale, applied on top of the render scale.
void typeset_rules(Render_State& st, const Draw_Typeset& c, std::span<const Typeset_Glyph> glyphs, float b, float sc) {
    const Typeset& ts = *c.ts;
    const float s = st.scale;
    for (std::size_t i = 0; i < glyphs.size();) {
        std::size_t j = i;
        while (j < glyphs.size() && glyphs[j].run == glyphs[i].run) ++j;
        const Typeset_Run* run = run_of(ts, glyphs[i].run);
        if (run && (run->underline || run->strike)) {
            float minx = 0, maxx = 0;
            bool any = false;
            for (std::size_t k = i; k < j; ++k) {
                // Blanks don't widen the extent, so a trailing space gets no rule, while a space
                // between two inked glyphs is still spanned.
                if (glyphs[k].blank) continue;
                minx = any ? std::min(minx, glyphs[k].x0) : glyphs[k].x0;
                maxx = any ? std::max(maxx, glyphs[k].x1) : glyphs[k].x1;
                any = true;
            }
            if (any && minx < maxx) {
                // One fourteenth of the run size, at least one device pixel: size 21 at scale 2
                // gives 3 pixels.
                const float t = std::max(1.0f, round_half_away(s * sc * run->size / 14));
                const Color col = ink_or(run, c.color);
                // Both ends are rounded on their own and the width is their difference, so
                // stretches that share an edge meet without a gap or overlap.
                const float x0 = round_half_away(s * (c.pos.x + minx * sc));
                const float x1 = round_half_away(s * (c.pos.x + maxx * sc));
                auto rule = [&](float y) {
                    st.out->push_back(gpu::Quad{.rect = {x0, y, x1 - x0, t}, .color = {col[0], col[1], col[2], col[3]}});
                };
                // Offsets are measured from the baseline with y growing downwards. With both
                // scales 1, size 20 and b 100, the underline starts at 102 (102.4) and the strike
                // at 95 (94.8).
                if (run->underline) rule(round_half_away(b + s * sc * std::max(1.0f, run->size * 0.12f)));
                if (run->strike) rule(round_half_away(b + s * sc * (run->size * -0.26f)));
            }
        }
        i = j;
    }
}

void render_typeset(Text_Engine& e, Render_State& st, const Draw_Typeset& c) {
    if (!c.ts || c.ts->lines.empty()) return;
    const Typeset& ts = *c.ts;
    const auto n = std::int64_t(ts.lines.size());
    const std::int64_t first = std::min(std::max<std::int64_t>(c.first, 0), n);
    const std::int64_t end = std::min(std::max(first, c.first + c.count), n);
    if (first >= end) return;
    const float s = st.scale;
    const std::size_t mark = st.out->size();
    // Line positions are taken relative to the first drawn line, so a range from the middle of the
    // typeset also begins at c.pos.y.
    const float top0 = ts.lines[std::size_t(first)].rect.y;
    const float sc = c.scale > 0 ? c.scale : 1;
    for (std::int64_t l = first; l < end; ++l) {
        const Typeset_Line& line = ts.lines[std::size_t(l)];
        const float b = round_half_away(s * (sc * (line.baseline - top0) + c.pos.y));
        // A span that reaches past the glyphs (a damaged typeset) is cut to them.
        std::span<const Typeset_Glyph> glyphs;
        if (std::size_t(l) < ts.spans.size()) {
            const auto [from, count] = ts.spans[std::size_t(l)];
            const auto g = std::int64_t(ts.glyphs.size());
            const std::int64_t lo = std::clamp<std::int64_t>(from, 0, g);
            const std::int64_t hi = std::clamp<std::int64_t>(from + std::max<std::int64_t>(count, 0), lo, g);
            glyphs = std::span(ts.glyphs).subspan(std::size_t(lo), std::size_t(hi - lo));
        }
        // Emitted before the line's glyphs, so the rules come earlier in the command list than the
        // ink they belong to.
        typeset_rules(st, c, glyphs, b, sc);
        for (const Typeset_Glyph& g : glyphs) {
            if (g.blank || !g.font) continue;
            // g.scale is per font unit: 1000 units per em at 0.016 make 16, or 32 device pixels at
            // render scale 2.
            const float px = s * sc * float(g.font->units_per_em) * g.scale;
            // Written as a negation so that NaN is skipped along with zero and negative sizes.
            if (!(px > 0)) continue;
            const float x = s * (sc * g.pos[0] + c.pos.x);
            // Measured from the rounded baseline, so glyphs lying on it share its whole pixel and
            // raised or lowered ones keep their exact offset.
            const float y_px = b + s * sc * (g.pos[1] - line.baseline);
            place_glyph(e, st, g.font, g.id, x, y_px, px, ink_or(run_of(ts, g.run), c.color));
        }
    }
    glow_under(*st.out, mark, st.glow, s);
}

}  // namespace veska
