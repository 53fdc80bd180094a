// Labels and paragraphs: the engine's laid-out lines placed on the device pixel grid,
// culled against the clip, with the glow beneath.
#include "ostel/ucd/ucd.hpp"
#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Tabs, line breaks and other control characters take their room but draw nothing.
bool control_at(std::string_view str, std::uint32_t cluster) {
    // A cluster past the end of the string counts as no control, so its glyph is still drawn.
    if (cluster >= str.size()) return false;
    auto b = static_cast<unsigned char>(str[cluster]);
    if (b < 32 || b == 127) return true;
    if (b < 0x80) return false;
    // Controls beyond ASCII take several UTF-8 bytes, so the whole code point is decoded; ASCII
    // was settled from the byte above.
    const std::uint32_t cp = ostel::ucd::decode_strict(str, cluster).cp;
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

void render_text(Text_Engine& e, Render_State& st, const Draw_Text& c) {
    auto lines = text_lines(e, c.str, c.weight, c.mono, c.tab, c.size, c.wrap_w, c.italic, c.no_ligatures, c.family,
                            c.tabular);
    if (lines.empty()) return;
    const float s = st.scale;
    const std::size_t mark = st.out->size();
    const float lh = text_line_height(e, c.mono, c.family, c.size);
    const float asc = text_ascent(e, c.mono, c.family, c.size);
    const float px = s * c.size;
    const gpu::Vec4 clip = st.clip;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const ostel::Line& line = lines[k];
        const float kf = static_cast<float>(k);
        const float top = s * (c.pos.y + kf * lh);
        // The clip is x, y, width, height in device pixels, so both tests use scaled values.
        if (top > clip[1] + clip[3] || top + s * lh < clip[1]) continue;
        const float b = round_half_away(s * (kf * lh + c.pos.y + asc));
        // Offset in unscaled units: a 60-wide line in a box of 100 starts at 40 for End, 20 for
        // Center. A line wider than the box starts at its left edge.
        float pen = c.align == Text_Align::End      ? std::max(c.box_w - line.width, 0.0f)
                    : c.align == Text_Align::Center ? std::max((c.box_w - line.width) / 2, 0.0f)
                                                    : 0.0f;
        for (const ostel::Paragraph_Glyph& g : line.glyphs) {
            if (!control_at(c.str, g.cluster)) {
                const float x = s * (g.x_offset + pen + c.pos.x);
                // The pen moves rightwards, so the rest of the line is dropped too. The margin of
                // two font sizes leaves room for ink reaching outside a glyph's origin and
                // advance.
                if (clip[0] + clip[2] < x - 2 * px) break;
                if (!(x + s * g.x_advance + 2 * px < clip[0]))
                    place_glyph(e, st, g.font, g.glyph_id, x, b - s * g.y_offset, px, c.color);
            }
            // Control and culled glyphs advance the pen as well, or what follows would shift left.
            pen += g.x_advance;
        }
    }
    glow_under(*st.out, mark, st.glow, s);
}

}  // namespace veska
